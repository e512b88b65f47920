/*
 * Drives one note through one oscillator, one filter and three envelopes. bind must come before
 * setNoteOn or update, because both read the owner, the LFO outputs, the pitch bend and the track
 * tune through the pointers it stores. setNoteOn sets the target pitch and glide, starts the
 * envelopes and runs update once. Each later update call is one control tick: it advances the
 * glide, sums tuning, bend, LFO and oscillator envelope into the oscillator pitch, and builds the
 * cutoff pitch and the filter FM depth. The active and sounding flags live in the status byte,
 * which may sit in an outside slot.
 */
#include "synth/voice.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kDefaultSampleRate = 44100.0;
constexpr double kControlRateHz = 1000.0;
constexpr double kGlideRange = 36.864;       // pitch units per tick added at glide 0+
constexpr double kGlideMinimum = 0.73728;    // pitch units per tick at glide 1
constexpr double kLfoToPitch = 512.0;        // pitch units at full LFO output
constexpr double kLfoToCutoff = 3993.6;      // pitch units at full LFO output
constexpr double kOscEnvRange = 7.0 * 128.0; // seven semitones at full amount
constexpr double kFmCeilingHz = 10000.0;
constexpr double kFmScale = 1e16;

std::uint8_t toCode(double value)
{
    if (!(value > 0.0))
        return 0;
    return static_cast<std::uint8_t>(std::min(value, 255.0));
}

// Hertz of a pitch rounded to whole pitch units; pitches far outside the
// conversion's range clamp there anyway, so they are cut before rounding.
double hertzOf(double pitch)
{
    constexpr double kLimit = 1.0e6;
    return Synth::convert2Hz(static_cast<int>(std::lround(std::clamp(pitch, -kLimit, kLimit))));
}
} // namespace

Voice::Voice()
{
    setSampleRate(kDefaultSampleRate);
}

void Voice::bind(const Synth* newOwner, int newTrack, const double* lfoOutputs,
                 const double* pitchBendSource, const std::atomic<double>* trackTuneSource)
{
    owner = newOwner;
    track = static_cast<std::uint8_t>(newTrack);
    lfo = lfoOutputs;
    pitchBend = pitchBendSource;
    trackTune = trackTuneSource;
}

void Voice::setStatusSlot(std::uint8_t* slot)
{
    // The current byte is read through the old pointer before switching, so moving the slot keeps
    // the status; null falls back to ownStatus.
    const std::uint8_t current = *status;
    status = slot != nullptr ? slot : &ownStatus;
    *status = current;
}

void Voice::setSampleRate(double rate)
{
    // Clears the sounding flag but keeps activity, even when the rate is unchanged.
    setStatus(isActive(), false);
    if (rate == sampleRate)
        return;
    sampleRate = rate;
    vco.setSampleRate(rate);
    vcf.setSampleRate(rate);
    // These two envelopes advance once per update tick, so they run at the control rate; the
    // amplitude envelope runs at the audio rate.
    oscEnv.setSampleRate(kControlRateHz);
    filterEnv.setSampleRate(kControlRateHz);
    ampEnv.setSampleRate(rate);
}

void Voice::setNoteOn(const VoiceData& data, int newOrder, int transpose)
{
    track = data.track;
    note = data.note;
    order = newOrder;
    playedNote = note + transpose;
    detune = data.detune;

    // At ampVelocity 0 the factor is 1, and at 1 it is velocity / 127. Velocity 64 with
    // ampVelocity 0.5 gives (0.504 - 1) * 0.5 + 1, about 0.752.
    velocityFactor = (data.velocity / 127.0 - 1.0) * ampVelocity + 1.0;
    // Octaves above note 36, so note 48 gives 1.0; keyTrack scales this into the cutoff.
    keyOctave = (playedNote - 36) / 12.0;
    const int position = owner->getFrequency(playedNote);
    targetPitch = static_cast<int>(std::trunc(position + detune));

    if (glide > 0.0)
    {
        // Glide 0.5 gives 0.5 * 36.864 + 0.73728 = 19.169 pitch units per tick, negated when
        // gliding down.
        glideStep = (1.0 - glide) * kGlideRange + kGlideMinimum;
        if (currentPitch > targetPitch)
            glideStep = -glideStep;
    }
    else
    {
        currentPitch = targetPitch;
    }

    const bool retrigger = !data.legato;
    oscEnv.start(retrigger);
    filterEnv.start(retrigger);
    ampEnv.start(retrigger);

    // Must come before update, which returns at once on an inactive voice.
    setStatus(true, false);
    gate = true;
    update();
}

void Voice::setNoteOff(bool force)
{
    gate = false;
    // While sustain holds, the envelopes keep running; setSustain(false) stops them later if the
    // gate is off by then.
    if (!force && sustained)
        return;
    oscEnv.stop();
    filterEnv.stop();
    ampEnv.stop();
}

void Voice::setSustain(bool on)
{
    sustained = on;
    if (!gate && !on)
    {
        oscEnv.stop();
        filterEnv.stop();
        ampEnv.stop();
    }
}

// Unlike resetState, keeps the oscillator phase, the filter states and the glide position.
void Voice::fullStop()
{
    setStatus(false, false);
    gate = false;
    sustained = false;
    oscEnv.reset();
    filterEnv.reset();
    ampEnv.reset();
}

