// The front panel of the modelled instrument as the editor presses, reads
// and turns it: keypad with two-digit entry, STORE and its hidden functions,
// display modes, mode buttons, RECORD, CLICK, track buttons, the two knobs,
// the LEDs and the two-digit display. User-interface thread.

#include "instrument/velmora.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{
const char* const kTrackSettingsReset = "Track settings reset.";
const char* const kIgnoreProgramChanges = "Ignore MIDI Program Change";
const char* const kPermitProgramChanges = "Permit MIDI Program Change";
const char* const kReceiveParameterCcs = "Receive parameter CCs";
const char* const kIgnoreParameterCcs = "Ignore parameter CCs";
const char* const kNoAutoTuning = "Auto-Tuning not necessary :-)";
const char* const kPressTrackRecord = "Press TRACK RECORD...";
const char* const kPressTrackButton = "Press TRACK button...";
const char* const kProgramChanged = "Program changed.";
const char* const kStackProgramAssigned = "Stack program assigned";
const char* const kArpeggiatorLatched = "Arpeggiator latched...";
const char* const kArpeggiatorUnlatched = "Arpeggiator unlatched.";
const char* const kClickLevel = "Click Level: %s";
const char* const kModifiedProgramTitle = "Modified Program";
const char* const kModifiedProgramQuestion = "Program %02u on Track %u is modified. Do you want to proceed?";
const char* const kAffectsAllTracks = "This will affect all tracks. Do you want to continue?";

constexpr int kLastVoiceParam = Velmora::kNumVoiceParams - 1;
constexpr int kLastProgram = Velmora::kNumPrograms - 1;
// Presets step around 0 to 63, wrapping at both ends.
constexpr int kLastPreset = 63;
// This display value has a bit set above the two four-bit digit fields. getLEDDisplay adds the
// entered first digit in the upper field.
constexpr int kBlankRightDigit = 256;

// Hidden functions of STORE held with a digit.
constexpr int kStoreIgnoreProgramChange = 1;
// Only digits 1, 4, 6 and 8 do something after STORE; any other digit just ends the entry.
constexpr int kStoreReceiveParameterCcs = 4;
constexpr int kStoreAutoTuning = 6;
constexpr int kStoreInitProgram = 8;

bool isSequenceMode(int mode) { return mode == Velmora::kModeSequenceA || mode == Velmora::kModeSequenceB; }
bool isArpeggiatorMode(int mode) { return mode == Velmora::kModeArpUpDown || mode == Velmora::kModeArpAssign; }
bool isStack(int mode) { return mode == Velmora::kModeStackA || mode == Velmora::kModeStackB; }

// Packs the last two decimal digits into two four-bit fields: 37 gives 0x37, and 123 gives 0x23.
int twoDigits(int n)
{
    return (n / 10 % 10) << 4 | (n % 10);
}

// The voice parameter a parameter-panel switch button changes.
int switchedVoiceParam(int id)
{
    switch (id)
    {
    case kBtnLfoToOsc: return Voice::kLfoToOsc;
    case kBtnOscEnvInvert: return Voice::kOscEnvInvert;
    case kBtnOscSawtooth: return Voice::kSawtooth;
    case kBtnOscTriangle: return Voice::kTriangle;
    case kBtnOscPulse: return Voice::kPulse;
    case kBtnLfoToPW: return Voice::kLfoToPw;
    case kBtnFilterEnvInvert: return Voice::kFilterEnvInvert;
    case kBtnLfoToFilter: return Voice::kLfoToFilter;
    // -1 for any other button lets buttonDown fall through to its switch.
    default: return -1;
    }
}
} // namespace

// --- Endings -------------------------------------------------------------------

