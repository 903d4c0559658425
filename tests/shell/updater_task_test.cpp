/*
 * Tests the update cycle check_and_stage, the loop that repeats it, and the interception of the
 * close that installs an approved update. CheckAndStage clears the endpoint, test-mode and proxy
 * variables. It points the configured endpoint at a closed loopback port, so every check fails
 * without a response, and compares the log lines under TARGET. CheckAndStageLive adds a loopback
 * HTTPS server and a minisign key generated once for the suite. It serves signed manifests and
 * archives, so a cycle can download, verify and stage. The UpdateLoop tests drive update_loop
 * either through a FakeClock scheduler with a stub cycle or through the real backend with short
 * delays.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "build_settings.h"
#include "fw/support/base64.h"
#include "handoff/exchange.h"
#include "lib/second_instance.h"
#include "lib_fixture_test.h"
#include "support/minisign_tool.h"
#include "test_support/loopback_server.h"
#include "test_support/temp_dir.h"
#include "updater/close.h"
#include "updater/state.h"
#include "updater/task.h"
#include "updater_fixture_test.h"
#include "weburl/url.h"

namespace kestrion::updater {
namespace {

using testing::BareApp;
using testing::LogCapture;
using testing::ScopedEnv;
using testing::UpdaterApp;

// The log target that every line expectation in these tests filters on.
constexpr std::string_view TARGET = "kestrion_desktop_lib::updater";

struct Line {
  fw::log::Level level;
  std::string prefix;  // the record's text starts with it
};

// The record count must match exactly. Each record must have the expected level and begin with the
// expected prefix, so the text after it, such as an error message, may vary.
void expect_lines(const std::vector<fw::log::Record>& records, const std::vector<Line>& lines) {
  ASSERT_EQ(records.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(records[i].level, lines[i].level) << i << ": " << records[i].message;
    EXPECT_TRUE(records[i].message.starts_with(lines[i].prefix))
        << i << ": " << records[i].message << "\n  expected to start with: " << lines[i].prefix;
  }
}

// Any announced release is accepted: an older one (0.1.0 against 2.0.0) and an equal one both
// return true.
TEST(UpdaterAcceptAnyVersion, AcceptsOlderAndEqualReleases) {
  fw::updater::RemoteRelease release;
  release.version = testing::version(0, 1, 0);
  EXPECT_TRUE(accept_any_version(testing::version(2, 0, 0), release));
  release.version = testing::version(2, 0, 0);
  EXPECT_TRUE(accept_any_version(testing::version(2, 0, 0), release));
}

// A default-constructed LoopDelays waits 8 seconds before the first check and 4 hours between
// checks.
TEST(UpdaterLoopDelays, DefaultsAreTheProductionValues) {
  const LoopDelays delays;
  EXPECT_EQ(delays.first, std::chrono::seconds(8));
  EXPECT_EQ(delays.interval, std::chrono::hours(4));
}

class CheckAndStage : public ::testing::Test {
 protected:
  // No cycle may reach beyond loopback, whatever the caller's environment holds.
  ScopedEnv always_{"KESTRION_UPDATE_ALWAYS", std::nullopt};
  // Cleared so that no fallback endpoint from the environment replaces the configured one.
  ScopedEnv endpoint_{"KESTRION_UPDATE_ENDPOINT", std::nullopt};
  // Requests go to the loopback address itself, never through a proxy.
  ScopedEnv https_proxy_{"https_proxy", std::nullopt};
  ScopedEnv https_proxy_upper_{"HTTPS_PROXY", std::nullopt};
  ScopedEnv all_proxy_{"all_proxy", std::nullopt};
  ScopedEnv all_proxy_upper_{"ALL_PROXY", std::nullopt};
  // A loopback port with no listener, so a check against the configured endpoint ends with "sans
  // réponse" instead of reaching a server.
  const int configured_port_ = testing::closed_loopback_port();
  const std::string configured_ = "https://127.0.0.1:" + std::to_string(configured_port_) + "/latest.json";
  LogCapture log_;
};

TEST_F(CheckAndStage, WithoutUpdateStateEndsSilently) {
  // With no UpdateState managed, check_and_stage returns before logging anything under TARGET.
  UpdaterApp app(configured_, /*with_update_state=*/false);
  check_and_stage(app.handle());
  EXPECT_TRUE(log_.at(TARGET).empty());
}

