// The demo builds' stop of an installation at a named step: the real installer stops there,
// announces it through the pause file and goes on, to the end, once that file is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "fw/updater/install.h"
#include "support/tar_builder.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"
#include "updater/install_pause.h"

namespace kestrion::updater {
namespace {

namespace fs = std::filesystem;
using fw::updater::testing::file_member;
using test_support::ScopedEnv;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Bounded: a pause that never comes fails the test instead of hanging it.
bool wait_for_file(const fs::path& path) {
  for (int i = 0; i < 2000 && !fs::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(path);
}

class InstallPause : public ::testing::Test {
 protected:
  void SetUp() override {
    if constexpr (!settings::DEMO) GTEST_SKIP() << "the pause exists in demo builds only";
    root_ = dir_.path() / "kestrion";
    fs::create_directories(root_ / "bin");
    write_file(root_ / std::string(fw::updater::installation_marker), "");
    write_file(root_ / "bin/app", "old\n");
    fs::permissions(root_ / "bin/app", fs::perms(0755));
    std::vector<fw::updater::testing::TarMember> members = {
        file_member(std::string(fw::updater::installation_marker), ""),
        file_member("bin/app", "new\n", 0755)};
    for (int i = 0; i < 5; ++i) members.push_back(file_member("share/f" + std::to_string(i), "n"));
    archive_ = fw::updater::testing::make_tar(members);
  }

  std::future<fw::Status> install_in_background() {
    return std::async(std::launch::async, [this] {
      return fw::updater::install_archive(archive_, {root_, "bin/app"}, install_options_from_environment());
    });
  }

  test_support::TempDir dir_;
  fs::path root_;
  std::vector<std::uint8_t> archive_;
};

TEST_F(InstallPause, StopsAtTheNamedStepOnceAndGoesOnWhenThePauseFileIsGone) {
  struct Case {
    const char* step;
    const char* program_while_stopped;  // what bin/app holds at the stop
  };
  const Case cases[] = {{"unpack", "old\n"}, {"sync", "old\n"}, {"swap", "old\n"}, {"clean-up", "new\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    write_file(root_ / "bin/app", "old\n");
    const fs::path pause = dir_.path() / "paused";
    ScopedEnv step(INSTALL_PAUSE_STEP_VARIABLE, c.step);
    ScopedEnv file(INSTALL_PAUSE_FILE_VARIABLE, pause.string());
    auto installed = install_in_background();

    ASSERT_TRUE(wait_for_file(pause));
    EXPECT_EQ(read_file(pause), c.step);
    EXPECT_EQ(read_file(root_ / "bin/app"), c.program_while_stopped);
    EXPECT_EQ(installed.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    fs::remove(pause);
    const fw::Status outcome = installed.get();
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(read_file(root_ / "bin/app"), "new\n");
    // Stopped once only: the unpack step, which begins again at each member, did not stop twice.
    EXPECT_FALSE(fs::exists(pause));
  }
}

// The count picks the beginning of the step that stops: the unpack step then stops with that
// many members written; no count, or a count that is no positive number, stops at the first.
TEST_F(InstallPause, TheCountPicksWhichBeginningOfTheStepStops) {
  const struct {
    const char* count;
    std::size_t files_written;
  } cases[] = {{"4", 4}, {nullptr, 1}, {"0", 1}, {"x", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count == nullptr ? "unset" : c.count);
    const fs::path pause = dir_.path() / "paused";
    ScopedEnv step(INSTALL_PAUSE_STEP_VARIABLE, "unpack");
    ScopedEnv file(INSTALL_PAUSE_FILE_VARIABLE, pause.string());
    ScopedEnv count(INSTALL_PAUSE_COUNT_VARIABLE, c.count);
    auto installed = install_in_background();
    ASSERT_TRUE(wait_for_file(pause));
    std::size_t written = 0;
    for (const auto& item : fs::recursive_directory_iterator(dir_.path())) {
      if (item.is_regular_file() && item.path().string().find("/tree/") != std::string::npos) ++written;
    }
    EXPECT_EQ(written, c.files_written);
    fs::remove(pause);
    const fw::Status outcome = installed.get();
    ASSERT_TRUE(outcome) << outcome.error().message;
  }
}

TEST_F(InstallPause, WithoutBothVariablesOrWithAnUnknownStepNothingStops) {
  struct Case {
    std::optional<std::string> step;
    std::optional<std::string> file;
    bool warned;
  };
  const std::string pause = (dir_.path() / "paused").string();
  const Case cases[] = {{std::nullopt, std::nullopt, false},
                        {"sync", std::nullopt, false},
                        {std::nullopt, pause, false},
                        {"sync", "", false},
                        {"Sync", pause, true},
                        {"unpacking", pause, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step.value_or("(unset)") + " " + c.file.value_or("(unset)"));
    test_support::LogCapture log;
    ScopedEnv step(INSTALL_PAUSE_STEP_VARIABLE, c.step);
    ScopedEnv file(INSTALL_PAUSE_FILE_VARIABLE, c.file);
    EXPECT_FALSE(install_options_from_environment().at_step);
    EXPECT_EQ(log.contains(fw::log::Level::Warn, "kestrion_desktop_lib::updater", "inconnue"), c.warned);
  }
  EXPECT_FALSE(fs::exists(pause));
}

}  // namespace
}  // namespace kestrion::updater
