// The framework's command groups through the bridge: events between pages and the core,
// objects per web view, page-built menus, physical sizes, POSIX paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "test_support/temp_dir.h"
#include "two_views.h"

namespace fw::testing {
namespace {

// Grants every command these tests call the same three product entries that core_context gives its
// opener commands, so that `f.ok` can reach each handler from the fixture's pages in window main.
AppContext context_granting_core() {
  AppContext ctx = core_context();
  for (const char* command : {"plugin:event|listen",
                              "plugin:event|unlisten",
                              "plugin:event|emit",
                              "plugin:event|emit_to",
                              "plugin:image|new",
                              "plugin:image|size",
                              "plugin:image|rgba",
                              "plugin:image|from_path",
                              "plugin:resources|close",
                              "plugin:menu|new",
                              "plugin:menu|popup",
                              "plugin:menu|is_checked",
                              "plugin:menu|set_as_app_menu",
                              "plugin:window|inner_size",
                              "plugin:window|scale_factor",
                              "plugin:webview|webview_size",
                              "plugin:webview|internal_toggle_devtools",
                              "plugin:path|dirname",
                              "plugin:path|basename",
                              "plugin:path|extname",
                              "plugin:path|normalize",
                              "plugin:path|join",
                              "plugin:path|resolve_directory"})
    ctx.access.table.granted[command] = product_entries();
  return ctx;
}

// A fresh Fixture per test, so listener tables, object ids and menus start empty in each test.
struct Fixture : TwoViews {
  Fixture() : TwoViews(context_granting_core()) {}
};

// The handler ids the page was called with, in order; the scripts are dropped.
std::vector<int> dispatched(memory::MemoryWebView* view) {
  // Collects the id from each evaluated script that calls the page's dispatch function, then
  // clears the list, so each call sees only what ran since the last one.
  std::vector<int> ids;
  const std::string call = "__FW_EVENT_DISPATCH__(";
  for (const auto& script : view->evaluated) {
    auto at = script.rfind(call);
    // `rfind` takes the last call in a script, and `stoi` stops at the comma after the digits:
    // "__FW_EVENT_DISPATCH__(9,{...})" gives 9.
    if (at != std::string::npos) ids.push_back(std::stoi(script.substr(at + call.size())));
  }
  // This is why the tests call `dispatched` and drop its result after setting up listeners: it
  // throws away the setup scripts.
  view->evaluated.clear();
  return ids;
}

TEST(CoreCommands, EventsReachThePageListenersTheirTargetAllowsAndTheCore) {
  Fixture f;
  std::vector<std::string> heard;
  f.t.handle().listen("demo:x", [&](const Event& e) { heard.push_back(e.payload); });
  // Listener 1 has no target; listener 2 targets any; listener 3 targets a web view named
  // "elsewhere"; listener 4 is on another event and must never fire.
  f.ok(f.first, "plugin:event|listen", R"({"event":"demo:x","handler":1})");
  f.ok(f.second, "plugin:event|listen", R"({"event":"demo:x","handler":2,"target":{"kind":"Any"}})");
  f.ok(f.second, "plugin:event|listen",
       R"({"event":"demo:x","handler":3,"target":{"kind":"Webview","label":"elsewhere"}})");
  f.ok(f.second, "plugin:event|listen", R"({"event":"demo:other","handler":4})");
  (void)dispatched(f.first);
  (void)dispatched(f.second);

  struct Case {
    const char* command;
    const char* args;
    std::vector<int> first, second;
  };
  // Traced against the four listeners: a plain emit reaches 1, 2 and 3; emit_to web view second
  // reaches only 2, since 3 wants "elsewhere"; a bare string target "main" reaches 1 and 2;
  // "elsewhere" reaches only 3; an App target reaches no page listener.
  const Case cases[] = {
      {"plugin:event|emit", R"({"event":"demo:x","payload":{"n":1}})", {1}, {2, 3}},
      {"plugin:event|emit_to", R"({"event":"demo:x","target":{"kind":"Webview","label":"second"}})", {}, {2}},
      {"plugin:event|emit_to", R"({"event":"demo:x","target":"main"})", {1}, {2}},  // window main holds both
      {"plugin:event|emit_to", R"({"event":"demo:x","target":"elsewhere"})", {}, {3}},
      {"plugin:event|emit_to", R"({"event":"demo:x","target":{"kind":"App"}})", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Every case is sent from the second page, so the first page hears an event only through its
    // listener's matching.
    f.ok(f.second, c.command, c.args);
    EXPECT_EQ(dispatched(f.first), c.first);
    EXPECT_EQ(dispatched(f.second), c.second);
  }
  // The core hears every page event, whatever its target.
  EXPECT_EQ(heard.size(), std::size(cases));
  EXPECT_EQ(heard.front(), R"({"n":1})");

  // The page is called with the event's name, its listener id and the payload.
  auto id = f.ok(f.first, "plugin:event|listen", R"({"event":"demo:y","handler":9})");
  f.ok(f.first, "plugin:event|emit", R"({"event":"demo:y","payload":[1,"a"]})");
  ASSERT_FALSE(f.first->evaluated.empty());
  EXPECT_NE(f.first->evaluated.back().find(R"(__FW_EVENT_DISPATCH__(9,{"event":"demo:y","id":)" + id.dump() +
                                           R"(,"payload":[1,"a"]}))"),
            std::string::npos)
      << f.first->evaluated.back();
  f.first->evaluated.clear();
  // Unlisten goes by the event id from listen, not by the page's handler number.
  f.ok(f.first, "plugin:event|unlisten", R"({"event":"demo:y","eventId":)" + id.dump() + "}");
  f.ok(f.first, "plugin:event|emit", R"({"event":"demo:y"})");
  EXPECT_TRUE(dispatched(f.first).empty());
}

TEST(CoreCommands, EventNamesAreCheckedAndFrameworkEventsCannotBeEmittedByPages) {
  Fixture f;
  int heard = 0;
  f.t.handle().listen("deep-link://new-url", [&](const Event&) { ++heard; });
  struct Case {
    const char* command;
    const char* args;
    const char* error;  // nullptr: admitted
  };
  // The admitted name shows the accepted characters: letters, digits, underscore, slash, colon and
  // hyphen; a space, a dot or an empty name is refused. Framework events may be listened to but
  // not emitted, whether by emit or emit_to.
  const Case cases[] = {
      {"plugin:event|listen", R"({"event":"bad name","handler":1})", "invalid event name"},
      {"plugin:event|listen", R"({"event":"","handler":1})", "invalid event name"},
      {"plugin:event|emit", R"({"event":"a.b"})", "invalid event name"},
      {"plugin:event|listen", R"({"event":"ok","handler":-1})", "handler"},
      {"plugin:event|listen", R"({"event":"ok","handler":1,"target":{"kind":"Window"}})",
       "needs a \"label\""},
      {"plugin:event|emit", R"({"event":"deep-link://new-url","payload":["kestrion://auth?code=x"]})",
       "raised by the framework only"},
      {"plugin:event|emit_to", R"({"event":"window:resized","target":"main"})",
       "raised by the framework only"},
      {"plugin:event|emit", R"({"event":"menu:activated"})", "raised by the framework only"},
      {"plugin:event|emit_to", R"({"event":"ok"})", "\"target\""},
      {"plugin:event|listen", R"({"event":"deep-link://new-url","handler":1})", nullptr},
      {"plugin:event|emit", R"({"event":"Kestrion_1/a:b-c"})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    if (c.error == nullptr) {
      f.ok(f.first, c.command, c.args);
    } else {
      EXPECT_NE(f.refusal(f.first, c.command, c.args).find(c.error), std::string::npos);
    }
  }
  // No refused emit of the framework event reached the core listener.
  EXPECT_EQ(heard, 0);
}

TEST(CoreCommands, ObjectsBelongToTheWebViewThatMadeThemUntilClosed) {
  Fixture f;
  const std::string image = R"({"rgba":[1,2,3,4],"width":1,"height":1})";
  // Object ids count from 1 for each web view separately.
  EXPECT_EQ(f.ok(f.first, "plugin:image|new", image), 1);
  EXPECT_EQ(f.ok(f.second, "plugin:image|new", image), 1);  // ids are per web view
  EXPECT_EQ(f.ok(f.first, "plugin:image|new", image), 2);
  // Closing id 1 does not free it for reuse here; the next check shows it simply gone.
  f.ok(f.first, "plugin:resources|close", R"({"rid":1})");
  EXPECT_NE(f.refusal(f.first, "plugin:image|size", R"({"rid":1})").find("no image with id 1"),
            std::string::npos);
  // Closing twice is refused rather than ignored.
  EXPECT_NE(f.refusal(f.first, "plugin:resources|close", R"({"rid":1})").find("no resource"),
            std::string::npos);
  // The second page's id 1 is its own object and survives the first page closing its id 1.
  EXPECT_EQ(f.ok(f.second, "plugin:image|size", R"({"rid":1})"), (Json{{"width", 1}, {"height", 1}}));
  EXPECT_NE(f.refusal(f.second, "plugin:image|size", R"({"rid":2})").find("no image with id 2"),
            std::string::npos);
  // The byte count must be width times height times 4: a 1x1 image needs 4, and 3 are refused.
  EXPECT_NE(
      f.refusal(f.first, "plugin:image|new", R"({"rgba":[1,2,3],"width":1,"height":1})").find("need 4 bytes"),
      std::string::npos);
  // Each value must fit in a byte, so 256 is refused even with the right count.
  EXPECT_NE(
      f.refusal(f.first, "plugin:image|new", R"({"rgba":[1,2,3,256],"width":1,"height":1})").find("bytes"),
      std::string::npos);
  // A menu item is not an image.
  auto item = f.ok(f.first, "plugin:menu|new", R"({"kind":"MenuItem","options":{"id":"a","text":"A"}})");
  // A menu item's rid is refused by image commands, so lookups check the object's kind as well as
  // its id.
  EXPECT_NE(f.refusal(f.first, "plugin:image|size", Json{{"rid", item["rid"]}}.dump()).find("no image"),
            std::string::npos);
}

TEST(CoreCommands, ListenersAndObjectsGoWithTheDocumentThatMadeThem) {
  Fixture f;
  const std::string image = R"({"rgba":[1,2,3,4],"width":1,"height":1})";
  // The old document fills its listener table and makes objects; so does the other page.
  for (int i = 0; i < 1000; ++i)
    f.ok(f.first, "plugin:event|listen", Json{{"event", "demo:x"}, {"handler", i}}.dump());
  EXPECT_NE(f.refusal(f.first, "plugin:event|listen", R"({"event":"demo:x","handler":1})").find("too many"),
            std::string::npos);
  EXPECT_EQ(f.ok(f.first, "plugin:image|new", image), 1);
  EXPECT_EQ(f.ok(f.first, "plugin:image|new", image), 2);
  f.ok(f.second, "plugin:event|listen", R"({"event":"demo:x","handler":7})");
  EXPECT_EQ(f.ok(f.second, "plugin:image|new", image), 1);

  // Reloading gives the first web view a new document, which must drop the old document's
  // listeners and objects.
  ASSERT_TRUE(f.first->reload());
  (void)dispatched(f.first);
  (void)dispatched(f.second);
  // The new document starts with empty tables: its first listen works, no old listener
  // hears an emit, the old objects are gone and ids start again.
  f.ok(f.first, "plugin:event|listen", R"({"event":"demo:y","handler":3})");
  // Emitted from the second page: only its own listener 7 hears it, not the thousand listeners of
  // the first page's old document.
  f.ok(f.second, "plugin:event|emit", R"({"event":"demo:x"})");
  EXPECT_TRUE(dispatched(f.first).empty());
  EXPECT_EQ(dispatched(f.second), std::vector<int>{7});
  EXPECT_NE(f.refusal(f.first, "plugin:image|size", R"({"rid":2})").find("no image with id 2"),
            std::string::npos);
  // Ids restart at 1 for the new document.
  EXPECT_EQ(f.ok(f.first, "plugin:image|new", image), 1);
  // The second page's objects are untouched by the first page's reload.
  EXPECT_EQ(f.ok(f.second, "plugin:image|size", R"({"rid":1})"), (Json{{"width", 1}, {"height", 1}}));
}

TEST(CoreCommands, AnApplicationMenuStaysButItsItemsRaiseNothingOnceItsDocumentIsGone) {
  Fixture f;
  auto open =
      f.ok(f.first, "plugin:menu|new", R"({"kind":"MenuItem","options":{"id":"open","text":"Ouvrir"}})");
  auto sub =
      f.ok(f.first, "plugin:menu|new",
           Json{{"kind", "Submenu"}, {"options", {{"text", "Fichier"}, {"items", {open["rid"]}}}}}.dump());
  auto menu =
      f.ok(f.first, "plugin:menu|new", Json{{"kind", "Menu"}, {"options", {{"items", {sub["rid"]}}}}}.dump());
  // The menu is installed as the application menu and its submenu popped up, both from the old
  // document.
  f.ok(f.first, "plugin:menu|set_as_app_menu", Json{{"rid", menu["rid"]}}.dump());
  f.ok(f.first, "plugin:menu|popup", Json{{"rid", sub["rid"]}}.dump());
  ASSERT_TRUE(f.first->reload());
  // The new document listens for menu choices, so any dispatch it received would have to come from
  // the old document's items.
  f.ok(f.first, "plugin:event|listen", R"({"event":"menu:activated","handler":5})");
  (void)dispatched(f.first);
  // The application menu is still installed after the reload.
  ASSERT_NE(f.t.backend().menu(), nullptr);
  EXPECT_TRUE(f.t.backend().activate_menu_item("open"));
  f.t.backend().window("main")->popup_activated("open");
  // Neither the application menu choice nor the popup choice reached the new document's listener.
  EXPECT_TRUE(dispatched(f.first).empty());
}

// A 1x1 PNG of one pixel (10, 20, 30, 255).
constexpr unsigned char ONE_PIXEL_PNG[] = {
    137, 80, 78, 71,  13, 10, 26,  10,  0,   0,   0, 13, 73, 72, 68, 82, 0,  0,   0,   1,  0,   0,  0,   1,
    8,   6,  0,  0,   0,  31, 21,  196, 137, 0,   0, 0,  13, 73, 68, 65, 84, 120, 156, 99, 224, 18, 145, 251,
    15,  0,  1,  164, 1,  60, 147, 139, 14,  183, 0, 0,  0,  0,  73, 69, 78, 68,  174, 66, 96,  130};

// Opens the file for writing, which truncates an existing one, and writes the bytes as they are.
void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(CoreCommands, ImageFromPathReadsOnlyRegularPngFilesAndNeverHoldsTheWindow) {
  Fixture f;
  kestrion::test_support::TempDir dir;
  const auto fifo = dir.path() / "fifo.png";
  // A FIFO opened for reading blocks until a writer appears, so a reader that opened it like a
  // plain file would wait here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Should the read wait on the FIFO, a writer ends the wait after a while, so that the
  // test fails instead of hanging.
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  // Waits up to ten seconds for `done`; if it is still false, opening the write end without
  // blocking lets a blocked reader's open return, and closing it gives that reader end of file.
  std::thread unblocker([&] {
    std::unique_lock lock(mutex);
    // Returns at once, without touching the FIFO, once the main thread has set `done`.
    if (done_cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  const auto fifo_started = std::chrono::steady_clock::now();
  const std::string fifo_answer = f.refusal(f.first, "plugin:image|from_path", Json{{"path", fifo}}.dump());
  const auto fifo_took = std::chrono::steady_clock::now() - fifo_started;
  {
    // `done` is set under the lock before notifying, so the unblocker cannot miss the wake-up and
    // open the FIFO needlessly.
    std::lock_guard lock(mutex);
    done = true;
  }
  done_cv.notify_all();
  // Joined before any assertion can end the test while the thread still uses the locals it
  // captured by reference.
  unblocker.join();
  EXPECT_EQ(fifo_answer, "plugin:image|from_path: cannot be read as a PNG image");
  EXPECT_LT(fifo_took, std::chrono::seconds(10));  // the unblocker's bound, not a timing target

  write_bytes(dir.path() / "ok.png",
              std::string_view(reinterpret_cast<const char*>(ONE_PIXEL_PNG), sizeof ONE_PIXEL_PNG));
  write_bytes(dir.path() / "text.png", "not a picture");
  {
    std::ofstream big(dir.path() / "big.png", std::ios::binary);
    big.write(reinterpret_cast<const char*>(ONE_PIXEL_PNG), sizeof ONE_PIXEL_PNG);
  }
  // (16 << 20) + 1 = 16777217 bytes, one byte past 16 MiB, which the filesystem stores sparsely;
  // the file still begins with a valid PNG, so only its size can cause the refusal.
  std::filesystem::resize_file(dir.path() / "big.png", (std::uintmax_t{16} << 20) + 1);  // sparse
  // Missing, a directory, a device, a text, too large: one answer, which tells nothing.
  for (const auto& path : {dir.path() / "missing.png", dir.path(), std::filesystem::path("/dev/zero"),
                           dir.path() / "text.png", dir.path() / "big.png"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(f.refusal(f.first, "plugin:image|from_path", Json{{"path", path}}.dump()),
              "plugin:image|from_path: cannot be read as a PNG image");
  }
  // The answer is the new image's rid, which rgba then reads back.
  const Json rid = f.ok(f.first, "plugin:image|from_path", Json{{"path", dir.path() / "ok.png"}}.dump());
  EXPECT_EQ(f.ok(f.first, "plugin:image|rgba", Json{{"rid", rid}}.dump()), (Json{10, 20, 30, 255}));
}

TEST(CoreCommands, PageMenusPopUpAndTheirChoicesReachTheirPage) {
  Fixture f;
  f.ok(f.first, "plugin:event|listen", R"({"event":"menu:activated","handler":5})");
  f.ok(f.second, "plugin:event|listen", R"({"event":"menu:activated","handler":6})");
  // A check item, initially unchecked, whose id "wrap" a popup choice will use.
  auto check =
      f.ok(f.first, "plugin:menu|new", R"({"kind":"Check","options":{"id":"wrap","text":"Retour"}})");
  auto open =
      f.ok(f.first, "plugin:menu|new", R"({"kind":"MenuItem","options":{"id":"open","text":"Ouvrir"}})");
  auto sub = f.ok(
      f.first, "plugin:menu|new",
      Json{{"kind", "Submenu"}, {"options", {{"text", "Fichier"}, {"items", {open["rid"], check["rid"]}}}}}
          .dump());
  auto menu =
      f.ok(f.first, "plugin:menu|new", Json{{"kind", "Menu"}, {"options", {{"items", {sub["rid"]}}}}}.dump());
  // A whole menu cannot be nested as an item of a submenu.
  EXPECT_NE(f.refusal(f.first, "plugin:menu|new",
                      Json{{"kind", "Submenu"}, {"options", {{"items", {menu["rid"]}}}}}.dump())
                .find("cannot be an item"),
            std::string::npos);

  auto* window = f.t.backend().window("main");
  // `at` is a physical position passed through unchanged to the window.
  f.ok(f.first, "plugin:menu|popup", Json{{"rid", sub["rid"]}, {"at", {{"x", 30}, {"y", 40}}}}.dump());
  EXPECT_EQ(window->last_popup_at, (PhysicalPosition{30, 40}));
  // A fractional x, with y missing, is refused as a bad `at` argument.
  EXPECT_NE(f.refusal(f.first, "plugin:menu|popup", Json{{"rid", sub["rid"]}, {"at", {{"x", 1.5}}}}.dump())
                .find("argument \"at\""),
            std::string::npos);
  f.ok(f.first, "plugin:menu|popup", Json{{"rid", sub["rid"]}}.dump());
  // Without `at` the popup position is left empty, meaning at the pointer.
  EXPECT_EQ(window->last_popup_at, std::nullopt);  // at the pointer
  ASSERT_TRUE(window->last_popup.has_value());
  ASSERT_EQ(window->last_popup->entries.size(), 2u);
  EXPECT_EQ(std::get<MenuItem>(window->last_popup->entries[0]).label, "Ouvrir");
  // The popup carries each check item's state by its id, false before any choice.
  EXPECT_EQ(window->last_popup_checks, (std::map<std::string, bool>{{"wrap", false}}));
  (void)dispatched(f.first);
  (void)dispatched(f.second);
  // Choosing the check item raises menu:activated to its own page's handler 5 only, and toggles
  // the item, as is_checked shows below.
  window->popup_activated("wrap");
  EXPECT_EQ(dispatched(f.first), std::vector<int>{5});
  EXPECT_TRUE(dispatched(f.second).empty());  // the other page did not make the menu
  EXPECT_EQ(f.ok(f.first, "plugin:menu|is_checked", Json{{"rid", check["rid"]}}.dump()), true);

  // In place of the application's menu: its handler no longer hears these items.
  std::vector<std::string> shell_heard;
  // The application's own menu handler, which should hear none of the page menu's items once that
  // menu replaces the application menu.
  f.t.handle().on_menu_event([&](const AppHandle&, const std::string& id) { shell_heard.push_back(id); });
  f.ok(f.first, "plugin:menu|set_as_app_menu", Json{{"rid", menu["rid"]}}.dump());
  ASSERT_NE(f.t.backend().menu(), nullptr);
  ASSERT_EQ(f.t.backend().menu()->submenus.size(), 1u);
  // The installed menu shows the page's submenu under its own text.
  EXPECT_EQ(f.t.backend().menu()->submenus[0].title, "Fichier");
  // An item of the page menu in the application menu raises its event to the page that made it,
  // not to the application's handler.
  EXPECT_TRUE(f.t.backend().activate_menu_item("open"));
  EXPECT_EQ(dispatched(f.first), std::vector<int>{5});
  EXPECT_TRUE(shell_heard.empty());
  // Only an object of kind Menu can become the application menu; a submenu is refused.
  EXPECT_NE(
      f.refusal(f.first, "plugin:menu|set_as_app_menu", Json{{"rid", sub["rid"]}}.dump()).find("only a menu"),
      std::string::npos);
}

TEST(CoreCommands, SizesArePhysicalPixelsWithTheScaleFactor) {
  Fixture f;
  auto* window = f.t.backend().window("main");
  window->scale = 2.0;
  window->size = PhysicalSize{2560, 1600};
  // The scale factor is answered as the window holds it, with no rounding.
  EXPECT_EQ(f.ok(f.first, "plugin:window|scale_factor", "{}"), 2.0);
  // The inner size is the window's physical size as set, not divided by the scale factor.
  EXPECT_EQ(f.ok(f.first, "plugin:window|inner_size", "{}"), (Json{{"width", 2560}, {"height", 1600}}));
  // webview_size answers each web view's own size, which differs from the window's inner size
  // here.
  EXPECT_EQ(f.ok(f.first, "plugin:webview|webview_size", "{}"), (Json{{"width", 1600}, {"height", 1200}}));
  EXPECT_EQ(f.ok(f.first, "plugin:webview|webview_size", R"({"label":"second"})"),
            (Json{{"width", 200}, {"height", 200}}));
  // An unknown label is refused rather than answered with the calling window.
  EXPECT_NE(f.refusal(f.first, "plugin:window|inner_size", R"({"label":"nowhere"})").find("no window"),
            std::string::npos);
  // Developer builds (these tests) open and close the inspector.
  f.ok(f.first, "plugin:webview|internal_toggle_devtools", "{}");
  EXPECT_TRUE(f.first->inspector_open);
  f.ok(f.first, "plugin:webview|internal_toggle_devtools", "{}");
  EXPECT_FALSE(f.first->inspector_open);
}

TEST(CoreCommands, UserDirectoriesAreWhatXdgUserDirAnswers) {
  Fixture f;
  kestrion::test_support::TempDir home;
  // HOME and XDG_CONFIG_HOME point into the temporary directory, so the lookups never read the
  // real user's files.
  kestrion::test_support::ScopedEnv home_env("HOME", home.path().c_str());
  kestrion::test_support::ScopedEnv config_env("XDG_CONFIG_HOME", (home.path() / "config").c_str());
  auto resolve = [&](const char* name) {
    return f.ok(f.first, "plugin:path|resolve_directory", Json{{"directory", name}}.dump());
  };
  // No user-dirs.dirs: HOME for each of them.
  for (const char* name :
       {"audio", "desktop", "document", "download", "picture", "public", "template", "video"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(resolve(name), home.path().string());
  }
  std::filesystem::create_directories(home.path() / "config");
  // `$HOME` inside a value is expanded, an absolute value is taken as written, and a name the file
  // lacks falls back to HOME.
  std::ofstream(home.path() / "config" / "user-dirs.dirs")
      << "XDG_MUSIC_DIR=\"$HOME/Musique\"\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n";
  // "audio" is answered from the music entry and "document" from the documents entry.
  EXPECT_EQ(resolve("audio"), (home.path() / "Musique").string());
  EXPECT_EQ(resolve("document"), "/srv/docs");
  EXPECT_EQ(resolve("video"), home.path().string());  // an entry the file lacks
}

TEST(CoreCommands, PathsFollowPosixRules) {
  Fixture f;
  struct Case {
    const char* command;
    const char* args;
    const char* expected;
  };
  // Traced: trailing slashes are ignored before taking dirname and basename; a name without a
  // slash has dirname "."; "a//b" gives "a"; a leading-dot name has no extension; a dot in a
  // directory name is not one; normalize keeps leading ".." in a relative path but drops ".."
  // above the root; an empty path normalizes to "."; join skips empty parts and does not restart
  // at "/b"; an empty list joins to ".".
  const Case cases[] = {
      {"plugin:path|dirname", R"({"path":"/usr/lib/"})", "/usr"},
      {"plugin:path|dirname", R"({"path":"usr"})", "."},
      {"plugin:path|dirname", R"({"path":"/"})", "/"},
      {"plugin:path|dirname", R"({"path":"/usr"})", "/"},
      {"plugin:path|dirname", R"({"path":"a//b"})", "a"},
      {"plugin:path|basename", R"({"path":"/usr/lib/"})", "lib"},
      {"plugin:path|basename", R"({"path":"/"})", "/"},
      {"plugin:path|basename", R"({"path":"a.txt","ext":"a.txt"})", "a.txt"},
      {"plugin:path|extname", R"({"path":".bashrc"})", ""},
      {"plugin:path|extname", R"({"path":"/a.b/c"})", ""},
      {"plugin:path|normalize", R"({"path":"../a/./b/../../.."})", "../.."},
      {"plugin:path|normalize", R"({"path":"/../a"})", "/a"},
      {"plugin:path|normalize", R"({"path":""})", "."},
      {"plugin:path|join", R"({"paths":["a","","/b"]})", "a/b"},
      {"plugin:path|join", R"({"paths":[]})", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    EXPECT_EQ(f.ok(f.first, c.command, c.args), c.expected);
  }
  // Every element of `paths` must be a text; one number makes the whole call fail.
  EXPECT_NE(f.refusal(f.first, "plugin:path|join", R"({"paths":["a",1]})").find("list of texts"),
            std::string::npos);
  // A missing `path` argument is named in the refusal.
  EXPECT_NE(f.refusal(f.first, "plugin:path|dirname", "{}").find("\"path\""), std::string::npos);
}

}  // namespace
}  // namespace fw::testing
