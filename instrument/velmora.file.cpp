// Sequences A and B as Standard MIDI Files of type 0 and 1.

#include "instrument/midifile.h"
#include "instrument/velmora.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace
{
constexpr int kNoteOffStatus = 0x80;
constexpr int kNoteOnStatus = 0x90;
constexpr double kMicrosecondsPerMinute = 60.0e6;
constexpr int kQuartersPerWholeNote = 4;
constexpr const char* kTrackNameFormat = "Track %i";
// Far more than a sequence recorded by hand holds; a file beyond it is
// refused rather than read into memory without end.
constexpr int kMaxImportedEvents = 1'000'000;
// Room for events recorded between counting and copying a sequence.
constexpr int kSpareEvents = 64;

// The stored form of a sequence: reading it gives what inserting the events
// one by one in this order gives, without the insertions' quadratic worst
// case on a hostile file.
class StoredForm
{
public:
    void add(std::int32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
    {
        const std::uint8_t rest[] = { status, data1, data2, 0 };
        events.Put(&time);
        events.PutBytes(rest, sizeof rest);
        ++count;
    }
    int size() const { return count; }

    bool readInto(Sequence& sequence, std::int32_t length, std::int32_t resolution) const
    {
        IByteChunk record;
        const double tempo = sequence.getTempo();
        const double barRatio = sequence.getBarRatio();
        if (record.Put(&length) < 0 || record.Put(&resolution) < 0 || record.Put(&tempo) < 0
            || record.Put(&barRatio) < 0 || record.Put(&count) < 0 || record.PutChunk(events) < 0)
            return false;
        return sequence.unserialize(record, 0) == record.Size();
    }

private:
    IByteChunk events;
    std::int32_t count = 0;
};

bool isTrackNote(const midifile::TrackEvent& event)
{
    const int kind = event.status & 0xF0;
    return (kind == kNoteOffStatus || kind == kNoteOnStatus) && (event.status & 0x0F) < Velmora::kNumTracks;
}

// A time-signature event: numerator over the denominator's power of two.
double barRatioOf(const midifile::TrackEvent& event)
{
    const double ratio = std::ldexp(static_cast<double>(event.body[0]), -static_cast<int>(event.body[1]));
    return ratio > 0.0 ? ratio : Sequence::kDefaultBarRatio;
}

// One track's bytes: its name, its events in time order, its end at the
// sequence's length (or at its last event when that lies beyond). False when
// a distance between events cannot be written.
bool writeTrack(const std::vector<IMidiMsg>& events, int track, std::int32_t length, std::vector<std::uint8_t>& file)
{
    std::vector<std::uint8_t> body;
    if (track >= 0)
    {
        char name[16];
        const int size = std::snprintf(name, sizeof name, kTrackNameFormat, track + 1);
        writeVarLen(body, 0);
        body.insert(body.end(), { midifile::kMeta, midifile::kMetaTrackName, static_cast<std::uint8_t>(size) });
        body.insert(body.end(), name, name + size);
    }
    std::int32_t time = 0;
    for (const IMidiMsg& e : events)
    {
        if (track >= 0 && e.Channel() != track)
            continue;
        const std::uint32_t delta = static_cast<std::uint32_t>(e.mOffset - time);
        if (delta > midifile::kMaxVarLen)
            return false;
        writeVarLen(body, delta);
        time = e.mOffset;
        body.push_back(e.mStatus);
        body.push_back(e.mData1 & 0x7F);
        const int kind = e.mStatus >> 4;
        if (kind != 0xC && kind != 0xD)
            body.push_back(e.mData2 & 0x7F);
    }
    const std::uint32_t end = length > time ? static_cast<std::uint32_t>(length - time) : 0;
    if (end > midifile::kMaxVarLen)
        return false;
    writeVarLen(body, end);
    body.insert(body.end(), { midifile::kMeta, midifile::kMetaEndOfTrack, 0 });
    midifile::appendChunk(file, "MTrk", body);
    return true;
}
} // namespace

bool Velmora::readMidiFile(const std::vector<std::uint8_t>& bytes, Sequence& sequence)
{
    midifile::ByteReader file(bytes.data(), bytes.size());
    midifile::Header header;
    // A time-code division counts frames, not quarter notes: no resolution
    // of ours plays it right.
    if (!midifile::readHeader(file, header) || header.length != midifile::kHeaderBytes
        || (header.format != 0 && header.format != 1) || header.numTracks == 0 || header.division == 0
        || header.isTimeCode())
        return false;

    sequence.clear();
    const std::int64_t wholeNote = std::int64_t(header.division) * kQuartersPerWholeNote;
    std::int64_t barTicks = 0;
    std::int64_t length = 0;
    StoredForm notes;
    for (int tracksRead = 0; tracksRead < header.numTracks;)
    {
        midifile::Chunk chunk;
        if (!midifile::readChunk(file, chunk))
            return false;
        if (!chunk.isTrack()) // other chunks are skipped, as the format asks of readers
            continue;
        ++tracksRead;

        midifile::TrackReader reader(chunk.body, chunk.length);
        midifile::TrackEvent event;
        std::int64_t time = 0;
        for (;;)
        {
            const midifile::TrackReader::Result result = reader.next(event);
            if (result == midifile::TrackReader::kFailed)
                return false;
            if (result == midifile::TrackReader::kEnd || event.isEndOfTrack())
            {
                // The end marker stands at the loop's end; a track without
                // one ends at its last event.
                time += event.delta;
                length = std::max(length, time);
                break;
            }
            time += event.delta;
            if (time > INT32_MAX)
                return false;

            if (event.kind == midifile::TrackEvent::kMeta && event.metaType == midifile::kMetaSetTempo
                && event.length >= 3)
            {
                const std::uint32_t micros = (std::uint32_t(event.body[0]) << 16)
                                             | (std::uint32_t(event.body[1]) << 8) | event.body[2];
                if (micros > 0)
                    sequence.setTempo(kMicrosecondsPerMinute / micros);
            }
            else if (event.kind == midifile::TrackEvent::kMeta
                     && event.metaType == midifile::kMetaTimeSignature && event.length >= 2)
            {
                const double ratio = barRatioOf(event);
                sequence.setBarRatio(ratio);
                barTicks = std::max(barTicks, static_cast<std::int64_t>(ratio * static_cast<double>(wholeNote)));
            }
            else if (event.kind == midifile::TrackEvent::kChannel && isTrackNote(event))
            {
                if (notes.size() >= kMaxImportedEvents)
                    return false;
                notes.add(static_cast<std::int32_t>(time), event.status, event.data1, event.data2);
            }
        }
    }

    // The next whole bar above the length: one bar more when the length is
    // already whole bars.
    if (barTicks > 0 && length > 0)
        length = barTicks * (length / barTicks + 1);
    if (length > INT32_MAX)
        return false;
    return notes.readInto(sequence, static_cast<std::int32_t>(length), header.division);
}

bool Velmora::writeMidiFile(const Sequence& sequence, bool type1, std::vector<std::uint8_t>& bytes)
{
    const std::int32_t resolution =
        sequence.getResolution() < 1 ? Sequence::kDefaultResolution : sequence.getResolution();
    // Bit 15 of the division would make it a time code.
    if (resolution > 0x7FFF)
        return false;

    // In time order, so no distance is negative. Only channel messages can be
    // written as they are, and times before 0 never play.
    std::vector<IMidiMsg> events;
    events.reserve(static_cast<std::size_t>(sequence.size()));
    for (int i = 0; i < sequence.size(); ++i)
    {
        const IMidiMsg& e = sequence.at(i);
        if (e.StatusMsg() != IMidiMsg::kNone && e.mOffset >= 0)
            events.push_back(e);
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const IMidiMsg& a, const IMidiMsg& b) { return a.mOffset < b.mOffset; });

    bytes.clear();
    midifile::appendHeader(bytes, type1 ? 1 : 0, type1 ? kNumTracks : 1, static_cast<std::uint16_t>(resolution));
    const std::int32_t length = std::max(sequence.getLength(), 0);
    if (!type1)
        return writeTrack(events, -1, length, bytes);
    for (int track = 0; track < kNumTracks; ++track)
        if (!writeTrack(events, track, length, bytes))
            return false;
    return true;
}

