// The 303 host parameters: their table, display texts, resolution, and what
// a change of each does to the instrument.

#include "instrument/velmora.h"

#include "framework/portable_math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// Longest readout showParamValue sends to the editor; a longer "name: value" text is cut to this
// many characters.
constexpr int kMaxReadoutChars = 32;
constexpr double kVoiceValueMax = 255.0;

// Where the audio thread is inside ProcessBlock of an instance.
thread_local const Velmora* processingInstance = nullptr;

// The index of each text is the value the Mode parameter holds, which OnParamChange hands to
// setVelmoraMode.
const char* const kModeNames[] = { "Normal",      "Sequence A", "Sequence B", "Arpeggiator Up/Down",
                                   "Arpeggiator Assign", "Stack A", "Stack B" };
// Texts of Param. Resolution. OnParamChange treats a normalized value of 0.5 or more, the second
// entry, as extended.
const char* const kResolutionNames[] = { "Olmeda", "Extended" };
// applyTrackSetting stores the chosen index as the track's voiceMode.
const char* const kTrackModeNames[] = { "Monophonic", "Polyphonic", "Legato" };

// The parser and display of Speed spread these rate texts evenly across kSpeedMin..kSpeedMax.
const char* const* const syncRate = Velmora::syncRate;
constexpr int kNumSyncRates = Velmora::kNumSyncRates;
// Both are constants, so showMessage can leave the pointer for the idle call from the audio thread
// without copying the text.
const char* const kSequencerStarted = "Sequencer started...";
const char* const kArpeggiatorStarted = "Arpeggiator started...";
// Range of the Speed parameter. In host sync, with N rates, entry i sits at 12 + i * 468 / (N -
// 1).
constexpr double kSpeedMin = 12.0;
constexpr double kSpeedMax = 480.0;

// Chooses which IParam init a voice-parameter row gets: an integer range, a bool, or a two-entry
// enum.
enum class Kind { kInt, kSwitch, kList };

// One row per voice-parameter position d. The name holds a %i that becomes the track number, and
// texts is read only for kList rows.
struct VoiceParamDef
{
    const char* name;
    Kind kind;
    // Upper bound for kInt rows; initParameters always uses 0 as the lower bound.
    int max;
    int defaultValue;
    const char* texts[2];
};

// Position d here is the same d that applyVoiceParam matches against Voice's constants, so the
// rows must stay in that order. A missing row would be zero-filled.
const VoiceParamDef kVoiceParamDefs[Velmora::kNumVoiceParams] = {
    { "(%i) Coarse Frequency", Kind::kInt, 48, 24, {} },
    { "(%i) Fine Frequency", Kind::kInt, 255, 0, {} },
    { "(%i) Glide Rate", Kind::kInt, 255, 0, {} },
    { "(%i) LFO to OSC", Kind::kSwitch, 1, 0, {} },
    { "(%i) OSC Env Amount", Kind::kInt, 255, 0, {} },
    { "(%i) OSC Env Invert", Kind::kList, 1, 0, { "Norm", "Invert" } },
    { "(%i) OSC Env Attack", Kind::kInt, 255, 0, {} },
    { "(%i) OSC Env Decay", Kind::kInt, 255, 0, {} },
    { "(%i) OSC Env Sustain", Kind::kInt, 255, 0, {} },
    { "(%i) OSC Env Release", Kind::kInt, 255, 0, {} },
    { "(%i) OSC Sawtooth", Kind::kSwitch, 1, 1, {} },
    { "(%i) OSC Triangle", Kind::kSwitch, 1, 0, {} },
    { "(%i) OSC Pulse", Kind::kSwitch, 1, 0, {} },
    { "(%i) OSC Pulse Width", Kind::kInt, 255, 128, {} },
    { "(%i) OSC LFO to PW", Kind::kSwitch, 1, 0, {} },
    { "(%i) LFO Frequency", Kind::kInt, 255, 0, {} },
    { "(%i) LFO Amount", Kind::kInt, 255, 0, {} },
    { "(%i) LFO Shape", Kind::kList, 1, 0, { "Triangle", "Rectangle" } },
    { "(%i) OSC/Noise Mixer", Kind::kInt, 255, 0, {} },
    { "(%i) Filter Cutoff", Kind::kInt, 255, 255, {} },
    { "(%i) Filter Resonance", Kind::kInt, 255, 0, {} },
    { "(%i) Filter Env Amount", Kind::kInt, 255, 0, {} },
    { "(%i) Filter Env Invert", Kind::kList, 1, 0, { "Norm", "Invert" } },
    { "(%i) Filter Env Attack", Kind::kInt, 255, 0, {} },
    { "(%i) Filter Env Decay", Kind::kInt, 255, 0, {} },
    { "(%i) Filter Env Sustain", Kind::kInt, 255, 0, {} },
    { "(%i) Filter Env Release", Kind::kInt, 255, 0, {} },
    { "(%i) LFO to Filter", Kind::kSwitch, 1, 0, {} },
    { "(%i) Filter Key Track", Kind::kInt, 128, 128, {} },
    { "(%i) Filter Osc Mod Amount", Kind::kInt, 255, 0, {} },
    { "(%i) Amp Env Attack", Kind::kInt, 255, 0, {} },
    { "(%i) Amp Env Decay", Kind::kInt, 255, 0, {} },
    { "(%i) Amp Env Sustain", Kind::kInt, 255, 255, {} },
    { "(%i) Amp Env Release", Kind::kInt, 255, 0, {} },
    { "(%i) Voice Volume", Kind::kInt, 255, 255, {} },
    { "(%i) Voice Mode", Kind::kList, 1, 0, { "Single", "Unison" } },
    { "(%i) Amp Velocity", Kind::kInt, 255, 0, {} },
};

