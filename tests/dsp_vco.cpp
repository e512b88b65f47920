#include "synth/synth.h"
#include "synth/vco.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

std::vector<double> render(VCO& vco, double pitch, int samples)
{
    vco.update(pitch);
    std::vector<double> out(static_cast<size_t>(samples));
    for (auto& s : out)
        s = vco.process();
    return out;
}

// The tables as their definition reads: every harmonic summed sample by
// sample with its own sine and cosine.
void directTables(int k, std::vector<double>& saw, std::vector<double>& tri)
{
    const int n = static_cast<int>(std::lround(2048.0 / std::pow(std::sqrt(2.0), k)));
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
            const double a = (0.54 + 0.46 * std::cos((h - 1) * (kPi / 2.0) / (n - 1))) * 0.5 / h;
            saw[j] += a * std::sin(j * w);
            if (h % 2 == 1)
                tri[j] += (a * std::sqrt(2.0) / h) * std::cos(j * w);
        }
    }
}
} // namespace

TEST(Oscillator, TablesEqualTheirDefinition)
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

TEST(Oscillator, AllWaveformsOffIsSilent)
{
    VCO vco;
    for (double s : render(vco, 7680, 2000))
        ASSERT_EQ(s, 0.0);
    EXPECT_DOUBLE_EQ(vco.getOutputGain(), 1.5);
}

TEST(Oscillator, PulseAtHalfWidthIsASquareWave)
{
    VCO vco;
    vco.setPulse(true);
    vco.setPulseWidth(0.5);
    // A low note on the widest table: flat halves apart from the ripple.
    const auto out = render(vco, 33 * 128, 44100 / 55 * 4);
    int positive = 0, negative = 0;
    for (double s : out)
        (s > 0 ? positive : negative)++;
    EXPECT_NEAR(static_cast<double>(positive) / out.size(), 0.5, 0.02);
    // Both halves sit near +-level; the mean is zero.
    double mean = 0.0;
    for (double s : out)
        mean += s;
    EXPECT_NEAR(mean / out.size(), 0.0, 0.01);
}

struct BandCase
{
    std::int64_t increment;
    int band;
};

// The band limit counts half-octave steps of increment / 65536 down to 1.
TEST(Oscillator, ChoosesTheBandLimitFromTheIncrement)
{
    auto expected = [](std::int64_t increment) {
        if (increment < 0x20000)
            return 0;
        double f = static_cast<double>(increment / 65536);
        int n = 0;
        while (f > 1.0)
        {
            f *= 0.7071067811865476;
            ++n;
        }
        return std::min(n, 21);
    };

    VCO vco;
    vco.setSawtooth(true);
    const auto& increments = VCO::incrementsFor(44100.0);
    int previous = 0;
    for (int pitch = 1; pitch < VCO::kPitchTableSize; pitch += 17)
    {
        vco.update(pitch);
        ASSERT_EQ(vco.getPhaseIncrement(), increments[static_cast<size_t>(pitch)]);
        ASSERT_EQ(vco.getBandLimit(), expected(vco.getPhaseIncrement())) << "pitch " << pitch;
        ASSERT_GE(vco.getBandLimit(), previous);
        previous = vco.getBandLimit();
    }
    // At 44.1 kHz every pitch under about 21.5 Hz uses the widest table.
    const int lastWide = 16 * 128 + 64; // about 21.2 Hz
    vco.update(lastWide);
    EXPECT_LT(vco.getPhaseIncrement(), 0x20000);
    EXPECT_EQ(vco.getBandLimit(), 0);
}

TEST(Oscillator, PitchesOutsideTheTable)
{
    VCO vco;
    vco.setSawtooth(true);
    vco.update(1e9);
    EXPECT_EQ(vco.getPhaseIncrement(), VCO::incrementsFor(44100.0)[17280]);
    for (double pitch : { 0.0, -1.0, -5000.0 })
    {
        VCO silent;
        silent.setSawtooth(true);
        for (double s : render(silent, pitch, 500))
            ASSERT_EQ(s, 0.0) << "pitch " << pitch;
        EXPECT_EQ(silent.getBandLimit(), -1);
    }
}

