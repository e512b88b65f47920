// Shared libraries through the dynamic loader.

#include "platform/library.h"

#include <dlfcn.h>

#include <filesystem>

namespace platform
{
namespace
{
constexpr const char* kTuningMasterLibraryPath = "/usr/local/lib/libMTS.so";
} // namespace

Library* openLibrary(const std::string& path)
{
    return static_cast<Library*>(::dlopen(path.c_str(), RTLD_NOW));
}

void* findSymbol(Library* library, const char* name)
{
    return library != nullptr ? ::dlsym(library, name) : nullptr;
}

void closeLibrary(Library* library)
{
    if (library != nullptr)
        ::dlclose(library);
}

std::string tuningMasterLibraryPath()
{
    return kTuningMasterLibraryPath;
}

std::string ownBinaryPath()
{
    // The object that holds this code; a program's own name may come back
    // relative (or not at all), so the kernel names it then.
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void*>(&ownBinaryPath), &info) != 0 && info.dli_fname != nullptr
        && info.dli_fname[0] == '/')
        return info.dli_fname;
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}
} // namespace platform
