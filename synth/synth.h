#pragma once

// The maker's instrument base: what every instrument of the family shares.
// Settings, MIDI learn, presets, key buffers and tuning join it as they are
// built; pitch conversion lives here because every voice uses it.

#include "framework/iplug.h"

#include <atomic>

class Synth : public IPlug
{
public:
    explicit Synth(const IPlugConfig& config);
    ~Synth() override;

    // Pitch in 1/128 semitone (MIDI note n is n x 128) to Hertz.
    static double convert2Hz(int pitch);

    // The instrument's current white-noise value, shared by all its voices.
    double getNoise() const { return noiseSample; }

    // Pitch units at which a note sounds: equal temperament, note x 128.
    int getFrequency(int note) const { return note * 128; }

    // "Master Tune" in pitch units, read by every voice at its control tick.
    double getMasterTune() const { return masterTune.load(std::memory_order_relaxed); }

    static constexpr int kPitchTableSize = 136;
    static const double MIDI2Hz[kPitchTableSize];
    static const double AntiMIDI2Hz[kPitchTableSize];

protected:
    double noiseSample = 0.0;
    std::atomic<double> masterTune { 0.0 };
};
