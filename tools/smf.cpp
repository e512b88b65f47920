#include "tools/smf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <utility>

namespace smf
{
namespace
{
constexpr std::uint8_t kMeta = 0xFF;
constexpr std::uint8_t kSysEx = 0xF0;
constexpr std::uint8_t kSysExContinued = 0xF7;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaSetTempo = 0x51;
constexpr std::uint8_t kMetaTrackName = 0x03;
constexpr std::uint8_t kMetaTimeSignature = 0x58;
constexpr int kMaxVlqBytes = 4;
constexpr std::uint32_t kMaxVlq = 0x0FFFFFFF;
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::uint32_t kMinHeaderBytes = 6;
constexpr double kMicrosecondsPerSecond = 1.0e6;

struct TempoChange
{
    std::uint64_t tick;
    std::uint32_t microsecondsPerQuarter;
};

std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8)
           | std::uint32_t(p[3]);
}

std::uint16_t be16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::string hexByte(std::uint8_t b)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// One track chunk's bytes. Errors name the track (1-based, as a user counts)
// and the byte offset in the file.
class TrackReader
{
public:
    TrackReader(const std::uint8_t* bytes, std::size_t length, std::size_t fileOffset, int trackIndex)
        : data(bytes), size(length), base(fileOffset), track(trackIndex)
    {
    }

    bool read(std::vector<Event>& events, std::vector<TempoChange>& tempos, std::size_t maxEvents,
              std::uint64_t& endTick, std::string& error)
    {
        std::uint64_t tick = 0;
        // The last channel status, 0 before the first. The format lets SysEx
        // and meta events cancel it, but some writers rely on it surviving
        // them; keeping it reads their files and changes nothing for others.
        std::uint8_t running = 0;
        while (pos < size)
        {
            std::uint32_t delta = 0;
            if (!readVlq(delta, error))
                return false;
            tick += delta;
            if (pos >= size)
                return fail("the track ends inside an event", error);

            const std::uint8_t first = data[pos];
            if (first == kMeta)
            {
                ++pos;
                if (pos >= size)
                    return fail("the track ends inside a meta event", error);
                const std::uint8_t type = data[pos++];
                std::uint32_t length = 0;
                if (!readVlq(length, error))
                    return false;
                if (length > size - pos)
                    return fail("a meta event of " + std::to_string(length)
                                    + " bytes runs past the end of the track",
                                error);
                const std::uint8_t* body = data + pos;
                pos += length;
                if (type == kMetaEndOfTrack)
                {
                    // Bytes after the end marker belong to no event.
                    endTick = tick;
                    return true;
                }
                if (type == kMetaSetTempo && length == 3)
                {
                    const std::uint32_t micros = (std::uint32_t(body[0]) << 16)
                                                 | (std::uint32_t(body[1]) << 8) | body[2];
                    // A tempo of 0 would stop time; the previous tempo stays.
                    if (micros == 0)
                        continue;
                    if (events.size() + tempos.size() >= maxEvents)
                        return tooMany(maxEvents, error);
                    tempos.push_back({ tick, micros });
                }
                continue;
            }
            if (first == kSysEx || first == kSysExContinued)
            {
                ++pos;
                std::uint32_t length = 0;
                if (!readVlq(length, error))
                    return false;
                if (length > size - pos)
                    return fail("a SysEx event of " + std::to_string(length)
                                    + " bytes runs past the end of the track",
                                error);
                pos += length;
                continue;
            }
            if (first > kSysEx)
                return fail("status byte " + hexByte(first) + " is not allowed in a MIDI file", error);

            std::uint8_t status = running;
            if (first & 0x80)
            {
                status = first;
                running = first;
                ++pos;
            }
            else if (running == 0)
            {
                return fail("data byte " + hexByte(first) + " without a status byte", error);
            }

            const int kind = status >> 4;
            const std::size_t dataBytes = (kind == 0xC || kind == 0xD) ? 1 : 2;
            if (size - pos < dataBytes)
                return fail("the track ends inside an event", error);
            const std::uint8_t data1 = data[pos];
            const std::uint8_t data2 = dataBytes == 2 ? data[pos + 1] : 0;
            if ((data1 | data2) & 0x80)
                return fail("status " + hexByte(status) + " is followed by a byte above 0x7F", error);
            pos += dataBytes;

            // Polyphonic and channel pressure are not played.
            if (kind == 0xA || kind == 0xD)
                continue;
            if (events.size() + tempos.size() >= maxEvents)
                return tooMany(maxEvents, error);
            Event event;
            event.tick = tick;
            event.track = static_cast<std::uint16_t>(track);
            event.status = status;
            event.data1 = data1;
            event.data2 = data2;
            event.size = static_cast<std::uint8_t>(1 + dataBytes);
            events.push_back(event);
        }
        // A track without an end marker ends at its last event.
        endTick = tick;
        return true;
    }

private:
    bool readVlq(std::uint32_t& value, std::string& error)
    {
        value = 0;
        for (int n = 0; n < kMaxVlqBytes; ++n)
        {
            if (pos >= size)
                return fail("the track ends inside a variable-length number", error);
            const std::uint8_t b = data[pos++];
            value = (value << 7) | (b & 0x7F);
            if ((b & 0x80) == 0)
                return true;
        }
        return fail("a variable-length number is longer than 4 bytes", error);
    }

