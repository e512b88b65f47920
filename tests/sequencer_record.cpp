// Recording and overdub: what live notes leave in sequences A and B, the
// loop length a first recording gets, and clearing tracks and sequences.

#include "instrument/velmora.h"
#include "tests/message_log.h"
#include "tests/test_midi.h"
#include "tests/test_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// Drives a Velmora instance through real 512-sample blocks at 44100 Hz, sending live MIDI at
// absolute sample positions and checking what recording and overdub leave in sequences A and B,
// plus the mode, track state and editor messages afterwards. The fixture keeps `now`, the count of
// samples rendered so far; renderTo and midiAt advance it block by block, so each message lands in
// the current block with an offset below 512. playSequence records in passStart where the played
// sequence's first tick falls, and later tests place notes relative to it. startFirstRecording has
// to run before notes are sent, because it asserts the synth is waiting for the first note.
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
// This is 44100 x 60 / (192 x 120); 192 of these ticks make kBeat, since 192 x 114.84375 = 22050.
constexpr double kPeriod = 114.84375; // samples per clock tick at 120 beats per minute
constexpr double kBeat = 22050.0;

using Ev = std::tuple<int, int, int>; // time, status, key

// Keeps time, status and key but drops velocity, so a sequence's whole contents compare in one
// EXPECT_EQ.
std::vector<Ev> eventsOf(const Sequence& s)
{
    std::vector<Ev> out;
    for (int i = 0; i < s.size(); ++i)
        out.emplace_back(s.at(i).mOffset, s.at(i).mStatus, s.at(i).mData1);
    return out;
}

class Recording : public ::testing::Test
{
protected:
    Recording() : synth(std::make_unique<Velmora>())
    {
        synth->SetSampleRate(kRate);
        synth->SetBlockSize(kBlock);
        synth->OnReset();
        synth->SetEditorDelegate(&log);
        // Only track 1 listens until a recording arms more.
        for (int t = 1; t < Velmora::kNumTracks; ++t)
            synth->setParamValue(Velmora::trackParam(t, Velmora::kTrackChannel), Velmora::kChannelOff);
        // Because of this block, every test starts with now at 512 rather than 0.
        render(kBlock);
    }
    ~Recording() override { synth->SetEditorDelegate(nullptr); }

    // Renders up to the given sample, sending the MIDI due on the way.
    void renderTo(double sample)
    {
        // Only whole blocks ending at or before the sample are rendered, so afterwards the sample
        // lies within the current block. For example, a sample of 4400 from now = 1024 stops at
        // now = 4096, which leaves an offset of 304.
        while (now + kBlock <= sample)
            render(kBlock);
    }

    void render(int frames)
    {
        renderBlock(*synth, frames);
        now += frames;
    }

    // A live MIDI message at an absolute sample, from the host.
    void midiAt(double sample, int status, int key, int velocity)
    {
        renderTo(sample);
        // The offset is relative to the start of the block about to be rendered.
        synth->ProcessMidiMsg(midiMessage(static_cast<int>(sample - now), status, key, velocity));
    }

    void startFirstRecording(int mode = Velmora::kModeSequenceA)
    {
        synth->setRecording(true);
        ASSERT_TRUE(synth->setVelmoraMode(mode));
        render(kBlock);
        ASSERT_EQ(synth->getRecordState(), Velmora::kRecordWaitingForFirstNote);
    }

    // Sequence A with the events, looping.
    void playSequence(std::vector<IMidiMsg> events, int length)
    {
        Sequence fresh;
        for (IMidiMsg& e : events)
            fresh.insert(e);
        fresh.setLength(length);
        synth->replaceSequence(synth->getSequenceA(), fresh);
        ASSERT_TRUE(synth->setVelmoraMode(Velmora::kModeSequenceA));
        // The first tick falls on the clock's grid at or after this block.
        passStart = std::ceil(now / kPeriod) * kPeriod;
        render(kBlock);
    }

    MessageLog log;
    std::unique_ptr<Velmora> synth;
    double now = 0.0;
    double passStart = 0.0;
};
} // namespace

