// Program memory: selecting, linking, storing and initialising programs, and
// the modified flag.

#include "instrument/velmora.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// An editor that ignores control updates, records every message and question, and answers every
// message box with the answer it was built with.
class AnsweringEditor : public IEditorDelegate
{
public:
    explicit AnsweringEditor(EMsgBoxResult a) : answer(a) {}
    void SetControlValue(int, double) override {}
    void SetControlHidden(int, bool) override {}
    void SetControlDisabled(int, bool) override {}
    void SetControlDirty(int) override {}
    void ShowMessage(const std::string& text, int) override { messages.push_back(text); }
    EMsgBoxResult ShowMessageBox(const std::string& text, const std::string& title, EMsgBoxType) override
    {
        // Recorded as title, colon, text, the form the store test matches.
        questions.push_back(title + ": " + text);
        return answer;
    }
    void OpenURL(const std::string&) override {}
    std::string PromptForFile(const std::string&, const std::string&, bool, const std::string&) override { return {}; }
    EMsgBoxResult answer;
    std::vector<std::string> messages;
    std::vector<std::string> questions;
};

// Slot n holds a cutoff of 2n and the name "SOUND n".
void fillSlots(Velmora& synth)
{
    // Cutoff 2n lets a test read the slot from a track's cutoff, so 14 means slot 7; the name
    // carries n as well.
    for (int n = 0; n < Velmora::kNumPrograms; ++n)
    {
        Program program = synth.copyOfPrg(n);
        program.name = "SOUND " + std::to_string(n);
        program.params[Voice::kCutoff] = static_cast<std::uint8_t>(2 * n);
        program.params[Voice::kCoarse] = 24;
        synth.setPrgSlot(n, program);
    }
}

// The track's cutoff parameter as an int, comparable with fillSlots' 2n.
int cutoffOf(const Velmora& synth, int track)
{
    return static_cast<int>(synth.GetParam(Velmora::voiceParam(track, Voice::kCutoff))->Value());
}
} // namespace

TEST(Programs, SelectingOnALinkedTrackSelectsOnAllFreeTracks)
{
    Velmora synth;
    fillSlots(synth);
    // With no track sequenced, a linked selection on track 2 moves every track to 7.
    synth.setPrgLinked(2, 7);
    for (int t = 0; t < Velmora::kNumTracks; ++t)
    {
        EXPECT_EQ(synth.getPrgNumber(t), 7) << t;
        EXPECT_EQ(cutoffOf(synth, t), 14) << t;
        EXPECT_EQ(synth.getPrgName(t), "SOUND 7") << t;
    }

    // Once track 2 is sequenced, a linked selection there changes only track 2.
    synth.getTrackState(2).seqActive = true;
    synth.setPrgLinked(2, 9);
    EXPECT_EQ(synth.getPrgNumber(2), 9);
    EXPECT_EQ(synth.getPrgNumber(0), 7) << "a sequenced track is linked to no free one";
}

TEST(Programs, ReselectingTheSameProgramDoesNothingEvenWhenModified)
{
    Velmora synth;
    fillSlots(synth);
    // Linking is off, so setPrg touches track 0 alone.
    synth.setParamValue(Velmora::kLinkPrograms, 0);
    synth.setPrg(0, 5);
    synth.setParamValue(Velmora::voiceParam(0, Voice::kCutoff), 200);
    // Selecting the program track 0 already plays leaves the edited 200 in place.
    synth.setPrg(0, 5);
    EXPECT_EQ(cutoffOf(synth, 0), 200);
    // updateTrackPrgs(5) reloads slot 5's stored cutoff, 10.
    synth.updateTrackPrgs(5);
    EXPECT_EQ(cutoffOf(synth, 0), 10) << "an explicit reload brings the stored values back";
}

TEST(Programs, ASequenceSlotAt100MeansTheTrackProgram)
{
    Velmora synth;
    fillSlots(synth);
    // Track index 1's own program is 3.
    synth.setParamValue(Velmora::kTrackPrg + 1, 3);
    // Track 2 plays in sequence A.
    IMidiMsg note;
    note.mStatus = 0x91;
    note.mData1 = 60;
    note.mData2 = 100;
    synth.getSequenceA().insert(note);
    // Mode 1, with a note for track index 1 in sequence A, makes that track sequenced, and it then
    // plays its track program, 3.
    synth.setParamValue(Velmora::kMode, 1);
    ASSERT_TRUE(synth.getTrackState(1).seqActive);
    EXPECT_EQ(synth.getPrgNumber(1), 3);
    // On a sequenced track, setPrg writes sequence A's program parameter and leaves the track
    // program at 3; the cutoff 14 is slot 7's.
    synth.setPrg(1, 7);
    EXPECT_EQ(synth.GetParam(Velmora::kSeqAPrg + 1)->Value(), 7);
    EXPECT_EQ(synth.GetParam(Velmora::kTrackPrg + 1)->Value(), 3);
    EXPECT_EQ(cutoffOf(synth, 1), 14);
}

TEST(Programs, AProgramParameterFromTheHostLoadsTheProgram)
{
    Velmora synth;
    fillSlots(synth);
    synth.setParamValue(Velmora::kLinkPrograms, 0);
    // Host values are normalised: 20/99 selects program 20, whose cutoff is 40.
    synth.SetParameterFromHost(Velmora::kTrackPrg + 4, 20.0 / 99.0);
    EXPECT_EQ(synth.getPrgNumber(4), 20);
    EXPECT_EQ(cutoffOf(synth, 4), 40);
    EXPECT_EQ(synth.getPrgName(4), "SOUND 20");
    // Stack programs load only in their mode.
    synth.SetParameterFromHost(Velmora::kStackAPrg + 4, 30.0 / 99.0);
    EXPECT_EQ(cutoffOf(synth, 4), 40);
}

