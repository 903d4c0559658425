/*
 * Checks how the navigation layer handles each URL a content web view asks to load, open in a new
 * window or download. The tests drive navigation_policy, new_window_policy, allow_download,
 * open_in_browser, LaunchGate and GesturelessOpens against a TestShell, with either a FakeBrowser
 * or a NoBrowser, and capture the log. Shared URL lists sort addresses into in-place, external,
 * blocked and sign-in groups. Each test then checks the verdict, what reached the browser, the
 * external_open flag, any pending sign-in record and the exact log lines. Later tests pin the
 * gesture rules: a gestureless or redirect launch is checked against the committed page and a
 * per-window limit, with one warning for each burst of refusals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "auth/sign_in.h"
#include "auth_fixture_test.h"
#include "build_settings.h"
#include "navigation/launch_gate.h"
#include "navigation/opener.h"
#include "navigation/policy.h"
#include "navigation/redact.h"

namespace kestrion::navigation {
namespace {

using auth_testing::AUTH_TARGET;
using auth_testing::FakeBrowser;
using auth_testing::LogCapture;
using auth_testing::NAV_TARGET;
using auth_testing::NoBrowser;
using auth_testing::TestShell;

// Joins up to three pieces so settings constants can be spliced into literal URLs; any piece left
// out adds nothing.
std::string s(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  return std::string(a) + std::string(b) + std::string(c);
}

// A parse failure is reported with the offending text as a non-fatal failure, and about:blank is
// returned so the calling loop goes on to the next case.
weburl::Url parse(const std::string& text) {
  auto url = weburl::Url::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url ? *url : *weburl::Url::parse("about:blank");
}

// Built once on first use; as the default committed document for request() and new_window(), it is
// what lets gestureless launches pass the page check in most tests.
const std::string& product_page() {
  static const std::string url = s("https://app.", settings::PRODUCT_DOMAIN, "/");
  return url;
}

// A navigation as the engine asks about it, in whatever frame, from a product page unless
// another committed document is named.
fw::NavigationRequest request(const std::string& url, bool user_gesture, bool is_redirect = false,
                              const std::string& committed = product_page()) {
  // Field order is target, gesture, redirect flag and committed document; later tests treat a
  // redirect as gestureless even when user_gesture is true.
  return fw::NavigationRequest{parse(url), user_gesture, is_redirect, committed};
}

// Only the gesture and the committed document are set; every other feature keeps its default.
fw::NewWindowFeatures new_window(bool user_gesture, const std::string& committed = product_page()) {
  fw::NewWindowFeatures features;
  features.user_gesture = user_gesture;
  features.committed_url = committed;
  return features;
}

// Each call makes a fresh external-open flag preset to flag, plus a sign-in starter bound to this
// shell, so tests that reuse one shell still start each case from its own flag.
PolicyContext context_for(const TestShell& shell, bool flag = false) {
  PolicyContext context{auth::sign_in_starter(shell.handle()), shell.handle(), make_external_open_flag(),
                        false};
  // Presetting lets the failed-open tests prove that a failure neither sets a false flag nor
  // clears a true one.
  context.external_open->store(flag);
  return context;
}

// The opener's own text for a failed start, as the handlers must pass it on.
std::string opener_error(const TestShell& shell) {
  // This open fails only while a NoBrowser is alive or the shell has no opener; the message is the
  // exact text the policy's warnings append after " — ".
  auto opened = open_in_browser(shell.handle(), "https://example.org/");
  EXPECT_FALSE(opened);
  return opened ? std::string() : opened.error().message;
}

// URLs the navigation policy lets load in the view; the new-window tests show that a new window
// for any of them still goes to the browser.
const std::vector<std::string>& in_place_urls() {
  static const std::vector<std::string> urls = {
      s("https://", settings::PRODUCT_DOMAIN, "/"),
      s("https://app.", settings::PRODUCT_DOMAIN, "/projects?id=1#top"),
      s("https://", settings::PAYMENT_DOMAIN, "/checkout"),
      s("https://player.", settings::VIDEO_DOMAIN, "/embed/1"),
      s("https://x.", settings::IDP_SIGNIN_HOST, "/frame"),  // only the sign-in host itself is a sign-in
      "app://localhost/index.html",                          // the probe's way back to the start page
  };
  return urls;
}

// URLs handed to the system browser: foreign https, the product over plain http, loopback while it
// is not allowed, and the mailto, tel and sms schemes.
const std::vector<std::string>& external_urls() {
  static const std::vector<std::string> urls = {
      "https://example.org/a?b=1#c",
      s("http://www.", settings::PRODUCT_DOMAIN, "/"),  // the product over http
      "http://127.0.0.1:3000/",                         // loopback stays out while not allowed
      "mailto:someone@example.org?subject=hi",
      "tel:+33100000000",
      "sms:+33100000000",
  };
  return urls;
}

// URLs never loaded nor opened; each refusal writes one warning built from redact_url of the href.
const std::vector<std::string>& blocked_urls() {
  static const std::vector<std::string> urls = {
      "data:text/html,<p>hi</p>", "blob:https://example.org/0b7e", "about:blank", "javascript:alert(1)",
      "file:///etc/passwd",       "ws://example.org/socket",
  };
  return urls;
}

// URLs that start the browser sign-in instead of loading: the auth handler path on the product and
// auth-hosting domains, the sign-in host, the local emulator handler, and the sign-in host under
// any scheme.
const std::vector<std::string>& sign_in_urls() {
  static const std::vector<std::string> urls = {
      s("https://", settings::PRODUCT_DOMAIN, "/__/auth/handler?apiKey=k"),
      s("https://project.", settings::AUTH_HOSTING_DOMAIN, "/__/auth/handler"),
      s("https://", settings::IDP_SIGNIN_HOST, "/o/oauth2/auth"),
      "http://localhost:9099/emulator/auth/handler",
      s("ftp://", settings::IDP_SIGNIN_HOST, "/o"),  // whatever its scheme
  };
  return urls;
}

// A sign-in diverted to the browser: the native-login page of the pending record opens.
void expect_browser_sign_in(const TestShell& shell, const FakeBrowser& browser, const std::string& url) {
  // An ASSERT here returns from this helper only, so the caller's loop goes on to its next URL.
  auto pending = shell.pending();
  ASSERT_TRUE(pending) << url;
  // The expected target is rebuilt from the pending record's challenge and state, so the browser
  // must have received exactly that one URL and nothing else.
  const std::string expected = auth::sign_in_url(pending->challenge, pending->state);
  EXPECT_TRUE(expected.starts_with(s(settings::TARGET_URL, "/native/login?challenge=")));
  EXPECT_TRUE(expected.ends_with("&provider=google"));
  EXPECT_EQ(browser.urls(), std::vector<std::string>{expected}) << url;
}

TEST(NavigationPolicy, InAppAndPartnerPagesLoadInPlace) {
  // Under NoBrowser any open would fail and log a warning, so the empty log below proves that no
  // open was even tried.
  NoBrowser no_browser;  // an attempt to open would show as a warning
  TestShell shell;
  LogCapture logs;
  auto context = context_for(shell);
  for (const auto& url : in_place_urls()) EXPECT_TRUE(navigation_policy(context, parse(url))) << url;
  EXPECT_FALSE(context.external_open->load());
  EXPECT_TRUE(logs.lines(NAV_TARGET).empty());
  EXPECT_FALSE(shell.pending());
}

// A fresh browser, shell and log per URL means browser.urls() holds this URL alone; the browser
// gets href(), the parsed and normalised form.
TEST(NavigationPolicy, ExternalUrlsGoToTheBrowserAndSetTheFlag) {
  for (const auto& url : external_urls()) {
    FakeBrowser browser;
    TestShell shell;
    LogCapture logs;
    auto context = context_for(shell);
    const auto parsed = parse(url);
    EXPECT_FALSE(navigation_policy(context, parsed)) << url;
    EXPECT_EQ(browser.urls(), std::vector<std::string>{parsed.href()}) << url;
    EXPECT_TRUE(context.external_open->load()) << url;
    EXPECT_TRUE(logs.lines(NAV_TARGET).empty()) << url;
  }
}

// The reason is read once and then reused with both preset flag values.
TEST(NavigationPolicy, AFailedOpenIsLoggedAndLeavesTheFlagAsItWas) {
  NoBrowser no_browser;
  TestShell shell;
  const std::string reason = opener_error(shell);
  for (bool before : {false, true}) {
    LogCapture logs;
    auto context = context_for(shell, before);
    EXPECT_FALSE(navigation_policy(context, parse("https://example.org/a?b=1#c")));
    EXPECT_EQ(context.external_open->load(), before);
    // A failed external open logs the URL in full, followed by the opener's own reason.
    EXPECT_EQ(
        logs.lines(NAV_TARGET),
        std::vector<std::string>{"WARN ouverture externe refusée: https://example.org/a?b=1#c — " + reason});
  }
}

// One shell and one context serve every URL, while a LogCapture per URL keeps each warning on its
// own; the expected line goes through redact_url, so data: and javascript: payloads are cut in the
// same way.
TEST(NavigationPolicy, BlockedUrlsAreRefusedWithAWarning) {
  NoBrowser no_browser;
  TestShell shell;
  auto context = context_for(shell);
  for (const auto& url : blocked_urls()) {
    LogCapture logs;
    const auto parsed = parse(url);
    EXPECT_FALSE(navigation_policy(context, parsed)) << url;
    EXPECT_EQ(logs.lines(NAV_TARGET),
              std::vector<std::string>{"WARN navigation bloquée: " + redact_url(parsed.href())});
  }
  EXPECT_FALSE(context.external_open->load());
}

// A federated sign-in is not an external open: the flag stays false, nothing is logged on the
// navigation target, and the auth target gets exactly one info line.
TEST(NavigationPolicy, AFederatedSignInStartsTheBrowserSignInAndLeavesTheFlag) {
  for (const auto& url : sign_in_urls()) {
    FakeBrowser browser;
    TestShell shell;
    LogCapture logs;
    auto context = context_for(shell);
    EXPECT_FALSE(navigation_policy(context, parse(url))) << url;
    expect_browser_sign_in(shell, browser, url);
    EXPECT_FALSE(context.external_open->load()) << url;
    EXPECT_TRUE(logs.lines(NAV_TARGET).empty()) << url;
    EXPECT_EQ(logs.lines(AUTH_TARGET),
              std::vector<std::string>{"INFO connexion demarree, retour attendu sur kestrion://auth"});
  }
}

// A new window never opens in the app: in-place URLs are also sent to the browser, denied in the
// view, and the flag is set.
TEST(NewWindowPolicy, EveryOpenableClassGoesToTheBrowserAndIsDenied) {
  std::vector<std::string> urls = in_place_urls();
  urls.insert(urls.end(), external_urls().begin(), external_urls().end());
  for (const auto& url : urls) {
    FakeBrowser browser;
    TestShell shell;
    LogCapture logs;
    auto context = context_for(shell);
    const auto parsed = parse(url);
    EXPECT_EQ(new_window_policy(context, parsed, new_window(true)), fw::NewWindowResponse::Deny) << url;
    EXPECT_EQ(browser.urls(), std::vector<std::string>{parsed.href()}) << url;
    EXPECT_TRUE(context.external_open->load()) << url;
    EXPECT_TRUE(logs.lines(NAV_TARGET).empty()) << url;
  }
}

// Same as the navigation case, but the warning uses the new-window wording.
TEST(NewWindowPolicy, BlockedUrlsAreRefusedWithAWarning) {
  NoBrowser no_browser;
  TestShell shell;
  auto context = context_for(shell);
  for (const auto& url : blocked_urls()) {
    LogCapture logs;
    const auto parsed = parse(url);
    EXPECT_EQ(new_window_policy(context, parsed, new_window(true)), fw::NewWindowResponse::Deny) << url;
    EXPECT_EQ(logs.lines(NAV_TARGET),
              std::vector<std::string>{"WARN nouvelle fenêtre bloquée: " + redact_url(parsed.href())});
  }
  EXPECT_FALSE(context.external_open->load());
}

// A failed new-window open writes its own warning carrying the unredacted URL and the opener's
// reason, and the preset flag survives in both states.
TEST(NewWindowPolicy, AFailedOpenIsLoggedAndLeavesTheFlagAsItWas) {
  NoBrowser no_browser;
  TestShell shell;
  const std::string reason = opener_error(shell);
  const std::string url = s("https://app.", settings::PRODUCT_DOMAIN, "/doc?id=2");
  for (bool before : {false, true}) {
    LogCapture logs;
    auto context = context_for(shell, before);
    EXPECT_EQ(new_window_policy(context, parse(url), new_window(true)), fw::NewWindowResponse::Deny);
    EXPECT_EQ(context.external_open->load(), before);
    EXPECT_EQ(logs.lines(NAV_TARGET),
              std::vector<std::string>{"WARN nouvelle fenêtre non ouverte: " + url + " — " + reason});
  }
}

// Through a new window, a sign-in URL also starts the browser sign-in instead of opening the URL
// itself.
TEST(NewWindowPolicy, AFederatedSignInStartsTheBrowserSignInAndLeavesTheFlag) {
  for (const auto& url : sign_in_urls()) {
    FakeBrowser browser;
    TestShell shell;
    LogCapture logs;
    auto context = context_for(shell);
    EXPECT_EQ(new_window_policy(context, parse(url), new_window(true)), fw::NewWindowResponse::Deny) << url;
    expect_browser_sign_in(shell, browser, url);
    EXPECT_FALSE(context.external_open->load()) << url;
    EXPECT_TRUE(logs.lines(NAV_TARGET).empty()) << url;
  }
}

// Under NoBrowser the sign-in start fails for both the navigation and the new window; nothing is
// loaded and the flag stays false.
TEST(NavigationPolicy, AFailedSignInStartDoesNotSetTheFlagEither) {
  NoBrowser no_browser;
  TestShell shell;
  auto context = context_for(shell);
  const auto url = parse(sign_in_urls().front());
  EXPECT_FALSE(navigation_policy(context, url));
  EXPECT_EQ(new_window_policy(context, url, new_window(true)), fw::NewWindowResponse::Deny);
  EXPECT_FALSE(context.external_open->load());
  // The page heard of it instead.
  ASSERT_EQ(shell.evaluated().size(), 2u);
  EXPECT_NE(shell.evaluated()[0].find("Navigateur non ouvert : "), std::string::npos);
}

// allow_download accepts both the event of default kind and the Finished event, and leaves
// destination and path exactly as given.
TEST(AllowDownload, AnAllowedEventIsUnchangedAndSilent) {
  NoBrowser no_browser;
  TestShell shell;
  LogCapture logs;
  // The context is made only so the flag can be checked afterwards; allow_download takes just the
  // web view and the event.
  auto context = context_for(shell);  // its flag must stay untouched
  auto webview = shell.handle().get_webview("main");
  ASSERT_TRUE(webview);
  fw::DownloadEvent requested;
  requested.url = "https://example.org/report.pdf";
  requested.user_gesture = true;  // a download the user clicked
  requested.destination = "/tmp/downloads/report.pdf";
  EXPECT_TRUE(allow_download(*webview, requested));
  EXPECT_EQ(requested.destination, std::filesystem::path("/tmp/downloads/report.pdf"));
  fw::DownloadEvent finished;
  finished.kind = fw::DownloadEvent::Kind::Finished;
  finished.url = requested.url;
  finished.path = requested.destination;
  finished.success = true;
  EXPECT_TRUE(allow_download(*webview, finished));
  EXPECT_EQ(finished.path, std::optional<std::filesystem::path>(requested.destination));
  EXPECT_FALSE(context.external_open->load());
  EXPECT_TRUE(logs.lines(NAV_TARGET).empty());
}

// With the opener component off, open_in_browser fails as unavailable, and navigation_policy turns
// that failure into its usual warning with the opener's message, leaving the flag false.
TEST(OpenInBrowser, WithoutTheOpenerComponentNothingOpens) {
  FakeBrowser browser;
  TestShell shell({.opener = false});
  LogCapture logs;
  auto opened = open_in_browser(shell.handle(), "https://example.org/");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "opener indisponible");
  EXPECT_EQ(opened.error().kind, fw::ErrorKind::unavailable);
  auto context = context_for(shell);
  EXPECT_FALSE(navigation_policy(context, parse("https://example.org/")));
  EXPECT_FALSE(context.external_open->load());
  EXPECT_EQ(
      logs.lines(NAV_TARGET),
      std::vector<std::string>{"WARN ouverture externe refusée: https://example.org/ — opener indisponible"});
}

// Without a gesture, a page that is not the product's launches nothing by any way: the
// engine does not say in which frame a navigation is, so its committed document decides.
TEST(NavigationPolicy, APageNotTheProductsLaunchesNothingWithoutAGesture) {
  // The committed pages are the payment partner, a foreign site, the product over http (the scheme
  // does not match), and an empty string for no committed document.
  const std::string committed[] = {s("https://", settings::PAYMENT_DOMAIN, "/checkout"),
                                   "https://example.org/", s("http://app.", settings::PRODUCT_DOMAIN, "/"),
                                   ""};
  for (const auto& page : committed) {
    NoBrowser no_browser;  // an attempt to open would show as a warning of its own
    TestShell shell;
    LogCapture logs;
    auto context = context_for(shell);
    // Only the first refusal of the burst logs a line; the three refusals after it are silent, as
    // the single expected line shows.
    EXPECT_FALSE(navigation_policy(context, request("mailto:victim@example.org", false, false, page)))
        << page;
    // Here the gesture is true but the step is a redirect, so it is judged as gestureless.
    EXPECT_FALSE(navigation_policy(context, request("https://example.org/x", true, true, page))) << page;
    // A gestureless sign-in from such a page creates no pending record and writes no auth log.
    EXPECT_FALSE(navigation_policy(context, request(sign_in_urls().front(), false, false, page))) << page;
    EXPECT_EQ(new_window_policy(context, parse("https://example.org/w"), new_window(false, page)),
              fw::NewWindowResponse::Deny);
    EXPECT_FALSE(shell.pending()) << page;
    EXPECT_TRUE(logs.lines(AUTH_TARGET).empty()) << page;
    EXPECT_FALSE(context.external_open->load()) << page;
    EXPECT_EQ(
        logs.lines(NAV_TARGET),
        std::vector<std::string>{"WARN ouverture externe refusée: mailto:victim@example.org — page hors "
                                 "de l'application, sans action de l'utilisateur"})
        << page;
  }
}

// The same navigations in any frame: External and sign-in URLs never load, partner and
// product pages do, a frame's inline document shows.
TEST(NavigationPolicy, EveryFrameIsDecidedBeforeItsRequestLeaves) {
  struct Case {
    std::string url;
    bool loads;
  };
  std::vector<Case> cases = {
      {"https://example.org/a?b=1", false},
      {"http://127.0.0.3:47443/injoignable", false},
      {s("https://", settings::PAYMENT_DOMAIN, "/checkout"), true},
      {product_page(), true},
      {"about:srcdoc", true},
  };
  for (const auto& url : sign_in_urls()) cases.push_back({url, false});
  for (const auto& c : cases) {
    FakeBrowser browser;
    TestShell shell;
    auto context = context_for(shell);
    // Every case has a gesture and comes from the product page, so no throttle applies; only
    // partner, product and srcdoc load.
    EXPECT_EQ(navigation_policy(context, request(c.url, true)), c.loads) << c.url;
    // Each refused case must have put exactly one URL into the browser, and each loaded case none.
    EXPECT_EQ(browser.urls(c.loads ? 0 : 1).size(), c.loads ? 0u : 1u) << c.url;
  }
}

// A redirect step counts as asked for without a gesture, whatever started the navigation.
TEST(NavigationPolicy, ARedirectStepLaunchesUnderTheRulesWithoutAGesture) {
  FakeBrowser browser;
  TestShell shell;
  LogCapture logs;
  auto context = context_for(shell);
  const std::string partner = s("https://", settings::PAYMENT_DOMAIN, "/");
  // Trace: a is a redirect from the partner page and is refused for its page; b is the first
  // gestureless launch from the product page and opens; c falls within the same second and is
  // throttled; the return link is blocked and redacted.
  EXPECT_FALSE(navigation_policy(context, request("mailto:a@example.org", true, true, partner)));
  EXPECT_FALSE(navigation_policy(context, request("mailto:b@example.org", true, true)));
  EXPECT_FALSE(navigation_policy(context, request("mailto:c@example.org", true, true)));
  EXPECT_FALSE(navigation_policy(context, request("kestrion://auth?code=C&state=S", true, true)));
  // Only b reaches the browser.
  EXPECT_EQ(browser.urls(1), std::vector<std::string>{"mailto:b@example.org"});
  EXPECT_EQ(
      logs.lines(NAV_TARGET),
      (std::vector<std::string>{
          "WARN ouverture externe refusée: mailto:a@example.org — page hors de l'application, sans action "
          "de l'utilisateur",
          "WARN ouverture externe refusée: mailto:c@example.org — trop d'ouvertures sans action de "
          "l'utilisateur",
          "WARN navigation bloquée: kestrion://auth?…"}));
}

// Every launch path shares one limit: navigations, new windows and the pages' opener calls.
TEST(LaunchGate, OneLimitForTheWholeWindow) {
  using std::chrono::milliseconds;
  // A fixed base time; the gate receives explicit time points, so the test needs no real clock.
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  struct Step {
    milliseconds at;
    bool user_gesture;
    std::string committed;
    bool admitted;
  };
  const std::string partner = s("https://", settings::PAYMENT_DOMAIN, "/");
  // Trace: 0 ms is admitted; 10 ms is refused within the second; 20 ms and 30 ms have gestures and
  // pass; 900 ms is refused; 1000 ms is refused because the partner page is not the product's;
  // 1001 ms is admitted after the second has passed; 1500 ms is refused again.
  const Step steps[] = {
      {milliseconds(0), false, product_page(), true},    {milliseconds(10), false, product_page(), false},
      {milliseconds(20), true, partner, true},           {milliseconds(30), true, product_page(), true},
      {milliseconds(900), false, product_page(), false}, {milliseconds(1000), false, partner, false},
      {milliseconds(1001), false, product_page(), true}, {milliseconds(1500), false, product_page(), false},
  };
  LaunchGate gate;
  LogCapture logs;
  for (const auto& step : steps) {
    // The URL never changes; the verdict depends only on the gesture, the committed page and the
    // time.
    EXPECT_EQ(gate.admit("https://example.org/", step.user_gesture, step.committed, t0 + step.at),
              step.admitted)
        << step.at.count();
  }
  // One warning a burst: the first two refusals, then the partner's, then the last.
  EXPECT_EQ(logs.lines(NAV_TARGET).size(), 3u);
}

TEST(GesturelessOpens, AdmitsOneOpeningASecondAndFlagsTheFirstRefusalOfABurst) {
  // Trace: 0 ms admits; 10 ms is the first refusal of a burst; 500 ms and 999 ms are refused
  // quietly; 1000 ms admits, so a full second after the last opening is enough; 1001 ms starts a
  // new burst; 5000 ms admits.
  GesturelessOpens opens;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  using std::chrono::milliseconds;
  struct Step {
    milliseconds at;
    bool admitted;
    bool first_refusal;
  } steps[] = {
      {milliseconds(0), true, false},    {milliseconds(10), false, true},   {milliseconds(500), false, false},
      {milliseconds(999), false, false}, {milliseconds(1000), true, false}, {milliseconds(1001), false, true},
      {milliseconds(5000), true, false},
  };
  for (const auto& step : steps) {
    const auto verdict = opens.admit(t0 + step.at);
    EXPECT_EQ(verdict.admitted, step.admitted) << step.at.count();
    EXPECT_EQ(verdict.first_refusal, step.first_refusal) << step.at.count();
  }
}

TEST(NavigationPolicy, OpeningsWithoutAGestureAreThrottled) {
  FakeBrowser browser;
  TestShell shell;
  LogCapture logs;
  auto context = context_for(shell);
  // All five are gestureless from the product page: a0 opens, a1 is the first refusal and logs,
  // and a2 to a4 are refused silently.
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(navigation_policy(context, request("mailto:a" + std::to_string(i) + "@example.org", false)));
  }
  EXPECT_EQ(logs.lines(NAV_TARGET),
            std::vector<std::string>{"WARN ouverture externe refusée: mailto:a1@example.org — trop "
                                     "d'ouvertures sans action de l'utilisateur"});
  // A click is the user's own: it always opens.
  EXPECT_FALSE(navigation_policy(context, request("https://example.org/clicked", true)));
  auto opened = browser.urls(2);
  // The two opened URLs are sorted before comparing, so only which URLs opened matters, not their
  // order.
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/clicked", "mailto:a0@example.org"}));
}

TEST(NavigationPolicy, AGesturelessSignInDoesNotReplaceAFreshOne) {
  FakeBrowser browser;
  TestShell shell;
  LogCapture logs;
  auto context = context_for(shell);
  const std::string handler = sign_in_urls().front();
  // The first gestureless handler request starts a sign-in and records its state.
  EXPECT_FALSE(navigation_policy(context, request(handler, false)));
  ASSERT_TRUE(shell.pending());
  const auto first = shell.pending()->state;
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(navigation_policy(context, request(handler, false)));
  // The nine repeats are refused, so the pending state is still the first one.
  EXPECT_EQ(shell.pending()->state, first);
  // The burst never reaches the sign-in: the window's launch limit stops it first.
  EXPECT_EQ(logs.lines(AUTH_TARGET),
            std::vector<std::string>{"INFO connexion demarree, retour attendu sur kestrion://auth"});
  // The nine refusals form a single burst and so give a single warning.
  EXPECT_EQ(logs.lines(NAV_TARGET).size(), 1u);
  // The user's own click starts a new one at once.
  EXPECT_FALSE(navigation_policy(context, request(handler, true)));
  // A click passes the limit and replaces the pending record with a new state, which makes two
  // browser opens.
  EXPECT_NE(shell.pending()->state, first);
  EXPECT_EQ(browser.urls(2).size(), 2u);
}

TEST(AllowDownload, OnlyFromTheMainFrameOfAnInAppPageOrAfterAGesture) {
  struct Case {
    std::string url;
    bool main_frame;
    bool user_gesture;
    bool allowed;
  } cases[] = {
      {s("https://app.", settings::PRODUCT_DOMAIN, "/export.csv"), true, false, true},
      {s("https://app.", settings::PRODUCT_DOMAIN, "/export.csv"), false, false, false},
      {s("https://", settings::PAYMENT_DOMAIN, "/facture.pdf"), true, false, false},
      {s("https://", settings::PAYMENT_DOMAIN, "/facture.pdf"), false, true, true},
      {"https://example.org/lanceur.desktop", false, false, false},
      {"https://example.org/rapport.pdf", false, true, true},
      {"data:application/octet-stream;base64,AAAA", false, false, false},
  };
  TestShell shell;
  auto webview = shell.handle().get_webview("main");
  ASSERT_TRUE(webview);
  for (const auto& c : cases) {
    LogCapture logs;
    fw::DownloadEvent event;
    event.url = c.url;
    event.main_frame = c.main_frame;
    event.user_gesture = c.user_gesture;
    event.destination = "/tmp/downloads/x";
    EXPECT_EQ(allow_download(*webview, event), c.allowed) << c.url;
    EXPECT_EQ(logs.lines(NAV_TARGET).size(), c.allowed ? 0u : 1u) << c.url;
  }
}

TEST(NavigationPolicy, TheReturnLinkNeverReachesTheLog) {
  NoBrowser no_browser;
  TestShell shell;
  LogCapture logs;
  auto context = context_for(shell);
  // The code, state and fragment must never appear in a log line.
  const std::string link = "kestrion://auth?code=CODE-SECRET&state=STATE-SECRET#frag";
  EXPECT_FALSE(navigation_policy(context, request(link, false)));
  EXPECT_FALSE(navigation_policy(context, request(link, false, true)));
  EXPECT_EQ(new_window_policy(context, parse(link), new_window(true)), fw::NewWindowResponse::Deny);
  const auto lines = logs.lines(NAV_TARGET);
  // Gestureless, redirect and new-window requests for the return link are all blocked, and each
  // log line replaces both the query and the fragment with an ellipsis.
  EXPECT_EQ(lines, (std::vector<std::string>{"WARN navigation bloquée: kestrion://auth?…#…",
                                             "WARN navigation bloquée: kestrion://auth?…#…",
                                             "WARN nouvelle fenêtre bloquée: kestrion://auth?…#…"}));
  EXPECT_FALSE(logs.mentions("SECRET"));
}

// Wired into a web view as the setup does: the engine's own decisions go through them.
TEST(NavigationPolicy, AsTheContentWebViewsHandlers) {
  // The flag is read from the original context after the handlers run on their own captured
  // copies, so the copies share one flag through external_open.
  FakeBrowser browser;
  TestShell shell({.main_window = false});
  auto context = context_for(shell);
  fw::WindowEntry entry;
  entry.label = "main";
  entry.create = false;
  auto window = shell.handle().create_window(entry);
  ASSERT_TRUE(window);
  const std::string home = s("https://app.", settings::PRODUCT_DOMAIN, "/");
  auto builder =
      fw::WebViewBuilder("main", fw::WebViewUrl{fw::WebViewUrl::Kind::External, home})
          .on_navigation([context](const weburl::Url& url) { return navigation_policy(context, url); })
          .on_new_window([context](const weburl::Url& url, const fw::NewWindowFeatures& features) {
            return new_window_policy(context, url, features);
          })
          .on_download(allow_download);
  // Adding the child and then running the backend until idle lets the first load of home pass
  // through the navigation handler.
  ASSERT_TRUE(window->add_child(std::move(builder), fw::LogicalPosition{0, 0}, fw::LogicalSize{800, 600}));
  shell.backend().run_until_idle();
  auto* view = shell.content();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->current_url, home);

  // The handler refuses the foreign page and sends it to the browser instead.
  EXPECT_FALSE(view->navigate_to("https://example.org/elsewhere"));
  EXPECT_EQ(view->current_url, home) << "the window stays on the page it was showing";
  // The new window for an in-app page is denied in the view and opened in the browser, which is
  // the second browser URL.
  EXPECT_FALSE(view->request_new_window(home + "doc"));
  EXPECT_EQ(browser.urls(2).size(), 2u);
  EXPECT_TRUE(context.external_open->load());
  fw::DownloadEvent download;
  download.url = home + "export.csv";
  download.main_frame = true;
  // A download from the main frame of a product page is allowed without a gesture.
  EXPECT_TRUE(view->start_download(download));
}

}  // namespace
}  // namespace kestrion::navigation
