// Status icons that pages make through the bridge: what reaches the backend's tray, what the
// panel's reports raise in the page, when a tray goes, and what is refused.
#include <gtest/gtest.h>

#include <cstdlib>

#include "two_views.h"

namespace fw::testing {
namespace {

// Every tray command by its short name. The fixture grants each of them with the "plugin:tray|"
// prefix, and the no-tray test sends each one and expects it to be refused.
constexpr const char* TRAY_COMMANDS[] = {"get_by_id",
                                         "new",
                                         "remove_by_id",
                                         "set_icon",
                                         "set_icon_as_template",
                                         "set_icon_with_as_template",
                                         "set_menu",
                                         "set_show_menu_on_left_click",
                                         "set_temp_dir_path",
                                         "set_title",
                                         "set_tooltip",
                                         "set_visible"};

// Grants, on top of core_context(), every tray command and the five other bridge commands these
// tests call: listening for events, making images and menus, reading a check item and closing a
// resource. Each grant gets product_entries().
AppContext context_granting_trays() {
  AppContext ctx = core_context();
  for (const char* command : TRAY_COMMANDS)
    ctx.access.table.granted[std::string("plugin:tray|") + command] = product_entries();
  for (const char* command : {"plugin:event|listen", "plugin:image|new", "plugin:menu|new",
                              "plugin:menu|is_checked", "plugin:resources|close"})
    ctx.access.table.granted[command] = product_entries();
  return ctx;
}

// Fixed base directories, so that the icon directory rules are checked against known roots.
struct XdgDirs {
  // The overwrite flag of 1 replaces any value inherited from the test process. This keeps the
  // expected icon directories, such as "/run/user/4242/example.kestrion.test/tray-icons", fixed
  // whatever machine runs the tests.
  XdgDirs() {
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    ::setenv("XDG_CACHE_HOME", "/home/tester/.cache", 1);
  }
  ~XdgDirs() {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
  }
};

// XdgDirs is listed before TwoViews, and base classes are built in declaration order. So the
// variables are set before TwoViews starts the app, and destroyed only after it.
struct Fixture : XdgDirs, TwoViews {
  // The trays flag is written right after the app starts and before any command is sent. Passing
  // false lets the last test see a backend without trays.
  explicit Fixture(bool trays = true) : TwoViews(context_granting_trays()) {
    t.backend().trays_available = trays;
  }

