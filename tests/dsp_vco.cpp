#include "synth/synth.h"
#include "synth/vco.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kPhaseRange = 268435456.0; // 2^28
constexpr int kA4 = 69 * 128;               // exactly 440 Hz
constexpr int kMiddleC = 60 * 128;

std::vector<double> render(VCO& vco, int samples)
{
    std::vector<double> out(static_cast<size_t>(samples));
    for (auto& s : out)
        s = vco.process();
    return out;
}

// Sets a rate at which A4 truncates to exactly this increment, then updates.
void stepBy(VCO& vco, std::int64_t increment)
{
    vco.setSampleRate(440.0 * kPhaseRange / (static_cast<double>(increment) + 0.5));
    vco.update(kA4);
    ASSERT_EQ(vco.getPhaseIncrement(), increment);
}

int harmonicsOfTable(int k)
{
    return static_cast<int>(std::lround(2048.0 / std::pow(std::sqrt(2.0), k)));
}

// Amplitude of sawtooth harmonic h > 1 in a table of n harmonics.
double windowedAmplitude(int h, int n)
{
    return (0.54 + 0.46 * std::cos((h - 1) * (kPi / 2.0) / (n - 1))) * 0.5 / h;
}

// The tables summed the slow way: every harmonic with its own sine and
// cosine at every sample.
void directTables(int k, std::vector<double>& saw, std::vector<double>& tri)
{
    const int n = harmonicsOfTable(k);
    saw.assign(4096, 0.0);
    tri.assign(4096, 0.0);
    for (int h = 1; h <= n; ++h)
    {
        const double w = h * 2.0 * kPi / 4096.0;
        for (int j = 0; j < 4096; ++j)
        {
            if (h == 1)
            {
                saw[j] = 0.5 * std::sin(j * w);
                tri[j] = std::cos(j * w) / std::sqrt(2.0);
                continue;
            }
            const double a = windowedAmplitude(h, n);
            saw[j] += a * std::sin(j * w);
            if (h % 2 == 1)
                tri[j] += (a * std::sqrt(2.0) / h) * std::cos(j * w);
        }
    }
}
} // namespace

// The widest table, a middle one, and the two narrowest (one and two
// harmonics, where the window's division by n - 1 is degenerate).
TEST(VcoTables, EqualTheDirectHarmonicSum)
{
    const auto& tables = VCO::waveTables();
    std::vector<double> saw, tri;
    for (int k : { 0, 7, 20, 21 })
    {
        directTables(k, saw, tri);
        double worst = 0.0;
        for (int j = 0; j < 4096; ++j)
        {
            worst = std::max(worst, std::abs(tables.sawTable(k)[j] - saw[j]));
            worst = std::max(worst, std::abs(tables.triTable(k)[j] - tri[j]));
        }
        EXPECT_LT(worst, 1e-9) << "table " << k;
    }
}

TEST(Vco, AllWaveformsOffIsSilent)
{
    VCO vco;
    vco.update(kMiddleC);
    EXPECT_DOUBLE_EQ(vco.getOutputGain(), 1.5);
    for (double s : render(vco, 2000))
        ASSERT_EQ(s, 0.0);
}

TEST(Vco, PulseAtHalfWidthIsASquareWave)
{
    VCO vco;
    vco.setPulse(true);
    vco.setPulseWidth(0.5);
    stepBy(vco, 65536); // one table entry per sample: a cycle is 4096 samples
    ASSERT_EQ(vco.getBandLimit(), 0);
    const auto out = render(vco, 4096);

    // Two levels of opposite sign, each held for half the cycle...
    EXPECT_NEAR(out[0], 0.0, 1e-12);
    EXPECT_NEAR(out[2048], 0.0, 1e-12);
    for (int n = 1; n < 2048; ++n)
    {
        ASSERT_GT(out[n], 0.0) << n;
        ASSERT_NEAR(out[n + 2048], -out[n], 1e-12) << n;
    }
    // ...flat away from the edges, at the square wave's pi / 4 (the
    // pulse-only gain is 1.5 x 2/3 = 1).
    const double level = out[1024];
    EXPECT_NEAR(level, kPi / 4.0, 0.005);
    for (int n = 256; n < 1792; ++n)
        ASSERT_NEAR(out[n], level, 0.005) << n;
}

