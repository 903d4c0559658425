#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth_fixture_test.h"
#include "build_settings.h"
#include "fw/support/json.h"
#include "handoff/exchange.h"

extern char** environ;

namespace kestrion::handoff {
namespace {

using auth_testing::AUTH_TARGET;
using auth_testing::error_event;
using auth_testing::eventually;
using auth_testing::LogCapture;
using auth_testing::read_file;
using auth_testing::ShellOptions;
using auth_testing::TempDir;
using auth_testing::TestShell;
using auth_testing::write_file;

// The exchange service's stand-in: HTTPS on 127.0.0.1, the reply chosen by the first path
// segment, the last request written to a file. It ends itself after two minutes.
constexpr std::string_view SERVER_PY = R"PY(
import http.server, json, os, ssl, sys, threading, time

cert, key, port_file, record_file = sys.argv[1:5]
threading.Timer(120, lambda: os._exit(0)).start()

TOKEN = '{"success":true,"customToken":"tok\\"en"}'
CASES = {
    "token": (200, "application/json", TOKEN),
    "token-500": (500, "application/json", '{"success":true,"customToken":"T5"}'),
    "padded": (200, "application/json", ' \n {"success":true,"customToken":"T"} \n'),
    "extra": (200, "application/json",
              '{"expiresIn":3600,"success":true,"user":{"id":[1,{"a":null}]},"customToken":"T"}'),
    "no-token": (200, "application/json", '{"success":true}'),
    "null-token": (200, "application/json", '{"success":true,"customToken":null}'),
    "empty-token": (200, "application/json", '{"success":true,"customToken":""}'),
    "refused": (200, "application/json", '{"success":false,"customToken":"T"}'),
    "refused-500": (500, "application/json", '{"success":false}'),
    "html-401": (401, "text/html", "<html><body>Unauthorized</body></html>"),
    "twice": (200, "application/json", '{"success":true,"success":true,"customToken":"T"}'),
    "string-success": (200, "application/json", '{"success":"true","customToken":"T"}'),
    "no-success": (200, "application/json", '{"customToken":"T"}'),
    "number-token": (200, "application/json", '{"success":true,"customToken":5}'),
    "token-twice": (200, "application/json", '{"success":true,"customToken":"T","customToken":"U"}'),
    "trailing": (200, "application/json", '{"success":true,"customToken":"T"} x'),
    "array": (200, "application/json", '[{"success":true,"customToken":"T"}]'),
    "empty": (200, "application/json", ''),
    # A readable reply padded past the cap: its token must not be taken.
    "huge": (200, "application/json", '{"success":true,"customToken":"T","pad":"' + 'x' * 70000 + '"}'),
}

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        record = {"path": self.path, "headers": [[k, v] for k, v in self.headers.items()],
                  "body": body.decode("utf-8", "replace")}
        with open(record_file + ".tmp", "w") as out:
            json.dump(record, out)
        os.replace(record_file + ".tmp", record_file)
        case = self.path.split("/")[1]
        if case == "silent":
            time.sleep(60)
            return
        if case == "slow-body":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b'{"success":')
            self.wfile.flush()
            time.sleep(60)
            return
        status, kind, text = CASES[case]
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.replace(port_file + ".tmp", port_file)
server.serve_forever()
)PY";

// Starts a program found on PATH; its output goes to `log`.
std::optional<pid_t> spawn(const std::vector<std::string>& args, const std::filesystem::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  return pid;
}

bool run(const std::vector<std::string>& args, const std::filesystem::path& log) {
  auto pid = spawn(args, log);
  if (!pid) return false;
  int status = 0;
  while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class LoopbackExchange : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const auto& dir = dir_->path();
    const auto log = dir / "server.log";
    ASSERT_TRUE(run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string(),
                     "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                    log))
        << read_file(log);
    write_file(dir / "server.py", SERVER_PY);
    server_ = spawn({"python3", (dir / "server.py").string(), (dir / "cert.pem").string(),
                     (dir / "key.pem").string(), (dir / "port").string(), (dir / "request.json").string()},
                    log);
    ASSERT_TRUE(server_) << "python3 did not start";
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir / "port"); }, std::chrono::seconds(20)))
        << read_file(log);
    port_ = std::stoi(read_file(dir / "port"));
  }
  static void TearDownTestSuite() {
    if (server_) {
      ::kill(*server_, SIGKILL);
      ::waitpid(*server_, nullptr, 0);
      server_.reset();
    }
    delete dir_;
    dir_ = nullptr;
  }

  static ExchangeOptions options(std::string_view reply) {
    ExchangeOptions options;
    options.endpoint =
        "https://127.0.0.1:" + std::to_string(port_) + "/" + std::string(reply) + "/exchangeNativeSession";
    options.timeout = std::chrono::seconds(5);
    options.ca_file = dir_->path() / "cert.pem";
    return options;
  }
  // The request the server saw last.
  static fw::Json last_request() {
    auto parsed = fw::parse_json_strict(read_file(dir_->path() / "request.json"));
    EXPECT_TRUE(parsed) << parsed.error().message;
    return parsed ? *parsed : fw::Json();
  }

  static inline TempDir* dir_ = nullptr;
  static inline std::optional<pid_t> server_;
  static inline int port_ = 0;
  auth_testing::ScopedEnv no_proxy_{"NO_PROXY", "127.0.0.1,localhost"};
};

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

