// The settings file: where it is found and created on a first start, how
// each kind of value reads back (switches, controller numbers, the editor
// scale, paths), what each save writes and leaves alone, and files that are
// damaged or cannot be written. Then the configuration templates: the
// built-in ones, the user's from the settings file, and applying them.

#include "framework/iniprofile.h"
#include "instrument/velmora.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

// Table cases print as their label in failure messages.
template <class Case, class = decltype(std::declval<const Case&>().label)>
std::ostream& operator<<(std::ostream& os, const Case& c)
{
    // Picked only for types that have a label member, through the defaulted template argument, so
    // the printing of every other type is left untouched. GoogleTest then shows a failing case by
    // its label instead of its raw bytes.
    return os << c.label;
}

namespace
{
namespace fs = std::filesystem;

// Passed to INSTANTIATE_TEST_SUITE_P as the name generator, so each label becomes the suffix of
// its test's name. Labels must therefore be unique within a table and use only letters, digits and
// underscores.
template <class Case>
std::string CaseLabel(const testing::TestParamInfo<Case>& info)
{
    return info.param.label;
}

// Copies the value right away, so a later setenv cannot change what was saved. An unset variable
// gives nullopt, which keeps it apart from one that is set but empty.
std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Undoes a change exactly. A saved value is written back with overwrite on. A variable that was
// unset before is removed again instead of coming back as an empty string.
void restoreEnvironment(const char* name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

// Creates any missing parent folders first, so a caller can write deep paths like the older
// location in one call. Binary mode with truncation means the bytes land exactly as given, with no
// line-end conversion. The ASSERT ends only this helper, not the calling test.
void writeFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// The whole file as raw bytes. If the file cannot be opened, the stream reads nothing and the
// result is an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Passed as the default value, so a key that is absent reads back as this text. An empty value
// reads back as "", which keeps the two cases apart.
const char* const kMissing = "<missing>";

// Reads one key through the framework's profile reader into a 2048-byte buffer.
std::string iniValue(const std::string& file, const char* section, const char* key)
{
    char value[2048];
    GetPrivateProfileString(section, key, kMissing, value, sizeof value, file.c_str());
    return value;
}

// A section's entries, "key=value" each, in file order.
std::vector<std::string> iniSection(const std::string& file, const char* section)
{
    // The loop expects entries separated by NUL with an extra NUL after the last. Example:
    // "CC0=0\0CC7=12\0\0" gives "CC0=0" at position 0 (length 5, next position 6), then "CC7=12"
    // (next position 13), then stops on the empty string. The count n returned by the reader also
    // bounds the loop.
    std::vector<char> list(65536);
    const int n = GetPrivateProfileSection(section, list.data(), static_cast<int>(list.size()), file.c_str());
    std::vector<std::string> entries;
    for (int pos = 0; pos < n && list[static_cast<size_t>(pos)] != '\0';)
    {
        entries.emplace_back(list.data() + pos);
        pos += static_cast<int>(entries.back().size()) + 1;
    }
    return entries;
}

// Every path under a folder with the bytes of each file: what a test
// compares to prove that nothing was created or written.
std::map<std::string, std::string> snapshot(const std::string& folder)
{
    // The iterator does not follow links, so a link is recorded by its target text and never read
    // through. The std::map sorts by path, so two snapshots compare equal whatever order the
    // folder is walked in.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
    {
        const std::string path = entry.path().string();
        if (entry.is_symlink())
            tree[path] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
        else
            tree[path] = entry.is_regular_file() ? readFile(path) : "<folder>";
    }
    return tree;
}

// Each test is a first start on an account of its own: an empty home folder,
// no XDG configuration. The environment is put back afterwards, so later
// tests do not create folders under a home that no longer exists.
class SettingsTest : public ::testing::Test
{
protected:
    // mkdtemp creates a fresh folder with a unique name. A fixture constructor cannot use ASSERT,
    // so a failure aborts instead. HOME points at the new folder, and XDG_CONFIG_HOME is removed
    // so the default configuration folder under HOME is the one consulted.
    SettingsTest()
    {
        char pattern[] = "/tmp/velmora-settings-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        home = pattern;
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }

    // The environment is restored before the folder is removed. The error_code overload of
    // remove_all keeps a failure from throwing out of a destructor.
    ~SettingsTest() override
    {
        restoreEnvironment("HOME", savedHome);
        restoreEnvironment("XDG_CONFIG_HOME", savedConfigHome);
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    // The settings location used when no user-dirs file names a music folder: HOME plus "/Music"
    // plus the maker folder.
    std::string folder() const { return home + "/Music/Quenvale"; }
    std::string file() const { return folder() + "/velmora.ini"; }
    void writeSettings(const std::string& text) const { writeFile(file(), text); }
    // A bank file that loads, so an instance naming it as its startup bank
    // keeps the path (a bank that fails to load is forgotten).
    std::string makeBank(const char* name) const
    {
        // Saves the bank of a freshly built instance. Aborting, instead of asserting, lets the
        // helper return a value.
        const std::string path = home + "/" + name;
        if (!Velmora("").SaveBankAsFXB(path))
            std::abort();
        return path;
    }

    // Member initializers run before the constructor body, so these capture the caller's
    // environment before the body replaces HOME and removes XDG_CONFIG_HOME.
    const std::optional<std::string> savedHome = environment("HOME");
    const std::optional<std::string> savedConfigHome = environment("XDG_CONFIG_HOME");
    std::string home;
};

// The values a first start must show. The preset and program paths default to HOME, the sequence
// path stays empty, no controller is learned, and only the nine built-in templates exist.
void expectDefaultSettings(const Velmora& synth, const std::string& home)
{
    EXPECT_TRUE(synth.isMidiThru());
    EXPECT_TRUE(synth.isIgnoreProgramChange());
    EXPECT_TRUE(synth.isSaveEnhancedPrgs());
    EXPECT_FALSE(synth.isShowConfigAtStartup());
    EXPECT_FALSE(synth.isReceiveParameterCCs());
    EXPECT_FALSE(synth.isDontAskToCommit());
    EXPECT_EQ(synth.getEditorScale(), 0.5);
    EXPECT_EQ(synth.getStartupBank(), "");
    EXPECT_EQ(synth.getPresetPath(), home);
    EXPECT_EQ(synth.getPrgPath(), home);
    EXPECT_EQ(synth.getSeqPath(), "");
    for (int cc = 0; cc < Synth::kNumLearnableCCs; ++cc)
        EXPECT_EQ(synth.getMidiLearnParam(cc), -1) << "CC" << cc;
    EXPECT_EQ(synth.getConfigTemplates().size(), 9u);
}
} // namespace

// ----- Locating and creating the file -----

TEST_F(SettingsTest, FirstStartCreatesFolderAndEmptyFileWithDefaults)
{
    // Precondition: each test starts from an empty home, so anything under Music was made by the
    // constructor.
    ASSERT_FALSE(fs::exists(home + "/Music"));
    // A plug-in shares the host's process: it must create with the user's
    // umask and leave that umask as it found it.
    const mode_t hostMask = ::umask(027);
    const Velmora synth;
    const mode_t maskAfter = ::umask(hostMask);
    EXPECT_EQ(maskAfter, 027);

    // All three locations come from HOME, because the fixture leaves no user-dirs file and no
    // XDG_CONFIG_HOME.
    EXPECT_EQ(synth.getHomeFolder(), home);
    EXPECT_EQ(synth.getSettingsFolder(), folder());
    EXPECT_EQ(synth.getSettingsFile(), file());
    struct stat info {};
    ASSERT_EQ(::stat((home + "/Music").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The Music folder is requested as 0777, and 0777 & ~027 gives 0750.
    EXPECT_EQ(info.st_mode & 0777, 0777u & ~027u);
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The maker folder is requested as 0774, and 0774 & ~027 also gives 0750. Group write and all
    // bits for others are removed by the mask.
    EXPECT_EQ(info.st_mode & 0777, 0774u & ~027u);
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The new file is empty, so every value comes from the defaults.
    EXPECT_EQ(info.st_size, 0);
    // None of the bits the host's umask removes may show on the file.
    EXPECT_EQ(info.st_mode & 027, 0u);

    expectDefaultSettings(synth, home);
}

// The older file has CR LF line ends and its last key, CC7=12, has no final line end. The copy
// must match it byte for byte, the older file must stay as it was, and all three values must still
// be read.
TEST_F(SettingsTest, FirstStartCopiesTheOlderFileByteForByteAndReadsIt)
{
    // Windows line ends and no final line end: the copy must not "fix" them.
    const std::string older = "[MIDI Global]\r\nMIDI Thru=false\r\n[Editor]\r\nScale=0.75\r\n"
                              "[MIDI Control]\r\nCC7=12"s;
    const std::string olderFile = home + "/Library/Application Support/Quenvale/velmora.ini";
    writeFile(olderFile, older);

    const Velmora synth;
    EXPECT_EQ(readFile(file()), older);
    EXPECT_EQ(readFile(olderFile), older);
    EXPECT_FALSE(synth.isMidiThru());
    EXPECT_EQ(synth.getEditorScale(), 0.75);
    EXPECT_EQ(synth.getMidiLearnParam(7), 12);
}

// With both files present, the new location wins: its bytes are left unchanged and its scale of
// 0.75 is read instead of the older file's 2.
TEST_F(SettingsTest, AnExistingFileIsKeptAndTheOlderOneIgnored)
{
    writeFile(home + "/Library/Application Support/Quenvale/velmora.ini", "[Editor]\nScale=2\n");
    writeSettings("[Editor]\nScale=0.75\n");

    const Velmora synth;
    EXPECT_EQ(readFile(file()), "[Editor]\nScale=0.75\n");
    EXPECT_EQ(synth.getEditorScale(), 0.75);
}

using SettingsDeathTest = SettingsTest;

// Whatever lies at the older location is outside data: a pipe there must not
// hold the host's start-up until some other program writes to it. The child
// process gets five seconds, far longer than a start takes.
TEST_F(SettingsDeathTest, OlderLocationHoldingAPipeDoesNotBlockTheStart)
{
    // The suite name ends in DeathTest, which makes GoogleTest run it before the other suites.
    // mkfifo puts a named pipe where the older file would be.
    const std::string olderFolder = home + "/Library/Application Support/Quenvale";
    fs::create_directories(olderFolder);
    ASSERT_EQ(::mkfifo((olderFolder + "/velmora.ini").c_str(), 0600), 0);

    // EXPECT_EXIT runs the block in a child process. Opening a pipe for reading blocks until some
    // writer opens it. If construction blocks, the alarm's SIGALRM kills the child and the
    // exit-code check fails. std::_Exit leaves without running destructors or atexit handlers in
    // the child.
    EXPECT_EXIT(
        {
            ::alarm(5);
            { const Velmora synth; }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// One case per way the music folder can be found: an optional XDG_CONFIG_HOME, a user-dirs file
// written at some path, and the music folder expected to result.
struct MusicFolderCase
{
    const char* label;
    const char* configHome; // nullptr: unset; "@" stands for the home folder
    const char* dirsFile;   // where user-dirs.dirs is written, "@" as above
    const char* dirsText;   // "@" stands for the home folder
    const char* expected;   // the music folder, "@" as above
};

class SettingsMusicFolder : public SettingsTest, public ::testing::WithParamInterface<MusicFolderCase>
{
protected:
    // Replaces every '@' with the home path. Each search resumes just past the text that was
    // inserted, so an '@' inside the home path itself is never replaced again.
    std::string atHome(const char* text) const
    {
        std::string result = text;
        for (auto at = result.find('@'); at != std::string::npos; at = result.find('@', at + home.size()))
            result.replace(at, 1, home);
        return result;
    }
};

TEST_P(SettingsMusicFolder, IsTheXdgMusicFolder)
{
    // The case's XDG_CONFIG_HOME is set only when it has one. Otherwise the fixture's unset value
    // stands.
    const MusicFolderCase& c = GetParam();
    if (c.configHome != nullptr)
        ::setenv("XDG_CONFIG_HOME", atHome(c.configHome).c_str(), 1);
    writeFile(atHome(c.dirsFile), atHome(c.dirsText));

    const Velmora synth;
    // The maker folder is appended to whatever music folder the case expects. The file must exist
    // there, which proves the first start created it at the new location.
    const std::string expected = atHome(c.expected) + "/Quenvale";
    EXPECT_EQ(synth.getSettingsFolder(), expected);
    EXPECT_EQ(synth.getSettingsFile(), expected + "/velmora.ini");
    EXPECT_TRUE(fs::is_regular_file(expected + "/velmora.ini"));
}

// Traced outcomes: "$HOME" inside the value is replaced by the home folder, and the trailing slash
// in "@/audio/" is dropped. When XDG_CONFIG_HOME is set, only that folder's file is read, and
// without a music entry the default Music folder is used. A relative XDG_CONFIG_HOME is treated as
// unset, so the file under .config is read. A value whose closing quote is missing falls back to
// Music.
const MusicFolderCase kMusicFolderCases[] = {
    { "UnderHome", nullptr, "@/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n", "@/Musik" },
    { "AmongOtherFolders", nullptr, "@/.config/user-dirs.dirs",
      "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_MUSIC_DIR=\"$HOME/Sound Files\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n",
      "@/Sound Files" },
    { "AbsolutePath", "@/cfg", "@/cfg/user-dirs.dirs", "XDG_MUSIC_DIR=\"@/audio/\"\n", "@/audio" },
    { "ConfigHomeWithoutMusicEntry", "@/cfg", "@/cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n", "@/Music" },
    { "ConfigHomeHidesTheDefaultConfig", "@/cfg", "@/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n",
      "@/Music" },
    { "RelativeConfigHomeIsIgnored", "cfg", "@/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n", "@/Musik" },
    { "UnterminatedValue", nullptr, "@/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musik\n", "@/Music" },
};

INSTANTIATE_TEST_SUITE_P(Settings, SettingsMusicFolder, ::testing::ValuesIn(kMusicFolderCases),
                         CaseLabel<MusicFolderCase>);

// ----- Switches -----

struct SwitchKey
{
    const char* label;
    const char* section;
    const char* key;
    // Pointers to the switch's getter and setter, so one test body can drive every switch in the
    // table.
    bool (Synth::*get)() const;
    void (Synth::*set)(bool);
};

class SettingsSwitch : public SettingsTest, public ::testing::WithParamInterface<SwitchKey>
{
};

// Only the exact text "true" switches on; an empty value or a missing key
// keeps whatever the setting was before the read.
TEST_P(SettingsSwitch, ReadsOnlyExactTrueAndKeepsTheValueWhenEmptyOrMissing)
{
    // fromTrue is the result when the switch was on before the read, and fromFalse when it was
    // off. For example, "" over true stays true and "" over false stays false, while "yes" gives
    // false either way.
    const SwitchKey& k = GetParam();
    struct Row
    {
        const char* text; // nullptr: the key is missing
        bool fromTrue;
        bool fromFalse;
    };
    const Row rows[] = {
        { "true", true, true },    { "false", false, false }, { "True", false, false }, { "TRUE", false, false },
        { "yes", false, false },   { "1", false, false },     { "", true, false },      { nullptr, true, false },
    };

    Velmora synth;
    for (const Row& row : rows)
    {
        for (const bool current : { true, false })
        {
            SCOPED_TRACE(std::string(row.text != nullptr ? "\"" + std::string(row.text) + "\"" : "missing")
                         + (current ? " over true" : " over false"));
            (synth.*k.set)(current);
            std::string text = "["s + k.section + "]\n";
            if (row.text != nullptr)
                text += k.key + "="s + row.text + "\n";
            writeSettings(text);
            // loadConfig returns 0 when it found and read the file.
            ASSERT_EQ(synth.loadConfig(), 0);
            EXPECT_EQ((synth.*k.get)(), current ? row.fromTrue : row.fromFalse);
        }
    }
}

// Every switch, with the section and key it is stored under. Note that two switches share the MIDI
// Global section.
const SwitchKey kSwitchKeys[] = {
    { "ShowConfiguration", "Editor", "Show Configuration At Startup", &Synth::isShowConfigAtStartup,
      &Synth::setShowConfigAtStartup },
    { "ReceiveParameterCCs", "Parameter", "Receive Parameter CCs", &Synth::isReceiveParameterCCs,
      &Synth::setReceiveParameterCCs },
    { "DontAskToCommit", "Global", "Dont Ask To Commit", &Synth::isDontAskToCommit, &Synth::setDontAskToCommit },
    { "SaveEnhancedPrgs", "Global", "Save Enhanced Prgs", &Synth::isSaveEnhancedPrgs, &Synth::setSaveEnhancedPrg },
    { "MidiThru", "MIDI Global", "MIDI Thru", &Synth::isMidiThru, &Synth::setMidiThru },
    { "IgnoreProgramChange", "MIDI Global", "Ignore Program Change", &Synth::isIgnoreProgramChange,
      &Synth::setIgnoreProgramChange },
};

INSTANTIATE_TEST_SUITE_P(Settings, SettingsSwitch, ::testing::ValuesIn(kSwitchKeys), CaseLabel<SwitchKey>);

// ----- Learned controllers -----

struct ControllerCase
{
    const char* label;
    const char* text;
    int expected;
};

class SettingsController : public SettingsTest, public ::testing::WithParamInterface<ControllerCase>
{
};

// Only CC7 is written. CC70 must stay at -1, which shows the read sets only the controllers named
// in the file.
TEST_P(SettingsController, ReadsTheAssignment)
{
    writeSettings("[MIDI Control]\nCC7="s + GetParam().text + "\n");
    const Velmora synth;
    EXPECT_EQ(synth.getMidiLearnParam(7), GetParam().expected);
    EXPECT_EQ(synth.getMidiLearnParam(70), -1);
}

// Leading zeros are read as decimal, so "007" gives 7. A word or an empty value leaves CC7 at its
// start value of -1.
const ControllerCase kControllerCases[] = {
    { "Zero", "0", 0 },
    { "Number", "12", 12 },
    { "LeadingZeros", "007", 7 },
    { "LastParameter", "302", 302 },
    { "Word", "abc", -1 },
    { "Empty", "", -1 }, // nothing to keep but the start value
};

INSTANTIATE_TEST_SUITE_P(Settings, SettingsController, ::testing::ValuesIn(kControllerCases),
                         CaseLabel<ControllerCase>);

// 2^32 + 7 and -2^32 + 7 would wrap to parameter 7 if cut to int.
TEST_F(SettingsTest, HugeControllerNumbersNeverBecomeAParameter)
{
    // Each text gets a fresh instance, which reads the file when it is constructed. Any value
    // outside the parameter range passes; -1 is not required.
    for (const char* text : { "4294967303", "-4294967289", "99999999999999999999999999", "-99999999999999999999999" })
    {
        writeSettings("[MIDI Control]\nCC7="s + text + "\n");
        const Velmora synth;
        const int param = synth.getMidiLearnParam(7);
        EXPECT_TRUE(param < 0 || param >= Velmora::kNumParams) << text << " read as " << param;
    }
}

TEST_F(SettingsTest, EmptyControllerKeepsAndMissingControllerClearsOnEveryRead)
{
    // CC9=0 checks that parameter 0 counts as an assignment and is not mistaken for a missing one.
    writeSettings("[MIDI Control]\nCC0=3\nCC7=12\nCC9=0\nCC119=302\n");
    Velmora synth;
    EXPECT_EQ(synth.getMidiLearnParam(0), 3);
    EXPECT_EQ(synth.getMidiLearnParam(7), 12);
    EXPECT_EQ(synth.getMidiLearnParam(9), 0);
    EXPECT_EQ(synth.getMidiLearnParam(119), 302);

    // Learned since the last read, but not saved.
    synth.assignMidiLearn(20, 5);
    // In this second file, CC7 has an empty value and CC9 is gone. CC20 was never in any file.
    writeSettings("[MIDI Control]\nCC0=3\nCC7=\nCC119=302\n");
    ASSERT_EQ(synth.loadConfig(), 0);
    EXPECT_EQ(synth.getMidiLearnParam(7), 12);
    // CC9 is missing from the file, so the read clears it to -1.
    EXPECT_EQ(synth.getMidiLearnParam(9), -1);
    // CC20 was learned in memory only, so the read clears it too. A read does not merge with
    // learned controllers.
    EXPECT_EQ(synth.getMidiLearnParam(20), -1);
    EXPECT_EQ(synth.getMidiLearnParam(0), 3);
    EXPECT_EQ(synth.getMidiLearnParam(119), 302);
}

// ----- Editor scale -----

struct ScaleCase
{
    const char* label;
    const char* text;
    std::optional<double> taken; // nullopt: the scale stays as it was
};

class SettingsScale : public SettingsTest, public ::testing::WithParamInterface<ScaleCase>
{
};

// The scale is set to 1.25 first, so a rejected text shows as unchanged instead of by chance
// matching the default 0.5.
TEST_P(SettingsScale, TakesOnlyAUsableScale)
{
    Velmora synth;
    synth.setEditorScale(1.25);
    writeSettings("[Editor]\nScale="s + GetParam().text + "\n");
    ASSERT_EQ(synth.loadConfig(), 0);
    EXPECT_EQ(synth.getEditorScale(), GetParam().taken.value_or(1.25));
}

// The cases bracket the accepted range. 4 is taken while 4.01 is not, and 0, -1, NaN and infinity
// are all refused. "1.500000" is the form a save writes, and it reads back as 1.5.
const ScaleCase kScaleCases[] = {
    { "Zero", "0", std::nullopt },
    { "Negative", "-1", std::nullopt },
    { "Word", "abc", std::nullopt },
    { "Huge", "1e9", std::nullopt },
    { "JustAboveFour", "4.01", std::nullopt },
    { "NotANumber", "nan", std::nullopt },
    { "Infinite", "inf", std::nullopt },
    { "Empty", "", std::nullopt },
    { "ThreeQuarters", "0.75", 0.75 },
    { "Four", "4", 4.0 },
    { "AsWritten", "1.500000", 1.5 },
};

INSTANTIATE_TEST_SUITE_P(Settings, SettingsScale, ::testing::ValuesIn(kScaleCases), CaseLabel<ScaleCase>);

// ----- Saving -----

namespace
{
// "BANK" stands for the path of a startup bank that loads.
const char* const kFullSettings = "[Startup Bank]\n"
                                  "File=BANK\n"
                                  "Stale=1\n"
                                  "\n"
                                  "[Editor]\n"
                                  "Scale=0.750000\n"
                                  "Show Configuration At Startup=false\n"
                                  "\n"
                                  "[Parameter]\n"
                                  "Receive Parameter CCs=false\n"
                                  "\n"
                                  "[Global]\n"
                                  "Dont Ask To Commit=false\n"
                                  "Save Enhanced Prgs=true\n"
                                  "Path to Preset Files=/presets\n"
                                  "\n"
                                  "[MIDI Global]\n"
                                  "MIDI Thru=true\n"
                                  "Ignore Program Change=true\n"
                                  "\n"
                                  "[MIDI Control]\n"
                                  "CC7=12\n";

std::string withBank(std::string text, const std::string& bank)
{
    // Only the first "BANK" is replaced. The text must contain it: std::string::replace throws
    // out_of_range when find returns npos.
    return text.replace(text.find("BANK"), 4, bank);
}

// Every setting saveConfig can write, changed away from kFullSettings.
void changeEverySetting(Velmora& synth)
{
    // Every value differs from kFullSettings. CC7 changes from 12 to 3, and CC9 is new. So any key
    // a save writes beyond its own shows up in the comparison.
    synth.setEditorScale(2.0);
    synth.setShowConfigAtStartup(true);
    synth.setReceiveParameterCCs(true);
    synth.setDontAskToCommit(true);
    synth.setMidiThru(false);
    synth.setIgnoreProgramChange(false);
    synth.assignMidiLearn(7, 3);
    synth.assignMidiLearn(9, 4);
}

// The file's lines outside the "Startup Bank" section and other than the
// given key's.
std::vector<std::string> otherLines(const std::string& text, const char* key)
{
    std::vector<std::string> lines;
    bool inStartupBank = false;
    std::string line;
    for (std::istringstream in(text); std::getline(in, line);)
    {
        // A header sets the flag before the skip test, so the "[Startup Bank]" header line itself
        // is dropped along with its keys.
        if (!line.empty() && line[0] == '[')
            inStartupBank = line == "[Startup Bank]";
        // The key is matched as "key=" at the start of a line, in any section. A nullptr key drops
        // nothing outside the startup bank.
        if (inStartupBank || (key != nullptr && line.rfind(key + "="s, 0) == 0))
            continue;
        lines.push_back(line);
    }
    return lines;
}
} // namespace

struct SaveCase
{
    const char* label;
    int command;
    const char* section; // nullptr: the command writes only the startup bank
    const char* key;
    const char* written;
};

class SettingsSave : public SettingsTest, public ::testing::WithParamInterface<SaveCase>
{
};

TEST_P(SettingsSave, WritesTheStartupBankAndTheCommandsSettingOnly)
{
    // After the save, the startup bank section must hold only File= followed by the bank, with
    // Stale dropped. The command's own key must hold its new value. Every other line must equal
    // kFullSettings, so saving MIDI Thru, for example, must not also write Scale=2.000000.
    const SaveCase& c = GetParam();
    const std::string bank = makeBank("old.fxb");
    writeSettings(withBank(kFullSettings, bank));
    Velmora synth;
    // Precondition for the File= check: the bank named in the file must have loaded.
    ASSERT_EQ(synth.getStartupBank(), bank);
    changeEverySetting(synth);

    synth.saveConfig(c.command);

    const std::string after = readFile(file());
    EXPECT_EQ(otherLines(after, c.key), otherLines(kFullSettings, c.key));
    EXPECT_EQ(iniSection(file(), "Startup Bank"), std::vector<std::string> { "File=" + bank });
    if (c.key != nullptr)
    {
        // The expected text comes straight from the table. Scale is written with six decimals,
        // "2.000000", and switches as "true" or "false".
        EXPECT_EQ(iniValue(file(), c.section, c.key), c.written);
    }
}

// Command 3 matches none of the switch commands. For it, only the startup bank is checked, and
// every other line must stay exactly as it was.
const SaveCase kSaveCases[] = {
    { "ShowConfiguration", Synth::kCmdShowConfigAtStartup, "Editor", "Show Configuration At Startup", "true" },
    { "ReceiveParameterCCs", Synth::kCmdReceiveParameterCCs, "Parameter", "Receive Parameter CCs", "true" },
    { "DontAskToCommit", Synth::kCmdDontAskToCommit, "Global", "Dont Ask To Commit", "true" },
    { "WindowSize", Synth::kCmdSaveWindowSize, "Editor", "Scale", "2.000000" },
    { "MidiThru", Synth::kCmdMidiThru, "MIDI Global", "MIDI Thru", "false" },
    { "IgnoreProgramChange", Synth::kCmdIgnoreProgramChange, "MIDI Global", "Ignore Program Change", "false" },
    { "OtherCommand", 3, nullptr, nullptr, nullptr },
};

INSTANTIATE_TEST_SUITE_P(Settings, SettingsSave, ::testing::ValuesIn(kSaveCases), CaseLabel<SaveCase>);

TEST_F(SettingsTest, SaveAllReadsBackInANewInstance)
{
    const std::string bank = makeBank("mine.fxb");
    // The file starts with CC9=5 and CC50=1. CC50 is never touched by the instance, so it must be
    // written back as it was read.
    writeSettings("[Startup Bank]\nFile=" + bank + "\n[MIDI Control]\nCC9=5\nCC50=1\n");
    {
        // The first instance lives in its own scope and is gone before the file is checked and the
        // second instance reads it.
        Velmora first;
        first.setEditorScale(1.5);
        first.setShowConfigAtStartup(true);
        first.setReceiveParameterCCs(true);
        first.setDontAskToCommit(true);
        first.setMidiThru(false);
        first.setIgnoreProgramChange(false);
        first.assignMidiLearn(0, 0);
        first.assignMidiLearn(7, 12);
        // Assigning -1 forgets CC9. The save must then leave out its key entirely, not write
        // CC9=-1.
        first.assignMidiLearn(9, -1);
        first.assignMidiLearn(119, 302);
        first.saveConfig(Synth::kSaveAll);
    }
    // The section is replaced whole: the forgotten CC9 is gone, and the
    // assignments are in controller order.
    EXPECT_EQ(iniSection(file(), "MIDI Control"),
              (std::vector<std::string> { "CC0=0", "CC7=12", "CC50=1", "CC119=302" }));
    // Paths and "Save Enhanced Prgs" have their own writers.
    EXPECT_EQ(iniSection(file(), "Global"), std::vector<std::string> { "Dont Ask To Commit=true" });

    const Velmora second;
    EXPECT_EQ(second.getStartupBank(), bank);
    EXPECT_EQ(second.getEditorScale(), 1.5);
    EXPECT_TRUE(second.isShowConfigAtStartup());
    EXPECT_TRUE(second.isReceiveParameterCCs());
    EXPECT_TRUE(second.isDontAskToCommit());
    EXPECT_FALSE(second.isMidiThru());
    EXPECT_FALSE(second.isIgnoreProgramChange());
    for (int cc = 0; cc < Synth::kNumLearnableCCs; ++cc)
    {
        // Exactly the four learned controllers read back; every other controller is -1.
        const int expected = cc == 0 ? 0 : cc == 7 ? 12 : cc == 50 ? 1 : cc == 119 ? 302 : -1;
        EXPECT_EQ(second.getMidiLearnParam(cc), expected) << "CC" << cc;
    }
}

struct PathKey
{
    const char* label;
    const char* key;
    const char* inFile; // its value in the file the test writes
    // Pointers to the store method and getter of one path, so a single test body covers all three
    // paths.
    void (Synth::*store)(const char*);
    const std::string& (Synth::*get)() const;
};

class SettingsPath : public SettingsTest, public ::testing::WithParamInterface<PathKey>
{
};

TEST_P(SettingsPath, IsReadAndStoreWritesItsOwnKeyOnly)
{
    const PathKey& p = GetParam();
    const char* const keys[] = { "Path to Preset Files", "Path to Sequence Files", "Path to Program Files" };
    // All three paths are written with distinct old values, so writing the wrong key would be
    // caught.
    writeSettings("[Global]\nPath to Preset Files=/old/presets\nPath to Sequence Files=/old/seqs\n"
                  "Path to Program Files=/old/prgs\n");
    Velmora synth;
    EXPECT_EQ((synth.*p.get)(), p.inFile);
    std::map<std::string, std::string> before;
    for (const char* key : keys)
        before[key] = iniValue(file(), "Global", key);

    (synth.*p.store)("/new folder");
    // store updates the path in memory and writes its key at once, with no saveConfig call. The
    // loop below checks that the other two keys keep their old values.
    EXPECT_EQ((synth.*p.get)(), "/new folder");
    for (const char* key : keys)
        EXPECT_EQ(iniValue(file(), "Global", key), key == std::string(p.key) ? "/new folder" : before[key]) << key;

    // No path given: the stored one stays and is written again.
    writeSettings("[Global]\n");
    (synth.*p.store)(nullptr);
    (synth.*p.store)("");
    EXPECT_EQ((synth.*p.get)(), "/new folder");
    EXPECT_EQ(iniValue(file(), "Global", p.key), "/new folder");
}

const PathKey kPathKeys[] = {
    { "Presets", "Path to Preset Files", "/old/presets", &Synth::storePresetPath, &Synth::getPresetPath },
    { "Sequences", "Path to Sequence Files", "/old/seqs", &Synth::storeSeqPath, &Synth::getSeqPath },
    { "Programs", "Path to Program Files", "/old/prgs", &Synth::storePrgPath, &Synth::getPrgPath },
};

INSTANTIATE_TEST_SUITE_P(Settings, SettingsPath, ::testing::ValuesIn(kPathKeys), CaseLabel<PathKey>);

// No saveConfig call follows, so each switch must reach the file the moment it is set.
TEST_F(SettingsTest, SaveEnhancedPrgsIsWrittenAtOnce)
{
    Velmora synth;
    synth.setSaveEnhancedPrg(false);
    EXPECT_FALSE(synth.isSaveEnhancedPrgs());
    EXPECT_EQ(iniValue(file(), "Global", "Save Enhanced Prgs"), "false");
    synth.setSaveEnhancedPrg(true);
    EXPECT_EQ(iniValue(file(), "Global", "Save Enhanced Prgs"), "true");
}

TEST_F(SettingsTest, ReloadWithoutTheFileChangesNothing)
{
    // One user template makes ten in all. The count must still be ten after the failed read.
    writeSettings("[Editor]\nScale=0.75\n[Config Templates]\nT=Mine,1,2,3,4,5,6,1,1,1,1,1,1,0,0,0,0,0,0\n");
    Velmora synth;
    ASSERT_EQ(synth.getConfigTemplates().size(), 10u);
    synth.setEditorScale(2.0);
    synth.setMidiThru(false);
    synth.assignMidiLearn(7, 3); // a read would clear it: the key is missing

    ASSERT_TRUE(fs::remove(file()));
    // The file is gone, so the read returns kConfigFileMissing. Every value set in memory stays,
    // including CC7, and no new file is created.
    EXPECT_EQ(synth.loadConfig(), Synth::kConfigFileMissing);
    EXPECT_EQ(synth.getEditorScale(), 2.0);
    EXPECT_FALSE(synth.isMidiThru());
    EXPECT_EQ(synth.getMidiLearnParam(7), 3);
    EXPECT_EQ(synth.getConfigTemplates().size(), 10u);
    EXPECT_FALSE(fs::exists(file()));
}

// ----- Files that cannot be used -----

enum class Blocker { kFile, kFolder, kDanglingLink };

// Something already in the way of the settings path: a file where a folder should be, a folder
// where the file should be, or a link to a file in a folder that does not exist.
struct BlockedCase
{
    const char* label;
    const char* blocked; // under the home folder
    Blocker blocker;
};

class SettingsBlocked : public SettingsTest, public ::testing::WithParamInterface<BlockedCase>
{
};

TEST_P(SettingsBlocked, DefaultsStayAndNothingIsWritten)
{
    // The blocker is created before the snapshot, so it is part of the "before" state.
    const std::string blocked = home + GetParam().blocked;
    switch (GetParam().blocker)
    {
    case Blocker::kFile: writeFile(blocked, "not a folder\n"); break;
    case Blocker::kFolder: fs::create_directories(blocked); break;
    case Blocker::kDanglingLink:
        fs::create_directories(fs::path(blocked).parent_path());
        fs::create_symlink(home + "/gone/velmora.ini", blocked);
        break;
    }
    // Every writer is called after this snapshot: both saveConfig forms, the three path stores,
    // and the switch that writes at once. Any new file or folder would change the snapshot,
    // including one created at the dangling link's target.
    const auto before = snapshot(home);

    Velmora synth;
    expectDefaultSettings(synth, home);
    changeEverySetting(synth);
    synth.saveConfig(Synth::kSaveAll);
    synth.saveConfig(Synth::kCmdReceiveParameterCCs);
    synth.storeSeqPath("/seqs");
    synth.storePresetPath("/presets");
    synth.storePrgPath("/prgs");
    synth.setSaveEnhancedPrg(false);
    // The path is still updated in memory even though nothing can be written.
    EXPECT_EQ(synth.getSeqPath(), "/seqs");

    EXPECT_EQ(snapshot(home), before);
}

// Each case blocks one step of the path: the music folder, the maker folder, or the file itself.
const BlockedCase kBlockedCases[] = {
    { "MusicFolderIsAFile", "/Music", Blocker::kFile },
    { "MakerFolderIsAFile", "/Music/Quenvale", Blocker::kFile },
    { "SettingsFileIsAFolder", "/Music/Quenvale/velmora.ini", Blocker::kFolder },
    { "SettingsFileIsADanglingLink", "/Music/Quenvale/velmora.ini", Blocker::kDanglingLink },
};

INSTANTIATE_TEST_SUITE_P(Settings, SettingsBlocked, ::testing::ValuesIn(kBlockedCases), CaseLabel<BlockedCase>);

TEST_F(SettingsTest, WithoutHomeNothingIsLocated)
{
    ::unsetenv("HOME");
    Velmora synth;
    // With no HOME, nothing can be located: every location and default path is empty, and a read
    // reports the file missing.
    EXPECT_EQ(synth.getHomeFolder(), "");
    EXPECT_EQ(synth.getSettingsFile(), "");
    EXPECT_EQ(synth.getPresetPath(), "");
    EXPECT_EQ(synth.getPrgPath(), "");
    EXPECT_EQ(synth.loadConfig(), Synth::kConfigFileMissing);
}

// The bytes of one damaged settings file and the values expected after reading it.
struct HostileCase
{
    const char* label;
    std::string bytes;
    double scale;
    bool midiThru;
    int cc7; // kNotAParameter: any value that is no parameter index
    size_t templates;
};

// A sentinel for the CC7 check: with this value, any result outside the parameter range passes.
constexpr int kNotAParameter = -1000;

class SettingsHostile : public SettingsTest, public ::testing::WithParamInterface<HostileCase>
{
};

// Each case checks the values that fall back. The startup bank may hold at most 1023 characters,
// the preset path stays at HOME, and template 0 is shown. A second read must return 0, and a full
// save must complete without crashing; its result is not checked.
TEST_P(SettingsHostile, ConstructionSucceedsAndFallsBack)
{
    const HostileCase& c = GetParam();
    writeSettings(c.bytes);

    Velmora synth;
    EXPECT_EQ(synth.getEditorScale(), c.scale);
    EXPECT_EQ(synth.isMidiThru(), c.midiThru);
    const int cc7 = synth.getMidiLearnParam(7);
    if (c.cc7 == kNotAParameter)
    {
        EXPECT_TRUE(cc7 < 0 || cc7 >= Velmora::kNumParams) << cc7;
    }
    else
    {
        EXPECT_EQ(cc7, c.cc7);
    }
    EXPECT_EQ(synth.getConfigTemplates().size(), c.templates);
    EXPECT_LE(synth.getStartupBank().size(), 1023u);
    EXPECT_EQ(synth.getPresetPath(), home);
    EXPECT_EQ(synth.getConfigTemplate(), 0);

    EXPECT_EQ(synth.loadConfig(), 0);
    synth.saveConfig(Synth::kSaveAll);
}

// 1024 bytes, each of the 256 byte values four times, including NUL, '\n' and '['. A good Editor
// section follows, and its scale of 0.75 must still be read.
std::string binaryBytes()
{
    std::string bytes;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b)
            bytes.push_back(static_cast<char>(b));
    return bytes + "\n[Editor]\nScale=0.75\n";
}

std::string megabyteLines()
{
    // One mebibyte of the digit 7 in each value. The scale and the template entry are refused, the
    // CC7 number is far beyond any parameter, and the bank path is held to the 1023-character
    // limit.
    const std::string megabyte(1 << 20, '7');
    return "[Startup Bank]\nFile=/" + megabyte + "\n[Editor]\nScale=" + megabyte + "\n[MIDI Control]\nCC7=" + megabyte
         + "\n[Config Templates]\nT=" + megabyte + ",1,1,1,1,1,1,0,0,0,0,0,0,1,1,1,1,1,1\n";
}

// BrokenLines: an unclosed "[Editor" or "[MIDI Global" header means their keys are not read, so
// the scale stays 0.5 and MIDI Thru stays true, and the template under the broken header is not
// added. NonNumbers: "maybe" is not "true", so MIDI Thru turns off.
const HostileCase kHostileCases[] = {
    { "BinaryBytesBeforeAGoodSection", binaryBytes(), 0.75, true, -1, 9 },
    { "MegabyteLines", megabyteLines(), 0.5, true, kNotAParameter, 9 },
    { "BrokenLines",
      "[Editor\nScale=2\n[MIDI Global\nMIDI Thru=false\n=true\nScale\n[]\n"
      "[MIDI Control]\nCC7\nCC7 12\n=12\n[Config Templates\nT=Mine,1,1,1,1,1,1,0,0,0,0,0,0,1,1,1,1,1,1\n",
      0.5, true, -1, 9 },
    { "MissingKeys", "[Startup Bank]\n[Editor]\n[Global]\n[MIDI Global]\n[MIDI Control]\n[Config Templates]\n", 0.5, true,
      -1, 9 },
    { "NonNumbers",
      "[Editor]\nScale=wide\n[MIDI Global]\nMIDI Thru=maybe\n[MIDI Control]\nCC7=seven\n"
      "[Config Templates]\nT=Mine,a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r\n",
      0.5, false, -1, 9 },
    { "WindowsLineEndsWithoutFinalLineEnd", "[Editor]\r\nScale=0.75\r\n[MIDI Control]\r\nCC7=12", 0.75, true, 12, 9 },
};

INSTANTIATE_TEST_SUITE_P(Settings, SettingsHostile, ::testing::ValuesIn(kHostileCases), CaseLabel<HostileCase>);

// ----- Configuration templates -----

namespace
{
// Short names for the two special channel values used in the tables.
constexpr int kAll = Velmora::kChannelAll;
constexpr int kOff = Velmora::kChannelOff;

using Six = std::array<int, 6>;

struct TemplateCase
{
    const char* label;
    int index;
    const char* name;
    Six channel;
    int mode;
    int cycle;
};

// Reads one track setting as an int through trackParam, which maps a track and a setting to a
// parameter index.
int param(const Velmora& synth, int track, int setting)
{
    return synth.GetParam(Velmora::trackParam(track, setting))->Int();
}

// A set-up that no built-in template describes.
void scramble(Velmora& synth)
{
    for (int t = 0; t < Velmora::kNumTracks; ++t)
    {
        synth.setParamValue(Velmora::trackParam(t, Velmora::kTrackChannel), 10);
        synth.setParamValue(Velmora::trackParam(t, Velmora::kTrackMode), 2);
        synth.setParamValue(Velmora::trackParam(t, Velmora::kTrackCycle), t % 2);
    }
}

void applyParamsToSound(Velmora& synth)
{
    // A zero-frame block with null buffers. The tests call this to move parameter values into each
    // track's state before reading getTrackState.
    synth.ProcessBlock(nullptr, nullptr, 0);
}
} // namespace

class ConfigTemplateTest : public SettingsTest
{
};

TEST_F(ConfigTemplateTest, FreshInstanceShowsOlmedaAndAnyChangeShowsUserConfiguration)
{
    Velmora synth;
    ASSERT_EQ(synth.getConfigTemplates().size(), 9u);
    EXPECT_EQ(synth.getConfigTemplates()[0].name, "Olmeda");
    EXPECT_EQ(synth.getConfigTemplate(), 0);

    // With nine templates, the user configuration is numbered 10, which is one past the list size.
    const int userConfiguration = static_cast<int>(synth.getConfigTemplates().size()) + 1;
    for (const auto& [setting, value] : { std::pair { Velmora::kTrackChannel, 2 }, std::pair { Velmora::kTrackMode, 1 },
                                          std::pair { Velmora::kTrackCycle, 0 } })
    {
        const int index = Velmora::trackParam(3, setting);
        const double original = synth.GetParam(index)->Value();
        // Changing any one setting of any one track shows the user configuration. Putting the
        // original value back shows template 0 again, so the shown index follows the current
        // values.
        synth.setParamValue(index, value);
        EXPECT_EQ(synth.getConfigTemplate(), userConfiguration) << "track setting " << setting;
        synth.setParamValue(index, original);
        EXPECT_EQ(synth.getConfigTemplate(), 0) << "track setting " << setting;
    }
}

TEST_F(ConfigTemplateTest, TracksInSequencePlaybackDoNotCount)
{
    Velmora synth;
    // Track 3 is marked as playing a sequence. Its channel and mode are then left out of the
    // match, and the rest still matches template 0.
    synth.getTrackState(3).seqActive = true;
    synth.setParamValue(Velmora::trackParam(3, Velmora::kTrackChannel), 2);
    synth.setParamValue(Velmora::trackParam(3, Velmora::kTrackMode), 1);
    EXPECT_EQ(synth.getConfigTemplate(), 0);
}

class ConfigTemplateBuiltIn : public ConfigTemplateTest, public ::testing::WithParamInterface<TemplateCase>
{
};

TEST_P(ConfigTemplateBuiltIn, AppliesToEveryTrackAndIsShownAfterwards)
{
    const TemplateCase& c = GetParam();
    Velmora synth;
    ASSERT_EQ(synth.getConfigTemplates()[static_cast<size_t>(c.index)].name, c.name);
    // The tracks are scrambled and the values applied first, so both the parameters and the track
    // state start away from the template under test.
    scramble(synth);
    applyParamsToSound(synth);
    ASSERT_EQ(synth.getConfigTemplate(), 10);

    synth.setConfigTemplate(c.index);
    EXPECT_EQ(synth.getConfigTemplate(), c.index);
    for (int t = 0; t < Velmora::kNumTracks; ++t)
    {
        EXPECT_EQ(param(synth, t, Velmora::kTrackChannel), c.channel[static_cast<size_t>(t)]) << "track " << t + 1;
        EXPECT_EQ(param(synth, t, Velmora::kTrackMode), c.mode) << "track " << t + 1;
        EXPECT_EQ(param(synth, t, Velmora::kTrackCycle), c.cycle) << "track " << t + 1;
    }

    applyParamsToSound(synth);
    for (int t = 0; t < Velmora::kNumTracks; ++t)
    {
        const TrackState& track = synth.getTrackState(t);
        // After applying, the track state must match as well. Cycle is kept as a bool that is true
        // exactly when the template's cycle is 1.
        EXPECT_EQ(static_cast<int>(track.channel.load()), c.channel[static_cast<size_t>(t)]) << "track " << t + 1;
        EXPECT_EQ(track.voiceMode, c.mode) << "track " << t + 1;
        EXPECT_EQ(track.cycle, c.cycle == 1) << "track " << t + 1;
    }
    // For each of the 16 MIDI channels, the listening tracks must be those set to that channel
    // plus those set to kAll. A kOff track listens on none. The list is sorted first because only
    // its contents are compared.
    for (int channel = 0; channel < 16; ++channel)
    {
        std::vector<std::uint8_t> expected;
        for (int t = 0; t < Velmora::kNumTracks; ++t)
        {
            const int ch = c.channel[static_cast<size_t>(t)];
            if (ch == channel || ch == kAll)
                expected.push_back(static_cast<std::uint8_t>(t));
        }
        std::vector<std::uint8_t> listening = synth.getChannelTracks(channel);
        std::sort(listening.begin(), listening.end());
        EXPECT_EQ(listening, expected) << "MIDI channel " << channel + 1;
    }
}

// Channels are list indices: 0 is MIDI channel 1, 5 the arpeggiator's.
const TemplateCase kBuiltInTemplates[] = {
    { "Olmeda", 0, "Olmeda", { kAll, kAll, kAll, kAll, kAll, kAll }, 0, 1 },
    { "OlmedaLegato", 1, "Olmeda Legato", { kAll, kAll, kAll, kAll, kAll, kAll }, 2, 1 },
    { "SinglePoly", 2, "Single Poly", { kAll, kOff, kOff, kOff, kOff, kOff }, 1, 0 },
    { "DoublePoly", 3, "Double Poly", { kAll, kAll, kOff, kOff, kOff, kOff }, 1, 0 },
    { "MultiMono", 4, "Multi Mono", { 0, 1, 2, 3, 4, 5 }, 0, 1 },
    { "MultiPoly", 5, "Multi Poly", { 0, 1, 2, 3, 4, 5 }, 1, 0 },
    { "SuperStack", 6, "Super Stack", { kAll, kAll, kAll, kAll, kAll, kAll }, 1, 0 },
    { "DoublePolyArpeggiated", 7, "Double Poly Arpeggiated", { 5, 5, kOff, kOff, kOff, kOff }, 1, 0 },
    { "AllArpeggiated", 8, "All Arpeggiated", { 5, 5, 5, 5, 5, 5 }, 0, 1 },
};

INSTANTIATE_TEST_SUITE_P(ConfigTemplate, ConfigTemplateBuiltIn, ::testing::ValuesIn(kBuiltInTemplates),
                         CaseLabel<TemplateCase>);

TEST_F(ConfigTemplateTest, IgnoresAnIndexBeyondTheList)
{
    Velmora synth;
    scramble(synth);
    // Nine templates means 9 is one past the last. Each index is ignored: the scrambled values
    // stay, and the user configuration is still shown.
    for (int index : { -1, 9, 1000 })
    {
        synth.setConfigTemplate(index);
        EXPECT_EQ(synth.getConfigTemplate(), 10) << index;
        EXPECT_EQ(param(synth, 0, Velmora::kTrackChannel), 10) << index;
    }
}

// A track playing a sequence keeps its set-up while some track is on the
// arpeggiator's channel: the sequence would otherwise lose its track.
TEST_F(ConfigTemplateTest, LeavesASequencedTrackAloneWhileATrackIsOnTheArpeggiatorChannel)
{
    Velmora synth;
    // Track 5 goes on the arpeggiator's channel. Track 1 gets mode 2 and is then marked as playing
    // a sequence.
    synth.setParamValue(Velmora::trackParam(5, Velmora::kTrackChannel), Velmora::kArpChannel);
    synth.setParamValue(Velmora::trackParam(1, Velmora::kTrackMode), 2);
    applyParamsToSound(synth);
    synth.getTrackState(1).seqActive = true;

    synth.setConfigTemplate(2); // Single Poly
    // Track 1 keeps its channel, mode 2 and cycle, while track 0 takes the template's mode 1 and
    // track 2 is switched off.
    EXPECT_EQ(param(synth, 1, Velmora::kTrackChannel), kAll);
    EXPECT_EQ(param(synth, 1, Velmora::kTrackMode), 2);
    EXPECT_EQ(param(synth, 1, Velmora::kTrackCycle), 1);
    EXPECT_EQ(param(synth, 0, Velmora::kTrackMode), 1);
    EXPECT_EQ(param(synth, 2, Velmora::kTrackChannel), kOff);
}

TEST_F(ConfigTemplateTest, UserEntriesRedefineBuiltInsByExactNameAndAppendNewOnes)
{
    // Each entry is a name, six channels, six modes and six cycles. A redefines template 0 in
    // place. B appends My Split at 9. C differs from "Olmeda" only in case, so it is appended at
    // 10. D matches the user's own My Split and replaces B's values.
    writeSettings("[Config Templates]\n"
                  "A=Olmeda,1,2,3,4,5,6,0,0,0,0,0,0,1,1,1,1,1,1\n"
                  "B=My Split, 17, 18, 1, 1, 6, 6, 1, 1, 0, 0, 2, 2, 0, 0, 1, 1, 0, 0\n"
                  "C=olmeda,17,17,17,17,17,17,0,0,0,0,0,0,1,1,1,1,1,1\n"
                  "D=My Split,2,2,2,2,2,2,1,1,1,1,1,1,0,0,0,0,0,0\n");
    Velmora synth;
    const auto& templates = synth.getConfigTemplates();
    ASSERT_EQ(templates.size(), 11u);
    EXPECT_EQ(templates[0].name, "Olmeda");
    // Channels in the file count from 1, so 1 to 6 are stored as 0 to 5.
    EXPECT_EQ(templates[0].channel, (std::array<std::uint8_t, 6> { 0, 1, 2, 3, 4, 5 }));
    EXPECT_EQ(templates[1].name, "Olmeda Legato");
    EXPECT_EQ(templates[9].name, "My Split");
    EXPECT_EQ(templates[9].channel, (std::array<std::uint8_t, 6> { 1, 1, 1, 1, 1, 1 }));
    EXPECT_EQ(templates[9].mode, (std::array<std::uint8_t, 6> { 1, 1, 1, 1, 1, 1 }));
    EXPECT_EQ(templates[9].cycle, (std::array<std::uint8_t, 6> { 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(templates[10].name, "olmeda");

    // The untouched start-up set-up is now the user's "olmeda", not template 0.
    EXPECT_EQ(synth.getConfigTemplate(), 10);
    synth.setConfigTemplate(0);
    EXPECT_EQ(synth.getConfigTemplate(), 0);
    // Applying the redefined template 0 puts track 5 on channel index 5, from the entry's sixth
    // channel, 6.
    EXPECT_EQ(param(synth, 5, Velmora::kTrackChannel), 5);
}

TEST_F(ConfigTemplateTest, EntryWithSpacesReadsLikeOneWithout)
{
    writeSettings("[Config Templates]\nB=My Split, 17, 18, 1, 1, 6, 6, 1, 1, 0, 0, 2, 2, 0, 0, 1, 1, 0, 0\n");
    const Velmora synth;
    ASSERT_EQ(synth.getConfigTemplates().size(), 10u);
    const ConfigTemplate& split = synth.getConfigTemplates()[9];
    EXPECT_EQ(split.name, "My Split");
    // Channel text 17 is stored as 16, the value the first built-in holds on every track. 18
    // becomes 17, and 1 to 6 become 0 to 5.
    EXPECT_EQ(split.channel, (std::array<std::uint8_t, 6> { 16, 17, 0, 0, 5, 5 }));
    EXPECT_EQ(split.mode, (std::array<std::uint8_t, 6> { 1, 1, 0, 0, 2, 2 }));
    EXPECT_EQ(split.cycle, (std::array<std::uint8_t, 6> { 0, 0, 1, 1, 0, 0 }));
}

struct BadEntryCase
{
    const char* label;
    const char* value;
};

class ConfigTemplateBadEntry : public ConfigTemplateTest, public ::testing::WithParamInterface<BadEntryCase>
{
};

// Bad entries are named like the first built-in, so a half-read one would
// show as a changed "Olmeda"; the good entry after it must still be read.
TEST_P(ConfigTemplateBadEntry, IsSkippedWhole)
{
    // If the bad entry were skipped as a whole, the good entry follows it and is appended at index
    // 9, and template 0 keeps its built-in values.
    writeSettings("[Config Templates]\nBad="s + GetParam().value
                  + "\nGood=Fine,1,2,3,4,5,6,1,1,1,1,1,1,0,0,0,0,0,0\n");
    Velmora synth;
    const auto& templates = synth.getConfigTemplates();
    ASSERT_EQ(templates.size(), 10u);
    EXPECT_EQ(templates[0].name, "Olmeda");
    EXPECT_EQ(templates[0].channel, (std::array<std::uint8_t, 6> { 16, 16, 16, 16, 16, 16 }));
    EXPECT_EQ(templates[0].mode, (std::array<std::uint8_t, 6> {}));
    EXPECT_EQ(templates[0].cycle, (std::array<std::uint8_t, 6> { 1, 1, 1, 1, 1, 1 }));
    EXPECT_EQ(templates[9].name, "Fine");
    EXPECT_EQ(synth.getConfigTemplate(), 0);
}

// The cases bracket the accepted entry. Exactly 18 numbers must follow the name. Channels run from
// 1 to 18 (0 and 19 are refused), modes from 0 to 2, and cycles from 0 to 1. Every field must be a
// plain, non-empty, unsigned decimal.
const BadEntryCase kBadEntries[] = {
    { "SeventeenNumbers", "Olmeda,1,2,3,4,5,6,1,1,1,1,1,1,0,0,0,0,0" },
    { "NineteenNumbers", "Olmeda,1,2,3,4,5,6,1,1,1,1,1,1,0,0,0,0,0,0,0" },
    { "AWord", "Olmeda,1,2,three,4,5,6,1,1,1,1,1,1,0,0,0,0,0,0" },
    { "ChannelZero", "Olmeda,0,2,3,4,5,6,1,1,1,1,1,1,0,0,0,0,0,0" },
    { "ChannelNineteen", "Olmeda,1,2,3,4,5,19,1,1,1,1,1,1,0,0,0,0,0,0" },
    { "ModeThree", "Olmeda,1,2,3,4,5,6,1,1,3,1,1,1,0,0,0,0,0,0" },
    { "CycleTwo", "Olmeda,1,2,3,4,5,6,1,1,1,1,1,1,0,0,0,0,0,2" },
    { "NoComma", "Olmeda 1 2 3 4 5 6 1 1 1 1 1 1 0 0 0 0 0 0" },
    { "Negative", "Olmeda,1,2,3,4,5,6,1,1,1,1,1,1,0,0,-1,0,0,0" },
    { "EmptyNumber", "Olmeda,1,2,3,4,5,6,1,1,,1,1,1,0,0,0,0,0,0" },
    { "TrailingComma", "Olmeda,1,2,3,4,5,6,1,1,1,1,1,1,0,0,0,0,0,0," },
    { "NumberWithLetters", "Olmeda,1,2,3,4,5,6x,1,1,1,1,1,1,0,0,0,0,0,0" },
    // 2^32 + 1 would wrap to channel 1 if cut to 32 bits.
    { "HugeNumber", "Olmeda,4294967297,2,3,4,5,6,1,1,1,1,1,1,0,0,0,0,0,0" },
    { "NameOnly", "Olmeda," },
};

INSTANTIATE_TEST_SUITE_P(ConfigTemplate, ConfigTemplateBadEntry, ::testing::ValuesIn(kBadEntries),
                         CaseLabel<BadEntryCase>);

namespace
{
// Records the last normalized value the instance reports for each parameter index. The map size is
// the number of distinct parameters reported.
class HostRecorder : public IHostDelegate
{
public:
    void InformHostOfParamChange(int index, double normalizedValue) override { told[index] = normalizedValue; }
    std::map<int, double> told;
};
} // namespace

TEST_F(ConfigTemplateTest, ResetPutsTuningTranspositionVolumeAndPanoramaBack)
{
    Velmora synth;
    for (int t = 0; t < Velmora::kNumTracks; ++t)
    {
        synth.setParamValue(Velmora::trackParam(t, Velmora::kTrackTune), 0.5);
        synth.setParamValue(Velmora::trackParam(t, Velmora::kTrackTranspose), 7);
        synth.setParamValue(Velmora::trackParam(t, Velmora::kTrackVolume), 0.3);
        synth.setParamValue(Velmora::trackParam(t, Velmora::kTrackPanorama), 0.1);
    }
    // Template 5 gives track t channel index t. The reset keeps that channel and keeps the
    // template shown as 5.
    synth.setConfigTemplate(5); // not part of the reset
    applyParamsToSound(synth);

    HostRecorder host;
    // The delegate is cleared right after the reset. The recorder is declared after the synth, so
    // it is destroyed first, and the synth must not hold a pointer to it by then.
    synth.SetHostDelegate(&host);
    synth.resetConfig();
    synth.SetHostDelegate(nullptr);

    for (int t = 0; t < Velmora::kNumTracks; ++t)
    {
        SCOPED_TRACE("track " + std::to_string(t + 1));
        EXPECT_EQ(synth.GetParam(Velmora::trackParam(t, Velmora::kTrackTune))->Value(), 0.0);
        EXPECT_EQ(synth.GetParam(Velmora::trackParam(t, Velmora::kTrackTranspose))->Value(), 0.0);
        EXPECT_EQ(synth.GetParam(Velmora::trackParam(t, Velmora::kTrackVolume))->Value(), 1.0);
        EXPECT_EQ(synth.GetParam(Velmora::trackParam(t, Velmora::kTrackPanorama))->Value(), 0.5);
        EXPECT_EQ(param(synth, t, Velmora::kTrackChannel), t);
    }
    EXPECT_EQ(synth.getConfigTemplate(), 5);

    // The host hears of every parameter, so its automation lanes match.
    ASSERT_EQ(host.told.size(), static_cast<size_t>(Velmora::kNumParams));
    for (const auto& [index, normalized] : host.told)
        EXPECT_EQ(normalized, synth.GetParam(index)->GetNormalized()) << "parameter " << index;

    // Applying the values moves the reset into each track's state: tune 0, transpose 0, volume 1
    // and panorama 0.5.
    applyParamsToSound(synth);
    for (int t = 0; t < Velmora::kNumTracks; ++t)
    {
        const TrackState& track = synth.getTrackState(t);
        EXPECT_EQ(track.tune.load(), 0.0) << "track " << t + 1;
        EXPECT_EQ(track.transpose, 0) << "track " << t + 1;
        EXPECT_EQ(track.volume, 1.0) << "track " << t + 1;
        EXPECT_EQ(track.panorama, 0.5) << "track " << t + 1;
    }
}
