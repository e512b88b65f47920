// The browser: entries from the instrument's presets and from bank, preset
// and SysEx files on disk, selection and scrolling, auditioning, importing
// all programs, and following the current preset.

#include "instrument/velmora.h"
#include "tests/message_log.h"
#include "tests/temp_folder.h"
#include "tests/test_render.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
class BrowserTest : public ::testing::Test
{
protected:
    // Each test gets a fresh synth with one block rendered, and its own temporary folder for the
    // files it writes.
    BrowserTest() : synth(std::make_unique<Velmora>())
    {
        synth->SetSampleRate(44100.0);
        synth->SetBlockSize(256);
        synth->OnReset();
        synth->SetEditorDelegate(&log);
        renderBlock(*synth, 256);
    }
    ~BrowserTest() override { synth->SetEditorDelegate(nullptr); }

    Browser& browser() { return synth->getBrowser(); }
    // Builds a path inside the temporary folder.
    std::string file(const char* name) const { return (folder.root() / name).string(); }

    static std::vector<char> bytesOf(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // A missing file reads as no bytes.
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }
    static void write(const std::string& path, const std::vector<char>& bytes)
    {
        // Overwrites any file already at that path.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Declared first, so the folder outlives the synth.
    TempFolder folder;
    MessageLog log;
    std::unique_ptr<Velmora> synth;
};
} // namespace

TEST_F(BrowserTest, ABankListsItsInitialisedPresetsInBankOrder)
{
    // A bank with presets 3, 6, 9, ... 30 initialised.
    IByteChunk state;
    // The current state serves as the contents of every initialised preset.
    synth->SerializeState(state);
    IByteChunk presets;
    for (int i = 0; i < 64; ++i)
    {
        // Presets 3, 6, ... 30 are used, ten of the 64. Each entry is a name, a flag byte and,
        // when the flag is set, the state.
        const bool used = i % 3 == 0 && i > 0 && i <= 30;
        presets.PutStr("P" + std::to_string(i));
        const std::uint8_t flag = used ? 1 : 0;
        presets.Put(&flag);
        if (used)
            presets.PutChunk(state);
    }
    // Our bank file's header, with these presets after it.
    ASSERT_TRUE(synth->SaveBankAsFXB(file("all.fxb")));
    IByteChunk current;
    synth->SerializePresets(current);
    auto bytes = bytesOf(file("all.fxb"));
    // The saved bank ends in the current presets' data. Cutting that many bytes off and appending
    // the made-up entries keeps the real header in front of them.
    bytes.resize(bytes.size() - static_cast<size_t>(current.Size()));
    bytes.insert(bytes.end(), presets.GetData(), presets.GetData() + presets.Size());
    write(file("ten.fxb"), bytes);

    browser().loadFile(file("ten.fxb"));
    ASSERT_EQ(browser().getItems().size(), 10u);
    EXPECT_EQ(browser().getItems()[0].name, "P3");
    EXPECT_EQ(browser().getItems()[9].name, "P30");
    EXPECT_EQ(browser().getRow(9).name, "P30");
    // Row 10 lies past the ten entries and reads as number -1.
    EXPECT_EQ(browser().getRow(10).number, -1);
    EXPECT_EQ(browser().getSelectedPreset(), 0);
    EXPECT_EQ(browser().getNPrograms(), 106) << "six track programs and the 100 stored";
    // Cell 0 is a track program; cell 6, the first after the six track programs, is stored program
    // 0.
    EXPECT_TRUE(browser().getCell(0).trackProgram);
    EXPECT_EQ(browser().getCell(0).number, 1);
    EXPECT_EQ(browser().getCell(6).number, 0);
    EXPECT_TRUE(synth->getLED(kLedBrowserFile));
}

TEST_F(BrowserTest, ASysExFileIsOneEntryOfItsProgramsByNumberAndImportsIntoTheFirstSlots)
{
    std::vector<char> all;
    for (const int n : { 42, 7, 19 })
    {
        // Programs 42, 7 and 19 get cutoffs 84, 14 and 38. Each is saved as a single dump, and the
        // dumps are joined into one file.
        Program p = synth->getPrg(n);
        p.params[Voice::kCutoff] = static_cast<std::uint8_t>(2 * n); // even: a dump keeps it whole
        synth->setPrgSlot(n, p);
        ASSERT_TRUE(synth->saveSysExFile(file("one.syx"), n));
        const auto dump = bytesOf(file("one.syx"));
        all.insert(all.end(), dump.begin(), dump.end());
    }
    // The upper-case extension is still taken as SysEx.
    write(file("bank.SYX"), all);

    browser().loadFile(file("bank.SYX"));
    ASSERT_EQ(browser().getItems().size(), 1u);
    EXPECT_EQ(browser().getItems()[0].name, "bank.SYX");
    ASSERT_EQ(browser().getNPrograms(), 3);
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_FALSE(browser().getCell(j).trackProgram);
        EXPECT_EQ(browser().getCell(j).number, j);
    }
    // Programs are listed by number rather than file order: 7, 19, 42.
    EXPECT_EQ(browser().getItems()[0].programs[0].number, 7);
    EXPECT_EQ(browser().getItems()[0].programs[2].number, 42);

    // The log answers the confirmation box with yes. The imported cutoffs 14, 38 and 84 then fill
    // slots 0 to 2 in that order.
    log.answer = EMsgBoxResult::kYes;
    EXPECT_FALSE(synth->buttonDown(kBtnRecordAllPrgs));
    EXPECT_EQ(log.boxes.back().text, "This will replace all programs of the current preset. Do you want to continue?");
    EXPECT_EQ(synth->getPrg(0).params[Voice::kCutoff], 14);
    EXPECT_EQ(synth->getPrg(1).params[Voice::kCutoff], 38);
    EXPECT_EQ(synth->getPrg(2).params[Voice::kCutoff], 84);
    EXPECT_EQ(synth->getPrg(2).number, 2) << "a slot keeps its number";
}