bool Velmora::standardEnding(int pendingParam, double pendingNormalized)
{
    // Closes most button actions: buttons are drawn up, a half-entered number is cancelled and the
    // message is cleared. With a non-negative pendingParam, that parameter is set from the
    // normalized value and all parameters are re-sent to the editor. Always returns true.
    resetHeldButtons();
    firstDigit = -1;
    showMessage("", kMessagePlain);
    if (pendingParam >= 0)
    {
        setParamValue(pendingParam, GetParam(pendingParam)->FromNormalized(pendingNormalized));
        sendAllParamsToEditor();
    }
    displayDirty.store(true);
    return true;
}

bool Velmora::messageEnding(const char* text)
{
    // Works like standardEnding, but leaves a success message and changes no parameter.
    showMessage(text, kMessageSuccess);
    resetHeldButtons();
    firstDigit = -1;
    displayDirty.store(true);
    return true;
}

bool Velmora::quietEnding()
{
    // Leaves held buttons drawn, so STORE, CLICK, RECORD and track buttons stay pressed while
    // held.
    firstDigit = -1;
    showMessage("", kMessagePlain);
    displayDirty.store(true);
    return true;
}

double Velmora::switched(int index) const
{
    // Returns the other side of a two-state parameter: 0.7 gives 0.0, and 0.2 gives 1.0.
    return GetParam(index)->GetNormalized() >= 0.5 ? 0.0 : 1.0;
}

void Velmora::resetHeldButtons()
{
    IEditorDelegate* editor = GetEditorDelegate();
    // Without an open editor there is nothing to redraw.
    if (editor == nullptr)
        return;
    // Tags are the identifiers' absolute values.
    for (int id = kBtnTrack6; id <= kBtnTrack1; ++id)
        editor->SetControlValue(-id, 0.0);
    for (const int id : { kBtnRecord, kBtnClick, kBtnStore })
        editor->SetControlValue(-id, 0.0);
}

void Velmora::refreshBrowser()
{
    // Program changes arrive on the host's audio thread too (automation),
    // where storing the preset must not happen: the idle call does it.
    browserRefreshPending.store(true);
}

void Velmora::showPrgParams(int track)
{
    IEditorDelegate* editor = GetEditorDelegate();
    if (editor == nullptr)
        return;
    sendAllParamsToEditor();
    // Only the given track's voice parameter controls stay visible.
    for (int u = 0; u < kNumTracks; ++u)
        for (int k = 0; k < kNumVoiceParams; ++k)
            editor->SetControlHidden(voiceParam(u, k), u != track);
}

// --- Questions -----------------------------------------------------------------

int Velmora::proceedOnModifiedProgram(int track)
{
    IEditorDelegate* editor = GetEditorDelegate();
    // Returns 0 when nothing is asked, 1 when the answer is No and 2 otherwise. A negative track
    // asks about the first modified track: with tracks 0 and 1 unmodified and 2 modified, the
    // question names track 3.
    if (isRestoring() || isDontAskToCommit() || editor == nullptr || track >= kNumTracks)
        return 0;
    if (track < 0)
    {
        track = 0;
        while (track < kNumTracks && !isPrgModified(track))
            ++track;
        if (track == kNumTracks)
            return 0;
    }
    else if (!isPrgModified(track))
    {
        return 0;
    }
    char text[96];
    // The program number is shown with two digits, so 7 appears as 07; tracks are counted from 1.
    std::snprintf(text, sizeof text, kModifiedProgramQuestion, static_cast<unsigned>(getPrgNumber(track)),
                  static_cast<unsigned>(track + 1));
    return editor->ShowMessageBox(text, kModifiedProgramTitle, EMsgBoxType::kYesNo) == EMsgBoxResult::kNo ? 1 : 2;
}

bool Velmora::confirmAllPrgsCommand(const char* title)
{
    return confirmPrgCommand(kAffectsAllTracks, title);
}

// --- Buttons -------------------------------------------------------------------

