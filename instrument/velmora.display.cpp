// What the editor shows follows the instrument at each idle call (every
// 20 ms): blinking LEDs, the track LEDs, and, when something changed, the
// panels, the program displays and every control. All of it through the
// abstract editor, on the user-interface thread; the audio thread only
// leaves flags and counts for it.

#include "instrument/velmora.h"

namespace
{
// Tags of the configuration panel and of the parameter picture.
constexpr int kTagConfigTemplate = 310;
constexpr int kTagResetTrackSettings = 311;
constexpr int kTagTuneTransposeToggle = 312;
constexpr int kTagFirstProgramDisplay = 313;
constexpr int kTagFirstCycle = 319;
constexpr int kTagConfigToggle = 337;
constexpr int kTagConfigPicture = 338;
constexpr int kTagParamPicture = 339;
constexpr int kTagFirstTrackLed = 349;
constexpr int kTagValueKnob = 348;
constexpr int kTagDisplay = 346;
// Idle calls per blink phase: 16 x 20 ms.
constexpr int kBlinkCalls = 15;
} // namespace

void Velmora::OnIdle()
{
    const int index = pendingReadout.exchange(-1);
    if (index >= 0)
        showParamValue(index);
    if (const char* text = pendingMessage.exchange(nullptr))
        showMessage(text, pendingMessageType.load());
    if (browserRefreshPending.exchange(false))
        browser.updateFromCurrentPreset();
    // Values changed on the audio thread reach the editor from here.
    if (TakeEditorResend())
    {
        sendAllParamsToEditor();
        sendMidiLearnState();
        displayDirty.store(true);
    }

    IEditorDelegate* editor = GetEditorDelegate();
    if (editor == nullptr)
        return;

    if (blinkRequest.load())
    {
        if (blinkCounter-- <= 0)
        {
            blinkCounter = kBlinkCalls;
            blinkPhase.store(!blinkPhase.load());
            for (int t = 0; t < kNumTracks; ++t)
                editor->SetControlDirty(kTagFirstTrackLed + t);
        }
    }
    else
    {
        blinkPhase.store(true);
    }
    refreshTrackLEDs();

    if (!displayDirty.exchange(false))
        return;
    if (paramSyncPending.exchange(false))
        sendAllParamsToEditor();
    showConfig(configShown);
    refreshProgramDisplays();
    editor->SetAllControlsDirty();
}

void Velmora::countHeldNotes()
{
    // After each block, for the track LEDs the idle call reads.
    // A held note's voice is active (its envelopes run until released).
    std::array<int, kNumTracks> held {};
    forEachVoiceWith(Voice::kActive, [&](int v) {
        const Voice& voice = voices[static_cast<std::size_t>(v)];
        if (voice.isGateOpen())
            ++held[static_cast<std::size_t>(voice.getTrack())];
    });
    for (int t = 0; t < kNumTracks; ++t)
        heldNotes[static_cast<std::size_t>(t)].store(held[static_cast<std::size_t>(t)], std::memory_order_relaxed);
}

void Velmora::refreshTrackLEDs()
{
    IEditorDelegate* editor = GetEditorDelegate();
    if (editor == nullptr)
        return;
    for (int t = 0; t < kNumTracks; ++t)
    {
        TrackState& track = tracks[static_cast<std::size_t>(t)];
        const int held = heldNotes[static_cast<std::size_t>(t)].load(std::memory_order_relaxed);
        if (held != track.ledState)
        {
            track.ledState = held;
            editor->SetControlDirty(kTagFirstTrackLed + t);
        }
    }
}

void Velmora::refreshValue()
{
    if (IEditorDelegate* editor = GetEditorDelegate())
    {
        editor->SetControlDirty(kTagValueKnob);
        editor->SetControlDirty(kTagDisplay);
    }
}

void Velmora::showConfig(bool show)
{
    IEditorDelegate* editor = GetEditorDelegate();
    if (editor == nullptr)
        return;
    configShown = show;
    editor->SetControlValue(kTagConfigToggle, show ? 1.0 : 0.0);
    editor->SetControlHidden(kTagConfigPicture, !show);
    editor->SetControlHidden(kTagParamPicture, show);
    for (const int tag : { kTagConfigTemplate, kTagResetTrackSettings, static_cast<int>(kLinkPrograms),
                           kTagTuneTransposeToggle })
        editor->SetControlHidden(tag, !show);
    for (int t = 0; t < kNumTracks; ++t)
    {
        const int channel = trackParam(t, kTrackChannel);
        editor->SetControlHidden(channel, !show);
        editor->SetControlDisabled(channel, tracks[static_cast<std::size_t>(t)].seqActive.load());
        for (const int tag : { trackParam(t, kTrackMode), kTagFirstCycle + t, kTagFirstProgramDisplay + t,
                               trackParam(t, kTrackVolume), trackParam(t, kTrackPanorama) })
            editor->SetControlHidden(tag, !show);
        editor->SetControlHidden(trackParam(t, kTrackTune), !(show && !showTranspose));
        editor->SetControlHidden(trackParam(t, kTrackTranspose), !(show && showTranspose));
    }
    editor->SetAllControlsDirty();
}

void Velmora::setShowTranspose(bool on)
{
    showTranspose = on;
    if (configShown)
        showConfig(true);
}

void Velmora::refreshProgramDisplays()
{
    IEditorDelegate* editor = GetEditorDelegate();
    if (editor == nullptr)
        return;
    for (int t = 0; t < kNumTracks; ++t)
        setPrgModifiedFlag(t);
    // A display is greyed where its track's program follows the first track
    // of its group: tracks recording, and tracks playing plainly; tracks in
    // a sequence follow nobody. The current track is looked at first.
    const bool linked = GetParam(kLinkPrograms)->Bool() && !isLinkSuspended();
    const int current = getCurrentTrack();
    bool firstRecording = true;
    bool firstPlain = true;
    for (int i = -1; i < kNumTracks; ++i)
    {
        const int t = i < 0 ? current : i;
        if (i >= 0 && t == current)
            continue;
        const TrackState& track = tracks[static_cast<std::size_t>(t)];
        bool enabled = true;
        if (track.recArmed)
        {
            enabled = firstRecording || !linked;
            firstRecording = false;
        }
        else if (!track.seqActive)
        {
            enabled = firstPlain || !linked;
            firstPlain = false;
        }
        editor->SetControlDisabled(kTagFirstProgramDisplay + t, !enabled && t != current);
    }
}

void Velmora::showBrowser(bool show)
{
    IEditorDelegate* editor = GetEditorDelegate();
    if (editor == nullptr)
        return;
    browser.show(show);
    editor->SetAllControlsDirty();
}
