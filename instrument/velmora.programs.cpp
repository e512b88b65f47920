// Program memory: the 100 stored programs, which one each track plays, and
// loading, storing, linking and naming them.

#include "instrument/velmora.h"

#include <algorithm>

namespace
{
const char* const kBasicPatchName = "BASIC PATCH";
const char* const kProgramRecorded = "Program recorded/stored.";
const char* const kProgramInitialized = "Program initialized.";
const char* const kRecordStoreTitle = "Record/Store Program";
const char* const kAffectsOtherTracks = "This will affect other tracks using this program. Do you want to continue?";
// A program parameter holding this value means "no program of its own": getPrgNumber and
// loadParamsFromPrg then use the track's kTrackPrg parameter instead.
constexpr int kNoSequenceProgram = 100;
} // namespace

// Maps a mode to the first parameter of a block of per-track program parameters, and the track
// index is added to it. Normal mode, the arpeggiator modes and any other mode use the kTrackPrg
// block.
int Velmora::programSlotOf(int mode)
{
    switch (mode)
    {
    case kModeSequenceA: return kSeqAPrg;
    case kModeSequenceB: return kSeqBPrg;
    case kModeStackA: return kStackAPrg;
    case kModeStackB: return kStackBPrg;
    default: return kTrackPrg;
    }
}

int Velmora::programParameterOf(int mode, int track) const
{
    const TrackState& state = tracks[static_cast<std::size_t>(track)];
    const int slot = programSlotOf(mode);
    // Tracks outside the sequence play their own program in its modes.
    const bool sequenceSlot = slot == kSeqAPrg || slot == kSeqBPrg;
    if (sequenceSlot && !state.seqActive && !state.recArmed)
        return kTrackPrg + track;
    // Tracks that are playing or armed in a sequence mode, and all tracks in stack modes, read the
    // mode's own block.
    return slot + track;
}

// Returns 0 for a track out of range. For example, if track 2's Sequence A parameter holds 100 and
// kTrackPrg+2 holds 17, the result is 17.
int Velmora::getPrgNumber(int track) const
{
    if (track < 0 || track >= kNumTracks)
        return 0;
    const int n = static_cast<int>(GetParam(programParameterOf(getVelmoraMode(), track))->Value());
    return n == kNoSequenceProgram ? static_cast<int>(GetParam(kTrackPrg + track)->Value()) : n;
}

// Returns a copy taken under programLock, so the caller can compare it without holding the lock.
// The caller must keep n within 0..99, because it is not checked here.
Program Velmora::copyOfPrg(int n) const
{
    const std::lock_guard<std::mutex> lock(programLock);
    return programs[static_cast<std::size_t>(n)];
}

void Velmora::setPrgSlot(int n, const Program& program)
{
    const std::lock_guard<std::mutex> lock(programLock);
    Program& slot = programs[static_cast<std::size_t>(n)];
    // Copies at most kMaxNameBytes bytes of the name, so a longer name is cut short.
    slot.name.assign(program.name, 0, Program::kMaxNameBytes);
    slot.params = program.params;
}

std::string Velmora::getPrgName(int track) const
{
    const std::lock_guard<std::mutex> lock(programLock);
    return tracks[static_cast<std::size_t>(track)].prgName;
}

void Velmora::setTrackPrgName(int track, const char* name, std::size_t length)
{
    const std::lock_guard<std::mutex> lock(programLock);
    // Takes at most kMaxNameBytes bytes, even when length is larger.
    tracks[static_cast<std::size_t>(track)].prgName.assign(name, std::min(length, Program::kMaxNameBytes));
}

void Velmora::setPrg(int track, int n)
{
    // Choosing the program the track already plays does nothing. This keeps unsaved edits to its
    // voice parameters from being overwritten by a reload.
    if (track < 0 || track >= kNumTracks || n < 0 || n > 99 || n == getPrgNumber(track))
        return;
    // Writes to the program parameter of the current mode and track, so in Sequence A this changes
    // the track's Sequence A program and leaves its own program as it is.
    setParamValue(programParameterOf(getVelmoraMode(), track), n);
    loadParamsFromPrg(track, n);
    showMessage("", kMessagePlain);
    displayDirty.store(true);
}

