// Preset (FXP) and bank (FXB) files in the VST 2 opaque-chunk forms: a
// big-endian header, then the framework's marker and the plug-in's chunk.

#include "framework/iplug.h"

#include <cerrno>
#include <climits>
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

namespace
{
// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;

class FileHandle
{
public:
    explicit FileHandle(int descriptor) : fd(descriptor) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }
    // False when closing reported an error (on some file systems the first
    // sign that written data did not reach the disk).
    bool close()
    {
        const bool ok = fd < 0 || ::close(fd) == 0;
        fd = -1;
        return ok;
    }
    int fd;
};

// Moves exactly `size` bytes with ::read or ::write, through interruptions;
// false on an error or an early end.
template <class Byte, class Transfer>
bool transferAll(int fd, Byte* data, std::size_t size, Transfer transfer)
{
    while (size > 0)
    {
        const ssize_t n = transfer(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// True when the file has nothing more to read.
bool atEnd(int fd)
{
    std::uint8_t probe = 0;
    ssize_t n = 0;
    do
        n = ::read(fd, &probe, 1);
    while (n < 0 && errno == EINTR);
    return n == 0;
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The file a path finally names once its symbolic links are followed (it need
// not exist yet); empty for a loop of links or a link that cannot be read.
std::string followLinks(std::string path)
{
    for (int hop = 0; hop < kMaxLinkHops; ++hop)
    {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link)
            return {};
        const std::string next(link, static_cast<std::size_t>(n));
        // A relative link is relative to the folder that holds the link.
        const std::size_t slash = path.rfind('/');
        path = next[0] == '/' || slash == std::string::npos ? next : path.substr(0, slash + 1) + next;
    }
    return {};
}

void syncFolderOf(const std::string& path)
{
    FileHandle folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd >= 0)
        ::fsync(folder.fd); // best effort: makes the rename itself durable
}
} // namespace

bool WriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    if (path.empty())
        return false;
    // Through a symbolic link the file it names is replaced and the link
    // stays; the user's permissions on an existing file stay too.
    const std::string target = followLinks(path);
    if (target.empty())
        return false;
    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode))
        return false;
    const mode_t mode = exists ? (info.st_mode & 07777) : 0666;

    // A new file beside the target, renamed over it: a failed write never
    // leaves a damaged file behind.
    const std::string stem = target + ".tmp-" + std::to_string(::getpid()) + "-";
    std::string temporary;
    FileHandle file(-1);
    for (int attempt = 0; attempt < 100 && file.fd < 0; ++attempt) // steps over leftovers of a crash
    {
        temporary = stem + std::to_string(attempt);
        file.fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
        if (file.fd < 0 && errno != EEXIST)
            return false;
    }
    if (file.fd < 0)
        return false;
    if (exists)
        ::fchmod(file.fd, mode); // the umask must not narrow the user's own permissions

    bool ok = transferAll(file.fd, bytes.data(), bytes.size(), ::write) && ::fsync(file.fd) == 0;
    ok = file.close() && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
    {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolderOf(target);
    return true;
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0)
        return false;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 || info.st_size > kMaxFileBytes)
        return false;
    std::vector<std::uint8_t> read;
    try
    {
        read.resize(static_cast<std::size_t>(info.st_size));
    }
    catch (...) // out of memory: the engine throws nothing
    {
        return false;
    }
    // A file that ends before its size or runs on past it changed while it
    // was read: half a preset is no preset.
    if (!transferAll(file.fd, read.data(), read.size(), ::read) || !atEnd(file.fd))
        return false;
    bytes.swap(read);
    return true;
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
