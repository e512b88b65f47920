#include "synth/vcf.h"

#include "synth/rate_cache.h"
#include "synth/synth.h"

#include <vector>

namespace
{
constexpr double kDefaultSampleRate = 44100.0;
constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kAntiDenormal = 1e-13;

// Feedback gain per unit of resonance: a little lower for high cutoffs.
constexpr double kLowScaler = 4.1;
constexpr double kHighScaler = 4.005;
constexpr double kScalerLowHz = 500.0;
constexpr double kScalerHighHz = 2000.0;

struct FilterTables
{
    std::vector<double> freq2rad;
    std::vector<double> resoScaler;
};

FilterTables buildTables(double rate)
{
    FilterTables tables { std::vector<double>(VCF::kTableSize), std::vector<double>(VCF::kTableSize) };
    const double fall = kLowScaler - kHighScaler; // computed, not the literal 0.095: they differ in the last bits
    for (int i = 0; i < VCF::kTableSize; ++i)
    {
        const double hz = Synth::convert2Hz(i);
        tables.freq2rad[i] = kTwoPi * hz / rate;
        if (hz < kScalerLowHz)
            tables.resoScaler[i] = kLowScaler;
        else if (hz > kScalerHighHz)
            tables.resoScaler[i] = kHighScaler;
        else
            tables.resoScaler[i] = kLowScaler - (hz - kScalerLowHz) * fall / (kScalerHighHz - kScalerLowHz);
    }
    return tables;
}
} // namespace

VCF::VCF()
{
    const FilterTables& tables = RateCache<FilterTables>::get(kDefaultSampleRate, buildTables);
    freq2rad = tables.freq2rad.data();
    resoScaler = tables.resoScaler.data();
}

void VCF::setSampleRate(double rate)
{
    if (rate != sampleRate)
    {
        sampleRate = rate;
        const FilterTables& tables = RateCache<FilterTables>::get(rate, buildTables);
        freq2rad = tables.freq2rad.data();
        resoScaler = tables.resoScaler.data();
    }
    lastPitch = kNoPitch;
    if (resonance >= 1.0)
        kick = true;
    else
        s1 = s2 = s3 = s4 = 0.0;
    G4 = G = reserved = H = compensation = predictorScale = 0.0; // K is kept
    d = kAntiDenormal;
}

void VCF::setResonance(double value, bool mayKick)
{
    resonance = value;
    lastPitch = kNoPitch;
    if (mayKick)
    {
        if (value >= 1.0)
            kick = true;
        else
            s1 = s2 = s3 = s4 = 0.0;
    }
}