TEST_F(BrowserTest, FilesThatHoldNoPresetsOfOursListNothing)
{
    std::ofstream(file("presets.txt")) << "hello";
    ASSERT_TRUE(synth->SavePresetAsFXP(file("ours.fxp")));
    auto other = bytesOf(file("ours.fxp"));
    other[16] = 'X'; // another plug-in's identifier
    write(file("other.fxp"), other);

    // Loading our own preset first lists one entry, so the empty lists that follow show each load
    // replacing it.
    browser().loadFile(file("ours.fxp"));
    EXPECT_EQ(browser().getItems().size(), 1u);
    for (const char* name : { "presets.txt", "other.fxp", "missing.fxb" })
    {
        browser().loadFile(file(name));
        EXPECT_TRUE(browser().getItems().empty()) << name;
        EXPECT_EQ(browser().getNPrograms(), 0) << name;
        EXPECT_EQ(browser().getCell(0).number, -1) << name;
    }
}

TEST_F(BrowserTest, TheProgramListPagesWithinItsLength)
{
    browser().show(true);
    ASSERT_EQ(browser().getNPrograms(), 106);
    // A page is 60 programs. Starting at 60, cell 0 is stored program 54 (60 less the six track
    // programs), and only 46 cells are filled because 106 - 60 = 46.
    browser().scrollItems(true, false);
    EXPECT_EQ(browser().getStartItem(true), 60);
    EXPECT_EQ(browser().getCell(0).number, 54);
    EXPECT_EQ(browser().getCell(46).number, -1);
    browser().scrollItems(true, false);
    EXPECT_EQ(browser().getStartItem(true), 60) << "120 is past 106";
    // Paging back twice stops at 0 rather than going below it.
    browser().scrollItems(true, true);
    browser().scrollItems(true, true);
    EXPECT_EQ(browser().getStartItem(true), 0);
}

TEST_F(BrowserTest, AuditioningTakesTheValuesWithoutStoringAndRowsDoNotSwitchPresets)
{
    browser().show(true);
    // With the browser shown and no file loaded, the instrument's 64 presets are listed.
    ASSERT_EQ(browser().getItems().size(), 64u);
    browser().selectPresetItem(5);
    EXPECT_EQ(browser().getSelectedPreset(), 5);
    EXPECT_EQ(synth->GetCurrentPresetIdx(), 0) << "a row does not switch the preset";

    const Program stored = synth->getPrg(33);
    // Item 39 is stored program 33, after the six track programs.
    browser().selectProgramItem(6 + 33);
    EXPECT_EQ(browser().getSelectedProgram(), 39);
    EXPECT_EQ(browser().getSelectedItem(true), 39);
    // Track 0's voice parameters take program 33's values, while program 0's stored values stay as
    // they were.
    for (int k = 0; k < Velmora::kNumVoiceParams; ++k)
        EXPECT_EQ(synth->GetParam(Velmora::voiceParam(0, k))->Value(), stored.params[static_cast<size_t>(k)]) << k;
    EXPECT_EQ(synth->getPrgName(0), stored.name);
    EXPECT_EQ(synth->getPrgNumber(0), 0) << "no program switched";
    EXPECT_NE(synth->getPrg(0).params, stored.params) << "nothing stored";
    EXPECT_TRUE(synth->isPrgModified(0));
}

TEST_F(BrowserTest, ShowingTheCurrentPresetItFollowsAProgramChangeAtOnce)
{
    browser().show(true);
    ASSERT_EQ(browser().getSelectedPreset(), 0);
    synth->setParamValue(Velmora::kLinkPrograms, 0);
    // After setPrgLinked(2, 17) and one idle call, cell 2 shows program 17's name as a track
    // program.
    synth->setPrgLinked(2, 17);
    synth->OnIdle();
    EXPECT_EQ(browser().getCell(2).name, synth->getPrg(17).name);
    EXPECT_TRUE(browser().getCell(2).trackProgram);

    // The internal button lists the instrument's 64 presets again and lights its LED.
    synth->buttonDown(kBtnBrowserInternal);
    EXPECT_TRUE(synth->getLED(kLedBrowserInternal));
    EXPECT_EQ(browser().getItems().size(), 64u);
}
