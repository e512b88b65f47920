// Preset (FXP) and bank (FXB) files in the VST 2 opaque-chunk forms: a
// big-endian header, then the framework's marker and the plug-in's chunk.

#include "framework/iplug.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace fxfile;
constexpr std::size_t kFxbReservedBytes = 124;
constexpr std::int32_t kFrameworkVersion = 0x00010000;
// Banks of 64 presets are a few megabytes; anything far beyond is damage.
constexpr off_t kMaxFileBytes = off_t(256) << 20;
const std::uint8_t kMarker[4] = { 0x74, 0x66, 0x66, 0x70 };

void putBig(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putCode(std::vector<std::uint8_t>& out, const char (&code)[5])
{
    out.insert(out.end(), code, code + 4);
}

// The chunk as the framework writes it: marker, version, plug-in data.
void putChunk(std::vector<std::uint8_t>& out, const IByteChunk& data)
{
    putBig(out, static_cast<std::uint32_t>(kMarkerBytes + data.Size()));
    out.insert(out.end(), kMarker, kMarker + 4);
    IByteChunk version;
    version.Put(&kFrameworkVersion);
    out.insert(out.end(), version.GetData(), version.GetData() + version.Size());
    out.insert(out.end(), data.GetData(), data.GetData() + data.Size());
}

} // namespace

bool fxfile::hasCode(const std::vector<std::uint8_t>& bytes, std::size_t at, const char (&code)[5])
{
    return bytes.size() >= at + 4 && std::equal(code, code + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

std::uint32_t fxfile::bigAt(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    if (bytes.size() < at + 4)
        return 0;
    return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16)
         | (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
}

std::size_t fxfile::stateStart(const std::vector<std::uint8_t>& bytes, std::size_t header)
{
    const bool marked = bytes.size() >= header + kMarkerBytes
                     && std::equal(kMarker, kMarker + 4, bytes.begin() + static_cast<std::ptrdiff_t>(header));
    return marked ? header + kMarkerBytes : header;
}

bool WriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // A new file beside the old one, then renamed over it: a failed write
    // never leaves a damaged preset or bank behind.
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t written = ::write(file, bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            break;
        done += static_cast<std::size_t>(written);
    }
    const bool ok = done == bytes.size() && ::fsync(file) == 0;
    ::close(file);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0)
    {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxFileBytes;
    if (ok)
    {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t got = ::read(file, bytes.data() + done, bytes.size() - done);
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done);
    }
    ::close(file);
    return ok;
}

namespace
{
IByteChunk chunkFrom(const std::vector<std::uint8_t>& bytes, std::size_t start)
{
    IByteChunk chunk;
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
    char name[kProgramNameBytes] = {};
    const std::string& presetName = GetPresetName(mCurrentPreset);
    presetName.copy(name, kProgramNameBytes); // a full field needs no terminator
    out.insert(out.end(), name, name + kProgramNameBytes);
    putChunk(out, state);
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
    if (!hasCode(bytes, 0, "CcnK") || !hasCode(bytes, 8, "FPCh") || bigAt(bytes, 12) != 1
        || bigAt(bytes, kIdOffset) != static_cast<std::uint32_t>(mConfig.uniqueID))
        return false;
    std::string name(reinterpret_cast<const char*>(bytes.data() + kNameOffset), kProgramNameBytes);
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    const IByteChunk state = chunkFrom(bytes, stateStart(bytes, kFxpHeaderBytes));
    // Restored and stored as one operation: no program change comes between.
    const PresetScope scope(*this);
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
    if (!hasCode(bytes, 0, "CcnK") || !hasCode(bytes, 8, "FBCh")
        || bigAt(bytes, kIdOffset) != static_cast<std::uint32_t>(mConfig.uniqueID))
        return false;
    return LoadBankFromImage(bytes);
}

bool IPlug::LoadBankFromImage(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < kFxbHeaderBytes)
        return false;
    const IByteChunk bank = chunkFrom(bytes, stateStart(bytes, kFxbHeaderBytes));
    const int end = UnserializePresets(bank, 0);
    InformHostOfPresetChange();
    return end >= 0;
}
