#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace fw::xdg {

// XDG base directories. A variable that is unset, empty or not an absolute
// path falls back to the standard place under HOME.
[[nodiscard]] std::filesystem::path home_dir();
[[nodiscard]] std::filesystem::path config_home();                 // $XDG_CONFIG_HOME or ~/.config
[[nodiscard]] std::filesystem::path data_home();                   // $XDG_DATA_HOME or ~/.local/share
[[nodiscard]] std::filesystem::path cache_home();                  // $XDG_CACHE_HOME or ~/.cache
[[nodiscard]] std::filesystem::path state_home();                  // $XDG_STATE_HOME or ~/.local/state
[[nodiscard]] std::optional<std::filesystem::path> runtime_dir();  // $XDG_RUNTIME_DIR only

enum class BaseDir { Config, Data, Cache, State };

// base / identifier, e.g. ~/.local/share/com.example.app
[[nodiscard]] std::filesystem::path app_dir(BaseDir kind, std::string_view identifier);

// What `xdg-user-dir DOWNLOAD` names: XDG_DOWNLOAD_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs, else $HOME/Downloads.
[[nodiscard]] std::filesystem::path download_dir();
// The same for any of the user directories: `name` as in XDG_<name>_DIR ("DOCUMENTS",
// "PICTURES", ...). Without an entry (or without the file) HOME itself, as `xdg-user-dir`
// answers, unless a `fallback` under HOME is given.
[[nodiscard]] std::filesystem::path user_dir(std::string_view name, std::string_view fallback = {});

}  // namespace fw::xdg
