// The sequencer: a clock of sequence ticks, free-running at "Speed" or locked
// to the host's transport, that queues the events of the current sequence
// and the metronome clicks of each block; the operating modes; recording and
// overdub.

#include "instrument/velmora.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
constexpr double kDefaultTempo = 120.0;
constexpr double kSecondsPerMinute = 60.0;
// Host beats that jump back by more than this are a loop or a relocation.
constexpr double kJumpBackBeats = -0.5;
// "last host beat" after a start: far from any beat the host may report.
constexpr double kFarBeforeStart = -1000000.0;
// Tolerance for host positions: a tick less than half a sample before the block start still counts
// as inside the block.
constexpr double kHalfSample = 0.5;
constexpr std::uint8_t kClickNote = 60;
constexpr std::uint8_t kClickVelocity = 100;

// Relies on the mode order: every mode from kModeSequenceA through kModeArpAssign runs the
// sequencer.
bool isPlayingMode(int mode)
{
    return mode >= Velmora::kModeSequenceA && mode <= Velmora::kModeArpAssign;
}
} // namespace

// The length of each sync rate in quarter notes, in the same order as the labels in syncRate. For
// example, "1/4T" is 2/3 and "1/16." is 0.375.
const double Velmora::ppqScaler[kNumSyncRates] = { 4.0,       3.0,   2.0,   1.0,       0.75,  2.0 / 3.0, 0.5,
                                                   0.375,     1.0 / 3.0, 0.25, 0.1875, 1.0 / 6.0, 0.125, 0.0625 };
const char* const Velmora::syncRate[kNumSyncRates] = { "1/1",  "1/2.", "1/2",  "1/4", "1/8.",  "1/4T", "1/8",
                                                       "1/16.", "1/8T", "1/16", "1/32.", "1/16T", "1/32", "1/64" };

// Rounds to thousandths of a beat per minute, so that 120.0004 and 120.0 count as the same tempo
// and host jitter does not realign the clock.
double roundTempo(double bpm)
{
    return std::round(bpm * 1000.0) * 0.001;
}

// --- Clock -------------------------------------------------------------------

int Velmora::resolutionOf(const Sequence& sequence) const
{
    // Another thread may be swapping the sequence in.
    const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
    const int r = sequence.getResolution();
    // A resolution below 1 falls back to the default, which keeps clock periods finite.
    return r < 1 ? Sequence::kDefaultResolution : r;
}

// Stack and normal modes have no sequence, so the sequencer stays idle in them.
Sequence* Velmora::sequenceOfMode()
{
    switch (getVelmoraMode())
    {
    case kModeSequenceA: return &sequenceA;
    case kModeSequenceB: return &sequenceB;
    case kModeArpUpDown:
    case kModeArpAssign: return &arpSequence;
    default: return nullptr;
    }
}

void Velmora::selectSequenceOfMode()
{
    currentSequence = sequenceOfMode();
    // Far-off values for the last tick time and block end keep the double-tick check in
    // setupClockFromHost from firing in the first block of a pass.
    lastTickTime = kFarBeforeStart;
    clockBlockEnd = kFarBeforeStart;
    eventIndex = 0;
    lateIndex = -1;
    tickPosition = 0;
    beatCountdown = 0;
    passStarting = true;
}

// In free-running mode the period in samples is rate·60/(r·speed). For example, 48000 Hz, r = 96
// and speed 120 give 250 samples per tick. In sync mode, r ticks span one sync-rate unit at the
// host's tempo.
void Velmora::seqSetClockPeriod()
{
    if (currentSequence == nullptr)
        return;
    const double r = resolutionOf(*currentSequence);
    const double rate = GetSampleRate();
    if (!isSyncToHost())
    {
        clockPeriod = rate * kSecondsPerMinute / (r * getSpeed());
        // The tick grid follows the new period around the present position.
        nextTickTime = blockStart > 0.0 ? std::round(blockStart / clockPeriod) * clockPeriod : 0.0;
        return;
    }
    // A tempo of zero or below falls back to 120.
    if (hostTempo <= 0.0)
        hostTempo = kDefaultTempo;
    const double n = std::clamp(GetParam(kSpeed)->GetNormalized(), 0.0, 1.0);
    // Speed, normalised, picks one of the sync rates. For example, 0.5 gives lround(13 × 0.5) = 7,
    // which is "1/16." and scales the period by 0.375.
    const int i = static_cast<int>(std::lround((kNumSyncRates - 1) * n));
    clockPeriod = rate * kSecondsPerMinute / (r * hostTempo) * ppqScaler[i];
}

