// Installation of a downloaded update on Linux: the archive is a .tar.gz of the whole
// installation directory (bin/<program>, share/..., and the marker file below). It is
// unpacked into "tree" inside its staging directory next to the installation, synced, and
// exchanged with the old installation in one rename (RENAME_EXCHANGE); the staging directory,
// which then holds the old tree, is removed. Until the exchange the old installation is
// untouched, so a failure (or a process killed at any step) leaves a complete old or a
// complete new installation; what a killed process leaves in the staging directory is
// removed by the next start (remove_leftover_staging). A file system that cannot exchange
// two names in one step is refused: moving the old tree aside first would leave a moment
// without any installation.
//
// Unpacking refuses absolute paths, "..", paths through symbolic links, symbolic links that
// point outside the tree, device files, FIFOs and sockets, and archives that expand beyond
// the limits below; set-id bits are dropped. Nothing from the archive is ever run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fw/support/result.h"
#include "fw/updater/staged_archive.h"
#include "fw/updater/updater.h"

namespace fw::updater {

// Marks a directory as an installation of its own, which the updater may replace whole (and
// not, say, /usr or ~/.local, where a program may also sit in bin/). The old installation
// must hold it, and so must the archive, at its top level.
inline constexpr std::string_view installation_marker = ".app-installation";

struct InstallTarget {
  std::filesystem::path root;  // the installation directory
  // A path inside the new installation that must be an executable regular file.
  std::optional<std::string> program;
};

// What an archive may expand to.
inline constexpr std::uint64_t max_expanded_bytes = std::uint64_t{4} << 30;  // 4 GiB
inline constexpr std::size_t max_archive_members = 100'000;

// The steps of an installation, in their order.
enum class InstallStep : std::uint8_t { Unpack, Sync, Swap, CleanUp };
[[nodiscard]] std::string_view install_step_name(InstallStep step) noexcept;

struct InstallOptions {
  std::uint64_t max_expanded_bytes = fw::updater::max_expanded_bytes;
  std::size_t max_members = max_archive_members;
  // Tests: runs as each step begins (Unpack: after each member written).
  std::function<void(InstallStep)> at_step;
  // Tests: stands in for renameat2(from_dir, from, to_dir, to, RENAME_EXCHANGE); answers 0 or
  // -1 with errno set.
  std::function<int(int from_dir, const char* from, int to_dir, const char* to)> exchange;
};

// The installation of the running program: /proc/self/exe is <root>/bin/<program>.
[[nodiscard]] Result<InstallTarget> running_installation();

// Installs a staged archive; the staging directory is gone afterwards, whatever the outcome.
[[nodiscard]] Status install_staged(const StagedArchive& archive, const InstallTarget& target,
                                    const InstallOptions& options = {});

// Stages the bytes next to the installation, then install_staged.
[[nodiscard]] Status install_archive(std::span<const std::uint8_t> archive, const InstallTarget& target,
                                     const InstallOptions& options = {});

// Installs the verified archive of `update` (from Update::download) into the update's
// installation root, or else into the running program's installation. Blocking.
[[nodiscard]] Status install(const Update& update, const StagedArchive& archive,
                             const InstallOptions& options = {});

}  // namespace fw::updater