bool Velmora::buttonDown(int id, bool secondary)
{
    // A press that asked a question, stored a program or opened a file
    // dialog is not drawn pressed.
    bool dialog = false;
    // dialog is set by any question or dialog and turns the returned result false.
    bool result = true;
    const int mode = getVelmoraMode();
    // Program selection asks about the current track, or all of them when
    // programs are linked.
    const bool linked = GetParam(kLinkPrograms)->Bool() && !isLinkSuspended();
    const int selectionTrack = linked ? -1 : getCurrentTrack();
    auto proceed = [&](int track) {
        // proceed is false only after a No; a question with any answer marks dialog.
        const int answer = proceedOnModifiedProgram(track);
        dialog = dialog || answer != 0;
        return answer != 1;
    };

    if (id == kBtnDigit0 || (id >= kBtnDigit9 && id <= kBtnDigit1))
    {
        // The digit is the button's distance from kBtnStore's identifier; DIGIT 0 lies outside
        // that range.
        result = digitEntry(id == kBtnDigit0 ? 0 : kBtnStore - id, dialog);
    }
    else if (id >= kBtnTrack6 && id <= kBtnTrack1)
    {
        // TRACK 1 becomes index 0.
        result = trackButton(kBtnTrack1 - id);
    }
    else if (const int k = switchedVoiceParam(id); k >= 0)
    {
        // Toggles the switch's parameter on the current track.
        const int index = voiceParam(getCurrentTrack(), k);
        result = standardEnding(index, switched(index));
    }
    else
    {
        switch (id)
        {
        case kBtnStore:
            // A press toggles whether the next two-digit number stores a program. storeHeld lets a
            // digit pressed while STORE is down run a hidden function.
            storeArmed = !storeArmed;
            storeHeld = true;
            result = quietEnding();
            break;
        case kBtnDisplayPrg:
        case kBtnDisplayParam:
        case kBtnDisplayValue:
            // The display mode is the offset from the program display button, which itself gives
            // 0.
            displayMode.store(kBtnDisplayPrg - id);
            result = standardEnding();
            break;
        case kBtnSeqA:
        case kBtnSeqB:
            result = sequenceButton(id == kBtnSeqA ? kModeSequenceA : kModeSequenceB, secondary, dialog);
            break;
        case kBtnArpUpDown:
        case kBtnArpAssign:
        {
            // Either arpeggiator button leaves whichever arpeggiator mode is on.
            if (isArpeggiatorMode(mode))
            {
                setVelmoraMode(kModeNormal);
                result = standardEnding();
                break;
            }
            // Without standardEnding, no parameter is re-sent, and the message is cleared only
            // when the mode change succeeded.
            const bool ok = setVelmoraMode(id == kBtnArpUpDown ? kModeArpUpDown : kModeArpAssign);
            resetHeldButtons();
            firstDigit = -1;
            if (ok)
                showMessage("", kMessagePlain);
            displayDirty.store(true);
            break;
        }
        case kBtnStackA:
        case kBtnStackB:
        {
            const int stack = id == kBtnStackA ? kModeStackA : kModeStackB;
            // Asks about modified programs on any track first; a No leaves the mode unchanged.
            // Pressing the active stack's button returns to normal.
            if (proceed(-1))
                setVelmoraMode(mode == stack ? kModeNormal : stack);
            result = standardEnding();
            break;
        }
        case kBtnRecord: result = recordButton(); break;
        case kBtnClick:
            if (secondary)
            {
                // A secondary click holds CLICK, so the volume knob sets the click level instead
                // of the click being toggled.
                clickHeld = true;
                result = quietEnding();
                break;
            }
            clickOn.store(!clickOn.load());
            result = standardEnding();
            break;
        case kBtnPrgUp:
        case kBtnPrgDown:
            // Program numbers wrap: up from kLastProgram gives 0, and down from 0 gives
            // kLastProgram.
            if (proceed(selectionTrack))
            {
                const int track = getCurrentTrack();
                const int n = getPrgNumber(track);
                if (id == kBtnPrgUp)
                    setPrgLinked(track, n < kLastProgram ? n + 1 : 0);
                else
                    setPrgLinked(track, n > 0 ? n - 1 : kLastProgram);
            }
            result = standardEnding();
            break;
        case kBtnTrackUp:
        case kBtnTrackDown:
            // Track selection stops at the first and last track rather than wrapping.
            setTrack(id == kBtnTrackUp ? std::min(getCurrentTrack() + 1, kNumTracks - 1)
                                       : std::max(getCurrentTrack() - 1, 0));
            showPrgParams(getCurrentTrack());
            result = standardEnding();
            break;
        case kBtnLfoShapeTri:
        case kBtnLfoShapeRect:
            // Rectangle sets the current track's LFO shape to normalized 1, and triangle sets it
            // to 0.
            result = standardEnding(voiceParam(getCurrentTrack(), Voice::kLfoShape), id == kBtnLfoShapeRect ? 1.0 : 0.0);
            break;
        case kWheelToLfo:
        // These identifiers are themselves parameter indices and are toggled directly.
        case kSyncToHost: result = standardEnding(id, switched(id)); break;
        case kBtnResetTrackSettings:
            resetConfig();
            result = messageEnding(kTrackSettingsReset);
            break;
        case kBtnPresetNext:
        case kBtnPresetPrev:
        {
            const int p = GetCurrentPresetIdx();
            // Preset numbers wrap: next from 63 gives 0.
            if (id == kBtnPresetNext)
                changePreset(p < kLastPreset ? p + 1 : 0);
            else
                changePreset(p > 0 ? p - 1 : kLastPreset);
            result = standardEnding();
            break;
        }
        case kBtnBrowserInternal:
            browser.setMode(false);
            result = standardEnding();
            break;
        case kBtnBrowserFile:
            browser.chooseFile();
            standardEnding();
            // A file dialog follows, so the button is not drawn pressed.
            result = false;
            break;
        case kBtnRecordAllPrgs:
            browser.recordAllPrograms();
            standardEnding();
            result = false;
            break;
        case kBtnPrgSaveFile:
        case kBtnPrgSaveBank:
            runCommand(id == kBtnPrgSaveFile ? Prg::kSavePrg : Prg::kSavePrgBank);
            standardEnding();
            result = false;
            break;
        case kBtnRecordCurrentPrg:
            // Stores over the current track's program number, then releases the drawn buttons
            // without clearing the message.
            storeProgram(getPrgNumber(getCurrentTrack()));
            resetHeldButtons();
            firstDigit = -1;
            displayDirty.store(true);
            result = false;
            break;
        default: break;
        }
    }
    return result && !dialog;
}

