// Presets: switching without losing edits, copy and paste, the startup bank.

#include "synth/synth.h"

#include "framework/iniprofile.h"

namespace
{
const char* const kSectionStartupBank = "Startup Bank";
const char* const kKeyFile = "File";
} // namespace

void Synth::changePreset(int index)
{
    if (index < 0 || index >= NPresets())
        return;
    ModifyCurrentPreset();
    RestorePreset(index);
    InformHostOfPresetChange();
    sendAllParamsToEditor();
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

void Synth::setStartupFxb(const char* path)
{
    startupBank = path != nullptr ? path : "";
    saveStartupFxb();
}

void Synth::unsetStartupFxb()
{
    startupBank.clear();
    if (!getSettingsFile().empty())
        WritePrivateProfileSection(kSectionStartupBank, "\0", getSettingsFile().c_str());
}

void Synth::saveStartupFxb()
{
    if (getSettingsFile().empty())
        return;
    WritePrivateProfileSection(kSectionStartupBank, "\0", getSettingsFile().c_str());
    WritePrivateProfileString(kSectionStartupBank, kKeyFile, startupBank.c_str(), getSettingsFile().c_str());
}
