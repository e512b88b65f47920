/*
 * Checks `Synth::convert2Hz`, which maps a pitch in 1/128 semitone units to hertz. Upward from
 * note 0 it reads `MIDI2Hz`, and below note 0 it reads `AntiMIDI2Hz`, whose steps descend from
 * 8.176 Hz. Between neighbouring entries it interpolates linearly in hertz, and it clamps at plus
 * or minus 17280, which is 135 semitones.
 */
#include "synth/synth.h"

#include <gtest/gtest.h>

#include <cmath>

struct PitchCase
{
    int pitch;
    double hertz;
};

class ConvertToHertz : public ::testing::TestWithParam<PitchCase>
{
};

TEST_P(ConvertToHertz, GivesTablePointsAndClampsOutsideTheRange)
{
    EXPECT_DOUBLE_EQ(Synth::convert2Hz(GetParam().pitch), GetParam().hertz);
}

// 60 x 128 = 7680 is 261.626 Hz, and -12 x 128 is one octave below note 0, half of 8.176. Any
// pitch beyond 17280 in either direction gives the end value.
INSTANTIATE_TEST_SUITE_P(TablePoints, ConvertToHertz,
                         ::testing::Values(PitchCase { 0, 8.176 },
                                           PitchCase { 60 * 128, 261.626 },
                                           PitchCase { 69 * 128, 440.0 },
                                           PitchCase { 124 * 128, 10548.08 },
                                           PitchCase { 127 * 128, 12543.85 },
                                           PitchCase { -12 * 128, 4.088 },
                                           PitchCase { 17280, 19912.127 },
                                           PitchCase { 1000000, 19912.127 },
                                           PitchCase { -17280, 0.0033570162 },
                                           PitchCase { -1000000, 0.0033570162 }));

TEST(ConvertToHertz, InterpolatesLinearlyInHertzBetweenSemitones)
{
    // 7680 and 7808 are adjacent semitones, and 7744 lies halfway between them, so it gives the
    // mean of the two frequencies.
    const double c4 = Synth::convert2Hz(7680);
    const double cSharp4 = Synth::convert2Hz(7808);
    EXPECT_DOUBLE_EQ(Synth::convert2Hz(7744), c4 + 64 * (cSharp4 - c4) / 128.0);
    EXPECT_DOUBLE_EQ(Synth::convert2Hz(7744), (c4 + cSharp4) / 2.0);

    // Below note 0 the steps run downwards from 8.176 Hz.
    EXPECT_DOUBLE_EQ(Synth::convert2Hz(-64),
                     Synth::AntiMIDI2Hz[0] + 64 * (Synth::AntiMIDI2Hz[1] - Synth::AntiMIDI2Hz[0]) / 128.0);

    // The top of the interpolated range reads the last two entries.
    EXPECT_DOUBLE_EQ(Synth::convert2Hz(17279),
                     Synth::MIDI2Hz[134] + 127 * (Synth::MIDI2Hz[135] - Synth::MIDI2Hz[134]) / 128.0);
    EXPECT_DOUBLE_EQ(Synth::convert2Hz(-17279),
                     Synth::AntiMIDI2Hz[134]
                         + 127 * (Synth::AntiMIDI2Hz[135] - Synth::AntiMIDI2Hz[134]) / 128.0);
}

TEST(ConvertToHertz, TablesHoldRoundedEqualTemperament)
{
    for (int n = 0; n < Synth::kPitchTableSize; ++n)
    {
        const double exact = 440.0 * std::pow(2.0, (n - 69) / 12.0);
        // Notes 124 to 127 are held only to 0.005; their table values, such as 10548.08, carry two
        // decimals.
        const double tolerance = (n >= 124 && n <= 127) ? 0.005 : 0.0005;
        EXPECT_NEAR(Synth::MIDI2Hz[n], exact, tolerance) << "note " << n;

        // The downward table halves per octave from 8.176 exactly, not from the 440 Hz formula.
        const double below = 8.176 * std::pow(2.0, -n / 12.0);
        EXPECT_NEAR(Synth::AntiMIDI2Hz[n], below, 0.5e-10) << "step " << n;
    }
    // Rising pitch never lowers the frequency.
    for (int p = -17280; p < 17280; p += 7)
        ASSERT_LE(Synth::convert2Hz(p), Synth::convert2Hz(p + 7)) << "pitch " << p;
}
