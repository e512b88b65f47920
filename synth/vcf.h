#pragma once

// The voice's resonant four-pole low-pass filter: four one-pole bilinear
// stages in series with a global feedback path solved without a unit delay
// (the output is predicted from the stage states and the input) and
// saturated by a rational tanh-like curve. Cutoff arrives per sample as a
// pitch; coefficients are recomputed only when the rounded pitch changes.
//
// The stages are linear, so every state after a sample is a part known before
// the saturated feedback value is (A) plus a fixed multiple (B) of it. The
// filter keeps the states in that split form: the next prediction then needs
// one multiply-add after the saturation instead of the four stages in series,
// which more than halves the loop that bounds a single voice's speed.

#include "synth/hot.h"

#include <algorithm>
#include <cmath>

// 5 tanh(v / 5) as a Pade approximation, 5 t (t^2 + 27) / (9 t^2 + 27) with
// t = v / 5, written in v so that fewer steps lie on the filter's feedback
// path. The curve reaches exactly -5 and 5 with zero slope at v = -15 and 15,
// so limiting v there first gives the same values as a separate branch and
// compiles to min/max.
VELMORA_HOT double clamp(double v)
{
    v = std::max(-15.0, std::min(v, 15.0));
    const double v2 = v * v;
    return v * (v2 + 675.0) / (9.0 * v2 + 675.0);
}

class VCF
{
public:
    static constexpr int kTableSize = 17281; // pitches 0..17280
    static constexpr int kLastPitch = kTableSize - 1;

    // What the coefficients take from the cutoff pitch, per sample rate.
    struct PitchCoefficients
    {
        double resoScaler = 0.0;
        double stageGain = 0.0;
    };

    // Ready at 44100 Hz.
    VCF();

    void setSampleRate(double rate);
    // Back to the states of a new filter at this rate and resonance.
    void reset();
    void setResonance(double value, bool mayKick);
    // A cutoff that moves every sample (filter FM) should say so: the
    // coefficients are then recomputed without first testing the pitch,
    // a test whose outcome no branch predictor could guess.
    inline double process(double input, double cutoffPitch, bool cutoffMoves = false);

    double getResonance() const { return resonance; }
    bool isKickPending() const { return kick; }
    void getStates(double states[4]) const
    {
        for (int k = 0; k < 4; ++k)
            states[k] = A[k] + B[k] * saturated;
    }

    // Renders voices in vector lanes with their state.
    friend class VoiceLanes;

private:
    inline void computeCoefficients(double pitch);
    // Everything the sample loop takes from the stage gain G and K.
    inline void deriveCoefficients();
    inline double processInternal(double x);
    void setStates(double value)
    {
        for (int k = 0; k < 4; ++k)
        {
            A[k] = value;
            B[k] = 0.0;
        }
        saturated = 0.0;
    }

    // Not a whole number, so it never equals a rounded pitch: the next
    // sample always recomputes, whatever the cutoff (-1 would be a pitch).
    static constexpr double kNoPitch = -0.5;

    double sampleRate = 44100.0;
    double resonance = 0.0;
    double G4 = 0.0;
    double G = 0.0;
    double reserved = 0.0;
    double H = 0.0;
    double K = 0.0;
    double compensation = 1.0; // of resonance 0
    double predictorScale = 0.0;
    double lastPitch = kNoPitch;
    // Derived from G, H and K: the stage gain G (1 - H), the powers of G, the
    // weight of the anti-denormal offset in the prediction, and each new
    // state's multiple of the saturated feedback value.
    double GQ = 0.0, G2 = 0.0, G3 = 0.0, offsetWeight = 0.0;
    double gainOfSaturated[4] = { 0.0, 0.0, 0.0, 0.0 };
    // The states, split as A[k] + B[k] * saturated.
    double A[4] = { 0.0, 0.0, 0.0, 0.0 };
    double B[4] = { 0.0, 0.0, 0.0, 0.0 };
    double saturated = 0.0;
    double d = 1e-13;
    bool kick = false;

