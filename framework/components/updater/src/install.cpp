#include "fw/updater/install.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fw/support/log.h"
#include "safe_extract.h"
#include "fw/support/unique_fd.h"

namespace fw::updater {
namespace {

constexpr std::string_view log_target = "fw::updater";

std::string errno_text(int err) { return std::strerror(err); }

// ".<root name>.update-": new trees are unpacked under this prefix, next to the root.
std::string staging_prefix(const std::filesystem::path& root) {
  return "." + root.filename().string() + ".update-";
}

// Half-unpacked trees of an installation that was cut short.
void remove_stale_staging(const std::filesystem::path& root) {
  const std::string prefix = staging_prefix(root);
  std::vector<std::filesystem::path> stale;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(root.parent_path(), ec)) {
    if (item.path().filename().string().starts_with(prefix)) stale.push_back(item.path());
  }
  for (const auto& path : stale) {
    std::filesystem::remove_all(path, ec);
    if (ec) log::warn(log_target, "cannot remove the leftover {}: {}", path.string(), ec.message());
  }
}

bool is_regular_file_in(int dir_fd, const std::string& path) {
  struct stat st{};
  return ::fstatat(dir_fd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

Status check_new_tree(int dir_fd, const InstallTarget& target) {
  if (!is_regular_file_in(dir_fd, std::string(installation_marker))) {
    return error("the archive holds no {} at its top level", installation_marker);
  }
  if (!target.program) return {};
  const std::string& program = *target.program;
  struct stat st{};
  const int fd = detail::open_beneath(dir_fd, program.c_str(), O_PATH | O_CLOEXEC);
  if (fd >= 0) {
    const bool ok = ::fstat(fd, &st) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok) return error("cannot inspect {} in the archive: {}", program, errno_text(err));
  } else if (errno == ENOSYS || errno == EPERM) {
    if (::fstatat(dir_fd, program.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return error("the archive holds no {}", program);
    }
  } else {
    return error("the archive holds no {}", program);
  }
  if (!S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
    return error("{} in the archive is not an executable file", program);
  }
  return {};
}

// Puts `fresh` in the place of `root`, in one step where the file system can exchange two
// names. Answers the name that then holds the old tree.
Result<std::string> swap_into_place(int parent_fd, const std::string& fresh, const std::string& root) {
  if (::renameat2(parent_fd, fresh.c_str(), parent_fd, root.c_str(), RENAME_EXCHANGE) == 0) {
    return fresh;
  }
  const int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) {
    return error("cannot swap in the new installation: {}", errno_text(err));
  }
  // No exchange here: move the old tree aside, then the new one in; put the old one back if
  // the second step fails.
  const std::string aside = fresh + "-old";
  if (::renameat(parent_fd, root.c_str(), parent_fd, aside.c_str()) != 0) {
    return error("cannot move the old installation aside: {}", errno_text(errno));
  }
  if (::renameat(parent_fd, fresh.c_str(), parent_fd, root.c_str()) != 0) {
    const int move_err = errno;
    if (::renameat(parent_fd, aside.c_str(), parent_fd, root.c_str()) != 0) {
      log::error(log_target, "cannot put the old installation back from {}: {}", aside,
                 errno_text(errno));
    }
    return error("cannot move the new installation into place: {}", errno_text(move_err));
  }
  return aside;
}

// Unpacks into `staging` (inside parent_fd) and checks what came out.
Status unpack(std::span<const std::uint8_t> archive, int parent_fd, const std::string& staging,
              const InstallTarget& target, mode_t root_mode) {
  fw::UniqueFd fd(::openat(parent_fd, staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return error("cannot open {}: {}", staging, errno_text(errno));
  if (auto extracted = detail::extract_tar_gz(archive, fd.get()); !extracted) return extracted;
  if (auto checked = check_new_tree(fd.get(), target); !checked) return checked;
  if (::fchmod(fd.get(), (root_mode & 07777) | 0700) != 0) {
    return error("cannot set the mode of the new installation: {}", errno_text(errno));
  }
  return detail::sync_tree(fd.get());
}

}  // namespace

Result<InstallTarget> running_installation() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return error("cannot find the running program: {}", ec.message());
  // The program file may have been replaced since it started.
  std::string text = exe.string();
  constexpr std::string_view deleted = " (deleted)";
  if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
  exe = text;
  const auto bin = exe.parent_path();
  if (bin.filename() != "bin" || bin.parent_path().empty() || bin.parent_path() == bin.root_path()) {
    return error("the running program {} is not in the bin directory of an installation", text);
  }
  return InstallTarget{bin.parent_path(), "bin/" + exe.filename().string()};
}

Status install_archive(std::span<const std::uint8_t> archive, const InstallTarget& target) {
  std::error_code ec;
  const auto root = std::filesystem::canonical(target.root, ec);
  if (ec) return error("cannot find the installation {}: {}", target.root.string(), ec.message());
  if (root == root.root_path()) return error("the installation cannot be the root directory");
  struct stat root_stat{};
  if (::lstat(root.c_str(), &root_stat) != 0 || !S_ISDIR(root_stat.st_mode)) {
    return error("the installation {} is not a directory", root.string());
  }
  if (struct stat marker{}; ::lstat((root / installation_marker).c_str(), &marker) != 0 ||
                            !S_ISREG(marker.st_mode)) {
    return error("{} holds no {}: it is not an installation the updater may replace",
                 root.string(), installation_marker);
  }

  const auto parent = root.parent_path();
  fw::UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) return error("cannot open {}: {}", parent.string(), errno_text(errno));
  remove_stale_staging(root);

  std::string staging_path = (parent / (staging_prefix(root) + "XXXXXX")).string();
  if (::mkdtemp(staging_path.data()) == nullptr) {
    return error("cannot create a directory next to {}: {}", root.string(), errno_text(errno));
  }
  const std::string staging = std::filesystem::path(staging_path).filename().string();
  const std::string root_name = root.filename().string();

  auto outcome = unpack(archive, parent_fd.get(), staging, target, root_stat.st_mode);
  std::filesystem::path to_remove = staging_path;  // the refused new tree, or else the old one
  if (outcome) {
    auto old_tree = swap_into_place(parent_fd.get(), staging, root_name);
    if (old_tree) {
      to_remove = parent / *old_tree;
      if (::fsync(parent_fd.get()) != 0) {
        log::warn(log_target, "cannot sync {}: {}", parent.string(), errno_text(errno));
      }
    } else {
      outcome = std::unexpected(std::move(old_tree.error()));
    }
  }
  std::filesystem::remove_all(to_remove, ec);
  if (ec) log::warn(log_target, "cannot remove {}: {}", to_remove.string(), ec.message());
  return outcome;
}

Status install(const Update& update, std::span<const std::uint8_t> bytes) {
  if (update.installation_root) return install_archive(bytes, InstallTarget{*update.installation_root, {}});
  auto target = running_installation();
  if (!target) return std::unexpected(std::move(target.error()));
  return install_archive(bytes, *target);
}

}  // namespace fw::updater
