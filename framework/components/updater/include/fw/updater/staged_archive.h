// A downloaded archive on disk, in a staging directory of its own next to the installation
// it is meant for (".<root name>.update-XXXXXX"), so that unpacking and the final rename stay
// on one file system. The directory is removed when the object goes; one left behind by a
// process that was killed is removed by remove_leftover_staging at the next start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "fw/support/result.h"

namespace fw::updater {

class StagedArchive {
 public:
  // A new, empty staging directory "<parent>/<prefix>XXXXXX".
  [[nodiscard]] static Result<StagedArchive> create(const std::filesystem::path& parent,
                                                    std::string_view prefix);
  StagedArchive() = default;  // holds nothing
  StagedArchive(StagedArchive&& other) noexcept;
  StagedArchive& operator=(StagedArchive&& other) noexcept;
  StagedArchive(const StagedArchive&) = delete;
  StagedArchive& operator=(const StagedArchive&) = delete;
  ~StagedArchive();

  [[nodiscard]] bool empty() const noexcept { return directory_.empty(); }
  [[nodiscard]] const std::filesystem::path& directory() const noexcept { return directory_; }
  // The archive's file inside the directory.
  [[nodiscard]] std::filesystem::path file() const { return directory_ / "archive.tar.gz"; }
  [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
  void set_size(std::uint64_t size) noexcept { size_ = size; }

 private:
  void remove() noexcept;
  std::filesystem::path directory_;
  std::uint64_t size_ = 0;
};

// ".<root name>.update-": the prefix of the staging directories next to `root`.
[[nodiscard]] std::string staging_prefix(const std::filesystem::path& root);

// Writes `bytes` as the archive of a new staging directory next to `root`.
[[nodiscard]] Result<StagedArchive> stage_bytes(std::span<const std::uint8_t> bytes,
                                                const std::filesystem::path& root);

// Removes the staging directories next to `root` (downloads and installations cut short),
// except `keep`. Failures are logged; nothing else is touched.
void remove_leftover_staging(const std::filesystem::path& root, const std::filesystem::path& keep = {});

}  // namespace fw::updater
