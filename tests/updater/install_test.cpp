// Installation of .tar.gz updates into a temporary "installation".
#include "fw/updater/install.h"

#include <archive.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "safe_extract.h"
#include "support/loopback_fixture.h"
#include "support/minisign_tool.h"
#include "support/shared_helpers.h"
#include "support/tar_builder.h"

namespace fw::updater {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // tar members

// The marker file name as a std::string, so it can be joined to paths and compared with member
// paths. SetUp creates it at the root, and DirectoryWithoutMarkerIsNotReplaced deletes it.
const std::string marker(installation_marker);

// A snapshot of a tree: relative path -> "file:<content>", "dir", "link:<target>".
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  // Walks every entry under root, depth first. Directory symlinks are not followed by default, so
  // a link is recorded once as "link:<target>" and the tree it points to is not listed a second
  // time.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto rel = it->path().lexically_relative(root).string();
    // The symlink check must come first. is_directory follows links, so a link to a directory
    // would otherwise be recorded as "dir".
    if (it->is_symlink()) {
      out[rel] = "link:" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "dir";
    } else {
      // A hard link reads as a second ordinary file with the same content, which is how
      // README.copy is compared in the good-archive test.
      out[rel] = "file:" + read_text(it->path());
    }
  }
  return out;
}

// Builds a small existing installation in a fresh temporary directory: the marker, an executable
// bin/app holding "old", and share/old-only/data. No archive contains that last file, so its
// absence afterwards shows the tree was replaced, not merged into. old_ keeps that tree so each
// failing case can prove nothing changed.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "kestrion";
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "share" / "old-only");
    write_bytes(root_ / marker, {});
    write_bytes(root_ / "bin" / "app", {'o', 'l', 'd'});
    fs::permissions(root_ / "bin" / "app", fs::perms(0755));
    write_bytes(root_ / "share" / "old-only" / "data", {'x'});
    // Taken after every write, so failure tests compare the whole tree, the empty marker included
    // as "file:".
    old_ = snapshot(root_);
  }

  // The installation root plus the program's path relative to it. install_archive requires the
  // archive to hold that path as an executable file.
  InstallTarget target() const { return {root_, "bin/app"}; }

  // Everything next to the installation, besides the installation itself.
  std::vector<std::string> siblings() const {
    std::vector<std::string> names;
    // Lists only the direct parent of root_. Any staging directory, copied archive or moved-aside
    // old tree would show up here, which is why tests require the list to be empty.
    for (const auto& item : fs::directory_iterator(dir_.path())) {
      if (item.path() != root_) names.push_back(item.path().filename().string());
    }
    return names;
  }

  // The baseline archive: the marker, an explicit bin directory, an executable program, a plain
  // file, a relative link inside bin, a link from share up into bin, and a hard link to the
  // README. share and share/doc have no directory members and must be created implicitly. Tests
  // replace entries by index, so index 2 is bin/app.
  static std::vector<TarMember> good_members() {
    return {file_member(marker, ""),
            directory_member("bin"),
            file_member("bin/app", "#!/bin/sh\necho new\n", 0755),
            file_member("share/doc/README", "new readme"),
            symlink_member("bin/app-link", "app"),
            symlink_member("share/top-link", "../bin/app"),
            hardlink_member("share/doc/README.copy", "share/doc/README")};
  }

  // Owns the temporary parent directory of the installation and removes it with the fixture.
  TempDir dir_;
  fs::path root_;
  std::map<std::string, std::string> old_;
};