    bool fail(const std::string& what, std::string& error) const
    {
        error = "track " + std::to_string(track + 1) + " (byte " + std::to_string(base + pos) + "): " + what;
        return false;
    }

    bool tooMany(std::size_t maxEvents, std::string& error) const
    {
        return fail("the file holds more than " + std::to_string(maxEvents) + " events", error);
    }

    const std::uint8_t* data;
    std::size_t size;
    std::size_t base;
    int track;
    std::size_t pos = 0;
};

// Turns ticks into seconds along the tempo map; ticks asked for must not
// decrease between calls.
class TempoMap
{
public:
    TempoMap(const std::vector<TempoChange>& changes, int ticksPerQuarter)
        : tempos(changes), division(ticksPerQuarter)
    {
    }

    double seconds(std::uint64_t tick)
    {
        while (next < tempos.size() && tempos[next].tick <= tick)
        {
            segmentSeconds += span(tempos[next].tick - segmentTick);
            segmentTick = tempos[next].tick;
            micros = tempos[next].microsecondsPerQuarter;
            ++next;
        }
        return segmentSeconds + span(tick - segmentTick);
    }

private:
    double span(std::uint64_t ticks) const
    {
        return static_cast<double>(ticks) * micros / (kMicrosecondsPerSecond * division);
    }

    const std::vector<TempoChange>& tempos;
    const int division;
    std::size_t next = 0;
    std::uint64_t segmentTick = 0;
    double segmentSeconds = 0.0;
    double micros = kDefaultMicrosecondsPerQuarter;
};

bool fail(const std::string& what, std::string& error, Song& song)
{
    error = what;
    song = Song {};
    return false;
}
} // namespace