  // Records a test failure unless exactly one tray exists. It returns nullptr when there is none,
  // so callers assert before they dereference. With several trays it returns the first one.
  memory::MemoryTray* only_tray() {
    EXPECT_EQ(t.backend().trays().size(), 1u);
    return t.backend().trays().empty() ? nullptr : t.backend().trays().front();
  }
};

// The pages' event calls since the last look: handler id and the event's payload.
std::vector<std::pair<int, Json>> dispatched(memory::MemoryWebView* view) {
  // Collects the event calls from the scripts evaluated since the last look. For example,
  // `__FW_EVENT_DISPATCH__(2,{"payload":{"id":"t1"}})` gives (2, {"id":"t1"}).
  std::vector<std::pair<int, Json>> out;
  const std::string call = "__FW_EVENT_DISPATCH__(";
  for (const auto& script : view->evaluated) {
    // Only the last dispatch call in a script is read, and scripts without one are skipped.
    auto at = script.rfind(call);
    if (at == std::string::npos) continue;
    // The handler id runs up to the first comma. The event JSON runs from just after that comma to
    // the last ')', and only its "payload" field is kept.
    const std::string rest = script.substr(at + call.size());
    const auto comma = rest.find(',');
    const auto end = rest.rfind(')');
    out.emplace_back(std::stoi(rest.substr(0, comma)),
                     Json::parse(rest.substr(comma + 1, end - comma - 1))["payload"]);
  }
  // Clearing the list means the next call reports only newer scripts. The tests rely on this to
  // discard earlier dispatches.
  view->evaluated.clear();
  return out;
}

TEST(TrayCommands, ATrayShowsWhatItsPageSetsOnIt) {
  Fixture f;
  // The RGBA data must match width times height times 4 bytes: 1x1 takes 4 bytes and 2x1 takes 8.
  // The replies are passed back whole as the "icon" value.
  const auto red = f.ok(f.first, "plugin:image|new", R"({"rgba":[255,0,0,255],"width":1,"height":1})");
  const auto wide = f.ok(f.first, "plugin:image|new", R"({"rgba":[1,2,3,4,5,6,7,8],"width":2,"height":1})");
  const auto open =
      f.ok(f.first, "plugin:menu|new", R"({"kind":"MenuItem","options":{"id":"open","text":"Ouvrir"}})");
  const auto quiet =
      f.ok(f.first, "plugin:menu|new", R"({"kind":"Check","options":{"id":"quiet","text":"Silence"}})");
  // A Menu built from the two item rids. The Check item is why the tray's menu_checks holds
  // {"quiet", false}.
  const auto menu =
      f.ok(f.first, "plugin:menu|new",
           Json{{"kind", "Menu"}, {"options", {{"items", {open["rid"], quiet["rid"]}}}}}.dump());

  const auto made = f.ok(f.first, "plugin:tray|new",
                         Json{{"options",
                               {{"id", "main-tray"},
                                {"icon", red},
                                {"menu", menu["rid"]},
                                {"title", "3 nouveaux"},
                                {"tooltip", "Kestrion"}}}}
                             .dump());
  ASSERT_TRUE(made.is_object());
  EXPECT_EQ(made["id"], "main-tray");
  ASSERT_TRUE(made["rid"].is_number_unsigned());
  memory::MemoryTray* tray = f.only_tray();
  ASSERT_NE(tray, nullptr);
  ASSERT_TRUE(tray->icon.has_value());
  EXPECT_EQ(tray->icon->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255}));
  ASSERT_TRUE(tray->menu.has_value());
  ASSERT_EQ(tray->menu->entries.size(), 2u);
  EXPECT_EQ(std::get<MenuItem>(tray->menu->entries[0]).label, "Ouvrir");
  // A check item starts unchecked unless it says otherwise.
  EXPECT_EQ(tray->menu_checks, (std::map<std::string, bool>{{"quiet", false}}));
  EXPECT_EQ(tray->title, "3 nouveaux");
  EXPECT_EQ(tray->tooltip, "Kestrion");
  EXPECT_TRUE(tray->visible);
  // With no tempDirPath, the icon directory is XDG_RUNTIME_DIR, then the app's identifier, then
  // "tray-icons".
  EXPECT_EQ(tray->spec.icon_directory, "/run/user/4242/example.kestrion.test/tray-icons");

