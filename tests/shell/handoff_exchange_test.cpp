/*
 * Checks the native session hand-off. exchange_native_session posts a code and verifier as JSON
 * over https to the exchange endpoint. It yields the custom token from the reply, or a French
 * failure text. exchange_code_task runs the exchange on a worker thread and passes the outcome to
 * the main window through deliver_credential. deliver_credential sends the token only to pages of
 * the shell's own origins, and a generic failure event otherwise. The tests share one loopback
 * https server for the suite, which picks its reply by request path and is trusted only through
 * the options' ca_file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "auth_fixture_test.h"
#include "build_settings.h"
#include "fw/support/json.h"
#include "handoff/exchange.h"
#include "test_support/loopback.h"
#include "test_support/loopback_server.h"

namespace kestrion::handoff {
namespace {

using auth_testing::AUTH_TARGET;
using auth_testing::error_event;
using auth_testing::LogCapture;
using auth_testing::ShellOptions;
using auth_testing::TestShell;
using test_support::closed_loopback_port;
using test_support::LoopbackServer;

// The exchange service's stand-in: the reply chosen by the first path segment.
struct Reply {
  // The name becomes the first path segment under which the row's reply is served.
  const char* name;
  int status;
  const char* type;
  std::string body;
};
// The rows probe the reader. A token needs success true and a non-empty string token, each key
// once, a single object and nothing after it. The HTTP status is not consulted.
const Reply REPLIES[] = {
    {"token", 200, "application/json", R"({"success":true,"customToken":"tok\"en"})"},
    {"token-500", 500, "application/json", R"({"success":true,"customToken":"T5"})"},
    {"padded", 200, "application/json", " \n {\"success\":true,\"customToken\":\"T\"} \n"},
    {"extra", 200, "application/json",
     R"({"expiresIn":3600,"success":true,"user":{"id":[1,{"a":null}]},"customToken":"T"})"},
    {"no-token", 200, "application/json", R"({"success":true})"},
    {"null-token", 200, "application/json", R"({"success":true,"customToken":null})"},
    {"empty-token", 200, "application/json", R"({"success":true,"customToken":""})"},
    {"refused", 200, "application/json", R"({"success":false,"customToken":"T"})"},
    {"refused-500", 500, "application/json", R"({"success":false})"},
    {"html-401", 401, "text/html", "<html><body>Unauthorized</body></html>"},
    {"twice", 200, "application/json", R"({"success":true,"success":true,"customToken":"T"})"},
    {"string-success", 200, "application/json", R"({"success":"true","customToken":"T"})"},
    {"no-success", 200, "application/json", R"({"customToken":"T"})"},
    {"number-token", 200, "application/json", R"({"success":true,"customToken":5})"},
    {"token-twice", 200, "application/json", R"({"success":true,"customToken":"T","customToken":"U"})"},
    {"trailing", 200, "application/json", R"({"success":true,"customToken":"T"} x)"},
    {"array", 200, "application/json", R"([{"success":true,"customToken":"T"}])"},
    {"empty", 200, "application/json", ""},
    // A readable reply padded past the cap: its token must not be taken.
    {"huge", 200, "application/json",
     R"({"success":true,"customToken":"T","pad":")" + std::string(70000, 'x') + "\"}"},
    // Sent under /truncated/: a head without the whole body.
    {"slow-body", 200, "application/json", R"({"success":)"},
};

// The server is built once for the suite, with every reply registered before any test runs. SetUp
// fails a test at once if the server is not up.
class LoopbackExchange : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new LoopbackServer;
    for (const auto& reply : REPLIES)
      server_->reply("/" + std::string(reply.name) + "/exchangeNativeSession", reply.status, reply.type,
                     reply.body);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server_->up()); }

  // "silent" keeps the request unanswered; "slow-body" sends a head without the whole body.
  static ExchangeOptions options(std::string_view reply) {
    // The server hangs on the /hang prefix and truncates on /truncated, so these two names get
    // their prefix added here.
    std::string path = "/" + std::string(reply) + "/exchangeNativeSession";
    if (reply == "silent") path = "/hang" + path;
    if (reply == "slow-body") path = "/truncated" + path;
    ExchangeOptions options;
    options.endpoint = server_->url(path);
    // Five seconds is the usual limit. Tests about waiting shorten or lengthen it themselves.
    options.timeout = std::chrono::seconds(5);
    options.ca_file = server_->ca_file();
    return options;
  }
  // The request the server saw last.
  static fw::Json last_request() { return server_->last_request(); }
  static std::uint16_t port() { return server_->port(); }

  static inline LoopbackServer* server_ = nullptr;
};

// token-500 shows the status is ignored when success is true. padded and extra show that
// surrounding whitespace and unknown members are accepted, and the escaped quote comes back
// decoded.
TEST_F(LoopbackExchange, ATokenIsYieldedWhateverTheStatus) {
  struct Case {
    const char* reply;
    std::string token;
  } cases[] = {{"token", "tok\"en"}, {"token-500", "T5"}, {"padded", "T"}, {"extra", "T"}};
  for (const auto& c : cases) {
    auto token = exchange_native_session("C", "V", options(c.reply));
    ASSERT_TRUE(token) << c.reply << ": " << token.error();
    EXPECT_EQ(*token, c.token) << c.reply;
  }
}

// There are three kinds of text: no token, a refusal carrying the status text, and an unreadable
// reply carrying the reader's reason. huge is refused for passing 65536 bytes, so its
// valid-looking token is never taken.
TEST_F(LoopbackExchange, EachFailureHasItsText) {
  struct Case {
    const char* reply;
    std::string text;  // the whole failure text, or its beginning when it ends with ": "
  } cases[] = {
      {"no-token", "le serveur n'a pas renvoye de jeton"},
      {"null-token", "le serveur n'a pas renvoye de jeton"},
      {"empty-token", "le serveur n'a pas renvoye de jeton"},
      {"refused", "reprise de session refusee (200 OK)"},
      {"refused-500", "reprise de session refusee (500 Internal Server Error)"},
      {"html-401", "reponse du serveur illisible (401 Unauthorized): "},
      {"twice", "reponse du serveur illisible (200 OK): "},
      {"string-success", "reponse du serveur illisible (200 OK): "},
      {"no-success", "reponse du serveur illisible (200 OK): "},
      {"number-token", "reponse du serveur illisible (200 OK): "},
      {"token-twice", "reponse du serveur illisible (200 OK): "},
      {"trailing", "reponse du serveur illisible (200 OK): "},
      {"array", "reponse du serveur illisible (200 OK): "},
      {"empty", "reponse du serveur illisible (200 OK): "},
      {"huge", "reponse du serveur illisible (200 OK): plus de 65536 octets"},
  };
  for (const auto& c : cases) {
    auto token = exchange_native_session("C", "V", options(c.reply));
    ASSERT_FALSE(token) << c.reply << " gave " << *token;
    // For unreadable replies only the prefix is fixed. The rest must add a reason and must not
    // contain the quoted token from the body.
    if (c.text.ends_with(": ")) {
      EXPECT_TRUE(token.error().starts_with(c.text)) << c.reply << ": " << token.error();
      EXPECT_GT(token.error().size(), c.text.size()) << c.reply << ": the reader says why";
      // A malformed reply is not quoted back: it may hold a token.
      EXPECT_EQ(token.error().find("\"T\""), std::string::npos) << token.error();
    } else {
      EXPECT_EQ(token.error(), c.text) << c.reply;
    }
  }
}

// Header names of a recorded request, lower-cased and sorted; checks the two values set.
std::vector<std::string> header_names(const fw::Json& request) {
  std::vector<std::string> names;
  for (const auto& header : request["headers"]) {
    std::string name = header[0].get<std::string>();
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (name == "content-type") {
      EXPECT_EQ(header[1], "application/json");
    }
    if (name == "accept") {
      EXPECT_EQ(header[1], "*/*");
    }
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Exactly accept, content-length, content-type and host are sent, so any added header, User-Agent
// included, fails the comparison.
TEST_F(LoopbackExchange, TheRequestIsACompactJsonPostWithoutAUserAgent) {
  const std::vector<std::string> expected_headers = {"accept", "content-length", "content-type", "host"};
  ASSERT_TRUE(exchange_native_session("C", "V", options("token")));
  auto request = last_request();
  EXPECT_EQ(request["method"], "POST");
  EXPECT_EQ(request["path"], "/token/exchangeNativeSession");
  EXPECT_EQ(request["body"], "{\"code\":\"C\",\"verifier\":\"V\"}");
  EXPECT_EQ(header_names(request), expected_headers);

  // Quotation marks and reverse solidi are escaped, other characters written as they are;
  // a larger body gets no header more.
  const std::string long_verifier(2000, 'v');
  // The code shows quote and backslash escaped and é sent as raw UTF-8. The 2000-byte verifier
  // still travels with content-length and no further header.
  ASSERT_TRUE(exchange_native_session("c\"\\é", long_verifier, options("token")));
  request = last_request();
  EXPECT_EQ(request["body"], "{\"code\":\"c\\\"\\\\é\",\"verifier\":\"" + long_verifier + "\"}");
  EXPECT_EQ(header_names(request), expected_headers);
}

