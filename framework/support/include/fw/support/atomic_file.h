#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "fw/support/result.h"

namespace fw {

// Replaces the file with the data in one step: a temporary file in the same
// directory is written in full and synced, renamed over the target, and the
// directory is synced. A reader sees the old content or the new, never a mix.
// The parent directory must exist. The new file gets mode, less the umask.
[[nodiscard]] Status write_file_atomically(const std::filesystem::path& path, std::string_view data,
                                           mode_t mode = 0644);

// Creates `dir` and its missing parents, each one that is made here with mode 0700 (less
// the umask): files kept in them are the user's alone. Existing directories are left as
// they are.
[[nodiscard]] Status create_private_directories(const std::filesystem::path& dir);

[[nodiscard]] Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace fw
