#pragma once

// The voice's resonant four-pole low-pass filter: four one-pole stages with a
// global feedback path solved without a unit delay (the output is predicted
// from the stage states and the input) and saturated by a rational tanh-like
// curve. Cutoff arrives per sample as a pitch; coefficients are recomputed
// only when the rounded pitch changes.

#include <cmath>

// 5 tanh(v / 5), as a Pade approximation that is exact at the ends.
inline double clamp(double v)
{
    const double t = 0.2 * v;
    if (t < -3.0)
        return -5.0;
    if (t > 3.0)
        return 5.0;
    const double t2 = t * t;
    return 5.0 * t * (t2 + 27.0) / (9.0 * t2 + 27.0);
}

class VCF
{
public:
    static constexpr int kTableSize = 17281;

    // Tables for one sample rate, indexed by pitch.
    struct Tables
    {
        double freq2rad[kTableSize];
        double resoScaler[kTableSize];
    };

    VCF();

    void setSampleRate(double rate);
    void setResonance(double value, bool mayKick);
    inline double process(double input, double cutoffPitch);

    double getSampleRate() const { return sampleRate; }
    double getResonance() const { return resonance; }
    bool isKickPending() const { return kick; }
    double getState(int stage) const { return (&s1)[stage]; }
    double getFeedbackGain() const { return K; }

    static const Tables& tablesFor(double rate);

private:
    void computeCoefficients(double pitch);
    inline double processInternal(double x);

    double sampleRate = 44100.0;
    double resonance = 0.0;
    double G4 = 0.0;
    double G = 0.0;
    double reserved = 0.0;
    double H = 0.0;
    double K = 0.0;
    double compensation = 0.0;
    double predictorScale = 0.0;
    double lastPitch = -1.0;
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    double d = 1e-13;
    bool kick = false;
    const Tables* tables = nullptr;
};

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
    // Rounded half away from zero without a library call; far-out pitches
    // read the table ends anyway, so they are cut first (NaN becomes 0).
    constexpr double kLimit = 1.0e9;
    const double p = cutoffPitch > -kLimit ? (cutoffPitch < kLimit ? cutoffPitch : kLimit) : -kLimit;
    const double pitch = static_cast<double>(static_cast<long long>(p + (p >= 0.0 ? 0.5 : -0.5)));
    if (pitch != lastPitch)
        computeCoefficients(pitch);

    if (kick)
    {
        // Seed the states so that full resonance starts oscillating at once.
        kick = false;
        s1 = s2 = s3 = s4 = 1.0;
        processInternal(1.0);
        for (int i = 0; i < 31; ++i)
            processInternal(0.0);
    }
    return processInternal(input);
}
