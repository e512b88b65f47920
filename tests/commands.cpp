// The commands of the menus with the editor's dialogs answered by the test:
// files written and read back, confirmations, cancelled dialogs, the
// remembered folders, and the program menu.

#include "instrument/velmora.h"
#include "tests/message_log.h"
#include "tests/temp_folder.h"
#include "tests/test_midi.h"
#include "tests/test_render.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace
{
class Commands : public ::testing::Test
{
protected:
    // Each test gets a fresh synth at 44100 Hz with 256-sample blocks, the message log as its
    // editor delegate and one rendered block. Sequence A holds a note on at 0 and its note off at
    // 96 within a length of 192, so file and clear commands have content to act on.
    Commands() : synth(std::make_unique<Velmora>())
    {
        synth->SetSampleRate(44100.0);
        synth->SetBlockSize(256);
        synth->OnReset();
        synth->SetEditorDelegate(&log);
        renderBlock(*synth, 256);
        IMidiMsg on = midiMessage(0, 0x90, 60, 100);
        IMidiMsg off = midiMessage(96, 0x80, 60, 0);
        synth->getSequenceA().insert(on);
        synth->getSequenceA().insert(off);
        synth->getSequenceA().setLength(192);
    }
    // Detaches the log while both it and the synth still exist.
    ~Commands() override { synth->SetEditorDelegate(nullptr); }

    // A path with the given name inside the test's temporary folder.
    std::string file(const char* name) const { return (folder.root() / name).string(); }

    TempFolder folder;
    MessageLog log;
    std::unique_ptr<Velmora> synth;
};
} // namespace

TEST(FileNames, IllegalCharactersBecomeUnderscoresAndFoldersEndAtTheLastSeparator)
{
    EXPECT_EQ(replaceIllegalFileChar("A:B/C?D\"E*F<G>H\\I|J K"), "A_B_C_D_E_F_G_H_I_J K");
    struct Case
    {
        const char* file;
        const char* folder;
    };
    for (const Case& c : { Case { "/home/u/seqs/a.mid", "/home/u/seqs" }, Case { "C:\\data\\a.syx", "C:\\data" },
                           Case { "a.fxb", "" } })
    {
        // Starting from "old" shows the remembered folder is overwritten: it becomes everything
        // before the last slash or backslash, or empty for a bare file name.
        std::string remembered = "old";
        makeNewFilePath(remembered, c.file);
        EXPECT_EQ(remembered, c.folder) << c.file;
    }
}

