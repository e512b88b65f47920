// Preset (FXP) and bank (FXB) files in the VST 2 opaque-chunk forms: a
// big-endian header, then the framework's marker and the plug-in's chunk.

#include "framework/iplug.h"

#include "platform/files.h"

#include <algorithm>
#include <vector>

namespace
{
using namespace fxfile;
constexpr std::size_t kFxbReservedBytes = 124;
constexpr std::int32_t kFrameworkVersion = 0x00010000;
// Banks of 64 presets are a few megabytes; anything far beyond is damage.
constexpr std::size_t kMaxFileBytes = std::size_t(256) << 20;
const std::uint8_t kMarker[4] = { 0x74, 0x66, 0x66, 0x70 };

// Most significant byte first, the byte order of the FXP and FXB header fields.
void putBig(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Copies four characters, leaving out the zero that ends the literal.
void putCode(std::vector<std::uint8_t>& out, const char (&code)[5])
{
    out.insert(out.end(), code, code + 4);
}

// The chunk as the framework writes it: marker, version, plug-in data.
void putChunk(std::vector<std::uint8_t>& out, const IByteChunk& data)
{
    // The length counts kMarkerBytes plus the plug-in data, and stateStart skips the same
    // kMarkerBytes when reading, so the marker and version written next must fill exactly that
    // many bytes.
    putBig(out, static_cast<std::uint32_t>(kMarkerBytes + data.Size()));
    out.insert(out.end(), kMarker, kMarker + 4);
    IByteChunk version;
    // Through IByteChunk the version is stored little-endian, unlike the big-endian header fields.
    version.Put(&kFrameworkVersion);
    out.insert(out.end(), version.GetData(), version.GetData() + version.Size());
    out.insert(out.end(), data.GetData(), data.GetData() + data.Size());
}

} // namespace

// False when fewer than four bytes lie at `at`, so a check on a short file fails without reading
// past the end.
bool fxfile::hasCode(const std::vector<std::uint8_t>& bytes, std::size_t at, const char (&code)[5])
{
    return bytes.size() >= at + 4 && std::equal(code, code + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

std::uint32_t fxfile::bigAt(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    // A field past the end reads as 0 rather than outside the vector.
    if (bytes.size() < at + 4)
        return 0;
    return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16)
         | (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
}

std::size_t fxfile::stateStart(const std::vector<std::uint8_t>& bytes, std::size_t header)
{
    // A chunk without the marker is read from right after the header, so both forms load.
    const bool marked = bytes.size() >= header + kMarkerBytes
                     && std::equal(kMarker, kMarker + 4, bytes.begin() + static_cast<std::ptrdiff_t>(header));
    return marked ? header + kMarkerBytes : header;
}

bool WriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    return platform::replaceFile(path, bytes.data(), bytes.size());
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    return platform::readFile(path, kMaxFileBytes, bytes) == platform::ReadResult::Read;
}

namespace
{
IByteChunk chunkFrom(const std::vector<std::uint8_t>& bytes, std::size_t start)
{
    IByteChunk chunk;
    // The chunk size stored in the file is not used: everything from start to the end of the file
    // is taken, and a start at or past the end gives an empty chunk.
    if (start < bytes.size())
        chunk.PutBytes(bytes.data() + start, static_cast<int>(bytes.size() - start));
    return chunk;
}
} // namespace

bool IPlug::SavePresetAsFXP(const std::string& path) const
{
    IByteChunk state;
    if (!SerializeState(state))
        return false;
    std::vector<std::uint8_t> out;
    putCode(out, "CcnK");
    putBig(out, 0); // byte size, set below
    putCode(out, "FPCh");
    putBig(out, 1);
    putBig(out, static_cast<std::uint32_t>(mConfig.uniqueID));
    putBig(out, static_cast<std::uint32_t>(mConfig.vendorVersion));
    putBig(out, static_cast<std::uint32_t>(NParams()));
    // Zero-filled, so a shorter name is padded with zeros.
    char name[kProgramNameBytes] = {};
    const std::string& presetName = GetPresetName(mCurrentPreset);
    presetName.copy(name, kProgramNameBytes); // a full field needs no terminator
    out.insert(out.end(), name, name + kProgramNameBytes);
    putChunk(out, state);
    // The size counts everything after the size field: a 200-byte file stores 192, leaving out the
    // four-byte code and the field itself.
    const std::uint32_t size = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    return WriteFileReplacing(path, out);
}

bool IPlug::SaveBankAsFXB(const std::string& path) const
{
    IByteChunk bank;
    if (!SerializePresets(bank))
        return false;
    std::vector<std::uint8_t> out;
    putCode(out, "CcnK");
    putBig(out, 0);
    putCode(out, "FBCh");
    putBig(out, 2);
    putBig(out, static_cast<std::uint32_t>(mConfig.uniqueID));
    putBig(out, static_cast<std::uint32_t>(mConfig.vendorVersion));
    putBig(out, static_cast<std::uint32_t>(NPresets()));
    putBig(out, static_cast<std::uint32_t>(mCurrentPreset));
    // Reserved header bytes, written as zeros.
    out.insert(out.end(), kFxbReservedBytes, 0);
    putChunk(out, bank);
    const std::uint32_t size = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    return WriteFileReplacing(path, out);
}

bool IPlug::LoadPresetFromFXP(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes) || bytes.size() < kFxpHeaderBytes)
        return false;
    // Only the preset code, format version 1 and this plug-in's unique ID are checked; vendor
    // version and parameter count are not.
    if (!hasCode(bytes, 0, "CcnK") || !hasCode(bytes, 8, "FPCh") || bigAt(bytes, 12) != 1
        || bigAt(bytes, kIdOffset) != static_cast<std::uint32_t>(mConfig.uniqueID))
        return false;
    std::string name(reinterpret_cast<const char*>(bytes.data() + kNameOffset), kProgramNameBytes);
    // The name ends at its first zero byte; a field without one keeps all kProgramNameBytes
    // characters.
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    const IByteChunk state = chunkFrom(bytes, stateStart(bytes, kFxpHeaderBytes));
    // Restored and stored as one operation: no program change comes between.
    const PresetScope scope(*this);
    // A failed restore returns before the preset is renamed or the host told.
    if (UnserializeState(state, 0) < 0)
        return false;
    ModifyCurrentPreset(name.c_str());
    InformHostOfPresetChange();
    return true;
}

bool IPlug::LoadBankFromFXB(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes) || bytes.size() < kFxbHeaderBytes)
        return false;
    // Unlike the preset loader, the bank loader does not check a format version.
    if (!hasCode(bytes, 0, "CcnK") || !hasCode(bytes, 8, "FBCh")
        || bigAt(bytes, kIdOffset) != static_cast<std::uint32_t>(mConfig.uniqueID))
        return false;
    // LoadBankFromImage checks only the length, so the code and identifier checks happen here.
    return LoadBankFromImage(bytes);
}

bool IPlug::LoadBankFromImage(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < kFxbHeaderBytes)
        return false;
    const IByteChunk bank = chunkFrom(bytes, stateStart(bytes, kFxbHeaderBytes));
    const int end = UnserializePresets(bank, 0);
    // The host is told whether or not the presets unserialized; the result decides only the return
    // value.
    InformHostOfPresetChange();
    return end >= 0;
}
