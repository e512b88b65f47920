// Our mathematical functions: as accurate as the C library where glibc is the
// reference, Annex F's results at zeros, infinities and NaNs, and the same
// bits on every platform.

#include "framework/portable_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ios>
#include <ostream>
#include <limits>
#include <random>
#include <string>

namespace
{
// Expected results in the edge table below; an expected NaN matches any NaN result, so which NaN
// this is does not matter.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The literal has more digits than a double keeps, so it rounds to the double nearest pi; the
// sampled ranges and the pinned sin and cos inputs are built from that double.
constexpr double kPi = 3.14159265358979323846;
// Each range case evaluates 4 edge points and then this many random ones, and all of them feed the
// results hash, so changing the count changes every pinned hash.
constexpr int kRandomPoints = 3000;

using Function = double (*)(double, double);

// Copies the object representation through memcpy, the defined way to read a double's bits; the
// tests compare these bits rather than values, so -0 and +0, or two results one ulp apart, always
// differ.
std::uint64_t bitsOf(double v)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Doubles as integers in the order of their values: neighbours differ by 1,
// and -0 meets +0.
std::int64_t ordered(double v)
{
    // Negative doubles have the sign bit set and so are negative as int64; subtracting them from
    // the minimum reverses their order. Example: -0 has bits 0x8000000000000000, the minimum
    // itself, and maps to 0 like +0, while -denorm_min maps to -1, just below both zeros.
    const auto bits = static_cast<std::int64_t>(bitsOf(v));
    return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
}

// Distance in representable doubles: 1.0 and the next double up are 1 apart, and -denorm_min and
// +denorm_min are 2 apart. Two NaNs count as equal whatever their bits; a NaN's bits lie beyond
// the infinities in the order, so a NaN is never 0 apart from a number.
std::uint64_t ulpsBetween(double a, double b)
{
    if (std::isnan(a) && std::isnan(b))
        return 0;
    // The two are ordered first and subtracted as unsigned, so even -inf against +inf, almost 2^64
    // steps apart, cannot overflow.
    const std::int64_t x = ordered(a), y = ordered(b);
    return x > y ? static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y)
                 : static_cast<std::uint64_t>(y) - static_cast<std::uint64_t>(x);
}

// Inputs uniform in [lo, hi], or with the exponent uniform over the binades
// 2^lo .. 2^hi and the mantissa uniform, for ranges that span magnitudes.
struct Range
{
    // Lower bound of a uniform range, or the first binade's exponent when binades is set.
    double lo;
    // Upper bound, or the last binade's exponent; inputs then reach up to just below 2^(hi+1).
    double hi;
    // Selects which meaning lo and hi have in Points::next and Points::edge.
    bool binades;
};

// With lo equal to hi every point is exactly lo, which the pow cases use to hold the base
// constant.
constexpr Range uniform(double lo, double hi)
{
    return { lo, hi, false };
}

// Exponents are stored as doubles in lo and hi; binades(-1074, -1) covers the subnormals and the
// normals below 1, positive only, since next always scales 1 + u.
constexpr Range binades(int first, int last)
{
    return { static_cast<double>(first), static_cast<double>(last), true };
}

// mt19937_64 is defined to the bit by the standard and the arithmetic below
// is exact, so the points are the same on every platform.
class Points
{
public:
    double next(const Range& range)
    {
        // The top 53 bits of one 64-bit draw, scaled by 2^-53, give u in [0, 1 - 2^-53] with no
        // rounding, each value equally likely.
        const double u = static_cast<double>(random() >> 11) * 0x1p-53;
        if (!range.binades)
            return range.lo + (range.hi - range.lo) * u;
        // Number of binades from lo to hi inclusive: binades(20, 1023) gives 1004.
        const auto count = static_cast<std::uint64_t>(range.hi - range.lo) + 1;
        // A second draw picks the binade, so a binades range uses two draws per point and a
        // uniform one only one. For exponent -1074 the branch below scales into the normals with
        // +64 first, so only the multiplication by 2^-64 rounds.
        const int exponent = static_cast<int>(range.lo) + static_cast<int>(random() % count);
        // ldexp rounds a subnormal result as the C library does; a
        // multiplication rounds it the same everywhere.
        if (exponent < -1022)
            return std::ldexp(1.0 + u, exponent + 64) * 0x1p-64;
        // Normal binades: 1 + u lies in [1, 2), so the result lies in [2^exponent, 2^(exponent+1))
        // and the scaling is exact.
        return std::ldexp(1.0 + u, exponent);
    }