TEST_F(Recording, AFirstRecordingStoresNotesAtTheirTicksAndStopsOnTheNearestBeat)
{
    startFirstRecording();
    EXPECT_TRUE(log.shown("Waiting for first note..."));
    // Control ticks are 44 samples; notes on tick starts.
    const double first = 44.0 * 100;
    midiAt(first, 0x90, 60, 100);
    // 90 control ticks are 3960 samples, about 34.48 clock ticks, and the note-off is stored at
    // tick 34.
    midiAt(first + 44.0 * 90, 0x80, 60, 0);
    // 11044 samples are about 96.17 clock ticks, so this note is stored at tick 96.
    midiAt(first + 11044.0, 0x90, 62, 90); // 251 control ticks later
    midiAt(first + 11044.0 + 44.0 * 90, 0x80, 62, 0);
    renderTo(first + 2.6 * kBeat);
    EXPECT_TRUE(log.shown("Recording started..."));
    synth->seqStopRecording();
    render(kBlock);

    const Sequence& a = synth->getSequenceA();
    // The recording stops 2.6 beats after the first note; the nearest beat is 3, giving 3 x 192 =
    // 576 ticks.
    EXPECT_EQ(a.getLength(), 576); // three beats
    EXPECT_EQ(eventsOf(a), (std::vector<Ev> { { 0, 0x90, 60 }, { 34, 0x80, 60 }, { 96, 0x90, 62 }, { 130, 0x80, 62 } }));
    EXPECT_TRUE(log.shown("Recording stopped."));
    EXPECT_FALSE(synth->isRecording());
    EXPECT_EQ(synth->getVelmoraMode(), Velmora::kModeSequenceA);
    EXPECT_TRUE(synth->getTrackState(0).seqActive);
    EXPECT_EQ(synth->getTrackState(0).channel.load(), 0);
}

TEST_F(Recording, AFirstRecordingShorterThanHalfABeatGetsNoLength)
{
    startFirstRecording();
    midiAt(4400.0, 0x90, 60, 100);
    midiAt(4400.0 + 4000.0, 0x80, 60, 0);
    // 0.4 beats is under half a beat, so the length stays 0, yet both recorded events are still
    // kept.
    renderTo(4400.0 + 0.4 * kBeat);
    synth->seqStopRecording();
    render(kBlock);
    EXPECT_EQ(synth->getSequenceA().getLength(), 0);
    EXPECT_EQ(synth->getSequenceA().size(), 2);
}

TEST_F(Recording, NothingRecordedReturnsToNormal)
{
    startFirstRecording(Velmora::kModeSequenceB);
    renderTo(kBeat);
    synth->seqStopRecording();
    render(kBlock);
    EXPECT_EQ(synth->getVelmoraMode(), Velmora::kModeNormal);
    EXPECT_TRUE(synth->getSequenceB().isEmpty());
}

TEST_F(Recording, AVoiceReleasedWithVelocityZeroIsStoredAsANoteOffOfItsTrack)
{
    startFirstRecording();
    synth->seqActivateTrack(1, true);
    render(kBlock);
    VoiceData on { 1, 64, 100, 0, false };
    VoiceData off { 1, 64, 0, 0, false };
    synth->seqRecord(on);
    synth->seqRecord(off);
    // The velocity-zero voice is stored as status 0x81, which is track 1's note-off, one tick
    // after its note-on.
    EXPECT_EQ(eventsOf(synth->getSequenceA()), (std::vector<Ev> { { 0, 0x91, 64 }, { 1, 0x81, 64 } }));
}

TEST_F(Recording, TwoArmedTracksEachRecordWhatTheirVoicesPlayOnTheirOwnChannel)
{
    for (int t : { 0, 1 })
        synth->setParamValue(Velmora::trackParam(t, Velmora::kTrackCycle), 0); // both play every note
    startFirstRecording();
    synth->seqActivateTrack(1, true);
    render(kBlock);
    // Arming track 1 switches its channel from off to all, so it receives the live notes too.
    ASSERT_EQ(synth->getTrackState(1).channel.load(), Velmora::kChannelAll);
    midiAt(now + 100.0, 0x90, 60, 100);
    midiAt(now + 5000.0, 0x80, 60, 0);
    render(kBlock);
    const auto events = eventsOf(synth->getSequenceA());
    // Each live message is stored once per armed track, with each copy carrying its own track's
    // channel in the status.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(std::get<1>(events[0]), 0x90);
    EXPECT_EQ(std::get<1>(events[1]), 0x91);
    EXPECT_EQ(std::get<1>(events[2]), 0x80);
    EXPECT_EQ(std::get<1>(events[3]), 0x81);
}

