// A suite-wide loopback HTTPS server and minisign key pair, and updaters pointed at it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fw/support/json.h"
#include "fw/updater/updater.h"
#include "minisign_tool.h"
#include "shared_helpers.h"

namespace fw::updater::testing {

class LoopbackTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    shared_ = new Shared();
    shared_->keys = minisign_generate(shared_->dir.path(), "release");
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server().up()); }

  static LoopbackServer& server() { return shared_->server; }
  static const MinisignKeys& keys() { return shared_->keys; }
  static const std::filesystem::path& scratch() { return shared_->dir.path(); }

  static MinisignPublicKey public_key() {
    auto key = parse_public_key_file(keys().public_key_text);
    EXPECT_TRUE(key) << key.error().message;
    return key.value_or(MinisignPublicKey{});
  }

  // A builder for the running version, asking the given endpoints of the loopback server,
  // trusting its certificate.
  static UpdaterBuilder builder(const std::vector<std::string>& paths, std::string_view running = "1.0.0") {
    UpdaterSettings settings;
    for (const auto& path : paths)
      settings.endpoints.push_back(weburl::Url::parse(server().url(path)).value());
    settings.pubkey = public_key();
    UpdaterBuilder b(std::move(settings), SemVer::parse(running).value());
    b.extra_ca_file(server().ca_file()).timeout(std::chrono::seconds(10));
    return b;
  }

  // A manifest announcing `version` for this platform with the given archive address.
  static std::string manifest(std::string_view version, const std::string& archive_url,
                              const std::string& signature, std::string platform = platform_key()) {
    Json platforms = Json::object();
    platforms[platform] = {{"url", archive_url}, {"signature", signature}};
    return Json{{"version", version},
                {"notes", "Corrections"},
                {"pub_date", "2025-03-01T10:00:00Z"},
                {"platforms", platforms}}
        .dump();
  }

  // Puts bytes on the server at `path` and answers the manifest's signature of them.
  static std::string publish(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    server().put(path, bytes);
    static int count = 0;
    return sign_bytes_for_manifest(keys(), scratch() / ("signed-" + std::to_string(++count)), bytes);
  }

 private:
  struct Shared {
    TempDir dir;
    LoopbackServer server;
    MinisignKeys keys;
  };
  static inline Shared* shared_ = nullptr;
};

}  // namespace fw::updater::testing
