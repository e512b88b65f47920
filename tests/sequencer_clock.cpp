// The sequencer clock: tick periods, host following, and what each block
// queues of the current sequence and the metronome.

#include "instrument/velmora.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr double kPeriodAt120 = 114.84375; // 44100 x 60 / (192 x 120)

struct Emitted
{
    double at; // samples on the clock's scale
    int status;
    int key;
    bool click;
};

IMidiMsg note(int time, int status, int key)
{
    IMidiMsg msg;
    msg.mOffset = time;
    msg.mStatus = static_cast<std::uint8_t>(status);
    msg.mData1 = static_cast<std::uint8_t>(key);
    msg.mData2 = (status >> 4) == 0x9 ? 100 : 0;
    return msg;
}

class Clock : public ::testing::Test
{
protected:
    Clock() : synth(std::make_unique<Velmora>())
    {
        synth->SetSampleRate(kRate);
        synth->SetBlockSize(512);
        synth->OnReset();
    }

    // Sequence A holds the events, in the order given, and plays.
    void play(const std::vector<IMidiMsg>& events, int length, int resolution = 192)
    {
        Sequence fresh;
        for (IMidiMsg e : events)
            fresh.insert(e);
        fresh.setLength(length);
        fresh.setResolution(resolution);
        synth->replaceSequence(synth->getSequenceA(), fresh);
        ASSERT_TRUE(synth->setVelmoraMode(Velmora::kModeSequenceA));
    }

    // One block: what the clock queues, at its place on the clock's scale.
    std::vector<Emitted> block(int frames)
    {
        synth->seqUpdate(frames);
        std::vector<Emitted> out;
        const EventQueue& queue = synth->getEventQueue();
        for (int i = 0; i < queue.size(); ++i)
            out.push_back({ synth->getBlockStart() + queue.at(i).offset, queue.at(i).status, queue.at(i).data1,
                            queue.at(i).click });
        synth->allNotesOff(); // empties the queue
        if (!synth->isSyncToHost())
            synth->setBlockStart(synth->getBlockStart() + frames);
        return out;
    }

    std::vector<Emitted> run(int blocks, int frames)
    {
        std::vector<Emitted> all;
        for (int b = 0; b < blocks; ++b)
            for (const Emitted& e : block(frames))
                all.push_back(e);
        return all;
    }

    void host(double samplePos, double beat, bool running, double tempo = 120.0)
    {
        ITimeInfo info;
        info.mTempo = tempo;
        info.mSamplePos = samplePos;
        info.mPPQPos = beat;
        info.mTransportIsRunning = running;
        synth->SetTimeInfo(info);
        synth->setupClockFromHost();
    }

    void sync(double speedNormalized)
    {
        synth->GetParam(Velmora::kSyncToHost)->Set(1.0);
        synth->OnParamChange(Velmora::kSyncToHost);
        synth->GetParam(Velmora::kSpeed)->SetNormalized(speedNormalized);
        synth->OnParamChange(Velmora::kSpeed);
        synth->seqUpdate(0); // the transport starts with the mode
    }

    std::unique_ptr<Velmora> synth;
};
} // namespace

TEST_F(Clock, FreeRunningTicksAtTheSpeedAndAQuarterNoteLasts22050Samples)
{
    play({ note(0, 0x90, 60), note(192, 0x90, 62) }, 384);
    const auto events = run(100, 512);
    EXPECT_DOUBLE_EQ(synth->getClockPeriod(), kPeriodAt120);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].key, 60);
    EXPECT_EQ(events[0].at, 0.0);
    EXPECT_EQ(events[1].key, 62);
    EXPECT_EQ(events[1].at, 22050.0); // 192 ticks of 114.84375 samples
}

TEST_F(Clock, SynchronisedAtTheLowestSpeedATickLastsFourTimesAsLong)
{
    play({ note(0, 0x90, 60) }, 384);
    sync(0.0); // "1/1"
    host(0.0, 0.0, true);
    EXPECT_DOUBLE_EQ(synth->getClockPeriod(), 4 * kPeriodAt120);
    EXPECT_STREQ(Velmora::syncRate[0], "1/1");
}