TEST_F(InstallTest, GoodArchiveReplacesTheInstallation) {
  const auto installed = install_archive(make_tar(good_members()), target());
  ASSERT_TRUE(installed) << installed.error().message;

  // share and share/doc appear as directories though no member names them. The old bin/app content
  // and share/old-only are absent, so the old tree was swapped out rather than overlaid.
  const std::map<std::string, std::string> expected = {
      {marker, "file:"},
      {"bin", "dir"},
      {"bin/app", "file:#!/bin/sh\necho new\n"},
      {"bin/app-link", "link:app"},
      {"share", "dir"},
      {"share/doc", "dir"},
      {"share/doc/README", "file:new readme"},
      {"share/doc/README.copy", "file:new readme"},
      {"share/top-link", "link:../bin/app"},
  };
  EXPECT_EQ(snapshot(root_), expected);
  // Checks that the member's 0755 mode survived unpacking, not just its content.
  EXPECT_EQ(fs::status(root_ / "bin" / "app").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_TRUE(siblings().empty()) << "left next to the installation: " << siblings().front();
}

// Packs with the system tar program instead of the test's tar builder. This exercises member forms
// that builder may not produce, and the installed tree must equal the packed prefix exactly.
TEST_F(InstallTest, ArchiveMadeByTarInstalls) {
  // As a release is packed: tar -C <prefix> -czf <archive> .
  TempDir prefix;
  fs::create_directories(prefix.path() / "bin");
  fs::create_directories(prefix.path() / "share" / "icons");
  write_bytes(prefix.path() / marker, {});
  write_bytes(prefix.path() / "bin" / "app", {'v', '2'});
  fs::permissions(prefix.path() / "bin" / "app", fs::perms(0755));
  write_bytes(prefix.path() / "share" / "icons" / "app.png", {0x89, 'P', 'N', 'G'});
  // Two levels up from share/icons is the prefix root, so this link stays inside the tree.
  fs::create_symlink("../../bin/app", prefix.path() / "share" / "icons" / "app-link");
  const auto archive = dir_.path() / "release.tar.gz";
  const auto run = run_process({"tar", "-C", prefix.path().string(), "-czf", archive.string(), "."});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::vector<std::uint8_t> bytes;
  // read_text returns the bytes as chars; each is cast to uint8_t so a byte like 0x89 keeps its
  // value in the vector.
  for (char c : read_text(archive)) bytes.push_back(static_cast<std::uint8_t>(c));
  // The archive lies in dir_, next to the installation, so it is deleted before installing or the
  // siblings check would count it.
  fs::remove(archive);

  const auto installed = install_archive(bytes, target());
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(snapshot(root_), snapshot(prefix.path()));
  EXPECT_TRUE(siblings().empty());
}

TEST_F(InstallTest, LeadingDotSlashAndSetIdBitsAreHandled) {
  auto members = good_members();
  // Swaps bin/app for a "./"-prefixed path with mode 04755. The test expects the prefix to resolve
  // to bin/app and the set-user-id bit to be dropped.
  members[2] = file_member("./bin/app", "new", 04755);
  ASSERT_TRUE(install_archive(make_tar(members), target()));
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "bin" / "app").c_str(), &st), 0);
  // Masking with 07777 drops the file-type bits but keeps the set-id and sticky bits, so only
  // exactly 0755 passes.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(InstallTest, UnsafeOrIncompleteArchivesLeaveTheOldInstallationIntact) {
  // Appends extra members after the good ones, so each case is a complete valid archive except for
  // the one problem it adds.
  const auto with = [](std::vector<TarMember> extra) {
    auto members = good_members();
    members.insert(members.end(), extra.begin(), extra.end());
    return members;
  };
  // Removes every member whose path equals the given one.
  const auto without = [](std::string_view path) {
    auto members = good_members();
    std::erase_if(members, [&](const TarMember& m) { return m.path == path; });
    return members;
  };
  TarMember device{TarMember::Kind::CharDevice, "bin/null", {}, 0666};
  TarMember fifo{TarMember::Kind::Fifo, "bin/pipe", {}, 0644};
  auto not_executable = without("bin/app");
  // The program is added back at 0644, so the path exists without an execute bit.
  not_executable.push_back(file_member("bin/app", "not executable", 0644));
  // Each case pairs an archive with a substring expected in the error. In the chain case, s/x
  // points to the root and c names s/x/.. through that link, which leaves the tree. The
  // write-through case places a file under a symlinked directory. The hard-link cases use a target
  // with ".." or a target that is itself a symlink.
  const struct {
    const char* name;
    std::vector<std::uint8_t> archive;
    const char* expected;
  } cases[] = {
      {"parent path", make_tar(with({file_member("../evil", "x")})), "with '..'"},
      {"parent inside path", make_tar(with({file_member("share/../../evil", "x")})), "with '..'"},
      {"absolute path", make_tar(with({file_member("/tmp/fw-updater-evil", "x")})), "absolute path"},
      {"link out of the tree", make_tar(with({symlink_member("share/out", "../../outside")})),
       "points outside"},
      {"absolute link", make_tar(with({symlink_member("share/etc", "/etc")})), "absolute path"},
      {"chain of links out of the tree",
       make_tar(with({directory_member("s"), symlink_member("s/x", ".."), symlink_member("c", "s/x/..")})),
       "points outside"},
      {"write through a link", make_tar(with({symlink_member("lnk", "share"), file_member("lnk/f", "x")})),
       "passes through"},
      {"hard link out of the tree", make_tar(with({hardlink_member("share/h", "../kestrion/bin/app")})),
       "with '..'"},
      {"hard link to a link",
       make_tar(
           with({symlink_member("share/doc/up", "../../bin/app"), hardlink_member("up2", "share/doc/up")})),
       "does not point to a regular file"},
      {"device file", make_tar(with({device})), "device, FIFO or socket"},
      {"fifo", make_tar(with({fifo})), "device, FIFO or socket"},
      {"member twice", make_tar(with({file_member("bin/app", "again", 0755)})), "twice"},
      {"no marker", make_tar(without(marker)), "holds no .app-installation"},
      {"no program", make_tar(without("bin/app")), "holds no bin/app"},
      {"program not executable", make_tar(not_executable), "not an executable file"},
      {"not gzip", make_tar(good_members(), false), "not gzip"},
      {"not an archive", std::vector<std::uint8_t>(2000, 0x5A), "not a .tar.gz archive"},
  };
  for (const auto& c : cases) {
    const auto installed = install_archive(c.archive, target());
    ASSERT_FALSE(installed) << c.name;
    EXPECT_NE(installed.error().message.find(c.expected), std::string::npos)
        << c.name << ": " << installed.error().message;
    // Every refusal must leave the old tree as SetUp made it and leave nothing beside it.
    EXPECT_EQ(snapshot(root_), old_) << c.name;
    EXPECT_TRUE(siblings().empty()) << c.name << " left " << siblings().front();
  }
  // The escaping members would have landed at dir_/evil (one level above the root) and at the
  // absolute path; neither may exist.
  EXPECT_FALSE(fs::exists(dir_.path() / "evil"));
  EXPECT_FALSE(fs::exists("/tmp/fw-updater-evil"));
}

