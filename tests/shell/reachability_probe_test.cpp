/*
 * Drives probe_loop through a scripted FakeProbe and compares the exact sequence of web view calls
 * it makes, then exercises the real pieces around it. Those are probe_target's URL parsing,
 * target_reachable against loopback sockets, StartPageLoads' counting and waiting, and
 * start_reachability_probe_at on a test shell whose posted scripts the test drains. FakeProbe's
 * calls vector is the single record every loop test checks. Listener supplies a bound loopback
 * port, and the port of a destroyed Listener serves as a closed one.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "auth_fixture_test.h"
#include "fw/runtime.h"
#include "fw/support/log.h"
#include "reachability/probe.h"
#include "reachability/start_page_loads.h"

namespace kestrion::reachability {
namespace {

// Scripted cycles: each entry is the answer of one reachability question.
struct FakeProbe {
  // Consumed front to back by reachable. Once it is empty, every further question answers false,
  // so a loop asked for more cycles than there are answers sees the target as unreachable.
  std::deque<bool> answers;
  std::vector<std::string> calls;                // "eval:<script>", "navigate:<url>", "sleep:<ms>"
  // Counted down by each eval and navigate. Only the request that brings it to zero returns an
  // error, and the default is far above the number of requests any test here makes.
  std::size_t refuse_after = 1000;               // the n-th request to the web view is refused
  std::uint64_t loads = 0;                       // loads of the start page so far
  // Each online wait pops one entry and adds it to loads, standing for start-page loads that
  // finish during that wait. An empty deque adds nothing.
  std::deque<std::uint64_t> loads_during_waits;  // loads that happen during each online wait

  // The lambdas capture this, so the FakeProbe must outlive every probe_loop call that uses the
  // returned table.
  ProbeOps ops() {
    return ProbeOps{
        .reachable =
            [this] {
              const bool answer = answers.empty() ? false : answers.front();
              if (!answers.empty()) answers.pop_front();
              return answer;
            },
        .eval = [this](std::string_view script) -> fw::Status {
          return request("eval:" + std::string(script));
        },
        .navigate = [this](const std::string& url) -> fw::Status { return request("navigate:" + url); },
        .sleep =
            [this](std::chrono::milliseconds ms) { calls.push_back("sleep:" + std::to_string(ms.count())); },
        .start_page_loads = [this] { return loads; },
        .wait_for_start_page =
            [this](std::uint64_t seen, std::chrono::milliseconds ms) {
              // Recorded in the same "sleep:<ms>" form as a plain sleep, so the expected lists
              // tell an online wait from the offline retry only by its 3000 or 400 duration.
              calls.push_back("sleep:" + std::to_string(ms.count()));
              // A scripted load of the start page ends the wait early.
              if (!loads_during_waits.empty()) {
                loads += loads_during_waits.front();
                loads_during_waits.pop_front();
              }
              // Checks that the loop never passes a seen count above what it could have observed,
              // that is, a count taken from start_page_loads or from an earlier wait's result.
              EXPECT_GE(loads, seen);
              return loads;
            },
    };
  }
  // Records the call before deciding whether to refuse it, so a refused request still appears as
  // the last entry of calls.
  fw::Status request(std::string call) {
    calls.push_back(std::move(call));
    if (--refuse_after == 0) return std::unexpected(fw::Error{"web view gone"});
    return {};
  }
};

// The exact entries produced when the loop evaluates the enter or offline script, built from the
// same constants the loop sends.
const std::string ENTER = "eval:" + std::string(ENTER_SCRIPT);
const std::string OFFLINE = "eval:" + std::string(OFFLINE_SCRIPT);

// Three reachable answers over three cycles: the enter script goes out only in the first cycle,
// and every cycle then waits the 3000 ms recheck.
TEST(ProbeLoop, EntersOnceThenRechecksEveryThreeSeconds) {
  FakeProbe probe;
  probe.answers = {true, true, true};
  probe_loop(probe.ops(), "app://localhost/index.html", 3);
  EXPECT_EQ(probe.calls, (std::vector<std::string>{ENTER, "sleep:3000", "sleep:3000", "sleep:3000"}));
}

// Each unreachable cycle evaluates the offline script again and retries after 400 ms. Reaching the
// target then enters once and switches to the 3000 ms recheck.
TEST(ProbeLoop, OfflineAtLaunchShowsTheOfflineScreenEveryCycle) {
  FakeProbe probe;
  probe.answers = {false, false, true};
  probe_loop(probe.ops(), "app://localhost/index.html", 3);
  EXPECT_EQ(probe.calls,
            (std::vector<std::string>{OFFLINE, "sleep:400", OFFLINE, "sleep:400", ENTER, "sleep:3000"}));
}

// A loss after being online navigates to the start URL before showing the offline screen. The
// second unreachable cycle has no navigate, so the return happens only on the transition. The sink
// is removed before the assertions so nothing logged afterwards lands in it.
TEST(ProbeLoop, LossReturnsToTheStartPageOnceAndLogs) {
  auto sink = std::make_shared<fw::log::MemorySink>();
  fw::log::add_sink(sink);
  FakeProbe probe;
  probe.answers = {true, false, false, true};
  probe_loop(probe.ops(), "app://localhost/index.html", 4);
  fw::log::remove_sink(sink);
  EXPECT_EQ(probe.calls,
            (std::vector<std::string>{ENTER, "sleep:3000", "navigate:app://localhost/index.html", OFFLINE,
                                      "sleep:400", OFFLINE, "sleep:400", ENTER, "sleep:3000"}));
  EXPECT_TRUE(sink->contains(fw::log::Level::Info, "kestrion_desktop_lib::reachability",
                             "cible injoignable, retour a l'ecran hors-ligne"));
}

// With std::nullopt as the start URL, the loss has no page to return to, so the cycle goes
// straight to the offline script.
TEST(ProbeLoop, WithoutStartUrlTheLossOnlyEvaluatesTheOfflineScript) {
  FakeProbe probe;
  probe.answers = {true, false};
  probe_loop(probe.ops(), std::nullopt, 2);
  EXPECT_EQ(probe.calls, (std::vector<std::string>{ENTER, "sleep:3000", OFFLINE, "sleep:400"}));
}

// The enter script sent after a return can reach the page being left when the start page
// commits late; each load of the start page while online gets it again, once.
TEST(ProbeLoop, EachLoadOfTheStartPageWhileOnlineGetsTheEnterScriptAgain) {
  // loads_before presets the counter before the loop starts, and loads_during_waits scripts the
  // loads seen in each online wait, consumed in order.
  struct Case {
    const char* name;
    std::uint64_t loads_before;
    std::deque<bool> answers;
    std::deque<std::uint64_t> loads_during_waits;
    std::vector<std::string> calls;
  };
  // In the second case the first wait reports one load, so the loop sends the enter script again
  // and waits once more before it reads the second answer. That is why two answers yield three
  // waits and two enter scripts. In the third case a wait with two loads still yields one extra
  // enter script.
  const std::vector<Case> cases = {
      {"loads before the enter script are covered by it",
       2,
       {true, true},
       {0, 0},
       {ENTER, "sleep:3000", "sleep:3000"}},
      {"one late load, one more enter script",
       0,
       {true, true},
       {1, 0, 0},
       {ENTER, "sleep:3000", ENTER, "sleep:3000", "sleep:3000"}},
      {"two loads within one wait, one enter script",
       0,
       {true},
       {2, 0},
       {ENTER, "sleep:3000", ENTER, "sleep:3000"}},
      {"after a loss the start page loads late, during the first wait",
       0,
       {true, false, true},
       {0, 1, 0},
       {ENTER, "sleep:3000", "navigate:app://localhost/index.html", OFFLINE, "sleep:400", ENTER, "sleep:3000",
        ENTER, "sleep:3000"}},
  };
  // A fresh FakeProbe per case keeps counters and call logs apart, and the cycle count equals the
  // number of scripted answers.
  for (const auto& c : cases) {
    FakeProbe probe;
    probe.loads = c.loads_before;
    probe.answers = c.answers;
    probe.loads_during_waits = c.loads_during_waits;
    probe_loop(probe.ops(), "app://localhost/index.html", c.answers.size());
    EXPECT_EQ(probe.calls, c.calls) << c.name;
  }
}

// With answers true then false, the first three requests are the enter script, the navigate and
// the first offline script. Refusing any one of them must end the loop right there.
TEST(ProbeLoop, EndsAtTheFirstRefusedRequest) {
  for (std::size_t refuse_at : {1u, 2u, 3u}) {
    FakeProbe probe;
    probe.answers = {true, false, false, false, false};
    probe.refuse_after = refuse_at;
    probe_loop(probe.ops(), "app://localhost/index.html", 5);
    // The refused request is the last thing the loop did: no sleep after it.
    ASSERT_FALSE(probe.calls.empty());
    // rfind at position 0 matches only at the start, so this asserts that the last entry does not
    // begin with "sleep:".
    EXPECT_NE(probe.calls.back().rfind("sleep:", 0), 0u) << refuse_at;
  }
}

// The runtime's stop cuts the loop's wait short: it returns after that wait, asking nothing more.
TEST(ProbeLoop, EndsWhenStoppedDuringAWait) {
  // Online, the first wait is the 3000 ms recheck; offline, it is the 400 ms retry. Either way
  // nothing may follow it.
  const struct Case {
    const char* name;
    std::deque<bool> answers;
    std::vector<std::string> calls;
  } cases[] = {
      {"online, in the recheck wait", {true, true, true}, {ENTER, "sleep:3000"}},
      {"offline, in the retry wait", {false, false, false}, {OFFLINE, "sleep:400"}},
  };
  for (const auto& c : cases) {
    FakeProbe probe;
    probe.answers = c.answers;
    ProbeOps ops = probe.ops();
    // Reports stopped as soon as the latest call is a wait, so the loop has to check it right
    // after each wait and return before asking reachable again.
    ops.stopped = [&probe] { return !probe.calls.empty() && probe.calls.back().starts_with("sleep:"); };
    probe_loop(ops, "app://localhost/index.html", 10);
    EXPECT_EQ(probe.calls, c.calls) << c.name;
  }
}

// Port 443 is taken when the https URL names none. Text that does not parse as a URL, and a mailto
// URL, yield no target.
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
  // Stays -1 if socket fails. port stays 0 if bind or listen fails, and every test checks port
  // before using the listener.
  int fd = -1;
  std::uint16_t port = 0;
  // sin_port is left zero by value-initialisation, so bind picks an ephemeral port. getsockname
  // then reads the chosen port back in network byte order, hence ntohs.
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
  // Closing the socket makes its port refuse connections, which the tests use as a known closed
  // port.
  ~Listener() { ::close(fd); }
};

// Both a literal address and the name localhost must connect while the listener lives. Once the
// inner scope destroys it, the same port is expected to refuse.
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

// A connection in progress is given up once the stop descriptor turns readable. The
// target's accept queue is full, so the kernel leaves a further connect pending.
TEST(TargetReachable, TheStopDescriptorEndsAConnectionInProgress) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  // A backlog of 0, together with the one connection queued below, fills the accept queue.
  ASSERT_EQ(::listen(listener, 0), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int queued = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(queued, reinterpret_cast<sockaddr*>(&address), length), 0);

  // Stop is requested before the call, so the wake descriptor is already readable when
  // target_reachable starts. The 30 s timeout against a 20 s bound shows that the descriptor, not
  // the timeout, ended the attempt.
  std::stop_source stop;
  const fw::StopWake wake(stop.get_token());
  ASSERT_GE(wake.fd(), 0);
  stop.request_stop();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(target_reachable("127.0.0.1", ntohs(address.sin_port), std::chrono::seconds(30), wake.fd()));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  ::close(queued);
  ::close(listener);
}

// Log target under which the probe's lines are captured.
constexpr std::string_view PROBE_TARGET = "kestrion_desktop_lib::reachability";

TEST(StartReachabilityProbe, ATargetWithoutAHostDisablesIt) {
  auth_testing::TestShell shell;
  auth_testing::LogCapture logs;
  auto content = shell.handle().get_webview("main");
  ASSERT_TRUE(content);
  // Each target lacking a host gets exactly one warning and starts no probe. The drain afterwards
  // confirms that no script was posted.
  for (std::string_view target : {"not a url", "mailto:x@example.org", "https://"}) {
    start_reachability_probe_at(*content, target);
  }
  EXPECT_EQ(logs.lines(PROBE_TARGET),
            (std::vector<std::string>{"WARN cible sans hote, sonde desactivee: not a url",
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
  // drain_until runs the UI thread's queued work until the probe's first posted script arrives.
  ASSERT_TRUE(shell.backend().drain_until([&] { return !shell.evaluated().empty(); }));
  EXPECT_EQ(shell.evaluated().front(), ENTER_SCRIPT);
}

TEST(StartReachabilityProbe, ShowsTheOfflineScreenWhileTheHostIsDown) {
  std::uint16_t closed = 0;
  {
    Listener listener;
    closed = listener.port;
  }
  // The port comes from a Listener destroyed in the inner scope, so every connect attempt is
  // refused.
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

TEST(StartPageLoads, CountsFinishedLoadsOfTheWatchedPageOnly) {
  auth_testing::TestShell shell;
  const auto app = shell.handle();
  auto loads = std::make_shared<StartPageLoads>();
  ASSERT_TRUE(app.manage(loads));
  // Only Finished loads of the watched URL count, and the first of them is skipped. A Started
  // event, or a Finished load of another URL, leaves the count unchanged.
  loads->watch("app://localhost/index.html");
  note_page_load(app, {fw::PageLoadKind::Finished, "app://localhost/index.html"});
  EXPECT_EQ(loads->count(), 0u) << "the first document gets the held enter script: never counted";
  note_page_load(app, {fw::PageLoadKind::Started, "app://localhost/index.html"});
  note_page_load(app, {fw::PageLoadKind::Finished, "https://localhost:47443/"});
  EXPECT_EQ(loads->count(), 0u);
  note_page_load(app, {fw::PageLoadKind::Finished, "app://localhost/index.html"});
  EXPECT_EQ(loads->count(), 1u);
}

TEST(StartPageLoads, AWaitEndsAtTheNextLoad) {
  StartPageLoads loads;
  loads.watch("app://localhost/index.html");
  loads.page_loaded("app://localhost/index.html");  // the first document
  // The load just above was the uncounted first one, so this 1 ms wait times out and returns the
  // count, still 0.
  EXPECT_EQ(loads.wait_past(0, std::chrono::milliseconds(1)), 0u);
  // The thread's later load makes the count 1, which ends the 30 s wait long before its timeout.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loads.page_loaded("app://localhost/index.html");
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(loads.wait_past(0, std::chrono::seconds(30)), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  later.join();
}

TEST(StartPageLoads, AWaitEndsAtTheStop) {
  StartPageLoads loads;
  loads.watch("app://localhost/index.html");
  std::stop_source stop;
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  // The stop token ends the wait with no load seen, so the unchanged count of 0 comes back.
  EXPECT_EQ(loads.wait_past(0, std::chrono::seconds(30), stop.get_token()), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  later.join();
}

// The real thread: once online, a load of the start page reported by the content web view's
// page-load handler brings the enter script again.
TEST(StartReachabilityProbe, ALoadOfTheStartPageWhileOnlineGetsTheEnterScriptAgain) {
  Listener listener;
  ASSERT_NE(listener.port, 0);
  auth_testing::TestShell shell;
  auto content = shell.handle().get_webview("main");
  ASSERT_TRUE(content);
  auto start_url = content->url();
  ASSERT_TRUE(start_url);
  start_reachability_probe_at(*content, "https://127.0.0.1:" + std::to_string(listener.port));
  ASSERT_TRUE(shell.backend().drain_until([&] { return !shell.evaluated().empty(); }));
  // A finished load of another URL is ignored. Only the load of the content view's own URL brings
  // the second enter script.
  note_page_load(shell.handle(), {fw::PageLoadKind::Finished, "https://127.0.0.1/elsewhere"});
  note_page_load(shell.handle(), {fw::PageLoadKind::Finished, *start_url});
  ASSERT_TRUE(shell.backend().drain_until([&] { return shell.evaluated().size() >= 2; }));
  EXPECT_EQ(shell.evaluated(),
            (std::vector<std::string>{std::string(ENTER_SCRIPT), std::string(ENTER_SCRIPT)}));
}

}  // namespace
}  // namespace kestrion::reachability
