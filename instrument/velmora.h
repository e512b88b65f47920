#pragma once

// The instrument: six tracks, 96 voices, one summed and six per-track stereo
// outputs. One object per plug-in instance; the host adapter, the offline
// renderer and the tests all drive this same class.

#include "framework/ipopupmenu.h"
#include "instrument/browser.h"
#include "instrument/commands.h"
#include "instrument/eventqueue.h"
#include "instrument/panel.h"
#include "instrument/program.h"
#include "instrument/sequence.h"
#include "instrument/sysex.h"
#include "synth/lfo.h"
#include "synth/synth.h"
#include "synth/voice.h"
#include "synth/voice_lanes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

struct TrackState
{
    LFO lfo;
    std::string prgName = Program::reservedName();
    // Read by the editor's thread too (templates, menus).
    std::atomic<std::uint8_t> channel { 0xFF };
    int voiceMode = 0;
    bool cycle = true;
    // Set by the transport, read by the editor's thread too.
    std::atomic<bool> seqActive { false };
    std::atomic<bool> recArmed { false };
    std::atomic<bool> prgModified { false };
    int transpose = 0;
    std::atomic<double> tune { 0.0 }; // pitch units, read by the voices at every tick
    double pitchBend = 0.0;
    double modWheel = 0.0;
    // Written by parameter changes on either thread, read by the mixer.
    std::atomic<double> gainLeft { 0.0 };
    std::atomic<double> gainRight { 0.0 };
    int ledState = 0;
    double volume = 1.0;
    double panorama = 0.5;
};

// The process-wide white-noise generator. Instances on different audio
// threads draw from one seed; each draw of a run of values is one atomic
// step, so no update is ever torn or lost.
class NoiseSource
{
public:
    // Takes n consecutive values off the shared sequence and returns the seed
    // they start from: value k (1-based) is start x 16807^k.
    static std::uint32_t reserve(int n);
    // The state n values after the given one.
    static std::uint32_t advance(std::uint32_t state, int n);
    // While a host's transport plays, an instance takes its values from a
    // sequence of its own laid along the host's timeline: the state before
    // the value of a sample position.
    static std::uint32_t atTimeline(std::int64_t position);
    static std::uint32_t seed() { return randSeed.load(std::memory_order_relaxed); }
    static void setSeed(std::uint32_t s) { randSeed.store(s, std::memory_order_relaxed); }

    static constexpr std::uint32_t kMultiplier = 16807;
    static constexpr double kScale = 4.6566129e-10; // 1 / 2^31

    static std::uint32_t next(std::uint32_t state) { return state * kMultiplier; }
    static double toSample(std::uint32_t state)
    {
        return static_cast<std::int32_t>(state) * kScale;
    }

private:
    static std::atomic<std::uint32_t> randSeed;
};

class Velmora : public Synth
{
public:
    static constexpr int kNumTracks = 6;
    static constexpr int kNumVoices = 96;
    static constexpr int kNumOutputs = 2 + 2 * kNumTracks;
    static constexpr int kNumParams = 303;
    static constexpr int kNumPresets = 64;
    static constexpr const char* kChannelIOStr =
        " 0-2 0-2.2 0-2.2.2 0-2.2.2.2 0-2.2.2.2.2 0-2.2.2.2.2.2 0-2.2.2.2.2.2.2";
    static const char* const kOutputLabels[kNumOutputs];

    // Parameter indices: the seven global settings, five program slots per
    // track, the clock, seven settings per track, 37 voice values per track.
    enum EParams
    {
        kMasterTune = 0,
        kPitchBend,
        kWheelToLfo,
        kMasterVolume,
        kMode,
        kLinkPrograms,
        kParamResolution,
        kTrackPrg = 7,
        kSeqAPrg = 13,
        kSeqBPrg = 19,
        kStackAPrg = 25,
        kStackBPrg = 31,
        kSpeed = 37,
        kSyncToHost = 38,
        kTrackSettings = 39,
        kVoiceParams = 81,
    };
    enum ETrackSetting
    {
        kTrackChannel = 0,
        kTrackMode,
        kTrackCycle,
        kTrackTune,
        kTrackTranspose,
        kTrackVolume,
        kTrackPanorama,
        kNumTrackSettings
    };
    static constexpr int kNumVoiceParams = Voice::kNumParams;
    // Styles of the editor's message line.
    enum EMessageType { kMessagePlain = 0, kMessagePrompt, kMessageSuccess, kMessageAlert };
    static constexpr int kChannelAll = 16;
    static constexpr int kChannelOff = 17;
    static constexpr int kArpChannel = 5;
    // Operating modes, the values of "Mode".
    enum EMode
    {
        kModeNormal = 0,
        kModeSequenceA,
        kModeSequenceB,
        kModeArpUpDown,
        kModeArpAssign,
        kModeStackA,
        kModeStackB,
        kNumModes
    };
    static constexpr int trackParam(int track, int setting) { return kTrackSettings + kNumTrackSettings * track + setting; }
    static constexpr int voiceParam(int track, int position) { return kVoiceParams + kNumVoiceParams * track + position; }

