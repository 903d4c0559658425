/*
 * Tests intercept_close and the updater component's exit hook against a staged update, with
 * InstallHooks replaced by recording_hooks so that installs and exits land in a shared Recorder. A
 * close with an approved record, or with install_now set, is prevented and starts the installer
 * and a watchdog. Both of them call the exit hook, so tests wait for two exits. A held
 * shared_future keeps the installer in progress, letting the tests issue further closes, the Quit
 * path's exiting call, or reach the watchdog's deadline while it runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fw/updater/component.h"
#include "lib_fixture_test.h"
#include "test_support/temp_dir.h"
#include "updater/close.h"
#include "updater/state.h"
#include "updater_fixture_test.h"

namespace kestrion::updater {
namespace {

using testing::BareApp;
using testing::LogCapture;

// Log target of the application's own updater lines, distinct from the framework component's
// "fw::updater".
constexpr std::string_view TARGET = "kestrion_desktop_lib::updater";
// Info line the framework's exit hook is expected to log when it starts waiting for an
// installation.
constexpr std::string_view WAITS_TEXT = "the application waits for the installation in progress";

// What the installer and the watchdog did; shared with their detached threads.
struct Recorder {
  // Guards the three vectors. The atomics are read without it by drain_until predicates.
  std::mutex mutex;
  std::vector<std::string> installed_versions;
  std::vector<std::vector<std::uint8_t>> installed_bytes;
  std::vector<int> exit_codes;
  std::atomic<int> exits{0};
  std::atomic<int> installs{0};
};

// Builds hooks whose install records the version and archive bytes and returns outcome, and whose
// exit records the exit code. A valid hold makes install block until the test sets its promise.
InstallHooks recording_hooks(const std::shared_ptr<Recorder>& recorder, fw::Status outcome = {},
                             std::shared_future<void> hold = {}) {
  InstallHooks hooks;
  hooks.install = [recorder, outcome, hold](const fw::updater::Update& update,
                                            const fw::updater::StagedArchive& archive) {
    // The result of wait_for is discarded: after 10 s the install goes on even if the test never
    // releases it.
    if (hold.valid()) (void)hold.wait_for(std::chrono::seconds(10));
    {
      // Reads the staged archive back so tests can compare the bytes the installer was handed.
      std::ifstream in(archive.file(), std::ios::binary);
      std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      std::lock_guard lock(recorder->mutex);
      recorder->installed_versions.push_back(update.version);
      recorder->installed_bytes.push_back(std::move(bytes));
    }
    // Incremented after the lock is released. A thread that sees installs change and then takes
    // the lock finds the version and bytes already recorded.
    ++recorder->installs;
    return outcome;
  };
  // A zero delay lets the watchdog fire at once, giving the second exit that the InstallAtClose
  // tests wait for.
  hooks.watchdog_delay = std::chrono::milliseconds(0);
  hooks.exit = [recorder](const fw::AppHandle&, int code) {
    {
      std::lock_guard lock(recorder->mutex);
      recorder->exit_codes.push_back(code);
    }
    ++recorder->exits;
  };
  return hooks;
}

// None of the three cases is prevented. The remaining checks need an update state, so the first
// case stops after the prevented check.
TEST(InterceptClose, LetsTheCloseThroughWithoutAnApprovedUpdate) {
  struct Case {
    const char* name;
    bool with_state;
    bool staged;
  };
  for (const auto& c : {Case{"no update state", false, false}, Case{"nothing staged", true, false},
                        Case{"staged, not approved", true, true}}) {
    SCOPED_TRACE(c.name);
    BareApp app(c.with_state);
    if (c.staged) app.stage_update("1.2.0", /*approved=*/false);
    auto recorder = std::make_shared<Recorder>();
    fw::CloseRequest request;
    intercept_close(app.handle(), request, recording_hooks(recorder));
    EXPECT_FALSE(request.prevented());
    if (!c.with_state) continue;
    EXPECT_FALSE(app.updates()->install_started.load());
    // A staged update that was not approved stays where it is.
    EXPECT_EQ(app.updates()->pending.lock()->has_value(), c.staged);
    EXPECT_EQ(recorder->installs.load(), 0);
  }
}

