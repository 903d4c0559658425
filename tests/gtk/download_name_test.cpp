/*
 * The tests check two download-name helpers. safe_file_name is run over a table of suggested
 * names: it keeps only the last path component, drops control characters, falls back to "download"
 * for empty, dot or directory-only names, and appends ".download" to names ending in .desktop,
 * whatever their case. unique_destination is run in a fresh temporary directory: it takes the
 * first free "name (n)" variant, and gives nullopt when every variant is taken.
 */
#include "download_name.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support/case_names.h"

namespace fw::gtk {
namespace {

struct NameCase {
  std::string suggested;
  std::string expected;
};

class SafeFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeFileName, KeepsTheNameInsideTheDirectory) {
  EXPECT_EQ(safe_file_name(GetParam().suggested), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SafeFileName,
    ::testing::Values(NameCase{"report.pdf", "report.pdf"}, NameCase{"../../.bashrc", ".bashrc"},
                      NameCase{"/etc/passwd", "passwd"}, NameCase{"..\\..\\evil.exe", "evil.exe"},
                      NameCase{"a\nb\tc.txt", "abc.txt"}, NameCase{"..", "download"},
                      NameCase{".", "download"}, NameCase{"dir/", "download"}, NameCase{"", "download"},
                      NameCase{"lanceur.desktop", "lanceur.desktop.download"},
                      NameCase{"../Autostart/X.DeskTop", "X.DeskTop.download"},
                      NameCase{".desktop", ".desktop.download"},
                      NameCase{"notes.desktop.txt", "notes.desktop.txt"},
                      NameCase{"lanceur.desktop\n", "lanceur.desktop.download"}),
    [](const auto& info) {
      return kestrion::test_support::indexed_case_name(info.index, info.param.suggested);
    });

class UniqueDestination : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so tmpl then holds the path of the directory it
    // created.
    char tmpl[] = "/tmp/fw-download-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }
  std::filesystem::path dir_;
};

TEST_F(UniqueDestination, UsesTheNameWhenFree) {
  EXPECT_EQ(unique_destination(dir_, "file.txt"), dir_ / "file.txt");
}

TEST_F(UniqueDestination, CountsUpPastTakenNames) {
  touch("file.txt");
  touch("file (1).txt");
  // With "file.txt" and "file (1).txt" taken, the counter reaches 2 and goes before the extension.
  EXPECT_EQ(unique_destination(dir_, "file.txt"), dir_ / "file (2).txt");
  touch("noext");
  // A name without an extension gets the counter at its end.
  EXPECT_EQ(unique_destination(dir_, "noext"), dir_ / "noext (1)");
}

TEST_F(UniqueDestination, GivesUpAfterABoundedNumberOfTries) {
  touch("f");
  // With the name and variants (1) to (1000) all taken, the function is expected to return nullopt
  // rather than keep counting.
  for (int n = 1; n <= 1000; ++n) touch("f (" + std::to_string(n) + ")");
  EXPECT_EQ(unique_destination(dir_, "f"), std::nullopt);
}

}  // namespace
}  // namespace fw::gtk
