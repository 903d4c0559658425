/*
 * Exercises handle_deep_link, focus_main_window and deep_link_listener against an in-memory
 * TestShell whose main window starts minimized, hidden and unfocused. Each link is parsed with
 * weburl::Url::parse and handed over with a starter that only records the (code, verifier) pair it
 * would exchange. The tests then check four things: the pending record in SignInState, whether the
 * window came to the front, the recorded exchanges, and the exact sequence of lines logged under
 * AUTH_TARGET. They also check that no code, state or verifier appears in any log line.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "auth/deep_link.h"
#include "auth/sign_in.h"
#include "auth_fixture_test.h"

namespace kestrion::auth {
namespace {

using auth_testing::AUTH_TARGET;
using auth_testing::LogCapture;
using auth_testing::TestShell;

// Tests compare whole sequences of these lines, so both their order and their count are asserted,
// not just their presence.
const std::string RECEIVED = "INFO retour de connexion recu";
const std::string VERIFIED = "INFO state verifie, echange du code en cours";
const std::string NOTHING_PENDING = "WARN retour de connexion sans parcours en cours, ignore";
const std::string WRONG_STATE = "WARN state inattendu sur le lien de retour, ignore";
const std::string UNRELATED = "INFO lien profond sans rapport avec la connexion, ignore";

// A state and a verifier as start_login draws them.
const std::string STATE = "q7Hx3kPz0mW9vR2tY5uI8oL1aS4dF6gJ-_hKcVbNnMe";
// Both values are 43 characters of the base64url alphabet, the shape the sign-in tests require of
// a drawn state and verifier.
const std::string VERIFIER = "Zx9Cv8Bn7Mm6Ll5Kk4Jj3Hh2Gg1Ff0Dd-Ss_Aa9Qq8W";

// The recorded exchanges stand in for the task on the async runtime.
struct Exchanges {
  // Kept in call order, and the tests compare the whole vector, so an exchange started twice would
  // show up as a duplicate entry.
  std::vector<std::pair<std::string, std::string>> started;  // (code, verifier)
  ExchangeStarter starter() {
    // The lambda captures this, so the starter is only valid while the fixture member lives, which
    // is the length of one test.
    return [this](const fw::AppHandle&, std::string code, std::string verifier) {
      started.emplace_back(std::move(code), std::move(verifier));
    };
  }
};

class HandleDeepLink : public ::testing::Test {
 protected:
  // brought_to_front needs all three of these flags reversed, so a handler that only restores or
  // only focuses the window fails.
  void SetUp() override {
    // In the background: a return link must bring it to the front.
    shell.window()->minimized = true;
    shell.window()->visible = false;
    shell.window()->focused = false;
  }
  // An ASSERT inside a helper returns from the helper only, so a link that does not parse skips
  // handle_deep_link while the test goes on.
  void link(const std::string& text) {
    auto url = weburl::Url::parse(text);
    ASSERT_TRUE(url) << text;
    handle_deep_link(shell.handle(), *url, exchanges.starter());
  }
  bool brought_to_front() const {
    return !shell.window()->minimized && shell.window()->visible && shell.window()->focused;
  }

  TestShell shell;
  // Captures from fixture construction onward, so each test sees every auth line its links
  // produced.
  LogCapture logs;
  Exchanges exchanges;
};

// Trace: the pending state equals the link's state, so exactly one exchange starts with code
// "C0de-xyz" and the stored verifier. The record is then emptied, the window fronted, and RECEIVED
// then VERIFIED logged.
TEST_F(HandleDeepLink, TheMatchingStateStartsOneExchangeAndEmptiesThePendingSignIn) {
  shell.set_pending(VERIFIER, STATE);
  link("kestrion://auth?code=C0de-xyz&state=" + STATE);
  EXPECT_EQ(exchanges.started, (std::vector<std::pair<std::string, std::string>>{{"C0de-xyz", VERIFIER}}));
  EXPECT_FALSE(shell.pending());
  EXPECT_TRUE(brought_to_front());
  EXPECT_EQ(logs.lines(AUTH_TARGET), (std::vector<std::string>{RECEIVED, VERIFIED}));
  for (const auto& secret : {std::string("C0de-xyz"), STATE, VERIFIER})
    EXPECT_FALSE(logs.mentions(secret)) << secret;
}

// The first link consumes the record, so the identical second link logs NOTHING_PENDING and the
// exchange count stays at 1.
TEST_F(HandleDeepLink, TheSameLinkASecondTimeFindsNothingPending) {
  shell.set_pending(VERIFIER, STATE);
  link("kestrion://auth?code=C&state=" + STATE);
  link("kestrion://auth?code=C&state=" + STATE);
  EXPECT_EQ(exchanges.started.size(), 1u);
  EXPECT_EQ(logs.lines(AUTH_TARGET),
            (std::vector<std::string>{RECEIVED, VERIFIED, RECEIVED, NOTHING_PENDING}));
}

// A mismatching state clears the record rather than leaving it for a later link, so even the
// correct state afterwards finds nothing; the wrong value itself is never logged.
TEST_F(HandleDeepLink, AWrongStateCancelsThePendingSignIn) {
  shell.set_pending(VERIFIER, STATE);
  link("kestrion://auth?code=C&state=other-state");
  EXPECT_FALSE(shell.pending());
  link("kestrion://auth?code=C&state=" + STATE);
  EXPECT_TRUE(exchanges.started.empty());
  EXPECT_EQ(logs.lines(AUTH_TARGET),
            (std::vector<std::string>{RECEIVED, WRONG_STATE, RECEIVED, NOTHING_PENDING}));
  EXPECT_FALSE(logs.mentions("other-state"));
}

// A link of the auth form fronts the window even when no sign-in is pending.
TEST_F(HandleDeepLink, AWellFormedLinkWithNothingPendingStillBringsTheWindowBack) {
  link("kestrion://auth?code=C&state=" + STATE);
  EXPECT_TRUE(brought_to_front());
  EXPECT_TRUE(exchanges.started.empty());
  EXPECT_EQ(logs.lines(AUTH_TARGET), (std::vector<std::string>{RECEIVED, NOTHING_PENDING}));
}

// Whether the state matches or not, the link clears the record, so the later login_timeout for
// STATE finds nothing: it evaluates no script and writes no time-out line.
TEST_F(HandleDeepLink, AReturnLinkLeavesTheTimeOutWithoutEffect) {
  for (const std::string& state : {STATE, std::string("other-state")}) {
    shell.set_pending(VERIFIER, STATE);
    link("kestrion://auth?code=C&state=" + state);
    login_timeout(shell.handle(), STATE);
    EXPECT_TRUE(shell.evaluated().empty()) << state;
  }
  for (const auto& line : logs.lines(AUTH_TARGET))
    EXPECT_EQ(line.find("delai depasse"), std::string::npos) << line;
}

// The query is read as a form: the exchange receives the decoded code.
TEST_F(HandleDeepLink, TheQueryIsReadAsAForm) {
  // Cases: a repeated code keeps the last value; "+" decodes to a space; "%2B" to "+"; names are
  // percent-decoded; invalid "%FF" becomes the UTF-8 replacement character. Empty pairs are
  // skipped; 512-byte values pass (513 fails below); "%71%37" decodes to STATE's first two
  // characters; port, path, fragment and user info are ignored.
  const std::string long_state(512, 's');
  struct Case {
    std::string link;
    std::string pending_state;
    std::string code;
  } cases[] = {
      {"kestrion://auth?code=a&code=b&state=" + STATE, STATE, "b"},  // the last one wins
      {"kestrion://auth?code=a+b&state=" + STATE, STATE, "a b"},
      {"kestrion://auth?code=a%2Bb&state=" + STATE, STATE, "a+b"},
      {"kestrion://auth?co%64e=X&state=" + STATE, STATE, "X"},  // names compared decoded
      {"kestrion://auth?code=%FF&state=" + STATE, STATE, "\xEF\xBF\xBD"},
      {"kestrion://auth?&&other=1&code=C&&state=" + STATE, STATE, "C"},
      {"kestrion://auth?code=" + std::string(512, 'c') + "&state=" + STATE, STATE, std::string(512, 'c')},
      {"kestrion://auth?code=C&state=" + long_state, long_state, "C"},
      {"kestrion://auth?state=%71%37" + STATE.substr(2) + "&code=C", STATE, "C"},
      {"kestrion://auth:8080/some/path?code=C&state=" + STATE + "#fragment", STATE, "C"},
      {"kestrion://user@auth?code=C&state=" + STATE, STATE, "C"},
  };
  for (const auto& c : cases) {
    // Cleared per case so each case asserts exactly one exchange; the matching link empties the
    // record, hence set_pending again.
    exchanges.started.clear();
    shell.set_pending(VERIFIER, c.pending_state);
    link(c.link);
    ASSERT_EQ(exchanges.started.size(), 1u) << c.link;
    EXPECT_EQ(exchanges.started.front().first, c.code) << c.link;
    EXPECT_EQ(exchanges.started.front().second, VERIFIER) << c.link;
    EXPECT_FALSE(shell.pending()) << c.link;
  }
}

// Each link here is not of the auth form: a value of 513 bytes, an empty or missing value, a host
// that is not exactly "auth", an opaque or triple-slash form, or another scheme. Each only logs
// UNRELATED and leaves the record and the window as they were.
TEST_F(HandleDeepLink, LinksOfAnotherFormChangeNothing) {
  const std::string cases[] = {
      "kestrion://auth?code=" + std::string(513, 'c') + "&state=" + STATE,
      "kestrion://auth?code=C&state=" + std::string(513, 's'),
      "kestrion://auth?code=&state=" + STATE,
      "kestrion://auth?code=C&state=",
      "kestrion://auth?code&state=" + STATE,
      "kestrion://auth?state=" + STATE,
      "kestrion://auth?code=C",
      "kestrion://auth",
      "kestrion://AUTH?code=C&state=" + STATE,  // the host is compared byte for byte
      "kestrion://auth.example?code=C&state=" + STATE,
      "kestrion://other?code=C&state=" + STATE,
      "kestrion:auth?code=C&state=" + STATE,
      "kestrion:///auth?code=C&state=" + STATE,
      "https://auth/?code=C&state=" + STATE,
      "other://auth?code=C&state=" + STATE,
  };
  // Set once, since none of these links may consume it; a case that did would fail the check on
  // every later case.
  shell.set_pending(VERIFIER, STATE);
  for (const auto& c : cases) {
    // A fresh capture per case, so each case is checked on its own lines alone.
    LogCapture one;
    link(c);
    EXPECT_EQ(one.lines(AUTH_TARGET), std::vector<std::string>{UNRELATED}) << c;
    EXPECT_TRUE(shell.pending()) << c;
  }
  EXPECT_TRUE(exchanges.started.empty());
  EXPECT_FALSE(brought_to_front());
}

// A shell without SignInState still logs the link as received, then as finding nothing pending,
// and starts no exchange.
TEST_F(HandleDeepLink, WithoutTheSignInStateNothingIsPending) {
  TestShell bare({.sign_in_state = false});
  LogCapture one;
  handle_deep_link(bare.handle(), *weburl::Url::parse("kestrion://auth?code=C&state=" + STATE),
                   exchanges.starter());
  EXPECT_EQ(one.lines(AUTH_TARGET), (std::vector<std::string>{RECEIVED, NOTHING_PENDING}));
  EXPECT_TRUE(exchanges.started.empty());
}

TEST(FocusMainWindow, WithoutTheWindowNothingHappens) {
  TestShell shell({.main_window = false});
  // No window "main" exists; the call must neither fail nor create one.
  focus_main_window(shell.handle());  // must simply return
  EXPECT_EQ(shell.backend().window("main"), nullptr);
}

class DeepLinkListener : public HandleDeepLink {
 protected:
  void event(const std::string& payload) {
    // Wraps the payload in the event name the listener is fed, so the tests drive the JSON reading
    // as well as the handling.
    deep_link_listener(shell.handle(), fw::Event{"deep-link://new-url", payload}, exchanges.starter());
  }
};

// The payload must read wholly as a JSON array of strings. A non-URL string, a number, trailing
// text, a trailing comma, a bare string, an object, empty text or non-JSON drops the whole
// payload, so even the good link is never handled or logged.
TEST_F(DeepLinkListener, APayloadThatDoesNotReadWhollyIsDropped) {
  const std::string good = "\"kestrion://auth?code=C&state=" + STATE + "\"";
  const std::string payloads[] = {
      "[" + good + ",\"not a url\"]",
      "[" + good + ",42]",
      "[" + good + "] x",
      "[" + good + ",]",
      good,
      "{\"urls\":[" + good + "]}",
      "",
      "not json",
  };
  shell.set_pending(VERIFIER, STATE);
  for (const auto& payload : payloads) event(payload);
  EXPECT_TRUE(logs.lines(AUTH_TARGET).empty());
  EXPECT_TRUE(shell.pending());
  EXPECT_TRUE(exchanges.started.empty());
}

// Whitespace and newlines around elements are accepted. Links run in order: the first consumes the
// record, the second finds nothing, and the third is logged as unrelated.
TEST_F(DeepLinkListener, EveryLinkOfAPayloadIsHandledInOrder) {
  shell.set_pending(VERIFIER, STATE);
  event(" [ \"kestrion://auth?code=first&state=" + STATE +
        "\",\n \"kestrion://auth?code=second&state=" + STATE + "\", \"kestrion://elsewhere\" ] ");
  EXPECT_EQ(exchanges.started, (std::vector<std::pair<std::string, std::string>>{{"first", VERIFIER}}));
  EXPECT_EQ(logs.lines(AUTH_TARGET),
            (std::vector<std::string>{RECEIVED, VERIFIED, RECEIVED, NOTHING_PENDING, UNRELATED}));
}

TEST_F(DeepLinkListener, AnEmptyListHandlesNothing) {
  // An empty array reads correctly but has no link to handle, so nothing is logged.
  event("[]");
  EXPECT_TRUE(logs.lines(AUTH_TARGET).empty());
}

}  // namespace
}  // namespace kestrion::auth
