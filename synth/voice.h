#pragma once

// One sounding note: oscillator, noise mix, four-pole filter, three envelopes
// and the modulation from its track's LFO, pitch bend and tunings. The
// processing loop runs update() once per control tick and process() once per
// output sample while the voice is sounding.

#include "synth/adsr.h"
#include "synth/vcf.h"
#include "synth/vco.h"

#include <atomic>
#include <cstdint>

class Synth;

// A note handed to a voice.
struct VoiceData
{
    std::uint8_t track = 0;
    int note = 0;
    int velocity = 0;
    int detune = 0; // pitch units
    bool legato = false;
};

class Voice
{
public:
    // Positions of the voice parameters within a track's block.
    enum Param
    {
        kCoarse = 0, kFine, kGlide, kLfoToOsc, kOscEnvAmount, kOscEnvInvert, kOscEnvAttack,
        kOscEnvDecay, kOscEnvSustain, kOscEnvRelease, kSawtooth, kTriangle, kPulse, kPulseWidth,
        kLfoToPw, kLfoFrequency, kLfoAmount, kLfoShape, kNoiseMix, kCutoff, kResonance,
        kFilterEnvAmount, kFilterEnvInvert, kFilterEnvAttack, kFilterEnvDecay, kFilterEnvSustain,
        kFilterEnvRelease, kLfoToFilter, kKeyTrack, kOscModAmount, kAmpEnvAttack, kAmpEnvDecay,
        kAmpEnvSustain, kAmpEnvRelease, kVoiceVolume, kVoiceMode, kAmpVelocity,
        kNumParams
    };

    Voice();
    // A copy would write its status into the original's slot.
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Links to the instrument and to the track the voice plays for: the
    // track's LFO outputs (main, pulse width), pitch bend and tune, all in
    // pitch units except the LFO. The instrument binds every voice when it is
    // built; a voice is never used unbound.
    void bind(const Synth* owner, int track, const double* lfoOutputs, const double* pitchBend,
              const std::atomic<double>* trackTune);
    // The instrument also keeps each voice's activity where a scan of all
    // voices reads it from two cache lines: the slot, written whenever it
    // changes (kActive, kSounding bits).
    void setStatusSlot(std::uint8_t* slot);
    static constexpr std::uint8_t kActive = 1;
    static constexpr std::uint8_t kSounding = 2;

    void setSampleRate(double rate);
    void setNoteOn(const VoiceData& data, int order, int transpose);
    void setNoteOff(bool force);
    void setSustain(bool on);
    void fullStop();
    // An idle voice back to the state of a new one (oscillator phase, filter,
    // envelopes, glide origin), keeping its parameters, track and pedal.
    void resetState();
    void setParam(int index, double value);

    void update();
    // One output sample with the instrument's current noise value.
    inline double process();
    // n samples into out, with the noise value of each sample given; only
    // for sounding voices. A single voice is bound by the latency of its
    // filter's feedback loop, so voices render in groups whose independent
    // loops overlap in the processor.
    inline void render(const double* __restrict noise, int n, double* __restrict out);
    // render() always inlined: the vector paths inline it into functions
    // compiled for their own instruction sets.
    inline void renderInline(const double* __restrict noise, int n, double* __restrict out);
    static inline void render4(Voice* v[4], const double* __restrict noise, int n,
                               double* __restrict out0, double* __restrict out1,
                               double* __restrict out2, double* __restrict out3);

    bool isActive() const { return (*status & kActive) != 0; }
    bool isSounding() const { return (*status & kSounding) != 0; }
    bool usesNoise() const { return noiseMix > 0.0; }
    bool isGateOpen() const { return gate; }
    bool isSustained() const { return sustained; }
    int getTrack() const { return track; }
    int getNote() const { return note; }
    int getOrder() const { return order; }
    double getSampleRate() const { return sampleRate; }
    double getCurrentPitch() const { return currentPitch; }
    int getTargetPitch() const { return targetPitch; }
    double getGlideStep() const { return glideStep; }
    double getCutoffPitch() const { return cutoffPitch; }
    double getOscillatorPitch() const { return oscillatorPitch; }
    double getFilterFmDepth() const { return filterFmDepth; }
    const double* getLfoSource() const { return lfo; }
    const double* getPitchBendSource() const { return pitchBend; }
    const ADSR& getAmpEnvelope() const { return ampEnv; }
    const ADSR& getFilterEnvelope() const { return filterEnv; }
    const ADSR& getOscEnvelope() const { return oscEnv; }

    // Renders voices in vector lanes with their state.
    friend class VoiceLanes;

private:
    struct Parts;

