#include "synth/adsr.h"

namespace
{
// Segment times in ms at the codes 0x00, 0x10, ... 0xF0.
constexpr double kAnchorMs[16] = { 1,    60,   180,  340,  440,  720,  1060, 1260,
                                   1400, 1680, 2240, 3000, 4800, 6760, 8120, 16800 };

struct TimingTable
{
    double rate[256];

    TimingTable()
    {
        for (int code = 0; code < 256; ++code)
        {
            const int hi = code / 16;
            const int lo = code % 16;
            const double anchor = 1.0 / kAnchorMs[hi];
            // Above 0xF0 the curve has no further anchor: those codes keep the
            // 0xF0 rate, as 0xFF does.
            if (lo == 0 || hi == 15)
                rate[code] = anchor;
            else
                rate[code] = anchor + (1.0 / kAnchorMs[hi + 1] - anchor) * lo / 16.0;
        }
    }
};
} // namespace

const double* ADSR::timingTable()
{
    static const TimingTable table;
    return table.rate;
}

void ADSR::setSampleRate(double updateRate)
{
    rateFactor = (amplifier ? 1800.0 : 1000.0) / updateRate;
}

void ADSR::start(bool retrigger)
{
    if (!retrigger)
        return;
    state = kAttack;
    remaining = 1.0 - level;
    step = getTiming(attackCode) * rateFactor;
    done = false;
}

void ADSR::stop()
{
    if (level > 0.0)
    {
        state = kRelease;
        remaining = level;
        step = getTiming(releaseCode) * rateFactor;
        done = false;
    }
    else
    {
        goIdle();
    }
}

void ADSR::reset()
{
    goIdle();
}

void ADSR::setAttack(std::uint8_t code)
{
    attackCode = code;
    if (state == kAttack)
        step = getTiming(code) * rateFactor;
}

void ADSR::setDecay(std::uint8_t code)
{
    decayCode = code;
    if (state == kDecay)
        step = getTiming(code) * rateFactor;
}

void ADSR::setRelease(std::uint8_t code)
{
    releaseCode = code;
    if (state == kRelease || state == kTail)
        step = getTiming(code) * rateFactor;
}