void Velmora::setupClockFromHost()
{
    if (currentSequence == nullptr)
        return;
    const ITimeInfo& time = GetTimeInfo();
    // For example, a loop from beat 16 back to beat 0 counts as a jump, while the host reporting
    // the same beat again does not.
    const bool jumpedBack = time.mPPQPos - lastHostBeat < kJumpBackBeats;
    bool realign = jumpedBack;
    const double tempo = roundTempo(time.mTempo);
    if (tempo != hostTempo)
    {
        hostTempo = tempo;
        seqSetClockPeriod();
        realign = true;
    }
    // The sequencer stops only on the edge from playing to stopped, not in every stopped block.
    if (!time.mTransportIsRunning)
    {
        if (hostPlaying)
        {
            hostPlaying = false;
            seqRun(false);
        }
        return;
    }
    // On the edge to playing, the sequence is selected again and the last beat is moved far away,
    // so that the first running block is never skipped as a repeat.
    if (!hostPlaying)
    {
        hostPlaying = true;
        blockStart = time.mSamplePos;
        lastHostBeat = kFarBeforeStart;
        selectSequenceOfMode();
        seqSetClockPeriod();
        if (currentSequence == nullptr)
            return;
    }
    // A block with the same host beat as the last one keeps the running tick grid.
    if (time.mPPQPos == lastHostBeat)
        return;
    blockStart = time.mSamplePos;
    // After a jump back the pass restarts from tick 0, with a fresh beat count and recording
    // origin.
    if (jumpedBack)
    {
        eventIndex = 0;
        lateIndex = -1;
        tickPosition = 0;
        beatCountdown = 0;
        passStarting = true;
    }

    const double p = time.mSamplePos;
    // Hosts' positions carry rounding errors: a tick on the block's start may
    // come out a hair before it, and then plays at the start.
    auto firstTickFrom = [&](double gridTick) {
        while (gridTick < p - kHalfSample)
            gridTick += clockPeriod;
        return gridTick;
    };
    // At the start of the host timeline the first tick falls on sample 0.
    if (p <= 0.0)
    {
        nextTickTime = 0.0;
    }
    else if (realign)
    {
        // Snaps to the nearest multiple of the period. For example, p = 1100 and a period of 250
        // give 1000, which is more than half a sample before p, so the tick moves to 1250.
        nextTickTime = firstTickFrom(std::round(p / clockPeriod) * clockPeriod);
    }
    else
    {
        // The phase follows the host's beat grid in every block. The grid is
        // one of sequence ticks, which the sync rate stretches against the
        // host's quarter notes.
        const double n = std::clamp(GetParam(kSpeed)->GetNormalized(), 0.0, 1.0);
        const double scaler = ppqScaler[std::lround((kNumSyncRates - 1) * n)];
        const double x = resolutionOf(*currentSequence) * time.mPPQPos / scaler;
        // For example, r = 96, beat 1.0026 and scaler 1 give x = 96.25. Round(x) − x is −0.25, so
        // the tick is set at p − 0.25 periods, and firstTickFrom moves it to p + 0.75 periods.
        nextTickTime = firstTickFrom(p + (std::round(x) - x) * clockPeriod);
    }
    // The last block may have played that tick at its very end, where the
    // host's position rounded the other way: it plays once.
    if (p == clockBlockEnd && nextTickTime - lastTickTime < kHalfSample)
        nextTickTime += clockPeriod;
    // Only a block that reaches this point updates the last beat. A stopped transport keeps the
    // beat from before the stop.
    lastHostBeat = time.mPPQPos;
}

int Velmora::tickQueueOffset() const
{
    // The queue counts from the current control tick's start, as for MIDI
    // input at the block's start.
    return std::max(0, static_cast<int>(std::lround(nextTickTime - blockStart))) + tickElapsed()
         - (samplesToNextTick > 0 ? samplesPerTick : 0);
}

// When the queue is full the event is lost and only counted in droppedEvents. It is not retried.
void Velmora::emitSequenceEvent(const IMidiMsg& msg)
{
    EventMsg event;
    event.offset = tickQueueOffset();
    event.status = msg.mStatus;
    event.data1 = msg.mData1;
    event.data2 = msg.mData2;
    event.fromSequencer = true;
    if (!eventQueue.Add(event))
        droppedEvents.fetch_add(1, std::memory_order_relaxed);
}

void Velmora::wrapSequence()
{
    // Events the pass left behind (beyond the end, or after a rebuilt
    // array) still sound, or end, once.
    const Sequence& s = *currentSequence;
    while (lateIndex >= 0 && lateIndex < s.size())
    {
        if (s.at(lateIndex).mOffset >= s.getLength())
            emitSequenceEvent(s.at(lateIndex));
        ++lateIndex;
    }
    // The recording time counts from the wrap, which lies this far into
    // the block the control ticks are about to run through.
    recordingTime = -static_cast<int>(std::lround(nextTickTime - blockStart));
    // The next pass starts from the first event and tick 0. lateIndex is recomputed at the next
    // tick.
    eventIndex = 0;
    tickPosition = 0;
    lateIndex = -1;
}