// Silence gives an "echange impossible" failure, while a head followed by silence counts as an
// unreadable reply. Both carry the timed out reason.
TEST_F(LoopbackExchange, NoReplyEndsTheExchangeAtTheTimeOut) {
  auto silent = options("silent");
  silent.timeout = std::chrono::seconds(1);
  auto token = exchange_native_session("C", "V", silent);
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().starts_with("echange impossible: ")) << token.error();
  EXPECT_NE(token.error().find("timed out"), std::string::npos) << token.error();

  // A head without the whole body: the reply is unreadable.
  auto slow = options("slow-body");
  slow.timeout = std::chrono::seconds(1);
  token = exchange_native_session("C", "V", slow);
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().starts_with("reponse du serveur illisible (200 OK): ")) << token.error();
  EXPECT_NE(token.error().find("timed out"), std::string::npos) << token.error();
}

// Quitting while the server keeps silent ends the exchange at once, not at its time-out.
TEST_F(LoopbackExchange, ACancelledExchangeEndsWithoutWaitingForItsTimeOut) {
  // With a 60-second time-out, cancelling after 300 ms must yield the interruption text rather
  // than a time-out.
  auto silent = options("silent");
  silent.timeout = std::chrono::seconds(60);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  silent.cancel = cancel;
  std::thread quitting([cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel->store(true);
  });
  auto token = exchange_native_session("C", "V", silent);
  quitting.join();
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), "echange interrompu: fermeture de l'application");
}

