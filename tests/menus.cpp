// The editor's menus as the instrument fills and answers them: items, check
// marks and disabled states per state, and what choosing each one does.

#include "instrument/velmora.h"
#include "tests/message_log.h"
#include "tests/test_midi.h"
#include "tests/test_render.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Each test gets its own instrument: the constructor sets the sample rate and block size, resets,
// and renders one 256-frame block. Only after that does it attach the log as editor delegate, so
// every message, box, resize and URL the log records comes from the test body. The destructor
// clears the delegate before the members are destroyed.
class Menus : public ::testing::Test
{
protected:
    Menus() : synth(std::make_unique<Velmora>())
    {
        synth->SetSampleRate(44100.0);
        synth->SetBlockSize(256);
        synth->OnReset();
        renderBlock(*synth, 256);
        synth->SetEditorDelegate(&log);
    }
    ~Menus() override { synth->SetEditorDelegate(nullptr); }

    // Flattens a menu into its item texts, writing a separator as "-". A whole menu can then be
    // compared with one vector literal, and the indexes used below can be read off that literal.
    static std::vector<std::string> texts(const IPopupMenu& menu)
    {
        std::vector<std::string> out;
        for (int i = 0; i < menu.numItems(); ++i)
            out.push_back(menu.item(i).separator ? "-" : menu.item(i).text);
        return out;
    }

    MessageLog log;
    std::unique_ptr<Velmora> synth;
};
} // namespace

TEST_F(Menus, TheOptionsMenuFollowsTheSettingsAndRunsItsCommands)
{
    IPopupMenu menu;
    synth->createOptionsMenu(menu);
    const std::vector<std::string> expected = {
        "Copy Preset", "Paste Preset", "Init Preset", "-", "Load Preset", "Save Preset", "Load Bank", "Save Bank", "-",
        "Select Startup Bank", "Load Startup Bank", "Unselect Startup Bank", "-", "Default Path for Preset Files...",
        "Show Configuration At Startup", "Receive Parameter CCs", "Don't Ask To Commit", "Global MIDI Settings...",
        "Reload Configuration", "Save Configuration", "-", "Window Size", "Save Window Size", "-", "Go Online..."
    };
    // From the expected list: 1 is Paste Preset, 10 and 11 are the startup-bank load and unselect,
    // 16 is Don't Ask To Commit, and 17, 21 and 24 are the MIDI, window size and online items
    // whose submenus are used below.
    EXPECT_EQ(texts(menu), expected);
    EXPECT_FALSE(menu.item(1).enabled) << "nothing copied yet";
    EXPECT_FALSE(menu.item(10).enabled) << "no startup bank";
    EXPECT_FALSE(menu.item(11).enabled);
    // The global MIDI submenu's check marks must mirror the instrument's current flags, whatever
    // their defaults are.
    const IPopupMenu& midi = *menu.item(17).submenu;
    EXPECT_EQ(texts(midi), (std::vector<std::string> { "MIDI Thru", "Ignore Program Change" }));
    EXPECT_EQ(midi.item(0).checked, synth->isMidiThru());
    EXPECT_EQ(midi.item(1).checked, synth->isIgnoreProgramChange());

    // Choosing: a main item runs the command of its position.
    synth->onOptionsMenuSelection(menu, 0, &menu);
    // The last argument says which menu the index belongs to. With the main menu, 0 is Copy Preset
    // and 16 toggles Don't Ask To Commit. With a submenu, the index is counted inside that
    // submenu.
    synth->onOptionsMenuSelection(menu, 16, &menu);
    EXPECT_TRUE(synth->isDontAskToCommit());
    synth->onOptionsMenuSelection(menu, 0, &midi);
    // `midi` still holds the check mark built before the choice, so a flag that differs from it
    // shows the MIDI Thru item toggled the setting.
    EXPECT_NE(synth->isMidiThru(), midi.item(0).checked);
    // Item 3 of the Window Size submenu must reach the editor as a resize, and the instrument's
    // own scale must change to the same value.
    synth->onOptionsMenuSelection(menu, 3, menu.item(21).submenu.get());
    EXPECT_DOUBLE_EQ(log.resizedTo, 0.70710677);
    EXPECT_DOUBLE_EQ(synth->getEditorScale(), 0.70710677);
    synth->onOptionsMenuSelection(menu, 1, menu.item(24).submenu.get());
    ASSERT_EQ(log.urls.size(), 1u);

    // Rebuilding the same menu object must pick up every change made above: the copied preset
    // enables Paste, the commit flag is checked, and MIDI Thru shows its new state.
    synth->createOptionsMenu(menu);
    EXPECT_TRUE(menu.item(1).enabled) << "a preset was copied";
    EXPECT_TRUE(menu.item(16).checked);
    EXPECT_EQ(menu.item(17).submenu->item(0).checked, synth->isMidiThru());
}

