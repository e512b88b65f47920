// SysEx program dumps and .syx files: the hardware's bit packing, enhanced
// blocks, single programs and banks, the browser's listing, the factory
// restore, and what damaged, hostile or unreachable files do.

#include "instrument/sysex.h"
#include "instrument/velmora.h"
#include "resources/factory_programs.h"

#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
namespace fs = std::filesystem;
using sysex::Bytes;
using sysex::ProgramBank;

using ProgramKey = std::tuple<int, std::string, std::array<std::uint8_t, Program::kNumParams>>;
// Packs number, name and every parameter into one tuple, so a single EXPECT_EQ compares all three
// and prints them when they differ.
ProgramKey key(const Program& p)
{
    return { p.number, p.name, p.params };
}

// Values inside each parameter's range, different for every seed.
Program makeProgram(int seed, const std::string& name)
{
    Program p;
    // The number stays in 0-99 for any non-negative seed, the range of slot numbers.
    p.number = static_cast<std::uint8_t>(seed % 100);
    p.name = name;
    // Every byte first gets a spread value; for seed 1 and k 0 that is (37 + 0 + 5) & 0xFF = 42.
    // The lines after overwrite the parameters with narrower ranges.
    for (int k = 0; k < Program::kNumParams; ++k)
        p.params[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((seed * 37 + k * 11 + 5) & 0xFF);
    // Coarse gets 0-48 here, while the hardware field holds up to 63.
    p.params[Voice::kCoarse] = static_cast<std::uint8_t>(seed % 49);
    // Key Track takes 0-128, the values the test dump uses for it (128 in slot7Values).
    p.params[Voice::kKeyTrack] = static_cast<std::uint8_t>((seed * 13) % 129);
    // These parameters get only 0 or 1, and the value flips with the seed, so neighbouring
    // programs differ in each switch.
    for (int k : { Voice::kLfoToOsc, Voice::kOscEnvInvert, Voice::kSawtooth, Voice::kTriangle, Voice::kPulse,
                   Voice::kLfoToPw, Voice::kLfoShape, Voice::kFilterEnvInvert, Voice::kLfoToFilter,
                   Voice::kVoiceMode })
        p.params[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((seed + k) & 1);
    return p;
}

// Slot n gets seed + n and prefix + n as its name, so every slot of a bank differs from the
// others.
ProgramBank makeBank(int seed, const std::string& prefix)
{
    ProgramBank bank;
    for (int n = 0; n < sysex::kNumPrograms; ++n)
    {
        bank[static_cast<std::size_t>(n)] = makeProgram(seed + n, prefix + std::to_string(n));
        // Forced to the slot index, because loading keeps each slot's own number and the
        // comparisons count on number n sitting in slot n.
        bank[static_cast<std::size_t>(n)].number = static_cast<std::uint8_t>(n);
    }
    return bank;
}

// What a plain dump brings back: the values at the hardware's resolution (the
// shifts of the compatible resolution), no Amp Velocity; number and name are
// the slot's own.
Program throughPlainDump(const Program& sent, const Program& slot)
{
    // Copying the slot first is what keeps its number and name; only the parameters come from the
    // sent program.
    Program p = slot;
    for (int k = 0; k < Program::kNumParams; ++k)
        p.params[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(
            sent.params[static_cast<std::size_t>(k)] & (0xFF << Velmora::shift4Param[k]));
    p.params[Voice::kAmpVelocity] = 0;
    return p;
}

// Compares slot by slot, naming the slot in the failure, so one wrong program does not hide the
// others.
void expectSameBank(const ProgramBank& actual, const ProgramBank& expected)
{
    for (int n = 0; n < sysex::kNumPrograms; ++n)
        EXPECT_EQ(key(actual[static_cast<std::size_t>(n)]), key(expected[static_cast<std::size_t>(n)])) << "slot " << n;
}

Bytes plainDump(const Program& p, int number)
{
    // The number goes into the dump's header byte; false leaves out the enhanced block.
    return sysex::encodeProgramDump(p, number, false);
}

// Takes the left side by value, so chains like dump + junk + dump build a new buffer and leave
// their operands alone.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void append(Bytes& data, const Bytes& more)
{
    data.insert(data.end(), more.begin(), more.end());
}

// The enhanced block around any record bytes.
Bytes enhancedBlock(const Bytes& record)
{
    // Each record byte becomes two bytes, low nibble first: 0xA5 gives 0x05, 0x0A. No such byte
    // has bit 7 set, so the closing 0xF7 is the only one that can end the block.
    Bytes block = { 0xF0, 0x01, 0x0F, 0x0B };
    for (std::uint8_t byte : record)
    {
        block.push_back(byte & 0x0F);
        block.push_back(byte >> 4);
    }
    block.push_back(0xF7);
    return block;
}

// The serialized Program is the enhanced record. Its size is 42 plus the name length, as the file
// size check in the single program test counts it.
Bytes recordOf(const Program& p)
{
    IByteChunk chunk;
    p.serialize(chunk);
    return Bytes(chunk.GetData(), chunk.GetData() + chunk.Size());
}

// A folder of its own for each test, removed afterwards.
class SysExFolder : public ::testing::Test
{
protected:
    // Stops the test before anything is written if the temporary folder could not be made.
    void SetUp() override { ASSERT_TRUE(temp.made()); }
    std::string path(const std::string& name) const { return temp.path(name); }
    // Lists only the folder's direct entries, in no set order, so callers sort before comparing.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }
    static void writeBytes(const std::string& file, const Bytes& bytes)
    {
        // trunc makes the file hold exactly these bytes even when it was longer before.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    TempFolder temp;
    // A reference into temp. temp is declared first, so it is built before this member binds to
    // its root.
    const fs::path& folder = temp.root();
};

// Slot 7 as the hardware sends it. Fields that straddle payload bytes are
// set: Filter Cutoff all ones (bits 55-61), Filter Resonance 33 (bits 62 and
// 67), Voice Volume 15 (bits 94-97); then Sawtooth, Pulse, LFO to Filter
// (bits 114, 116, 123) and Filter Key Track 2 (bit 125).
const Bytes kDumpOfSlot7 = {
    0xF0, 0x01, 0x05, 0x07,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // payload 0-5
    0x00, 0x08, 0x0F, 0x07, 0x08, 0x00,                                     // 6: 80, 7: 7F, 8: 08
    0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x03, 0x00, 0x00, 0x00,             // 11: C0, 12: 03
    0x04, 0x01, 0x08, 0x02,                                                 // 14: 14, 15: 28
    0xF7,
};

// Values as a Program stores them, at the hardware's bit positions in the test dump. 254 is 127 <<
// 1, 132 is 33 << 2, 240 is 15 << 4 and 128 is 2 << 6.
Program slot7Values()
{
    Program p;
    p.params[Voice::kCutoff] = 254;
    p.params[Voice::kResonance] = 132;
    p.params[Voice::kVoiceVolume] = 240;
    p.params[Voice::kSawtooth] = 1;
    p.params[Voice::kPulse] = 1;
    p.params[Voice::kLfoToFilter] = 1;
    p.params[Voice::kKeyTrack] = 128;
    return p;
}
} // namespace

// ----- The hardware's format -----

TEST(SysExFormat, DumpMatchesTheHandWrittenBytes)
{
    Program p = slot7Values();
    // 255 and 254 differ only in the dropped bit, so the dump below must still match byte for
    // byte.
    p.params[Voice::kCutoff] = 255;     // the lowest bit is below the hardware's resolution
    p.params[Voice::kAmpVelocity] = 99; // the hardware has no such value
    p.name = "NOT SENT";
    // The 37 bytes are the 4 header bytes, 32 nibble bytes and 0xF7. The name and Amp Velocity
    // have no place in them.
    EXPECT_EQ(plainDump(p, 7), kDumpOfSlot7);

    ProgramBank bank = makeBank(3, "OLD ");
    // Loading slot 7 with enhanced reading on still succeeds when no block follows the dump. It
    // then falls back to the plain values.
    ASSERT_TRUE(sysex::loadSysExPrgs(kDumpOfSlot7, bank, 7, true));
    Program expected = slot7Values();
    expected.number = 7;
    expected.name = "OLD 7";
    EXPECT_EQ(key(bank[7]), key(expected)) << "reading sets Amp Velocity to 0 and keeps the name";
}

TEST(SysExFormat, ReadingIgnoresTheUpperBitsOfNibbleBytes)
{
    Bytes noisy = kDumpOfSlot7;
    // The bytes from index 4 up to 35 are the nibble bytes between header and end. Setting bits
    // 4-6 in each must not change what is read.
    for (std::size_t i = 4; i < 36; ++i)
        noisy[i] |= 0x70;
    ProgramBank bank;
    // Loaded into slot 0 although the dump names 7: a single load goes into the chosen slot.
    ASSERT_TRUE(sysex::loadSysExPrgs(noisy, bank, 0, false));
    EXPECT_EQ(bank[0].params, slot7Values().params);

    // Coarse Frequency takes bits 0-5; Fine Frequency's top three bits are
    // bits 8-10 and its value lands in the byte's top five bits.
    sysex::Payload payload {};
    payload[0] = 0x3F;
    payload[1] = 0x07;
    Program p = makeProgram(1, "KEPT");
    sysex::bitpack2Prg(p, payload);
    // Every other parameter must equal a default Program's, so unpacking replaces all of
    // makeProgram's values, not only the two fields set here. Number and name stay.
    Program expected;
    expected.number = p.number;
    expected.name = "KEPT";
    expected.params[Voice::kCoarse] = 63;
    expected.params[Voice::kFine] = 224;
    EXPECT_EQ(key(p), key(expected));
}

// ----- Round trips -----

TEST_F(SysExFolder, SingleProgramGoesIntoTheChosenSlotOnly)
{
    const ProgramBank source = makeBank(10, "SOURCE ");
    for (bool enhanced : { false, true })
    {
        SCOPED_TRACE(enhanced ? "enhanced" : "plain");
        const std::string file = path("one.syx");
        ASSERT_TRUE(sysex::saveSysExFile(file, source, 42, enhanced));
        // "SOURCE 42" has 9 characters, so the record is 51 bytes. The enhanced file is 37 + 4 +
        // 102 + 1 = 144 bytes against 37 for a plain one.
        const std::size_t recordSize = 42 + source[42].name.size();
        EXPECT_EQ(fs::file_size(file), enhanced ? 37 + 4 + 2 * recordSize + 1 : 37);

        ProgramBank bank = makeBank(500, "MINE ");
        const ProgramBank before = bank;
        ASSERT_TRUE(sysex::loadSysExFile(file, bank, 3, enhanced));
        // With enhanced blocks the program returns exactly, name included. A plain dump keeps only
        // the values at the hardware's resolution and slot 3's own name.
        Program expected = enhanced ? source[42] : throughPlainDump(source[42], before[3]);
        expected.number = 3; // the slot keeps its number even when the block names 42
        ProgramBank expectedBank = before;
        expectedBank[3] = expected;
        expectSameBank(bank, expectedBank);
    }
}

TEST_F(SysExFolder, BankRoundTripWithAndWithoutEnhancedBlocks)
{
    const ProgramBank source = makeBank(20, "SOUND ");
    struct Case
    {
        bool save;
        bool load;
    };
    // Only a file saved with blocks and read with them restores exact programs. The three other
    // pairings must give the plain values.
    for (Case c : { Case { false, false }, Case { true, true }, Case { true, false }, Case { false, true } })
    {
        SCOPED_TRACE(::testing::Message() << "saved enhanced " << c.save << ", read enhanced " << c.load);
        const std::string file = path("bank.syx");
        ASSERT_TRUE(sysex::saveSysExFile(file, source, -1, c.save));
        if (!c.save)
        {
            // 100 plain dumps of 37 bytes each.
            EXPECT_EQ(fs::file_size(file), 3700u);
        }

        ProgramBank bank = makeBank(700, "OTHER ");
        const ProgramBank before = bank;
        ASSERT_TRUE(sysex::loadSysExFile(file, bank, -1, c.load));
        ProgramBank expected;
        for (std::size_t n = 0; n < expected.size(); ++n)
            expected[n] = c.save && c.load ? source[n] : throughPlainDump(source[n], before[n]);
        expectSameBank(bank, expected);
    }
}

// ----- Banks -----

TEST(SysExBank, SkipsWhatIsNotADumpOnceTheBankHasBegun)
{
    const Program first = makeProgram(1, "");
    const Program later = makeProgram(2, "");
    const Program nine = makeProgram(3, "");
    // Five stray bytes that begin like a dump but are cut off. Once the bank has begun they are
    // passed over.
    Bytes junk = { 0x00, 0xF0, 0x01, 0x05, 0x00 }; // a header without its message
    // Dump 120 lies above 99 and is skipped. Slot 5 is sent twice.
    const Bytes data = plainDump(first, 5) + junk + plainDump(nine, 120) + plainDump(nine, 9) + plainDump(later, 5);

    ProgramBank bank = makeBank(0, "KEEP ");
    const ProgramBank before = bank;
    ASSERT_TRUE(sysex::loadSysExPrgs(data, bank, -1, true));
    ProgramBank expected = before;
    expected[5] = throughPlainDump(later, before[5]); // the later of two dumps for 5 wins
    expected[9] = throughPlainDump(nine, before[9]);
    expectSameBank(bank, expected);
}

TEST(SysExBank, MalformedEnhancedBlockLeavesTheSlotAsItsDumpMadeIt)
{
    const Program zero = makeProgram(4, "ZERO");
    const Program one = makeProgram(5, "ONE");
    Bytes brokenRecord = recordOf(zero);
    // Dropping the last byte leaves the record one parameter short, so the block is refused and
    // the dump's plain values stay in slot 0.
    brokenRecord.pop_back(); // one value short
    const Bytes data = plainDump(zero, 0) + enhancedBlock(brokenRecord) + plainDump(one, 1) + enhancedBlock(recordOf(one));

    ProgramBank bank = makeBank(50, "KEEP ");
    const ProgramBank before = bank;
    ASSERT_TRUE(sysex::loadSysExPrgs(data, bank, -1, true));
    ProgramBank expected = before;
    expected[0] = throughPlainDump(zero, before[0]);
    expected[1] = one;
    expected[1].number = 1;
    expectSameBank(bank, expected);
}

// ----- Input that loads nothing -----

struct Rejected
{
    const char* name;
    Bytes data;
    // -1 loads a whole bank; 0 or more loads into that one slot.
    int program;
};

void PrintTo(const Rejected& c, std::ostream* os)
{
    *os << c.name;
}

class SysExRejects : public ::testing::TestWithParam<Rejected>
{
};

TEST_P(SysExRejects, LeavesEveryProgramAsItWas)
{
    ProgramBank bank = makeBank(30, "KEEP ");
    const ProgramBank before = bank;
    for (bool enhanced : { false, true })
        EXPECT_FALSE(sysex::loadSysExPrgs(GetParam().data, bank, GetParam().program, enhanced));
    expectSameBank(bank, before);
}

namespace
{
// In this dump byte 1 is the maker, byte 2 the device, byte 3 the program number and byte 36 the
// closing 0xF7, as the cases below change them.
const Bytes kDump = plainDump(makeProgram(8, ""), 4);
Bytes with(Bytes data, std::size_t at, std::uint8_t value)
{
    data[at] = value;
    return data;
}
// Keeps the first size bytes, so cut(kDump, 36) drops only the end byte.
Bytes cut(Bytes data, std::size_t size)
{
    data.resize(size);
    return data;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(
    SysEx, SysExRejects,
    ::testing::Values(
        Rejected { "emptyBank", {}, -1 },
        Rejected { "emptySingle", {}, 0 },
        Rejected { "onlyStartByte", { 0xF0 }, -1 },
        Rejected { "bankStartsWithAnotherByte", Bytes { 0x00 } + kDump, -1 },
        Rejected { "singleStartsWithAnotherByte", Bytes { 0x00 } + kDump, 0 },
        Rejected { "otherManufacturer", with(kDump, 1, 0x02), -1 },
        Rejected { "otherDevice", with(kDump, 2, 0x06), 0 },
        Rejected { "bankFirstNumberAbove99", with(kDump, 3, 100), -1 },
        Rejected { "bankWithoutEnd", with(kDump, 36, 0x00), -1 },
        Rejected { "singleWithoutEnd", with(kDump, 36, 0x00), 0 },
        Rejected { "bankCutShort", cut(kDump, 36), -1 },
        Rejected { "singleCutShort", cut(kDump, 36), 0 },
        Rejected { "onlyAnEnhancedBlock", enhancedBlock(recordOf(makeProgram(1, "X"))), -1 },
        Rejected { "slotAbove99", kDump, 100 }),
    [](const ::testing::TestParamInfo<Rejected>& info) { return std::string(info.param.name); });

// ----- Enhanced blocks -----

struct BadBlock
{
    const char* name;
    Bytes block;
};

void PrintTo(const BadBlock& c, std::ostream* os)
{
    *os << c.name;
}

class SysExBadEnhancedBlock : public ::testing::TestWithParam<BadBlock>
{
};

TEST_P(SysExBadEnhancedBlock, ReadsNothing)
{
    // The leading byte puts the block at position 1. A refused block must return that same
    // position and leave the program untouched.
    const Bytes data = Bytes { 0x55 } + GetParam().block;
    Program p = makeProgram(9, "BEFORE");
    const Program before = p;
    EXPECT_EQ(sysex::loadEnhancedPrgData(data, p, 1), 1u);
    EXPECT_EQ(key(p), key(before));
}

namespace
{
const Bytes kRecord = recordOf(makeProgram(6, "NAME"));
Bytes withoutEnd(Bytes block)
{
    block.pop_back();
    return block;
}
// The name length field replaced.
Bytes recordWithNameLength(std::uint32_t length)
{
    Bytes record = kRecord;
    for (int j = 0; j < 4; ++j)
        record[static_cast<std::size_t>(1 + j)] = static_cast<std::uint8_t>(length >> (8 * j));
    return record;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(
    SysEx, SysExBadEnhancedBlock,
    ::testing::Values(
        BadBlock { "otherHeader", with(enhancedBlock(kRecord), 3, 0x0C) },
        BadBlock { "noEnd", withoutEnd(enhancedBlock(kRecord)) },
        BadBlock { "endOnlyInHighNibblePlace", withoutEnd(enhancedBlock(kRecord)) + Bytes { 0x00, 0xF7 } },
        BadBlock { "emptyRecord", enhancedBlock({}) },
        BadBlock { "recordWithoutNameLength", enhancedBlock({ 0x07, 0x04, 0x00 }) },
        BadBlock { "oneValueShort", enhancedBlock(cut(kRecord, kRecord.size() - 1)) },
        BadBlock { "nameLongerThanRecord", enhancedBlock(recordWithNameLength(5)) },
        BadBlock { "negativeNameLength", enhancedBlock(recordWithNameLength(0xFFFFFFFFu)) },
        BadBlock { "hugeNameLength", enhancedBlock(recordWithNameLength(0x7FFFFFFFu)) }),
    [](const ::testing::TestParamInfo<BadBlock>& info) { return std::string(info.param.name); });

TEST(SysExEnhancedBlock, ReadsTheRecordAndReturnsThePositionOfItsEnd)
{
    // Bytes after the 37 values are tolerated; an empty name is a name.
    for (const std::string& name : { std::string("A NAME"), std::string() })
    {
        const Program sent = makeProgram(11, name);
        // Three extra record bytes after the 37 values must not make the block fail.
        const Bytes block = enhancedBlock(recordOf(sent) + Bytes { 1, 2, 3 });
        const Bytes data = Bytes { 0x00, 0x00 } + block + Bytes { 0xF0 };
        Program p = makeProgram(12, "OLD");
        // The returned position is that of the block's 0xF7: the block starts at 2, so its last
        // byte is at 2 + size - 1. The 0xF0 after it is not read.
        EXPECT_EQ(sysex::loadEnhancedPrgData(data, p, 2), 2 + block.size() - 1);
        EXPECT_EQ(key(p), key(sent));
    }
}

// ----- Hostile input -----

TEST(SysExHostile, TruncatedBankKeepsEveryProgramBeforeTheCut)
{
    const ProgramBank source = makeBank(40, "P");
    Bytes data;
    std::vector<std::size_t> dumpEnd;
    std::vector<std::size_t> blockEnd;
    // Each program is saved as a dump followed by its block. The offsets where each one ends tell
    // which slots a cut may still fill.
    for (const Program& p : source)
    {
        append(data, plainDump(p, p.number));
        dumpEnd.push_back(data.size());
        sysex::saveEnhancedPrgData(data, p);
        blockEnd.push_back(data.size());
    }
    const ProgramBank old = makeBank(900, "OLD ");
    std::vector<std::size_t> cuts;
    // Every cut up to the end of the third block, then one byte short of the whole file. With
    // names "P0" the first block is 4 + 88 + 1 = 93 bytes: dump 0 ends at 37 and its block at 130.
    for (std::size_t size = 0; size <= blockEnd[2]; ++size)
        cuts.push_back(size);
    cuts.push_back(data.size() - 1);

    for (std::size_t size : cuts)
    {
        SCOPED_TRACE(::testing::Message() << "cut at " << size);
        const Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
        ProgramBank bank = old;
        // A load succeeds once the first dump is whole, so at 37 bytes, not 36.
        EXPECT_EQ(sysex::loadSysExPrgs(part, bank, -1, true), size >= dumpEnd[0]);
        ProgramBank expected = old;
        // A slot whose block fits gets the exact program, one whose dump fits gets plain values,
        // and later slots stay as they were.
        for (std::size_t n = 0; n < expected.size(); ++n)
            if (blockEnd[n] <= size)
                expected[n] = source[n];
            else if (dumpEnd[n] <= size)
                expected[n] = throughPlainDump(source[n], old[n]);
        expectSameBank(bank, expected);
        // Stops at the first failing cut rather than repeating it for every later size.
        if (HasFailure())
            break;
    }
}

TEST(SysExHostile, RandomBytesLoadSafelyOrNotAtAll)
{
    // Bytes mostly from the format's own vocabulary, so headers, ends and
    // blocks turn up in every arrangement.
    const std::uint8_t vocabulary[] = { 0xF0, 0x01, 0x05, 0x0F, 0x0B, 0xF7, 0x00, 0x07, 0x63, 0x80 };
    // A fixed seed; std::mt19937 gives the same sequence everywhere, so a failing round can be
    // replayed.
    std::mt19937 random(20240611);
    const ProgramBank old = makeBank(77, "OLD ");
    for (int round = 0; round < 3000; ++round)
    {
        Bytes data(random() % 400);
        for (std::uint8_t& byte : data)
            byte = random() % 4 == 0 ? static_cast<std::uint8_t>(random()) : vocabulary[random() % sizeof vocabulary];
        // Even rounds start with a valid header, so parsing gets past the first check.
        if (round % 2 == 0 && data.size() >= 3)
        {
            data[0] = 0xF0;
            data[1] = 0x01;
            data[2] = 0x05;
        }

        // A bank, the first slot and the last slot.
        for (int program : { -1, 0, 99 })
        {
            ProgramBank bank = old;
            // Two rounds in three read enhanced blocks.
            const bool loaded = sysex::loadSysExPrgs(data, bank, program, round % 3 != 0);
            for (std::size_t n = 0; n < bank.size(); ++n)
                ASSERT_EQ(bank[n].number, n) << "round " << round;
            if (!loaded)
            {
                expectSameBank(bank, old);
                ASSERT_FALSE(HasFailure()) << "round " << round;
            }
        }
        Program p;
        for (std::size_t position = 0; position < data.size(); position += 1 + random() % 8)
            ASSERT_LE(sysex::loadEnhancedPrgData(data, p, position), data.size());
        std::vector<Program> listed;
        sysex::getPrgsFromSYX(data, listed);
        // Each listed program needs a whole dump's bytes, so the list can never be longer than
        // size / dump size.
        ASSERT_LE(listed.size(), data.size() / sysex::kDumpSize);
    }
}

TEST(SysExHostile, BlocksThatNeverEndAfterEveryDumpStillLoadTheDumps)
{
    // Each dump is followed by a block header and a byte that puts every
    // later 0xF7 into a high-nibble place: no block ever ends. A reader that
    // scans to the end for each block is quadratic over a file this size.
    ProgramBank source = makeBank(60, "");
    Bytes data;
    // After the header, 0x00 fills a low-nibble place. Each later 0xF7 then falls into a
    // high-nibble place, so the block never closes.
    const Bytes tail = { 0xF0, 0x01, 0x0F, 0x0B, 0x00 };
    // 42 is a 37-byte dump plus the 5-byte tail, so the data stays within the largest file size. n
    // cycles through 0-99, so each slot is sent many times.
    for (int n = 0; data.size() + 42 <= sysex::kMaxFileSize; n = (n + 1) % 100)
    {
        append(data, plainDump(source[static_cast<std::size_t>(n)], n));
        append(data, tail);
    }

    ProgramBank bank = makeBank(0, "KEEP ");
    const ProgramBank before = bank;
    ASSERT_TRUE(sysex::loadSysExPrgs(data, bank, -1, true));
    ProgramBank expected;
    for (std::size_t n = 0; n < expected.size(); ++n)
        expected[n] = throughPlainDump(source[n], before[n]);
    expectSameBank(bank, expected);
}

// ----- Files that cannot be read or written -----

TEST_F(SysExFolder, FilesThatCannotBeReadLoadNothing)
{
    const Bytes bank = plainDump(makeProgram(1, ""), 0);
    Bytes tooBig = bank;
    // Padded with zeros to one byte over the limit.
    tooBig.resize(sysex::kMaxFileSize + 1);
    Bytes atTheLimit = bank;
    atTheLimit.resize(sysex::kMaxFileSize);
    writeBytes(path("big.syx"), tooBig);
    writeBytes(path("limit.syx"), atTheLimit);
    // A folder with a .syx name, which must be refused as a file.
    fs::create_directory(path("folder.syx"));
#ifndef _WIN32 // no FIFOs there; the path is then simply missing
    // A FIFO where a file is expected must be refused like the rest.
    ASSERT_EQ(::mkfifo(path("fifo.syx").c_str(), 0600), 0);
#endif

    for (const std::string& file : { std::string(), path("missing.syx"), path("folder.syx"), path("fifo.syx"),
                                     path("big.syx") })
    {
        SCOPED_TRACE(file);
        ProgramBank programs = makeBank(5, "KEEP ");
        const ProgramBank before = programs;
        EXPECT_FALSE(sysex::loadSysExFile(file, programs, -1, true));
        EXPECT_FALSE(sysex::loadSysExFile(file, programs, 0, true));
        expectSameBank(programs, before);
        // The list starts with one entry and must keep it: a failed listing does not clear it.
        std::vector<Program> listed(1);
        EXPECT_FALSE(sysex::getPrgsFromSYX(file, listed));
        EXPECT_EQ(listed.size(), 1u);
    }
    ProgramBank programs;
    // The zero padding after the dump is passed over once the bank has begun, so a file of exactly
    // the maximum size loads.
    EXPECT_TRUE(sysex::loadSysExFile(path("limit.syx"), programs, -1, false)) << "a file of the largest size loads";
}

TEST_F(SysExFolder, WritesReplaceTheFileWholeOrNotAtAll)
{
    const ProgramBank source = makeBank(1, "S");
    const std::string file = path("bank.syx");
    // 20000 bytes, far longer than the 37 bytes written next, so leftover bytes would show.
    writeBytes(file, Bytes(20000, 0x55));
#ifndef _WIN32
    // The replaced file must keep these permissions, as checked after saving.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
#endif
    ASSERT_TRUE(sysex::saveSysExFile(file, source, 12, false));
    Bytes expected;
    // The buffer form gives the bytes the file must hold.
    sysex::saveSysExPrgs(expected, source, 12, false);
    Bytes written;
    ASSERT_TRUE(sysex::readSysExFile(file, written));
    EXPECT_EQ(written, expected) << "nothing of the longer old file remains";
#ifndef _WIN32 // POSIX permissions and links
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0640));

    // Through a link the linked file is replaced and the link stays.
    fs::create_symlink(file, path("link.syx"));
    // Saving through the link must replace the file it points to and leave the link a link. The
    // target then holds a plain bank of 3700 bytes.
    ASSERT_TRUE(sysex::saveSysExFile(path("link.syx"), source, -1, false));
    EXPECT_TRUE(fs::is_symlink(path("link.syx")));
    EXPECT_EQ(fs::file_size(file), 3700u);
    const std::vector<std::string> expectedNames { "bank.syx", "folder.syx", "link.syx" };
#else
    const std::vector<std::string> expectedNames { "bank.syx", "folder.syx" };
#endif

    fs::create_directory(path("folder.syx"));
    // An empty path, a missing parent folder and a folder all refuse the save.
    for (const std::string& target : { std::string(), path("no/such/folder.syx"), path("folder.syx") })
        EXPECT_FALSE(sysex::saveSysExFile(target, source, -1, true)) << target;
    EXPECT_FALSE(sysex::saveSysExFile(path("slot100.syx"), source, 100, true));
    // Only the files this test made remain, so a refused or finished save leaves no extra file in
    // the folder.
    std::vector<std::string> names = entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expectedNames) << "no temporary files left";
}

// ----- The browser's listing -----

struct Listing
{
    const char* name;
    Bytes data;
    bool result;
    // The program numbers the listing must give, in file order.
    std::vector<int> numbers;
};

void PrintTo(const Listing& c, std::ostream* os)
{
    *os << c.name;
}

class SysExBrowserList : public ::testing::TestWithParam<Listing>
{
};

namespace
{
const Program kListed = makeProgram(33, "");
Bytes dumpNumbered(int n)
{
    return plainDump(kListed, n);
}

// A bank of kListed as it is saved, with names only its blocks carry.
Bytes listedBank(bool enhanced)
{
    ProgramBank bank;
    for (std::size_t n = 0; n < bank.size(); ++n)
    {
        bank[n] = kListed;
        // These names exist only in the blocks. The listing names each program from its number, so
        // they must not show up.
        bank[n].name = "BLOCK " + std::to_string(n);
    }
    Bytes data;
    sysex::saveSysExPrgs(data, bank, -1, enhanced);
    return data;
}

std::vector<int> zeroTo99()
{
    std::vector<int> numbers(sysex::kNumPrograms);
    for (std::size_t n = 0; n < numbers.size(); ++n)
        numbers[n] = static_cast<int>(n);
    return numbers;
}

Bytes enhancedDump(int n)
{
    Program p = kListed;
    p.name = "NAMED";
    // true adds the enhanced block after the dump.
    return sysex::encodeProgramDump(p, n, true);
}
} // namespace

TEST_P(SysExBrowserList, ListsWholeDumpsInFileOrder)
{
    // On failure the list must still hold this single untouched entry.
    std::vector<Program> listed(1);
    listed[0].name = "UNTOUCHED";
    EXPECT_EQ(sysex::getPrgsFromSYX(GetParam().data, listed), GetParam().result);
    if (!GetParam().result)
    {
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].name, "UNTOUCHED");
        return;
    }
    std::vector<int> numbers;
    for (const Program& p : listed)
    {
        numbers.push_back(p.number);
        char name[16];
        // Number 7 gives "PROGRAM 07". Numbers stay below 100, so 16 characters are enough.
        std::snprintf(name, sizeof name, "PROGRAM %02d", p.number);
        EXPECT_EQ(p.name, name);
        // Listed values are those of a plain dump, without blocks, even when blocks follow.
        EXPECT_EQ(p.params, throughPlainDump(kListed, Program()).params);
    }
    EXPECT_EQ(numbers, GetParam().numbers);
}

INSTANTIATE_TEST_SUITE_P(
    SysEx, SysExBrowserList,
    ::testing::Values(
        Listing { "bankInFileOrder", dumpNumbered(42) + dumpNumbered(7) + dumpNumbered(19), true, { 42, 7, 19 } },
        Listing { "oneByteShortOfADump", cut(dumpNumbered(1), 36), false, {} },
        Listing { "startsWithSomethingElse", Bytes(37, 0x00) + dumpNumbered(1), false, {} },
        Listing { "laterDumpWithoutEnd", dumpNumbered(1) + with(dumpNumbered(2), 36, 0x00), false, {} },
        Listing { "otherMessagesSkippedWhole", dumpNumbered(1) + Bytes(37, 0x00) + dumpNumbered(2), true, { 1, 2 } },
        Listing { "numberAbove99Skipped", dumpNumbered(3) + dumpNumbered(100), true, { 3 } },
        Listing { "cutOffLastDumpIgnored", dumpNumbered(4) + cut(dumpNumbered(5), 20), true, { 4 } },
        Listing { "plainBank", listedBank(false), true, zeroTo99() },
        Listing { "bankWithEnhancedBlocks", listedBank(true), true, zeroTo99() },
        Listing { "enhancedBlockCutOffEndsTheList", enhancedDump(8) + cut(enhancedDump(9), 60) + dumpNumbered(10),
                  true, { 8, 9 } },
        Listing { "damagedDumpAfterABlock", enhancedDump(8) + with(enhancedDump(9), 36, 0x00), false, {} }),
    [](const ::testing::TestParamInfo<Listing>& info) { return std::string(info.param.name); });

// ----- Factory programs -----

namespace
{
struct Factory
{
    // These block names must be replaced by the names table when restoring.
    ProgramBank programs = makeBank(300, "BLOCK NAME ");
    // Holds the text that names is filled from, kept in the same object.
    std::array<std::string, sysex::kNumPrograms> texts;
    sysex::FactoryNames names {};
    Factory()
    {
        for (std::size_t n = 0; n < texts.size(); ++n)
        {
            texts[n] = "FACTORY " + std::to_string(n);
            names[n] = texts[n];
        }
        // 45 characters. Restoring keeps the first 32: "A FACTORY NAME LONGER THAN THE D".
        texts[12] = "A FACTORY NAME LONGER THAN THE DISPLAY ALLOWS";
        names[12] = texts[12];
    }
    Bytes bytes(bool enhanced) const
    {
        Bytes data;
        sysex::saveSysExPrgs(data, programs, -1, enhanced);
        return data;
    }
};
} // namespace

TEST(SysExFactory, RestoringOneProgramChangesOnlyItsSlot)
{
    const Factory factory;
    ProgramBank bank = makeBank(0, "MINE ");
    const ProgramBank before = bank;
    // Only slot 12 is restored, from the blocks. It keeps its own number and takes the table name.
    ASSERT_TRUE(sysex::restoreFactoryPrgs(bank, factory.bytes(true), factory.names, 12, true));
    ProgramBank expected = before;
    expected[12].params = factory.programs[12].params;
    expected[12].name = factory.texts[12].substr(0, 32);
    expectSameBank(bank, expected);
}

TEST(SysExFactory, RestoringAllNamesEverySlotFromTheTable)
{
    const Factory factory;
    ProgramBank bank = makeBank(0, "MINE ");
    // Numbers set to 0 first, so restoring every slot must number each one again from 0 to 99.
    for (Program& p : bank)
        p.number = 0;
    ASSERT_TRUE(sysex::restoreFactoryPrgs(bank, factory.bytes(true), factory.names, -1, false));
    for (std::size_t n = 0; n < bank.size(); ++n)
    {
        // The last argument is false, so the blocks in the data are not read and only plain values
        // arrive.
        Program expected = throughPlainDump(factory.programs[n], factory.programs[n]);
        expected.number = static_cast<std::uint8_t>(n);
        expected.name = n == 12 ? factory.texts[12].substr(0, 32) : factory.texts[n];
        EXPECT_EQ(key(bank[n]), key(expected)) << n;
    }
}

TEST(SysExFactory, DamagedFactoryDataChangesNothing)
{
    const Factory factory;
    ProgramBank bank = makeBank(0, "MINE ");
    const ProgramBank before = bank;
    EXPECT_FALSE(sysex::restoreFactoryPrgs(bank, Bytes(), factory.names, -1, true));
    // One leading byte refuses the data, as for any bank.
    EXPECT_FALSE(sysex::restoreFactoryPrgs(bank, Bytes { 0x00 } + factory.bytes(false), factory.names, 3, true));
    // Slot 100 is refused even with good data.
    EXPECT_FALSE(sysex::restoreFactoryPrgs(bank, factory.bytes(false), factory.names, 100, true));
    expectSameBank(bank, before);
}

// A plain dump cannot carry every factory value (finer steps, Amp Velocity),
// so restoring reads the enhanced blocks even when saving leaves them out.
TEST_F(SysExFolder, RestoringFactoryProgramsReadsTheEnhancedBlocksWhateverTheSetting)
{
    const ProgramBank inFile = makeBank(300, "BLOCK NAME ");
    Bytes file;
    sysex::saveSysExPrgs(file, inFile, -1, true);
    // The folder layout a bundle's resources use, so the instrument finds the factory file there.
    fs::create_directories(folder / "Velmora.vst3/Contents/Resources");
    writeBytes(sysex::resourcePath(folder.string(), sysex::kFactoryFileName), file);

    const struct
    {
        const char* source;
        std::string bundle;
        const Program* programs;
    } sources[] = {
        { "bundle file", folder.string(), inFile.data() },
        { "built-in bank", path("no bundle here"), factoryPrograms().data() },
    };
    for (const auto& source : sources)
    {
        SCOPED_TRACE(source.source);
        Velmora synth(source.bundle);
        // Saving without blocks must not change what restoring reads.
        synth.setSaveEnhancedPrg(false);
        for (int n = 0; n < sysex::kNumPrograms; ++n)
            synth.setPrgSlot(n, makeProgram(n, "MINE"));
        ASSERT_TRUE(synth.restoreFactoryPrgs(-1));
        int finerThanADump = 0;
        for (std::size_t n = 0; n < sysex::kNumPrograms; ++n)
        {
            Program expected = source.programs[n];
            expected.number = static_cast<std::uint8_t>(n);
            expected.name = std::string(factoryNames[n]);
            EXPECT_EQ(key(synth.copyOfPrg(static_cast<int>(n))), key(expected)) << n;
            // Counts programs a plain dump would change; above zero, the test proves the blocks
            // were read.
            finerThanADump += expected.params != throughPlainDump(expected, expected).params;
        }
        EXPECT_GT(finerThanADump, 0) << "the bank must hold values a plain dump loses";
    }
}

TEST(SysExFactory, BankLivesInTheBundleResources)
{
    const char* expected = "/opt/plugins/Velmora.vst3/Contents/Resources/factory.syx";
    EXPECT_EQ(sysex::resourcePath("/opt/plugins", sysex::kFactoryFileName), expected);
    // A trailing slash on the folder gives the same path, with no doubled separator.
    EXPECT_EQ(sysex::resourcePath("/opt/plugins/", sysex::kFactoryFileName), expected);
}
