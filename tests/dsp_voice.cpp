/*
 * Exercises one voice inside a complete instrument. Each rig builds the instrument with default
 * parameters at 48 kHz, resets it, and sets its first voice to a steady sawtooth. noteOn passes a
 * full-velocity note on track 0 with a rising order count, and run alternates one voice update
 * with 48 samples and reports the peak level. Pitches here are note × 128, so note 60 is 7680. The
 * tests cover glide, legato, the sustain pedal, silence at or below pitch zero, envelope activity,
 * detune, tuning and velocity.
 */
#include "instrument/velmora.h"
#include "tests/default_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// With 48 samples per update in run(), each tick spans 1 ms at this rate.
constexpr double kRate = 48000.0;

// A voice inside a real instrument, so that its links (noise, tunings, LFO,
// pitch bend) are the ones the processing loop gives it.
class VoiceRig
{
public:
    VoiceRig() : synth(std::make_unique<Velmora>())
    {
        setAllParamsToDefaults(*synth);
        synth->SetSampleRate(kRate);
        synth->OnReset();
        // A sawtooth alone, with the cutoff at 88 × 128 and full sustain and volume, so a held
        // note keeps a steady, audible level.
        voice().setParam(Voice::kSawtooth, 1.0);
        voice().setParam(Voice::kCutoff, 88 * 128.0);
        voice().setParam(Voice::kAmpEnvSustain, 1.0);
        voice().setParam(Voice::kVoiceVolume, 1.0);
    }

    Voice& voice() { return synth->getVoice(0); }

    void noteOn(int note, bool legato = false, int detune = 0)
    {
        VoiceData data;
        data.track = 0;
        data.note = note;
        data.velocity = 127;
        data.detune = detune;
        data.legato = legato;
        // The pre-increment gives each note a larger order than any before it, starting from 1.
        voice().setNoteOn(data, ++order, 0);
    }

    // Runs ticks of voice.update() with the samples between them; returns
    // the peak output level.
    double run(int ticks)
    {
        double peak = 0.0;
        for (int t = 0; t < ticks; ++t)
        {
            voice().update();
            for (int n = 0; n < 48; ++n)
                peak = std::max(peak, std::abs(voice().process()));
        }
        return peak;
    }

    std::unique_ptr<Velmora> synth;
    int order = 0;
};
} // namespace

struct GlideCase
{
    double glide;
    double stepPerTick; // 0: no glide, the pitch jumps
};

class Glide : public ::testing::TestWithParam<GlideCase>
{
};

