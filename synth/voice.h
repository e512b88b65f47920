#pragma once

// One sounding note. The processing loop runs update() at every control tick
// and process() for every output sample while the voice is sounding.
// Oscillator, filter and envelopes join this class with the synthesis work;
// until then a voice never starts sounding and renders silence.

#include <cstdint>

class Synth;

class Voice
{
public:
    Voice();

    // Links to the instrument and to the track the voice plays for.
    void bind(const Synth* owner, int track, const double* lfoOutputs, const double* pitchBend);
    int getTrack() const { return track; }
    const double* getLfoSource() const { return lfo; }
    const double* getPitchBendSource() const { return pitchBend; }

    void setSampleRate(double rate);
    double getSampleRate() const { return sampleRate; }

    void fullStop();
    void update();

    bool isSounding() const { return sounding; }
    double process() { return 0.0; }

private:
    double sampleRate = 1.0;
    const double* pitchBend = nullptr;
    const Synth* owner = nullptr;
    const double* lfo = nullptr;
    std::uint8_t track = 0;
    bool active = false;
    bool sounding = false;
};
