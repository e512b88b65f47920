// Writing and reading whole files, as presets, banks, programs and the
// settings file are saved and loaded: a save keeps the user's links and
// permissions and never leaves a damaged file; a read that does not get the
// whole file gets nothing.

#include "framework/iplug.h"
#include "platform/files.h"

#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const Bytes kOld = { 'o', 'l', 'd' };
const Bytes kNew(5000, 0x5A);

class FileWrite : public ::testing::Test
{
protected:
    // Every test writes into the temporary folder, so a folder that could not be made stops the
    // test before any file is touched.
    void SetUp() override { ASSERT_TRUE(temp.made()); }
    std::string path(const std::string& name) const { return temp.path(name); }
    static Bytes contents(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        // Reads the file byte by byte to its end; a file that cannot be opened gives an empty
        // vector, the same as an empty file.
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void put(const std::string& file, const Bytes& bytes)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller looks at the file.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static unsigned modeOf(const std::string& file)
    {
        struct stat info {};
        // Keeps the permission bits, including the set-user, set-group and sticky bits, and drops
        // the file type; a file that cannot be stat'ed gives 0, which no expected mode equals.
        return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    }
    // What the folder holds, sorted: a leftover temporary file shows here.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    TempFolder temp;
    // Binds to the root of temp, which is declared above it and so is built first; swapping the
    // two members would bind to an object not yet built.
    const fs::path& folder = temp.root();
};

// ----- Links -----

struct LinkCase
{
    const char* label;
    std::vector<std::pair<const char*, const char*>> links; // name, what it points to ("@" the folder)
    // When false, bank.fxb is not created, so the last link dangles and the write must create the
    // file through it.
    bool targetExists;
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.label;
}

class FileWriteLinks : public FileWrite, public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P(FileWriteLinks, ReplaceTheNamedFileAndStay)
{
    const LinkCase& c = GetParam();
    if (c.targetExists)
        put(path("bank.fxb"), kOld);
    for (const auto& [name, to] : c.links)
    {
        std::string target = to;
        // An "@" prefix becomes the folder's absolute path, so "@/bank.fxb" makes an absolute
        // link; other targets stay relative to the link's own folder.
        if (target[0] == '@')
            target = folder.string() + target.substr(1);
        ASSERT_EQ(::symlink(target.c_str(), path(name).c_str()), 0);
    }

    // Writes through the first link of the chain, e.g. first -> second -> bank.fxb in LinkToALink,
    // so the content must land in bank.fxb while every link stays a link.
    ASSERT_TRUE(WriteFileReplacing(path(c.links.front().first), kNew));
    for (const auto& link : c.links)
        EXPECT_TRUE(fs::is_symlink(path(link.first))) << link.first;
    EXPECT_EQ(contents(path("bank.fxb")), kNew);
    // The folder must hold exactly the links plus bank.fxb; one more entry would be a leftover
    // temporary file.
    EXPECT_EQ(entries().size(), c.links.size() + 1) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileWriteLinks,
    ::testing::Values(LinkCase { "Absolute", { { "link", "@/bank.fxb" } }, true },
                      LinkCase { "Relative", { { "link", "bank.fxb" } }, true },
                      LinkCase { "LinkToALink", { { "first", "second" }, { "second", "@/bank.fxb" } }, true },
                      LinkCase { "ToAFileNotYetThere", { { "link", "bank.fxb" } }, false }),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.label); });

TEST_F(FileWrite, ALoopOfLinksIsNotReplaced)
{
    ASSERT_EQ(::symlink("b", path("a").c_str()), 0);
    ASSERT_EQ(::symlink("a", path("b").c_str()), 0);
    // a and b point at each other, so the name never resolves to a file; the write must fail and
    // add nothing to the folder.
    EXPECT_FALSE(WriteFileReplacing(path("a"), kNew));
    EXPECT_TRUE(fs::is_symlink(path("a")));
    EXPECT_EQ(entries(), (std::vector<std::string> { "a", "b" }));
}

// ----- Permissions -----

// The umask is wider than the user's modes: only the file's own may count.
TEST_F(FileWrite, AnExistingFileKeepsItsPermissions)
{
    // With 077 a new file would get no group or other bits, so modes like 0664 and 0755 can only
    // come back if the old file's mode is kept.
    const mode_t oldMask = ::umask(077);
    for (const unsigned mode : { 0600u, 0640u, 0664u, 0755u })
    {
        SCOPED_TRACE(mode);
        put(path("preset.fxp"), kOld);
        // chmod is not limited by the umask, so the file starts with exactly the listed mode.
        ASSERT_EQ(::chmod(path("preset.fxp").c_str(), mode), 0);
        EXPECT_TRUE(WriteFileReplacing(path("preset.fxp"), kNew));
        EXPECT_EQ(modeOf(path("preset.fxp")), mode);
    }
    ::umask(oldMask);
}

TEST_F(FileWrite, ANewFileFollowsTheUmask)
{
    const mode_t oldMask = ::umask(027);
    EXPECT_TRUE(WriteFileReplacing(path("new.syx"), kNew));
    ::umask(oldMask);
    // 027 takes away group write and every bit for others, so a file that did not exist before is
    // expected at 0640.
    EXPECT_EQ(modeOf(path("new.syx")), 0640u);
    EXPECT_EQ(contents(path("new.syx")), kNew);
}

// ----- Failures -----

