#pragma once

// The plug-in base the instrument derives from: configuration, parameters,
// sample rate and block size, transport, output channel labels, MIDI output
// and the link to the editor. The host adapter drives it; nothing here knows
// which host or format is in use.

#include "framework/ibytechunk.h"
#include "framework/ieditor.h"
#include "framework/imidimsg.h"
#include "framework/iparam.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum class EPlugType { kEffect, kInstrument, kMIDIEffect };

struct IPlugConfig
{
    int nParams = 0;
    int nPresets = 0;
    std::string channelIOStr;
    std::string pluginName;
    std::string productName;
    std::string mfrName;
    int vendorVersion = 0;
    int uniqueID = 0;
    int mfrID = 0;
    int latency = 0;
    bool plugDoesMidiIn = false;
    bool plugDoesMidiOut = false;
    bool plugDoesMPE = false;
    bool plugDoesChunks = false;
    EPlugType plugType = EPlugType::kEffect;
    bool plugHasUI = false;
    int plugWidth = 0;
    int plugHeight = 0;
    int plugMinWidth = 0;
    int plugMaxWidth = 0;
    int plugMinHeight = 0;
    int plugMaxHeight = 0;
    bool plugHostResize = false;
    std::string bundleID;
    std::string appGroupID;
};

// Packs a four-character code ('QnVl') the way plug-in formats store it.
constexpr int FourCC(const char (&code)[5])
{
    return (static_cast<int>(static_cast<unsigned char>(code[0])) << 24)
         | (static_cast<int>(static_cast<unsigned char>(code[1])) << 16)
         | (static_cast<int>(static_cast<unsigned char>(code[2])) << 8)
         | static_cast<int>(static_cast<unsigned char>(code[3]));
}

// Transport as the host reports it for the current block.
struct ITimeInfo
{
    double mTempo = 120.0;
    double mSamplePos = -1.0;
    double mPPQPos = -1.0;
    double mLastBar = -1.0;
    double mCycleStart = -1.0;
    double mCycleEnd = -1.0;
    int mNumerator = 4;
    int mDenominator = 4;
    bool mTransportIsRunning = false;
    bool mTransportLoopEnabled = false;
};

// What the plug-in tells its host: the adapter implements it.
class IHostDelegate
{
public:
    virtual ~IHostDelegate() = default;
    // A parameter the plug-in changed itself; the host records it as if the
    // user had moved it.
    virtual void InformHostOfParamChange(int index, double normalizedValue) = 0;
    // The presets changed as a whole (a bank was loaded, one was renamed).
    virtual void InformHostOfPresetChange() {}
};

class IPlug
{
public:
    static constexpr int kMaxMidiOut = 1024;

    explicit IPlug(const IPlugConfig& config);
    virtual ~IPlug();

    IPlug(const IPlug&) = delete;
    IPlug& operator=(const IPlug&) = delete;

    // Called by the host adapter.
    virtual void OnReset() {}
    virtual void ProcessBlock(double** inputs, double** outputs, int nFrames) = 0;
    virtual void ProcessMidiMsg(const IMidiMsg&) {}
    virtual void ProcessSysEx(const ISysEx&) {}
    virtual void OnParamChange(int) {}
    virtual void OnIdle() {}

    const IPlugConfig& GetConfig() const { return mConfig; }

    int NParams() const { return static_cast<int>(mParams.size()); }
    IParam* GetParam(int index);
    const IParam* GetParam(int index) const;

    // The adapter sets rate and block size before it calls OnReset.
    void SetSampleRate(double rate) { mSampleRate = rate; }
    void SetBlockSize(int size) { mBlockSize = size; }
    double GetSampleRate() const { return mSampleRate; }
    int GetBlockSize() const { return mBlockSize; }

    void SetTimeInfo(const ITimeInfo& info)
    {
        mTimeInfo = info;
        ++mTimeInfoCount;
    }
    const ITimeInfo& GetTimeInfo() const { return mTimeInfo; }
    // Counts the times the transport was set: a new count is a new block's.
    std::uint64_t GetTimeInfoCount() const { return mTimeInfoCount; }