    // Resolution shift of each voice-parameter position in the compatible
    // resolution.
    static const int shift4Param[kNumVoiceParams];

    // Resources are read from the bundle in `bundleFolder` (the folder that
    // holds "Velmora.vst3"); an empty folder, or a file missing there, means
    // the built-in copy.
    explicit Velmora(std::string bundleFolder = PluginPath());
    ~Velmora() override;

    // The whole state as the host saves it: a version tag, the current
    // preset, the tracks' program names, the 100 programs, sequences A and
    // B, the 303 parameter values. UnserializeState returns the position
    // after the data, or a negative value when the chunk ended early (what it
    // held is restored).
    bool SerializeState(IByteChunk& chunk) const override;
    int UnserializeState(const IByteChunk& chunk, int start) override;
    static bool isNewVersion_1_0_0(const IByteChunk& chunk, int position);
    // A host's restore of a song: the state, and the preset it names made
    // current again. Presets, pasting and banks restore without switching.
    int restoreHostState(const IByteChunk& chunk);
    // The programs a state holds, for the browser: the 100 slots, and each
    // track's program name with its current values. Returns the position
    // reached, or -1 when the chunk ended early.
    int getPrgsFromState(const IByteChunk& chunk, std::vector<Program>& programList,
                         std::vector<Program>& trackPrograms, int start) const;
    static constexpr int kNumPrograms = 100;
    const Program& getPrg(int n) const { return programs[static_cast<std::size_t>(n)]; }
    Program& getPrg(int n) { return programs[static_cast<std::size_t>(n)]; }
    Sequence& getSequenceA() { return sequenceA; }
    // Sequences A and B are read in place by the audio thread. Another
    // thread builds a whole new sequence and swaps it in here, under a short
    // lock the audio thread takes too; `fresh` receives the old contents, to
    // be freed by the caller. The swapped-in storage keeps at least the old
    // room, so a restore on the audio thread never has to allocate.
    void replaceSequence(Sequence& target, Sequence& fresh);

    // The preset entries of an FXP (as a one-entry bank) or the bank of an
    // FXB file, appended to the chunk; false for a file that is not ours.
    bool getChunkFromFXP(const std::string& path, IByteChunk& chunk) const;
    bool getChunkFromFXB(const std::string& path, IByteChunk& chunk) const;

    // Factory programs and SysEx program files (one program 0..99, or all
    // for a negative number).
    bool restoreFactoryPrgs(int program);
    bool loadSysExFile(const std::string& path, int program);
    bool saveSysExFile(const std::string& path, int program) const;
    // Standard MIDI Files of sequence A or B. An import replaces the whole
    // sequence, or fails and leaves it as it was; an export writes type 0
    // (one track) or type 1 (one track per instrument track). The integer
    // arguments are not used. The two static ones work on bytes in memory.
    bool importMidiFile(const std::string& path, bool sequenceB, int n = 0);
    bool exportMidiFile(const std::string& path, bool type1, bool sequenceB, int n = 0) const;
    static bool readMidiFile(const std::vector<std::uint8_t>& bytes, Sequence& sequence);
    static bool writeMidiFile(const Sequence& sequence, bool type1, std::vector<std::uint8_t>& bytes);
    // The startup bank, else the bundle's "init.fxb", else its built-in
    // copy: preset n plays factory program n on every track.
    void initAllPrograms();
    void loadInitialBank();
    // The resources as the build installs them in the bundle.
    static const std::vector<std::uint8_t>& builtInFactorySysEx();
    static constexpr const char* kInitialBankFileName = "init.fxb";
    std::string resourcePath(const char* fileName) const;
    // Factory programs, empty sequences, default settings, named "Velmora".
    void initPreset();

    // Program memory and what each track plays.
    int getPrgNumber(int track) const;
    void setPrg(int track, int n);
    void setPrgLinked(int track, int n);
    void setPrgDirect(int mode, int track, int n);
    void loadParamsFromPrg(int track, int n);
    void saveParamsToPrg(int track, int n);
    void recordPrg(int n);
    // Stores the current track's edit into slot n, as the store commands do:
    // asks first when other tracks play n; false when the user declines.
    bool storeProgram(int n);
    void updateTrackPrgs(int n);
    void initPrg();
    bool isPrgUsedInOtherTracks(int n) const;
    void setPrgName(int track, const std::string& text);
    void setPrgModifiedFlag(int track);
    // The flag brought up to date first.
    bool isPrgModified(int track);
    void setCurrentPrgData(const Program& program);
    Program copyOfPrg(int n) const;
    void setPrgSlot(int n, const Program& program);
    std::string getPrgName(int track) const;
    Sequence& getSequenceB() { return sequenceB; }

