// Playing the instrument: the event queue, MIDI timing, note assignment over
// the tracks and voice modes, controllers, pitch bend and MIDI learn.

#include "instrument/velmora.h"
#include "tests/test_midi.h"
#include "tests/test_signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace
{
// Level a sample must exceed to count as sound for `onset`.
constexpr double kSilence = 1e-4;

// Builds a note-on of velocity 100 at the given offset. `data1` doubles as a tag, so the queue
// tests can follow events by it.
EventMsg event(int offset, int data1 = 0)
{
    EventMsg e;
    e.offset = offset;
    e.status = 0x90;
    e.data1 = static_cast<std::uint8_t>(data1);
    e.data2 = 100;
    return e;
}

// Same as `event` but a note-off with velocity 0. The queue tests need it to use the room kept for
// note-offs.
EventMsg noteOffEvent(int offset, int note)
{
    EventMsg e = event(offset, note);
    e.status = 0x80;
    e.data2 = 0;
    return e;
}

// Drives one instrument the way a host does. It sends MIDI with sample offsets, renders blocks,
// and appends every output channel to `out`, so onsets and frequencies can be measured across
// several render calls.
class Player
{
public:
    explicit Player(double rate = 48000.0, int block = 512) : synth(std::make_unique<Velmora>())
    {
        synth->SetSampleRate(rate);
        synth->SetBlockSize(block);
        synth->OnReset();
        // One growing buffer per output; `render` appends to it.
        out.resize(Velmora::kNumOutputs);
    }

    void send(int offset, int status, int data1, int data2) { synth->ProcessMidiMsg(midiMessage(offset, status, data1, data2)); }
    void noteOn(int channel, int note, int velocity = 100, int offset = 0) { send(offset, 0x90 + channel, note, velocity); }
    void noteOff(int channel, int note, int offset = 0) { send(offset, 0x80 + channel, note, 0); }

    void render(int frames)
    {
        // Fresh buffers for this block only. After processing they are appended to `out`, so
        // successive calls form one continuous signal.
        std::vector<std::vector<double>> block(Velmora::kNumOutputs, std::vector<double>(static_cast<size_t>(frames)));
        double* channels[Velmora::kNumOutputs];
        for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
            channels[ch] = block[static_cast<size_t>(ch)].data();
        // nullptr inputs: the instrument only generates sound.
        synth->ProcessBlock(nullptr, channels, frames);
        for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
            out[static_cast<size_t>(ch)].insert(out[static_cast<size_t>(ch)].end(), block[static_cast<size_t>(ch)].begin(),
                                                block[static_cast<size_t>(ch)].end());
    }

    // Sets a parameter and then runs a block of zero frames. The change passes through one block
    // pass without adding any samples to `out`.
    void set(int index, double value)
    {
        synth->setParamValue(index, value);
        synth->ProcessBlock(nullptr, nullptr, 0);
    }

    // Tracks 1..n on one MIDI channel in track order, the rest off.
    void useTracks(int n, int channel, int mode, bool cycle)
    {
        set(Velmora::kLinkPrograms, 0);
        // Every track is written, including the ones switched off, so no setting left by reset or
        // an earlier call decides the result.
        for (int t = 0; t < Velmora::kNumTracks; ++t)
        {
            set(Velmora::trackParam(t, Velmora::kTrackChannel), t < n ? channel : Velmora::kChannelOff);
            set(Velmora::trackParam(t, Velmora::kTrackMode), mode);
            set(Velmora::trackParam(t, Velmora::kTrackCycle), cycle ? 1 : 0);
        }
    }

    // Index of the first sample above kSilence on that output; the tests read -1 as silence
    // throughout.
    int onset(int channel) const { return firstAbove(out[static_cast<size_t>(channel)], kSilence); }

    // Voices whose gate is open, by index.
    std::vector<int> held() const
    {
        std::vector<int> list;
        for (int v = 0; v < Velmora::kNumVoices; ++v)
            if (synth->getVoice(v).isGateOpen())
                list.push_back(v);
        return list;
    }

    Voice& voice(int v) { return synth->getVoice(v); }

    std::unique_ptr<Velmora> synth;
    std::vector<std::vector<double>> out;
};

// Frequency from sign changes. Two crossings make one period, so the count is halved and divided
// by the window length in seconds. For example, 7200 samples at 48000 Hz is 0.15 s, and 132
// crossings give 66 periods, which is 440 Hz.
double zeroCrossingHz(const std::vector<double>& x, size_t from, size_t to, double rate)
{
    int crossings = 0;
    for (size_t n = from + 1; n < to; ++n)
        crossings += (x[n - 1] < 0.0) != (x[n] < 0.0) ? 1 : 0;
    return crossings / 2.0 * rate / static_cast<double>(to - from);
}
} // namespace

