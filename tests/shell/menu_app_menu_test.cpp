/*
 * Tests the application menu. build_menu returns five submenus mixing predefined items with the
 * shell's own items, each with an id, label and accelerator. handle_menu_event maps item ids to
 * zoom steps on a shared ZoomLevel, and to history and reload actions on the main content web
 * view. The zoom step table and its tolerance are checked directly. describe and p render entries
 * as text so that expected lists compare as strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "fw/zoom_steps.h"
#include "lib_fixture_test.h"
#include "menu/app_menu.h"

namespace kestrion::menu {
namespace {

using testing::BareApp;
using testing::LogCapture;
using P = fw::PredefinedItem;

// An entry as text: "id|label|accelerator" for the shell's items, "#n" for predefined ones.
std::string describe(const fw::MenuEntry& entry) {
  if (const auto* item = std::get_if<fw::MenuItem>(&entry)) {
    // A disabled item gets a trailing "|disabled"; enabled items have no suffix.
    return item->id + "|" + item->label + "|" + item->accelerator + (item->enabled ? "" : "|disabled");
  }
  if (const auto* predefined = std::get_if<fw::PredefinedItem>(&entry)) {
    // Predefined items are written as "#" plus the enum's numeric value, the same form p produces
    // for expected values.
    return "#" + std::to_string(static_cast<int>(*predefined));
  }
  // The only remaining alternative is a nested submenu.
  return "submenu";
}
std::string p(P item) {
  return "#" + std::to_string(static_cast<int>(item));
}

TEST(BuildMenu, FiveFrenchSubmenusInOrderWithTheirEntries) {
  BareApp app;
  auto built = build_menu(app.handle());
  ASSERT_TRUE(built);
  struct Expected {
    std::string title;
    std::vector<std::string> entries;
  };
  const std::vector<Expected> expected{
      {"Kestrion",
       {p(P::About), p(P::Separator), p(P::Services), p(P::Separator), p(P::Hide), p(P::HideOthers),
        p(P::ShowAll), p(P::Separator), p(P::Quit)}},
      {"Édition",
       {p(P::Undo), p(P::Redo), p(P::Separator), p(P::Cut), p(P::Copy), p(P::Paste), p(P::SelectAll)}},
      {"Affichage",
       {"nav.reload|Recharger|CmdOrCtrl+R", p(P::Separator), "view.zoom_in|Agrandir|CmdOrCtrl+Plus",
        "view.zoom_out|Réduire|CmdOrCtrl+-", "view.zoom_reset|Taille réelle|CmdOrCtrl+0", p(P::Separator),
        p(P::Fullscreen)}},
      {"Naviguer", {"nav.back|Précédent|CmdOrCtrl+[", "nav.forward|Suivant|CmdOrCtrl+]"}},
      {"Fenêtre", {p(P::Minimize), p(P::Maximize), p(P::Separator), p(P::CloseWindow)}},
  };
  // Each submenu's title and entry list must match in order.
  ASSERT_EQ(built->submenus.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].title);
    EXPECT_EQ(built->submenus[i].title, expected[i].title);
    std::vector<std::string> entries;
    for (const auto& entry : built->submenus[i].entries) entries.push_back(describe(entry));
    EXPECT_EQ(entries, expected[i].entries);
  }
}

TEST(BuildMenu, AcceleratorsAreOnesTheMenuLayerReads) {
  for (const char* text :
       {"CmdOrCtrl+[", "CmdOrCtrl+]", "CmdOrCtrl+R", "CmdOrCtrl+Plus", "CmdOrCtrl+-", "CmdOrCtrl+0"}) {
    fw::Accelerator parsed;
    // Each accelerator used by the shell's items must be accepted by the menu layer's parser.
    EXPECT_TRUE(fw::parse_accelerator(text, parsed)) << text;
  }
}

TEST(ZoomSteps, TenAscendingLevelsAndTheTolerance) {
  EXPECT_EQ(fw::ZOOM_STEPS, (std::array<double, 10>{0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0}));
  EXPECT_EQ(fw::ZOOM_TOLERANCE, 0.001);
  // 1.0005 lies within 0.001 of 1.0, so it counts as that step and the next one up, 1.1, is
  // returned.
  EXPECT_EQ(fw::zoom_step_up(1.0005), 1.1);  // within the tolerance of a step: that step counts as current
  EXPECT_EQ(fw::zoom_step_down(0.9995), 0.9);
  // Below the table, up goes to the lowest step; above it, down goes to the highest.
  EXPECT_EQ(fw::zoom_step_up(0.3), 0.5);
  EXPECT_EQ(fw::zoom_step_down(3.0), 2.0);
  // Beyond the ends, up from 2.5 and down from 0.4 return the value unchanged.
  EXPECT_EQ(fw::zoom_step_up(2.5), 2.5);
  EXPECT_EQ(fw::zoom_step_down(0.4), 0.4);
}

class MenuEvents : public ::testing::Test {
 protected:
  void SetUp() override { app.main_window(); }
  // Chooses the item and answers the zoom that the content was asked for (0 = none).
  double choose(const std::string& id) {
    // Zoom is reset to 0 first, so a result of 0 means no zoom was asked for.
    auto* content = app.native_webview("main");
    content->zoom = 0.0;
    handle_menu_event(zoom_level, app.handle(), id);
    return content->zoom;
  }
  BareApp app;
  // The level shared across choices starts at 1.0.
  ZoomLevel zoom_level{1.0};
};

// The ids chosen in order, and the zoom expected to be asked for after each one.
struct ZoomCase {
  const char* name;
  std::vector<std::string> ids;
  std::vector<double> asked;
};

class ZoomSequences : public MenuEvents, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(ZoomSequences, AskTheContentForEachStep) {
  std::vector<double> asked;
  for (const auto& id : GetParam().ids) asked.push_back(choose(id));
  EXPECT_EQ(asked, GetParam().asked);
  // The stored level ends equal to the last zoom asked for.
  EXPECT_EQ(*zoom_level.lock(), GetParam().asked.back());
}

INSTANTIATE_TEST_SUITE_P(Menu, ZoomSequences,
                         ::testing::Values(ZoomCase{"inToTheTopAndOnceMore",
                                                    {"view.zoom_in", "view.zoom_in", "view.zoom_in",
                                                     "view.zoom_in", "view.zoom_in", "view.zoom_in"},
                                                    {1.1, 1.25, 1.5, 1.75, 2.0, 2.0}},
                                           ZoomCase{"outToTheBottomAndOnceMore",
                                                    {"view.zoom_out", "view.zoom_out", "view.zoom_out",
                                                     "view.zoom_out", "view.zoom_out"},
                                                    {0.9, 0.8, 0.67, 0.5, 0.5}},
                                           ZoomCase{"resetThenIn",
                                                    {"view.zoom_in", "view.zoom_in", "view.zoom_out",
                                                     "view.zoom_in", "view.zoom_reset", "view.zoom_in"},
                                                    {1.1, 1.25, 1.1, 1.25, 1.0, 1.1}},
                                           ZoomCase{"resetAtTheStart", {"view.zoom_reset"}, {1.0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuEvents, AFailedZoomKeepsTheNewLevelAndLogs) {
  choose("view.zoom_in");
  app.native_webview("main")->fail_zoom = "engine busy";
  LogCapture log;
  handle_menu_event(zoom_level, app.handle(), "view.zoom_in");
  // The level moved to 1.25 even though applying it failed, and one warning carries the engine's
  // message.
  EXPECT_EQ(*zoom_level.lock(), 1.25);
  auto records = log.at("kestrion_desktop_lib::menu");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, fw::log::Level::Warn);
  EXPECT_EQ(records[0].message, "zoom non appliqué: engine busy");
  app.native_webview("main")->fail_zoom.reset();
  // The next step is taken from the stored 1.25, giving 1.5.
  EXPECT_EQ(choose("view.zoom_in"), 1.5);
}

TEST_F(MenuEvents, HistoryItemsNavigateWithoutMovingTheFocus) {
  auto* content = app.native_webview("main");
  ASSERT_TRUE(content->navigate_to("app://localhost/a"));
  ASSERT_TRUE(content->navigate_to("app://localhost/b"));
  const int focus_before = content->focus_requests;
  const auto index = content->history_index;
  handle_menu_event(zoom_level, app.handle(), "nav.back");
  // History actions take effect only once the loop drains, so each is followed by run_until_idle.
  app.backend().run_until_idle();
  EXPECT_EQ(content->history_index, index - 1);
  handle_menu_event(zoom_level, app.handle(), "nav.forward");
  app.backend().run_until_idle();
  EXPECT_EQ(content->history_index, index);
  handle_menu_event(zoom_level, app.handle(), "nav.reload");
  app.backend().run_until_idle();
  EXPECT_EQ(content->platform_view.reloads, 1);
  // Back, forward and reload each act once and request no focus.
  EXPECT_EQ(content->focus_requests, focus_before);
}

TEST_F(MenuEvents, OtherIdsDoNothing) {
  // Ids must match exactly. Case changes, a trailing space, prefixes, the empty id and unknown ids
  // ask for no zoom.
  for (const char* id : {"View.zoom_in", "view.zoom_in ", "view.zoom", "nav", "", "quit"}) {
    EXPECT_EQ(choose(id), 0.0) << id;
  }
  EXPECT_EQ(*zoom_level.lock(), 1.0);
  // Nothing changed the level and nothing reloaded.
  EXPECT_EQ(app.native_webview("main")->platform_view.reloads, 0);
}

TEST(MenuEventsWithoutContent, AreIgnoredAndKeepTheLevel) {
  BareApp app;
  app.window("main");
  // The window has no content web view here. The level stays at 1.25, and the ignored events log
  // nothing.
  ZoomLevel zoom_level{1.25};
  LogCapture log;
  for (const char* id : {"view.zoom_in", "view.zoom_out", "view.zoom_reset", "nav.back"}) {
    handle_menu_event(zoom_level, app.handle(), id);
  }
  EXPECT_EQ(*zoom_level.lock(), 1.25);
  EXPECT_TRUE(log->records().empty());
}

}  // namespace
}  // namespace kestrion::menu
