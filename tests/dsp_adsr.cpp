#include "synth/adsr.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Updates until the level reaches at least `level`, or -1.
int updatesUntilAtLeast(ADSR& env, double level, int limit = 10000000)
{
    for (int n = 1; n <= limit; ++n)
    {
        env.update();
        if (env.getLevel() >= level)
            return n;
    }
    return -1;
}

int updatesUntilIdle(ADSR& env, int limit = 10000000)
{
    for (int n = 1; n <= limit; ++n)
    {
        env.update();
        if (!env.isOn())
            return n;
    }
    return -1;
}
} // namespace

struct TimingCase
{
    int code;
    double ms;
};

class Timing : public ::testing::TestWithParam<TimingCase>
{
};

TEST_P(Timing, ReadsTheCurve)
{
    EXPECT_NEAR(1.0 / ADSR::getTiming(static_cast<std::uint8_t>(GetParam().code)), GetParam().ms,
                GetParam().ms * 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Codes, Timing,
                         ::testing::Values(TimingCase { 0x00, 1.0 }, TimingCase { 0x80, 1400.0 },
                                           TimingCase { 0x88, 2.0 / (1.0 / 1400 + 1.0 / 1680) },
                                           TimingCase { 0xF0, 16800.0 }, TimingCase { 0xFF, 16800.0 },
                                           TimingCase { 0xF8, 16800.0 },
                                           TimingCase { 0x04, 1.0 / (1.0 + (1.0 / 60 - 1.0) / 4) }));

TEST(Envelope, FastestAmplifierAttackTakesAboutTwentyFiveSamples)
{
    ADSR amp(true);
    amp.setSampleRate(44100.0);
    amp.setSustain(1.0);
    amp.start(true);
    EXPECT_NEAR(updatesUntilAtLeast(amp, 1.0), 44100.0 / 1000.0 / 1.8, 1.5);
}

TEST(Envelope, TickRateEnvelopeTakesTheListedTime)
{
    ADSR env;
    env.setSampleRate(1000.0);
    env.setAttack(0x20);
    env.start(true);
    EXPECT_NEAR(updatesUntilAtLeast(env, 1.0), 180, 1);
}

TEST(Envelope, SustainLevels)
{
    ADSR full;
    full.setSampleRate(1000.0);
    full.setSustain(1.0);
    full.start(true);
    for (int i = 0; i < 5000; ++i)
        full.update();
    EXPECT_EQ(full.getLevel(), 1.0);

    ADSR none;
    none.setSampleRate(1000.0);
    none.setSustain(0.0);
    none.start(true);
    for (int i = 0; i < 5000; ++i)
        none.update();
    EXPECT_EQ(none.getLevel(), 0.0);
    EXPECT_TRUE(none.isOn()) << "held at level 0 until note off";
    EXPECT_EQ(none.getState(), ADSR::kDecay);
}

// From full level: linear to 0.1 over 0.9 of the release time, then the tail
// 0.1 x r^8 over one more release time.
TEST(Envelope, AmplifierReleaseEndsInACurvedTail)
{
    ADSR amp(true);
    amp.setSampleRate(1800.0); // one update per ms at the amplifier's speed
    amp.setSustain(1.0);
    amp.setRelease(0x20); // 180 ms
    amp.start(true);
    updatesUntilAtLeast(amp, 1.0);
    amp.stop();

    int n = 0;
    while (amp.getState() == ADSR::kRelease)
    {
        amp.update();
        ++n;
    }
    EXPECT_NEAR(n, 0.9 * 180, 2);
    EXPECT_LT(amp.getLevel(), 0.1);
    const double entered = amp.getLevel();
    amp.update();
    const double r = entered * 10.0 - 1.0 / 180;
    EXPECT_NEAR(amp.getLevel(), 0.1 * std::pow(r, 8), 1e-12);
    EXPECT_NEAR(updatesUntilIdle(amp), 180 * entered * 10.0, 2);
    EXPECT_EQ(amp.getLevel(), 0.0);
}

TEST(Envelope, NoteOffDuringAttackReleasesFromTheLevelReached)
{
    ADSR env;
    env.setSampleRate(1000.0);
    env.setAttack(0x10); // 60 ms
    env.setRelease(0x10);
    env.start(true);
    for (int i = 0; i < 30; ++i)
        env.update();
    const double reached = env.getLevel();
    ASSERT_NEAR(reached, 0.5, 0.02);
    env.stop();
    env.update();
    EXPECT_NEAR(env.getLevel(), reached - 1.0 / 60, 1e-12);
}

TEST(Envelope, RetriggerWhileReleasingContinuesFromThePresentLevel)
{
    ADSR env;
    env.setSampleRate(1000.0);
    env.setSustain(1.0);
    env.setAttack(0x10);
    env.setRelease(0x40);
    env.start(true);
    updatesUntilAtLeast(env, 1.0);
    env.stop();
    for (int i = 0; i < 200; ++i)
        env.update();
    const double level = env.getLevel();
    env.start(true);
    env.update();
    EXPECT_NEAR(env.getLevel(), level + 1.0 / 60, 1e-12);

    env.start(false); // a legato start changes nothing
    EXPECT_EQ(env.getState(), ADSR::kAttack);
}

TEST(Envelope, StopAtLevelZeroGoesIdle)
{
    ADSR env;
    env.stop();
    EXPECT_FALSE(env.isOn());
    env.start(true);
    env.stop(); // level still 0 before the first update
    EXPECT_FALSE(env.isOn());
}

TEST(Envelope, ChangingTheAttackKeepsThePosition)
{
    ADSR env;
    env.setSampleRate(1000.0);
    env.setAttack(0x10);
    env.start(true);
    for (int i = 0; i < 30; ++i)
        env.update();
    const double level = env.getLevel();
    env.setAttack(0x20);
    env.update();
    EXPECT_NEAR(env.getLevel(), level + 1.0 / 180, 1e-12);
}