    int NOutChannels() const { return static_cast<int>(mChannelLabels.size()); }
    void SetChannelLabel(int channel, const char* label);
    const std::string& GetChannelLabel(int channel) const;

    // MIDI the plug-in sends during a block; the adapter passes it on to the
    // host after ProcessBlock and clears it. Fixed storage: audio thread safe.
    bool SendMidiMsg(const IMidiMsg& msg);
    int NMidiOut() const { return mNMidiOut; }
    const IMidiMsg& GetMidiOut(int i) const { return mMidiOut[static_cast<size_t>(i)]; }
    void ClearMidiOut() { mNMidiOut = 0; }

    // The whole state of the plug-in as one chunk (see the instrument).
    virtual bool SerializeState(IByteChunk& chunk) const = 0;
    virtual int UnserializeState(const IByteChunk& chunk, int start) = 0;

    // The presets the host sees as its program list: a name and a saved
    // state each, and which one is current.
    //
    // Every operation that restores a state or reads or replaces a preset
    // holds one lock (a PresetScope where values may change, a PresetLock
    // otherwise), so restores never overlap and a preset's state is never
    // freed while it is read in place. The audio thread only
    // tries the lock (see TryRestorePreset); every other thread waits for it.
    int NPresets() const { return static_cast<int>(mPresets.size()); }
    int GetCurrentPresetIdx() const { return mCurrentPreset.load(std::memory_order_relaxed); }
    void SetCurrentPresetIdx(int index)
    {
        if (index >= 0 && index < NPresets())
            mCurrentPreset.store(index, std::memory_order_relaxed);
    }
    std::string GetPresetName(int index) const;
    void SetPresetName(int index, const std::string& name) { SetPresetName(index, name.data(), name.size()); }
    // Within the names' reserved room (kMaxPresetNameBytes) this never
    // allocates, so a restore on the audio thread may rename a preset.
    void SetPresetName(int index, const char* name, std::size_t length);
    static constexpr std::size_t kMaxPresetNameBytes = 63;
    // Stores the current state into the current preset, renaming it when a
    // name is given.
    void ModifyCurrentPreset(const char* name = nullptr);
    // Every preset holds the current state under the given name.
    void MakeAllPresetsCurrentState(const char* name);
    // Makes preset i current and restores its state; false when it holds none.
    bool RestorePreset(int index);
    // The same for the audio thread, which must never wait: false, with
    // nothing done, when another thread holds the presets at the moment.
    bool TryRestorePreset(int index, bool& restored);
    // Each preset: name (int32 length and bytes), a one-byte initialised
    // flag, then its state when set. Unserialising restores every state in
    // turn (a state's length is known only by reading it), then the current
    // preset; it returns the position after the list or -1.
    bool SerializePresets(IByteChunk& chunk) const;
    int UnserializePresets(const IByteChunk& chunk, int start);
    // Tells the host that the presets changed as a whole.
    void InformHostOfPresetChange()
    {
        if (IHostDelegate* host = GetHostDelegate())
            host->InformHostOfPresetChange();
    }

    // Holds the presets for an operation that only reads or stores them
    // (names, saving the state): no values change, so nothing is reported.
    using PresetLock = std::lock_guard<std::recursive_mutex>;
    std::recursive_mutex& PresetMutex() const { return mPresetLock; }

    // Holds the presets for one operation; scopes nest on one thread. When
    // the outermost scope of a restore ends, the host hears of every
    // parameter the operation changed and of the current preset, whichever
    // thread it ran on.
    class PresetScope
    {
    public:
        explicit PresetScope(const IPlug& plug);
        PresetScope(const IPlug& plug, std::try_to_lock_t);
        ~PresetScope();
        PresetScope(const PresetScope&) = delete;
        PresetScope& operator=(const PresetScope&) = delete;
        bool OwnsPresets() const { return mOwns; }

    private:
        void Enter();
        IPlug& mPlug;
        bool mOwns = false;
    };

    // VST 2 preset and bank files in their opaque-chunk forms.
    bool SavePresetAsFXP(const std::string& path) const;
    bool SaveBankAsFXB(const std::string& path) const;
    bool LoadPresetFromFXP(const std::string& path);
    bool LoadBankFromFXB(const std::string& path);
    // The presets of a bank image whose header has been checked, or need not
    // be; false for an image too short for a header.
    bool LoadBankFromImage(const std::vector<std::uint8_t>& bytes);

