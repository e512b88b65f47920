#include "synth/vco.h"

#include "framework/portable_math.h"
#include "synth/rate_cache.h"
#include "synth/synth.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kDefaultSampleRate = 44100.0;
constexpr double kPi = 3.14159265358979323846264338327950288;
constexpr std::int64_t kLowestTableLimit = 0x20000;
constexpr double kHalfOctave = 0.7071067811865476;

// Harmonic h of a table with n harmonics, windowed from 1 down to 0.54.
double windowedAmplitude(int h, int n)
{
    return (0.54 + 0.46 * pmath::cos((h - 1) * (kPi / 2.0) / (n - 1))) * 0.5 / h;
}

VCO::WaveTables buildWaveTables()
{
    constexpr int L = VCO::kTableLength;
    constexpr int kMask = L - 1;
    VCO::WaveTables tables;
    tables.saw.assign(static_cast<size_t>(VCO::kNumTables * L), 0.0);
    tables.tri.assign(static_cast<size_t>(VCO::kNumTables * L), 0.0);

    // sin(j h 2pi / L) is sin of the whole cycle fraction (j h mod L) / L:
    // one table of L sines serves every harmonic exactly, instead of a sine
    // per harmonic and sample.
    std::vector<double> sine(L), cosine(L);
    for (int m = 0; m < L; ++m)
    {
        sine[static_cast<size_t>(m)] = pmath::sin(m * (2.0 * kPi / L));
        cosine[static_cast<size_t>(m)] = pmath::cos(m * (2.0 * kPi / L));
    }

    std::vector<double> sawAmp, triAmp;
    for (int k = 0; k < VCO::kNumTables; ++k)
    {
        const int n = static_cast<int>(std::lround(2048.0 / pmath::pow(std::sqrt(2.0), k)));
        sawAmp.assign(static_cast<size_t>(n + 1), 0.0);
        triAmp.assign(static_cast<size_t>(n + 1), 0.0);
        sawAmp[1] = 0.5;
        triAmp[1] = 1.0 / std::sqrt(2.0);
        for (int h = 2; h <= n; ++h)
        {
            const double a = windowedAmplitude(h, n);
            sawAmp[static_cast<size_t>(h)] = a;
            if (h % 2 == 1)
                triAmp[static_cast<size_t>(h)] = a * std::sqrt(2.0) / h;
        }

        double* saw = tables.saw.data() + k * L;
        double* tri = tables.tri.data() + k * L;
        // The sawtooth is odd and the triangle even around j = 0 and L / 2:
        // half a cycle gives the other half. Harmonics are added in rising
        // order, the order of the plain harmonic-by-harmonic sum.
        for (int j = 0; j <= L / 2; ++j)
        {
            double s = 0.0, c = 0.0;
            int index = 0;
            for (int h = 1; h <= n; ++h)
            {
                index = (index + j) & kMask;
                s += sawAmp[static_cast<size_t>(h)] * sine[static_cast<size_t>(index)];
                c += triAmp[static_cast<size_t>(h)] * cosine[static_cast<size_t>(index)];
            }
            saw[j] = s;
            tri[j] = c;
            if (j > 0 && j < L / 2)
            {
                saw[L - j] = -s;
                tri[L - j] = c;
            }
        }
    }
    return tables;
}
} // namespace

const VCO::WaveTables& VCO::waveTables()
{
    static const WaveTables tables = buildWaveTables();
    return tables;
}

const VCO::IncrementTable& VCO::incrementsFor(double rate)
{
    // A rate no host can mean (zero, negative, not finite) gets a still
    // oscillator, and all such rates share one key: NaN must never reach the
    // cache's ordered map.
    if (!(rate > 0.0) || !std::isfinite(rate))
        rate = 0.0;
    return RateCache<IncrementTable>::get(rate, [](double r) {
        IncrementTable table(kPitchTableSize, 0);
        if (r == 0.0)
            return table;
        // Very low rates would need more than 32 bits; such an oscillator
        // wraps many times per sample anyway.
        constexpr double kLargestIncrement = 4294967295.0;
        for (int i = 0; i < kPitchTableSize; ++i)
        {
            const double inc = Synth::convert2Hz(i) * static_cast<double>(kPhaseRange) / r;
            table[static_cast<size_t>(i)] = static_cast<std::uint32_t>(std::min(inc, kLargestIncrement));
        }
        return table;
    });
}

VCO::VCO() : increments(&incrementsFor(kDefaultSampleRate))
{
    waveTables();
}

void VCO::setSampleRate(double rate)
{
    if (rate != sampleRate)
    {
        sampleRate = rate;
        increments = &incrementsFor(rate);
    }
    phase = 0;
    pulseOffset = 0;
    increment = 0;
}

void VCO::reset()
{
    phase = 0;
    pulseOffset = 0;
    increment = 0;
    triangleSample = 0.0;
    sawTable = nullptr;
    triTable = nullptr;
    bandLimit = -1;
}

void VCO::update(double pitch)
{
    if (!(pitch > 0.0))
    {
        sawTable = nullptr;
        bandLimit = -1;
        return;
    }

    const int i = pitch >= kPitchTableSize - 1 ? kPitchTableSize - 1 : static_cast<int>(pitch);
    increment = (*increments)[static_cast<size_t>(i)];

    // The pulse phase restarts at the phase plus the width, within one cycle.
    if (pulseWidth >= 0.0 && pulseWidth <= 1.0)
        pulseOffset = static_cast<std::int64_t>(static_cast<double>(kPhaseRange) * pulseWidth) % kPhaseRange;
    else
        pulseOffset = 0;

    int k = 0;
    if (increment >= kLowestTableLimit)
    {
        double f = static_cast<double>(increment / 65536);
        int n = 0;
        while (f > 1.0)
        {
            f *= kHalfOctave;
            ++n;
        }
        k = std::min(n, kNumTables - 1);
    }
    bandLimit = k;
    const auto& tables = waveTables();
    sawTable = tables.sawTable(k);
    triTable = tables.triTable(k);

    outputGain = sawOn ? 1.0 : 1.5;
    if (triOn)
        outputGain *= 2.0 / 3.0;
    if (pulseOn)
        outputGain *= 2.0 / 3.0;
}
