/*
 * Tests the single-instance machinery at four levels. First the wire format: a four-byte
 * big-endian length followed by compact JSON, including trimming over-long launches. Then the
 * choice and privacy check of the socket directory. Then Server and hand_over over a Unix socket
 * in temporary directories. Finally the whole component, with the later launch run as a separate
 * process through run_second_launch. Received collects launches under a mutex, because server
 * callbacks arrive on other threads. UnansweringInstance plays the running instance by hand to
 * test hand-over retries.
 */
#include "fw/components/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "component_harness.h"
#include "fw/support/json.h"

extern char** environ;

namespace fw {
namespace {

using component_tests::eventually;
using component_tests::LogCapture;
using component_tests::ScopedEnv;
using component_tests::TempDir;
using single_instance::Launch;
using single_instance::Server;
using single_instance::ServerOptions;

// Launches received by a server or a component, in order, with the threads they came on.
class Received {
 public:
  // Both vectors grow under one lock, so threads()[i] is the thread that delivered launches()[i].
  void add(Launch launch) {
    std::lock_guard lock(mutex_);
    launches_.push_back(std::move(launch));
    threads_.push_back(std::this_thread::get_id());
  }
  // Polls with eventually; >= lets extra launches pass, and false means the count was never
  // reached.
  bool wait_for_count(std::size_t n) {
    return eventually([&] {
      std::lock_guard lock(mutex_);
      return launches_.size() >= n;
    });
  }
  // Returns a copy taken under the lock, so callers can read while a server thread is still
  // adding.
  std::vector<Launch> launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  // mutable so that the const accessors can lock it.
  mutable std::mutex mutex_;
  std::vector<Launch> launches_;
  std::vector<std::thread::id> threads_;
};

// Two servers started with the same directory contend for the same socket and lock files.
ServerOptions options_in(const std::filesystem::path& dir) {
  ServerOptions options;
  options.socket_path = dir / "app.sock";
  options.lock_path = dir / "app.lock";
  return options;
}

// A socket file that nobody listens on, as a crashed run leaves it.
void leave_stale_socket(const std::filesystem::path& path) {
  // bind creates the socket file; closing the fd leaves that file on disk with no listener behind
  // it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // address{} zeroes sun_path and the copy stops one byte short, so the path always ends with a
  // zero byte.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ASSERT_EQ(::listen(fd, 1), 0);
  ::close(fd);
}

TEST(SingleInstanceWire, MessageRoundTripsArgumentsInOrderAndTheDirectory) {
  // An empty argument, one with spaces and a non-ASCII one all have to survive the round trip
  // unchanged.
  const Launch launch{
      {"/usr/bin/kestrion-desktop", "kestrion://auth?code=C&state=S", "two words", "", "é"}, "/home/u", ""};
  const std::string frame = single_instance::encode_message(launch);
  ASSERT_GT(frame.size(), 4u);
  // Each byte is cast to unsigned char first, so bytes of 0x80 and above do not sign-extend. For
  // example, a 300-byte body starts with 00 00 01 2C.
  const auto length = (std::uint32_t{static_cast<unsigned char>(frame[0])} << 24) |
                      (std::uint32_t{static_cast<unsigned char>(frame[1])} << 16) |
                      (std::uint32_t{static_cast<unsigned char>(frame[2])} << 8) |
                      std::uint32_t{static_cast<unsigned char>(frame[3])};
  EXPECT_EQ(length, frame.size() - 4);
  auto decoded = single_instance::decode_message_body(std::string_view(frame).substr(4));
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(*decoded, launch);
}

TEST(SingleInstanceWire, TheActivationTokenTravelsAndMayBeAbsent) {
  const Launch with{{"prog"}, "/", "openbox-1234-host-xdotool-0_TIME5678"};
  auto decoded =
      single_instance::decode_message_body(std::string_view(single_instance::encode_message(with)).substr(4));
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(*decoded, with);

  // A launch without a token writes no token member, as launches of earlier versions.
  const std::string without = single_instance::encode_message(Launch{{"prog"}, "/", ""});
  // Also fixes the exact body: compact JSON, args before cwd.
  EXPECT_EQ(without.substr(4), R"({"args":["prog"],"cwd":"/"})");

  // A token that no launcher would give is dropped; the launch still goes through.
  for (std::string token : {std::string("two words"), std::string("line\nbreak"), std::string(1025, 'a'),
                            std::string("caf\xc3\xa9")}) {
    const fw::Json body{{"args", {"prog"}}, {"cwd", "/"}, {"activation_token", token}};
    auto read = single_instance::decode_message_body(fw::to_compact_json(body));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->activation_token, "") << token;
    EXPECT_EQ(read->args, std::vector<std::string>{"prog"});
  }
  // A token that is not a string counts as absent; it does not make the body malformed.
  auto odd = single_instance::decode_message_body(R"({"args":[],"cwd":"/","activation_token":7})");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->activation_token, "");
}