struct BandCase
{
    std::int64_t increment;
    int band;
};

void PrintTo(const BandCase& c, std::ostream* os)
{
    *os << "increment 0x" << std::hex << c.increment << std::dec << " -> band " << c.band;
}

class VcoBandLimit : public testing::TestWithParam<BandCase>
{
};

TEST_P(VcoBandLimit, CountsHalfOctaveStepsOfTheIncrement)
{
    VCO vco;
    vco.setTriangle(true);
    stepBy(vco, GetParam().increment);
    EXPECT_EQ(vco.getBandLimit(), GetParam().band);
    // The tables read are the chosen band's: their first entries all differ.
    vco.process();
    EXPECT_EQ(vco.getTriangleSample(), VCO::waveTables().triTable(GetParam().band)[0]);
}

// increment / 65536 in whole numbers is multiplied by 0.7071067811865476
// until it is at most 1. Two times that factor squared is just above 1, so
// whole powers of two take one step more than their half-octave count, and
// bands 1 and 2 are never chosen.
INSTANTIATE_TEST_SUITE_P(Thresholds, VcoBandLimit,
                         testing::Values(BandCase { 1, 0 }, BandCase { 0x1FFFF, 0 }, BandCase { 0x20000, 3 },
                                         BandCase { 0x2D414, 3 }, BandCase { 0x2FFFF, 3 }, BandCase { 0x30000, 4 },
                                         BandCase { 0x3FFFF, 4 }, BandCase { 0x40000, 5 }, BandCase { 0x5FFFF, 5 },
                                         BandCase { 0x60000, 6 }, BandCase { 0x16FFFF, 9 },
                                         BandCase { 0x170000, 10 }, BandCase { 0x3FFFFFF, 20 },
                                         BandCase { 0x4000000, 21 }, BandCase { 0x7FFFFFFF, 21 }));

struct PitchCase
{
    double pitch;
    std::int64_t increment; // at 44.1 kHz
};

void PrintTo(const PitchCase& c, std::ostream* os)
{
    *os << "pitch " << c.pitch << " -> increment " << c.increment;
}

class VcoPitch : public testing::TestWithParam<PitchCase>
{
};

// truncate(Hz x 2^28 / 44100); pitches are truncated and held to 0..17280.
TEST_P(VcoPitch, TruncatesAndClampsIntoTheIncrementTable)
{
    VCO vco;
    vco.update(GetParam().pitch);
    EXPECT_EQ(vco.getPhaseIncrement(), GetParam().increment);
    EXPECT_GE(vco.getBandLimit(), 0);
}

INSTANTIATE_TEST_SUITE_P(At44k, VcoPitch,
                         testing::Values(PitchCase { 0.5, 49767 }, PitchCase { 1.0, 49790 },
                                         PitchCase { kA4, 2678267 }, PitchCase { kA4 + 0.999, 2678267 },
                                         PitchCase { 17279.99, 121151409 }, PitchCase { 17280, 121204555 },
                                         PitchCase { 17281, 121204555 }, PitchCase { 1e9, 121204555 },
                                         PitchCase { std::numeric_limits<double>::infinity(), 121204555 }));