void Velmora::seqUpdate(int frames)
{
    bool stopAtWrap = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
        const bool playing = isPlayingMode(getVelmoraMode());
        // Leaving a playing mode stops the sequencer in the next block.
        if (currentSequence != nullptr && !playing)
        {
            seqRun(false);
            return;
        }
        if (currentSequence == nullptr)
        {
            if (!playing)
                return;
            seqRun(true);
            // The mode is read again there and may have left playing since.
            if (currentSequence == nullptr)
                return;
        }
        const double blockEnd = blockStart + frames;
        // The negated comparison also rejects a NaN period.
        if (blockEnd < 0.0 || !(clockPeriod > 0.0))
            return;
        // Missed ticks are skipped, not played late; one less than half a
        // sample early plays at the start.
        if (nextTickTime < blockStart - kHalfSample)
            nextTickTime += std::ceil((blockStart - kHalfSample - nextTickTime) / clockPeriod) * clockPeriod;
        clockBlockEnd = blockEnd;
        if (passStarting)
        {
            // Positions of a pass count from its first tick.
            recordingTime = -static_cast<int>(std::lround(nextTickTime - blockStart));
            passStarting = false;
        }

        const Sequence& s = *currentSequence;
        const int r = resolutionOf(s);
        while (nextTickTime < blockEnd)
        {
            const int length = s.getLength();
            if (length > 0)
            {
                // Reaching the length wraps before the tick plays, so tick 0 of the new pass is
                // played in this same step.
                if (tickPosition >= length)
                {
                    wrapSequence();
                    // An armed overdub waits for the wrap, a started overdub becomes a running
                    // one, and a running overdub stops at the end of its pass. The stop runs after
                    // the sequence lock is released.
                    switch (recordState.load())
                    {
                    case kRecordOverdubArmed: recordState.store(kRecordOverdubArmedAfterWrap); break;
                    case kRecordOverdubStarted: recordState.store(kRecordOverdubbing); break;
                    case kRecordOverdubbing: stopAtWrap = true; break;
                    default: break;
                    }
                }
                // The late part is found once per pass: it is the index of the first event at or
                // beyond the length.
                if (lateIndex < 0)
                {
                    // Events at or beyond the end follow the array's time-ordered part.
                    lateIndex = 0;
                    while (lateIndex < s.size() && s.at(lateIndex).mOffset < length)
                        ++lateIndex;
                }
                // What the last pass left beyond its end, then this tick's events.
                while (lateIndex < s.size() && s.at(lateIndex).mOffset >= length
                       && s.at(lateIndex).mOffset - length <= tickPosition)
                    emitSequenceEvent(s.at(lateIndex++));
                // An event behind the position (the array changed under
                // the transport) waits for the next pass.
                while (eventIndex < s.size() && s.at(eventIndex).mOffset < tickPosition)
                    ++eventIndex;
                while (eventIndex < s.size() && s.at(eventIndex).mOffset == tickPosition)
                    emitSequenceEvent(s.at(eventIndex++));
                ++tickPosition;
            }
            // The check uses the count before the decrement, so the first tick clicks. With r = 4
            // the clicks then fall on ticks 1, 5, 9 and so on, one per r ticks.
            if (beatCountdown-- <= 1)
            {
                if (clickOn.load(std::memory_order_relaxed))
                {
                    EventMsg click;
                    click.offset = tickQueueOffset();
                    click.status = 0x90;
                    click.data1 = kClickNote;
                    click.data2 = kClickVelocity;
                    click.click = true;
                    // A click that does not fit in the queue is lost without being counted.
                    eventQueue.Add(click);
                }
                beatCountdown = r;
            }
            lastTickTime = nextTickTime;
            nextTickTime += clockPeriod;
        }
    }
    if (stopAtWrap)
        doStopRecording();
}

void Velmora::seqRun(bool run)
{
    if (run)
    {
        selectSequenceOfMode();
        if (!isSyncToHost())
            nextTickTime = blockStart;
        seqSetClockPeriod();
        return;
    }
    currentSequence = nullptr;
    // Stopping ends the notes only of tracks playing the sequence. Live tracks keep sounding.
    for (int t = 0; t < kNumTracks; ++t)
        if (tracks[static_cast<std::size_t>(t)].seqActive)
            allNotesOffForTrack(t);
}

// --- Routing -------------------------------------------------------------------

