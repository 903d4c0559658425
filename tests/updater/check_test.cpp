// Update checks against a loopback HTTPS server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "fw/app.h"
#include "fw/memory/memory_backend.h"
#include "fw/support/base64.h"
#include "fw/updater/component.h"
#include "support/loopback_fixture.h"

namespace fw::updater {
namespace {

using CheckTest = testing::LoopbackTest;

// Answers update for any announced version, showing that the comparator alone decides.
bool accept_any_version(const SemVer&, const RemoteRelease&) {
  return true;
}

TEST_F(CheckTest, Status204IsNoUpdate) {
  // A 204 answer means no update, so check succeeds with an empty optional.
  auto updater = builder({"/status/204"}).build();
  ASSERT_TRUE(updater) << updater.error().message;
  // Two layers: the outer result holds an error, and the inner optional is empty when there is no
  // update.
  auto update = updater->check();
  ASSERT_TRUE(update) << update.error().message;
  EXPECT_FALSE(*update);
}

TEST_F(CheckTest, AGreaterVersionIsAnUpdateWithItsPlatformEntry) {
  server().put("/greater.json", manifest("1.1.0", "https://127.0.0.1/app.tar.gz", "c2lnbmF0dXJl"));
  auto updater = builder({"/greater.json"}, "1.0.0").build();
  ASSERT_TRUE(updater);
  auto update = updater->check();
  ASSERT_TRUE(update) << update.error().message;
  ASSERT_TRUE(*update);
  // version, url and signature come from the manifest and this platform's entry; notes and
  // pub_date come from the defaults of the fixture's manifest helper.
  const Update& u = **update;
  EXPECT_EQ(u.version, "1.1.0");
  EXPECT_EQ(u.current_version, "1.0.0");
  EXPECT_EQ(u.url, "https://127.0.0.1/app.tar.gz");
  EXPECT_EQ(u.signature, "c2lnbmF0dXJl");
  EXPECT_EQ(u.notes, "Corrections");
  EXPECT_EQ(u.pub_date, "2025-03-01T10:00:00Z");
  EXPECT_EQ(u.target, platform_key());
  EXPECT_EQ(u.pubkey.key_id, public_key().key_id);
}

TEST_F(CheckTest, OnlyThisPlatformsEntryNeedsToBeWellFormed) {
  // Picks a key that differs from this platform's, so the broken entries never replace the one
  // being read.
  const std::string other = platform_key() == "linux-x86_64" ? "darwin-x86_64" : "linux-x86_64";
  // The other platform's url is a number and the windows entry is not even an object; check still
  // succeeds because only this platform's entry is parsed.
  Json platforms = {{platform_key(), {{"url", "https://127.0.0.1/app.tar.gz"}, {"signature", "c2ln"}}},
                    {other, {{"url", 12}}},
                    {"windows-x86_64", "broken"}};
  server().put("/others-broken.json", Json{{"version", "1.1.0"}, {"platforms", platforms}}.dump());
  auto update = builder({"/others-broken.json"}).build()->check();
  ASSERT_TRUE(update) << update.error().message;
  ASSERT_TRUE(*update);
  EXPECT_EQ((*update)->url, "https://127.0.0.1/app.tar.gz");

  // Dropping the signature from this platform's entry makes the same manifest fail, and the
  // message names the platform and the missing field.
  platforms[platform_key()] = {{"url", "https://127.0.0.1/app.tar.gz"}};
  server().put("/own-broken.json", Json{{"version", "1.1.0"}, {"platforms", platforms}}.dump());
  auto refused = builder({"/own-broken.json"}).build()->check();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "the manifest's platform \"" + platform_key() + "\" has no string \"signature\"");
}

TEST_F(CheckTest, AVersionNotGreaterIsNoUpdateUnlessTheComparatorSaysSo) {
  server().put("/same.json", manifest("1.0.0", "https://127.0.0.1/app.tar.gz", "c2ln"));
  server().put("/older.json", manifest("0.9.0", "https://127.0.0.1/app.tar.gz", "c2ln"));
  // Equal and older versions both give no update by default; with accept_any_version the same
  // manifests give one.
  for (const char* path : {"/same.json", "/older.json"}) {
    auto by_default = builder({path}, "1.0.0").build()->check();
    ASSERT_TRUE(by_default) << by_default.error().message;
    EXPECT_FALSE(*by_default) << path;

    auto b = builder({path}, "1.0.0");
    b.version_comparator(&accept_any_version);
    auto accepted = b.build()->check();
    ASSERT_TRUE(accepted) << accepted.error().message;
    ASSERT_TRUE(*accepted) << path;
  }
}

TEST_F(CheckTest, TheComparatorSeesTheRunningAndAnnouncedVersions) {
  server().put("/seen.json", manifest("3.0.0", "https://127.0.0.1/app.tar.gz", "c2ln"));
  std::string seen;
  auto b = builder({"/seen.json"}, "2.5.0");
  b.version_comparator([&](const SemVer& running, const RemoteRelease& release) {
    // Records the running version, the announced version and the notes; returning false overrides
    // the greater version, so no update is given.
    seen = running.to_string() + " " + release.version.to_string() + " " + release.notes.value_or("");
    return false;
  });
  auto update = b.build()->check();
  ASSERT_TRUE(update);
  EXPECT_FALSE(*update);
  EXPECT_EQ(seen, "2.5.0 3.0.0 Corrections");
}

TEST_F(CheckTest, MissingPlatformEntryIsAnError) {
  server().put("/other-platform.json",
               manifest("1.1.0", "https://127.0.0.1/app.tar.gz", "c2ln", "darwin-x86_64"));
  auto update = builder({"/other-platform.json"}).build()->check();
  ASSERT_FALSE(update);
  EXPECT_NE(update.error().message.find("no entry for the platform " + platform_key()), std::string::npos)
      << update.error().message;
}

TEST_F(CheckTest, UnusableAnswersAreErrors) {
  server().put("/malformed.json", "{\"version\": \"1.1.0\", ");
  server().put("/http-archive.json", manifest("1.1.0", "http://127.0.0.1/app.tar.gz", "c2ln"));
  // One byte over max_manifest_bytes; the expected message shows the limit is 1048576 bytes.
  server().put("/huge.json", std::string(max_manifest_bytes + 1, ' '));
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/malformed.json", "the manifest is not JSON"},
      {"/status/500", "Check request failed with status: 500"},
      {"/missing.json", "Check request failed with status: 404"},
      {"/http-archive.json", "does not use https"},
      {"/huge.json", "larger than 1048576 bytes"},
  };
  // /missing.json was never put, so it answers 404; /http-archive.json is refused for its http
  // archive URL even though the manifest itself came over https.
  for (const auto& c : cases) {
    auto update = builder({c.path}).build()->check();
    ASSERT_FALSE(update) << c.path;
    EXPECT_NE(update.error().message.find(c.expected), std::string::npos) << update.error().message;
  }
}

