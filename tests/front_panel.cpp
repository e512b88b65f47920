// The front panel as a musician presses it: keypad entries in the three
// display modes, STORE and its hidden functions, stacks, RECORD, stepping,
// the display's codes, the knobs and the questions about modified programs.

#include "instrument/velmora.h"
#include "tests/message_log.h"
#include "tests/test_midi.h"
#include "tests/test_render.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

namespace
{
// Digit ids other than 0 count down from kBtnStore: digit 1 is kBtnStore - 1, and digit 9 is
// kBtnStore - 9.
int digit(int v) { return v == 0 ? kBtnDigit0 : kBtnStore - v; }
// Tracks are counted from 0 here; each track's button id counts down from kBtnTrack1.
int trackButton(int t) { return kBtnTrack1 - t; }
// A display code of two digits, or of a left digit alone.
int shows(int left, int right) { return left << 4 | right; }
// Bit 8 marks a left digit shown alone. shows(4, 2) is 0x42, while showsAlone(4) is 0x140.
int showsAlone(int left) { return 256 | left << 4; }

class FrontPanel : public ::testing::Test
{
protected:
    // The sample rate and block size are set before OnReset. The log then becomes the editor
    // delegate, so the messages and questions the tests read reach it, and one block is rendered
    // before each test begins.
    FrontPanel() : synth(std::make_unique<Velmora>())
    {
        synth->SetSampleRate(44100.0);
        synth->SetBlockSize(256);
        synth->OnReset();
        synth->SetEditorDelegate(&log);
        render();
    }
    // Members are destroyed in reverse order, synth before log, so the log outlives the
    // instrument.
    ~FrontPanel() override { synth->SetEditorDelegate(nullptr); }

    // 256 frames at 44100 Hz is about 5.8 ms per block.
    void render() { renderBlock(*synth, 256); }

    // Presses and releases each button in turn.
    void press(std::initializer_list<int> ids)
    {
        // Every button is pressed and released before a single block is rendered. Tests that need
        // a button held call buttonDown and buttonUp themselves.
        for (const int id : ids)
        {
            synth->buttonDown(id);
            synth->buttonUp(id);
        }
        render();
    }

    double param(int index) const { return synth->GetParam(index)->Value(); }
    void set(int index, double value)
    {
        // Renders a block after the change, as press does, before the test checks anything.
        synth->setParamValue(index, value);
        render();
    }
    // The most recent text the instrument sent to the log.
    const std::string& lastMessage() const { return log.texts.back(); }

    MessageLog log;
    std::unique_ptr<Velmora> synth;
};
} // namespace

TEST_F(FrontPanel, TwoKeysSelectAProgramForTheTrackAndItsLinkedTracks)
{
    // A fresh instance must start with programs linked, or the check on track 1 means nothing.
    ASSERT_TRUE(synth->GetParam(Velmora::kLinkPrograms)->Bool());
    synth->buttonDown(digit(4));
    EXPECT_EQ(synth->getLEDDisplay(), showsAlone(4)) << "the first key shows alone";
    synth->buttonUp(digit(4));
    press({ digit(2) });
    EXPECT_EQ(synth->getPrgNumber(0), 42);
    EXPECT_EQ(synth->getPrgNumber(1), 42) << "a free linked track follows";
    EXPECT_EQ(synth->getLEDDisplay(), shows(4, 2));
}

TEST_F(FrontPanel, ParameterAndValueDisplaysTakeTheKeysAsParameterNumbers)
{
    // After DISPLAY PARAM, the two keys pick parameter 19 instead of a program.
    press({ kBtnDisplayParam, digit(1), digit(9) });
    EXPECT_EQ(synth->getCurrentParam(), 19);
    EXPECT_EQ(synth->getLEDDisplay(), shows(1, 9));
    EXPECT_TRUE(synth->getLED(kLedDisplayParam));

    press({ digit(3), digit(7) });
    EXPECT_EQ(synth->getCurrentParam(), 19) << "37 selects nothing";
    EXPECT_EQ(synth->getLEDDisplay(), shows(1, 9)) << "and the entry has ended";

    // A key after DISPLAY VALUE is still expected in parameter mode, shown alone, and it changes
    // no program.
    press({ kBtnDisplayValue, digit(1) });
    EXPECT_EQ(synth->getDisplayMode(), Velmora::kShowParameter);
    EXPECT_EQ(synth->getLEDDisplay(), showsAlone(1));
    EXPECT_EQ(synth->getPrgNumber(0), 0) << "no program was selected on the way";
}

