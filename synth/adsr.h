#pragma once

// Envelope generator: attack, decay, sustain, release with segment times as
// 8-bit codes read through a 16-point timing curve. The oscillator and filter
// envelopes step once per control tick; the amplifier type steps once per
// sample, runs 1.8 times faster and ends its release in a steep tail.

#include <cstdint>

class ADSR
{
public:
    enum State { kIdle = 0, kAttack, kDecay, kRelease, kTail };

    explicit ADSR(bool amplifierType = false)
        : amplifier(amplifierType), rateFactor(amplifierType ? 1.8 : 1.0)
    {
    }

    // Updates per second: 1000 for the tick-rate envelopes, the audio rate
    // for the amplifier envelope.
    void setSampleRate(double updateRate);

    void start(bool retrigger);
    void stop();
    void reset();
    inline void update();

    bool isOn() const { return state != kIdle; }
    double getLevel() const { return level; }
    int getState() const { return state; }

    void setAttack(std::uint8_t code);
    void setDecay(std::uint8_t code);
    void setRelease(std::uint8_t code);
    void setSustain(double value) { sustain = value; }

    // Rate of a time code in 1/ms.
    static double getTiming(std::uint8_t code) { return timingTable()[code]; }

private:
    static const double* timingTable();

    void goIdle()
    {
        state = kIdle;
        done = true;
        level = 0.0;
        remaining = 0.0;
        step = 0.0;
    }

    double level = 0.0;
    std::uint8_t attackCode = 0;
    std::uint8_t decayCode = 0;
    std::uint8_t releaseCode = 0;
    double sustain = 0.0;
    int state = kIdle;
    bool amplifier = false;
    bool done = true;
    double rateFactor = 1.0;
    double remaining = 0.0;
    double step = 0.0;
};

inline void ADSR::update()
{
    if (state == kIdle)
        return;

    bool running = false;
    if (!done)
    {
        remaining -= step;
        if (remaining < 0.0)
            done = true;
        else
            running = true;
    }

    switch (state)
    {
    case kAttack:
        if (running)
        {
            level = 1.0 - remaining;
        }
        else
        {
            level = 1.0;
            state = kDecay;
            remaining = 1.0;
            step = getTiming(decayCode) * rateFactor;
            done = false;
        }
        break;
    case kDecay:
        if (sustain > remaining)
        {
            done = true;
            level = sustain;
        }
        else
        {
            level = remaining;
        }
        break;
    case kRelease:
        if (amplifier && level < 0.1)
        {
            state = kTail;
            remaining = level * 10.0;
            step = getTiming(releaseCode) * rateFactor;
            done = false;
        }
        else if (running)
        {
            level = remaining;
        }
        else
        {
            goIdle();
        }
        break;
    case kTail:
        if (running)
        {
            const double r2 = remaining * remaining;
            const double r4 = r2 * r2;
            level = 0.1 * (r4 * r4);
        }
        else
        {
            goIdle();
        }
        break;
    default:
        break;
    }
}