    // Parameters. OnParamChange runs on whichever thread a change arrives;
    // what it changes in the sound is applied on the audio thread, at once
    // when the change arrives there, else at the start of the next block.
    void OnParamChange(int index) override;
    void setParamValue(int index, double value);
    bool IsAudioThread() const override;
    // A host's parameter change that arrives on another thread than the
    // user interface's (as a VST 3 host delivers automation on its audio
    // thread, outside the processing calls): nothing of it touches the
    // editor there.
    void setParameterFromHostOnAudioThread(int index, double normalizedValue);
    void OnIdle() override;
    void setParamResolution();
    void setSpeedDisplayFunction();
    bool isExtendedResolution() const { return extendedResolution.load(std::memory_order_relaxed); }

    // Tracks and channels.
    void setTrack(int track);
    int getCurrentTrack() const { return currentTrack.load(std::memory_order_relaxed); }
    void setTrackChannel(int track, int channel);
    bool isNoArpTrackSet() const;
    const std::vector<std::uint8_t>& getChannelTracks(int channel) const
    {
        return channelTracks[static_cast<std::size_t>(channel)];
    }
    bool isTrackLinked(int a, int b) const;

    // Configuration templates.
    int getConfigTemplate() const;
    void setConfigTemplate(int index);
    void resetConfig();

    bool isDisplayDirty() const { return displayDirty.load(std::memory_order_relaxed); }
    void setLinkSuspended(bool on) { linkSuspended.store(on); }
    bool isLinkSuspended() const { return linkSuspended.load(); }
    int getVelmoraMode() const { return velmoraMode.load(std::memory_order_relaxed); }
    double getPitchBendRange() const { return pitchBendRange; }
    double getSpeed() const { return speed.load(std::memory_order_relaxed); }
    bool isSyncToHost() const { return syncToHost.load(std::memory_order_relaxed); }
    double getTrackVoiceValue(int track, int position) const
    {
        return trackVoiceValues[static_cast<std::size_t>(track)][static_cast<std::size_t>(position)];
    }

    void OnReset() override;
    void ProcessBlock(double** inputs, double** outputs, int nFrames) override;
    // A caller that deals with silence itself lets ProcessBlock leave the
    // outputs that stay silent for a whole block unwritten; it asks which
    // they were. Without this, every output is written, silent ones with 0.
    void setSkipSilentOutputs(bool skip) { skipSilentOutputs = skip; }
    bool isOutputSilent(int channel) const { return outputWritten[static_cast<std::size_t>(channel)] == 0; }
    void ProcessMidiMsg(const IMidiMsg& msg) override;
    void ProcessSysEx(const ISysEx& msg) override;

    // Note assignment: which voices play a note of a channel.
    void setNoteOn(int channel, int note, int velocity, bool fromSequencer);
    void setNoteOff(int channel, int note, bool fromSequencer);
    void setSustain(int channel, bool on, bool fromSequencer);
    void allNotesOffForTrack(int track);
    void allNotesOffForChannel(int channel);

    // Silences everything at once: voices stop without release, pending
    // events are dropped.
    void allNotesOff();

    static IPlugConfig makeConfig();

    int getSamplesPerTick() const { return samplesPerTick; }
    const TrackState& getTrackState(int track) const { return tracks[static_cast<std::size_t>(track)]; }
    TrackState& getTrackState(int track) { return tracks[static_cast<std::size_t>(track)]; }
    const Voice& getVoice(int v) const { return voices[static_cast<std::size_t>(v)]; }
    Voice& getVoice(int v) { return voices[static_cast<std::size_t>(v)]; }

    // Events of the current control tick, performed at their sample, and
    // those waiting for a later tick.
    InBlockEventList& inBlockEvents() { return blockEvents; }
    // Events a full queue had to drop (never note-offs), since construction.
    std::uint64_t getDroppedEvents() const { return droppedEvents.load(std::memory_order_relaxed); }


    double getMasterGain() const { return masterGain.load(std::memory_order_relaxed); }

    // Metronome click, switched and levelled from the front panel.
    void setClickOn(bool on) { clickOn.store(on, std::memory_order_relaxed); }
    void setClickLevel(double level) { clickLevel.store(level, std::memory_order_relaxed); }
    bool isRestoring() const { return restoring.load(); }

    // --- Sequencer: clock, transport, recording, operating modes -------------
    // Record states of the recording state machine.
    enum ERecordState
    {
        kRecordNormal = 0,
        kRecordWaitingForFirstNote,
        kRecordPrepareOverdub,
        kRecordOverdubArmed,
        kRecordOverdubStarted,
        kRecordOverdubArmedAfterWrap,
        kRecordOverdubbing
    };
    enum EDisplayMode { kShowProgram = 0, kShowParameter, kShowValue };
    // Host quarter notes per quarter note of sequence time, and their names.
    static constexpr int kNumSyncRates = 14;
    static const double ppqScaler[kNumSyncRates];
    static const char* const syncRate[kNumSyncRates];

