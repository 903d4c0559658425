/*
 * Covers the sign-in start: recognising federated sign-in URLs, query escaping, PKCE pairs,
 * building the native login URL, start_login, login_timeout and emit_credential_error. start_login
 * draws a verifier, an S256 challenge and a state, and stores them as the pending record in
 * SignInState. It then opens the login page through the opener, which FakeBrowser records or
 * NoBrowser makes fail, and arms a time-out. login_timeout clears the record only while its state
 * still matches, and reports expiry to the page through emit_credential_error, which evaluates a
 * CustomEvent script in the main web view. Assertions read the pending record, the browser runs,
 * the scripts evaluated and the AUTH_TARGET log lines.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "auth/sign_in.h"
#include "auth_fixture_test.h"
#include "build_settings.h"
#include "fw/support/base64.h"
#include "fw/support/crypto.h"
#include "fw/support/json.h"
#include "navigation/opener.h"

namespace kestrion::auth {
namespace {

// A URL that fails to parse fails the current test and counts as not federated.
bool federated(const std::string& text) {
  auto url = weburl::Url::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url && is_federated_sign_in(*url);
}

// Handler paths are matched as byte-wise prefixes on a subdomain of the hosting domain (not the
// bare domain), on the product domain or its subdomains, and on loopback hosts for the emulator
// path. The provider host must match exactly, with any scheme and path.
TEST(IsFederatedSignIn, HandlerHostsPathsAndProviderHost) {
  const std::string hosting(settings::AUTH_HOSTING_DOMAIN);
  const std::string product(settings::PRODUCT_DOMAIN);
  const std::string provider(settings::IDP_SIGNIN_HOST);
  struct Case {
    std::string url;
    bool expected;
  } cases[] = {
      {"https://project." + hosting + "/__/auth/handler?apiKey=x", true},
      {"https://PROJECT." + hosting + "/__/auth/handlerX", true},  // a byte-wise prefix
      {"https://" + hosting + "/__/auth/handler", false},          // the bare hosting domain
      {"https://project." + hosting + "/other", false},
      {"https://" + product + "/__/auth/handler", true},
      {"https://app." + product + "/__/auth/handler", true},
      {"https://evil" + product + "/__/auth/handler", false},
      {"https://elsewhere.test/__/auth/handler", false},
      {"http://localhost:9099/emulator/auth/handler", true},
      {"http://127.0.0.1:9099/emulator/auth/handler?x", true},
      {"http://[::1]:9099/emulator/auth/handler", true},
      {"http://127.0.0.2:9099/emulator/auth/handler", false},
      {"http://localhost:9099/other", false},
      {"http://localhost:9099/emulator/auth/handlerX", true},
      {"https://" + provider + "/o/oauth2/auth", true},
      {"http://" + provider + "/anything", true},          // any scheme and path
      {"https://" + provider + "./o", false},              // the trailing dot is another host text
      {"https://x" + provider + "/o/oauth2/auth", false},  // look-alikes of the provider host
      {"https://" + provider + ".evil/o/oauth2/auth", false},
      {"https://sub." + provider + "/o/oauth2/auth", false},
      {"https://project." + hosting + ".evil/__/auth/handler", false},  // and of the handler hosts
      {"data:text/plain,hi", false},
  };
  for (const auto& c : cases) EXPECT_EQ(federated(c.url), c.expected) << c.url;
}

// Unreserved bytes pass; every other byte becomes %XX in upper case, so the two UTF-8 bytes of "é"
// give two escapes and "+", "/", "=", "&" are escaped too.
TEST(EncodeQueryValue, UnreservedKeptOthersEncodedInUpperCase) {
  EXPECT_EQ(encode_query_value("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(encode_query_value("a b"), "a%20b");
  EXPECT_EQ(encode_query_value("\xc3\xa9"), "%C3%A9");
  EXPECT_EQ(encode_query_value("a+b/c=&"), "a%2Bb%2Fc%3D%26");
}

// Worked number: SHA-256 gives 32 bytes, and unpadded base64url of 32 bytes is ceil(256/6) = 43
// characters, the same length as the verifier. The last check only shows that two draws differ.
TEST(PkcePair, VerifierAndS256Challenge) {
  auto [verifier, challenge] = pkce_pair();
  EXPECT_EQ(verifier.size(), 43u);
  EXPECT_EQ(challenge.size(), 43u);
  const auto digest =
      fw::sha256(std::span(reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size()));
  EXPECT_EQ(challenge, fw::base64url_encode(digest));
  EXPECT_EQ(encode_query_value(verifier), verifier);  // base64url never needs escaping
  EXPECT_NE(pkce_pair().first, verifier);
}

using auth_testing::AUTH_TARGET;
using auth_testing::error_event;
using auth_testing::eventually;
using auth_testing::FakeBrowser;
using auth_testing::LogCapture;
using auth_testing::NoBrowser;
using auth_testing::ShellOptions;
using auth_testing::TestShell;

const std::string STARTED = "INFO connexion demarree, retour attendu sur kestrion://auth";
const std::string EXPIRED_LOG = "INFO parcours de connexion abandonne (delai depasse)";
// Built through the same error_event and json_string as the shell, so comparisons are on the exact
// script text.
const std::string EXPIRED_EVENT =
    error_event(fw::json_string("Connexion expirée. Relance-la depuis l'application."));
constexpr std::chrono::hours NEVER{1};  // a time-out that does not fire during a test

// Checks the unpadded base64url alphabet. The cast keeps isalnum defined for bytes above 127.
bool base64url_43(const std::string& text) {
  if (text.size() != 43) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

// The query holds challenge, state, then provider=google. Values go through encode_query_value, so
// "a b" becomes "a%20b" and "~" and "." stay as they are.
TEST(SignInUrl, IsTheNativeLoginPageWithTheThreePairsInOrder) {
  EXPECT_EQ(sign_in_url("C-_9", "S~.x"),
            std::string(settings::TARGET_URL) + "/native/login?challenge=C-_9&state=S~.x&provider=google");
  EXPECT_EQ(sign_in_url("a b", "\xc3\xa9"),
            std::string(settings::TARGET_URL) + "/native/login?challenge=a%20b&state=%C3%A9&provider=google");
}

// After one start, the record holds a 43-character verifier and state that differ, and a challenge
// equal to the S256 of the verifier. The browser ran once with exactly that URL, only STARTED was
// logged with no secret in it, and the page got no script.
TEST(StartLogin, StoresThePendingRecordAndOpensTheNativeLoginPage) {
  FakeBrowser browser;
  TestShell shell;
  LogCapture logs;
  start_login(shell.handle(), NEVER);
  auto pending = shell.pending();
  ASSERT_TRUE(pending);
  EXPECT_TRUE(base64url_43(pending->verifier));
  EXPECT_TRUE(base64url_43(pending->state));
  EXPECT_NE(pending->state, pending->verifier);
  const auto digest = fw::sha256(
      std::span(reinterpret_cast<const std::uint8_t*>(pending->verifier.data()), pending->verifier.size()));
  EXPECT_EQ(pending->challenge, fw::base64url_encode(digest));
  EXPECT_EQ(browser.urls(), std::vector<std::string>{std::string(settings::TARGET_URL) +
                                                     "/native/login?challenge=" + pending->challenge +
                                                     "&state=" + pending->state + "&provider=google"});
  EXPECT_EQ(logs.lines(AUTH_TARGET), std::vector<std::string>{STARTED});
  for (const auto& secret : {pending->verifier, pending->challenge, pending->state})
    EXPECT_FALSE(logs.mentions(secret));
  EXPECT_TRUE(shell.evaluated().empty());
}

// The second start overwrites both values; urls(2) waits until both browser runs have finished.
TEST(StartLogin, ASecondStartReplacesTheRecordAndOpensTheBrowserAgain) {
  FakeBrowser browser;
  TestShell shell;
  start_login(shell.handle(), NEVER);
  const auto first = shell.pending();
  start_login(shell.handle(), NEVER);
  const auto second = shell.pending();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->state, second->state);
  EXPECT_NE(first->verifier, second->verifier);
  EXPECT_EQ(browser.urls(2).size(), 2u);
}

TEST(StartLogin, ABrowserThatDoesNotOpenIsReportedToThePage) {
  NoBrowser no_browser;
  TestShell shell;
  LogCapture logs;
  // Opened once directly to obtain the exact error text the opener gives when no xdg-open exists,
  // which the page message must then contain.
  auto reason = navigation::open_in_browser(shell.handle(), "https://example.org/");
  ASSERT_FALSE(reason);
  start_login(shell.handle(), std::chrono::milliseconds(0));
  EXPECT_EQ(shell.evaluated(), std::vector<std::string>{error_event(
                                   fw::json_string("Navigateur non ouvert : " + reason.error().message))});
  EXPECT_EQ(logs.lines(AUTH_TARGET), std::vector<std::string>{STARTED});
  // The record stays for a later start or a return link, and no time-out runs for it.
  ASSERT_TRUE(shell.pending());
  // Waits well past the zero time-out and runs queued tasks: the record survives and the single
  // error script stays alone, so a failed open arms no time-out.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  shell.backend().run_until_idle();
  EXPECT_TRUE(shell.pending());
  EXPECT_EQ(shell.evaluated().size(), 1u);
}

TEST(StartLogin, WithoutTheSignInStateItStillOpensTheBrowser) {
  FakeBrowser browser;
  TestShell shell({.sign_in_state = false});
  LogCapture logs;
  start_login(shell.handle(), std::chrono::milliseconds(0));
  // After one finished run, the second urls() call returns at once, since its count of 1 is
  // already met.
  ASSERT_EQ(browser.urls().size(), 1u);
  EXPECT_TRUE(
      browser.urls().front().starts_with(std::string(settings::TARGET_URL) + "/native/login?challenge="));
  EXPECT_EQ(logs.lines(AUTH_TARGET), std::vector<std::string>{STARTED});
}

TEST(StartLogin, ItsTimeOutThreadEndsAnUnansweredSignIn) {
  FakeBrowser browser;
  TestShell shell;
  LogCapture logs;
  // drain_until runs the backend until a script arrives. The expiry then clears the record, sends
  // exactly one event, and logs STARTED followed by EXPIRED_LOG.
  start_login(shell.handle(), std::chrono::milliseconds(20));
  ASSERT_TRUE(shell.backend().drain_until([&] { return !shell.evaluated().empty(); }));
  EXPECT_EQ(shell.evaluated(), std::vector<std::string>{EXPIRED_EVENT});
  EXPECT_FALSE(shell.pending());
  EXPECT_EQ(logs.lines(AUTH_TARGET), (std::vector<std::string>{STARTED, EXPIRED_LOG}));
}

// The threads of this process, as the kernel lists them.
std::size_t thread_count() {
  std::size_t n = 0;
  // Counts the entries of /proc/self/task, so this helper works only on Linux.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(StartLogin, RepeatedStartsKeepOneTimeOutThread) {
  FakeBrowser browser;
  TestShell shell;
  start_login(shell.handle(), NEVER);
  // The baseline is taken once the browser run is done, so it includes the first start's time-out
  // thread.
  ASSERT_EQ(browser.urls(1).size(), 1u);
  const std::size_t with_one = thread_count();
  for (int i = 0; i < 10; ++i) start_login(shell.handle(), NEVER);
  // Waits for all eleven browser runs before comparing, so threads from the opening work have had
  // time to end.
  ASSERT_EQ(browser.urls(11).size(), 11u);
  // Each start ended the time-out of the one before.
  EXPECT_TRUE(eventually([&] { return thread_count() <= with_one; })) << thread_count() << " > " << with_one;
}

TEST(StartLogin, AStartWithoutAGestureKeepsAFreshPendingSignIn) {
  FakeBrowser browser;
  TestShell shell;
  LogCapture logs;
  // Without a user gesture, a start is refused while a record is pending: the state stays the same
  // and a WARN line follows STARTED.
  start_login(shell.handle(), LoginStart{.user_gesture = false, .timeout = NEVER});
  const auto first = shell.pending();
  ASSERT_TRUE(first);
  start_login(shell.handle(), LoginStart{.user_gesture = false, .timeout = NEVER});
  EXPECT_EQ(shell.pending()->state, first->state);
  EXPECT_EQ(
      logs.lines(AUTH_TARGET),
      (std::vector<std::string>{
          STARTED, "WARN connexion deja en cours, nouveau depart sans action de l'utilisateur refuse"}));
  // Without anything pending, a gesture-less start goes ahead.
  {
    // Cleared under the same mutex TestShell uses, so the next start reads a consistent empty
    // record.
    auto state = shell.handle().state<SignInState>();
    std::lock_guard lock(state->mutex);
    state->pending.reset();
  }
  start_login(shell.handle(), LoginStart{.user_gesture = false, .timeout = NEVER});
  EXPECT_TRUE(shell.pending());
  // The refused start opened no browser, so two runs means the first and the third start.
  EXPECT_EQ(browser.urls(2).size(), 2u);
}

// login_timeout("S1") expires only a record whose state is S1. A record from a later sign-in (S2)
// survives, and with nothing pending nothing happens. Hence a record remains exactly when one was
// set and did not expire.
TEST(LoginTimeout, ClearsOnlyItsOwnSignIn) {
  struct Case {
    const char* name;
    std::optional<std::string> pending_state;  // nullopt: nothing pending
    bool expires;
  } cases[] = {
      {"own record", "S1", true},
      {"a later sign-in's record", "S2", false},
      {"nothing pending", std::nullopt, false},
  };
  for (const auto& c : cases) {
    TestShell shell;
    LogCapture logs;
    if (c.pending_state) shell.set_pending("V", *c.pending_state);
    login_timeout(shell.handle(), "S1");
    EXPECT_EQ(shell.pending().has_value(), c.pending_state && !c.expires) << c.name;
    EXPECT_EQ(shell.evaluated(),
              c.expires ? std::vector<std::string>{EXPIRED_EVENT} : std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(logs.lines(AUTH_TARGET),
              c.expires ? std::vector<std::string>{EXPIRED_LOG} : std::vector<std::string>{})
        << c.name;
  }
}

// Without SignInState there is no record to compare, so no script runs and nothing is logged.
TEST(LoginTimeout, WithoutTheSignInStateItEndsWithoutEffect) {
  TestShell shell({.sign_in_state = false});
  LogCapture logs;
  login_timeout(shell.handle(), "S1");
  EXPECT_TRUE(shell.evaluated().empty());
  EXPECT_TRUE(logs.lines(AUTH_TARGET).empty());
}

TEST(LoginTimeout, TwoStartsInARowOnlyTheSecondExpires) {
  FakeBrowser browser;
  TestShell shell;
  start_login(shell.handle(), NEVER);
  const std::string first = shell.pending()->state;
  start_login(shell.handle(), NEVER);
  const std::string second = shell.pending()->state;
  LogCapture logs;
  // Each on a thread of its own, as the shell runs them.
  std::thread([&] { login_timeout(shell.handle(), first); }).join();
  shell.backend().run_until_idle();
  EXPECT_EQ(shell.pending()->state, second);
  EXPECT_TRUE(shell.evaluated().empty());
  std::thread([&] { login_timeout(shell.handle(), second); }).join();
  shell.backend().run_until_idle();
  EXPECT_FALSE(shell.pending());
  EXPECT_EQ(shell.evaluated(), std::vector<std::string>{EXPIRED_EVENT});
  EXPECT_EQ(logs.lines(AUTH_TARGET), std::vector<std::string>{EXPIRED_LOG});
  EXPECT_FALSE(logs.mentions(first));
  EXPECT_FALSE(logs.mentions(second));
}

TEST(EmitCredentialError, WritesTheMessageAsCompactJson) {
  TestShell shell;
  emit_credential_error(shell.handle(), "dit \"non\" \\ \n\x01 é");
  EXPECT_EQ(shell.evaluated(), std::vector<std::string>{
                                   "window.dispatchEvent(new CustomEvent('kestrion-native:credential-error',"
                                   "{detail:{\"message\":\"dit \\\"non\\\" \\\\ \\n\\u0001 é\"}}));"});
}

// Only the web view "main" is targeted: a view named "other" receives nothing. A main view whose
// evaluation fails records no script, and the failure adds no AUTH_TARGET line.
TEST(EmitCredentialError, WithoutTheMainWindowOrWithAFailingPageNothingHappens) {
  TestShell shell({.main_window = false});
  shell.add_view("other", "https://app.example/");
  LogCapture logs;
  emit_credential_error(shell.handle(), "x");
  EXPECT_TRUE(shell.backend().webview("other")->evaluated.empty());

  TestShell failing;
  failing.content()->fail_eval = "engine gone";
  emit_credential_error(failing.handle(), "x");
  EXPECT_TRUE(failing.evaluated().empty());
  EXPECT_TRUE(logs.lines(AUTH_TARGET).empty());
}

}  // namespace
}  // namespace kestrion::auth