// Fills one int into a printf pattern; snprintf cuts any result longer than 63 characters.
std::string formatted(const char* format, int number)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, number);
    return buffer;
}

// Accepts a number followed by spaces, optionally ending at a '%' (what follows the '%' is
// ignored). "12 %" gives 12, while "12x", an empty text or a non-finite value fails.
bool parseNumber(const std::string& text, double& number)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    number = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(number))
        return false;
    while (*end == ' ')
        ++end;
    return *end == '\0' || *end == '%';
}

// Host text is in hundredths of the stored value, the inverse of setDisplayTextForTune: "50"
// stores 0.5.
bool parseTune(const std::string& text, double& value)
{
    if (!parseNumber(text, value))
        return false;
    value /= 100.0;
    return true;
}

// Reads decibels, with or without a trailing "dB", as a linear gain: "-6" gives 10^(-0.3), about
// 0.501. "-oo" and "-inf" give 0, which setDisplayTextForDB shows as "-oo".
bool parseDB(const std::string& text, double& value)
{
    if (text == "-oo" || text == "-inf")
    {
        value = 0.0;
        return true;
    }
    std::string number = text;
    if (number.size() > 2 && number.compare(number.size() - 2, 2, "dB") == 0)
        number.erase(number.size() - 2);
    double db = 0.0;
    if (!parseNumber(number, db))
        return false;
    value = pmath::pow(10.0, db / 20.0);
    return true;
}

// "75:25" gives 0.25; a single number is the right side's share in percent.
bool parsePan(const std::string& text, double& value)
{
    // Only the part after the colon is read; without a colon the whole text is read.
    const auto colon = text.find(':');
    double right = 0.0;
    if (!parseNumber(colon == std::string::npos ? text : text.substr(colon + 1), right))
        return false;
    value = right / 100.0;
    return true;
}

// Only exact rate texts match. This is the inverse of setDisplayTextForSyncSpeed: index 0 gives 12
// and the last index gives 480.
bool parseSyncSpeed(const std::string& text, double& value)
{
    for (int i = 0; i < kNumSyncRates; ++i)
    {
        if (text == syncRate[i])
        {
            value = kSpeedMin + i * (kSpeedMax - kSpeedMin) / (kNumSyncRates - 1);
            return true;
        }
    }
    return false;
}

// Shows the raw value with its low bits shifted away and masked: shift 4 and mask 15 turn 200 into
// 200 >> 4 = 12.
void showResolution(double value, int shift, unsigned mask, std::string& display)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u", (static_cast<unsigned>(value) >> shift) & mask);
    display = buffer;
}

// Inverse of showResolution: a step count is floored, scaled up by 2^shift and capped at 255. With
// shift 4, "12" stores 192 and "20" stores 255 instead of 320. Negative or unreadable texts fail.
IParam::ParseFunc resolutionParser(int shift)
{
    return [shift](const std::string& text, double& value) {
        double steps = 0.0;
        if (!parseNumber(text, steps) || steps < 0.0)
            return false;
        value = std::min(std::floor(steps) * (1 << shift), kVoiceValueMax);
        return true;
    };
}

