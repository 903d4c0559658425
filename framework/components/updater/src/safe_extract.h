// Unpacks a .tar.gz into an empty directory without ever leaving it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "fw/support/result.h"

struct archive;

namespace fw::updater::detail {

struct ExtractLimits {
  std::uint64_t max_expanded_bytes = 0;  // the sum of the members' sizes
  std::size_t max_members = 0;
};

// archive_fd: the .tar.gz, read from its current offset in pieces. root_fd: an open, empty
// directory. Nothing is synced here: sync_tree does it once for the whole tree.
// `after_member` (may be empty) runs after each member. On failure the directory may hold
// part of the archive.
[[nodiscard]] Status extract_tar_gz(int archive_fd, int root_fd, const ExtractLimits& limits,
                                    const std::function<void()>& after_member = {});

// libarchive's last error, or `what` when it has none to give.
[[nodiscard]] std::string archive_error_text(struct archive* a, std::string_view what);

// Makes the tree durable (its files and directories) in one syncfs of its file system.
[[nodiscard]] Status sync_tree(int dir_fd);

// The lexical rule for a symbolic link `link` (a member path) to `target`: no absolute target,
// and no ".." that climbs above the tree, counted from the link's own directory.
[[nodiscard]] Status check_link_target(std::string_view link, std::string_view target);

// openat2(RESOLVE_BENEATH): fails with EXDEV when resolving the path (symbolic links
// included) would leave dir_fd; ENOSYS when the kernel lacks openat2.
[[nodiscard]] int open_beneath(int dir_fd, const char* path, int flags) noexcept;

}  // namespace fw::updater::detail
