// Downloads from a loopback HTTPS server into a staging directory, verified with real
// minisign signatures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fw/support/base64.h"
#include "support/loopback_fixture.h"
#include "support/shared_helpers.h"
#include "support/tar_builder.h"

namespace fw::updater {
namespace {

namespace fs = std::filesystem;

class DownloadTest : public testing::LoopbackTest {
 protected:
  void SetUp() override {
    LoopbackTest::SetUp();
    // Only root_ is created, so anything else that shows up in dir_ was left there by a download.
    fs::create_directories(root_);
  }

  // Checks the manifest at `manifest_path` and answers its update, staged next to root_.
  Update announced(const std::string& manifest_path, const std::string& manifest_text) {
    // Each call replaces the manifest at the path and builds a fresh updater with root_ as its
    // installation root, so staging lands in dir_.
    server().put(manifest_path, manifest_text);
    auto b = builder({manifest_path});
    b.installation_root(root_);
    auto update = b.build()->check();
    EXPECT_TRUE(update) << update.error().message;
    if (!update || !*update) {
      ADD_FAILURE() << "no update announced";
      // A default Update lets the caller go on; ADD_FAILURE has already marked the test as failed.
      return {};
    }
    return **update;
  }

  // What lies next to the installation, besides the installation itself.
  std::vector<std::string> staging_left() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir_.path())) {
      if (item.path() != root_) names.push_back(item.path().filename().string());
    }
    return names;
  }

  testing::TempDir dir_;
  // dir_ is declared first, so the directory exists when this initialiser reads its path.
  fs::path root_ = dir_.path() / "app";
};

std::vector<std::uint8_t> archive_bytes(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  // Byte i is (i*31 + seed) mod 256, so seeds give different archives of the same size; seed 7
  // starts 7, 38, 69.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) & 0xFF);
  return bytes;
}

std::vector<std::uint8_t> file_bytes(const fs::path& file) {
  // Copies the file's text into bytes so it can be compared with archive_bytes.
  const auto text = testing::read_text(file);
  return {text.begin(), text.end()};
}

TEST_F(DownloadTest, VerifiedArchiveIsStagedNextToTheInstallationAskingForIdentity) {
  const auto bytes = archive_bytes(300000, 7);
  // publish answers the signature that goes into the manifest for this archive path.
  const auto signature = publish("/good.tar.gz", bytes);
  const auto update = announced("/good.json", manifest("1.1.0", server().url("/good.tar.gz"), signature));
  const auto before = server().requests().size();

  fs::path staging;
  {
    auto staged = update.download();
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(staged->size(), bytes.size());
    EXPECT_EQ(file_bytes(staged->file()), bytes);
    staging = staged->directory();
    EXPECT_EQ(staging.parent_path(), dir_.path());
    // Staging sits beside the installation, named from the root's name with a leading dot and an
    // .update- suffix.
    EXPECT_TRUE(staging.filename().string().starts_with(".app.update-")) << staging;
    const auto requests = server().requests_with_encoding();
    ASSERT_EQ(requests.size(), before + 1);
    // requests_with_encoding also logs Accept-Encoding; identity asks the server not to compress
    // the archive.
    EXPECT_EQ(requests.back(), "/good.tar.gz\tapplication/octet-stream\tidentity");
  }
  // The staged archive goes with its object.
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_TRUE(staging_left().empty());
}

TEST_F(DownloadTest, ArchiveLabelledGzipIsVerifiedAsReceived) {
  // A real .tar.gz that a server labels "Content-Encoding: gzip": decoding it on the way
  // would hand over the tar inside, which fails the signature.
  const auto bytes = testing::make_tar({testing::file_member(".app-installation", ""),
                                        testing::file_member("bin/app", std::string(20000, 'x'), 0755)});
  const auto signature = publish("/labelled.tar.gz", bytes);
  const auto update = announced("/labelled.json",
                                manifest("1.1.0", server().url("/labelled-gzip/labelled.tar.gz"), signature));
  auto staged = update.download();
  ASSERT_TRUE(staged) << staged.error().message;
  EXPECT_EQ(file_bytes(staged->file()), bytes);
}

TEST_F(DownloadTest, LegacySignatureOfTheWholeFileVerifies) {
  const auto bytes = archive_bytes(70000, 9);
  server().put("/legacy.tar.gz", bytes);
  const auto file = scratch() / "legacy.tar.gz";
  testing::write_bytes(file, bytes);
  // legacy=true asks for the legacy form, a signature over the whole file.
  const auto signature =
      base64_encode(std::string_view(testing::minisign_sign(keys(), file, /*legacy=*/true)));
  const auto update = announced("/legacy.json", manifest("1.1.0", server().url("/legacy.tar.gz"), signature));
  auto staged = update.download();
  ASSERT_TRUE(staged) << staged.error().message;
  EXPECT_EQ(file_bytes(staged->file()), bytes);
}

