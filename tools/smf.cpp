/*
 * Reads type 0 and type 1 Standard MIDI Files from memory or from disk into a Song, and writes
 * simple files with TrackWriter. read checks the header and the time division, then walks the
 * chunks and passes each track chunk to readTrack. readTrack appends channel messages and tempo
 * changes to vectors shared by all tracks, under a single event cap. After every track is read,
 * the events are sorted by tick and given times in seconds, either from a fixed time-code rate or
 * by walking the tempo changes with TempoMap. On the writing side, TrackWriter stores timed byte
 * strings, and write puts a header in front of each track's chunk.
 */
#include "tools/smf.h"

#include "instrument/midifile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <utility>

namespace smf
{
namespace
{
using midifile::Fault;
using midifile::kMeta;
using midifile::kMetaEndOfTrack;
using midifile::kMetaSetTempo;
using midifile::kMetaTimeSignature;
using midifile::kMetaTrackName;
constexpr double kMicrosecondsPerSecond = 1.0e6;

// One set-tempo meta event: the absolute tick it takes effect at and the new length of a quarter
// note.
struct TempoChange
{
    std::uint64_t tick;
    // Taken from the three body bytes; always greater than 0, since readTrack drops tempos of 0.
    std::uint32_t microsecondsPerQuarter;
};

// One track chunk's events, in file order. Errors name the track (1-based,
// as a user counts) and the byte offset in the file.
bool readTrack(const midifile::Chunk& chunk, int track, std::vector<Event>& events,
               std::vector<TempoChange>& tempos, std::size_t maxEvents, std::uint64_t& endTick,
               std::string& error)
{
    // The reported byte is counted from the start of the file, where at is the offset inside the
    // track body. This makes the location match what a hex view of the file shows.
    const auto fail = [&](const std::string& what, std::size_t at) {
        error = "track " + std::to_string(track + 1) + " (byte "
                + std::to_string(chunk.offset + midifile::kChunkHeaderBytes + at) + "): " + what;
        return false;
    };
    const auto tooMany = [&](std::size_t at) {
        return fail("the file holds more than " + std::to_string(maxEvents) + " events", at);
    };

    midifile::TrackReader reader(chunk.body, chunk.length);
    midifile::TrackEvent event;
    std::uint64_t tick = 0;
    for (;;)
    {
        // Ticks accumulate from the start of the track, so each event's tick is its absolute time
        // within that track.
        const midifile::TrackReader::Result result = reader.next(event);
        if (result == midifile::TrackReader::kFailed)
            return fail(midifile::describe(reader.getFault(), reader.getFaultValue()), reader.position());
        if (result == midifile::TrackReader::kEnd)
            break; // a track without an end marker ends at its last event
        tick += event.delta;
        if (event.isEndOfTrack())
            break;
        if (event.kind == midifile::TrackEvent::kMeta)
        {
            if (event.metaType == kMetaSetTempo && event.length == 3)
            {
                // Big-endian 24-bit value: bytes 7, 161, 32 give 7*65536 + 161*256 + 32 = 500000
                // microseconds per quarter note.
                const std::uint32_t micros = (std::uint32_t(event.body[0]) << 16)
                                             | (std::uint32_t(event.body[1]) << 8) | event.body[2];
                // A tempo of 0 would stop time; the previous tempo stays.
                if (micros == 0)
                    continue;
                // events and tempos are shared by all tracks, so the cap counts everything kept so
                // far across the file, not just this track.
                if (events.size() + tempos.size() >= maxEvents)
                    return tooMany(reader.position());
                tempos.push_back({ tick, micros });
            }
            continue;
        }
        // System exclusive messages are consumed but never kept.
        if (event.kind == midifile::TrackEvent::kSysEx)
            continue;

        // Polyphonic and channel pressure are not played.
        const int kind = event.status >> 4;
        if (kind == 0xA || kind == 0xD)
            continue;
        if (events.size() + tempos.size() >= maxEvents)
            return tooMany(reader.position());
        Event played;
        played.tick = tick;
        played.track = static_cast<std::uint16_t>(track);
        played.status = event.status;
        played.data1 = event.data1;
        played.data2 = event.data2;
        // One status byte plus the data bytes the reader counted, so a program change gets size 2.
        played.size = static_cast<std::uint8_t>(1 + event.dataBytes);
        events.push_back(played);
    }
    // Only reached after an end marker or the end of the body; the larger of the tracks' end ticks
    // becomes the song length.
    endTick = tick;
    return true;
}

// Turns ticks into seconds along the tempo map; ticks asked for must not
// decrease between calls.
class TempoMap
{
public:
    // Holds a reference to changes, so that vector must outlive the map. changes must already be
    // sorted by tick.
    TempoMap(const std::vector<TempoChange>& changes, int ticksPerQuarter)
        : tempos(changes), division(ticksPerQuarter)
    {
    }