  // The rid is dumped as JSON text so it can be spliced into the raw argument strings below.
  const std::string rid = made["rid"].dump();
  struct Case {
    const char* command;
    std::string args;
    std::function<bool(const memory::MemoryTray&)> holds;
  };
  // The cases run in order on one tray, and some depend on the case before them.
  // set_icon_with_as_template restores the 1x1 icon that the null icon cleared, and
  // set_icon_as_template with false keeps it. The null title, path and menu show that null clears
  // a value or falls back to the default.
  const Case cases[] = {
      {"plugin:tray|set_title", R"({"rid":)" + rid + R"(,"title":"5 nouveaux"})",
       [](const auto& t) { return t.title == "5 nouveaux"; }},
      {"plugin:tray|set_title", R"({"rid":)" + rid + R"(,"title":null})",
       [](const auto& t) { return t.title.empty(); }},
      {"plugin:tray|set_tooltip", R"({"rid":)" + rid + R"(,"tooltip":"Kestrion : 5"})",
       [](const auto& t) { return t.tooltip == "Kestrion : 5"; }},
      {"plugin:tray|set_visible", R"({"rid":)" + rid + R"(,"visible":false})",
       [](const auto& t) { return !t.visible; }},
      {"plugin:tray|set_visible", R"({"rid":)" + rid + R"(,"visible":true})",
       [](const auto& t) { return t.visible; }},
      {"plugin:tray|set_icon", R"({"rid":)" + rid + R"(,"icon":)" + wide.dump() + "}",
       [](const auto& t) { return t.icon && t.icon->width == 2 && t.icon->rgba.size() == 8; }},
      {"plugin:tray|set_icon", R"({"rid":)" + rid + R"(,"icon":null})",
       [](const auto& t) { return !t.icon; }},
      {"plugin:tray|set_icon_with_as_template",
       R"({"rid":)" + rid + R"(,"icon":)" + red.dump() + R"(,"asTemplate":false})",
       [](const auto& t) { return t.icon && t.icon->width == 1; }},
      {"plugin:tray|set_icon_as_template", R"({"rid":)" + rid + R"(,"asTemplate":false})",
       [](const auto& t) { return t.icon && t.icon->width == 1; }},
      {"plugin:tray|set_show_menu_on_left_click", R"({"rid":)" + rid + R"(,"onLeft":true})",
       [](const auto& t) { return t.menu.has_value(); }},
      {"plugin:tray|set_temp_dir_path",
       R"({"rid":)" + rid + R"(,"path":"/home/tester/.cache/example.kestrion.test/icons/"})",
       [](const auto& t) {
         return t.spec.icon_directory == "/home/tester/.cache/example.kestrion.test/icons/";
       }},
      {"plugin:tray|set_temp_dir_path", R"({"rid":)" + rid + R"(,"path":null})",
       [](const auto& t) {
         return t.spec.icon_directory == "/run/user/4242/example.kestrion.test/tray-icons";
       }},
      {"plugin:tray|set_menu", R"({"rid":)" + rid + R"(,"menu":null})",
       [](const auto& t) { return !t.menu; }},
      {"plugin:tray|set_menu", R"({"rid":)" + rid + R"(,"menu":)" + menu["rid"].dump() + "}",
       [](const auto& t) { return t.menu && t.menu->entries.size() == 2; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    // Every setter answers JSON null on success.
    EXPECT_EQ(f.ok(f.first, c.command, c.args), Json(nullptr));
    EXPECT_TRUE(c.holds(*tray));
  }
  // get_by_id answers the tray's rid, or null for an id the page never made.
  EXPECT_EQ(f.ok(f.first, "plugin:tray|get_by_id", R"({"id":"main-tray"})"), made["rid"]);
  EXPECT_EQ(f.ok(f.first, "plugin:tray|get_by_id", R"({"id":"other"})"), Json(nullptr));
  // Ids are the page's own: another web view does not see this tray.
  EXPECT_EQ(f.ok(f.second, "plugin:tray|get_by_id", R"({"id":"main-tray"})"), Json(nullptr));
  // Without an id the tray gets one of its own.
  const auto unnamed = f.ok(f.second, "plugin:tray|new", "{}");
  // The generated id must be a non-empty string. The second tray brings the backend to two.
  EXPECT_TRUE(unnamed["id"].is_string() && !unnamed["id"].get<std::string>().empty()) << unnamed.dump();
  EXPECT_EQ(f.t.backend().trays().size(), 2u);
}

TEST(TrayCommands, ChosenItemsAndIconEventsReachOnlyThePageThatMadeTheTray) {
  Fixture f;
  // Handlers 1 and 2 belong to the first page and handlers 3 and 4 to the second, so the handler
  // id shows which page and which event heard a report.
  f.ok(f.first, "plugin:event|listen", R"({"event":"menu:activated","handler":1})");
  f.ok(f.first, "plugin:event|listen", R"({"event":"tray:event","handler":2})");
  f.ok(f.second, "plugin:event|listen", R"({"event":"menu:activated","handler":3})");
  f.ok(f.second, "plugin:event|listen", R"({"event":"tray:event","handler":4})");
  const auto quiet =
      f.ok(f.first, "plugin:menu|new", R"({"kind":"Check","options":{"id":"quiet","text":"Silence"}})");
  const auto menu = f.ok(f.first, "plugin:menu|new",
                         Json{{"kind", "Submenu"}, {"options", {{"items", {quiet["rid"]}}}}}.dump());
  f.ok(f.first, "plugin:tray|new", Json{{"options", {{"id", "t1"}, {"menu", menu["rid"]}}}}.dump());
  memory::MemoryTray* tray = f.only_tray();
  ASSERT_NE(tray, nullptr);
  (void)dispatched(f.first);
  (void)dispatched(f.second);

  struct Case {
    std::function<void()> report;
    std::vector<std::pair<int, Json>> heard;
  };
  // Each case is a report from the panel and the exact dispatches expected in the first page. A
  // chosen item sends its id to handler 1. A tray event sends the tray's id and kind to handler 2,
  // and scrolls also send signed delta and direction.
  const Case cases[] = {
      {[&] { EXPECT_TRUE(tray->choose("quiet")); }, {{1, Json{{"id", "quiet"}}}}},
      {[&] { tray->raise(TrayEvent{TrayEvent::Kind::SecondaryActivate}); },
       {{2, Json{{"id", "t1"}, {"type", "SecondaryActivate"}}}}},
      {[&] {
         tray->raise(TrayEvent{TrayEvent::Kind::Scroll, TrayEvent::Direction::Down, 3});
       },
       {{2, Json{{"id", "t1"}, {"type", "Scroll"}, {"delta", 3}, {"direction", "Down"}}}}},
      {[&] {
         tray->raise(TrayEvent{TrayEvent::Kind::Scroll, TrayEvent::Direction::Left, -1});
       },
       {{2, Json{{"id", "t1"}, {"type", "Scroll"}, {"delta", -1}, {"direction", "Left"}}}}},
  };
  for (const auto& c : cases) {
    c.report();
    // dispatched() clears as it reads, so each case sees only its own report. The second page must
    // hear nothing, even though it listens to the same events.
    EXPECT_EQ(dispatched(f.first), c.heard);
    EXPECT_TRUE(dispatched(f.second).empty());
  }
  // The chosen check item flipped in the page's menu.
  EXPECT_EQ(f.ok(f.first, "plugin:menu|is_checked", Json{{"rid", quiet["rid"]}}.dump()), true);
}

TEST(TrayCommands, ATrayGoesWhenClosedRemovedOrWhenItsWebViewGoes) {
  Fixture f;
  const auto a = f.ok(f.first, "plugin:tray|new", R"({"options":{"id":"a"}})");
  f.ok(f.first, "plugin:tray|new", R"({"options":{"id":"b"}})");
  // Ids are scoped per page, so "a" may exist in both pages at once. Three trays result.
  f.ok(f.second, "plugin:tray|new", R"({"options":{"id":"a"}})");  // same id, other page
  ASSERT_EQ(f.t.backend().trays().size(), 3u);

  // Closing the rid through the general resources command removes the tray from the backend too.
  // Its id and rid then stop resolving.
  f.ok(f.first, "plugin:resources|close", Json{{"rid", a["rid"]}}.dump());
  EXPECT_EQ(f.t.backend().trays().size(), 2u);
  EXPECT_EQ(f.ok(f.first, "plugin:tray|get_by_id", R"({"id":"a"})"), Json(nullptr));
  EXPECT_NE(f.refusal(f.first, "plugin:tray|set_title", Json{{"rid", a["rid"]}, {"title", "x"}}.dump())
                .find("no tray"),
            std::string::npos);

  f.ok(f.first, "plugin:tray|remove_by_id", R"({"id":"b"})");
  EXPECT_EQ(f.t.backend().trays().size(), 1u);
  // Removing the same id a second time is refused by name, and the backend count stays at one.
  EXPECT_NE(f.refusal(f.first, "plugin:tray|remove_by_id", R"({"id":"b"})").find("no tray with id \"b\""),
            std::string::npos);
  EXPECT_EQ(f.t.backend().trays().size(), 1u);  // the other page's "a" is untouched

  // Window "main" holds both web views, so destroying it must remove the remaining tray as well.
  // Teardown happens during run_until_idle.
  ASSERT_TRUE(f.t.backend().window("main")->destroy().has_value());
  f.t.backend().run_until_idle();
  EXPECT_TRUE(f.t.backend().trays().empty());
}

TEST(TrayCommands, ATrayGoesWithTheDocumentThatMadeIt) {
  Fixture f;
  f.ok(f.first, "plugin:tray|new", R"({"options":{"id":"a","title":"old"}})");
  f.ok(f.second, "plugin:tray|new", R"({"options":{"id":"a"}})");
  ASSERT_EQ(f.t.backend().trays().size(), 2u);
  // After the reload, run_until_idle must have removed the trays of the old document but not those
  // of the second view.
  ASSERT_TRUE(f.first->reload());
  f.t.backend().run_until_idle();
  // The new document neither finds the old tray nor can retitle it; the other page's stays.
  EXPECT_EQ(f.t.backend().trays().size(), 1u);
  EXPECT_EQ(f.ok(f.first, "plugin:tray|get_by_id", R"({"id":"a"})"), Json(nullptr));
  EXPECT_NE(f.refusal(f.first, "plugin:tray|set_title", R"({"rid":1,"title":"new"})").find("no tray"),
            std::string::npos);
  EXPECT_NE(f.ok(f.second, "plugin:tray|get_by_id", R"({"id":"a"})"), Json(nullptr));
}

TEST(TrayCommands, WrongArgumentsAndEffectsThePanelCannotShowAreRefusedAndChangeNothing) {
  Fixture f;
  const auto made = f.ok(f.first, "plugin:tray|new", R"({"options":{"id":"t","title":"avant"}})");
  const auto item =
      f.ok(f.first, "plugin:menu|new", R"({"kind":"MenuItem","options":{"id":"x","text":"X"}})");
  const std::string rid = made["rid"].dump();
  struct Case {
    const char* command;
    std::string args;
    const char* error;
  };
  // Each case must be refused with a message containing the given text. asTemplate false and
  // onLeft true were accepted earlier, so only the values the panel cannot show are refused here.
  // "testx" shares a text prefix with the allowed directory but is outside it, and ".." cannot
  // climb out of it.
  const Case cases[] = {
      {"plugin:tray|new", R"({"options":{"id":"t"}})", "a tray with id \"t\" already exists"},
      {"plugin:tray|new", R"({"options":{"id":""}})", "option \"id\""},
      {"plugin:tray|new", R"({"options":{"iconAsTemplate":true}})", "not available on this platform"},
      {"plugin:tray|new", R"({"options":{"showMenuOnLeftClick":false}})", "not available on this platform"},
      {"plugin:tray|new", R"({"options":{"tempDirPath":"/home/tester/.config/autostart"}})",
       "must lie inside"},
      {"plugin:tray|new", R"({"options":{"icon":99}})", "no image with id 99"},
      {"plugin:tray|set_icon_as_template", R"({"rid":)" + rid + R"(,"asTemplate":true})",
       "not available on this platform"},
      {"plugin:tray|set_icon_with_as_template", R"({"rid":)" + rid + R"(,"icon":null,"asTemplate":true})",
       "not available on this platform"},
      {"plugin:tray|set_show_menu_on_left_click", R"({"rid":)" + rid + R"(,"onLeft":false})",
       "not available on this platform"},
      {"plugin:tray|set_temp_dir_path", R"({"rid":)" + rid + R"(,"path":"/tmp"})", "must lie inside"},
      {"plugin:tray|set_temp_dir_path",
       R"({"rid":)" + rid + R"(,"path":"/run/user/4242/example.kestrion.test/../x"})", "must lie inside"},
      {"plugin:tray|set_temp_dir_path",
       R"({"rid":)" + rid + R"(,"path":"/run/user/4242/example.kestrion.testx"})", "must lie inside"},
      {"plugin:tray|set_temp_dir_path", R"({"rid":)" + rid + R"(,"path":"icons"})", "absolute path"},
      {"plugin:tray|set_menu", R"({"rid":)" + rid + R"(,"menu":)" + item["rid"].dump() + "}",
       "holds no items"},
      {"plugin:tray|set_icon", R"({"rid":)" + rid + R"(,"icon":)" + item["rid"].dump() + "}", "no image"},
      {"plugin:tray|set_title", R"({"rid":)" + rid + R"(,"title":5})", "argument \"title\" must be a text"},
      {"plugin:tray|set_visible", R"({"rid":)" + rid + "}", "argument \"visible\""},
      {"plugin:tray|set_title", R"({"rid":99,"title":"x"})", "no tray with id 99"},
      {"plugin:tray|set_title", R"({"rid":)" + item["rid"].dump() + R"(,"title":"x"})", "no tray with id"},
      {"plugin:tray|get_by_id", "{}", "argument \"id\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    const std::string text = f.refusal(f.first, c.command, c.args);
    EXPECT_NE(text.find(c.error), std::string::npos) << text;
  }
  // None of the refused calls may have changed the one tray made above: its title, icon directory,
  // menu and icon all stay as created.
  memory::MemoryTray* tray = f.only_tray();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->title, "avant");
  EXPECT_EQ(tray->spec.icon_directory, "/run/user/4242/example.kestrion.test/tray-icons");
  EXPECT_FALSE(tray->menu.has_value());
  EXPECT_FALSE(tray->icon.has_value());
}

// Fixture(false) starts the same app with a backend that reports no trays.
TEST(TrayCommands, WithoutTraysInTheBackendEveryCommandAnswersNotAvailable) {
  Fixture f(false);
  for (const char* command : TRAY_COMMANDS) {
    const std::string full = std::string("plugin:tray|") + command;
    SCOPED_TRACE(full);
    // The arguments carry both a rid and an id so that every command is well formed. The whole
    // reply text is compared, so the command name prefixes the refusal.
    EXPECT_EQ(f.refusal(f.first, full, R"({"rid":1,"id":"t"})"), full + ": not available on this platform");
  }
  EXPECT_TRUE(f.t.backend().trays().empty());
}

}  // namespace
}  // namespace fw::testing
