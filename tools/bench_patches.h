#pragma once

// The three patches the voice benchmark times, also rendered by the tests
// that compare the voices' code paths.

#include "synth/lfo.h"
#include "synth/voice.h"

namespace bench
{
enum Patch
{
    kSawOpen,      // sawtooth through the open filter
    kPulseSweep,   // pulse with LFO pulse-width modulation and a resonant filter sweep
    kAllNoiseFm,   // all three waveforms with noise and filter FM
};

inline const char* const kPatchNames[] = { "saw_open", "pulse_pwm_sweep", "all_noise_fm" };

// Values as the parameter handling maps them for the voice.
inline void applyPatch(Voice& voice, LFO& lfo, Patch patch)
{
    auto byte = [](int v) { return v / 255.0; };
    voice.setParam(Voice::kCoarse, 0.0);
    voice.setParam(Voice::kAmpEnvAttack, 0x10);
    voice.setParam(Voice::kAmpEnvDecay, 0x40);
    voice.setParam(Voice::kAmpEnvSustain, 1.0);
    voice.setParam(Voice::kAmpEnvRelease, 0x40);
    voice.setParam(Voice::kVoiceVolume, 1.0);
    voice.setParam(Voice::kKeyTrack, 12 * 128.0);

    switch (patch)
    {
    case kSawOpen:
        voice.setParam(Voice::kSawtooth, 1.0);
        voice.setParam(Voice::kCutoff, 88 * 128.0);
        voice.setParam(Voice::kResonance, 0.0);
        break;
    case kPulseSweep:
        voice.setParam(Voice::kSawtooth, 0.0);
        voice.setParam(Voice::kPulse, 1.0);
        voice.setParam(Voice::kPulseWidth, 0.5);
        voice.setParam(Voice::kLfoToPw, 1.0);
        voice.setParam(Voice::kCutoff, byte(70) * 88 * 128);
        voice.setParam(Voice::kResonance, byte(150) * 63 / 42);
        voice.setParam(Voice::kFilterEnvAmount, byte(200) * 8 * 12 * 128);
        voice.setParam(Voice::kFilterEnvAttack, 0x30);
        voice.setParam(Voice::kFilterEnvDecay, 0x70);
        voice.setParam(Voice::kFilterEnvSustain, 0.3);
        voice.setParam(Voice::kLfoToFilter, 1.0);
        lfo.setRateCode(0x60);
        lfo.setBaseAmount(byte(180));
        break;
    case kAllNoiseFm:
        voice.setParam(Voice::kSawtooth, 1.0);
        voice.setParam(Voice::kTriangle, 1.0);
        voice.setParam(Voice::kPulse, 1.0);
        voice.setParam(Voice::kPulseWidth, 0.3);
        voice.setParam(Voice::kNoiseMix, 0.3);
        voice.setParam(Voice::kOscModAmount, byte(120) * 31 * 128);
        voice.setParam(Voice::kCutoff, byte(128) * 88 * 128);
        voice.setParam(Voice::kResonance, byte(80) * 63 / 42);
        break;
    }
}

} // namespace bench
