// The settings file: any text reads within the caller's buffers, whatever
// their size, and edits keep working on it; a key written reads back.
#include "framework/iniprofile.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// At most this many sections, and keys of each, are looked into per input.
constexpr int kMaxNamesLooked = 4;
constexpr int kListBytes = 1 << 16;

// Exactly `size` bytes on the heap, so the address sanitizer sees any write
// past them.
std::unique_ptr<char[]> bufferOf(int size)
{
    return std::make_unique<char[]>(static_cast<std::size_t>(size));
}

// The items of a "a\0b\0\0" list as GetPrivateProfileString returns it.
std::vector<std::string> itemsOf(const char* list, int length)
{
    std::vector<std::string> items;
    for (int at = 0; at < length && list[at] != 0 && static_cast<int>(items.size()) < kMaxNamesLooked;)
    {
        items.emplace_back(list + at);
        at += static_cast<int>(items.back().size()) + 1;
    }
    return items;
}

// The file each input is written to, removed when the run ends. Each edit
// syncs it to disk; in memory that costs nothing.
struct SettingsFile
{
    const std::string path = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/velmora-fuzz-"
                           + std::to_string(::getpid()) + ".ini";
    ~SettingsFile() { ::unlink(path.c_str()); }
};

void checkWithin(int returned, int size)
{
    if (returned < 0 || returned >= size)
        std::abort();
}

std::string readValue(const char* section, const char* key, const char* file)
{
    char value[256];
    checkWithin(GetPrivateProfileString(section, key, "\x01", value, sizeof value, file), sizeof value);
    return value;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const SettingsFile settings;
    const char* file = settings.path.c_str();
    std::FILE* out = std::fopen(file, "wb");
    if (out == nullptr)
        return 0;
    const bool written = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written)
        return 0;
    // Small buffers cut names, values and lists at every place.
    const int small = 1 + (size > 0 ? data[size / 2] % 24 : 0);
    auto cut = bufferOf(small);

    auto list = bufferOf(kListBytes);
    const int listed = GetPrivateProfileString(nullptr, nullptr, "", list.get(), kListBytes, file);
    checkWithin(listed, kListBytes);
    checkWithin(GetPrivateProfileString(nullptr, nullptr, "default", cut.get(), small, file), small);
    const std::vector<std::string> sections = itemsOf(list.get(), listed);
    std::string firstKey; // of the first section
    for (const std::string& section : sections)
    {
        const char* name = section.c_str();
        checkWithin(GetPrivateProfileSection(name, cut.get(), small, file), small);
        checkWithin(GetPrivateProfileSection(name, list.get(), kListBytes, file), kListBytes);
        const int keysListed = GetPrivateProfileString(name, nullptr, "", list.get(), kListBytes, file);
        checkWithin(keysListed, kListBytes);
        const std::vector<std::string> keys = itemsOf(list.get(), keysListed);
        for (const std::string& key : keys)
            checkWithin(GetPrivateProfileString(name, key.c_str(), "default", cut.get(), small, file), small);
        if (&section == &sections.front() && !keys.empty())
            firstKey = keys.front();
    }

    // Edits of a key and a section the file has, and of ones it lacks.
    if (!firstKey.empty())
    {
        const char* section = sections.front().c_str();
        const char* key = firstKey.c_str();
        if (WritePrivateProfileString(section, key, "written", file) && readValue(section, key, file) != "written")
            std::abort();
        WritePrivateProfileString(section, key, nullptr, file);
        WritePrivateProfileSection(section, "a=1\0b=2\0", file);
        WritePrivateProfileString(section, nullptr, nullptr, file);
    }
    if (WritePrivateProfileString("Fuzz", "Key", "value", file) && readValue("Fuzz", "Key", file) != "value")
        std::abort();
    WritePrivateProfileSection("Fuzz", nullptr, file);
    return 0;
}
