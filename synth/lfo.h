#pragma once

// The per-track low-frequency oscillator, run at the control rate. Its two
// outputs (main and pulse-width) are read by every voice of the track.
// The waveforms and rate curves come with the modulation work; until then
// both outputs stay at rest.

class LFO
{
public:
    void setSampleRate(double rate) { sampleRate = rate; }
    double getSampleRate() const { return sampleRate; }

    // The track's mod wheel (0..1), read at every update.
    void setModWheelSource(const double* wheel) { modWheel = wheel; }

    void update();

    const double* getOutputs() const { return outputs; }

private:
    double sampleRate = 1000.0;
    const double* modWheel = nullptr;
    double outputs[2] = { 0.0, 0.0 };
};