bool read(const std::uint8_t* data, std::size_t size, Song& song, std::string& error, std::size_t maxEvents)
{
    song = Song {};
    error.clear();
    if (data == nullptr || size == 0)
        return fail("the file is empty", error, song);
    if (size > kMaxFileBytes)
        return fail("the file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB", error, song);
    if (size < kChunkHeaderBytes || std::string(reinterpret_cast<const char*>(data), 4) != "MThd")
        return fail("not a Standard MIDI File (it does not start with \"MThd\")", error, song);

    const std::uint32_t headerBytes = be32(data + 4);
    if (headerBytes < kMinHeaderBytes)
        return fail("the header chunk has " + std::to_string(headerBytes) + " bytes, 6 expected", error, song);
    if (headerBytes > size - kChunkHeaderBytes)
        return fail("the file ends inside its header chunk", error, song);

    const int format = be16(data + 8);
    const int numTracks = be16(data + 10);
    const std::uint16_t division = be16(data + 12);
    if (format == 2)
        return fail("type 2 MIDI files (independent sequences) are not supported", error, song);
    if (format > 2)
        return fail("unknown MIDI file type " + std::to_string(format), error, song);
    if (numTracks == 0)
        return fail("the file has no tracks", error, song);
    if (format == 0 && numTracks != 1)
        return fail("a type 0 file has one track, this one announces " + std::to_string(numTracks),
                    error, song);

    int ticksPerUnit = 0;
    double framesPerSecond = 0.0;
    if (division & 0x8000)
    {
        // Time code: the high byte is minus the frame rate, the low byte the
        // ticks per frame; 29 stands for 29.97 frames per second.
        const int rate = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
        ticksPerUnit = division & 0xFF;
        if (rate == 24 || rate == 25 || rate == 30)
            framesPerSecond = rate;
        else if (rate == 29)
            framesPerSecond = 30000.0 / 1001.0;
        else
            return fail("unknown time-code frame rate " + std::to_string(rate), error, song);
        if (ticksPerUnit == 0)
            return fail("a time-code division of 0 ticks per frame", error, song);
    }
    else
    {
        ticksPerUnit = division;
        if (ticksPerUnit == 0)
            return fail("a division of 0 ticks per quarter note", error, song);
    }

    std::vector<Event> events;
    std::vector<TempoChange> tempos;
    std::uint64_t endTick = 0;
    std::size_t pos = kChunkHeaderBytes + headerBytes;
    int tracksRead = 0;
    while (tracksRead < numTracks)
    {
        if (size - pos < kChunkHeaderBytes)
            return fail("the file ends after " + std::to_string(tracksRead) + " of "
                            + std::to_string(numTracks) + " tracks",
                        error, song);
        const bool isTrack = std::string(reinterpret_cast<const char*>(data + pos), 4) == "MTrk";
        const std::uint32_t length = be32(data + pos + 4);
        pos += kChunkHeaderBytes;
        if (length > size - pos)
            return fail((isTrack ? "track " + std::to_string(tracksRead + 1) : std::string("a chunk"))
                            + " (byte " + std::to_string(pos - kChunkHeaderBytes) + ") claims "
                            + std::to_string(length) + " bytes, but only "
                            + std::to_string(size - pos) + " follow",
                        error, song);
        // Chunks of other types are skipped, as the format asks of readers.
        if (isTrack)
        {
            TrackReader reader(data + pos, length, pos, tracksRead);
            std::uint64_t trackEnd = 0;
            if (!reader.read(events, tempos, maxEvents, trackEnd, error))
                return fail(error, error, song);
            endTick = std::max(endTick, trackEnd);
            ++tracksRead;
        }
        pos += length;
    }

    // Tracks were read one after the other, so a stable sort by tick keeps
    // track order, then file order, for equal times.
    const auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
    std::stable_sort(events.begin(), events.end(), byTick);
    std::stable_sort(tempos.begin(), tempos.end(), byTick);

    if (framesPerSecond > 0.0)
    {
        const double secondsPerTick = 1.0 / (framesPerSecond * ticksPerUnit);
        for (auto& event : events)
            event.seconds = static_cast<double>(event.tick) * secondsPerTick;
        song.lengthSeconds = static_cast<double>(endTick) * secondsPerTick;
    }
    else
    {
        TempoMap map(tempos, ticksPerUnit);
        for (auto& event : events)
            event.seconds = map.seconds(event.tick);
        song.lengthSeconds = TempoMap(tempos, ticksPerUnit).seconds(endTick);
    }

    song.format = format;
    song.numTracks = numTracks;
    song.division = ticksPerUnit;
    song.smpteFramesPerSecond = framesPerSecond;
    song.events = std::move(events);
    return true;
}

bool read(const std::vector<std::uint8_t>& bytes, Song& song, std::string& error, std::size_t maxEvents)
{
    return read(bytes.data(), bytes.size(), song, error, maxEvents);
}

bool readFile(const std::string& path, Song& song, std::string& error)
{
    song = Song {};
    std::error_code code;
    if (!std::filesystem::exists(path, code))
        return fail("no such file", error, song);
    if (!std::filesystem::is_regular_file(path, code))
        return fail("not a regular file", error, song);
    const auto size = std::filesystem::file_size(path, code);
    if (code)
        return fail("cannot read the file (" + code.message() + ")", error, song);
    if (size > kMaxFileBytes)
        return fail("the file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB", error, song);

    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return fail("cannot read the file", error, song);
    return read(bytes, song, error);
}

std::int64_t samplePosition(double seconds, double sampleRate)
{
    const double position = seconds * sampleRate;
    // Far beyond any length a renderer plays; keeps the conversion defined.
    constexpr double kLimit = 4.0e18;
    if (!(position > 0.0))
        return 0;
    if (position >= kLimit)
        return static_cast<std::int64_t>(kLimit);
    return std::llround(position);
}

void TrackWriter::add(std::uint32_t tick, std::vector<std::uint8_t> bytes)
{
    items.push_back({ std::min(tick, kMaxVlq), std::move(bytes) });
}

void TrackWriter::channel(std::uint32_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    const int kind = status >> 4;
    if (kind == 0xC || kind == 0xD)
        add(tick, { status, static_cast<std::uint8_t>(data1 & 0x7F) });
    else
        add(tick, { status, static_cast<std::uint8_t>(data1 & 0x7F), static_cast<std::uint8_t>(data2 & 0x7F) });
}