TEST_F(InstallTest, ArchivesBeyondTheExpansionLimitsAreRefused) {
  // Pins the defaults: 4 << 30 bytes (4 GiB) of expanded data and 100000 members.
  EXPECT_EQ(max_expanded_bytes, std::uint64_t{4} << 30);
  EXPECT_EQ(max_archive_members, 100'000u);
  auto big = good_members();
  // 300000 identical bytes compress to almost nothing, so a small archive expands past the first
  // case's 200000-byte limit.
  big.push_back(file_member("share/big", std::string(300'000, 'z')));  // a few hundred bytes of gzip
  auto many = good_members();
  // 7 good members plus 40 makes 47, above the second case's limit of 30.
  for (int i = 0; i < 40; ++i) many.push_back(file_member("share/f" + std::to_string(i), "x"));
  // Each case lowers one limit through InstallOptions and leaves the other at its default, with no
  // step callback and no exchange override.
  const struct {
    const char* name;
    std::vector<std::uint8_t> archive;
    InstallOptions options;
    const char* expected;
  } cases[] = {
      {"expanded size", make_tar(big),
       InstallOptions{
           .max_expanded_bytes = 200'000, .max_members = max_archive_members, .at_step = {}, .exchange = {}},
       "expands to more than 200000 bytes"},
      {"member count", make_tar(many),
       InstallOptions{
           .max_expanded_bytes = max_expanded_bytes, .max_members = 30, .at_step = {}, .exchange = {}},
       "holds more than 30 members"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto installed = install_archive(c.archive, target(), c.options);
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().message.find(c.expected), std::string::npos) << installed.error().message;
    EXPECT_EQ(snapshot(root_), old_);
    EXPECT_TRUE(siblings().empty()) << siblings().front();
  }
  // Within the limits the same archives install.
  ASSERT_TRUE(install_archive(make_tar(big), target()));
  // 47 members and about 300 KB expanded are far inside the default limits.
  ASSERT_TRUE(install_archive(make_tar(many), target()));
}

// The real cap, reached: empty members keep the archive small and the unpack quick.
TEST_F(InstallTest, TheMemberCapIsReachedAtOneHundredThousand) {
  // Builds an archive of exactly count members. The marker and the program are the first two, so
  // the loop starts at index 2 and adds share/2 through share/(count-1). For count 100000 the last
  // is share/99999, which is checked below.
  const auto members_up_to = [](std::size_t count) {
    std::vector<TarMember> members = {file_member(marker, ""), file_member("bin/app", "new", 0755)};
    for (std::size_t i = members.size(); i < count; ++i)
      members.push_back(file_member("share/" + std::to_string(i), ""));
    return make_tar(members);
  };
  // One member past the cap must be refused with the old tree intact.
  const auto over = install_archive(members_up_to(max_archive_members + 1), target());
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().message.find("holds more than 100000 members"), std::string::npos)
      << over.error().message;
  EXPECT_EQ(snapshot(root_), old_);
  EXPECT_TRUE(siblings().empty());

  // Exactly at the cap, the archive installs.
  ASSERT_TRUE(install_archive(members_up_to(max_archive_members), target()));
  EXPECT_EQ(read_text(root_ / "bin" / "app"), "new");
  EXPECT_TRUE(fs::exists(root_ / "share" / std::to_string(max_archive_members - 1)));
  EXPECT_TRUE(siblings().empty());
}

// Alone, without the kernel's resolution behind it: counted from the link's own directory.
TEST(LinkTargetRule, DotDotMayNotClimbAboveTheTree) {
  // Resolution is purely lexical, counted from the link's directory. For "d/a" -> "x/../../y" the
  // depth goes d=1, x=2, then 1, then 0, and y makes 1, so it stays inside. One more ".." reaches
  // -1 and is refused. Absolute and empty targets are refused.
  const struct {
    const char* link;
    const char* target;
    bool allowed;
  } cases[] = {
      {"a", "../x", false},       {"d/a", "../x", true},       {"d/a", "../../x", false},
      {"d/e/a", "../../x", true}, {"d/a", "x/../../y", true},  {"d/a", "x/../../../y", false},
      {"a", "./x", true},         {"a", "/etc/passwd", false}, {"a", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " -> " + c.target);
    // An allowed target is one for which check_link_target returns a value.
    EXPECT_EQ(detail::check_link_target(c.link, c.target).has_value(), c.allowed);
  }
}

TEST_F(InstallTest, AFileSystemWithoutAnExchangeOfNamesIsRefused) {
  // Three errno values a failed name exchange may report; each must give the same refusal.
  for (const int err : {EINVAL, ENOSYS, ENOTSUP}) {
    SCOPED_TRACE(err);
    int calls = 0;
    InstallOptions options;
    // Stands in for the call that swaps two directory names. It fails every time with err and
    // counts how often it was called.
    options.exchange = [&calls, err](int, const char*, int, const char*) {
      ++calls;
      errno = err;
      return -1;
    };
    const auto installed = install_archive(make_tar(good_members()), target(), options);
    ASSERT_FALSE(installed);
    // Exactly one attempt: no retry and no fallback to separate renames.
    EXPECT_EQ(calls, 1);
    EXPECT_NE(installed.error().message.find("cannot exchange two directories in one step"),
              std::string::npos)
        << installed.error().message;
    // No second rename was tried: the old installation never left its place.
    EXPECT_EQ(snapshot(root_), old_);
    EXPECT_TRUE(siblings().empty()) << siblings().front();
  }
}

TEST_F(InstallTest, StepsComeInTheirOrder) {
  std::vector<InstallStep> steps;
  InstallOptions options;
  // Records a step only when it differs from the last one, so repeated reports of the same step
  // collapse and the check sees the sequence of distinct steps.
  options.at_step = [&steps](InstallStep step) {
    if (steps.empty() || steps.back() != step) steps.push_back(step);
  };
  ASSERT_TRUE(install_archive(make_tar(good_members()), target(), options));
  // Unpacking, then syncing to disk, then the swap, then cleanup; the swap never comes before the
  // sync.
  EXPECT_EQ(steps, (std::vector<InstallStep>{InstallStep::Unpack, InstallStep::Sync, InstallStep::Swap,
                                             InstallStep::CleanUp}));
}

TEST_F(InstallTest, LeftoversNextToTheInstallationAreRemovedAtStart) {
  // Two staging leftovers named ".<root name>.update-" plus a suffix, one holding files. Next to
  // them are two look-alikes: one for another installation name and one without the leading dot.
  fs::create_directories(dir_.path() / ".kestrion.update-a1b2c3" / "tree" / "bin");
  write_bytes(dir_.path() / ".kestrion.update-a1b2c3" / "archive.tar.gz", {1});
  fs::create_directories(dir_.path() / ".kestrion.update-zzzzzz");
  fs::create_directories(dir_.path() / ".other.update-keepme");  // another installation's
  write_bytes(dir_.path() / "kestrion.update-notours", {2});
  remove_leftover_staging(root_);
  auto left = siblings();
  std::sort(left.begin(), left.end());
  // Only the look-alikes survive, so removal matches the exact dotted prefix built from this
  // root's name.
  EXPECT_EQ(left, (std::vector<std::string>{".other.update-keepme", "kestrion.update-notours"}));
  EXPECT_EQ(snapshot(root_), old_);
}

TEST(ArchiveErrorText, SaysWhatFailedWhenLibarchiveGivesNoText) {
  // With no archive handle at all, the fallback text is returned.
  EXPECT_EQ(detail::archive_error_text(nullptr, "its data is cut short"), "its data is cut short");
  archive* fresh = archive_read_new();  // no error yet: libarchive's text is null
  ASSERT_NE(fresh, nullptr);
  // A fresh handle has no error text of its own, so the fallback is used here too.
  EXPECT_EQ(detail::archive_error_text(fresh, "unreadable header"), "unreadable header");
  archive_read_free(fresh);
}

TEST_F(InstallTest, DirectoryWithoutMarkerIsNotReplaced) {
  // Without the marker, the directory no longer counts as an installation.
  fs::remove(root_ / marker);
  const auto snapshot_before = snapshot(root_);
  const auto installed = install_archive(make_tar(good_members()), target());
  ASSERT_FALSE(installed);
  // The error kind must be refused, not some other failure.
  EXPECT_EQ(installed.error().kind, ErrorKind::refused) << installed.error().message;
  EXPECT_NE(installed.error().message.find("not an installation the updater may replace"), std::string::npos);
  // Compared against a snapshot taken after the marker was removed, since old_ still contains it.
  EXPECT_EQ(snapshot(root_), snapshot_before);
}

TEST_F(InstallTest, LeftoverOfAnInterruptedInstallationIsRemoved) {
  // A half-written staging directory, as an interrupted run would leave it; a successful install
  // must remove it too.
  const auto leftover = dir_.path() / ".kestrion.update-abc123";
  fs::create_directories(leftover / "bin");
  write_bytes(leftover / "bin" / "half", {'h'});
  ASSERT_TRUE(install_archive(make_tar(good_members()), target()));
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(siblings().empty());
}

TEST_F(InstallTest, ReadOnlyDirectoriesOfTheArchiveStayRemovable) {
  auto members = good_members();
  // A 0555 directory's entries cannot normally be deleted. The second install checks that the tree
  // this produces can still be removed by a later update.
  members.push_back(directory_member("share/locked", 0555));
  members.push_back(file_member("share/locked/f", "x"));
  ASSERT_TRUE(install_archive(make_tar(members), target()));
  // A second update must be able to remove the first one.
  const auto again = install_archive(make_tar(good_members()), target());
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_FALSE(fs::exists(root_ / "share" / "locked"));
  EXPECT_TRUE(siblings().empty());
}

using DownloadAndInstallTest = LoopbackTest;

TEST_F(DownloadAndInstallTest, CheckedDownloadedUpdateInstalls) {
  TempDir dir;
  const auto root = dir.path() / "app";
  fs::create_directories(root / "bin");
  write_bytes(root / marker, {});
  write_bytes(root / "bin" / "old", {'o'});

  const auto archive = make_tar({file_member(marker, ""), file_member("bin/app", "v2", 0755)});
  // The signature returned by publish goes into the manifest with the archive's URL, so check and
  // download run against the loopback server.
  const auto signature = publish("/app-2.0.0.tar.gz", archive);
  server().put("/install.json", manifest("2.0.0", server().url("/app-2.0.0.tar.gz"), signature));
  auto b = builder({"/install.json"});
  // The installation root decides where the download is staged.
  b.installation_root(root);
  auto update = b.build()->check();
  // Both levels must hold: check succeeded and it found an update.
  ASSERT_TRUE(update && *update);
  auto staged = (*update)->download();
  ASSERT_TRUE(staged) << staged.error().message;
  // The download is staged in the installation's parent directory, beside the installation.
  EXPECT_EQ(staged->directory().parent_path(), dir.path());

  const auto installed = install(**update, *staged);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(read_text(root / "bin" / "app"), "v2");
  EXPECT_FALSE(fs::exists(root / "bin" / "old"));
  // The archive's staging directory served for the unpacking and is gone with the old tree.
  EXPECT_FALSE(fs::exists(staged->directory()));
  // Only "app" remains in the parent directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace fw::updater
