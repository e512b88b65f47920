#pragma once

// The maker's instrument base: what every instrument of the family shares.
// Settings, MIDI learn, presets, key buffers and tuning join it as they are
// built; pitch conversion lives here because every voice uses it.

#include "framework/iplug.h"
#include "synth/mtsclient.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// A set-up of the six tracks: MIDI channel (0..15, 16 all, 17 off), voice
// mode (0 monophonic, 1 polyphonic, 2 legato) and cycle per track.
struct ConfigTemplate
{
    std::string name;
    std::array<std::uint8_t, 6> channel {};
    std::array<std::uint8_t, 6> mode {};
    std::array<std::uint8_t, 6> cycle {};
};

class Synth : public IPlug
{
public:
    // Reads the user's settings file, creating it on the first start.
    explicit Synth(const IPlugConfig& config);
    ~Synth() override;

    // Identifiers of the commands that change a setting; saveConfig writes
    // the setting of the command it is given, every setting for kSaveAll.
    enum ECommand
    {
        kSaveAll = -1,
        kCmdShowConfigAtStartup = 14,
        kCmdReceiveParameterCCs = 15,
        kCmdDontAskToCommit = 16,
        kCmdSaveWindowSize = 22,
        kCmdMidiThru = 25,
        kCmdIgnoreProgramChange = 26,
    };
    static constexpr int kNumLearnableCCs = 120;
    static constexpr int kConfigFileMissing = 11;

    // Settings file. loadConfig returns 0, or kConfigFileMissing.
    int loadConfig();
    void saveConfig(int command);
    void storePresetPath(const char* path);
    void storeSeqPath(const char* path);
    void storePrgPath(const char* path);
    void setSaveEnhancedPrg(bool on);

    const std::string& getSettingsFolder() const { return settingsFolder; }
    const std::string& getSettingsFile() const { return settingsFile; }
    const std::string& getHomeFolder() const { return homeFolder; }
    const std::string& getStartupBank() const { return startupBank; }
    const std::string& getPresetPath() const { return presetPath; }
    const std::string& getSeqPath() const { return seqPath; }
    const std::string& getPrgPath() const { return prgPath; }
    double getEditorScale() const { return editorScale; }
    void setEditorScale(double scale) { editorScale = scale; }
    // A scale of 0 or less changes nothing; otherwise it becomes the editor
    // scale, and an open editor takes it at once.
    void resizeUI(double scale);
    bool hasCopiedPreset() const { return copiedPreset >= 0; }
    bool isShowConfigAtStartup() const { return showConfigAtStartup; }
    bool isReceiveParameterCCs() const { return receiveParameterCCs.load(); }
    bool isDontAskToCommit() const { return dontAskToCommit; }
    bool isSaveEnhancedPrgs() const { return saveEnhancedPrgs; }
    bool isMidiThru() const { return midiThru.load(); }
    bool isIgnoreProgramChange() const { return ignoreProgramChange.load(); }
    void setShowConfigAtStartup(bool on) { showConfigAtStartup = on; }
    void setReceiveParameterCCs(bool on) { receiveParameterCCs.store(on); }
    void setDontAskToCommit(bool on) { dontAskToCommit = on; }
    void setMidiThru(bool on) { midiThru.store(on); }
    void setIgnoreProgramChange(bool on) { ignoreProgramChange.store(on); }
    // MIDI learn: the parameter assigned to a controller 0..119 (-1 none),
    // and the attempt that assigns (or unassigns) the next controller and
    // parameter to arrive, in either order.
    int getMidiLearnParam(int cc) const;
    void assignMidiLearn(int cc, int param);
    void doMidiLearn(bool on);
    void doMidiUnlearn(bool on);
    void setMidiLearnCC(int cc);
    void setMidiLearnParam(int param);
    bool isMidiLearnListening() const { return learnListening.load(); }
    // The first step of every parameter change: a learn attempt takes it.
    void OnParamChange(int index) override;
    void OnReset() override;

    // Keys held per MIDI channel 0..15, and 16 for the arpeggiator.
    static constexpr int kNumKeyBuffers = 17;
    void addPressedKey(int channel, int note, int velocity);
    void removePressedKey(int channel, int note);
    void clearKeyBuffer(int channel);
    int getPressedKeyCount(int channel) const;
    // The lowest held key of a channel and its velocity; false when none.
    bool getLowestPressedKey(int channel, int& note, int& velocity) const;

