#include "synth/lfo.h"

#include <algorithm>
#include <cmath>

namespace
{
// Per shape, the rate at the codes 0x00, 0x10, ... 0xF0 is 1 / N; a cycle
// then lasts N / 1.3 updates at the control rate.
constexpr double kTriangleN[16] = { 12000, 4700, 3160, 1230, 820, 600, 410, 380,
                                    330,   320,  280,  230,  210, 200, 190, 150 };
constexpr double kRectangleN[16] = { 1200, 1100, 890, 780, 670, 560, 470, 390,
                                     300,  270,  210, 170, 130, 100, 75,  50 };

struct RateTable
{
    double rate[256] {};
};

// Linear in rate between anchors, not in period.
constexpr RateTable makeRates(const double (&anchorN)[16])
{
    RateTable table;
    for (int code = 0; code < 256; ++code)
    {
        const int hi = code / 16;
        const int lo = code % 16;
        const double anchor = 1.0 / anchorN[hi];
        // Nothing lies above 0xF0 to interpolate towards, so 0xF1..0xFF all
        // keep the 0xF0 rate (0xFF is defined so; the others follow it).
        if (lo == 0 || hi == 15)
            table.rate[code] = anchor;
        else
            table.rate[code] = anchor + (1.0 / anchorN[hi + 1] - anchor) * lo / 16.0;
    }
    return table;
}

constexpr RateTable kTriangleRates = makeRates(kTriangleN);
constexpr RateTable kRectangleRates = makeRates(kRectangleN);

// Rate factor per update per second: 2.6 at 1000 updates per second.
constexpr double kRateBase = 2600.0;
} // namespace

void LFO::setSampleRate(double rate)
{
    if (!(rate > 0.0))
        return;
    catchUp();
    updateRate = rate;
    rateFactor = kRateBase / rate;
}

double LFO::getRate(std::uint8_t code) const
{
    return (shape ? kRectangleRates : kTriangleRates).rate[code];
}

void LFO::setPhaseAt(std::int64_t updates)
{
    skipped = 0;
    const double cycles = getRate(rateCode) * rateFactor * static_cast<double>(updates);
    phase = -1.0 + std::fmod(cycles, 2.0);
    if (phase >= 1.0)
        phase -= 2.0;
}

void LFO::stepPhase(std::int64_t steps)
{
    // As update() steps it, once per update; a longer silence than the exact
    // limit in one step.
    const double step = getRate(rateCode) * rateFactor;
    if (steps <= kExactSkips)
    {
        for (std::int64_t k = 0; k < steps; ++k)
        {
            phase += step;
            if (phase >= 1.0)
                phase -= 2.0;
        }
        return;
    }
    phase = -1.0 + std::fmod(phase + 1.0 + step * static_cast<double>(steps), 2.0);
    if (phase >= 1.0)
        phase -= 2.0;
}

void LFO::catchUp()
{
    if (skipped == 0)
        return;
    // All but the last skipped update move only the phase; the last one is
    // taken in full for its outputs.
    skipped -= 1;
    update();
}

void LFO::update()
{
    if (skipped > 0)
    {
        stepPhase(skipped);
        skipped = 0;
    }
    const double wheel = modWheel != nullptr ? *modWheel : 0.0;
    const double m = std::min(wheelDepth * wheel + baseAmount, 1.0);
    increment = getRate(rateCode) * rateFactor;

    // The outputs show the phase before this step, so the first cycle after
    // construction starts at its top (phase -1).
    if (shape)
    {
        outputs[0] = (phase < 0.0 ? 1.0 : 0.0) * m;
        outputs[1] = outputs[0];
    }
    else
    {
        outputs[0] = (std::abs(phase) - 0.5) * m;
        outputs[1] = outputs[0] * 0.5;
    }

    phase += increment;
    if (phase >= 1.0)
        phase -= 2.0;
}