bool Velmora::digitEntry(int digit, bool& dialog)
{
    // A digit pressed while STORE is held runs a hidden function and disarms STORE, so it never
    // stores a program.
    if (storeHeld)
    {
        storeHeld = false;
        storeArmed = false;
        switch (digit)
        {
        case kStoreIgnoreProgramChange:
            setIgnoreProgramChange(!isIgnoreProgramChange());
            saveConfig(kCmdIgnoreProgramChange);
            return messageEnding(isIgnoreProgramChange() ? kIgnoreProgramChanges : kPermitProgramChanges);
        case kStoreReceiveParameterCcs:
            setReceiveParameterCCs(!isReceiveParameterCCs());
            saveConfig(kCmdReceiveParameterCCs);
            return messageEnding(isReceiveParameterCCs() ? kReceiveParameterCcs : kIgnoreParameterCcs);
        case kStoreAutoTuning: return messageEnding(kNoAutoTuning);
        case kStoreInitProgram: initPrg(); return standardEnding();
        default: return standardEnding();
        }
    }
    // Digit entry from the value display selects a parameter instead.
    if (getDisplayMode() == kShowValue)
        setDisplayMode(kShowParameter);
    // The first digit only shows on the display; the second completes the number.
    if (firstDigit < 0)
    {
        firstDigit = digit;
        resetHeldButtons();
        showMessage("", kMessagePlain);
        displayDirty.store(true);
        return true;
    }

    // Digits 4 then 2 give 42.
    const int n = 10 * firstDigit + digit;
    if (getDisplayMode() == kShowParameter)
    {
        // Numbers past the last voice parameter are dropped.
        if (n <= kLastVoiceParam)
            setCurrentParam(n);
        return standardEnding();
    }

    const int mode = getVelmoraMode();
    // In a stack mode the number waits in pendingStackPrg until RECORD and a track button assign
    // it.
    if (isStack(mode))
    {
        showMessage(kPressTrackRecord, kMessagePrompt);
        pendingStackPrg = n;
        resetHeldButtons();
        firstDigit = -1;
        displayDirty.store(true);
        return true;
    }
    // While recording is on in a sequence mode, the number sets the program of every record-armed
    // track. With no track armed, nothing changes.
    if (isSequenceMode(mode) && isRecordOn())
    {
        bool any = false;
        for (int t = 0; t < kNumTracks; ++t)
            if (tracks[static_cast<std::size_t>(t)].recArmed)
            {
                setPrg(t, n);
                any = true;
            }
        return any ? messageEnding(kProgramChanged) : standardEnding();
    }
    // An armed STORE turns the number into the slot that the current program is stored to.
    if (storeArmed)
    {
        storeArmed = false;
        storeProgram(n);
        dialog = true; // a stored program: not drawn pressed
        return standardEnding();
    }
    // Otherwise the number selects a program. It first asks about a modified program on the
    // current track, or on any track when programs are linked; a No keeps the old program.
    const bool linked = GetParam(kLinkPrograms)->Bool() && !isLinkSuspended();
    const int answer = proceedOnModifiedProgram(linked ? -1 : getCurrentTrack());
    dialog = answer != 0;
    if (answer != 1)
        setPrgLinked(getCurrentTrack(), n);
    return standardEnding();
}

