#include "framework/portable_math.h"

#include <cmath>
#include <cstdint>
#include <limits>

// Every function works in double-double arithmetic (a value carried as an
// unevaluated sum hi + lo, about 106 bits) and rounds once at the end, so
// nearly every result is the correctly rounded one. Series are plain Taylor
// series in Horner form with whole divisors: slower than minimax polynomials,
// but with no constants to trust. Parentheses fix every evaluation order; the
// build contracts no multiply-adds, which would break the error-free sums and
// products below.

namespace pmath
{
namespace
{
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct DD
{
    double hi;
    double lo;
};

// pi/2, ln 2, 1/ln 2 and log10 2 as hi + lo, hi the nearest double.
constexpr DD kHalfPi { 0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54 };
constexpr DD kLn2 { 0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56 };
constexpr DD kInvLn2 { 0x1.71547652b82fep+0, 0x1.777d0ffda0d24p-56 };
constexpr DD kLog10Of2 { 0x1.34413509f79ffp-2, -0x1.9dc1da994fd21p-59 };
constexpr double kQuarterPi = 0x1.921fb54442d18p-1;
constexpr double kHalfSqrt2 = 0x1.6a09e667f3bcdp-1;
// Below this sin x is x and cos x is 1 in double precision.
constexpr double kTinyAngle = 0x1p-27;

// a + b = s + e exactly, whatever the magnitudes (Knuth).
DD twoSum(double a, double b)
{
    const double s = a + b;
    const double bPart = s - a;
    const double aPart = s - bPart;
    const double e = (a - aPart) + (b - bPart);
    return { s, e };
}

// The same for |a| >= |b| (Dekker).
DD quickTwoSum(double a, double b)
{
    const double s = a + b;
    const double e = b - (s - a);
    return { s, e };
}

// a * b = p + e exactly (Dekker): each factor split into halves of 26 bits,
// whose products are exact (Veltkamp). Valid for |a|, |b| below 2^995.
DD twoProduct(double a, double b)
{
    constexpr double kSplitter = 134217729.0; // 2^27 + 1
    const double ca = kSplitter * a;
    const double aHi = ca - (ca - a);
    const double aLo = a - aHi;
    const double cb = kSplitter * b;
    const double bHi = cb - (cb - b);
    const double bLo = b - bHi;
    const double p = a * b;
    const double e = (((aHi * bHi - p) + aHi * bLo) + aLo * bHi) + aLo * bLo;
    return { p, e };
}

DD dd(double a)
{
    return { a, 0.0 };
}

DD negated(DD a)
{
    return { -a.hi, -a.lo };
}

// Exact sums of the highs and of the lows, so that cancellation between a
// and b keeps the full precision of what remains.
DD add(DD a, DD b)
{
    const DD s = twoSum(a.hi, b.hi);
    const DD t = twoSum(a.lo, b.lo);
    const DD u = quickTwoSum(s.hi, s.lo + t.hi);
    return quickTwoSum(u.hi, u.lo + t.lo);
}

DD mul(DD a, DD b)
{
    const DD p = twoProduct(a.hi, b.hi);
    return quickTwoSum(p.hi, p.lo + ((a.hi * b.lo) + (a.lo * b.hi)));
}

// One quotient digit, then a second from the exact remainder.
DD div(DD a, DD b)
{
    const double q = a.hi / b.hi;
    const DD r = add(a, negated(mul(dd(q), b)));
    return quickTwoSum(q, r.hi / b.hi);
}

// e^r for |r| <= ln2 / 2 as 1 + r (1 + r/2 (1 + r/3 (...))): the term after
// the last is below 2^-97.
DD expSeries(DD r)
{
    DD p = dd(1.0);
    for (int n = 20; n >= 1; --n)
        p = add(dd(1.0), div(mul(r, p), dd(n)));
    return p;
}

// For |r| <= pi/4: sin r = r (1 - r^2/(2*3) (1 - r^2/(4*5) (...))) and
// cos r = 1 - r^2/(1*2) (1 - r^2/(3*4) (...)); the terms after the last are
// below 2^-96.
DD sinSeries(DD r)
{
    const DD z = mul(r, r);
    DD p = dd(1.0);
    for (int n = 12; n >= 1; --n)
        p = add(dd(1.0), negated(div(mul(z, p), dd((2 * n) * (2 * n + 1)))));
    return mul(r, p);
}

DD cosSeries(DD r)
{
    const DD z = mul(r, r);
    DD p = dd(1.0);
    for (int n = 12; n >= 1; --n)
        p = add(dd(1.0), negated(div(mul(z, p), dd((2 * n - 1) * (2 * n)))));
    return p;
}

// log2 x for finite x > 0, to about 2^-100 of itself: pow multiplies it by y
// of up to 1024 / log2 x and still needs 53 bits.
DD log2Precise(double x)
{
    // x = m 2^k with m in [sqrt2/2, sqrt2), so that log m is small on both
    // sides of 0 and nothing cancels against k. frexp is exact, subnormals too.
    int k = 0;
    double m = std::frexp(x, &k);
    if (m < kHalfSqrt2)
    {
        m = m * 2.0;
        k = k - 1;
    }
    if (m == 1.0)
        return dd(static_cast<double>(k));
    // ln m = 2 atanh s = 2s (1 + s^2/3 + s^4/5 + ...), s = (m - 1)/(m + 1),
    // |s| < 0.172: 21 terms leave less than 2^-106. m - 1 is exact.
    const DD s = div(dd(m - 1.0), twoSum(m, 1.0));
    const DD z = mul(s, s);
    DD series = dd(0.0);
    for (int n = 41; n >= 1; n -= 2)
        series = add(div(dd(1.0), dd(n)), mul(series, z));
    const DD lnM = mul(DD { 2.0 * s.hi, 2.0 * s.lo }, series);
    return add(dd(static_cast<double>(k)), mul(lnM, kInvLn2));
}

// 2^t, rounded once (twice for subnormal results).
double scaledExp2(DD t)
{
    if (t.hi > 1024.0)
        return kInfinity;
    if (t.hi < -1080.0)
        return 0.0;
    // t = k + f with |f| <= 1/2; t.hi - k is exact (Sterbenz).
    const double k = std::nearbyint(t.hi);
    const DD f = twoSum(t.hi - k, t.lo);
    const DD e = expSeries(mul(f, kLn2));
    const int scale = static_cast<int>(k);
    // ldexp is exact while the result is normal. Below that a multiplication
    // rounds to the subnormal precision, the same on every platform, where
    // a subnormal ldexp's rounding is the C library's.
    if (scale < -1021)
        return std::ldexp(e.hi, scale + 1000) * 0x1p-1000;
    return std::ldexp(e.hi, scale);
}

// 2/pi in binary, 32 bits a word: 0.A2F9836E 4E441529 ... (1216 bits).
constexpr std::uint32_t kTwoOverPiBits[] = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561,
    0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C, 0xFE1DEB1C, 0xB129A73E, 0xE88235F5, 0x2EBB4484,
    0xE99C7026, 0xB45F7E41, 0x3991D639, 0x835339F4, 0x9C845F8B, 0xBDF9283B, 0x1FF897FF, 0xDE05980F,
    0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF, 0x27CB09B7, 0x4F463F66, 0x9E5FEA2D, 0x7527BAC7, 0xEBE5F17B,
    0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1, 0x1F8D5D08, 0x56033046, 0xFC7B6BAB,
};
constexpr int kTwoOverPiWords = static_cast<int>(sizeof kTwoOverPiBits / sizeof kTwoOverPiBits[0]);

// Bits first .. first + 31 after the binary point of 2/pi; bits at or before
// the point (first < 1) are 0.
std::uint32_t twoOverPiBitsFrom(int first)
{
    const int position = first - 1;
    const int word = position >= 0 ? position / 32 : -((31 - position) / 32);
    const int shift = position - 32 * word;
    const auto at = [](int w) -> std::uint64_t {
        return w >= 0 && w < kTwoOverPiWords ? kTwoOverPiBits[w] : 0;
    };
    const std::uint64_t pair = (at(word) << 32) | at(word + 1);
    return static_cast<std::uint32_t>((pair << shift) >> 32);
}

// x = n pi/2 + r with |r| <= pi/4; returns n mod 4. The product of x with
// 2/pi is made exactly in integers (Payne and Hanek) for every finite x, so
// the quadrant is right and r keeps its precision however large x is and
// however close it lies to a multiple of pi/2.
int reduceHalfPi(double x, DD& r)
{
    if (std::fabs(x) <= kQuarterPi)
    {
        r = dd(x);
        return 0;
    }
    // |x| = m 2^q with a whole m of 53 bits.
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(x), &exponent);
    const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int q = exponent - 53;

