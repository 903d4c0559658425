// The title-bar page in the engine, served by the shell's scheme: what each pushed state
// shows, what each press and click invokes, at the widths where the layout switches.
#include "page_harness.h"

namespace fw::gtk::testing {
namespace {

constexpr const char* TEXTE_LONG =
    "Une mise à jour est prête. Elle sera installée quand vous fermerez l’application.";
constexpr const char* TEXTE_COURT = "Une mise à jour est prête pour la fermeture.";

class TitleBarPageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    if (IsSkipped()) return;
    serve_chrome_scheme();
  }
  static PageOptions bar(int width) {
    PageOptions o;
    o.url = "kestrion-chrome://localhost/";
    o.width = width;
    o.height = 88;  // bar and banner
    return o;
  }
  void push(const std::string& state) { exec("window.__kestrionChrome(" + state + ");"); }
  std::string style(const std::string& selector, const std::string& property,
                    const std::string& pseudo = "") {
    Json v = query("getComputedStyle(document.querySelector(" + Json(selector).dump() + ")" +
                   (pseudo.empty() ? "" : ", " + Json(pseudo).dump()) + ").getPropertyValue(" +
                   Json(property).dump() + ")");
    return v.is_string() ? v.get<std::string>() : "?";
  }
};

// One state pushed through the hook, then one expression read back. The banner text is
// chosen again on every resize while the banner is shown, so hidden rows keep the last one.
struct StateCase {
  const char* what;
  int width;
  const char* state;
  const char* expression;
  Json expected;
};