// --- Event queue ---------------------------------------------------------------

TEST(EventQueue, GranuleFillsWholePages)
{
    // `granule` rounds a count up to one that fills whole pages. 1 and 512 become 341 and 682, 682
    // and 1024 are already such counts, and 0 stays 0.
    EXPECT_EQ(EventQueue::granule(512), 682);
    EXPECT_EQ(EventQueue::granule(682), 682);
    EXPECT_EQ(EventQueue::granule(1), 341);
    EXPECT_EQ(EventQueue::granule(1024), 1024) << "12 KB is a whole number of pages";
    EXPECT_EQ(EventQueue::granule(0), 0);
}

TEST(EventQueue, KeepsOffsetOrderAndArrivalOrderForEqualOffsets)
{
    EventQueue queue;
    // Offsets 10, 5, 10, 0, 5, 7 carry tags 1 to 6. Sorting by offset with ties kept in arrival
    // order gives offsets 0, 5, 5, 7, 10, 10, so the tags come out as 4, 2, 5, 6, 1, 3.
    for (const auto& [offset, tag] : { std::pair { 10, 1 }, { 5, 2 }, { 10, 3 }, { 0, 4 }, { 5, 5 }, { 7, 6 } })
        queue.Add(event(offset, tag));
    std::vector<int> tags;
    while (!queue.empty())
        tags.push_back(queue.take().data1);
    EXPECT_EQ(tags, (std::vector<int> { 4, 2, 5, 6, 1, 3 }));
}

TEST(EventQueue, SizedUpFrontHoldsItsRoomThenNoteOffsOnly)
{
    EventQueue queue;
    // After sizing, the capacity is a granule and is split in two. `room` is for any event, and
    // the last kNoteOffRoom slots take note-offs only, so releases still get through when note-ons
    // have filled the queue.
    queue.resize(512);
    const int capacity = queue.getCapacity();
    const int room = queue.getRoom();
    EXPECT_GE(room, EventQueue::kMinRoom);
    EXPECT_EQ(capacity, EventQueue::granule(capacity)) << "whole pages";
    EXPECT_EQ(capacity - room, EventQueue::kNoteOffRoom);

    // Note-ons fill exactly the room; one more is refused although slots remain.
    for (int i = 0; i < room; ++i)
        ASSERT_TRUE(queue.Add(event(i)));
    EXPECT_FALSE(queue.Add(event(room))) << "a note-on beyond the room";
    // The reserved slots then accept note-offs until the queue holds `capacity` events, and Add
    // refuses rather than growing.
    for (int i = 0; i < EventQueue::kNoteOffRoom; ++i)
        ASSERT_TRUE(queue.Add(noteOffEvent(room + i, i % 128)));
    EXPECT_FALSE(queue.Add(noteOffEvent(capacity, 1))) << "full";
    EXPECT_EQ(queue.getCapacity(), capacity) << "never grown while adding";
    EXPECT_EQ(queue.size(), capacity);

    // A resize for a larger block must raise the room to at least one event per frame. It also
    // keeps the events already queued.
    queue.resize(8192);
    EXPECT_GE(queue.getRoom(), 8192) << "a frame's event for every frame of a longer block";
    EXPECT_EQ(queue.size(), capacity) << "waiting events survive a resize";
}