TEST_F(Menus, TheWindowSizeMenuResizesAndSavesTheSize)
{
    IPopupMenu menu;
    synth->createSizeMenu(menu);
    EXPECT_EQ(texts(menu), (std::vector<std::string> { "Set Windows Size to 50%", "Set Windows Size to 75%",
                                                        "Set Windows Size to 100%", "Set Windows Size to 200%",
                                                        "Set Windows Size to 400%", "Set Windows Size to 800%", "-",
                                                        "Save Window Size" }));
    // Item 5 resizes the editor to a scale of 2.0, as seen by the log. Item 7 is Save Window Size,
    // which reports the settings file in a message box.
    synth->onSizeMenuSelection(5);
    EXPECT_DOUBLE_EQ(log.resizedTo, 2.0);
    synth->onSizeMenuSelection(7);
    ASSERT_FALSE(log.boxes.empty());
    EXPECT_EQ(log.boxes.back().text,
              "The current window size was saved to the INI configuration file:\n" + synth->getSettingsFile());
    // 9 is not one of the six sizes, so the scale from item 5 must survive.
    synth->resizeUI(9);
    EXPECT_DOUBLE_EQ(synth->getEditorScale(), 2.0) << "an unknown size changes nothing";
}

TEST_F(Menus, ThePresetMenuHasFourQuartersOfSixteen)
{
    IPopupMenu menu;
    synth->createPresetMenu(menu);
    // The 64 presets are split into four submenus of 16, with the range written in each label.
    ASSERT_EQ(texts(menu), (std::vector<std::string> { "00 - 15", "16 - 31", "32 - 47", "48 - 63" }));
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(menu.item(s).submenu->numItems(), 16);
    // Preset 0 is current after reset, so it carries the check mark.
    EXPECT_TRUE(menu.item(0).submenu->item(0).checked);
    // Submenu 2 starts at 32, so its item 5 is preset 37. Its label starts with the number, and
    // choosing it must make 37 current.
    EXPECT_EQ(menu.item(2).submenu->item(5).text.substr(0, 4), "37: ");
    synth->onPresetMenuSelection(menu, 5, menu.item(2).submenu.get());
    EXPECT_EQ(synth->GetCurrentPresetIdx(), 37);
}

TEST_F(Menus, TheChannelMenuNamesSequenceAndArpeggioChannelsAndSetsTheChannel)
{
    IPopupMenu menu;
    synth->createChannelMenu(menu, 2);
    // Item 0 is Omni, MIDI channel c (counting from 1) is item c + 1, and item 19 is Track Off.
    ASSERT_EQ(menu.numItems(), 20);
    EXPECT_EQ(menu.item(0).text, "All MIDI Channels (Omni)");
    EXPECT_EQ(menu.item(2).text, "MIDI Channel 1");
    EXPECT_EQ(menu.item(19).text, "Track Off");
    const int channel = synth->getTrackState(2).channel.load();
    // The stored channel value counts from 0, so value c is item c + 2, and kChannelAll maps to
    // item 0.
    EXPECT_TRUE(menu.item(channel == Velmora::kChannelAll ? 0 : channel + 2).checked);

    // Choices go straight to the track's channel parameter. Item 19 gives kChannelOff, item 5
    // (MIDI Channel 4) gives value 3, and item 0 gives kChannelAll.
    synth->onChannelMenuSelection(2, 19);
    EXPECT_EQ(synth->GetParam(Velmora::trackParam(2, Velmora::kTrackChannel))->Value(), Velmora::kChannelOff);
    synth->onChannelMenuSelection(2, 5);
    EXPECT_EQ(synth->GetParam(Velmora::trackParam(2, Velmora::kTrackChannel))->Value(), 3);
    synth->onChannelMenuSelection(2, 0);
    EXPECT_EQ(synth->GetParam(Velmora::trackParam(2, Velmora::kTrackChannel))->Value(), Velmora::kChannelAll);

    // The mode changes the labels only. In arpeggio mode, channel 6's label gains "/ Arpeggio".
    ASSERT_TRUE(synth->setVelmoraMode(Velmora::kModeArpUpDown));
    synth->createChannelMenu(menu, 2);
    EXPECT_EQ(menu.item(7).text, "MIDI Channel 6 / Arpeggio");
    ASSERT_TRUE(synth->setVelmoraMode(Velmora::kModeNormal));
    IMidiMsg note = midiMessage(0, 0x90, 60, 100);
    // The sequence gets a note and a length of 192 before sequence mode A is set, and the assert
    // requires that switch to succeed. With it on, the label at item 3 is rewritten as "MIDI
    // Channel / Sequence 2", while item 9 (channel 8) keeps the plain form.
    synth->getSequenceA().insert(note);
    synth->getSequenceA().setLength(192);
    ASSERT_TRUE(synth->setVelmoraMode(Velmora::kModeSequenceA));
    synth->createChannelMenu(menu, 2);
    EXPECT_EQ(menu.item(3).text, "MIDI Channel / Sequence 2");
    EXPECT_EQ(menu.item(9).text, "MIDI Channel 8");
}

