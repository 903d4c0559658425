// The component's settings, its refusal of page commands, the builder's endpoint rule and the
// endpoint placeholders.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fw/app.h"
#include "fw/memory/memory_backend.h"
#include "fw/support/base64.h"
#include "fw/updater/component.h"
#include "fw/updater/updater.h"

namespace fw::updater {
namespace {

// A well-formed minisign public-key file (key id 0x0807060504030201).
std::string pubkey_setting() {
  // A minisign public key is the two-byte algorithm tag "Ed", an eight-byte key id and a 32-byte
  // Ed25519 key, 42 bytes in all; the key bytes here are all 0x11.
  std::string key_line = "Ed";
  // The id bytes run 1 to 8 in order; key_id_hex shows them last byte first, which is why the
  // expected id reads 0807060504030201.
  for (char c = 1; c <= 8; ++c) key_line += c;
  key_line += std::string(32, '\x11');
  // The setting holds the whole .pub file Base64-encoded, a comment line followed by the Base64
  // key line, so the key bytes are encoded twice.
  return base64_encode("untrusted comment: minisign public key 0807060504030201\n" + base64_encode(key_line) +
                       "\n");
}

// The default key is valid, so each malformed case can change one field and keep the rest
// well-formed.
Json settings_with(Json endpoints, Json pubkey = pubkey_setting()) {
  return Json{{"endpoints", std::move(endpoints)},
              {"pubkey", std::move(pubkey)},
              {"windows", {{"installMode", "quiet"}}}};
}

weburl::Url url(std::string_view text) {
  return weburl::Url::parse(text).value();
}

TEST(UpdaterSettings, ConfiguredFormParses) {
  const auto parsed =
      parse_updater_settings(settings_with({"https://downloads.kestrion.example/updater.json"}));
  ASSERT_TRUE(parsed) << parsed.error().message;
  ASSERT_EQ(parsed->endpoints.size(), 1u);
  EXPECT_EQ(parsed->endpoints[0].href(), "https://downloads.kestrion.example/updater.json");
  EXPECT_EQ(key_id_hex(parsed->pubkey.key_id), "0807060504030201");
}

// Each case breaks one rule: the scheme, the URL syntax, the element or array type, the key's
// Base64 or line count, a missing key, or the top-level type.
TEST(UpdaterSettings, MalformedSettingsAreRefused) {
  const struct {
    const char* name;
    Json settings;
  } cases[] = {
      {"plain http endpoint", settings_with({"http://downloads.kestrion.example/updater.json"})},
      {"endpoint not a URL", settings_with({"no url"})},
      {"endpoint not a string", settings_with({42})},
      {"endpoints not an array", settings_with("https://downloads.kestrion.example/updater.json")},
      {"pubkey not Base64", settings_with({"https://a.example/u.json"}, "???")},
      {"pubkey of one line",
       settings_with({"https://a.example/u.json"}, base64_encode("untrusted comment: x\n"))},
      {"pubkey missing", Json{{"endpoints", {"https://a.example/u.json"}}}},
      {"not an object", Json::array()},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_updater_settings(c.settings)) << c.name;
}

class UpdaterComponentTest : public ::testing::Test {
 protected:
  // Builds an application on the in-memory backend with the component and these settings.
  Result<App> build_app(std::optional<Json> settings, bool with_component = true) {
    Builder builder(std::make_unique<memory::MemoryBackend>());
    // With false the settings still sit in the config, but no component is there to register them.
    if (with_component) builder.plugin(std::make_unique<UpdaterComponent>());
    AppContext context;
    context.config.product_name = "Updater Test";
    context.config.identifier = "example.updater.test";
    context.package.name = "updater-test";
    context.package.version = SemVer::parse("1.4.0").value();
    // The settings go under the plugin key "updater"; nullopt leaves that key out altogether.
    if (settings) context.config.plugins["updater"] = *settings;
    return builder.build(std::move(context));
  }
};

// A bad key is caught while the app itself is built, so the error comes from build_app and no
// UpdaterBuilder is ever made.
TEST_F(UpdaterComponentTest, MalformedPublicKeyStopsTheBuild) {
  auto app = build_app(settings_with({"https://a.example/u.json"}, base64_encode("not a key\n")));
  ASSERT_FALSE(app);
  EXPECT_NE(app.error().message.find("public key"), std::string::npos) << app.error().message;
}

// UpdaterBuilder takes the settings from the app's handle and keeps the configured order, so index
// 1 is the second URL.
TEST_F(UpdaterComponentTest, BuilderTakesTheComponentsSettings) {
  auto app = build_app(settings_with({"https://a.example/u.json", "https://b.example/u.json"}));
  ASSERT_TRUE(app) << app.error().message;
  auto updater = UpdaterBuilder(app->handle()).build();
  ASSERT_TRUE(updater) << updater.error().message;
  ASSERT_EQ(updater->endpoints().size(), 2u);
  EXPECT_EQ(updater->endpoints()[1].href(), "https://b.example/u.json");
}

TEST_F(UpdaterComponentTest, BuilderWithoutSettingsOrComponentFailsToBuild) {
  // Missing settings do not stop the app from building; only UpdaterBuilder::build refuses them.
  auto without_settings = build_app(std::nullopt);
  ASSERT_TRUE(without_settings) << without_settings.error().message;
  auto a = UpdaterBuilder(without_settings->handle()).build();
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message, "the configuration holds no updater settings");
  EXPECT_EQ(a.error().kind, ErrorKind::unavailable);