TEST_F(CheckTest, EndpointsAreAskedInOrderUntilOneAnswers) {
  server().put("/second.json", manifest("1.1.0", "https://127.0.0.1/app.tar.gz", "c2ln"));
  // The request log accumulates over the fixture, so counts are taken relative to its size before
  // the check.
  const auto before = server().requests().size();
  // 503 fails, /broken.json was never put and fails, and /second.json answers, so /never.json is
  // never asked: three requests.
  auto update = builder({"/status/503", "/broken.json", "/second.json", "/never.json"}).build()->check();
  ASSERT_TRUE(update) << update.error().message;
  ASSERT_TRUE(*update);
  const auto requests = server().requests();
  ASSERT_EQ(requests.size() - before, 3u);
  // Each logged request is the path, a tab and then the Accept header; only the part before the
  // tab is compared.
  EXPECT_EQ(requests[before].substr(0, requests[before].find('\t')), "/status/503");
  EXPECT_EQ(requests[before + 2].substr(0, requests[before + 2].find('\t')), "/second.json");
}

TEST_F(CheckTest, AllEndpointsFailingNamesEachFailure) {
  auto update = builder({"/status/500", "/status/502"}).build()->check();
  ASSERT_FALSE(update);
  // The combined error puts each endpoint's path before its own failure message.
  EXPECT_NE(update.error().message.find("/status/500: Check request failed with status: 500"),
            std::string::npos);
  EXPECT_NE(update.error().message.find("/status/502: Check request failed with status: 502"),
            std::string::npos);
}

TEST_F(CheckTest, RequestCarriesFilledPlaceholdersAndAcceptsJson) {
  const auto before = server().requests().size();
  auto update =
      builder({"/status/204?v={{current_version}}&t={{target}}&a={{arch}}&b={{bundle_type}}"}, "1.0.3")
          .build()
          ->check();
  ASSERT_TRUE(update) << update.error().message;
  const auto requests = server().requests();
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(requests.back(),
            "/status/204?v=1.0.3&t=linux&a=" + std::string(target_arch) + "&b=tarball\tapplication/json");
}

