// The arpeggiator: the patterns held keys make in both modes, what releases,
// the pedal and latching do to them, live notes beside them, and the pattern
// reaching track 6's voice at the clock's rate.

#include "instrument/velmora.h"
#include "tests/message_log.h"
#include "tests/test_midi.h"
#include "tests/test_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// At 44100 Hz a 44-sample block lasts just under a millisecond. The tests advance time in these
// blocks, so any time they measure is known only to within one block, which is the tolerance the
// clock-rate test allows.
constexpr int kBlock = 44; // one control tick at 44100 Hz
// The tests read track 1's notes from voice 0 and the arpeggio's notes from voice 5.
constexpr int kTrack1Voice = 0;
constexpr int kTrack6Voice = 5;
// MIDI channels are counted from zero and added to the status byte, so channel 6 turns note-on
// 0x90 into 0x95, the status pattern() expects.
constexpr int kChannel1 = 0;
constexpr int kChannel6 = 5;
// Controller 64, the MIDI sustain pedal.
constexpr int kPedal = 64;

// One step of the arpeggio: the key of a note-on and its velocity.
struct Step
{
    int key;
    int velocity;
};

class Arpeggiator : public ::testing::Test
{
protected:
    // The rate and block size are set before the reset, and the log is attached as editor delegate
    // so the tests can inspect what the synth shows.
    Arpeggiator() : synth(std::make_unique<Velmora>())
    {
        synth->SetSampleRate(44100.0);
        synth->SetBlockSize(256);
        synth->OnReset();
        synth->SetEditorDelegate(&log);
        // Track 1 plays channel 1 alone; track 6 takes the arpeggio.
        for (int t = 0; t < Velmora::kNumTracks; ++t)
        {
            // Only the first and last tracks listen, and both start on channel 1; start() later
            // checks that an arpeggiator mode has moved the last one to channel 6.
            const bool used = t == 0 || t == Velmora::kNumTracks - 1;
            synth->setParamValue(Velmora::trackParam(t, Velmora::kTrackChannel), used ? kChannel1 : Velmora::kChannelOff);
            synth->setParamValue(Velmora::trackParam(t, Velmora::kTrackMode), 0);
            synth->setParamValue(Velmora::trackParam(t, Velmora::kTrackCycle), 0);
        }
        // Each test begins after one block has already been processed with this routing.
        render();
    }
    // The delegate is cleared while the synth still exists; synth, declared after log, is
    // destroyed before it.
    ~Arpeggiator() override { synth->SetEditorDelegate(nullptr); }

    void render(int frames = kBlock)
    {
        renderBlock(*synth, frames);
    }

    void start(int mode)
    {
        // A failing ASSERT in this helper returns only from the helper, so the calling test
        // carries on.
        ASSERT_TRUE(synth->setVelmoraMode(mode));
        render();
        ASSERT_EQ(synth->getTrackState(Velmora::kNumTracks - 1).channel.load(), kChannel6);
    }

    // Every helper message goes at offset 0; the pedal-and-release order test passes its own
    // offsets to midiMessage instead.
    void midi(int status, int key, int velocity) { synth->ProcessMidiMsg(midiMessage(0, status, key, velocity)); }
    void press(int key, int velocity = 100, int channel = kChannel1) { midi(0x90 + channel, key, velocity); }
    // A release is a note-off (0x80) with velocity 0; pedal down sends 127 and pedal up sends 0.
    void release(int key, int channel = kChannel1) { midi(0x80 + channel, key, 0); }
    void pedal(bool down, int channel = kChannel1) { midi(0xB0 + channel, kPedal, down ? 127 : 0); }

