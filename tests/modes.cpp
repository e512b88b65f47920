// Operating modes: the transitions between them, their refusals, and that
// the tracks always hold the programs the mode selects.

#include "instrument/velmora.h"
#include "tests/message_log.h"
#include "tests/test_render.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Position of the filter cutoff among a track's voice parameters; the fixture uses it as a tag
// that names the program slot a track holds.
constexpr int kCutoff = Voice::kCutoff;

// Fixture that prepares an instrument for each test: 44.1 kHz, 256-sample blocks, a message log as
// editor, every program slot tagged through its cutoff, and one note in each of sequences A and B
// so the sequence modes have something to play. Tests change a mode or a parameter and then call
// render, so the change is applied before they read the state.
class Modes : public ::testing::Test
{
protected:
    Modes() : synth(std::make_unique<Velmora>())
    {
        synth->SetSampleRate(44100.0);
        synth->SetBlockSize(256);
        synth->OnReset();
        synth->SetEditorDelegate(&log);
        // Slot n has cutoff 2n, so a track's cutoff names the slot it holds.
        for (int n = 0; n < Velmora::kNumPrograms; ++n)
        {
            Program program = synth->getPrg(n);
            // Doubling keeps the tag even, and compatible-resolution masking leaves even cutoffs
            // unchanged (253 becomes 252, 254 stays), so the tag reads back the same whichever
            // resolution applies; slot 7 gets cutoff 14.
            program.params[kCutoff] = static_cast<std::uint8_t>(2 * n);
            synth->setPrgSlot(n, program);
        }
        IMidiMsg note;
        // Status 0x90 is a note-on on the first MIDI channel: note 60, velocity 100.
        note.mStatus = 0x90;
        note.mData1 = 60;
        note.mData2 = 100;
        // Both sequences get the same single note; with sequence A empty, the sequence mode
        // refuses to start, as the empty-sequence test shows.
        for (Sequence* s : { &synth->getSequenceA(), &synth->getSequenceB() })
        {
            IMidiMsg copy = note;
            s->insert(copy);
            s->setLength(192);
        }
        // One block lets the instrument take in the new programs and sequences before any test
        // starts from this state.
        render();
    }
    // Unhooks the log before the members go; synth, declared after log, is destroyed first.
    ~Modes() override { synth->SetEditorDelegate(nullptr); }

    void render()
    {
        // One full block at the size set above; tests call this after mode or parameter changes
        // before they check the result.
        renderBlock(*synth, 256);
    }

    void setChannel(int track, int channel)
    {
        // Takes the plain channel value 0–17, where 16 shows as All and 17 as X, and renders at
        // once so the track picks it up.
        synth->setParamValue(Velmora::trackParam(track, Velmora::kTrackChannel), channel);
        render();
    }

    int heldSlot(int track) const
    {
        // Reads the tag back from the track's voice cutoff parameter: a cutoff of 40 gives slot
        // 20, and integer division drops any odd remainder.
        return static_cast<int>(synth->GetParam(Velmora::voiceParam(track, kCutoff))->Value()) / 2;
    }

    // Declared before synth so it outlives it.
    MessageLog log;
    std::unique_ptr<Velmora> synth;
};
} // namespace

// One row of the mode table: the mode to start in, the mode requested, and the mode the instrument
// must end up in; name becomes the test's name.
struct Transition
{
    const char* name;
    int from;
    int to;
    int result;
};

class ModeTransitions : public Modes, public ::testing::WithParamInterface<Transition>
{
};

// The setter returns true even when the result is Normal rather than the requested mode, as in
// SequenceAToSequenceB; what counts is the mode read back after a block, on which getVelmoraMode
// and the Mode parameter must agree.
TEST_P(ModeTransitions, FollowTheFrontPanelTable)
{
    const Transition& c = GetParam();
    ASSERT_TRUE(synth->setVelmoraMode(c.from));
    ASSERT_EQ(synth->getVelmoraMode(), c.from);
    EXPECT_TRUE(synth->setVelmoraMode(c.to));
    render();
    EXPECT_EQ(synth->getVelmoraMode(), c.result);
    EXPECT_EQ(synth->GetParam(Velmora::kMode)->Int(), c.result);
    // Outside the sequence modes no track follows a sequence.
    if (c.result != Velmora::kModeSequenceA && c.result != Velmora::kModeSequenceB)
        EXPECT_FALSE(synth->getTrackState(0).seqActive);
    // Stacks switch linking off, leaving them switches it on.
    const bool stack = c.result == Velmora::kModeStackA || c.result == Velmora::kModeStackB;
    // Linking is checked only when a stack is entered or left: StackAToStackB expects it off,
    // StackToNormal expects it on, and NormalToArpeggiator checks nothing.
    const bool leftStack = c.from == Velmora::kModeStackA || c.from == Velmora::kModeStackB;
    if (stack || leftStack)
        EXPECT_EQ(synth->GetParam(Velmora::kLinkPrograms)->Bool(), !stack);
}