TEST(EventQueue, CompactsWhenFullAtTheBackAndFlushesOneTick)
{
    EventQueue queue;
    // A default queue is filled to its room, and 600 events are taken from the front. Adding 600
    // more at the back then only works if the free front slots are reused, and the size returns to
    // `room`.
    const int room = queue.getRoom();
    for (int i = 0; i < room; ++i)
        queue.Add(event(i));
    for (int i = 0; i < 600; ++i)
        queue.take();
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(queue.Add(event(room + 600)));
    EXPECT_EQ(queue.first().offset, 600);
    EXPECT_EQ(queue.size(), room);

    // `rebase` shifts every waiting offset down by the given count. The front goes from 600 to
    // 552, and the last from room + 600 to room + 552.
    queue.rebase(48);
    EXPECT_EQ(queue.first().offset, 552);
    EXPECT_EQ(queue.at(queue.size() - 1).offset, room + 600 - 48);
}

// --- Timing ----------------------------------------------------------------------

TEST(MidiTiming, ANoteStartsAtItsSampleInTheBlock)
{
    // One block of 2048 with the note at sample 1000.
    Player p(48000.0, 2048);
    p.noteOn(0, 69, 100, 1000);
    p.render(2048);
    // The oscillator starts at phase 0, where the sawtooth is 0.
    EXPECT_GE(p.onset(0), 1000);
    // Because the sawtooth starts at zero, the first sample above kSilence can be 1000 or the one
    // after it.
    EXPECT_LE(p.onset(0), 1001);
    // Output 2 must start with output 0; output 4 must stay silent for the whole block.
    EXPECT_EQ(p.onset(2), p.onset(0)) << "track 1 plays the first note";
    EXPECT_EQ(p.onset(4), -1);
}

// The same notes at the same samples give the same output whatever blocks
// the host cuts the stream into, ticks of 44 or 48 samples alike.
TEST(MidiTiming, OutputDoesNotDependOnTheBlockSize)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        // Each note is placed in whichever block contains its absolute sample, at an offset
        // relative to that block's start. With blocks of 37, the note at 1000 falls in the block
        // starting at 999 and is sent with offset 1.
        auto play = [rate](int block) {
            Player p(rate, block);
            const std::pair<int, int> notes[] = { { 37, 60 }, { 1000, 64 }, { 1043, 67 }, { 2999, 72 } };
            const int total = 4096;
            for (int start = 0; start < total; start += block)
            {
                const int frames = std::min(block, total - start);
                for (const auto& [at, note] : notes)
                    if (at >= start && at < start + frames)
                        p.noteOn(0, note, 100, at - start);
                p.render(frames);
            }
            return p.out;
        };
        const auto reference = play(4096);
        // Blocks of 1, 37, 44, 64 and 1000 must all give sample-for-sample the same output as one
        // block of 4096, at both sample rates.
        for (int block : { 1, 37, 44, 64, 1000 })
            EXPECT_EQ(play(block), reference) << rate << " Hz, blocks of " << block;
    }
}

TEST(MidiTiming, VelocityZeroIsANoteOffAndAllNotesOffSilences)
{
    Player p;
    p.noteOn(0, 60);
    p.render(64);
    ASSERT_EQ(p.held(), (std::vector<int> { 0 }));
    // A note-on with velocity 0 must close the gate like a note-off.
    p.noteOn(0, 60, 0);
    p.render(64);
    EXPECT_TRUE(p.held().empty());

    // Controllers 120 and 123 are each tried. The second note is still waiting in the queue when
    // the controller arrives at offset 10. Afterwards voice 0 must be inactive and no gate may be
    // open, so the queued note must not sound either.
    for (int controller : { 120, 123 })
    {
        p.noteOn(0, 60);
        p.noteOn(0, 64, 100, 200); // still in the queue when the controller arrives
        p.render(64);
        p.send(10, 0xB0, controller, 0);
        p.render(512);
        EXPECT_FALSE(p.voice(0).isActive()) << controller;
        EXPECT_TRUE(p.held().empty()) << controller;
    }
}

