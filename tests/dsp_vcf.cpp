#include "synth/vcf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;

// Pitch units (1/128 semitone, note 69 = 440 Hz) of a frequency.
double pitchOf(double hz)
{
    return (69.0 + 12.0 * std::log2(hz / 440.0)) * 128.0;
}

// Steady-state level of a sine through the filter, in dB.
double sineGainDb(double toneHz, double cutoffPitch)
{
    VCF filter;
    const int settle = static_cast<int>(kRate);
    const int measured = static_cast<int>(kRate);
    double in = 0.0, out = 0.0;
    for (int i = 0; i < settle + measured; ++i)
    {
        const double x = 0.1 * std::sin(2.0 * kPi * toneHz * i / kRate);
        const double y = filter.process(x, cutoffPitch);
        if (i >= settle)
        {
            in += x * x;
            out += y * y;
        }
    }
    return 10.0 * std::log10(out / in);
}

// Output of the filter for a stretch of silence.
std::vector<double> silence(VCF& filter, double cutoffPitch, int samples)
{
    std::vector<double> out(samples);
    for (double& y : out)
        y = filter.process(0.0, cutoffPitch);
    return out;
}

// Frequency of a signal by its zero crossings.
double crossingHz(const std::vector<double>& y, double rate)
{
    int crossings = 0;
    for (size_t i = 1; i < y.size(); ++i)
        crossings += (y[i - 1] < 0.0) != (y[i] < 0.0);
    return crossings / 2.0 * rate / y.size();
}

double peak(const std::vector<double>& y, size_t from, size_t to)
{
    double p = 0.0;
    for (size_t i = from; i < to; ++i)
        p = std::max(p, std::abs(y[i]));
    return p;
}

std::vector<double> states(const VCF& filter)
{
    double s[4];
    filter.getStates(s);
    return { s[0], s[1], s[2], s[3] };
}
} // namespace

// --- Resonance 0: a plain four-pole low-pass -------------------------------

struct ToneCase
{
    double cutoffHz, toneHz, expectedDb, toleranceDb;
};

class FilterLowPass : public testing::TestWithParam<ToneCase>
{
};

TEST_P(FilterLowPass, LevelOfASine)
{
    const ToneCase c = GetParam();
    EXPECT_NEAR(sineGainDb(c.toneHz, pitchOf(c.cutoffHz)), c.expectedDb, c.toleranceDb)
        << c.toneHz << " Hz through a " << c.cutoffHz << " Hz cutoff";
}

// Unity pass band, four times -3 dB at the cutoff, then 24 dB per octave
// (20 log10 of (f / fc)^4 well above the cutoff).
INSTANTIATE_TEST_SUITE_P(Filter, FilterLowPass,
                         testing::Values(ToneCase { 1000.0, 50.0, 0.0, 0.05 },
                                         ToneCase { 1000.0, 1000.0, -12.0, 0.5 },
                                         ToneCase { 250.0, 2000.0, -72.2, 2.0 },
                                         ToneCase { 250.0, 4000.0, -96.3, 3.0 }));

// --- Pass-band gain set by resonance, feedback scaler and compensation ----

struct DcCase
{
    double resonance, note, scaler;
};

class FilterDcGain : public testing::TestWithParam<DcCase>
{
};

// A small DC level settles at compensation / (1 + K), with K = scaler x
// resonance: the stages pass DC at unity and the curve has slope 1 at 0.
TEST_P(FilterDcGain, SettlesAtCompensationOverOnePlusFeedback)
{
    const DcCase c = GetParam();
    VCF filter;
    filter.setResonance(c.resonance, true);
    double y = 0.0;
    for (int i = 0; i < 40000; ++i)
        y = filter.process(1e-3, c.note * 128.0);
    const double m = 2.0 * std::abs(c.resonance - 0.5);
    const double expected = 1e-3 * (2.0 - m * m) / (1.0 + c.scaler * c.resonance);
    EXPECT_NEAR(y, expected, 1e-8) << "resonance " << c.resonance << ", note " << c.note;
}

// Notes 60, 84 and 100 are 261.626, 1046.502 and 2637.02 Hz: below, inside
// and above the band where the feedback scaler falls from 4.1 to 4.005.
INSTANTIATE_TEST_SUITE_P(Filter, FilterDcGain,
                         testing::Values(DcCase { 0.0, 60.0, 4.1 },
                                         DcCase { 0.25, 60.0, 4.1 },
                                         DcCase { 0.5, 60.0, 4.1 },
                                         DcCase { 0.8, 60.0, 4.1 },
                                         DcCase { 0.5, 84.0, 4.1 - 546.502 * 0.095 / 1500.0 },
                                         DcCase { 0.5, 100.0, 4.005 }));

