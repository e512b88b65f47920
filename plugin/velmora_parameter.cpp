#include "plugin/velmora_parameter.h"

VelmoraParameter::VelmoraParameter(Velmora& instrument, int indexInInstrument)
    // Identifiers are the indices: songs and automation refer to them.
    : juce::RangedAudioParameter(juce::ParameterID { juce::String(indexInInstrument), 1 },
                                 instrument.GetParam(indexInInstrument)->GetName()),
      synth(instrument),
      index(indexInInstrument)
{
    const IParam& p = param();
    const float step = p.GetStepped() ? static_cast<float>(p.GetStep()) : 0.0f;
    range = juce::NormalisableRange<float>(static_cast<float>(p.GetMin()), static_cast<float>(p.GetMax()), step);
}

float VelmoraParameter::getValue() const
{
    return static_cast<float>(param().GetNormalized());
}

void VelmoraParameter::setValue(float newValue)
{
    // The host echoes the changes the instrument reported; those are known.
    if (static_cast<float>(param().GetNormalized()) == newValue)
        return;
    synth.SetParameterFromHost(index, static_cast<double>(newValue));
}

float VelmoraParameter::getDefaultValue() const
{
    return static_cast<float>(param().GetDefault(true));
}

juce::String VelmoraParameter::getName(int maximumLength) const
{
    return juce::String(param().GetName()).substring(0, maximumLength);
}

int VelmoraParameter::getNumSteps() const
{
    // JUCE counts values, the parameter counts the intervals between them.
    return isDiscrete() ? param().GetNSteps() + 1 : juce::AudioProcessor::getDefaultNumParameterSteps();
}

bool VelmoraParameter::isDiscrete() const
{
    return param().GetStepped() && param().GetNSteps() > 0;
}

bool VelmoraParameter::isBoolean() const
{
    return param().Type() == IParam::kTypeBool;
}

bool VelmoraParameter::isMetaParameter() const
{
    return param().GetMeta();
}

juce::String VelmoraParameter::getText(float normalisedValue, int maximumLength) const
{
    std::string text;
    param().GetDisplay(param().FromNormalized(static_cast<double>(normalisedValue)), text);
    return juce::String::fromUTF8(text.c_str()).substring(0, maximumLength);
}

float VelmoraParameter::getValueForText(const juce::String& text) const
{
    double plain = 0.0;
    if (!param().StringToValue(text.toStdString(), plain))
        return getValue();
    return static_cast<float>(param().ToNormalized(plain));
}
