#pragma once

// The user's folders, as UTF-8 paths without a trailing separator; empty when
// the system does not know them.

#include <string>

namespace platform
{
// Linux: $HOME. Windows: the Profile known folder, else %USERPROFILE%.
std::string homeFolder();

// Linux: the XDG music folder (XDG_MUSIC_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs, as `xdg-user-dir MUSIC` reports it), else
// `home`/Music; `home` stands for $HOME in that file. Windows: the Music
// known folder, whatever `home` is.
std::string musicFolder(const std::string& home);
} // namespace platform