    // Adds up whole tempo segments up to the last change at or before tick, then the part of the
    // current segment up to tick. Example at division 480 with the 500000 default: tick 960 gives
    // 1.0 s. If a change to 250000 comes at tick 480, tick 960 gives 0.5 + 0.25 = 0.75 s.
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
    // Seconds for a number of ticks at the current tempo: ticks × micros / (1e6 × division). 480
    // ticks at 500000 with division 480 is 0.5 s.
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

// Every failed read goes through here, so the caller never sees a half-filled song alongside an
// error.
bool fail(const std::string& what, std::string& error, Song& song)
{
    error = what;
    song = Song {};
    return false;
}
} // namespace

// Each check runs before the data it guards is used. Size is checked first, then the header,
// format, track count and division; only then are the chunks read.
bool read(const std::uint8_t* data, std::size_t size, Song& song, std::string& error, std::size_t maxEvents)
{
    song = Song {};
    error.clear();
    if (data == nullptr || size == 0)
        return fail("the file is empty", error, song);
    if (size > kMaxFileBytes)
        return fail("the file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB", error, song);
    midifile::ByteReader file(data, size);
    midifile::Header header;
    if (!midifile::readHeader(file, header))
        return fail(midifile::describe(file.getFault(), file.getFaultValue()), error, song);

    const int format = header.format;
    const int numTracks = header.numTracks;
    const std::uint16_t division = header.division;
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
    // The top bit of the division selects time-code timing instead of ticks per quarter note.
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
    int tracksRead = 0;
    // Only track chunks count towards numTracks, so a file with unknown chunks between tracks
    // still reads every announced track. Bytes after the last announced track are never looked at.
    while (tracksRead < numTracks)
    {
        const std::size_t at = file.position();
        midifile::Chunk chunk;
        if (!midifile::readChunk(file, chunk))
        {
            // Every fault other than a chunk overrunning the data is reported as the file ending
            // early. The overrun case names the length claimed and the bytes actually left.
            if (file.getFault() != Fault::kChunkPastEnd)
                return fail("the file ends after " + std::to_string(tracksRead) + " of "
                                + std::to_string(numTracks) + " tracks",
                            error, song);
            return fail((chunk.isTrack() ? "track " + std::to_string(tracksRead + 1) : std::string("a chunk"))
                            + " (byte " + std::to_string(at) + ") claims " + std::to_string(file.getFaultValue())
                            + " bytes, but only " + std::to_string(file.remaining()) + " follow",
                        error, song);
        }
        // Chunks of other types are skipped, as the format asks of readers.
        if (chunk.isTrack())
        {
            std::uint64_t trackEnd = 0;
            if (!readTrack(chunk, tracksRead, events, tempos, maxEvents, trackEnd, error))
                return fail(error, error, song);
            endTick = std::max(endTick, trackEnd);
            ++tracksRead;
        }
    }

    // Tracks were read one after the other, so a stable sort by tick keeps
    // track order, then file order, for equal times.
    const auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
    std::stable_sort(events.begin(), events.end(), byTick);
    // Tempo changes from any track go into one map; in a type 1 file they normally sit in the
    // first track.
    std::stable_sort(tempos.begin(), tempos.end(), byTick);

    // Time-code files have a fixed tick length, so tempo changes are ignored for them.
    if (framesPerSecond > 0.0)
    {
        const double secondsPerTick = 1.0 / (framesPerSecond * ticksPerUnit);
        for (auto& event : events)
            event.seconds = static_cast<double>(event.tick) * secondsPerTick;
        song.lengthSeconds = static_cast<double>(endTick) * secondsPerTick;
    }
    else
    {
        // Events are in tick order after the sort, which is the order TempoMap requires.
        TempoMap map(tempos, ticksPerUnit);
        for (auto& event : events)
            event.seconds = map.seconds(event.tick);
        // A fresh map starts again from tick 0, so the end tick is measured independently of the
        // event walk above.
        song.lengthSeconds = TempoMap(tempos, ticksPerUnit).seconds(endTick);
    }

    song.format = format;
    song.numTracks = numTracks;
    // For time code this is the ticks per frame, not per quarter note.
    song.division = ticksPerUnit;
    song.smpteFramesPerSecond = framesPerSecond;
    song.events = std::move(events);
    return true;
}

bool read(const std::vector<std::uint8_t>& bytes, Song& song, std::string& error, std::size_t maxEvents)
{
    return read(bytes.data(), bytes.size(), song, error, maxEvents);
}

// Checks use the error_code overloads, so filesystem problems become messages instead of
// exceptions. The size is checked before any bytes are read into memory. The final read uses the
// default event cap.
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

// Rounds to the nearest sample: 0.5 s at 48000 Hz gives 24000. Negative and NaN times give 0, and
// huge products are capped at 4e18 so the llround result fits in int64.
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

// Ticks beyond the largest variable-length number are held at that maximum, so each delta time can
// be encoded.
void TrackWriter::add(std::uint32_t tick, std::vector<std::uint8_t> bytes)
{
    items.push_back({ std::min(tick, midifile::kMaxVarLen), std::move(bytes) });
}

// Program change (0xC) and channel pressure (0xD) carry one data byte; other messages carry two.
// Data bytes are masked to 7 bits so they can never look like status bytes.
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

// Written as a 0x80 message with velocity 0.
void TrackWriter::noteOff(std::uint32_t tick, int channel, int note)
{
    this->channel(tick, static_cast<std::uint8_t>(0x80 | (channel & 0x0F)), static_cast<std::uint8_t>(note), 0);
}

void TrackWriter::controller(std::uint32_t tick, int channel, int number, int value)
{
    this->channel(tick, static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)), static_cast<std::uint8_t>(number),
                  static_cast<std::uint8_t>(value));
}