void Voice::resetState()
{
    setStatus(false, false);
    gate = false;
    oscEnv.reset();
    filterEnv.reset();
    ampEnv.reset();
    vco.reset();
    vcf.reset();
    currentPitch = kRestingPitch;
    glideStep = 0.0;
    detune = 0.0;
    note = 0;
    order = 0;
    playedNote = 0;
    targetPitch = 0;
    oscillatorPitch = 0.0;
}

void Voice::setParam(int index, double value)
{
    const bool on = value >= 0.5;
    switch (index)
    {
    case kCoarse: coarse = value; break;
    case kFine: fine = value; break;
    case kGlide: glide = value; break;
    case kLfoToOsc: lfoToOsc = on; break;
    case kOscEnvAmount: oscEnvAmount = value; break;
    case kOscEnvInvert: oscEnvInvert = on; break;
    case kOscEnvAttack: oscEnv.setAttack(toCode(value)); break;
    case kOscEnvDecay: oscEnv.setDecay(toCode(value)); break;
    case kOscEnvSustain: oscEnv.setSustain(value); break;
    case kOscEnvRelease: oscEnv.setRelease(toCode(value)); break;
    case kSawtooth: vco.setSawtooth(on); break;
    case kTriangle: vco.setTriangle(on); break;
    case kPulse: vco.setPulse(on); break;
    case kPulseWidth: pulseWidth = value; break;
    case kLfoToPw: lfoToPw = on; break;
    case kNoiseMix: noiseMix = value; break;
    case kCutoff: cutoff = value; break;
    // A resonance change may kick or clear the filter states only while the voice is silent.
    case kResonance: vcf.setResonance(value, !isSounding()); break;
    case kFilterEnvAmount: filterEnvAmount = value; break;
    case kFilterEnvInvert: filterEnvInvert = on; break;
    case kFilterEnvAttack: filterEnv.setAttack(toCode(value)); break;
    case kFilterEnvDecay: filterEnv.setDecay(toCode(value)); break;
    case kFilterEnvSustain: filterEnv.setSustain(value); break;
    case kFilterEnvRelease: filterEnv.setRelease(toCode(value)); break;
    case kLfoToFilter: lfoToFilter = on; break;
    case kKeyTrack: keyTrack = value; break;
    case kOscModAmount: oscModAmount = value; break;
    case kAmpEnvAttack: ampEnv.setAttack(toCode(value)); break;
    case kAmpEnvDecay: ampEnv.setDecay(toCode(value)); break;
    case kAmpEnvSustain: ampEnv.setSustain(value); break;
    case kAmpEnvRelease: ampEnv.setRelease(toCode(value)); break;
    case kVoiceVolume: voiceVolume = value; break;
    case kAmpVelocity: ampVelocity = value; break;
    default: break; // LFO rate, amount and shape and the voice mode belong to the track
    }
}

void Voice::update()
{
    if (!isActive())
        return;

    if (glideStep != 0.0)
    {
        currentPitch += glideStep;
        if ((glideStep > 0.0 && currentPitch > targetPitch)
            || (glideStep < 0.0 && currentPitch < targetPitch))
        {
            currentPitch = targetPitch;
            glideStep = 0.0;
        }
    }

    const double lfoMain = lfo[0];
    const double lfoPulse = lfo[1];

    double width = pulseWidth;
    if (lfoToPw)
        width += lfoPulse;
    // Width 0.5 stays 0.5, and 1.3 becomes 0.99. The range 0.01 to 0.99 keeps the oscillator's two
    // sawtooth readings apart; width 0 or 1 would give a zero offset and a silent pulse.
    vco.setPulseWidth(width < 0.0 ? 0.01 : std::min(width, 1.0) * 0.98 + 0.01);

    oscEnv.update();
    double p = owner->getMasterTune() + trackTune->load(std::memory_order_relaxed) + currentPitch
             + coarse + fine + *pitchBend;
    if (lfoToOsc)
        p += lfoMain * kLfoToPitch;
    if (oscEnvAmount > 0.0)
    {
        const double level = oscEnvInvert ? -oscEnv.getLevel() : oscEnv.getLevel();
        // kOscEnvRange is 896 units for seven semitones, so a full level moves the pitch by 128
        // units per semitone.
        p += oscEnvAmount * kOscEnvRange * level;
    }
    oscillatorPitch = p;
    vco.update(p);

    filterEnv.update();
    double c = detune * 4.0 + cutoff;
    if (lfoToFilter)
        c += lfoMain * kLfoToCutoff;
    if (filterEnvAmount > 0.0)
        c += filterEnvAmount * (filterEnvInvert ? -filterEnv.getLevel() : filterEnv.getLevel());
    if (keyTrack > 0.0)
        c += keyTrack * keyOctave;
    cutoffPitch = c;

    filterFmDepth = 0.0;
    if (oscModAmount != 0.0)
    {
        const double fo = hertzOf(p);
        const double fc = hertzOf(c);
        // The depth falls to 0 as the product of the two frequencies nears 1e8. With fo = fc =
        // 1000 Hz, (1e6)^2 / 1e16 = 1e-4, which gives a depth of 0.9999 times the amount.
        if (fo < kFmCeilingHz && fc < kFmCeilingHz)
            filterFmDepth = (1.0 - (fo * fc) * (fo * fc) / kFmScale) * oscModAmount;
    }

    ampGain = voiceVolume * velocityFactor;

    // The voice stays active while any envelope runs, but it counts as sounding only while the
    // amplitude envelope runs.
    const bool nowSounding = ampEnv.isOn();
    setStatus(nowSounding || oscEnv.isOn() || filterEnv.isOn(), nowSounding);
}