// A server that takes the connection and never answers: quitting the application must
// not wait for the request's time-out.
TEST_F(CheckTest, ACancelledCheckEndsWithoutWaitingForItsTimeOut) {
  // A bare listener: the kernel completes the TCP connection into its backlog, but nothing reads
  // or answers, so the TLS handshake stalls.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed port lets the kernel pick a free one; getsockname reads it back for the URL.
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/u.json";

  UpdaterSettings settings;
  settings.endpoints.push_back(weburl::Url::parse(url).value());
  settings.pubkey = public_key();
  UpdaterBuilder b(std::move(settings), SemVer::parse("1.0.0").value());
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The 60-second timeout is far longer than the 300 ms before the flag is set, so an error of
  // kind cancelled shows that the flag ended the check, not the timeout.
  b.timeout(std::chrono::seconds(60)).cancel_flag(cancel);
  auto updater = b.build();
  ASSERT_TRUE(updater) << updater.error().message;

  std::thread quitting([cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel->store(true);
  });
  auto update = updater->check();
  quitting.join();
  ::close(listener);
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().kind, ErrorKind::cancelled) << update.error().message;
  EXPECT_NE(update.error().message.find("cancelled"), std::string::npos) << update.error().message;
}

TEST_F(CheckTest, ServerNotTrustedIsAnError) {
  // The builder trusts another certificate than the server's.
  const auto other = testing::make_certificate(scratch(), "stranger");
  auto b = builder({"/status/204"});
  // With this CA file the server's certificate does not verify; the handshake failure is reported
  // as an io error that names the request.
  b.extra_ca_file(other.cert);
  auto update = b.build()->check();
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().kind, ErrorKind::io) << update.error().message;
  EXPECT_NE(update.error().message.find("the request to"), std::string::npos) << update.error().message;
}

TEST_F(CheckTest, TheContextsTrustedCertificateReachesTheRequests) {
  const auto stranger = testing::make_certificate(scratch(), "context-stranger");
  const struct {
    const char* name;
    std::optional<TrustedCertificate> trusted;
    bool reaches_server;
  } cases[] = {
      {"the server's certificate", TrustedCertificate{server().ca_file(), {"127.0.0.1"}}, true},
      {"no trusted certificate", std::nullopt, false},
      {"another certificate", TrustedCertificate{stranger.cert, {"127.0.0.1"}}, false},
      {"a missing file", TrustedCertificate{scratch() / "absent.pem", {"127.0.0.1"}}, false},
  };
  for (const auto& c : cases) {
    // A fresh application per case, built on a memory backend with the updater plugin; the updater
    // is then built from the app's handle, so trust comes from context.trusted_certificate and not
    // from the builder.
    Builder app_builder(std::make_unique<memory::MemoryBackend>());
    app_builder.plugin(std::make_unique<UpdaterComponent>());
    AppContext context;
    context.config.identifier = "example.updater.trust";
    context.package.name = "updater-test";
    context.package.version = SemVer::parse("1.0.0").value();
    // The plugin's config gives the endpoint list and the Base64 of the public key text.
    context.config.plugins["updater"] = Json{{"endpoints", Json::array({server().url("/status/204")})},
                                             {"pubkey", base64_encode(keys().public_key_text)}};
    context.trusted_certificate = c.trusted;
    auto app = app_builder.build(std::move(context));
    ASSERT_TRUE(app) << c.name << ": " << app.error().message;
    auto updater = UpdaterBuilder(app->handle()).timeout(std::chrono::seconds(10)).build();
    ASSERT_TRUE(updater) << c.name << ": " << updater.error().message;
    auto update = updater->check();
    // Reaching the server means check succeeds, and its 204 answer means no update.
    EXPECT_EQ(update.has_value(), c.reaches_server) << c.name;
    if (c.reaches_server && update) {
      EXPECT_FALSE(*update) << c.name;
    } else if (!update) {
      EXPECT_EQ(update.error().kind, ErrorKind::io) << c.name << ": " << update.error().message;
      EXPECT_NE(update.error().message.find("the request to"), std::string::npos) << c.name;
    }
  }
}

}  // namespace
}  // namespace fw::updater
