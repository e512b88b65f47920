/*
 * Checks the LFO only through its public setters, `update`, `skip`/`catchUp` and getters. Each
 * case builds an LFO with `makeLfo`, which sets the update rate, shape, rate code and base amount
 * in that order, then drives it one update at a time and reads `getOutputs` and `getPhase`. Rate
 * codes are checked against two sixteen-entry anchor tables, one per shape, with interpolation
 * between anchors. The amount is checked as base plus wheel times depth, limited to one. Later
 * cases check that a shape or rate change continues the phase, and that skipped updates caught up
 * later match stepping every time.
 */
#include "synth/lfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The expected periods assume this update rate: with rate 1/N, a cycle of 2 / (2.6 / N) updates is
// N / 1.3, so N = 50 gives about 38.5 updates.
constexpr double kTickRate = 1000.0;
// Values passed to `setShape`: false selects the triangle, true the rectangle.
constexpr bool kTriangle = false;
constexpr bool kRectangle = true;

LFO makeLfo(bool rectangle, int code, double amount, double updateRate = kTickRate)
{
    LFO lfo;
    lfo.setSampleRate(updateRate);
    lfo.setShape(rectangle);
    lfo.setRateCode(static_cast<std::uint8_t>(code));
    lfo.setBaseAmount(amount);
    return lfo;
}

// Mean number of updates between rising crossings of output 0 through the
// middle of its range, over `cycles` cycles.
double measurePeriod(LFO& lfo, int cycles)
{
    // The threshold assumes an amount of 1, as every caller sets. The rectangle then steps between
    // 0 and 1, and the triangle swings between -0.5 and 0.5.
    const double middle = lfo.getShape() ? 0.5 : 0.0;
    double previous = 0.0;
    // Timing starts at the first rising crossing, so the partial cycle before it is not counted.
    int first = -1;
    int rises = 0;
    for (int n = 0; n < 10000000; ++n)
    {
        lfo.update();
        const double now = lfo.getOutputs()[0];
        // Skipping update 0 matters: the rectangle starts high, and comparing that with the
        // initial `previous` of 0 would count a false rise.
        if (n > 0 && previous < middle && now >= middle)
        {
            if (first < 0)
                first = n;
            else if (++rises == cycles)
                return static_cast<double>(n - first) / cycles;
        }
        previous = now;
    }
    // Returned when fewer than cycles + 1 rises occur, which makes the caller's EXPECT_NEAR fail.
    return -1.0;
}
} // namespace

// ---------------------------------------------------------------------------
// Rate curves

TEST(LfoRate, PassesThroughTheSixteenAnchorsOfEachShapeAndNeverSlowsDown)
{
    // Code hi * 16 must give exactly 1 / N[hi]; for example, code 0x80 gives 1/330 for the
    // triangle and 1/300 for the rectangle.
    const double triangleN[16] = { 12000, 4700, 3160, 1230, 820, 600, 410, 380,
                                   330,   320,  280,  230,  210, 200, 190, 150 };
    const double rectangleN[16] = { 1200, 1100, 890, 780, 670, 560, 470, 390,
                                    300,  270,  210, 170, 130, 100, 75,  50 };
    for (bool rectangle : { kTriangle, kRectangle })
    {
        LFO lfo;
        lfo.setShape(rectangle);
        const double* anchorN = rectangle ? rectangleN : triangleN;
        for (int hi = 0; hi < 16; ++hi)
            EXPECT_DOUBLE_EQ(lfo.getRate(static_cast<std::uint8_t>(hi * 16)), 1.0 / anchorN[hi])
                << (rectangle ? "rectangle" : "triangle") << " code " << hi * 16;
        // Every neighbouring pair of the 256 codes is compared, which also covers the codes
        // between anchors and above 0xF0.
        for (int code = 1; code < 256; ++code)
            EXPECT_GE(lfo.getRate(static_cast<std::uint8_t>(code)),
                      lfo.getRate(static_cast<std::uint8_t>(code - 1)))
                << (rectangle ? "rectangle" : "triangle") << " code " << code;
    }
}

struct PeriodCase
{
    bool rectangle;
    int code;
    double updateRate;
    // Expected mean number of updates per cycle, compared within 0.11.
    double updates; // one cycle
};

