/*
 * Checks fw::write_file_atomically and fw::read_file in a fresh TempDir per test. Content must
 * round-trip byte for byte, and a rewrite must replace the file entirely. The requested mode must
 * be applied, and failures must come back as error values rather than exceptions. The names_in
 * helper lists the directory after writing, so a test can prove that only the target file remains.
 */
#include "fw/support/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support/temp_dir.h"

using kestrion::test_support::ScopedEnv;
using kestrion::test_support::TempDir;

namespace {

// Returns the entries' file names sorted, so the comparison with an expected vector does not
// depend on directory iteration order.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, WritesAndReadsBackWithoutLeavingTemporaries) {
  TempDir dir;
  const auto path = dir.path() / "state.json";
  // The embedded NUL byte checks that neither writing nor reading stops at a zero byte.
  const std::string data = std::string("{\"a\":1}\n") + std::string(1, '\0') + "end";
  ASSERT_TRUE(fw::write_file_atomically(path, data));
  EXPECT_EQ(fw::read_file(path).value(), data);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(AtomicFile, ReplacesExistingContentWholly) {
  TempDir dir;
  const auto path = dir.path() / "f";
  // Writing 10000 bytes and then "short" shows the old file is replaced, not overwritten in place,
  // which would leave a tail of 'x' characters.
  ASSERT_TRUE(fw::write_file_atomically(path, std::string(10000, 'x')));
  ASSERT_TRUE(fw::write_file_atomically(path, "short"));
  EXPECT_EQ(fw::read_file(path).value(), "short");
  ASSERT_TRUE(fw::write_file_atomically(path, ""));
  EXPECT_EQ(fw::read_file(path).value(), "");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f"});
}

TEST(AtomicFile, AppliesTheModeLessUmask) {
  TempDir dir;
  const auto path = dir.path() / "secret";
  // Fixing the umask at 022 keeps the result independent of the inherited mask; 0600 with 022
  // removed is still 0600.
  const mode_t old = ::umask(022);
  ASSERT_TRUE(fw::write_file_atomically(path, "k", 0600));
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicFile, MissingDirectoryIsAnErrorValue) {
  TempDir dir;
  auto status = fw::write_file_atomically(dir.path() / "no" / "such" / "f", "x");
  ASSERT_FALSE(status);
  EXPECT_FALSE(status.error().message.empty());
}

TEST(AtomicFile, ReadingAMissingFileIsAnErrorValue) {
  TempDir dir;
  EXPECT_FALSE(fw::read_file(dir.path() / "absent").has_value());
  EXPECT_FALSE(fw::read_file(dir.path()).has_value());  // a directory
}

}  // namespace
