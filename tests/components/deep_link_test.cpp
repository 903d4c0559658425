/*
 * Tests the deep-link component in three steps: reading its schemes from plugin settings, picking
 * links out of command-line arguments, and running the component on the in-memory backend.
 * start_with_arguments builds an application whose argument source is a fixed list and whose setup
 * step listens for the new-URL event. Each test can then see which payloads the launch produced
 * and what the component answers through the invoke bridge.
 */
#include "fw/components/deep_link.h"

#include <gtest/gtest.h>

#include "component_harness.h"
#include "fw/support/json.h"

namespace fw {
namespace {

TEST(DeepLinkSettings, SchemesAreReadInLowerCase) {
  struct Case {
    const char* settings;  // nullptr: no entry
    std::vector<std::string> schemes;
  };
  // Missing settings, an empty object and a desktop entry without schemes all give an empty list;
  // names are lowered, so an upper-case scheme is read in lower case.
  const Case cases[] = {
      {nullptr, {}},
      {R"({"desktop":{"schemes":["kestrion"]}})", {"kestrion"}},
      {R"({"desktop":{"schemes":["Kestrion","other"]}})", {"kestrion", "other"}},
      {R"({})", {}},
      {R"({"desktop":{}})", {}},
  };
  for (const auto& c : cases) {
    Json parsed = c.settings ? Json::parse(c.settings) : Json();
    auto schemes = deep_link::schemes_from_settings(c.settings ? &parsed : nullptr);
    ASSERT_TRUE(schemes) << (c.settings ? c.settings : "none");
    EXPECT_EQ(*schemes, c.schemes) << (c.settings ? c.settings : "none");
  }
  // Each is a wrong shape: a top level that is not an object, desktop not an object, schemes not
  // an array, a non-string entry, an empty name.
  for (const char* bad : {R"([])", R"({"desktop":[]})", R"({"desktop":{"schemes":"kestrion"}})",
                          R"({"desktop":{"schemes":[1]}})", R"({"desktop":{"schemes":[""]}})"}) {
    Json parsed = Json::parse(bad);
    EXPECT_FALSE(deep_link::schemes_from_settings(&parsed)) << bad;
  }
}

TEST(DeepLinkArguments, OnlyUrlsOfAConfiguredSchemeAreKeptInOrder) {
  const std::vector<std::string> args{"/usr/bin/kestrion-desktop",
                                      "kestrion://auth?code=C&state=S",
                                      "https://example.org/",
                                      "plain words",
                                      "relative/path",
                                      "KESTRION://second",
                                      "kestrionx://no",
                                      "kestrion:opaque"};
  // The scheme must match whole in any case: a longer scheme that starts with it is left out, the
  // upper-case link comes back lowered, the opaque form without "//" counts, and other words are
  // dropped.
  EXPECT_EQ(
      deep_link::links_among(args, {"kestrion"}),
      (std::vector<std::string>{"kestrion://auth?code=C&state=S", "kestrion://second", "kestrion:opaque"}));
  EXPECT_TRUE(deep_link::links_among(args, {}).empty());
}

struct Started {
  component_tests::MemoryApp app;
  // Filled by the listener of the new-URL event, one payload string per event.
  std::vector<std::string> payloads;
};

// The setup step registers the listener, as the shell does once the loop is ready.
std::unique_ptr<Started> start_with_arguments(std::vector<std::string> args) {
  auto started = std::make_unique<Started>();
  AppContext ctx = component_tests::basic_context();
  ctx.config.plugins["deep-link"] = Json::parse(R"({"desktop":{"schemes":["kestrion"]}})");
  component_tests::grant(ctx, "plugin:deep-link|get_current");
  component_tests::grant(ctx, "plugin:deep-link|register");
  // The listener writes into the heap object through raw; the unique_ptr keeps that address valid
  // after start_with_arguments returns.
  auto* raw = started.get();
  started->app = component_tests::start_app(
      [&](Builder& b) {
        // The provider holds its own copy of args, so the list outlives this call.
        b.plugin(std::make_unique<deep_link::DeepLink>([args] { return args; }));
        b.setup([raw](App& app) {
          app.handle().listen(std::string(deep_link::NEW_URL_EVENT),
                              [raw](const Event& e) { raw->payloads.push_back(e.payload); });
          return Status{};
        });
      },
      std::move(ctx));
  // Runs the queued work, so the launch event has been delivered before the test looks at
  // payloads.
  started->app.backend().run_until_idle();
  return started;
}

TEST(DeepLinkComponent, LinksOfTheFirstLaunchArriveAsOneEventWithAJsonArray) {
  auto s = start_with_arguments({"/usr/bin/kestrion-desktop", "kestrion://auth?code=C&state=S",
                                 "https://x.example/", "kestrion://two"});
  ASSERT_TRUE(s->app);
  // Two links in one launch give a single event, not one per link.
  ASSERT_EQ(s->payloads.size(), 1u);
  auto payload = parse_json_strict(s->payloads[0]);
  ASSERT_TRUE(payload) << s->payloads[0];
  EXPECT_EQ(*payload, Json::parse(R"(["kestrion://auth?code=C&state=S","kestrion://two"])"));
  auto* component = s->app.handle().component<deep_link::DeepLink>();
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->current(),
            (std::vector<std::string>{"kestrion://auth?code=C&state=S", "kestrion://two"}));
}

TEST(DeepLinkComponent, NoLinkNoEvent) {
  auto s = start_with_arguments({"/usr/bin/kestrion-desktop", "https://x.example/"});
  ASSERT_TRUE(s->app);
  EXPECT_TRUE(s->payloads.empty());
  EXPECT_TRUE(s->app.handle().component<deep_link::DeepLink>()->current().empty());
}

TEST(DeepLinkComponent, GetCurrentAnswersAndRegistrationIsRefused) {
  auto s = start_with_arguments({"prog", "kestrion://auth?x=1"});
  auto* view = component_tests::open_main_view(s->app);
  ASSERT_NE(view, nullptr);
  auto current = view->invoke("plugin:deep-link|get_current");
  ASSERT_TRUE(current);
  EXPECT_TRUE(current->first) << current->second;
  EXPECT_EQ(Json::parse(current->second), Json::parse(R"(["kestrion://auth?x=1"])"));
  auto reg = view->invoke("plugin:deep-link|register", R"({"protocol":"kestrion"})");
  ASSERT_TRUE(reg);
  // register is refused although ctx grants it.
  EXPECT_FALSE(reg->first);
}

TEST(DeepLinkComponent, MalformedSettingsStopTheBuild) {
  AppContext ctx = component_tests::basic_context();
  ctx.config.plugins["deep-link"] = Json::parse(R"({"desktop":{"schemes":"kestrion"}})");
  Builder builder(std::make_unique<memory::MemoryBackend>());
  builder.plugin(make_deep_link());
  // Schemes given as a string instead of an array make build fail.
  EXPECT_FALSE(builder.build(std::move(ctx)));
}

}  // namespace
}  // namespace fw