    // Presets: switch keeping the current one's edits, copy and paste, and
    // the bank loaded when an instance starts.
    void changePreset(int index);
    void copyPreset();
    void pastePreset();
    // All presets from an FXB image in memory; false when it holds none.
    bool loadFXBfromBlob(const std::uint8_t* data, std::size_t size);
    void setStartupFxb(const char* path);
    void unsetStartupFxb();
    void saveStartupFxb();

    // Configuration templates: the built-in ones, then the user's.
    void initConfigTemplates();
    const std::vector<ConfigTemplate>& getConfigTemplates() const { return configTemplates; }

    // "Check Online for Update": asks the maker's server for the newest
    // version and tells the user; blocks for a few seconds at most. 0, or -1
    // no answer, -2 failure, -3 invalid answer, -5 answer broken off. The
    // second form asks another server ("http://host:port").
    int checkVersionAgainstWeb();
    int checkVersionAgainstWeb(const std::string& server);

    // Pitch in 1/128 semitone (MIDI note n is n x 128) to Hertz.
    static double convert2Hz(int pitch);

    // The instrument's current white-noise value, shared by all its voices.
    double getNoise() const { return noiseSample; }

    // Micro-tuning: the external tuning source sets the pitch units at which
    // a note sounds (equal temperament, note x 128, without one) and may
    // filter notes out. Both are read on the audio thread at each note-on.
    int getFrequency(int note) const;
    bool noteShouldBeSkipped(int note) const;
    bool hasMTSMaster() const;
    // "Micro Tuning: " and the master's scale name, or "" without a master;
    // for the user-interface thread.
    const char* getTuningName();
    static constexpr const char* kTuningNameFormat = "Micro Tuning: %s";

    // "Master Tune" in pitch units, read by every voice at its control tick.
    double getMasterTune() const { return masterTune.load(std::memory_order_relaxed); }

    static constexpr int kPitchTableSize = 136;
    static const double MIDI2Hz[kPitchTableSize];
    static const double AntiMIDI2Hz[kPitchTableSize];

protected:
    // Where the settings live, and the folder the settings file may have
    // been kept in by older installations.
    static std::string findMusicFolder(const std::string& home);

    double noiseSample = 0.0;
    std::atomic<double> masterTune { 0.0 };

public:
    void sendAllParamsToEditor();
    // The editor's learn switch: on while an attempt listens.
    void sendMidiLearnState();

protected:
    void clearStartupBankInMemory() { startupBank.clear(); }

private:
    // A file folder kept in memory (an empty path keeps the last) and in the
    // settings file.
    void storePath(std::string& stored, const char* key, const char* path);
    void locateSettings();
    void applyMidiLearn();

    // Plain arrays instead of ordered maps: note-ons on the audio thread must
    // not allocate. Velocity per note, -1 when the key is up.
    struct KeyBuffer
    {
        std::array<std::int8_t, 128> velocity;
        int count = 0;
        KeyBuffer() { velocity.fill(-1); }
    };
    std::array<KeyBuffer, kNumKeyBuffers> keyBuffers;

    // The learn attempt, written from the editor's and the audio thread.
    std::atomic<bool> learnListening { false };
    std::atomic<bool> unlearn { false };
    std::atomic<int> learnedCC { -1 };
    std::atomic<int> learnedParam { -1 };

    std::string homeFolder;
    std::string settingsFolder;
    std::string settingsFile;
    std::string startupBank;
    std::string presetPath;
    std::string seqPath;
    std::string prgPath;
    double editorScale = 0.5;
    bool showConfigAtStartup = false;
    bool dontAskToCommit = false;
    bool saveEnhancedPrgs = true;
    // Read by MIDI handling on the audio thread.
    std::atomic<bool> receiveParameterCCs { false };
    std::atomic<bool> midiThru { true };
    std::atomic<bool> ignoreProgramChange { true };
    std::array<std::atomic<int>, kNumLearnableCCs> midiLearnCC;
    std::vector<ConfigTemplate> configTemplates;
    IByteChunk copyBuffer;
    int copiedPreset = -1;
    MTSClient* mtsClient = nullptr;
    std::array<char, 255> tuningName {};
};
