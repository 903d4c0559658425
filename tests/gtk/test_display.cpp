/*
 * Runs one process-wide Xvfb server and a throwaway home for the tests that need a display. start
 * creates a temporary directory, points HOME and the XDG directories at it, spawns Xvfb with
 * -displayfd on a pipe, reads back the display number and exports DISPLAY with GDK set to X11.
 * Each failure stores a reason in failure_ and returns false. stop terminates and reaps the server
 * and deletes the directory, and start also calls it when no display number arrives.
 */
#include "test_display.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

extern char** environ;

namespace fw::gtk::testing {
namespace {

void set_env(const char* name, const std::filesystem::path& value) {
  ::setenv(name, value.c_str(), 1);
}

// Reads the display number the server writes once it accepts connections.
int read_display(int fd, int timeout_ms) {
  std::string text;
  // waited counts 100 ms poll slices rather than measured time, so a 15000 ms budget is 150 polls.
  // A read of 0 or less means the server closed the pipe or failed, giving -1. Bytes accumulate
  // until a newline, and then, for example, "99\n" gives 99.
  for (int waited = 0; waited < timeout_ms;) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, 100);
    waited += 100;
    if (r <= 0) continue;
    char buf[32];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return -1;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.find('\n') != std::string::npos) return std::atoi(text.c_str());
  }
  return -1;
}

}  // namespace

TestDisplay& TestDisplay::instance() {
  static TestDisplay display;
  return display;
}

bool TestDisplay::start() {
  // mkdtemp fills in the XXXXXX in place, so tmpl then names the created directory.
  char tmpl[] = "/tmp/fw-gtk-test-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    failure_ = "mkdtemp failed";
    return false;
  }
  home_ = tmpl;
  std::filesystem::create_directories(home_ / ".config");
  std::filesystem::create_directories(home_ / ".local/share");
  std::filesystem::create_directories(home_ / ".cache");
  // Files the toolkit and engine write under the home and XDG directories land in the temporary
  // directory, which stop deletes.
  set_env("HOME", home_);
  set_env("XDG_CONFIG_HOME", home_ / ".config");
  set_env("XDG_DATA_HOME", home_ / ".local/share");
  set_env("XDG_CACHE_HOME", home_ / ".cache");
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("GTK_A11Y", "none", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);

  gchar* xvfb = g_find_program_in_path("Xvfb");
  if (xvfb == nullptr) {
    failure_ = "no Xvfb binary";
    return false;
  }
  int pipe_fds[2];
  // O_CLOEXEC keeps the read end out of the child; the file action below is what keeps the write
  // end open for it.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    g_free(xvfb);
    failure_ = "pipe failed";
    return false;
  }
  std::string fd_text = std::to_string(pipe_fds[1]);
  std::vector<std::string> args{xvfb,  "-displayfd", fd_text, "-nolisten",
                                "tcp", "-screen",    "0",     "1600x1000x24"};
  g_free(xvfb);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The write end must survive exec in the child; its stdout/stderr go nowhere.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], pipe_fds[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // argv[0] is the full path returned by g_find_program_in_path, so posix_spawn needs no path
  // search.
  int rc = ::posix_spawn(&server_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // The parent closes its copy of the write end first, so the read end sees end-of-file if the
  // server exits without writing.
  if (rc != 0) {
    ::close(pipe_fds[0]);
    server_ = -1;
    failure_ = "cannot start Xvfb";
    return false;
  }
  display_ = read_display(pipe_fds[0], 15000);
  ::close(pipe_fds[0]);
  if (display_ < 0) {
    // stop() reaps the spawned server and deletes the home; failure_ is set after it, because stop
    // leaves failure_ alone.
    stop();
    failure_ = "Xvfb did not report a display";
    return false;
  }
  std::string display = ":" + std::to_string(display_);
  ::setenv("DISPLAY", display.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("GDK_BACKEND", "x11", 1);
  return true;
}

void TestDisplay::stop() {
  // The check skips the kill when no server was spawned (-1). waitpid after SIGTERM reaps the
  // child so that no zombie remains.
  if (server_ > 0) {
    ::kill(server_, SIGTERM);
    int status = 0;
    ::waitpid(server_, &status, 0);
    server_ = -1;
  }
  display_ = -1;
  if (!home_.empty()) {
    std::error_code ec;
    // The error_code overload means a failed removal is ignored instead of thrown.
    std::filesystem::remove_all(home_, ec);
    home_.clear();
  }
}

}  // namespace fw::gtk::testing
