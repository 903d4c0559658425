// Unpacks a .tar.gz into an empty directory without ever leaving it.
#pragma once

#include <cstdint>
#include <span>

#include "fw/support/result.h"

namespace fw::updater::detail {

// root_fd: an open, empty directory. Files are synced as they are written; directories are
// synced by sync_tree. On failure the directory may hold part of the archive.
[[nodiscard]] Status extract_tar_gz(std::span<const std::uint8_t> archive, int root_fd);

// fsync of every directory of the tree (files are not reopened).
[[nodiscard]] Status sync_tree(int dir_fd);

// openat2(RESOLVE_BENEATH): fails with EXDEV when resolving the path (symbolic links
// included) would leave dir_fd; ENOSYS when the kernel lacks openat2.
[[nodiscard]] int open_beneath(int dir_fd, const char* path, int flags) noexcept;

}  // namespace fw::updater::detail
