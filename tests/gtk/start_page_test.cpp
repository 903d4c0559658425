// The start page in the engine, served by the asset protocol under its policy: the two
// screens and the retry button through the hooks the probe calls, entering the hosted
// application, reduced motion.
#include "build_settings.h"
#include "page_harness.h"
#include "test_support/loopback_server.h"

namespace fw::gtk::testing {
namespace {

class StartPageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    if (IsSkipped()) return;
    serve_start_page();
  }
  static PageOptions start(const std::string& target) {
    PageOptions o;
    o.url = "app://localhost/index.html";
    // What the shell's first initialisation script does, when it has a target.
    if (!target.empty()) o.scripts.push_back("window.__KESTRION_TARGET__ = " + Json(target).dump() + ";");
    return o;
  }
  // The first navigation that __kestrionEnter() asks for.
  std::string enter(const std::string& target) {
    std::string first;
    with_page(start(target), [&] {
      take_navigations();
      exec("window.__kestrionEnter();");
      wait_for([&] {
        auto seen = take_navigations();
        if (!seen.empty() && first.empty()) first = seen.front();
        return !first.empty();
      });
    });
    return first;
  }
};

constexpr const char* SCREENS =
    "[document.getElementById('loading').hidden, "
    "getComputedStyle(document.getElementById('loading')).display,"
    " document.getElementById('offline').hidden, "
    "getComputedStyle(document.getElementById('offline')).display,"
    " document.getElementById('retry').disabled, document.getElementById('retry').textContent]";

struct ScreenStep {
  const char* what;
  const char* action;  // "click" for a pointer click on the retry button, else a script
  Json expected;
};

TEST_F(StartPageTest, ScreensFollowTheProbesVerdictsAndTheRetryButton) {
  const Json loading = Json::array({false, "flex", true, "none", false, "Réessayer"});
  const Json offline = Json::array({true, "none", false, "block", false, "Réessayer"});
  const Json retrying = Json::array({false, "flex", true, "none", true, "Nouvel essai…"});
  const ScreenStep steps[] = {
      {"at load: the loading screen", "", loading},
      {"a failed cycle: the offline screen", "window.__kestrionOffline && window.__kestrionOffline();",
       offline},
      {"another failed cycle changes nothing", "window.__kestrionOffline && window.__kestrionOffline();",
       offline},
      {"a click on retry: loading, button disabled", "click", retrying},
      {"a second click on the disabled button does nothing", "click", retrying},
      {"the next failed cycle gives the button back",
       "window.__kestrionOffline && window.__kestrionOffline();", offline},
      {"and a third", "window.__kestrionOffline();", offline},
  };
  with_page(start(""), [&] {
    for (const auto& step : steps) {
      if (std::string(step.action) == "click") {
        click("#retry");
      } else if (*step.action != '\0') {
        exec(step.action);
      }
      EXPECT_EQ(query(SCREENS), step.expected) << step.what;
    }
    // Retrying starts nothing by itself: no navigation, no command.
    EXPECT_EQ(take_invokes().size(), 0u);
    EXPECT_EQ(take_navigations(), std::vector<std::string>{"app://localhost/index.html"});
    // The hidden attribute wins over the loading screen's own flex display.
    EXPECT_EQ(query("getComputedStyle(document.getElementById('loading')).display"), "none");
    exec("document.getElementById('loading').hidden = false;");
    EXPECT_EQ(query("getComputedStyle(document.getElementById('loading')).display"), "flex");
    // The loading text shimmers, unless the system asks for reduced motion.
    const char* const text =
        "(function () { var s = getComputedStyle(document.querySelector('.loading-text'));"
        " return [s.animationName, s.webkitTextFillColor]; })()";
    EXPECT_EQ(query(text), Json::array({"shimmer", "rgba(0, 0, 0, 0)"}));
    // The engine applies the changed preference to styles at the next load.
    set_reduced_motion(true);
    reload({});
    EXPECT_EQ(query(text), Json::array({"none", "rgb(255, 255, 255)"}));
    set_reduced_motion(false);
    reload({});
    EXPECT_EQ(query(text), Json::array({"shimmer", "rgba(0, 0, 0, 0)"}));
  });
}

// The navigation is asked for and refused here: nothing leaves the machine.
TEST_F(StartPageTest, WithoutATargetEnteringLeadsToTheProductionOrigin) {
  EXPECT_EQ(enter(""), std::string(kestrion::settings::PRODUCTION_URL) + "/");
}

TEST_F(StartPageTest, EnteringReplacesThePageWithTheTargetSoHistoryHoldsNoStartPage) {
  kestrion::test_support::LoopbackServer hosted(kestrion::test_support::LoopbackServer::Protocol::Http);
  ASSERT_TRUE(hosted.up());
  hosted.reply(hosted.ANY_PATH, 200, "text/html; charset=utf-8",
               "<!doctype html><title>hosted</title><p>hosted</p>");
  PageOptions options = start(hosted.url("/"));
  options.allowed_origins.push_back(hosted.url("/"));
  with_page(options, [&] {
    take_navigations();
    exec("window.__kestrionEnter();");
    ASSERT_TRUE(wait_for([&] { return finished_loads() >= 2; }, 10000));
    // The injected target, not the production origin.
    const auto navigations = take_navigations();
    ASSERT_FALSE(navigations.empty());
    EXPECT_EQ(navigations.front(), hosted.url("/"));
    EXPECT_EQ(view->url(), hosted.url("/"));
    EXPECT_EQ(query("[history.length, document.title]"), Json::array({1, "hosted"}));
  });
}

}  // namespace
}  // namespace fw::gtk::testing
