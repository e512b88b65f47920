/*
 * Implements IParam. Each Init function stores its display texts and then calls InitCommon, which
 * cleans up the range, step and shape and sets the default and the current value. Constrain,
 * ToNormalized and FromNormalized move values between the plain range and 0..1. GetDisplay and
 * StringToValue turn values into text and back, and try the same sources in the same order: an
 * installed display function, then enum or bool texts, then a number. The display function is read
 * and replaced only through std::atomic_load and std::atomic_store, so one thread can swap it
 * while another is formatting.
 */
#include "framework/iparam.h"

#include "framework/portable_math.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
// Display decimals stop here; a step like 1/3 never becomes a whole number.
constexpr int kMaxDisplayDecimals = 6;
// Decimals for a continuous parameter that has no step to go by.
constexpr int kUnsteppedDisplayDecimals = 3;

// A NaN value fails both comparisons and comes back unchanged, so callers deal with NaN before
// clamping.
double ClampTo(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// If the text is all whitespace, first reaches end() and last reaches begin(), so the function
// returns an empty string.
std::string Trimmed(const std::string& text)
{
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

// Compares byte by byte after std::tolower, which is given an unsigned char as it requires;
// strings of different lengths never match.
bool EqualsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}
}  // namespace

IParam::IParam() = default;

// Callers set mDisplayTexts before calling this, because Constrain and the text lookups read it. A
// bad range is repaired rather than rejected: min = NaN and max = +inf become 0..0, and min = 5,
// max = 2 becomes 2..5.
void IParam::InitCommon(const char* name, EParamType type, double defaultValue, double min,
                        double max, double step, int flags, const Shape& shape)
{
    mName = name ? name : "";
    mType = type;
    mFlags = flags;
    if (!std::isfinite(min))
        min = 0.0;
    if (!std::isfinite(max))
        max = min;
    if (max < min)
        std::swap(min, max);
    mMin = min;
    mMax = max;
    // A step that cannot be used leaves the parameter continuous.
    mStep = (std::isfinite(step) && step > 0.0) ? step : 0.0;
    mShape = shape;
    if (mShape.kind != Shape::kPower || !std::isfinite(mShape.exponent) || mShape.exponent <= 0.0)
        mShape = Shape::Linear();
    // Clearing the display function here means a parameter that is initialised again does not keep
    // its old display.
    std::atomic_store(&mDisplayFunc, std::shared_ptr<const Display>());

    // Constrain() falls back to mDefault for NaN, so give it a valid one first.
    mDefault = mMin;
    mDefault = Constrain(defaultValue);
    mValue.store(mDefault, std::memory_order_relaxed);
}

void IParam::InitBool(const char* name, bool defaultValue, int flags, const char* offText,
                      const char* onText)
{
    // Index 0 is the off text and index 1 is the on text, matching the plain values 0 and 1
    // through TextIndex.
    mDisplayTexts = {offText ? offText : "", onText ? onText : ""};
    InitCommon(name, kTypeBool, defaultValue ? 1.0 : 0.0, 0.0, 1.0, 1.0, flags | kFlagStepped,
               Shape::Linear());
}

void IParam::InitEnum(const char* name, int defaultIndex, std::initializer_list<const char*> texts,
                      int flags)
{
    std::vector<std::string> strings;
    strings.reserve(texts.size());
    for (const char* text : texts)
        strings.emplace_back(text ? text : "");
    InitEnum(name, defaultIndex, strings, flags);
}

void IParam::InitEnum(const char* name, int defaultIndex, const std::vector<std::string>& texts,
                      int flags)
{
    mDisplayTexts = texts;
    // An empty list still gives a valid (single-valued) parameter.
    const double last = texts.empty() ? 0.0 : static_cast<double>(texts.size() - 1);
    // With three texts the range is 0..2 in steps of 1, and Constrain turns an out-of-range
    // defaultIndex of 5 into 2.
    InitCommon(name, kTypeEnum, defaultIndex, 0.0, last, 1.0, flags | kFlagStepped,
               Shape::Linear());
}

void IParam::InitInt(const char* name, int defaultValue, int min, int max, int flags)
{
    mDisplayTexts.clear();
    InitCommon(name, kTypeInt, defaultValue, min, max, 1.0, flags | kFlagStepped, Shape::Linear());
}