// Each test starts from version 1.2.0 staged and approved. log_ is declared before app_ so capture
// is in place while the app is built.
class InstallAtClose : public ::testing::Test {
 protected:
  void SetUp() override { app_.stage_update("1.2.0", /*approved=*/true); }
  // Runs the backend's queued work until at least count exits are recorded, and returns false if
  // drain_until gives up.
  bool wait_for_exits(int count) {
    return app_.backend().drain_until([&] { return recorder_->exits.load() >= count; });
  }

  LogCapture log_;
  BareApp app_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(InstallAtClose, TakesTheApprovedUpdateInstallsItAndEnds) {
  fw::CloseRequest request;
  intercept_close(app_.handle(), request, recording_hooks(recorder_));

  // The close is prevented at once. The record moves out of pending to the installer, which leaves
  // the stage Idle.
  EXPECT_TRUE(request.prevented());
  auto state = app_.updates();
  EXPECT_TRUE(state->install_started.load());
  EXPECT_FALSE(state->pending.lock()->has_value());
  EXPECT_EQ(current_stage(*state), Stage::Idle);

  // The installer and the watchdog (whose delay is zero here) both end the application.
  ASSERT_TRUE(wait_for_exits(2));
  std::lock_guard lock(recorder_->mutex);
  EXPECT_EQ(recorder_->installed_versions, std::vector<std::string>{"1.2.0"});
  EXPECT_EQ(recorder_->installed_bytes, (std::vector<std::vector<std::uint8_t>>{{1, 2, 3}}));
  EXPECT_EQ(recorder_->exit_codes, (std::vector<int>{0, 0}));
  EXPECT_TRUE(log_->contains(fw::log::Level::Info, TARGET, "mise à jour posée, fermeture"));
  EXPECT_TRUE(log_->contains(fw::log::Level::Warn, TARGET, "installation trop longue, fermeture forcée"));
}

// An install error is logged with its message and skips the success line. Both exits still come,
// each with code 0.
TEST_F(InstallAtClose, AFailedInstallationIsLoggedAndStillEnds) {
  fw::CloseRequest request;
  intercept_close(app_.handle(), request,
                  recording_hooks(recorder_, std::unexpected(fw::Error{"disque plein"})));
  EXPECT_TRUE(request.prevented());
  ASSERT_TRUE(wait_for_exits(2));
  EXPECT_TRUE(log_->contains(fw::log::Level::Warn, TARGET, "installation abandonnée: disque plein"));
  EXPECT_FALSE(log_->contains(fw::log::Level::Info, TARGET, "mise à jour posée"));
  std::lock_guard lock(recorder_->mutex);
  EXPECT_EQ(recorder_->exit_codes, (std::vector<int>{0, 0}));
}

// The first close starts installing 1.2.0 and is held. Three later closes are each prevented, and
// the newly staged 1.3.0 stays pending. After release, only 1.2.0 has been installed.
TEST_F(InstallAtClose, FurtherClosesDuringTheInstallationAreHeldAndStartNothing) {
  std::promise<void> release;
  const auto hooks = recording_hooks(recorder_, {}, release.get_future().share());
  fw::CloseRequest first;
  intercept_close(app_.handle(), first, hooks);
  ASSERT_TRUE(first.prevented());

  // Approve a new record as if one were there: the flag alone stops a second start, and
  // the close waits for the installer's (or the watchdog's) end of the application.
  app_.stage_update("1.3.0", /*approved=*/true);
  for (int i = 0; i < 3; ++i) {
    fw::CloseRequest again;
    intercept_close(app_.handle(), again, hooks);
    EXPECT_TRUE(again.prevented());
  }
  EXPECT_TRUE(app_.updates()->pending.lock()->has_value());

  release.set_value();
  ASSERT_TRUE(wait_for_exits(2));
  std::lock_guard lock(recorder_->mutex);
  EXPECT_EQ(recorder_->installed_versions, std::vector<std::string>{"1.2.0"});
}

// The title change is posted to the UI thread, so the backend runs to idle before the title is
// read. The second check pins the title text itself.
TEST_F(InstallAtClose, TheWindowSaysThatItIsInstalling) {
  app_.main_window();
  ASSERT_NE(app_.native_window("main"), nullptr);
  std::promise<void> release;
  fw::CloseRequest request;
  intercept_close(app_.handle(), request, recording_hooks(recorder_, {}, release.get_future().share()));
  ASSERT_TRUE(request.prevented());
  app_.backend().run_until_idle();
  EXPECT_EQ(app_.native_window("main")->current_title, INSTALLING_TITLE);
  EXPECT_EQ(INSTALLING_TITLE, "Installation de la mise à jour…");
  release.set_value();
  ASSERT_TRUE(wait_for_exits(2));
}

// install_now makes the close take the staged record even though it is not approved.
TEST(InstallNow, StartsTheInstallationOfTheStagedUpdate) {
  BareApp app;
  // Staged and not approved (an approval withdrawn and the install asked for at once).
  app.stage_update("1.2.0", /*approved=*/false);
  app.updates()->install_now.store(true);
  auto recorder = std::make_shared<Recorder>();
  fw::CloseRequest request;
  intercept_close(app.handle(), request, recording_hooks(recorder));
  EXPECT_TRUE(request.prevented());
  EXPECT_TRUE(app.updates()->install_started.load());
  ASSERT_TRUE(app.backend().drain_until([&] { return recorder->exits.load() >= 2; }));
  std::lock_guard lock(recorder->mutex);
  EXPECT_EQ(recorder->installed_versions, std::vector<std::string>{"1.2.0"});
}

// The menu's Quit ends the event loop without a close request; the updater component's
// exit hook then runs on the main thread.
class QuitDuringInstallation : public ::testing::Test {
 protected:
  QuitDuringInstallation() { stage(); }
  // Puts an approved record straight into pending, with its archive bytes written under the
  // temporary directory, and marks the download ready.
  void stage() {
    fw::updater::Update update;
    update.version = "1.2.0";
    const std::uint8_t bytes[] = {1, 2, 3};
    auto archive = fw::updater::stage_bytes(bytes, dir_.path() / "app");
    ASSERT_TRUE(archive);
    *app_.updates()->pending.lock() =
        PendingUpdate{.update = std::move(update), .archive = std::move(*archive), .approved = true};
    app_.updates()->download_ready.store(true);
  }
  // The framework's updater component. The Quit tests call its exiting hook directly, as the end
  // of the event loop would.
  fw::updater::UpdaterComponent* component() const {
    return app_.handle().component<fw::updater::UpdaterComponent>();
  }