// Each linked track goes through setPrg too, so a linked track already on n keeps its edited
// values.
void Velmora::setPrgLinked(int track, int n)
{
    setPrg(track, n);
    for (int other = 0; other < kNumTracks; ++other)
        if (isTrackLinked(track, other))
            setPrg(other, n);
    refreshBrowser();
    displayDirty.store(true);
}

void Velmora::setPrgDirect(int mode, int track, int n)
{
    // Link suspension is set for the length of the call, so a nested call to this method returns
    // at once instead of recursing.
    if (isRestoring() || isLinkSuspended())
        return;
    setLinkSuspended(true);
    // The value 100 leaves the parameter unchanged, and the load below then uses the track's own
    // program.
    if (n < kNoSequenceProgram)
    {
        setParamValue(programSlotOf(mode) + track, n);
    }
    loadParamsFromPrg(track, n);
    refreshBrowser();
    displayDirty.store(true);
    setLinkSuspended(false);
}

// Resolves 100 to the track's own program and ignores any number outside 0..99. The values and
// name are copied under programLock, and the parameters are written after the lock is released.
// The track then counts as unmodified.
void Velmora::loadParamsFromPrg(int track, int n)
{
    if (track < 0 || track >= kNumTracks)
        return;
    if (n == kNoSequenceProgram)
        n = static_cast<int>(GetParam(kTrackPrg + track)->Value());
    if (n < 0 || n > 99)
        return;
    // Host automation of a program parameter loads here on the audio thread:
    // the values and the name are copied without allocating.
    std::array<std::uint8_t, kNumVoiceParams> values {};
    {
        const std::lock_guard<std::mutex> lock(programLock);
        const Program& program = programs[static_cast<std::size_t>(n)];
        values = program.params;
        tracks[static_cast<std::size_t>(track)].prgName.assign(program.name);
    }
    for (int k = 0; k < kNumVoiceParams; ++k)
        setParamValue(voiceParam(track, k), values[static_cast<std::size_t>(k)]);
    tracks[static_cast<std::size_t>(track)].prgModified = false;
    displayDirty.store(true);
}

// Stores only the low 8 bits of each voice parameter, so a value of 300 is stored as 44. The
// stored name is the track's current name.
void Velmora::saveParamsToPrg(int track, int n)
{
    if (track < 0 || track >= kNumTracks || n < 0 || n > 99)
        return;
    Program program;
    program.name = getPrgName(track);
    for (int k = 0; k < kNumVoiceParams; ++k)
        program.params[static_cast<std::size_t>(k)] =
            static_cast<std::uint8_t>(static_cast<int>(GetParam(voiceParam(track, k))->Value()) & 0xFF);
    setPrgSlot(n, program);
}

void Velmora::recordPrg(int n)
{
    const int track = getCurrentTrack();
    // A negative n means the current track's program.
    if (n < 0)
        n = getPrgNumber(track);
    if (n > 99)
        return;
    saveParamsToPrg(track, n);
    // Reloads every track that plays n, so they take on the values just stored.
    updateTrackPrgs(n);
    showMessage(kProgramRecorded, kMessageSuccess);
    displayDirty.store(true);
}

bool Velmora::storeProgram(int n)
{
    if (n < 0 || n > 99)
        return false;
    // Asks for confirmation only when another track plays n. A refusal returns false and leaves
    // the slot unchanged.
    if (isPrgUsedInOtherTracks(n) && !confirmSinglePrgCommand(kRecordStoreTitle))
        return false;
    recordPrg(n);
    setPrgLinked(getCurrentTrack(), n);
    return true;
}

// Answers yes without asking when "don't ask" is set or when there is no editor. Any answer other
// than kNo counts as yes.
bool Velmora::confirmPrgCommand(const char* question, const char* title)
{
    if (isDontAskToCommit())
        return true;
    IEditorDelegate* editor = GetEditorDelegate();
    if (editor == nullptr)
        return true;
    return editor->ShowMessageBox(question, title, EMsgBoxType::kYesNo) != EMsgBoxResult::kNo;
}

