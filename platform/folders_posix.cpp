// The user's folders on Linux, as the XDG user directories name them.

#include "platform/folders.h"

#include "platform/files.h"

#include <cstdlib>
#include <sstream>

namespace platform
{
namespace
{
// user-dirs.dirs is a few lines; a larger file there is not one.
constexpr std::size_t kMaxUserDirsBytes = 1 << 20;
} // namespace

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

std::string musicFolder(const std::string& home)
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string config = configHome != nullptr && configHome[0] == '/' ? std::string(configHome)
                             : home.empty()                                   ? std::string()
                                                                              : home + "/.config";
    if (!config.empty())
    {
        // Only a small regular file is read: a pipe there must not block the start.
        std::vector<std::uint8_t> bytes;
        readFile(config + "/user-dirs.dirs", kMaxUserDirsBytes, bytes);
        std::istringstream dirs(std::string(bytes.begin(), bytes.end()));
        std::string line;
        const std::string key = "XDG_MUSIC_DIR=\"";
        while (std::getline(dirs, line))
        {
            if (line.compare(0, key.size(), key) != 0)
                continue;
            const auto end = line.find('"', key.size());
            if (end == std::string::npos)
                break;
            std::string value = line.substr(key.size(), end - key.size());
            if (value.compare(0, 5, "$HOME") == 0)
                value = home.empty() ? std::string() : home + value.substr(5);
            if (!value.empty() && value[0] == '/')
            {
                while (value.size() > 1 && value.back() == '/')
                    value.pop_back();
                return value;
            }
            break;
        }
    }
    return home.empty() ? std::string() : home + "/Music";
}
} // namespace platform
