/*
 * Implements the IPlug base: parameters, output channel labels, presets and outgoing MIDI
 * messages, each sized once from IPlugConfig in the constructor. Preset data is guarded by
 * mPresetLock. PresetScope holds that lock and can nest on one thread, as when RestorePreset holds
 * a scope while TryRestorePreset opens another. Only the outermost scope takes a snapshot of the
 * normalised parameter values and the current preset index. When that outermost scope closes, it
 * tells the host which parameters and which preset changed, and only then releases the lock.
 */
#include "framework/iplug.h"

#include "platform/library.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

// Example: a binary at /x/Foo.vst3/Contents/x86_64-linux/Foo.so gives "/x/". The result always
// ends in "/" and is empty only when the binary path is unknown.
std::string PluginPath()
{
    // The binary that holds this code: the plug-in's shared object when a
    // host loaded it, else the program itself. Paths are UTF-8 throughout.
    std::filesystem::path binary = std::filesystem::u8path(platform::ownBinaryPath());
    if (binary.empty())
        return {};
    std::error_code error;
    // weakly_canonical resolves links. If it fails, its result is empty and the path from the
    // platform is kept.
    if (auto resolved = std::filesystem::weakly_canonical(binary, error); !resolved.empty())
        binary = resolved;
    // The walk stops at the root, which has no relative path, so a path without a .vst3 or .lv2
    // folder falls through to the binary's own folder.
    for (auto folder = binary.parent_path(); folder.has_relative_path(); folder = folder.parent_path())
    {
        const auto extension = folder.extension();
        if (extension == ".vst3" || extension == ".lv2")
            return folder.parent_path().u8string() + "/";
    }
    return binary.parent_path().u8string() + "/";
}

// channelIOStr holds "in-out" configurations separated by whitespace, with buses joined by ".";
// the output buses are summed. Example: "2-2 1-2.2" gives 2 and then 4, so the result is 4. An
// entry without "-" is skipped, a bus that is not a number counts as 0, and an empty string gives
// 0.
int MaxOutputChannels(const std::string& channelIOStr)
{
    int best = 0;
    std::istringstream configs(channelIOStr);
    std::string config;
    while (configs >> config)
    {
        const auto dash = config.find('-');
        if (dash == std::string::npos)
            continue;
        int channels = 0;
        std::istringstream buses(config.substr(dash + 1));
        std::string bus;
        while (std::getline(buses, bus, '.'))
            channels += std::atoi(bus.c_str());
        if (channels > best)
            best = channels;
    }
    return best;
}

// Negative parameter or preset counts give empty vectors. mValuesBefore is sized to match mParams
// because PresetScope indexes both with the same index.
IPlug::IPlug(const IPlugConfig& config)
    : mConfig(config),
      mParams(static_cast<size_t>(config.nParams > 0 ? config.nParams : 0)),
      mChannelLabels(static_cast<size_t>(MaxOutputChannels(config.channelIOStr))),
      mPresets(static_cast<size_t>(config.nPresets > 0 ? config.nPresets : 0)),
      mValuesBefore(mParams.size(), 0.0)
{
    // Reserving the capacity lets names up to kMaxPresetNameBytes be assigned later without the
    // string growing.
    for (Preset& preset : mPresets)
        preset.name.reserve(kMaxPresetNameBytes + 1);
}

IPlug::PresetScope::PresetScope(const IPlug& plug) : mPlug(const_cast<IPlug&>(plug))
{
    mPlug.mPresetLock.lock();
    Enter();
}

// When the lock is busy, mOwns stays false and the destructor neither reports nor unlocks;
// OwnsPresets tells the caller which case happened.
IPlug::PresetScope::PresetScope(const IPlug& plug, std::try_to_lock_t) : mPlug(const_cast<IPlug&>(plug))
{
    if (mPlug.mPresetLock.try_lock())
        Enter();
}

void IPlug::PresetScope::Enter()
{
    mOwns = true;
    // The post-increment means only the move from depth 0 to depth 1 takes a snapshot.
    if (mPlug.mPresetDepth++ > 0)
        return;
    for (int i = 0; i < mPlug.NParams(); ++i)
        mPlug.mValuesBefore[static_cast<size_t>(i)] = mPlug.mParams[static_cast<size_t>(i)].GetNormalized();
    mPlug.mPresetBefore = mPlug.GetCurrentPresetIdx();
}

IPlug::PresetScope::~PresetScope()
{
    if (!mOwns)
        return;
    if (--mPlug.mPresetDepth == 0)
    {
        // Reported before the lock is released, so a report never overtakes
        // the next operation's.
        if (IHostDelegate* host = mPlug.GetHostDelegate())
        {
            for (int i = 0; i < mPlug.NParams(); ++i)
            {
                const double now = mPlug.mParams[static_cast<size_t>(i)].GetNormalized();
                if (now != mPlug.mValuesBefore[static_cast<size_t>(i)])
                    host->InformHostOfParamChange(i, now);
            }
            if (mPlug.GetCurrentPresetIdx() != mPlug.mPresetBefore)
                host->InformHostOfPresetChange();
        }
    }
    mPlug.mPresetLock.unlock();
}

std::string IPlug::GetPresetName(int index) const
{
    if (index < 0 || index >= NPresets())
        return {};
    const PresetLock lock(PresetMutex());
    return mPresets[static_cast<size_t>(index)].name;
}

void IPlug::SetPresetName(int index, const char* name, std::size_t length)
{
    if (index < 0 || index >= NPresets() || name == nullptr)
        return;
    const PresetLock lock(PresetMutex());
    mPresets[static_cast<size_t>(index)].name.assign(name, length);
}