    // The pattern as steps, after checking that it is pairs on channel 6 at
    // 48-tick intervals and 48 ticks per event long.
    std::vector<Step> pattern()
    {
        // With i the event index, a step's note-on sits at 48 * i ticks and its note-off 48 ticks
        // later, so each step spans 96 ticks, half of them sounding. Three keys in up-down give
        // four steps, eight events and a length of 384.
        const Sequence& s = synth->getArpSequence();
        std::vector<Step> steps;
        EXPECT_EQ(s.size() % 2, 0);
        // The loop stops short of an odd last event, which the size check above has already
        // reported.
        for (int i = 0; i + 1 < s.size(); i += 2)
        {
            const IMidiMsg& on = s.at(i);
            const IMidiMsg& off = s.at(i + 1);
            EXPECT_EQ(on.mStatus, 0x95) << i;
            EXPECT_EQ(off.mStatus, 0x85) << i;
            EXPECT_EQ(on.mData1, off.mData1) << i;
            EXPECT_EQ(on.mOffset, 48 * i) << i;
            EXPECT_EQ(off.mOffset, 48 * (i + 1)) << i;
            steps.push_back({ on.mData1, on.mData2 });
        }
        EXPECT_EQ(s.getLength(), 48 * s.size());
        return steps;
    }

    std::vector<int> keys()
    {
        std::vector<int> k;
        for (const Step& step : pattern())
            k.push_back(step.key);
        return k;
    }

    // A voice counts only if its gate is open on this note, so a voice still open on another note
    // reads as closed.
    bool gateOpen(int voice, int note) const
    {
        return synth->getVoice(voice).isGateOpen() && synth->getVoice(voice).getNote() == note;
    }

    // Declared before synth, so the log outlives the synth it is attached to.
    MessageLog log;
    std::unique_ptr<Velmora> synth;
};

// In each case the keys are pressed in the listed order and then the released ones let go. The
// length is in ticks, 96 per step.
struct PatternCase
{
    const char* name;
    int mode;
    std::vector<int> pressed;
    std::vector<int> released;
    std::vector<int> expected;
    int length;
};

class Patterns : public Arpeggiator, public ::testing::WithParamInterface<PatternCase>
{
};
} // namespace

// Nothing is rendered between the MIDI messages and the checks, so the pattern must follow each
// message as it is processed.
TEST_P(Patterns, HeldKeysMakeThePattern)
{
    const PatternCase& c = GetParam();
    start(c.mode);
    for (const int key : c.pressed)
        press(key);
    for (const int key : c.released)
        release(key);
    EXPECT_EQ(keys(), c.expected);
    EXPECT_EQ(synth->getArpSequence().getLength(), c.length);
    EXPECT_EQ(synth->getArpSequence().getResolution(), 192);
}

// Up-down climbs and comes back without repeating its ends, so 60, 64, 67 becomes 60, 64, 67, 64.
// One or two keys have no middle to return over, which gives one and two steps. Assign keeps press
// order, and releasing a key that is not held changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Arpeggiator, Patterns,
    ::testing::Values(
        PatternCase { "UpDownThreeKeys", Velmora::kModeArpUpDown, { 64, 60, 67 }, {}, { 60, 64, 67, 64 }, 384 },
        PatternCase { "UpDownFourKeys", Velmora::kModeArpUpDown, { 65, 60, 64, 62 }, {}, { 60, 62, 64, 65, 64, 62 }, 576 },
        PatternCase { "UpDownOneKey", Velmora::kModeArpUpDown, { 60 }, {}, { 60 }, 96 },
        PatternCase { "UpDownTwoKeys", Velmora::kModeArpUpDown, { 67, 60 }, {}, { 60, 67 }, 192 },
        PatternCase { "UpDownReleaseOfTheHighest", Velmora::kModeArpUpDown, { 64, 60, 67 }, { 67 }, { 60, 64 }, 192 },
        PatternCase { "UpDownReleaseOfAKeyNotHeld", Velmora::kModeArpUpDown, { 64, 60 }, { 61 }, { 60, 64 }, 192 },
        PatternCase { "AssignThreeKeys", Velmora::kModeArpAssign, { 64, 60, 67 }, {}, { 64, 60, 67 }, 288 },
        PatternCase { "AssignReleaseOf60", Velmora::kModeArpAssign, { 64, 60, 67 }, { 60 }, { 64, 67 }, 192 },
        PatternCase { "AssignReleaseOfAKeyNotHeld", Velmora::kModeArpAssign, { 64, 60 }, { 61 }, { 64, 60 }, 192 }),
    [](const ::testing::TestParamInfo<PatternCase>& info) { return info.param.name; });