// The resolution display of each voice-parameter position, or null where
// the plain value (or the list text) is shown.
using DisplayFn = void (*)(double, std::string&);
// Each shift n gets the display that shifts by n. Shift 0 and any other unlisted shift get none,
// so those positions keep their own display.
DisplayFn resolutionDisplay(int position)
{
    switch (Velmora::shift4Param[position])
    {
    case 1: return setDisplayTextRes128;
    case 2: return setDisplayTextRes64;
    case 3: return setDisplayTextRes32;
    case 4: return setDisplayTextRes16;
    case 6: return setDisplayTextRes2;
    default: return nullptr;
    }
}
} // namespace

// Per position, the number of low bits that compatible resolution drops. maskedVoiceValue clears
// them and the Res displays shift them away; 0 keeps all eight bits.
const int Velmora::shift4Param[Velmora::kNumVoiceParams] = { 0, 3, 4, 0, 4, 0, 4, 4, 4, 4, 0, 0, 0,
                                                             2, 0, 4, 3, 0, 3, 1, 2, 4, 0, 4, 4, 4,
                                                             4, 0, 6, 2, 4, 4, 4, 4, 4, 0, 0 };

// Shows the value times 100 with no decimals: 0.25 reads "25".
void setDisplayTextForTune(double value, std::string& display)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", value * 100.0);
    display = buffer;
}

// Zero, negative and NaN gains read "-oo"; any other gain shows 20·log10 of the value. 0.5 reads
// "-6.0", and the Track Volume top of 2.0 reads "6.0".
void setDisplayTextForDB(double value, std::string& display)
{
    if (!(value > 0.0))
    {
        display = "-oo";
        return;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", 20.0 * pmath::log10(value));
    display = buffer;
}

// Shows the left share, then the right share, in percent: 0.25 reads "75:25", which parsePan reads
// back as 0.25.
void setDisplayTextForPan(double value, std::string& display)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f:%.0f", 100.0 - 100.0 * value, 100.0 * value);
    display = buffer;
}

// Rounds the speed to the nearest rate slot and clamps the index. A free-running speed between
// slots therefore still names a rate.
void setDisplayTextForSyncSpeed(double value, std::string& display)
{
    const double position = (value - kSpeedMin) / (kSpeedMax - kSpeedMin) * (kNumSyncRates - 1);
    const int index = std::clamp(static_cast<int>(std::lround(position)), 0, kNumSyncRates - 1);
    display = syncRate[index];
}

// Each display pairs a shift with the mask 255 >> shift, so the shown count covers the whole
// 0..255 range: shift 6 shows 0..3, shift 1 shows 0..127.
void setDisplayTextRes2(double value, std::string& display) { showResolution(value, 6, 3, display); }
void setDisplayTextRes16(double value, std::string& display) { showResolution(value, 4, 15, display); }
void setDisplayTextRes32(double value, std::string& display) { showResolution(value, 3, 31, display); }
void setDisplayTextRes64(double value, std::string& display) { showResolution(value, 2, 63, display); }
void setDisplayTextRes128(double value, std::string& display) { showResolution(value, 1, 127, display); }