bool Velmora::sequenceButton(int sequenceMode, bool secondary, bool& dialog)
{
    // The secondary click opens the sequence's menu instead.
    if (secondary)
        return standardEnding();
    const int mode = getVelmoraMode();
    // During recording only this sequence's own button acts, and it stops the recording.
    if (isRecording())
    {
        if (mode == sequenceMode)
            seqStopRecording();
        return standardEnding();
    }
    // Every path below may change mode, so modified programs on any track are asked about first;
    // an answer of 1 means No.
    const int answer = proceedOnModifiedProgram(-1);
    dialog = answer != 0;
    const bool cancelled = answer == 1;
    if (isRecordOn())
    {
        if (!cancelled)
        {
            // The mode's change handling starts the first recording.
            setRecording(true);
            setVelmoraMode(sequenceMode);
        }
        return standardEnding();
    }
    // Either sequence button leaves either sequence mode.
    if (isSequenceMode(mode))
    {
        if (!cancelled)
            setVelmoraMode(kModeNormal);
        return standardEnding();
    }
    if (cancelled)
        return standardEnding();
    const bool ok = setVelmoraMode(sequenceMode);
    resetHeldButtons();
    firstDigit = -1;
    // A refusal leaves its own message.
    if (ok)
        showMessage("", kMessagePlain);
    displayDirty.store(true);
    return true;
}

