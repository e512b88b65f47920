// The instrument's whole state as one chunk: what a host saves in a song and
// a preset holds.

#include "instrument/velmora.h"

#include <cstring>

namespace
{
const char* const versionMagic = "Velmora_1.0.0";
constexpr int kVersionMagicLength = 13;
// Names are kept to what the editor's name fields hold; longer stored names
// are cut, and the chunk reads on behind them.
constexpr std::size_t kMaxNameBytes = 63;

int readName(const IByteChunk& chunk, int position, std::string& name)
{
    std::string text;
    const int next = chunk.GetStr(text, position);
    if (next < 0)
        return -1;
    if (text.size() > kMaxNameBytes)
        text.resize(kMaxNameBytes);
    name = text;
    return next;
}
} // namespace

bool Velmora::isNewVersion_1_0_0(const IByteChunk& chunk, int position)
{
    char tag[kVersionMagicLength];
    return chunk.GetBytes(tag, kVersionMagicLength, position) >= 0
        && std::memcmp(tag, versionMagic, kVersionMagicLength) == 0;
}

int Velmora::restoreHostState(const IByteChunk& chunk)
{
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
    bool ok = chunk.PutBytes(versionMagic, kVersionMagicLength) >= 0;
    const std::int32_t preset = GetCurrentPresetIdx();
    ok = ok && chunk.Put(&preset) >= 0 && chunk.PutStr(GetPresetName(preset)) >= 0;
    {
        const std::lock_guard<std::mutex> lock(programLock);
        for (const TrackState& track : tracks)
            ok = ok && chunk.PutStr(track.prgName) >= 0;
        for (const Program& program : programs)
            ok = ok && program.serialize(chunk);
    }
    ok = ok && sequenceA.serialize(chunk) && sequenceB.serialize(chunk);
    for (int index = 0; index < kNumParams; ++index)
    {
        const double value = GetParam(index)->Value();
        ok = ok && chunk.Put(&value) >= 0;
    }
    return ok;
}

int Velmora::UnserializeState(const IByteChunk& chunk, int start)
{
    const bool wasRestoring = restoring.exchange(true);
    setLinkSuspended(true);

    int pos = start;
    int storedPreset = -1;
    bool tagged = isNewVersion_1_0_0(chunk, pos);
    if (tagged)
    {
        pos += kVersionMagicLength;
        std::int32_t preset = 0;
        std::string name;
        pos = chunk.Get(&preset, pos);
        pos = pos < 0 ? -1 : readName(chunk, pos, name);
        if (pos >= 0 && preset >= 0 && preset < NPresets())
        {
            SetPresetName(preset, name);
            storedPreset = preset;
        }
    }

    for (int t = 0; t < kNumTracks; ++t)
    {
        TrackState& track = tracks[static_cast<std::size_t>(t)];
        track.recArmed = false;
        track.prgModified = false;
        std::string name;
        pos = pos < 0 ? -1 : readName(chunk, pos, name);
        if (pos >= 0)
            setTrackPrgName(t, name);
    }
    for (int n = 0; n < kNumPrograms && pos >= 0; ++n)
    {
        Program program = copyOfPrg(n);
        pos = program.unserialize(chunk, pos);
        program.number = static_cast<std::uint8_t>(n); // a slot keeps its number
        const std::lock_guard<std::mutex> lock(programLock);
        programs[static_cast<std::size_t>(n)] = program;
    }
    // A sequence whose record cannot be read is left empty.
    pos = sequenceA.unserialize(chunk, pos);
    pos = sequenceB.unserialize(chunk, pos);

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