TEST_F(TitleBarPageTest, EachPushedStateShowsWhatItSays) {
  const char* const buttons =
      "['back','forward','reload'].map(function (id) { return document.getElementById(id).disabled; })";
  const char* const reserve = "getComputedStyle(document.getElementById('bar')).paddingLeft";
  const char* const controls =
      "(function () { var c = document.getElementById('controls'); if (getComputedStyle(c).display === "
      "'none') return 'hidden';"
      " var b = Array.prototype.map.call(c.querySelectorAll('button'), function (e) { return "
      "Math.round(e.getBoundingClientRect().width); });"
      " return [b, Math.round(document.getElementById('close').getBoundingClientRect().right) === "
      "window.innerWidth]; })()";
  const char* const maximise =
      "(function () { var m = document.getElementById('maximize');"
      " return [getComputedStyle(m.querySelector('svg.maximize')).display, "
      "getComputedStyle(m.querySelector('svg.restore')).display,"
      " m.getAttribute('aria-label'), m.title]; })()";
  const char* const announce =
      "[document.getElementById('banner').hidden, "
      "getComputedStyle(document.getElementById('banner')).display,"
      " document.getElementById('armed').hidden, document.getElementById('banner-texte').textContent,"
      " document.getElementById('accept').disabled]";
  const char* const pill =
      "(function () { var a = document.getElementById('armed'); return "
      "[getComputedStyle(a.querySelector('.libelle')).display,"
      " Math.round(a.getBoundingClientRect().width)]; })()";
  const char* const title =
      "(function () { var t = document.getElementById('title'); return [t.textContent, "
      "getComputedStyle(t).textOverflow,"
      " t.scrollWidth > t.clientWidth, t.getBoundingClientRect().width <= 0.44 * "
      "document.getElementById('bar').clientWidth + 0.5]; })()";
  const std::string long_title(400, 'W');
  const std::string long_state = "{\"title\": \"" + long_title + "\", \"back\": true}";

  const StateCase cases[] = {
      {"only back disabled", 800, R"({"back": false, "forward": true})", buttons,
       Json::parse("[true,false,false]")},
      {"missing members count as false", 800, "{}", buttons, Json::parse("[true,true,false]")},
      {"reload is never disabled", 800, R"({"back": true, "forward": true, "loading": true})", buttons,
       Json::parse("[false,false,false]")},
      {"macos leaves room for the system's buttons", 800, R"({"platform": "macos"})", reserve, "78px"},
      {"macos hides the page's window buttons", 800, R"({"platform": "macos"})", controls, "hidden"},
      {"macos full screen gives the room back", 800, R"({"platform": "macos", "fullscreen": true})", reserve,
       "10px"},
      {"other platforms: 10 px", 800, R"({"platform": "linux"})", reserve, "10px"},
      {"other platforms: three 46 px buttons at the right end", 800, R"({"platform": "linux"})", controls,
       Json::parse("[[46,46,46],true]")},
      {"maximised: restore icon, Restaurer", 800, R"({"maximized": true})", maximise,
       Json::parse(R"(["none","block","Restaurer","Restaurer"])")},
      {"not maximised: maximise icon, Agrandir", 800, R"({"maximized": false})", maximise,
       Json::parse(R"(["block","none","Agrandir","Agrandir"])")},
      {"ready at 560 px: long text", 560, R"({"update": "ready"})", announce,
       Json::array({false, "flex", true, TEXTE_LONG, false})},
      {"ready at 559 px: short text", 559, R"({"update": "ready"})", announce,
       Json::array({false, "flex", true, TEXTE_COURT, false})},
      {"approved: pill, no banner", 800, R"({"update": "approved"})", announce,
       Json::array({true, "none", false, TEXTE_LONG, false})},
      {"idle: neither", 800, R"({"update": "idle"})", announce,
       Json::array({true, "none", true, TEXTE_LONG, false})},
      {"unknown stage: neither", 800, R"({"update": "later"})", announce,
       Json::array({true, "none", true, TEXTE_LONG, false})},
      {"pill at 620 px: check mark only", 620, R"({"update": "approved"})", pill,
       Json::parse(R"(["none",32])")},
      {"pill at 621 px: with its text", 621, R"({"update": "approved"})", pill,
       Json::parse(R"(["block",0])")},
      {"empty title: Kestrion", 800, R"({"title": ""})", "document.getElementById('title').textContent",
       "Kestrion"},
      {"long title cut with an ellipsis within 44 %", 800, long_state.c_str(), title,
       Json::array({long_title, "ellipsis", true, true})},
  };
  with_page(bar(800), [&] {
    // First look, before any state. The script ends by asking for the whole state; nothing else is invoked on
    // load.
    EXPECT_EQ(take_commands(), std::vector<std::string>{"chrome_ready"});
    EXPECT_EQ(query("['back','forward','reload'].map(function (id) { return "
                    "document.getElementById(id).disabled; })"),
              Json::parse("[false,false,false]"));
    EXPECT_EQ(query("document.body.className"), "");
    EXPECT_EQ(style("#bar", "padding-left"), "10px");
    EXPECT_EQ(query("[document.getElementById('banner').hidden, document.getElementById('armed').hidden,"
                    " document.getElementById('title').textContent]"),
              Json::array({true, true, "Kestrion"}));
    EXPECT_EQ(query("Math.round(document.getElementById('bar').getBoundingClientRect().height)"), 32);
    int width = 800;
    for (const auto& row : cases) {
      if (row.width != width) resize(width = row.width, 88);
      push(row.state);
      Json got = query(row.expression);
      if (row.expected.is_array() && row.expected.size() == 2 && row.expected[1] == 0) {
        // "with its text": only the text's display is fixed, the width is the content's.
        ASSERT_TRUE(got.is_array()) << row.what;
        EXPECT_EQ(got[0], row.expected[0]) << row.what;
        EXPECT_GT(got[1].get<int>(), 32) << row.what;
      } else {
        EXPECT_EQ(got, row.expected) << row.what;
      }
    }
    // Narrowing the window while the banner is shown switches the text at once.
    resize(800, 88);
    push(R"({"update": "ready"})");
    const char* const text = "document.getElementById('banner-texte').textContent";
    EXPECT_EQ(query(text), TEXTE_LONG);
    resize(559, 88);
    EXPECT_EQ(query(text), TEXTE_COURT);
    EXPECT_EQ(style("#banner", "padding-left"), "8px");
    EXPECT_EQ(style("#banner", "column-gap"), "8px");
    EXPECT_EQ(style("#banner .icone", "display"), "none");
    // At most 560 px: the compact banner; the text switches below 560 only.
    resize(560, 88);
    EXPECT_EQ(query(text), TEXTE_LONG);
    EXPECT_EQ(style("#banner", "padding-left"), "8px");
    resize(561, 88);
    EXPECT_EQ(style("#banner", "padding-left"), "12px");
    EXPECT_EQ(style("#banner", "column-gap"), "12px");
    EXPECT_EQ(style("#banner .icone", "display"), "block");
  });
}