bool Velmora::recordButton()
{
    // Record-on is toggled before any case, including the arpeggiator case. recordHeld lets track
    // buttons clear sequences while RECORD is down.
    const bool wasOn = isRecordOn();
    setRecordOn(!wasOn);
    recordHeld = true;
    const int mode = getVelmoraMode();
    // Turning record off during a recording stops it.
    if (wasOn && isRecording())
    {
        seqStopRecording();
        return quietEnding();
    }
    if (isSequenceMode(mode))
        return quietEnding(); // the overdub is prepared on release
    if (isArpeggiatorMode(mode))
    {
        // In an arpeggiator mode RECORD toggles the latch; unlatching also calls seqClearArp.
        const bool latch = !isArpLatched();
        seqSetArpLatched(latch);
        if (latch)
        {
            showMessage(kArpeggiatorLatched, kMessageSuccess);
        }
        else
        {
            seqClearArp();
            showMessage(kArpeggiatorUnlatched, kMessageSuccess);
        }
        firstDigit = -1;
        displayDirty.store(true);
        return true;
    }
    // With a stack program waiting from digit entry, the next track button assigns it.
    if (isRecordOn() && pendingStackPrg >= 0)
    {
        showMessage(kPressTrackButton, kMessagePrompt);
        firstDigit = -1;
        displayDirty.store(true);
        return true;
    }
    return quietEnding();
}

bool Velmora::trackButton(int t)
{
    // trackHeld lets the volume knob set this track's volume while the button is down.
    trackHeld[static_cast<std::size_t>(t)] = true;
    // RECORD held together with a track button in a sequence mode clears that track's sequence.
    if (recordHeld && isSequenceMode(getVelmoraMode()))
    {
        seqClearTrack(t);
        return standardEnding();
    }
    if (isRecording())
    {
        // While recording, an armed track goes to seqActivateTrack with false. An unarmed one
        // starts an overdub when one is prepared, and otherwise goes to seqActivateTrack with
        // true.
        if (tracks[static_cast<std::size_t>(t)].recArmed)
            seqActivateTrack(t, false);
        else if (getRecordState() == kRecordPrepareOverdub)
            seqStartOverdub(t);
        else
            seqActivateTrack(t, true);
        return standardEnding();
    }
    if (isRecordOn() && pendingStackPrg >= 0)
    {
        // Assigning the waiting stack program also turns record off and forgets the number.
        setRecordOn(false);
        recordHeld = false;
        setPrg(t, pendingStackPrg);
        pendingStackPrg = -1;
        return messageEnding(kStackProgramAssigned);
    }
    return quietEnding();
}

void Velmora::buttonUp(int id)
{
    if (id >= kBtnTrack6 && id <= kBtnTrack1)
    {
        trackHeld[static_cast<std::size_t>(kBtnTrack1 - id)] = false;
        return;
    }
    switch (id)
    {
    case kBtnStore: storeHeld = false; break;
    case kBtnClick: clickHeld = false; break;
    case kBtnRecord:
        recordHeld = false;
        // Releasing RECORD in a sequence mode with record on prepares the overdub that the press
        // deferred.
        if (isRecordOn() && isSequenceMode(getVelmoraMode()))
            seqPrepareOverdub();
        break;
    default: break;
    }
}

// --- Read-outs and knobs -----------------------------------------------------------

int Velmora::getCurrentValue() const
{
    return static_cast<int>(GetParam(voiceParam(getCurrentTrack(), currentParam))->Value());
}

