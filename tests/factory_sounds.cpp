// The factory bank: every program keeps to the instrument's ranges and
// resolution, has a name and a sound of its own, and plays at its audition
// note audibly, without clipping and with finite samples only.

#include "instrument/velmora.h"
#include "resources/factory_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// Sample rate the bench runs at, so kHeldFrames below lasts exactly one second.
constexpr double kRate = 48000.0;
constexpr int kHeldFrames = 48000; // one second
// RMS level, in dB, that a held note must exceed to count as audible.
constexpr double kSilentDb = -50.0;

// The -300 dB defaults stay in place when energy or peak is zero, so a silent render never takes
// the log of zero.
struct Level
{
    double rmsDb = -300.0;
    double peakDb = -300.0;
    bool finite = true;
};

class Bench
{
public:
    // Track 1 alone on MIDI channel 1, polyphonic, so a unison program stacks
    // six voices on its key as the hardware does.
    Bench() : synth(std::make_unique<Velmora>())
    {
        synth->SetSampleRate(kRate);
        synth->SetBlockSize(512);
        synth->OnReset();
        set(Velmora::kLinkPrograms, 0);
        // Only track 0 listens, on channel value 0, and every other track is switched off, so the
        // note-on in hold reaches one track alone.
        for (int t = 0; t < Velmora::kNumTracks; ++t)
        {
            set(Velmora::trackParam(t, Velmora::kTrackChannel), t == 0 ? 0 : Velmora::kChannelOff);
            set(Velmora::trackParam(t, Velmora::kTrackMode), 1);
            set(Velmora::trackParam(t, Velmora::kTrackCycle), 0);
        }
    }

    // An empty block follows each change, so whatever ProcessBlock does with a new value happens
    // before the next value is set.
    void set(int index, double value)
    {
        synth->setParamValue(index, value);
        synth->ProcessBlock(nullptr, nullptr, 0);
    }

    // Writes every position of the program, in order, into voice 0's parameters; value reads the
    // same positions back.
    void load(const Program& program)
    {
        for (int d = 0; d < Program::kNumParams; ++d)
            set(Velmora::voiceParam(0, d), program.params[static_cast<std::size_t>(d)]);
    }

    double value(int d) const { return synth->GetParam(Velmora::voiceParam(0, d))->Value(); }

    // The sum output while the note is held for a second.
    Level hold(int note)
    {
        // Status 0x90 is a note-on on MIDI channel 1 at velocity 100; no note-off follows, so the
        // note sounds through the whole block.
        IMidiMsg on;
        on.mStatus = 0x90;
        on.mData1 = static_cast<std::uint8_t>(note);
        on.mData2 = 100;
        synth->ProcessMidiMsg(on);

        std::vector<std::vector<double>> out(Velmora::kNumOutputs, std::vector<double>(kHeldFrames));
        double* channels[Velmora::kNumOutputs];
        for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
            channels[ch] = out[static_cast<std::size_t>(ch)].data();
        synth->ProcessBlock(nullptr, channels, kHeldFrames);

        Level level;
        double energy = 0.0, peak = 0.0;
        // Only the first two outputs, the sum pair, are measured. Mean square is energy over both
        // channels' samples: a full-scale sine gives 0.5, so -3.01 dB RMS, and a peak of 0.5 gives
        // -6.02 dB.
        for (int ch = 0; ch < 2; ++ch)
            for (double x : out[static_cast<std::size_t>(ch)])
            {
                level.finite = level.finite && std::isfinite(x);
                energy += x * x;
                peak = std::max(peak, std::abs(x));
            }
        if (energy > 0.0)
            level.rmsDb = 10.0 * std::log10(energy / (2.0 * kHeldFrames));
        if (peak > 0.0)
            level.peakDb = 20.0 * std::log10(peak);
        return level;
    }

    std::unique_ptr<Velmora> synth;
};

// The buffer holds up to three digits and the terminator: n = 7 gives "07 " followed by the name.
std::string describe(int n)
{
    char number[4];
    std::snprintf(number, sizeof number, "%02d", n);
    return std::string(number) + " " + std::string(factoryNames[static_cast<std::size_t>(n)]);
}
} // namespace