    // This rate's tables, shared with every filter at the same rate.
    const PitchCoefficients* byPitch = nullptr;
};

inline void VCF::computeCoefficients(double pitch)
{
    lastPitch = pitch;
    const int i = pitch <= 0.0 ? 0 : pitch >= kLastPitch ? kLastPitch : static_cast<int>(pitch);

    const PitchCoefficients& entry = byPitch[i];
    K = entry.resoScaler * resonance;
    // Bilinear one-pole gain, tan(w / 2) taken as w / 2, and the pole:
    // (w - 2) / (w + 2) is 2 G - 1.
    G = entry.stageGain;
    deriveCoefficients();
}

inline void VCF::deriveCoefficients()
{
    H = 2.0 * G - 1.0;
    G2 = G * G;
    G3 = G2 * G;
    G4 = G2 * G2;
    predictorScale = 1.0 / (K * G4 + 1.0);
    GQ = G * (1.0 - H);
    offsetWeight = 1.0 + G + G2 + G3;
    gainOfSaturated[0] = -K * GQ;
    gainOfSaturated[1] = -K * GQ * G;
    gainOfSaturated[2] = -K * GQ * G2;
    gainOfSaturated[3] = -K * GQ * G3;
}

VELMORA_HOT double VCF::processInternal(double x)
{
    // Each stage state gets the alternating offset d first. The prediction
    // S = s4 + G (s3 + G (s2 + G s1)) of the offset states is a part known
    // ahead plus one multiple of the last saturated value.
    const double known = ((A[0] * G + A[1]) * G + A[2]) * G + A[3] + d * offsetWeight;
    const double ofSaturated = ((B[0] * G + B[1]) * G + B[2]) * G + B[3];
    const double y = (G4 * x + known) * predictorScale + (ofSaturated * predictorScale) * saturated;
    const double next = clamp(y);

    // The stages, with the feedback input u = x - K next: y_k = s_k + G y_(k-1)
    // from y_0 = u, and the new state s_k = G y_(k-1) - H y_k, which is
    // G (1 - H) y_(k-1) - H s_k. T_k, the part of y_k known before the
    // saturation, starts from T_0 = x.
    const double s1 = A[0] + B[0] * saturated + d;
    const double s2 = A[1] + B[1] * saturated + d;
    const double s3 = A[2] + B[2] * saturated + d;
    const double s4 = A[3] + B[3] * saturated + d;
    d = -d;
    const double t1 = s1 + G * x;
    const double t2 = s2 + G * t1;
    const double t3 = s3 + G * t2;
    A[0] = GQ * x - H * s1;
    A[1] = GQ * t1 - H * s2;
    A[2] = GQ * t2 - H * s3;
    A[3] = GQ * t3 - H * s4;
    for (int k = 0; k < 4; ++k)
        B[k] = gainOfSaturated[k];
    saturated = next;

    return y * compensation;
}

VELMORA_HOT double VCF::process(double input, double cutoffPitch, bool cutoffMoves)
{
    // Round half away from zero without a library call. Far-out pitches read
    // the table ends anyway, so they are limited first, which keeps the
    // integer conversion defined (NaN goes to the low end).
    constexpr double kPitchLimit = 1.0e9;
    const double p = cutoffPitch > -kPitchLimit ? (cutoffPitch < kPitchLimit ? cutoffPitch : kPitchLimit)
                                                : -kPitchLimit;
    const double whole = static_cast<double>(static_cast<long long>(p));
    const double rest = p - whole;
    const double pitch = whole + static_cast<double>(rest >= 0.5) - static_cast<double>(rest <= -0.5);
    if (cutoffMoves || pitch != lastPitch)
        computeCoefficients(pitch);

    if (kick)
    {
        // Seeded states make full resonance ring at once instead of waiting
        // for the anti-denormal offset to build the oscillation up.
        kick = false;
        setStates(1.0);
        processInternal(1.0);
        for (int n = 0; n < 31; ++n)
            processInternal(0.0);
    }
    return processInternal(input);
}
