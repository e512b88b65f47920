// The instrument's whole state as one chunk: what a host saves in a song and
// a preset holds.

#include "instrument/velmora.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
const char* const versionMagic = "Velmora_1.0.0";
constexpr int kVersionMagicLength = 13;
// Names are kept to what the editor's name fields hold; longer stored names
// are cut, and the chunk reads on behind them.
constexpr std::size_t kMaxNameBytes = Program::kMaxNameBytes;
static_assert(kMaxNameBytes == IPlug::kMaxPresetNameBytes, "one limit for every name a state holds");

// A name read into fixed room, so that restoring on the audio thread does not
// allocate.
struct NameBuffer
{
    std::array<char, kMaxNameBytes> text {};
    std::size_t length = 0;
};

int readName(const IByteChunk& chunk, int position, NameBuffer& name)
{
    std::int32_t length = 0;
    const int pos = chunk.Get(&length, position);
    if (pos < 0 || length < 0 || length > chunk.Size() - pos)
        return -1;
    name.length = std::min(static_cast<std::size_t>(length), kMaxNameBytes);
    std::memcpy(name.text.data(), chunk.GetData() + pos, name.length);
    return pos + length;
}

int readName(const IByteChunk& chunk, int position, std::string& name)
{
    return chunk.GetStr(name, position, kMaxNameBytes);
}

// The bytes a state's names and programs take at most.
constexpr int kMaxProgramBytes = 1 + 4 + static_cast<int>(kMaxNameBytes) + Program::kNumParams;
// Events a recording may add between counting and writing.
constexpr int kSpareEvents = 64;
constexpr int kMaxProgramsBytes = Velmora::kNumTracks * (4 + static_cast<int>(kMaxNameBytes))
                                + Velmora::kNumPrograms * kMaxProgramBytes;
} // namespace

bool Velmora::isNewVersion_1_0_0(const IByteChunk& chunk, int position)
{
    char tag[kVersionMagicLength];
    return chunk.GetBytes(tag, kVersionMagicLength, position) >= 0
        && std::memcmp(tag, versionMagic, kVersionMagicLength) == 0;
}

int Velmora::restoreHostState(const IByteChunk& chunk)
{
    const PresetScope scope(*this);
    const int end = UnserializeState(chunk, 0);
    // A song remembers which preset was current; it becomes current again
    // and holds the restored state.
    if (restoredPreset >= 0 && restoredPreset != GetCurrentPresetIdx())
    {
        SetCurrentPresetIdx(restoredPreset);
        ModifyCurrentPreset();
    }
    return end;
}

bool Velmora::SerializeState(IByteChunk& chunk) const
{
    // No restore runs meanwhile, so the sequences and values read belong to
    // one state.
    const PresetLock lock(PresetMutex());
    bool ok = chunk.PutBytes(versionMagic, kVersionMagicLength) >= 0;
    const std::int32_t preset = GetCurrentPresetIdx();
    ok = ok && chunk.Put(&preset) >= 0 && chunk.PutStr(GetPresetName(preset)) >= 0;
    // With the room made first, nothing allocates while the program lock,
    // which the audio thread takes too, is held.
    ok = ok && chunk.Reserve(kMaxProgramsBytes);
    {
        const std::lock_guard<std::mutex> lock(programLock);
        for (const TrackState& track : tracks)
            ok = ok && chunk.PutStr(track.prgName) >= 0;
        for (const Program& program : programs)
            ok = ok && program.serialize(chunk);
    }
    {
        // The audio thread records into the sequences under the sequence
        // lock: room first, so that nothing allocates while it is held.
        int events = 0;
        {
            const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
            events = sequenceA.size() + sequenceB.size();
        }
        ok = ok && chunk.Reserve(2 * Sequence::kHeaderBytes + Sequence::kEventBytes * (events + kSpareEvents));
        const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
        ok = ok && sequenceA.serialize(chunk) && sequenceB.serialize(chunk);
    }
    for (int index = 0; index < kNumParams; ++index)
    {
        const double value = GetParam(index)->Value();
        ok = ok && chunk.Put(&value) >= 0;
    }
    return ok;
}