void TrackWriter::noteOn(std::uint32_t tick, int channel, int note, int velocity)
{
    this->channel(tick, static_cast<std::uint8_t>(0x90 | (channel & 0x0F)), static_cast<std::uint8_t>(note),
                  static_cast<std::uint8_t>(velocity));
}

void TrackWriter::noteOff(std::uint32_t tick, int channel, int note)
{
    this->channel(tick, static_cast<std::uint8_t>(0x80 | (channel & 0x0F)), static_cast<std::uint8_t>(note), 0);
}

void TrackWriter::controller(std::uint32_t tick, int channel, int number, int value)
{
    this->channel(tick, static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)), static_cast<std::uint8_t>(number),
                  static_cast<std::uint8_t>(value));
}

void TrackWriter::pitchBend(std::uint32_t tick, int channel, int value)
{
    const int v = std::clamp(value, 0, 16383);
    this->channel(tick, static_cast<std::uint8_t>(0xE0 | (channel & 0x0F)), static_cast<std::uint8_t>(v & 0x7F),
                  static_cast<std::uint8_t>(v >> 7));
}

void TrackWriter::tempo(std::uint32_t tick, double beatsPerMinute)
{
    const double micros = std::clamp(std::round(60.0e6 / beatsPerMinute), 1.0, double(0xFFFFFF));
    const auto m = static_cast<std::uint32_t>(micros);
    add(tick, { kMeta, kMetaSetTempo, 3, static_cast<std::uint8_t>(m >> 16), static_cast<std::uint8_t>(m >> 8),
                static_cast<std::uint8_t>(m) });
}

void TrackWriter::timeSignature(std::uint32_t tick, int numerator, int denominatorPower)
{
    constexpr std::uint8_t kClocksPerClick = 24;
    constexpr std::uint8_t kThirtySecondsPerQuarter = 8;
    add(tick, { kMeta, kMetaTimeSignature, 4, static_cast<std::uint8_t>(numerator),
                static_cast<std::uint8_t>(denominatorPower), kClocksPerClick, kThirtySecondsPerQuarter });
}

void TrackWriter::name(const std::string& text)
{
    const std::string clipped = text.substr(0, 127); // one length byte
    std::vector<std::uint8_t> bytes { kMeta, kMetaTrackName, static_cast<std::uint8_t>(clipped.size()) };
    bytes.insert(bytes.end(), clipped.begin(), clipped.end());
    add(0, std::move(bytes));
}

std::vector<std::uint8_t> TrackWriter::bytes() const
{
    std::vector<const Item*> order;
    for (const auto& item : items)
        order.push_back(&item);
    std::stable_sort(order.begin(), order.end(), [](const Item* a, const Item* b) { return a->tick < b->tick; });

    std::vector<std::uint8_t> body;
    const auto putVlq = [&body](std::uint32_t value) {
        std::uint8_t groups[kMaxVlqBytes];
        int n = 0;
        do
        {
            groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
            value >>= 7;
        } while (value != 0 && n < kMaxVlqBytes);
        while (n > 1)
            body.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
        body.push_back(groups[0]);
    };
    std::uint32_t tick = 0;
    for (const Item* item : order)
    {
        putVlq(item->tick - tick);
        tick = item->tick;
        body.insert(body.end(), item->bytes.begin(), item->bytes.end());
    }
    putVlq(0);
    body.insert(body.end(), { kMeta, kMetaEndOfTrack, 0 });

    std::vector<std::uint8_t> chunk { 'M', 'T', 'r', 'k' };
    const auto length = static_cast<std::uint32_t>(body.size());
    chunk.insert(chunk.end(), { static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                                static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length) });
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

std::vector<std::uint8_t> write(const std::vector<TrackWriter>& tracks, int ticksPerQuarter)
{
    const int format = tracks.size() == 1 ? 0 : 1;
    const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(tracks.size(), 0xFFFF));
    const auto division = static_cast<std::uint16_t>(std::clamp(ticksPerQuarter, 1, 0x7FFF));
    std::vector<std::uint8_t> file { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<std::uint8_t>(format),
                                     static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count),
                                     static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division) };
    for (std::size_t t = 0; t < count; ++t)
    {
        const auto chunk = tracks[t].bytes();
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    return file;
}
} // namespace smf