TEST_F(Menus, TheProgramButtonsMenuStoresIntoTheChosenSlotAndRunsProgramCommands)
{
    IPopupMenu menu;
    synth->createProgramButtonMenu(menu);
    EXPECT_EQ(texts(menu),
              (std::vector<std::string> { "Record/Store Program...", "Init Program", "-", "Load Program SysEx File",
                                          "Save Program SysEx File", "Load Program Bank SysEx File",
                                          "Save Program Bank SysEx File", "Additionally Save Enhanced Program Data", "-",
                                          "Restore Factory Program", "Restore All Factory Programs", "-",
                                          "Default Path For Program Files..." }));
    // Item 7 is the Additionally Save Enhanced Program Data toggle. Its check mark reflects the
    // flag, and choosing it flips the flag.
    EXPECT_EQ(menu.item(7).checked, synth->isSaveEnhancedPrgs());
    synth->onProgramButtonMenuSelection(menu, 7, &menu);
    EXPECT_NE(synth->isSaveEnhancedPrgs(), menu.item(7).checked);

    // Store the edit into program 30, item 5 of the second quarter.
    synth->setParamValue(Velmora::voiceParam(0, Voice::kCutoff), 66);
    const IPopupMenu& store = *menu.item(0).submenu;
    // Item 5 of the submenu under Record/Store item 2 is program 30. Storing copies the edit
    // there, and track 0 then refers to program 30.
    synth->onProgramButtonMenuSelection(menu, 5, store.item(2).submenu.get());
    EXPECT_EQ(synth->getPrg(30).params[Voice::kCutoff], 66);
    EXPECT_EQ(synth->getPrgNumber(0), 30);
}

TEST_F(Menus, SequenceMenusDisableWhatAnEmptySequenceCannotDo)
{
    IPopupMenu menu;
    // `true` selects Sequence B. Items 1 to 3 (both saves and Clear) need events, so with an empty
    // sequence they are disabled.
    synth->createSequenceMenu(menu, true);
    EXPECT_EQ(texts(menu), (std::vector<std::string> { "Load Sequence B From MIDI File",
                                                        "Save Sequence B To MIDI Type 0 File",
                                                        "Save Sequence B To MIDI Type 1 File", "Clear Sequence B", "-",
                                                        "Default Path For Sequence Files..." }));
    for (int i = 1; i <= 3; ++i)
        EXPECT_FALSE(menu.item(i).enabled) << i;
    IMidiMsg note = midiMessage(0, 0x90, 60, 100);
    synth->getSequenceB().insert(note);
    synth->createSequenceMenu(menu, true);
    EXPECT_TRUE(menu.item(3).enabled);
    // The log answers the confirmation box with Yes. The box text is checked, and the clear must
    // actually empty the sequence.
    log.answer = EMsgBoxResult::kYes;
    synth->onSequenceMenuSelection(true, 3);
    EXPECT_EQ(log.boxes.back().text, "Do you really want to clear Sequence B?");
    EXPECT_TRUE(synth->getSequenceB().isEmpty());
}
