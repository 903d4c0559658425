/*
 * Spawns child processes with posix_spawnp, which searches PATH and passes on the current
 * environment. run_process waits for a child up to a limit, with stdin from /dev/null and stdout
 * and stderr sharing one temporary file whose contents come back as output. BackgroundProcess
 * starts a child and stops it when destroyed. Both end a child the same way: SIGTERM, then SIGKILL
 * if it is still running after 5 s.
 */
#include "test_support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace kestrion::test_support {
namespace {

constexpr auto poll_step = std::chrono::milliseconds(10);

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  // posix_spawnp takes char* const*; the pointers stay valid only while argv's strings live, so
  // the result must not outlive argv.
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  // posix_spawnp needs the list to end with a null pointer.
  out.push_back(nullptr);
  return out;
}

// Waits for the child up to `limit`; true when it ended (status filled in).
bool wait_bounded(pid_t pid, std::chrono::milliseconds limit, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return true;
    // Any other waitpid error, such as no such child, counts as ended since nothing is left to
    // wait for; status is then not filled in.
    if (got < 0 && errno != EINTR) return true;
    std::this_thread::sleep_for(poll_step);
  }
  return false;
}

void stop(pid_t pid) {
  int status = 0;
  ::kill(pid, SIGTERM);
  if (wait_bounded(pid, std::chrono::seconds(5), status)) return;
  ::kill(pid, SIGKILL);
  (void)wait_bounded(pid, std::chrono::seconds(5), status);
}

}  // namespace

ProcessOutcome run_process(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                           const std::optional<std::filesystem::path>& cwd) {
  ProcessOutcome outcome;
  std::string output_path = (std::filesystem::temp_directory_path() / "kestrion-test-out-XXXXXX").string();
  // mkstemp fills in the XXXXXX in place and opens the file; if it fails, nothing is started and
  // the outcome stays as constructed.
  const int out_fd = ::mkstemp(output_path.data());
  if (out_fd < 0) return outcome;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
  if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  auto args = c_argv(argv);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_fd);

  if (spawned == 0) {
    int status = 0;
    if (wait_bounded(pid, limit, status)) {
      // A child killed by a signal, or one stopped at the limit, leaves exit_code as
      // ProcessOutcome starts it.
      if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    } else {
      stop(pid);
    }
  }
  if (FILE* f = std::fopen(output_path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) outcome.output.append(buffer, got);
    std::fclose(f);
  }
  std::filesystem::remove(output_path);
  return outcome;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  auto args = c_argv(argv);
  // pid_ -1 marks a failed start, which the destructor skips.
  if (::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

BackgroundProcess::~BackgroundProcess() {
  if (pid_ > 0) stop(pid_);
}

}  // namespace kestrion::test_support
