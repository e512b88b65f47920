/*
 * Reads and writes Standard MIDI File bytes. A ByteReader cursor checks each length before it
 * hands out bytes and keeps the first fault it meets. readHeader and readChunk walk the chunks on
 * one cursor, while a TrackReader runs its own cursor over a track body, returning one event per
 * call to next and remembering the last channel status. Body pointers point into the caller's
 * buffer, which must outlive them. The append and write functions build chunks, 16-bit words and
 * variable-length numbers, high byte first.
 */
#include "instrument/midifile.h"

#include <algorithm>
#include <cstdio>

namespace midifile
{
namespace
{
// Four groups of seven bits: readVarLen stops after this many bytes, and writeVarLen sizes its
// group buffer by it, which the clamp to kMaxVarLen keeps large enough.
constexpr int kMaxVarLenBytes = 4;

// Only the low eight bits are shown, so 0x1F4 gives "0xF4"; eight chars hold the four characters
// and the terminator.
std::string hexByte(std::uint32_t b)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(b & 0xFF));
    return text;
}
} // namespace

// Lengths appear in decimal, status and data bytes in hex; faults that carry no value ignore it.
std::string describe(Fault fault, std::uint32_t value)
{
    const std::string n = std::to_string(value);
    switch (fault)
    {
    case Fault::kNone: return "no fault";
    case Fault::kEndOfData: return "the track ends inside a variable-length number";
    case Fault::kNumberTooLong: return "a variable-length number is longer than 4 bytes";
    case Fault::kNotMidiFile: return "not a Standard MIDI File (it does not start with \"MThd\")";
    case Fault::kHeaderTooShort: return "the header chunk has " + n + " bytes, 6 expected";
    case Fault::kCutInHeader: return "the file ends inside its header chunk";
    case Fault::kChunkPastEnd: return "a chunk claims " + n + " bytes, but fewer follow";
    case Fault::kCutInEvent: return "the track ends inside an event";
    case Fault::kCutInMeta: return "the track ends inside a meta event";
    case Fault::kMetaPastEnd: return "a meta event of " + n + " bytes runs past the end of the track";
    case Fault::kSysExPastEnd: return "a SysEx event of " + n + " bytes runs past the end of the track";
    case Fault::kStatusNotAllowed: return "status byte " + hexByte(value) + " is not allowed in a MIDI file";
    case Fault::kNoRunningStatus: return "data byte " + hexByte(value) + " without a status byte";
    case Fault::kDataAbove7F: return "status " + hexByte(value) + " is followed by a byte above 0x7F";
    }
    return "unknown fault";
}

std::uint8_t ByteReader::byte()
{
    if (pos >= size)
    {
        fail(Fault::kEndOfData);
        return 0;
    }
    return data[pos++];
}

const std::uint8_t* ByteReader::take(std::size_t n)
{
    // Written as n > size - pos rather than pos + n > size, which cannot overflow because pos
    // never passes size.
    if (n > size - pos)
    {
        fail(Fault::kEndOfData);
        return nullptr;
    }
    const std::uint8_t* at = data + pos;
    pos += n;
    return at;
}