// --- Full resonance: self-oscillation from seeded states ------------------

struct OscillationCase
{
    double rate, cutoffHz;
};

class FilterSelfOscillation : public testing::TestWithParam<OscillationCase>
{
};

TEST_P(FilterSelfOscillation, KickedFilterRingsAtTheCutoffWithoutInput)
{
    const OscillationCase c = GetParam();
    VCF filter;
    filter.setSampleRate(c.rate);
    filter.setResonance(1.0, true);
    ASSERT_TRUE(filter.isKickPending());

    const std::vector<double> y = silence(filter, pitchOf(c.cutoffHz), static_cast<int>(c.rate));
    EXPECT_FALSE(filter.isKickPending());
    const size_t tenMs = static_cast<size_t>(c.rate / 100.0);
    EXPECT_GT(peak(y, 0, tenMs), 0.5) << "rings from the first samples";
    // Above 2 kHz the feedback is barely above 4, so the ring settles lower.
    const double late = peak(y, y.size() - tenMs, y.size());
    EXPECT_GT(late, 0.2) << "and keeps ringing";
    EXPECT_NEAR(late, peak(y, y.size() / 2, y.size() / 2 + tenMs), late * 0.01) << "at a steady level";
    EXPECT_NEAR(crossingHz(y, c.rate), c.cutoffHz, c.cutoffHz * 0.02);
}

INSTANTIATE_TEST_SUITE_P(Filter, FilterSelfOscillation,
                         testing::Values(OscillationCase { 44100.0, 200.0 },
                                         OscillationCase { 44100.0, 1000.0 },
                                         OscillationCase { 44100.0, 3000.0 },
                                         OscillationCase { 48000.0, 1000.0 },
                                         OscillationCase { 96000.0, 1000.0 }));

TEST(Filter, FullResonanceWithoutTheKickStaysQuietAtFirst)
{
    VCF filter;
    filter.setResonance(1.0, false);
    const std::vector<double> y = silence(filter, pitchOf(1000.0), 441);
    EXPECT_LT(peak(y, 0, y.size()), 1e-6);
}

// --- setResonance: kick, clear or keep the states --------------------------

struct ResonanceCase
{
    double value;
    bool mayKick, kicks, clears;
};

class FilterSetResonance : public testing::TestWithParam<ResonanceCase>
{
};

TEST_P(FilterSetResonance, StateHandling)
{
    const ResonanceCase c = GetParam();
    VCF filter;
    for (int i = 0; i < 100; ++i)
        filter.process(1.0, pitchOf(500.0));
    const std::vector<double> before = states(filter);
    ASSERT_NE(before, std::vector<double>(4, 0.0));

    filter.setResonance(c.value, c.mayKick);
    EXPECT_EQ(filter.getResonance(), c.value);
    EXPECT_EQ(filter.isKickPending(), c.kicks);
    EXPECT_EQ(states(filter), c.clears ? std::vector<double>(4, 0.0) : before);
}

// The voice passes mayKick = not sounding: a sounding voice is left alone.
INSTANTIATE_TEST_SUITE_P(Filter, FilterSetResonance,
                         testing::Values(ResonanceCase { 1.0, true, true, false },
                                         ResonanceCase { 1.2, true, true, false },
                                         ResonanceCase { 0.99, true, false, true },
                                         ResonanceCase { 0.0, true, false, true },
                                         ResonanceCase { 1.0, false, false, false },
                                         ResonanceCase { 0.3, false, false, false }));

TEST(Filter, ResonanceChangeTakesEffectOnTheNextSampleAtAnUnchangedCutoff)
{
    VCF filter;
    const double cutoff = 60.0 * 128.0;
    double y = 0.0;
    for (int i = 0; i < 40000; ++i)
        y = filter.process(1e-3, cutoff);
    ASSERT_NEAR(y, 1e-3, 1e-9);

    // Compensation 2 at resonance 0.5, with a predictor scale close to 1 at
    // this low cutoff: the very next output nearly doubles.
    filter.setResonance(0.5, false);
    EXPECT_NEAR(filter.process(1e-3, cutoff), 2e-3, 1e-5);
}

// --- Cutoff pitch: rounding and table ends --------------------------------

struct PitchCase
{
    double pitch, sameAs;
};

class FilterCutoffPitch : public testing::TestWithParam<PitchCase>
{
};

