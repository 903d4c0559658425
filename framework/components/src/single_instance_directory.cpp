/*
 * Picks a directory for the single-instance socket and lock that only the given user can use.
 * `check_private_directory` requires a real directory, not a link, owned by that uid with mode
 * exactly 700. `choose_socket_directory` prefers the XDG runtime directory when it passes that
 * check. Otherwise it creates or reuses a per-identifier, per-uid directory under the fallback
 * base and checks that one too.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "fw/components/single_instance.h"
#include "fw/support/xdg.h"

namespace fw::single_instance {

Status check_private_directory(const std::filesystem::path& dir, uid_t owner) {
  struct stat st {};
  // `lstat` examines the link itself, so a symbolic link is refused instead of followed.
  if (::lstat(dir.c_str(), &st) != 0) return fw::error("{}: {}", dir.string(), std::strerror(errno));
  if (S_ISLNK(st.st_mode)) return fw::error("{} is a symbolic link", dir.string());
  if (!S_ISDIR(st.st_mode)) return fw::error("{} is not a directory", dir.string());
  if (st.st_uid != owner) return fw::error("{} belongs to uid {}, not {}", dir.string(), st.st_uid, owner);
  // Every permission bit counts, including setuid, setgid and sticky; for example, mode 1700 is
  // refused.
  if ((st.st_mode & 07777) != 0700)
    return fw::error("{} has mode {:o}, not 700", dir.string(), static_cast<unsigned>(st.st_mode & 07777));
  return {};
}

Result<std::filesystem::path> choose_socket_directory(std::string_view identifier, uid_t uid,
                                                      const std::filesystem::path& fallback_base) {
  // The identifier becomes part of a file name, so empty, slashed, "." and ".." are refused.
  if (identifier.empty() || identifier.find('/') != std::string_view::npos || identifier == "." ||
      identifier == "..")
    return fw::error("identifier {:?} cannot name a socket", identifier);
  if (auto runtime = xdg::runtime_dir()) {
    // A runtime directory that fails the check is passed over without an error, and the fallback
    // is used instead.
    if (check_private_directory(*runtime, uid)) return *runtime;
  }
  // Example: identifier "my.app" with uid 1000 gives fallback_base/my.app-1000.
  const std::filesystem::path fallback = fallback_base / fmt::format("{}-{}", identifier, uid);
  // An existing directory (EEXIST) is accepted here and must then pass the same check.
  if (::mkdir(fallback.c_str(), 0700) == 0) {
    // The umask may have taken bits away; the directory is ours, so put them back.
    ::chmod(fallback.c_str(), 0700);
  } else if (errno != EEXIST) {
    return fw::error("cannot create {}: {}", fallback.string(), std::strerror(errno));
  }
  if (auto checked = check_private_directory(fallback, uid); !checked)
    return fw::error("refusing the socket directory: {}", checked.error().message);
  return fallback;
}

}  // namespace fw::single_instance
