// The voices' vector paths against the scalar one: the same notes rendered on
// each path this processor has give the scalar path's bits on every output,
// for the benchmark patches, every factory program at its audition note with
// its release, six tracks of different programs in shared lanes, filter FM
// beside filters being changed, and a filter kicked into full resonance. Paths the processor lacks are skipped, saying so.

#include "instrument/velmora.h"
#include "resources/factory_programs.h"
#include "tools/bench_patches.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Path = VoiceLanes::Path;
// The sample rate of every run, so frame counts are times: 48000 frames are one second, and 24000
// are half a second.
constexpr double kRate = 48000.0;

// Restores the process's path after each test.
class LanePaths : public ::testing::TestWithParam<Path>
{
protected:
    // Each parameter is a path to compare with the scalar one; a path this processor cannot run
    // ends the test here as skipped.
    void SetUp() override
    {
        if (!VoiceLanes::isAvailable(GetParam()))
            GTEST_SKIP() << "this processor lacks " << VoiceLanes::name(GetParam());
    }
    // Puts back the path read when the fixture was built, since each comparison switches the
    // process's path twice.
    void TearDown() override { VoiceLanes::setActive(saved); }

    // All 14 outputs of a run, block after block, on one path.
    using Script = std::function<void(Velmora&, const std::function<void(int)>& render)>;
    // Switches the path before the instance is made, then sets rate, block size and reset, and
    // seeds the noise last, so both runs of a comparison start alike.
    static std::vector<double> run(Path path, const Script& script)
    {
        EXPECT_TRUE(VoiceLanes::setActive(path));
        auto synth = std::make_unique<Velmora>();
        synth->SetSampleRate(kRate);
        synth->SetBlockSize(512);
        synth->OnReset();
        NoiseSource::setSeed(4711); // the noise is shared by every instance in the process
        std::vector<double> all;
        // Each call renders into one planar buffer, with channel ch starting at ch times frames,
        // and appends it whole: with 14 outputs, render(480) adds 6720 values, channel after
        // channel.
        auto render = [&](int frames) {
            std::vector<double> block(static_cast<std::size_t>(Velmora::kNumOutputs * frames));
            double* channels[Velmora::kNumOutputs];
            for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
                channels[ch] = block.data() + ch * frames;
            synth->ProcessBlock(nullptr, channels, frames);
            all.insert(all.end(), block.begin(), block.end());
        };
        script(*synth, render);
        return all;
    }

    // Runs the script on the scalar path, then on the path under test, and compares value by value
    // with memcmp rather than ==. A differing sign of zero or NaN payload therefore counts as a
    // difference, and matching NaNs do not fail; first stays at the size when nothing differs.
    void expectSameBits(const Script& script, const std::string& what)
    {
        const std::vector<double> scalar = run(Path::kScalar, script);
        const std::vector<double> laned = run(GetParam(), script);
        ASSERT_EQ(scalar.size(), laned.size()) << what;
        std::size_t first = scalar.size();
        for (std::size_t i = 0; i < scalar.size() && first == scalar.size(); ++i)
            if (std::memcmp(&scalar[i], &laned[i], sizeof(double)) != 0)
                first = i;
        // The streamed message is built only when the check fails, so scalar[first] is read only
        // when first is a real index.
        EXPECT_EQ(first, scalar.size()) << what << ": first differing value " << scalar[first] << " against "
                                        << laned[first];
        // An all-silent script would match trivially, so the scalar output must carry some energy.
        double energy = 0.0;
        for (double x : scalar)
            energy += x * x;
        EXPECT_GT(energy, 0.0) << what << " makes no sound to compare";
    }

    // Each change is followed by a block of zero frames before the next change or note, and that
    // block adds nothing to the compared output.
    static void set(Velmora& synth, int index, double value)
    {
        synth.setParamValue(index, value);
        synth.ProcessBlock(nullptr, nullptr, 0);
    }

    // Values are cut to eight bits, and the message goes in between render calls, so it acts at a
    // block boundary. 0x90 is note-on and 0x80 note-off on channel 1; an OR with t picks channel t
    // + 1.
    static void midi(Velmora& synth, int status, int data1, int data2)
    {
        IMidiMsg msg;
        msg.mStatus = static_cast<std::uint8_t>(status);
        msg.mData1 = static_cast<std::uint8_t>(data1);
        msg.mData2 = static_cast<std::uint8_t>(data2);
        synth.ProcessMidiMsg(msg);
    }