class LfoPeriod : public ::testing::TestWithParam<PeriodCase>
{
};

TEST_P(LfoPeriod, FollowsTheRateCurve)
{
    const PeriodCase& c = GetParam();
    LFO lfo = makeLfo(c.rectangle, c.code, 1.0, c.updateRate);
    // The span between crossings is a whole number of updates, so over 10 cycles one update of
    // rounding costs 0.1 in the mean.
    EXPECT_NEAR(measurePeriod(lfo, 10), c.updates, 0.11);
}

// A cycle is 2 / (rate x 2600 / update rate) updates: N / 1.3 at the tick rate.
INSTANTIATE_TEST_SUITE_P(
    Codes, LfoPeriod,
    ::testing::Values(
        PeriodCase { kTriangle, 0x00, kTickRate, 12000 / 1.3 },
        PeriodCase { kRectangle, 0xF0, kTickRate, 50 / 1.3 },
        PeriodCase { kRectangle, 0x00, kTickRate, 1200 / 1.3 },
        PeriodCase { kTriangle, 0x88, kTickRate, 2 / (2.6 * (1.0 / 330 + 1.0 / 320) / 2) },
        PeriodCase { kRectangle, 0x3C, kTickRate,
                     2 / (2.6 * (1.0 / 780 + (1.0 / 670 - 1.0 / 780) * 12 / 16)) },
        PeriodCase { kTriangle, 0xFF, kTickRate, 150 / 1.3 },
        // No anchor above 0xF0: these keep its rate.
        PeriodCase { kRectangle, 0xF8, kTickRate, 50 / 1.3 },
        PeriodCase { kTriangle, 0x40, 500.0, 820 / 2.6 }));

// ---------------------------------------------------------------------------
// Amount

TEST(Lfo, NoAmountWithTheWheelDownGivesNoOutputAtAnyRate)
{
    // A zero wheel times depth 1 plus a zero base gives amount 0. The codes cover the lowest
    // anchor, a middle one, the highest, and one above it.
    const double wheel = 0.0;
    for (bool rectangle : { kTriangle, kRectangle })
        for (int code : { 0x00, 0x80, 0xF0, 0xFF })
        {
            LFO lfo = makeLfo(rectangle, code, 0.0);
            lfo.setWheelDepth(1.0);
            lfo.setModWheelSource(&wheel);
            for (int n = 0; n < 2000; ++n)
            {
                lfo.update();
                ASSERT_EQ(lfo.getOutputs()[0], 0.0) << "code " << code << " update " << n;
                ASSERT_EQ(lfo.getOutputs()[1], 0.0) << "code " << code << " update " << n;
            }
        }
}

struct AmountCase
{
    double base;
    double depth;
    // With NaN the test never calls `setModWheelSource`, so only the base counts. The last case
    // expects 0.6.
    double wheel; // NaN: no wheel linked
    // Expected min(1, base + wheel x depth): 0.4 + 0.6 x 0.5 = 0.7, and 0.9 + 0.3 x 0.5 = 1.05
    // gives 1.0.
    double amount;
};

class LfoAmount : public ::testing::TestWithParam<AmountCase>
{
};

