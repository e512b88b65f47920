#pragma once

// One of the instrument's parameters as the host sees it. The instrument's
// own parameter object holds the value; this shows it to JUCE with its name,
// plain range, steps and display texts, and passes the host's changes on.

#include "instrument/velmora.h"

#include <juce_audio_processors/juce_audio_processors.h>

class VelmoraParameter : public juce::RangedAudioParameter
{
public:
    VelmoraParameter(Velmora& synth, int index);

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
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    const IParam& param() const { return *synth.GetParam(index); }

    Velmora& synth;
    const int index;
    juce::NormalisableRange<float> range;
};
