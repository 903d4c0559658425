/*
 * Installs a staged .tar.gz over an installation directory. install_staged checks the target (its
 * canonical path, which may not be the root directory and must be a directory holding the marker).
 * It then picks or creates a staging directory beside the root, removes other leftover staging
 * directories, and passes file descriptors to unpack_and_swap. unpack_and_swap unpacks into
 * <staging>/tree, checks the marker and the program, copies the root's mode, syncs, and exchanges
 * tree with the root in one renameat2. Afterwards the staging directory, holding either the
 * refused new tree or the old tree, is removed together with the archive's directory.
 */
#include "fw/updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "fw/support/log.h"
#include "fw/support/unique_fd.h"
#include "safe_extract.h"

namespace fw::updater {
namespace {

constexpr std::string_view log_target = "fw::updater";
// The new tree's name inside the staging directory; after the exchange it holds the old one.
constexpr const char* tree_name = "tree";

std::string errno_text(int err) {
  return std::strerror(err);
}

bool is_regular_file_in(int dir_fd, const std::string& path) {
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW: a symbolic link under the marker's name does not count as the marker.
  return ::fstatat(dir_fd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

Status check_new_tree(int dir_fd, const InstallTarget& target) {
  if (!is_regular_file_in(dir_fd, std::string(installation_marker))) {
    return error("the archive holds no {} at its top level", installation_marker);
  }
  if (!target.program) return {};
  const std::string& program = *target.program;
  struct stat st {};
  // The program is opened through detail::open_beneath. Only ENOSYS or EPERM lead to a plain
  // fstatat that does not follow a final link; any other failure means the program is missing.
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
  // Only the owner's execute bit is required: mode 0644 is refused, and 0744 passes.
  if (!S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
    return error("{} in the archive is not an executable file", program);
  }
  return {};
}

int exchange_names(const InstallOptions& options, int from_dir, const char* from, int to_dir,
                   const char* to) {
  if (options.exchange) return options.exchange(from_dir, from, to_dir, to);
  return ::renameat2(from_dir, from, to_dir, to, RENAME_EXCHANGE);
}

// Puts the staged tree in the place of `root` in one step. There is no fallback of two
// renames: between them no installation would exist, and a kill there would leave none.
Status swap_into_place(const InstallOptions& options, int staging_fd, int parent_fd, const std::string& root,
                       const std::filesystem::path& parent) {
  if (exchange_names(options, staging_fd, tree_name, parent_fd, root.c_str()) == 0) return {};
  const int err = errno;
  // These codes are reported as a file system that cannot exchange; any other errno is a plain
  // failure to swap.
  if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
    return error(
        "the file system of {} cannot exchange two directories in one step ({}); the update is "
        "not installed there, so that the installation is never missing",
        parent.string(), errno_text(err));
  }
  return error("cannot swap in the new installation: {}", errno_text(err));
}

void step(const InstallOptions& options, InstallStep which) {
  if (options.at_step) options.at_step(which);
}

// Unpacks into <staging>/tree, checks and syncs it, and exchanges it with the root.
Status unpack_and_swap(const std::filesystem::path& archive_file, int staging_fd, int parent_fd,
                       const std::filesystem::path& root, mode_t root_mode, const InstallTarget& target,
                       const InstallOptions& options) {
  UniqueFd archive(::open(archive_file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!archive)
    return error("cannot read the staged archive {}: {}", archive_file.string(), errno_text(errno));
  if (::mkdirat(staging_fd, tree_name, 0700) != 0) {
    return error("cannot create the new installation's directory: {}", errno_text(errno));
  }
  UniqueFd tree(::openat(staging_fd, tree_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!tree) return error("cannot open the new installation's directory: {}", errno_text(errno));

  const detail::ExtractLimits limits{options.max_expanded_bytes, options.max_members};
  const auto after_member = [&options] { step(options, InstallStep::Unpack); };
  if (auto extracted = detail::extract_tar_gz(archive.get(), tree.get(), limits, after_member); !extracted) {
    return extracted;
  }
  if (auto checked = check_new_tree(tree.get(), target); !checked) return checked;
  // The old root's permission and special bits are kept, and owner rwx is added so the tree stays
  // usable. Example: 0555 | 0700 gives 0755.
  if (::fchmod(tree.get(), (root_mode & 07777) | 0700) != 0) {
    return error("cannot set the mode of the new installation: {}", errno_text(errno));
  }
  // The tree is synced before the swap, so the directory that becomes the installation already has
  // its content on disk.
  step(options, InstallStep::Sync);
  if (auto synced = detail::sync_tree(tree.get()); !synced) return synced;

  step(options, InstallStep::Swap);
  if (auto swapped =
          swap_into_place(options, staging_fd, parent_fd, root.filename().string(), root.parent_path());
      !swapped) {
    return swapped;
  }
  // The exchange is on disk before the old tree goes.
  if (::fsync(parent_fd) != 0 || ::fsync(staging_fd) != 0) {
    log::warn(log_target, "cannot sync {}: {}", root.parent_path().string(), errno_text(errno));
  }
  // Announced here, but the removal itself happens in install_staged.
  step(options, InstallStep::CleanUp);
  return {};
}

bool same_directory(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  // Compares file identity rather than spelling; an error counts as not the same directory.
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::string_view install_step_name(InstallStep step) noexcept {
  switch (step) {
    case InstallStep::Unpack:
      return "unpack";
    case InstallStep::Sync:
      return "sync";
    case InstallStep::Swap:
      return "swap";
    case InstallStep::CleanUp:
      // Falls through to the final return, so a value outside the enum also yields "clean-up".
      break;
  }
  return "clean-up";
}

Result<InstallTarget> running_installation() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return error("cannot find the running program: {}", ec.message());
  // The program file may have been replaced since it started.
  std::string text = exe.string();
  constexpr std::string_view deleted = " (deleted)";
  // Example: "/opt/app/bin/app (deleted)" becomes "/opt/app/bin/app".
  if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
  exe = text;
  const auto bin = exe.parent_path();
  // Example: /opt/app/bin/app gives root /opt/app and program "bin/app"; /bin/app is refused
  // because its installation would be /.
  if (bin.filename() != "bin" || bin.parent_path().empty() || bin.parent_path() == bin.root_path()) {
    return error("the running program {} is not in the bin directory of an installation", text);
  }
  return InstallTarget{bin.parent_path(), "bin/" + exe.filename().string()};
}

Status install_staged(const StagedArchive& archive, const InstallTarget& target,
                      const InstallOptions& options) {
  if (archive.empty()) return error("there is no staged archive to install");
  std::error_code ec;
  // Symbolic links are resolved, so the exchange acts on the real directory and its real parent
  // rather than on a link.
  const auto root = std::filesystem::canonical(target.root, ec);
  if (ec) return error("cannot find the installation {}: {}", target.root.string(), ec.message());
  if (root == root.root_path()) return error("the installation cannot be the root directory");
  struct stat root_stat {};
  if (::lstat(root.c_str(), &root_stat) != 0 || !S_ISDIR(root_stat.st_mode)) {
    return error("the installation {} is not a directory", root.string());
  }
  // The marker must be a regular file, and a link is refused, matching the check on the new tree.
  if (struct stat marker{};
      ::lstat((root / installation_marker).c_str(), &marker) != 0 || !S_ISREG(marker.st_mode)) {
    return error(ErrorKind::refused, "{} holds no {}: it is not an installation the updater may replace",
                 root.string(), installation_marker);
  }

  const auto parent = root.parent_path();
  UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) return error("cannot open {}: {}", parent.string(), errno_text(errno));

  // The tree is unpacked inside a staging directory next to the root (the archive's own
  // when it is there already), so that the exchange stays on one file system.
  std::filesystem::path staging = archive.directory();
  StagedArchive own_staging;
  // The archive's directory is reused only if it sits in the root's parent and carries this root's
  // prefix. Otherwise, for example for an archive staged under /tmp, a new staging directory is
  // made beside the root and the archive is read from where it is.
  if (!same_directory(staging.parent_path(), parent) ||
      !staging.filename().string().starts_with(staging_prefix(root))) {
    auto made = StagedArchive::create(parent, staging_prefix(root));
    if (!made) return std::unexpected(std::move(made.error()));
    own_staging = std::move(*made);
    staging = own_staging.directory();
  }
  // Every other staging directory of this root is removed, but never the one in use.
  remove_leftover_staging(root, staging);

  // The lambda closes staging_fd before the directory is removed.
  Status outcome = [&]() -> Status {
    UniqueFd staging_fd(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!staging_fd) return error("cannot open {}: {}", staging.string(), errno_text(errno));
    return unpack_and_swap(archive.file(), staging_fd.get(), parent_fd.get(), root, root_stat.st_mode, target,
                           options);
  }();
  // The refused new tree, or the old one, with the archive.
  std::filesystem::remove_all(staging, ec);
  // A failed removal is only logged; the outcome of the installation stands.
  if (ec) log::warn(log_target, "cannot remove {}: {}", staging.string(), ec.message());
  // When a separate staging directory was used, the archive's own directory is removed too.
  if (staging != archive.directory()) std::filesystem::remove_all(archive.directory(), ec);
  return outcome;
}

Status install_archive(std::span<const std::uint8_t> archive, const InstallTarget& target,
                       const InstallOptions& options) {
  // The bytes are staged next to target.root, so install_staged reuses that directory instead of
  // creating a second one.
  auto staged = stage_bytes(archive, target.root);
  if (!staged) return std::unexpected(std::move(staged.error()));
  return install_staged(*staged, target, options);
}

Status install(const Update& update, const StagedArchive& archive, const InstallOptions& options) {
  if (update.installation_root) {
    // An explicit root comes with no program to check; only the marker is required.
    return install_staged(archive, InstallTarget{*update.installation_root, {}}, options);
  }
  // The running program's installation, whose bin/<program> the new tree must provide as an
  // executable file.
  auto target = running_installation();
  if (!target) return std::unexpected(std::move(target.error()));
  return install_staged(archive, *target, options);
}

}  // namespace fw::updater