TEST(FactoryPrograms, NamesAndSoundsAreDistinctAndNamesAreUpperCase)
{
    std::set<std::string_view> names;
    std::set<std::array<std::uint8_t, Program::kNumParams>> sounds;
    for (int n = 0; n < kNumFactoryPrograms; ++n)
    {
        const Program& program = factoryPrograms()[static_cast<std::size_t>(n)];
        const std::string_view name = factoryNames[static_cast<std::size_t>(n)];
        EXPECT_EQ(static_cast<int>(program.number), n);
        EXPECT_EQ(program.name, name);
        EXPECT_FALSE(name.empty());
        EXPECT_LE(name.size(), kMaxFactoryNameLength) << name;
        // The cast to unsigned char keeps isprint and islower defined for bytes above 127.
        EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isprint(c) && !std::islower(c); }))
            << name;
        // insert returns false in second when an equal name is already in the set.
        EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
        EXPECT_TRUE(sounds.insert(program.params).second) << describe(n) << " repeats an earlier program";
    }
}

// Loaded into a track, every value arrives unchanged (in range and on the
// parameter's steps) and is one the compatible resolution plays as it is.
TEST(FactoryPrograms, ValuesFitTheParametersAndTheCompatibleResolution)
{
    Bench bench;
    for (int n = 0; n < kNumFactoryPrograms; ++n)
    {
        const Program& program = factoryPrograms()[static_cast<std::size_t>(n)];
        bench.load(program);
        for (int d = 0; d < Program::kNumParams; ++d)
        {
            const int v = program.params[static_cast<std::size_t>(d)];
            EXPECT_EQ(bench.value(d), v) << describe(n) << ", position " << d;
            // The value may only use bits inside the 8-bit window at that position's shift: with
            // shift 0 it lies in 0..255, with shift 4 it is a multiple of 16 up to 4080.
            EXPECT_EQ(v & (0xFF << Velmora::shift4Param[d]), v) << describe(n) << ", position " << d;
        }
    }
}

TEST(FactoryPrograms, EachSoundsAtItsAuditionNoteWithoutClipping)
{
    for (int n = 0; n < kNumFactoryPrograms; ++n)
    {
        const FactoryEntry& entry = factoryBank.entries[static_cast<std::size_t>(n)];
        // A new bench per program, so no voice left from the previous program adds to the level.
        Bench bench;
        bench.load(factoryPrograms()[static_cast<std::size_t>(n)]);
        const Level level = bench.hold(entry.auditionNote);
        EXPECT_TRUE(level.finite) << describe(n);
        EXPECT_GT(level.rmsDb, kSilentDb) << describe(n) << " at note " << entry.auditionNote;
        EXPECT_LT(level.peakDb, 0.0) << describe(n) << " at note " << entry.auditionNote;
    }
}

TEST(FactoryPrograms, TheReaderRefusesAMalformedEntryAndNamesItsLine)
{
    auto values = [](int count, const char* value) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += std::string(" ") + value;
        return text;
    };
    // A line without its number: name, bar, 37 values, then the audition note after the at sign.
    const std::string good = "BASIC |" + values(37, "24") + " @ 60";
    for (const std::string& bad : {
             "00 BASIC |" + values(36, "24") + " @ 60",
             "00 BASIC |" + values(38, "24") + " @ 60",
             "00 BASIC |" + values(36, "24") + " 256 @ 60",
             "00 BASIC |" + values(36, "24") + " 2x @ 60",
             "00 BASIC |" + values(37, "24"),
             "00 BASIC |" + values(37, "24") + " @ 128",
             "00 BASIC |" + values(37, "24") + " @ 60 61",
             "00 SEVENTEEN CHARS. |" + values(37, "24") + " @ 60",
             "00  |" + values(37, "24") + " @ 60",
             "01 " + good,
             "00" + good,
         })
    {
        const std::string text = "# a comment\n\n" + bad + "\n";
        const FactoryBank bank = parseFactoryPrograms(text);
        EXPECT_EQ(bank.errorLine, 3) << bad;
        EXPECT_FALSE(bank.error.empty()) << bad;
    }

    std::string full;
    for (int n = 0; n < kNumFactoryPrograms; ++n)
        full += (n < 10 ? "0" : "") + std::to_string(n) + " " + good + "\n";
    EXPECT_EQ(parseFactoryPrograms(full).errorLine, 0);
    EXPECT_EQ(parseFactoryPrograms(full + "100 " + good + "\n").errorLine, 101) << "a 101st program";
    EXPECT_EQ(parseFactoryPrograms(full.substr(0, full.rfind("99 "))).errorLine, 99) << "only 99 programs";
}