TEST_F(Clock, HostTempoIsRoundedAndAnUnchangedTempoKeepsThePeriod)
{
    play({ note(0, 0x90, 60) }, 384);
    sync(3.0 / 13.0); // "1/4"
    host(0.0, 0.0, true, 120.0);
    ASSERT_DOUBLE_EQ(synth->getClockPeriod(), kPeriodAt120);
    // A new rate shows only where the period is computed again.
    synth->SetSampleRate(48000.0);
    host(512.0, 512.0 / 22050.0, true, 119.99951);
    EXPECT_EQ(synth->getHostTempo(), 120.0);
    EXPECT_DOUBLE_EQ(synth->getClockPeriod(), kPeriodAt120);
    host(1024.0, 1024.0 / 22050.0, true, 121.0);
    EXPECT_DOUBLE_EQ(synth->getClockPeriod(), 48000.0 * 60.0 / (192.0 * 121.0));
    EXPECT_EQ(roundTempo(119.99951), 120.0);
    EXPECT_DOUBLE_EQ(roundTempo(97.12345), 97.123);
}

TEST_F(Clock, HostJumpingBackRestartsTheSequenceWithAClickOnTheFirstTick)
{
    synth->setClickOn(true);
    play({ note(0, 0x90, 60), note(100, 0x90, 62) }, 768 * 8);
    sync(3.0 / 13.0);
    const double beat = 22050.0;
    host(0.0, 0.0, true);
    block(512);
    // Playing on to beat 16.
    for (double pos = 512.0; pos < 16 * beat; pos += 512.0)
    {
        host(pos, pos / beat, true);
        block(512);
    }
    ASSERT_GT(synth->getTickPosition(), 3000);
    host(16 * beat + 512.0, 0.0, true); // looped back to the start
    const auto events = block(512);
    ASSERT_GE(events.size(), 2u);
    EXPECT_TRUE(events[0].click || events[1].click);
    bool restarted = false;
    for (const Emitted& e : events)
        restarted = restarted || (!e.click && e.key == 60);
    EXPECT_TRUE(restarted);
    EXPECT_LT(synth->getTickPosition(), 10);
}

TEST_F(Clock, TicksOnBlockStartsPlayOnceWhateverWayTheHostsBeatIsRounded)
{
    // One tick per beat, a one-tick loop, blocks of a beat: every tick falls
    // on a block's start, where the host's beat is off by a rounding error
    // one way or the other.
    const double beat = 22050.0;
    play({ note(0, 0x90, 60) }, 1, 1);
    sync(3.0 / 13.0);
    std::vector<Emitted> all;
    for (int b = 0; b < 12; ++b)
    {
        const double error = (b % 3 == 0 ? 1 : b % 3 == 1 ? -1 : 0) * 1e-12;
        host(b * beat, b + error, true);
        for (const Emitted& e : block(static_cast<int>(beat)))
            all.push_back(e);
    }
    ASSERT_EQ(all.size(), 12u) << "one note per tick, none lost or doubled";
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].at, i * beat) << i;
}

TEST_F(Clock, HostStopSilencesTheSequencedTracksAndStopsTheTransport)
{
    play({ note(0, 0x90, 60) }, 384);
    sync(3.0 / 13.0);
    host(0.0, 0.0, true);
    block(512);
    ASSERT_NE(synth->getCurrentSequence(), nullptr);
    host(512.0, 512.0 / 22050.0, false);
    EXPECT_EQ(synth->getCurrentSequence(), nullptr);
}

struct EdgeCase
{
    const char* name;
    double tickBeforeEnd; // samples from the tick to the block's end
    bool emitted;
};

class TickAtBlockEnd : public Clock, public ::testing::WithParamInterface<EdgeCase>
{
};

TEST_P(TickAtBlockEnd, RoundedOffsetsAndTheBlockEndBelongsToTheNext)
{
    // At a resolution of 1 every tick is a beat and clicks.
    synth->setClickOn(true);
    play({ note(0, 0x90, 60) }, 4, 1);
    sync(3.0 / 13.0);
    const double period = 22050.0;
    const int frames = 64;
    const double p = 100000.0;
    host(p - 512.0, (p - 512.0) / period, true);
    block(512);
    // A beat position that puts the next tick tickBeforeEnd before p + frames.
    const double d = frames - GetParam().tickBeforeEnd;
    host(p, std::round(p / period) + (period - d) / period, true);
    double latest = -1.0;
    for (const Emitted& e : block(frames))
        latest = std::max(latest, e.at - p);
    if (GetParam().emitted)
        EXPECT_EQ(latest, frames);
    else
        EXPECT_EQ(latest, -1.0);
}

