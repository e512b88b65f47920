// The user's folders on Windows: the known folders, wherever the user or an
// administrator moved them.

#include "platform/folders.h"

#include "platform/windows_paths.h"

namespace platform
{
std::string homeFolder()
{
    const std::string profile = knownFolder(FOLDERID_Profile);
    if (!profile.empty())
        return profile;
    const wchar_t* variable = ::_wgetenv(L"USERPROFILE");
    return variable != nullptr ? narrow(variable, std::wcslen(variable)) : std::string();
}

std::string musicFolder(const std::string& /*home*/)
{
    // A known folder is the user's for every process at once; this names
    // another for one process (the tests give each of theirs a folder of
    // its own, as HOME does on Linux).
    const wchar_t* override = ::_wgetenv(L"VELMORA_MUSIC_FOLDER");
    if (override != nullptr && *override != L'\0')
        return narrow(override, std::wcslen(override));
    return knownFolder(FOLDERID_Music);
}
} // namespace platform