bool Velmora::importMidiFile(const std::string& path, bool sequenceB, int /*n*/)
{
    std::vector<std::uint8_t> bytes;
    if (path.empty() || !ReadWholeFile(path, bytes))
        return false;
    Sequence& target = sequenceB ? this->sequenceB : sequenceA;
    // Tempo and bar ratio stay unless the file sets them.
    Sequence fresh;
    {
        const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
        fresh.setTempo(target.getTempo());
        fresh.setBarRatio(target.getBarRatio());
    }
    if (!readMidiFile(bytes, fresh))
        return false;

    // Cleared first, so its tracks play their own programs and the mode is
    // back to normal before the new notes can play.
    seqClear(sequenceB);
    replaceSequence(target, fresh);
    displayDirty.store(true);
    return true;
}

bool Velmora::exportMidiFile(const std::string& path, bool type1, bool sequenceB, int /*n*/) const
{
    if (path.empty())
        return false;
    const Sequence& source = sequenceB ? this->sequenceB : sequenceA;
    // The audio thread records under the lock: the copy's room is made
    // first, so nothing allocates while it is held.
    Sequence copy;
    for (;;)
    {
        int events = 0;
        {
            const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
            events = source.size();
        }
        copy.reserve(events + kSpareEvents);
        const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
        if (source.size() <= copy.capacity())
        {
            copy = source;
            break;
        }
    }
    std::vector<std::uint8_t> bytes;
    return writeMidiFile(copy, type1, bytes) && WriteFileReplacing(path, bytes);
}
