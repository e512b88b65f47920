// Files and folders on Windows, through the W functions (paths as UTF-16).

#include "platform/files.h"

#include "platform/windows_paths.h"

#include <algorithm>

namespace platform
{
namespace
{
// One ReadFile or WriteFile moves at most this much (their counts are DWORDs).
constexpr std::size_t kMaxTransferBytes = std::size_t(1) << 30;
// Others may read, write, rename or delete a file we have open: what we read
// is checked against its size instead, and a rename is never held up.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class FileHandle
{
public:
    explicit FileHandle(HANDLE handle) : handle(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }
    bool valid() const { return handle != INVALID_HANDLE_VALUE; }
    // False when closing reported an error (the last sign that written data
    // did not reach the disk).
    bool close()
    {
        const bool ok = !valid() || ::CloseHandle(handle) != 0;
        handle = INVALID_HANDLE_VALUE;
        return ok;
    }
    HANDLE handle;
};

bool readAll(HANDLE file, std::uint8_t* data, std::size_t size)
{
    while (size > 0)
    {
        DWORD got = 0;
        if (!::ReadFile(file, data, static_cast<DWORD>(std::min(size, kMaxTransferBytes)), &got, nullptr) || got == 0)
            return false;
        data += got;
        size -= got;
    }
    return true;
}

bool writeAll(HANDLE file, const std::uint8_t* data, std::size_t size)
{
    while (size > 0)
    {
        DWORD put = 0;
        if (!::WriteFile(file, data, static_cast<DWORD>(std::min(size, kMaxTransferBytes)), &put, nullptr) || put == 0)
            return false;
        data += put;
        size -= put;
    }
    return true;
}

// True when the file has nothing more to read.
bool atEnd(HANDLE file)
{
    std::uint8_t probe = 0;
    DWORD got = 0;
    return ::ReadFile(file, &probe, 1, &got, nullptr) && got == 0;
}

// The attributes of what a path finally names, its links followed;
// INVALID_FILE_ATTRIBUTES when there is nothing.
DWORD attributesOf(const std::wstring& path)
{
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return attributes;
    // Backup semantics opens folders too.
    FileHandle target(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info {};
    if (!target.valid() || !::GetFileInformationByHandle(target.handle, &info))
        return INVALID_FILE_ATTRIBUTES;
    return info.dwFileAttributes;
}

bool isFolder(const std::wstring& path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The file a link finally names, in the "\\?\" form; empty when unknown.
std::wstring finalPath(HANDLE file)
{
    const DWORD size = ::GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0)
        return {};
    std::wstring path(size, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(file, &path[0], size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= size)
        return {};
    path.resize(length);
    return path;
}

bool moveOver(const std::wstring& from, const std::wstring& to)
{
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool makeFolders(const std::wstring& path)
{
    if (path.empty() || isFolder(path))
        return !path.empty();
    // The parents up to one that exists; a drive ("C:") or a share counts as one.
    const auto slash = path.find_last_of(L'\\');
    if (slash != std::wstring::npos && slash > 0 && !makeFolders(path.substr(0, slash)))
        return false;
    return ::CreateDirectoryW(path.c_str(), nullptr) || (::GetLastError() == ERROR_ALREADY_EXISTS && isFolder(path));
}
} // namespace

ReadResult readFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes)
{
    const std::wstring wide = widePath(path);
    if (wide.empty())
        return path.empty() ? ReadResult::Missing : ReadResult::Unusable;
    FileHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid())
    {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::Missing
                                                                               : ReadResult::Unusable;
    }
    // A disk file only: a pipe, a console or a device is never read.
    LARGE_INTEGER size {};
    if (::GetFileType(file.handle) != FILE_TYPE_DISK || !::GetFileSizeEx(file.handle, &size) || size.QuadPart < 0
        || static_cast<unsigned long long>(size.QuadPart) > maxBytes)
        return ReadResult::Unusable;
    std::vector<std::uint8_t> read;
    try
    {
        read.resize(static_cast<std::size_t>(size.QuadPart));
    }
    catch (...) // out of memory: the engine throws nothing
    {
        return ReadResult::Unusable;
    }
    // A file that ends before its size or runs on past it changed while it
    // was read: half a preset is no preset.
    if (!readAll(file.handle, read.data(), read.size()) || !atEnd(file.handle))
        return ReadResult::Unusable;
    bytes.swap(read);
    return ReadResult::Read;
}

bool replaceFile(const std::string& path, const void* data, std::size_t size)
{
    std::wstring target = widePath(path);
    if (target.empty())
        return false;
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists)
    {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return false;
        FileHandle existing(::CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!existing.valid() || ::GetFileType(existing.handle) != FILE_TYPE_DISK)
            return false;
        // Through a symbolic link the file it names is replaced and the link
        // stays.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            target = finalPath(existing.handle);
        if (target.empty())
            return false;
    }

    // A new file beside the target, moved over it: a failed write never
    // leaves a damaged file behind.
    const std::wstring stem = target + L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
    std::wstring temporary;
    FileHandle file(INVALID_HANDLE_VALUE);
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) // steps over leftovers of a crash
    {
        temporary = stem + std::to_wstring(attempt);
        file.handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
        const DWORD error = file.valid() ? ERROR_SUCCESS : ::GetLastError();
        if (!file.valid() && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return false;
    }
    if (!file.valid())
        return false;

    bool ok = writeAll(file.handle, static_cast<const std::uint8_t*>(data), size) && ::FlushFileBuffers(file.handle);
    ok = file.close() && ok;
    if (ok && exists)
    {
        // ReplaceFileW keeps the user's attributes and permissions on the
        // file. Without a backup name it may have removed the target when it
        // fails to move ours in; then, or when the target went away
        // meanwhile, ours simply moves there.
        ok = ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                            nullptr);
        const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT)
            ok = moveOver(temporary, target);
    }
    else if (ok)
    {
        ok = moveOver(temporary, target);
    }
    if (!ok)
    {
        ::DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

bool createNewFile(const std::string& path, unsigned /*mode*/, const void* data, std::size_t size)
{
    const std::wstring wide = widePath(path);
    if (wide.empty())
        return false;
    FileHandle file(
        ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return false;
    writeAll(file.handle, static_cast<const std::uint8_t*>(data), size);
    return true;
}

bool exists(const std::string& path)
{
    return attributesOf(widePath(path)) != INVALID_FILE_ATTRIBUTES;
}

bool isFolder(const std::string& path)
{
    return isFolder(widePath(path));
}

bool makeFolders(const std::string& path, unsigned /*mode*/)
{
    return makeFolders(widePath(path));
}
} // namespace platform