    // The extreme inputs of a range: its bounds when uniform, else 2^lo and the largest double
    // below 2^(hi+1). Example: binades(20, 1023) has the high edge (2 - 2^-52) * 2^1023, the
    // largest finite double, and binades(-1074, ...) has the low edge denorm_min.
    static double edge(const Range& range, bool high)
    {
        if (!range.binades)
            return high ? range.hi : range.lo;
        return high ? std::ldexp(2.0 - 0x1p-52, static_cast<int>(range.hi))
                    : std::ldexp(1.0, static_cast<int>(range.lo));
    }

private:
    // Default-seeded, so each test case builds a fresh Points and draws the same sequence
    // regardless of which other cases run.
    std::mt19937_64 random;
};

// One range test: our function and the C library's counterpart, the input ranges, the ulp bound
// checked only against glibc, and the pinned hash.
struct RangeCase
{
    // Used as the test name by CaseLabel, so it has to be a valid Google Test name and distinct
    // across cases.
    const char* label;
    Function ours;
    Function library;
    Range x;
    Range y; // for pow only
    // Largest allowed distance in ulps from the C library's result, checked only when built
    // against glibc.
    std::uint64_t maxUlps;
    // FNV-1a of our results' bits over the case's points: the same on every
    // platform. A deliberate change of a function changes it; print and pin.
    std::uint64_t resultsHash;
};

// Name generator passed to INSTANTIATE_TEST_SUITE_P, so results read
// Functions/PortableMathRange.MatchesTheCLibraryAndKeepsItsBits/SinTiny and the like.
std::string CaseLabel(const testing::TestParamInfo<RangeCase>& info)
{
    return info.param.label;
}

// Found by Google Test through argument-dependent lookup, so that a failing case prints as its
// label rather than as raw bytes.
void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << c.label;
}

// Capture-less lambdas converted to plain function pointers; the unnamed second parameter lets
// one-argument functions share pow's signature, and the range cases pass them kNone's 0 for it.
constexpr Function kSin = [](double x, double) { return pmath::sin(x); };
constexpr Function kCos = [](double x, double) { return pmath::cos(x); };
constexpr Function kExp2 = [](double x, double) { return pmath::exp2(x); };
constexpr Function kLog2 = [](double x, double) { return pmath::log2(x); };
constexpr Function kLog10 = [](double x, double) { return pmath::log10(x); };
constexpr Function kPow = [](double x, double y) { return pmath::pow(x, y); };
// The C library's versions under the same signature, the reference for the ulp check.
constexpr Function kStdSin = [](double x, double) { return std::sin(x); };
constexpr Function kStdCos = [](double x, double) { return std::cos(x); };
constexpr Function kStdExp2 = [](double x, double) { return std::exp2(x); };
constexpr Function kStdLog2 = [](double x, double) { return std::log2(x); };
constexpr Function kStdLog10 = [](double x, double) { return std::log10(x); };
constexpr Function kStdPow = [](double x, double y) { return std::pow(x, y); };

// The y range for the one-argument functions: every y is 0, edges included, yet next still makes
// one draw for it per point.
constexpr Range kNone = uniform(0.0, 0.0);

// Empty fixture; TEST_P needs a class to carry the RangeCase parameter.
class PortableMathRange : public testing::TestWithParam<RangeCase>
{
};

