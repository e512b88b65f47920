/*
 * Checks how Velmora renders audio blocks: how long a control tick is, where queued events land
 * across block edges, how zero or negative frame counts are handled, how the click is routed,
 * scaled and pitched, what a reset keeps, how voices and outputs are wired at construction, how
 * the shared noise sequence steps, and how track voices are mixed and panned. A Rig owns one
 * instance, applies the rate and block size before resetting it, and appends each rendered block
 * to per-channel recordings. Click events go straight into the instance's in-block event list,
 * while track voices are started by setting voice parameters directly. NoiseSource state is shared
 * by the whole process, so each noise test seeds it before drawing.
 */
#include "instrument/velmora.h"
#include "tests/test_midi.h"
#include "tests/test_signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// onset() and the click-off check both measure against this threshold, so a sample counts as sound
// only above it.
constexpr double kSilence = 1e-6; // the click filter's anti-denormal offset stays far below

// Recordings in out only grow, so a test that wants to measure a later stretch alone has to
// reassign out, as the same-rate voice reset test does.
class Rig
{
public:
    // Goes through reset(), so a new Rig already has its rate, block size and samples per tick in
    // place before the first render.
    explicit Rig(double rate = 48000.0, int block = 512) : synth(std::make_unique<Velmora>())
    {
        reset(rate, block);
    }

    // Rate and block size are set before OnReset so that the reset sees them. The reset tests show
    // that a reset to a new rate drops pending events and silences voices, while a reset at the
    // same rate keeps both.
    void reset(double rate, int block = 512)
    {
        synth->SetSampleRate(rate);
        synth->SetBlockSize(block);
        synth->OnReset();
    }

    // Renders one block and appends it to the recorded output.
    void render(int frames)
    {
        // Each call uses fresh zero-filled buffers, so any sample the synth leaves unwritten is
        // recorded as 0.0.
        std::vector<std::vector<double>> block(Velmora::kNumOutputs,
                                               std::vector<double>(static_cast<size_t>(frames), 0.0));
        double* channels[Velmora::kNumOutputs];
        for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
            channels[ch] = block[static_cast<size_t>(ch)].data();
        // The inputs are null: the instrument reads no audio in and only writes the output
        // pointers.
        synth->ProcessBlock(nullptr, channels, frames);
        for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
            out[static_cast<size_t>(ch)].insert(out[static_cast<size_t>(ch)].end(),
                                                block[static_cast<size_t>(ch)].begin(),
                                                block[static_cast<size_t>(ch)].end());
    }

    // Bypasses ProcessMidiMsg and pushes a note-on flagged as a click straight into the in-block
    // list. The carry-over test shows that offset counts from the start of the tick in progress,
    // which matches the block start only when the block begins on a tick boundary.
    void queueClick(int offset)
    {
        EventMsg event;
        event.offset = offset;
        event.status = 0x90;
        event.data1 = 60;
        event.data2 = 100;
        event.click = true;
        synth->inBlockEvents().push_back(event);
    }

    // First recorded sample of a channel above the silence threshold, or -1.
    int onset(int channel) const { return firstAbove(out[static_cast<size_t>(channel)], kSilence); }

    // Returns the largest absolute sample, or 0.0 for an empty or silent channel. Tests compare it
    // with exact equality, so a channel passes as silent only if every sample is exactly zero.
    double peak(int channel) const
    {
        double p = 0.0;
        for (double s : out[static_cast<size_t>(channel)])
            p = std::max(p, std::abs(s));
        return p;
    }

    std::unique_ptr<Velmora> synth;
    // Holds one empty vector per output until the first render.
    std::vector<std::vector<double>> out = std::vector<std::vector<double>>(Velmora::kNumOutputs);
};
} // namespace

// One case per rate: the rate and the whole number of samples expected in a 1 ms control tick.
struct TickCase
{
    double rate;
    int samplesPerTick;
};

class ControlTick : public ::testing::TestWithParam<TickCase>
{
};

// The tick is the rate over 1000 with the fraction dropped: 44100 gives 44.1, which becomes 44,
// and 22050 gives 22.05, which becomes 22.
TEST_P(ControlTick, IsTheTruncatedMillisecond)
{
    Rig rig(GetParam().rate);
    EXPECT_EQ(rig.synth->getSamplesPerTick(), GetParam().samplesPerTick);
}

