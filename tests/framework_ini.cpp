// INI private-profile files: lookups, lists and cut-off buffers, edits that
// keep the rest of the file byte for byte, and damaged or hostile files that
// must neither crash nor cost the user's settings.

#include "framework/iniprofile.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace
{
// Names each parameterised case after its label.
template <class Case>
std::string CaseLabel(const testing::TestParamInfo<Case>& info)
{
    return info.param.label;
}

// A buffer of exactly `size` bytes, so the address sanitizer catches any overrun.
std::unique_ptr<char[]> Buffer(int size)
{
    // Every byte starts as 'X' so that a zero found later must have been written by the call under
    // test, and an untouched byte stays recognisable.
    auto buffer = std::make_unique<char[]>(static_cast<size_t>(size));
    std::fill(buffer.get(), buffer.get() + size, 'X');
    return buffer;
}

// Reads into a buffer of exactly `size` bytes and checks the returned count n in three ways: it is
// not negative, it leaves room for the terminator (n < size), and buffer[n] holds that terminator.
// Only then are the n characters returned. With size 1 this means n must be 0 and the single byte
// a zero.
std::string Read(const char* app, const char* key, const char* def, const std::string& file,
                 int size = 256)
{
    auto buffer = Buffer(size);
    const int n = GetPrivateProfileString(app, key, def, buffer.get(), size, file.c_str());
    EXPECT_GE(n, 0);
    EXPECT_LT(n, size);
    EXPECT_EQ(buffer[n], 0);
    return std::string(buffer.get(), static_cast<size_t>(n));
}

// The items of a "a\0b\0\0" list of n characters; checks the two final zeros.
std::vector<std::string> Items(const char* list, int n)
{
    // n counts the list without its last zero, so list[n] is the extra final zero and list[n - 1]
    // ends the last item; for an empty list only list[0] is checked.
    EXPECT_EQ(list[n], 0);
    if (n > 0)
    {
        EXPECT_EQ(list[n - 1], 0);
    }
    std::vector<std::string> items;
    // Each item runs to its own zero and the next starts one past it; for "a\0bc\0\0" with n 5,
    // "a" sits at 0, "bc" at 2, and pos reaches 5 and stops.
    for (int pos = 0; pos < n;)
    {
        items.emplace_back(list + pos);
        pos += static_cast<int>(items.back().size()) + 1;
    }
    return items;
}

using List = std::vector<std::string>;

// Every test works in a fresh temporary folder, removed afterwards.
class IniFile : public testing::Test
{
protected:
    void SetUp() override
    {
        // ASSERT here stops the test before any file call if the temporary folder could not be
        // made; mFile itself is not created until Put runs.
        ASSERT_TRUE(mTemp.made());
        mFolder = mTemp.root().string();
        mFile = mFolder + "/settings.ini";
    }

    void Put(const std::string& text) const
    {
        // Binary mode keeps "\r\n" and zero bytes exactly as given, which the byte-for-byte edit
        // checks rely on.
        std::ofstream out(mFile, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        ASSERT_TRUE(out.good());
    }

    std::string Contents() const
    {
        // A missing file gives an empty string, since the stream reads nothing.
        std::ifstream in(mFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The names are sorted so the comparison does not depend on directory order; tests use this to
    // prove that no temporary file was left and that no file appeared where none should.
    List FolderEntries() const
    {
        List names;
        for (const auto& entry : std::filesystem::directory_iterator(mFolder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder mTemp { "velmora-ini-" };
    std::string mFolder;
    std::string mFile;
};

// ----- Looking up one value -----

struct ReadCase
{
    const char* label;
    // Built with the ""s literal where it holds zero bytes, because a plain literal converted to
    // std::string would stop at its first zero.
    std::string ini;
    const char* app;
    const char* key;
    std::string expected;  // "dflt": not found
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.label;  // rather than the case's bytes
}

class IniRead : public IniFile, public testing::WithParamInterface<ReadCase>
{
};

TEST_P(IniRead, FindsValue)
{
    const ReadCase& c = GetParam();
    Put(c.ini);
    // "dflt" tells a missing key apart from a key whose value is empty, which reads as "".
    EXPECT_EQ(Read(c.app, c.key, "dflt", mFile), c.expected);
}

// The three zero-byte cases share one file: the zero ends the line "volume=7", so "pan" after it
// is lost, but the following line "next=8" is still read.
const ReadCase kReadCases[] = {
    {"Plain", "[Main]\nvolume=7\n", "Main", "volume", "7"},
    {"SpacesTrimmed", "[ Main ]\n\t volume  =  7 \t\n", "Main", "volume", "7"},
    {"NamesIgnoreCase", "[MAIN]\nVolume=7\n", "main", "VOLUME", "7"},
    {"CrLf", "[Main]\r\nvolume=7\r\nother=8\r\n", "Main", "volume", "7"},
    {"NoFinalNewline", "[Main]\nvolume=7", "Main", "volume", "7"},
    {"QuotesRemoved", "[Main]\nname=\" Pad 1 \"\n", "Main", "name", " Pad 1 "},
    {"LoneQuoteKept", "[Main]\nname=\"\n", "Main", "name", "\""},
    {"UnmatchedQuoteKept", "[Main]\nname=\"Pad\n", "Main", "name", "\"Pad"},
    {"EqualsInValue", "[Main]\nrule=a=b\n", "Main", "rule", "a=b"},
    {"EmptyValueIsNotMissing", "[Main]\nvolume=\n", "Main", "volume", ""},
    {"MissingKey", "[Main]\nvolume=7\n", "Main", "pan", "dflt"},
    {"MissingSection", "[Main]\nvolume=7\n", "Other", "volume", "dflt"},
    {"KeyBeforeAnySection", "volume=7\n[Main]\n", "Main", "volume", "dflt"},
    {"KeyOfAnotherSection", "[Main]\n[Other]\nvolume=7\n", "Main", "volume", "dflt"},
    {"FirstDuplicateKeyWins", "[Main]\nvolume=1\nVOLUME=2\n", "Main", "volume", "1"},
    {"FirstDuplicateSectionWins", "[Main]\nvolume=1\n[main]\nvolume=2\n", "Main", "volume", "1"},
    {"LaterDuplicateSectionIgnored", "[Main]\nvolume=1\n[main]\npan=2\n", "Main", "pan", "dflt"},
    {"LineWithoutEqualsSkipped", "[Main]\nvolume\nvolume=5\n", "Main", "volume", "5"},
    {"TextAfterHeader", "[Main] ; mixer\nvolume=7\n", "Main", "volume", "7"},
    {"BracketWithoutCloseEndsSection", "[Main]\nvolume=1\n[Broken\npan=2\n", "Main", "pan", "dflt"},
    {"EntriesBeforeBrokenHeaderKept", "[Main]\nvolume=1\n[Broken\npan=2\n", "Main", "volume", "1"},
    {"BinaryBytesInValue", "[Main]\nvolume=\x01\xfe\x7f\n", "Main", "volume", "\x01\xfe\x7f"},
    {"ZeroByteEndsLine", "[Main]\nvolume=7\0pan=9\nnext=8\n"s, "Main", "volume", "7"},
    {"TextAfterZeroByteIgnored", "[Main]\nvolume=7\0pan=9\nnext=8\n"s, "Main", "pan", "dflt"},
    {"LineAfterZeroByteRead", "[Main]\nvolume=7\0pan=9\nnext=8\n"s, "Main", "next", "8"},
    {"ZeroByteAfterHeader", "[Main]\0junk\nvolume=7\n"s, "Main", "volume", "7"},
    {"ZeroFilledTail", "[Main]\nvolume=7\n"s + std::string(4096, '\0'), "Main", "volume", "7"},
};
INSTANTIATE_TEST_SUITE_P(Cases, IniRead, testing::ValuesIn(kReadCases), CaseLabel<ReadCase>);

TEST_F(IniFile, MissingFileGivesDefault)
{
    EXPECT_EQ(Read("Main", "volume", "dflt", mFile), "dflt");
    // A null default reads as an empty string; a path naming a folder is treated like a missing
    // file, and reading never creates a file.
    EXPECT_EQ(Read("Main", "volume", nullptr, mFile), "");
    EXPECT_EQ(Read("Main", "volume", "dflt", mFolder), "dflt");  // a folder, not a file
    EXPECT_EQ(FolderEntries(), List{});
}

// A value and a default are cut the same way: size - 1 characters and a 0.
struct SizeCase
{
    const char* label;
    int size;
    std::string expected;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.label;  // rather than the case's bytes
}

class IniBufferSize : public IniFile, public testing::WithParamInterface<SizeCase>
{
};

TEST_P(IniBufferSize, CutsToFit)
{
    Put("[Main]\nname=abcdef\n");
    // The value and the default are cut the same way; with size 6 both give "abcde" followed by
    // the terminating zero.
    EXPECT_EQ(Read("Main", "name", "none", mFile, GetParam().size), GetParam().expected);
    EXPECT_EQ(Read("Main", "other", "abcdef", mFile, GetParam().size), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniBufferSize,
                         testing::Values(SizeCase{"One", 1, ""}, SizeCase{"Two", 2, "a"},
                                         SizeCase{"OneShort", 6, "abcde"},
                                         SizeCase{"Exact", 7, "abcdef"},
                                         SizeCase{"Roomy", 100, "abcdef"}),
                         CaseLabel<SizeCase>);

TEST_F(IniFile, NoBufferCopiesNothing)
{
    Put("[Main]\nname=abcdef\n[Other]\n");
    // 'X' is checked after the three calls that pass &byte, proving that sizes 0 and -5 write
    // nothing; the later calls with a null buffer must simply return 0.
    char byte = 'X';
    EXPECT_EQ(GetPrivateProfileString("Main", "name", "d", &byte, 0, mFile.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "d", &byte, -5, mFile.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileSection("Main", &byte, 0, mFile.c_str()), 0);
    EXPECT_EQ(byte, 'X');
    EXPECT_EQ(GetPrivateProfileString("Main", "name", "d", nullptr, 10, mFile.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileSection("Main", nullptr, 10, mFile.c_str()), 0);
}

// ----- Lists -----

TEST_F(IniFile, ListsSectionNamesOnce)
{
    // "lost" sits before any header and is ignored, "[ Two ]" is trimmed, "[one]" repeats "One"
    // regardless of case, and "[Broken" has no closing bracket, so none of these add a name.
    Put("lost=1\n[One]\na=1\n[ Two ]\n[one]\n[Broken\n[Three]\n");
    auto buffer = Buffer(64);
    const int n = GetPrivateProfileString(nullptr, "ignored", "dflt", buffer.get(), 64, mFile.c_str());
    EXPECT_EQ(Items(buffer.get(), n), (List{"One", "Two", "Three"}));
    // "One\0Two\0Three\0" is 4 + 4 + 6 = 14 characters; the count leaves out the list's extra
    // final zero.
    EXPECT_EQ(n, 14);
}

TEST_F(IniFile, ListsKeysOfFirstSectionOnce)
{
    // Only the first Main section counts. "noise" has no '=', " B " trims to a name that repeats
    // "b" regardless of case, and d sits in the later duplicate [main]; names keep the spelling
    // they have in the file.
    Put("[Main]\nb=1\nnoise\nA=2\n B =3\n[Other]\nc=4\n[main]\nd=5\n");
    auto buffer = Buffer(64);
    const int n = GetPrivateProfileString("MAIN", nullptr, "dflt", buffer.get(), 64, mFile.c_str());
    EXPECT_EQ(Items(buffer.get(), n), (List{"b", "A"}));
}

TEST_F(IniFile, EmptyListGivesDefault)
{
    Put("[Empty]\nnoise\n");
    EXPECT_EQ(Read("Empty", nullptr, "dflt", mFile), "dflt");
    EXPECT_EQ(Read("Missing", nullptr, "dflt", mFile), "dflt");

    auto buffer = Buffer(8);
    // With a null default an empty list gives count 0 and writes two zeros, the form of an empty
    // double-zero list.
    EXPECT_EQ(GetPrivateProfileString("Missing", nullptr, nullptr, buffer.get(), 8, mFile.c_str()), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 0);

    const std::string none = mFolder + "/none.ini";
    EXPECT_EQ(Read(nullptr, nullptr, "dflt", none), "dflt");
}

TEST_F(IniFile, ListsEntriesAsInFile)
{
    // Keys and values are trimmed around the '=', quotes are kept, lines without '=' and blank
    // lines are skipped, and duplicate keys are all listed in file order.
    Put("[Main]\n  a =  1 \nnoise\nb=\"q\"\n\na=2\n[Other]\nc=3\n");
    auto buffer = Buffer(64);
    const int n = GetPrivateProfileSection("main", buffer.get(), 64, mFile.c_str());
    EXPECT_EQ(Items(buffer.get(), n), (List{"a=1", "b=\"q\"", "a=2"}));
}

TEST_F(IniFile, MissingSectionListsTwoZeros)
{
    Put("[Main]\na=1\n");
    for (const std::string& file : {mFile, mFolder + "/none.ini"})
    {
        auto buffer = Buffer(4);
        EXPECT_EQ(GetPrivateProfileSection("Other", buffer.get(), 4, file.c_str()), 0);
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(buffer[1], 0);
    }
    auto one = Buffer(1);
    // With room for one byte only a single zero fits, and the count is still 0.
    EXPECT_EQ(GetPrivateProfileSection("Other", one.get(), 1, mFile.c_str()), 0);
    EXPECT_EQ(one[0], 0);
}

// Every buffer size, for the three kinds of list: a cut list keeps its two
// final zeros, returns size - 2 and holds a prefix of the full list.
TEST_F(IniFile, CutListsStayDoubleZeroTerminated)
{
    Put("[Alpha]\nkey=value\nk2=v2\n[Beta]\n");
    using Lister = int (*)(char*, int, const char*);
    const Lister listers[] = {
        [](char* b, int s, const char* f) { return GetPrivateProfileString(nullptr, nullptr, "", b, s, f); },
        [](char* b, int s, const char* f) { return GetPrivateProfileString("Alpha", nullptr, "", b, s, f); },
        [](char* b, int s, const char* f) { return GetPrivateProfileSection("Alpha", b, s, f); },
    };
    const std::string full[] = {"Alpha\0Beta\0"s, "key\0k2\0"s, "key=value\0k2=v2\0"s};
    for (int which = 0; which < 3; ++which)
    {
        // The full list needs length + 1 bytes for its extra final zero, so even size == length
        // counts as cut.
        const int length = static_cast<int>(full[which].size());
        for (int size = 1; size <= length + 2; ++size)
        {
            SCOPED_TRACE("list " + std::to_string(which) + ", size " + std::to_string(size));
            auto buffer = Buffer(size);
            const int n = listers[which](buffer.get(), size, mFile.c_str());
            const bool fits = size > length;
            // Trace for list 0, whose length is 11: size 11 is cut, so n = 9 and the buffer holds
            // "Alpha\0Bet" with zeros at 9 and 10; size 12 fits, so n = 11. At size 1, n = max(-1,
            // 0) = 0.
            EXPECT_EQ(n, fits ? length : std::max(size - 2, 0));
            EXPECT_EQ(std::string(buffer.get(), static_cast<size_t>(n)), full[which].substr(0, static_cast<size_t>(n)));
            // Checks the zero right after the returned characters; min keeps the index inside the
            // buffer when size is 1.
            EXPECT_EQ(buffer[std::min(n, size - 1)], 0);
            if (size >= 2)
            {
                // A cut list gets its second zero one past n, while a list that fits has its extra
                // zero at n itself.
                EXPECT_EQ(buffer[n + (fits ? 0 : 1)], 0);
            }
        }
    }
}

// ----- Writing -----

struct WriteCase
{
    const char* label;
    std::optional<std::string> before;  // none: no file yet
    const char* app;
    const char* key;
    const char* value;
    std::optional<std::string> list;  // set: WritePrivateProfileSection with this list
    // The exact bytes the file must hold after the write.
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.label;  // rather than the case's bytes
}

class IniWrite : public IniFile, public testing::WithParamInterface<WriteCase>
{
};

TEST_P(IniWrite, EditsInPlace)
{
    const WriteCase& c = GetParam();
    if (c.before)
        Put(*c.before);
    const bool written = c.list ? WritePrivateProfileSection(c.app, c.list->c_str(), mFile.c_str())
                                : WritePrivateProfileString(c.app, c.key, c.value, mFile.c_str());
    EXPECT_TRUE(written);
    EXPECT_EQ(Contents(), c.after);
    // The edit must leave only the one file in the folder, so no temporary file may remain.
    EXPECT_EQ(FolderEntries(), List{"settings.ini"});  // no temporary file left behind
}

// The expected files show where edits go. A new key goes after the section's last non-blank line.
// A new section is appended after a blank line, once an unterminated last line has got its
// newline. A replaced value keeps the key's spelling and leading spaces but drops the old value's
// trailing spaces. New lines copy the file's "\r\n". A section list replaces the entries but keeps
// comment lines after them, and a deleted section takes its trailing blank line and its duplicates
// with it.
const WriteCase kWriteCases[] = {
    {"CreatesFile", std::nullopt, "Main", "volume", "7", std::nullopt, "[Main]\nvolume=7\n"},
    {"AddsKeyAfterLastLineOfSection", "[Main]\na=1\nnoise\n\n[Other]\nb=2\n", "Main", "c", "3",
     std::nullopt, "[Main]\na=1\nnoise\nc=3\n\n[Other]\nb=2\n"},
    {"AddsKeyToHeaderOnlySection", "[Main]\n[Other]\n", "Main", "c", "3", std::nullopt,
     "[Main]\nc=3\n[Other]\n"},
    {"AppendsSection", "[Main]\na=1\n", "Other", "b", "2", std::nullopt,
     "[Main]\na=1\n\n[Other]\nb=2\n"},
    {"AppendsSectionAfterUnterminatedLine", "[Main]\na=1", "Other", "b", "2", std::nullopt,
     "[Main]\na=1\n\n[Other]\nb=2\n"},
    {"ReplacesValueKeepingEverythingElse",
     "; settings\r\n[Main]\r\n  Volume = 1  \r\nnoise line\r\n\r\n[Other]\r\nb=2", "main", "VOLUME", "9",
     std::nullopt, "; settings\r\n[Main]\r\n  Volume = 9\r\nnoise line\r\n\r\n[Other]\r\nb=2"},
    {"ReplacesOnlyFirstDuplicate", "[Main]\na=1\na=2\n[Main]\na=3\n", "Main", "a", "9", std::nullopt,
     "[Main]\na=9\na=2\n[Main]\na=3\n"},
    {"ReplacesEmptyValue", "[Main]\na=\nb=2\n", "Main", "a", "1", std::nullopt, "[Main]\na=1\nb=2\n"},
    {"NewKeyUsesFileLineEnding", "[Main]\r\na=1", "Main", "b", "2", std::nullopt,
     "[Main]\r\na=1\r\nb=2\r\n"},
    {"AddsKeyBeforeBrokenHeader", "[Main]\na=1\n[Broken\nb=2\n", "Main", "c", "3", std::nullopt,
     "[Main]\na=1\nc=3\n[Broken\nb=2\n"},
    {"RewritesLineCutByZeroByte", "[Main]\na=1\0junk\nb=2\n"s, "Main", "a", "5", std::nullopt,
     "[Main]\na=5\nb=2\n"},
    {"KeepsBinaryBytesElsewhere", "\xff\xfe\0[x\n[Main]\na=1\n"s, "Main", "a", "2", std::nullopt,
     "\xff\xfe\0[x\n[Main]\na=2\n"s},
    {"DeletesKey", "[Main]\na=1\nb=2\n[Other]\na=3\n", "Main", "A", nullptr, std::nullopt,
     "[Main]\nb=2\n[Other]\na=3\n"},
    {"DeletesDuplicatesOfKey", "[Main]\na=1\nb=2\na=3\n", "Main", "a", nullptr, std::nullopt,
     "[Main]\nb=2\n"},
    {"DeletesSectionAndItsDuplicates", "top=1\n[Main]\na=1\n\n[Other]\nb=2\n[main]\nc=3\n", "MAIN",
     nullptr, nullptr, std::nullopt, "top=1\n[Other]\nb=2\n"},
    {"DeletingMissingKeyChangesNothing", "[Main]\na=1", "Main", "b", nullptr, std::nullopt,
     "[Main]\na=1"},
    {"ReplacesSectionEntries", "[Main]\na=1\n; note\nb=2\n\n[Other]\nc=3\n", "Main", nullptr, nullptr,
     "x=9\0 y = 8 \0"s, "[Main]\nx=9\ny=8\n; note\n\n[Other]\nc=3\n"},
    {"EmptyListEmptiesSection", "[Main]\na=1\nb=2\n[Other]\nc=3\n", "Main", nullptr, nullptr, ""s,
     "[Main]\n[Other]\nc=3\n"},
    {"ListFillsEmptySection", "[Main]\n\n[Other]\n", "Main", nullptr, nullptr, "a=1\0"s,
     "[Main]\na=1\n\n[Other]\n"},
    {"ListCreatesSection", "[Other]\nc=3\n", "Main", nullptr, nullptr, "a=1\0b=2\0"s,
     "[Other]\nc=3\n\n[Main]\na=1\nb=2\n"},
    {"ListCreatesFile", std::nullopt, "Main", nullptr, nullptr, "a=1\0"s, "[Main]\na=1\n"},
    {"ListUsesFileLineEnding", "[Main]\r\na=1\r\n", "Main", nullptr, nullptr, "b=2\0c=3\0"s,
     "[Main]\r\nb=2\r\nc=3\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Cases, IniWrite, testing::ValuesIn(kWriteCases), CaseLabel<WriteCase>);

TEST_F(IniFile, DeletingFromMissingFileCreatesNothing)
{
    // Deletes count as successful on a missing file but must not create it; a null list passed to
    // WritePrivateProfileSection is one such delete.
    EXPECT_TRUE(WritePrivateProfileString("Main", "a", nullptr, mFile.c_str()));
    EXPECT_TRUE(WritePrivateProfileString("Main", nullptr, nullptr, mFile.c_str()));
    EXPECT_TRUE(WritePrivateProfileSection("Main", nullptr, mFile.c_str()));
    EXPECT_EQ(FolderEntries(), List{});
}

// Values come back exactly as written, whatever they contain.
class IniRoundTrip : public IniFile, public testing::WithParamInterface<const char*>
{
};

TEST_P(IniRoundTrip, ReadsBackWrittenValue)
{
    // The value is written between an existing key and a later one, so the checks also show that
    // both neighbours survive.
    Put("[Main]\nfirst=1\n");
    ASSERT_TRUE(WritePrivateProfileString("Main", "value", GetParam(), mFile.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Main", "last", "2", mFile.c_str()));
    EXPECT_EQ(Read("Main", "value", "dflt", mFile), GetParam());
    EXPECT_EQ(Read("Main", "first", "dflt", mFile), "1");
    EXPECT_EQ(Read("Main", "last", "dflt", mFile), "2");
}

// The values look like syntax but have no leading or trailing spaces or surrounding quotes, which
// a read would trim or strip.
INSTANTIATE_TEST_SUITE_P(Values, IniRoundTrip,
                         testing::Values("", "a=b", "[Section]", "; not a comment", "\x01\xff\x7f",
                                         "C:\\Presets\\My Bank.fxb"));

// Writes that would not read back as written are refused and change nothing.
struct RefusedCase
{
    const char* label;
    const char* app;
    const char* key;
    const char* value;
    std::optional<std::string> list;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.label;  // rather than the case's bytes
}

class IniRefused : public IniFile, public testing::WithParamInterface<RefusedCase>
{
};

TEST_P(IniRefused, LeavesFileAlone)
{
    const RefusedCase& c = GetParam();
    const std::string before = "[Main]\na=1\n";
    Put(before);
    const bool written = c.list ? WritePrivateProfileSection(c.app, c.list->c_str(), mFile.c_str())
                                : WritePrivateProfileString(c.app, c.key, c.value, mFile.c_str());
    // Each refused write must return false and leave both the file's bytes and the folder as they
    // were.
    EXPECT_FALSE(written);
    EXPECT_EQ(Contents(), before);
    EXPECT_EQ(FolderEntries(), List{"settings.ini"});
}

// Line breaks in a value, key or section name would split the line, and '=' in a key would move
// the split point. A blank key, a bracketed key or a ']' in a section name would not read back,
// and neither would a list item without '=' or with a newline.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRefused,
    testing::Values(RefusedCase{"NewlineInValue", "Main", "a", "2\n[Evil]\nb=3", std::nullopt},
                    RefusedCase{"CarriageReturnInValue", "Main", "a", "2\r", std::nullopt},
                    RefusedCase{"NewlineInKey", "Main", "a\nb", "2", std::nullopt},
                    RefusedCase{"EqualsInKey", "Main", "a=b", "2", std::nullopt},
                    RefusedCase{"EmptyKey", "Main", "  ", "2", std::nullopt},
                    RefusedCase{"KeyLooksLikeHeader", "Main", "[x]", "2", std::nullopt},
                    RefusedCase{"BracketInSection", "Ma]in", "a", "2", std::nullopt},
                    RefusedCase{"NewlineInSection", "Main\n", "a", "2", std::nullopt},
                    RefusedCase{"NoSection", nullptr, "a", "2", std::nullopt},
                    RefusedCase{"ListItemWithoutEquals", "Main", nullptr, nullptr, "b=2\0c\0"s},
                    RefusedCase{"ListItemWithNewline", "Main", nullptr, nullptr, "b=2\nc=3\0"s}),
    CaseLabel<RefusedCase>);

TEST_F(IniFile, UnwritablePathFails)
{
    // Covers a path in a missing folder, a folder itself, an empty path and a null path; all fail,
    // and mFile is never created.
    const std::string inMissingFolder = mFolder + "/missing/settings.ini";
    EXPECT_FALSE(WritePrivateProfileString("Main", "a", "1", inMissingFolder.c_str()));
    EXPECT_FALSE(WritePrivateProfileSection("Main", "a=1\0", inMissingFolder.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("Main", "a", "1", mFolder.c_str()));  // a folder
    EXPECT_FALSE(WritePrivateProfileString("Main", "a", "1", ""));
    EXPECT_FALSE(WritePrivateProfileString("Main", "a", "1", nullptr));
    EXPECT_EQ(FolderEntries(), List{});
}

#ifndef _WIN32
// The user's own permissions survive the rewrite even where the umask is
// narrower, and a link stays a link.
TEST_F(IniFile, KeepsPermissionsAndLinks)
{
    Put("[Main]\na=1\n");
    // Group write is set on the file so the narrower umask below has something to remove.
    ASSERT_EQ(chmod(mFile.c_str(), 0664), 0);
    const std::string link = mFolder + "/link.ini";
    ASSERT_EQ(symlink(mFile.c_str(), link.c_str()), 0);

    // A umask of 022 would clear group write on any newly created file, so finding 0664 afterwards
    // shows the old mode was carried over.
    const mode_t oldMask = umask(022);
    const bool written = WritePrivateProfileString("Main", "a", "2", link.c_str());
    umask(oldMask);
    // Checked only after the umask is restored, because a failing ASSERT returns at once and would
    // skip the restore.
    ASSERT_TRUE(written);
    struct stat info;
    // lstat looks at the link itself, while stat follows to the target and checks its permission
    // bits.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(mFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_EQ(Contents(), "[Main]\na=2\n");
    EXPECT_EQ(FolderEntries(), (List{"link.ini", "settings.ini"}));
}
#endif

// ----- Hostile files -----

// Above the read limit a file reads as empty and is never rewritten: what we
// did not read would be lost.
TEST_F(IniFile, OversizedFileIsNeitherReadNorRewritten)
{
    Put("[Main]\na=1\n");
    // One byte more than 16 MiB.
    const std::uintmax_t size = (std::uintmax_t{16} << 20) + 1;
    std::filesystem::resize_file(mFile, size);  // sparse where it can be: costs no disk space

    EXPECT_EQ(Read("Main", "a", "dflt", mFile), "dflt");
    EXPECT_FALSE(WritePrivateProfileString("Main", "a", "2", mFile.c_str()));
    EXPECT_FALSE(WritePrivateProfileSection("Main", "a=2\0", mFile.c_str()));
    // An unchanged size shows that neither refused write touched the file.
    EXPECT_EQ(std::filesystem::file_size(mFile), size);
    EXPECT_EQ(FolderEntries(), List{"settings.ini"});
}

TEST_F(IniFile, MegabyteLine)
{
    // 2 << 20 is 2 MiB, a single line far longer than any buffer used here but well under the 16
    // MiB of the oversized case.
    const std::string longValue(2 << 20, 'x');
    const std::string before = "[Main]\nlong=" + longValue + "\nnext=1\n";
    Put(before);

    EXPECT_EQ(Read("Main", "next", "dflt", mFile), "1");
    // Size 16 gives 15 characters and the zero; the next read gives a buffer one byte larger than
    // the value and gets it whole.
    EXPECT_EQ(Read("Main", "long", "dflt", mFile, 16), std::string(15, 'x'));
    EXPECT_EQ(Read("Main", "long", "dflt", mFile, (2 << 20) + 1), longValue);
    auto buffer = Buffer(32);
    // The section list does not fit in 32 bytes, so as with every cut list it returns size - 2 =
    // 30.
    EXPECT_EQ(GetPrivateProfileSection("Main", buffer.get(), 32, mFile.c_str()), 30);

    ASSERT_TRUE(WritePrivateProfileString("Main", "next", "2", mFile.c_str()));
    EXPECT_EQ(Contents(), "[Main]\nlong=" + longValue + "\nnext=2\n");
}

TEST_F(IniFile, LongLineWithoutNewlineOrBracket)
{
    Put("[Main]\na=1\n[" + std::string(2 << 20, 'y'));
    EXPECT_EQ(Read("Main", "a", "dflt", mFile), "1");
    // The Read helper returns n characters, so "Main\0" is the one name with its own zero; the
    // unclosed bracket adds no name.
    EXPECT_EQ(Read(nullptr, nullptr, "dflt", mFile), "Main\0"s);
    ASSERT_TRUE(WritePrivateProfileString("Main", "b", "2", mFile.c_str()));
    EXPECT_EQ(Read("Main", "b", "dflt", mFile), "2");
    // The original 12 bytes plus the 2 MiB tail, plus the 4 bytes of "b=2\n" inserted before the
    // broken header, give 16 + 2 MiB.
    EXPECT_EQ(Contents().size(), 16u + (2u << 20));
}

// Random damage: every call keeps within its buffer, and a written key reads
// back while the garbage around it survives.
TEST_F(IniFile, RandomGarbage)
{
    // Mostly the characters that carry syntax, plus a few letters; sizeof - 1 leaves out the
    // literal's terminating zero.
    const char alphabet[] = "[]=\n\r\t ;\"aAbB";
    // A fixed seed and a linear congruential step make every run see the same files; the shift
    // drops the low bits, which repeat with short periods in such a generator.
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        // Lengths run from 0 to 19999.
        std::string garbage(static_cast<size_t>(next() % 20000), '\0');
        for (char& c : garbage)
            c = (next() % 4 == 0) ? static_cast<char>(next()) : alphabet[next() % (sizeof alphabet - 1)];
        Put(garbage);

        for (const int size : {1, 2, 3, 17, 4096})
        {
            auto buffer = Buffer(size);
            // Includes a name containing ']', an empty name and null, none of which a header
            // written by this code could carry.
            for (const char* app : {"a", "A]", "b", "", static_cast<const char*>(nullptr)})
            {
                for (const char* key : {"a", "b", static_cast<const char*>(nullptr)})
                {
                    const int n = GetPrivateProfileString(app, key, "d", buffer.get(), size, mFile.c_str());
                    EXPECT_GE(n, 0);
                    EXPECT_LT(n, size);
                }
                const int n = GetPrivateProfileSection(app, buffer.get(), size, mFile.c_str());
                EXPECT_GE(n, 0);
                EXPECT_LT(n, size);
            }
        }

        ASSERT_TRUE(WritePrivateProfileString("Fresh", "key", "value", mFile.c_str()));
        EXPECT_EQ(Read("Fresh", "key", "dflt", mFile), "value");
        // The garbage must remain, byte for byte, at the start of the file, with the new section
        // only after it.
        EXPECT_EQ(Contents().compare(0, garbage.size(), garbage), 0);
        // Deleting the whole section makes the key read as the default again.
        ASSERT_TRUE(WritePrivateProfileString("Fresh", nullptr, nullptr, mFile.c_str()));
        EXPECT_EQ(Read("Fresh", "key", "dflt", mFile), "dflt");
    }
}
}  // namespace