    // Track t alone on channel t + 1, polyphonic, playing program p's sound.
    static void playOn(Velmora& synth, int t, const Program& program)
    {
        set(synth, Velmora::kLinkPrograms, 0);
        set(synth, Velmora::trackParam(t, Velmora::kTrackChannel), t);
        set(synth, Velmora::trackParam(t, Velmora::kTrackMode), 1);
        set(synth, Velmora::trackParam(t, Velmora::kTrackCycle), 0);
        // Every parameter of the program goes to track t's voice parameters, each through set.
        // This happens after linking is turned off and the track's channel, mode and cycle are
        // written.
        for (int d = 0; d < Program::kNumParams; ++d)
            set(synth, Velmora::voiceParam(t, d), program.params[static_cast<std::size_t>(d)]);
    }

    // Read when the fixture is built, before SetUp and any run change the path.
    const Path saved = VoiceLanes::active();
};

TEST_P(LanePaths, TheBenchmarkPatchesGiveTheScalarBitsThroughTheirReleases)
{
    // Three patches at four voice counts each. Notes are spread by fifths over four octaves: for
    // example, voice 5 plays 36 + 35 = 71 at velocity 45.
    for (int patch = 0; patch < 3; ++patch)
        for (int sounding : { 96, 13, 11, 5 }) // 11: eight in lanes, three through the scalar code
        {
            const Script script = [&](Velmora& synth, const std::function<void(int)>& render) {
                // The patch goes on every voice, not only the sounding ones, with the LFO of the
                // track that voice belongs to.
                for (int v = 0; v < Velmora::kNumVoices; ++v)
                    bench::applyPatch(synth.getVoice(v), synth.getTrackState(synth.getVoice(v).getTrack()).lfo,
                                      static_cast<bench::Patch>(patch));
                for (int v = 0; v < sounding; ++v)
                {
                    VoiceData note;
                    note.track = static_cast<std::uint8_t>(synth.getVoice(v).getTrack());
                    note.note = 36 + (v * 7) % 48;
                    note.velocity = 40 + v;
                    synth.getVoice(v).setNoteOn(note, v, 0);
                }
                // Uneven block sizes, down to a single frame, 2744 frames in all. The even voices
                // are let go after that, then the odd ones, so both releases are compared.
                for (int frames : { 480, 7, 256, 1, 2000 })
                    render(frames);
                for (int v = 0; v < sounding; v += 2)
                    synth.getVoice(v).setNoteOff(true);
                render(4800);
                for (int v = 1; v < sounding; v += 2)
                    synth.getVoice(v).setNoteOff(true);
                render(24000);
            };
            expectSameBits(script, std::string(bench::kPatchNames[patch]) + ", " + std::to_string(sounding)
                                       + " voices");
        }
}

TEST_P(LanePaths, EveryFactoryProgramGivesTheScalarBitsAtItsAuditionNote)
{
    // Track 0 plays the program and every other track is switched off, so the two notes on channel
    // 1 reach only it. They are the audition note at velocity 100 and a fifth above at 64, held a
    // quarter second, then released for half a second.
    for (int n = 0; n < kNumFactoryPrograms; ++n)
    {
        const FactoryEntry& entry = factoryBank.entries[static_cast<std::size_t>(n)];
        const Script script = [&](Velmora& synth, const std::function<void(int)>& render) {
            playOn(synth, 0, factoryPrograms()[static_cast<std::size_t>(n)]);
            for (int t = 1; t < Velmora::kNumTracks; ++t)
                set(synth, Velmora::trackParam(t, Velmora::kTrackChannel), Velmora::kChannelOff);
            midi(synth, 0x90, entry.auditionNote, 100);
            midi(synth, 0x90, entry.auditionNote + 7, 64);
            render(12000);
            midi(synth, 0x80, entry.auditionNote, 0);
            midi(synth, 0x80, entry.auditionNote + 7, 0);
            render(24000);
        };
        expectSameBits(script, std::string(factoryNames[static_cast<std::size_t>(n)]));
    }
}

TEST_P(LanePaths, SixTracksOfDifferentProgramsShareTheLanesWithTheScalarBits)
{
    // A bass, a pad, a lead, strings, a pluck and drums, each on its channel.
    const int programs[Velmora::kNumTracks] = { 4, 50, 15, 39, 75, 78 };
    const Script script = [&](Velmora& synth, const std::function<void(int)>& render) {
        for (int t = 0; t < Velmora::kNumTracks; ++t)
            playOn(synth, t, factoryPrograms()[static_cast<std::size_t>(programs[t])]);
        // Sixteen steps of six notes, at velocity 60 + 4 * step up to 120, in blocks of 1500 + 37
        // * step frames. Only even tracks get note-offs, so odd tracks keep their notes, and their
        // four pitches recur every fourth step while still held: track 1 plays 41 at both step 0
        // and step 4.
        for (int step = 0; step < 16; ++step)
        {
            for (int t = 0; t < Velmora::kNumTracks; ++t)
                midi(synth, 0x90 | t, 36 + 5 * t + (step * 3) % 12, 60 + 4 * step);
            render(1500 + 37 * step);
            for (int t = 0; t < Velmora::kNumTracks; t += 2)
                midi(synth, 0x80 | t, 36 + 5 * t + (step * 3) % 12, 0);
        }
        // Controller 123, All Notes Off, on each track's channel, followed by a second of
        // releases.
        for (int t = 0; t < Velmora::kNumTracks; ++t)
            midi(synth, 0xB0 | t, 123, 0);
        render(48000);
    };
    expectSameBits(script, "six tracks");
}