// Sets up each host parameter once, in this order: globals, the per-track program slots, the
// per-track settings, then every track's voice parameters from kVoiceParamDefs. It ends with the
// displays that match the current resolution.
void Velmora::initParameters()
{
    // The program-slot and voice parameters get this flag; the global and track-setting parameters
    // here do not.
    constexpr int meta = IParam::kFlagMeta;

    // Stored in -1..1 and shown in hundredths; applyParam scales it by 128.
    GetParam(kMasterTune)->InitDouble("Master Tune", 0.0, -1.0, 1.0, 0.01);
    GetParam(kMasterTune)->SetDisplayFunc(setDisplayTextForTune, parseTune);
    GetParam(kPitchBend)->InitInt("Pitch Bend", 4, -12, 12);
    GetParam(kWheelToLfo)->InitDouble("Wheel to LFO", 1.0, 0.0, 1.0, 0.01);
    // Stored as a linear gain and shown in dB. The default 0.5 reads "-6.0", and applyParam halves
    // it again into masterGain.
    GetParam(kMasterVolume)->InitDouble("Master Volume", 0.5, 0.0, 1.0, 0.01);
    GetParam(kMasterVolume)->SetDisplayFunc(setDisplayTextForDB, parseDB);
    GetParam(kMode)->InitEnum("Mode", 0, std::vector<std::string>(std::begin(kModeNames), std::end(kModeNames)));
    GetParam(kLinkPrograms)->InitBool("Link Programs", true);
    GetParam(kParamResolution)->InitEnum("Param. Resolution", 0, { kResolutionNames[0], kResolutionNames[1] });

    // changeTrackProgram recovers slot and track from an index by taking the slot blocks to follow
    // one another in steps of kNumTracks, as they are filled here.
    for (int t = 0; t < kNumTracks; ++t)
    {
        const int number = t + 1;
        GetParam(kTrackPrg + t)->InitInt(formatted("Track Prg %i", number).c_str(), 0, 0, 99, meta);
        GetParam(kSeqAPrg + t)->InitInt(formatted("Seq A Prg %i", number).c_str(), 100, 0, 100, meta);
        GetParam(kSeqBPrg + t)->InitInt(formatted("Seq B Prg %i", number).c_str(), 100, 0, 100, meta);
        GetParam(kStackAPrg + t)->InitInt(formatted("Stack A Prg %i", number).c_str(), 0, 0, 99, meta);
        GetParam(kStackBPrg + t)->InitInt(formatted("Stack B Prg %i", number).c_str(), 0, 0, 99, meta);
    }

    GetParam(kSpeed)->InitDouble("Speed", 120.0, kSpeedMin, kSpeedMax, 1.0);
    GetParam(kSyncToHost)->InitBool("Sync to Host", false);

    // Channels 1..16 sit at indices 0..15, followed by "All" and "X". applyTrackSetting passes the
    // chosen index to setTrackChannel.
    std::vector<std::string> channelNames;
    for (int channel = 1; channel <= 16; ++channel)
        channelNames.push_back(std::to_string(channel));
    channelNames.emplace_back("All");
    channelNames.emplace_back("X");

    for (int t = 0; t < kNumTracks; ++t)
    {
        const int number = t + 1;
        GetParam(trackParam(t, kTrackChannel))
            ->InitEnum(formatted("Track %i MIDI Channel", number).c_str(), kChannelAll, channelNames);
        GetParam(trackParam(t, kTrackMode))
            ->InitEnum(formatted("Track %i Mode", number).c_str(), 0,
                       { kTrackModeNames[0], kTrackModeNames[1], kTrackModeNames[2] });
        GetParam(trackParam(t, kTrackCycle))->InitBool(formatted("Track %i Cycle", number).c_str(), true);
        GetParam(trackParam(t, kTrackTune))->InitDouble(formatted("Track %i Tune", number).c_str(), 0.0, -1.0, 1.0, 0.01);
        GetParam(trackParam(t, kTrackTranspose))->InitInt(formatted("Track %i Transpose", number).c_str(), 0, -24, 24);
        IParam* volume = GetParam(trackParam(t, kTrackVolume));
        volume->InitDouble(formatted("Track %i Volume", number).c_str(), 1.0, 0.0, 2.0, 0.01);
        volume->SetDisplayFunc(setDisplayTextForDB, parseDB);
        IParam* pan = GetParam(trackParam(t, kTrackPanorama));
        pan->InitDouble(formatted("Track %i Panorama", number).c_str(), 0.5, 0.0, 1.0, 0.01);
        pan->SetDisplayFunc(setDisplayTextForPan, parsePan);
    }

    // Voice parameters are laid out track by track, kNumVoiceParams per track. OnParamChange and
    // applyParam split an index back into t and d by division and remainder.
    for (int t = 0; t < kNumTracks; ++t)
    {
        for (int d = 0; d < kNumVoiceParams; ++d)
        {
            const VoiceParamDef& def = kVoiceParamDefs[d];
            // Track 2, row 0 becomes "(2) Coarse Frequency".
            const std::string name = formatted(def.name, t + 1);
            IParam* param = GetParam(voiceParam(t, d));
            switch (def.kind)
            {
            case Kind::kInt: param->InitInt(name.c_str(), def.defaultValue, 0, def.max, meta); break;
            case Kind::kSwitch: param->InitBool(name.c_str(), def.defaultValue != 0, meta); break;
            case Kind::kList: param->InitEnum(name.c_str(), def.defaultValue, { def.texts[0], def.texts[1] }, meta); break;
            }
        }
    }
    // Installs the compatible displays unless the resolution already shown is the current one.
    setParamResolution();
}

