#pragma once

// Files and folders as the core uses them. Paths are UTF-8; the core joins
// them with '/', and on Windows '\' separates folders as well.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform
{
enum class ReadResult
{
    Read,
    Missing,   // neither the file nor a folder on its path exists
    Unusable,  // anything else that is not a readable regular file
};

// A regular file read whole, of at most `maxBytes` bytes. Pipes and devices
// are refused without waiting for them. Unless the result is Read, `bytes`
// are as they were: also when a read fails part-way or the file ends before
// or runs on past the size it had when opened (it changed while read).
ReadResult readFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes);

// Writes a new file beside the target and renames it over the target, so a
// failed write never leaves a damaged file behind. Through a symbolic link
// the file it names is replaced and the link stays; an existing file keeps
// its permissions. False for a target that is not a regular file.
bool replaceFile(const std::string& path, const void* data, std::size_t size);

// Creates a file that does not exist yet and writes `size` bytes into it.
// False when the path exists or the file cannot be made; once made, the
// bytes are written as far as they go. `mode`: the file's POSIX permissions
// before the umask (Windows gives it its folder's).
bool createNewFile(const std::string& path, unsigned mode, const void* data, std::size_t size);

// Whether anything is at the path (links followed).
bool exists(const std::string& path);
bool isFolder(const std::string& path);

// Creates the folder and any missing parents; true when it is a folder
// afterwards. `mode` is the POSIX permissions of the last folder before the
// umask; parents get what mkdir -p gives them (Windows: each folder its
// parent's).
bool makeFolders(const std::string& path, unsigned mode);
} // namespace platform