// Where a press lands and what the page invokes for it.
struct PressCase {
  const char* what;
  std::function<std::pair<double, double>(TitleBarPageTest&)> where;
  unsigned button;
  std::vector<std::string> expected;
};

TEST_F(TitleBarPageTest, PressesMoveOrZoomTheWindowOnlyFromTheBarItself) {
  with_page(bar(800), [&] {
    push(R"({"back": true, "forward": true, "update": "ready", "platform": "linux"})");
    take_invokes();
    auto empty = [](TitleBarPageTest&) { return std::pair{250.0, 16.0}; };
    auto element = [](const char* selector) {
      return [selector](TitleBarPageTest& t) { return t.centre_of(selector); };
    };
    const PressCase cases[] = {
        {"a press on an empty part of the bar moves the window", empty, 1, {"chrome_start_drag"}},
        {"a press on the title moves the window", element("#title"), 1, {"chrome_start_drag"}},
        {"a press on a button's icon is the button's click", element("#back path"), 1, {"chrome_back"}},
        {"forward", element("#forward"), 1, {"chrome_forward"}},
        {"reload", element("#reload"), 1, {"chrome_reload"}},
        {"minimise", element("#minimize"), 1, {"chrome_minimize"}},
        {"maximise", element("#maximize svg.maximize"), 1, {"chrome_toggle_maximize"}},
        {"close", element("#close"), 1, {"chrome_close"}},
        {"a press on the banner starts no move", element("#banner-texte"), 1, {}},
        {"a press on the banner's icon starts no move", element("#banner .icone"), 1, {}},
        {"later", element("#later"), 1, {"update_postpone"}},
    };
    bool moved = false;
    for (const auto& c : cases) {
      auto [x, y] = c.where(*this);
      if (moved) settle(450);  // past the double-press window of the previous row's move
      click(x, y, c.button);
      const auto commands = take_commands();
      EXPECT_EQ(commands, c.expected) << c.what;
      moved = !commands.empty() && commands.back() == "chrome_start_drag";
    }
    // Quick presses.
    settle(450);
    take_invokes();
    // Apart on the bar, so that the engine does not count them as one double click: the
    // 400 ms rule alone decides.
    click(250, 16);
    click(320, 16);
    settle(450);
    click(250, 16);
    EXPECT_EQ(take_commands(),
              (std::vector<std::string>{"chrome_start_drag", "chrome_toggle_maximize", "chrome_start_drag"}));
    // A double click in place: the second press carries the click count 2.
    settle(450);
    press(250, 16);
    release(250, 16);
    press(250, 16, 1, GdkModifierType(0), GDK_2BUTTON_PRESS);
    release(250, 16);
    std::vector<std::string> commands;
    wait_for([&] {
      for (auto& c : take_commands()) commands.push_back(std::move(c));
      return commands.size() >= 2;
    });
    EXPECT_EQ(commands, (std::vector<std::string>{"chrome_start_drag", "chrome_toggle_maximize"}));
    // The banner's accept button and the pill.
    push(R"({"update": "ready"})");
    take_invokes();
    click("#accept");
    click("#accept");
    EXPECT_EQ(take_commands(), std::vector<std::string>{"update_approve"});
    EXPECT_EQ(query("document.getElementById('accept').disabled"), true);
    // A push that only changes another field while the banner is up enables it again.
    push(R"({"update": "ready", "loading": true})");
    EXPECT_EQ(query("document.getElementById('accept').disabled"), false);
    // Every invoke carries an empty argument object.
    click("#accept");
    auto invokes = take_invokes();
    ASSERT_EQ(invokes.size(), 1u);
    EXPECT_EQ(invokes[0].args, Json::object());
    push(R"({"update": "approved"})");
    click("#armed");
    EXPECT_EQ(take_commands(), std::vector<std::string>{"update_open_details"});
    // The secondary button does nothing on the bar.
    settle(450);
    click(250, 16, 3);
    key(GDK_KEY_Escape);  // a context menu, if the engine opened one
    EXPECT_EQ(take_commands(), std::vector<std::string>{});
  });
}