// Switches the voice parameters' displays between shifted step counts (compatible) and plain
// values (extended).
void Velmora::setParamResolution()
{
    // Restoring a preset sets the resolution again on the audio thread:
    // an unchanged one changes nothing, and a changed one installs displays
    // prepared once for every position.
    static const std::array<IParam::SharedDisplay, kNumVoiceParams> compatibleDisplays = [] {
        // Positions with no resolution display keep an empty entry, which the loop below skips, so
        // their display is never replaced.
        std::array<IParam::SharedDisplay, kNumVoiceParams> displays;
        for (int d = 0; d < kNumVoiceParams; ++d)
            if (const DisplayFn display = resolutionDisplay(d))
                displays[static_cast<std::size_t>(d)] = IParam::MakeDisplay(display, resolutionParser(shift4Param[d]));
        return displays;
    }();

    // Both threads may get here; the short lock keeps displays and
    // resolution in step.
    const std::lock_guard<std::mutex> lock(displayLock);
    const int extended = isExtendedResolution() ? 1 : 0;
    // shownResolution remembers the mode last installed, so a repeated call changes nothing.
    if (extended == shownResolution)
        return;
    shownResolution = extended;
    // Extended installs null, which leaves the parameter's plain value showing.
    for (int t = 0; t < kNumTracks; ++t)
        for (int d = 0; d < kNumVoiceParams; ++d)
            if (const auto& display = compatibleDisplays[static_cast<std::size_t>(d)])
                GetParam(voiceParam(t, d))->SetDisplay(extended ? nullptr : display);
}

// In host sync, Speed is shown and typed as a sync-rate name; otherwise the display is cleared.
// The shared display is built on the first call.
void Velmora::setSpeedDisplayFunction()
{
    static const IParam::SharedDisplay syncDisplay = IParam::MakeDisplay(setDisplayTextForSyncSpeed, parseSyncSpeed);
    GetParam(kSpeed)->SetDisplay(isSyncToHost() ? syncDisplay : nullptr);
}

// Keeps the low 8 bits, then in compatible resolution also clears the position's dropped bits: 200
// at shift 4 becomes 200 & 0xF0 = 192, while extended keeps 200.
int Velmora::maskedVoiceValue(int position, double value) const
{
    int v = static_cast<int>(value) & 0xFF;
    if (!isExtendedResolution())
        v &= (0xFF << shift4Param[position]) & 0xFF;
    return v;
}

// True only between beginProcessing and endProcessing of this instance, and only on the thread
// that called them, since the marker is thread_local.
bool Velmora::onAudioThread() const
{
    return processingInstance == this;
}

// Reacts to a value that is already set. Voice values are copied to linked tracks and shown;
// global ones drive the mode, resolution, speed and program changes. Finally the engine gets the
// value, either at once on the audio thread or through a pending bit.
void Velmora::OnParamChange(int index)
{
    const IParam* param = GetParam(index);
    if (param == nullptr)
        return;
    Synth::OnParamChange(index);

    if (index >= kVoiceParams)
    {
        // Inverse of voiceParam: position within the track's block, and which block.
        const int t = (index - kVoiceParams) / kNumVoiceParams;
        const int d = (index - kVoiceParams) % kNumVoiceParams;
        // Linked values are compared after masking, so tracks that differ only in the dropped low
        // bits are not copied.
        const int v = maskedVoiceValue(d, param->Value());

        if (!linkingInProgress.load() && !isLinkSuspended() && GetParam(kLinkPrograms)->Bool())
        {
            // The copies re-enter here for the linked tracks, see the flag and
            // link no further.
            linkingInProgress.store(true);
            // setParamValue runs OnParamChange again for each changed copy, which also informs the
            // host and the editor.
            for (int u = 0; u < kNumTracks; ++u)
            {
                const int other = voiceParam(u, d);
                if (isTrackLinked(u, t) && maskedVoiceValue(d, GetParam(other)->Value()) != v)
                    setParamValue(other, v);
                showParamValue(index);
            }
            linkingInProgress.store(false);
        }
        else
        {
            showParamValue(index);
        }
        if (!isRestoring())
            displayDirty.store(true);
    }
    else
    {
        showParamValue(index);
        switch (index)
        {
        case kMode:
        {
            // Every change of the mode, wherever it comes from, goes through
            // setVelmoraMode, so the tracks play what the mode selects. The
            // sound stops at the block.
            const int value = static_cast<int>(param->Value());
            // Out-of-range values fall back to Normal.
            const int mode = value >= 0 && value < kNumModes ? value : kModeNormal;
            const bool sequenceMode = mode == kModeSequenceA || mode == kModeSequenceB;
            if (sequenceMode && !isRecording())
                showMessage(kSequencerStarted, kMessageSuccess);
            else if (mode == kModeArpUpDown || mode == kModeArpAssign)
                showMessage(kArpeggiatorStarted, kMessageSuccess);
            setVelmoraMode(mode);
            // A first recording starts once the mode is the sequence's.
            if (sequenceMode && isRecording() && getVelmoraMode() == mode
                && getRecordState() != kRecordWaitingForFirstNote)
                seqStartInitialRecording();
            displayDirty.store(true);
            break;
        }
        case kLinkPrograms: displayDirty.store(true); break;
        // A normalized value of 0.5 or more, the second of two entries, counts as extended.
        case kParamResolution:
            extendedResolution.store(param->GetNormalized() >= 0.5);
            setParamResolution();
            break;
        case kSpeed: speed.store(param->Value()); break;
        case kSyncToHost:
            syncToHost.store(param->GetNormalized() >= 0.5);
            setSpeedDisplayFunction();
            break;
        default:
            // Indices from kTrackPrg up to kSpeed are the program-slot blocks; during a restore
            // they are set without switching programs.
            if (index >= kTrackPrg && index < kSpeed && !isRestoring())
                changeTrackProgram(index);
            break;
        }
    }

    // Elsewhere the index becomes bit index % 64 of word index / 64: index 130 sets bit 2 of word
    // 2. The next beginProcessing applies it.
    if (onAudioThread())
        applyParam(index);
    else
        pendingParams[static_cast<std::size_t>(index / 64)].fetch_or(std::uint64_t(1) << (index % 64));
}

