#pragma once

// The mathematical functions whose results reach the output: the same bits on
// every platform, where the C library's differ between glibc and Microsoft's
// run-times. Built from +, -, *, /, and exact bit and exponent operations.
//
// Accuracy: sin, cos, exp2, log2 and log10 are within 1 ulp for every finite
// argument (sin and cos reduce even huge arguments exactly); pow within 1 ulp
// while |y log2 x| < 1024. Subnormal results are rounded twice (once to 53
// bits, once to their own precision), still within 1 ulp. Zeros, infinities
// and NaNs follow C99 Annex F: NaN in, NaN out; sin(inf) is NaN; exp2
// overflows to inf and underflows to 0; log2(0) is -inf, log2 of a negative
// number NaN; pow as C's pow, including negative x with a whole y.
//
// They are for building tables and converting values, not for per-sample
// code: a call takes one to a few microseconds.

namespace pmath
{
double sin(double x);
double cos(double x);
double exp2(double x);
double log2(double x);
double log10(double x);
double pow(double x, double y);
} // namespace pmath
