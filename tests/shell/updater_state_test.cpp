/*
 * Tests how the update stage is derived from the shared UpdateState, how it is written out, and
 * the update commands that webviews call. current_stage reads the pending record, its approved
 * flag and the download_ready flag, and the table below pins every combination. The Commands
 * fixture opens the title bar ("chrome"), the content ("main") and the details window
 * ("mise-a-jour"). The update command tests pass one of these webviews as the caller. They check
 * that a command from a label that is not allowed changes nothing, and that some commands close a
 * window even with nothing to act on.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib_fixture_test.h"
#include "updater/commands.h"
#include "updater/state.h"

namespace kestrion::updater {
namespace {

using testing::BareApp;
using testing::LogCapture;

// One row of the stage table: whether a pending record exists, the approved flag it carries, the
// ready flag, and the stage current_stage must report.
struct StageCase {
  const char* name;
  bool pending;
  bool approved;
  bool download_ready;
  Stage expected;
};

class CurrentStage : public ::testing::TestWithParam<StageCase> {};

TEST_P(CurrentStage, FollowsThePendingRecordAndTheReadyFlag) {
  const auto& c = GetParam();
  UpdateState state;
  // The approved flag lives in the pending record, so with no record a case's approved value has
  // no effect.
  if (c.pending) {
    fw::updater::Update update;
    update.version = "1.2.0";
    *state.pending.lock() = PendingUpdate{.update = std::move(update), .archive = {}, .approved = c.approved};
  }
  // The ready flag is set on its own, apart from the record, so the table can pair a flag without
  // a record and a record without a flag.
  state.download_ready.store(c.download_ready);
  EXPECT_EQ(current_stage(state), c.expected);
}

// The rows show the rule. A ready flag alone or a record alone stays Idle. A record with the flag
// is Ready. An approved record is Approved even without the flag. The last argument makes each
// row's name the test name.
INSTANTIATE_TEST_SUITE_P(Records, CurrentStage,
                         ::testing::Values(StageCase{"fresh", false, false, false, Stage::Idle},
                                           StageCase{"readyFlagAlone", false, false, true, Stage::Idle},
                                           StageCase{"storedNotYetFlagged", true, false, false, Stage::Idle},
                                           StageCase{"staged", true, false, true, Stage::Ready},
                                           StageCase{"approved", true, true, true, Stage::Approved},
                                           StageCase{"approvedWithoutFlag", true, true, false,
                                                     Stage::Approved}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SerializeStage, WritesTheQuotedNameOnly) {
  for (const auto& [stage, text] : std::vector<std::pair<Stage, std::string>>{
           {Stage::Idle, "\"idle\""}, {Stage::Ready, "\"ready\""}, {Stage::Approved, "\"approved\""}}) {
    // The buffer starts as "x" to show that serialize_stage appends the quoted name instead of
    // overwriting what is already there.
    std::string out = "x";
    serialize_stage(stage, out);
    EXPECT_EQ(out, "x" + text);
  }
}

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto main = app.main_window();
    title_bar = *app.handle().get_webview("chrome");
    content = *app.handle().get_webview("main");
    // The details window is opened here so that later tests can check it was closed.
    auto details_window = app.window("mise-a-jour");
    details = app.webview(details_window, "mise-a-jour");
  }
  BareApp app;
  std::optional<fw::WebView> title_bar, content, details;
};

TEST_F(Commands, CallerAllowedComparesWholeLabels) {
  LogCapture log;
  // caller_allowed matches the whole label exactly: a change of case ("Chrome") or a trailing
  // space ("chrome ") refuses. The details label passes only with a list that includes it.
  EXPECT_TRUE(caller_allowed("chrome", TITLE_BAR_ONLY));
  EXPECT_TRUE(caller_allowed("mise-a-jour", TITLE_BAR_AND_DETAILS));
  EXPECT_FALSE(caller_allowed("Chrome", TITLE_BAR_ONLY));
  EXPECT_FALSE(caller_allowed("chrome ", TITLE_BAR_AND_DETAILS));
  EXPECT_FALSE(caller_allowed("mise-a-jour", TITLE_BAR_ONLY));
  auto refusals = log.at("kestrion_desktop_lib::updater");
  // Each of the three false results logs one refusal, in call order, so index 0 is "Chrome" and
  // index 2 is "mise-a-jour" under TITLE_BAR_ONLY.
  ASSERT_EQ(refusals.size(), 3u);
  EXPECT_EQ(refusals[0].message, "commande de mise à jour refusée depuis « Chrome »");
  EXPECT_EQ(refusals[2].message, "commande de mise à jour refusée depuis « mise-a-jour »");
}

TEST_F(Commands, ApproveThenUnapproveMovesBetweenReadyAndApproved) {
  app.stage_update("1.2.0");
  update_approve(*title_bar, *app.updates());
  EXPECT_EQ(update_stage(*title_bar, *app.updates()), Stage::Approved);
  // Unapprove from the details webview is accepted. It returns the stage to Ready and closes the
  // details window.
  update_unapprove(*details, *app.updates());
  EXPECT_EQ(update_stage(*title_bar, *app.updates()), Stage::Ready);
  EXPECT_EQ(app.native_window("mise-a-jour"), nullptr);
}

TEST_F(Commands, UnapproveWithNothingApprovedStillClosesTheDetailsWindow) {
  update_unapprove(*details, *app.updates());
  EXPECT_EQ(app.native_window("mise-a-jour"), nullptr);
}

TEST_F(Commands, PostponeDropsTheUpdateForTheRestOfTheRun) {
  // The staged update is approved, to show that postpone drops even an update the user already
  // accepted.
  app.stage_update("1.2.0", /*approved=*/true);
  update_postpone(*title_bar, *app.updates());
  EXPECT_TRUE(app.updates()->postponed.load());
  EXPECT_FALSE(app.updates()->download_ready.load());
  // After postponing, the version query returns nothing and the stage is Idle, even though the
  // title bar made the call.
  EXPECT_EQ(update_version(*details, *app.updates()), std::nullopt);
  EXPECT_EQ(update_stage(*title_bar, *app.updates()), Stage::Idle);
}

TEST_F(Commands, PostponeFromTheContentIsRefused) {
  app.stage_update("1.2.0");
  // The content webview is not an allowed caller for postpone. The flag stays clear and the update
  // is still reported.
  update_postpone(*content, *app.updates());
  EXPECT_FALSE(app.updates()->postponed.load());
  EXPECT_EQ(update_version(*title_bar, *app.updates()), "1.2.0");
}

TEST_F(Commands, InstallNowWithNothingPendingStillClosesTheMainWindow) {
  // Called from details with no pending update: the install_now flag is still raised.
  update_install_now(*details, app.handle(), *app.updates());
  EXPECT_TRUE(app.updates()->install_now.load());
  EXPECT_EQ(app.native_window("main"), nullptr);  // no approved update: the close goes through
}

}  // namespace
}  // namespace kestrion::updater
