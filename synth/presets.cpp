// Presets: switching without losing edits, copy and paste.

#include "synth/synth.h"

#include <climits>

void Synth::changePreset(int index)
{
    if (index < 0 || index >= NPresets())
        return;
    ModifyCurrentPreset();
    RestorePreset(index);
    InformHostOfPresetChange();
    sendAllParamsToEditor();
}

bool Synth::loadFXBfromBlob(const std::uint8_t* data, std::size_t size)
{
    // The header fields are not checked; an image too short for one has no
    // presets.
    if (data == nullptr || size < fxfile::kFxbHeaderBytes || size > static_cast<std::size_t>(INT_MAX))
        return false;
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::size_t start = fxfile::stateStart(bytes, fxfile::kFxbHeaderBytes);
    IByteChunk bank;
    if (start < bytes.size())
        bank.PutBytes(bytes.data() + start, static_cast<int>(bytes.size() - start));
    const int end = UnserializePresets(bank, 0);
    InformHostOfPresetChange();
    return end >= 0;
}

void Synth::copyPreset()
{
    copiedPreset = GetCurrentPresetIdx();
    copyBuffer.Clear();
    SerializeState(copyBuffer);
}

void Synth::pastePreset()
{
    if (copyBuffer.Size() == 0)
        return;
    UnserializeState(copyBuffer, 0);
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