std::uint32_t ByteReader::be32()
{
    const std::uint8_t* p = take(4);
    if (p == nullptr)
        return 0;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint16_t ByteReader::be16()
{
    const std::uint8_t* p = take(2);
    return p == nullptr ? 0 : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Returns false so a caller can record a fault and return in one statement.
bool ByteReader::fail(Fault what, std::uint32_t value)
{
    if (fault == Fault::kNone)
    {
        fault = what;
        faultValue = value;
    }
    return false;
}

bool readHeader(ByteReader& file, Header& header)
{
    header = Header {};
    const std::uint8_t* id = file.take(4);
    if (id == nullptr || !std::equal(id, id + 4, "MThd"))
        return file.fail(Fault::kNotMidiFile);
    header.length = file.be32();
    if (file.failed())
        return file.fail(Fault::kNotMidiFile);
    if (header.length < kHeaderBytes)
        return file.fail(Fault::kHeaderTooShort, header.length);
    // With the whole header body present, the three be16 reads below cannot fail.
    if (header.length > file.remaining())
        return file.fail(Fault::kCutInHeader);
    header.format = file.be16();
    header.numTracks = file.be16();
    header.division = file.be16();
    // Skips header bytes past the six known ones; a length of 10 skips 4.
    file.take(header.length - kHeaderBytes);
    return true;
}

bool readChunk(ByteReader& file, Chunk& chunk)
{
    chunk = Chunk {};
    chunk.offset = file.position();
    const std::uint8_t* id = file.take(4);
    // If take failed, be32 fails too, so one failed() check covers both and a null id is never
    // copied.
    const std::uint32_t length = file.be32();
    if (file.failed())
        return false;
    std::copy(id, id + 4, chunk.id);
    if (length > file.remaining())
        return file.fail(Fault::kChunkPastEnd, length);
    chunk.length = length;
    // Cannot fail after the check above; body points into the reader's buffer.
    chunk.body = file.take(length);
    return true;
}

TrackReader::Result TrackReader::fail(Fault what, std::uint32_t value)
{
    in.fail(what, value);
    return kFailed;
}

TrackReader::Result TrackReader::next(TrackEvent& event)
{
    event = TrackEvent {};
    if (in.failed())
        return kFailed;
    // Running out exactly between events is a normal end, unlike running out after a delta time.
    if (in.remaining() == 0)
        return kEnd;
    event.delta = static_cast<std::uint32_t>(readVarLen(in));
    if (in.failed())
        return kFailed;
    if (in.remaining() == 0)
        return fail(Fault::kCutInEvent);

    // Peeked rather than read: under running status this is the first data byte, which must stay
    // for take below.
    const std::uint8_t first = in.peek();
    if (first == kMeta || first == kSysEx || first == kSysExContinued)
    {
        in.byte();
        event.status = first;
        if (first == kMeta)
        {
            event.kind = TrackEvent::kMeta;
            if (in.remaining() == 0)
                return fail(Fault::kCutInMeta);
            event.metaType = in.byte();
        }
        else
        {
            event.kind = TrackEvent::kSysEx;
        }
        const auto length = static_cast<std::uint32_t>(readVarLen(in));
        if (in.failed())
            return kFailed;
        // Checking the length before take means body is never null on kEvent; running is left
        // untouched by meta and SysEx events.
        if (length > in.remaining())
            return fail(first == kMeta ? Fault::kMetaPastEnd : Fault::kSysExPastEnd, length);
        event.length = length;
        event.body = in.take(length);
        return kEvent;
    }
    // 0xF7 and 0xFF were handled above, so this catches 0xF1 to 0xFE.
    if (first > kSysEx)
        return fail(Fault::kStatusNotAllowed, first);

    if (first & 0x80)
    {
        running = first;
        in.byte();
    }
    else if (running == 0)
    {
        return fail(Fault::kNoRunningStatus, first);
    }
    event.kind = TrackEvent::kChannel;
    event.status = running;
    const int kind = running >> 4;
    // Program change (0xC_) and channel pressure (0xD_) carry one data byte, the other channel
    // messages two; running 0xC3 gives 1.
    event.dataBytes = (kind == 0xC || kind == 0xD) ? 1 : 2;
    if (in.remaining() < static_cast<std::size_t>(event.dataBytes))
        return fail(Fault::kCutInEvent);
    const std::uint8_t* data = in.take(static_cast<std::size_t>(event.dataBytes));
    event.data1 = data[0];
    event.data2 = event.dataBytes == 2 ? data[1] : 0;
    // The bytes are already consumed; 0x90 0x3C 0x80 fails with value 0x90.
    if ((event.data1 | event.data2) & 0x80)
        return fail(Fault::kDataAbove7F, running);
    return kEvent;
}
void appendHeader(std::vector<std::uint8_t>& file, int format, int numTracks, std::uint16_t division)
{
    std::vector<std::uint8_t> body;
    writeWord(body, static_cast<std::uint32_t>(format));
    writeWord(body, static_cast<std::uint32_t>(numTracks));
    writeWord(body, division);
    appendChunk(file, "MThd", body);
}

void appendChunk(std::vector<std::uint8_t>& file, const char* id, const std::vector<std::uint8_t>& body)
{
    file.insert(file.end(), id, id + 4);
    const auto length = static_cast<std::uint32_t>(body.size());
    // The 32-bit length goes out as two words, high word first: 6 gives 00 00 00 06.
    writeWord(file, length >> 16);
    writeWord(file, length);
    file.insert(file.end(), body.begin(), body.end());
}
} // namespace midifile

int readVarLen(midifile::ByteReader& file)
{
    std::uint32_t value = 0;
    for (int n = 0; n < midifile::kMaxVarLenBytes; ++n)
    {
        const std::uint8_t b = file.byte();
        if (file.failed())
            return 0;
        // Seven bits per byte, most significant first: 0x81 0x00 gives 128. Four bytes give at
        // most 0x0FFFFFFF, which fits an int.
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0)
            return static_cast<int>(value);
    }
    file.fail(midifile::Fault::kNumberTooLong);
    return 0;
}

void writeVarLen(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    value = std::min(value, midifile::kMaxVarLen);
    std::uint8_t groups[midifile::kMaxVarLenBytes];
    int n = 0;
    // The do-while writes one group even for 0, which comes out as a single 0x00 byte.
    do
    {
        groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n > 1)
        bytes.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
    bytes.push_back(groups[0]);
}

void writeWord(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}
