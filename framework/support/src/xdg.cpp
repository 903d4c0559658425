/*
 * Resolves the user's home and XDG base directories, per-application subdirectories and named user
 * directories such as downloads. Base directories come from their environment variables when these
 * hold absolute paths, and otherwise from fixed places under the home directory. User directories
 * are read from user-dirs.dirs in the config directory.
 */
#include "fw/support/xdg.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace fw::xdg {
namespace {

// Relative values are invalid in the XDG base directory rules and are ignored.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::filesystem::path env_or_home(const char* name, const char* fallback) {
  if (auto p = absolute_env(name)) return *p;
  return home_dir() / fallback;
}

// Reads one value of user-dirs.dirs: a double-quoted path, either absolute or
// starting with $HOME, with backslash escapes.
std::optional<std::filesystem::path> parse_user_dir_value(std::string_view value) {
  // Needs an opening quote and at least one more byte. Text after the closing quote is ignored,
  // and a backslash keeps the next byte as it is.
  if (value.size() < 2 || value.front() != '"') return std::nullopt;
  value.remove_prefix(1);
  std::string out;
  bool closed = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      out.push_back(value[++i]);
    } else if (c == '"') {
      closed = true;
      break;
    } else {
      out.push_back(c);
    }
  }
  if (!closed) return std::nullopt;
  constexpr std::string_view home_prefix = "$HOME";
  if (out.starts_with(home_prefix)) {
    std::string rest = out.substr(home_prefix.size());
    // $HOME must be followed by a slash or by nothing, so $HOMEX is refused.
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    // Leading slashes were stripped because joining home_dir() with an absolute path would discard
    // the home part; "$HOME/Downloads" thus becomes home_dir()/Downloads.
    return rest.empty() ? home_dir() : home_dir() / rest;
  }
  // Any other value must be absolute, so a relative or empty value is refused.
  if (out.empty() || out.front() != '/') return std::nullopt;
  return std::filesystem::path(out);
}

}  // namespace

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  // No HOME: the password database still knows.
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  // The root directory is the last resort when neither HOME nor the password database gives a
  // home.
  return "/";
}

std::filesystem::path config_home() {
  return env_or_home("XDG_CONFIG_HOME", ".config");
}
std::filesystem::path data_home() {
  return env_or_home("XDG_DATA_HOME", ".local/share");
}
std::filesystem::path cache_home() {
  return env_or_home("XDG_CACHE_HOME", ".cache");
}
std::filesystem::path state_home() {
  return env_or_home("XDG_STATE_HOME", ".local/state");
}
std::optional<std::filesystem::path> runtime_dir() {
  return absolute_env("XDG_RUNTIME_DIR");
}

std::filesystem::path app_dir(BaseDir kind, std::string_view identifier) {
  switch (kind) {
    case BaseDir::Config:
      return config_home() / identifier;
    case BaseDir::Data:
      return data_home() / identifier;
    case BaseDir::Cache:
      return cache_home() / identifier;
    case BaseDir::State:
      return state_home() / identifier;
  }
  // This line is reached only for a value outside the named kinds.
  return data_home() / identifier;
}

std::filesystem::path user_dir(std::string_view name, std::string_view fallback) {
  std::ifstream in(config_home() / "user-dirs.dirs");
  std::optional<std::filesystem::path> found;
  const std::string key = "XDG_" + std::string(name) + "_DIR=";
  std::string line;
  // The file is shell syntax; a later assignment wins, as when it is sourced.
  while (in && std::getline(in, line)) {
    std::string_view view(line);
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
    if (!view.starts_with(key)) continue;
    // A value that fails to parse leaves an earlier valid one in place, and a missing file reads
    // no lines and falls through to the fallback.
    if (auto p = parse_user_dir_value(view.substr(key.size()))) found = std::move(p);
  }
  if (found) return *found;
  // An empty fallback means the home directory itself.
  if (fallback.empty()) return home_dir();
  return home_dir() / std::string(fallback);
}

std::filesystem::path download_dir() {
  return user_dir("DOWNLOAD", "Downloads");
}

}  // namespace fw::xdg