TEST_F(FrontPanel, StoreThenTwoKeysStoresTheEditIntoThatSlot)
{
    set(Velmora::voiceParam(0, Voice::kCutoff), 77);
    ASSERT_TRUE(synth->isPrgModified(0));
    press({ kBtnStore });
    EXPECT_TRUE(synth->getLED(kLedStore));
    synth->buttonDown(digit(1));
    synth->buttonUp(digit(1));
    EXPECT_FALSE(synth->buttonDown(digit(2))) << "storing is not drawn as a press";
    synth->buttonUp(digit(2));
    render();
    EXPECT_EQ(synth->getPrg(12).params[Voice::kCutoff], 77);
    // The track now plays slot 12, made up of keys 1 and 2.
    EXPECT_EQ(synth->getPrgNumber(0), 12);
    EXPECT_FALSE(synth->getLED(kLedStore));
    EXPECT_FALSE(synth->isPrgModified(0));
}

TEST_F(FrontPanel, StoreHeldWithADigitSwitchesHiddenSettingsAndWritesThem)
{
    struct Case
    {
        int key;
        const char* on;
        const char* off;
        const char* setting;
    };
    // Each key is switched twice, so each setting ends where it started.
    for (const Case& c : { Case { 4, "Receive parameter CCs", "Ignore parameter CCs", "Receive Parameter CCs" },
                           Case { 1, "Permit MIDI Program Change", "Ignore MIDI Program Change",
                                  "Ignore Program Change" } })
    {
        // Ignoring program changes starts on: its first switch permits them.
        for (const char* expected : { c.on, c.off })
        {
            synth->buttonDown(kBtnStore);
            synth->buttonDown(digit(c.key));
            synth->buttonUp(digit(c.key));
            synth->buttonUp(kBtnStore);
            EXPECT_EQ(lastMessage(), expected);
            EXPECT_FALSE(synth->isStoreArmed());
            // The settings file is read back after each switch. Only the setting's name is
            // searched for, not its value.
            std::ifstream file(synth->getSettingsFile());
            std::stringstream text;
            text << file.rdbuf();
            EXPECT_NE(text.str().find(c.setting), std::string::npos) << c.setting;
        }
    }
    // STORE held with digit 6 only reports a message.
    synth->buttonDown(kBtnStore);
    press({ digit(6) });
    synth->buttonUp(kBtnStore);
    EXPECT_EQ(lastMessage(), "Auto-Tuning not necessary :-)");
}

TEST_F(FrontPanel, AStackProgramIsTypedThenAssignedWithRecordAndATrack)
{
    press({ kBtnStackA });
    ASSERT_EQ(synth->getVelmoraMode(), Velmora::kModeStackA);
    // In STACK A mode the two keys type a pending stack program instead of selecting one.
    press({ digit(0), digit(5) });
    EXPECT_EQ(lastMessage(), "Press TRACK RECORD...");
    EXPECT_EQ(synth->getLEDDisplay(), shows(0, 5));
    press({ kBtnRecord });
    EXPECT_EQ(lastMessage(), "Press TRACK button...");
    press({ trackButton(2) });
    EXPECT_EQ(lastMessage(), "Stack program assigned");
    // Track button 2 is index 2, so the third STACK A program parameter holds 5.
    EXPECT_EQ(param(Velmora::kStackAPrg + 2), 5);
    EXPECT_EQ(synth->getPendingStackPrg(), -1);
    EXPECT_FALSE(synth->isRecordOn());
}

TEST_F(FrontPanel, RecordLatchesTheArpeggiatorAndUnlatchingClearsIt)
{
    press({ kBtnArpUpDown });
    ASSERT_EQ(synth->getVelmoraMode(), Velmora::kModeArpUpDown);
    press({ kBtnRecord });
    EXPECT_TRUE(synth->isArpLatched());
    EXPECT_EQ(lastMessage(), "Arpeggiator latched...");
    EXPECT_TRUE(synth->getLED(kLedRecord));
    // A note is played and released while latched. Unlatching must still leave the sequence empty
    // after the next block.
    synth->ProcessMidiMsg(midiMessage(0, 0x90, 60, 100));
    render();
    synth->ProcessMidiMsg(midiMessage(0, 0x80, 60, 0));
    render();
    press({ kBtnRecord });
    EXPECT_FALSE(synth->isArpLatched());
    EXPECT_EQ(lastMessage(), "Arpeggiator unlatched.");
    render();
    EXPECT_TRUE(synth->getArpSequence().isEmpty());
    press({ kBtnArpUpDown });
    EXPECT_EQ(synth->getVelmoraMode(), Velmora::kModeNormal) << "the lit mode button leaves it";
}