  auto without_component = build_app(settings_with({"https://a.example/u.json"}), false);
  ASSERT_TRUE(without_component) << without_component.error().message;
  auto b = UpdaterBuilder(without_component->handle()).build();
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message, "the updater component is not registered");
  EXPECT_EQ(b.error().kind, ErrorKind::unavailable);
}

// The component claims each of these names, since handle_command returns true, yet it answers the
// page with a failure before returning; an unknown name is not claimed.
TEST(UpdaterComponent, PageCommandsAreRefused) {
  UpdaterComponent component;
  for (const char* command : {"check", "download", "download_and_install", "install"}) {
    std::optional<std::pair<bool, std::string>> reply;
    // A null WebView and empty arguments are enough, since the reply reaches only the responder
    // lambda.
    InvokeCall call{std::string("plugin:updater|") + command, WebView(nullptr, nullptr), Json::object(),
                    CallerContext{},
                    InvokeResponder([&](bool ok, std::string text) { reply.emplace(ok, text); })};
    EXPECT_TRUE(component.handle_command(command, call)) << command;
    ASSERT_TRUE(reply) << command;
    EXPECT_FALSE(reply->first) << command;
  }
  std::optional<std::pair<bool, std::string>> reply;
  InvokeCall other{"plugin:updater|other", WebView(nullptr, nullptr), Json::object(), CallerContext{},
                   InvokeResponder([&](bool ok, std::string text) { reply.emplace(ok, text); })};
  EXPECT_FALSE(component.handle_command("other", other));
}

// Built straight from parsed settings and a version, without an app. endpoints() replaces the
// configured list and checks the scheme of every URL at once.
TEST(UpdaterBuilderEndpoints, OnlyHttpsIsAccepted) {
  const auto settings = parse_updater_settings(settings_with({"https://a.example/u.json"})).value();
  const SemVer running = SemVer::parse("1.0.0").value();

  // Even a loopback address is refused without https, and the message quotes the URL in its
  // serialized form.
  auto refused = UpdaterBuilder(settings, running).endpoints({url("http://127.0.0.1:8080/updater.json")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "the update endpoint 'http://127.0.0.1:8080/updater.json' does not use https");
  // One plain-HTTP URL in the list refuses the whole list.
  EXPECT_FALSE(
      UpdaterBuilder(settings, running).endpoints({url("https://a.example/"), url("ftp://a.example/")}));

  // After build() the https loopback URL is the only endpoint, so the configured a.example one has
  // been replaced.
  auto accepted = UpdaterBuilder(settings, running).endpoints({url("https://127.0.0.1:8443/alt.json")});
  ASSERT_TRUE(accepted) << accepted.error().message;
  auto updater = accepted->build();
  ASSERT_TRUE(updater);
  ASSERT_EQ(updater->endpoints().size(), 1u);
  EXPECT_EQ(updater->endpoints()[0].href(), "https://127.0.0.1:8443/alt.json");

  // An empty list passes endpoints(), but build() then fails, so emptiness is checked only at
  // build time.
  auto emptied = UpdaterBuilder(settings, running).endpoints({});
  ASSERT_TRUE(emptied);
  EXPECT_FALSE(emptied->build());
}

TEST(EndpointPlaceholders, AreFilledInPathAndQuery) {
  const SemVer running = SemVer::parse("1.2.3-beta.1").value();
  // The architecture depends on the build, so the expected strings are assembled from target_arch.
  const std::string expected_arch(target_arch);
  const struct {
    std::string endpoint;
    std::string expected;
  } cases[] = {
      {"https://d.example/updater.json", "https://d.example/updater.json"},
      {"https://d.example/{{target}}/{{arch}}/{{current_version}}",
       "https://d.example/linux/" + expected_arch + "/1.2.3-beta.1"},
      {"https://d.example/u?v={{current_version}}&t={{target}}&b={{bundle_type}}",
       "https://d.example/u?v=1.2.3-beta.1&t=linux&b=tarball"},
  };
  for (const auto& c : cases) {
    // Through the URL parser, as configured endpoints are.
    EXPECT_EQ(fill_endpoint_placeholders(url(c.endpoint).href(), running), c.expected) << c.endpoint;
  }
  // The platform key joins target and architecture with a hyphen; the loopback fixture uses it as
  // the key in a manifest's platforms object.
  EXPECT_EQ(platform_key(), "linux-" + expected_arch);
}

}  // namespace
}  // namespace fw::updater
