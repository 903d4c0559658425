#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "auth_fixture_test.h"
#include "fw/support/log.h"
#include "reachability/probe.h"

namespace kestrion::reachability {
namespace {

// Scripted cycles: each entry is the answer of one reachability question.
struct FakeProbe {
  std::deque<bool> answers;
  std::vector<std::string> calls;  // "eval:<script>", "navigate:<url>", "sleep:<ms>"
  std::size_t refuse_after = 1000;  // the n-th request to the web view is refused

  ProbeOps ops() {
    return ProbeOps{
        .reachable = [this] {
          const bool answer = answers.empty() ? false : answers.front();
          if (!answers.empty()) answers.pop_front();
          return answer;
        },
        .eval = [this](std::string_view script) -> fw::Status { return request("eval:" + std::string(script)); },
        .navigate = [this](const std::string& url) -> fw::Status { return request("navigate:" + url); },
        .sleep = [this](std::chrono::milliseconds ms) { calls.push_back("sleep:" + std::to_string(ms.count())); },
    };
  }
  fw::Status request(std::string call) {
    calls.push_back(std::move(call));
    if (--refuse_after == 0) return std::unexpected(fw::Error{"web view gone"});
    return {};
  }
};

const std::string ENTER = "eval:" + std::string(ENTER_SCRIPT);
const std::string OFFLINE = "eval:" + std::string(OFFLINE_SCRIPT);

TEST(ProbeLoop, EntersOnceThenRechecksEveryThreeSeconds) {
  FakeProbe probe;
  probe.answers = {true, true, true};
  probe_loop(probe.ops(), "app://localhost/index.html", 3);
  EXPECT_EQ(probe.calls, (std::vector<std::string>{ENTER, "sleep:3000", "sleep:3000", "sleep:3000"}));
}

TEST(ProbeLoop, OfflineAtLaunchShowsTheOfflineScreenEveryCycle) {
  FakeProbe probe;
  probe.answers = {false, false, true};
  probe_loop(probe.ops(), "app://localhost/index.html", 3);
  EXPECT_EQ(probe.calls, (std::vector<std::string>{OFFLINE, "sleep:400", OFFLINE, "sleep:400", ENTER, "sleep:3000"}));
}

TEST(ProbeLoop, LossReturnsToTheStartPageOnceAndLogs) {
  auto sink = std::make_shared<fw::log::MemorySink>();
  fw::log::add_sink(sink);
  FakeProbe probe;
  probe.answers = {true, false, false, true};
  probe_loop(probe.ops(), "app://localhost/index.html", 4);
  fw::log::remove_sink(sink);
  EXPECT_EQ(probe.calls, (std::vector<std::string>{ENTER, "sleep:3000", "navigate:app://localhost/index.html",
                                                   OFFLINE, "sleep:400", OFFLINE, "sleep:400", ENTER,
                                                   "sleep:3000"}));
  EXPECT_TRUE(sink->contains(fw::log::Level::Info, "kestrion_desktop_lib::reachability",
                             "cible injoignable, retour a l'ecran hors-ligne"));
}

TEST(ProbeLoop, WithoutStartUrlTheLossOnlyEvaluatesTheOfflineScript) {
  FakeProbe probe;
  probe.answers = {true, false};
  probe_loop(probe.ops(), std::nullopt, 2);
  EXPECT_EQ(probe.calls, (std::vector<std::string>{ENTER, "sleep:3000", OFFLINE, "sleep:400"}));
}

TEST(ProbeLoop, EndsAtTheFirstRefusedRequest) {
  for (std::size_t refuse_at : {1u, 2u, 3u}) {
    FakeProbe probe;
    probe.answers = {true, false, false, false, false};
    probe.refuse_after = refuse_at;
    probe_loop(probe.ops(), "app://localhost/index.html", 5);
    // The refused request is the last thing the loop did: no sleep after it.
    ASSERT_FALSE(probe.calls.empty());
    EXPECT_NE(probe.calls.back().rfind("sleep:", 0), 0u) << refuse_at;
  }
}

TEST(ProbeTarget, ExplicitPortElseTheSchemeDefault) {
  auto with_port = probe_target("https://localhost:47443");
  ASSERT_TRUE(with_port);
  EXPECT_EQ(with_port->host, "localhost");
  EXPECT_EQ(with_port->port, 47443);
  auto default_port = probe_target("https://app.kestrion.example");
  ASSERT_TRUE(default_port);
  EXPECT_EQ(default_port->port, 443);
  EXPECT_FALSE(probe_target("not a url"));
  EXPECT_FALSE(probe_target("mailto:x@example.org"));
}

// A listening socket on 127.0.0.1 with an ephemeral port.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0) return;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd); }
};

TEST(TargetReachable, AnswersFromARealConnection) {
  std::uint16_t closed_port = 0;
  {
    Listener listener;
    ASSERT_NE(listener.port, 0);
    EXPECT_TRUE(target_reachable("127.0.0.1", listener.port, CONNECT_TIMEOUT));
    EXPECT_TRUE(target_reachable("localhost", listener.port, CONNECT_TIMEOUT));
    closed_port = listener.port;
  }
  EXPECT_FALSE(target_reachable("127.0.0.1", closed_port, CONNECT_TIMEOUT));
}


constexpr std::string_view PROBE_TARGET = "kestrion_desktop_lib::reachability";

TEST(StartReachabilityProbe, ATargetWithoutAHostDisablesIt) {
  auth_testing::TestShell shell;
  auth_testing::LogCapture logs;
  auto content = shell.handle().get_webview("main");
  ASSERT_TRUE(content);
  for (std::string_view target : {"not a url", "mailto:x@example.org", "https://"}) {
    start_reachability_probe_at(*content, target);
  }
  EXPECT_EQ(logs.lines(PROBE_TARGET), (std::vector<std::string>{"WARN cible sans hote, sonde desactivee: not a url",
                                                                 "WARN cible sans hote, sonde desactivee: mailto:x@example.org",
                                                                 "WARN cible sans hote, sonde desactivee: https://"}));
  shell.backend().run_until_idle();
  EXPECT_TRUE(shell.evaluated().empty());
}

// The real thread against the content web view of an application: it posts its scripts to
// the UI thread, which the test drains.
TEST(StartReachabilityProbe, EntersTheApplicationOnceTheHostAnswers) {
  Listener listener;
  ASSERT_NE(listener.port, 0);
  auth_testing::TestShell shell;
  auto content = shell.handle().get_webview("main");
  ASSERT_TRUE(content);
  start_reachability_probe_at(*content, "https://127.0.0.1:" + std::to_string(listener.port));
  ASSERT_TRUE(shell.backend().drain_until([&] { return !shell.evaluated().empty(); }));
  EXPECT_EQ(shell.evaluated().front(), ENTER_SCRIPT);
}

TEST(StartReachabilityProbe, ShowsTheOfflineScreenWhileTheHostIsDown) {
  std::uint16_t closed = 0;
  {
    Listener listener;
    closed = listener.port;
  }
  ASSERT_NE(closed, 0);
  auth_testing::TestShell shell;
  auto content = shell.handle().get_webview("main");
  ASSERT_TRUE(content);
  start_reachability_probe_at(*content, "https://127.0.0.1:" + std::to_string(closed));
  // Every unreachable cycle evaluates it again.
  ASSERT_TRUE(shell.backend().drain_until([&] { return shell.evaluated().size() >= 2; }));
  EXPECT_EQ(shell.evaluated()[0], OFFLINE_SCRIPT);
  EXPECT_EQ(shell.evaluated()[1], OFFLINE_SCRIPT);
}

}  // namespace
}  // namespace kestrion::reachability
