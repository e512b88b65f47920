#include "instrument/sysex.h"

#include "framework/iplug.h"
#include "platform/files.h"
#include "synth/voice.h"

#include <cstdio>
#include <cstring>

namespace sysex
{
namespace
{
// One field of the payload's 128-bit stream: `width` bits from `firstBit`
// (least significant first), stored in the value byte shifted left by
// `shift` so that it fills the byte's top bits.
struct Field
{
    int firstBit;
    int width;
    int param;
    int shift;
};

constexpr Field kFields[] = {
    { 0, 6, Voice::kCoarse, 0 },
    { 6, 5, Voice::kFine, 3 },
    { 11, 4, Voice::kGlide, 4 },
    { 15, 4, Voice::kOscEnvAmount, 4 },
    { 19, 4, Voice::kOscEnvAttack, 4 },
    { 23, 4, Voice::kOscEnvDecay, 4 },
    { 27, 4, Voice::kOscEnvSustain, 4 },
    { 31, 4, Voice::kOscEnvRelease, 4 },
    { 35, 6, Voice::kPulseWidth, 2 },
    { 41, 4, Voice::kLfoFrequency, 4 },
    { 45, 5, Voice::kLfoAmount, 3 },
    { 50, 5, Voice::kNoiseMix, 3 },
    { 55, 7, Voice::kCutoff, 1 },
    { 62, 6, Voice::kResonance, 2 },
    { 68, 4, Voice::kFilterEnvAmount, 4 },
    { 72, 4, Voice::kFilterEnvAttack, 4 },
    { 76, 4, Voice::kFilterEnvDecay, 4 },
    { 80, 4, Voice::kFilterEnvSustain, 4 },
    { 84, 4, Voice::kFilterEnvRelease, 4 },
    { 88, 6, Voice::kOscModAmount, 2 },
    { 94, 4, Voice::kVoiceVolume, 4 },
    { 98, 4, Voice::kAmpEnvAttack, 4 },
    { 102, 4, Voice::kAmpEnvDecay, 4 },
    { 106, 4, Voice::kAmpEnvSustain, 4 },
    { 110, 4, Voice::kAmpEnvRelease, 4 },
    { 114, 1, Voice::kSawtooth, 0 },
    { 115, 1, Voice::kTriangle, 0 },
    { 116, 1, Voice::kPulse, 0 },
    { 117, 1, Voice::kOscEnvInvert, 0 },
    { 118, 1, Voice::kFilterEnvInvert, 0 },
    { 119, 1, Voice::kVoiceMode, 0 },
    { 120, 1, Voice::kLfoShape, 0 },
    { 121, 1, Voice::kLfoToOsc, 0 },
    { 122, 1, Voice::kLfoToPw, 0 },
    { 123, 1, Voice::kLfoToFilter, 0 },
    { 124, 2, Voice::kKeyTrack, 6 },
};

// The fields follow each other without gaps and leave the last two bits
// unused; each stored value fits its byte.
constexpr bool fieldsAreContiguous()
{
    int next = 0;
    for (const Field& field : kFields)
    {
        if (field.firstBit != next || field.shift + field.width > 8)
            return false;
        next += field.width;
    }
    return next == 126;
}
static_assert(fieldsAreContiguous(), "the dump's fields must tile bits 0 to 125");
static_assert(sizeof(kFields) / sizeof(kFields[0]) == Program::kNumParams - 1,
              "every value but Amp Velocity travels in the dump");

constexpr std::uint8_t kDumpHeader[] = { kSysExStart, kManufacturerId, kDeviceId };
constexpr std::uint8_t kEnhancedHeader[] = { kSysExStart, kManufacturerId, kEnhancedId1, kEnhancedId2 };
constexpr std::size_t kProgramNumberOffset = 3;
constexpr std::size_t kNibblesOffset = 4;
constexpr std::size_t kRecordHeaderSize = 5; // number byte, int32 name length

template <std::size_t N>
bool hasBytesAt(ByteView data, std::size_t position, const std::uint8_t (&bytes)[N])
{
    if (position >= data.size || data.size - position < N)
        return false;
    return std::memcmp(data.data + position, bytes, N) == 0;
}

// Bits 0-3 of the first byte, bits 4-7 from the second; what else the two
// bytes hold is ignored.
std::uint8_t joinNibbles(std::uint8_t low, std::uint8_t high)
{
    return static_cast<std::uint8_t>(((high << 4) | (low & 0x0F)) & 0xFF);
}

void appendNibbles(Bytes& data, std::uint8_t value)
{
    data.push_back(static_cast<std::uint8_t>(value & 0x0F));
    data.push_back(static_cast<std::uint8_t>(value >> 4));
}

// A complete dump at the position: header, a program number 0..99 and the
// closing 0xF7 at +36.
bool isProgramDumpAt(ByteView data, std::size_t position)
{
    return hasBytesAt(data, position, kDumpHeader) &&
           getSafe(data, position + kProgramNumberOffset) <= kMaxProgramNumber &&
           getSafe(data, position + kDumpSize - 1) == kSysExEnd;
}

// The payload of the dump at the position; the caller has checked that all
// 37 bytes are there.
Payload payloadAt(ByteView data, std::size_t position)
{
    Payload payload {};
    const std::uint8_t* nibbles = data.data + position + kNibblesOffset;
    for (std::size_t k = 0; k < kPayloadSize; ++k)
        payload[k] = joinNibbles(nibbles[2 * k], nibbles[2 * k + 1]);
    return payload;
}

// Finds where an enhanced block's byte pairs end: the first 0xF7 in a
// low-nibble place from `from` on, stepping by two. Reading a bank asks again
// from later positions; remembering the last answer for each parity keeps a
// hostile file (dump after dump, each followed by a block that never ends)
// linear instead of quadratic.
class BlockEndFinder
{
public:
    explicit BlockEndFinder(ByteView bytes) : data(bytes) {}

