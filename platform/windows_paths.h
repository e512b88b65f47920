#pragma once

// What the Windows implementations share: the core's UTF-8 strings meet
// Windows' UTF-16 ones, and the known folders. Never for the core: the
// macros of <windows.h> would rename its own GetPrivateProfileString.

#include <windows.h>

#include <shlobj.h>

#include <cwchar>
#include <string>

namespace platform
{
// UTF-16 text as it is, for what is not a path (a web address). Empty for
// text that is not UTF-8.
inline std::wstring wideText(const std::string& text)
{
    if (text.empty())
        return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &wide[0], size);
    return wide;
}

// UTF-16 for the W functions, with '/' turned into '\' (the core joins paths
// with '/'; some calls and the "\\?\" form take only '\').
inline std::wstring widePath(const std::string& path)
{
    std::wstring wide = wideText(path);
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    return wide;
}

inline std::string narrow(const wchar_t* text, std::size_t length)
{
    if (length == 0)
        return {};
    const int size
        = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &utf8[0], size, nullptr, nullptr);
    return utf8;
}

inline std::string narrow(const std::wstring& text)
{
    return narrow(text.data(), text.size());
}

// A known folder's path, empty when the system has none for this user.
inline std::string knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr)
        folder = narrow(path, std::wcslen(path));
    ::CoTaskMemFree(path); // also after a failure, as the call asks
    return folder;
}
} // namespace platform