void Velmora::seqSetupForPlayback(Sequence* sequence)
{
    if (sequence == nullptr)
        return;
    if (sequence == &arpSequence)
    {
        arpRouted.store(true);
    }
    else
    {
        // Channel use is read under the lock and the track flags are set after it is released.
        // Tracks that do not use the sequence keep the flag they had.
        std::array<bool, kNumTracks> used {};
        {
            const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
            for (int t = 0; t < kNumTracks; ++t)
                used[static_cast<std::size_t>(t)] = sequence->isChannelUsed(t);
        }
        for (int t = 0; t < kNumTracks; ++t)
            if (used[static_cast<std::size_t>(t)])
                tracks[static_cast<std::size_t>(t)].seqActive = true;
    }
    request(kRequestRouting);
    displayDirty.store(true);
}

void Velmora::seqRestoreAfterPlayback()
{
    // Which flags are cleared depends on the mode at the time of the call: arpeggiator modes clear
    // only the arpeggiator routing.
    if (isArpMode())
        arpRouted.store(false);
    else
        for (auto& track : tracks)
            track.seqActive = false;
    request(kRequestRouting);
    displayDirty.store(true);
}

void Velmora::applyRouting()
{
    for (int t = 0; t < kNumTracks; ++t)
    {
        const TrackState& track = tracks[static_cast<std::size_t>(t)];
        const int setting = static_cast<int>(GetParam(trackParam(t, kTrackChannel))->Value());
        // A track playing the sequence listens on its own index, an armed track on all channels,
        // and the last track takes the arpeggiator channel unless its setting is off. Otherwise
        // the track keeps its set channel.
        int channel = setting;
        if (track.seqActive)
            channel = t;
        else if (track.recArmed)
            channel = kChannelAll;
        else if (t == kNumTracks - 1 && arpRouted.load() && setting != kChannelOff)
            channel = kArpChannel;
        setTrackChannel(t, channel);
    }
}

// --- Requests --------------------------------------------------------------------

void Velmora::request(unsigned what)
{
    // The bits add up until seqApplyRequests runs. From the audio thread that happens at once.
    requests.fetch_or(what);
    if (onAudioThread())
        seqApplyRequests();
}

void Velmora::seqApplyRequests()
{
    // Read before exchanging: nothing is requested in most blocks.
    if (requests.load(std::memory_order_relaxed) == 0)
        return;
    // The exchange takes every pending bit at the same moment. A request made later stays pending
    // for the next call.
    const unsigned what = requests.exchange(0);
    // The steps run in a fixed order, and routing comes last so that it sees the flags the earlier
    // steps changed.
    if (what & kRequestAllNotesOff)
        allNotesOff();
    if (what & kRequestClearArp)
        doClearArp();
    if (what & kRequestRewind)
        eventIndex = 0;
    if (what & kRequestStop)
        doStopRecording();
    if (what & kRequestClearTrack)
    {
        // Bit t of the cleared mask marks track t.
        const unsigned cleared = requestedClearTracks.exchange(0);
        for (int t = 0; t < kNumTracks; ++t)
            if (cleared & (1u << t))
                doClearTrack(t);
    }
    if (what & kRequestInitialRecording)
        doStartInitialRecording();
    if (what & kRequestStartOverdub)
        doStartOverdub(requestedOverdubTrack.load());
    if (what & kRequestActivate)
    {
        // Bit t marks a change for track t, and bit 8+t says whether the track is turned on.
        const unsigned changes = requestedActivations.exchange(0);
        for (int t = 0; t < kNumTracks; ++t)
            if (changes & (1u << t))
                doActivateTrack(t, (changes & (1u << (8 + t))) != 0);
    }
    if (what & kRequestRouting)
        applyRouting();
}

void Velmora::seqClearArp()
{
    // Unlatched at once; the rest is the audio thread's, now or at its next block.
    arpLatched.store(false);
    request(kRequestClearArp);
}

// --- Operating modes ---------------------------------------------------------------

namespace
{
const char* const kSequenceEmpty = "Sequence %c: empty.";
const char* const kSelectArpTrack = "Select a track for channel 6!";

// The empty-sequence message for A and B, formatted once: the audio thread
// may raise it (a restored song) and hands the text on to the idle call.
const char* sequenceEmptyText(bool sequenceB)
{
    struct Texts
    {
        char a[32];
        char b[32];
        Texts()
        {
            std::snprintf(a, sizeof a, kSequenceEmpty, 'A');
            std::snprintf(b, sizeof b, kSequenceEmpty, 'B');
        }
    };
    // A function-local static is built once, and C++ makes its first construction thread-safe.
    static const Texts texts;
    return sequenceB ? texts.b : texts.a;
}
} // namespace

void Velmora::setDisplayMode(int mode)
{
    displayMode.store(mode);
    displayDirty.store(true);
}