    // Clock and transport; audio thread, except where the host resets.
    void seqSetClockPeriod();
    void setupClockFromHost();
    void seqUpdate(int frames);
    void seqRun(bool run);
    void seqSetupForPlayback(Sequence* sequence);
    void seqRestoreAfterPlayback();
    // Sample position of the block's start on the clock's scale: the host's
    // when synchronised, else a counter the processing loop advances.
    double getBlockStart() const { return blockStart; }
    void setBlockStart(double samples) { blockStart = samples; }
    double getClockPeriod() const { return clockPeriod; }
    double getHostTempo() const { return hostTempo; }
    int getTickPosition() const { return tickPosition; }
    const Sequence* getCurrentSequence() const { return currentSequence; }
    Sequence& getArpSequence() { return arpSequence; }
    // The events waiting for their control tick (sequence notes, clicks).
    const EventQueue& getEventQueue() const { return eventQueue; }
    // Empties the arpeggiator's notes and sequence, releases its channel.
    void seqClearArp();

    // Operating and display modes.
    bool setVelmoraMode(int mode);
    void setDisplayMode(int mode);
    int getDisplayMode() const { return displayMode.load(std::memory_order_relaxed); }

    // --- Front panel (user-interface thread) ---------------------------------
    // A press of a panel button; `secondary` for a right or modified click.
    // False when the press stored a program or showed a dialog (the button
    // is then not drawn pressed).
    bool buttonDown(int id, bool secondary = false);
    void buttonUp(int id);
    bool getLED(int id) const;
    // Bits 0-3 the right digit, 4-7 the left one, bit 8 a blank right digit.
    int getLEDDisplay() const;
    // Knob position 0..1, or -1 where the knob is not to be moved.
    double getKnob(int id) const;
    void setKnob(int id, double position);
    void setCurrentValue(double position);
    void setCurrentParam(int k);
    int getCurrentParam() const { return currentParam; }
    // The selected voice parameter's value on the current track, 0..255.
    int getCurrentValue() const;
    bool isStoreArmed() const { return storeArmed; }
    int getPendingStackPrg() const { return pendingStackPrg; }
    bool isBlinkPhase() const { return blinkPhase.load(); }
    // The buttons a press leaves latched on screen are released there.
    void resetHeldButtons();
    // The editor's panels: configuration or parameter picture, browser; the
    // track LEDs and the value read-outs.
    void showConfig(bool show);
    bool isConfigShown() const { return configShown; }
    void showBrowser(bool show);
    // "TUN"/"TRP": the configuration rows show transposition instead of tune.
    void setShowTranspose(bool on);
    bool isShowTranspose() const { return showTranspose; }
    void refreshTrackLEDs();
    void refreshValue();
    // Brings the parameter panel to a track: every control's value, and
    // only that track's voice parameters shown.
    void showPrgParams(int track);
    // Asks before a modified program is left: 0 no question was needed,
    // 1 the user answered No, 2 Yes. Track -1 asks about the lowest
    // modified track.
    int proceedOnModifiedProgram(int track);
    bool confirmAllPrgsCommand(const char* title);
    bool confirmSinglePrgCommand(const char* title);
    // Either question; "Don't Ask To Commit" answers it with yes.
    bool confirmPrgCommand(const char* question, const char* title);

    // The browser of presets and programs, and its refresh after program
    // and mode changes, which the next idle call performs.
    Browser& getBrowser() { return browser; }
    void refreshBrowser();

    // --- Commands of the menus (user-interface thread, editor open) ----------
    void runCommand(File::Command command);
    void runCommand(Seq::SeqCommand command);
    void runCommand(Prg::PrgCommand command);
    // The 100 programs in four submenus, the track's own checked and tagged
    // with its number; a negative track is the current one.
    void createPrgMenu(IPopupMenu& menu, int track, const char* title) const;