// Applies a changed program-slot value to the track it belongs to, where the rules allow an
// immediate switch.
void Velmora::changeTrackProgram(int index)
{
    // Rounds the index down to the first index of its slot block. With kNumTracks = 4, kTrackPrg +
    // 6 gives slot kTrackPrg + 4 and track 2.
    const int slot = kTrackPrg + (index - kTrackPrg) / kNumTracks * kNumTracks;
    const int track = index - slot;
    const TrackState& state = tracks[static_cast<std::size_t>(track)];
    const bool sequenced = state.seqActive || state.recArmed;
    const int n = static_cast<int>(GetParam(index)->Value());
    // The plain track program switches at once only for tracks that are neither playing a sequence
    // nor armed for one.
    if (slot == kTrackPrg)
    {
        if (!sequenced)
            setPrgDirect(kModeNormal, track, n);
        return;
    }
    // The other slots act only in their own mode; the sequence slots only
    // for tracks in the sequence.
    const int mode = getVelmoraMode();
    const bool sequenceSlot = slot == kSeqAPrg || slot == kSeqBPrg;
    if (programSlotOf(mode) == slot && (sequenced || !sequenceSlot))
        setPrgDirect(mode, track, n);
}

// Drains the bits set off the audio thread, applying each index once however often it changed. The
// exchange clears a word in one step, so bits set meanwhile wait for the next call.
void Velmora::applyPendingParams()
{
    for (int word = 0; word < kPendingWords; ++word)
    {
        // A plain read first: an exchange locks the cache line even when
        // nothing is pending, which is every block of an idle instance.
        auto& pending = pendingParams[static_cast<std::size_t>(word)];
        if (pending.load(std::memory_order_relaxed) == 0)
            continue;
        std::uint64_t bits = pending.exchange(0);
        while (bits != 0)
        {
            // Lowest set bit first, then clears it: bits 0b1010 apply word*64+1, then word*64+3.
            const int bit = __builtin_ctzll(bits);
            bits &= bits - 1;
            applyParam(word * 64 + bit);
        }
    }
}

// Every index is applied anyway, so the pending bits are dropped first.
void Velmora::applyAllParams()
{
    for (auto& word : pendingParams)
        word.store(0);
    for (int index = 0; index < kNumParams; ++index)
        applyParam(index);
}

// Pushes one parameter's current value into the engine. Ranges are told apart from the highest
// base down: voice parameters, then track settings, then the globals.
void Velmora::applyParam(int index)
{
    const IParam* param = GetParam(index);
    if (param == nullptr)
        return;
    if (index >= kVoiceParams)
    {
        applyVoiceParam((index - kVoiceParams) / kNumVoiceParams, (index - kVoiceParams) % kNumVoiceParams);
        return;
    }
    if (index >= kTrackSettings)
    {
        applyTrackSetting((index - kTrackSettings) / kNumTrackSettings, (index - kTrackSettings) % kNumTrackSettings);
        return;
    }

    const double value = param->Value();
    switch (index)
    {
    // 0.5 becomes 64.
    case kMasterTune: masterTune.store(value * 128.0, std::memory_order_relaxed); break;
    case kPitchBend: pitchBendRange = value * 128.0; break; // a negative range inverts the bend
    case kWheelToLfo:
        for (auto& track : tracks)
            track.lfo.setWheelDepth(param->GetNormalized());
        break;
    // The default 0.5 becomes a masterGain of 0.25.
    case kMasterVolume: masterGain.store(value * 0.5, std::memory_order_relaxed); break;
    case kMode: allNotesOff(); break;
    case kSpeed:
    // Both change the clock period, so either one recomputes it.
    case kSyncToHost: seqSetClockPeriod(); break;
    default: break; // the rest is handled where it arrives
    }
}