// The 14-bit value is split into low and high 7-bit bytes: 8192 becomes 0 and 64.
void TrackWriter::pitchBend(std::uint32_t tick, int channel, int value)
{
    const int v = std::clamp(value, 0, 16383);
    this->channel(tick, static_cast<std::uint8_t>(0xE0 | (channel & 0x0F)), static_cast<std::uint8_t>(v & 0x7F),
                  static_cast<std::uint8_t>(v >> 7));
}

// Converts BPM to microseconds per quarter note: 120 BPM gives 60000000 / 120 = 500000. The result
// is clamped into the 24-bit field.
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
    // The meta body is four bytes: numerator, the power of two of the denominator, then the two
    // fixed clock values.
    add(tick, { kMeta, kMetaTimeSignature, 4, static_cast<std::uint8_t>(numerator),
                static_cast<std::uint8_t>(denominatorPower), kClocksPerClick, kThirtySecondsPerQuarter });
}

void TrackWriter::name(const std::string& text)
{
    // Limited to 127 bytes so the length fits in the single length byte written below.
    const std::string clipped = text.substr(0, 127); // one length byte
    std::vector<std::uint8_t> bytes { kMeta, kMetaTrackName, static_cast<std::uint8_t>(clipped.size()) };
    bytes.insert(bytes.end(), clipped.begin(), clipped.end());
    add(0, std::move(bytes));
}

// Sorts pointers instead of copying the items; the stable sort keeps the order of addition for
// equal ticks. Each item is written as the distance from the previous tick: items at 0, 480 and
// 480 give deltas 0, 480 and 0. An end-of-track marker always closes the chunk.
std::vector<std::uint8_t> TrackWriter::bytes() const
{
    std::vector<const Item*> order;
    for (const auto& item : items)
        order.push_back(&item);
    std::stable_sort(order.begin(), order.end(), [](const Item* a, const Item* b) { return a->tick < b->tick; });

    std::vector<std::uint8_t> body;
    std::uint32_t tick = 0;
    for (const Item* item : order)
    {
        writeVarLen(body, item->tick - tick);
        tick = item->tick;
        body.insert(body.end(), item->bytes.begin(), item->bytes.end());
    }
    writeVarLen(body, 0);
    body.insert(body.end(), { kMeta, kMetaEndOfTrack, 0 });

    std::vector<std::uint8_t> chunk;
    midifile::appendChunk(chunk, "MTrk", body);
    return chunk;
}

// With exactly one track the file is type 0, otherwise type 1. At most 65535 tracks are written.
// The division is clamped to 1..0x7FFF so the top bit stays clear and the file uses ticks per
// quarter note.
std::vector<std::uint8_t> write(const std::vector<TrackWriter>& tracks, int ticksPerQuarter)
{
    const int format = tracks.size() == 1 ? 0 : 1;
    const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(tracks.size(), 0xFFFF));
    const auto division = static_cast<std::uint16_t>(std::clamp(ticksPerQuarter, 1, 0x7FFF));
    std::vector<std::uint8_t> file;
    midifile::appendHeader(file, format, count, division);
    for (std::size_t t = 0; t < count; ++t)
    {
        const auto chunk = tracks[t].bytes();
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    return file;
}
} // namespace smf
