#include "plugin/velmora_parameter.h"

namespace
{
// Songs and automation refer to parameters by index: VST 3 uses the index
// itself, LV2 this name. It must not start with a digit, and hosts that sort
// names then still list the parameters in index order.
juce::ParameterID idOf(int index)
{
    return { "p" + juce::String(index).paddedLeft('0', 3), 1 };
}
} // namespace

template <typename Base>
VelmoraParameterBase<Base>::VelmoraParameterBase(Velmora& instrument, int indexInInstrument,
                                                 HostValueGate* hostGate)
    : Base(idOf(indexInInstrument), instrument.GetParam(indexInInstrument)->GetName()),
      synth(instrument),
      index(indexInInstrument),
      gate(hostGate)
{
}

template <typename Base>
float VelmoraParameterBase<Base>::getValue() const
{
    return static_cast<float>(param().GetNormalized());
}

namespace
{
thread_local bool hostSetting = false;
enum class EditorEdit
{
    none,
    open,
    made
};
thread_local EditorEdit editorEdit = EditorEdit::none;
} // namespace

bool isHostSettingParameter()
{
    return hostSetting;
}

void applyHostValue(Velmora& synth, int index, double normalizedValue)
{
    const bool outer = hostSetting;
    hostSetting = true;
    // Automation arrives on the host's audio thread, where the editor must
    // not be touched; the instrument then treats it as audio-thread work.
    if (juce::MessageManager::existsAndIsCurrentThread())
        synth.SetParameterFromHost(index, normalizedValue);
    else
        synth.setParameterFromHostOnAudioThread(index, normalizedValue);
    hostSetting = outer;
}

ScopedEditorEdit::ScopedEditorEdit()
{
    editorEdit = EditorEdit::open;
}

ScopedEditorEdit::~ScopedEditorEdit()
{
    editorEdit = EditorEdit::none;
}

template <typename Base>
void VelmoraParameterBase<Base>::setValue(float newValue)
{
    // JUCE's VST 3 wrapper passes the editor's edit back in from its edit
    // controller while the edit is made: the edit is applied once.
    if (editorEdit == EditorEdit::made)
        return;
    const bool fromEditor = editorEdit == EditorEdit::open;
    if (fromEditor)
        editorEdit = EditorEdit::made;
    if (gate != nullptr && gate->dropStaleHostValue(index, newValue))
        return;
    // Taken before the comparison below: a host that changes its mind
    // before the block gets its last word.
    if (!fromEditor && gate != nullptr && gate->deferHostChange(index, newValue))
        return;
    // The host echoes the changes the instrument reported; those are known.
    if (static_cast<float>(param().GetNormalized()) == newValue)
        return;
    applyHostValue(synth, index, newValue);
}

template <typename Base>
float VelmoraParameterBase<Base>::getDefaultValue() const
{
    return static_cast<float>(param().GetDefault(true));
}

template <typename Base>
juce::String VelmoraParameterBase<Base>::getName(int maximumLength) const
{
    return juce::String(param().GetName()).substring(0, maximumLength);
}

template <typename Base>
int VelmoraParameterBase<Base>::getNumSteps() const
{
    // JUCE counts values, the parameter counts the intervals between them.
    return isDiscrete() ? param().GetNSteps() + 1 : juce::AudioProcessor::getDefaultNumParameterSteps();
}

template <typename Base>
bool VelmoraParameterBase<Base>::isDiscrete() const
{
    return param().GetStepped() && param().GetNSteps() > 0;
}

template <typename Base>
bool VelmoraParameterBase<Base>::isBoolean() const
{
    return param().Type() == IParam::kTypeBool;
}

template <typename Base>
bool VelmoraParameterBase<Base>::isMetaParameter() const
{
    return param().GetMeta();
}

template <typename Base>
juce::String VelmoraParameterBase<Base>::getText(float normalisedValue, int maximumLength) const
{
    // The text of the value the parameter takes (an integer rounds to its
    // step), not of the point between two values the host names.
    std::string text;
    param().GetDisplay(param().Constrain(param().FromNormalized(static_cast<double>(normalisedValue))), text);
    return juce::String::fromUTF8(text.c_str()).substring(0, maximumLength);
}

template <typename Base>
float VelmoraParameterBase<Base>::getValueForText(const juce::String& text) const
{
    double plain = 0.0;
    if (!param().StringToValue(text.toStdString(), plain))
        return getValue();
    return static_cast<float>(param().ToNormalized(plain));
}

template class VelmoraParameterBase<juce::RangedAudioParameter>;

VelmoraRangedParameter::VelmoraRangedParameter(Velmora& instrument, int indexInInstrument, HostValueGate* valueGate)
    : VelmoraParameterBase<juce::RangedAudioParameter>(instrument, indexInInstrument, valueGate),
      // Stepped values snap, so a host never reads 3.9999998 for 4.
      range(static_cast<float>(param().GetMin()), static_cast<float>(param().GetMax()),
            param().GetStepped() ? static_cast<float>(param().GetStep()) : 0.0f)
{
}

std::unique_ptr<juce::AudioProcessorParameter> makeVelmoraParameter(Velmora& synth, int index, HostValueGate* gate)
{
    return std::make_unique<VelmoraRangedParameter>(synth, index, gate);
}
