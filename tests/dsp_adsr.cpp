/*
 * Tests the ADSR envelope: the curve that turns a code into a rate, how many updates each segment
 * lasts at tick and audio rates, linear ramps, the amplifier type's curved release tail, sustain,
 * retrigger and legato starts, reset, code changes in mid-segment, and which update rates are
 * accepted. Each update() moves the level one step, and getState() reports the segment. Helpers
 * count the updates until the segment changes, so lengths are measured in updates, not in time.
 */
#include "synth/adsr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// At 1000 updates per second one update is 1 ms, so a listed time in ms equals its length in
// updates.
constexpr double kTickRate = 1000.0;
constexpr double kAudioRate = 44100.0;

ADSR makeEnvelope(bool amplifier, double updateRate)
{
    ADSR env(amplifier);
    env.setSampleRate(updateRate);
    return env;
}

void run(ADSR& env, int updates)
{
    for (int n = 0; n < updates; ++n)
        env.update();
}

// Updates until the envelope leaves `state`, counting the update that leaves.
int updatesToLeave(ADSR& env, int state, int limit = 10000000)
{
    for (int n = 1; n <= limit; ++n)
    {
        env.update();
        if (env.getState() != state)
            return n;
    }
    return -1;
}

// Attack 0x00 and sustain 1: at full level after a few updates, holding.
void bringToFullLevel(ADSR& env)
{
    // Code 0x00 is the 1 ms anchor, so full level comes within a few updates.
    env.setAttack(0x00);
    env.setSustain(1.0);
    env.start(true);
    updatesToLeave(env, ADSR::kAttack);
    ASSERT_EQ(env.getLevel(), 1.0);
}
} // namespace

// ---------------------------------------------------------------------------
// Timing curve

TEST(EnvelopeTiming, PassesThroughTheSixteenAnchorsAndNeverSpeedsUp)
{
    // Codes 0x00, 0x10 and so on up to 0xF0 land exactly on these times, and getTiming returns the
    // rate per ms, which is 1 over each time.
    const double anchorMs[16] = { 1,    60,   180,  340,  440,  720,  1060, 1260,
                                  1400, 1680, 2240, 3000, 4800, 6760, 8120, 16800 };
    for (int hi = 0; hi < 16; ++hi)
        EXPECT_DOUBLE_EQ(ADSR::getTiming(static_cast<std::uint8_t>(hi * 16)), 1.0 / anchorMs[hi])
            << "code " << hi * 16;
    // Each higher code must give a rate no faster than the code before it.
    for (int code = 1; code < 256; ++code)
        EXPECT_LE(ADSR::getTiming(static_cast<std::uint8_t>(code)),
                  ADSR::getTiming(static_cast<std::uint8_t>(code - 1)))
            << "code " << code;
}

struct TimingCase
{
    int code;
    double ratePerMs;
};

class EnvelopeTimingCode : public ::testing::TestWithParam<TimingCase>
{
};

// Interpolation is linear in rate, not in time. Code 0x88 is halfway between 1/1400 and 1/1680,
// which gives 1/1527.27 and not 1540 ms.
TEST_P(EnvelopeTimingCode, InterpolatesLinearlyInRate)
{
    EXPECT_DOUBLE_EQ(ADSR::getTiming(static_cast<std::uint8_t>(GetParam().code)),
                     GetParam().ratePerMs);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, EnvelopeTimingCode,
    ::testing::Values(TimingCase { 0x80, 1.0 / 1400 },
                      TimingCase { 0x88, (1.0 / 1400 + 1.0 / 1680) / 2 }, // about 1527 ms
                      TimingCase { 0x04, 1.0 + (1.0 / 60 - 1.0) * 4 / 16 },
                      TimingCase { 0x7F, 1.0 / 1260 + (1.0 / 1400 - 1.0 / 1260) * 15 / 16 },
                      TimingCase { 0xFF, 1.0 / 16800 },
                      // No anchor above 0xF0: these keep its rate.
                      TimingCase { 0xF1, 1.0 / 16800 }, TimingCase { 0xF8, 1.0 / 16800 },
                      TimingCase { 0xFE, 1.0 / 16800 }));