bool Velmora::setVelmoraMode(int m)
{
    // A mode out of range falls back to normal.
    if (m < kModeNormal || m >= kNumModes)
        m = kModeNormal;
    const int old = getVelmoraMode();
    // Asking for the current mode changes nothing and reports success.
    if (m == old)
        return true;
    request(kRequestRewind);
    seqClearArp();
    displayDirty.store(true);
    const bool oldPlaying = old >= kModeSequenceA && old <= kModeArpAssign;

    switch (m)
    {
    case kModeSequenceA:
    case kModeSequenceB:
    {
        // A running mode stops first; the next press starts the sequence.
        if (old != kModeNormal)
            return setVelmoraMode(kModeNormal);
        if (isRecording())
            break; // the "Mode" change starts the first recording
        Sequence& s = m == kModeSequenceA ? sequenceA : sequenceB;
        bool empty = true;
        {
            const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
            empty = s.isEmpty();
        }
        if (empty)
        {
            showMessage(sequenceEmptyText(m == kModeSequenceB), kMessagePrompt);
            // The mode stays as it was, even though a rewind and an arpeggiator clear were already
            // requested above.
            return false;
        }
        seqSetupForPlayback(&s);
        request(kRequestAllNotesOff);
        const int base = m == kModeSequenceA ? kSeqAPrg : kSeqBPrg;
        for (int t = 0; t < kNumTracks; ++t)
            if (tracks[static_cast<std::size_t>(t)].seqActive && !isRestoring())
                loadParamsFromPrg(t, static_cast<int>(GetParam(base + t)->Value()));
        break;
    }
    case kModeArpUpDown:
    case kModeArpAssign:
    {
        // Entering an arpeggiator mode from a sequence or stack mode goes to normal first.
        if (old != kModeArpUpDown && old != kModeArpAssign && old != kModeNormal)
            return setVelmoraMode(kModeNormal);
        const bool trackSixOff = tracks[kNumTracks - 1].channel.load() == kChannelOff;
        bool otherOnSix = false;
        for (int t = 0; t < kNumTracks - 1; ++t)
            otherOnSix = otherOnSix || tracks[static_cast<std::size_t>(t)].channel.load() == kArpChannel;
        // The arpeggiator needs the last track not to be off, or else another track set to the
        // arpeggiator channel.
        if (trackSixOff && !otherOnSix)
        {
            showMessage(kSelectArpTrack, kMessageAlert);
            return false;
        }
        seqSetupForPlayback(&arpSequence);
        break;
    }
    case kModeStackA:
    case kModeStackB:
    {
        // During a restore the program loads are skipped, while the routing is still restored.
        if (!isRestoring())
        {
            // Each track plays its own stack program.
            setParamValue(kLinkPrograms, 0);
            const int base = m == kModeStackA ? kStackAPrg : kStackBPrg;
            for (int t = 0; t < kNumTracks; ++t)
                loadParamsFromPrg(t, static_cast<int>(GetParam(base + t)->Value()));
        }
        if (oldPlaying)
            seqRestoreAfterPlayback();
        break;
    }
    default:
    {
        request(kRequestAllNotesOff);
        if (isRecording())
        {
            seqStopRecording();
        }
        else if (!isRestoring())
        {
            if (old == kModeStackA || old == kModeStackB)
                setParamValue(kLinkPrograms, 1);
            if (old != kModeArpUpDown && old != kModeArpAssign)
            {
                // If linking is already suspended when the loop starts, no track is reloaded. Each
                // pass suspends linking around its own parameter write and load.
                for (int t = 0; t < kNumTracks && !isLinkSuspended(); ++t)
                {
                    setLinkSuspended(true);
                    const int n = static_cast<int>(GetParam(kTrackPrg + t)->Value());
                    // Writes the value the parameter already holds, so the track's program
                    // parameter is applied again.
                    setParamValue(kTrackPrg + t, n);
                    loadParamsFromPrg(t, n);
                    refreshBrowser();
                    displayDirty.store(true);
                    setLinkSuspended(false);
                }
            }
        }
        if (oldPlaying)
            seqRestoreAfterPlayback();
        break;
    }
    }

    // The mode is stored only after the branches have run, so every call above still sees the old
    // mode.
    velmoraMode.store(m);
    setParamValue(kMode, m);
    return true;
}

// --- Recording ---------------------------------------------------------------------

namespace
{
const char* const kWaitingForFirstNote = "Waiting for first note...";
const char* const kRecordingStarted = "Recording started...";
const char* const kStartOverdubbing = "Start overdubbing...";
const char* const kRecordingStopped = "Recording stopped.";
const char* const kPrepareForOverdub = "Prepare for overdub...";
const char* const kTrackCleared = "Track cleared.";
// The sequence program value meaning "play the track's own program".
constexpr int kOwnProgram = 100;

bool isSequenceMode(int mode)
{
    return mode == Velmora::kModeSequenceA || mode == Velmora::kModeSequenceB;
}
} // namespace

