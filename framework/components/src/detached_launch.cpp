/*
 * Starts an external program detached from the application and reports whether its exec succeeded.
 * launch_detached resolves the program with find_on_path and builds argv before forking. It then
 * forks twice: the intermediate child exits at once, and the grandchild starts a new session,
 * resets its signals, points its standard streams at /dev/null and execs. A close-on-exec pipe
 * carries the errno of a failed exec back, and end of file with no data means the exec took place.
 * The parent waits only for the intermediate child, never for the program.
 */
#include "detached_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fw/support/unique_fd.h"

namespace fw::component_support {
namespace {

// A directory or a non-executable file fails the check, so the PATH search moves on to the next
// entry.
bool is_executable_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Only async-signal-safe calls: the parent may have other threads holding locks.
[[noreturn]] void exec_in_grandchild(const char* path, char* const* argv, int devnull, int report) {
  ::setsid();
  // The signal mask and ignored dispositions survive both fork and exec, so the new program starts
  // with the defaults for both.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  ::dup2(devnull, STDIN_FILENO);
  ::dup2(devnull, STDOUT_FILENO);
  ::dup2(devnull, STDERR_FILENO);
  // Descriptors of the application (sockets, lock files) must not outlive it in the helper.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(path, argv);
  // Reached only when execv failed: the errno goes to the parent as raw bytes. Marking descriptors
  // close-on-exec, rather than closing them, kept `report` open for this write.
  const int err = errno;
  (void)!::write(report, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

Result<std::filesystem::path> find_on_path(std::string_view program) {
  if (program.empty()) return fw::error("no program named");
  // A name containing a slash is used as given, relative to the working directory, with no PATH
  // search.
  if (program.find('/') != std::string_view::npos) {
    std::filesystem::path path{std::string(program)};
    if (!is_executable_file(path)) return fw::error("{} is not an executable file", program);
    return path;
  }
  const char* env = std::getenv("PATH");
  // Without PATH a fixed default list is searched.
  std::string_view dirs = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::filesystem::path candidate =
        std::filesystem::path(dir.empty() ? "." : std::string(dir)) / std::string(program);
    if (is_executable_file(candidate)) return candidate;
    // The last element has no colon after it, so the loop ends after trying it.
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return fw::error(fw::ErrorKind::not_found, "{} not found on PATH", program);
}

Status launch_detached(std::string_view program, const std::vector<std::string>& arguments) {
  auto path = find_on_path(program);
  if (!path) return std::unexpected(path.error());

  // Everything the children need is prepared here: after fork they may not allocate.
  std::string program_name(program);
  // storage owns the strings so argv's pointers stay valid in the children. argv[0] is the name as
  // asked for, not the resolved path, and the array ends with nullptr as execv requires.
  std::vector<std::string> storage;
  storage.reserve(arguments.size() + 1);
  storage.push_back(program_name);
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (auto& element : storage) argv.push_back(element.data());
  argv.push_back(nullptr);
  const std::string path_text = path->string();

  // Both descriptors are close-on-exec, so the program inherits neither. The grandchild's dup2
  // copies onto 0 to 2 do not carry that flag.
  UniqueFd devnull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!devnull) return fw::error("cannot open /dev/null: {}", std::strerror(errno));
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fw::error("cannot create a pipe: {}", std::strerror(errno));
  UniqueFd report_read(pipe_fds[0]);
  UniqueFd report_write(pipe_fds[1]);

  const pid_t child = ::fork();
  if (child < 0)
    return fw::error(fw::ErrorKind::io, "cannot start {}: fork failed: {}", program, std::strerror(errno));
  if (child == 0) {
    // The intermediate child exits at once, so the helper is reparented and reaped by init.
    const pid_t grandchild = ::fork();
    // Only the grandchild runs the program.
    if (grandchild == 0)
      exec_in_grandchild(path_text.c_str(), argv.data(), devnull.get(), report_write.get());
    // A failed second fork reports its errno down the pipe just as a failed exec would.
    if (grandchild < 0) {
      const int err = errno;
      (void)!::write(report_write.get(), &err, sizeof err);
      ::_exit(1);
    }
    ::_exit(0);
  }
  // The parent's write end must be closed, or the read below would never see end of file while the
  // program runs.
  report_write.reset();

  int status = 0;
  pid_t waited = -1;
  // Retried on EINTR so that a signal does not lose the intermediate child's status.
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // With SIGCHLD ignored the kernel reaps the child itself and there is no status to read.
  const bool child_failed = waited == child && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // End of file without data: the exec closed the pipe (close-on-exec), the program runs.
  int exec_errno = 0;
  std::size_t got = 0;
  auto* bytes = reinterpret_cast<char*>(&exec_errno);
  // Reads up to the size of an int, adding up short reads and retrying after EINTR.
  while (got < sizeof exec_errno) {
    const ssize_t n = ::read(report_read.get(), bytes + got, sizeof exec_errno - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A complete errno means the exec failed; for example, ENOENT becomes its strerror text.
  if (got == sizeof exec_errno)
    return fw::error(fw::ErrorKind::io, "cannot start {}: {}", path_text, std::strerror(exec_errno));
  // A partial value cannot be read as an errno, so it is reported as a broken report.
  if (got != 0) return fw::error(fw::ErrorKind::io, "cannot start {}: broken start report", path_text);
  // Checked last, so a starting process that failed without writing anything still fails the
  // launch.
  if (child_failed)
    return fw::error(fw::ErrorKind::io, "cannot start {}: the starting process failed", path_text);
  return {};
}

}  // namespace fw::component_support