// glibc's functions are within 1 ulp of the exact values (log10 within 2), so
// ours, within 1 ulp, may differ by one step (two for log10). Other C
// libraries are no reference: MinGW's sin loses millions of ulps near its
// zeros, which is why we have our own. The results' hash holds everywhere.
TEST_P(PortableMathRange, MatchesTheCLibraryAndKeepsItsBits)
{
    const RangeCase& c = GetParam();
    Points points;
    // FNV-1a's 64-bit offset basis; below, each result's whole 64-bit pattern is xored in and
    // multiplied by the FNV prime modulo 2^64.
    std::uint64_t hash = 0xcbf29ce484222325u;
    std::uint64_t worst = 0;
    double worstX = 0.0, worstY = 0.0;
    // Indices 0 to 3 are the edge combinations: bit 0 picks x's low or high edge and bit 1 picks
    // y's, so i = 2 is (x low, y high). Edges draw nothing, so the random points that start at i =
    // 4 come out the same with or without them.
    for (int i = 0; i < 4 + kRandomPoints; ++i)
    {
        const double x = i < 4 ? Points::edge(c.x, (i & 1) != 0) : points.next(c.x);
        // The y draw comes after x's, so changing one case's y range, say from uniform to binades,
        // shifts its x points too and changes the pinned hash.
        const double y = i < 4 ? Points::edge(c.y, (i & 2) != 0) : points.next(c.y);
        // Each result is hashed on every platform, while the ulp check below only counts on glibc.
        const double result = c.ours(x, y);
        hash = (hash ^ bitsOf(result)) * 0x100000001b3u;
        const std::uint64_t ulps = ulpsBetween(result, c.library(x, y));
        // The strict comparison keeps the first point with the largest distance for the failure
        // message; if all points match, worst stays 0.
        if (ulps > worst)
        {
            worst = ulps;
            worstX = x;
            worstY = y;
        }
    }
#if defined(__GLIBC__)
    // Hex float output prints the inputs exactly, so a failing point can be fed back unchanged.
    EXPECT_LE(worst, c.maxUlps) << std::hexfloat << "at x = " << worstX << ", y = " << worstY;
#else
    (void)worstX;
    (void)worstY;
#endif
    // When a function changes on purpose, this message prints the new hash in hex, ready to pin in
    // the case table.
    EXPECT_EQ(hash, c.resultsHash) << std::hex << "results hash 0x" << hash;
}

