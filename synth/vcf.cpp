#include "synth/vcf.h"

#include "synth/rate_cache.h"
#include "synth/synth.h"

#include <algorithm>

namespace
{
constexpr double kDefaultSampleRate = 44100.0;
constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kAntiDenormal = 1e-13;
constexpr double kLowScaler = 4.1;
constexpr double kHighScaler = 4.005;
constexpr double kScalerLowHz = 500.0;
constexpr double kScalerHighHz = 2000.0;
} // namespace

const VCF::Tables& VCF::tablesFor(double rate)
{
    struct Built
    {
        std::unique_ptr<Tables> tables;
    };
    // The tables are large: built on the heap, kept per rate.
    return *RateCache<Built>::get(rate, [](double r) {
               Built built { std::make_unique<Tables>() };
               const double span = kHighScaler - kLowScaler; // negative: falls with frequency
               for (int i = 0; i < kTableSize; ++i)
               {
                   const double hz = Synth::convert2Hz(i);
                   built.tables->freq2rad[i] = kTwoPi * hz / r;
                   double scaler;
                   if (hz < kScalerLowHz)
                       scaler = kLowScaler;
                   else if (hz > kScalerHighHz)
                       scaler = kHighScaler;
                   else
                       scaler = kLowScaler + (hz - kScalerLowHz) * span / (kScalerHighHz - kScalerLowHz);
                   built.tables->resoScaler[i] = scaler;
               }
               return built;
           }).tables;
}

VCF::VCF() : tables(&tablesFor(kDefaultSampleRate))
{
}

void VCF::setSampleRate(double rate)
{
    if (rate != sampleRate)
    {
        sampleRate = rate;
        tables = &tablesFor(rate);
    }
    lastPitch = -1.0;
    if (resonance >= 1.0)
        kick = true;
    else
        s1 = s2 = s3 = s4 = 0.0;
    G4 = G = reserved = H = compensation = predictorScale = 0.0;
    d = kAntiDenormal;
}

void VCF::setResonance(double value, bool mayKick)
{
    resonance = value;
    lastPitch = -1.0;
    if (mayKick)
    {
        if (value >= 1.0)
            kick = true;
        else
            s1 = s2 = s3 = s4 = 0.0;
    }
}

void VCF::computeCoefficients(double pitch)
{
    lastPitch = pitch;
    const int i = pitch > 0.0 ? static_cast<int>(std::min(pitch, static_cast<double>(kTableSize - 1))) : 0;
    const double w = tables->freq2rad[i];
    const double o = 1.0 / (2.0 + w);
    K = tables->resoScaler[i] * resonance;
    const double r = std::clamp(resonance, 0.0, 1.0);
    const double m = std::abs(r - 0.5);
    compensation = 2.0 - (2.0 * m) * (2.0 * m);
    H = (w - 2.0) * o;
    G = w * o;
    const double G2 = G * G;
    G4 = G2 * G2;
    predictorScale = 1.0 / (K * G4 + 1.0);
}
