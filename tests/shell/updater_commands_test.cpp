/*
 * Checks the updater commands' caller rules and their effects. Each command takes the web view
 * that invoked it, acts only for the labels these tests allow, and logs a refusal for others. The
 * UpdateCommands fixture builds the main window and the "mise-a-jour" details window, and the
 * tests then inspect current_stage, the UpdateState flags and whether the details window is open.
 * The UpdateDetailsWindow tests open that window from "chrome" and check its settings, the
 * focus-only reopen and failure logging.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib_fixture_test.h"
#include "updater/commands.h"
#include "updater/details_window.h"
#include "updater/state.h"

namespace kestrion::updater {
namespace {

using testing::BareApp;
using testing::LogCapture;

constexpr std::string_view TARGET = "kestrion_desktop_lib::updater";

// The main window with its two web views and the details window with its own.
class UpdateCommands : public ::testing::Test {
 protected:
  // The details window is created up front so the tests can see a command close it.
  void SetUp() override {
    app_.main_window();
    details_window_ = app_.window("mise-a-jour");
    app_.webview(*details_window_, "mise-a-jour");
  }
  // Dereferences the optional, so the label must name an existing web view.
  fw::WebView caller(const std::string& label) const { return *app_.handle().get_webview(label); }
  UpdateState& state() const { return *app_.updates(); }
  bool details_open() const { return app_.native_window("mise-a-jour") != nullptr; }
  // Counts Warn records whose message is the refusal line for exactly this label.
  std::size_t refusals_of(const std::string& label) const {
    std::size_t n = 0;
    for (const auto& r : log_.at(TARGET)) {
      if (r.level == fw::log::Level::Warn &&
          r.message == "commande de mise à jour refusée depuis « " + label + " »")
        ++n;
    }
    return n;
  }

  LogCapture log_;
  BareApp app_;
  std::optional<fw::Window> details_window_;
};

// "main" and the details view are each refused, each logging one refusal and leaving the record
// Ready. Only "chrome" moves it to Approved.
TEST_F(UpdateCommands, ApproveTakesReadyToApprovedFromTheTitleBarOnly) {
  app_.stage_update("1.2.0");
  for (const std::string label : {"main", "mise-a-jour"}) {
    update_approve(caller(label), state());
    EXPECT_EQ(current_stage(state()), Stage::Ready) << label;
    EXPECT_EQ(refusals_of(label), 1u) << label;
  }
  update_approve(caller("chrome"), state());
  EXPECT_EQ(current_stage(state()), Stage::Approved);
}

TEST_F(UpdateCommands, ApproveWithNothingStagedChangesNothing) {
  update_approve(caller("chrome"), state());
  EXPECT_FALSE(state().pending.lock()->has_value());
  EXPECT_EQ(current_stage(state()), Stage::Idle);
}

// From "main" the command is refused and changes nothing. From the details view it returns the
// record to Ready and posts the window's close, which is seen only after running to idle.
TEST_F(UpdateCommands, UnapproveGoesBackToReadyAndClosesTheDetails) {
  app_.stage_update("1.2.0", /*approved=*/true);
  update_unapprove(caller("main"), state());
  EXPECT_EQ(current_stage(state()), Stage::Approved);
  EXPECT_EQ(refusals_of("main"), 1u);
  EXPECT_TRUE(details_open());

  update_unapprove(caller("mise-a-jour"), state());
  app_.backend().run_until_idle();
  EXPECT_EQ(current_stage(state()), Stage::Ready);
  EXPECT_FALSE(details_open());
}

// The details window is closed even when there is no record to unapprove.
TEST_F(UpdateCommands, UnapproveWithNothingApprovedStillClosesTheDetails) {
  update_unapprove(caller("chrome"), state());
  app_.backend().run_until_idle();
  EXPECT_FALSE(details_open());
  EXPECT_EQ(current_stage(state()), Stage::Idle);
}

// From the details view, postpone leaves the record Approved and does not set the postponed flag.
// From "chrome" it sets postponed and clears download_ready and the pending record, so
// update_version has no version to report.
TEST_F(UpdateCommands, PostponeDropsTheUpdateForTheRestOfTheRun) {
  app_.stage_update("1.2.0", /*approved=*/true);
  update_postpone(caller("mise-a-jour"), state());
  EXPECT_EQ(current_stage(state()), Stage::Approved);
  EXPECT_FALSE(state().postponed.load());

  update_postpone(caller("chrome"), state());
  EXPECT_TRUE(state().postponed.load());
  EXPECT_FALSE(state().download_ready.load());
  EXPECT_FALSE(state().pending.lock()->has_value());
  EXPECT_EQ(current_stage(state()), Stage::Idle);
  EXPECT_EQ(update_version(caller("mise-a-jour"), state()), std::nullopt);
}