// One test per RangeCase, named by its label. Binades ranges give positive inputs only, and a
// uniform range with lo equal to hi, as in PowDecibels, holds that argument constant.
INSTANTIATE_TEST_SUITE_P(
    Functions, PortableMathRange,
    testing::Values(
        // The vector's tables and the click's filter take angles in [0, 2pi].
        RangeCase { "SinQuarterTurn", kSin, kStdSin, uniform(-kPi / 4, kPi / 4), kNone, 1, 0xaff008a1f671160f },
        RangeCase { "SinTurns", kSin, kStdSin, uniform(-8 * kPi, 8 * kPi), kNone, 1, 0xa180ad6664f7c9de },
        RangeCase { "SinTo2Pow20", kSin, kStdSin, uniform(-0x1p20, 0x1p20), kNone, 1, 0xce731e3703822da8 },
        RangeCase { "SinTiny", kSin, kStdSin, binades(-1074, -1), kNone, 1, 0xcfaf9c6ec894f200 },
        RangeCase { "SinHuge", kSin, kStdSin, binades(20, 1023), kNone, 1, 0x30d9787beef8c8dc },
        RangeCase { "CosQuarterTurn", kCos, kStdCos, uniform(-kPi / 4, kPi / 4), kNone, 1, 0x28fce8c2e8308d3e },
        RangeCase { "CosTurns", kCos, kStdCos, uniform(-8 * kPi, 8 * kPi), kNone, 1, 0x53732dbbde490267 },
        RangeCase { "CosTo2Pow20", kCos, kStdCos, uniform(-0x1p20, 0x1p20), kNone, 1, 0x01d4434c1e3bb577 },
        RangeCase { "CosHuge", kCos, kStdCos, binades(20, 1023), kNone, 1, 0xc2f5e84f803fc3e8 },
        // Equal temperament and octaves.
        RangeCase { "Exp2Octave", kExp2, kStdExp2, uniform(-1.0, 1.0), kNone, 1, 0x03ba504f09d61763 },
        RangeCase { "Exp2Tiny", kExp2, kStdExp2, binades(-1074, -2), kNone, 1, 0x51180a35abb758e1 },
        RangeCase { "Exp2Normal", kExp2, kStdExp2, uniform(-1022.0, 1023.99), kNone, 1, 0x2dc19b0c941fb805 },
        RangeCase { "Exp2Subnormal", kExp2, kStdExp2, uniform(-1075.0, -1022.0), kNone, 1, 0xe0161c39e24ec5a8 },
        RangeCase { "Log2NearOne", kLog2, kStdLog2, uniform(0.99, 1.01), kNone, 1, 0x77dc9233fb278668 },
        RangeCase { "Log2Octave", kLog2, kStdLog2, uniform(0.5, 2.0), kNone, 1, 0x670a3de86584e830 },
        RangeCase { "Log2AllBinades", kLog2, kStdLog2, binades(-1074, 1023), kNone, 1, 0xe8bab3ad3956b052 },
        // Levels shown in dB.
        RangeCase { "Log10Levels", kLog10, kStdLog10, uniform(0.0, 16.0), kNone, 2, 0x4374e3032db943d6 },
        RangeCase { "Log10NearOne", kLog10, kStdLog10, uniform(0.99, 1.01), kNone, 2, 0xae590a19b3fbf97b },
        RangeCase { "Log10AllBinades", kLog10, kStdLog10, binades(-1074, 1023), kNone, 2, 0x6bb22fc75262b70e },
        // Parameter shapes, dB entries, half-octave steps; then wide ones.
        RangeCase { "PowShapes", kPow, kStdPow, uniform(0.0, 1.0), uniform(0.1, 10.0), 1, 0x002917ec7b1901fc },
        RangeCase { "PowDecibels", kPow, kStdPow, uniform(10.0, 10.0), uniform(-6.0, 6.0), 1, 0xdb3a4ea078b8969a },
        RangeCase { "PowHalfOctaves", kPow, kStdPow, uniform(1.41421356237309504, 1.41421356237309504),
                    uniform(0.0, 40.0), 1, 0xd787dfb9340e7e20 },
        RangeCase { "PowWide", kPow, kStdPow, binades(-10, 9), uniform(-100.0, 100.0), 1, 0x209e68714e63840f },
        RangeCase { "PowNearOne", kPow, kStdPow, uniform(0.999, 1.001), uniform(-1e5, 1e5), 1, 0x44c1eea21b2c3771 },
        RangeCase { "PowAllBinades", kPow, kStdPow, binades(-1074, 1023), uniform(-1.0, 1.0), 1, 0x097f017a1872297b }),
    CaseLabel);

// One Annex F case: the function, its inputs and the exact expected bits, with NaN meaning any
// NaN.
struct EdgeCase
{
    const char* what;
    Function f;
    // Every function receives y, but only pow reads it; the other cases leave it 0.
    double x;
    double y;
    double expected;
};