// In up-down, a key pressed again while the pedal holds it stays one step with its first velocity.
// Assign appends it as a second step carrying the new velocity of 30.
TEST_F(Arpeggiator, AKeyPressedAgainUnderThePedalKeepsItsVelocityInUpDownAndRepeatsInAssign)
{
    start(Velmora::kModeArpUpDown);
    pedal(true);
    press(60, 100);
    release(60);
    press(60, 30);
    ASSERT_EQ(pattern().size(), 1u);
    EXPECT_EQ(pattern()[0].velocity, 100);

    ASSERT_TRUE(synth->setVelmoraMode(Velmora::kModeArpAssign));
    render();
    EXPECT_TRUE(synth->getArpSequence().isEmpty()); // a mode change empties it
    pedal(true);
    press(60, 100);
    release(60);
    press(60, 30);
    ASSERT_EQ(pattern().size(), 2u);
    EXPECT_EQ(pattern()[1].velocity, 30);
}

// Each step takes two events, hence the room of at least twice kArpMaxSteps. Keys wrap at 128 to
// stay valid MIDI; the ten presses past the limit must be dropped without the sequence's capacity
// changing.
TEST_F(Arpeggiator, AssignBeyondItsRoomIgnoresFurtherPressesWithoutGrowing)
{
    start(Velmora::kModeArpAssign);
    const int room = synth->getArpSequence().capacity();
    ASSERT_GE(room, 2 * Velmora::kArpMaxSteps);
    pedal(true);
    for (int i = 0; i < Velmora::kArpMaxSteps + 10; ++i)
    {
        press(i % 128);
        release(i % 128);
    }
    EXPECT_EQ(static_cast<int>(pattern().size()), Velmora::kArpMaxSteps);
    EXPECT_EQ(synth->getArpSequence().capacity(), room);
}

TEST_F(Arpeggiator, ReleasingTheLastKeySilencesChannelSixAndEmptiesTheArpeggio)
{
    start(Velmora::kModeArpUpDown);
    press(60);
    press(64);
    // Up to ten blocks are rendered until the first step, key 60, reaches track 6's voice.
    for (int b = 0; b < 10 && !gateOpen(kTrack6Voice, 60); ++b)
        render();
    ASSERT_TRUE(gateOpen(kTrack6Voice, 60));
    release(64);
    EXPECT_TRUE(gateOpen(kTrack6Voice, 60));
    EXPECT_EQ(keys(), std::vector<int> { 60 });
    // The last release acts at once, with no render between. The 300 blocks that follow, 13200
    // samples, exceed one 11025-sample step, so any further step would have reopened the gate.
    release(60);
    EXPECT_TRUE(synth->getArpSequence().isEmpty());
    EXPECT_FALSE(synth->getVoice(kTrack6Voice).isGateOpen());
    for (int b = 0; b < 300; ++b)
        render();
    EXPECT_FALSE(synth->getVoice(kTrack6Voice).isGateOpen());
}