using M = Velmora::EMode;
// Requesting an arpeggiator or a sequence from a sequence or stack mode lands in Normal, as does a
// sequence requested from an arpeggiator; a stack is reached from a sequence, an arpeggiator or
// the other stack, and arpeggiator modes switch among themselves.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeTransitions,
    ::testing::Values(Transition { "NormalToSequenceA", M::kModeNormal, M::kModeSequenceA, M::kModeSequenceA },
                      Transition { "SequenceAToSequenceB", M::kModeSequenceA, M::kModeSequenceB, M::kModeNormal },
                      Transition { "SequenceToArpeggiator", M::kModeSequenceA, M::kModeArpUpDown, M::kModeNormal },
                      Transition { "SequenceToStack", M::kModeSequenceB, M::kModeStackA, M::kModeStackA },
                      Transition { "NormalToArpeggiator", M::kModeNormal, M::kModeArpUpDown, M::kModeArpUpDown },
                      Transition { "ArpeggiatorToOther", M::kModeArpUpDown, M::kModeArpAssign, M::kModeArpAssign },
                      Transition { "ArpeggiatorToSequence", M::kModeArpAssign, M::kModeSequenceA, M::kModeNormal },
                      Transition { "ArpeggiatorToStack", M::kModeArpUpDown, M::kModeStackB, M::kModeStackB },
                      Transition { "StackToArpeggiator", M::kModeStackA, M::kModeArpUpDown, M::kModeNormal },
                      Transition { "StackToSequence", M::kModeStackB, M::kModeSequenceA, M::kModeNormal },
                      Transition { "StackAToStackB", M::kModeStackA, M::kModeStackB, M::kModeStackB },
                      Transition { "StackToNormal", M::kModeStackA, M::kModeNormal, M::kModeNormal }),
    [](const auto& info) { return std::string(info.param.name); });

// From Sequence A the first request for B only drops to Normal, and its result goes unchecked. The
// second request, from Normal, starts B, and track 0 then reports channel 0, its own index, as a
// sequenced track does.
TEST_F(Modes, ASecondPressStartsTheOtherSequence)
{
    ASSERT_TRUE(synth->setVelmoraMode(Velmora::kModeSequenceA));
    synth->setVelmoraMode(Velmora::kModeSequenceB);
    ASSERT_EQ(synth->getVelmoraMode(), Velmora::kModeNormal);
    EXPECT_TRUE(synth->setVelmoraMode(Velmora::kModeSequenceB));
    render();
    EXPECT_EQ(synth->getVelmoraMode(), Velmora::kModeSequenceB);
    EXPECT_TRUE(synth->getTrackState(0).seqActive);
    EXPECT_EQ(synth->getTrackState(0).channel.load(), 0);
}

// Stack A gives each track slot 10 + t and Stack B slot 20 + t. After the switch each track must
// hold 20 + t, read both from the cutoff tag (40 + 2t) and from the program number; this holds
// without a render, so the switch itself loads the programs.
TEST_F(Modes, StackBFromStackALoadsTheStackBProgramsAndKeepsLinkingOff)
{
    for (int t = 0; t < Velmora::kNumTracks; ++t)
    {
        synth->setParamValue(Velmora::kStackAPrg + t, 10 + t);
        synth->setParamValue(Velmora::kStackBPrg + t, 20 + t);
    }
    synth->setVelmoraMode(Velmora::kModeStackA);
    synth->setVelmoraMode(Velmora::kModeStackB);
    for (int t = 0; t < Velmora::kNumTracks; ++t)
    {
        EXPECT_EQ(heldSlot(t), 20 + t);
        EXPECT_EQ(synth->getPrgNumber(t), 20 + t);
    }
    EXPECT_FALSE(synth->GetParam(Velmora::kLinkPrograms)->Bool());
}

// Channels are the plain values 0–17: 2 is MIDI channel 3, 5 is channel 6, 17 is off.
// trackSixAfter is the channel of track index 5 while the arpeggiator runs.
struct ArpCase
{
    const char* name;
    int trackSixChannel;
    int trackTwoChannel;
    bool starts;
    int trackSixAfter;
};

class ArpeggiatorStart : public Modes, public ::testing::WithParamInterface<ArpCase>
{
};