void IParam::InitDouble(const char* name, double defaultValue, double min, double max, double step,
                        int flags, const Shape& shape)
{
    mDisplayTexts.clear();
    InitCommon(name, kTypeDouble, defaultValue, min, max, step, flags, shape);
}

int IParam::Int() const
{
    // The value is clamped to the int range before the cast, because converting an out-of-range
    // double to int is undefined. For example, a double parameter holding 3e9 returns INT_MAX.
    const double v = std::round(Value());
    return static_cast<int>(ClampTo(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

double IParam::Constrain(double plainValue) const
{
    if (std::isnan(plainValue))
        return mDefault;
    double v = ClampTo(plainValue, mMin, mMax);
    // Rounding happens only when kFlagStepped is set. A double parameter given a step but not the
    // flag stays continuous here and uses the step only to choose its display decimals.
    if (GetStepped() && mStep > 0.0)
    {
        // Example: range 0..1 with step 0.4. The value 1.0 gives round(2.5) = 3, which is 1.2, so
        // the check below takes it back to 0.8.
        v = mMin + std::round((v - mMin) / mStep) * mStep;
        // A range that is not a whole number of steps must not round past its end.
        if (v > mMax)
            v -= mStep;
        v = ClampTo(v, mMin, mMax);
    }
    return v;
}

// Example with a power shape of exponent 2 and range 0..100: plain 25 gives 0.25, and its square
// root gives 0.5. FromNormalized(0.5) goes back to 25. A range of zero always maps to 0.
double IParam::ToNormalized(double plainValue) const
{
    const double range = GetRange();
    if (!(range > 0.0))
        return 0.0;
    if (std::isnan(plainValue))
        plainValue = mDefault;
    double n = (ClampTo(plainValue, mMin, mMax) - mMin) / range;
    if (mShape.kind == Shape::kPower)
        n = pmath::pow(n, 1.0 / mShape.exponent);
    return ClampTo(n, 0.0, 1.0);
}

double IParam::FromNormalized(double normalized) const
{
    // A NaN input returns the default, which is a plain value, not a normalised one.
    if (std::isnan(normalized))
        return mDefault;
    double n = ClampTo(normalized, 0.0, 1.0);
    if (mShape.kind == Shape::kPower)
        n = pmath::pow(n, mShape.exponent);
    return ClampTo(mMin + GetRange() * n, mMin, mMax);
}

double IParam::GetDefault(bool normalized) const
{
    return normalized ? ToNormalized(mDefault) : mDefault;
}

int IParam::GetNSteps() const
{
    if (mType == kTypeNone || !GetStepped() || !(mStep > 0.0))
        return 0;
    // Example: range 0..1 with step 0.3 gives round(3.33) = 3 intervals. A parameter that was
    // never initialised has kTypeNone and gives 0.
    const double steps = std::round(GetRange() / mStep);
    return static_cast<int>(ClampTo(steps, 0.0, static_cast<double>(INT_MAX)));
}

const char* IParam::GetDisplayText(int value) const
{
    const int index = TextIndex(value);
    return index >= 0 ? mDisplayTexts[static_cast<size_t>(index)].c_str() : "";
}

// This can only replace an existing text; a value that has no text is ignored, so the list never
// grows.
void IParam::SetDisplayText(int value, const char* text)
{
    const int index = TextIndex(value);
    if (index >= 0)
        mDisplayTexts[static_cast<size_t>(index)] = text ? text : "";
}

// An empty display function gives null, so installing the result removes any display function; a
// parse function passed on its own is dropped.
IParam::SharedDisplay IParam::MakeDisplay(DisplayFunc func, ParseFunc parse)
{
    if (!func)
        return nullptr;
    return std::make_shared<const Display>(Display { std::move(func), std::move(parse) });
}

// A reader that has already loaded the old pointer keeps that object alive until it finishes with
// it.
void IParam::SetDisplay(SharedDisplay display)
{
    std::atomic_store(&mDisplayFunc, std::move(display));
}

void IParam::SetDisplayFunc(DisplayFunc func, ParseFunc parse)
{
    SetDisplay(MakeDisplay(std::move(func), std::move(parse)));
}

bool IParam::HasDisplayFunc() const
{
    return std::atomic_load(&mDisplayFunc) != nullptr;
}

int IParam::TextIndex(double plainValue) const
{
    if (mType != kTypeEnum && mType != kTypeBool)
        return -1;
    const double offset = plainValue - mMin;  // NaN fails both tests below
    const double count = static_cast<double>(mDisplayTexts.size());
    // A value counts as an index when it lies within half a step of that index. Example with three
    // texts and min 0: 1.4 maps to 1, and 2.5 gives -1.
    if (!(offset > -0.5 && offset < count - 0.5))
        return -1;
    return static_cast<int>(std::lround(offset));
}

// The step is multiplied by 10 until it is a whole number, within a relative tolerance. A step of
// 0.25 becomes 2.5 and then 25, which gives 2 decimals. A step of 1/3 never becomes whole, so it
// gets 6 decimals. Int, enum and bool parameters show no decimals.
int IParam::DisplayDecimals() const
{
    if (mType != kTypeDouble)
        return 0;
    if (!(mStep > 0.0))
        return kUnsteppedDisplayDecimals;
    double scaled = mStep;
    for (int decimals = 0; decimals < kMaxDisplayDecimals; ++decimals)
    {
        if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, scaled))
            return decimals;
        scaled *= 10.0;
    }
    return kMaxDisplayDecimals;
}

void IParam::GetDisplay(double plainValue, std::string& display) const
{
    // The value is clamped but not rounded to the step, so what is shown matches the value passed
    // in.
    const double v = std::isnan(plainValue) ? mDefault : ClampTo(plainValue, mMin, mMax);

    if (const auto func = std::atomic_load(&mDisplayFunc))
    {
        display.clear();
        func->display(v, display);
        return;
    }

    const int textIndex = TextIndex(v);
    if (textIndex >= 0)
    {
        display = mDisplayTexts[static_cast<size_t>(textIndex)];
        return;
    }

    // Negation changes only what is shown; StringToValue negates typed numbers back.
    const double shown = (mFlags & kFlagNegateDisplay) ? -v : v;
    // Large enough for any finite double printed with fixed decimals.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", DisplayDecimals(), shown);
    std::string text = buffer;
    // "-0.00" is a rounding artefact, not a negative value.
    const bool negative = !text.empty() && text[0] == '-';
    // "-0.000" becomes "0.000". The sign flag adds "+" only to nonzero positive values, so zero is
    // shown without a sign.
    const bool allZero = text.find_first_not_of("-0.") == std::string::npos;
    if (negative && allZero)
        text.erase(0, 1);
    if ((mFlags & kFlagSignDisplay) && !negative && !allZero)
        text.insert(0, 1, '+');
    display = std::move(text);
}

bool IParam::StringToValue(const std::string& text, double& plainValue) const
{
    const std::string entry = Trimmed(text);
    if (entry.empty())
        return false;

    // Parsed results are run through Constrain, but a NaN result is rejected.
    if (const auto func = std::atomic_load(&mDisplayFunc); func && func->parse)
    {
        double parsed = 0.0;
        if (!func->parse(entry, parsed) || std::isnan(parsed))
            return false;
        plainValue = Constrain(parsed);
        return true;
    }

    if (mType == kTypeEnum || mType == kTypeBool)
    {
        // An exact match is tried before a case-insensitive one, so with the texts "On" and "on"
        // each entry still finds its own index. The index found is returned without passing
        // through Constrain.
        for (size_t i = 0; i < mDisplayTexts.size(); ++i)
        {
            if (mDisplayTexts[i] == entry)
            {
                plainValue = mMin + static_cast<double>(i);
                return true;
            }
        }
        for (size_t i = 0; i < mDisplayTexts.size(); ++i)
        {
            if (EqualsIgnoringCase(mDisplayTexts[i], entry))
            {
                plainValue = mMin + static_cast<double>(i);
                return true;
            }
        }
    }

    // Text that matches no enum or bool text is still read as a number here, so "1" selects index
    // 1. strtod stops at the first character it cannot use, so "3 dB" reads as 3, and "inf" is
    // clamped to the maximum by Constrain.
    const char* begin = entry.c_str();
    char* end = nullptr;
    double number = std::strtod(begin, &end);
    if (end == begin || std::isnan(number))
        return false;
    if (mFlags & kFlagNegateDisplay)
        number = -number;
    plainValue = Constrain(number);
    return true;
}