TEST(SingleInstanceWire, AnOverLongLaunchKeepsTheLeadingWholeArgumentsThatFit) {
  // Trace: dropping "c" saves the 4 bytes of ,"c", so limits from whole-1 to whole-4 keep 3
  // arguments. The 40-b argument costs 43 more bytes, so whole-47 still keeps 2, but whole-48
  // keeps only 1. At 10, not even "prog" fits.
  const Launch launch{{"prog", std::string(40, 'a'), std::string(40, 'b'), "c"}, "/d", "T"};
  const std::size_t whole = single_instance::encode_message(launch).size() - 4;
  struct Case {
    std::size_t limit;
    std::size_t kept;
  } cases[] = {{whole, 4},     {whole + 100, 4}, {whole - 1, 3},  {whole - 4, 3},
               {whole - 5, 2}, {whole - 47, 2},  {whole - 48, 1}, {10, 0}};
  for (const auto& c : cases) {
    auto fitted = single_instance::fit_to_message(launch, c.limit);
    ASSERT_EQ(fitted.launch.args.size(), c.kept) << c.limit;
    EXPECT_EQ(fitted.dropped_args, 4 - c.kept);
    // The kept arguments must be a prefix of the original ones; a later argument never replaces an
    // earlier one.
    EXPECT_TRUE(std::equal(fitted.launch.args.begin(), fitted.launch.args.end(), launch.args.begin()));
    EXPECT_EQ(fitted.launch.cwd, "/d");
    EXPECT_EQ(fitted.launch.activation_token, "T");
    // With nothing kept, the bound is not checked: even {"args":[],"cwd":"/d"} is longer than 10
    // bytes.
    if (c.kept > 0) {
      EXPECT_LE(single_instance::encode_message(fitted.launch).size() - 4, c.limit) << c.limit;
    }
  }
}

TEST(SingleInstanceWire, MalformedBodiesAreRefused) {
  // Each body is refused: it is not an object, lacks args or cwd, has args that are not an array
  // of strings, has a cwd that is not a string, or has text after the object.
  for (std::string_view body :
       {"", "[]", "{\"args\":[\"a\"]}", "{\"cwd\":\"/\"}", "{\"args\":\"a\",\"cwd\":\"/\"}",
        "{\"args\":[1],\"cwd\":\"/\"}", "{\"args\":[],\"cwd\":7}", "{\"args\":[],\"cwd\":\"/\"} x"}) {
    EXPECT_FALSE(single_instance::decode_message_body(body)) << body;
  }
}

// Only a real directory, owned by the given uid and with mode 0700, passes. Another owner, mode
// 0755, a symlink to a passing directory, a file and a missing path all fail.
TEST(SingleInstanceDirectory, OnlyAPrivateRealDirectoryOfTheOwnerPasses) {
  TempDir tmp;
  const auto dir = tmp.path() / "private";
  std::filesystem::create_directory(dir);
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  const uid_t me = ::geteuid();
  EXPECT_TRUE(single_instance::check_private_directory(dir, me));
  // me + 1 serves as any uid other than the owner's.
  EXPECT_FALSE(single_instance::check_private_directory(dir, me + 1)) << "another owner";

  const auto open_dir = tmp.path() / "open";
  std::filesystem::create_directory(open_dir);
  ASSERT_EQ(::chmod(open_dir.c_str(), 0755), 0);
  EXPECT_FALSE(single_instance::check_private_directory(open_dir, me));

  const auto link = tmp.path() / "link";
  std::filesystem::create_directory_symlink(dir, link);
  // The link targets the directory that passed above, so links are not followed.
  EXPECT_FALSE(single_instance::check_private_directory(link, me));

  const auto file = tmp.path() / "file";
  component_tests::write_text(file, "x");
  ASSERT_EQ(::chmod(file.c_str(), 0700), 0);
  EXPECT_FALSE(single_instance::check_private_directory(file, me));
  EXPECT_FALSE(single_instance::check_private_directory(tmp.path() / "missing", me));
}

