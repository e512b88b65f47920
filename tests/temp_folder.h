#pragma once

// A folder of its own for a test, removed with everything in it afterwards.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class TempFolder
{
public:
    TempFolder()
    {
        char pattern[] = "/tmp/velmora-test-XXXXXX";
        if (const char* made = ::mkdtemp(pattern))
            folder = made;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool made() const { return !folder.empty(); }
    const std::filesystem::path& root() const { return folder; }
    std::filesystem::path file(const std::string& name) const { return folder / name; }
    std::string path(const std::string& name) const { return file(name).string(); }

private:
    std::filesystem::path folder;
};