    // The editor's menus: filled before each opening, answered with the
    // menu or submenu an item was chosen in and its position there.
    static constexpr int kNumGuiSizes = 6;
    // The editor scale of each window size, 50% to 800%.
    static constexpr double kGuiScales[kNumGuiSizes] = { 0.25, 0.375, 0.5, 0.70710677, 1.0, 2.0 };
    void resizeUI(int size);
    void createSizeMenu(IPopupMenu& menu) const;
    void onSizeMenuSelection(int item);
    void createOptionsMenu(IPopupMenu& menu) const;
    void onOptionsMenuSelection(const IPopupMenu& menu, int item, const IPopupMenu* in);
    void createPresetMenu(IPopupMenu& menu) const;
    void onPresetMenuSelection(const IPopupMenu& menu, int item, const IPopupMenu* in);
    void createChannelMenu(IPopupMenu& menu, int track) const;
    void onChannelMenuSelection(int track, int item);
    void createProgramButtonMenu(IPopupMenu& menu) const;
    void onProgramButtonMenuSelection(const IPopupMenu& menu, int item, const IPopupMenu* in);
    void createSequenceMenu(IPopupMenu& menu, bool sequenceB) const;
    void onSequenceMenuSelection(bool sequenceB, int item);
    // A program chosen in a track's program field (-1: the current track).
    void onPrgControlSelection(int track, const IPopupMenu& menu, int item, const IPopupMenu* in);
    // The program chosen as item `item` of `submenu`, or -1.
    static int onPrgMenuSelection(const IPopupMenu* menu, int item, const IPopupMenu* submenu);
    // The folders the file dialogs open in, per set of files.
    const std::string& getPathToPresets();
    const std::string& getPathToSeqs();
    const std::string& getPathToPrgs();

    // Recording. The operations may be called on any thread; what touches
    // the transport or a sequence in place is done on the audio thread, at
    // once there, else at the start of the next block.
    void seqStartInitialRecording();
    void seqRecord(const VoiceData& voice);
    void seqStopRecording();
    void seqPrepareOverdub();
    void seqStartOverdub(int track);
    void seqActivateTrack(int track, bool on);
    void seqClearTrack(int track);
    void seqClear(bool sequenceB);
    // The recording flag, set by the front panel's RECORD and sequence buttons.
    void setRecording(bool on) { recording.store(on); }
    bool isRecording() const { return recording.load(); }
    void setRecordOn(bool on) { recordOn.store(on); }
    bool isRecordOn() const { return recordOn.load(); }
    int getRecordState() const { return recordState.load(); }
    bool isBlinkRequest() const { return blinkRequest.load(); }
    // Events a recording could not keep because its room was full.
    int getDroppedRecordEvents() const { return droppedRecordEvents.load(std::memory_order_relaxed); }
    // Events a recording can add to a sequence, made room for when the host
    // resets; beyond them is room for the note-offs that close every note
    // (any channel and key) when the recording stops.
    static constexpr int kRecordRoom = 8192;
    static constexpr int kCloseRoom = 16 * 128;

private:
    struct ClickFilter
    {
        double b0 = 0.0, a1 = 0.0, a2 = 0.0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        double d = 0.0;
    };

    void setupClick(double rate);
    void updateTrackGains(TrackState& track);

    void initParameters();
    // The part of a parameter change that reaches the sound; audio thread.
    void applyParam(int index);
    void applyVoiceParam(int track, int position);
    void applyTrackSetting(int track, int setting);
    void applyPendingParams();
    // Marks the calling thread as this instance's audio thread while MIDI or
    // a block is processed; changes made elsewhere are applied on entry, so
    // they come before the block's MIDI.
    const Velmora* beginProcessing();
    void endProcessing(const Velmora* previous);
    struct AudioThreadScope
    {
        Velmora& synth;
        const Velmora* previous;
        explicit AudioThreadScope(Velmora& s) : synth(s), previous(s.beginProcessing()) {}
        ~AudioThreadScope() { synth.endProcessing(previous); }
    };
    void applyAllParams();
    bool onAudioThread() const;
    void showParamValue(int index);
    void showMessage(const char* text, int type);
    // The voice value the masking of the current resolution leaves.
    int maskedVoiceValue(int position, double value) const;
    void performEvent(const EventMsg& event);
    void renderChunk(double** outputs, int start, int length, int tickBase);
    // A control tick's start: its events, the LFOs, the voices' updates.
    void startTick();

    // While the host's transport plays, what otherwise runs free (the control
    // ticks' phase, the noise, idle voices, LFOs nobody hears) is set from its
    // sample position where it starts or jumps, so a song renders to the same
    // bits whatever ran before and whatever the block size. At the first
    // entry of a block, before its MIDI.
    void followTimeline();
    void alignToTimeline(std::int64_t position);
    void resetIdleState(std::int64_t tick);
    std::uint64_t timeInfoSeen = 0;
    // The timeline position the next block starts at; -1 while not following.
    std::int64_t timelineNext = -1;

    int programParameterOf(int mode, int track) const;
    // The first of the six program parameters a mode selects programs with.
    static int programSlotOf(int mode);
    sysex::ProgramBank copyOfBank() const;
    void setSlotsFrom(const sysex::ProgramBank& bank, int program);
    void changeTrackProgram(int index);
    void setTrackPrgName(int track, const std::string& name) { setTrackPrgName(track, name.data(), name.size()); }
    void setTrackPrgName(int track, const char* name, std::size_t length);

