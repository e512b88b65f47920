// The user's settings file: where it lives, reading it, and writing the
// settings back key by key as the user changes them.

#include "synth/synth.h"

#include "framework/iniprofile.h"
#include "platform/files.h"
#include "platform/folders.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
const char* const kMakerFolder = "Quenvale";
const char* const kSettingsFileName = "velmora.ini";
// Older installations kept the file here, under the home folder.
const char* const kLegacyFolder = "/Library/Application Support/";

const char* const kSectionStartupBank = "Startup Bank";
const char* const kSectionEditor = "Editor";
const char* const kSectionParameter = "Parameter";
const char* const kSectionGlobal = "Global";
const char* const kSectionMidiGlobal = "MIDI Global";
const char* const kSectionMidiControl = "MIDI Control";

const char* const kKeyFile = "File";
const char* const kKeyScale = "Scale";
const char* const kKeyShowConfig = "Show Configuration At Startup";
const char* const kKeyReceiveCCs = "Receive Parameter CCs";
const char* const kKeyDontAsk = "Dont Ask To Commit";
const char* const kKeySaveEnhanced = "Save Enhanced Prgs";
const char* const kKeyPresetPath = "Path to Preset Files";
const char* const kKeySeqPath = "Path to Sequence Files";
const char* const kKeyPrgPath = "Path to Program Files";
const char* const kKeyMidiThru = "MIDI Thru";
const char* const kKeyIgnorePC = "Ignore Program Change";

constexpr int kPathBytes = 1024;
constexpr int kSwitchBytes = 65;
// Editor scales beyond this would ask for a window larger than any screen.
constexpr double kMaxEditorScale = 4.0;
constexpr unsigned kFolderMode = 0774;
constexpr unsigned kFileMode = 0664;
// Only a regular file of settings size is copied from the older location:
// a pipe or a device there must not hold up or flood the start.
constexpr std::size_t kMaxCopyBytes = std::size_t(16) << 20;

// An empty path counts as missing without asking the platform.
bool exists(const std::string& path)
{
    return !path.empty() && platform::exists(path);
}

const char* onOff(bool on)
{
    // readSwitch treats only the exact text "true" as on.
    return on ? "true" : "false";
}
} // namespace

std::string Synth::findMusicFolder(const std::string& home)
{
    return platform::musicFolder(home);
}

void Synth::locateSettings()
{
    homeFolder = platform::homeFolder();
    // Both file folders default to the home folder until the settings file replaces them.
    prgPath = homeFolder;
    presetPath = homeFolder;

    const std::string music = findMusicFolder(homeFolder);
    // Without a music folder, settingsFile stays empty, so every later save and store writes
    // nothing.
    if (music.empty())
        return;
    const std::string folder = music + "/" + kMakerFolder;
    // The user's umask applies: a plug-in must not change the host's.
    if (!platform::makeFolders(folder, kFolderMode))
        return;
    settingsFolder = folder;
    settingsFile = folder + "/" + kSettingsFileName;

    if (exists(settingsFile))
    {
        loadConfig();
        return;
    }
    // A first start takes over an older settings file byte for byte.
    std::vector<std::uint8_t> older;
    const std::string legacy = homeFolder + kLegacyFolder + kMakerFolder + "/" + kSettingsFileName;
    // With no home folder, the legacy path would start at the root. It is not read, so the new
    // file starts empty.
    if (!homeFolder.empty())
        platform::readFile(legacy, kMaxCopyBytes, older);
    if (!platform::createNewFile(settingsFile, kFileMode, older.data(), older.size()))
    {
        settingsFile.clear(); // the defaults stay, and nothing is written
        return;
    }
    loadConfig();
}

int Synth::loadConfig()
{
    if (!exists(settingsFile))
        return kConfigFileMissing;
    const char* file = settingsFile.c_str();
    char text[kPathBytes];

    // Cleared first, so a file without the key means no startup bank.
    startupBank.clear();
    GetPrivateProfileString(kSectionStartupBank, kKeyFile, "", text, kPathBytes, file);
    if (text[0] != '\0')
        startupBank = text;

    GetPrivateProfileString(kSectionEditor, kKeyScale, "", text, kPathBytes, file);
    if (text[0] != '\0')
    {
        // strtod gives 0 for text that is not a number. That result, and anything above 4 such as
        // "6", leaves the scale unchanged.
        const double scale = std::strtod(text, nullptr);
        if (scale > 0.0 && scale <= kMaxEditorScale)
            editorScale = scale;
    }

    auto readSwitch = [&](const char* section, const char* key, bool current) {
        char value[kSwitchBytes];
        // The default is the current value spelled as a switch, so a missing key keeps it. Any
        // other text, such as "True" or "1", reads as off.
        GetPrivateProfileString(section, key, onOff(current), value, kSwitchBytes, file);
        return value[0] == '\0' ? current : std::strcmp(value, "true") == 0;
    };
    showConfigAtStartup = readSwitch(kSectionEditor, kKeyShowConfig, showConfigAtStartup);
    receiveParameterCCs.store(readSwitch(kSectionParameter, kKeyReceiveCCs, receiveParameterCCs.load()));
    dontAskToCommit = readSwitch(kSectionGlobal, kKeyDontAsk, dontAskToCommit);
    saveEnhancedPrgs = readSwitch(kSectionGlobal, kKeySaveEnhanced, saveEnhancedPrgs);

    auto readPath = [&](const char* key, std::string& path) {
        // Shares text with the reads above; an empty value keeps the folder already set.
        GetPrivateProfileString(kSectionGlobal, key, "", text, kPathBytes, file);
        if (text[0] != '\0')
            path = text;
    };
    readPath(kKeyPresetPath, presetPath);
    readPath(kKeySeqPath, seqPath);
    readPath(kKeyPrgPath, prgPath);

    midiThru.store(readSwitch(kSectionMidiGlobal, kKeyMidiThru, midiThru.load()));
    ignoreProgramChange.store(readSwitch(kSectionMidiGlobal, kKeyIgnorePC, ignoreProgramChange.load()));

    for (int cc = 0; cc < kNumLearnableCCs; ++cc)
    {
        char key[16];
        std::snprintf(key, sizeof key, "CC%i", cc);
        char value[kSwitchBytes];
        // A missing key reads as "-1", so loading unassigns every controller the file does not
        // name.
        GetPrivateProfileString(kSectionMidiControl, key, "-1", value, kSwitchBytes, file);
        if (value[0] == '\0')
            continue;
        const long long number = std::strtoll(value, nullptr, 10);
        // The value is clamped into int range before the cast; for example, "99999999999" becomes
        // INT_MAX.
        const int param = static_cast<int>(number < INT_MIN ? INT_MIN : number > INT_MAX ? INT_MAX : number);
        // strtoll gives 0 for text that is not a number, so 0 is kept only when the text starts
        // with '0'. "CC7=0" assigns parameter 0, while "CC7=x" leaves CC7 unassigned.
        midiLearnCC[static_cast<std::size_t>(cc)].store(param != 0 || value[0] == '0' ? param : -1);
    }

    initConfigTemplates();
    return 0;
}

