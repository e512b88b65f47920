#include "synth/vcf.h"

#include "synth/rate_cache.h"
#include "synth/synth.h"

#include <cmath>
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

// Per pitch, side by side so that a cutoff moving every sample (filter FM)
// reads one cache line: the resonance scaler and the bilinear one-pole gain
// w / (2 + w) of the pitch's angular frequency w, a division FM would
// otherwise pay on every sample.
struct FilterTables
{
    std::vector<VCF::PitchCoefficients> byPitch;
};

FilterTables buildTables(double rate)
{
    FilterTables tables { std::vector<VCF::PitchCoefficients>(VCF::kTableSize) };
    const double fall = kLowScaler - kHighScaler; // computed, not the literal 0.095: they differ in the last bits
    for (int i = 0; i < VCF::kTableSize; ++i)
    {
        const double hz = Synth::convert2Hz(i);
        const double w = kTwoPi * hz / rate;
        auto& entry = tables.byPitch[static_cast<std::size_t>(i)];
        entry.stageGain = w * (1.0 / (2.0 + w));
        if (hz < kScalerLowHz)
            entry.resoScaler = kLowScaler;
        else if (hz > kScalerHighHz)
            entry.resoScaler = kHighScaler;
        else
            entry.resoScaler = kLowScaler - (hz - kScalerLowHz) * fall / (kScalerHighHz - kScalerLowHz);
    }
    return tables;
}
} // namespace

VCF::VCF()
{
    const FilterTables& tables = RateCache<FilterTables>::get(kDefaultSampleRate, buildTables);
    byPitch = tables.byPitch.data();
}

void VCF::setSampleRate(double rate)
{
    if (rate != sampleRate)
    {
        sampleRate = rate;
        const FilterTables& tables = RateCache<FilterTables>::get(rate, buildTables);
        byPitch = tables.byPitch.data();
    }
    reset();
}

void VCF::reset()
{
    lastPitch = kNoPitch;
    // Full resonance starts ringing, as after a resonance change.
    kick = resonance >= 1.0;
    if (!kick)
        setStates(0.0);
    G4 = G = reserved = H = predictorScale = 0.0; // K and the compensation are kept
    GQ = G2 = G3 = offsetWeight = 0.0;
    for (double& gain : gainOfSaturated)
        gain = 0.0;
    d = kAntiDenormal;
}

void VCF::setResonance(double value, bool mayKick)
{
    resonance = value;
    const double r = value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
    const double m2 = 2.0 * std::abs(r - 0.5);
    compensation = 2.0 - m2 * m2; // 1 at resonance 0 and 1, 2 at 0.5
    lastPitch = kNoPitch;
    if (mayKick)
    {
        if (value >= 1.0)
            kick = true;
        else
            setStates(0.0);
    }
}