// Track index 5 is the sixth track and index 1 the second. With track six on channel 3, the
// arpeggiator starts and moves it to channel 6 (value 5) while it runs. With track six off, track
// two on channel 6 is enough and track six stays off. With neither, the request returns false, the
// mode stays Normal and the log's last entry asks for a channel 6 track.
TEST_P(ArpeggiatorStart, NeedsATrackOnChannelSix)
{
    const ArpCase& c = GetParam();
    setChannel(5, c.trackSixChannel);
    setChannel(1, c.trackTwoChannel);
    EXPECT_EQ(synth->setVelmoraMode(Velmora::kModeArpUpDown), c.starts);
    render();
    EXPECT_EQ(synth->getVelmoraMode(), c.starts ? Velmora::kModeArpUpDown : Velmora::kModeNormal);
    EXPECT_EQ(synth->getTrackState(5).channel.load(), c.trackSixAfter);
    if (!c.starts)
        EXPECT_EQ(log.texts.back(), "Select a track for channel 6!");
    // Leaving gives track 6 its own setting back.
    synth->setVelmoraMode(Velmora::kModeNormal);
    render();
    EXPECT_EQ(synth->getTrackState(5).channel.load(), c.trackSixChannel);
}

INSTANTIATE_TEST_SUITE_P(Modes, ArpeggiatorStart,
                         ::testing::Values(ArpCase { "TrackSixOnChannelThree", 2, 0, true, 5 },
                                           ArpCase { "TrackSixOffTrackTwoOnSix", 17, 5, true, 17 },
                                           ArpCase { "NoTrackForChannelSix", 17, 0, false, 17 }),
                         [](const auto& info) { return std::string(info.param.name); });

// Mode is an enum over 0–6, so the normalised 1/6 is value 1, Sequence A. With sequence A cleared,
// the start message is logged first and the refusal last; the ASSERT keeps index size − 2 in
// range.
TEST_F(Modes, ModeParameterWithAnEmptySequenceIsRefusedAfterTheStartMessage)
{
    synth->getSequenceA().clear();
    synth->SetParameterFromHost(Velmora::kMode, 1.0 / 6.0);
    render();
    ASSERT_GE(log.texts.size(), 2u);
    EXPECT_EQ(log.texts[log.texts.size() - 2], "Sequencer started...");
    EXPECT_EQ(log.texts.back(), "Sequence A: empty.");
    EXPECT_EQ(synth->getVelmoraMode(), Velmora::kModeNormal);
    EXPECT_EQ(synth->GetParam(Velmora::kMode)->Int(), 1); // the parameter keeps the refused value
}

// Track 0 is put on slot 5 through the linked path; Stack A assigns slots 7 and 9 to tracks 0 and
// 1, and 5/6 of the six-step range is value 5, Stack A. Every track must hold the program
// getPrgNumber reports, both in the stack and after 0.0 returns to Normal, where track 0 is back
// on 5.
TEST_F(Modes, TheModeParameterLoadsTheProgramsTheModeSelects)
{
    synth->setPrgLinked(0, 5);
    ASSERT_EQ(heldSlot(0), 5);
    synth->setParamValue(Velmora::kStackAPrg + 0, 7);
    synth->setParamValue(Velmora::kStackAPrg + 1, 9);
    synth->SetParameterFromHost(Velmora::kMode, 5.0 / 6.0); // "Stack A"
    render();
    EXPECT_EQ(synth->getVelmoraMode(), Velmora::kModeStackA);
    EXPECT_FALSE(synth->GetParam(Velmora::kLinkPrograms)->Bool());
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        EXPECT_EQ(heldSlot(t), synth->getPrgNumber(t)) << t;
    EXPECT_EQ(heldSlot(0), 7);
    EXPECT_EQ(heldSlot(1), 9);
    // And back: the track programs again, linking on.
    synth->SetParameterFromHost(Velmora::kMode, 0.0);
    render();
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        EXPECT_EQ(heldSlot(t), synth->getPrgNumber(t)) << t;
    EXPECT_EQ(heldSlot(0), 5);
    EXPECT_TRUE(synth->GetParam(Velmora::kLinkPrograms)->Bool());
}

// Status 0x95 is a note-on on MIDI channel 6. Asking for Normal while in Normal keeps the one
// arpeggiator note, while a real change to Stack A empties the arpeggiator sequence.
TEST_F(Modes, TheCurrentModeAgainChangesNothing)
{
    IMidiMsg note;
    note.mStatus = 0x95;
    note.mData1 = 60;
    synth->getArpSequence().append(note);
    EXPECT_TRUE(synth->setVelmoraMode(Velmora::kModeNormal));
    render();
    EXPECT_EQ(synth->getArpSequence().size(), 1);
    synth->setVelmoraMode(Velmora::kModeStackA);
    render();
    EXPECT_TRUE(synth->getArpSequence().isEmpty());
}

TEST_F(Modes, DisplayModeIsKept)
{
    // Setting the display mode both stores it and marks the display as needing a redraw.
    synth->setDisplayMode(Velmora::kShowValue);
    EXPECT_EQ(synth->getDisplayMode(), Velmora::kShowValue);
    EXPECT_TRUE(synth->isDisplayDirty());
}