    // data.size when there is none.
    std::size_t find(std::size_t from)
    {
        if (from >= data.size)
            return data.size;
        Known& known = last[from & 1];
        if (known.valid && from >= known.from && from <= known.end)
            return known.end;
        std::size_t position = from;
        while (data.data[position] != kSysExEnd)
        {
            if (data.size - position <= 2)
            {
                position = data.size;
                break;
            }
            position += 2;
        }
        known = { true, from, position };
        return position;
    }

private:
    struct Known
    {
        bool valid = false;
        std::size_t from = 0;
        std::size_t end = 0;
    };
    ByteView data;
    Known last[2];
};

std::size_t loadEnhancedBlock(ByteView data, Program& program, std::size_t position, BlockEndFinder& ends)
{
    if (!hasBytesAt(data, position, kEnhancedHeader))
        return position;
    const std::size_t first = position + kEnhancedHeaderSize;
    const std::size_t end = ends.find(first);
    if (end >= data.size)
        return position; // no 0xF7: the block is cut off
    const std::size_t count = (end - first) / 2;
    auto recordByte = [&](std::size_t j) { return joinNibbles(data.data[first + 2 * j], data.data[first + 2 * j + 1]); };

    // The record as Program::serialize writes it: number, int32 name length
    // (little-endian), name, the values. Bytes after the values are ignored.
    if (count < kRecordHeaderSize)
        return position;
    std::uint32_t rawLength = 0;
    for (std::size_t j = 0; j < 4; ++j)
        rawLength |= static_cast<std::uint32_t>(recordByte(1 + j)) << (8 * j);
    std::int32_t nameLength = 0;
    std::memcpy(&nameLength, &rawLength, sizeof nameLength);
    if (nameLength < 0 || count - kRecordHeaderSize < static_cast<std::size_t>(nameLength) + Program::kNumParams)
        return position;

    const std::size_t length = static_cast<std::size_t>(nameLength);
    program.number = recordByte(0);
    program.name.resize(length);
    for (std::size_t j = 0; j < length; ++j)
        program.name[j] = static_cast<char>(recordByte(kRecordHeaderSize + j));
    for (std::size_t k = 0; k < Program::kNumParams; ++k)
        program.params[k] = recordByte(kRecordHeaderSize + length + k);
    return end;
}

// The slot keeps its own number: in program memory slot n is always
// program n, whatever number a file's enhanced block carries.
void loadEnhancedIntoSlot(ByteView data, Program& slot, std::size_t& position, BlockEndFinder& ends)
{
    const std::uint8_t number = slot.number;
    const std::size_t end = loadEnhancedBlock(data, slot, position, ends);
    slot.number = number;
    if (end != position)
        position = end + 1;
}

bool loadSingleProgram(ByteView data, Program& slot, bool enhanced)
{
    // The dump's own program number is ignored: the user chose the slot.
    if (!hasBytesAt(data, 0, kDumpHeader) || data.size < kDumpSize || data.data[kDumpSize - 1] != kSysExEnd)
        return false;
    bitpack2Prg(slot, payloadAt(data, 0));
    if (enhanced)
    {
        BlockEndFinder ends(data);
        std::size_t position = kDumpSize;
        loadEnhancedIntoSlot(data, slot, position, ends);
    }
    return true;
}

bool loadBank(ByteView data, ProgramBank& bank, bool enhanced)
{
    BlockEndFinder ends(data);
    bool found = false;
    std::size_t position = 0;
    while (position < data.size)
    {
        if (isProgramDumpAt(data, position))
        {
            Program& slot = bank[data.data[position + kProgramNumberOffset]];
            bitpack2Prg(slot, payloadAt(data, position));
            found = true;
            position += kDumpSize;
            if (enhanced)
                loadEnhancedIntoSlot(data, slot, position, ends);
        }
        else if (!found)
        {
            break; // a bank must begin with a dump
        }
        else
        {
            ++position;
        }
    }
    return found;
}
} // namespace

std::uint8_t getSafe(ByteView data, std::size_t position)
{
    return position < data.size ? data.data[position] : 0xFF;
}

void bitpack2Prg(Program& program, const Payload& payload)
{
    for (const Field& field : kFields)
    {
        unsigned value = 0;
        for (int b = 0; b < field.width; ++b)
        {
            const int bit = field.firstBit + b;
            value |= ((payload[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1u) << b;
        }
        program.params[static_cast<std::size_t>(field.param)] = static_cast<std::uint8_t>(value << field.shift);
    }
    program.params[Voice::kAmpVelocity] = 0;
}

void prg2bitpack2(const Program& program, Payload& payload)
{
    payload.fill(0);
    for (const Field& field : kFields)
    {
        const unsigned value = (program.params[static_cast<std::size_t>(field.param)] >> field.shift) &
                               ((1u << field.width) - 1u);
        for (int b = 0; b < field.width; ++b)
        {
            const int bit = field.firstBit + b;
            payload[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(((value >> b) & 1u) << (bit % 8));
        }
    }
}

void appendProgramDump(Bytes& data, const Program& program, int number)
{
    Payload payload;
    prg2bitpack2(program, payload);
    data.insert(data.end(), std::begin(kDumpHeader), std::end(kDumpHeader));
    data.push_back(static_cast<std::uint8_t>(number & 0x7F));
    for (std::uint8_t byte : payload)
        appendNibbles(data, byte);
    data.push_back(kSysExEnd);
}

void saveEnhancedPrgData(Bytes& data, const Program& program)
{
    IByteChunk record;
    program.serialize(record);
    data.insert(data.end(), std::begin(kEnhancedHeader), std::end(kEnhancedHeader));
    for (int j = 0; j < record.Size(); ++j)
        appendNibbles(data, record.GetData()[j]);
    data.push_back(kSysExEnd);
}

Bytes encodeProgramDump(const Program& program, int number, bool enhanced)
{
    Bytes data;
    appendProgramDump(data, program, number);
    if (enhanced)
        saveEnhancedPrgData(data, program);
    return data;
}

std::size_t loadEnhancedPrgData(ByteView data, Program& program, std::size_t position)
{
    BlockEndFinder ends(data);
    return loadEnhancedBlock(data, program, position, ends);
}

void saveSysExPrgs(Bytes& data, const ProgramBank& bank, int program, bool enhanced)
{
    data.clear();
    if (program > kMaxProgramNumber)
        return;
    const int first = program < 0 ? 0 : program;
    const int last = program < 0 ? kMaxProgramNumber : program;
    for (int n = first; n <= last; ++n)
    {
        const Program& slot = bank[static_cast<std::size_t>(n)];
        appendProgramDump(data, slot, n);
        if (enhanced)
            saveEnhancedPrgData(data, slot);
    }
}

bool loadSysExPrgs(ByteView data, ProgramBank& bank, int program, bool enhanced)
{
    if (program > kMaxProgramNumber)
        return false;
    if (program >= 0)
        return loadSingleProgram(data, bank[static_cast<std::size_t>(program)], enhanced);
    return loadBank(data, bank, enhanced);
}

bool readSysExFile(const std::string& path, Bytes& data)
{
    // Only regular files are read, and a FIFO given as the path cannot hang
    // the editor.
    return !path.empty() && platform::readFile(path, kMaxFileSize, data) == platform::ReadResult::Read;
}

bool writeSysExFile(const std::string& path, const Bytes& data)
{
    return !path.empty() && WriteFileReplacing(path, data);
}

bool loadSysExFile(const std::string& path, ProgramBank& bank, int program, bool enhanced)
{
    Bytes data;
    return readSysExFile(path, data) && loadSysExPrgs(data, bank, program, enhanced);
}

bool saveSysExFile(const std::string& path, const ProgramBank& bank, int program, bool enhanced)
{
    if (path.empty() || program > kMaxProgramNumber)
        return false;
    Bytes data;
    saveSysExPrgs(data, bank, program, enhanced);
    return writeSysExFile(path, data);
}

bool restoreFactoryPrgs(ProgramBank& bank, ByteView factoryData, const FactoryNames& names, int program,
                        bool enhanced)
{
    if (program > kMaxProgramNumber)
        return false;
    // Read into a copy, so a single restore takes one program of the bank and
    // a damaged factory file changes nothing.
    ProgramBank factory = bank;
    if (!loadSysExPrgs(factoryData, factory, -1, enhanced))
        return false;
    const int first = program < 0 ? 0 : program;
    const int last = program < 0 ? kMaxProgramNumber : program;
    for (int n = first; n <= last; ++n)
    {
        Program& slot = bank[static_cast<std::size_t>(n)];
        slot.params = factory[static_cast<std::size_t>(n)].params;
        slot.number = static_cast<std::uint8_t>(n);
        slot.name = std::string(names[static_cast<std::size_t>(n)].substr(0, kMaxFactoryNameLength));
    }
    return true;
}

std::string resourcePath(const std::string& bundleFolder, const char* fileName)
{
    std::string path = bundleFolder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + kResourcesFolder + fileName;
}


bool getPrgsFromSYX(ByteView data, std::vector<Program>& programs)
{
    BlockEndFinder ends(data);
    std::vector<Program> found;
    std::size_t position = 0;
    while (position < data.size && data.size - position >= kDumpSize)
    {
        const bool starts = hasBytesAt(data, position, kDumpHeader) &&
                            data.data[position + kProgramNumberOffset] <= kMaxProgramNumber;
        if (!starts)
        {
            if (found.empty())
                return false;
            position += kDumpSize; // whole messages only: skip these 37 bytes
            continue;
        }
        if (data.data[position + kDumpSize - 1] != kSysExEnd)
            return false;
        Program program;
        program.number = data.data[position + kProgramNumberOffset];
        char name[16];
        std::snprintf(name, sizeof name, kBrowserPrgNameFormat, static_cast<unsigned>(program.number));
        program.name = name;
        bitpack2Prg(program, payloadAt(data, position));
        found.push_back(std::move(program));
        position += kDumpSize;

        // Banks are saved with enhanced blocks by default; stepping over them
        // whole keeps the next dump in step. A block cut off ends the list.
        if (hasBytesAt(data, position, kEnhancedHeader))
        {
            const std::size_t end = ends.find(position + kEnhancedHeaderSize);
            if (end >= data.size)
                break;
            position = end + 1;
        }
    }
    if (found.empty())
        return false;
    programs = std::move(found);
    return true;
}

bool getPrgsFromSYX(const std::string& path, std::vector<Program>& programs)
{
    Bytes data;
    return readSysExFile(path, data) && getPrgsFromSYX(ByteView(data), programs);
}
} // namespace sysex