// Turns one track's voice parameter into the engine value m. It stores m in trackVoiceValues for
// voices that start later and sets it on each voice now on the track. LFO rows go to the track's
// LFO and leave m at -1, which is still stored and sent.
void Velmora::applyVoiceParam(int t, int d)
{
    const IParam* param = GetParam(voiceParam(t, d));
    const double value = param->Value();
    const double normalized = param->GetNormalized();
    // Coarse, LFO rate and the rows read through normalized use the unmasked value; all other rows
    // use v.
    const double v = maskedVoiceValue(d, value);
    TrackState& track = tracks[static_cast<std::size_t>(t)];

    double m = -1.0;
    switch (d)
    {
    // 24 is the zero point: 36 gives (36 - 24) * 128 = 1536.
    case Voice::kCoarse: m = (std::trunc(value) - 24.0) * 128.0; break;
    // A full 255 gives 128, the size of one Coarse step.
    case Voice::kFine: m = v / kVoiceValueMax * 128.0; break;
    case Voice::kGlide:
    case Voice::kOscEnvAmount:
    case Voice::kOscEnvSustain:
    case Voice::kPulseWidth:
    case Voice::kNoiseMix:
    case Voice::kFilterEnvSustain:
    case Voice::kAmpEnvSustain:
    case Voice::kVoiceVolume:
    case Voice::kAmpVelocity: m = v / kVoiceValueMax; break;
    case Voice::kLfoToOsc:
    case Voice::kOscEnvInvert:
    case Voice::kSawtooth:
    case Voice::kTriangle:
    case Voice::kPulse:
    case Voice::kLfoToPw:
    case Voice::kFilterEnvInvert:
    case Voice::kLfoToFilter:
    case Voice::kVoiceMode: m = normalized; break;
    case Voice::kOscEnvAttack:
    case Voice::kOscEnvDecay:
    case Voice::kOscEnvRelease:
    case Voice::kFilterEnvAttack:
    case Voice::kFilterEnvDecay:
    case Voice::kFilterEnvRelease:
    case Voice::kAmpEnvAttack:
    case Voice::kAmpEnvDecay:
    case Voice::kAmpEnvRelease: m = v; break;
    case Voice::kLfoFrequency: track.lfo.setRateCode(static_cast<std::uint8_t>(value)); break;
    case Voice::kLfoAmount: track.lfo.setBaseAmount(v / kVoiceValueMax); break;
    case Voice::kLfoShape: track.lfo.setShape(normalized >= 0.5); break;
    // Full cutoff, 255, gives 88 * 128 = 11264.
    case Voice::kCutoff: m = v / kVoiceValueMax * 88.0 * 128.0; break;
    case Voice::kResonance:
    {
        const double r = v / kVoiceValueMax;
        // r * 63 / 42 is r * 1.5, reaching 1 at r = 2/3; above that m stays at 1. For example, 0.4
        // gives 0.6.
        m = r > 2.0 / 3.0 ? 1.0 : r * 63.0 / 42.0;
        break;
    }
    // 255 gives 8 * 12 * 128 = 12288.
    case Voice::kFilterEnvAmount: m = v / kVoiceValueMax * 8.0 * 12.0 * 128.0; break;
    // Reads the normalized value: the default of 128, which is the top, gives 12 * 128 = 1536.
    case Voice::kKeyTrack: m = normalized * 12.0 * 128.0; break;
    // 255 gives 31 * 128 = 3968.
    case Voice::kOscModAmount: m = v / kVoiceValueMax * 31.0 * 128.0; break;
    default: break;
    }

    trackVoiceValues[static_cast<std::size_t>(t)][static_cast<std::size_t>(d)] = m;
    for (auto& voice : voices)
    {
        if (voice.getTrack() == t)
            voice.setParam(d, m);
    }
}