TEST_F(CheckAndStage, PostponedOrStagedSkipsWithoutAnyRequest) {
  for (const bool postponed : {true, false}) {
    SCOPED_TRACE(postponed ? "postponed" : "staged");
    // Test mode is switched on so that a cycle going as far as preparing a request would log its
    // Warn. No line at all proves the cycle stopped earlier.
    ScopedEnv always("KESTRION_UPDATE_ALWAYS", "1");
    UpdaterApp app(configured_);
    auto state = app.updates();
    if (postponed) {
      state->postponed.store(true);
    } else {
      fw::updater::Update staged;
      staged.version = "9.9.9";
      *state->pending.lock() = PendingUpdate{.update = std::move(staged), .archive = {}, .approved = false};
      // A pending record plus the ready flag is the Ready stage, which must also stop the cycle.
      state->download_ready.store(true);
    }
    check_and_stage(app.handle());
    // Not even the test-mode notice: the cycle ended before preparing anything.
    EXPECT_TRUE(log_.at(TARGET).empty());
    if (!postponed) {
      // The staged record is left untouched, with no replacement download.
      EXPECT_EQ((*state->pending.lock())->update.version, "9.9.9");
    }
  }
}

TEST_F(CheckAndStage, WithoutUpdaterSettingsTheUpdaterIsUnavailable) {
  // BareApp carries no updater plugin settings: the cycle logs one Warn and the stage stays Idle.
  BareApp app;
  check_and_stage(app.handle());
  expect_lines(log_.at(TARGET), {{fw::log::Level::Warn, "updater indisponible: "}});
  EXPECT_EQ(current_stage(*app.updates()), Stage::Idle);
}

struct EnvCase {
  const char* name;
  std::optional<std::string> always;
  // "{fallback}" stands for an https URL on another closed loopback port, "{port}" for
  // that port.
  std::optional<std::string> endpoint;
  std::vector<Line> lines;  // "{configured}" / "{fallback}" are replaced likewise
  bool asks_fallback;       // the failed check names the fallback, else the configured one
};

// Replaces every occurrence of key. The search resumes after the inserted value, so a value that
// contains the key cannot loop. For example, fill("{port}/{port}", "{port}", "81") gives "81/81".
std::string fill(std::string text, const std::string& key, const std::string& value) {
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
    text.replace(at, key.size(), value);
  }
  return text;
}

TEST_F(CheckAndStage, EnvironmentRules) {
  // The rows show the rules. An empty KESTRION_UPDATE_ALWAYS still turns on test mode. A plain
  // http fallback is refused with a Warn, and the configured endpoint is asked instead. An
  // unparsable value is logged with its raw text. A value that is not UTF-8 counts as unset, with
  // no line. Only an https fallback replaces the configured endpoint.
  const std::vector<EnvCase> cases = {
      {"nothing set",
       std::nullopt,
       std::nullopt,
       {{fw::log::Level::Info, "contrôle de mise à jour sans réponse: {configured}"}},
       false},
      {"test mode, empty value",
       "",
       std::nullopt,
       {{fw::log::Level::Warn, "MODE RECETTE : toute version annoncée sera acceptée"},
        {fw::log::Level::Info, "contrôle de mise à jour sans réponse: {configured}"}},
       false},
      {"plain http refused",
       std::nullopt,
       "http://127.0.0.1:{port}/m.json",
       {{fw::log::Level::Warn, "point d'accès de secours refusé: "},
        {fw::log::Level::Info, "contrôle de mise à jour sans réponse: {configured}"}},
       false},
      {"plain http refused in test mode",
       "yes",
       "http://127.0.0.1:{port}/m.json",
       {{fw::log::Level::Warn, "MODE RECETTE : toute version annoncée sera acceptée"},
        {fw::log::Level::Warn, "point d'accès de secours refusé: "},
        {fw::log::Level::Info, "contrôle de mise à jour sans réponse: {configured}"}},
       false},
      {"no URL",
       std::nullopt,
       "pas une url",
       {{fw::log::Level::Warn, "KESTRION_UPDATE_ENDPOINT illisible (pas une url): "},
        {fw::log::Level::Info, "contrôle de mise à jour sans réponse: {configured}"}},
       false},
      {"not UTF-8 counts as absent",
       std::nullopt,
       "https://127.0.0.1:{port}/\xff",
       {{fw::log::Level::Info, "contrôle de mise à jour sans réponse: {configured}"}},
       false},
      {"https fallback",
       std::nullopt,
       "{fallback}",
       {{fw::log::Level::Info, "manifeste de secours: {fallback}"},
        {fw::log::Level::Info, "contrôle de mise à jour sans réponse: {fallback}"}},
       true},
  };
  // A second closed port, so the fallback check also ends without a response and the two endpoints
  // can be told apart in the log.
  const std::string port = std::to_string(testing::closed_loopback_port());
  const std::string fallback = "https://127.0.0.1:" + port + "/secours.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // log_ belongs to the fixture and spans all cases, so it is emptied before each one.
    log_->clear();
    std::optional<std::string> endpoint;
    if (c.endpoint) endpoint = fill(fill(*c.endpoint, "{fallback}", fallback), "{port}", port);
    ScopedEnv always("KESTRION_UPDATE_ALWAYS", c.always);
    ScopedEnv variable("KESTRION_UPDATE_ENDPOINT", endpoint);
    // The variables are already in place before the app is built and the cycle runs.
    UpdaterApp app(configured_);

    check_and_stage(app.handle());

    std::vector<Line> lines;
    for (const auto& line : c.lines) {
      lines.push_back(
          {line.level, fill(fill(line.prefix, "{configured}", configured_), "{fallback}", fallback)});
    }
    const auto records = log_.at(TARGET);
    expect_lines(records, lines);
    if (!records.empty()) {
      // The failed check names only the endpoint it asked.
      const auto& last = records.back().message;
      // In the fallback row, the final line must not mention the configured URL. In every other
      // row, it must not mention the fallback.
      EXPECT_EQ(last.find(c.asks_fallback ? configured_ : fallback), std::string::npos) << last;
    }
    // No row reaches a server, so none may leave a pending record or the ready flag.
    EXPECT_FALSE(app.updates()->pending.lock()->has_value());
    EXPECT_FALSE(app.updates()->download_ready.load());
  }
}