TEST_F(FrontPanel, ProgramsWrapAndTracksStopAtTheEnds)
{
    set(Velmora::kLinkPrograms, 0);
    press({ kBtnPrgDown });
    EXPECT_EQ(synth->getPrgNumber(0), 99);
    press({ kBtnPrgUp });
    EXPECT_EQ(synth->getPrgNumber(0), 0);
    for (int i = 0; i < 7; ++i)
        press({ kBtnTrackUp });
    EXPECT_EQ(synth->getCurrentTrack(), 5);
    for (int i = 0; i < 7; ++i)
        press({ kBtnTrackDown });
    EXPECT_EQ(synth->getCurrentTrack(), 0);
    press({ kBtnPresetPrev });
    EXPECT_EQ(synth->GetCurrentPresetIdx(), 63);
    press({ kBtnPresetNext });
    EXPECT_EQ(synth->GetCurrentPresetIdx(), 0);
}

TEST_F(FrontPanel, TheValueDisplayShowsTheModelledRangeOrTheWholeByte)
{
    struct Case
    {
        int position;
        double value;
        bool extended;
        int code;
    };
    // 200 is 0xC8. Without extended resolution the attack shows 12 and the cutoff shows 00; with
    // it both show the whole byte as the two hex digits C and 8.
    for (const Case& c : { Case { Voice::kAmpEnvAttack, 200, false, shows(1, 2) },
                           Case { Voice::kAmpEnvAttack, 200, true, 0xC8 },
                           Case { Voice::kCutoff, 200, false, shows(0, 0) },
                           Case { Voice::kCutoff, 200, true, 0xC8 } })
    {
        set(Velmora::kParamResolution, c.extended ? 1 : 0);
        set(Velmora::voiceParam(0, c.position), c.value);
        synth->setCurrentParam(c.position);
        press({ kBtnDisplayValue });
        EXPECT_EQ(synth->getLEDDisplay(), c.code) << c.position << (c.extended ? " extended" : "");
    }
}

TEST_F(FrontPanel, TheValueKnobTurnsTheCurrentParameterOutsideTheProgramDisplay)
{
    const int cutoff = Velmora::voiceParam(0, Voice::kCutoff);
    synth->setCurrentParam(Voice::kCutoff);
    const double before = param(cutoff);
    // -1 marks the knob as inactive while the program display shows.
    EXPECT_EQ(synth->getKnob(kKnobValue), -1.0);
    synth->setKnob(kKnobValue, 0.25);
    EXPECT_EQ(param(cutoff), before) << "the program display has no value";

    press({ kBtnDisplayValue });
    synth->setKnob(kKnobValue, 0.25);
    EXPECT_NEAR(synth->getKnob(kKnobValue), 0.25, 0.01);
    // 0.25 of 0..255 is about 64, and the current value reads the integer part of it.
    EXPECT_NEAR(param(cutoff), 0.25 * 255, 1.0);
    EXPECT_EQ(synth->getCurrentValue(), static_cast<int>(param(cutoff)));
}

TEST_F(FrontPanel, TheVolumeKnobSetsTheFirstHeldTrackOrTheClickLevel)
{
    const int volume2 = Velmora::trackParam(1, Velmora::kTrackVolume);
    const int volume5 = Velmora::trackParam(4, Velmora::kTrackVolume);
    const double before5 = param(volume5);
    // Tracks 2 and 5 are held, and only the first held one, index 1, takes the knob's 0.3.
    synth->buttonDown(trackButton(1));
    synth->buttonDown(trackButton(4));
    synth->setKnob(kKnobVolume, 0.3);
    EXPECT_NEAR(synth->GetParam(volume2)->GetNormalized(), 0.3, 1e-9);
    EXPECT_EQ(param(volume5), before5);
    synth->buttonUp(trackButton(1));
    synth->buttonUp(trackButton(4));

    synth->buttonDown(kBtnClick, true);
    synth->setKnob(kKnobVolume, 0.5);
    // With CLICK held, the knob's 0.5 sets the click level that the message reports.
    EXPECT_EQ(lastMessage(), "Click Level: -6.0");
    synth->buttonUp(kBtnClick);
    synth->setKnob(kKnobVolume, 0.9);
    // Once nothing is held, turning the knob sends no new message.
    EXPECT_EQ(lastMessage(), "Click Level: -6.0") << "nothing held: nothing set";
}

