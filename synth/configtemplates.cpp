// Configuration templates: the built-in set-ups of the six tracks, and the
// user's own from the settings file's "Config Templates" section.

#include "synth/synth.h"

#include "framework/iniprofile.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
const char* const kSectionConfigTemplates = "Config Templates";
// Large enough for hundreds of templates; longer sections are cut.
constexpr int kSectionBytes = 65536;

// File channels 17 and 18 become 16 and 17 after parseTemplate subtracts one, so parsed templates
// use these same values.
constexpr std::uint8_t kAll = 16;
constexpr std::uint8_t kOff = 17;
// Track modes; parseTemplate accepts exactly these three values.
constexpr std::uint8_t kMono = 0;
constexpr std::uint8_t kPoly = 1;
constexpr std::uint8_t kLegato = 2;

// Indexed in step with romConfigs, so both arrays need the same count and order.
const char* const configNames[] = { "Olmeda",      "Olmeda Legato", "Single Poly",
                                    "Double Poly", "Multi Mono",    "Multi Poly",
                                    "Super Stack", "Double Poly Arpeggiated", "All Arpeggiated" };

// One built-in template: a channel per track, with a single mode and cycle that
// initConfigTemplates copies to all six tracks.
struct RomConfig
{
    std::uint8_t channel[6];
    std::uint8_t mode;
    std::uint8_t cycle;
};

const RomConfig romConfigs[] = {
    { { kAll, kAll, kAll, kAll, kAll, kAll }, kMono, 1 },
    { { kAll, kAll, kAll, kAll, kAll, kAll }, kLegato, 1 },
    { { kAll, kOff, kOff, kOff, kOff, kOff }, kPoly, 0 },
    { { kAll, kAll, kOff, kOff, kOff, kOff }, kPoly, 0 },
    { { 0, 1, 2, 3, 4, 5 }, kMono, 1 },
    { { 0, 1, 2, 3, 4, 5 }, kPoly, 0 },
    { { kAll, kAll, kAll, kAll, kAll, kAll }, kPoly, 0 },
    { { 5, 5, kOff, kOff, kOff, kOff }, kPoly, 0 },
    { { 5, 5, 5, 5, 5, 5 }, kMono, 1 },
};

// One decimal number of a template entry, with the spaces around it.
bool readNumber(const char*& text, int& number)
{
    while (*text == ' ')
        ++text;
    if (!std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    number = 0;
    while (std::isdigit(static_cast<unsigned char>(*text)))
    {
        number = number * 10 + (*text - '0');
        // Checking inside the loop rejects long digit runs before the int can overflow; 256 fails.
        if (number > 255)
            return false;
        ++text;
    }
    while (*text == ' ')
        ++text;
    return true;
}

// "Name,ch1,...,ch6,mode1,...,mode6,cycle1,...,cycle6": channels count from
// 1 (17 all, 18 off). An entry that is short, long, or holds anything but
// numbers in range is not a template: none is applied half-read.
bool parseTemplate(const char* value, ConfigTemplate& config)
{
    // The name is everything before the first comma, so it cannot hold a comma, and an empty name
    // is accepted.
    const char* comma = std::strchr(value, ',');
    if (comma == nullptr)
        return false;
    config.name.assign(value, static_cast<std::size_t>(comma - value));

    const char* text = comma + 1;
    int numbers[18];
    // Exactly 18 numbers, comma-separated, with spaces around each allowed by readNumber, so " 5 ,
    // 6" reads as 5 and 6.
    for (int i = 0; i < 18; ++i)
    {
        if (!readNumber(text, numbers[i]))
            return false;
        if (i < 17)
        {
            if (*text != ',')
                return false;
            ++text;
        }
    }
    // Any text after the eighteenth number, such as a nineteenth field, rejects the whole entry.
    if (*text != '\0')
        return false;

    for (int t = 0; t < 6; ++t)
    {
        const int channel = numbers[t];
        const int mode = numbers[6 + t];
        const int cycle = numbers[12 + t];
        // Mode and cycle cannot be negative because readNumber takes digits only. On failure,
        // config may already be partly written, but the caller discards it.
        if (channel < 1 || channel > 18 || mode > 2 || cycle > 1)
            return false;
        // File channels 1..16 become 0..15, 17 becomes 16 (all) and 18 becomes 17 (off).
        config.channel[static_cast<std::size_t>(t)] = static_cast<std::uint8_t>(channel - 1);
        config.mode[static_cast<std::size_t>(t)] = static_cast<std::uint8_t>(mode);
        config.cycle[static_cast<std::size_t>(t)] = static_cast<std::uint8_t>(cycle);
    }
    return true;
}
} // namespace

void Synth::initConfigTemplates()
{
    // Built-ins are rebuilt first, so each call starts again from them and the file.
    configTemplates.clear();
    for (std::size_t i = 0; i < std::size(romConfigs); ++i)
    {
        ConfigTemplate config;
        config.name = configNames[i];
        for (std::size_t t = 0; t < 6; ++t)
        {
            config.channel[t] = romConfigs[i].channel[t];
            config.mode[t] = romConfigs[i].mode;
            config.cycle[t] = romConfigs[i].cycle;
        }
        configTemplates.push_back(config);
    }
    if (settingsFile.empty())
        return;

    std::vector<char> section(kSectionBytes, '\0');
    // The section comes back as NUL-terminated key=value strings ended by an empty one, and length
    // counts the bytes copied.
    const int length = GetPrivateProfileSection(kSectionConfigTemplates, section.data(), kSectionBytes,
                                                settingsFile.c_str());
    const char* end = section.data() + (length > 0 ? length : 0);
    for (const char* entry = section.data(); entry < end && *entry != '\0'; entry += std::strlen(entry) + 1)
    {
        // Only the value after '=' is parsed; the key is ignored, and the name comes from the
        // value.
        const char* equals = std::strchr(entry, '=');
        if (equals == nullptr)
            continue;
        ConfigTemplate config;
        if (!parseTemplate(equals + 1, config))
            continue;
        // A template whose name matches a built-in or an earlier entry replaces it in place and
        // keeps its position in the list.
        bool replaced = false;
        for (auto& existing : configTemplates)
        {
            if (existing.name == config.name)
            {
                existing = config;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            configTemplates.push_back(config);
    }
}