TEST(EnvelopeTiming, Code0x88IsAbout1527Ms)
{
    EXPECT_NEAR(1.0 / ADSR::getTiming(0x88), 1527.27, 0.01);
}

// ---------------------------------------------------------------------------
// Segment lengths in updates: the listed time at 1000 updates per second for
// the tick-rate envelopes, the listed time / 1.8 for the amplifier type.

struct AttackCase
{
    bool amplifier;
    double updateRate; // 0: never set, the construction default applies
    int code;
    double updates;
};

class EnvelopeAttackLength : public ::testing::TestWithParam<AttackCase>
{
};

// A case with no rate set gives 60/1.8 updates for 0x10, the same as at 1000 updates per second.
// At 48 kHz the same code takes 60 × 48 / 1.8, which is 1600 updates.
TEST_P(EnvelopeAttackLength, ReachesFullLevelInTheListedTime)
{
    const AttackCase& c = GetParam();
    ADSR env(c.amplifier);
    if (c.updateRate > 0.0)
        env.setSampleRate(c.updateRate);
    env.setAttack(static_cast<std::uint8_t>(c.code));
    env.start(true);
    EXPECT_NEAR(updatesToLeave(env, ADSR::kAttack), c.updates, 1.0);
    EXPECT_EQ(env.getLevel(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, EnvelopeAttackLength,
    ::testing::Values(AttackCase { true, kAudioRate, 0x00, 44.1 / 1.8 }, // about 25 samples
                      AttackCase { true, 48000.0, 0x10, 60 * 48 / 1.8 },
                      AttackCase { true, 0.0, 0x10, 60 / 1.8 },
                      AttackCase { false, 0.0, 0x20, 180 },
                      AttackCase { false, kTickRate, 0x80, 1400 },
                      AttackCase { false, kTickRate, 0x88, 1527.27 },
                      AttackCase { false, kTickRate, 0xFF, 16800 }));

TEST(Envelope, AttackRisesLinearly)
{
    ADSR env = makeEnvelope(false, kTickRate);
    env.setAttack(0x10); // 60 ms
    env.start(true);
    for (int n = 1; n < 60; ++n)
    {
        env.update();
        // Each update adds 1/60, so the level after update n is n/60.
        ASSERT_NEAR(env.getLevel(), n / 60.0, 1e-12) << "update " << n;
    }
}

TEST(Envelope, DecayAndReleaseRunTheirOwnCodesWithoutATailOnTickEnvelopes)
{
    ADSR env = makeEnvelope(false, kTickRate);
    env.setAttack(0x00);
    env.setDecay(0x20);   // 180 ms
    env.setRelease(0x30); // 340 ms
    env.setSustain(0.0);
    env.start(true);
    updatesToLeave(env, ADSR::kAttack);
    int decay = 0;
    while (env.getLevel() > 0.0 && decay < 100000)
    {
        env.update();
        ++decay;
    }
    // With sustain at 0, decay runs from 1 down to 0 over the 180 updates set by its own code.
    EXPECT_NEAR(decay, 180, 1);

    bringToFullLevel(env);
    env.stop();
    for (int n = 1; n < 330; ++n)
    {
        env.update();
        ASSERT_EQ(env.getState(), ADSR::kRelease) << "update " << n;
        // Release is exactly linear with a step of 1/340 and, on a tick envelope, no tail follows
        // it.
        ASSERT_NEAR(env.getLevel(), 1.0 - n / 340.0, 1e-12) << "update " << n;
    }
    EXPECT_NEAR(329 + updatesToLeave(env, ADSR::kRelease), 340, 1);
    EXPECT_FALSE(env.isOn());
    EXPECT_EQ(env.getLevel(), 0.0);
}

// ---------------------------------------------------------------------------
// Sustain

class EnvelopeSustain : public ::testing::TestWithParam<double>
{
};

TEST_P(EnvelopeSustain, HoldsTheLevelUntilNoteOff)
{
    const double sustain = GetParam();
    ADSR env = makeEnvelope(true, kAudioRate);
    env.setDecay(0x10);
    env.setSustain(sustain);
    env.start(true);
    // 44100 updates make one second, far past the 60/1.8 ms decay, so the level has settled on
    // sustain.
    run(env, 44100);
    EXPECT_EQ(env.getLevel(), sustain);
    // Holding stays in the decay state and does not move to a separate sustain state.
    EXPECT_EQ(env.getState(), ADSR::kDecay);
    EXPECT_TRUE(env.isOn()) << "held, even at level 0";

    env.stop();
    EXPECT_EQ(env.isOn(), sustain > 0.0) << "a stop at level 0 goes idle at once";
}

INSTANTIATE_TEST_SUITE_P(Levels, EnvelopeSustain, ::testing::Values(0.0, 0.5, 1.0));

TEST(Envelope, RaisedSustainIsFollowedWhileHolding)
{
    ADSR env = makeEnvelope(false, kTickRate);
    env.setSustain(0.5);
    env.start(true);
    run(env, 1000);
    ASSERT_EQ(env.getLevel(), 0.5);
    env.setSustain(0.8);
    EXPECT_EQ(env.getLevel(), 0.5) << "read by the next update";
    env.update();
    // A raised sustain is reached in a single update, with no ramp from 0.5 up to 0.8.
    EXPECT_EQ(env.getLevel(), 0.8);
}

// ---------------------------------------------------------------------------
// Release of the amplifier envelope

TEST(Envelope, AmplifierReleaseIsLinearToATenthThenACurvedTail)
{
    ADSR env = makeEnvelope(true, kAudioRate);
    env.setRelease(0x10);
    // 60 × 44.1 / 1.8 is 1470 samples, so each linear step is 1/1470.
    const double length = 60 * 44.1 / 1.8; // release time in samples
    const double step = 1.0 / length;
    bringToFullLevel(env);
    env.stop();

    // Linear from 1 to just below 0.1.
    int linear = 0;
    while (env.getLevel() >= 0.1)
    {
        env.update();
        ++linear;
        ASSERT_NEAR(env.getLevel(), 1.0 - linear * step, 1e-9);
    }
    // Falling from 1 to 0.1 takes 90 % of the full length, about 1323 updates.
    EXPECT_NEAR(linear, 0.9 * length, 1);

    // Entering the tail leaves the level where it was for one update.
    double before = env.getLevel();
    env.update();
    ASSERT_EQ(env.getState(), ADSR::kTail);
    EXPECT_EQ(env.getLevel(), before);

    // Then 0.1 x r^8 with r running from 10 x level down to 0 at the same rate.
    const double r0 = before * 10.0;
    double r = r0;
    int tail = 0;
    while (env.getState() == ADSR::kTail && tail < 100000)
    {
        before = env.getLevel();
        env.update();
        ++tail;
        r -= step;
        if (env.getState() == ADSR::kTail)
        {
            ASSERT_NEAR(env.getLevel(), 0.1 * std::pow(r, 8), 1e-12) << "tail update " << tail;
            ASSERT_LE(env.getLevel(), before);
        }
    }
    EXPECT_NEAR(r0, 1.0, 10 * step);
    // r falls by the same 1/1470 step, so the tail lasts about r0 × 1470 updates.
    EXPECT_NEAR(tail, r0 * length, 1.5);
    EXPECT_FALSE(env.isOn());
    EXPECT_EQ(env.getLevel(), 0.0);
}

// ---------------------------------------------------------------------------
// Note on and note off at any point

TEST(Envelope, NoteOffDuringAttackReleasesFromTheLevelReached)
{
    ADSR env = makeEnvelope(false, kTickRate);
    env.setAttack(0x80);  // 1400 ms
    env.setRelease(0x40); // 440 ms
    env.setSustain(1.0);
    env.start(true);
    run(env, 700);
    const double reached = env.getLevel();
    // 700 of the 1400 updates brings the attack to half level.
    ASSERT_NEAR(reached, 0.5, 1e-9);

    env.stop();
    EXPECT_EQ(env.getState(), ADSR::kRelease);
    env.update();
    EXPECT_NEAR(env.getLevel(), reached - 1.0 / 440, 1e-12);
    // The release step stays 1/440 whatever level it starts from, so releasing from 0.5 takes
    // about 220 updates.
    EXPECT_NEAR(1 + updatesToLeave(env, ADSR::kRelease), reached * 440, 1);
}

TEST(Envelope, RetriggerWhileReleasingRisesFromThePresentLevel)
{
    ADSR env = makeEnvelope(true, kAudioRate);
    env.setRelease(0x40);
    bringToFullLevel(env);
    env.setAttack(0x10);
    // At audio rate 0x10 runs 1.8 times faster than 60 ms, a step of 1/1470 per update.
    const double attackStep = 1.8 / (60 * 44.1);
    env.stop();
    run(env, 5000);
    const double present = env.getLevel();
    ASSERT_GT(present, 0.2);
    ASSERT_LT(present, 0.9);

    env.start(true);
    EXPECT_EQ(env.getState(), ADSR::kAttack);
    EXPECT_EQ(env.getLevel(), present);
    env.update();
    EXPECT_NEAR(env.getLevel(), present + attackStep, 1e-12);
    // The attack restarts from the present level and keeps its full-scale step, so what is left is
    // (1 - present) / step updates.
    EXPECT_NEAR(1 + updatesToLeave(env, ADSR::kAttack), (1.0 - present) / attackStep, 1);
}

TEST(Envelope, LegatoStartChangesNothing)
{
    ADSR idle = makeEnvelope(false, kTickRate);
    // start(false) on an idle envelope leaves it idle at level 0.
    idle.start(false);
    idle.update();
    EXPECT_FALSE(idle.isOn());
    EXPECT_EQ(idle.getLevel(), 0.0);

    ADSR releasing = makeEnvelope(false, kTickRate);
    releasing.setRelease(0x10);
    bringToFullLevel(releasing);
    releasing.stop();
    run(releasing, 10);
    const double level = releasing.getLevel();
    releasing.start(false);
    releasing.update();
    EXPECT_EQ(releasing.getState(), ADSR::kRelease);
    // start(false) while releasing keeps the release going at its 1/60 step.
    EXPECT_NEAR(releasing.getLevel(), level - 1.0 / 60, 1e-12);
}

TEST(Envelope, StopWithoutLevelGoesIdleAtOnce)
{
    ADSR env = makeEnvelope(true, kAudioRate);
    env.stop();
    EXPECT_FALSE(env.isOn());
    env.start(true);
    env.stop(); // no update yet: level still 0
    EXPECT_FALSE(env.isOn());
    env.update();
    EXPECT_EQ(env.getLevel(), 0.0);
}

TEST(Envelope, ResetSilencesFromEveryState)
{
    for (int state : { ADSR::kAttack, ADSR::kDecay, ADSR::kRelease, ADSR::kTail })
    {
        ADSR env = makeEnvelope(true, kAudioRate);
        env.setAttack(0x20);
        env.setDecay(0x20);
        env.setSustain(0.5);
        env.setRelease(0x20);
        env.start(true);
        env.update();
        // Release and the tail are reached by stopping the note once decay has begun.
        for (int n = 0; n < 1000000 && env.getState() != state; ++n)
        {
            env.update();
            if (env.getState() == ADSR::kDecay && state >= ADSR::kRelease)
                env.stop();
        }
        ASSERT_EQ(env.getState(), state);
        ASSERT_GT(env.getLevel(), 0.0);

        env.reset();
        EXPECT_FALSE(env.isOn()) << "from state " << state;
        EXPECT_EQ(env.getLevel(), 0.0);
        env.start(true);
        env.update();
        // A fresh attack's first step is the rate per ms × 1.8 × 1000 / update rate. For 0x20 that
        // is (1/180) × 1800 / 44100, which is 10/44100.
        EXPECT_NEAR(env.getLevel(), ADSR::getTiming(0x20) * 1800.0 / kAudioRate, 1e-12)
            << "a new attack starts from 0";
    }
}

// ---------------------------------------------------------------------------
// Code changes while running

void setCode(ADSR& env, int segment, std::uint8_t code)
{
    switch (segment)
    {
    case ADSR::kAttack: env.setAttack(code); break;
    case ADSR::kDecay: env.setDecay(code); break;
    default: env.setRelease(code); break;
    }
}

class EnvelopeCodeChange : public ::testing::TestWithParam<int>
{
};

// All segments at 1400 ms; part-way through one, the other codes go to 1 ms
// (no effect), then its own code to 440 ms (the ramp goes on from where it is).
TEST_P(EnvelopeCodeChange, ReachesOnlyItsOwnSegmentAndKeepsThePosition)
{
    const int segment = GetParam();
    ADSR env = makeEnvelope(false, kTickRate);
    env.setAttack(0x80);
    env.setDecay(0x80);
    env.setRelease(0x80);
    env.setSustain(0.0);
    env.start(true);
    for (int n = 0; n < 100000 && env.getState() != segment; ++n)
    {
        env.update();
        // Stopping while the level is still above 0.75 leaves the release about 1050 updates at
        // 1/1400, room enough for the 300 updates below.
        if (segment == ADSR::kRelease && env.getState() == ADSR::kDecay && env.getLevel() < 0.75)
            env.stop();
    }
    ASSERT_EQ(env.getState(), segment);
    run(env, 300);
    const double level = env.getLevel();
    const double direction = segment == ADSR::kAttack ? 1.0 : -1.0;

    for (int other : { ADSR::kAttack, ADSR::kDecay, ADSR::kRelease })
        if (other != segment)
            setCode(env, other, 0x00);
    env.update();
    // Changing the other segments' codes leaves this segment's 1/1400 step alone.
    EXPECT_NEAR(env.getLevel(), level + direction / 1400, 1e-12) << "step untouched";

    setCode(env, segment, 0x40);
    env.update();
    // The new code applies from the next update, and the level carries on from where it is: 1/1400
    // from the first update plus 1/440 from this one.
    EXPECT_NEAR(env.getLevel(), level + direction * (1.0 / 1400 + 1.0 / 440), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Segments, EnvelopeCodeChange,
                         ::testing::Values(ADSR::kAttack, ADSR::kDecay, ADSR::kRelease));

TEST(Envelope, ReleaseCodeChangeReachesTheTail)
{
    ADSR env = makeEnvelope(true, kAudioRate);
    env.setRelease(0x10);
    bringToFullLevel(env);
    env.stop();
    updatesToLeave(env, ADSR::kRelease);
    ASSERT_EQ(env.getState(), ADSR::kTail);
    const double r0 = env.getLevel() * 10.0;

    env.setRelease(0x00); // 1 ms instead of 60
    // The tail follows the release code: at 1 ms it takes about r0 × 44.1 / 1.8 updates, roughly
    // 24.5 per unit of r.
    EXPECT_NEAR(updatesToLeave(env, ADSR::kTail), r0 * 44.1 / 1.8, 1.5);
}

TEST(Envelope, IgnoresAnUpdateRateThatIsNotPositive)
{
    ADSR env = makeEnvelope(false, kTickRate);
    env.setSampleRate(0.0);
    env.setSampleRate(-1000.0);
    env.setSampleRate(std::numeric_limits<double>::quiet_NaN());
    env.setAttack(0x20);
    env.start(true);
    // Zero, negative and NaN rates are all ignored, so the earlier 1000 updates per second still
    // applies and 0x20 lasts 180 updates.
    EXPECT_NEAR(updatesToLeave(env, ADSR::kAttack), 180, 1);
}
