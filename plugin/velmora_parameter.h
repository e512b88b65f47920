#pragma once

// One of the instrument's parameters as the host sees it. The instrument's
// own parameter object holds the value; this shows it to JUCE with its name,
// steps and display texts, and passes the host's changes on.
//
// Every parameter also tells the host its plain range: LV2 hosts exchange
// plain values (a switch 0 or 1, a list its index), and the build publishes
// the same ranges in the LV2 manifest.

#include "instrument/velmora.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Knows the values a host may still deliver from before the program it
// selected (see the processor); such a value is dropped.
class StaleHostValueFilter
{
public:
    virtual ~StaleHostValueFilter() = default;
    virtual bool isStaleHostValue(int index, float value) const = 0;
};

template <typename Base>
class VelmoraParameterBase : public Base
{
public:
    VelmoraParameterBase(Velmora& synth, int index, const StaleHostValueFilter* filter);

    float getValue() const override;
    void setValue(float newValue) override;
    float getDefaultValue() const override;
    juce::String getName(int maximumLength) const override;
    juce::String getLabel() const override { return {}; }
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    bool isMetaParameter() const override;
    juce::String getText(float normalisedValue, int maximumLength) const override;
    float getValueForText(const juce::String& text) const override;

protected:
    const IParam& param() const { return *synth.GetParam(index); }

private:
    Velmora& synth;
    const int index;
    const StaleHostValueFilter* const filter;
};

class VelmoraRangedParameter : public VelmoraParameterBase<juce::RangedAudioParameter>
{
public:
    VelmoraRangedParameter(Velmora& synth, int index, const StaleHostValueFilter* filter);
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    juce::NormalisableRange<float> range;
};

// True while the host is setting one of the instrument's parameters on this
// thread: what the instrument reports then must wait (see the processor).
bool isHostSettingParameter();

// The host's parameter object for one of the instrument's parameters.
std::unique_ptr<juce::AudioProcessorParameter> makeVelmoraParameter(Velmora& synth, int index,
                                                                   const StaleHostValueFilter* filter = nullptr);