// Restores the suspension state found on entry instead of clearing it, so a caller that had
// already suspended linking keeps it suspended.
void Velmora::loadOwnProgram(int track)
{
    const bool wasSuspended = isLinkSuspended();
    setLinkSuspended(true);
    loadParamsFromPrg(track, static_cast<int>(GetParam(kTrackPrg + track)->Value()));
    setLinkSuspended(wasSuspended);
}

void Velmora::loadSequenceProgram(int track)
{
    const bool wasSuspended = isLinkSuspended();
    setLinkSuspended(true);
    const int base = getVelmoraMode() == kModeSequenceB ? kSeqBPrg : kSeqAPrg;
    const int p = static_cast<int>(GetParam(base + track)->Value());
    // The own program is chosen through setPrg, which does nothing when the track already reports
    // that number.
    if (p == kOwnProgram)
        setPrg(track, static_cast<int>(GetParam(kTrackPrg + track)->Value()));
    else
        loadParamsFromPrg(track, p);
    setLinkSuspended(wasSuspended);
}

// The state is set at once for the UI, and the clearing and arming run on the audio thread through
// the request.
void Velmora::seqStartInitialRecording()
{
    if (!isSequenceMode(getVelmoraMode()))
        return;
    recordState.store(kRecordWaitingForFirstNote);
    recording.store(true);
    blinkRequest.store(false);
    request(kRequestInitialRecording);
}

void Velmora::doStartInitialRecording()
{
    const int mode = getVelmoraMode();
    if (!isSequenceMode(mode))
        return;
    for (auto& track : tracks)
        track.recArmed = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
        currentSequence = mode == kModeSequenceA ? &sequenceA : &sequenceB;
        currentSequence->clear();
        currentSequence->setResolution(Sequence::kDefaultResolution);
        // The tempo stored with the sequence comes from the host in sync mode and from Speed
        // otherwise, with 120 as the fallback.
        const double tempo = isSyncToHost() ? hostTempo : getSpeed();
        currentSequence->setTempo(tempo > 0.0 ? tempo : kDefaultTempo);
        eventIndex = 0;
        lateIndex = -1;
        tickPosition = 0;
    }
    seqSetClockPeriod();
    // Track 1 records whatever channel the keyboard sends.
    tracks[0].recArmed = true;
    applyRouting();
    loadSequenceProgram(0);
    recordingTime = 0;
    recordState.store(kRecordWaitingForFirstNote);
    recording.store(true);
    blinkRequest.store(false);
    showMessage(kWaitingForFirstNote, kMessagePrompt);
}

