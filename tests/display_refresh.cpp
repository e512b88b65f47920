// What the editor shows follows the instrument at the idle calls: blinking,
// track LEDs, the panels, the program displays' linking, and one full
// refresh whenever something changed.

#include "instrument/velmora.h"
#include "tests/message_log.h"
#include "tests/test_midi.h"
#include "tests/test_render.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Track 0's program display uses this tag, and track t uses this tag plus t, as displayEnabled
// reads it.
constexpr int kTagFirstProgramDisplay = 313;

class DisplayRefresh : public ::testing::Test
{
protected:
    DisplayRefresh() : synth(std::make_unique<Velmora>())
    {
        synth->SetSampleRate(44100.0);
        synth->SetBlockSize(256);
        synth->OnReset();
        // One block is rendered before the log is attached, so the log records only what later
        // idle calls send.
        renderBlock(*synth, 256);
        synth->SetEditorDelegate(&log);
    }
    ~DisplayRefresh() override { synth->SetEditorDelegate(nullptr); }

    bool displayEnabled(int track) { return !log.disabled[kTagFirstProgramDisplay + track]; }

    MessageLog log;
    std::unique_ptr<Velmora> synth;
};
} // namespace

TEST_F(DisplayRefresh, TheFirstRefreshSendsEveryValueOnceAndNothingChangedMeansNoRefresh)
{
    synth->OnIdle();
    // The first idle call after opening sends every parameter value once plus the panel toggle.
    EXPECT_EQ(log.values.size(), static_cast<size_t>(Velmora::kNumParams) + 1) << "303 values and the panel toggle";
    EXPECT_EQ(log.fullRefreshes, 2) << "the panels' and the final one";
    // Zeroed here so the repeated idle calls below start counting from nothing.
    log.fullRefreshes = 0;
    for (int i = 0; i < 5; ++i)
        synth->OnIdle();
    EXPECT_EQ(log.fullRefreshes, 0);

    // Closed, a change waits for the next opening's first idle call.
    synth->SetEditorDelegate(nullptr);
    synth->setParamValue(Velmora::voiceParam(0, Voice::kCutoff), 10);
    synth->OnIdle();
    // Reattaching counts as an opening: the change made while closed shows up as two full
    // refreshes on the next idle call.
    synth->SetEditorDelegate(&log);
    synth->OnIdle();
    EXPECT_EQ(log.fullRefreshes, 2);
}

TEST_F(DisplayRefresh, ArmedTracksBlinkEverySixteenIdleCallsAndStayLitAfterwards)
{
    synth->setRecording(true);
    ASSERT_TRUE(synth->setVelmoraMode(Velmora::kModeSequenceA));
    renderBlock(*synth, 256);
    synth->ProcessMidiMsg(midiMessage(0, 0x90, 60, 100)); // the recording starts
    renderBlock(*synth, 256);
    ASSERT_TRUE(synth->isBlinkRequest());
    // From one change of phase to the next: sixteen idle calls.
    bool phase = synth->isBlinkPhase();
    // Idles until the phase flips, with at most 17 calls, so the count below starts exactly on an
    // edge.
    for (int i = 0; i < 17 && synth->isBlinkPhase() == phase; ++i)
        synth->OnIdle();
    ASSERT_NE(synth->isBlinkPhase(), phase);
    phase = synth->isBlinkPhase();
    int calls = 0;
    // The limit of 100 calls keeps the loop bounded if the phase never flips again.
    while (synth->isBlinkPhase() == phase && calls < 100)
    {
        synth->OnIdle();
        ++calls;
    }
    EXPECT_EQ(calls, 16);

    synth->seqStopRecording();
    renderBlock(*synth, 256);
    // Once recording stops the blink request ends, and the next idle call leaves the phase on.
    synth->OnIdle();
    EXPECT_TRUE(synth->isBlinkPhase()) << "forced on once the request ends";
}

TEST_F(DisplayRefresh, ProgramDisplaysOfLinkedTracksFollowTheFirstOfTheirGroup)
{
    synth->setTrack(1);
    // With track 1 selected, its program display is the only one enabled.
    synth->OnIdle();
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        EXPECT_EQ(displayEnabled(t), t == 1) << t;

    // With program linking off, each track's program display is enabled.
    synth->setParamValue(Velmora::kLinkPrograms, 0);
    synth->OnIdle();
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        EXPECT_TRUE(displayEnabled(t)) << t;
}

TEST_F(DisplayRefresh, TheConfigurationPanelSwapsWithTheParameterPictureAndTuneWithTranspose)
{
    // Opening the configuration panel swaps the visibility of tags 338 and 339 and sends 1.0 for
    // tag 337. Tune stays visible and transpose stays hidden.
    synth->showConfig(true);
    EXPECT_FALSE(log.hidden[338]);
    EXPECT_TRUE(log.hidden[339]);
    EXPECT_EQ(log.values[337], 1.0);
    EXPECT_FALSE(log.hidden[Velmora::trackParam(0, Velmora::kTrackTune)]);
    EXPECT_TRUE(log.hidden[Velmora::trackParam(0, Velmora::kTrackTranspose)]);
    // Asking for transpose flips which of the two is shown.
    synth->setShowTranspose(true);
    EXPECT_TRUE(log.hidden[Velmora::trackParam(0, Velmora::kTrackTune)]);
    EXPECT_FALSE(log.hidden[Velmora::trackParam(0, Velmora::kTrackTranspose)]);
    synth->showConfig(false);
    EXPECT_TRUE(log.hidden[338]);
    EXPECT_FALSE(log.hidden[339]);
    // After the panel closes, transpose is hidden again even though it was asked for.
    EXPECT_TRUE(log.hidden[Velmora::trackParam(0, Velmora::kTrackTranspose)]);
    EXPECT_FALSE(synth->isConfigShown());
}

TEST_F(DisplayRefresh, TrackLedsLightWhileTheirTrackHoldsANote)
{
    // A held note on track 0 lights its LED at the next idle call and marks tag 349 for redraw. A
    // note-off followed by another idle call turns the LED off.
    synth->ProcessMidiMsg(midiMessage(0, 0x90, 60, 100));
    renderBlock(*synth, 256);
    synth->OnIdle();
    const int track = 0;
    EXPECT_TRUE(synth->getLED(kLedTrack1 - track));
    EXPECT_GT(log.dirty[349], 0);
    synth->ProcessMidiMsg(midiMessage(0, 0x80, 60, 0));
    renderBlock(*synth, 256);
    synth->OnIdle();
    EXPECT_FALSE(synth->getLED(kLedTrack1));
}
