// An installer killed with SIGKILL at each step, and one that runs out of disk: what is left
// must be a complete installation, old or new, that starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fw/updater/install.h"
#include "support/minisign_tool.h"
#include "support/shared_helpers.h"
#include "support/tar_builder.h"

// Declared for posix_spawn, so the helper inherits the test's environment.
extern char** environ;

namespace fw::updater {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // tar members

const std::string marker(installation_marker);

// Maps each regular file's path, relative to root, to its contents; directories and permissions
// are not compared.
std::map<std::string, std::string> files_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) out[item.path().lexically_relative(root).string()] = read_text(item.path());
  }
  return out;
}

// Starts the helper with its output in `output`; answers its pid, or -1.
pid_t spawn_helper(const std::vector<std::string>& args, const fs::path& output) {
  // UPDATER_INSTALL_HELPER is both the program that is run and its argv[0].
  std::vector<std::string> argv = {UPDATER_INSTALL_HELPER};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> c_args;
  for (auto& a : argv) c_args.push_back(a.data());
  c_args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only stdout, fd 1, goes to output (created or truncated, mode 0600); the test polls that file
  // for the helper's progress.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno; pid is forced to -1 so callers
  // see a single failure value.
  if (::posix_spawn(&pid, c_args[0], &actions, nullptr, c_args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

class KilledInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "kestrion";
    fs::create_directories(root_ / "bin");
    write_bytes(root_ / marker, {});
    // The old program prints old and the archive's prints new, so started_version tells which
    // installation is in place.
    const std::string old_program = "#!/bin/sh\necho old\n";
    write_bytes(root_ / "bin" / "app", {old_program.begin(), old_program.end()});
    fs::permissions(root_ / "bin" / "app", fs::perms(0755));
    old_ = files_of(root_);
    std::vector<TarMember> members = {file_member(marker, ""),
                                      file_member("bin/app", "#!/bin/sh\necho new\n", 0755)};
    // With the marker and bin/app this gives 22 files, the count checked after a kill at clean-up.
    for (int i = 0; i < 20; ++i)
      members.push_back(file_member("share/f" + std::to_string(i), std::string(4000, 'n')));
    const auto archive = make_tar(members);
    archive_ = work_.path() / "update.tar.gz";
    write_bytes(archive_, archive);
  }

  std::vector<std::string> siblings() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir_.path())) {
      if (item.path() != root_) names.push_back(item.path().filename().string());
    }
    return names;
  }

  // What the installation prints when it is started.
  std::string started_version() const {
    const auto run = run_process({(root_ / "bin" / "app").string()});
    return run.exit_code == 0 ? run.output : "exit " + std::to_string(run.exit_code) + ": " + run.output;
  }

  TempDir dir_, work_;
  fs::path root_, archive_;
  std::map<std::string, std::string> old_;
};

TEST_F(KilledInstaller, LeavesACompleteOldOrNewInstallationAtEveryStep) {
  const struct {
    const char* step;
    const char* starts;
  } cases[] = {{"unpack", "old\n"}, {"sync", "old\n"}, {"swap", "old\n"}, {"clean-up", "new\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    // The unpack case runs on SetUp's installation; later cases rebuild it from old_, because an
    // earlier kill may have left the new one.
    if (c.step != std::string("unpack")) {
      // Back to the old installation for the next case.
      fs::remove_all(root_);
      fs::create_directories(root_ / "bin");
      for (const auto& [path, text] : old_) write_bytes(root_ / path, {text.begin(), text.end()});
      fs::permissions(root_ / "bin" / "app", fs::perms(0755));
    }
    const auto output = work_.path() / (std::string("out-") + c.step);
    const pid_t pid = spawn_helper({"install", root_.string(), archive_.string(), c.step}, output);
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls the output every 5 ms, for up to 20 s, until the helper reports that it paused at this
    // step.
    while (read_text(output).find(std::string("paused ") + c.step) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(read_text(output).find(std::string("paused ") + c.step), std::string::npos)
        << read_text(output);
    // SIGKILL cannot be caught, so the helper runs no clean-up; what is on disk is what a crash
    // would leave.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    // The killed process left a staging directory; the installation itself is whole.
    EXPECT_FALSE(siblings().empty());
    EXPECT_EQ(started_version(), c.starts);
    const auto files = files_of(root_);
    if (std::string(c.starts) == "old\n") {
      EXPECT_EQ(files, old_);
    } else {
      // 22 = the marker, bin/app and the 20 share files.
      EXPECT_EQ(files.size(), 22u);
      EXPECT_EQ(files.at(marker), "");
    }
    // The next start removes what the kill left.
    remove_leftover_staging(root_);
    // siblings skips root_, so empty means only the installation is left in dir_.
    EXPECT_TRUE(siblings().empty()) << siblings().front();
    EXPECT_EQ(started_version(), c.starts);
  }
}

TEST(FullDisk, LeavesTheOldInstallationAndNoStaging) {
  TempDir dir, work;
  // 2 MiB of data that gzip makes small: the archive fits the disk, its contents do not.
  const auto archive =
      make_tar({file_member(marker, ""), file_member("bin/app", "#!/bin/sh\necho new\n", 0755),
                file_member("share/big", std::string(2 << 20, 'b'))});
  const auto archive_file = work.path() / "update.tar.gz";
  write_bytes(archive_file, archive);
  const auto output = work.path() / "out";
  const pid_t pid = spawn_helper({"disk-full", dir.path().string(), archive_file.string()}, output);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit status 77 from the helper means no tmpfs could be mounted, and the test is skipped.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_EQ(WEXITSTATUS(status), 0) << read_text(output);
  // The error names the disk; the tmpfs holds the old installation, whole, and nothing else.
  const auto text = read_text(output);
  EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
  std::vector<std::string> lines;
  // Splits the output at newlines; any text after the last newline is dropped.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with("error: ")) << lines[0];
  // The lines after the error list what the tmpfs holds, sorted because listing order is not
  // fixed.
  std::vector<std::string> left(lines.begin() + 1, lines.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"kestrion", "kestrion/.app-installation", "kestrion/bin",
                                            "kestrion/bin/app"}));
}

}  // namespace
}  // namespace fw::updater