// C99 Annex F, signs of zeros included: any NaN stands for NaN.
TEST(PortableMath, FollowsAnnexFAtTheEdges)
{
    // The smallest positive subnormal, 2^-1074: exp2(-1074) and pow(2, -1074) must hit it exactly,
    // and pow(tiny, 0.5) must give 2^-537.
    const double tiny = std::numeric_limits<double>::denorm_min();
    const EdgeCase cases[] = {
        { "sin(+0)", kSin, 0.0, 0, 0.0 },
        { "sin(-0)", kSin, -0.0, 0, -0.0 },
        { "sin(-tiny)", kSin, -tiny, 0, -tiny },
        { "sin(inf)", kSin, kInf, 0, kNaN },
        { "sin(-inf)", kSin, -kInf, 0, kNaN },
        { "sin(nan)", kSin, kNaN, 0, kNaN },
        { "cos(-0)", kCos, -0.0, 0, 1.0 },
        { "cos(tiny)", kCos, tiny, 0, 1.0 },
        { "cos(inf)", kCos, kInf, 0, kNaN },
        { "cos(nan)", kCos, kNaN, 0, kNaN },
        { "exp2(-0)", kExp2, -0.0, 0, 1.0 },
        { "exp2(tiny)", kExp2, tiny, 0, 1.0 },
        { "exp2(10)", kExp2, 10.0, 0, 1024.0 },
        { "exp2(-1)", kExp2, -1.0, 0, 0.5 },
        { "exp2(1023)", kExp2, 1023.0, 0, 0x1p1023 },
        { "exp2(1024) overflows", kExp2, 1024.0, 0, kInf },
        { "exp2(-1022)", kExp2, -1022.0, 0, 0x1p-1022 },
        { "exp2(-1074)", kExp2, -1074.0, 0, tiny },
        { "exp2(-1075) underflows", kExp2, -1075.0, 0, 0.0 },
        { "exp2(inf)", kExp2, kInf, 0, kInf },
        { "exp2(-inf)", kExp2, -kInf, 0, 0.0 },
        { "exp2(nan)", kExp2, kNaN, 0, kNaN },
        { "log2(1)", kLog2, 1.0, 0, 0.0 },
        { "log2(+0)", kLog2, 0.0, 0, -kInf },
        { "log2(-0)", kLog2, -0.0, 0, -kInf },
        { "log2(tiny)", kLog2, tiny, 0, -1074.0 },
        { "log2(1024)", kLog2, 1024.0, 0, 10.0 },
        { "log2(max)", kLog2, std::numeric_limits<double>::max(), 0, 1024.0 },
        { "log2(-1)", kLog2, -1.0, 0, kNaN },
        { "log2(inf)", kLog2, kInf, 0, kInf },
        { "log2(-inf)", kLog2, -kInf, 0, kNaN },
        { "log2(nan)", kLog2, kNaN, 0, kNaN },
        { "log10(1)", kLog10, 1.0, 0, 0.0 },
        { "log10(1000)", kLog10, 1000.0, 0, 3.0 },
        { "log10(+0)", kLog10, 0.0, 0, -kInf },
        { "log10(-1)", kLog10, -1.0, 0, kNaN },
        { "log10(inf)", kLog10, kInf, 0, kInf },
        { "log10(nan)", kLog10, kNaN, 0, kNaN },
        { "pow(nan, -0)", kPow, kNaN, -0.0, 1.0 },
        { "pow(1, nan)", kPow, 1.0, kNaN, 1.0 },
        { "pow(nan, 1)", kPow, kNaN, 1.0, kNaN },
        { "pow(2, nan)", kPow, 2.0, kNaN, kNaN },
        { "pow(-1, inf)", kPow, -1.0, kInf, 1.0 },
        { "pow(-1, -inf)", kPow, -1.0, -kInf, 1.0 },
        { "pow(0.5, inf)", kPow, 0.5, kInf, 0.0 },
        { "pow(-0.5, -inf)", kPow, -0.5, -kInf, kInf },
        { "pow(2, inf)", kPow, 2.0, kInf, kInf },
        { "pow(-2, -inf)", kPow, -2.0, -kInf, 0.0 },
        { "pow(-0, -3)", kPow, -0.0, -3.0, -kInf },
        { "pow(-0, -2)", kPow, -0.0, -2.0, kInf },
        { "pow(+0, -3)", kPow, 0.0, -3.0, kInf },
        { "pow(-0, -inf)", kPow, -0.0, -kInf, kInf },
        { "pow(-0, 3)", kPow, -0.0, 3.0, -0.0 },
        { "pow(-0, 2.5)", kPow, -0.0, 2.5, 0.0 },
        { "pow(-inf, -3)", kPow, -kInf, -3.0, -0.0 },
        { "pow(-inf, -2)", kPow, -kInf, -2.0, 0.0 },
        { "pow(-inf, 3)", kPow, -kInf, 3.0, -kInf },
        { "pow(-inf, 0.5)", kPow, -kInf, 0.5, kInf },
        { "pow(inf, -1)", kPow, kInf, -1.0, 0.0 },
        { "pow(inf, 0.5)", kPow, kInf, 0.5, kInf },
        { "pow(-2, 3)", kPow, -2.0, 3.0, -8.0 },
        { "pow(-2, -3)", kPow, -2.0, -3.0, -0.125 },
        { "pow(-8, 1/3)", kPow, -8.0, 1.0 / 3.0, kNaN },
        { "pow(10, 2)", kPow, 10.0, 2.0, 100.0 },
        { "pow(tiny, 0.5)", kPow, tiny, 0.5, 0x1p-537 },
        { "pow(2, 1024) overflows", kPow, 2.0, 1024.0, kInf },
        { "pow(-2, 1025) overflows", kPow, -2.0, 1025.0, -kInf },
        { "pow(2, -1074)", kPow, 2.0, -1074.0, tiny },
        { "pow(-2, -1075) underflows", kPow, -2.0, -1075.0, -0.0 },
        { "pow(1e300, 1e300)", kPow, 1e300, 1e300, kInf },
    };
    for (const EdgeCase& c : cases)
    {
        const double result = c.f(c.x, c.y);
        // NaN never equals itself, and its sign and payload may vary, so an expected NaN only
        // checks that the result is a NaN.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(result)) << c.what << " gave " << result;
        else
            EXPECT_EQ(bitsOf(result), bitsOf(c.expected)) << c.what << " gave " << result;
    }
}