TEST_F(DownloadTest, FailedDownloadsLeaveNothingOnDisk) {
  // One signature serves both cases: the 404 yields no data, and swapped.tar.gz has the same size
  // but other bytes (seed 2), so verification fails.
  const auto signature = publish("/signed.tar.gz", archive_bytes(5000, 1));
  server().put("/swapped.tar.gz", archive_bytes(5000, 2));
  const struct {
    const char* name;
    std::string path;
    std::string expected;
  } cases[] = {
      {"error status", "/status/404", "Download request failed with status: 404"},
      {"other bytes", "/swapped.tar.gz",
       "the archive of version 1.1.0 failed its signature check: the signature does not match the data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto update = announced("/failing.json", manifest("1.1.0", server().url(c.path), signature));
    auto staged = update.download();
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().message, c.expected);
    // The text after << is evaluated only when the expectation fails, so front() is never called
    // on an empty vector.
    EXPECT_TRUE(staging_left().empty()) << staging_left().front();
  }
}

// A server that trickles (about 50 bytes a second, under the limit of 1 KiB a second) fails
// the download once the limit's time has passed, instead of holding it for the archive's
// whole time bound.
TEST_F(DownloadTest, ADownloadBelowTheLowSpeedLimitFails) {
  const RequestSettings defaults;
  // Pins the defaults named in the comment above; the test then lowers the time to one second.
  EXPECT_EQ(defaults.low_speed_bytes, 1024u);
  EXPECT_EQ(defaults.low_speed_time, std::chrono::seconds(30));

  const auto signature = publish("/slow.tar.gz", archive_bytes(3000, 3));
  server().put("/slow.json", manifest("1.1.0", server().url("/trickle/slow.tar.gz"), signature));
  auto b = builder({"/slow.json"});
  // 1024 bytes a second over one second against a trickle of about 50, so the low-speed limit ends
  // the download well inside the 30-second bound checked below.
  b.installation_root(root_).low_speed_limit(1024, std::chrono::seconds(1));
  auto update = b.build()->check();
  ASSERT_TRUE(update && *update);
  const auto start = std::chrono::steady_clock::now();
  auto staged = (*update)->download();
  ASSERT_FALSE(staged);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(staged.error().kind, ErrorKind::io);
  EXPECT_NE(staged.error().message.find("too slow"), std::string::npos) << staged.error().message;
  EXPECT_TRUE(staging_left().empty()) << staging_left().front();
}

TEST_F(DownloadTest, UnusableSignaturesAreRefusedBeforeAnyRequest) {
  const auto stranger = testing::minisign_generate(scratch(), "stranger");
  const auto bytes = archive_bytes(5000, 3);
  server().put("/stranger.tar.gz", bytes);
  const auto foreign = testing::sign_bytes_for_manifest(stranger, scratch() / "stranger.tar.gz", bytes);
  const struct {
    const char* name;
    std::string signature;
    std::string expected;
  } cases[] = {
      {"another key", foreign, "not with the trusted key"},
      {"not Base64", "not base64!", "is not Base64"},
      {"not a signature file", base64_encode(std::string_view("untrusted comment: x\n")), "4 lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto update =
        announced("/stranger.json", manifest("1.1.0", server().url("/stranger.tar.gz"), c.signature));
    const auto before = server().requests().size();
    auto staged = update.download();
    ASSERT_FALSE(staged);
    EXPECT_NE(staged.error().message.find(c.expected), std::string::npos) << staged.error().message;
    // The signature is decoded and its key checked before the archive is asked for, so the request
    // count does not change.
    EXPECT_EQ(server().requests().size(), before) << "the archive was asked for";
    EXPECT_TRUE(staging_left().empty());
  }
}

TEST_F(DownloadTest, RedirectsAreFollowedOverHttpsOnly) {
  const auto bytes = archive_bytes(1000, 5);
  const auto signature = publish("/target.tar.gz", bytes);

  const auto to_https = server().url("/redirect?to=" + server().url("/target.tar.gz"));
  auto followed = announced("/redirect-https.json", manifest("1.1.0", to_https, signature)).download();
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(file_bytes(followed->file()), bytes);

  const auto to_http =
      server().url("/redirect?to=http://127.0.0.1:" + std::to_string(server().port()) + "/target.tar.gz");
  auto refused = announced("/redirect-http.json", manifest("1.1.0", to_http, signature)).download();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::io) << refused.error().message;
  EXPECT_NE(refused.error().message.find("the request to"), std::string::npos) << refused.error().message;
}

}  // namespace
}  // namespace fw::updater