void Synth::saveConfig(int command)
{
    // With no settings file located, nothing is written, the startup bank included.
    if (settingsFile.empty())
        return;
    const char* file = settingsFile.c_str();

    // The startup bank is rewritten on every call, whatever the command. A command matching none
    // of the cases below writes only the startup bank.
    saveStartupFxb();

    // Any negative command, kSaveAll included, writes every setting.
    const bool all = command < 0;
    if (all || command == kCmdSaveWindowSize)
    {
        char scale[64];
        // "%f" writes six decimals, for example 0.500000 for the default scale.
        std::snprintf(scale, sizeof scale, "%f", editorScale);
        WritePrivateProfileString(kSectionEditor, kKeyScale, scale, file);
    }
    if (all || command == kCmdShowConfigAtStartup)
        WritePrivateProfileString(kSectionEditor, kKeyShowConfig, onOff(showConfigAtStartup), file);
    if (all || command == kCmdReceiveParameterCCs)
        WritePrivateProfileString(kSectionParameter, kKeyReceiveCCs, onOff(receiveParameterCCs.load()), file);
    if (all || command == kCmdDontAskToCommit)
        WritePrivateProfileString(kSectionGlobal, kKeyDontAsk, onOff(dontAskToCommit), file);
    if (all || command == kCmdMidiThru)
        WritePrivateProfileString(kSectionMidiGlobal, kKeyMidiThru, onOff(midiThru.load()), file);
    if (all || command == kCmdIgnoreProgramChange)
        WritePrivateProfileString(kSectionMidiGlobal, kKeyIgnorePC, onOff(ignoreProgramChange.load()), file);

    // Controllers are written only when saving all, and the write replaces the whole section.
    // Unassigned controllers (-1) are left out and read back as -1.
    if (all)
    {
        // The whole section in one write: "CC7=12\0CC9=0\0\0".
        std::string entries;
        for (int cc = 0; cc < kNumLearnableCCs; ++cc)
        {
            const int param = midiLearnCC[static_cast<std::size_t>(cc)].load();
            if (param < 0)
                continue;
            entries += "CC" + std::to_string(cc) + "=" + std::to_string(param);
            entries.push_back('\0');
        }
        // The second null ends the list; c_str points at the whole buffer, embedded nulls
        // included.
        entries.push_back('\0');
        WritePrivateProfileSection(kSectionMidiControl, entries.c_str(), file);
    }
}

void Synth::setStartupFxb(const char* path)
{
    // A null path is stored as an empty one.
    startupBank = path != nullptr ? path : "";
    saveStartupFxb();
}

void Synth::unsetStartupFxb()
{
    startupBank.clear();
    if (!settingsFile.empty())
        WritePrivateProfileSection(kSectionStartupBank, "\0", settingsFile.c_str());
}

void Synth::saveStartupFxb()
{
    if (settingsFile.empty())
        return;
    // Emptying the section first leaves File as its only key.
    WritePrivateProfileSection(kSectionStartupBank, "\0", settingsFile.c_str());
    WritePrivateProfileString(kSectionStartupBank, kKeyFile, startupBank.c_str(), settingsFile.c_str());
}

void Synth::storePath(std::string& stored, const char* key, const char* path)
{
    // A null or empty path keeps the stored folder, and that folder is still written to the file.
    if (path != nullptr && path[0] != '\0')
        stored = path;
    if (!settingsFile.empty())
        WritePrivateProfileString(kSectionGlobal, key, stored.c_str(), settingsFile.c_str());
}

void Synth::storePresetPath(const char* path)
{
    storePath(presetPath, kKeyPresetPath, path);
}

void Synth::storeSeqPath(const char* path)
{
    storePath(seqPath, kKeySeqPath, path);
}

void Synth::storePrgPath(const char* path)
{
    storePath(prgPath, kKeyPrgPath, path);
}

void Synth::setSaveEnhancedPrg(bool on)
{
    saveEnhancedPrgs = on;
    // The setting is kept in memory even when there is no settings file.
    if (!settingsFile.empty())
        WritePrivateProfileString(kSectionGlobal, kKeySaveEnhanced, onOff(on), settingsFile.c_str());
}