INSTANTIATE_TEST_SUITE_P(Rates, ControlTick,
                         ::testing::Values(TickCase { 44100.0, 44 }, TickCase { 48000.0, 48 },
                                           TickCase { 22050.0, 22 }, TickCase { 96000.0, 96 },
                                           TickCase { 88200.0, 88 }));

// The first block after a reset starts on a tick boundary, so tick offset 30 is block sample 30.
// Both sum channels start there, and the event is removed from the list once it has been
// performed.
TEST(ProcessingLoop, PerformsAnEventAtItsExactSample)
{
    Rig rig;
    rig.synth->setClickOn(true);
    rig.queueClick(30);
    rig.render(480);
    EXPECT_EQ(rig.onset(0), 30);
    EXPECT_EQ(rig.onset(1), 30);
    EXPECT_TRUE(rig.synth->inBlockEvents().empty());
}

// At 44.1 kHz a tick is 44 samples. A first block of 50 frames leaves 38
// samples of its second tick for the next block, which must begin with them:
// that tick began 6 samples before the block, so an event at offset 40 of
// the tick lands 34 samples into the block.
TEST(ProcessingLoop, CarriesAnUnfinishedTickIntoTheNextBlock)
{
    // With three zero-frame blocks in between, the carried position in the tick must neither move
    // nor restart.
    for (int zeroBlocks : { 0, 3 })
    {
        Rig rig(44100.0);
        rig.synth->setClickOn(true);
        // At 44 samples per tick, these 50 frames hold one full tick plus 6 samples of the next.
        rig.render(50);
        for (int i = 0; i < zeroBlocks; ++i)
            rig.render(0);
        rig.queueClick(40);
        rig.render(200);
        // The first block contributed 50 recorded frames and zero-frame renders add none, so the
        // onset is 34 frames into the second block.
        EXPECT_EQ(rig.onset(0), 50 + 34) << zeroBlocks << " empty blocks in between";
    }
}

TEST(ProcessingLoop, ZeroFrameBlockWritesNothing)
{
    Rig rig;
    // Each channel gets a single double set to 7.0, so writing even one sample would change it.
    std::vector<double> sentinel(Velmora::kNumOutputs, 7.0);
    double* channels[Velmora::kNumOutputs];
    for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
        channels[ch] = &sentinel[static_cast<size_t>(ch)];
    rig.synth->ProcessBlock(nullptr, channels, 0);
    // A negative frame count has to be handled like zero.
    rig.synth->ProcessBlock(nullptr, channels, -5);
    for (double s : sentinel)
        EXPECT_EQ(s, 7.0);
}

// Before OnReset no rate is set and a tick is 0 samples long, yet the block still has to overwrite
// the 1.0 fill with exact zeros.
TEST(ProcessingLoop, RendersSilenceBeforeTheFirstReset)
{
    Velmora synth;
    EXPECT_EQ(synth.getSamplesPerTick(), 0);
    std::vector<double> buffer(Velmora::kNumOutputs * 64, 1.0);
    double* channels[Velmora::kNumOutputs];
    for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
        channels[ch] = buffer.data() + ch * 64;
    synth.ProcessBlock(nullptr, channels, 64);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](double s) { return s == 0.0; }));
}

TEST(Click, SoundsOnTheSumOnlyScaledByMasterGainAndClickLevel)
{
    // Renders one click at sample 0 for 4096 frames and checks that every track channel stays
    // exactly silent and that both sum sides match sample for sample. It returns the left sum's
    // peak.
    auto clickPeak = [](double masterVolume, double level, bool on) {
        Rig rig;
        rig.synth->setParamValue(Velmora::kMasterVolume, masterVolume);
        rig.synth->setClickLevel(level);
        rig.synth->setClickOn(on);
        rig.queueClick(0);
        rig.render(4096);
        for (int ch = 2; ch < Velmora::kNumOutputs; ++ch)
            EXPECT_EQ(rig.peak(ch), 0.0) << "track channel " << ch;
        EXPECT_EQ(rig.out[0], rig.out[1]);
        return rig.peak(0);
    };

    const double reference = clickPeak(1.0, 1.0, true);
    EXPECT_GT(reference, 0.1);
    // Ratios held to within 1e-9 show that master volume and click level act as plain linear
    // multipliers: halving either halves the peak.
    EXPECT_NEAR(clickPeak(0.5, 1.0, true) / reference, 0.5, 1e-9);
    EXPECT_NEAR(clickPeak(1.0, 0.25, true) / reference, 0.25, 1e-9);
    EXPECT_LT(clickPeak(1.0, 1.0, false), kSilence);
}