TEST_F(Commands, NothingHappensWhileTheEditorIsClosed)
{
    // Joins the serialized state, the settings file text, the startup bank and the two flags, so
    // any change a command makes shows up as a difference.
    auto snapshot = [&] {
        IByteChunk state;
        synth->SerializeState(state);
        std::ifstream settings(synth->getSettingsFile(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
        return std::string(reinterpret_cast<const char*>(state.GetData()), static_cast<size_t>(state.Size())) + text
             + synth->getStartupBank() + (synth->isMidiThru() ? "T" : "F") + (synth->isDontAskToCommit() ? "T" : "F");
    };
    synth->copyPreset();
    const std::string before = snapshot();
    synth->SetEditorDelegate(nullptr);
    // Values 0 to 28 are cast to each of the three command enums and run with no delegate; the
    // test requires that none of them changes the snapshot.
    for (int value = 0; value <= 28; ++value)
    {
        synth->runCommand(static_cast<File::Command>(value));
        synth->runCommand(static_cast<Seq::SeqCommand>(value));
        synth->runCommand(static_cast<Prg::PrgCommand>(value));
    }
    EXPECT_TRUE(snapshot() == before);
}

TEST_F(Commands, ACancelledDialogChangesNothingAndSaysNothing)
{
    // No files are queued in the log, so each of these 6 + 3 + 4 = 13 commands prompts once and
    // gets no file back.
    for (const auto command : { File::kLoadPreset, File::kSavePreset, File::kLoadBank, File::kSaveBank,
                                File::kSelectStartupBank, File::kDefaultPresetPath })
        synth->runCommand(command);
    for (const auto command : { Seq::kLoadSeqA, Seq::kSaveSeqBType1, Seq::kDefaultSeqPath })
        synth->runCommand(command);
    for (const auto command : { Prg::kLoadPrg, Prg::kSavePrg, Prg::kSavePrgBank, Prg::kDefaultPrgPath })
        synth->runCommand(command);
    EXPECT_EQ(log.prompts.size(), 13u);
    EXPECT_TRUE(log.texts.empty());
    EXPECT_TRUE(synth->getStartupBank().empty());
    EXPECT_EQ(synth->getPathToSeqs(), synth->getSeqPath());
}

TEST_F(Commands, ASequenceSavedAsAMidiFileLoadsBackAndTheFolderIsRemembered)
{
    // Two answers are queued: one for the save prompt and one for the later load prompt.
    log.files = { file("song.mid"), file("song.mid") };
    synth->runCommand(Seq::kSaveSeqAType0);
    ASSERT_EQ(log.prompts.size(), 1u);
    EXPECT_EQ(log.prompts[0].proposedName, "Velmora");
    EXPECT_TRUE(log.prompts[0].save);
    EXPECT_EQ(log.prompts[0].extension, "mid");
    EXPECT_EQ(log.texts.back(), "Done.");

    synth->runCommand(Seq::kLoadSeqB);
    // The load dialog opens in the folder that the save remembered.
    EXPECT_EQ(log.prompts[1].folder, folder.root().string()) << "opens where the last file was";
    EXPECT_FALSE(log.prompts[1].save);
    EXPECT_EQ(log.texts.back(), "Done.");
    // Sequence B holds the fixture's two events, the note on for key 60 first.
    ASSERT_EQ(synth->getSequenceB().size(), 2);
    EXPECT_EQ(synth->getSequenceB().at(0).mData1, 60);
}

TEST_F(Commands, AFileThatCannotBeReadGivesTheErrorBoxAndChangesNothing)
{
    const std::string damaged = file("damaged.mid");
    // The file starts with a MIDI header but is otherwise invalid.
    std::ofstream(damaged) << "MThd and then nonsense";
    log.files = { damaged };
    synth->runCommand(Seq::kLoadSeqA);
    ASSERT_EQ(log.boxes.size(), 1u);
    EXPECT_EQ(log.boxes[0].text, "Cannot load file!");
    EXPECT_EQ(log.boxes[0].caption, "Error");
    EXPECT_EQ(log.texts.back(), "Cannot load file!");
    EXPECT_EQ(synth->getSequenceA().size(), 2);

    // Saving into a folder that does not exist gives the save error instead.
    log.files = { (folder.root() / "missing" / "x.fxp").string() };
    synth->runCommand(File::kSavePreset);
    EXPECT_EQ(log.boxes.back().text, "Cannot save file!");
}

TEST_F(Commands, ClearingASequenceAsksAndNoKeepsIt)
{
    // kNo keeps both events of sequence A, and kYes then empties it.
    log.answer = EMsgBoxResult::kNo;
    synth->runCommand(Seq::kClearSeqA);
    ASSERT_EQ(log.boxes.size(), 1u);
    EXPECT_EQ(log.boxes[0].text, "Do you really want to clear Sequence A?");
    EXPECT_EQ(log.boxes[0].caption, "Clear Sequence A");
    EXPECT_EQ(synth->getSequenceA().size(), 2);
    log.answer = EMsgBoxResult::kYes;
    synth->runCommand(Seq::kClearSeqA);
    EXPECT_TRUE(synth->getSequenceA().isEmpty());
}

TEST_F(Commands, ProposedFileNamesAreMadeSafe)
{
    // The colon, slash and question mark in the preset name become underscores in both the fxp and
    // the syx proposal.
    synth->SetPresetName(synth->GetCurrentPresetIdx(), "Live: A/B?");
    synth->runCommand(File::kSavePreset);
    synth->runCommand(Prg::kSavePrgBank);
    ASSERT_EQ(log.prompts.size(), 2u);
    EXPECT_EQ(log.prompts[0].proposedName, "Live_ A_B_");
    EXPECT_EQ(log.prompts[0].extension, "fxp");
    EXPECT_EQ(log.prompts[1].proposedName, "Live_ A_B_");
    EXPECT_EQ(log.prompts[1].extension, "syx");
}

TEST_F(Commands, AModifiedProgramMustBeStoredBeforeItIsSaved)
{
    // Track 0 is linked to program 42 and a cutoff change marks the program modified, so saving
    // shows the box, opens no prompt and writes nothing.
    synth->setPrgLinked(0, 42);
    synth->setParamValue(Velmora::voiceParam(0, Voice::kCutoff), 3);
    log.files = { file("p.syx") };
    synth->runCommand(Prg::kSavePrg);
    ASSERT_EQ(log.boxes.size(), 1u);
    EXPECT_EQ(log.boxes[0].text, "Please record/store program 42 first.");
    EXPECT_EQ(log.boxes[0].caption, "Modified Program");
    EXPECT_TRUE(log.prompts.empty());
    EXPECT_FALSE(std::filesystem::exists(file("p.syx")));

    synth->runCommand(Prg::kSavePrgBank);
    // The bank message names the track as 1, one more than its index 0.
    EXPECT_EQ(log.boxes.back().text, "Please record/store program 42 on track 1 first.");
}

TEST_F(Commands, ProgramCommandsAskUnlessTheUserSaidNotTo)
{
    Program changed = synth->getPrg(7);
    // Flipping the cutoff bits makes slot 7 differ, so a factory restore would visibly change it
    // back.
    changed.params[Voice::kCutoff] ^= 0xFF;
    synth->setPrgSlot(7, changed);
    log.answer = EMsgBoxResult::kNo;
    synth->runCommand(Prg::kRestoreAllFactoryPrgs);
    ASSERT_EQ(log.boxes.size(), 1u);
    EXPECT_EQ(log.boxes[0].text, "This will affect all tracks. Do you want to continue?");
    EXPECT_EQ(log.boxes[0].caption, "Restore All Factory Programs");
    EXPECT_EQ(synth->getPrg(7).params[Voice::kCutoff], changed.params[Voice::kCutoff]);

    // After kDontAskToCommit the restore runs without a box and slot 7 changes.
    synth->runCommand(File::kDontAskToCommit);
    synth->runCommand(Prg::kRestoreAllFactoryPrgs);
    EXPECT_EQ(log.boxes.size(), 1u) << "no second box";
    EXPECT_NE(synth->getPrg(7).params[Voice::kCutoff], changed.params[Voice::kCutoff]);
}

TEST_F(Commands, AStartupBankChosenIsTheOneOfferedForReloading)
{
    const std::string bank = file("start.fxb");
    log.files = { bank };
    synth->runCommand(File::kSaveBank);
    log.files = { bank };
    synth->runCommand(File::kSelectStartupBank);
    // The startup bank dialog opens in the home folder, and both the reload and unselect
    // confirmations quote the bank's path.
    EXPECT_EQ(log.prompts.back().folder, synth->getHomeFolder());
    EXPECT_EQ(synth->getStartupBank(), bank);
    log.answer = EMsgBoxResult::kYes;
    synth->runCommand(File::kLoadStartupBank);
    EXPECT_EQ(log.boxes.back().text, "The Startup Bank is:\n" + bank + "\n\nDo you really want to reload all programs?");
    EXPECT_EQ(log.texts.back(), "Done.");

    log.answer = EMsgBoxResult::kNo;
    synth->runCommand(File::kUnselectStartupBank);
    EXPECT_EQ(log.boxes.back().text, "The Startup Bank is:\n" + bank + "\n\nDo you really want to unselect it?");
    EXPECT_EQ(synth->getStartupBank(), bank);
    log.answer = EMsgBoxResult::kYes;
    synth->runCommand(File::kUnselectStartupBank);
    EXPECT_TRUE(synth->getStartupBank().empty());
}

TEST_F(Commands, SettingsCommandsGoOnOnlyOnYes)
{
    synth->setMidiThru(true);
    // kMidiThru toggles the flag, so true becomes false.
    synth->runCommand(File::kMidiThru);
    EXPECT_FALSE(synth->isMidiThru());

    // kCancel on Save Configuration writes nothing, and kYes writes the file.
    log.answer = EMsgBoxResult::kCancel;
    std::filesystem::remove(synth->getSettingsFile());
    synth->runCommand(File::kSaveConfig);
    EXPECT_FALSE(std::filesystem::exists(synth->getSettingsFile()));
    log.answer = EMsgBoxResult::kYes;
    synth->runCommand(File::kSaveConfig);
    EXPECT_TRUE(std::filesystem::exists(synth->getSettingsFile()));
    EXPECT_EQ(log.boxes.back().caption, "Save Configuration");

    std::filesystem::remove(synth->getSettingsFile());
    synth->runCommand(File::kReloadConfig);
    EXPECT_EQ(log.boxes.back().text, "The INI file does not exist.");
}

TEST_F(Commands, TheProgramMenuChecksTheTracksProgramInItsQuarter)
{
    synth->setPrgLinked(0, 30);
    IPopupMenu menu;
    // The menu is a title at index 0 followed by four submenus of 25 programs each.
    synth->createPrgMenu(menu, 0, "Store Program to...");
    ASSERT_EQ(menu.numItems(), 5);
    EXPECT_TRUE(menu.item(0).title);
    EXPECT_EQ(menu.item(0).text, "Store Program to...");
    const IPopupMenu& second = *menu.item(2).submenu;
    EXPECT_EQ(menu.item(2).text, "25 - 49");
    ASSERT_EQ(second.numItems(), 25);
    // Program 30 falls in the second quarter, 25 - 49, at index 5 (30 - 25). Only that item is
    // checked and tagged 30; the others are tagged -1.
    EXPECT_EQ(second.item(5).text.substr(0, 4), "30: ");
    EXPECT_TRUE(second.item(5).checked);
    EXPECT_EQ(second.item(5).tag, 30);
    EXPECT_FALSE(second.item(4).checked);
    EXPECT_EQ(second.item(4).tag, -1);
    EXPECT_EQ(Velmora::onPrgMenuSelection(&menu, 5, &second), 30);
    // Index 24 in the last quarter gives 75 + 24 = 99, and a selection made in the top menu itself
    // gives -1.
    EXPECT_EQ(Velmora::onPrgMenuSelection(&menu, 24, menu.item(4).submenu.get()), 99);
    EXPECT_EQ(Velmora::onPrgMenuSelection(&menu, 3, &menu), -1);
}