TEST(Oscillator, IncrementsFollowEachInstancesOwnRate)
{
    VCO a, b;
    a.setSampleRate(48000.0);
    b.setSampleRate(44100.0);
    a.update(69 * 128);
    b.update(69 * 128);
    EXPECT_EQ(a.getPhaseIncrement(), static_cast<std::int64_t>(440.0 * (1 << 28) / 48000.0));
    EXPECT_EQ(b.getPhaseIncrement(), static_cast<std::int64_t>(440.0 * (1 << 28) / 44100.0));
}

TEST(Oscillator, SetSampleRateResetsThePhaseEvenAtTheSameRate)
{
    VCO vco;
    vco.setSawtooth(true);
    render(vco, 7680, 100);
    ASSERT_NE(vco.getPhase(), 0);
    vco.setSampleRate(44100.0);
    EXPECT_EQ(vco.getPhase(), 0);
    EXPECT_EQ(vco.getPhaseIncrement(), 0);
}

TEST(Oscillator, OutputGainFollowsTheWaveformMix)
{
    struct Mix
    {
        bool saw, tri, pulse;
        double gain;
    };
    for (const Mix& m : { Mix { true, false, false, 1.0 }, Mix { false, true, false, 1.0 },
                          Mix { true, true, true, 4.0 / 9.0 }, Mix { false, false, true, 1.0 } })
    {
        VCO vco;
        vco.setSawtooth(m.saw);
        vco.setTriangle(m.tri);
        vco.setPulse(m.pulse);
        vco.update(7680);
        EXPECT_NEAR(vco.getOutputGain(), m.gain, 1e-12);
    }
}

// A high sawtooth keeps its harmonics where they belong and its aliases far
// below the fundamental.
TEST(Oscillator, HighSawtoothAliasesAtLeastFiftyDecibelsDown)
{
    constexpr double kRate = 44100.0;
    constexpr int kN = 16384;
    VCO vco;
    vco.setSawtooth(true);
    const auto x = render(vco, 100 * 128, kN);
    const double f0 = Synth::convert2Hz(100 * 128);

    // Blackman-Harris window, then magnitude at every bin.
    std::vector<double> magnitude(kN / 2);
    std::vector<std::complex<double>> X(kN);
    for (int n = 0; n < kN; ++n)
    {
        const double t = 2.0 * kPi * n / (kN - 1);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        X[n] = x[n] * w;
    }
    // Iterative radix-2 FFT.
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
    {
        const std::complex<double> wl = std::polar(1.0, -2.0 * kPi / len);
        for (int i = 0; i < kN; i += len)
        {
            std::complex<double> w(1.0);
            for (int k = 0; k < len / 2; ++k, w *= wl)
            {
                const auto u = X[i + k], v = X[i + k + len / 2] * w;
                X[i + k] = u + v;
                X[i + k + len / 2] = u - v;
            }
        }
    }
    for (int k = 0; k < kN / 2; ++k)
        magnitude[k] = std::abs(X[k]);

    const double binHz = kRate / kN;
    auto peakNear = [&](double hz) {
        const int centre = static_cast<int>(std::lround(hz / binHz));
        double p = 0.0;
        for (int k = std::max(0, centre - 4); k <= std::min(kN / 2 - 1, centre + 4); ++k)
            p = std::max(p, magnitude[k]);
        return p;
    };
    const double fundamental = peakNear(f0);
    ASSERT_GT(fundamental, 0.0);
    EXPECT_GT(peakNear(2 * f0), fundamental * 0.3) << "second harmonic in place";

    double worstAlias = 0.0;
    for (int k = 5; k < kN / 2; ++k)
    {
        const double hz = k * binHz;
        const double harmonic = hz / f0;
        if (std::abs(harmonic - std::round(harmonic)) * f0 < 6 * binHz)
            continue; // a harmonic (or its window skirt)
        worstAlias = std::max(worstAlias, magnitude[k]);
    }
    EXPECT_LT(20.0 * std::log10(worstAlias / fundamental), -50.0);
}
