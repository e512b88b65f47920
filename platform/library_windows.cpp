// Shared libraries (DLLs) on Windows.

#include "platform/library.h"

#include "platform/windows_paths.h"

namespace platform
{
namespace
{
// Beneath the common program files folder (its 64-bit one: this is a 64-bit
// process).
constexpr const char* kTuningMasterLibraryPath = "\\MTS-ESP\\LIBMTS.dll";
} // namespace

Library* openLibrary(const std::string& path)
{
    const std::wstring wide = widePath(path);
    if (wide.empty())
        return nullptr;
    // No message box from the system (a drive that is not ready) while the
    // host runs; this thread's setting only, and put back afterwards.
    DWORD errorMode = 0;
    const bool quiet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &errorMode) != 0;
    HMODULE module = ::LoadLibraryW(wide.c_str());
    if (quiet)
        ::SetThreadErrorMode(errorMode, nullptr);
    return reinterpret_cast<Library*>(module);
}

void* findSymbol(Library* library, const char* name)
{
    if (library == nullptr)
        return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

void closeLibrary(Library* library)
{
    if (library != nullptr)
        ::FreeLibrary(reinterpret_cast<HMODULE>(library));
}

std::string tuningMasterLibraryPath()
{
    const std::string common = knownFolder(FOLDERID_ProgramFilesCommon);
    return common.empty() ? std::string() : common + kTuningMasterLibraryPath;
}

std::string ownBinaryPath()
{
    // The module that holds this code, without taking a reference on it.
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&ownBinaryPath), &module))
        return {};
    // A name that does not fit comes back cut: a long path gets a larger buffer.
    std::wstring name(MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD length = ::GetModuleFileNameW(module, &name[0], static_cast<DWORD>(name.size()));
        if (length == 0)
            return {};
        if (length < name.size())
            return narrow(name.data(), length);
        if (name.size() >= 32768) // the longest path Windows has
            return {};
        name.resize(name.size() * 2);
    }
}
} // namespace platform