    // The host adapter registers itself for the plug-in's lifetime.
    void SetHostDelegate(IHostDelegate* host) { mHost.store(host); }
    IHostDelegate* GetHostDelegate() const { return mHost.load(); }

    // A change from the host: stores the value and runs OnParamChange.
    void SetParameterFromHost(int index, double normalizedValue);

    // The editor registers itself while it is open; null otherwise.
    void SetEditorDelegate(IEditorDelegate* editor) { mEditor.store(editor); }
    // The open editor, for the user-interface thread. The audio thread gets
    // none: what it would have shown waits for the idle call, which sends
    // every value again when TakeEditorResend says so.
    IEditorDelegate* GetEditorDelegate() const
    {
        if (IsAudioThread())
        {
            mEditorResend.store(true, std::memory_order_relaxed);
            return nullptr;
        }
        return mEditor.load();
    }
    bool TakeEditorResend() { return mEditorResend.exchange(false, std::memory_order_relaxed); }
    // True while the calling thread processes audio for this instance.
    virtual bool IsAudioThread() const { return false; }

private:
    IPlugConfig mConfig;
    std::vector<IParam> mParams;
    std::vector<std::string> mChannelLabels;
    double mSampleRate = 44100.0;
    int mBlockSize = 1024;
    ITimeInfo mTimeInfo;
    std::uint64_t mTimeInfoCount = 0;
    std::array<IMidiMsg, kMaxMidiOut> mMidiOut {};
    int mNMidiOut = 0;
    std::atomic<IEditorDelegate*> mEditor { nullptr };
    mutable std::atomic<bool> mEditorResend { false };
    std::atomic<IHostDelegate*> mHost { nullptr };
    struct Preset
    {
        std::string name;
        bool initialized = false;
        IByteChunk state;
    };
    std::vector<Preset> mPresets;
    std::atomic<int> mCurrentPreset { 0 };

    // What the PresetScopes share: the lock, how deep the owning thread's
    // scopes nest, and the parameter values and current preset before the
    // outermost one (room reserved up front: the audio thread uses it too).
    mutable std::recursive_mutex mPresetLock;
    int mPresetDepth = 0;
    std::vector<double> mValuesBefore;
    int mPresetBefore = 0;
};

// The VST 2 preset (FXP) and bank (FXB) file layout: big-endian headers,
// then the plug-in's data, behind the framework's 8-byte marker when present.
namespace fxfile
{
constexpr std::size_t kFxpHeaderBytes = 60;
constexpr std::size_t kFxbHeaderBytes = 160;
constexpr std::size_t kMarkerBytes = 8;
constexpr std::size_t kProgramNameBytes = 28;
constexpr std::size_t kNameOffset = 28;
constexpr std::size_t kIdOffset = 16;
bool hasCode(const std::vector<std::uint8_t>& bytes, std::size_t at, const char (&code)[5]);
std::uint32_t bigAt(const std::vector<std::uint8_t>& bytes, std::size_t at);
// Where the plug-in's data starts behind a header of the given size.
std::size_t stateStart(const std::vector<std::uint8_t>& bytes, std::size_t header);
} // namespace fxfile

// A regular file read whole (at most 256 MiB; pipes and devices refused).
// False, with `bytes` as they were, when a read fails part-way or the file
// ends before or runs on past the size it had when opened.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);
// Writes a new file beside the target and renames it over the target, so a
// failed write never leaves a damaged file behind. Through a symbolic link
// the file it names is replaced and the link stays; an existing file keeps
// its permissions.
bool WriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The folder that holds the plug-in's bundle ("Velmora.vst3" or
// "Velmora.lv2"), ending in '/': bundle resources are found from here. For a
// binary outside a bundle (the standalone application, a test) it is the
// binary's own folder.
std::string PluginPath();

// Number of output channels the channel I/O string's widest configuration
// declares: " 0-2 0-2.2" names buses of two channels separated by dots.
int MaxOutputChannels(const std::string& channelIOStr);