  // Members are built in declaration order, so capture starts before app_ exists, and dir_ is
  // destroyed only after app_.
  LogCapture log_;
  test_support::TempDir dir_;
  testing::UpdaterApp app_{"https://127.0.0.1:9/latest.json"};
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(QuitDuringInstallation, WaitsForTheInstallerWhichThenAsksNoExit) {
  std::promise<void> release;
  auto hooks = recording_hooks(recorder_, {}, release.get_future().share());
  // A 20 s watchdog cannot fire during this test, so only the held installer decides when exiting
  // returns.
  hooks.watchdog_delay = std::chrono::seconds(20);
  fw::CloseRequest request;
  intercept_close(app_.handle(), request, hooks);
  ASSERT_TRUE(request.prevented());

  std::atomic<bool> ended{false};
  // exiting runs on its own thread because it blocks. After 200 ms it must still be waiting, with
  // no install recorded and the waiting line already logged.
  std::thread quitting([&] {
    component()->exiting(app_.handle());
    ended = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(ended.load()) << "the end of the application did not wait for the installation";
  EXPECT_EQ(recorder_->installs.load(), 0);
  // Said when the wait begins, not once it is over.
  EXPECT_TRUE(log_->contains(fw::log::Level::Info, "fw::updater", WAITS_TEXT));
  release.set_value();
  quitting.join();
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(recorder_->installs.load(), 1);
  // The application was ending already: neither the installer nor, later, the watchdog asks
  // for an exit of its own.
  EXPECT_EQ(recorder_->exits.load(), 0);
  EXPECT_TRUE(log_->contains(fw::log::Level::Info, TARGET, "mise à jour posée, fermeture"));
}

TEST_F(QuitDuringInstallation, WaitsNoLongerThanTheWatchdog) {
  std::promise<void> release;
  auto hooks = recording_hooks(recorder_, {}, release.get_future().share());
  // With a 300 ms watchdog, exiting returns after roughly that long even though the installer is
  // still held; the check allows 250 ms. The final drain waits for the released installer to
  // record its install.
  hooks.watchdog_delay = std::chrono::milliseconds(300);
  fw::CloseRequest request;
  intercept_close(app_.handle(), request, hooks);
  const auto start = std::chrono::steady_clock::now();
  component()->exiting(app_.handle());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  release.set_value();
  ASSERT_TRUE(app_.backend().drain_until([&] { return recorder_->installs.load() == 1; }));
}

// The watchdog's end is the program's: the exit hook and the runtime's stop add no wait of
// their own after it, and the exit hook has nothing to say then.
TEST_F(QuitDuringInstallation, TheWatchdogEndsTheApplicationAtItsTime) {
  using std::chrono::steady_clock;
  std::promise<void> release;
  auto hooks = recording_hooks(recorder_, {}, release.get_future().share());
  hooks.watchdog_delay = std::chrono::milliseconds(300);
  // Taken before intercept_close, so the bound below covers the 300 ms watchdog plus at most 1 s
  // for exiting and stop.
  const auto closed = steady_clock::now();
  fw::CloseRequest request;
  intercept_close(app_.handle(), request, hooks);
  ASSERT_TRUE(request.prevented());
  // With the installer held, the single exit can only be the watchdog's.
  ASSERT_TRUE(app_.backend().drain_until([&] { return recorder_->exits.load() == 1; }));
  // What the framework's exit then runs: the exit hooks, and the runtime's stop at shutdown.
  component()->exiting(app_.handle());
  app_.handle().runtime().stop();
  EXPECT_LT(steady_clock::now() - closed, std::chrono::milliseconds(300) + std::chrono::seconds(1));
  EXPECT_TRUE(log_->contains(fw::log::Level::Warn, TARGET, "installation trop longue, fermeture forcée"));
  EXPECT_FALSE(log_->contains(fw::log::Level::Info, "fw::updater", WAITS_TEXT));
  EXPECT_EQ(recorder_->installs.load(), 0);
  // Releases the installer, whose hold would otherwise last its 10 s bound.
  release.set_value();
}

TEST_F(QuitDuringInstallation, QuitWithoutAnInstallationEndsAtOnceAndInstallsNothing) {
  // An approved update is staged, but the Quit is no close request: nothing takes it.
  const auto start = std::chrono::steady_clock::now();
  // Must return within 1 s and leave the approved record pending, with no install started.
  component()->exiting(app_.handle());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(app_.updates()->install_started.load());
  EXPECT_TRUE(app_.updates()->pending.lock()->has_value());
  EXPECT_EQ(recorder_->installs.load(), 0);
}

TEST(InstallHooksDefaults, AreTheProductionValues) {
  const InstallHooks hooks;
  EXPECT_EQ(hooks.watchdog_delay, std::chrono::seconds(20));
  EXPECT_FALSE(hooks.install);  // the updater component's installation
  EXPECT_FALSE(hooks.exit);     // the framework's exit
}

}  // namespace
}  // namespace kestrion::updater