TEST_F(Recording, AnOverdubDropsNotesBeforeATrackIsChosenAndStartsTheSequenceWithItsFirstNote)
{
    IMidiMsg on = midiMessage(0, 0x90, 48, 100);
    IMidiMsg off = midiMessage(200, 0x80, 48, 0);
    playSequence({ on, off }, 768);
    synth->seqPrepareOverdub();
    EXPECT_TRUE(log.shown("Prepare for overdub..."));
    midiAt(now + 100.0, 0x90, 70, 100);
    midiAt(now + 1000.0, 0x80, 70, 0);
    render(kBlock);
    // Before seqStartOverdub names a track, live notes are not stored, so only the two played
    // events remain.
    EXPECT_EQ(synth->getSequenceA().size(), 2); // dropped

    synth->seqStartOverdub(1);
    render(kBlock);
    EXPECT_TRUE(log.shown("Waiting for first note..."));
    ASSERT_TRUE(synth->getTrackState(1).recArmed);
    // Transport tick 300 of the pass, then 100 ticks later.
    ASSERT_LT(now, 300 * kPeriod);
    midiAt(passStart + 300 * kPeriod, 0x90, 72, 100);
    midiAt(passStart + 350 * kPeriod, 0x80, 72, 0);
    midiAt(passStart + 400 * kPeriod, 0x90, 74, 100);
    midiAt(passStart + 450 * kPeriod, 0x80, 74, 0);
    render(kBlock);
    EXPECT_EQ(synth->getRecordState(), Velmora::kRecordOverdubStarted);
    std::vector<int> times;
    for (const Ev& e : eventsOf(synth->getSequenceA()))
        if (std::get<1>(e) == 0x91 && std::get<2>(e) == 72)
            times.push_back(std::get<0>(e));
        else if (std::get<1>(e) == 0x91 && std::get<2>(e) == 74)
            times.push_back(std::get<0>(e));
    ASSERT_EQ(times.size(), 2u);
    // The first overdubbed note is moved to time 0, while the later note stays near its pass tick
    // of 400, with two ticks allowed for rounding.
    EXPECT_EQ(times[0], 0);
    EXPECT_NEAR(times[1], 400, 2);

    // The overdub runs to the end of the next pass, then the track plays.
    renderTo(passStart + 2 * 768 * kPeriod + 2 * kBlock);
    EXPECT_FALSE(synth->isRecording());
    EXPECT_TRUE(synth->getTrackState(1).seqActive);
    EXPECT_TRUE(log.shown("Recording stopped."));
}

TEST_F(Recording, ClearingATrackLeavesTheOthersPlaying)
{
    std::vector<IMidiMsg> events;
    for (int channel : { 0, 2 })
    {
        events.push_back(midiMessage(0, 0x90 + channel, 60, 100));
        events.push_back(midiMessage(100, 0x80 + channel, 60, 0));
    }
    // Track 2 listens on channel 4; clearing the track must leave this setting as it was.
    synth->setParamValue(Velmora::trackParam(2, Velmora::kTrackChannel), 4);
    playSequence(events, 384);
    ASSERT_TRUE(synth->getTrackState(2).seqActive);
    synth->seqClearTrack(2);
    render(kBlock);
    EXPECT_EQ(eventsOf(synth->getSequenceA()), (std::vector<Ev> { { 0, 0x90, 60 }, { 100, 0x80, 60 } }));
    EXPECT_EQ(log.texts.back(), "Track cleared.");
    EXPECT_EQ(synth->getVelmoraMode(), Velmora::kModeSequenceA);
    EXPECT_TRUE(synth->getTrackState(0).seqActive);
    EXPECT_FALSE(synth->getTrackState(2).seqActive);
    EXPECT_EQ(synth->getTrackState(2).channel.load(), 4);
}

TEST_F(Recording, ClearingASequenceResetsItsProgramsAndReturnsToNormal)
{
    playSequence({ midiMessage(0, 0x90, 60, 100) }, 384);
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        synth->setParamValue(Velmora::kSeqAPrg + t, 5);
    // The program parameters were all set to 5 above, so the check below shows that clearing
    // resets each of them.
    synth->seqClear(false);
    render(kBlock);
    EXPECT_TRUE(synth->getSequenceA().isEmpty());
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        EXPECT_EQ(synth->GetParam(Velmora::kSeqAPrg + t)->Value(), 100);
    EXPECT_EQ(synth->getVelmoraMode(), Velmora::kModeNormal);
    EXPECT_FALSE(synth->getTrackState(0).seqActive);
}
