// Every command the product's access table grants answers a hosted page through the invoke
// bridge on the in-memory backend, in the shape the framework documents; every command the
// table leaves out is refused before any handler runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "command_inventory.h"
#include "config/access.h"
#include "config/app_context.h"
#include "config/assets.h"
#include "fw/app.h"
#include "fw/components/opener.h"
#include "fw/components/shell.h"
#include "fw/memory/memory_backend.h"
#include "fw/support/json.h"
#include "test_settings.h"
#include "test_support/memory_app.h"

namespace kestrion::config {
namespace {

// Each row's expected form of answer. NotAvailable and Refused name outcomes rather than JSON
// forms, and the loop handles them before has_shape is ever consulted.
enum class Shape {
  Null,
  Bool,
  Number,
  Text,
  Size,
  Position,
  Monitor,
  List,
  MenuItem,
  Tray,
  NotAvailable,
  Refused
};

struct Row {
  const char* command;
  std::string args;
  Shape shape;
  // A null default means "no exact value to compare". A row therefore cannot demand a literal null
  // through this field and uses Shape::Null instead.
  fw::Json expected = nullptr;  // when set, the answer must equal it
};

// A JSON array of byte values. It is written out as a file for image from_path and spliced inline
// as the bytes argument of image from_bytes.
constexpr std::string_view PNG_1x1 =
    "[137,80,78,71,13,10,26,10,0,0,0,13,73,72,68,82,0,0,0,1,0,0,0,1,8,6,0,0,0,31,21,196,137,0,0,0,13,73,68,"
    "65,84,"
    "120,218,99,100,96,248,95,15,0,2,135,1,128,235,71,186,146,0,0,0,0,73,69,78,68,174,66,96,130]";

bool has_shape(const fw::Json& v, Shape shape) {
  // A size must be an object with exactly the two keys, both unsigned, so a negative or extra
  // field fails.
  auto is_size = [](const fw::Json& j) {
    return j.is_object() && j.size() == 2 && j["width"].is_number_unsigned() &&
           j["height"].is_number_unsigned();
  };
  // Positions accept any integer, including negatives, but again only with exactly the two keys x
  // and y.
  auto is_position = [](const fw::Json& j) {
    return j.is_object() && j.size() == 2 && j["x"].is_number_integer() && j["y"].is_number_integer();
  };
  switch (shape) {
    case Shape::Null:
      return v.is_null();
    case Shape::Bool:
      return v.is_boolean();
    case Shape::Number:
      return v.is_number();
    case Shape::Text:
      return v.is_string();
    case Shape::Size:
      return is_size(v);
    case Shape::Position:
      return is_position(v);
    case Shape::Monitor:
      // A monitor may carry extra keys, but each nested position and size must pass the strict
      // two-key checks above.
      return v.is_object() && v["name"].is_string() && is_position(v["position"]) && is_size(v["size"]) &&
             is_position(v["workArea"]["position"]) && is_size(v["workArea"]["size"]) &&
             v["scaleFactor"].is_number();
    case Shape::List:
      return v.is_array();
    case Shape::MenuItem:
      return v.is_object() && v["rid"].is_number_unsigned() && v["id"].is_string() && v["kind"].is_string();
    case Shape::Tray:
      // Unlike a menu item, a tray answer is limited to exactly rid and id.
      return v.is_object() && v.size() == 2 && v["rid"].is_number_unsigned() && v["id"].is_string();
    case Shape::NotAvailable:
    case Shape::Refused:
      // These shapes return false because their rows never reach has_shape. The return after the
      // switch covers a value outside the enumeration.
      return false;
  }
  return false;
}

class GrantedCommands : public ::testing::Test {
 protected:
  // The app runs on the in-memory backend with the opener and shell components added, so the
  // components' own commands have handlers.
  void SetUp() override {
    app_ = test_support::MemoryApp(build_app_context(compiled_asset_table()), [](fw::Builder& builder) {
      builder.plugin(fw::make_opener()).plugin(fw::make_shell());
    });
    ASSERT_TRUE(app_);
    const fw::WindowEntry* entry = app_.handle().config().window("main");
    ASSERT_NE(entry, nullptr);
    auto window = app_.handle().create_window(*entry);
    ASSERT_TRUE(window.has_value()) << window.error().message;
    // The web view is placed at (0, 32) with size 1280 × 768; the webview_position and
    // webview_size rows expect exactly these numbers back.
    auto view = window->add_child(fw::WebViewBuilder::from_config(*entry), {0, 32}, {1280, 768});
    ASSERT_TRUE(view.has_value()) << view.error().message;
    page_ = app_.native_webview("main");
    ASSERT_NE(page_, nullptr);
    app_.backend().run_until_idle();  // the first page's load, before the hosted page's
    // Every later invoke is sent from this page, so the access table is judged against the hosted
    // origin rather than the first local page.
    ASSERT_TRUE(page_->navigate_to(std::string(settings::TARGET_URL) + "/dashboard"));
  }