// A private runtime directory is used as it stands, not as a parent of a new directory.
TEST(SingleInstanceDirectory, RuntimeDirectoryIsUsedWhenPrivate) {
  TempDir tmp;
  const auto runtime = tmp.path() / "run";
  std::filesystem::create_directory(runtime);
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.string());
  auto chosen = single_instance::choose_socket_directory("app.id", ::geteuid(), tmp.path() / "fallback");
  ASSERT_TRUE(chosen) << chosen.error().message;
  EXPECT_EQ(*chosen, runtime);
}

// A 0755 or unset runtime directory falls back to <fallback>/<id>-<uid>, created with mode 0700,
// for example app.id-1000 for uid 1000. On the second loop pass that directory already exists from
// the first and is accepted.
TEST(SingleInstanceDirectory, AnUnfitOrMissingRuntimeDirectoryFallsBackToAPrivateOne) {
  TempDir tmp;
  const auto runtime = tmp.path() / "run";
  std::filesystem::create_directory(runtime);
  ASSERT_EQ(::chmod(runtime.c_str(), 0755), 0);
  const uid_t me = ::geteuid();
  const auto expected = tmp.path() / ("app.id-" + std::to_string(me));
  for (const char* value : {runtime.c_str(), static_cast<const char*>(nullptr)}) {
    ScopedEnv env("XDG_RUNTIME_DIR", value);
    auto chosen = single_instance::choose_socket_directory("app.id", me, tmp.path());
    ASSERT_TRUE(chosen) << chosen.error().message;
    EXPECT_EQ(*chosen, expected);
    struct stat st {};
    ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
    // Masking with 07777 also catches setuid, setgid and sticky bits, not just the permission
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

TEST(SingleInstanceDirectory, AFallbackDirectoryThatIsNotOursIsRefused) {
  TempDir tmp;
  // Unset, so the fallback directory is what gets checked.
  ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
  const uid_t me = ::geteuid();
  // Made by someone else beforehand: here readable by all.
  const auto open_dir = tmp.path() / ("app.id-" + std::to_string(me));
  std::filesystem::create_directory(open_dir);
  ASSERT_EQ(::chmod(open_dir.c_str(), 0755), 0);
  // A pre-existing 0755 directory is refused rather than taken over.
  EXPECT_FALSE(single_instance::choose_socket_directory("app.id", me, tmp.path()));
  // Owned by another user: the directory for uid me+1 exists but belongs to us.
  EXPECT_FALSE(single_instance::choose_socket_directory("app.id", me + 1, tmp.path()));
}

TEST(SingleInstanceDirectory, IdentifiersThatCannotNameASocketAreRefused) {
  TempDir tmp;
  // An empty name, a slash, "." and ".." cannot give a single socket name inside the directory.
  for (std::string_view id : {"", "a/b", "..", "."})
    EXPECT_FALSE(single_instance::choose_socket_directory(id, ::geteuid(), tmp.path())) << id;
}

TEST(SingleInstanceServer, HandOverDeliversArgumentsInOrderAndTheDirectory) {
  TempDir tmp;
  Received received;
  auto server = Server::start(options_in(tmp.path()), [&](Launch l) { received.add(std::move(l)); });
  // start answers an error, a null server when another instance is alive (see
  // ASecondServerFindsTheFirstAlive), or a live server. Both levels are checked.
  ASSERT_TRUE(server) << server.error().message;
  ASSERT_TRUE(*server);

  const std::vector<std::string> first{"prog", "kestrion://auth?code=C&state=S", "a b", "--flag"};
  const std::vector<std::string> second{"prog", "x"};
  // hand_over answers an error, false when nobody took the launch, or true when it was taken.
  auto handed = single_instance::hand_over(tmp.path() / "app.sock", first, "/work/dir");
  ASSERT_TRUE(handed) << handed.error().message;
  EXPECT_TRUE(*handed);
  handed = single_instance::hand_over(tmp.path() / "app.sock", second, "/other");
  ASSERT_TRUE(handed && *handed);

  ASSERT_TRUE(received.wait_for_count(2));
  const auto launches = received.launches();
  // No token was sent, so the token arrives empty.
  EXPECT_EQ(launches[0], (Launch{first, "/work/dir", ""}));
  EXPECT_EQ(launches[1], (Launch{second, "/other", ""}));
}

TEST(SingleInstanceServer, NobodyListeningMeansNoHandOver) {
  TempDir tmp;
  auto handed = single_instance::hand_over(tmp.path() / "app.sock", {"prog"}, "/");
  ASSERT_TRUE(handed) << handed.error().message;
  // A missing socket is not an error: it means nobody is running.
  EXPECT_FALSE(*handed);
}

TEST(SingleInstanceServer, AStaleSocketIsReplaced) {
  TempDir tmp;
  const auto options = options_in(tmp.path());
  leave_stale_socket(options.socket_path);
  ASSERT_TRUE(std::filesystem::exists(options.socket_path));
  auto handed = single_instance::hand_over(options.socket_path, {"prog"}, "/");
  ASSERT_TRUE(handed) << handed.error().message;
  // After this false, a new server can take over the same path.
  EXPECT_FALSE(*handed) << "a socket without listener counts as nobody running";

  Received received;
  auto server = Server::start(options, [&](Launch l) { received.add(std::move(l)); });
  ASSERT_TRUE(server) << server.error().message;
  ASSERT_TRUE(*server);
  handed = single_instance::hand_over(options.socket_path, {"prog", "again"}, "/");
  ASSERT_TRUE(handed && *handed);
  ASSERT_TRUE(received.wait_for_count(1));
}

TEST(SingleInstanceServer, ASecondServerFindsTheFirstAlive) {
  TempDir tmp;
  auto first = Server::start(options_in(tmp.path()), [](Launch) {});
  ASSERT_TRUE(first && *first);
  auto second = Server::start(options_in(tmp.path()), [](Launch) {});
  ASSERT_TRUE(second) << second.error().message;
  // A live first server makes the second start succeed with no server, rather than fail.
  EXPECT_FALSE(*second);
}

TEST(SingleInstanceServer, APeerOfAnotherUserIsRefused) {
  TempDir tmp;
  LogCapture logs;
  Received received;
  auto options = options_in(tmp.path());
  // peer_allowed is called with the connecting uid; false makes the server drop the connection.
  options.peer_allowed = [](uid_t) { return false; };
  auto server = Server::start(options, [&](Launch l) { received.add(std::move(l)); });
  ASSERT_TRUE(server && *server);
  auto handed = single_instance::hand_over(options.socket_path, {"prog", "kestrion://x"}, "/");
  // An error rather than false, so the later launch neither counts as taken nor as "nobody
  // running".
  EXPECT_FALSE(handed) << "the launch must not count as taken";
  EXPECT_TRUE(eventually([&] { return logs.contains(log::Level::Warn, "fw::single_instance", "peer uid"); }));
  (*server)->stop();
  EXPECT_TRUE(received.launches().empty());
}

TEST(SingleInstanceServer, AnOversizedMessageIsDroppedUnanswered) {
  TempDir tmp;
  LogCapture logs;
  Received received;
  auto options = options_in(tmp.path());
  // The 200-byte argument alone is more than this limit, so the message is dropped unanswered.
  options.max_message_bytes = 64;
  auto server = Server::start(options, [&](Launch l) { received.add(std::move(l)); });
  ASSERT_TRUE(server && *server);
  auto handed = single_instance::hand_over(options.socket_path, {"prog", std::string(200, 'x')}, "/");
  EXPECT_FALSE(handed);
  EXPECT_TRUE(eventually([&] { return logs.contains(log::Level::Warn, "fw::single_instance", "exceeds"); }));
  (*server)->stop();
  EXPECT_TRUE(received.launches().empty());
}

// A connected client that sends nothing, or only part of a message.
int stalled_client(const std::filesystem::path& path, std::string_view partial = {}) {
  // Returns the connected fd, or -1; the caller closes it. MSG_NOSIGNAL prevents SIGPIPE if the
  // server has already closed.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  if (!partial.empty() && ::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(SingleInstanceServer, StalledClientsDoNotHoldUpALaunch) {
  TempDir tmp;
  Received received;
  auto options = options_in(tmp.path());
  // Shows that stalled clients do not block the server: 30 of them stay connected past the whole
  // hand-over, yet the launch is taken within its 3 seconds.
  options.read_timeout = std::chrono::seconds(60);  // the stalled ones outlive the test
  auto server = Server::start(options, [&](Launch l) { received.add(std::move(l)); });
  ASSERT_TRUE(server && *server);
  std::vector<int> stalled;
  for (int i = 0; i < 30; ++i) {
    // Silent, with half a length, or with a length and part of the body.
    const std::string partial = i % 3 == 0   ? ""
                                : i % 3 == 1 ? std::string("\0\0", 2)
                                             : std::string("\0\0\0\x10{\"a", 7);
    const int fd = stalled_client(options.socket_path, partial);
    ASSERT_GE(fd, 0) << i;
    stalled.push_back(fd);
  }
  auto handed = single_instance::hand_over(options.socket_path, {"prog", "kestrion://auth?code=C&state=S"},
                                           "/", std::chrono::seconds(3));
  ASSERT_TRUE(handed) << handed.error().message;
  EXPECT_TRUE(*handed);
  ASSERT_TRUE(received.wait_for_count(1));
  EXPECT_EQ(received.launches()[0].args,
            (std::vector<std::string>{"prog", "kestrion://auth?code=C&state=S"}));
  for (int fd : stalled) ::close(fd);
}

TEST(SingleInstanceServer, AStalledClientIsCutOffAtItsDeadlineAndTheLimitHoldsTheRestBack) {
  TempDir tmp;
  LogCapture logs;
  Received received;
  auto options = options_in(tmp.path());
  options.read_timeout = std::chrono::milliseconds(300);
  // Two stalled clients fill both slots. The launch then sits in the listen backlog until both 300
  // ms deadlines pass.
  options.max_connections = 2;
  auto server = Server::start(options, [&](Launch l) { received.add(std::move(l)); });
  ASSERT_TRUE(server && *server);
  // Two stalled clients fill the server; the launch waits in the backlog until their
  // deadlines pass, then goes through.
  const int first = stalled_client(options.socket_path, std::string("\0\0", 2));
  const int second = stalled_client(options.socket_path);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  // The pause lets both stalled connections be accepted before the launch connects.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto handed =
      single_instance::hand_over(options.socket_path, {"prog", "late"}, "/", std::chrono::seconds(5));
  ASSERT_TRUE(handed) << handed.error().message;
  EXPECT_TRUE(*handed);
  ASSERT_TRUE(received.wait_for_count(1));
  EXPECT_EQ(received.launches()[0].args, (std::vector<std::string>{"prog", "late"}));
  // The stalled ones were closed by the server.
  for (int fd : {first, second}) {
    char byte = 0;
    // recv returning 0 is end of stream: the server closed that connection.
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
  }
  EXPECT_TRUE(eventually([&] {
    return logs.contains(log::Level::Warn, "fw::single_instance", "no whole message within 300 ms");
  }));
}

TEST(SingleInstanceServer, StopRemovesOnlyItsOwnSocket) {
  TempDir tmp;
  const auto options = options_in(tmp.path());
  {
    auto server = Server::start(options, [](Launch) {});
    ASSERT_TRUE(server && *server);
    (*server)->stop();
    EXPECT_FALSE(std::filesystem::exists(options.socket_path));
  }
  auto server = Server::start(options, [](Launch) {});
  ASSERT_TRUE(server && *server);
  // Someone replaced the path meanwhile: that file is not ours to remove.
  std::filesystem::remove(options.socket_path);
  leave_stale_socket(options.socket_path);
  (*server)->stop();
  EXPECT_TRUE(std::filesystem::exists(options.socket_path));
}

// A run of the later-launch program: its exit status (negative when it could not be
// run or had to be killed) and what it wrote to standard error.
struct SecondLaunch {
  // -1 means the program could not be spawned, -2 that it had to be killed after the wait, -3 that
  // it ended by a signal.
  int status = -1;
  std::string stderr_text;
};

struct SecondLaunchSetup {
  std::filesystem::path socket_dir;
  std::filesystem::path state_home;  // where its log file goes
  std::vector<std::pair<std::string, std::string>> env;
};

// The variables are set in this process and the child inherits them through environ. The tokens
// are cleared first so the runner's own values cannot leak in; setup.env is applied afterwards, so
// cases can still set them.
SecondLaunch run_second_launch(const SecondLaunchSetup& setup, const std::vector<std::string>& args,
                               const std::filesystem::path& cwd) {
  ScopedEnv dir("FW_TEST_SOCKET_DIR", setup.socket_dir.string());
  ScopedEnv id("FW_TEST_IDENTIFIER", std::string(component_tests::IDENTIFIER));
  ScopedEnv state("XDG_STATE_HOME", setup.state_home.string());
  ScopedEnv no_xdg_token("XDG_ACTIVATION_TOKEN", nullptr);
  ScopedEnv no_startup_id("DESKTOP_STARTUP_ID", nullptr);
  // Kept until the return, so every extra variable is still set at the time of the spawn.
  std::vector<std::unique_ptr<ScopedEnv>> extra;
  for (const auto& [name, value] : setup.env)
    extra.push_back(std::make_unique<ScopedEnv>(name.c_str(), value));
  // argv[0] is the program path, which is why the received args start with SECOND_LAUNCH_PROGRAM.
  std::vector<std::string> storage{SECOND_LAUNCH_PROGRAM};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const auto err_path = setup.state_home / ("stderr-" + std::to_string(::getpid()) + ".txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the child changes directory; this process keeps its cwd.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // Redirects fd 2 to a file; the name includes this process's pid.
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, SECOND_LAUNCH_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  SecondLaunch result;
  if (rc != 0) return result;
  int status = 0;
  // Bounded: the hand-over itself gives up after a few seconds.
  if (!eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    result.status = -2;
  } else {
    // 0, 1 and 3 are the outcomes the later-launch program reports; any other value means it
    // failed earlier.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -3;
  }
  // Read only after waitpid, so the file is complete.
  result.stderr_text = component_tests::read_text(err_path);
  std::filesystem::remove(err_path);
  return result;
}

// The component in this process is the running instance; a separate process launched
// with arguments is the later launch.
class SingleInstanceComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory has to pass the private-directory check, or the component would not use it.
    ASSERT_EQ(::chmod(socket_dir_.path().c_str(), 0700), 0);
    single_instance::Options options;
    options.directory = socket_dir_.path();
    app_ = component_tests::start_app([&](Builder& b) {
      b.plugin(make_single_instance(
          [this](const AppHandle&, std::vector<std::string> args, std::string cwd, std::string token) {
            received_.add(Launch{std::move(args), std::move(cwd), std::move(token)});
          },
          std::move(options)));
    });
    ASSERT_TRUE(app_);
  }

  SecondLaunchSetup setup(std::vector<std::pair<std::string, std::string>> env = {}) const {
    return SecondLaunchSetup{socket_dir_.path(), state_home_.path(), std::move(env)};
  }

  // Runs the later launch in `cwd` and answers its exit status.
  int launch_second(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    return run_second_launch(setup(), args, cwd).status;
  }

  std::filesystem::path second_launch_log() const {
    // The later-launch program sets the product name "Second Launch", which names this log file.
    return state_home_.path() / component_tests::IDENTIFIER / "logs" / "Second Launch.log";
  }

  TempDir socket_dir_;
  TempDir state_home_;
  Received received_;
  component_tests::MemoryApp app_;
};

TEST_F(SingleInstanceComponent, ALaterLaunchHandsOverItsWholeCommandLineAndEndsWithZero) {
  auto* component = app_.handle().component<single_instance::SingleInstance>();
  ASSERT_NE(component, nullptr);
  ASSERT_TRUE(component->listening_path());
  // The socket is named after the identifier inside the chosen directory.
  EXPECT_EQ(*component->listening_path(),
            socket_dir_.path() / (std::string(component_tests::IDENTIFIER) + ".sock"));

  TempDir cwd;
  EXPECT_EQ(launch_second({"kestrion://auth?code=C&state=S", "two words"}, cwd.path()), 0);
  EXPECT_EQ(launch_second({"second"}, socket_dir_.path()), 0);
  ASSERT_TRUE(received_.wait_for_count(2));
  const auto launches = received_.launches();
  EXPECT_EQ(launches[0].args,
            (std::vector<std::string>{SECOND_LAUNCH_PROGRAM, "kestrion://auth?code=C&state=S", "two words"}));
  // Compared against the canonical path, because the later launch reports its cwd with symlinks
  // resolved.
  EXPECT_EQ(launches[0].cwd, std::filesystem::canonical(cwd.path()).string());
  EXPECT_EQ(launches[1].args, (std::vector<std::string>{SECOND_LAUNCH_PROGRAM, "second"}));
  // On the async runtime, not on the UI thread (this one).
  for (auto id : received_.threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(SingleInstanceComponent, TheSocketGoesAwayAtExitAndTheNextLaunchRunsOnItsOwn) {
  // run_until_idle lets the exit finish, so the socket is removed before the next check.
  app_.handle().exit(0);
  app_.backend().run_until_idle();
  EXPECT_FALSE(
      std::filesystem::exists(socket_dir_.path() / (std::string(component_tests::IDENTIFIER) + ".sock")));
  // 3 means the later launch found nobody and became the running instance itself.
  EXPECT_EQ(launch_second({"alone"}, socket_dir_.path()), 3);
  EXPECT_TRUE(received_.launches().empty());
}

TEST_F(SingleInstanceComponent, AnOverLongCommandLineIsCutToItsLeadingWholeArgumentsAndHandedOver) {
  std::vector<std::string> links;
  // Nine links of about 120,000 bytes each; only the first eight fit in one message.
  for (char c = 'a'; c < 'a' + 9; ++c) links.push_back("kestrion://auth?code=" + std::string(120'000, c));
  auto run = run_second_launch(setup(), links, socket_dir_.path());
  // The launch still counts as taken, and the cut is reported on standard error.
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_NE(run.stderr_text.find("the last 1 argument(s) were not handed over"), std::string::npos)
      << run.stderr_text;
  ASSERT_TRUE(received_.wait_for_count(1));
  const auto args = received_.launches()[0].args;
  ASSERT_EQ(args.size(), 9u) << "the program and the first eight links";
  EXPECT_EQ(args[0], SECOND_LAUNCH_PROGRAM);
  for (std::size_t i = 1; i < args.size(); ++i) EXPECT_EQ(args[i], links[i - 1]) << i;
}

TEST_F(SingleInstanceComponent, TheLaterLaunchsActivationTokenReachesTheCallback) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string token;
  } cases[] = {
      {{{"DESKTOP_STARTUP_ID", "xterm-42-host-kestrion-0_TIME1234"}}, "xterm-42-host-kestrion-0_TIME1234"},
      {{{"XDG_ACTIVATION_TOKEN", "wl-token"}, {"DESKTOP_STARTUP_ID", "x11-id"}}, "wl-token"},
      {{{"DESKTOP_STARTUP_ID", "not a token"}}, ""},
      {{}, ""},
  };
  // received_ keeps launches across cases, so the expected count grows by one each time.
  std::size_t count = 0;
  for (const auto& c : cases) {
    // XDG_ACTIVATION_TOKEN wins over DESKTOP_STARTUP_ID. A value with a space is dropped, and no
    // variable means no token.
    ASSERT_EQ(run_second_launch(setup(c.env), {"x"}, socket_dir_.path()).status, 0);
    ASSERT_TRUE(received_.wait_for_count(++count));
    EXPECT_EQ(received_.launches().back().activation_token, c.token);
  }
}

// The running instance writes the log file; a later launch must not open it, or its sink
// would rotate the file away under the running instance.
TEST_F(SingleInstanceComponent, ALaterLaunchLeavesTheLogFileAlone) {
  const auto log = second_launch_log();
  std::filesystem::create_directories(log.parent_path());
  // The file is already near full, so any write from the later launch would change it.
  const std::string near_full(39'990, 'x');
  component_tests::write_text(log, near_full);
  struct stat before {};
  ASSERT_EQ(::stat(log.c_str(), &before), 0);

  auto run = run_second_launch(setup(), {"kestrion://auth?code=C&state=S"}, socket_dir_.path());
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_NE(run.stderr_text.find("launch handed to the running instance"), std::string::npos)
      << run.stderr_text;
  struct stat after {};
  ASSERT_EQ(::stat(log.c_str(), &after), 0) << "the log file is gone";
  // The same inode shows the file was not replaced; the same text shows it was not written.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(component_tests::read_text(log), near_full);
}

// An instance that answers on its socket but does not take launches, played by this test.
class UnansweringInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chmod(socket_dir_.path().c_str(), 0700), 0);
    // Bound at <dir>/<identifier>.sock, where the later launch looks for the running instance.
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener_, 8), 0);
  }
  void TearDown() override {
    ::shutdown(listener_, SHUT_RDWR);
    if (server_.joinable()) server_.join();
    ::close(listener_);
  }

  std::filesystem::path socket_path() const {
    return socket_dir_.path() / (std::string(component_tests::IDENTIFIER) + ".sock");
  }

  // Accepts `connections` connections; the first `ignored` are closed unanswered, the
  // others answered "ok".
  void serve(int connections, int ignored) {
    server_ = std::thread([this, connections, ignored] {
      for (int i = 0; i < connections; ++i) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        ++accepted_;
        if (i >= ignored) {
          char buffer[4096];
          std::uint32_t want = 0;
          std::size_t got = 0;
          bool header = false;
          while (true) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            if (!header) {
              want = (std::uint32_t{static_cast<unsigned char>(buffer[0])} << 24) |
                     (std::uint32_t{static_cast<unsigned char>(buffer[1])} << 16) |
                     (std::uint32_t{static_cast<unsigned char>(buffer[2])} << 8) |
                     std::uint32_t{static_cast<unsigned char>(buffer[3])};
              header = true;
            }
            got += static_cast<std::size_t>(n);
            if (got >= want + 4) break;
          }
          (void)!::send(fd, "ok", 2, MSG_NOSIGNAL);
        }
        ::close(fd);
      }
    });
  }

  SecondLaunchSetup setup() const {
    // The later launch keeps retrying for up to 1500 ms.
    return SecondLaunchSetup{socket_dir_.path(), state_home_.path(), {{"FW_TEST_HAND_OVER_MS", "1500"}}};
  }

  TempDir socket_dir_;
  TempDir state_home_;
  int listener_ = -1;
  std::thread server_;
  // Atomic because the server thread writes it and the test thread reads it.
  std::atomic<int> accepted_{0};
};