// --- Note assignment ----------------------------------------------------------------

TEST(NoteAssignment, CyclingMonophonicTracksTakeNotesInTurnThenTheFirstBusyOne)
{
    Player p;
    // Three tracks on channel 0, mode 0, with cycling on.
    p.useTracks(3, 0, 0, true);
    for (int note : { 60, 62, 64 })
        p.noteOn(0, note);
    p.render(64);
    // Cycling gives each of the three notes its own track, which is the voices 0 to 2.
    EXPECT_EQ(p.held(), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ(p.voice(0).getNote(), 60);
    EXPECT_EQ(p.voice(1).getNote(), 62);
    EXPECT_EQ(p.voice(2).getNote(), 64);

    // No track is free for the fourth note. The first busy track in list order takes it, so track
    // 1 moves to 65 and track 2 keeps 62.
    p.noteOn(0, 65);
    p.render(64);
    EXPECT_EQ(p.voice(0).getNote(), 65) << "the first busy track in list order takes over";
    EXPECT_EQ(p.voice(1).getNote(), 62);
}

TEST(NoteAssignment, RepeatingANoteDoesNotRotate)
{
    Player p;
    // Each note is released before it is played again at 0, 20 and 40 samples.
    p.useTracks(3, 0, 0, true);
    for (int i = 0; i < 3; ++i)
    {
        p.noteOn(0, 60, 100, 20 * i);
        p.noteOff(0, 60, 20 * i + 10);
    }
    p.render(64);
    // All three onsets land on voice 0, whose start count reaches 2. The channel's track list must
    // stay 0, 1, 2, because repeating a note does not rotate it.
    EXPECT_EQ(p.voice(0).getOrder(), 2) << "all three on track 1";
    EXPECT_EQ(p.synth->getChannelTracks(0), (std::vector<std::uint8_t> { 0, 1, 2 }));
}

TEST(NoteAssignment, UnisonTakesSixDetunedPoolVoices)
{
    Player p;
    // Unison is set by the voice-mode parameter of track 0 in mode 1.
    p.useTracks(1, 0, 1, false);
    p.set(Velmora::voiceParam(0, Voice::kVoiceMode), 1);
    p.noteOn(0, 60);
    p.render(64);
    const auto voices = p.held();
    ASSERT_EQ(voices.size(), 6u);
    std::vector<int> detunes;
    for (int v : voices)
    {
        EXPECT_GE(v, 6) << "pool voices only";
        // Target pitch is counted in 128 steps per semitone, so the offsets from 60 × 128 are the
        // detunes. They must be ±1, ±3 and ±5, spread evenly around the note.
        detunes.push_back(p.voice(v).getTargetPitch() - 60 * 128);
    }
    std::sort(detunes.begin(), detunes.end());
    EXPECT_EQ(detunes, (std::vector<int> { -5, -3, -1, 1, 3, 5 }));
}

TEST(NoteAssignment, LegatoGlidesWithoutRetriggerAndDoesNotReturnToTheFirstKey)
{
    Player p;
    p.useTracks(1, 0, 2, false);
    // The attack is set to 0x80 and the glide to 128. After 4800 samples the first note's envelope
    // must stand above 0.05, so that any restart from zero would show.
    p.set(Velmora::voiceParam(0, Voice::kGlide), 128);
    p.set(Velmora::voiceParam(0, Voice::kAmpEnvAttack), 0x80);
    p.noteOn(0, 60);
    p.render(4800);
    const double levelBefore = p.voice(0).getAmpEnvelope().getLevel();
    ASSERT_GT(levelBefore, 0.05);
    p.noteOn(0, 67);
    p.render(48);
    // The second note must not restart the envelope. The level keeps rising, a glide step is
    // running, and the target is 67 × 128.
    EXPECT_GE(p.voice(0).getAmpEnvelope().getLevel(), levelBefore) << "the attack goes on, not from 0";
    EXPECT_NE(p.voice(0).getGlideStep(), 0.0);
    EXPECT_EQ(p.voice(0).getTargetPitch(), 67 * 128);

    // Key 60 is still held here. Releasing 67 must still close the gate rather than glide back to
    // 60.
    p.noteOff(0, 67);
    p.render(48);
    EXPECT_FALSE(p.voice(0).isGateOpen()) << "released, not back to 60";
}

TEST(NoteAssignment, StackModesPlayEveryTrackAndFallBackToTheLowestHeldKey)
{
    Player p;
    p.useTracks(3, 0, 0, true);
    // With kMode 5 every track plays the newest key, so all three voices end on 67.
    p.set(Velmora::kMode, 5);
    p.noteOn(0, 60);
    p.noteOn(0, 64, 100, 10);
    p.noteOn(0, 67, 100, 20);
    p.render(64);
    EXPECT_EQ(p.held(), (std::vector<int> { 0, 1, 2 }));
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(p.voice(t).getNote(), 67) << t;

    // The start order counts from 0, and three notes on three tracks made nine starts, 0 to 8. The
    // note-off must restart each track once on 60, the lowest held key, giving orders 9, 10 and
    // 11.
    const int before = 8; // nine voices started so far
    p.noteOff(0, 67);
    p.render(64);
    std::set<int> orders;
    for (int t = 0; t < 3; ++t)
    {
        EXPECT_TRUE(p.voice(t).isGateOpen()) << t;
        EXPECT_EQ(p.voice(t).getNote(), 60) << "the lowest key still held";
        orders.insert(p.voice(t).getOrder());
    }
    EXPECT_EQ(orders, (std::set<int> { before + 1, before + 2, before + 3 }))
        << "each track's voice started once by the one note-off";
}

TEST(NoteAssignment, ANoteOffReachingSeveralTracksReleasesEachVoiceOnce)
{
    Player p;
    // Two tracks in mode 1 take the one note, so two voices hold it. Both need a long release, so
    // the release state can still be seen after 64 samples.
    p.useTracks(2, 0, 1, false);
    for (int t = 0; t < 2; ++t)
        p.set(Velmora::voiceParam(t, Voice::kAmpEnvRelease), 0x80);
    p.noteOn(0, 60);
    p.render(64);
    const auto voices = p.held();
    ASSERT_EQ(voices.size(), 2u);
    p.noteOff(0, 60);
    p.render(64);
    // One note-off must release every voice it reaches, with no gate left open.
    EXPECT_TRUE(p.held().empty());
    for (int v : voices)
        EXPECT_EQ(p.voice(v).getAmpEnvelope().getState(), ADSR::kRelease) << v;
}

TEST(NoteAssignment, ASequencerNoteOffRemovesALiveKey)
{
    Velmora synth;
    // The last argument marks where the event came from. A note-off from the sequencer must still
    // remove a key pressed live from the channel's count.
    synth.setNoteOn(0, 60, 100, false);
    EXPECT_EQ(synth.getPressedKeyCount(0), 1);
    synth.setNoteOff(0, 60, true);
    EXPECT_EQ(synth.getPressedKeyCount(0), 0);
}

TEST(NoteAssignment, WithAllPoolVoicesBusyTheOldestNoteGivesWay)
{
    Player p;
    p.useTracks(1, 0, 1, false);
    // 90 notes on one track fill 90 voices, and the first of them, voice 6, takes note 10.
    for (int i = 0; i < 90; ++i)
        p.synth->setNoteOn(0, 10 + i, 100, false);
    EXPECT_EQ(p.held().size(), 90u);
    const int oldest = 6;
    EXPECT_EQ(p.voice(oldest).getNote(), 10);
    // One more note steals the voice of the oldest note, so the number held stays 90.
    p.synth->setNoteOn(0, 120, 100, false);
    EXPECT_EQ(p.voice(oldest).getNote(), 120);
    EXPECT_EQ(p.held().size(), 90u);
}

TEST(NoteAssignment, ATrackOfAnotherChannelIgnoresTheNoteButTheKeyIsHeld)
{
    Player p;
    // The one active track listens on channel 3, so a note on channel 0 opens no gate. It is still
    // counted as a pressed key on channel 0.
    p.useTracks(1, 3, 0, true);
    p.noteOn(0, 60);
    p.render(64);
    EXPECT_TRUE(p.held().empty());
    EXPECT_EQ(p.synth->getPressedKeyCount(0), 1);
}

TEST(NoteAssignment, SustainHoldsReleasedNotesOfItsChannel)
{
    Player p;
    // Track 0 gets a long release. The note is released at offset 10 while CC 64 is at 127, so the
    // envelope must stay in decay. Lifting the pedal then starts the release.
    p.set(Velmora::voiceParam(0, Voice::kAmpEnvRelease), 0x80);
    p.noteOn(0, 60);
    p.send(0, 0xB0, 64, 127);
    p.noteOff(0, 60, 10);
    p.render(64);
    EXPECT_EQ(p.voice(0).getAmpEnvelope().getState(), ADSR::kDecay) << "still sounding";
    p.send(0, 0xB0, 64, 0);
    p.render(64);
    EXPECT_EQ(p.voice(0).getAmpEnvelope().getState(), ADSR::kRelease);
}

// --- Controllers and pitch bend -------------------------------------------------------

TEST(Controllers, ParameterCCsAddressTheVoiceParametersOfTheListeningTracks)
{
    Player p;
    // Only tracks 1 and 3 listen on channel 0. Every parameter is recorded so any change CC 7
    // makes can be found afterwards.
    p.set(Velmora::kLinkPrograms, 0);
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        p.set(Velmora::trackParam(t, Velmora::kTrackChannel), t == 1 || t == 3 ? 0 : Velmora::kChannelOff);
    p.synth->setReceiveParameterCCs(true);
    std::vector<double> before;
    for (int index = 0; index < p.synth->NParams(); ++index)
        before.push_back(p.synth->GetParam(index)->Value());
    p.send(0, 0xB0, 7, 127);
    p.render(64);
    // Across indexes 81 to 302, exactly 123 and 197 may change. Tracks 1 and 3 are the only ones
    // listening on channel 0.
    for (int index = 81; index < 303; ++index)
    {
        const IParam* param = p.synth->GetParam(index);
        EXPECT_EQ(param->Value() != before[static_cast<std::size_t>(index)], index == 123 || index == 197) << index;
    }

    // With parameter CCs off, CC 8 has no learned target, so parameter 124 must stay at its
    // normalized 0.
    p.synth->setReceiveParameterCCs(false);
    p.send(0, 0xB0, 8, 127);
    p.render(64);
    EXPECT_EQ(p.synth->GetParam(124)->GetNormalized(), 0.0) << "unlearned controllers do nothing";
}

TEST(Controllers, ModWheelAndSustainStayThemselvesEvenWhenLearned)
{
    Player p;
    // CC 1 and CC 64 are both learned to master volume. They must keep acting as mod wheel and
    // sustain: the mod wheel reaches 1.0, and master volume stays at 0.5.
    p.synth->assignMidiLearn(1, Velmora::kMasterVolume);
    p.synth->assignMidiLearn(64, Velmora::kMasterVolume);
    p.send(0, 0xB0, 1, 127);
    p.render(64);
    EXPECT_DOUBLE_EQ(p.synth->getTrackState(0).modWheel, 1.0);
    EXPECT_DOUBLE_EQ(p.synth->GetParam(Velmora::kMasterVolume)->Value(), 0.5);
}

TEST(Controllers, PitchBendCentreAndFullScale)
{
    Player p;
    // Bend bytes are LSB then MSB. 0x00, 0x40 is 8192, the centre, giving 0. The range is ±4
    // semitones at 128 per semitone, so 16383 gives 4 × 128 × 8191/8192, and 0 gives -4 × 128.
    p.send(0, 0xE0, 0x00, 0x40);
    p.render(64);
    // The test reads tracks 0, 2 and 5, each showing the bend sent on channel 0.
    EXPECT_DOUBLE_EQ(p.synth->getTrackState(0).pitchBend, 0.0);
    p.send(0, 0xE0, 0x7F, 0x7F);
    p.render(64);
    EXPECT_DOUBLE_EQ(p.synth->getTrackState(2).pitchBend, 4 * 128.0 * 8191 / 8192);
    p.send(0, 0xE0, 0x00, 0x00);
    p.render(64);
    EXPECT_DOUBLE_EQ(p.synth->getTrackState(5).pitchBend, -4 * 128.0);
}

TEST(Controllers, PitchBendIsHeardAndMidiThruEchoes)
{
    Player p;
    p.noteOn(0, 69);
    p.render(9600);
    p.send(0, 0xE0, 0x7F, 0x7F); // four semitones up
    p.render(9600);
    // Each window skips the first 2400 samples after a change. The ratio of the two measured
    // frequencies must be 2^(4/12) (about 1.26) within 0.02.
    const double before = zeroCrossingHz(p.out[0], 2400, 9600, 48000.0);
    const double after = zeroCrossingHz(p.out[0], 12000, 19200, 48000.0);
    EXPECT_NEAR(after / before, std::pow(2.0, 4.0 / 12.0), 0.02);

    // With MIDI Thru on, an incoming note is copied to MIDI out at once, with its data and its
    // offset of 7. After Thru is switched off, the count stays at 1.
    p.synth->ClearMidiOut();
    p.noteOn(0, 70, 90, 7);
    EXPECT_EQ(p.synth->NMidiOut(), 1);
    EXPECT_EQ(p.synth->GetMidiOut(0).mData1, 70);
    EXPECT_EQ(p.synth->GetMidiOut(0).mOffset, 7);
    p.synth->setMidiThru(false);
    p.noteOn(0, 71);
    EXPECT_EQ(p.synth->NMidiOut(), 1);
}

// --- MIDI learn -------------------------------------------------------------------

TEST(MidiLearn, ParameterThenControllerOrTheOtherWayRound)
{
    // Learning must work in either order. In the controller-first case, a CC alone leaves the
    // learn waiting until a parameter changes.
    for (bool controllerFirst : { false, true })
    {
        Player p;
        p.synth->doMidiLearn(true);
        if (controllerFirst)
        {
            p.send(0, 0xB0, 74, 10);
            p.render(64);
            EXPECT_TRUE(p.synth->isMidiLearnListening()) << "waits for a parameter";
        }
        p.set(Velmora::voiceParam(0, Voice::kCutoff), 100);
        if (!controllerFirst)
        {
            p.send(0, 0xB0, 74, 10);
            p.render(64);
        }
        EXPECT_FALSE(p.synth->isMidiLearnListening());
        // Linked tracks follow the change; any track's cutoff stands for all.
        EXPECT_EQ((p.synth->getMidiLearnParam(74) - Velmora::kVoiceParams) % Velmora::kNumVoiceParams, Voice::kCutoff);
    }
}

TEST(MidiLearn, ALearnedVoiceParameterFollowsTheControllersChannel)
{
    Player p;
    p.set(Velmora::kLinkPrograms, 0);
    // Tracks 4 and 5 are on channel 2; all other tracks are off.
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        p.set(Velmora::trackParam(t, Velmora::kTrackChannel), t >= 4 ? 2 : Velmora::kChannelOff);
    p.synth->assignMidiLearn(74, Velmora::voiceParam(0, Voice::kCutoff));
    const double firstTrackCutoff = p.synth->GetParam(Velmora::voiceParam(0, Voice::kCutoff))->Value();
    ASSERT_NE(firstTrackCutoff, 0);
    // 0xB2 is CC 74 on channel 2. Although the mapping names track 0's cutoff, the value 0 must
    // land on the tracks of that channel, 4 and 5. Track 0's cutoff keeps its earlier value.
    p.send(0, 0xB2, 74, 0);
    p.render(64);
    EXPECT_EQ(p.synth->GetParam(Velmora::voiceParam(4, Voice::kCutoff))->Value(), 0);
    EXPECT_EQ(p.synth->GetParam(Velmora::voiceParam(5, Voice::kCutoff))->Value(), 0);
    EXPECT_EQ(p.synth->GetParam(Velmora::voiceParam(0, Voice::kCutoff))->Value(), firstTrackCutoff);
}

TEST(MidiLearn, AControllerTakesTheParameterFromAnotherAndUnlearnClears)
{
    Velmora synth;
    // Parameter 100 is first mapped to CC 20. Learning CC 74 for the same parameter must move the
    // mapping, leaving CC 20 at -1, which means no parameter.
    synth.assignMidiLearn(20, 100);
    synth.doMidiLearn(true);
    synth.setMidiLearnCC(74);
    synth.setMidiLearnParam(100);
    EXPECT_EQ(synth.getMidiLearnParam(74), 100);
    EXPECT_EQ(synth.getMidiLearnParam(20), -1);

    // In unlearn mode, naming a controller clears its mapping and ends listening.
    synth.doMidiUnlearn(true);
    synth.setMidiLearnCC(74);
    EXPECT_EQ(synth.getMidiLearnParam(74), -1);
    EXPECT_FALSE(synth.isMidiLearnListening());

    synth.assignMidiLearn(3, 100);
    synth.assignMidiLearn(9, 100);
    // Naming a parameter in unlearn mode clears every controller mapped to it, here both 3 and 9.
    synth.doMidiUnlearn(true);
    synth.setMidiLearnParam(100);
    EXPECT_EQ(synth.getMidiLearnParam(3), -1);
    EXPECT_EQ(synth.getMidiLearnParam(9), -1);
}

TEST(MidiLearn, ALearnedMasterVolumeAt127IsAtItsMaximum)
{
    Player p;
    // CC 7 at 127 must drive master volume to its full 1.0, and the resulting master gain must be
    // 0.5.
    p.synth->assignMidiLearn(7, Velmora::kMasterVolume);
    p.send(0, 0xB0, 7, 127);
    p.render(64);
    EXPECT_DOUBLE_EQ(p.synth->GetParam(Velmora::kMasterVolume)->Value(), 1.0);
    EXPECT_DOUBLE_EQ(p.synth->getMasterGain(), 0.5);
}

TEST(ProgramChange, SelectsAPresetOnlyWhenNotIgnored)
{
    Player p;
    // Preset 4 is given a master volume of 0.25 and saved with ModifyCurrentPreset. A program
    // change can then be checked by that value.
    p.synth->changePreset(4);
    p.set(Velmora::kMasterVolume, 0.25);
    p.synth->ModifyCurrentPreset();
    p.synth->changePreset(0);
    p.send(0, 0xC0, 4, 0);
    EXPECT_EQ(p.synth->GetCurrentPresetIdx(), 0) << "ignored by default";
    p.synth->setIgnoreProgramChange(false);
    p.send(0, 0xC0, 4, 0);
    EXPECT_EQ(p.synth->GetCurrentPresetIdx(), 4);
    EXPECT_DOUBLE_EQ(p.synth->GetParam(Velmora::kMasterVolume)->Value(), 0.25);
    // Program 100 is beyond the 64 presets, so the current preset stays 4.
    p.send(0, 0xC0, 100, 0); // beyond the 64 presets
    EXPECT_EQ(p.synth->GetCurrentPresetIdx(), 4);
}
