#include "fw/components/single_instance.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "component_harness.h"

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
  void add(Launch launch) {
    std::lock_guard lock(mutex_);
    launches_.push_back(std::move(launch));
    threads_.push_back(std::this_thread::get_id());
  }
  bool wait_for_count(std::size_t n) {
    return eventually([&] {
      std::lock_guard lock(mutex_);
      return launches_.size() >= n;
    });
  }
  std::vector<Launch> launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Launch> launches_;
  std::vector<std::thread::id> threads_;
};

ServerOptions options_in(const std::filesystem::path& dir) {
  ServerOptions options;
  options.socket_path = dir / "app.sock";
  options.lock_path = dir / "app.lock";
  return options;
}

// A socket file that nobody listens on, as a crashed run leaves it.
void leave_stale_socket(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ASSERT_EQ(::listen(fd, 1), 0);
  ::close(fd);
}

TEST(SingleInstanceWire, MessageRoundTripsArgumentsInOrderAndTheDirectory) {
  const Launch launch{{"/usr/bin/kestrion-desktop", "kestrion://auth?code=C&state=S", "two words", "", "é"},
                      "/home/u"};
  const std::string frame = single_instance::encode_message(launch);
  ASSERT_GT(frame.size(), 4u);
  const auto length = (std::uint32_t{static_cast<unsigned char>(frame[0])} << 24) |
                      (std::uint32_t{static_cast<unsigned char>(frame[1])} << 16) |
                      (std::uint32_t{static_cast<unsigned char>(frame[2])} << 8) |
                      std::uint32_t{static_cast<unsigned char>(frame[3])};
  EXPECT_EQ(length, frame.size() - 4);
  auto decoded = single_instance::decode_message_body(std::string_view(frame).substr(4));
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(*decoded, launch);
}

TEST(SingleInstanceWire, MalformedBodiesAreRefused) {
  for (std::string_view body :
       {"", "[]", "{\"args\":[\"a\"]}", "{\"cwd\":\"/\"}", "{\"args\":\"a\",\"cwd\":\"/\"}",
        "{\"args\":[1],\"cwd\":\"/\"}", "{\"args\":[],\"cwd\":7}", "{\"args\":[],\"cwd\":\"/\"} x"}) {
    EXPECT_FALSE(single_instance::decode_message_body(body)) << body;
  }
}

TEST(SingleInstanceDirectory, OnlyAPrivateRealDirectoryOfTheOwnerPasses) {
  TempDir tmp;
  const auto dir = tmp.path() / "private";
  std::filesystem::create_directory(dir);
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  const uid_t me = ::geteuid();
  EXPECT_TRUE(single_instance::check_private_directory(dir, me));
  EXPECT_FALSE(single_instance::check_private_directory(dir, me + 1)) << "another owner";

  const auto open_dir = tmp.path() / "open";
  std::filesystem::create_directory(open_dir);
  ASSERT_EQ(::chmod(open_dir.c_str(), 0755), 0);
  EXPECT_FALSE(single_instance::check_private_directory(open_dir, me));

  const auto link = tmp.path() / "link";
  std::filesystem::create_directory_symlink(dir, link);
  EXPECT_FALSE(single_instance::check_private_directory(link, me));

  const auto file = tmp.path() / "file";
  component_tests::write_text(file, "x");
  ASSERT_EQ(::chmod(file.c_str(), 0700), 0);
  EXPECT_FALSE(single_instance::check_private_directory(file, me));
  EXPECT_FALSE(single_instance::check_private_directory(tmp.path() / "missing", me));
}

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
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

TEST(SingleInstanceDirectory, AFallbackDirectoryThatIsNotOursIsRefused) {
  TempDir tmp;
  ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
  const uid_t me = ::geteuid();
  // Made by someone else beforehand: here readable by all.
  const auto open_dir = tmp.path() / ("app.id-" + std::to_string(me));
  std::filesystem::create_directory(open_dir);
  ASSERT_EQ(::chmod(open_dir.c_str(), 0755), 0);
  EXPECT_FALSE(single_instance::choose_socket_directory("app.id", me, tmp.path()));
  // Owned by another user: the directory for uid me+1 exists but belongs to us.
  EXPECT_FALSE(single_instance::choose_socket_directory("app.id", me + 1, tmp.path()));
}

TEST(SingleInstanceDirectory, IdentifiersThatCannotNameASocketAreRefused) {
  TempDir tmp;
  for (std::string_view id : {"", "a/b", "..", "."})
    EXPECT_FALSE(single_instance::choose_socket_directory(id, ::geteuid(), tmp.path())) << id;
}

TEST(SingleInstanceServer, HandOverDeliversArgumentsInOrderAndTheDirectory) {
  TempDir tmp;
  Received received;
  auto server = Server::start(options_in(tmp.path()), [&](Launch l) { received.add(std::move(l)); });
  ASSERT_TRUE(server) << server.error().message;
  ASSERT_TRUE(*server);

  const std::vector<std::string> first{"prog", "kestrion://auth?code=C&state=S", "a b", "--flag"};
  const std::vector<std::string> second{"prog", "x"};
  auto handed = single_instance::hand_over(tmp.path() / "app.sock", first, "/work/dir");
  ASSERT_TRUE(handed) << handed.error().message;
  EXPECT_TRUE(*handed);
  handed = single_instance::hand_over(tmp.path() / "app.sock", second, "/other");
  ASSERT_TRUE(handed && *handed);

  ASSERT_TRUE(received.wait_for_count(2));
  const auto launches = received.launches();
  EXPECT_EQ(launches[0], (Launch{first, "/work/dir"}));
  EXPECT_EQ(launches[1], (Launch{second, "/other"}));
}