INSTANTIATE_TEST_SUITE_P(Clock, TickAtBlockEnd,
                         ::testing::Values(EdgeCase { "FourTenthsBeforeTheEnd", 0.4, true },
                                           EdgeCase { "OnTheEnd", 0.0, false }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Clock, TimeZeroPlaysAfterEveryWrapAndTheEndsEventsOncePerPass)
{
    // A note closed at the length (as finalize closes it) and a note the
    // rounded-down length left beyond the end.
    play({ note(0, 0x90, 60), note(380, 0x90, 62), note(384, 0x80, 62), note(400, 0x90, 64), note(420, 0x80, 64) },
         384);
    const auto events = run(3 * 384 * 115 / 512 + 2, 512); // three passes and a bit
    std::map<std::pair<int, int>, std::vector<double>> times;
    for (const Emitted& e : events)
        times[std::make_pair(e.status, e.key)].push_back(e.at);
    auto of = [&](int status, int key) { return times[std::make_pair(status, key)]; };
    const double pass = 384 * kPeriodAt120;
    ASSERT_EQ(of(0x90, 60).size(), 4u);
    for (int n = 0; n < 4; ++n)
        EXPECT_NEAR(of(0x90, 60)[static_cast<std::size_t>(n)], n * pass, 1.0);
    // Each pass: 62 starts near the end and ends at the wrap (the first
    // pass begins with that harmless note-off), 64 sounds as far into the
    // next pass as it lay beyond the end, for as long as it was held.
    const auto on62 = of(0x90, 62);
    const auto off62 = of(0x80, 62);
    ASSERT_GE(on62.size(), 3u);
    ASSERT_GE(off62.size(), 4u);
    for (std::size_t n = 0; n < 3; ++n)
    {
        EXPECT_NEAR(off62[n], n * pass, 1.0);
        EXPECT_NEAR(on62[n], n * pass + 380 * kPeriodAt120, 1.0);
    }
    const auto on64 = of(0x90, 64);
    const auto off64 = of(0x80, 64);
    ASSERT_GE(on64.size(), 3u);
    ASSERT_GE(off64.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n)
    {
        EXPECT_NEAR(on64[n], n * pass + 16 * kPeriodAt120, 1.0);
        EXPECT_NEAR(off64[n], n * pass + 36 * kPeriodAt120, 1.0);
    }
    // The wrap's note-off comes before the next pass's first note.
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].key == 60 && events[i].status == 0x90)
            EXPECT_TRUE(i > 0 && events[i - 1].key == 62 && events[i - 1].status == 0x80) << i;
}

struct ClickCase
{
    int resolution;
};

class Clicks : public Clock, public ::testing::WithParamInterface<ClickCase>
{
};

TEST_P(Clicks, ComeOnTheFirstTickAndThenEveryBeat)
{
    synth->setClickOn(true);
    const int r = GetParam().resolution;
    play({ note(0, 0x90, 60) }, 4 * r, r);
    const double period = kRate * 60.0 / (r * 120.0);
    std::vector<double> clicks;
    for (const Emitted& e : run(200, 512))
        if (e.click)
            clicks.push_back(e.at);
    ASSERT_GE(clicks.size(), 3u);
    EXPECT_EQ(clicks[0], 0.0);
    for (std::size_t i = 1; i < clicks.size(); ++i)
        EXPECT_NEAR(clicks[i] - clicks[i - 1], r * period, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Clock, Clicks, ::testing::Values(ClickCase { 192 }, ClickCase { 96 }));

TEST_F(Clock, AnEmptyFirstRecordingPlaysNothingButTheClicks)
{
    synth->setClickOn(true);
    synth->setRecording(true);
    ASSERT_TRUE(synth->setVelmoraMode(Velmora::kModeSequenceA));
    std::vector<Emitted> all;
    for (int b = 0; b < 100; ++b)
    {
        synth->ProcessBlock(nullptr, nullptr, 0); // requests are done at a block
        for (const Emitted& e : block(512))
            all.push_back(e);
    }
    ASSERT_FALSE(all.empty());
    for (const Emitted& e : all)
        EXPECT_TRUE(e.click);
}