TEST(Programs, RecordingIntoTheOwnProgramReloadsEveryTrackPlayingIt)
{
    Velmora synth;
    fillSlots(synth);
    synth.setPrgLinked(0, 4); // all six tracks play 4
    synth.setParamValue(Velmora::kLinkPrograms, 0);
    synth.setParamValue(Velmora::voiceParam(0, Voice::kCutoff), 100);
    synth.setPrgName(0, "NEW BASS");
    // recordPrg(-1) stores track 0's edits into the program it plays, 4, and reloads every track
    // on 4, clearing their modified flags.
    synth.recordPrg(-1);
    EXPECT_EQ(synth.copyOfPrg(4).params[Voice::kCutoff], 100);
    EXPECT_EQ(synth.copyOfPrg(4).name, "NEW BASS");
    for (int t = 0; t < Velmora::kNumTracks; ++t)
    {
        EXPECT_EQ(cutoffOf(synth, t), 100) << t;
        EXPECT_FALSE(synth.getTrackState(t).prgModified.load()) << t;
    }
}

TEST(Programs, StoringIntoASlotAnotherTrackPlaysAsksFirst)
{
    for (EMsgBoxResult answer : { EMsgBoxResult::kNo, EMsgBoxResult::kYes })
    {
        Velmora synth;
        fillSlots(synth);
        synth.setParamValue(Velmora::kLinkPrograms, 0);
        // Track index 3 plays slot 42, so storing track 0 there affects another track and asks
        // first.
        synth.setPrg(3, 42);
        synth.setParamValue(Velmora::voiceParam(0, Voice::kCutoff), 150);
        AnsweringEditor editor(answer);
        synth.SetEditorDelegate(&editor);
        const bool stored = synth.storeProgram(42);
        // Cleared before the editor goes out of scope at the end of the pass.
        synth.SetEditorDelegate(nullptr);
        ASSERT_EQ(editor.questions.size(), 1u);
        EXPECT_EQ(editor.questions[0],
                  "Record/Store Program: This will affect other tracks using this program. Do you want to continue?");
        if (answer == EMsgBoxResult::kNo)
        {
            EXPECT_FALSE(stored);
            // No: slot 42 keeps 2 * 42 = 84, and track 0 stays on program 0.
            EXPECT_EQ(synth.copyOfPrg(42).params[Voice::kCutoff], 84);
            EXPECT_EQ(synth.getPrgNumber(0), 0);
        }
        else
        {
            EXPECT_TRUE(stored);
            // Yes: the store reaches every track on 42 and ends with an empty message.
            EXPECT_EQ(cutoffOf(synth, 3), 150) << "track 4 plays the new content";
            EXPECT_EQ(synth.getPrgNumber(0), 42) << "track 1 switched to the slot";
            EXPECT_EQ(editor.messages.back(), "");
        }
    }
}

TEST(Programs, ModifiedCountsOnlyDifferencesTheResolutionKeeps)
{
    Velmora synth;
    fillSlots(synth);
    Program program = synth.copyOfPrg(1);
    // Stored attack of 200; the edits below are compared against it.
    program.params[Voice::kAmpEnvAttack] = 200;
    synth.setPrgSlot(1, program);
    synth.setParamValue(Velmora::kLinkPrograms, 0);
    synth.setPrg(0, 1);
    const int attack = Velmora::voiceParam(0, Voice::kAmpEnvAttack);
    // 203 does not count as a change from the stored 200, while 208 does.
    synth.setParamValue(attack, 203);
    synth.setPrgModifiedFlag(0);
    EXPECT_FALSE(synth.getTrackState(0).prgModified.load());
    synth.setParamValue(attack, 208);
    synth.setPrgModifiedFlag(0);
    EXPECT_TRUE(synth.getTrackState(0).prgModified.load());
    // Attack is back at the stored 200, so only the name differs.
    synth.setParamValue(attack, 200);
    synth.setPrgName(0, "OTHER");
    synth.setPrgModifiedFlag(0);
    EXPECT_TRUE(synth.getTrackState(0).prgModified.load()) << "a new name counts";
}

TEST(Programs, InitialisingResetsTheLinkedTracksEditsNotTheMemory)
{
    Velmora synth;
    fillSlots(synth);
    synth.setPrgLinked(0, 12);
    AnsweringEditor editor(EMsgBoxResult::kYes);
    synth.SetEditorDelegate(&editor);
    // With the editor answering yes, initPrg resets every linked track to the basic patch.
    synth.initPrg();
    synth.SetEditorDelegate(nullptr);
    for (int t = 0; t < Velmora::kNumTracks; ++t)
    {
        EXPECT_EQ(synth.getPrgName(t), "BASIC PATCH") << t;
        EXPECT_EQ(cutoffOf(synth, t), 255) << t;
    }
    // Slot 12 keeps fillSlots' 24, so only the tracks' edits changed.
    EXPECT_EQ(synth.copyOfPrg(12).params[Voice::kCutoff], 24);
    EXPECT_EQ(editor.messages.back(), "Program initialized.");
}
