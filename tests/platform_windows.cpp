// What only Windows has: the known folders behind the settings folder and the
// tuning library, and file names that reach the system as UTF-16 with either
// separator.

#include "instrument/velmora.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/library.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

// After the core's headers: <windows.h> renames the INI calls they declare.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shlobj.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;

const wchar_t* const kMusicVariable = L"VELMORA_MUSIC_FOLDER";

// Asked of the system here, not through the code under test.
std::string knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)))
        folder = fs::path(path).u8string();
    ::CoTaskMemFree(path);
    return folder;
}

// VELMORA_MUSIC_FOLDER for one test (nullptr removes it), put back
// afterwards: test_home.cpp keeps the process's settings out of the user's.
// Wide, as a narrow value would pass through the ANSI code page.
class MusicVariable
{
public:
    explicit MusicVariable(const wchar_t* value)
    {
        if (const wchar_t* old = ::_wgetenv(kMusicVariable))
            saved = old;
        set(value);
    }
    ~MusicVariable() { set(saved ? saved->c_str() : nullptr); }
    MusicVariable(const MusicVariable&) = delete;
    MusicVariable& operator=(const MusicVariable&) = delete;

private:
    static void set(const wchar_t* value)
    {
        // An empty value removes the variable.
        if (::_wputenv_s(kMusicVariable, value != nullptr ? value : L"") != 0)
            std::abort();
    }
    std::optional<std::wstring> saved;
};

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path.u8string();
}

// Every path under a folder with its file's bytes: a left-over temporary
// file or a changed file shows as a difference.
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        tree[fs::relative(entry.path(), folder).u8string()]
            = entry.is_regular_file() ? readBytes(entry.path()) : "<folder>";
    return tree;
}

TEST(PlatformWindows, MusicFolderIsTheKnownFolderUnlessOverridden)
{
    const std::string music = knownFolder(FOLDERID_Music);
    ASSERT_FALSE(music.empty());
    {
        const MusicVariable unset(nullptr);
        // Wherever the home folder is.
        EXPECT_EQ(platform::musicFolder("C:\\elsewhere"), music);
    }
    const MusicVariable set(L"D:\\M\u00fcsik");
    EXPECT_EQ(platform::musicFolder(""), u8"D:\\M\u00fcsik");
}

TEST(PlatformWindows, AnInstrumentKeepsItsSettingsInTheMusicFolder)
{
    const TempFolder temp;
    ASSERT_TRUE(temp.made());
    // A user name outside ASCII is common, and it is in the Music folder's path.
    const fs::path music = temp.root() / fs::u8path(u8"Jos\u00e9's Music");
    const MusicVariable variable(music.c_str());
    {
        Velmora first("");
        EXPECT_EQ(first.getSettingsFile(), music.u8string() + "/Quenvale/velmora.ini");
        EXPECT_TRUE(fs::is_regular_file(music / "Quenvale" / "velmora.ini"));
        ASSERT_TRUE(first.isMidiThru());
        first.setMidiThru(false);
        first.saveConfig(Synth::kCmdMidiThru);
    }
    const Velmora second("");
    EXPECT_FALSE(second.isMidiThru());
}

struct FileName
{
    const char* label;
    const char* folder; // made beforehand, "" for none
    const char* name;   // UTF-8, below the folder, as the core joins it
};

std::ostream& operator<<(std::ostream& os, const FileName& c)
{
    return os << c.label;
}

class PlatformWindowsFileNames : public ::testing::TestWithParam<FileName>
{
};

TEST_P(PlatformWindowsFileNames, ReplaceAndReadBack)
{
    const FileName& c = GetParam();
    const TempFolder temp;
    ASSERT_TRUE(temp.made());
    if (*c.folder != '\0')
        fs::create_directory(temp.root() / fs::u8path(c.folder));
    const std::string path = temp.root().u8string() + "/" + c.name;
    // The name as Windows holds it: one file, under its own name in UTF-16.
    const fs::path expected = temp.root() / fs::u8path(c.name).make_preferred();

    for (const std::string bytes : { "first", "second, longer" })
    {
        ASSERT_TRUE(platform::replaceFile(path, bytes.data(), bytes.size())) << bytes;
        std::vector<std::uint8_t> read;
        ASSERT_EQ(platform::readFile(path, 1024, read), platform::ReadResult::Read) << bytes;
        EXPECT_EQ(std::string(read.begin(), read.end()), bytes);
        std::map<std::string, std::string> tree { { fs::relative(expected, temp.root()).u8string(), bytes } };
        if (*c.folder != '\0')
            tree[c.folder] = "<folder>";
        // No temporary file is left, whether the target was new or replaced.
        EXPECT_EQ(snapshot(temp.root()), tree) << bytes;
    }
}