    double sampleRate = 1.0;
    const double* pitchBend = nullptr;
    const Synth* owner = nullptr;
    const double* lfo = nullptr;
    VCO vco;
    VCF vcf;
    ADSR oscEnv { false };
    ADSR filterEnv { false };
    ADSR ampEnv { true };
    double voiceVolume = 0.0;
    double glide = 0.0;
    double coarse = 0.0;
    double fine = 0.0;
    double oscEnvAmount = 0.0;
    double pulseWidth = 0.0;
    double noiseMix = 0.0;
    double cutoff = 0.0;
    double filterEnvAmount = 0.0;
    double keyTrack = 0.0;
    double oscModAmount = 0.0;
    double ampVelocity = 0.0;
    bool lfoToOsc = false;
    bool lfoToPw = false;
    bool lfoToFilter = false;
    bool oscEnvInvert = false;
    bool filterEnvInvert = false;
    // Where the first glide of a new voice starts: middle C.
    static constexpr double kRestingPitch = 60 * 128.0;
    double currentPitch = kRestingPitch;
    double detune = 0.0;
    double glideStep = 0.0;
    double keyOctave = 0.0;
    double cutoffPitch = 0.0;
    double filterFmDepth = 0.0;
    double velocityFactor = 0.0;
    double ampGain = 1.0;
    int note = 0;
    int order = 0;
    int playedNote = 0;
    int targetPitch = 0;
    std::uint8_t track = 0;
    // Active (envelopes running) and sounding (amplifier open), kept where
    // the instrument scans them, or here for a voice on its own.
    void setStatus(bool active, bool sounding)
    {
        *status = static_cast<std::uint8_t>((active ? kActive : 0) | (sounding ? kSounding : 0));
    }
    std::uint8_t ownStatus = 0;
    std::uint8_t* status = &ownStatus;
    bool gate = false;
    bool sustained = false;

    // Not a voice parameter: where the track's tune is read, and the last
    // oscillator pitch (for the filter FM depth and for tests).
    const std::atomic<double>* trackTune = nullptr;
    double oscillatorPitch = 0.0;
};

#include "synth/synth.h"

// The per-sample work on a set of parts that render() keeps in local copies:
// a voice's members stay in memory between samples, and each sample's state
// would travel through a store and a load on the filter's feedback loop.
struct Voice::Parts
{
    VCO vco;
    VCF vcf;
    ADSR ampEnv;
    double noiseMix;
    double cutoffPitch;
    double filterFmDepth;
    double ampGain;

    explicit Parts(const Voice& v)
        : vco(v.vco), vcf(v.vcf), ampEnv(v.ampEnv), noiseMix(v.noiseMix), cutoffPitch(v.cutoffPitch),
          filterFmDepth(v.filterFmDepth), ampGain(v.ampGain)
    {
    }

    void storeInto(Voice& v) const
    {
        v.vco = vco;
        v.vcf = vcf;
        v.ampEnv = ampEnv;
    }

    VELMORA_HOT double step(double noise)
    {
        double s = vco.process();
        if (noiseMix > 0.0)
            s = s * (1.0 - noiseMix) + noise * noiseMix;

        const double y = filterFmDepth > 0.0
                             ? vcf.process(s, cutoffPitch + filterFmDepth * vco.getTriangleSample(), true)
                             : vcf.process(s, cutoffPitch);
        ampEnv.update();
        return y * ampEnv.getLevel() * ampGain;
    }
};

inline double Voice::process()
{
    if (!isSounding())
        return 0.0;
    Parts parts(*this);
    const double y = parts.step(owner->getNoise());
    parts.storeInto(*this);
    return y;
}

inline void Voice::render(const double* __restrict noise, int n, double* __restrict out)
{
    renderInline(noise, n, out);
}

VELMORA_HOT void Voice::renderInline(const double* __restrict noise, int n, double* __restrict out)
{
    Parts v(*this);
    for (int i = 0; i < n; ++i)
        out[i] = v.step(noise[i]);
    v.storeInto(*this);
}

inline void Voice::render4(Voice* v[4], const double* __restrict noise, int n,
                           double* __restrict out0, double* __restrict out1,
                           double* __restrict out2, double* __restrict out3)
{
    Parts a(*v[0]);
    Parts b(*v[1]);
    Parts c(*v[2]);
    Parts d(*v[3]);
    for (int i = 0; i < n; ++i)
    {
        const double x = noise[i];
        out0[i] = a.step(x);
        out1[i] = b.step(x);
        out2[i] = c.step(x);
        out3[i] = d.step(x);
    }
    a.storeInto(*v[0]);
    b.storeInto(*v[1]);
    c.storeInto(*v[2]);
    d.storeInto(*v[3]);
}
