#pragma once

// Standard MIDI Files at the byte level: one reader of chunks, variable-length
// numbers and running status, shared by the sequence import and the offline
// renderer, and the big-endian writers of the export. No JUCE here.
//
// Every byte is hostile: nothing is read before its length is checked, a
// failure stays set on the cursor, and a track reader never loops without
// consuming bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace midifile
{
constexpr std::uint32_t kMaxVarLen = 0x0FFFFFFF; // four groups of seven bits
constexpr std::uint8_t kMeta = 0xFF;
constexpr std::uint8_t kSysEx = 0xF0;
constexpr std::uint8_t kSysExContinued = 0xF7;
constexpr std::uint8_t kMetaTrackName = 0x03;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaSetTempo = 0x51;
constexpr std::uint8_t kMetaTimeSignature = 0x58;
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::uint32_t kHeaderBytes = 6; // format, track count, division

// What went wrong; the first fault stays on the cursor.
enum class Fault : std::uint8_t
{
    kNone,
    kEndOfData,        // inside a variable-length number or a chunk header
    kNumberTooLong,    // a fourth byte of a number with bit 7 set
    kNotMidiFile,      // no "MThd" at the start
    kHeaderTooShort,   // value: the header length
    kCutInHeader,
    kChunkPastEnd,     // value: the length the chunk claims
    kCutInEvent,
    kCutInMeta,
    kMetaPastEnd,      // value: the length the meta event claims
    kSysExPastEnd,     // value: the length the SysEx event claims
    kStatusNotAllowed, // value: the byte (0xF1 to 0xFE)
    kNoRunningStatus,  // value: the data byte
    kDataAbove7F,      // value: the status the data belongs to
};

// One line saying what a fault means, as a user reads it.
std::string describe(Fault fault, std::uint32_t value);

// A cursor over bytes held in memory.
class ByteReader
{
public:
    ByteReader(const std::uint8_t* bytes, std::size_t length) : data(bytes), size(bytes != nullptr ? length : 0) {}

    // The next byte, or 0 with kEndOfData set when there is none.
    std::uint8_t byte();
    std::uint8_t peek() const { return pos < size ? data[pos] : 0; }
    // The next n bytes, or nullptr with kEndOfData set when fewer remain (the
    // cursor then stays where it was).
    const std::uint8_t* take(std::size_t n);
    std::uint32_t be32();
    std::uint16_t be16();

    std::size_t position() const { return pos; }
    std::size_t remaining() const { return size - pos; }
    bool failed() const { return fault != Fault::kNone; }
    Fault getFault() const { return fault; }
    std::uint32_t getFaultValue() const { return faultValue; }
    // Keeps the first fault only.
    bool fail(Fault what, std::uint32_t value = 0);

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    Fault fault = Fault::kNone;
    std::uint32_t faultValue = 0;
};

// The header chunk: "MThd", a length of at least 6, then format, track count
// and division. Longer header chunks are read past.
struct Header
{
    std::uint32_t length = 0;
    int format = 0;
    int numTracks = 0;
    std::uint16_t division = 0;
    bool isTimeCode() const { return (division & 0x8000) != 0; }
};
bool readHeader(ByteReader& file, Header& header);

// The chunk at the cursor; the cursor moves past all of it.
struct Chunk
{
    char id[4] = {};
    std::size_t offset = 0; // of its 8-byte header
    const std::uint8_t* body = nullptr;
    std::uint32_t length = 0;
    bool isTrack() const { return id[0] == 'M' && id[1] == 'T' && id[2] == 'r' && id[3] == 'k'; }
};
bool readChunk(ByteReader& file, Chunk& chunk);

// One event of a track. Channel messages carry their status even where the
// file used running status; meta and SysEx events carry their body.
struct TrackEvent
{
    enum Kind { kChannel, kMeta, kSysEx };
    std::uint32_t delta = 0;
    Kind kind = kChannel;
    std::uint8_t status = 0; // the channel status, or 0xFF, 0xF0, 0xF7
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;  // 0 for the one-byte messages
    int dataBytes = 0;       // 1 for program change and channel pressure, else 2
    std::uint8_t metaType = 0;
    const std::uint8_t* body = nullptr;
    std::uint32_t length = 0;
    bool isEndOfTrack() const { return kind == kMeta && metaType == kMetaEndOfTrack; }
};

// Reads a track chunk's body event by event.
class TrackReader
{
public:
    TrackReader(const std::uint8_t* body, std::size_t length) : in(body, length) {}

    enum Result { kEvent, kEnd, kFailed };
    // kEnd when the body is used up (a track without an end marker); the
    // caller stops at the end marker itself, as bytes after it belong to no
    // event.
    Result next(TrackEvent& event);

    std::size_t position() const { return in.position(); }
    Fault getFault() const { return in.getFault(); }
    std::uint32_t getFaultValue() const { return in.getFaultValue(); }

private:
    Result fail(Fault what, std::uint32_t value = 0);

    ByteReader in;
    // The last channel status, 0 before the first. The format lets SysEx and
    // meta events cancel it, but some writers rely on it surviving them;
    // keeping it reads their files and changes nothing for others.
    std::uint8_t running = 0;
};
// Appends a header chunk, and a chunk with its 8-byte header.
void appendHeader(std::vector<std::uint8_t>& file, int format, int numTracks, std::uint16_t division);
void appendChunk(std::vector<std::uint8_t>& file, const char* id, const std::vector<std::uint8_t>& body);
} // namespace midifile

// A variable-length number: up to four bytes of seven bits, most significant
// first. 0 when the data ends inside it or a fourth byte has bit 7 set; the
// cursor then holds the fault.
int readVarLen(midifile::ByteReader& file);
// Appends a variable-length number; values above 0x0FFFFFFF write as that.
void writeVarLen(std::vector<std::uint8_t>& bytes, std::uint32_t value);
// Appends the low 16 bits, high byte first.
void writeWord(std::vector<std::uint8_t>& bytes, std::uint32_t value);