TEST_F(UnansweringInstance, ALaterLaunchTriesAgainUntilTheInstanceTakesIt) {
  // The first two connections are closed without reply, so success needs a third attempt; exactly
  // three are accepted.
  serve(3, 2);
  auto run = run_second_launch(setup(), {"kestrion://auth?code=C&state=S"}, socket_dir_.path());
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(accepted_.load(), 3);
}

TEST_F(UnansweringInstance, ALaterLaunchThatIsNeverTakenEndsWithAClearMessageInsteadOfRunning) {
  // 1000 connections is more than the later launch can make within 1500 ms, so no attempt is ever
  // answered.
  serve(1000, 1000);
  const auto started = std::chrono::steady_clock::now();
  auto run = run_second_launch(setup(), {"kestrion://auth?code=C&state=S"}, socket_dir_.path());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.status, 1) << "3 would mean a second instance on the same profile: " << run.stderr_text;
  EXPECT_NE(run.stderr_text.find("is already running, but its instance at " + socket_path().string() +
                                 " did not take this launch"),
            std::string::npos)
      << run.stderr_text;
  EXPECT_NE(run.stderr_text.find("not starting a second instance on the same profile"), std::string::npos);
  EXPECT_GE(accepted_.load(), 2) << "it tried more than once";
  // 1400 rather than 1500 leaves slack for timing.
  EXPECT_GE(took, std::chrono::milliseconds(1400)) << "it kept trying for its whole window";
  // The launch wrote no log file: logging was never set up.
  EXPECT_FALSE(std::filesystem::exists(state_home_.path() / component_tests::IDENTIFIER));
}

}  // namespace
}  // namespace fw
