/*
 * Tests fw::log::RotatingFileSink on a log file in a subdirectory of a TempDir. The sink appends
 * until a write would take the file past its limit (40000 bytes unless one is given), then
 * truncates and restarts the file with that write, never keeping a second file. On open it
 * continues a smaller file from an earlier run and empties one already at or past the limit. It
 * also creates the directory and leaves modes 0700 and 0600. Write failures are absorbed rather
 * than thrown. The helpers seed and inspect the file directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "fw/support/atomic_file.h"
#include "fw/support/log.h"
#include "test_support/temp_dir.h"

using kestrion::test_support::ScopedEnv;
using kestrion::test_support::TempDir;

namespace {

using fw::log::RotatingFileSink;

class RotatingFileSinkTest : public ::testing::Test {
 protected:
  // Creates the logs directory first, since the file sits inside it, and writes raw bytes so the
  // seeded size is exact.
  void put(std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  // A missing file reads as "<missing>", so a failed comparison shows that the file is gone.
  std::string content() const { return fw::read_file(path).value_or("<missing>"); }
  std::size_t files_in_dir() const {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(path.parent_path()), {}));
  }

  TempDir dir;
  std::filesystem::path path = dir.path() / "logs" / "kestrion.log";
};

TEST_F(RotatingFileSinkTest, WriteThatWouldPassTheLimitStartsAFreshFile) {
  put(std::string(39990, 'o'));
  RotatingFileSink sink(path);
  const std::string line(19, 'n');
  sink.write_text(line + "\n");  // 39,990 + 20 > 40,000
  EXPECT_EQ(content(), line + "\n");
  EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(RotatingFileSinkTest, WriteThatReachesTheLimitExactlyIsAppended) {
  put(std::string(39980, 'o'));
  RotatingFileSink sink(path);
  // 39980 + 20 lands exactly on 40000 and is kept; one more byte would make 40001, so the file
  // restarts holding only "x".
  sink.write_text(std::string(20, 'n'));
  EXPECT_EQ(content().size(), 40000u);
  sink.write_text("x");
  EXPECT_EQ(content(), "x");
}

TEST_F(RotatingFileSinkTest, FullFileFromEarlierRunIsDeletedOnOpen) {
  for (std::size_t size : {std::size_t{40000}, std::size_t{65000}}) {
    put(std::string(size, 'o'));
    RotatingFileSink sink(path);
    EXPECT_TRUE(std::filesystem::exists(path));
    // A file exactly at the limit and one past it are both emptied on open, yet the file stays, at
    // size 0.
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << size;
    sink.write_text("first\n");
    EXPECT_EQ(content(), "first\n");
  }
}

TEST_F(RotatingFileSinkTest, SmallerFileFromEarlierRunIsContinued) {
  put("old line\n");
  RotatingFileSink sink(path);
  sink.write_text("new line\n");
  EXPECT_EQ(content(), "old line\nnew line\n");
}

TEST_F(RotatingFileSinkTest, EmptyFileTakesAFirstWriteOfAnySize) {
  RotatingFileSink sink(path);  // also creates the missing parent directory
  const std::string big(50000, 'b');
  // An empty file takes a 50000-byte first write even though it exceeds the limit, so an oversized
  // write is not dropped; the next write restarts the file.
  sink.write_text(big);
  EXPECT_EQ(content(), big);
  sink.write_text("next\n");
  EXPECT_EQ(content(), "next\n");
  EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(RotatingFileSinkTest, RecordsAreWrittenAsFormattedLines) {
  RotatingFileSink sink(path, 100);
  using namespace std::chrono;
  const fw::log::Record record{fw::log::Level::Warn, "mod", "careful",
                               sys_days{year{2026} / 1 / 2} + hours{3}};
  sink.write(record);
  // Each record is its formatted line plus a newline: 41 + 1 = 42 bytes.
  EXPECT_EQ(content(), "[2026-01-02][03:00:00][mod][WARN] careful\n");
  for (int i = 0; i < 5; ++i) sink.write(record);  // 42 bytes each, limit 100
  // Six 42-byte writes go 42, 84, restart at 42, 84, restart at 42, 84, since a third line would
  // make 126 > 100.
  EXPECT_EQ(content().size(), 84u);
}

TEST_F(RotatingFileSinkTest, FileIsTheUsersAloneWhateverTheUmaskAndAnOlderFileIsTightened) {
  const mode_t old_mask = ::umask(022);
  {
    RotatingFileSink sink(path);
    sink.write_text("one\n");
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The file is 0600 despite umask 022, and the directory the sink created is 0700.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // A file an older run left readable by all is continued, but no longer readable.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  {
    RotatingFileSink sink(path);
    sink.write_text("two\n");
  }
  ::umask(old_mask);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // After the reopen the mode is back to 0600, and the content was appended rather than replaced.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(content(), "one\ntwo\n");
}

TEST_F(RotatingFileSinkTest, UnwritablePathIsSwallowed) {
  put("");
  // A regular file where a directory should be: opening fails, writing must not throw.
  RotatingFileSink sink(path / "inside.log");
  EXPECT_NO_THROW(sink.write_text("lost\n"));
  // The regular file at path is untouched and still empty.
  EXPECT_EQ(content(), "");
}

}  // namespace