class ClickRinging : public ::testing::TestWithParam<double>
{
};

// The click is a 10 ms pulse through a narrow band-pass: while the pulse
// lasts, the filter rings at its centre, two zero crossings per 1/2000 s.
TEST_P(ClickRinging, RingsAtTwoKilohertzAtEveryRate)
{
    const double rate = GetParam();
    Rig rig(rate);
    rig.synth->setClickOn(true);
    rig.queueClick(0);
    // Renders 8 ms, so the whole window falls inside the 10 ms pulse.
    rig.render(static_cast<int>(rate * 0.008));

    std::vector<double> crossings;
    const auto& x = rig.out[0];
    for (size_t n = 1; n < x.size(); ++n)
        if ((x[n - 1] < 0.0) != (x[n] < 0.0))
            crossings.push_back(static_cast<double>(n - 1) + x[n - 1] / (x[n - 1] - x[n]));
    // At 2 kHz, 8 ms holds about 16 periods and so about 32 crossings, which leaves twelve as a
    // loose floor.
    ASSERT_GE(crossings.size(), 12u);
    // Crossing 0 is left out; crossings 1 to 11 span ten half-periods.
    const double halfPeriod = (crossings[11] - crossings[1]) / 10.0;
    // A full period is two half-periods. At 48 kHz a 2 kHz ring has a half-period of 12 samples,
    // and 48000 / 24 = 2000. The tolerance is 2 %.
    EXPECT_NEAR(rate / (2.0 * halfPeriod), 2000.0, 40.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, ClickRinging, ::testing::Values(44100.0, 48000.0, 96000.0));

TEST(Reset, NewSampleRateStopsEverythingSameRateKeepsIt)
{
    Rig rig(48000.0);
    rig.synth->setClickOn(true);

    rig.queueClick(20);
    rig.reset(48000.0);
    rig.render(480);
    EXPECT_EQ(rig.onset(0), 20) << "a reset at the same rate keeps what is pending";

    Rig changed(48000.0);
    changed.synth->setClickOn(true);
    changed.queueClick(20);
    changed.reset(44100.0);
    changed.render(480);
    EXPECT_EQ(changed.onset(0), -1) << "a new rate drops everything pending";
    // The new rate also recomputes the tick: 44100 gives 44 samples.
    EXPECT_EQ(changed.synth->getSamplesPerTick(), 44);
    for (int v = 0; v < Velmora::kNumVoices; ++v)
    {
        EXPECT_EQ(changed.synth->getVoice(v).getSampleRate(), 44100.0);
        EXPECT_FALSE(changed.synth->getVoice(v).isSounding());
    }
}

TEST(Construction, BindsTrackVoicesToTheirTracksAndPoolVoicesToTrackOne)
{
    Velmora synth;
    for (int v = 0; v < Velmora::kNumVoices; ++v)
    {
        // Voices below kNumTracks serve the track with the same index, and every later voice
        // serves track 0.
        const int track = v < Velmora::kNumTracks ? v : 0;
        const auto& voice = synth.getVoice(v);
        EXPECT_EQ(voice.getTrack(), track) << "voice " << v;
        // These compare pointers: each voice reads the LFO outputs and the pitch-bend value stored
        // in its track's own state.
        EXPECT_EQ(voice.getLfoSource(), synth.getTrackState(track).lfo.getOutputs());
        EXPECT_EQ(voice.getPitchBendSource(), &synth.getTrackState(track).pitchBend);
    }
    EXPECT_FALSE(synth.isRestoring());
}

TEST(Construction, LabelsTheFourteenOutputs)
{
    Velmora synth;
    const char* expected[] = { "Sum L",     "Sum R",     "Track 1 L", "Track 1 R", "Track 2 L",
                               "Track 2 R", "Track 3 L", "Track 3 R", "Track 4 L", "Track 4 R",
                               "Track 5 L", "Track 5 R", "Track 6 L", "Track 6 R" };
    // Two sum channels plus six tracks with two channels each make 14 outputs.
    ASSERT_EQ(synth.NOutChannels(), 14);
    for (int ch = 0; ch < 14; ++ch)
        EXPECT_EQ(synth.GetChannelLabel(ch), expected[ch]);
    EXPECT_EQ(synth.NParams(), 303);
    EXPECT_EQ(synth.GetConfig().nPresets, 64);
    EXPECT_EQ(synth.GetConfig().vendorVersion, 0x00010004);
}

TEST(Noise, DrawsFromOneSharedSequence)
{
    // reserve returns the state as it was before the draw and advances the state by the requested
    // number of steps. Each step multiplies by 16807, and here the products wrap modulo 2^32 as
    // this unsigned arithmetic does.
    NoiseSource::setSeed(1);
    const std::uint32_t start = NoiseSource::reserve(3);
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(NoiseSource::seed(), 16807u * 16807u * 16807u);
    // next takes a single step from the returned start, so from seed 1 it yields 16807 before
    // scaling.
    EXPECT_NEAR(NoiseSource::toSample(NoiseSource::next(start)), 16807 * 4.6566129e-10, 1e-15);
    // A seed past 2^31 reads as a negative sample: the state is signed.
    EXPECT_LT(NoiseSource::toSample(0x80000000u), 0.0);
}

// Each step multiplies by the same constant, so the final state depends only on the total number
// of steps taken, not on how the two threads interleave. A lost or torn update would change that
// total and so the state.
TEST(Noise, ConcurrentDrawsAreNeverTorn)
{
    NoiseSource::setSeed(1);
    constexpr int kDrawsPerThread = 200000;
    auto draw = [] {
        for (int i = 0; i < kDrawsPerThread; ++i)
            NoiseSource::reserve(1 + i % 48);
    };
    std::thread a(draw), b(draw);
    a.join();
    b.join();

    // Rebuilds the expected state with one unsigned multiplication for every step that either
    // thread reserved.
    std::uint32_t expected = 1;
    for (int thread = 0; thread < 2; ++thread)
        for (int i = 0; i < kDrawsPerThread; ++i)
            for (int k = 0; k < 1 + i % 48; ++k)
                expected *= 16807u;
    EXPECT_EQ(NoiseSource::seed(), expected);
}

namespace
{
// Starts the track voice of a track with a plain sawtooth through the open
// filter, the way note assignment will.
void startTrackVoice(Velmora& synth, int track, int note)
{
    Voice& voice = synth.getVoice(track);
    voice.setParam(Voice::kSawtooth, 1.0);
    // Opens the filter wide and holds sustain at full level, so the raw sawtooth keeps sounding
    // for the whole render.
    voice.setParam(Voice::kCutoff, 88 * 128.0);
    voice.setParam(Voice::kAmpEnvSustain, 1.0);
    voice.setParam(Voice::kVoiceVolume, 1.0);
    VoiceData data;
    data.track = static_cast<std::uint8_t>(track);
    data.note = note;
    data.velocity = 100;
    voice.setNoteOn(data, 1, 0);
}

// Skips the first quarter of the signal, then tries every lag from rate/2000 up to rate/50 and
// returns rate over the lag with the largest sum. At 48 kHz the lags run from 24 to 959, and 440
// Hz peaks near lag 109 (48000 / 109 is about 440.4). On silence every sum is 0, so the first lag
// wins and the result is 2000 Hz.
double estimatePitchHz(const std::vector<double>& x, double rate)
{
    // Autocorrelation peak between 50 Hz and 2 kHz.
    const size_t start = x.size() / 4;
    int bestLag = 0;
    double best = -1.0;
    for (int lag = static_cast<int>(rate / 2000); lag < static_cast<int>(rate / 50); ++lag)
    {
        double sum = 0.0;
        for (size_t n = start; n + static_cast<size_t>(lag) < x.size(); ++n)
            sum += x[n] * x[n + static_cast<size_t>(lag)];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    return rate / bestLag;
}
} // namespace

TEST(Mixing, VoiceIsHeardOnTheSumAndItsOwnTrackOnly)
{
    Rig rig;
    // Track index 2 feeds output channels 6 and 7, which come after the two sum channels.
    rig.synth->setParamValue(Velmora::trackParam(2, Velmora::kTrackVolume), 1.0);
    rig.synth->setParamValue(Velmora::trackParam(2, Velmora::kTrackPanorama), 0.5);
    startTrackVoice(*rig.synth, 2, 69);
    rig.render(4800);

    for (int ch : { 0, 1, 6, 7 })
        EXPECT_GT(rig.peak(ch), 0.05) << "channel " << ch;
    for (int ch : { 2, 3, 4, 5, 8, 9, 10, 11, 12, 13 })
        EXPECT_EQ(rig.peak(ch), 0.0) << "channel " << ch;
    // With one voice at default master volume, the left sum equals track 3's left output sample
    // for sample.
    EXPECT_EQ(rig.out[0], rig.out[6]);
    EXPECT_EQ(rig.out[0], rig.out[1]) << "the centre gives both sides the same level";
    EXPECT_NEAR(estimatePitchHz(rig.out[0], 48000.0), 440.0, 440.0 * 0.01);
}

// The numbers fit left and right gains of the square root of (1 - pan) and of pan. Hard left gives
// 1 against the centre's square root of 0.5, a ratio of the square root of 2. At pan 0.25 the
// ratio is the square root of 0.75 over that of 0.25, which is the square root of 3, and hard left
// leaves the right side at exactly 0.
TEST(Mixing, ConstantPowerPanoramaAndMasterGain)
{
    auto peaks = [](double pan, double masterVolume) {
        Rig rig;
        rig.synth->setParamValue(Velmora::kMasterVolume, masterVolume);
        rig.synth->setParamValue(Velmora::trackParam(0, Velmora::kTrackVolume), 1.0);
        rig.synth->setParamValue(Velmora::trackParam(0, Velmora::kTrackPanorama), pan);
        startTrackVoice(*rig.synth, 0, 60);
        rig.render(4800);
        return std::make_pair(rig.peak(0), rig.peak(1));
    };
    const auto centre = peaks(0.5, 1.0);
    const auto left = peaks(0.0, 1.0);
    const auto quarter = peaks(0.25, 1.0);
    EXPECT_NEAR(left.first / centre.first, std::sqrt(2.0), 1e-9);
    EXPECT_EQ(left.second, 0.0);
    EXPECT_NEAR(quarter.first / quarter.second, std::sqrt(3.0), 1e-9);
    EXPECT_NEAR(peaks(0.5, 0.5).first / centre.first, 0.5, 1e-9);
}

TEST(Reset, NewSampleRateSilencesSoundingVoicesSameRateKeepsThem)
{
    for (double newRate : { 48000.0, 44100.0 })
    {
        Rig rig(48000.0);
        rig.synth->setParamValue(Velmora::trackParam(0, Velmora::kTrackVolume), 1.0);
        startTrackVoice(*rig.synth, 0, 60);
        rig.render(480);
        ASSERT_GT(rig.peak(0), 0.05);

        rig.reset(newRate);
        // Clears the recording so the peak below covers only the frames rendered after the reset.
        rig.out = std::vector<std::vector<double>>(Velmora::kNumOutputs);
        rig.render(4800);
        if (newRate == 48000.0)
            EXPECT_GT(rig.peak(0), 0.05) << "same rate: the voice keeps sounding";
        else
            EXPECT_EQ(rig.peak(0), 0.0) << "new rate: all sound stops";
    }
}

namespace
{
// Output buffers filled with NaN, so a sample left unwritten shows.
struct MarkedBlock
{
    // Fills buffers with NaN. NaN never compares equal, so untouched() tests each sample with
    // isnan instead of comparing it.
    explicit MarkedBlock(int frames)
        : data(Velmora::kNumOutputs, std::vector<double>(static_cast<size_t>(frames), std::nan("")))
    {
        for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
            channels[ch] = data[static_cast<size_t>(ch)].data();
    }
    bool untouched(int ch) const
    {
        return std::all_of(data[static_cast<size_t>(ch)].begin(), data[static_cast<size_t>(ch)].end(),
                           [](double x) { return std::isnan(x); });
    }
    std::vector<std::vector<double>> data;
    double* channels[Velmora::kNumOutputs];
};
} // namespace

TEST(Mixing, SilentOutputsAreZeroOrLeftToACallerThatAsks)
{
    for (const bool skip : { false, true })
    {
        SCOPED_TRACE(skip ? "skipping silent outputs" : "writing every output");
        Rig rig;
        rig.synth->setSkipSilentOutputs(skip);
        // A note on track 3 that starts at sample 300 of the second block.
        for (int t = 0; t < Velmora::kNumTracks; ++t)
            rig.synth->setParamValue(Velmora::trackParam(t, Velmora::kTrackChannel), t == 2 ? 0 : Velmora::kChannelOff);
        MarkedBlock first(512);
        rig.synth->ProcessBlock(nullptr, first.channels, 512);
        for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
        {
            // Every output is flagged silent for a block with no notes, whether or not the caller
            // asked for silent outputs to be skipped.
            EXPECT_TRUE(rig.synth->isOutputSilent(ch)) << ch;
            if (skip)
                EXPECT_TRUE(first.untouched(ch)) << ch;
            else
                EXPECT_EQ(first.data[static_cast<size_t>(ch)], std::vector<double>(512, 0.0)) << ch;
        }

        // Sends a note-on on the first MIDI channel at frame 300 of the next block.
        rig.synth->ProcessMidiMsg(midiMessage(300, 0x90, 69, 100));
        MarkedBlock second(512);
        rig.synth->ProcessBlock(nullptr, second.channels, 512);
        for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
        {
            // The outputs that can carry sound are the two sum channels and track 3's pair, 6 and
            // 7.
            const bool heard = ch < 2 || ch == 6 || ch == 7;
            EXPECT_EQ(rig.synth->isOutputSilent(ch), !heard) << ch;
            const auto& x = second.data[static_cast<size_t>(ch)];
            if (!heard)
            {
                EXPECT_EQ(second.untouched(ch), skip) << ch;
                continue;
            }
            // The output stays exactly zero until the note's frame, sounds afterwards and holds no
            // NaN left over from the marker.
            EXPECT_TRUE(std::all_of(x.begin(), x.begin() + 300, [](double s) { return s == 0.0; })) << ch;
            EXPECT_GT(std::abs(x[400]), 0.0) << ch;
            EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](double s) { return std::isfinite(s); })) << ch;
        }
    }
}

