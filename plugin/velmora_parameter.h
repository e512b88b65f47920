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

// Decides, for the processor, what becomes of a host's delivery (see the
// processor): a value from before a program the host selected is dropped,
// and a change may be taken to apply at the start of the next block.
class HostValueGate
{
public:
    virtual ~HostValueGate() = default;
    // True when the value is dropped; the host then hears the kept one.
    virtual bool dropStaleHostValue(int index, float value) = 0;
    // True when the change was taken for the next block.
    virtual bool deferHostChange(int index, float value) = 0;
};

// The editor's own edit on this thread: it applies at once, and a wrapper
// that passes the same edit back in while it is made is not heard again.
class ScopedEditorEdit
{
public:
    ScopedEditorEdit();
    ~ScopedEditorEdit();
    ScopedEditorEdit(const ScopedEditorEdit&) = delete;
    ScopedEditorEdit& operator=(const ScopedEditorEdit&) = delete;
};

template <typename Base>
class VelmoraParameterBase : public Base
{
public:
    VelmoraParameterBase(Velmora& synth, int index, HostValueGate* gate);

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
    HostValueGate* const gate;
};

class VelmoraRangedParameter : public VelmoraParameterBase<juce::RangedAudioParameter>
{
public:
    VelmoraRangedParameter(Velmora& synth, int index, HostValueGate* gate);
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    juce::NormalisableRange<float> range;
};

// True while the host is setting one of the instrument's parameters on this
// thread: what the instrument reports then must wait (see the processor).
bool isHostSettingParameter();

// Hands a host's change to the instrument, on whichever thread this is.
void applyHostValue(Velmora& synth, int index, double normalizedValue);

// The host's parameter object for one of the instrument's parameters.
std::unique_ptr<juce::AudioProcessorParameter> makeVelmoraParameter(Velmora& synth, int index,
                                                                   HostValueGate* gate = nullptr);