// A loopback HTTPS server with the build's test certificate, which the demo build's
// requests trust, and a minisign key of the test's own.
class CheckAndStageLive : public CheckAndStage {
 protected:
  // State shared by the whole suite: the key directory, the server, the generated keys and their
  // Base64 public-key setting.
  struct Shared {
    test_support::TempDir keys_dir;
    std::optional<test_support::LoopbackServer> server;
    fw::updater::testing::MinisignKeys keys;
    std::string pubkey_setting;
  };

  // When the build has no test certificate, shared_ stays null and every test is skipped in SetUp.
  static void SetUpTestSuite() {
    const std::filesystem::path cert{std::string(settings::TEST_CERT)};
    if (cert.empty()) return;
    // The server's certificate is the test run's, which is the one this build trusts.
    EXPECT_EQ(test_support::run_certificate().cert, cert);
    // Kept on the heap so it outlives each test. TearDownTestSuite deletes it and resets the
    // pointer.
    shared_ = new Shared();
    shared_->server.emplace();
    shared_->keys = fw::updater::testing::minisign_generate(shared_->keys_dir.path(), "release");
    shared_->pubkey_setting = fw::base64_encode(std::string_view(shared_->keys.public_key_text));
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  void SetUp() override {
    // The skip comes before the null check, because shared_ is null whenever the certificate path
    // is empty.
    if (std::string_view(settings::TEST_CERT).empty())
      GTEST_SKIP() << "this build trusts no test certificate";
    ASSERT_NE(shared_, nullptr);
    ASSERT_TRUE(server().up());
  }

  static test_support::LoopbackServer& server() { return *shared_->server; }
  static const std::string& pubkey_setting() { return shared_->pubkey_setting; }
  // Signs through a file named signed.bin in the key directory and returns the manifest's
  // signature text.
  static std::string signature_for(const std::vector<std::uint8_t>& bytes) {
    return fw::updater::testing::sign_bytes_for_manifest(shared_->keys,
                                                         shared_->keys_dir.path() / "signed.bin", bytes);
  }

  // Announces version 99.0.0 with the archive at `served`, signed as `signed_bytes`.
  static void announce(const std::vector<std::uint8_t>& served,
                       const std::vector<std::uint8_t>& signed_bytes) {
    // The archive served and the bytes signed are separate arguments, so a test can serve one
    // thing and sign another to force a signature failure.
    server().put("/archive.tar.gz", served);
    const auto signature = fw::updater::testing::sign_bytes_for_manifest(
        shared_->keys, shared_->keys_dir.path() / "archive.tar.gz", signed_bytes);
    fw::Json platforms = fw::Json::object();
    // The manifest carries one platform entry, under this build's platform_key, pointing at the
    // served archive.
    platforms[fw::updater::platform_key()] = {{"url", server().url("/archive.tar.gz")},
                                              {"signature", signature}};
    server().put("/latest.json", fw::Json{{"version", "99.0.0"}, {"platforms", platforms}}.dump());
  }

 private:
  static inline Shared* shared_ = nullptr;
};

// A download and a code exchange that the server holds open wait on blocking threads: the
// runtime's workers stay free for a second launch and for the install watchdog.
TEST_F(CheckAndStageLive, WorkInProgressHoldsUpNeitherASecondLaunchNorTheWatchdog) {
  using std::chrono::steady_clock;
  // The manifest points at a /hang/ path, which the server holds open, so the download never
  // finishes during the test.
  const std::vector<std::uint8_t> archive(1000, 0x42);
  const auto signature = signature_for(archive);
  fw::Json platforms = fw::Json::object();
  platforms[fw::updater::platform_key()] = {{"url", server().url("/hang/held.tar.gz")},
                                            {"signature", signature}};
  server().put("/held.json", fw::Json{{"version", "99.0.0"}, {"platforms", platforms}}.dump());
  // True once any recorded request begins with the given path.
  const auto seen = [](std::string_view path) {
    const auto requests = server().requests();
    return std::any_of(requests.begin(), requests.end(),
                       [&](const std::string& r) { return r.starts_with(path); });
  };

  UpdaterApp app(server().url("/held.json"), true, pubkey_setting());
  ASSERT_TRUE(app.handle().create_window(testing::window_entry("main")));
  auto* window = app.native_window("main");
  ASSERT_NE(window, nullptr);
  // The window is minimized so the second launch's effect, un-minimizing it, can be observed.
  window->minimized = true;

  // A zero first delay starts the held download at once. The one-hour interval keeps a second
  // cycle out of the test.
  update_loop(app.handle(),
              LoopDelays{.first = std::chrono::milliseconds(0), .interval = std::chrono::hours(1)});
  handoff::ExchangeOptions exchange = handoff::default_exchange_options();
  exchange.endpoint = server().url("/hang/exchangeNativeSession");
  exchange.timeout = std::chrono::seconds(30);
  // The code exchange also targets a held /hang/ path, with a 30-second timeout that outlasts the
  // test.
  handoff::spawn_code_exchange_with(app.handle(), "C", "V", exchange);
  // Waits until both held requests have reached the server, so both are truly in progress before
  // the launch is timed.
  ASSERT_TRUE(app.backend().drain_until(
      [&] { return seen("/hang/held.tar.gz") && seen("/hang/exchangeNativeSession"); }));

  // The single-instance component hands a later launch to a worker.
  const auto launched = steady_clock::now();
  // A second launch handled on the runtime must restore the window within one second, while the
  // two requests stay open.
  app.handle().runtime().spawn(
      [handle = app.handle()] { lib::on_second_instance(handle, {"kestrion-desktop"}, "/"); });
  ASSERT_TRUE(app.backend().drain_until([&] { return !window->minimized; }));
  EXPECT_LT(steady_clock::now() - launched, std::chrono::seconds(1));

  *app.updates()->pending.lock() = PendingUpdate{.update = {}, .archive = {}, .approved = true};
  std::promise<void> release;
  auto watchdog_ended = std::make_shared<std::atomic<bool>>(false);
  InstallHooks hooks;
  // The install hook blocks for up to 10 seconds on the promise, keeping the install busy while
  // the watchdog runs.
  hooks.install = [held = release.get_future().share()](const fw::updater::Update&,
                                                        const fw::updater::StagedArchive&) -> fw::Status {
    (void)held.wait_for(std::chrono::seconds(10));
    return {};
  };
  // With a 300 ms watchdog, the exit hook must run within 300 ms plus one second, even though the
  // install is still blocked.
  hooks.watchdog_delay = std::chrono::milliseconds(300);
  hooks.exit = [watchdog_ended](const fw::AppHandle&, int) { *watchdog_ended = true; };
  const auto closed = steady_clock::now();
  fw::CloseRequest request;
  intercept_close(app.handle(), request, hooks);
  ASSERT_TRUE(request.prevented());
  ASSERT_TRUE(app.backend().drain_until([&] { return watchdog_ended->load(); }));
  EXPECT_LT(steady_clock::now() - closed, std::chrono::milliseconds(300) + std::chrono::seconds(1));
  // Releasing the promise lets the install hook return at once instead of after 10 seconds.
  release.set_value();
}

TEST_F(CheckAndStageLive, NoUpdateEndsTheCycleSilently) {
  // This endpoint answers with no update. The cycle logs nothing, and the last recorded request is
  // that path, a tab, then application/json.
  UpdaterApp app(server().url("/status/204"), true, pubkey_setting());
  check_and_stage(app.handle());
  EXPECT_TRUE(log_.at(TARGET).empty());
  EXPECT_EQ(server().requests().back(), "/status/204\tapplication/json");
  EXPECT_EQ(current_stage(*app.updates()), Stage::Idle);
}

TEST_F(CheckAndStageLive, AVerifiedDownloadIsStagedWithItsTwoLines) {
  // The archive is 123'456 bytes, and this number appears as "123456 octets" in the ready line and
  // as the staged file's size.
  const std::vector<std::uint8_t> archive(123'456, 0x42);
  announce(archive, archive);
  UpdaterApp app(server().url("/latest.json"), true, pubkey_setting());
  check_and_stage(app.handle());
  expect_lines(log_.at(TARGET), {{fw::log::Level::Info, "mise à jour 99.0.0 disponible, téléchargement"},
                                 {fw::log::Level::Info, "mise à jour 99.0.0 prête (123456 octets)"}});
  // The full text is compared here because the prefix check alone would accept trailing text after
  // the byte count.
  EXPECT_EQ(log_.at(TARGET)[1].message, "mise à jour 99.0.0 prête (123456 octets)");
  EXPECT_EQ(current_stage(*app.updates()), Stage::Ready);
  auto pending = app.updates()->pending.lock();
  ASSERT_TRUE(pending->has_value());
  EXPECT_EQ((*pending)->update.version, "99.0.0");
  // The staged archive on disk has exactly the size that was served.
  EXPECT_EQ(std::filesystem::file_size((*pending)->archive.file()), archive.size());
}

TEST_F(CheckAndStageLive, ABadSignatureStagesNothing) {
  // The bytes served are all 1 and the bytes signed are all 2, so the download passes but fails
  // its signature check.
  announce(std::vector<std::uint8_t>(5000, 1), std::vector<std::uint8_t>(5000, 2));
  UpdaterApp app(server().url("/latest.json"), true, pubkey_setting());
  check_and_stage(app.handle());
  expect_lines(
      log_.at(TARGET),
      {{fw::log::Level::Info, "mise à jour 99.0.0 disponible, téléchargement"},
       {fw::log::Level::Warn,
        "téléchargement de la mise à jour abandonné: the archive of version 99.0.0 failed its signature "
        "check: the signature does not match the data"}});
  EXPECT_EQ(current_stage(*app.updates()), Stage::Idle);
  EXPECT_FALSE(app.updates()->pending.lock()->has_value());
  EXPECT_FALSE(app.updates()->download_ready.load());
}

TEST_F(CheckAndStage, UnreadableEndpointLogsTheRawTextAndTheParserError) {
  // "::" fails weburl parsing. The Warn quotes the raw value in parentheses and then the parser's
  // own error message.
  ScopedEnv variable("KESTRION_UPDATE_ENDPOINT", "::");
  UpdaterApp app(configured_);
  check_and_stage(app.handle());
  const auto records = log_.at(TARGET);
  ASSERT_FALSE(records.empty());
  const auto parsed = weburl::Url::parse("::");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(records.front().message, "KESTRION_UPDATE_ENDPOINT illisible (::): " + parsed.error().message);
}

}  // namespace
}  // namespace kestrion::updater

