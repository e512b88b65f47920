#include "synth/synth.h"
#include "synth/vcf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;

// Pitch units of a frequency, for cutoffs given in Hertz.
double pitchOf(double hz)
{
    return (69.0 + 12.0 * std::log2(hz / 440.0)) * 128.0;
}

// Steady-state gain of a sine through the filter.
double gainAt(VCF& filter, double hz, double cutoffPitch)
{
    const int n = static_cast<int>(kRate); // one second, the last half measured
    double peak = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double y = filter.process(0.1 * std::sin(2.0 * kPi * hz * i / kRate), cutoffPitch);
        if (i > n / 2)
            peak = std::max(peak, std::abs(y));
    }
    return peak / 0.1;
}

int zeroCrossings(VCF& filter, double cutoffPitch, int samples)
{
    int crossings = 0;
    double last = filter.process(0.0, cutoffPitch);
    for (int i = 1; i < samples; ++i)
    {
        const double y = filter.process(0.0, cutoffPitch);
        if ((last < 0.0) != (y < 0.0))
            ++crossings;
        last = y;
    }
    return crossings;
}
} // namespace

TEST(Filter, NoResonanceIsAFourPoleLowPassWithUnityPassBand)
{
    const double cutoff = pitchOf(1000.0);
    VCF pass, stop1, stop2;
    EXPECT_NEAR(gainAt(pass, 50.0, cutoff), 1.0, 0.01);
    const double octave = gainAt(stop1, 4000.0, cutoff);
    const double twoOctaves = gainAt(stop2, 8000.0, cutoff);
    EXPECT_LT(octave, 0.1);
    // About 24 dB per octave well above the cutoff.
    EXPECT_NEAR(20.0 * std::log10(octave / twoOctaves), 24.0, 4.0);
}

TEST(Filter, FullResonanceSetWhileSilentSelfOscillatesAtTheCutoff)
{
    VCF filter;
    filter.setResonance(1.0, true);
    ASSERT_TRUE(filter.isKickPending());
    const double cutoff = pitchOf(1000.0);
    // Let it settle, then count: two crossings per cycle.
    zeroCrossings(filter, cutoff, 4410);
    const int crossings = zeroCrossings(filter, cutoff, 44100);
    EXPECT_NEAR(crossings / 2.0, 1000.0, 150.0);
}

TEST(Filter, ResonanceSetWhileSoundingNeitherKicksNorClears)
{
    VCF filter;
    for (int i = 0; i < 100; ++i)
        filter.process(1.0, pitchOf(500.0));
    const double state = filter.getState(0);
    ASSERT_NE(state, 0.0);
    filter.setResonance(1.0, false);
    EXPECT_FALSE(filter.isKickPending());
    EXPECT_EQ(filter.getState(0), state);

    filter.setResonance(0.5, true);
    EXPECT_EQ(filter.getState(0), 0.0) << "a silent voice starts from clear states";
}

TEST(Filter, ResonanceChangeTakesEffectAtAnUnchangedCutoff)
{
    VCF filter;
    const double cutoff = pitchOf(800.0);
    filter.process(0.0, cutoff);
    EXPECT_EQ(filter.getFeedbackGain(), 0.0);
    filter.setResonance(0.5, false);
    filter.process(0.0, cutoff);
    EXPECT_NEAR(filter.getFeedbackGain(), 4.1 * 0.5 - (800.0 - 500.0) * 0.095 / 1500.0 * 0.5, 1e-3);
}

TEST(Filter, HugeInputsStayBounded)
{
    for (double resonance : { 0.0, 0.7, 1.0 })
    {
        VCF filter;
        filter.setResonance(resonance, true);
        for (int i = 0; i < 10000; ++i)
        {
            const double y = filter.process(i % 2 ? 1e6 : -1e6, pitchOf(2000.0));
            ASSERT_TRUE(std::isfinite(y)) << resonance;
        }
    }
}

TEST(Filter, CutoffsBeyondTheTableUseItsEnds)
{
    auto run = [](double cutoff) {
        VCF filter;
        filter.setResonance(0.3, true);
        std::vector<double> out;
        for (int i = 0; i < 500; ++i)
            out.push_back(filter.process(std::sin(i * 0.3), cutoff));
        return out;
    };
    EXPECT_EQ(run(-500.0), run(0.0));
    EXPECT_EQ(run(1e7), run(17280.0));
}

TEST(Filter, SaturationCurve)
{
    EXPECT_EQ(clamp(0.0), 0.0);
    EXPECT_DOUBLE_EQ(clamp(15.0), 5.0) << "continuous at the edge";
    EXPECT_DOUBLE_EQ(clamp(-15.0), -5.0);
    EXPECT_EQ(clamp(100.0), 5.0);
    EXPECT_EQ(clamp(-1e300), -5.0);
    EXPECT_NEAR(clamp(1.0), 5.0 * std::tanh(0.2), 2e-3);
    EXPECT_DOUBLE_EQ(clamp(-2.0), -clamp(2.0));
}

TEST(Filter, SampleRateChangeArmsTheKickOrClearsTheStates)
{
    VCF filter;
    for (int i = 0; i < 10; ++i)
        filter.process(1.0, 7000.0);
    filter.setSampleRate(48000.0);
    EXPECT_EQ(filter.getState(0), 0.0);
    EXPECT_FALSE(filter.isKickPending());

    filter.setResonance(1.0, false);
    filter.setSampleRate(48000.0);
    EXPECT_TRUE(filter.isKickPending());
}

TEST(Filter, TablesBelongToEachRate)
{
    const auto& a = VCF::tablesFor(48000.0);
    const auto& b = VCF::tablesFor(44100.0);
    EXPECT_DOUBLE_EQ(a.freq2rad[7680], 2.0 * kPi * 261.626 / 48000.0);
    EXPECT_DOUBLE_EQ(b.freq2rad[7680], 2.0 * kPi * 261.626 / 44100.0);
    EXPECT_EQ(a.resoScaler[0], 4.1);
    EXPECT_EQ(a.resoScaler[17280], 4.005);
}

TEST(Filter, LongSilenceNeverGoesSubnormal)
{
    VCF filter;
    filter.process(1.0, 5000.0);
    double y = 0.0;
    for (int i = 0; i < 200000; ++i)
        y = filter.process(0.0, 5000.0);
    EXPECT_NE(std::fpclassify(y), FP_SUBNORMAL);
    for (int s = 0; s < 4; ++s)
        EXPECT_NE(std::fpclassify(filter.getState(s)), FP_SUBNORMAL);
}