// From the details view, install now sets install_now, closes the details window and sends exactly
// one close request to the main window.
TEST_F(UpdateCommands, InstallNowApprovesClosesTheDetailsAndAsksMainToClose) {
  app_.stage_update("1.2.0");
  auto main_closes = testing::count_close_requests(*app_.handle().get_window("main"));
  update_install_now(caller("mise-a-jour"), app_.handle(), state());
  app_.backend().run_until_idle();
  EXPECT_TRUE(state().install_now.load());
  EXPECT_FALSE(details_open());
  EXPECT_EQ(*main_closes, 1);
  // Nothing intercepts the close here, so the record stays approved.
  EXPECT_EQ(current_stage(state()), Stage::Approved);
}

// Unlike the other commands, a refused install now logs nothing, so the captured log for the
// target stays empty.
TEST_F(UpdateCommands, InstallNowFromAnyOtherCallerDoesNothingSilently) {
  app_.stage_update("1.2.0");
  auto main_closes = testing::count_close_requests(*app_.handle().get_window("main"));
  for (const std::string label : {"chrome", "main"}) {
    update_install_now(caller(label), app_.handle(), state());
  }
  app_.backend().run_until_idle();
  EXPECT_FALSE(state().install_now.load());
  EXPECT_EQ(current_stage(state()), Stage::Ready);
  EXPECT_TRUE(details_open());
  EXPECT_EQ(*main_closes, 0);
  EXPECT_TRUE(log_.at(TARGET).empty());
}

TEST(UpdateDetailsWindow, OpensOnceThenOnlyTakesTheFocus) {
  LogCapture log;
  BareApp app;
  app.main_window();
  const auto chrome = *app.handle().get_webview("chrome");
  update_open_details(chrome, app.handle());
  ASSERT_TRUE(app.backend().drain_until([&] { return app.native_window("mise-a-jour") != nullptr; }));
  app.backend().run_until_idle();

  auto* window = app.native_window("mise-a-jour");
  EXPECT_EQ(window->entry.title, "Mise à jour");
  EXPECT_EQ(window->entry.width, 470.0);
  EXPECT_EQ(window->entry.height, 280.0);
  EXPECT_FALSE(window->entry.resizable);
  EXPECT_FALSE(window->entry.minimizable);
  EXPECT_FALSE(window->entry.maximizable);
  EXPECT_TRUE(window->entry.closable);
  EXPECT_TRUE(window->entry.decorations);
  EXPECT_TRUE(window->entry.always_on_top);
  EXPECT_TRUE(window->entry.center);
  auto* view = app.native_webview("mise-a-jour");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->current_url, "kestrion-chrome://localhost/mise-a-jour");
  const std::string opened = "fenêtre « mise-a-jour » ouverte sur kestrion-chrome://localhost/mise-a-jour";
  EXPECT_TRUE(log->contains(fw::log::Level::Info, TARGET, opened));

  // The second call finds the window already open and only focuses it. Focus is reset here and
  // must come back, with still two windows and a single opening line in the log.
  window->focused = false;
  update_open_details(chrome, app.handle());
  ASSERT_TRUE(app.backend().drain_until([&] { return window->focused; }));
  EXPECT_EQ(app.backend().windows().size(), 2u);
  std::size_t opened_lines = 0;
  for (const auto& r : log.at(TARGET)) opened_lines += r.message.starts_with("fenêtre") ? 1 : 0;
  EXPECT_EQ(opened_lines, 1u);
}

// The "main" view is refused and logs a warning instead of opening the window.
TEST(UpdateDetailsWindow, RefusedCallerOpensNothing) {
  LogCapture log;
  BareApp app;
  app.main_window();
  update_open_details(*app.handle().get_webview("main"), app.handle());
  app.backend().run_until_idle();
  EXPECT_EQ(app.native_window("mise-a-jour"), nullptr);
  EXPECT_TRUE(log->contains(fw::log::Level::Warn, TARGET, "commande de mise à jour refusée depuis « main »"));
}

TEST(UpdateDetailsWindow, AFailedWindowIsLoggedWithTheFrameworkError) {
  LogCapture log;
  BareApp app;
  // Makes the backend fail to create windows. The single Warn record must carry both the fixed
  // prefix and the backend's error text.
  app.backend().fail_create_window = "plus de fenêtres";
  open_or_focus_window(app.handle(), details_window_request());
  EXPECT_EQ(app.native_window("mise-a-jour"), nullptr);
  const auto records = log.at(TARGET);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, fw::log::Level::Warn);
  EXPECT_TRUE(records[0].message.starts_with("fenêtre « mise-a-jour » non ouverte: ")) << records[0].message;
  EXPECT_NE(records[0].message.find("plus de fenêtres"), std::string::npos) << records[0].message;
}

}  // namespace
}  // namespace kestrion::updater