// Quitting ends the exchange within a fraction of a second, wherever the wait for the
// network stands when it comes: four exchanges at once, cancelled at staggered times.
TEST_F(LoopbackExchange, ACancelledExchangeEndsPromptly) {
  using std::chrono::steady_clock;
  // Each of the four exchanges has its own flag, set at 400+230*i ms, that is 400, 630, 860 and
  // 1090. Cancellation therefore meets the network wait at different points, and each exchange
  // must end within 500 ms of its flag.
  constexpr std::size_t count = 4;
  std::vector<steady_clock::duration> after_cancel(count);
  std::vector<std::thread> exchanges;
  for (std::size_t i = 0; i < count; ++i) {
    exchanges.emplace_back([i, &after_cancel] {
      auto silent = options("silent");
      silent.timeout = std::chrono::seconds(30);
      auto cancel = std::make_shared<std::atomic<bool>>(false);
      silent.cancel = cancel;
      // cancelled_at is written by the quitting thread and read only after join, which orders the
      // two accesses.
      steady_clock::time_point cancelled_at;
      std::thread quitting([cancel, i, &cancelled_at] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400 + 230 * i));
        cancelled_at = steady_clock::now();
        cancel->store(true);
      });
      auto token = exchange_native_session("C", "V", silent);
      const auto ended = steady_clock::now();
      quitting.join();
      // An unexpected token maps to an empty string, so the comparison fails without calling
      // error() on a value.
      EXPECT_EQ(token ? std::string() : token.error(), "echange interrompu: fermeture de l'application");
      after_cancel[i] = ended - cancelled_at;
    });
  }
  for (auto& t : exchanges) t.join();
  for (const auto& late : after_cancel) EXPECT_LT(late, std::chrono::milliseconds(500));
}