// Copies one track setting into the track state. Mode and Cycle changes also end the track's
// notes, and volume or pan changes recompute its gains through updateTrackGains.
void Velmora::applyTrackSetting(int t, int k)
{
    const IParam* param = GetParam(trackParam(t, k));
    const double value = param->Value();
    TrackState& track = tracks[static_cast<std::size_t>(t)];
    switch (k)
    {
    case kTrackChannel: setTrackChannel(t, static_cast<int>(value)); break;
    case kTrackMode:
        track.voiceMode = static_cast<int>(value);
        allNotesOffForTrack(t);
        break;
    case kTrackCycle:
        track.cycle = param->GetNormalized() >= 0.5;
        allNotesOffForTrack(t);
        break;
    case kTrackTune: track.tune.store(value * 128.0, std::memory_order_relaxed); break;
    case kTrackTranspose: track.transpose = static_cast<int>(value); break;
    case kTrackVolume:
        track.volume = value;
        updateTrackGains(track);
        break;
    case kTrackPanorama:
        // Reads the normalized value, clamped to 0..1.
        track.panorama = std::clamp(param->GetNormalized(), 0.0, 1.0);
        updateTrackGains(track);
        break;
    default: break;
    }
}

// Sets a value as if the user had changed it: the value is constrained and ignored when unchanged.
// Otherwise the host is informed, OnParamChange runs and the editor control moves. During a
// restore only the value is set.
void Velmora::setParamValue(int index, double value)
{
    IParam* param = GetParam(index);
    if (param == nullptr)
        return;
    const double constrained = param->Constrain(value);
    if (constrained == param->Value())
        return;
    param->Set(constrained);
    if (isRestoring())
        return;

    const double normalized = param->GetNormalized();
    if (IHostDelegate* host = GetHostDelegate())
        host->InformHostOfParamChange(index, normalized);
    OnParamChange(index);
    if (IEditorDelegate* editor = GetEditorDelegate())
        editor->SetControlValue(index, normalized);
}

// Puts "Name: value" on the editor's message line. On the audio thread only the index is stored,
// and a later index replaces an earlier one.
void Velmora::showParamValue(int index)
{
    if (isRestoring())
        return;
    if (IsAudioThread())
    {
        // Formatting allocates, and the editor is not ours here: the idle
        // call shows it.
        pendingReadout.store(index);
        return;
    }
    IEditorDelegate* editor = GetEditorDelegate();
    if (editor == nullptr)
        return;
    const IParam* param = GetParam(index);
    if (param == nullptr)
        return;
    std::string value;
    param->GetDisplay(value);
    std::string text = std::string(param->GetName()) + ": " + value;
    if (text.size() > kMaxReadoutChars)
        text.resize(kMaxReadoutChars);
    editor->ShowMessage(text, kMessagePlain);
}

void Velmora::showMessage(const char* text, int type)
{
    if (IsAudioThread())
    {
        // The editor is not touched here: the idle call shows the text, a
        // constant, and the latest one wins.
        pendingMessageType.store(type);
        pendingMessage.store(text);
        return;
    }
    if (IEditorDelegate* editor = GetEditorDelegate())
        editor->ShowMessage(text, type);
}

namespace
{
// Depth of host calls on this thread that must leave the editor alone.
thread_local int editorlessCalls = 0;
} // namespace

// Also true inside setParameterFromHostOnAudioThread for any instance on this thread, because that
// counter belongs to the thread, not the instance.
bool Velmora::IsAudioThread() const
{
    return onAudioThread() || editorlessCalls > 0;
}

// While the counter is raised, showParamValue and showMessage defer to the idle call; the counter
// nests. onAudioThread stays false outside processing, so the engine still gets the change through
// a pending bit.
void Velmora::setParameterFromHostOnAudioThread(int index, double normalizedValue)
{
    ++editorlessCalls;
    SetParameterFromHost(index, normalizedValue);
    --editorlessCalls;
}

// Marks this instance as the one processing on this thread and returns the previous marker, so
// nested instances restore it. Then it applies the pending parameters, the sequencer requests, new
// host time info and a deferred program change, in that order.
const Velmora* Velmora::beginProcessing()
{
    const Velmora* previous = processingInstance;
    processingInstance = this;
    applyPendingParams();
    seqApplyRequests();
    // After the parameters, which the LFOs' timeline phases depend on.
    if (GetTimeInfoCount() != timeInfoSeen)
    {
        timeInfoSeen = GetTimeInfoCount();
        followTimeline();
    }
    // A negative value means no program change is deferred.
    const int preset = deferredProgramChange.load(std::memory_order_relaxed);
    if (preset >= 0)
        programChange(preset);
    return previous;
}

// Restores the marker that beginProcessing returned.
void Velmora::endProcessing(const Velmora* previous)
{
    processingInstance = previous;
}
