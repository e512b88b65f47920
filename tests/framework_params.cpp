// Parameter objects: ranges, stepping, normalisation, display and text entry.

#include "framework/iparam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>

namespace
{
// Quiet NaN and infinity are fed to Set, SetNormalized, GetDisplay and the Init calls to check the
// fallbacks the tests expect: NaN goes to the default, and infinities go to the ends.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Names each parameterised case after its label.
template <class Case>
std::string CaseLabel(const testing::TestParamInfo<Case>& info)
{
    // gtest needs each generated name to be unique and made only of letters, digits and
    // underscores, so every label in the case tables keeps to that.
    return info.param.label;
}

// One parameter of each shape the instrument uses, plus the awkward ones.
enum class Kind
{
    Int,            // -12..12, default 4 ("Pitch Bend")
    Enum,           // four texts, default 1
    Bool,           // default on
    Double,         // -1..1, step 0.01, not stepped ("Master Tune")
    DoubleStepped,  // 0..1, step 0.25, stepped
    DoubleOddStep,  // 0..1, step 0.4, stepped: the range is not a whole number of steps
    DoublePower,    // 0..10, exponent 2
    // Make gives it default 3 with nothing to index, and the tests expect the value, the
    // normalised value and GetNSteps all to stay 0.
    EmptyEnum,      // no texts at all
};

// Builds a fresh parameter of one kind. The ranges and defaults here are what the expected numbers
// in the tables are computed from, so changing one means recomputing those cases.
std::unique_ptr<IParam> Make(Kind kind)
{
    auto p = std::make_unique<IParam>();
    switch (kind)
    {
        case Kind::Int: p->InitInt("Int", 4, -12, 12); break;
        case Kind::Enum: p->InitEnum("Enum", 1, {"Zero", "One", "Two", "Three"}); break;
        case Kind::Bool: p->InitBool("Bool", true); break;
        case Kind::Double: p->InitDouble("Double", 0.0, -1.0, 1.0, 0.01); break;
        case Kind::DoubleStepped:
            p->InitDouble("Stepped", 0.5, 0.0, 1.0, 0.25, IParam::kFlagStepped);
            break;
        case Kind::DoubleOddStep:
            p->InitDouble("OddStep", 0.0, 0.0, 1.0, 0.4, IParam::kFlagStepped);
            break;
        case Kind::DoublePower:
            // With min 0 and exponent 2 the plain value is 10·n², so the plain value 2.5 is
            // normalised as sqrt(2.5 / 10) = 0.5, as PowerCurve expects.
            p->InitDouble("Power", 0.0, 0.0, 10.0, 0.01, 0, IParam::Shape::Power(2.0));
            break;
        case Kind::EmptyEnum: p->InitEnum("Empty", 3, std::vector<std::string>{}); break;
    }
    return p;
}

// ---------------------------------------------------------------------------
// Set(): clamping, stepping and the NaN fallback, with the normalised result.

struct SetCase
{
    const char* label;
    Kind kind;
    double input;
    double expectedValue;
    // For the linear kinds this is (value - min) / range; for Int, 5 gives (5 + 12) / 24 = 17/24.
    double expectedNormalized;
};

class ParamSet : public testing::TestWithParam<SetCase>
{
};

// Checks both the stored value and its normalised form to 1e-12, so a value stored unrounded fails
// as surely as a wrong mapping does.
TEST_P(ParamSet, StoresConstrainedValue)
{
    const SetCase& c = GetParam();
    auto p = Make(c.kind);
    p->Set(c.input);
    EXPECT_NEAR(p->Value(), c.expectedValue, 1e-12);
    EXPECT_NEAR(p->GetNormalized(), c.expectedNormalized, 1e-12);
}

// Rounding is to the nearest grid point, with halves going up: Int 5.5 gives 6, which is 18/24.
// Bool switches on at 0.5. Double is not flagged stepped, so 0.123 survives its 0.01 step, and
// (0.123 + 1) / 2 = 0.5615. OddStep's grid is 0, 0.4, 0.8. Its point 1.2 lies past the max and is
// never chosen, so 0.95 and even 1.0 land on 0.8.
const SetCase kSetCases[] = {
    {"IntRoundsDown", Kind::Int, 5.4, 5, 17.0 / 24},
    {"IntRoundsHalfUp", Kind::Int, 5.5, 6, 18.0 / 24},
    {"IntBelowRange", Kind::Int, -100, -12, 0},
    {"IntAboveRange", Kind::Int, 100, 12, 1},
    {"IntNaNIsDefault", Kind::Int, kNaN, 4, 16.0 / 24},
    {"IntPlusInf", Kind::Int, kInf, 12, 1},
    {"IntMinusInf", Kind::Int, -kInf, -12, 0},
    {"EnumRounds", Kind::Enum, 1.6, 2, 2.0 / 3},
    {"EnumBelowRange", Kind::Enum, -1, 0, 0},
    {"EnumAboveRange", Kind::Enum, 99, 3, 1},
    {"BoolJustBelowHalf", Kind::Bool, 0.49, 0, 0},
    {"BoolHalf", Kind::Bool, 0.5, 1, 1},
    {"BoolLarge", Kind::Bool, 7, 1, 1},
    {"DoubleNotStepped", Kind::Double, 0.123, 0.123, 0.5615},
    {"DoubleAboveRange", Kind::Double, 2, 1, 1},
    {"DoubleNaNIsDefault", Kind::Double, kNaN, 0, 0.5},
    {"SteppedDoubleRounds", Kind::DoubleStepped, 0.3, 0.25, 0.25},
    {"OddStepRoundsWithinRange", Kind::DoubleOddStep, 0.95, 0.8, 0.8},
    {"OddStepNeverPassesMax", Kind::DoubleOddStep, 1.0, 0.8, 0.8},
    {"PowerCurve", Kind::DoublePower, 2.5, 2.5, 0.5},
    {"EmptyEnumStaysZero", Kind::EmptyEnum, 5, 0, 0},
};

// Each case runs as Kinds/ParamSet.StoresConstrainedValue/<label>.
INSTANTIATE_TEST_SUITE_P(Kinds, ParamSet, testing::ValuesIn(kSetCases),
                         CaseLabel<SetCase>);

// ---------------------------------------------------------------------------
// Normalisation: round trips and the behaviour at and beyond 0 and 1.

class ParamNormalization : public testing::TestWithParam<Kind>
{
};

// Walks the 21 points n = 0, 0.05, ..., 1 for every kind.
TEST_P(ParamNormalization, RoundTripsAndClamps)
{
    auto p = Make(GetParam());
    for (int i = 0; i <= 20; ++i)
    {
        const double n = i / 20.0;
        // FromNormalized must not snap to the grid. For Int, n = 0.05 gives -10.8, which maps back
        // to exactly 0.05; a snapped -11 would give 1/24 and fail.
        const double plain = p->FromNormalized(n);
        EXPECT_GE(plain, p->GetMin());
        EXPECT_LE(plain, p->GetMax());
        // A zero range maps every n to one plain value, so it cannot round-trip; for that case the
        // overflow check further down expects 0 as well.
        if (p->GetRange() > 0)
        {
            EXPECT_NEAR(p->ToNormalized(plain), n, 1e-12) << "n = " << n;
        }

        // A host's normalised value lands on the step grid.
        p->SetNormalized(n);
        // Constrain must leave a stored value unchanged. A value SetNormalized left off the grid,
        // such as 0.3 for the 0.25-step kind, would be moved and fail here.
        EXPECT_DOUBLE_EQ(p->Value(), p->Constrain(p->Value()));
        // GetNormalized reflects the snapped value, not the n last given: for Int at n = 0.05 the
        // value becomes -11, and GetNormalized reports 1/24.
        EXPECT_NEAR(p->FromNormalized(p->GetNormalized()), p->Value(), 1e-12);
    }

    // Out-of-range normalised inputs clamp, and EXPECT_EQ demands that the ends come out exact,
    // with no rounding error.
    EXPECT_EQ(p->FromNormalized(-0.5), p->GetMin());
    EXPECT_EQ(p->FromNormalized(1.5), p->GetMax());
    EXPECT_EQ(p->ToNormalized(p->GetMin() - 1000), 0.0);
    EXPECT_EQ(p->ToNormalized(p->GetMax() + 1000), p->GetRange() > 0 ? 1.0 : 0.0);

    // NaN returns to the default rather than to an end. Infinities go to the ends as Constrain
    // snaps them, so for OddStep +inf gives 0.8, not 1.0.
    p->SetNormalized(kNaN);
    EXPECT_EQ(p->Value(), p->GetDefault());
    p->SetNormalized(-kInf);
    EXPECT_EQ(p->Value(), p->Constrain(p->GetMin()));
    p->SetNormalized(kInf);
    EXPECT_EQ(p->Value(), p->Constrain(p->GetMax()));
}

// Without a name generator, the cases are named by index, /0 to /7, in the order listed.
INSTANTIATE_TEST_SUITE_P(Kinds, ParamNormalization,
                         testing::Values(Kind::Int, Kind::Enum, Kind::Bool, Kind::Double,
                                         Kind::DoubleStepped, Kind::DoubleOddStep,
                                         Kind::DoublePower, Kind::EmptyEnum));

TEST(Param, NormalizedValuesOfCCsReachEveryInteger)
{
    // A controller sends v / 127; 0 and 127 must reach both ends of 0..255.
    IParam p;
    // The default sits at the max, so the first SetNormalized(0) has to move the value all the way
    // down.
    p.InitInt("(1) Filter Cutoff", 255, 0, 255);
    p.SetNormalized(0.0 / 127);
    EXPECT_EQ(p.Int(), 0);
    p.SetNormalized(127.0 / 127);
    EXPECT_EQ(p.Int(), 255);
    // The mid value tells rounding from truncation; the two ends alone would pass either way.
    p.SetNormalized(64.0 / 127);
    EXPECT_EQ(p.Int(), 129);  // 128.50..., not truncated
}

TEST(Param, PowerShapeMapsNormalizedToPower)
{
    IParam p;
    // With range 0..8 and exponent 3, n = 0.5 gives 8 · 0.125 = 1, and ToNormalized takes the cube
    // root of 1/8 back to 0.5.
    p.InitDouble("Cubed", 0.0, 0.0, 8.0, 0.01, 0, IParam::Shape::Power(3.0));
    EXPECT_DOUBLE_EQ(p.FromNormalized(0.5), 1.0);
    EXPECT_DOUBLE_EQ(p.ToNormalized(1.0), 0.5);

    // Unusable exponents fall back to the linear mapping.
    for (double exponent : {0.0, -2.0, kNaN, kInf})
    {
        // The linear mapping gives 0 + 8 · 0.5 = 4.
        p.InitDouble("Bad", 0.0, 0.0, 8.0, 0.01, 0, IParam::Shape::Power(exponent));
        EXPECT_DOUBLE_EQ(p.FromNormalized(0.5), 4.0) << "exponent " << exponent;
    }
}

TEST(Param, InitDescribesTheParameter)
{
    // Checked at compile time, so changing the flag's value stops the build here.
    static_assert(IParam::kFlagMeta == 16, "saved flags and the host rely on the value");

    IParam p;
    // InitInt adds kFlagStepped itself, so the flags read back are kFlagMeta with stepped added.
    // NSteps is max - min, which is 99 for 0..99.
    p.InitInt("Track Prg 1", 0, 0, 99, IParam::kFlagMeta);
    EXPECT_STREQ(p.GetName(), "Track Prg 1");
    EXPECT_EQ(p.Type(), IParam::kTypeInt);
    EXPECT_EQ(p.GetFlags(), IParam::kFlagMeta | IParam::kFlagStepped);
    EXPECT_TRUE(p.GetMeta());
    EXPECT_TRUE(p.GetCanAutomate());
    EXPECT_EQ(p.GetStep(), 1.0);
    EXPECT_EQ(p.GetNSteps(), 99);

    // Each Init replaces the whole description: the meta flag from the previous Init must not
    // survive, and kFlagCannotAutomate turns GetCanAutomate off.
    p.InitBool("Sync to Host", false, IParam::kFlagCannotAutomate);
    EXPECT_EQ(p.Type(), IParam::kTypeBool);
    EXPECT_FALSE(p.GetMeta());
    EXPECT_FALSE(p.GetCanAutomate());
    EXPECT_EQ(p.GetNSteps(), 1);
    EXPECT_EQ(p.GetDefault(), 0.0);

    // This is not flagged stepped, so NSteps is 0 despite step 1. GetDefault(true) is the
    // normalised default, (120 - 12) / (480 - 12) = 108/468.
    p.InitDouble("Speed", 120, 12, 480, 1);
    EXPECT_EQ(p.Type(), IParam::kTypeDouble);
    EXPECT_EQ(p.GetNSteps(), 0);  // continuous unless flagged as stepped
    EXPECT_DOUBLE_EQ(p.GetDefault(true), 108.0 / 468);

    // Four texts make 3 steps, 0..1 at 0.25 makes 4, and no texts make 0.
    EXPECT_EQ(Make(Kind::Enum)->GetNSteps(), 3);
    EXPECT_EQ(Make(Kind::DoubleStepped)->GetNSteps(), 4);
    EXPECT_EQ(Make(Kind::EmptyEnum)->GetNSteps(), 0);
}

TEST(Param, InitRepairsBadRangesAndDefaults)
{
    IParam p;
    // The swapped bounds are put in order, and the default 50 is clamped to the new max 10. The
    // value starts at that repaired default.
    p.InitInt("Swapped", 50, 10, -10);
    EXPECT_EQ(p.GetMin(), -10);
    EXPECT_EQ(p.GetMax(), 10);
    EXPECT_EQ(p.GetDefault(), 10);  // clamped into the range
    EXPECT_EQ(p.Value(), 10);

    // A negative default is clamped to the first index.
    p.InitEnum("Enum", -3, {"a", "b"});
    EXPECT_EQ(p.GetDefault(), 0);

    // Even when every argument is NaN or infinite, the bounds and the value must come out finite
    // and the normalised value 0.
    p.InitDouble("NaN", kNaN, kNaN, kInf, kNaN);
    EXPECT_TRUE(std::isfinite(p.GetMin()) && std::isfinite(p.GetMax()));
    EXPECT_TRUE(std::isfinite(p.Value()));
    EXPECT_EQ(p.GetNormalized(), 0.0);

    // SetToDefault brings back the repaired default, not the one passed in.
    p.SetToDefault();
    EXPECT_EQ(p.Value(), p.GetDefault());
}

TEST(Param, SetToDefaultRestoresInitialValue)
{
    auto p = Make(Kind::Int);
    // Moves the value away from the default of 4 that Make set, so that SetToDefault has something
    // to undo.
    p->Set(-7);
    p->SetToDefault();
    EXPECT_EQ(p->Value(), 4);
    EXPECT_EQ(p->Int(), 4);
}

// ---------------------------------------------------------------------------
// Display texts and numbers.

struct DisplayCase
{
    const char* label;
    IParam::EParamType type;
    double min, max, step;
    int flags;
    double value;
    const char* expected;
};

class ParamDisplay : public testing::TestWithParam<DisplayCase>
{
};

TEST_P(ParamDisplay, FormatsValue)
{
    const DisplayCase& c = GetParam();
    IParam p;
    // The min serves as the default here. Int ignores the step, so its cases give 1.
    if (c.type == IParam::kTypeInt)
        p.InitInt("p", 0, static_cast<int>(c.min), static_cast<int>(c.max), c.flags);
    else
        p.InitDouble("p", c.min, c.min, c.max, c.step, c.flags);
    std::string display;
    // This overload formats a value it is given without storing it. The second check formats the
    // stored value after Set, so both paths must clamp and round alike: IntClamped shows 10 for 50
    // either way.
    p.GetDisplay(c.value, display);
    EXPECT_EQ(display, c.expected);
    p.Set(c.value);
    p.GetDisplay(display);
    EXPECT_EQ(display, c.expected);
}

// Decimal places follow the step: 0.01 gives two, 0.5 and 0.1 give one, 0.001 gives three, and 1
// and 10 give none. -0.001 at two places must not read "-0.00". Negating flips the sign that is
// shown, but 0 gets no minus, and sign display adds "+" only to positive values.
const DisplayCase kDisplayCases[] = {
    {"IntNoDecimals", IParam::kTypeInt, -12, 12, 1, 0, 4, "4"},
    {"IntNegative", IParam::kTypeInt, -12, 12, 1, 0, -12, "-12"},
    {"IntClamped", IParam::kTypeInt, 0, 10, 1, 0, 50, "10"},
    {"StepHundredth", IParam::kTypeDouble, -1, 1, 0.01, 0, 0.5, "0.50"},
    {"StepHundredthNoMinusZero", IParam::kTypeDouble, -1, 1, 0.01, 0, -0.001, "0.00"},
    {"StepOne", IParam::kTypeDouble, 12, 480, 1, 0, 120.4, "120"},
    {"StepHalf", IParam::kTypeDouble, 0, 10, 0.5, 0, 2.5, "2.5"},
    {"StepThousandth", IParam::kTypeDouble, 0, 1, 0.001, 0, 0.25, "0.250"},
    {"StepTen", IParam::kTypeDouble, 0, 1000, 10, 0, 250, "250"},
    {"NegateDisplay", IParam::kTypeInt, 0, 10, 1, IParam::kFlagNegateDisplay, 3, "-3"},
    {"NegateDisplayZero", IParam::kTypeInt, 0, 10, 1, IParam::kFlagNegateDisplay, 0, "0"},
    {"SignPositive", IParam::kTypeDouble, -1, 1, 0.1, IParam::kFlagSignDisplay, 0.5, "+0.5"},
    {"SignZero", IParam::kTypeDouble, -1, 1, 0.1, IParam::kFlagSignDisplay, 0, "0.0"},
    {"SignNegative", IParam::kTypeDouble, -1, 1, 0.1, IParam::kFlagSignDisplay, -0.5, "-0.5"},
};

// Each case runs as Numbers/ParamDisplay.FormatsValue/<label>.
INSTANTIATE_TEST_SUITE_P(Numbers, ParamDisplay, testing::ValuesIn(kDisplayCases),
                         CaseLabel<DisplayCase>);

TEST(ParamDisplayText, EnumAndBoolShowTheirTexts)
{
    auto e = Make(Kind::Enum);
    std::string display;
    e->GetDisplay(display);
    EXPECT_EQ(display, "One");
    // 2.6 rounds to index 3.
    e->GetDisplay(2.6, display);
    EXPECT_EQ(display, "Three");
    e->GetDisplay(kNaN, display);  // NaN shows the default
    EXPECT_EQ(display, "One");
    EXPECT_EQ(e->NDisplayTexts(), 4);
    // EXPECT_STREQ treats a null pointer as different from "", so indices out of range must give
    // an empty string, not null.
    EXPECT_STREQ(e->GetDisplayText(3), "Three");
    EXPECT_STREQ(e->GetDisplayText(4), "");
    EXPECT_STREQ(e->GetDisplayText(-1), "");

    // Writes into a valid index only; the indices 9 and -1 change nothing, and the count stays 4.
    e->SetDisplayText(2, "Deux");
    e->SetDisplayText(9, "ignored");
    e->SetDisplayText(-1, "ignored");
    EXPECT_EQ(e->NDisplayTexts(), 4);
    e->GetDisplay(2, display);
    EXPECT_EQ(display, "Deux");

    IParam b;
    // The two texts name the off and on states in that order.
    b.InitBool("LFO Shape", false, 0, "Triangle", "Rectangle");
    b.GetDisplay(display);
    EXPECT_EQ(display, "Triangle");
    b.GetDisplay(1, display);
    EXPECT_EQ(display, "Rectangle");

    // Without texts an enum still shows something sensible.
    Make(Kind::EmptyEnum)->GetDisplay(display);
    EXPECT_EQ(display, "0");
}

TEST(ParamDisplayText, DisplayFunctionOverridesAndCanBeRemoved)
{
    IParam p;
    p.InitDouble("Master Volume", 0.5, 0, 1, 0.01);
    double seen = -1;
    // seen records the value the function was handed, so the tests can check what reached it.
    p.SetDisplayFunc([&seen](double value, std::string& display) {
        seen = value;
        display = value > 0 ? "dB" : "-oo";
    });
    EXPECT_TRUE(p.HasDisplayFunc());

    std::string display = "stale";
    // The function's text replaces whatever the string held before, here "stale".
    p.GetDisplay(0.0, display);
    EXPECT_EQ(display, "-oo");
    p.GetDisplay(display);
    EXPECT_EQ(seen, 0.5);
    EXPECT_EQ(display, "dB");
    p.GetDisplay(3.0, display);  // the function sees a value within the range
    EXPECT_EQ(seen, 1.0);

    // Removing the function falls back to the number with two decimals, taken from step 0.01.
    p.SetDisplayFunc(nullptr);
    EXPECT_FALSE(p.HasDisplayFunc());
    p.GetDisplay(display);
    EXPECT_EQ(display, "0.50");

    // Texts of an enum give way to a display function as well.
    auto e = Make(Kind::Enum);
    e->SetDisplayFunc([](double, std::string& d) { d = "fn"; });
    e->GetDisplay(display);
    EXPECT_EQ(display, "fn");
    // An empty std::function removes the display function just as nullptr does.
    e->SetDisplayFunc({});
    e->GetDisplay(display);
    EXPECT_EQ(display, "One");

    // Initialising again starts without a display function.
    e->SetDisplayFunc([](double, std::string& d) { d = "fn"; });
    // The value 1 is shown as a plain integer, not as the enum text "One".
    e->InitInt("again", 1, 0, 5);
    e->GetDisplay(display);
    EXPECT_EQ(display, "1");
}

TEST(ParamDisplayText, DisplayFunctionSwapsWhileAnotherThreadDisplays)
{
    // "Sync to Host" swaps the "Speed" display from whichever thread changes it
    // while the editor reads it; run under ThreadSanitizer to see a race.
    IParam p;
    p.InitDouble("Speed", 120, 12, 480, 1);
    // Installs and removes the function in turn, and changes the value, 2000 times while the main
    // thread displays. Every display must come out non-empty whether a function is installed at
    // that moment or not.
    std::thread swapper([&p] {
        for (int i = 0; i < 2000; ++i)
        {
            if (i % 2)
                p.SetDisplayFunc([](double, std::string& d) { d = "1/4"; });
            else
                p.SetDisplayFunc(nullptr);
            // 12 + i % 400 stays within 12..411, which lies inside the 12..480 range.
            p.Set(12 + i % 400);
        }
    });
    std::string display;
    for (int i = 0; i < 2000; ++i)
    {
        p.GetDisplay(display);
        ASSERT_FALSE(display.empty());
    }
    swapper.join();
}

// ---------------------------------------------------------------------------
// Text entry.

struct TextCase
{
    const char* label;
    // Describes the fresh IParam before the text is parsed.
    std::function<void(IParam&)> init;
    const char* text;
    bool ok;
    double expected;  // unused when !ok
};

class ParamStringToValue : public testing::TestWithParam<TextCase>
{
};

TEST_P(ParamStringToValue, ParsesOrRejects)
{
    const TextCase& c = GetParam();
    IParam p;
    c.init(p);
    // 42 lies outside every range used in the cases, so no successful parse could leave it there
    // by chance.
    double value = 42.0;
    EXPECT_EQ(p.StringToValue(c.text, value), c.ok);
    if (c.ok)
    {
        EXPECT_NEAR(value, c.expected, 1e-12);
    }
    else
    {
        EXPECT_EQ(value, 42.0);  // untouched on failure
    }
}

void InitNormInvert(IParam& p) { p.InitEnum("Env Invert", 0, {"Norm", "Invert"}); }
void InitCase(IParam& p) { p.InitEnum("Case", 0, {"ab", "AB"}); }
void InitChannel(IParam& p)
{
    std::vector<std::string> texts;
    for (int ch = 1; ch <= 16; ++ch)
        texts.push_back(std::to_string(ch));
    texts.push_back("All");
    texts.push_back("X");
    // "3" is the text at index 2, so matching the text must win over reading "3" as an index.
    p.InitEnum("Track 1 MIDI Channel", 16, texts);
}
void InitSwitch(IParam& p) { p.InitBool("Cycle", true); }
void InitBend(IParam& p) { p.InitInt("Pitch Bend", 4, -12, 12); }
void InitTune(IParam& p) { p.InitDouble("Tune", 0, -1, 1, 0.01); }
void InitNegated(IParam& p) { p.InitInt("Negated", 0, 0, 10, IParam::kFlagNegateDisplay); }

// Parsing order, as these cases fix it: first an exact text match, then the first match that
// ignores case, then a number. For an enum the number is an index clamped to the last text, so 7
// gives 1. Surrounding whitespace is trimmed. A leading number is read, so " 12 st" gives 12, and
// is then constrained: 5.6 gives 6, and -30 and inf clamp. "nan" and text with no number are
// rejected. A Bool with no texts still takes "OFF" as 0.
const TextCase kTextCases[] = {
    {"EnumExact", InitNormInvert, "Invert", true, 1},
    {"EnumIgnoringCase", InitNormInvert, "INVERT", true, 1},
    {"EnumTrimmed", InitNormInvert, "  Norm\t", true, 0},
    {"EnumByIndex", InitNormInvert, "1", true, 1},
    {"EnumIndexClamped", InitNormInvert, "7", true, 1},
    {"EnumUnknownText", InitNormInvert, "Inverted!", false, 0},
    {"EnumEmpty", InitNormInvert, "", false, 0},
    {"ExactBeatsIgnoringCase", InitCase, "AB", true, 1},
    {"IgnoringCaseTakesFirst", InitCase, "Ab", true, 0},
    {"NumericTextBeatsIndex", InitChannel, "3", true, 2},
    {"ChannelAll", InitChannel, "all", true, 16},
    {"ChannelOff", InitChannel, "x", true, 17},
    {"BoolText", InitSwitch, "OFF", true, 0},
    {"BoolNumberStepped", InitSwitch, "0.7", true, 1},
    {"IntPlain", InitBend, "5", true, 5},
    {"IntRounded", InitBend, "5.6", true, 6},
    {"IntClamped", InitBend, "-30", true, -12},
    {"IntWithUnit", InitBend, " 12 st", true, 12},
    {"IntNoNumber", InitBend, "st", false, 0},
    {"IntNaN", InitBend, "nan", false, 0},
    {"IntInfinityClamped", InitBend, "inf", true, 12},
    {"IntWhitespaceOnly", InitBend, "   ", false, 0},
    {"DoubleNotStepped", InitTune, "0.255", true, 0.255},
    {"DoubleClamped", InitTune, "-2", true, -1},
    {"NegatedDisplayTurnsBack", InitNegated, "-3", true, 3},
};

// Each case runs as Texts/ParamStringToValue.ParsesOrRejects/<label>.
INSTANTIATE_TEST_SUITE_P(Texts, ParamStringToValue, testing::ValuesIn(kTextCases),
                         CaseLabel<TextCase>);

TEST(ParamStringToValueEdge, EmptyEnumOnlyTakesNumbers)
{
    auto p = Make(Kind::EmptyEnum);
    double value = 42;
    // With no texts a word is rejected. A number is accepted but constrained to 0.
    EXPECT_FALSE(p->StringToValue("One", value));
    EXPECT_TRUE(p->StringToValue("3", value));
    EXPECT_EQ(value, 0);
}
}  // namespace
