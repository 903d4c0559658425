#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "fw/support/atomic_file.h"
#include "fw/support/log.h"

namespace fw::log {
namespace {

bool write_all(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

RotatingFileSink::RotatingFileSink(std::filesystem::path path, std::size_t max_bytes)
    : path_(std::move(path)), max_bytes_(max_bytes) {
  std::lock_guard lock(mutex_);
  if (!open_file()) return;
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && static_cast<std::size_t>(st.st_size) >= max_bytes_) {
    // A full file from an earlier run is not continued.
    start_new_file();
  }
}

RotatingFileSink::~RotatingFileSink() {
  close_file();
}

bool RotatingFileSink::open_file() noexcept {
  if (path_.has_parent_path()) (void)create_private_directories(path_.parent_path());
  // The log names pages and accounts: the user's alone, also a file an older run made.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    report_failure("cannot open log file", errno);
    return false;
  }
  (void)::fchmod(fd_, 0600);
  return true;
}

bool RotatingFileSink::start_new_file() noexcept {
  close_file();
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    report_failure("cannot delete full log file", errno);
  }
  return open_file();
}

void RotatingFileSink::close_file() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void RotatingFileSink::report_failure(std::string_view what, int error_number) noexcept {
  if (failure_reported_) return;
  failure_reported_ = true;
  std::fprintf(stderr, "log: %.*s %s: %s\n", static_cast<int>(what.size()), what.data(), path_.c_str(),
               std::strerror(error_number));
}

void RotatingFileSink::write(const Record& record) noexcept {
  try {
    std::string line = format_line(record);
    line.push_back('\n');
    write_text(line);
  } catch (...) {
  }
}

void RotatingFileSink::write_text(std::string_view text) noexcept {
  std::lock_guard lock(mutex_);
  if (fd_ < 0 && !open_file()) return;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    report_failure("cannot inspect log file", errno);
    return;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // Keep-one: a non-empty file that this write would take past the limit is
  // replaced by a fresh one; an empty file takes a write of any size.
  if (size > 0 && text.size() > max_bytes_ - std::min(size, max_bytes_)) {
    if (!start_new_file()) return;
  }
  if (!write_all(fd_, text)) report_failure("cannot write log file", errno);
}

}  // namespace fw::log