TEST_F(FrontPanel, AModifiedProgramIsAskedAboutBeforeItIsLeft)
{
    set(Velmora::voiceParam(0, Voice::kCutoff), 11);
    // The log gives this answer to the next question. On No, buttonDown returns false and program
    // 0 stays.
    log.answer = EMsgBoxResult::kNo;
    EXPECT_FALSE(synth->buttonDown(kBtnPrgUp)) << "a question was asked";
    synth->buttonUp(kBtnPrgUp);
    ASSERT_EQ(log.boxes.size(), 1u);
    EXPECT_EQ(log.boxes[0].text, "Program 00 on Track 1 is modified. Do you want to proceed?");
    EXPECT_EQ(log.boxes[0].caption, "Modified Program");
    EXPECT_EQ(synth->getPrgNumber(0), 0) << "No keeps the program";

    log.answer = EMsgBoxResult::kYes;
    press({ kBtnPrgUp });
    EXPECT_EQ(synth->getPrgNumber(0), 1);

    // Nothing asked with "Don't Ask To Commit" on.
    set(Velmora::voiceParam(0, Voice::kCutoff), 12);
    synth->setDontAskToCommit(true);
    log.answer = EMsgBoxResult::kNo;
    press({ kBtnPrgUp });
    EXPECT_EQ(synth->getPrgNumber(0), 2);
    // The Yes press asked again, which makes two boxes; with Don't Ask To Commit on, the count
    // stays at 2.
    EXPECT_EQ(log.boxes.size(), 2u);
}

TEST_F(FrontPanel, ModeButtonsLightTheirModeAndSwitchesFlipTheirParameter)
{
    // Sequence A is given a length and one note, so that SEQ A has something to play and lights
    // its LED.
    synth->getSequenceA().setLength(192);
    IMidiMsg note = midiMessage(0, 0x90, 60, 100);
    synth->getSequenceA().insert(note);
    press({ kBtnSeqA });
    EXPECT_TRUE(synth->getLED(kLedSeqA));
    press({ kBtnStackB });
    EXPECT_EQ(synth->getVelmoraMode(), Velmora::kModeStackB);
    EXPECT_TRUE(synth->getLED(kLedStackB));
    press({ kBtnStackB });
    EXPECT_EQ(synth->getVelmoraMode(), Velmora::kModeNormal);

    const int saw = Velmora::voiceParam(0, Voice::kSawtooth);
    const bool was = synth->GetParam(saw)->Bool();
    press({ kBtnOscSawtooth });
    EXPECT_NE(synth->GetParam(saw)->Bool(), was);
    press({ kBtnLfoShapeRect });
    EXPECT_TRUE(synth->getLED(kLedLfoShapeRect));
    EXPECT_FALSE(synth->getLED(kLedLfoShapeTri));
    press({ Velmora::kSyncToHost });
    EXPECT_TRUE(synth->getLED(Velmora::kSyncToHost));
    press({ kBtnClick });
    EXPECT_TRUE(synth->getLED(kLedClick));
}

TEST_F(FrontPanel, ALoopIsRecordedAndPreparedForOverdubFromThePanel)
{
    press({ kBtnRecord, kBtnSeqA });
    EXPECT_TRUE(synth->isRecording());
    EXPECT_EQ(synth->getRecordState(), Velmora::kRecordWaitingForFirstNote);
    EXPECT_TRUE(log.shown("Waiting for first note..."));
    synth->ProcessMidiMsg(midiMessage(0, 0x90, 60, 100));
    for (int i = 0; i < 40; ++i)
        render();
    synth->ProcessMidiMsg(midiMessage(0, 0x80, 60, 0));
    // The 190 blocks in all last about 1.10 s, which is 2.2 beats at 120.
    for (int i = 0; i < 150; ++i) // 2.2 beats in all at 120
        render();
    press({ kBtnSeqA });
    render();
    EXPECT_FALSE(synth->isRecording());
    EXPECT_FALSE(synth->isRecordOn());
    EXPECT_EQ(synth->getVelmoraMode(), Velmora::kModeSequenceA);
    // 2.2 beats round to 2; the 384 expected for them implies 192 per beat.
    EXPECT_EQ(synth->getSequenceA().getLength(), 384) << "the nearest beat";

    press({ kBtnRecord });
    EXPECT_EQ(synth->getRecordState(), Velmora::kRecordPrepareOverdub);
    // In prepare-overdub the RECORD LED follows the blink phase instead of staying lit.
    EXPECT_EQ(synth->getLED(kLedRecord), synth->isBlinkPhase());
    // A track button chosen now arms track 1, the second track, for the overdub.
    press({ trackButton(1) });
    EXPECT_EQ(synth->getRecordState(), Velmora::kRecordOverdubArmed);
    EXPECT_TRUE(synth->getTrackState(1).recArmed);
}
