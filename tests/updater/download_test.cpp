// Downloads from a loopback HTTPS server, verified with real minisign signatures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fw/support/base64.h"
#include "support/loopback_fixture.h"

namespace fw::updater {
namespace {

using DownloadTest = testing::LoopbackTest;

std::vector<std::uint8_t> archive_bytes(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) & 0xFF);
  return bytes;
}

// Checks the manifest at `manifest_path` and answers its update.
Update announced(const std::string& manifest_path, const std::string& manifest_text) {
  DownloadTest::server().put(manifest_path, manifest_text);
  auto update = testing::LoopbackTest::builder({manifest_path}).build()->check();
  EXPECT_TRUE(update) << update.error().message;
  if (!update || !*update) {
    ADD_FAILURE() << "no update announced";
    return {};
  }
  return **update;
}

TEST_F(DownloadTest, VerifiedBytesAreReturned) {
  const auto bytes = archive_bytes(300000, 7);
  const auto signature = publish("/good.tar.gz", bytes);
  const auto update = announced("/good.json", manifest("1.1.0", server().url("/good.tar.gz"), signature));
  const auto before = server().requests().size();

  auto downloaded = update.download();
  ASSERT_TRUE(downloaded) << downloaded.error().message;
  EXPECT_EQ(*downloaded, bytes);
  const auto requests = server().requests();
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(requests.back(), "/good.tar.gz\tapplication/octet-stream");
}

TEST_F(DownloadTest, ErrorStatusFailsWithItsCode) {
  const auto update = announced("/gone.json", manifest("1.1.0", server().url("/status/404"), "c2ln"));
  auto downloaded = update.download();
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().message, "Download request failed with status: 404");
}

TEST_F(DownloadTest, BytesThatDoNotMatchTheSignatureAreRefused) {
  const auto signature = publish("/signed.tar.gz", archive_bytes(5000, 1));
  server().put("/swapped.tar.gz", archive_bytes(5000, 2));
  const auto update = announced("/swapped.json", manifest("1.1.0", server().url("/swapped.tar.gz"), signature));
  auto downloaded = update.download();
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().message,
            "the archive of version 1.1.0 failed its signature check: the signature does not match the data");
}

TEST_F(DownloadTest, SignatureOfAnotherKeyIsRefused) {
  const auto stranger = testing::minisign_generate(scratch(), "stranger");
  const auto bytes = archive_bytes(5000, 3);
  server().put("/stranger.tar.gz", bytes);
  const auto signature = testing::sign_bytes_for_manifest(stranger, scratch() / "stranger.tar.gz", bytes);
  const auto update = announced("/stranger.json", manifest("1.1.0", server().url("/stranger.tar.gz"), signature));
  auto downloaded = update.download();
  ASSERT_FALSE(downloaded);
  EXPECT_NE(downloaded.error().message.find("not with the trusted key"), std::string::npos)
      << downloaded.error().message;
}

TEST_F(DownloadTest, SignatureThatIsNotBase64IsRefused) {
  server().put("/plain.tar.gz", archive_bytes(100, 4));
  const auto update = announced("/plain.json", manifest("1.1.0", server().url("/plain.tar.gz"), "not base64!"));
  auto downloaded = update.download();
  ASSERT_FALSE(downloaded);
  EXPECT_NE(downloaded.error().message.find("is not Base64"), std::string::npos) << downloaded.error().message;
}

TEST_F(DownloadTest, RedirectsAreFollowedOverHttpsOnly) {
  const auto bytes = archive_bytes(1000, 5);
  const auto signature = publish("/target.tar.gz", bytes);

  const auto to_https = server().url("/redirect?to=" + server().url("/target.tar.gz"));
  auto followed = announced("/redirect-https.json", manifest("1.1.0", to_https, signature)).download();
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(*followed, bytes);

  const auto to_http = server().url("/redirect?to=http://127.0.0.1:" + std::to_string(server().port()) +
                                    "/target.tar.gz");
  auto refused = announced("/redirect-http.json", manifest("1.1.0", to_http, signature)).download();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("the request to"), std::string::npos) << refused.error().message;
}

}  // namespace
}  // namespace fw::updater