// A closed port, a missing CA file and a plain http URL all fail before any reply, each with the
// "echange impossible" prefix.
TEST_F(LoopbackExchange, AConnectionThatCannotBeMadeIsReported) {
  auto refused = options("token");
  refused.endpoint = "https://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/exchangeNativeSession";
  auto token = exchange_native_session("C", "V", refused);
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().starts_with("echange impossible: ")) << token.error();
  EXPECT_GT(token.error().size(), std::string_view("echange impossible: ").size());

  // The system store does not know the stand-in: its certificate is refused.
  auto untrusted = options("token");
  untrusted.ca_file.reset();
  token = exchange_native_session("C", "V", untrusted);
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().starts_with("echange impossible: ")) << token.error();

  // Only https is spoken.
  auto plain = options("token");
  plain.endpoint = "http://127.0.0.1:" + std::to_string(port()) + "/token/exchangeNativeSession";
  token = exchange_native_session("C", "V", plain);
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().starts_with("echange impossible: ")) << token.error();
}

// The defaults come from the build settings, with a 20-second time-out. A CA file is set only in
// demo builds that carry a non-empty test certificate.
TEST(ExchangeDefaults, AreTheProductsOwn) {
  const auto options = default_exchange_options();
  EXPECT_EQ(options.endpoint, settings::EXCHANGE_ENDPOINT);
  EXPECT_EQ(options.timeout, std::chrono::seconds(20));
  EXPECT_EQ(options.ca_file.has_value(), settings::DEMO && !settings::TEST_CERT.empty());
}

// A code with no known phrase, such as 299, is written alone.
TEST(StatusText, CodeAndStandardReasonPhrase) {
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(502), "502 Bad Gateway");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(299), "299");
}

// --- the task and the hand-off -------------------------------------------------------------

const std::string RESUME_FAILED_EVENT = error_event(fw::json_string(RESUME_FAILED_TEXT));
// The warning logged whenever the page is judged foreign.
const std::string NOT_OURS = "WARN jeton non remis : la page n'est pas une page Kestrion";

// The dispatch runs only in a document of the origin that was judged.
std::string credential_event(std::string_view origin, std::string_view detail) {
  // The origin is tested in the page at the moment the script runs, so a document that has moved
  // to another origin since the check does not get the event.
  return "if(location.origin===\"" + std::string(origin) +
         "\"){window.dispatchEvent(new CustomEvent('kestrion-native:credential',{detail:" +
         std::string(detail) + "}));}";
}

std::string in_app_origin() {
  return "https://app." + std::string(settings::PRODUCT_DOMAIN);
}
std::string in_app_page() {
  return in_app_origin() + "/projects";
}