// The page's clock, set by the test: presses land at the times it says, whatever the engine's
// own timing, and apart on the bar so that the engine counts no double click itself.
TEST_F(TitleBarPageTest, TheDoublePressWindowIsFourHundredMillisecondsAndAThirdPressMovesAgain) {
  PageOptions o = bar(800);
  o.scripts.push_back("window.__clock = 1000000; Date.now = function () { return window.__clock; };");
  with_page(o, [&] {
    struct Press {
      int at_ms;
      double x;
    };
    struct Case {
      const char* what;
      std::vector<Press> presses;
      std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"two presses 399 ms apart zoom",
         {{0, 250}, {399, 320}},
         {"chrome_start_drag", "chrome_toggle_maximize"}},
        {"two presses 400 ms apart move twice",
         {{0, 250}, {400, 320}},
         {"chrome_start_drag", "chrome_start_drag"}},
        {"a third quick press moves again",
         {{0, 250}, {100, 320}, {200, 390}},
         {"chrome_start_drag", "chrome_toggle_maximize", "chrome_start_drag"}},
    };
    int base = 0;
    for (const auto& c : cases) {
      base += 10000;  // far from the previous case's last press
      settle(450);    // and from the engine's own double-click count
      take_invokes();
      for (const auto& p : c.presses) {
        exec("window.__clock = 1000000 + " + std::to_string(base + p.at_ms) + ";");
        click(p.x, 16);
      }
      EXPECT_EQ(take_commands(), c.expected) << c.what;
    }
  });
}

TEST_F(TitleBarPageTest, LoadingLineMovesUnlessReducedMotionIsAsked) {
  with_page(bar(800), [&] {
    push(R"({"loading": true, "update": "ready"})");
    wait_for([&] { return style("#progress", "opacity") == "1"; });  // the line's 160 ms fade-in
    EXPECT_EQ(style("#progress", "opacity"), "1");
    EXPECT_EQ(style("#progress", "animation-name", "::before"), "kestrion-progress");
    EXPECT_EQ(style("#progress", "animation-play-state", "::before"), "running");
    EXPECT_EQ(style("#progress", "width", "::before"), "256px");  // 32 % of the bar
    EXPECT_EQ(style("#banner", "animation-name"), "banniere-entre");
    EXPECT_EQ(style("#back", "transition-duration"), "0.12s, 0.12s");
    push(R"({"loading": false})");
    wait_for([&] { return style("#progress", "opacity") == "0"; });
    EXPECT_EQ(style("#progress", "opacity"), "0");
    // Reduced motion asked for by the system while the page runs.
    // The engine applies the changed preference to styles at the next load.
    set_reduced_motion(true);
    reload({});
    push(R"({"loading": true, "update": "ready"})");
    wait_for([&] { return style("#progress", "opacity") == "1"; });
    EXPECT_EQ(style("#progress", "opacity"), "1");
    EXPECT_EQ(style("#progress", "animation-name", "::before"), "none");
    EXPECT_EQ(style("#progress", "left", "::before"), "0px");
    EXPECT_EQ(style("#progress", "width", "::before"), "800px");
    EXPECT_EQ(style("#banner", "animation-name"), "none");
    EXPECT_EQ(style("#back", "transition-duration"), "0s");
  });
}

}  // namespace
}  // namespace fw::gtk::testing