TEST_P(Glide, MovesTowardsTheNewNoteByItsStep)
{
    VoiceRig rig;
    rig.voice().setParam(Voice::kGlide, GetParam().glide);
    rig.noteOn(60);
    // Let the first note's own glide from the start pitch finish.
    for (int i = 0; i < 20000 && rig.voice().getGlideStep() != 0.0; ++i)
        rig.voice().update();
    // The steps measured below count from exactly 7680, so a first glide that was still running
    // would shift every expected pitch.
    ASSERT_DOUBLE_EQ(rig.voice().getCurrentPitch(), 60 * 128.0);

    rig.noteOn(62);
    if (GetParam().stepPerTick == 0.0)
    {
        EXPECT_DOUBLE_EQ(rig.voice().getCurrentPitch(), 62 * 128.0);
        return;
    }
    // setNoteOn runs one update at once.
    EXPECT_NEAR(rig.voice().getCurrentPitch(), 60 * 128.0 + GetParam().stepPerTick, 1e-9);
    // A second tick adds the same step again, so the step stays constant rather than easing.
    rig.voice().update();
    EXPECT_NEAR(rig.voice().getCurrentPitch(), 60 * 128.0 + 2 * GetParam().stepPerTick, 1e-9);

    rig.noteOn(60); // downwards the step is negated
    EXPECT_LT(rig.voice().getGlideStep(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Steps, Glide,
                         ::testing::Values(GlideCase { 0.0, 0.0 }, GlideCase { 1.0, 0.73728 },
                                           GlideCase { 1e-9, 37.60128 - 36.864e-9 },
                                           GlideCase { 0.5, 0.5 * 36.864 + 0.73728 }));

TEST(Voice, GlideStopsExactlyOnTheTarget)
{
    VoiceRig rig;
    rig.voice().setParam(Voice::kGlide, 0.0);
    rig.noteOn(60);
    // Glide 0.9 gives 37.60128 − 33.1776 = 4.42368 per tick, so the 128 between the notes takes 29
    // ticks. The last step must be cut short for the pitch to land exactly on 7808.
    rig.voice().setParam(Voice::kGlide, 0.9);
    rig.noteOn(61);
    for (int i = 0; i < 100; ++i)
        rig.voice().update();
    EXPECT_DOUBLE_EQ(rig.voice().getCurrentPitch(), 61 * 128.0);
    EXPECT_EQ(rig.voice().getGlideStep(), 0.0);
}

TEST(Voice, LegatoNoteChangesPitchWithoutRestartingEnvelopes)
{
    VoiceRig rig;
    // An attack of 0x40 is slow enough that 100 ticks leave the level between 0.1 and 0.9, so a
    // continued attack and a restarted one can be told apart.
    rig.voice().setParam(Voice::kAmpEnvAttack, 0x40);
    rig.noteOn(60);
    rig.run(100);
    const double level = rig.voice().getAmpEnvelope().getLevel();
    ASSERT_GT(level, 0.1);
    ASSERT_LT(level, 0.9);

    rig.noteOn(67, true);
    EXPECT_EQ(rig.voice().getTargetPitch(), 67 * 128);
    EXPECT_NEAR(rig.voice().getAmpEnvelope().getLevel(), level, 0.01) << "attack continued";

    rig.noteOn(72, false);
    rig.run(1);
    EXPECT_GT(rig.voice().getAmpEnvelope().getLevel(), level) << "a new attack from the present level";
}

TEST(Voice, SustainPedalHoldsReleasedKeysAndForceIgnoresIt)
{
    VoiceRig rig;
    rig.noteOn(60);
    rig.voice().setSustain(true);
    // setNoteOff(false) respects the pedal: the gate closes, but the level holds at the full
    // sustain of 1.0.
    rig.voice().setNoteOff(false);
    rig.run(50);
    EXPECT_FALSE(rig.voice().isGateOpen());
    EXPECT_TRUE(rig.voice().isSounding()) << "the pedal holds the note";
    EXPECT_DOUBLE_EQ(rig.voice().getAmpEnvelope().getLevel(), 1.0);

    rig.voice().setSustain(false);
    rig.run(50);
    EXPECT_FALSE(rig.voice().isSounding()) << "releasing the pedal releases the key that is up";

    rig.noteOn(60);
    rig.voice().setSustain(true);
    // The true argument forces the note off regardless of the pedal.
    rig.voice().setNoteOff(true);
    rig.run(50);
    EXPECT_FALSE(rig.voice().isSounding()) << "a forced note-off ignores the pedal";

    // Pressing the pedal changes nothing at once; lifting it while the key is
    // held changes nothing either.
    rig.noteOn(60);
    rig.voice().setSustain(true);
    rig.voice().setSustain(false);
    rig.run(10);
    EXPECT_TRUE(rig.voice().isSounding());
}

TEST(Voice, PitchAtOrBelowZeroSilencesTheOscillatorWhileTheFilterRuns)
{
    VoiceRig rig;
    // Coarse −24 semitones (−3072) pushes note 0 below zero. The voice still counts as sounding,
    // and the peak shows the oscillator gives nothing.
    rig.voice().setParam(Voice::kCoarse, -24 * 128.0);
    rig.noteOn(0);
    EXPECT_LE(rig.voice().getOscillatorPitch(), 0.0);
    const double peak = rig.run(20);
    EXPECT_TRUE(rig.voice().isSounding());
    EXPECT_LT(peak, 1e-9);

    rig.voice().setParam(Voice::kCoarse, 0.0);
    rig.noteOn(60);
    EXPECT_GT(rig.run(20), 0.1);
}

TEST(Voice, FinishedAmplifierEnvelopeIsSilentButActiveWhileTheFilterEnvelopeRuns)
{
    VoiceRig rig;
    // Amp release 0x00 lets the amplifier finish within the 20 ticks after note-off, while release
    // 0xF0 with full filter sustain keeps the filter envelope running.
    rig.voice().setParam(Voice::kAmpEnvRelease, 0x00);
    rig.voice().setParam(Voice::kFilterEnvSustain, 1.0);
    rig.voice().setParam(Voice::kFilterEnvRelease, 0xF0);
    rig.noteOn(60);
    rig.run(20);
    rig.voice().setNoteOff(false);
    rig.run(20);
    EXPECT_FALSE(rig.voice().isSounding());
    EXPECT_TRUE(rig.voice().isActive());
    EXPECT_EQ(rig.voice().process(), 0.0);
}

TEST(Voice, DetuneMovesTheOscillatorByItsValueAndTheCutoffByFourTimes)
{
    VoiceRig plain, detuned;
    plain.noteOn(60);
    detuned.noteOn(60, false, 5);
    EXPECT_DOUBLE_EQ(detuned.voice().getOscillatorPitch() - plain.voice().getOscillatorPitch(), 5.0);
    EXPECT_DOUBLE_EQ(detuned.voice().getCutoffPitch() - plain.voice().getCutoffPitch(), 20.0);
}

TEST(Voice, TrackTuningsBendAndLfoReachTheOscillatorPitch)
{
    VoiceRig rig;
    rig.synth->setParamValue(Velmora::kMasterTune, 0.5);
    rig.synth->setParamValue(Velmora::trackParam(0, Velmora::kTrackTune), -0.25);
    rig.synth->ProcessBlock(nullptr, nullptr, 0); // parameter changes reach the sound at a block
    rig.synth->getTrackState(0).pitchBend = 256.0;
    rig.noteOn(60);
    // Both tunings scale by 128 here: master 0.5 adds 64 and track −0.25 adds −32. The bend of 256
    // is added as it stands, all on top of 60 × 128 = 7680.
    EXPECT_DOUBLE_EQ(rig.voice().getOscillatorPitch(), 7680.0 + 64.0 - 32.0 + 256.0);

    rig.voice().setParam(Voice::kFine, 100.0);
    rig.voice().setParam(Voice::kCoarse, 12 * 128.0);
    // Fine and coarse reach the pitch at the next update: 100 and 12 × 128 = 1536 more.
    rig.voice().update();
    EXPECT_DOUBLE_EQ(rig.voice().getOscillatorPitch(), 7680.0 + 64.0 - 32.0 + 256.0 + 100.0 + 1536.0);
}

TEST(Voice, VelocityScalesTheLevelByTheAmpVelocityDepth)
{
    auto peakAt = [](int velocity, double depth) {
        VoiceRig rig;
        rig.voice().setParam(Voice::kAmpVelocity, depth);
        VoiceData data;
        data.note = 60;
        data.velocity = velocity;
        // The note goes in directly, bypassing the rig's noteOn, so the velocity can vary.
        rig.voice().setNoteOn(data, 1, 0);
        return rig.run(200);
    };
    const double full = peakAt(127, 1.0);
    // With depth 1 the peak scales with velocity / 127, here 64 / 127 ≈ 0.504 of the full-velocity
    // peak.
    EXPECT_NEAR(peakAt(64, 1.0) / full, 64.0 / 127.0, 0.02);
    EXPECT_NEAR(peakAt(1, 0.0) / full, 1.0, 0.02) << "depth 0 ignores velocity";
}