TEST(Noise, RunsOnAlikeWhetherAnyVoiceListensOrNot)
{
    // An instance plays 1000 frames silent, then with a voice mixing noise
    // in: the shared sequence moves on by the frames either way, and the
    // instance's last value is the one at the end.
    Rig rig;
    // The same Rig is used for both passes without a reset, so the voice started in the second
    // pass plays on top of whatever state the first pass left.
    for (const bool listening : { false, true })
    {
        SCOPED_TRACE(listening ? "a voice mixes noise" : "silent");
        if (listening)
        {
            startTrackVoice(*rig.synth, 0, 60);
            rig.synth->getVoice(0).setParam(Voice::kNoiseMix, 0.5);
            ASSERT_TRUE(rig.synth->getVoice(0).usesNoise());
        }
        // Reseeding after the voice has started gives both passes the same starting state.
        NoiseSource::setSeed(12345);
        rig.render(1000);
        // The sequence advances one step per rendered frame, whether or not any voice mixes in
        // noise.
        EXPECT_EQ(NoiseSource::seed(), NoiseSource::advance(12345, 1000));
        EXPECT_EQ(rig.synth->getNoise(), NoiseSource::toSample(NoiseSource::advance(12345, 1000)));
    }
}

TEST(Noise, AVoiceHearsTheSameValuesWhateverTheBlockSize)
{
    // Blocks of one frame draw each value alone; longer blocks draw them in
    // runs. The voice mixing noise in must sound the same.
    auto play = [](int block) {
        Rig rig(48000.0, block);
        startTrackVoice(*rig.synth, 0, 60);
        rig.synth->getVoice(0).setParam(Voice::kNoiseMix, 0.7);
        NoiseSource::setSeed(777);
        // The loop can overshoot the target: blocks of 7 run 343 times and render 2401 frames,
        // which is why the recording is trimmed back to 2400.
        for (int done = 0; done < 2400; done += block)
            rig.render(block);
        rig.out[0].resize(2400);
        return rig.out[0];
    };
    const std::vector<double> single = play(1);
    EXPECT_GT(*std::max_element(single.begin(), single.end()), 0.01);
    // Matching sample for sample shows that noise values reach the voice in the same order
    // whatever the block boundaries.
    for (int block : { 7, 100, 480 })
        EXPECT_EQ(play(block), single) << "blocks of " << block;
}
