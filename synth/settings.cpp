// The user's settings file: where it lives, reading it, and writing the
// settings back key by key as the user changes them.

#include "synth/synth.h"

#include "framework/iniprofile.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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
constexpr mode_t kFolderMode = 0774;
constexpr mode_t kParentFolderMode = 0777; // as mkdir -p: the umask decides
constexpr mode_t kFileMode = 0664;

bool exists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the folder and any missing parents: a fresh account may have no
// music folder yet.
bool makeFolders(const std::string& path, mode_t mode)
{
    if (path.empty() || isFolder(path))
        return !path.empty();
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), kParentFolderMode))
        return false;
    return ::mkdir(path.c_str(), mode) == 0 || (errno == EEXIST && isFolder(path));
}

// Reads a small regular file whole; false for anything else (a pipe there
// must not block the start).
bool readSmallFile(const std::string& path, std::string& text)
{
    constexpr off_t kMaxBytes = 1 << 20;
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return false;
    struct stat info {};
    const bool usable = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxBytes;
    text.clear();
    char buffer[4096];
    ssize_t got = 0;
    while (usable && (got = ::read(file, buffer, sizeof buffer)) > 0 && text.size() <= size_t(kMaxBytes))
        text.append(buffer, static_cast<size_t>(got));
    ::close(file);
    return usable;
}

// Copies an older settings file. Only a regular file of settings size is
// taken: a pipe or a device there must not hold up or flood the start.
void copyFile(const std::string& from, int to)
{
    constexpr off_t kMaxCopyBytes = off_t(16) << 20;
    const int source = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (source < 0)
        return;
    struct stat info {};
    if (::fstat(source, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxCopyBytes)
    {
        char buffer[65536];
        ssize_t got = 0;
        while ((got = ::read(source, buffer, sizeof buffer)) > 0)
        {
            for (const char* data = buffer; got > 0;)
            {
                const ssize_t written = ::write(to, data, static_cast<size_t>(got));
                if (written <= 0)
                {
                    ::close(source);
                    return;
                }
                data += written;
                got -= written;
            }
        }
    }
    ::close(source);
}

const char* onOff(bool on)
{
    return on ? "true" : "false";
}
} // namespace

std::string Synth::findMusicFolder(const std::string& home)
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string config = configHome != nullptr && configHome[0] == '/' ? std::string(configHome)
                             : home.empty()                                   ? std::string()
                                                                              : home + "/.config";
    if (!config.empty())
    {
        std::string content;
        readSmallFile(config + "/user-dirs.dirs", content);
        std::istringstream dirs(content);
        std::string line;
        const std::string key = "XDG_MUSIC_DIR=\"";
        while (std::getline(dirs, line))
        {
            if (line.compare(0, key.size(), key) != 0)
                continue;
            const auto end = line.find('"', key.size());
            if (end == std::string::npos)
                break;
            std::string value = line.substr(key.size(), end - key.size());
            if (value.compare(0, 5, "$HOME") == 0)
                value = home.empty() ? std::string() : home + value.substr(5);
            if (!value.empty() && value[0] == '/')
            {
                while (value.size() > 1 && value.back() == '/')
                    value.pop_back();
                return value;
            }
            break;
        }
    }
    return home.empty() ? std::string() : home + "/Music";
}

void Synth::locateSettings()
{
    const char* home = std::getenv("HOME");
    homeFolder = home != nullptr ? home : "";
    prgPath = homeFolder;
    presetPath = homeFolder;

    const std::string music = findMusicFolder(homeFolder);
    if (music.empty())
        return;
    const std::string folder = music + "/" + kMakerFolder;
    // The user's umask applies: a plug-in must not change the host's.
    if (!makeFolders(folder, kFolderMode))
        return;
    settingsFolder = folder;
    settingsFile = folder + "/" + kSettingsFileName;

    if (exists(settingsFile))
    {
        loadConfig();
        return;
    }
    const int created = ::open(settingsFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, kFileMode);
    if (created < 0)
    {
        settingsFile.clear(); // the defaults stay, and nothing is written
        return;
    }
    const std::string legacy = homeFolder + kLegacyFolder + kMakerFolder + "/" + kSettingsFileName;
    if (!homeFolder.empty() && exists(legacy))
        copyFile(legacy, created);
    ::close(created);
    loadConfig();
}

int Synth::loadConfig()
{
    if (!exists(settingsFile))
        return kConfigFileMissing;
    const char* file = settingsFile.c_str();
    char text[kPathBytes];

    startupBank.clear();
    GetPrivateProfileString(kSectionStartupBank, kKeyFile, "", text, kPathBytes, file);
    if (text[0] != '\0')
        startupBank = text;

    GetPrivateProfileString(kSectionEditor, kKeyScale, "", text, kPathBytes, file);
    if (text[0] != '\0')
    {
        const double scale = std::strtod(text, nullptr);
        if (scale > 0.0 && scale <= kMaxEditorScale)
            editorScale = scale;
    }

    auto readSwitch = [&](const char* section, const char* key, bool current) {
        char value[kSwitchBytes];
        GetPrivateProfileString(section, key, onOff(current), value, kSwitchBytes, file);
        return value[0] == '\0' ? current : std::strcmp(value, "true") == 0;
    };
    showConfigAtStartup = readSwitch(kSectionEditor, kKeyShowConfig, showConfigAtStartup);
    receiveParameterCCs.store(readSwitch(kSectionParameter, kKeyReceiveCCs, receiveParameterCCs.load()));
    dontAskToCommit = readSwitch(kSectionGlobal, kKeyDontAsk, dontAskToCommit);
    saveEnhancedPrgs = readSwitch(kSectionGlobal, kKeySaveEnhanced, saveEnhancedPrgs);

    auto readPath = [&](const char* key, std::string& path) {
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
        GetPrivateProfileString(kSectionMidiControl, key, "-1", value, kSwitchBytes, file);
        if (value[0] == '\0')
            continue;
        const long long number = std::strtoll(value, nullptr, 10);
        const int param = static_cast<int>(number < INT_MIN ? INT_MIN : number > INT_MAX ? INT_MAX : number);
        midiLearnCC[static_cast<std::size_t>(cc)].store(param != 0 || value[0] == '0' ? param : -1);
    }

    initConfigTemplates();
    return 0;
}

void Synth::saveConfig(int command)
{
    if (settingsFile.empty())
        return;
    const char* file = settingsFile.c_str();

    saveStartupFxb();

    const bool all = command < 0;
    if (all || command == kCmdSaveWindowSize)
    {
        char scale[64];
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
        entries.push_back('\0');
        WritePrivateProfileSection(kSectionMidiControl, entries.c_str(), file);
    }
}

void Synth::setStartupFxb(const char* path)
{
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
    WritePrivateProfileSection(kSectionStartupBank, "\0", settingsFile.c_str());
    WritePrivateProfileString(kSectionStartupBank, kKeyFile, startupBank.c_str(), settingsFile.c_str());
}

void Synth::storePath(std::string& stored, const char* key, const char* path)
{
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
    if (!settingsFile.empty())
        WritePrivateProfileString(kSectionGlobal, kKeySaveEnhanced, onOff(on), settingsFile.c_str());
}