    // MIDI input.
    void queueEvent(const IMidiMsg& msg, int offset);
    // A MIDI program change: restores the preset on the audio thread.
    void programChange(int preset);
    void handleMidiEvents();
    void takeTickEvents();
    void releaseHeldBackNoteOffs();
    void applyController(int channel, int controller, int data);
    int tickElapsed() const { return samplesToNextTick > 0 ? samplesPerTick - samplesToNextTick : 0; }

    // A copy of a channel's track list, in fixed storage: what is done for
    // each track may edit the list, and the audio thread must not allocate.
    struct TrackList
    {
        std::array<std::uint8_t, kNumTracks> track {};
        int count = 0;
        const std::uint8_t* begin() const { return track.data(); }
        const std::uint8_t* end() const { return track.data() + count; }
    };
    TrackList listeningTracks(int channel) const;

    // Note assignment.
    bool isEligible(int track, int channel, bool fromSequencer) const;
    bool isUnison(int track) const;
    bool isStackMode() const;
    bool isArpMode() const;
    void assignNoteToVoices(int channel, int note, int velocity, bool fromSequencer);
    void assignPolyNote(const VoiceData& data, bool reuse);
    void assignUnisonNotes(int track, int note, int velocity, bool legato);
    void stackNoteOverTracks(int channel, int note, int velocity, bool legato);
    void setVoiceData(int voice, const VoiceData& data);
    void setVoiceParams(int track, int voice);
    void playVoices();
    void clearAssignments();
    void renderSpan(double** outputs, int start, int length);
    // Makes an output ready for a span to add into: zeros from where it was
    // last written to the span's end.
    void prepareOutput(double** outputs, int channel, int start, int length);
    // Per output, the frames of the block written so far (before the zeros
    // at its end): none for an output that stayed silent.
    std::array<int, kNumOutputs> outputWritten {};
    bool skipSilentOutputs = false;

    // The state before the next noise value this block takes.
    std::uint32_t noiseCursor = 1;
    // Each voice's kActive and kSounding bits, kept by the voice itself.
    alignas(8) std::array<std::uint8_t, kNumVoices> voiceStatus {};
    // Calls f(v) for each voice v with one of these status bits, reading the
    // statuses eight at a time: most voices are idle most of the time.
    template <typename F>
    void forEachVoiceWith(std::uint8_t bits, F&& f)
    {
        static_assert(kNumVoices % 8 == 0, "statuses are read as whole words");
        const std::uint64_t pattern = 0x0101010101010101ull * bits;
        for (int w = 0; w < kNumVoices / 8; ++w)
        {
            std::uint64_t word;
            std::memcpy(&word, voiceStatus.data() + 8 * w, sizeof word);
            if ((word & pattern) == 0)
                continue;
            for (int k = 0; k < 8; ++k)
                if (voiceStatus[static_cast<std::size_t>(8 * w + k)] & bits)
                    f(8 * w + k);
        }
    }

    static constexpr int kMaxSpan = 256;
    std::array<double, kMaxSpan> noise {};
    static constexpr int kVoiceGroup = 4;
    // The rendered voices: voice k of a group (or lane k) from k * VoiceLanes::kMaxSamples.
    static_assert(kVoiceGroup <= VoiceLanes::kLanes, "a group fits the columns");
    static_assert(kMaxSpan <= VoiceLanes::kMaxSamples, "a span fits the lanes");
    alignas(64) std::array<double, VoiceLanes::kMaxSamples * VoiceLanes::kLanes> laneBuffer {};

    std::array<TrackState, kNumTracks> tracks;
    // The program slots and the tracks' program names are text, changed by
    // the editor and by program parameters the host may automate.
    mutable std::mutex programLock;
    std::array<Program, kNumPrograms> programs;
    std::array<Voice, kNumVoices> voices;
    const std::string bundleFolder;
    // The resolution the voice parameters' displays show: -1 before the
    // first, else 1 for extended. Guarded by displayLock.
    int shownResolution = -1;
    std::mutex displayLock;
    Sequence sequenceA;
    Sequence sequenceB;
    // Held only to swap a sequence in or to read or edit one in place.
    mutable std::recursive_mutex sequenceLock;
    EventQueue eventQueue;
    InBlockEventList blockEvents;
    // Note-offs that found the queue full, per channel and key, played at
    // the tick the queue has emptied by.
    std::array<std::array<bool, 128>, 16> heldBackNoteOffs {};
    bool anyHeldBack = false;
    std::atomic<std::uint64_t> droppedEvents { 0 };

    // Assignments of one note event, started together by playVoices. Fixed
    // arrays: the audio thread must not allocate.
    static constexpr int kFirstPoolVoice = kNumTracks;
    std::array<VoiceData, kNumVoices> pendingData {};
    std::array<bool, kNumVoices> pending {};
    std::array<int, kNumVoices> releaseList {};
    int releaseCount = 0;
    std::int32_t noteOnCounter = 0;
    static constexpr int kNoChannel = 0xFF;
    int lastChannel = kNoChannel;
    int lastNote = -1;
    std::atomic<bool> arpHold { false };