int Velmora::UnserializeState(const IByteChunk& chunk, int start)
{
    // Restores never overlap: a second one, on any thread, waits (the audio
    // thread's program change never gets here without the scope).
    const PresetScope scope(*this);
    const bool wasRestoring = restoring.exchange(true);
    setLinkSuspended(true);

    int pos = start;
    int storedPreset = -1;
    bool tagged = isNewVersion_1_0_0(chunk, pos);
    if (tagged)
    {
        pos += kVersionMagicLength;
        std::int32_t preset = 0;
        NameBuffer name;
        pos = chunk.Get(&preset, pos);
        pos = pos < 0 ? -1 : readName(chunk, pos, name);
        if (pos >= 0 && preset >= 0 && preset < NPresets())
        {
            SetPresetName(preset, name.text.data(), name.length);
            storedPreset = preset;
        }
    }

    for (int t = 0; t < kNumTracks; ++t)
    {
        TrackState& track = tracks[static_cast<std::size_t>(t)];
        track.recArmed = false;
        track.prgModified = false;
        NameBuffer name;
        pos = pos < 0 ? -1 : readName(chunk, pos, name);
        if (pos >= 0)
            setTrackPrgName(t, name.text.data(), name.length);
    }
    for (int n = 0; n < kNumPrograms && pos >= 0; ++n)
    {
        const std::lock_guard<std::mutex> lock(programLock);
        Program& program = programs[static_cast<std::size_t>(n)];
        pos = program.unserialize(chunk, pos);
        program.number = static_cast<std::uint8_t>(n); // a slot keeps its number
    }
    // A sequence whose record cannot be read is left empty. The audio thread
    // reads into the sequences' own room; another thread reads into new ones
    // and swaps them in.
    for (Sequence* sequence : { &sequenceA, &sequenceB })
    {
        if (onAudioThread())
        {
            const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
            pos = sequence->unserialize(chunk, pos);
            continue;
        }
        Sequence fresh;
        pos = fresh.unserialize(chunk, pos);
        replaceSequence(*sequence, fresh);
    }

    for (int index = 0; index < kNumParams && pos >= 0; ++index)
    {
        double value = 0.0;
        pos = chunk.Get(&value, pos);
        if (pos >= 0)
            GetParam(index)->Set(value); // stepped values round, all clamp
    }

    // Everything follows the restored values; program-selection parameters
    // load nothing and no links are copied while restoring.
    IEditorDelegate* editor = GetEditorDelegate();
    for (int index = 0; index < kNumParams; ++index)
    {
        OnParamChange(index);
        if (editor != nullptr)
            editor->SetControlValue(index, GetParam(index)->GetNormalized());
    }

    restoredPreset = tagged ? storedPreset : -1;

    setLinkSuspended(false);
    restoring.store(wasRestoring);
    return pos;
}

void Velmora::replaceSequence(Sequence& target, Sequence& fresh)
{
    // No restore or save runs meanwhile; only the swap holds up the audio
    // thread.
    const PresetLock presets(PresetMutex());
    fresh.reserve(target.capacity());
    const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
    std::swap(target, fresh);
}

int Velmora::getPrgsFromState(const IByteChunk& chunk, std::vector<Program>& programList,
                              std::vector<Program>& trackPrograms, int start) const
{
    int pos = start;
    if (isNewVersion_1_0_0(chunk, pos))
    {
        std::int32_t preset = 0;
        std::string name;
        pos = chunk.Get(&preset, pos + kVersionMagicLength);
        pos = pos < 0 ? -1 : readName(chunk, pos, name);
    }
    trackPrograms.clear();
    for (int t = 0; t < kNumTracks && pos >= 0; ++t)
    {
        Program program;
        program.number = static_cast<std::uint8_t>(t);
        pos = readName(chunk, pos, program.name);
        trackPrograms.push_back(program);
    }
    programList.clear();
    for (int n = 0; n < kNumPrograms && pos >= 0; ++n)
    {
        Program program;
        pos = program.unserialize(chunk, pos);
        if (pos >= 0)
            programList.push_back(program);
    }
    Sequence skipped;
    pos = skipped.unserialize(chunk, pos);
    pos = skipped.unserialize(chunk, pos);
    for (int index = 0; index < kVoiceParams && pos >= 0; ++index)
    {
        double value = 0.0;
        pos = chunk.Get(&value, pos);
    }
    for (auto& program : trackPrograms)
    {
        for (int k = 0; k < kNumVoiceParams && pos >= 0; ++k)
        {
            double value = 0.0;
            pos = chunk.Get(&value, pos);
            if (pos >= 0)
                program.params[static_cast<std::size_t>(k)] =
                    static_cast<std::uint8_t>(static_cast<int>(value < 0.0 ? 0.0 : value > 255.0 ? 255.0 : value));
        }
    }
    return pos;
}