// The name is set before the state is serialised, so the new name stays even if serialisation
// fails and the old state is kept.
void IPlug::ModifyCurrentPreset(const char* name)
{
    const PresetLock lock(PresetMutex());
    const int current = GetCurrentPresetIdx();
    if (current < 0 || current >= NPresets())
        return;
    Preset& preset = mPresets[static_cast<size_t>(current)];
    if (name != nullptr)
        preset.name = name;
    IByteChunk state;
    if (!SerializeState(state))
        return;
    preset.state = std::move(state);
    preset.initialized = true;
}

// The state is serialised once and copied into every preset; a null name leaves every name empty.
void IPlug::MakeAllPresetsCurrentState(const char* name)
{
    const PresetLock lock(PresetMutex());
    IByteChunk state;
    if (!SerializeState(state))
        return;
    for (Preset& preset : mPresets)
    {
        preset.name = name != nullptr ? name : "";
        preset.state = state;
        preset.initialized = true;
    }
}

bool IPlug::RestorePreset(int index)
{
    bool restored = false;
    // The blocking scope is opened first, so the inner try-lock on this same thread nests inside
    // it, and the host is told of changes once, when this scope closes. The function returns false
    // for a bad index, an empty preset or a state that fails to load.
    const PresetScope scope(*this);
    TryRestorePreset(index, restored);
    return restored;
}

// Returns false only when another holder of the preset lock blocks the call. For an index out of
// range it returns true and changes nothing. An uninitialised preset becomes current, but the
// parameters are left as they are.
bool IPlug::TryRestorePreset(int index, bool& restored)
{
    restored = false;
    const PresetScope scope(*this, std::try_to_lock);
    if (!scope.OwnsPresets())
        return false;
    if (index < 0 || index >= NPresets())
        return true;
    SetCurrentPresetIdx(index);
    const Preset& preset = mPresets[static_cast<size_t>(index)];
    if (preset.initialized)
    {
        // Read in place, without a copy: the scope keeps every other thread
        // from replacing the state meanwhile, and restoring may rename
        // presets but never changes their states or their number.
        restored = UnserializeState(preset.state, 0) >= 0;
    }
    return true;
}

// For each preset the format is its name, a one-byte flag, and the state chunk when the flag is
// set. On the first failure the function stops and leaves partial data in the chunk.
bool IPlug::SerializePresets(IByteChunk& chunk) const
{
    const PresetLock lock(PresetMutex());
    for (const Preset& preset : mPresets)
    {
        const std::uint8_t initialized = preset.initialized ? 1 : 0;
        if (chunk.PutStr(preset.name) < 0 || chunk.Put(&initialized) < 0)
            return false;
        if (preset.initialized && chunk.PutChunk(preset.state) < 0)
            return false;
    }
    return true;
}

// Reads the format written by SerializePresets, for at most NPresets entries. Each stored state is
// loaded into the plug and then captured again with ModifyCurrentPreset, so the preset keeps
// whatever that state restored. Returns the position after the last entry read, or a negative
// value after a bad read.
int IPlug::UnserializePresets(const IByteChunk& chunk, int start)
{
    const PresetScope scope(*this);
    const int current = GetCurrentPresetIdx();
    int pos = start;
    for (int i = 0; i < NPresets() && pos >= 0; ++i)
    {
        std::string name;
        std::uint8_t initialized = 0;
        pos = chunk.GetStr(name, pos);
        pos = pos < 0 ? -1 : chunk.Get(&initialized, pos);
        if (pos < 0)
            break;
        SetCurrentPresetIdx(i);
        Preset& preset = mPresets[static_cast<size_t>(i)];
        preset.name = name;
        if (initialized != 0)
        {
            // Restore it to find where it ends, and keep what it restored.
            const int next = UnserializeState(chunk, pos);
            SetCurrentPresetIdx(i); // a state may name another preset as its own
            ModifyCurrentPreset();
            // The name is set again because loading the state may have renamed the preset.
            preset.name = name;
            pos = next;
        }
    }
    SetCurrentPresetIdx(current);
    // The preset that was current before is loaded again. The host is told of any changes once,
    // when the outer scope closes.
    RestorePreset(current);
    return pos;
}

IPlug::~IPlug() = default;

void IPlug::SetParameterFromHost(int index, double normalizedValue)
{
    IParam* param = GetParam(index);
    if (param == nullptr)
        return;
    // The value goes through FromNormalized and Constrain, so the stored value is clamped and
    // stepped before OnParamChange sees it.
    param->SetNormalized(normalizedValue);
    OnParamChange(index);
}

IParam* IPlug::GetParam(int index)
{
    if (index < 0 || index >= NParams())
        return nullptr;
    return &mParams[static_cast<size_t>(index)];
}

const IParam* IPlug::GetParam(int index) const
{
    if (index < 0 || index >= NParams())
        return nullptr;
    return &mParams[static_cast<size_t>(index)];
}

void IPlug::SetChannelLabel(int channel, const char* label)
{
    if (channel >= 0 && channel < NOutChannels() && label != nullptr)
        mChannelLabels[static_cast<size_t>(channel)] = label;
}

const std::string& IPlug::GetChannelLabel(int channel) const
{
    // A static empty string lets a bad channel still return a valid reference.
    static const std::string none;
    if (channel < 0 || channel >= NOutChannels())
        return none;
    return mChannelLabels[static_cast<size_t>(channel)];
}

bool IPlug::SendMidiMsg(const IMidiMsg& msg)
{
    // The outgoing buffer has a fixed size; once it is full, further messages are refused and
    // dropped.
    if (mNMidiOut >= kMaxMidiOut)
        return false;
    mMidiOut[static_cast<size_t>(mNMidiOut++)] = msg;
    return true;
}
