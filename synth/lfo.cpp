#include "synth/lfo.h"

#include <algorithm>
#include <cmath>

namespace
{
// Anchor N at the codes 0x00, 0x10, ... 0xF0; the rate is 1 / N.
constexpr double kTriangleN[16] = { 12000, 4700, 3160, 1230, 820, 600, 410, 380,
                                    330,   320,  280,  230,  210, 200, 190, 150 };
constexpr double kRectangleN[16] = { 1200, 1100, 890, 780, 670, 560, 470, 390,
                                     300,  270,  210, 170, 130, 100, 75,  50 };
} // namespace

void LFO::setSampleRate(double rate)
{
    updateRate = rate;
    rateFactor = 2600.0 / rate;
}

double LFO::getRate(std::uint8_t code) const
{
    const double* anchors = shape ? kRectangleN : kTriangleN;
    const int hi = code / 16;
    const int lo = code % 16;
    const double anchor = 1.0 / anchors[hi];
    // Codes above 0xF0 keep the 0xF0 rate: the curve has no anchor above it.
    if (lo == 0 || hi == 15)
        return anchor;
    return anchor + (1.0 / anchors[hi + 1] - anchor) * lo / 16.0;
}

void LFO::update()
{
    const double wheel = modWheel != nullptr ? *modWheel : 0.0;
    const double m = std::min(wheelDepth * wheel + baseAmount, 1.0);
    increment = getRate(rateCode) * rateFactor;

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