TEST_F(LoopbackExchange, TheRequestIsACompactJsonPostWithoutAUserAgent) {
  const std::vector<std::string> expected_headers = {"accept", "content-length", "content-type", "host"};
  ASSERT_TRUE(exchange_native_session("C", "V", options("token")));
  auto request = last_request();
  EXPECT_EQ(request["path"], "/token/exchangeNativeSession");
  EXPECT_EQ(request["body"], "{\"code\":\"C\",\"verifier\":\"V\"}");
  EXPECT_EQ(header_names(request), expected_headers);

  // Quotation marks and reverse solidi are escaped, other characters written as they are;
  // a larger body gets no header more.
  const std::string long_verifier(2000, 'v');
  ASSERT_TRUE(exchange_native_session("c\"\\é", long_verifier, options("token")));
  request = last_request();
  EXPECT_EQ(request["body"], "{\"code\":\"c\\\"\\\\é\",\"verifier\":\"" + long_verifier + "\"}");
  EXPECT_EQ(header_names(request), expected_headers);
}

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

TEST_F(LoopbackExchange, AConnectionThatCannotBeMadeIsReported) {
  auto refused = options("token");
  refused.endpoint = "https://127.0.0.1:" + std::to_string(closed_port()) + "/exchangeNativeSession";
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
  plain.endpoint = "http://127.0.0.1:" + std::to_string(port_) + "/token/exchangeNativeSession";
  token = exchange_native_session("C", "V", plain);
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().starts_with("echange impossible: ")) << token.error();
}

TEST(ExchangeDefaults, AreTheProductsOwn) {
  const auto options = default_exchange_options();
  EXPECT_EQ(options.endpoint, settings::EXCHANGE_ENDPOINT);
  EXPECT_EQ(options.timeout, std::chrono::seconds(20));
  EXPECT_EQ(options.ca_file.has_value(), settings::DEMO && !settings::TEST_CERT.empty());
}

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
const std::string NOT_OURS = "WARN jeton non remis : la page n'est pas une page Kestrion";

// The dispatch runs only in a document of the origin that was judged.
std::string credential_event(std::string_view origin, std::string_view detail) {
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

TEST(DeliverCredential, WithoutTheMainWindowNothingHappens) {
  TestShell shell({.main_window = false});
  shell.add_view("other", in_app_page());
  LogCapture logs;
  deliver_credential(shell.handle(), "T");
  EXPECT_TRUE(shell.backend().webview("other")->evaluated.empty());
  EXPECT_TRUE(logs.lines(AUTH_TARGET).empty());
}

TEST(DeliverCredential, AFailedEvaluationIsLogged) {
  TestShell shell({.page = in_app_page()});
  shell.content()->fail_eval = "engine gone";
  LogCapture logs;
  deliver_credential(shell.handle(), "T");
  EXPECT_EQ(logs.lines(AUTH_TARGET), std::vector<std::string>{"WARN remise du jeton à la page: engine gone"});
}

TEST(DeliverCredential, AnUnreadableUrlCountsAsAForeignPage) {
  TestShell shell({.page = in_app_page()});
  LogCapture logs;
  shell.backend().end_loop();  // the worker's question can no longer be answered
  std::thread([&] { deliver_credential(shell.handle(), "T"); }).join();
  const auto lines = logs.lines(AUTH_TARGET);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("WARN url de la vue illisible: ")) << lines[0];
  EXPECT_EQ(lines[1], NOT_OURS);
  EXPECT_TRUE(shell.evaluated().empty());
}

}  // namespace
}  // namespace kestrion::handoff
