#pragma once

// The voice oscillator: table lookup with a 28-bit fixed-point phase, mixing
// sawtooth, triangle and pulse. 22 band-limited tables per waveform, chosen
// per control tick from the phase increment, hold aliasing down; the pulse is
// the difference of two sawtooth readings half a pulse width apart, so
// pulse-width modulation needs no table of its own.

#include "synth/hot.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class VCO
{
public:
    static constexpr int kNumTables = 22;
    static constexpr int kTableLength = 4096;
    static constexpr int kPitchTableSize = 17281;
    static constexpr std::int64_t kPhaseRange = std::int64_t(1) << 28;

    // The band-limited tables, shared by every oscillator in the process.
    struct WaveTables
    {
        std::vector<double> saw; // kNumTables x kTableLength
        std::vector<double> tri;
        const double* sawTable(int k) const { return saw.data() + k * kTableLength; }
        const double* triTable(int k) const { return tri.data() + k * kTableLength; }
    };
    static const WaveTables& waveTables();

    // Phase increment per pitch unit at one sample rate.
    using IncrementTable = std::vector<std::uint32_t>;
    static const IncrementTable& incrementsFor(double rate);

    VCO();

    void setSampleRate(double rate);
    // Back to the phase and silence of a new oscillator.
    void reset();
    void update(double pitch);
    inline double process();

    void setSawtooth(bool on) { sawOn = on; }
    void setTriangle(bool on) { triOn = on; }
    void setPulse(bool on) { pulseOn = on; }
    void setPulseWidth(double width) { pulseWidth = width; }

    double getTriangleSample() const { return triangleSample; }
    double getSampleRate() const { return sampleRate; }
    double getOutputGain() const { return outputGain; }
    std::int64_t getPhase() const { return phase; }
    std::int64_t getPhaseIncrement() const { return increment; }
    // The band limit in use, or -1 while silent.
    int getBandLimit() const { return bandLimit; }

    // Renders voices in vector lanes with their state.
    friend class VoiceLanes;

private:
    double triangleSample = 0.0;
    bool triOn = false;
    bool sawOn = false;
    bool pulseOn = false;
    double pulseWidth = 0.0;
    const double* sawTable = nullptr;
    const double* triTable = nullptr;
    double sampleRate = 44100.0;
    double outputGain = 1.0;
    std::int64_t phase = 0;
    // The pulse phase runs at the phase's increment, so it is kept as its
    // distance ahead of the phase: a stored second phase, carried from sample
    // to sample through memory, cost more than all other pulse work.
    std::int64_t pulseOffset = 0;
    std::int64_t increment = 0;

    const IncrementTable* increments = nullptr;
    int bandLimit = -1;
};

VELMORA_HOT double VCO::process()
{
    double s = 0.0;
    if (sawTable != nullptr)
    {
        const auto j = static_cast<std::size_t>(phase >> 16);
        triangleSample = triTable[j];
        if (pulseOn)
        {
            const auto jp = static_cast<std::size_t>(((phase + pulseOffset) & (kPhaseRange - 1)) >> 16);
            s = sawTable[j] - sawTable[jp];
        }
        if (sawOn)
            s += sawTable[j];
        if (triOn)
            s += triangleSample;
    }
    phase = (phase + increment) & (kPhaseRange - 1);
    return s * outputGain;
}