// Correctly rounded values, pinned: a compiler, flag or platform that changes
// one bit of the arithmetic shows here by name.
TEST(PortableMath, KeepsExactBits)
{
    // Each result is computed while the array is initialised, before any check; the expectations
    // are hex float literals, so they carry their bits exactly.
    const struct
    {
        const char* what;
        double result;
        double expected;
    } cases[] = {
        { "sin(1)", pmath::sin(1.0), 0x1.aed548f090ceep-1 },
        { "cos(1)", pmath::cos(1.0), 0x1.14a280fb5068cp-1 },
        { "sin(2pi 3/2048)", pmath::sin(3 * (2.0 * kPi / 2048)), 0x1.2d96b0e509703p-7 },
        { "cos(2pi 500/2048)", pmath::cos(500 * (2.0 * kPi / 2048)), 0x1.2d865759455e4p-5 },
        { "sin(1e22)", pmath::sin(1e22), -0x1.b453ab76bf397p-1 },
        { "exp2(-9/12)", pmath::exp2(-9 / 12.0), 0x1.306fe0a31b715p-1 },
        { "exp2(-1050.3)", pmath::exp2(-1050.3), 0x0.0000000cfefc6p-1022 },
        { "log2(10)", pmath::log2(10.0), 0x1.a934f0979a371p+1 },
        { "log10(0.5)", pmath::log10(0.5), -0x1.34413509f79ffp-2 },
        { "pow(10, -0.3)", pmath::pow(10.0, -0.3), 0x1.009b9cf334252p-1 },
        { "pow(sqrt2, 7)", pmath::pow(std::sqrt(2.0), 7.0), 0x1.6a09e667f3bd0p+3 },
        { "pow(0.3, 1/3)", pmath::pow(0.3, 1.0 / 3.0), 0x1.56bfea66ef78dp-1 },
    };
    // Compared as bits, and printed in hex float on failure so that the changed last digit shows.
    for (const auto& c : cases)
        EXPECT_EQ(bitsOf(c.result), bitsOf(c.expected)) << std::hexfloat << c.what << " gave " << c.result;
}
} // namespace