// A pitch not above 0 silences the oscillator, but its phase runs on, so a
// later note continues the waveform where it would have been.
TEST(Vco, PitchNotAboveZeroSilencesWhileThePhaseRuns)
{
    for (double pitch : { 0.0, -1.0, -5000.0, -1e300, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE(pitch);
        VCO vco;
        vco.setSawtooth(true);
        vco.update(kMiddleC);
        render(vco, 37);
        const std::int64_t increment = vco.getPhaseIncrement();
        const std::int64_t phase = vco.getPhase();

        vco.update(pitch);
        EXPECT_EQ(vco.getBandLimit(), -1);
        for (double s : render(vco, 500))
            ASSERT_EQ(s, 0.0);
        EXPECT_EQ(vco.getPhase(), (phase + 500 * increment) % (std::int64_t(1) << 28));

        vco.update(kMiddleC);
        EXPECT_NE(vco.process(), 0.0);
    }
}

// Oscillators at different rates in one process each keep their own
// increments, whichever was set last.
TEST(Vco, IncrementsBelongToEachOscillatorsOwnRate)
{
    VCO at48;
    at48.setSampleRate(48000.0);
    VCO at44;
    at44.setSampleRate(44100.0);
    at48.update(kA4);
    at44.update(kA4);
    EXPECT_EQ(at48.getPhaseIncrement(), 2460658);
    EXPECT_EQ(at44.getPhaseIncrement(), 2678267);

    VCO another;
    another.setSampleRate(48000.0);
    at48.setSampleRate(44100.0);
    at48.update(17280);
    at44.update(17280);
    another.update(17280);
    EXPECT_EQ(at48.getPhaseIncrement(), 121204555);
    EXPECT_EQ(at44.getPhaseIncrement(), 121204555);
    EXPECT_EQ(another.getPhaseIncrement(), 111356685);
    EXPECT_EQ(another.getSampleRate(), 48000.0);
}

TEST(Vco, SetSampleRateResetsThePhasesEvenAtTheSameRate)
{
    VCO vco;
    vco.setSawtooth(true);
    vco.setPulse(true);
    vco.setPulseWidth(0.3);
    vco.update(kMiddleC);
    render(vco, 100);
    ASSERT_NE(vco.getPhase(), 0);

    vco.setSampleRate(44100.0);
    EXPECT_EQ(vco.getPhase(), 0);
    EXPECT_EQ(vco.getPhaseIncrement(), 0);
    // Both phases at 0 and standing still: the sawtooth and the difference
    // of its two readings are 0.
    for (double s : render(vco, 10))
        ASSERT_EQ(s, 0.0);
}

// A rate no host can mean leaves a still, finite oscillator; a tiny one
// holds the increment to 32 bits.
TEST(Vco, NonsenseRatesStayFinite)
{
    struct RateCase
    {
        double rate;
        std::int64_t increment;
    };
    for (const RateCase& c : { RateCase { 0.0, 0 }, RateCase { -44100.0, 0 },
                               RateCase { std::numeric_limits<double>::quiet_NaN(), 0 },
                               RateCase { std::numeric_limits<double>::infinity(), 0 },
                               RateCase { 1e-3, 0xFFFFFFFF } })
    {
        SCOPED_TRACE(c.rate);
        VCO vco;
        vco.setSawtooth(true);
        vco.setTriangle(true);
        vco.setSampleRate(c.rate);
        vco.update(kA4);
        EXPECT_EQ(vco.getPhaseIncrement(), c.increment);
        for (double s : render(vco, 100))
            ASSERT_TRUE(std::isfinite(s));
        EXPECT_GE(vco.getPhase(), 0);
        EXPECT_LT(vco.getPhase(), std::int64_t(1) << 28);
    }
}

TEST(Vco, OutputGainFollowsTheWaveformMix)
{
    struct Mix
    {
        bool saw, tri, pulse;
        double gain;
    };
    for (const Mix& m : { Mix { false, false, false, 1.5 }, Mix { true, false, false, 1.0 },
                          Mix { false, true, false, 1.0 }, Mix { false, false, true, 1.0 },
                          Mix { true, true, false, 2.0 / 3.0 }, Mix { false, true, true, 2.0 / 3.0 },
                          Mix { true, true, true, 4.0 / 9.0 } })
    {
        VCO vco;
        vco.setSawtooth(m.saw);
        vco.setTriangle(m.tri);
        vco.setPulse(m.pulse);
        vco.update(kMiddleC);
        EXPECT_NEAR(vco.getOutputGain(), m.gain, 1e-15) << m.saw << m.tri << m.pulse;
    }
}

// All three waveforms: saw + triangle + (saw - saw a quarter cycle later),
// times 4/9, with the triangle reading passed on for filter FM.
TEST(Vco, MixesAllThreeWaveforms)
{
    VCO vco;
    vco.setSawtooth(true);
    vco.setTriangle(true);
    vco.setPulse(true);
    vco.setPulseWidth(0.25);
    stepBy(vco, 65536);
    const double* saw = VCO::waveTables().sawTable(0);
    const double* tri = VCO::waveTables().triTable(0);
    for (int n = 0; n < 4096; ++n)
    {
        const double s = vco.process();
        const double expected = (saw[n] + tri[n] + saw[n] - saw[(n + 1024) % 4096]) * 4.0 / 9.0;
        ASSERT_NEAR(s, expected, 1e-14) << n;
        ASSERT_EQ(vco.getTriangleSample(), tri[n]) << n;
    }
}

// A high sawtooth (note 100 at 44.1 kHz) has its eight windowed harmonics at
// multiples of the fundamental and nothing else within 50 dB of it.
TEST(Vco, HighSawtoothHasHarmonicsOnlyAndLowAliases)
{
    constexpr double kRate = 44100.0;
    constexpr int kN = 16384;
    VCO vco;
    vco.setSawtooth(true);
    vco.update(100 * 128);
    ASSERT_EQ(vco.getBandLimit(), 16);
    const int harmonics = harmonicsOfTable(16);
    ASSERT_EQ(harmonics, 8);
    const auto x = render(vco, kN);
    const double f0 = static_cast<double>(vco.getPhaseIncrement()) * kRate / kPhaseRange;

    // Blackman-Harris: sidelobes near -92 dB, so leakage cannot pass for
    // aliasing.
    std::vector<double> window(kN);
    double windowSum = 0.0;
    for (int n = 0; n < kN; ++n)
    {
        const double t = 2.0 * kPi * n / kN;
        window[n] = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        windowSum += window[n];
    }

    // Each harmonic's amplitude by a DFT at its exact frequency.
    auto amplitudeAt = [&](double hz) {
        std::complex<double> sum;
        for (int n = 0; n < kN; ++n)
            sum += x[n] * window[n] * std::polar(1.0, -2.0 * kPi * hz * n / kRate);
        return 2.0 * std::abs(sum) / windowSum;
    };
    EXPECT_NEAR(amplitudeAt(f0), 0.5, 0.005);
    for (int h = 2; h <= harmonics; ++h)
        EXPECT_NEAR(amplitudeAt(h * f0) / windowedAmplitude(h, harmonics), 1.0, 0.01) << "harmonic " << h;

    // Everything else, bin by bin, from a radix-2 FFT.
    std::vector<std::complex<double>> X(kN);
    for (int n = 0; n < kN; ++n)
        X[n] = x[n] * window[n];
    for (int i = 1, j = 0; i < kN; ++i)
    {
        int bit = kN >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(X[i], X[j]);
    }
    for (int len = 2; len <= kN; len <<= 1)
        for (int i = 0; i < kN; i += len)
            for (int k = 0; k < len / 2; ++k)
            {
                const auto w = std::polar(1.0, -2.0 * kPi * k / len);
                const auto u = X[i + k], v = X[i + k + len / 2] * w;
                X[i + k] = u + v;
                X[i + k + len / 2] = u - v;
            }

    const double binHz = kRate / kN;
    double fundamental = 0.0, worstOther = 0.0;
    for (int k = 1; k < kN / 2; ++k)
    {
        const double magnitude = std::abs(X[k]);
        const double harmonic = k * binHz / f0;
        const bool nearHarmonic = std::abs(harmonic - std::round(harmonic)) * f0 < 6 * binHz
                               && std::round(harmonic) >= 1;
        if (nearHarmonic && std::round(harmonic) == 1)
            fundamental = std::max(fundamental, magnitude);
        if (!nearHarmonic)
            worstOther = std::max(worstOther, magnitude);
    }
    ASSERT_GT(fundamental, 0.0);
    EXPECT_LT(20.0 * std::log10(worstOther / fundamental), -50.0);
}