namespace kestrion::updater {
namespace {

// Counts the cycles by their log line: without updater settings each cycle logs one Warn.
std::size_t cycles_logged(const testing::LogCapture& log) {
  std::size_t n = 0;
  // Each cycle without updater settings logs exactly one line starting with this prefix, so the
  // count equals the cycles run.
  for (const auto& r : log.at(TARGET)) n += r.message.starts_with("updater indisponible: ") ? 1 : 0;
  return n;
}

// A clock that moves only when the test says so, and the timers set against it.
struct FakeClock {
  // Time starts at zero and moves only in fire_next or where a test advances it.
  std::chrono::steady_clock::duration now{};
  std::vector<std::pair<std::chrono::steady_clock::duration, std::function<void()>>> timers;

  Scheduler scheduler() {
    // Records the task due at now plus delay. Nothing runs until fire_next.
    return [this](std::chrono::steady_clock::duration delay, std::function<void()> task) {
      timers.emplace_back(now + delay, std::move(task));
    };
  }
  // Moves to the earliest timer and runs it.
  bool fire_next() {
    if (timers.empty()) return false;
    auto earliest = std::min_element(timers.begin(), timers.end(),
                                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The timer is moved out and erased before it runs, so a task that schedules the next cycle
    // only appends and cannot invalidate earliest.
    auto [due, task] = std::move(*earliest);
    timers.erase(earliest);
    // The clock jumps to the timer's due time, so a cycle sees the time it was scheduled for.
    now = due;
    task();
    return true;
  }
};

TEST(UpdateLoop, FirstCycleAfterEightSecondsThenFourHoursAfterTheEndOfEachWhateverItsOutcome) {
  using namespace std::chrono_literals;
  LogCapture log;
  BareApp app;
  FakeClock clock;
  std::vector<std::chrono::steady_clock::duration> starts;
  LoopHooks hooks;
  hooks.schedule = clock.scheduler();
  // Each cycle records its start, takes 90 minutes, and throws on the second run to test that a
  // failure does not break the chain.
  hooks.cycle = [&](const fw::AppHandle&) {
    starts.push_back(clock.now);
    clock.now += 90min;  // a long cycle: the interval counts from its end
    if (starts.size() == 2) throw std::runtime_error("réponse inattendue");
  };
  update_loop(app.handle(), LoopDelays{}, hooks);
  ASSERT_EQ(clock.timers.size(), 1u);
  // Default delays: the only timer set by the call is due at 8 s.
  EXPECT_EQ(clock.timers.front().first, 8s);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(clock.fire_next());
  // The first cycle starts at 8 s and ends at 8 s + 90 min. The next starts 4 h after that end,
  // and the third starts at 8 s + 2 × (90 min + 4 h).
  const std::vector<std::chrono::steady_clock::duration> expected = {8s, 8s + 90min + 4h,
                                                                     8s + 2 * (90min + 4h)};
  EXPECT_EQ(starts, expected);
  // The exception ended its cycle only, with a line; the next one was scheduled all the same.
  ASSERT_EQ(clock.timers.size(), 1u);
  // The fourth cycle is due 4 h after the third ends: 8 s + 3 × 90 min + 2 × 4 h + 4 h.
  EXPECT_EQ(clock.timers.front().first, 8s + 3 * 90min + 3 * 4h);
  EXPECT_TRUE(
      log->contains(fw::log::Level::Warn, TARGET, "contrôle de mise à jour interrompu: réponse inattendue"));
}

TEST(UpdateLoop, RunsTheFirstCycleAfterTheFirstDelayThenWaitsTheInterval) {
  // Both variables are cleared, so each cycle stops at the missing updater settings with its
  // single Warn.
  ScopedEnv always("KESTRION_UPDATE_ALWAYS", std::nullopt);
  ScopedEnv endpoint("KESTRION_UPDATE_ENDPOINT", std::nullopt);
  LogCapture log;
  BareApp app;
  update_loop(app.handle(), LoopDelays{.first = std::chrono::seconds(0), .interval = std::chrono::hours(1)});
  // With a zero first delay, the first cycle runs as soon as the backend is drained.
  ASSERT_TRUE(app.backend().drain_until([&] { return cycles_logged(log) == 1; }));
  // The next cycle waits an hour; the application ends long before.
  EXPECT_EQ(cycles_logged(log), 1u);
}

TEST(UpdateLoop, ChainsTheCyclesWhateverTheirOutcome) {
  ScopedEnv always("KESTRION_UPDATE_ALWAYS", std::nullopt);
  ScopedEnv endpoint("KESTRION_UPDATE_ENDPOINT", std::nullopt);
  LogCapture log;
  BareApp app;
  update_loop(app.handle(),
              LoopDelays{.first = std::chrono::seconds(0), .interval = std::chrono::milliseconds(1)});
  // A 1 ms interval lets three cycles chain within the drain, each scheduled after the previous
  // one logs its Warn.
  EXPECT_TRUE(app.backend().drain_until([&] { return cycles_logged(log) >= 3; }));
}

}  // namespace
}  // namespace kestrion::updater
