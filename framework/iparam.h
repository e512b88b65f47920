#pragma once

// One host parameter: kind, range, default, step, shape, flags and display.
// The current value is shared by the user-interface and audio threads and is
// atomic; everything else (name, kind, range, texts) is fixed during
// construction, before either thread uses the parameter. The display function
// may be swapped at any time (it follows other parameters' changes).

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class IParam
{
public:
    enum EParamType { kTypeNone, kTypeBool, kTypeInt, kTypeEnum, kTypeDouble };

    enum EFlags
    {
        kFlagsNone = 0,
        kFlagCannotAutomate = 0x1,
        kFlagStepped = 0x2,
        kFlagNegateDisplay = 0x4,
        kFlagSignDisplay = 0x8,
        kFlagMeta = 0x10,
    };

    // Mapping from the normalised 0..1 value to the plain range.
    struct Shape
    {
        enum EKind { kLinear, kPower };
        EKind kind = kLinear;
        double exponent = 1.0;  // kPower: plain = min + range * n^exponent

        static Shape Linear() { return Shape{}; }
        static Shape Power(double exponent) { return Shape{kPower, exponent}; }
    };

    using DisplayFunc = std::function<void(double value, std::string& display)>;
    // Turns a text typed in a host back into a plain value; false when the
    // text means nothing.
    using ParseFunc = std::function<bool(const std::string& text, double& plainValue)>;

    IParam();
    IParam(const IParam&) = delete;
    IParam& operator=(const IParam&) = delete;

    void InitBool(const char* name, bool defaultValue, int flags = 0,
                  const char* offText = "off", const char* onText = "on");
    void InitEnum(const char* name, int defaultIndex, std::initializer_list<const char*> texts,
                  int flags = 0);
    void InitEnum(const char* name, int defaultIndex, const std::vector<std::string>& texts,
                  int flags = 0);
    void InitInt(const char* name, int defaultValue, int min, int max, int flags = 0);
    void InitDouble(const char* name, double defaultValue, double min, double max, double step,
                    int flags = 0, const Shape& shape = Shape::Linear());

    // Plain value.
    double Value() const { return mValue.load(std::memory_order_relaxed); }
    int Int() const;
    bool Bool() const { return Value() >= 0.5; }
    void Set(double plainValue) { mValue.store(Constrain(plainValue), std::memory_order_relaxed); }
    void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
    void SetToDefault() { Set(mDefault); }
    double GetNormalized() const { return ToNormalized(Value()); }

    // Range mapping; both clamp their input, neither rounds to the step.
    double ToNormalized(double plainValue) const;
    double FromNormalized(double normalized) const;

    // Clamped to the range, rounded to the step when stepped, NaN -> default.
    double Constrain(double plainValue) const;

    double GetDefault(bool normalized = false) const;
    double GetMin() const { return mMin; }
    double GetMax() const { return mMax; }
    double GetRange() const { return mMax - mMin; }
    double GetStep() const { return mStep; }
    // Intervals between the discrete values (max - min for int, enum, bool);
    // 0 for continuous parameters.
    int GetNSteps() const;
    EParamType Type() const { return mType; }
    int GetFlags() const { return mFlags; }
    bool GetMeta() const { return (mFlags & kFlagMeta) != 0; }
    bool GetStepped() const { return (mFlags & kFlagStepped) != 0; }
    bool GetCanAutomate() const { return (mFlags & kFlagCannotAutomate) == 0; }
    const char* GetName() const { return mName.c_str(); }
    void SetName(const char* name) { mName = name ? name : ""; }
    const Shape& GetShape() const { return mShape; }

    // One text per value for enum and bool parameters.
    int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }
    const char* GetDisplayText(int value) const;  // "" when the value has none
    void SetDisplayText(int value, const char* text);

    // An empty function removes the installed one.
    // A display function may come with its inverse, so that hosts can take
    // typed values in the same form; without one, typed text is read as a
    // plain number.
    void SetDisplayFunc(DisplayFunc func, ParseFunc parse = {});
    // A display prepared once and shared by parameters: installing it takes
    // no allocation, so the audio thread may switch displays.
    struct Display
    {
        DisplayFunc display;
        ParseFunc parse;
    };
    using SharedDisplay = std::shared_ptr<const Display>;
    static SharedDisplay MakeDisplay(DisplayFunc func, ParseFunc parse = {});
    void SetDisplay(SharedDisplay display);
    bool HasDisplayFunc() const;

    void GetDisplay(std::string& display) const { GetDisplay(Value(), display); }
    void GetDisplay(double plainValue, std::string& display) const;

    // Text typed into the host back into a plain value (clamped and stepped).
    bool StringToValue(const std::string& text, double& plainValue) const;

private:
    void InitCommon(const char* name, EParamType type, double defaultValue, double min,
                    double max, double step, int flags, const Shape& shape);
    int TextIndex(double plainValue) const;
    int DisplayDecimals() const;

    std::string mName;
    EParamType mType = kTypeNone;
    int mFlags = 0;
    double mMin = 0.0;
    double mMax = 1.0;
    double mStep = 0.0;
    double mDefault = 0.0;
    Shape mShape;
    std::vector<std::string> mDisplayTexts;
    // Read through std::atomic_load so a swap from another thread is safe.
    SharedDisplay mDisplayFunc;
    std::atomic<double> mValue{0.0};
};
