// Runs helper programs (minisign, openssl, the loopback server) from tests, always bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrion::test_support {

struct ProcessOutcome {
  int exit_code = -1;  // -1: killed after the time limit or by a signal
  std::string output;  // standard output and error
};

// Runs argv[0] (looked up in PATH) with stdin from /dev/null, in `cwd` when given; kills it
// once `limit` has passed.
ProcessOutcome run_process(const std::vector<std::string>& argv,
                           std::chrono::milliseconds limit = std::chrono::seconds(20),
                           const std::optional<std::filesystem::path>& cwd = std::nullopt);

// A background process, killed (SIGTERM, then SIGKILL) when the object dies.
class BackgroundProcess {
 public:
  explicit BackgroundProcess(const std::vector<std::string>& argv);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  bool started() const noexcept { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace kestrion::test_support