void Velmora::recordEvent(IMidiMsg& event)
{
    // Sequence lock held. Full room: the event is dropped; a note it leaves
    // open is closed when the recording stops.
    Sequence& s = *currentSequence;
    // The last kCloseRoom places stay free whatever is recorded.
    if (s.size() >= s.capacity() - kCloseRoom)
    {
        droppedRecordEvents.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    s.insert(event);
    // The events before it keep their places for the transport: it was
    // heard live, so playback goes on with the event it was going to play.
    int position = 0;
    // Position ends as the index of the last event whose offset is at or before the new event's.
    while (position < s.size() && s.at(position).mOffset <= event.mOffset)
        ++position;
    --position;
    // For example, if eventIndex is 5 and the new event lands at 3, eventIndex becomes 6 and the
    // same next event still plays.
    if (position < eventIndex || (position == eventIndex && event.mOffset < tickPosition))
        ++eventIndex;
    if (lateIndex >= 0 && position <= lateIndex)
        ++lateIndex;
    blinkRequest.store(true);
}

void Velmora::seqRecord(const VoiceData& voice)
{
    // Only armed tracks record. A track index beyond the last track is ignored.
    if (voice.track >= kNumTracks || !tracks[voice.track].recArmed)
        return;
    IMidiMsg event;
    // The track becomes the MIDI channel. For example, track 2 with velocity 0 gives status 0x82.
    event.mStatus = static_cast<std::uint8_t>((voice.velocity > 0 ? 0x90 : 0x80) + voice.track);
    event.mData1 = static_cast<std::uint8_t>(voice.note);
    event.mData2 = static_cast<std::uint8_t>(voice.velocity & 0xFF);
    event.mOffset = 0;

    const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
    if (!recording.load() || currentSequence == nullptr)
        return;
    switch (recordState.load())
    {
    // The first note ends the wait and is recorded at tick 0 below, because the sequence is still
    // empty.
    case kRecordWaitingForFirstNote: recordState.store(kRecordNormal); break;
    // While an overdub is being prepared, notes are played and not recorded.
    case kRecordPrepareOverdub: return;
    case kRecordOverdubArmed:
        // The first note of an overdub starts the sequence, wherever it is.
        recordEvent(event);
        recordState.store(kRecordOverdubStarted);
        return;
    // The overdub starts with its first note after the wrap and is recorded in place.
    case kRecordOverdubArmedAfterWrap:
        recordState.store(kRecordOverdubbing);
        showMessage(kStartOverdubbing, kMessageAlert);
        break;
    default: break;
    }
    if (currentSequence->isEmpty())
    {
        // The first event of a recording fixes the time origin at zero.
        recordingTime = 0;
        showMessage(kRecordingStarted, kMessageAlert);
    }
    else if (clockPeriod > 0.0)
    {
        // Before the wrap that the block start already counted: the end of
        // the pass.
        int time = static_cast<int>(std::floor(recordingTime / clockPeriod));
        // A negative time counts back from the end of the pass. For example, −3 with length 384
        // gives 381.
        if (time < 0)
            time = std::max(0, currentSequence->getLength() + time);
        event.mOffset = time;
    }
    recordEvent(event);
}

// Takes a snapshot of each voice, plays the event, and then reports the voices of armed tracks
// that are not playing the sequence, starts first and then releases.
void Velmora::recordPlayedVoices(const EventMsg& event)
{
    // Which voices of armed tracks this live event started or released.
    std::array<bool, kNumVoices> wasOpen {};
    std::array<int, kNumVoices> oldNote {};
    std::array<int, kNumVoices> oldOrder {};
    for (int v = 0; v < kNumVoices; ++v)
    {
        const Voice& voice = voices[static_cast<std::size_t>(v)];
        wasOpen[static_cast<std::size_t>(v)] = voice.isGateOpen();
        oldNote[static_cast<std::size_t>(v)] = voice.getNote();
        oldOrder[static_cast<std::size_t>(v)] = voice.getOrder();
    }
    // Voices started by this event get orders from this value up to, but not including,
    // noteOnCounter.
    const int firstStarted = noteOnCounter;
    performEvent(event);

    auto reportable = [this](const Voice& voice) {
        const TrackState& track = tracks[static_cast<std::size_t>(voice.getTrack())];
        return track.recArmed && !track.seqActive;
    };
    const bool noteOn = (event.status >> 4) == 0x9 && event.data2 > 0;
    // A voice started now has an order from this event; a voice's very first
    // start may repeat the order it was built with.
    auto started = [&](int v) {
        const Voice& voice = voices[static_cast<std::size_t>(v)];
        const auto i = static_cast<std::size_t>(v);
        return voice.getOrder() >= firstStarted && voice.getOrder() < noteOnCounter
            && (voice.getOrder() != oldOrder[i] || (voice.isGateOpen() && !wasOpen[i]));
    };
    for (int v = 0; v < kNumVoices; ++v)
    {
        const Voice& voice = voices[static_cast<std::size_t>(v)];
        if (started(v) && reportable(voice))
        {
            int velocity = noteOn ? event.data2 : 0;
            int lowest = 0;
            if (!noteOn)
                getLowestPressedKey(event.status & 0x0F, lowest, velocity);
            seqRecord(VoiceData { static_cast<std::uint8_t>(voice.getTrack()), voice.getNote(), velocity, 0, false });
        }
    }
    for (int v = 0; v < kNumVoices; ++v)
    {
        const Voice& voice = voices[static_cast<std::size_t>(v)];
        // A voice that closed and was not started again reports a note-off with the note it held
        // before the event.
        if (wasOpen[static_cast<std::size_t>(v)] && !voice.isGateOpen() && !started(v) && reportable(voice))
            seqRecord(VoiceData { static_cast<std::uint8_t>(voice.getTrack()), oldNote[static_cast<std::size_t>(v)], 0, 0,
                                  false });
    }
}

// Clears the flags at once for any thread. The sequence is closed on the audio thread through
// kRequestStop.
void Velmora::seqStopRecording()
{
    recordOn.store(false);
    recording.store(false);
    recordState.store(kRecordNormal);
    request(kRequestStop);
}

void Velmora::doStopRecording()
{
    recordOn.store(false);
    recording.store(false);
    recordState.store(kRecordNormal);
    Sequence* s = currentSequence;
    // The mode may have left the sequence meanwhile: its tracks then stay
    // with their own programs and channels.
    const bool stillPlaying = s != nullptr && isSequenceMode(getVelmoraMode());
    bool empty = true;
    std::array<bool, kNumTracks> used {};
    {
        const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
        if (s != nullptr)
        {
            // Only a first recording has no length yet. For example, 96100 samples at a period of
            // 250 with r = 96 gives 4.004 beats, so the length becomes 4 × 96 = 384 ticks.
            if (!s->isEmpty() && s->getLength() == 0)
            {
                // A first recording: the recorded time to the nearest beat.
                const int r = resolutionOf(*s);
                const double beats = clockPeriod > 0.0 ? recordingTime / (clockPeriod * r) : 0.0;
                s->setLength(static_cast<std::int32_t>(std::lround(beats)) * r);
                eventIndex = 0;
                lateIndex = -1;
                tickPosition = 0;
                beatCountdown = 0;
                // In free-running mode the new first pass starts at this block. A synced clock
                // keeps following the host.
                if (!isSyncToHost())
                    nextTickTime = blockStart;
            }
            s->finalize();
            empty = s->isEmpty();
            for (int t = 0; t < kNumTracks; ++t)
                used[static_cast<std::size_t>(t)] = stillPlaying && s->isChannelUsed(t);
        }
    }
    for (int t = 0; t < kNumTracks; ++t)
    {
        TrackState& track = tracks[static_cast<std::size_t>(t)];
        track.recArmed = false;
        // Only tracks whose channel the sequence uses keep playing it. Every other track goes back
        // to its own program.
        track.seqActive = used[static_cast<std::size_t>(t)];
        if (track.seqActive)
        {
            allNotesOffForTrack(t);
        }
        else
        {
            loadOwnProgram(t);
        }
    }
    applyRouting();
    // A recording that left the sequence empty ends the mode.
    if (s != nullptr && empty)
    {
        setVelmoraMode(kModeNormal);
    }
    else if (s != nullptr)
    {
        if (stillPlaying)
            seqSetupForPlayback(s);
        showMessage(kRecordingStopped, kMessageSuccess);
    }
    blinkRequest.store(false);
}

// No request is made: the overdub waits in this state until seqStartOverdub arms a track.
void Velmora::seqPrepareOverdub()
{
    recording.store(true);
    recordState.store(kRecordPrepareOverdub);
    blinkRequest.store(true);
    showMessage(kPrepareForOverdub, kMessagePrompt);
}

void Velmora::seqStartOverdub(int track)
{
    if (track < 0 || track >= kNumTracks)
        return;
    recordState.store(kRecordOverdubArmed);
    requestedOverdubTrack.store(track);
    request(kRequestStartOverdub);
}

void Velmora::doStartOverdub(int track)
{
    // Without a running sequence nothing is armed, and only the prompt is shown.
    if (currentSequence != nullptr)
    {
        tracks[static_cast<std::size_t>(track)].recArmed = true;
        applyRouting();
        loadSequenceProgram(track);
    }
    blinkRequest.store(true);
    showMessage(kWaitingForFirstNote, kMessagePrompt);
}

void Velmora::seqActivateTrack(int track, bool on)
{
    if (track < 0 || track >= kNumTracks)
        return;
    unsigned change = 1u << track;
    if (on)
        change |= 1u << (8 + track);
    // The on bit is cleared before it is set again, so the latest call wins. For example, "on" and
    // then "off" before the next block leaves track t off.
    requestedActivations.fetch_and(~(1u << (8 + track)));
    requestedActivations.fetch_or(change);
    request(kRequestActivate);
}

void Velmora::doActivateTrack(int track, bool on)
{
    if (currentSequence == nullptr)
        return;
    TrackState& state = tracks[static_cast<std::size_t>(track)];
    state.recArmed = on;
    applyRouting();
    // A track that plays the sequence keeps its sequence program even when it is disarmed.
    if (on || state.seqActive)
    {
        loadSequenceProgram(track);
    }
    else
    {
        loadOwnProgram(track);
    }
}

void Velmora::seqClearTrack(int track)
{
    if (track < 0 || track >= kNumTracks)
        return;
    requestedClearTracks.fetch_or(1u << track);
    request(kRequestClearTrack);
}

void Velmora::doClearTrack(int track)
{
    if (currentSequence == nullptr)
        return;
    {
        const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
        // Only the events on this track's channel are removed.
        currentSequence->clearChannel(track);
    }
    allNotesOffForTrack(track);
    tracks[static_cast<std::size_t>(track)].seqActive = false;
    recordOn.store(false);
    recording.store(false);
    recordState.store(kRecordNormal);
    // Stopping closes the sequence and reroutes the tracks. If nothing is left in the sequence,
    // the mode returns to normal.
    doStopRecording();
    showMessage(kTrackCleared, kMessageSuccess);
}

void Velmora::seqClear(bool clearB)
{
    Sequence& target = clearB ? sequenceB : sequenceA;
    // On the audio thread the sequence is cleared in place under the lock. Other threads build a
    // new sequence and swap it in with replaceSequence.
    if (onAudioThread())
    {
        const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
        target.clear();
    }
    else
    {
        // Tempo and bar ratio stay, as clearing in place would leave them.
        Sequence fresh;
        {
            const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
            fresh.setTempo(target.getTempo());
            fresh.setBarRatio(target.getBarRatio());
        }
        replaceSequence(target, fresh);
    }
    const int base = clearB ? kSeqBPrg : kSeqAPrg;
    for (int t = 0; t < kNumTracks; ++t)
        setParamValue(base + t, kOwnProgram);
    setVelmoraMode(kModeNormal);
}