  // A missing reply records a failure but still returns {false, "no reply"}, so callers always get
  // a text to examine.
  std::pair<bool, std::string> invoke(const std::string& command, const std::string& args) {
    auto reply = page_->invoke(command, args);
    EXPECT_TRUE(reply.has_value()) << command << ": no reply";
    return reply ? *reply : std::pair<bool, std::string>{false, "no reply"};
  }

  test_support::MemoryApp app_;
  fw::memory::MemoryWebView* page_ = nullptr;
};

TEST_F(GrantedCommands, EveryGrantedCommandAnswersAHostedPageInItsShape) {
  const auto png_file = std::filesystem::temp_directory_path() / "granted-commands-test.png";
  {
    std::ofstream out(png_file, std::ios::binary);
    // Each array element is written as one raw byte. The file is opened in binary mode so no byte
    // is altered on the way.
    for (const auto& b : fw::Json::parse(PNG_1x1)) out.put(static_cast<char>(b.get<int>()));
  }
  // Resource ids are handed out in row order, one per resource made. The images are 1 to 3; the
  // menu items are 4 to 10 (open 4, wrap 5, pic 6, the predefined Copy 7, the submenu 8, root 9,
  // the default menu 10); the tray is 11. Later rows name these numbers directly, so adding or
  // moving a row that creates a resource shifts every id after it.
  const std::string png = std::string(PNG_1x1);
  using S = Shape;
  using fw::Json;
  // In order: the images and menu items made first are used by later rows under their ids.
  const Row rows[] = {
      {"plugin:app|name", "{}", S::Text, "Kestrion"},
      {"plugin:app|version", "{}", S::Text, "1.1.0"},
      {"plugin:app|identifier", "{}", S::Text, app_.handle().config().identifier},
      {"plugin:app|bundle_type", "{}", S::Text, "tarball"},
      {"plugin:app|toolkit_version", "{}", S::Text},
      {"plugin:app|supports_multiple_windows", "{}", S::Bool, true},
      {"plugin:app|register_listener", R"({"event":"demo-app","handler":5})", S::Number},
      {"plugin:app|remove_listener", R"({"event":"demo-app","eventId":1})", S::Null},
      {"plugin:event|listen", R"({"event":"demo:ping","handler":7,"target":{"kind":"Any"}})", S::Number},
      {"plugin:event|emit", R"({"event":"demo:ping","payload":{"n":1}})", S::Null},
      {"plugin:event|emit_to", R"({"target":"main","event":"demo:ping","payload":2})", S::Null},
      {"plugin:event|unlisten", R"({"event":"demo:ping","eventId":999})", S::Null},
      {"plugin:image|new", R"({"rgba":[255,0,0,255,0,255,0,255],"width":2,"height":1})", S::Number, 1},
      {"plugin:image|from_bytes", R"({"bytes":)" + png + "}", S::Number, 2},
      {"plugin:image|from_path", Json{{"path", png_file.string()}}.dump(), S::Number, 3},
      {"plugin:image|rgba", R"({"rid":1})", S::List, Json::parse("[255,0,0,255,0,255,0,255]")},
      {"plugin:image|size", R"({"rid":2})", S::Size, Json{{"width", 1}, {"height", 1}}},
      {"plugin:menu|new",
       R"({"kind":"MenuItem","options":{"id":"open","text":"Ouvrir","accelerator":"CmdOrCtrl+O"}})",
       S::MenuItem, Json{{"rid", 4}, {"id", "open"}, {"kind", "MenuItem"}}},
      {"plugin:menu|new", R"({"kind":"Check","options":{"id":"wrap","text":"Retour","checked":true}})",
       S::MenuItem},
      {"plugin:menu|new", R"({"kind":"Icon","options":{"id":"pic","text":"Image","icon":1}})", S::MenuItem},
      {"plugin:menu|new", R"({"kind":"Predefined","options":{"item":"Copy"}})", S::MenuItem},
      {"plugin:menu|new", R"({"kind":"Submenu","options":{"id":"file","text":"Fichier","items":[4,5]}})",
       S::MenuItem, Json{{"rid", 8}, {"id", "file"}, {"kind", "Submenu"}}},
      {"plugin:menu|new", R"({"kind":"Menu","options":{"id":"root","items":[8]}})", S::MenuItem},
      {"plugin:menu|create_default", "{}", S::MenuItem},
      {"plugin:menu|append", R"({"rid":8,"items":[6]})", S::Null},
      {"plugin:menu|prepend", R"({"rid":8,"items":[7]})", S::Null},
      {"plugin:menu|insert", R"({"rid":9,"items":[6],"position":0})", S::Null},
      {"plugin:menu|items", R"({"rid":8})", S::List},
      {"plugin:menu|get", R"({"rid":9,"id":"wrap"})", S::MenuItem,
       Json{{"rid", 5}, {"id", "wrap"}, {"kind", "Check"}}},
      {"plugin:menu|remove", R"({"rid":9,"item":6})", S::Null},
      {"plugin:menu|remove_at", R"({"rid":8,"position":0})", S::MenuItem,
       Json{{"rid", 7}, {"id", "menu-4"}, {"kind", "Predefined"}}},
      {"plugin:menu|text", R"({"rid":4})", S::Text, "Ouvrir"},
      {"plugin:menu|set_text", R"({"rid":4,"text":"Ouvrir…"})", S::Null},
      {"plugin:menu|is_enabled", R"({"rid":4})", S::Bool, true},
      {"plugin:menu|set_enabled", R"({"rid":4,"enabled":false})", S::Null},
      {"plugin:menu|set_accelerator", R"({"rid":4,"accelerator":"CmdOrCtrl+Shift+O"})", S::Null},
      {"plugin:menu|is_checked", R"({"rid":5})", S::Bool, true},
      {"plugin:menu|set_checked", R"({"rid":5,"checked":false})", S::Null},
      {"plugin:menu|set_icon", R"({"rid":6,"icon":2})", S::Null},
      {"plugin:menu|popup", R"({"rid":9})", S::Null},
      {"plugin:menu|set_as_app_menu", R"({"rid":9})", S::Null},
      {"plugin:menu|set_as_window_menu", R"({"rid":9,"window":"main"})", S::Null},
      {"plugin:menu|set_as_help_menu_for_nsapp", R"({"rid":8})", S::NotAvailable},
      {"plugin:menu|set_as_windows_menu_for_nsapp", R"({"rid":8})", S::NotAvailable},
      {"plugin:resources|close", R"({"rid":3})", S::Null},
      {"plugin:path|basename", R"({"path":"/a/b/c.txt","ext":".txt"})", S::Text, "c"},
      {"plugin:path|dirname", R"({"path":"/a/b/c.txt"})", S::Text, "/a/b"},
      {"plugin:path|extname", R"({"path":"/a/b/c.tar.gz"})", S::Text, "gz"},
      {"plugin:path|is_absolute", R"({"path":"a/b"})", S::Bool, false},
      {"plugin:path|join", R"({"paths":["/a","b/../c","d"]})", S::Text, "/a/c/d"},
      {"plugin:path|normalize", R"({"path":"/a//b/./../c/"})", S::Text, "/a/c"},
      {"plugin:path|resolve", R"({"paths":["/x","y","/z","w"]})", S::Text, "/z/w"},
      {"plugin:path|resolve_directory", R"({"directory":"appConfig","path":"settings.json"})", S::Text},
      {"plugin:tray|new",
       R"({"options":{"id":"status","icon":1,"menu":8,"tooltip":"Kestrion","title":"Kestrion"}})", S::Tray,
       Json{{"rid", 11}, {"id", "status"}}},
      {"plugin:tray|get_by_id", R"({"id":"status"})", S::Number, 11},
      {"plugin:tray|set_icon", R"({"rid":11,"icon":2})", S::Null},
      {"plugin:tray|set_icon_as_template", R"({"rid":11,"asTemplate":true})", S::NotAvailable},
      {"plugin:tray|set_icon_with_as_template", R"({"rid":11,"icon":1,"asTemplate":false})", S::Null},
      {"plugin:tray|set_menu", R"({"rid":11,"menu":9})", S::Null},
      {"plugin:tray|set_show_menu_on_left_click", R"({"rid":11,"onLeft":false})", S::NotAvailable},
      {"plugin:tray|set_temp_dir_path", R"({"rid":11,"path":null})", S::Null},
      {"plugin:tray|set_title", R"({"rid":11,"title":"3 nouveaux"})", S::Null},
      {"plugin:tray|set_tooltip", R"({"rid":11,"tooltip":"Kestrion : 3 nouveaux"})", S::Null},
      {"plugin:tray|set_visible", R"({"rid":11,"visible":false})", S::Null},
      {"plugin:tray|remove_by_id", R"({"id":"status"})", S::Null},
      {"plugin:webview|get_all_webviews", "{}", S::List,
       Json::parse(R"([{"label":"main","windowLabel":"main"}])")},
      {"plugin:webview|internal_toggle_devtools", "{}", S::Null},
      {"plugin:webview|webview_position", "{}", S::Position, Json{{"x", 0}, {"y", 32}}},
      {"plugin:webview|webview_size", "{}", S::Size, Json{{"width", 1280}, {"height", 768}}},
      {"plugin:window|activity_name", "{}", S::NotAvailable},
      {"plugin:window|available_monitors", "{}", S::List},
      {"plugin:window|current_monitor", "{}", S::Monitor},
      {"plugin:window|cursor_position", "{}", S::Position, Json{{"x", 640}, {"y", 400}}},
      {"plugin:window|get_all_windows", "{}", S::List, Json::array({"main"})},
      {"plugin:window|inner_position", "{}", S::Position},
      {"plugin:window|inner_size", "{}", S::Size, Json{{"width", 1280}, {"height", 800}}},
      {"plugin:window|internal_toggle_maximize", "{}", S::Null},
      {"plugin:window|is_always_on_top", "{}", S::Bool, false},
      {"plugin:window|is_closable", "{}", S::Bool, true},
      {"plugin:window|is_decorated", "{}", S::Bool, true},
      {"plugin:window|is_enabled", "{}", S::Bool, true},
      {"plugin:window|is_focused", "{}", S::Bool},
      {"plugin:window|is_fullscreen", "{}", S::Bool, false},
      {"plugin:window|is_maximizable", "{}", S::Bool, true},
      {"plugin:window|is_maximized", "{}", S::Bool, true},  // toggled above
      {"plugin:window|is_minimizable", "{}", S::Bool, true},
      {"plugin:window|is_minimized", "{}", S::Bool, false},
      {"plugin:window|is_resizable", "{}", S::Bool, true},
      {"plugin:window|is_visible", "{}", S::Bool, true},
      {"plugin:window|monitor_from_point", R"({"x":100,"y":100})", S::Monitor},
      {"plugin:window|outer_position", "{}", S::Position},
      {"plugin:window|outer_size", "{}", S::Size},
      {"plugin:window|primary_monitor", "{}", S::Monitor},
      {"plugin:window|scale_factor", "{}", S::Number, 1.0},
      {"plugin:window|scene_identifier", "{}", S::NotAvailable},
      {"plugin:window|theme", "{}", S::Text, "light"},
      {"plugin:window|title", "{}", S::Text, "Kestrion"},
      // The components' three: they answer with their own refusals here (no browser starts).
      {"plugin:opener|open_url", R"({"url":"ftp://files.example/x"})", S::Refused},
      {"plugin:opener|reveal_item_in_dir", R"({"path":"/nonexistent"})", S::Refused},
      {"plugin:shell|open", R"({"path":"https://example.com"})", S::Refused},
  };

  // Commands are recorded as a set, so the repeated menu|new rows count once and the set can be
  // compared with the table's keys.
  std::set<std::string> invoked;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.command) + " " + row.args);
    invoked.insert(row.command);
    auto [ok, text] = invoke(row.command, row.args);
    // Every reply, even an expected refusal, is checked for the missing-command and ACL texts. A
    // component's own refusal passes, but a refusal from the table or router does not.
    EXPECT_EQ(text.find("not found"), std::string::npos) << text;
    EXPECT_EQ(text.find("not allowed by ACL"), std::string::npos) << text;
    if (row.shape == S::NotAvailable) {
      EXPECT_FALSE(ok);
      // The not-available text must match exactly: the full command name followed by ": not
      // available on this platform".
      EXPECT_EQ(text, std::string(row.command) + ": not available on this platform");
      continue;
    }
    if (row.shape == S::Refused) {
      EXPECT_FALSE(ok) << text;
      continue;
    }
    // ASSERT stops the test at the first granted command that fails, so later rows that rely on
    // its resource id do not pile up confusing failures.
    ASSERT_TRUE(ok) << text;
    // Only successful answers are parsed as JSON; refusal texts are never parsed.
    const Json answer = Json::parse(text);
    EXPECT_TRUE(has_shape(answer, row.shape)) << answer.dump();
    // Rows without an exact value are checked for shape alone. Rows with one must match it
    // exactly, including number types and key order as the Json comparison sees them.
    if (!row.expected.is_null()) {
      EXPECT_EQ(answer, row.expected);
    }
  }
  std::filesystem::remove(png_file);
  EXPECT_TRUE(app_.backend().trays().empty());  // the one made above was removed by its id

  // The rows cover the table exactly.
  auto data = access_data();
  ASSERT_TRUE(data.has_value());
  std::set<std::string> granted;
  for (const auto& [key, entries] : data->table.granted) granted.insert(key);
  // Equality works both ways. A row for a command the table leaves out, or a granted command with
  // no row, fails here.
  EXPECT_EQ(invoked, granted);
  const auto listed = testing::listed_granted_commands();
  // The generated table must grant exactly the hand-reviewed list, with nothing more and nothing
  // less.
  EXPECT_EQ(granted, std::set<std::string>(listed.begin(), listed.end()));
}

TEST_F(GrantedCommands, EveryCommandLeftOutOfTheTableIsRefused) {
  // The manifests' commands that the list does not grant: the setters, the window and web-view
  // makers, and the components' commands the application does not grant.
  const auto listed = testing::listed_granted_commands();
  // The list is turned into a set so that each manifest command's membership test is a direct
  // lookup.
  const std::set<std::string> granted(listed.begin(), listed.end());
  std::size_t refused = 0;
  for (const auto& full : testing::manifest_commands()) {
    if (granted.contains(full)) continue;
    // Every left-out command gets "{}" as its arguments. The exact ACL message is expected, so the
    // refusal must come before any argument checking that could produce a different error.
    auto [ok, text] = invoke(full, "{}");
    EXPECT_FALSE(ok) << full;
    EXPECT_EQ(text, "Command " + full + " not allowed by ACL");
    ++refused;
  }
  // At least one command must have been refused, so the loop cannot pass by checking nothing.
  EXPECT_GE(refused, 1u);
  // Both sides count distinct commands, because manifest_commands is a set. The sum matches only
  // if every granted command is also named by some manifest, and a listed command that no manifest
  // has makes the sum too large.
  EXPECT_EQ(refused + granted.size(), testing::manifest_commands().size())
      << "a listed command is no manifest's";
  // Nothing was changed on the way: the window is still where it was, with its title.
  const auto* window = app_.native_window("main");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->current_title, "Kestrion");
  EXPECT_FALSE(window->minimized || window->maximized || window->destroyed);
}

}  // namespace
}  // namespace kestrion::config
