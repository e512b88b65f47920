// Files and folders on Linux (and any POSIX system).

#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;
// Parents made on the way get what mkdir -p gives them: the umask decides.
constexpr mode_t kParentFolderMode = 0777;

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

ReadResult readFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Unusable;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0
        || static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        return ReadResult::Unusable;
    std::vector<std::uint8_t> read;
    try
    {
        read.resize(static_cast<std::size_t>(info.st_size));
    }
    catch (...) // out of memory: the engine throws nothing
    {
        return ReadResult::Unusable;
    }
    // A file that ends before its size or runs on past it changed while it
    // was read: half a preset is no preset.
    if (!transferAll(file.fd, read.data(), read.size(), ::read) || !atEnd(file.fd))
        return ReadResult::Unusable;
    bytes.swap(read);
    return ReadResult::Read;
}

bool replaceFile(const std::string& path, const void* data, std::size_t size)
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

    bool ok = transferAll(file.fd, static_cast<const std::uint8_t*>(data), size, ::write) && ::fsync(file.fd) == 0;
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

bool createNewFile(const std::string& path, unsigned mode, const void* data, std::size_t size)
{
    FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (file.fd < 0)
        return false;
    transferAll(file.fd, static_cast<const std::uint8_t*>(data), size, ::write);
    return true;
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A fresh account may have no music folder yet: the parents are made too.
bool makeFolders(const std::string& path, unsigned mode)
{
    if (path.empty() || isFolder(path))
        return !path.empty();
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), kParentFolderMode))
        return false;
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 || (errno == EEXIST && isFolder(path));
}
} // namespace platform