TEST_P(LanePaths, AFilterKickedIntoFullResonanceGivesTheScalarBits)
{
    const Script script = [&](Velmora& synth, const std::function<void(int)>& render) {
        // Track 0 gets program 0 with resonance at its maximum, and track 1 gets program 52
        // untouched. Three notes each, the second track an octave up and 700 frames apart, are
        // never released.
        playOn(synth, 0, factoryPrograms()[0]);
        playOn(synth, 1, factoryPrograms()[52]);
        const int resonance = Velmora::voiceParam(0, Voice::kResonance);
        set(synth, resonance, synth.GetParam(resonance)->GetMax());
        for (int note : { 40, 47, 52 })
        {
            midi(synth, 0x90, note, 100);
            midi(synth, 0x91, note + 12, 100);
            render(700);
        }
        render(9000);
    };
    expectSameBits(script, "full resonance beside an ordinary track");
}

// Lanes with filter FM and lanes without share a register, and the lanes
// without change resonance and cutoff while they sound.
TEST_P(LanePaths, FilterFmBesideTracksWhoseFilterIsChangedGivesTheScalarBits)
{
    const Script script = [&](Velmora& synth, const std::function<void(int)>& render) {
        playOn(synth, 0, factoryPrograms()[15]);
        playOn(synth, 1, factoryPrograms()[50]);
        // Filter FM acts only while oscillator and cutoff stay below 10 kHz.
        const int fmCutoff = Velmora::voiceParam(0, Voice::kCutoff);
        set(synth, fmCutoff, 0.6 * synth.GetParam(fmCutoff)->GetMax());
        const int fmAmount = Velmora::voiceParam(0, Voice::kOscModAmount);
        set(synth, fmAmount, 0.8 * synth.GetParam(fmAmount)->GetMax());
        set(synth, Velmora::voiceParam(1, Voice::kOscModAmount), 0.0);
        for (int note : { 40, 47, 52 })
        {
            midi(synth, 0x90, note, 100);
            midi(synth, 0x91, note + 7, 100);
        }
        render(3000);
        // The three notes on track 0 must give three sounding voices with a filter FM depth above
        // zero. Track 1's amount is set to zero, so its voices must not count.
        int withFm = 0;
        for (int v = 0; v < Velmora::kNumVoices; ++v)
            withFm += synth.getVoice(v).isSounding() && synth.getVoice(v).getFilterFmDepth() > 0.0 ? 1 : 0;
        EXPECT_EQ(withFm, 3) << "the first track's voices use filter FM";
        const int resonance = Velmora::voiceParam(1, Voice::kResonance);
        const int cutoff = Velmora::voiceParam(1, Voice::kCutoff);
        // Track 1's resonance, then its cutoff, are stepped to 0.2, 0.9 and 0.5 of their maxima
        // while all six notes sound, with a render between each change.
        for (double amount : { 0.2, 0.9, 0.5 })
        {
            set(synth, resonance, amount * synth.GetParam(resonance)->GetMax());
            render(1100);
            set(synth, cutoff, amount * synth.GetParam(cutoff)->GetMax());
            render(900);
        }
        render(9000);
    };
    expectSameBits(script, "filter FM beside changing filters");
}

// The scalar path is the reference and is not listed; each test's name ends with the path's name.
INSTANTIATE_TEST_SUITE_P(Paths, LanePaths, ::testing::Values(Path::kSse2, Path::kAvx2, Path::kAvx512, Path::kNeon),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             return std::string(VoiceLanes::name(info.param));
                         });
} // namespace

TEST(VoiceLanesChoice, NamesParseBackAndTheScalarPathIsAlwaysThere)
{
    // Every path, scalar included, must parse back from its name to itself. A partial name such as
    // avx must not parse, and both the scalar path and best() must be available.
    for (int k = 0; k < VoiceLanes::kNumPaths; ++k)
    {
        VoiceLanes::Path path;
        ASSERT_TRUE(VoiceLanes::parse(VoiceLanes::name(static_cast<VoiceLanes::Path>(k)), path));
        EXPECT_EQ(path, static_cast<VoiceLanes::Path>(k));
    }
    VoiceLanes::Path path;
    EXPECT_FALSE(VoiceLanes::parse("avx", path));
    EXPECT_TRUE(VoiceLanes::isAvailable(VoiceLanes::Path::kScalar));
    EXPECT_TRUE(VoiceLanes::isAvailable(VoiceLanes::best()));
}