class ExchangeTask : public LoopbackExchange {
 protected:
  // On a worker thread, as the runtime runs it; the UI thread answers its requests meanwhile.
  void run_task(const TestShell& shell, std::string_view reply) {
    // The task blocks on answers from the UI thread. The test thread therefore drains the backend
    // until the worker reports done, then joins it and runs whatever the task posted last.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      exchange_code_task(shell.handle(), "C0DE", "VER1FIER", options(reply));
      done = true;
    });
    EXPECT_TRUE(shell.backend().drain_until([&] { return done.load(); }));
    worker.join();
    shell.backend().run_until_idle();
  }
};

// The token reaches the in-app page as a custom-provider credential event. The minimized window is
// restored and focused, and one INFO line is logged. Neither the token, nor the code, nor the
// verifier appears in any log.
TEST_F(ExchangeTask, ATokenReachesTheShellsPage) {
  TestShell shell({.page = in_app_page()});
  shell.window()->minimized = true;
  LogCapture logs;
  run_task(shell, "token");
  EXPECT_EQ(shell.evaluated(), std::vector<std::string>{credential_event(
                                   in_app_origin(), R"({"customToken":"tok\"en","provider":"custom"})")});
  EXPECT_FALSE(shell.window()->minimized);
  EXPECT_TRUE(shell.window()->focused);
  EXPECT_EQ(logs.lines(AUTH_TARGET), std::vector<std::string>{"INFO jeton recu, remise a la page"});
  for (std::string_view secret : {"tok\"en", "C0DE", "VER1FIER"})
    EXPECT_FALSE(logs.mentions(secret)) << secret;
}

// The page gets only the generic failure text, while the log keeps the reason for the refusal.
TEST_F(ExchangeTask, AFailureIsLoggedAndThePageGetsTheGenericText) {
  TestShell shell({.page = in_app_page()});
  LogCapture logs;
  run_task(shell, "refused");
  EXPECT_EQ(shell.evaluated(), std::vector<std::string>{RESUME_FAILED_EVENT});
  EXPECT_EQ(logs.lines(AUTH_TARGET),
            std::vector<std::string>{"WARN echange du code: reprise de session refusee (200 OK)"});
  for (std::string_view secret : {"C0DE", "VER1FIER"}) EXPECT_FALSE(logs.mentions(secret)) << secret;
}

// Quitting mid-exchange: the task ends with the runtime; the page hears nothing of it.
TEST_F(ExchangeTask, QuittingDuringTheExchangeEndsItSilently) {
  // With a 60-second time-out cancelled at 300 ms, nothing is evaluated, and the interruption is
  // logged at INFO rather than WARN.
  TestShell shell({.page = in_app_page()});
  LogCapture logs;
  auto silent = options("silent");
  silent.timeout = std::chrono::seconds(60);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  silent.cancel = cancel;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    exchange_code_task(shell.handle(), "C0DE", "VER1FIER", silent);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  cancel->store(true);
  EXPECT_TRUE(shell.backend().drain_until([&] { return done.load(); }));
  worker.join();
  shell.backend().run_until_idle();
  EXPECT_TRUE(shell.evaluated().empty());
  EXPECT_EQ(logs.lines(AUTH_TARGET),
            std::vector<std::string>{"INFO echange du code interrompu: fermeture de l'application"});
}

TEST(DeliverCredential, OnlyThePagesOfTheShellReceiveTheToken) {
  struct Case {
    std::string page;
    std::string origin;  // empty: not ours
  } cases[] = {
      {in_app_page(), in_app_origin()},
      {"app://localhost/index.html", "app://localhost"},  // the start page
      {"https://example.org/", ""},
      {"http://localhost:3000/", ""},       // a loopback development page
      {"http://app.localhost:47645/", ""},  // any local process may serve that host over http
      {"https://" + std::string(settings::PAYMENT_DOMAIN) + "/pay", ""},
  };
  for (const auto& c : cases) {
    TestShell shell({.page = c.page});
    LogCapture logs;
    deliver_credential(shell.handle(), "T\"1");
    if (!c.origin.empty()) {
      EXPECT_EQ(shell.evaluated(), std::vector<std::string>{credential_event(
                                       c.origin, R"({"customToken":"T\"1","provider":"custom"})")})
          << c.page;
      EXPECT_TRUE(logs.lines(AUTH_TARGET).empty()) << c.page;
    } else {
      EXPECT_EQ(shell.evaluated(), std::vector<std::string>{RESUME_FAILED_EVENT}) << c.page;
      EXPECT_EQ(logs.lines(AUTH_TARGET), std::vector<std::string>{NOT_OURS}) << c.page;
    }
    EXPECT_TRUE(shell.window()->focused) << c.page;
    EXPECT_FALSE(logs.mentions("T\"1"));
  }
}

// The first case has an in-app page loading over a partner page, and is refused. The second has
// the partner loading over an in-app page, and is accepted. So the committed page decides, not the
// view's URL.
TEST(DeliverCredential, DuringANavigationThePageThatRunsIsJudged) {
  // The view's URL already names the page being loaded; the committed page still runs.
  const std::string partner = "https://" + std::string(settings::PAYMENT_DOMAIN) + "/pay";
  struct Case {
    std::string committed, loading;
    bool ours;
  } cases[] = {{partner, in_app_page(), false}, {in_app_page(), partner, true}};
  for (const auto& c : cases) {
    TestShell shell({.page = c.committed});
    ASSERT_TRUE(shell.content()->start_load(c.loading));
    ASSERT_EQ(shell.content()->url(), c.loading);
    LogCapture logs;
    deliver_credential(shell.handle(), "T");
    if (c.ours) {
      EXPECT_EQ(shell.evaluated(), std::vector<std::string>{credential_event(
                                       in_app_origin(), R"({"customToken":"T","provider":"custom"})")})
          << c.committed;
      EXPECT_TRUE(logs.lines(AUTH_TARGET).empty());
    } else {
      EXPECT_EQ(shell.evaluated(), std::vector<std::string>{RESUME_FAILED_EVENT}) << c.committed;
      EXPECT_EQ(logs.lines(AUTH_TARGET), std::vector<std::string>{NOT_OURS});
    }
  }
}

// A view that is not the main window's content gets nothing, even on an in-app page, and nothing
// is logged.
TEST(DeliverCredential, WithoutTheMainWindowNothingHappens) {
  TestShell shell({.main_window = false});
  shell.add_view("other", in_app_page());
  LogCapture logs;
  deliver_credential(shell.handle(), "T");
  EXPECT_TRUE(shell.backend().webview("other")->evaluated.empty());
  EXPECT_TRUE(logs.lines(AUTH_TARGET).empty());
}

// The evaluation's error text follows a fixed WARN prefix.
TEST(DeliverCredential, AFailedEvaluationIsLogged) {
  TestShell shell({.page = in_app_page()});
  shell.content()->fail_eval = "engine gone";
  LogCapture logs;
  deliver_credential(shell.handle(), "T");
  EXPECT_EQ(logs.lines(AUTH_TARGET), std::vector<std::string>{"WARN remise du jeton à la page: engine gone"});
}

// With the loop ended, the worker cannot learn the view's URL. It logs that failure, then judges
// the page foreign. Nothing is evaluated, since the UI no longer runs posted work.
TEST(DeliverCredential, AnUnreadableUrlCountsAsAForeignPage) {
  TestShell shell({.page = in_app_page()});
  LogCapture logs;
  shell.backend().end_loop();  // the worker's question can no longer be answered
  // deliver_credential runs off the test thread, so its URL question goes to the ended loop
  // instead of being answered directly.
  std::thread([&] { deliver_credential(shell.handle(), "T"); }).join();
  const auto lines = logs.lines(AUTH_TARGET);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("WARN url de la vue illisible: ")) << lines[0];
  EXPECT_EQ(lines[1], NOT_OURS);
  EXPECT_TRUE(shell.evaluated().empty());
}

}  // namespace
}  // namespace kestrion::handoff
