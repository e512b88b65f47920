// Presets: switching without losing edits, copy and paste.

#include "synth/synth.h"

#include <climits>

void Synth::changePreset(int index)
{
    if (index < 0 || index >= NPresets())
        return;
    const PresetScope scope(*this);
    // The current preset's edits are stored into its slot before the new preset is restored, so
    // switching back finds them.
    ModifyCurrentPreset();
    RestorePreset(index);
    InformHostOfPresetChange();
    sendAllParamsToEditor();
}

bool Synth::loadFXBfromBlob(const std::uint8_t* data, std::size_t size)
{
    // The header fields are not checked.
    if (data == nullptr || size > static_cast<std::size_t>(INT_MAX))
        return false;
    return LoadBankFromImage(std::vector<std::uint8_t>(data, data + size));
}

void Synth::resizeUI(double scale)
{
    // Written as a negation so that NaN is rejected along with 0 and negative scales.
    if (!(scale > 0.0))
        return;
    editorScale = scale;
    if (IEditorDelegate* editor = GetEditorDelegate())
        editor->ResizeEditor(scale);
}

void Synth::copyPreset()
{
    const PresetLock lock(PresetMutex());
    // The index is kept so that a later paste can give the current preset the copied preset's
    // name.
    copiedPreset = GetCurrentPresetIdx();
    copyBuffer.Clear();
    SerializeState(copyBuffer);
}

void Synth::pastePreset()
{
    const PresetScope scope(*this);
    if (copyBuffer.Size() == 0)
        return;
    UnserializeState(copyBuffer, 0);
    // The copied state goes into the current slot, under the copied preset's name.
    ModifyCurrentPreset(GetPresetName(copiedPreset).c_str());
    sendAllParamsToEditor();
}

void Synth::sendAllParamsToEditor()
{
    IEditorDelegate* editor = GetEditorDelegate();
    if (editor == nullptr)
        return;
    for (int i = 0; i < NParams(); ++i)
        editor->SetControlValue(i, GetParam(i)->GetNormalized());
}