TEST_P(FilterCutoffPitch, BehavesAsTheRoundedClampedPitch)
{
    auto run = [](double cutoff) {
        VCF filter;
        filter.setResonance(0.7, true);
        std::vector<double> out;
        for (int i = 0; i < 2000; ++i)
            out.push_back(filter.process(std::sin(i * 0.05) + (i % 7 == 0), cutoff));
        return out;
    };
    const PitchCase c = GetParam();
    EXPECT_EQ(run(c.pitch), run(c.sameAs)) << c.pitch;
    if (c.sameAs == 7680.0)
    {
        EXPECT_NE(run(c.pitch), run(7681.0)) << "neighbouring pitches differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Filter, FilterCutoffPitch,
                         testing::Values(PitchCase { -1.0, 0.0 },
                                         PitchCase { -500.0, 0.0 },
                                         PitchCase { -1e12, 0.0 },
                                         PitchCase { 17281.0, 17280.0 },
                                         PitchCase { 1e7, 17280.0 },
                                         PitchCase { 7679.5, 7680.0 },
                                         PitchCase { 7680.49, 7680.0 },
                                         PitchCase { 7680.5, 7681.0 }));

// --- Large inputs ----------------------------------------------------------

struct HugeCase
{
    double input, resonance, pitch, hz, scaler;
};

class FilterHugeInput : public testing::TestWithParam<HugeCase>
{
};

// The saturated feedback is at most 5 K, so a huge DC level u = input -+ 5 K
// reaches the stages, not input / (1 + K). The output is the prediction,
// which assumes linear feedback: from the steady states S = u (1 - G^4) it
// gives (G^4 input + S) / (1 + K G^4), far below u at a high cutoff.
TEST_P(FilterHugeInput, FeedbackSaturatesAtFiveK)
{
    const HugeCase c = GetParam();
    VCF filter;
    filter.setResonance(c.resonance, true);
    double y = 0.0;
    for (int i = 0; i < 40000; ++i)
    {
        y = filter.process(c.input, c.pitch);
        ASSERT_TRUE(std::isfinite(y)) << "sample " << i;
    }
    const double w = 2.0 * kPi * c.hz / kRate;
    const double G4 = std::pow(w / (2.0 + w), 4.0);
    const double K = c.scaler * c.resonance;
    const double u = c.input - std::copysign(5.0 * K, c.input);
    const double m = 2.0 * std::abs(c.resonance - 0.5);
    const double expected = (2.0 - m * m) * (G4 * c.input + u * (1.0 - G4)) / (1.0 + K * G4);
    EXPECT_NEAR(y, expected, std::abs(c.input) * 1e-12);
}

// Note 60 (261.626 Hz) and the top of the table (19912.127 Hz).
INSTANTIATE_TEST_SUITE_P(Filter, FilterHugeInput,
                         testing::Values(HugeCase { 1e6, 1.0, 7680.0, 261.626, 4.1 },
                                         HugeCase { -1e6, 1.0, 7680.0, 261.626, 4.1 },
                                         HugeCase { 1e6, 0.5, 7680.0, 261.626, 4.1 },
                                         HugeCase { -1e100, 0.8, 7680.0, 261.626, 4.1 },
                                         HugeCase { 1e6, 1.0, 17280.0, 19912.127, 4.005 }));

TEST(Filter, HugeAlternatingInputStaysFiniteAndBounded)
{
    for (double resonance : { 0.0, 0.5, 1.0 })
    {
        VCF filter;
        filter.setResonance(resonance, true);
        for (int i = 0; i < 20000; ++i)
        {
            const double x = (i / 50) % 2 ? 1e6 : -1e6;
            const double y = filter.process(x, pitchOf(2000.0));
            ASSERT_TRUE(std::isfinite(y)) << resonance;
            ASSERT_LT(std::abs(y), 4e6) << resonance;
        }
    }
}

// --- Saturation curve -------------------------------------------------------

struct CurveCase
{
    double v, expected;
};

class FilterClamp : public testing::TestWithParam<CurveCase>
{
};

TEST_P(FilterClamp, Value)
{
    const CurveCase c = GetParam();
    EXPECT_DOUBLE_EQ(clamp(c.v), c.expected) << c.v;
}

// t = v / 5; 5 t (t^2 + 27) / (9 t^2 + 27) inside |t| <= 3, +-5 outside.
INSTANTIATE_TEST_SUITE_P(Filter, FilterClamp,
                         testing::Values(CurveCase { 0.0, 0.0 },
                                         CurveCase { 5.0, 35.0 / 9.0 },
                                         CurveCase { -5.0, -35.0 / 9.0 },
                                         CurveCase { 10.0, 310.0 / 63.0 },
                                         CurveCase { 15.0, 5.0 },
                                         CurveCase { -15.0, -5.0 },
                                         CurveCase { 15.000001, 5.0 },
                                         CurveCase { 1e300, 5.0 },
                                         CurveCase { -1e300, -5.0 }));

TEST(Filter, ClampIsSmoothOddAndRising)
{
    // Value and slope both meet the flat limits at |v| = 15.
    for (double e : { 1e-3, 1e-4 })
    {
        EXPECT_LT(5.0 - clamp(15.0 - e), e * e) << e;
        EXPECT_LT(clamp(-15.0 + e) + 5.0, e * e) << e;
    }
    // Odd, slope 1 at zero like 5 tanh(v / 5), and rising all the way, so a
    // larger output never feeds back less.
    EXPECT_NEAR(clamp(1e-6) / 1e-6, 1.0, 1e-9);
    double last = clamp(-16.0);
    for (double v = -15.9; v <= 16.0; v += 0.1)
    {
        EXPECT_EQ(clamp(-v), -clamp(v)) << v;
        EXPECT_GE(clamp(v), last) << v;
        last = clamp(v);
    }
}

// --- Sample rate --------------------------------------------------------

TEST(Filter, FiltersAtDifferentRatesKeepTheirOwnTables)
{
    VCF at48k, at44k, at96k;
    at48k.setSampleRate(48000.0);
    at44k.setSampleRate(44100.0);
    at96k.setSampleRate(96000.0);
    for (VCF* f : { &at48k, &at44k, &at96k })
        f->setResonance(1.0, true);

    // Interleaved, as voices of instances at different rates would run.
    std::vector<double> y48(48000), y44(44100), y96(96000);
    for (int i = 0; i < 96000; ++i)
    {
        if (i < 48000)
            y48[i] = at48k.process(0.0, pitchOf(1000.0));
        if (i < 44100)
            y44[i] = at44k.process(0.0, pitchOf(1000.0));
        y96[i] = at96k.process(0.0, pitchOf(1000.0));
    }
    EXPECT_NEAR(crossingHz(y48, 48000.0), 1000.0, 20.0);
    EXPECT_NEAR(crossingHz(y44, 44100.0), 1000.0, 20.0);
    EXPECT_NEAR(crossingHz(y96, 96000.0), 1000.0, 20.0);
}

struct RateCase
{
    double resonance, rate;
    bool kicks, clears;
};

class FilterSetSampleRate : public testing::TestWithParam<RateCase>
{
};

TEST_P(FilterSetSampleRate, StateHandlingAndFreshCoefficients)
{
    const RateCase c = GetParam();
    VCF filter;
    filter.setResonance(c.resonance, false);
    const double cutoff = pitchOf(500.0);
    for (int i = 0; i < 100; ++i)
        filter.process(1e-3, cutoff);
    const std::vector<double> before = states(filter);

    filter.setSampleRate(c.rate);
    EXPECT_EQ(filter.isKickPending(), c.kicks);
    EXPECT_EQ(states(filter), c.clears ? std::vector<double>(4, 0.0) : before);

    // Coefficients come back on the next sample at the same cutoff.
    if (c.resonance < 1.0)
    {
        double y = 0.0;
        for (int i = 0; i < 40000; ++i)
            y = filter.process(1e-3, cutoff);
        const double m = 2.0 * std::abs(c.resonance - 0.5);
        EXPECT_NEAR(y, 1e-3 * (2.0 - m * m) / (1.0 + 4.1 * c.resonance), 1e-8);
    }
}

INSTANTIATE_TEST_SUITE_P(Filter, FilterSetSampleRate,
                         testing::Values(RateCase { 0.0, 48000.0, false, true },
                                         RateCase { 0.5, 44100.0, false, true },
                                         RateCase { 1.0, 48000.0, true, false },
                                         RateCase { 1.0, 44100.0, true, false }));

// --- Anti-denormal offset ------------------------------------------------

TEST(Filter, LongSilenceNeverGoesSubnormal)
{
    for (double cutoff : { 0.0, pitchOf(100.0), 17280.0 })
    {
        VCF filter;
        filter.process(1.0, cutoff);
        for (int i = 0; i < 300000; ++i)
        {
            const double y = filter.process(0.0, cutoff);
            ASSERT_NE(std::fpclassify(y), FP_SUBNORMAL) << cutoff << ", sample " << i;
            for (double s : states(filter))
            {
                ASSERT_TRUE(std::isfinite(s));
                ASSERT_NE(std::fpclassify(s), FP_SUBNORMAL) << cutoff << ", sample " << i;
            }
        }
    }
}