// Both shapes start at the top of their cycle, so the first outputs show the
// amount: the rectangle's full height, the triangle's half.
TEST_P(LfoAmount, IsBasePlusWheelTimesDepthLimitedToOne)
{
    const AmountCase& c = GetParam();
    for (bool rectangle : { kTriangle, kRectangle })
    {
        LFO lfo = makeLfo(rectangle, 0x80, c.base);
        lfo.setWheelDepth(c.depth);
        if (!std::isnan(c.wheel))
            lfo.setModWheelSource(&c.wheel);
        lfo.update();
        // The triangle spans plus or minus half the amount, so its starting top is 0.5 x amount.
        const double top = rectangle ? c.amount : 0.5 * c.amount;
        EXPECT_DOUBLE_EQ(lfo.getOutputs()[0], top) << (rectangle ? "rectangle" : "triangle");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, LfoAmount,
    ::testing::Values(AmountCase { 0.4, 0.5, 0.6, 0.7 }, AmountCase { 0.0, 1.0, 0.25, 0.25 },
                      AmountCase { 0.8, 1.0, 1.0, 1.0 }, AmountCase { 0.9, 0.5, 0.3, 1.0 },
                      AmountCase { 1.0, 0.0, 1.0, 1.0 },
                      AmountCase { 0.6, 1.0, std::numeric_limits<double>::quiet_NaN(), 0.6 }));

TEST(Lfo, ReadsTheWheelAtEveryUpdate)
{
    double wheel = 1.0;
    // At code 0x00 a rectangle cycle is about 923 updates, so both updates fall in the high half.
    // The first gives 0.2 + 1 x 0.5 = 0.7 and the second 0.2 + 0.
    LFO lfo = makeLfo(kRectangle, 0x00, 0.2);
    lfo.setWheelDepth(0.5);
    lfo.setModWheelSource(&wheel);
    lfo.update();
    EXPECT_DOUBLE_EQ(lfo.getOutputs()[0], 0.7);
    wheel = 0.0;
    lfo.update();
    EXPECT_DOUBLE_EQ(lfo.getOutputs()[0], 0.2);
}

// ---------------------------------------------------------------------------
// Shapes

TEST(Lfo, RectangleIsZeroOrTheAmountStartingHigh)
{
    const double amount = 0.6;
    LFO lfo = makeLfo(kRectangle, 0xF0, amount);
    // Code 0xF0 gives about 38.5 updates per cycle, so the opening high run should last about 19
    // updates.
    const double cycle = 50 / 1.3;
    int firstHigh = 0;
    bool stillFirst = true;
    for (int n = 0; n < 1000; ++n)
    {
        lfo.update();
        const double out = lfo.getOutputs()[0];
        ASSERT_TRUE(out == 0.0 || out == amount) << out;
        // For the rectangle output 1 equals output 0, unlike the triangle, where it is half.
        ASSERT_EQ(lfo.getOutputs()[1], out);
        // Only the opening high run is counted; after the first low output `stillFirst` stays
        // false.
        if (stillFirst && out == amount)
            ++firstHigh;
        else
            stillFirst = false;
    }
    EXPECT_NEAR(firstHigh, cycle / 2, 1.0);
}

TEST(Lfo, TriangleIsSymmetricAroundZeroAndOutputOneIsHalf)
{
    LFO lfo = makeLfo(kTriangle, 0x80, 1.0);
    // Anchor N = 330 at code 0x80 gives 330 / 1.3 updates per cycle; 100 cycles is 25384 updates.
    const int updates = static_cast<int>(100 * 330 / 1.3); // 100 cycles
    double low = 1.0, high = -1.0, sum = 0.0;
    for (int n = 0; n < updates; ++n)
    {
        lfo.update();
        const double out = lfo.getOutputs()[0];
        if (n == 0)
        {
            EXPECT_EQ(out, 0.5) << "starts at the top";
        }
        // Output 1 must be exactly half of output 0 at every update, not just near it.
        ASSERT_EQ(lfo.getOutputs()[1], out * 0.5);
        // The phase must stay in [-1, 1) throughout.
        ASSERT_GE(lfo.getPhase(), -1.0);
        ASSERT_LT(lfo.getPhase(), 1.0);
        low = std::min(low, out);
        high = std::max(high, out);
        sum += out;
    }
    // Each update moves the phase by 2.6 / 330, about 0.0079. The sampled extremes can miss the
    // true peaks by half of that.
    const double halfStep = 2.6 / 330 / 2;
    EXPECT_NEAR(low, -0.5, halfStep);
    EXPECT_NEAR(high, 0.5, halfStep);
    EXPECT_NEAR(sum / updates, 0.0, 0.005);
}

// Each change shows at the next update: the output is read at the phase
// reached so far, and the phase moves on by one step of the new rate.
TEST(Lfo, ShapeAndRateChangesContinueThePhase)
{
    LFO lfo = makeLfo(kTriangle, 0x40, 1.0);
    for (int n = 0; n < 500; ++n)
        lfo.update();
    // The phase wraps within [-1, 1), so a negative difference means it crossed the wrap and is
    // corrected by adding 2.
    const auto movedFrom = [&lfo](double before) {
        const double moved = lfo.getPhase() - before;
        return moved < 0.0 ? moved + 2.0 : moved;
    };

    double before = lfo.getPhase();
    lfo.setShape(kRectangle);
    lfo.update();
    // The rectangle, at amount 1, is 1 for a negative phase and 0 otherwise. It is read at the
    // phase before this update's step.
    EXPECT_EQ(lfo.getOutputs()[0], before < 0.0 ? 1.0 : 0.0);
    // The rectangle anchor at 0x40 is 670, so one step at the tick rate is 2.6 / 670.
    EXPECT_NEAR(movedFrom(before), 2.6 / 670, 1e-12);

    before = lfo.getPhase();
    lfo.setShape(kTriangle);
    lfo.setRateCode(0xF0);
    lfo.update();
    // The triangle output is |phase| - 0.5, taken from the phase before the step at the new rate.
    // That rate is anchor 150 at code 0xF0.
    EXPECT_EQ(lfo.getOutputs()[0], std::abs(before) - 0.5);
    EXPECT_NEAR(movedFrom(before), 2.6 / 150, 1e-12);
}

TEST(Lfo, IgnoresAnUpdateRateThatIsNotPositive)
{
    LFO lfo = makeLfo(kRectangle, 0xF0, 1.0);
    // Zero, negative and NaN rates must all leave the rate at 1000 and the period at 50 / 1.3.
    lfo.setSampleRate(0.0);
    lfo.setSampleRate(-44100.0);
    lfo.setSampleRate(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(lfo.getSampleRate(), kTickRate);
    EXPECT_NEAR(measurePeriod(lfo, 10), 50 / 1.3, 0.11);
}

TEST(Lfo, SkippedUpdatesCaughtUpGiveWhatUpdatingEveryTimeGives)
{
    // Silences of a few ticks up to the longest exact catch-up, with the
    // rate, the shape and the amount changed while updates wait.
    for (const std::int64_t silence : { std::int64_t(1), std::int64_t(7), std::int64_t(1000), LFO::kExactSkips })
    {
        // Both LFOs get the same setter calls after each silence. The lazy one only records
        // skipped ticks and is brought up to date by `catchUp` at the end. Its phase and outputs
        // must then match the stepped one exactly.
        LFO stepped = makeLfo(kTriangle, 0xA3, 0.8);
        LFO lazy = makeLfo(kTriangle, 0xA3, 0.8);
        for (int n = 0; n < 3; ++n)
        {
            for (std::int64_t k = 0; k < silence; ++k)
            {
                stepped.update();
                lazy.skip();
            }
            stepped.setRateCode(static_cast<std::uint8_t>(0x40 + 0x30 * n));
            lazy.setRateCode(static_cast<std::uint8_t>(0x40 + 0x30 * n));
            stepped.setShape(n == 1);
            lazy.setShape(n == 1);
            stepped.setBaseAmount(0.3 * n);
            lazy.setBaseAmount(0.3 * n);
        }
        stepped.update();
        lazy.skip();
        lazy.catchUp();
        EXPECT_EQ(lazy.getPhase(), stepped.getPhase()) << silence;
        EXPECT_EQ(lazy.getOutputs()[0], stepped.getOutputs()[0]) << silence;
        EXPECT_EQ(lazy.getOutputs()[1], stepped.getOutputs()[1]) << silence;
        // `catchUp` must leave no skipped ticks pending.
        EXPECT_EQ(lazy.getSkipped(), 0);
    }

    // Beyond that, an hour of silence costs one step and stays in range,
    // close to where stepping would have left it.
    LFO stepped = makeLfo(kTriangle, 0x80, 1.0);
    // An hour of ticks at 1000 per second is 3,600,000 skips.
    LFO lazy = makeLfo(kTriangle, 0x80, 1.0);
    for (int k = 0; k < 3600 * 1000; ++k)
    {
        stepped.update();
        lazy.skip();
    }
    lazy.catchUp();
    EXPECT_GE(lazy.getPhase(), -1.0);
    EXPECT_LT(lazy.getPhase(), 1.0);
    // Over that many steps the phase may differ slightly from stepping one update at a time, so
    // only 1e-6 is required.
    EXPECT_NEAR(lazy.getPhase(), stepped.getPhase(), 1e-6);
}
