/*
 * Owns a staging directory created by mkdtemp and deletes it, with its contents, when the owner is
 * destroyed or assigned over. stage_bytes writes a buffer to the directory's file beside an
 * installation root. remove_leftover_staging deletes older staging directories that carry the same
 * root-derived prefix.
 */
#include "fw/updater/staged_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "fw/support/log.h"
#include "fw/support/unique_fd.h"
#include "write_all.h"

namespace fw::updater {
namespace {

constexpr std::string_view log_target = "fw::updater";

}  // namespace

Result<StagedArchive> StagedArchive::create(const std::filesystem::path& parent, std::string_view prefix) {
  // mkdtemp rewrites the six trailing X characters in place, so it needs a mutable buffer.
  std::string path = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(path.data()) == nullptr) {
    return error("cannot create a staging directory in {}: {}", parent.string(), std::strerror(errno));
  }
  StagedArchive staged;
  staged.directory_ = path;
  return staged;
}

// Emptying the source's path makes its destructor's remove() return at once, so the directory it
// handed over survives.
StagedArchive::StagedArchive(StagedArchive&& other) noexcept
    : directory_(std::exchange(other.directory_, {})), size_(other.size_) {}

// The directory held before is deleted first; the self check keeps an object from deleting the
// directory it still owns.
StagedArchive& StagedArchive::operator=(StagedArchive&& other) noexcept {
  if (this != &other) {
    remove();
    directory_ = std::exchange(other.directory_, {});
    size_ = other.size_;
  }
  return *this;
}

StagedArchive::~StagedArchive() {
  remove();
}

// Failures are only logged because this runs from the destructor. The path is cleared either way,
// so a second call does nothing.
void StagedArchive::remove() noexcept {
  if (directory_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(directory_, ec);
  if (ec) log::warn(log_target, "cannot remove {}: {}", directory_.string(), ec.message());
  directory_.clear();
}

std::string staging_prefix(const std::filesystem::path& root) {
  // For the root /opt/app this gives ".app.update-", and mkdtemp adds six characters after it.
  return "." + root.filename().string() + ".update-";
}

Result<StagedArchive> stage_bytes(std::span<const std::uint8_t> bytes, const std::filesystem::path& root) {
  auto staged = StagedArchive::create(root.parent_path(), staging_prefix(root));
  if (!staged) return staged;
  // O_EXCL together with O_NOFOLLOW makes the open fail if anything, including a symbolic link,
  // already exists at the file's path.
  UniqueFd fd(::open(staged->file().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return error("cannot create {}: {}", staged->file().string(), std::strerror(errno));
  if (auto wrote = detail::write_all(fd.get(), bytes); !wrote) {
    return error("cannot write {}: {}", staged->file().string(), wrote.error().message);
  }
  staged->set_size(bytes.size());
  return staged;
}

// `keep` is compared as a whole path with the parent joined to the entry's name, so it is spared
// only when it is spelled that way.
void remove_leftover_staging(const std::filesystem::path& root, const std::filesystem::path& keep) {
  const std::string prefix = staging_prefix(root);
  std::vector<std::filesystem::path> stale;
  std::error_code ec;
  // If the parent cannot be opened, the iterator starts at the end and nothing is removed.
  for (const auto& item : std::filesystem::directory_iterator(root.parent_path(), ec)) {
    const auto& path = item.path();
    if (path.filename().string().starts_with(prefix) && path != keep) stale.push_back(path);
  }
  for (const auto& path : stale) {
    std::filesystem::remove_all(path, ec);
    if (ec) {
      log::warn(log_target, "cannot remove the leftover {}: {}", path.string(), ec.message());
    } else {
      log::info(log_target, "leftover {} removed", path.string());
    }
  }
}

}  // namespace fw::updater
