/*
 * Implements atomic file writing, private directory creation and whole-file reading directly on
 * POSIX calls. A local Fd closes its descriptor on every early return, and write_all loops until
 * all the data is written. write_file_atomically creates a temporary file with O_EXCL, then writes
 * it, syncs it, closes it, renames it over the target and syncs the directory; a failure before
 * the rename unlinks the temporary file. Error messages carry strerror text, and exceptions from
 * formatting or allocation come back as errors instead of being thrown.
 */
#include "fw/support/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fw/support/crypto.h"

namespace fw {
namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// write may write fewer bytes than asked, so the loop drops what was written and calls again;
// EINTR is retried, and any other error stops at once.
Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return error("write failed: {}", errno_text(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

// Walks the path one component at a time, so "a/b/c" tries mkdir on "a", "a/b" and "a/b/c"; for an
// absolute path the first component "/" gives EEXIST.
Status create_private_directories(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::filesystem::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return error("cannot create {}: {}", prefix.string(), errno_text(errno));
  }
  std::error_code ec;
  // mkdir reports EEXIST for a plain file too, so this check catches a non-directory at the end of
  // the path.
  if (!std::filesystem::is_directory(dir, ec))
    return error("cannot create {}: not a directory", dir.string());
  return {};
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view data, mode_t mode) {
  try {
    // A bare file name uses the current directory, so the temporary file and the target always
    // share a directory and the rename stays within it.
    const std::filesystem::path dir =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // Unique per call so concurrent writers never share a temporary file.
    const std::filesystem::path temp =
        dir / fmt::format(".{}.{}.tmp", path.filename().string(), to_hex(random_bytes(6)));

    // O_EXCL fails instead of reusing a file that already has this name; mode applies only because
    // the file is created here.
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0) return error("cannot create {}: {}", temp.string(), errno_text(errno));

    // Unlinks the temporary file so that a failed write leaves no stray file behind; the target is
    // not touched.
    auto fail = [&](std::string message) -> Status {
      ::unlink(temp.c_str());
      return error_message(std::move(message));
    };
    if (auto written = write_all(fd.get(), data); !written)
      return fail(fmt::format("{}: {}", temp.string(), written.error().message));
    if (::fsync(fd.get()) != 0)
      return fail(fmt::format("cannot sync {}: {}", temp.string(), errno_text(errno)));
    // release() hands the descriptor to close so the Fd destructor does not close it again; a
    // close error can report a write failure that was deferred.
    if (::close(fd.release()) != 0)
      return fail(fmt::format("cannot close {}: {}", temp.string(), errno_text(errno)));
    if (::rename(temp.c_str(), path.c_str()) != 0)
      return fail(fmt::format("cannot rename {} to {}: {}", temp.string(), path.string(), errno_text(errno)));

    // The target already holds the new data here, yet a failure to sync its directory is still
    // returned as an error.
    Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() < 0 || ::fsync(dir_fd.get()) != 0)
      return error("{} written, but its directory could not be synced: {}", path.string(), errno_text(errno));
    return {};
  } catch (const std::exception& e) {
    return error("cannot write {}: {}", path.string(), e.what());
  }
}

// Reads 64 KiB at a time until read returns 0, with no size limit; EINTR is retried.
Result<std::string> read_file(const std::filesystem::path& path) {
  try {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return error("cannot open {}: {}", path.string(), errno_text(errno));
    std::string out;
    char buffer[64 * 1024];
    while (true) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return error("cannot read {}: {}", path.string(), errno_text(errno));
      }
      if (n == 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  } catch (const std::exception& e) {
    return error("cannot read {}: {}", path.string(), e.what());
  }
}

}  // namespace fw