bool Velmora::confirmSinglePrgCommand(const char* title)
{
    return confirmPrgCommand(kAffectsOtherTracks, title);
}

void Velmora::updateTrackPrgs(int n)
{
    for (int t = 0; t < kNumTracks; ++t)
    {
        const int playing = getPrgNumber(t);
        // A negative n reloads every track from the program it plays.
        if (n < 0 || playing == n)
            loadParamsFromPrg(t, playing);
    }
}

// Resets the current track's voice parameters to their defaults and renames it, leaving the stored
// program as it is. Linked tracks are reset too, unless linking is suspended.
void Velmora::initPrg()
{
    const int track = getCurrentTrack();
    auto initialise = [this](int t) {
        setTrackPrgName(t, kBasicPatchName);
        for (int k = 0; k < kNumVoiceParams; ++k)
            setParamValue(voiceParam(t, k), GetParam(voiceParam(t, k))->GetDefault());
    };
    initialise(track);
    if (!isLinkSuspended())
        for (int other = 0; other < kNumTracks; ++other)
            if (isTrackLinked(track, other))
                initialise(other);
    showMessage(kProgramInitialized, kMessageSuccess);
    displayDirty.store(true);
}

bool Velmora::isPrgUsedInOtherTracks(int n) const
{
    const int current = getCurrentTrack();
    // A negative n means the current track's program.
    if (n < 0)
        n = getPrgNumber(current);
    for (int t = 0; t < kNumTracks; ++t)
        if (t != current && getPrgNumber(t) == n)
            return true;
    return false;
}

void Velmora::setPrgName(int track, const std::string& text)
{
    if (track < 0 || track >= kNumTracks)
        return;
    setTrackPrgName(track, text);
    for (int other = 0; other < kNumTracks; ++other)
        if (isTrackLinked(track, other))
            setTrackPrgName(other, text);
    refreshBrowser();
    displayDirty.store(true);
}

bool Velmora::isPrgModified(int track)
{
    // Recomputes the flag before reading it, because edits of parameters do not update prgModified
    // themselves.
    setPrgModifiedFlag(track);
    return track >= 0 && track < kNumTracks && tracks[static_cast<std::size_t>(track)].prgModified;
}

void Velmora::setPrgModifiedFlag(int track)
{
    if (track < 0 || track >= kNumTracks)
        return;
    const Program program = copyOfPrg(getPrgNumber(track));
    bool modified = false;
    // Stops at the first parameter that differs. The name is compared only when every parameter
    // matches.
    for (int k = 0; k < kNumVoiceParams && !modified; ++k)
    {
        int stored = program.params[static_cast<std::size_t>(k)];
        int current = static_cast<int>(GetParam(voiceParam(track, k))->Value()) & 0xFF;
        if (!isExtendedResolution())
        {
            // At normal resolution only the bits kept by the shift count. For example, a shift of
            // 4 gives mask 0xF0, so 0x35 and 0x3A compare equal.
            const int mask = (0xFF << shift4Param[k]) & 0xFF;
            stored &= mask;
            current &= mask;
        }
        modified = stored != current;
    }
    if (!modified)
        modified = program.name != getPrgName(track);
    tracks[static_cast<std::size_t>(track)].prgModified = modified;
}

// Writes the given values and name into every track that plays the current track's program. The
// stored program slot itself is not changed.
void Velmora::setCurrentPrgData(const Program& program)
{
    const int n = getPrgNumber(getCurrentTrack());
    for (int t = 0; t < kNumTracks; ++t)
    {
        if (getPrgNumber(t) != n)
            continue;
        for (int k = 0; k < kNumVoiceParams; ++k)
            setParamValue(voiceParam(t, k), program.params[static_cast<std::size_t>(k)]);
        setTrackPrgName(t, program.name);
    }
    displayDirty.store(true);
}
