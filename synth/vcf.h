#pragma once

// The voice's resonant four-pole low-pass filter: four one-pole bilinear
// stages in series with a global feedback path solved without a unit delay
// (the output is predicted from the stage states and the input) and
// saturated by a rational tanh-like curve. Cutoff arrives per sample as a
// pitch; coefficients are recomputed only when the rounded pitch changes.

#include <cmath>

// 5 tanh(v / 5) as a Pade approximation. The curve reaches exactly -5 and 5
// with zero slope at t = -3 and 3, so limiting t there first gives the same
// values as a separate branch and compiles to min/max.
inline double clamp(double v)
{
    double t = 0.2 * v;
    t = t < -3.0 ? -3.0 : t;
    t = t > 3.0 ? 3.0 : t;
    const double t2 = t * t;
    return 5.0 * t * (t2 + 27.0) / (9.0 * t2 + 27.0);
}

class VCF
{
public:
    static constexpr int kTableSize = 17281; // pitches 0..17280
    static constexpr int kLastPitch = kTableSize - 1;

    // Ready at 44100 Hz.
    VCF();

    void setSampleRate(double rate);
    void setResonance(double value, bool mayKick);
    inline double process(double input, double cutoffPitch);

    double getResonance() const { return resonance; }
    bool isKickPending() const { return kick; }
    void getStates(double states[4]) const
    {
        states[0] = s1;
        states[1] = s2;
        states[2] = s3;
        states[3] = s4;
    }

private:
    inline void computeCoefficients(double pitch);
    inline double processInternal(double x);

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
    double compensation = 0.0;
    double predictorScale = 0.0;
    double lastPitch = kNoPitch;
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    double d = 1e-13;
    bool kick = false;

    // This rate's tables, shared with every filter at the same rate.
    const double* freq2rad = nullptr;
    const double* resoScaler = nullptr;
};

inline void VCF::computeCoefficients(double pitch)
{
    lastPitch = pitch;
    const int i = pitch <= 0.0 ? 0 : pitch >= kLastPitch ? kLastPitch : static_cast<int>(pitch);

    const double w = freq2rad[i];
    const double o = 1.0 / (2.0 + w);
    K = resoScaler[i] * resonance;
    const double r = resonance < 0.0 ? 0.0 : resonance > 1.0 ? 1.0 : resonance;
    const double m2 = 2.0 * std::abs(r - 0.5);
    compensation = 2.0 - m2 * m2; // 1 at resonance 0 and 1, 2 at 0.5
    H = (w - 2.0) * o;
    G = w * o; // bilinear one-pole gain, tan(w / 2) taken as w / 2
    const double G2 = G * G;
    G4 = G2 * G2;
    predictorScale = 1.0 / (K * G4 + 1.0);
}

inline double VCF::processInternal(double x)
{
    s1 += d;
    s2 += d;
    s3 += d;
    s4 += d;
    d = -d;

    const double S = s4 + G * (s3 + G * (s2 + G * s1));
    const double y = (G4 * x + S) * predictorScale;
    const double u = x - K * clamp(y);

    const double a = G * u;
    const double y1 = s1 + a;
    s1 = a - H * y1;
    const double b = G * y1;
    const double y2 = s2 + b;
    s2 = b - H * y2;
    const double c = G * y2;
    const double y3 = s3 + c;
    s3 = c - H * y3;
    const double e = G * y3;
    const double y4 = s4 + e;
    s4 = e - H * y4;

    return y * compensation;
}

inline double VCF::process(double input, double cutoffPitch)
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
    if (pitch != lastPitch)
        computeCoefficients(pitch);

    if (kick)
    {
        // Seeded states make full resonance ring at once instead of waiting
        // for the anti-denormal offset to build the oscillation up.
        kick = false;
        s1 = s2 = s3 = s4 = 1.0;
        processInternal(1.0);
        for (int n = 0; n < 31; ++n)
            processInternal(0.0);
    }
    return processInternal(input);
}