    double sampleRate = -1.0;
    int samplesPerTick = 0;
    int samplesToNextTick = 0;

    std::atomic<double> masterGain { 0.25 };
    std::atomic<bool> clickOn { false };
    std::atomic<double> clickLevel { 0.5 };
    int clickSamplesLeft = 0;
    ClickFilter click;

    std::atomic<bool> restoring { true };
    // A program change that found the presets held by another thread.
    std::atomic<int> deferredProgramChange { -1 };
    int restoredPreset = -1;

    // Set by parameter changes, read by the audio thread.
    double pitchBendRange = 4.0 * 128.0;
    std::array<std::array<double, kNumVoiceParams>, kNumTracks> trackVoiceValues {};
    std::array<std::vector<std::uint8_t>, 16> channelTracks;

    // Parameters changed on another thread, applied at the next block.
    static constexpr int kPendingWords = (kNumParams + 63) / 64;
    std::array<std::atomic<std::uint64_t>, kPendingWords> pendingParams {};
    // Parameter whose read-out waits for the idle call (changes that arrive
    // on the audio thread must not format text there); -1 for none.
    std::atomic<int> pendingReadout { -1 };

    std::atomic<bool> extendedResolution { false };
    std::atomic<bool> syncToHost { false };
    std::atomic<double> speed { 120.0 };
    std::atomic<int> velmoraMode { 0 };
    std::atomic<bool> linkingInProgress { false };
    std::atomic<bool> linkSuspended { false };
    std::atomic<bool> displayDirty { false };
    std::atomic<int> currentTrack { 0 };

    // --- Sequencer state ------------------------------------------------------
    // Transport: the audio thread's alone (tests drive it on theirs).
    Sequence arpSequence;
    Sequence* currentSequence = nullptr;
    int eventIndex = 0;
    // Index of the next event at or beyond the length to play in this pass:
    // such events sound that far into the next pass, so none is lost.
    int lateIndex = 0;
    int tickPosition = 0;
    int beatCountdown = 0;
    double blockStart = 0.0;
    double nextTickTime = 0.0;
    // Where the last block the clock ran through ended, and its last tick.
    double clockBlockEnd = -1.0;
    double lastTickTime = -1.0;
    double clockPeriod = 0.0;
    double hostTempo = 0.0;
    double lastHostBeat = -1.0;
    bool hostPlaying = false;
    bool passStarting = false;
    Sequence* sequenceOfMode();
    void selectSequenceOfMode();
    int tickQueueOffset() const;
    void emitSequenceEvent(const IMidiMsg& event);
    int resolutionOf(const Sequence& sequence) const;
    void wrapSequence();
    // Recording, read by both threads.
    std::atomic<bool> recording { false };
    std::atomic<int> recordState { kRecordNormal };
    std::atomic<bool> blinkRequest { false };
    std::atomic<bool> recordOn { false };
    std::atomic<int> droppedRecordEvents { 0 };
    // Samples since the first note of a recording or since the last wrap;
    // it runs whenever a sequence plays, so an overdub armed in the middle
    // of a pass records at the pass's positions. Audio thread.
    int recordingTime = 0;
    void recordEvent(IMidiMsg& event);
    void loadSequenceProgram(int track);
    void loadOwnProgram(int track);
    void recordPlayedVoices(const EventMsg& event);
    // Requests made off the audio thread, done at the start of the next block.
    enum ERequest : unsigned
    {
        kRequestInitialRecording = 1u << 0,
        kRequestStop = 1u << 1,
        kRequestStartOverdub = 1u << 2,
        kRequestActivate = 1u << 3,
        kRequestClearTrack = 1u << 4,
        kRequestRouting = 1u << 5,
        kRequestRewind = 1u << 6,
        kRequestClearArp = 1u << 7,
        kRequestAllNotesOff = 1u << 8,
    };
    std::atomic<unsigned> requests { 0 };
    std::atomic<int> requestedOverdubTrack { 0 };
    std::atomic<unsigned> requestedActivations { 0 }; // bit t: change, bit 8 + t: on
    std::atomic<unsigned> requestedClearTracks { 0 };
    void request(unsigned what);
    void seqApplyRequests();
    void doStartInitialRecording();
    void doStopRecording();
    void doStartOverdub(int track);
    void doActivateTrack(int track, bool on);
    void doClearTrack(int track);
    // Track channels follow the sequencer: a track in the sequence listens on
    // its own index, an armed one on all channels, the arpeggio track on 6.
    void applyRouting();
    std::atomic<bool> arpRouted { false };
    std::atomic<int> displayMode { kShowProgram };

