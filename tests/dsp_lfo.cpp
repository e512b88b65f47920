#include "synth/lfo.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
LFO makeLfo(bool rectangle, int code, double amount)
{
    LFO lfo;
    lfo.setSampleRate(1000.0);
    lfo.setShape(rectangle);
    lfo.setRateCode(static_cast<std::uint8_t>(code));
    lfo.setBaseAmount(amount);
    return lfo;
}

// Updates between two rising edges of output 0.
int period(LFO& lfo)
{
    double last = 0.0;
    int firstRise = -1;
    for (int n = 0; n < 100000; ++n)
    {
        lfo.update();
        const double now = lfo.getOutputs()[0];
        if (n > 0 && last <= 0.0 && now > 0.0)
        {
            if (firstRise >= 0)
                return n - firstRise;
            firstRise = n;
        }
        last = now;
    }
    return -1;
}
} // namespace

TEST(Lfo, NoAmountGivesNoOutput)
{
    for (bool rectangle : { false, true })
    {
        LFO lfo = makeLfo(rectangle, 0xF0, 0.0);
        for (int n = 0; n < 1000; ++n)
        {
            lfo.update();
            ASSERT_EQ(lfo.getOutputs()[0], 0.0);
            ASSERT_EQ(lfo.getOutputs()[1], 0.0);
        }
    }
}

TEST(Lfo, AmountAndWheelAreLimitedToOne)
{
    const double wheel = 1.0;
    LFO lfo = makeLfo(true, 0x00, 0.8);
    lfo.setWheelDepth(1.0);
    lfo.setModWheelSource(&wheel);
    lfo.update();
    EXPECT_EQ(lfo.getOutputs()[0], 1.0) << "first half-cycle is high";
}

TEST(Lfo, RectangleIsUnipolarTriangleIsSymmetric)
{
    LFO rect = makeLfo(true, 0x80, 0.6);
    LFO tri = makeLfo(false, 0x80, 1.0);
    double triMin = 1.0, triMax = -1.0;
    for (int n = 0; n < 5000; ++n)
    {
        rect.update();
        const double r = rect.getOutputs()[0];
        ASSERT_TRUE(r == 0.0 || r == 0.6) << r;
        ASSERT_EQ(rect.getOutputs()[1], r);

        tri.update();
        triMin = std::min(triMin, tri.getOutputs()[0]);
        triMax = std::max(triMax, tri.getOutputs()[0]);
        ASSERT_DOUBLE_EQ(tri.getOutputs()[1], tri.getOutputs()[0] * 0.5);
    }
    EXPECT_NEAR(triMin, -0.5, 0.01);
    EXPECT_NEAR(triMax, 0.5, 0.01);
}

struct PeriodCase
{
    bool rectangle;
    int code;
    double ticks;
};

class LfoPeriod : public ::testing::TestWithParam<PeriodCase>
{
};

TEST_P(LfoPeriod, FollowsTheRateCurve)
{
    LFO lfo = makeLfo(GetParam().rectangle, GetParam().code, 1.0);
    EXPECT_NEAR(period(lfo), GetParam().ticks, GetParam().ticks * 0.01 + 1.0);
}

INSTANTIATE_TEST_SUITE_P(Codes, LfoPeriod,
                         ::testing::Values(PeriodCase { false, 0x00, 12000 / 1.3 },
                                           PeriodCase { true, 0xF0, 50 / 1.3 },
                                           PeriodCase { true, 0xFF, 50 / 1.3 },
                                           PeriodCase { true, 0xF7, 50 / 1.3 },
                                           PeriodCase { false, 0x88,
                                                        2.0 / (2.6 * (1.0 / 330 + 1.0 / 320) / 2) }));

TEST(Lfo, ShapeAndRateChangesKeepThePhase)
{
    LFO lfo = makeLfo(false, 0x40, 1.0);
    for (int n = 0; n < 123; ++n)
        lfo.update();
    const double phase = lfo.getPhase();
    lfo.setShape(true);
    lfo.setRateCode(0xF0);
    EXPECT_EQ(lfo.getPhase(), phase);
    lfo.update();
    EXPECT_EQ(lfo.getOutputs()[0], phase < 0.0 ? 1.0 : 0.0);
}