bool Velmora::getLED(int id) const
{
    if (id >= kLedTrack6 && id <= kLedTrack1)
    {
        const TrackState& track = tracks[static_cast<std::size_t>(kLedTrack1 - id)];
        // A record-armed track's LED blinks; the others follow ledState.
        return track.recArmed ? isBlinkPhase() : track.ledState > 0;
    }
    const int mode = getVelmoraMode();
    switch (id)
    {
    case kLedRecord:
        // A prepared overdub makes RECORD blink. Otherwise it is lit for record-on or a latched
        // arpeggiator.
        if (getRecordState() == kRecordPrepareOverdub)
            return isBlinkPhase();
        return isRecordOn() || isArpLatched();
    case kLedClick: return clickOn.load();
    case kLedSeqA: return mode == kModeSequenceA;
    case kLedSeqB: return mode == kModeSequenceB;
    case kLedArpUpDown: return mode == kModeArpUpDown;
    case kLedArpAssign: return mode == kModeArpAssign;
    case kLedStackA: return mode == kModeStackA;
    case kLedStackB: return mode == kModeStackB;
    case kLedDisplayPrg: return getDisplayMode() == kShowProgram;
    case kLedDisplayParam: return getDisplayMode() == kShowParameter;
    case kLedDisplayValue: return getDisplayMode() == kShowValue;
    case kLedStore: return storeArmed;
    case kLedLfoShapeTri:
    case kLedLfoShapeRect:
    {
        // The rectangle LED is lit at a normalized shape of 0.5 or more, and the triangle LED
        // below that.
        const bool rectangle = GetParam(voiceParam(getCurrentTrack(), Voice::kLfoShape))->GetNormalized() >= 0.5;
        return rectangle == (id == kLedLfoShapeRect);
    }
    case kSyncToHost: return isSyncToHost();
    case kLedBrowserInternal: return !browser.isFileMode();
    case kLedBrowserFile: return browser.isFileMode();
    default: return false;
    }
}

int Velmora::getLEDDisplay() const
{
    if (firstDigit >= 0)
        return kBlankRightDigit + 16 * firstDigit;
    switch (getDisplayMode())
    {
    case kShowParameter: return twoDigits(currentParam);
    case kShowValue:
        // Extended: the value's two hexadecimal digits; else the modelled
        // instrument's range of it.
        if (isExtendedResolution())
            return getCurrentValue() & 0xFF;
        // For example, a value of 100 with a shift of 1 shows 50 as 0x50.
        return twoDigits(getCurrentValue() >> shift4Param[currentParam]);
    // A waiting stack program is shown in place of the track's program.
    default: return twoDigits(pendingStackPrg >= 0 ? pendingStackPrg : getPrgNumber(getCurrentTrack()));
    }
}

double Velmora::getKnob(int id) const
{
    // -1 tells the caller the knob has no position: this holds for every knob but the value knob,
    // and for the value knob in the program display.
    if (id != kKnobValue || getDisplayMode() == kShowProgram)
        return -1.0;
    return std::clamp(GetParam(voiceParam(getCurrentTrack(), currentParam))->GetNormalized(), 0.0, 1.0);
}

void Velmora::setCurrentValue(double position)
{
    if (getDisplayMode() == kShowProgram)
        return;
    // The knob edits the current parameter of the current track, clamped to 0..1.
    const int index = voiceParam(getCurrentTrack(), currentParam);
    setParamValue(index, GetParam(index)->FromNormalized(std::clamp(position, 0.0, 1.0)));
    displayDirty.store(true);
}

void Velmora::setKnob(int id, double position)
{
    if (id == kKnobValue)
    {
        setCurrentValue(position);
        return;
    }
    if (id != kKnobVolume)
        return;
    // A held track button takes priority: the first held track, counted from TRACK 1, gets its
    // volume set, on the editor's control too.
    const auto held = std::find(trackHeld.begin(), trackHeld.end(), true);
    if (held != trackHeld.end())
    {
        const int index = trackParam(static_cast<int>(held - trackHeld.begin()), kTrackVolume);
        if (IEditorDelegate* editor = GetEditorDelegate())
            editor->SetControlValue(index, position);
        setParamValue(index, GetParam(index)->FromNormalized(position));
        return;
    }
    // With CLICK held, the knob sets the click level and shows it as text from
    // setDisplayTextForDB. With neither held, the knob does nothing.
    if (clickHeld)
    {
        setClickLevel(position);
        std::string level;
        setDisplayTextForDB(position, level);
        char text[48];
        std::snprintf(text, sizeof text, kClickLevel, level.c_str());
        showMessage(text, kMessagePlain);
    }
}

void Velmora::setCurrentParam(int k)
{
    // Out-of-range indices leave the current parameter unchanged.
    if (k < 0 || k > kLastVoiceParam)
        return;
    currentParam = k;
    displayDirty.store(true);
}