    // Bits of 2/pi before bit q - 1 contribute whole multiples of 4
    // quadrants: drop them. The next 192 bits, times m, give the quadrant
    // and 190 bits of fraction, of which the bits of 2/pi left out spoil
    // only those below 2^-137. Six words, least significant first.
    std::uint32_t w[6];
    for (int j = 0; j < 6; ++j)
        w[5 - j] = twoOverPiBitsFrom(q - 1 + 32 * j);
    std::uint32_t p[8] = {};
    const std::uint64_t mWords[2] = { m & 0xFFFFFFFFu, m >> 32 };
    for (int a = 0; a < 2; ++a)
    {
        std::uint64_t carry = 0;
        for (int b = 0; b < 6; ++b)
        {
            const std::uint64_t t = mWords[a] * w[b] + p[a + b] + carry;
            p[a + b] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        p[a + 6] = static_cast<std::uint32_t>(carry);
    }

    // The product is P 2^-190: bits 190 and 191 are the quadrant mod 4.
    int n = static_cast<int>(p[5] >> 30);
    p[5] &= 0x3FFFFFFFu;
    bool negative = false;
    if ((p[5] >> 29) != 0)
    {
        // Half a quadrant or more: the next quadrant, less 1 - fraction,
        // taken in integers, where it cancels without loss.
        n = n + 1;
        negative = true;
        std::uint64_t carry = 1;
        for (int j = 0; j < 6; ++j)
        {
            const std::uint64_t t = static_cast<std::uint64_t>(~p[j]) + carry;
            p[j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        p[5] &= 0x3FFFFFFFu;
    }
    // Words are exact doubles and all of one sign, so their sum keeps its
    // precision relative to itself even with many leading zero bits.
    DD f = dd(0.0);
    for (int j = 0; j < 6; ++j)
        f = add(f, dd(std::ldexp(static_cast<double>(p[j]), 32 * j - 190)));
    r = mul(f, kHalfPi);
    if (negative != (x < 0.0))
        r = negated(r);
    if (x < 0.0)
        n = -n;
    return n & 3;
}

bool isOddWhole(double y)
{
    return std::fabs(y) < 0x1p53 && std::trunc(y) == y && std::fmod(y, 2.0) != 0.0;
}
} // namespace

double sin(double x)
{
    if (!std::isfinite(x))
        return x - x;
    if (std::fabs(x) < kTinyAngle)
        return x;
    DD r;
    switch (reduceHalfPi(x, r))
    {
    case 0:
        return sinSeries(r).hi;
    case 1:
        return cosSeries(r).hi;
    case 2:
        return -sinSeries(r).hi;
    default:
        return -cosSeries(r).hi;
    }
}

double cos(double x)
{
    if (!std::isfinite(x))
        return x - x;
    if (std::fabs(x) < kTinyAngle)
        return 1.0;
    DD r;
    switch (reduceHalfPi(x, r))
    {
    case 0:
        return cosSeries(r).hi;
    case 1:
        return -sinSeries(r).hi;
    case 2:
        return -cosSeries(r).hi;
    default:
        return sinSeries(r).hi;
    }
}

double exp2(double x)
{
    if (std::isnan(x))
        return x + x;
    return scaledExp2(dd(x));
}

namespace
{
// The logarithms' answers where x is not a finite positive number; false
// where the series must give it.
bool logarithmEdge(double x, double& result)
{
    if (std::isnan(x))
        result = x + x;
    else if (x == 0.0)
        result = -kInfinity;
    else if (x < 0.0)
        result = kNaN;
    else if (x == kInfinity)
        result = x;
    else
        return false;
    return true;
}
} // namespace

double log2(double x)
{
    double edge = 0.0;
    return logarithmEdge(x, edge) ? edge : log2Precise(x).hi;
}

double log10(double x)
{
    double edge = 0.0;
    return logarithmEdge(x, edge) ? edge : mul(log2Precise(x), kLog10Of2).hi;
}

double pow(double x, double y)
{
    // C99 F.9.4.4, in its order: these hold even for a NaN in the other place.
    if (y == 0.0 || x == 1.0)
        return 1.0;
    if (std::isnan(x) || std::isnan(y))
        return x + y;
    if (std::isinf(y))
    {
        const double size = std::fabs(x);
        if (size == 1.0)
            return 1.0;
        return (size < 1.0) == (y < 0.0) ? kInfinity : 0.0;
    }
    const bool odd = isOddWhole(y);
    if (x == 0.0)
    {
        if (y < 0.0)
            return odd ? 1.0 / x : kInfinity;
        return odd ? x : 0.0;
    }
    if (std::isinf(x))
    {
        const double size = y < 0.0 ? 0.0 : kInfinity;
        return x < 0.0 && odd ? -size : size;
    }
    double sign = 1.0;
    if (x < 0.0)
    {
        if (std::trunc(y) != y)
            return kNaN;
        if (odd)
            sign = -1.0;
        x = -x;
    }
    const DD l = log2Precise(x);
    // Far out of range (and where y is too large to split exactly) the plain
    // product decides.
    const double estimate = l.hi * y;
    if (estimate > 1100.0)
        return sign * kInfinity;
    if (estimate < -1100.0)
        return sign * 0.0;
    return sign * scaledExp2(mul(l, dd(y)));
}
} // namespace pmath