TEST(SingleInstanceServer, NobodyListeningMeansNoHandOver) {
  TempDir tmp;
  auto handed = single_instance::hand_over(tmp.path() / "app.sock", {"prog"}, "/");
  ASSERT_TRUE(handed) << handed.error().message;
  EXPECT_FALSE(*handed);
}

TEST(SingleInstanceServer, AStaleSocketIsReplaced) {
  TempDir tmp;
  const auto options = options_in(tmp.path());
  leave_stale_socket(options.socket_path);
  ASSERT_TRUE(std::filesystem::exists(options.socket_path));
  auto handed = single_instance::hand_over(options.socket_path, {"prog"}, "/");
  ASSERT_TRUE(handed) << handed.error().message;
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
  EXPECT_FALSE(*second);
}

TEST(SingleInstanceServer, APeerOfAnotherUserIsRefused) {
  TempDir tmp;
  LogCapture logs;
  Received received;
  auto options = options_in(tmp.path());
  options.peer_allowed = [](uid_t) { return false; };
  auto server = Server::start(options, [&](Launch l) { received.add(std::move(l)); });
  ASSERT_TRUE(server && *server);
  auto handed = single_instance::hand_over(options.socket_path, {"prog", "kestrion://x"}, "/");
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
  options.max_message_bytes = 64;
  auto server = Server::start(options, [&](Launch l) { received.add(std::move(l)); });
  ASSERT_TRUE(server && *server);
  auto handed = single_instance::hand_over(options.socket_path, {"prog", std::string(200, 'x')}, "/");
  EXPECT_FALSE(handed);
  EXPECT_TRUE(eventually([&] { return logs.contains(log::Level::Warn, "fw::single_instance", "exceeds"); }));
  (*server)->stop();
  EXPECT_TRUE(received.launches().empty());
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

// The component in this process is the running instance; a separate process launched
// with arguments is the later launch.
class SingleInstanceComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chmod(socket_dir_.path().c_str(), 0700), 0);
    single_instance::Options options;
    options.directory = socket_dir_.path();
    app_ = component_tests::start_app([&](Builder& b) {
      b.plugin(make_single_instance(
          [this](const AppHandle&, std::vector<std::string> args, std::string cwd) {
            received_.add(Launch{std::move(args), std::move(cwd)});
          },
          std::move(options)));
    });
    ASSERT_TRUE(app_);
  }

  // Runs the later launch in `cwd` and answers its exit status.
  int launch_second(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    ScopedEnv dir("FW_TEST_SOCKET_DIR", socket_dir_.path().string());
    ScopedEnv id("FW_TEST_IDENTIFIER", std::string(component_tests::IDENTIFIER));
    std::vector<std::string> storage{SECOND_LAUNCH_PROGRAM};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, SECOND_LAUNCH_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    // Bounded: the hand-over itself times out after a few seconds.
    if (!eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20))) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
  }

  TempDir socket_dir_;
  Received received_;
  component_tests::TestApp app_;
};

TEST_F(SingleInstanceComponent, ALaterLaunchHandsOverItsWholeCommandLineAndEndsWithZero) {
  auto* component = app_.handle().component<single_instance::SingleInstance>();
  ASSERT_NE(component, nullptr);
  ASSERT_TRUE(component->listening_path());
  EXPECT_EQ(*component->listening_path(),
            socket_dir_.path() / (std::string(component_tests::IDENTIFIER) + ".sock"));

  TempDir cwd;
  EXPECT_EQ(launch_second({"kestrion://auth?code=C&state=S", "two words"}, cwd.path()), 0);
  EXPECT_EQ(launch_second({"second"}, socket_dir_.path()), 0);
  ASSERT_TRUE(received_.wait_for_count(2));
  const auto launches = received_.launches();
  EXPECT_EQ(launches[0].args,
            (std::vector<std::string>{SECOND_LAUNCH_PROGRAM, "kestrion://auth?code=C&state=S", "two words"}));
  EXPECT_EQ(launches[0].cwd, std::filesystem::canonical(cwd.path()).string());
  EXPECT_EQ(launches[1].args, (std::vector<std::string>{SECOND_LAUNCH_PROGRAM, "second"}));
  // On the async runtime, not on the UI thread (this one).
  for (auto id : received_.threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(SingleInstanceComponent, TheSocketGoesAwayAtExitAndTheNextLaunchRunsOnItsOwn) {
  app_.handle().exit(0);
  app_.backend->run_until_idle();
  EXPECT_FALSE(
      std::filesystem::exists(socket_dir_.path() / (std::string(component_tests::IDENTIFIER) + ".sock")));
  EXPECT_EQ(launch_second({"alone"}, socket_dir_.path()), 3);
  EXPECT_TRUE(received_.launches().empty());
}

}  // namespace
}  // namespace fw
