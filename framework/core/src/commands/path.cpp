// plugin:path|basename, dirname, extname, is_absolute, join, normalize, resolve,
// resolve_directory. Paths are POSIX texts: worked on lexically, never looked up on disk
// (resolve starts from the working directory).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "command_group.h"
#include "core_commands.h"
#include "fw/support/xdg.h"

namespace fw::detail {
namespace {

// Works on the text alone: empty parts and "." are dropped, and ".." removes the part before it.
// "a/../../b" gives "../b", "/a/../../b" gives "/b", "a/b/" gives "a/b", and "" or "a/.." gives
// ".".
std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  // The `<=` lets the part after the last slash be read; setting `at` to end + 1 then ends the
  // loop.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels only a real part. In a relative path, leading ".." parts are kept ("../.."
      // stays), and at the root of an absolute path they are dropped.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

// Stops at one character, so "/" and "///" both become "/".
std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// "/a/b/" gives "/a", "a//b" gives "a", "/a" gives "/" (the empty prefix becomes the root), and
// "a" gives ".".
std::string dirname(std::string_view path) {
  path = without_trailing_slashes(path);
  if (path.empty()) return ".";
  if (path == "/") return "/";
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view dir = without_trailing_slashes(path.substr(0, slash));
  return dir.empty() ? "/" : std::string(dir);
}

std::string basename(std::string_view path) {
  path = without_trailing_slashes(path);
  // "" gives "" and "/" gives "/"; otherwise the last part, so "a/b/" gives "b".
  if (path.empty() || path == "/") return std::string(path);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string extname(std::string_view path) {
  const std::string base = basename(path);
  const auto dot = base.rfind('.');
  // Gives the extension without its dot. A dot at 0 means a hidden name and no extension
  // (".bashrc" gives ""); "a.tar.gz" gives "gz" and "a." gives "".
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot + 1);
}

Result<std::vector<std::string>> paths_arg(const InvokeCall& call) {
  const Json* v = optional_arg(call, "paths");
  if (v == nullptr || !v->is_array()) return error("argument \"paths\" must be a list of texts");
  std::vector<std::string> out;
  for (const auto& p : *v) {
    if (!p.is_string()) return error("argument \"paths\" must be a list of texts");
    out.push_back(p.get<std::string>());
  }
  return out;
}

// Empty parts are skipped and the result is normalized. An absolute later part does not restart
// the path: ["a", "/b"] gives "a//b", then "a/b".
std::string join(const std::vector<std::string>& paths) {
  std::string joined;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return normalize(joined);
}

// Starts from the working directory, and each absolute part replaces everything before it. With
// the working directory at /home/u, ["a", "/x", "b"] gives "/x/b".
Result<std::string> resolve(const std::vector<std::string>& paths) {
  std::error_code ec;
  std::string out = std::filesystem::current_path(ec).string();
  if (ec) return error("the working directory cannot be read: {}", ec.message());
  for (const auto& p : paths) {
    if (p.empty()) continue;
    out = p.front() == '/' ? p : out + "/" + p;
  }
  return normalize(out);
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  // The link names the running executable's file; if it cannot be read, the answer is "/".
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path("/") : exe.parent_path();
}

// The base directories, by name; the application's own are the ones its components use
// (settings, web data, cache and the log directory).
Result<std::filesystem::path> base_directory(std::string_view name, const std::string& identifier) {
  if (name == "appConfig") return xdg::app_dir(xdg::BaseDir::Config, identifier);
  if (name == "appData" || name == "appLocalData") return xdg::app_dir(xdg::BaseDir::Data, identifier);
  if (name == "appCache") return xdg::app_dir(xdg::BaseDir::Cache, identifier);
  // The log directory sits under the state home in the application's identifier, not under one of
  // the app_dir bases.
  if (name == "appLog") return xdg::state_home() / identifier / "logs";
  if (name == "config") return xdg::config_home();
  if (name == "data" || name == "localData") return xdg::data_home();
  if (name == "cache") return xdg::cache_home();
  if (name == "home") return xdg::home_dir();
  if (name == "font") return xdg::data_home() / "fonts";
  if (name == "executable" || name == "resource") return executable_dir();
  if (name == "temp") {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR counts only when it is absolute; otherwise the answer is /tmp.
    return std::filesystem::path(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
  }
  if (name == "runtime") {
    if (auto dir = xdg::runtime_dir()) return *dir;
    // No fallback: an unset runtime directory is an error.
    return error("XDG_RUNTIME_DIR is not set");
  }
  struct UserDir {
    std::string_view name, key;
  };
  // As xdg-user-dir answers them: HOME for a directory that user-dirs.dirs does not name.
  constexpr UserDir USER_DIRS[] = {
      {"audio", "MUSIC"},      {"desktop", "DESKTOP"},    {"document", "DOCUMENTS"}, {"download", "DOWNLOAD"},
      {"picture", "PICTURES"}, {"public", "PUBLICSHARE"}, {"template", "TEMPLATES"}, {"video", "VIDEOS"},
  };
  // Each user directory is looked up by its key; a name missing from the table falls through to
  // the unknown-directory error.
  for (const auto& dir : USER_DIRS) {
    if (name == dir.name) return xdg::user_dir(dir.key);
  }
  return error("unknown base directory \"{}\"", name);
}

}  // namespace

std::unique_ptr<Component> make_path_commands() {
  std::map<std::string, GroupCommand, std::less<>> commands;
  commands["normalize"] = [](InvokeCall& call) -> Result<Json> {
    auto path = string_arg(call, "path");
    if (!path) return std::unexpected(path.error());
    return Json(normalize(*path));
  };
  commands["dirname"] = [](InvokeCall& call) -> Result<Json> {
    auto path = string_arg(call, "path");
    if (!path) return std::unexpected(path.error());
    return Json(dirname(*path));
  };
  commands["basename"] = [](InvokeCall& call) -> Result<Json> {
    auto path = string_arg(call, "path");
    if (!path) return std::unexpected(path.error());
    std::string base = basename(*path);
    if (const Json* ext = optional_arg(call, "ext")) {
      if (!ext->is_string()) return error("argument \"ext\" must be a string");
      const auto& suffix = ext->get_ref<const std::string&>();
      // The suffix comes off only when something remains: "b.txt" with ".txt" gives "b", while
      // ".txt" with ".txt" stays ".txt".
      if (!suffix.empty() && base.size() > suffix.size() && base.ends_with(suffix))
        base.resize(base.size() - suffix.size());
    }
    return Json(base);
  };
  commands["extname"] = [](InvokeCall& call) -> Result<Json> {
    auto path = string_arg(call, "path");
    if (!path) return std::unexpected(path.error());
    return Json(extname(*path));
  };
  commands["is_absolute"] = [](InvokeCall& call) -> Result<Json> {
    auto path = string_arg(call, "path");
    if (!path) return std::unexpected(path.error());
    // Only the text decides; nothing is looked up on disk.
    return Json(path->starts_with('/'));
  };
  commands["join"] = [](InvokeCall& call) -> Result<Json> {
    auto paths = paths_arg(call);
    if (!paths) return std::unexpected(paths.error());
    return Json(join(*paths));
  };
  commands["resolve"] = [](InvokeCall& call) -> Result<Json> {
    auto paths = paths_arg(call);
    if (!paths) return std::unexpected(paths.error());
    auto resolved = resolve(*paths);
    if (!resolved) return std::unexpected(resolved.error());
    return Json(*resolved);
  };
  commands["resolve_directory"] = [](InvokeCall& call) -> Result<Json> {
    auto name = string_arg(call, "directory");
    if (!name) return std::unexpected(name.error());
    auto base = base_directory(*name, call.app().config().identifier);
    if (!base) return std::unexpected(base.error());
    std::string out = base->string();
    if (const Json* path = optional_arg(call, "path")) {
      if (!path->is_string()) return error("argument \"path\" must be a string");
      const auto& relative = path->get_ref<const std::string&>();
      // An absolute "path" is refused. A relative one is appended to the base, and the joined text
      // is normalized.
      if (relative.starts_with('/')) return error("argument \"path\" must be relative to the directory");
      out += "/" + relative;
    }
    return Json(normalize(out));
  };
  return std::make_unique<CommandGroup>("path", std::move(commands));
}

}  // namespace fw::detail
