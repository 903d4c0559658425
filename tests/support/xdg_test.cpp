/*
 * Tests for resolving base directories from XDG environment variables. A variable is used only
 * when it holds an absolute path; otherwise a fixed subdirectory of HOME is used. The download
 * directory is read from user-dirs.dirs under the config home. The fixture points HOME at a fresh
 * temp dir and clears every XDG variable, so each test starts from the fallbacks and sets only
 * what it needs.
 */
#include "fw/support/xdg.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support/temp_dir.h"

using kestrion::test_support::ScopedEnv;
using kestrion::test_support::TempDir;

namespace {

namespace fs = std::filesystem;

class XdgTest : public ::testing::Test {
 protected:
  TempDir dir;
  // dir is declared first, so it exists when its path is read here; members are destroyed in
  // reverse order, so HOME is restored before the directory is removed.
  ScopedEnv home{"HOME", dir.path().c_str()};
  ScopedEnv config{"XDG_CONFIG_HOME", nullptr};
  ScopedEnv data{"XDG_DATA_HOME", nullptr};
  ScopedEnv cache{"XDG_CACHE_HOME", nullptr};
  ScopedEnv state{"XDG_STATE_HOME", nullptr};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", nullptr};
};

TEST_F(XdgTest, FallsBackUnderHome) {
  EXPECT_EQ(fw::xdg::config_home(), dir.path() / ".config");
  EXPECT_EQ(fw::xdg::data_home(), dir.path() / ".local/share");
  EXPECT_EQ(fw::xdg::cache_home(), dir.path() / ".cache");
  EXPECT_EQ(fw::xdg::state_home(), dir.path() / ".local/state");
  EXPECT_EQ(fw::xdg::runtime_dir(), std::nullopt);
}

TEST_F(XdgTest, AbsoluteVariablesWinRelativeOnesAreIgnored) {
  ScopedEnv c("XDG_CONFIG_HOME", "/x/config");
  ScopedEnv d("XDG_DATA_HOME", "relative/data");
  // An empty value is treated like an unset one.
  ScopedEnv k("XDG_CACHE_HOME", "");
  ScopedEnv r("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(fw::xdg::config_home(), fs::path("/x/config"));
  EXPECT_EQ(fw::xdg::data_home(), dir.path() / ".local/share");
  EXPECT_EQ(fw::xdg::cache_home(), dir.path() / ".cache");
  EXPECT_EQ(fw::xdg::runtime_dir(), fs::path("/run/user/1000"));
}

TEST_F(XdgTest, AppDirAppendsTheIdentifier) {
  ScopedEnv s("XDG_STATE_HOME", "/s");
  EXPECT_EQ(fw::xdg::app_dir(fw::xdg::BaseDir::State, "com.kestrion.desktop"),
            fs::path("/s/com.kestrion.desktop"));
  EXPECT_EQ(fw::xdg::app_dir(fw::xdg::BaseDir::Data, "id"), dir.path() / ".local/share/id");
  EXPECT_EQ(fw::xdg::app_dir(fw::xdg::BaseDir::Config, "id"), dir.path() / ".config/id");
  EXPECT_EQ(fw::xdg::app_dir(fw::xdg::BaseDir::Cache, "id"), dir.path() / ".cache/id");
}

TEST_F(XdgTest, DownloadDirWithoutUserDirsFileIsHomeDownloads) {
  EXPECT_EQ(fw::xdg::download_dir(), dir.path() / "Downloads");
}

TEST_F(XdgTest, DownloadDirFromUserDirsFile) {
  const auto conf = dir.path() / "conf";
  ScopedEnv c("XDG_CONFIG_HOME", conf.c_str());
  fs::create_directories(conf);
  // Each row is the whole file text and the expected answer: $HOME is expanded, escaped quotes are
  // kept, the last assignment wins, and relative or unquoted values fall back to HOME/Downloads.
  const std::vector<std::pair<std::string, fs::path>> table = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n", dir.path() / "Téléchargements"},
      {"# c\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"/srv/dl\"\n", "/srv/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"DL\\\"\"\n", dir.path() / "My \"DL\""},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", dir.path()},
      {"XDG_DOWNLOAD_DIR=\"relative\"\n", dir.path() / "Downloads"},
      {"XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"\n", "/b"},
      {"XDG_DOWNLOAD_DIR=unquoted\n", dir.path() / "Downloads"},
  };
  for (const auto& [text, expected] : table) {
    // The temporary stream is flushed and closed at the end of the statement, before download_dir
    // reads the file.
    std::ofstream(conf / "user-dirs.dirs", std::ios::trunc) << text;
    EXPECT_EQ(fw::xdg::download_dir(), expected) << text;
  }
}

}  // namespace