INSTANTIATE_TEST_SUITE_P(
    PlatformWindows, PlatformWindowsFileNames,
    ::testing::Values(FileName { "NonAscii", "", u8"Pr\u00e9set \u266f1.fxp" },
                      FileName { "SlashSeparated", u8"B\u00e4nke", u8"B\u00e4nke/Pr\u00e9set \u266f1.fxp" },
                      FileName { "BackslashSeparated", u8"B\u00e4nke", u8"B\u00e4nke\\Pr\u00e9set \u266f1.fxp" }),
    [](const auto& info) { return std::string(info.param.label); });

enum class Blocker
{
    kFolder,    // the target is a folder
    kReadOnly,  // a file with the read-only attribute
    kHeldOpen,  // a file another program holds open without sharing it
};

struct BlockedTarget
{
    const char* label;
    Blocker blocker;
};

std::ostream& operator<<(std::ostream& os, const BlockedTarget& c)
{
    return os << c.label;
}

bool underWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

class PlatformWindowsBlockedTarget : public ::testing::TestWithParam<BlockedTarget>
{
};

TEST_P(PlatformWindowsBlockedTarget, KeepsItsContentAndLeavesNoTemporaryFile)
{
    const Blocker blocker = GetParam().blocker;
    const TempFolder temp;
    ASSERT_TRUE(temp.made());
    const fs::path target = temp.root() / fs::u8path(u8"Pr\u00e9set.fxp");
    if (blocker == Blocker::kFolder)
    {
        fs::create_directory(target);
        writeBytes(target / "inside", "old");
    }
    else
    {
        writeBytes(target, "old");
    }
    if (blocker == Blocker::kReadOnly)
        ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    const HANDLE held = blocker != Blocker::kHeldOpen
                            ? INVALID_HANDLE_VALUE
                            : ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_EQ(held != INVALID_HANDLE_VALUE, blocker == Blocker::kHeldOpen);
    const auto before = snapshot(temp.root());

    EXPECT_FALSE(platform::replaceFile(target.u8string(), "new", 3));
    if (held != INVALID_HANDLE_VALUE)
        ::CloseHandle(held);
    auto after = snapshot(temp.root());
    // Wine's ReplaceFileW leaves an empty "rf*.tmp" of its own when it cannot
    // move the target aside; Windows' leaves nothing. Not ours to remove.
    const auto winesLeftover = [](const std::pair<const std::string, std::string>& entry) {
        const std::string& name = entry.first;
        return name.size() > 6 && name.rfind("rf", 0) == 0 && name.compare(name.size() - 4, 4, ".tmp") == 0
               && entry.second.empty();
    };
    for (auto entry = after.begin(); underWine() && entry != after.end();)
        entry = winesLeftover(*entry) ? after.erase(entry) : std::next(entry);
    EXPECT_EQ(after, before);
    if (blocker == Blocker::kReadOnly)
        ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL); // so the folder can go
}

INSTANTIATE_TEST_SUITE_P(PlatformWindows, PlatformWindowsBlockedTarget,
                         ::testing::Values(BlockedTarget { "Folder", Blocker::kFolder },
                                           BlockedTarget { "ReadOnly", Blocker::kReadOnly },
                                           BlockedTarget { "HeldOpen", Blocker::kHeldOpen }),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PlatformWindows, TuningMasterLibraryIsInTheCommonProgramFiles)
{
    const std::string common = knownFolder(FOLDERID_ProgramFilesCommon);
    ASSERT_FALSE(common.empty());
    EXPECT_EQ(platform::tuningMasterLibraryPath(), common + "\\MTS-ESP\\LIBMTS.dll");
    // The 64-bit folder, which %CommonProgramFiles% names in a 64-bit process.
    if (const wchar_t* variable = ::_wgetenv(L"CommonProgramFiles"))
        EXPECT_EQ(fs::path(variable).u8string(), common);
}
} // namespace
