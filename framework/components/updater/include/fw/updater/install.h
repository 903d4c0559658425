// Installation of a downloaded update on Linux: the archive is a .tar.gz of the whole
// installation directory (bin/<program>, share/..., and the marker file below). It is
// unpacked into a new sibling directory, synced, and swapped with the old installation in
// one rename; the old tree is removed afterwards. Until the swap the old installation is
// untouched, so a failure (or a process killed half-way) leaves it as it was; a leftover
// half-unpacked sibling is removed by the next installation.
//
// Unpacking refuses absolute paths, "..", paths through symbolic links, symbolic links that
// point outside the tree, device files, FIFOs and sockets; set-id bits are dropped. Nothing
// from the archive is ever run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fw/support/result.h"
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

// The installation of the running program: /proc/self/exe is <root>/bin/<program>.
[[nodiscard]] Result<InstallTarget> running_installation();

[[nodiscard]] Status install_archive(std::span<const std::uint8_t> archive,
                                     const InstallTarget& target);

// Installs the verified bytes of `update` (from Update::download) into the update's
// installation root, or else into the running program's installation. Blocking.
[[nodiscard]] Status install(const Update& update, std::span<const std::uint8_t> bytes);

}  // namespace fw::updater