    // --- Front panel ---------------------------------------------------------
    int currentParam = 0;
    int firstDigit = -1;
    int pendingStackPrg = -1;
    bool storeArmed = false;
    bool recordHeld = false;
    bool storeHeld = false;
    bool clickHeld = false;
    std::array<bool, kNumTracks> trackHeld {};
    std::atomic<bool> blinkPhase { false };
    int blinkCounter = 0;
    bool configShown = false;
    bool showTranspose = false;
    // The first refresh sends every parameter's value.
    std::atomic<bool> paramSyncPending { true };
    // Notes held per track after the last block, for the track LEDs.
    std::array<std::atomic<int>, kNumTracks> heldNotes {};
    void countHeldNotes();
    void refreshProgramDisplays();
    // A press's endings: standard (applies a pending parameter action, -1
    // for none), with a success message, quiet.
    bool standardEnding(int pendingParam = -1, double pendingNormalized = 0.0);
    bool messageEnding(const char* text);
    bool quietEnding();
    bool digitEntry(int digit, bool& dialog);
    bool sequenceButton(int mode, bool secondary, bool& dialog);
    bool recordButton();
    bool trackButton(int track);
    // The normalised value that switches a two-state parameter over.
    double switched(int index) const;

    Browser browser { *this };
    std::atomic<bool> browserRefreshPending { false };

    // --- Commands ------------------------------------------------------------
    std::string pathToPresets, pathToStartUp, pathToSeqs, pathToPrgs;
    bool pathsKnown = false;
    void knowPaths();
    // A file dialog in `folder`; the chosen file's folder is remembered.
    std::string promptForFile(const std::string& proposed, std::string& folder, bool save, const char* extension);
    void reportFileResult(bool ok, bool saving);
    void chooseDefaultPath(std::string& folder, void (Synth::*store)(const char*));
    bool askYesNo(const std::string& text, const char* title);
    // Messages raised on the audio thread wait for the idle call; the texts
    // are constants.
    std::atomic<const char*> pendingMessage { nullptr };
    std::atomic<int> pendingMessageType { kMessagePlain };

    // --- Arpeggiator ---------------------------------------------------------
public:
    // Adds (on) or removes a held key and rebuilds the pattern: ascending
    // and back in "Arpeggiator Up/Down", in order of pressing in "Arpeggiator
    // Assign". Audio thread.
    void seqSetArpNote(int key, int velocity, bool on);
    // Latched, the arpeggio runs on without keys and new keys play live;
    // unlatching empties it. Any thread; a mode change unlatches.
    void seqSetArpLatched(bool on);
    bool isArpLatched() const { return arpLatched.load(); }
    bool isArpHold() const { return arpHold.load(); }
    // Each step lasts twice this, the note sounding for the first half.
    static constexpr int kArpHalfStepTicks = 48;
    // The longest pattern: 128 keys up and back down; Assign keeps as many
    // presses, and ignores presses beyond.
    static constexpr int kArpMaxSteps = 2 * 128 - 2;

private:
    // Takes a note message in the arpeggiator modes; false when it is to be
    // queued as a live note.
    bool arpNoteInput(const IMidiMsg& message);
    // The sustain pedal in the arpeggiator modes, as it arrives.
    void setArpHold(bool on);
    void arpRebuild();
    void doClearArp();
    struct ArpStep
    {
        int key;
        int velocity;
    };
    // The pattern's keys in playing order; the sequence is written from it.
    std::array<ArpStep, kArpMaxSteps> arpSteps {};
    int arpStepCount = 0;
    // Up/Down's held keys: velocity per key, -1 when not held.
    std::array<int, 128> arpHeldVelocity = [] {
        std::array<int, 128> unheld {};
        unheld.fill(-1);
        return unheld;
    }();
    std::atomic<bool> arpLatched { false };
    // Note-ons queued as live notes and not ended yet, per channel and key:
    // their note-offs take the live path whatever the arpeggiator does.
    std::array<std::array<bool, 128>, 16> liveNotes {};
};

// Display functions of the parameters, and their inverses for text typed in
// a host.
void setDisplayTextForTune(double value, std::string& display);
void setDisplayTextForDB(double value, std::string& display);

// A file name with the characters file systems refuse made underscores.
std::string replaceIllegalFileChar(const std::string& name);
// The folder of a chosen file (up to its last separator) becomes the
// remembered one; empty when it has none.
void makeNewFilePath(std::string& folder, const std::string& file);
void setDisplayTextForPan(double value, std::string& display);
void setDisplayTextForSyncSpeed(double value, std::string& display);
void setDisplayTextRes2(double value, std::string& display);
void setDisplayTextRes16(double value, std::string& display);
void setDisplayTextRes32(double value, std::string& display);
void setDisplayTextRes64(double value, std::string& display);
void setDisplayTextRes128(double value, std::string& display);

// Host tempi are kept to 0.001 beats per minute.
double roundTempo(double bpm);
