#pragma once

// Envelope generator: attack, decay, sustain and release, with segment times
// given as 8-bit codes read through a 16-point timing curve. Each segment is a
// linear ramp of a remaining value from which the level is derived. The
// oscillator and filter envelopes step once per control tick; the amplifier
// type steps once per sample, runs 1.8 times faster for the same code and
// ends its release in a steep tail below level 0.1.

#include "synth/hot.h"

#include <cstdint>

namespace adsr_detail
{
// Segment times in ms at the codes 0x00, 0x10, ... 0xF0.
constexpr double kAnchorMs[16] = { 1,    60,   180,  340,  440,  720,  1060, 1260,
                                   1400, 1680, 2240, 3000, 4800, 6760, 8120, 16800 };

struct TimingRates
{
    double perMs[256] {};
};

// Linear in rate between anchors, not in time.
constexpr TimingRates makeTimingRates()
{
    TimingRates table;
    for (int code = 0; code < 256; ++code)
    {
        const int hi = code / 16;
        const int lo = code % 16;
        const double anchor = 1.0 / kAnchorMs[hi];
        // Nothing lies above 0xF0 to interpolate towards, so 0xF1..0xFF all
        // keep the 0xF0 rate (0xFF is defined so; the others follow it).
        if (lo == 0 || hi == 15)
            table.perMs[code] = anchor;
        else
            table.perMs[code] = anchor + (1.0 / kAnchorMs[hi + 1] - anchor) * lo / 16.0;
    }
    return table;
}

// Built by the compiler: a rate lookup on the audio thread is one read.
inline constexpr TimingRates kTimingRates = makeTimingRates();
} // namespace adsr_detail

class ADSR
{
public:
    enum State { kIdle = 0, kAttack, kDecay, kRelease, kTail };

    explicit ADSR(bool amplifierType = false)
        : amplifier(amplifierType), rateFactor(amplifierType ? kAmplifierBase / 1000.0 : 1.0)
    {
    }

    // Updates per second: 1000 for the tick-rate envelopes, the audio rate
    // for the amplifier envelope. Rates that are not positive are ignored.
    void setSampleRate(double updateRate);

    // Enters the attack from the present level; a legato start (false)
    // leaves the envelope as it is.
    void start(bool retrigger);
    void stop();
    void reset() { goIdle(); }
    inline void update();

    bool isOn() const { return state != kIdle; }
    double getLevel() const { return level; }
    int getState() const { return state; }

    void setAttack(std::uint8_t code);
    void setDecay(std::uint8_t code);
    void setRelease(std::uint8_t code);
    // Read by the next decay update.
    void setSustain(double value) { sustain = value; }

    // Rate of a time code in 1/ms.
    static double getTiming(std::uint8_t code) { return adsr_detail::kTimingRates.perMs[code]; }

    // Renders voices in vector lanes with their state.
    friend class VoiceLanes;

private:
    // Updates per second at which a code's listed time is met exactly.
    static constexpr double kAmplifierBase = 1800.0;
    static constexpr double kTickBase = 1000.0;
    // Below this level the amplifier's release turns into the curved tail.
    static constexpr double kTailLevel = 0.1;

    double stepFor(std::uint8_t code) const { return getTiming(code) * rateFactor; }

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

VELMORA_HOT void ADSR::update()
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
            step = stepFor(decayCode);
            done = false;
        }
        break;
    case kDecay:
        // Once the ramp falls below the sustain it stops, and the level
        // follows the sustain value from then on.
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
        if (amplifier && level < kTailLevel)
        {
            // The level stays put for this update; the tail takes over next.
            state = kTail;
            remaining = level * 10.0;
            step = stepFor(releaseCode);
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
            level = kTailLevel * (r4 * r4);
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