TEST_F(Arpeggiator, ThePedalHoldsTheArpeggioUntilItIsReleasedWithNoKeyDown)
{
    // Keys pressed and released under the pedal stay in the pattern in assign order.
    start(Velmora::kModeArpAssign);
    pedal(true);
    EXPECT_TRUE(synth->isArpHold());
    press(64);
    press(60);
    release(64);
    release(60);
    render();
    EXPECT_EQ(keys(), (std::vector<int> { 64, 60 }));
    // Released with a key down, it leaves the arpeggio to that key's release.
    press(67);
    pedal(false);
    render();
    EXPECT_EQ(keys(), (std::vector<int> { 64, 60, 67 }));
    release(67);
    EXPECT_TRUE(synth->getArpSequence().isEmpty());

    // This time the pedal goes up with no key down, which empties the pattern and ends the hold.
    press(62);
    pedal(true);
    release(62);
    pedal(false);
    render();
    EXPECT_TRUE(synth->getArpSequence().isEmpty());
    EXPECT_FALSE(synth->isArpHold());
}

TEST_F(Arpeggiator, ThePedalAndAKeyReleaseInOneBlockHoldInTheOrderTheyArrived)
{
    start(Velmora::kModeArpUpDown);
    press(60);
    // The pedal at offset 10 and the note-off at offset 30 fall in one block. Handled in that
    // order, the pedal holds key 60 before its release arrives.
    synth->ProcessMidiMsg(midiMessage(10, 0xB0, kPedal, 127));
    synth->ProcessMidiMsg(midiMessage(30, 0x80, 60, 0));
    render();
    EXPECT_EQ(keys(), std::vector<int> { 60 });
}

TEST_F(Arpeggiator, LatchedKeysPlayLiveOnTheirChannelAndTheArpeggioRunsOn)
{
    // Once latched, releases leave the pattern alone, and a new key on channel 1 plays on track
    // 1's voice without joining the pattern. Unlatching empties the pattern by the next render.
    start(Velmora::kModeArpUpDown);
    press(60);
    press(64);
    synth->seqSetArpLatched(true);
    EXPECT_TRUE(log.shown("Arpeggiator latched..."));
    release(60);
    release(64);
    render();
    EXPECT_EQ(keys(), (std::vector<int> { 60, 64 }));

    press(72);
    render();
    EXPECT_TRUE(gateOpen(kTrack1Voice, 72));
    EXPECT_EQ(keys(), (std::vector<int> { 60, 64 }));
    release(72);
    render();
    EXPECT_FALSE(synth->getVoice(kTrack1Voice).isGateOpen());

    synth->seqSetArpLatched(false);
    render();
    EXPECT_TRUE(log.shown("Arpeggiator unlatched."));
    EXPECT_TRUE(synth->getArpSequence().isEmpty());
}

TEST_F(Arpeggiator, AModeChangeUnlatches)
{
    start(Velmora::kModeArpUpDown);
    synth->seqSetArpLatched(true);
    // The latch is dropped by the mode change itself, with no render in between.
    ASSERT_TRUE(synth->setVelmoraMode(Velmora::kModeArpAssign));
    EXPECT_FALSE(synth->isArpLatched());
}

TEST_F(Arpeggiator, ALiveNoteEndsWithItsOwnReleaseAfterUnlatchingOrAModeChange)
{
    // A note started while latched, or in normal mode before an arpeggiator mode begins, still
    // closes with its own note-off once the latch or the mode is gone.
    start(Velmora::kModeArpUpDown);
    synth->seqSetArpLatched(true);
    press(72);
    render();
    ASSERT_TRUE(gateOpen(kTrack1Voice, 72));
    synth->seqSetArpLatched(false);
    render();
    release(72);
    render();
    EXPECT_FALSE(synth->getVoice(kTrack1Voice).isGateOpen());

    ASSERT_TRUE(synth->setVelmoraMode(Velmora::kModeNormal));
    render();
    press(48);
    render();
    ASSERT_TRUE(gateOpen(kTrack1Voice, 48));
    start(Velmora::kModeArpAssign);
    release(48);
    render();
    EXPECT_FALSE(synth->getVoice(kTrack1Voice).isGateOpen());
}