TEST_F(FileWrite, TargetsThatCannotBeWrittenFailAndLeaveNothing)
{
    fs::create_directory(path("folder.fxb"));
    // An empty name, a name in a folder that does not exist and a name that is a folder must each
    // fail.
    for (const std::string& target : { std::string(), path("missing/bank.fxb"), path("folder.fxb") })
    {
        SCOPED_TRACE(target);
        EXPECT_FALSE(WriteFileReplacing(target, kNew));
    }
    EXPECT_EQ(entries(), std::vector<std::string> { "folder.fxb" });
    // The write aimed at the folder must not have put a file or temporary inside it either.
    EXPECT_TRUE(fs::is_empty(path("folder.fxb")));
}

// A file-size limit makes the write itself fail half-way, even for root.
TEST_F(FileWrite, AWriteThatFailsHalfWayLeavesTheOldFile)
{
    put(path("bank.fxb"), kOld);
    // A known mode lets the end check that the failed write also left the permissions as they
    // were.
    ASSERT_EQ(::chmod(path("bank.fxb").c_str(), 0600), 0);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 1000;
    // Ignoring SIGXFSZ keeps the process alive when the limit is crossed, so the write returns an
    // error instead; kNew is 5000 bytes against a limit of 1000.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the handler are restored right after this one call, before any check runs.
    const bool written = WriteFileReplacing(path("bank.fxb"), kNew);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(contents(path("bank.fxb")), kOld);
    EXPECT_EQ(modeOf(path("bank.fxb")), 0600u);
    // The failed write must leave no temporary file behind.
    EXPECT_EQ(entries(), std::vector<std::string> { "bank.fxb" });
}

// ----- Reading -----

// A kernel attribute file: its size says a page, its contents are a few bytes.
std::string fileShorterThanItsSize()
{
    for (const char* candidate : { "/sys/kernel/uevent_seqnum", "/sys/kernel/mm/transparent_hugepage/enabled" })
    {
        struct stat info {};
        std::ifstream in(candidate, std::ios::binary);
        // The extra parentheses make this a variable rather than a function declaration.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A candidate counts only if it is a regular file, gave some bytes and reports a larger
        // size than it gave; otherwise the next is tried, and an empty string means none fits.
        if (::stat(candidate, &info) == 0 && S_ISREG(info.st_mode) && !text.empty()
            && static_cast<std::size_t>(info.st_size) > text.size())
            return candidate;
    }
    return {};
}

TEST_F(FileWrite, ReadingGetsTheWholeFileOrNothing)
{
    put(path("bank.fxb"), kNew);
    put(path("empty.fxp"), {});
    fs::create_directory(path("folder.fxb"));
    // A FIFO is not a regular file; reading it must report failure.
    ASSERT_EQ(::mkfifo(path("fifo.fxb").c_str(), 0600), 0);
    // Each output starts as these three bytes, which shows that a failed read leaves it alone and
    // a successful one replaces it.
    const Bytes untouched = { 1, 2, 3 };
    const struct
    {
        std::string file;
        bool whole;
        Bytes expected;
    } cases[] = {
        { path("bank.fxb"), true, kNew },
        { path("empty.fxp"), true, {} },
        { path("missing.fxb"), false, untouched },
        { path("folder.fxb"), false, untouched },
        { path("fifo.fxb"), false, untouched },
        // Its size is 0 but it reads on: it is not the file that was looked at.
        { "/proc/self/status", false, untouched },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        Bytes bytes = untouched;
        EXPECT_EQ(ReadWholeFile(c.file, bytes), c.whole);
        EXPECT_EQ(bytes, c.expected);
    }
}

TEST(FileRead, AFileThatEndsBeforeItsSizeReadsAsNothing)
{
    const std::string file = fileShorterThanItsSize();
    if (file.empty())
        GTEST_SKIP() << "no file here ends before its size";
    Bytes bytes = { 1, 2, 3 };
    EXPECT_FALSE(ReadWholeFile(file, bytes));
    EXPECT_EQ(bytes, (Bytes { 1, 2, 3 }));
}

// A settings write creates the file only where nothing is: one that is there
// but cannot be read would be replaced by the new entries alone.
TEST_F(FileWrite, ReadingTellsNothingThereFromAFileThatCannotBeRead)
{
    using platform::ReadResult;
    put(path("settings.ini"), kOld);
    put(path("locked.ini"), kOld);
    ASSERT_EQ(::chmod(path("locked.ini").c_str(), 0), 0);
    fs::create_directory(path("folder.ini"));
    ASSERT_EQ(::mkfifo(path("fifo.ini").c_str(), 0600), 0);
    struct Case
    {
        std::string file;
        std::size_t maxBytes;
        ReadResult expected;
    };
    // A limit of kOld.size() - 1, 2 bytes for the 3-byte file, makes a file that exists and opens
    // Unusable, not Missing.
    std::vector<Case> cases = {
        { path("settings.ini"), kOld.size(), ReadResult::Read },
        { path("missing.ini"), kOld.size(), ReadResult::Missing },
        { path("no/such/folder.ini"), kOld.size(), ReadResult::Missing },
        { path("settings.ini"), kOld.size() - 1, ReadResult::Unusable },
        { path("folder.ini"), kOld.size(), ReadResult::Unusable },
        { path("fifo.ini"), kOld.size(), ReadResult::Unusable },
    };
    // A file with mode 0 is unreadable only for a user other than root.
    if (::geteuid() != 0) // root reads it all the same
        cases.push_back({ path("locked.ini"), kOld.size(), ReadResult::Unusable });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file + " at most " + std::to_string(c.maxBytes));
        Bytes bytes;
        EXPECT_EQ(platform::readFile(c.file, c.maxBytes, bytes), c.expected);
        // Only a Read result fills the output; every other result leaves it empty.
        EXPECT_EQ(bytes, c.expected == ReadResult::Read ? kOld : Bytes {});
    }
}
} // namespace