TEST_F(Arpeggiator, ReleasingAKeyOnChannelSixLeavesChannelOneNotesSounding)
{
    start(Velmora::kModeArpUpDown);
    synth->seqSetArpLatched(true);
    press(60, 100, kChannel1);
    // Channel 6 is the arpeggio's channel; a note-off arriving on it must not close the live note
    // on channel 1.
    press(72, 100, kChannel6);
    render();
    ASSERT_TRUE(gateOpen(kTrack1Voice, 60));
    release(72, kChannel6);
    render();
    EXPECT_TRUE(gateOpen(kTrack1Voice, 60));
}

TEST_F(Arpeggiator, ThePedalSustainsLiveNotesOnItsChannel)
{
    // While latched, the pedal still sustains live channel-1 notes: the voice stays sustained
    // after its key is released and stops once the pedal goes up.
    start(Velmora::kModeArpUpDown);
    synth->seqSetArpLatched(true);
    press(60);
    pedal(true);
    render();
    release(60);
    render();
    EXPECT_TRUE(synth->getVoice(kTrack1Voice).isSustained());
    pedal(false);
    render();
    EXPECT_FALSE(synth->getVoice(kTrack1Voice).isSustained());
}

TEST_F(Arpeggiator, TheArpeggioReachesTrackSixAtTheClocksRate)
{
    start(Velmora::kModeArpUpDown);
    press(60);
    press(64);
    // Steps of 96 ticks of 114.84375 samples at "Speed" 120: 11025 samples,
    // the note sounding for half of it.
    constexpr double kStep = 11025.0;
    struct Change
    {
        int at;
        int note;
        bool gate;
    };
    std::vector<Change> changes;
    bool wasOpen = false;
    int wasNote = -1;
    // The loop runs 2 + 41343 / 44 = 941 blocks, or 41404 samples. That is past the fourth
    // note-off at 3.5 steps (38587.5 samples after the first note) but short of a fifth note at 4
    // steps (44100).
    for (int b = 0; b < 2 + static_cast<int>(3.75 * kStep) / kBlock; ++b)
    {
        render();
        const Voice& voice = synth->getVoice(kTrack6Voice);
        // A change is the gate flipping, or a new note while the gate stays open. It is stamped
        // with the sample at the end of its block, so its time is accurate to one block.
        if (voice.isGateOpen() != wasOpen || (voice.isGateOpen() && voice.getNote() != wasNote))
            changes.push_back({ (b + 1) * kBlock, voice.getNote(), voice.isGateOpen() });
        wasOpen = voice.isGateOpen();
        wasNote = voice.getNote();
    }
    // Four steps, each an opening and a closing of the gate.
    ASSERT_EQ(changes.size(), 8u);
    const int first = changes[0].at;
    // The first step must start within two blocks of the key presses.
    EXPECT_LE(first, 2 * kBlock);
    // Up-down over two keys alternates between them.
    const int notes[] = { 60, 64, 60, 64 };
    for (int k = 0; k < 4; ++k)
    {
        const Change& on = changes[static_cast<size_t>(2 * k)];
        const Change& off = changes[static_cast<size_t>(2 * k + 1)];
        EXPECT_TRUE(on.gate);
        EXPECT_EQ(on.note, notes[k]) << k;
        EXPECT_NEAR(on.at - first, k * kStep, kBlock) << k;
        EXPECT_FALSE(off.gate);
        EXPECT_NEAR(off.at - first, k * kStep + kStep / 2, kBlock) << k;
    }
}

TEST_F(Arpeggiator, ClearingFromAnotherThreadTakesEffectAtTheNextBlock)
{
    start(Velmora::kModeArpUpDown);
    press(60);
    synth->seqSetArpLatched(true);
    release(60);
    ASSERT_FALSE(synth->getArpSequence().isEmpty());
    // The thread is joined before the checks. The latch is off at once, but the pattern empties
    // only when the next block is rendered.
    std::thread([this] { synth->seqClearArp(); }).join();
    EXPECT_FALSE(synth->isArpLatched());
    render();
    EXPECT_TRUE(synth->getArpSequence().isEmpty());
}
