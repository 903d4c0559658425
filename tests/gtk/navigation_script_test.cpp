// The navigation script in the engine, installed at document start on a loopback page as
// the shell installs it: which clicks, submissions and window.open calls it sends to the
// system browser, the return event, the keys and side buttons, and where it stays out.
#include "build_settings.h"
#include "navigation/script.h"
#include "page_harness.h"
#include "test_support/loopback_server.h"

namespace fw::gtk::testing {
namespace {

namespace settings = kestrion::settings;
using kestrion::test_support::LoopbackServer;

// The loopback server serves this page at every path. It links to PRODUCT_DOMAIN in several
// spellings, to its own host, to PAYMENT_DOMAIN, to an external address (once through an icon), to
// a mailto and to IDP_SIGNIN_HOST. It also has two forms and three editable fields. Its listeners
// record each click, auxclick, submit and mousedown together with whether the default was
// prevented. The last listeners prevent defaults themselves, so the page is never left; button
// clicks are left alone so that their submit event fires.
std::string hosted_page() {
  const std::string product(settings::PRODUCT_DOMAIN);
  return R"(<!doctype html><title>hosted</title><body style="margin:0">
<p><a id="product" href="https://app.)" +
         product + R"(/x">product</a>
<a id="bare-product" href="https://)" +
         product + R"(/x">bare product</a>
<a id="product-dot-caps" href="https://APP.)" +
         product + R"(./x">product, dot and capitals</a>
<a id="own" href="/other">own host</a>
<a id="partner" href="https://)" +
         std::string(settings::PAYMENT_DOMAIN) + R"(/pay">partner</a>
<a id="external" href="http://127.0.0.3:9/x">external</a>
<a id="external-icon" href="http://127.0.0.3:9/icon"><svg width="20" height="20"><rect id="icon" width="20" height="20"/></svg></a>
<a id="prevented" href="http://127.0.0.3:9/prevented">prevented by the page</a>
<a id="mail" href="mailto:someone@example.com">mail</a>
<a id="signin" href="https://)" +
         std::string(settings::IDP_SIGNIN_HOST) + R"(/signin">sign-in</a></p>
<form id="out" action="http://127.0.0.3:9/submit"><input name="secret" value="s"><button id="out-submit">out</button></form>
<form id="in" action="/submit"><button id="in-submit">in</button></form>
<input id="field"> <textarea id="area"></textarea> <div id="editable" contenteditable="true">edit</div>
<script>
window.__returns = 0;
window.addEventListener("kestrion-native:external-returned", function (e) { window.__returns += 1; window.__detail = e.detail; });
// Before the script's own capture listener on the document.
window.addEventListener("click", function (e) { if (e.target.id === "prevented") e.preventDefault(); }, true);
// Last: whether the default action is still to come; then the test stays on this page.
document.addEventListener("click", function (e) {
  window.__lastClick = { id: e.target.id, prevented: e.defaultPrevented };
  if (e.target.localName !== "button") e.preventDefault(); });
document.addEventListener("auxclick", function (e) {
  window.__lastClick = { id: e.target.id, prevented: e.defaultPrevented }; e.preventDefault(); });
document.addEventListener("submit", function (e) {
  window.__lastSubmit = { id: e.target.id, prevented: e.defaultPrevented }; e.preventDefault(); });
window.addEventListener("mousedown", function (e) { window.__lastDown = { button: e.button, prevented: e.defaultPrevented }; });

</script>)";
}

class NavigationScriptTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // If the base setup skipped the test, no server is started.
    if (IsSkipped()) return;
    server = std::make_unique<LoopbackServer>(LoopbackServer::Protocol::Http);
    ASSERT_TRUE(server->up());
    server->reply(LoopbackServer::ANY_PATH, 200, "text/html; charset=utf-8", hosted_page());
  }
  // The runs parameter installs the same script that many times; bridge is passed on as the page
  // option of that name.
  PageOptions hosted(const std::string& platform, bool bridge = true, int runs = 1) {
    PageOptions o;
    o.url = server->url("/");
    o.bridge = bridge;
    for (int i = 0; i < runs; ++i) o.scripts.push_back(kestrion::navigation::navigation_script_for(platform));
    return o;
  }
  // The URLs the script sent to the system browser.
  std::vector<std::string> opened() {
    std::vector<std::string> urls;
    // Each invoke the page made since the last take must be an opener call carrying only a url; a
    // missing url shows as "?".
    for (const auto& invoke : take_invokes()) {
      EXPECT_EQ(invoke.cmd, "plugin:opener|open_url");
      EXPECT_EQ(invoke.args.size(), 1u) << invoke.args.dump();
      urls.push_back(invoke.args.value("url", std::string("?")));
    }
    return urls;
  }
  std::string hash() { return query("location.hash").get<std::string>(); }
  std::unique_ptr<LoopbackServer> server;
};

struct ClickCase {
  const char* selector;
  unsigned button;
  GdkModifierType state;
  std::vector<std::string> opened;  // sent to the system browser
  bool default_left;                // the click's default action is still to come
};

TEST_F(NavigationScriptTest, DeparturesToOtherHostsGoToTheBrowserOnceAndAnnounceTheReturn) {
  const std::string product(settings::PRODUCT_DOMAIN);
  const std::string partner = "https://" + std::string(settings::PAYMENT_DOMAIN) + "/pay";
  const auto none = GdkModifierType(0);
  // The partner and external links go to the browser, with the click's default prevented; that
  // includes a click on the icon inside a link. Ctrl or Meta held, the middle button, mailto, the
  // sign-in host, the own host and every spelling of PRODUCT_DOMAIN are left to the engine. A
  // click the page itself prevented is not sent out.
  const ClickCase cases[] = {
      {"#product", 1, none, {}, true},
      {"#bare-product", 1, none, {}, true},
      {"#product-dot-caps", 1, none, {}, true},
      {"#own", 1, none, {}, true},
      {"#partner", 1, none, {partner}, false},
      {"#external", 1, none, {"http://127.0.0.3:9/x"}, false},
      {"#icon", 1, none, {"http://127.0.0.3:9/icon"}, false},  // inside the link
      {"#external", 1, GDK_CONTROL_MASK, {}, true},
      {"#external", 1, GDK_META_MASK, {}, true},
      {"#external", 2, none, {}, true},  // middle button
      {"#prevented", 1, none, {}, false},
      {"#mail", 1, none, {}, true},
      {"#signin", 1, none, {}, true},
  };

  const std::string signin = "https://" + std::string(settings::IDP_SIGNIN_HOST) + "/signin";
  // The script runs twice, as at a repeated initialisation: each departure still goes out once.
  with_page(hosted("macos", true, 2), [&] {
    // The script marks the window once it has installed itself.
    EXPECT_EQ(query("window.__kestrionNav"), true);
    // The return event, before any departure and after some.
    const char* const focus = "window.dispatchEvent(new FocusEvent('focus'));";
    exec(focus);
    // With no departure yet, a focus dispatches no return event.
    EXPECT_EQ(query("window.__returns"), 0) << "no departure yet";
    click("#external");
    // window.open to an external address counts as a departure too, so two URLs go to the browser.
    query("window.open('http://127.0.0.3:9/popup') !== null");
    EXPECT_EQ(opened().size(), 2u);
    exec(focus);
    exec(focus);
    // Only the first focus after the departures announces a return; the second finds none pending.
    // The event's detail is null.
    EXPECT_EQ(query("[window.__returns, window.__detail]"), Json::array({1, nullptr}));
    click("#partner");
    EXPECT_EQ(opened().size(), 1u);
    exec(focus);
    // A new departure arms the announcement again, so the count reaches 2.
    EXPECT_EQ(query("window.__returns"), 2);
    // Clicks.
    for (const auto& c : cases) {
      // Cleared so that each row reads the record of its own click, or of its auxclick for the
      // middle button.
      exec("window.__lastClick = null;");
      click(c.selector, c.button, c.state);
      EXPECT_EQ(opened(), c.opened) << c.selector << " state " << c.state << " button " << c.button;
      EXPECT_EQ(query("window.__lastClick && window.__lastClick.prevented"), !c.default_left)
          << c.selector << " state " << c.state << " button " << c.button;
    }
    // Nothing was loaded or opened by the engine meanwhile.
    EXPECT_EQ(take_new_windows(), std::vector<std::string>{});
    // Form submissions.
    click("#out-submit");
    // The outgoing form goes to the browser as its action URL alone, without the form's field, and
    // its submission is prevented.
    EXPECT_EQ(opened(), std::vector<std::string>{"http://127.0.0.3:9/submit"});
    EXPECT_EQ(query("[window.__lastSubmit.id, window.__lastSubmit.prevented]"), Json::array({"out", true}));
    click("#in-submit");
    EXPECT_EQ(opened(), std::vector<std::string>{});
    // A form aimed at the page's own host is left to submit.
    EXPECT_EQ(query("[window.__lastSubmit.id, window.__lastSubmit.prevented]"), Json::array({"in", false}));
    // window.open.
    // Sent to the system browser: the page still gets a window.
    EXPECT_EQ(
        query("(function () { var w = window.open('http://127.0.0.3:9/popup', '_blank');"
              " var before = [w.closed, w.opener, w.location.href, typeof w.focus, typeof w.postMessage];"
              " w.close(); return before.concat([w.closed]); })()"),
        Json::parse(R"([false, null, "http://127.0.0.3:9/popup", "function", "function", true])"));
    // Besides the window the page received, only the popup's URL went to the browser, and the
    // engine opened nothing.
    EXPECT_EQ(opened(), std::vector<std::string>{"http://127.0.0.3:9/popup"});
    EXPECT_EQ(take_new_windows(), std::vector<std::string>{});
    // A sign-in popup is the shell's: the native open asks, is denied, and the page still
    // gets a window.
    EXPECT_EQ(query("(function () { var w = window.open(" + Json(signin).dump() +
                    "); return w !== null && w.closed === false; })()"),
              true);
    // The sign-in URL is not sent to the browser; it reaches the engine's new-window path instead.
    EXPECT_EQ(opened(), std::vector<std::string>{});
    EXPECT_EQ(take_new_windows(), std::vector<std::string>{signin});
    // Without a URL: whatever the native open answers, null when the window is denied.
    EXPECT_EQ(query("window.open() === null"), true);
    EXPECT_EQ(opened(), std::vector<std::string>{});
  });
}

TEST_F(NavigationScriptTest, WithoutTheBridgeEverythingProceedsAsUsual) {
  // Without the bridge the script still marks the window but intercepts nothing: the click and the
  // submission keep their defaults, window.open reaches the engine, and no invoke is made.
  with_page(hosted("macos", false), [&] {
    EXPECT_EQ(query("window.__kestrionNav"), true);
    click("#external");
    EXPECT_EQ(query("window.__lastClick.prevented"), false);
    click("#out-submit");
    EXPECT_EQ(query("window.__lastSubmit.prevented"), false);
    query("window.open('http://127.0.0.3:9/popup') !== null");
    EXPECT_EQ(take_new_windows(), std::vector<std::string>{"http://127.0.0.3:9/popup"});
    EXPECT_EQ(take_invokes().size(), 0u);
  });
}

struct KeyCase {
  guint keyval;
  GdkModifierType state;
  const char* focus;     // element focused first, or ""
  const char* expected;  // location.hash afterwards
};

// History: "", "#one", "#two"; each row starts on "#two".
void run_key_cases(NavigationScriptTest& t, const std::vector<KeyCase>& cases) {
  t.exec("history.pushState({}, '', '#one'); history.pushState({}, '', '#two');");
  for (const auto& c : cases) {
    // Whatever has focus is blurred first, then the row's element is focused if it names one, so
    // the key lands either on the page or in that field.
    t.exec(std::string(
               "document.activeElement && document.activeElement.blur && document.activeElement.blur();") +
           (*c.focus ? std::string("document.querySelector('") + c.focus + "').focus();" : std::string()));
    t.key(c.keyval, c.state);
    // The check runs after the wait whatever the outcome, since rows that expect no change can
    // only time out.
    t.wait_for([&] { return t.query("location.hash") == c.expected; }, 300);
    EXPECT_EQ(t.query("location.hash"), c.expected)
        << "key " << c.keyval << " state " << c.state << " in '" << c.focus << "'";
    // A row that moved back is undone with history.forward, so the next row again starts on
    // "#two".
    if (t.query("location.hash") != "#two") {
      t.exec("history.forward();");
      t.wait_for([&] { return t.query("location.hash") == "#two"; }, 1000);
    }
  }
}

TEST_F(NavigationScriptTest, CommandKeysAndSideButtonsGoBackAndForwardOnMacos) {
  const auto cmd = GDK_META_MASK;
  // A JS function that dispatches a bubbling, cancelable synthetic mouse event on #field and
  // returns whether a listener prevented it. In the DOM, button 3 is back and button 4 is forward.
  const std::string side =
      "(function (type, button) { var e = new MouseEvent(type, { button: button, bubbles: true, cancelable: "
      "true });"
      " document.getElementById('field').dispatchEvent(e); return e.defaultPrevented; })";
  with_page(hosted("macos"), [&] {
    // Meta with [ or Left goes back and Meta+] goes forward. Nothing moves while a field, textarea
    // or contenteditable has focus, with another modifier added, with Alt alone, or with no
    // modifier.
    run_key_cases(*this, {
                             {GDK_KEY_bracketleft, cmd, "", "#one"},
                             {GDK_KEY_Left, cmd, "", "#one"},
                             {GDK_KEY_bracketright, cmd, "", "#two"},  // nothing ahead: stays
                             {GDK_KEY_bracketleft, cmd, "#field", "#two"},
                             {GDK_KEY_Left, cmd, "#area", "#two"},
                             {GDK_KEY_bracketleft, cmd, "#editable", "#two"},
                             {GDK_KEY_bracketleft, GdkModifierType(cmd | GDK_CONTROL_MASK), "", "#two"},
                             {GDK_KEY_Left, GdkModifierType(cmd | GDK_SHIFT_MASK), "", "#two"},
                             {GDK_KEY_Left, GDK_MOD1_MASK, "", "#two"},  // Alt is not the modifier here
                             {GDK_KEY_Left, GdkModifierType(0), "", "#two"},
                         });
    // The forward key is checked from "#one", because from "#two" there is nothing ahead.
    exec("history.back();");
    wait_for([&] { return hash() == "#one"; });
    key(GDK_KEY_bracketright, cmd);
    wait_for([&] { return hash() == "#two"; });
    EXPECT_EQ(hash(), "#two");
    // Command+R is the application menu's; the script does not reload.
    const int loads = finished_loads();
    key(GDK_KEY_r, GDK_CONTROL_MASK);
    key(GDK_KEY_F5);
    settle(300);
    EXPECT_EQ(finished_loads(), loads);
    // The side buttons, as the DOM sees them (3 and 4): the engine turns no GTK press of
    // buttons 8 and 9 into a DOM event.
    exec("history.pushState({}, '', '#one'); history.pushState({}, '', '#two');");
    // The press is prevented but does not navigate; only the release moves through history.
    EXPECT_EQ(query(side + "('mousedown', 3)"), true);
    EXPECT_EQ(hash(), "#two") << "a press alone goes nowhere";
    EXPECT_EQ(query(side + "('mouseup', 3)"), true);
    EXPECT_TRUE(wait_for([&] { return hash() == "#one"; }));
    EXPECT_EQ(query(side + "('mousedown', 4)"), true);
    EXPECT_EQ(query(side + "('mouseup', 4)"), true);
    EXPECT_TRUE(wait_for([&] { return hash() == "#two"; }));
    // Other buttons are the page's, pressed for real.
    for (unsigned button : {1u, 2u}) {
      exec("window.__lastDown = null;");
      press(300, 300, button);
      // Input reaches the page on its own channel; wait for it.
      EXPECT_TRUE(wait_for([&] { return query("window.__lastDown !== null") == true; }));
      EXPECT_EQ(query("[window.__lastDown.button, window.__lastDown.prevented]"),
                Json::array({button - 1, false}));
      release(300, 300, button);
    }
    // A synthetic release of the primary button is not prevented and moves nothing.
    EXPECT_EQ(query(side + "('mouseup', 1)"), false);
    settle(100);
    EXPECT_EQ(hash(), "#two");
    // The side buttons pressed for real: the platform layer goes back and forward, and the
    // page never takes them for a primary-button press.
    exec("window.__lastDown = null;");
    // The real GTK buttons 8 and 9 go back and forward through the platform layer, and no
    // mousedown reaches the page.
    press(300, 300, 8);
    release(300, 300, 8);
    EXPECT_TRUE(wait_for([&] { return hash() == "#one"; })) << "button 8 goes back";
    press(300, 300, 9);
    release(300, 300, 9);
    EXPECT_TRUE(wait_for([&] { return hash() == "#two"; })) << "button 9 goes forward";
    settle(100);
    EXPECT_EQ(query("window.__lastDown"), nullptr);
  });
}

TEST_F(NavigationScriptTest, AltWithArrowsGoesBackAndCtrlROrF5ReloadsElsewhere) {
  with_page(hosted("linux"), [&] {
    // Alt with Left or [ goes back, but not from a field, not with Ctrl added, and Meta does
    // nothing.
    run_key_cases(*this, {
                             {GDK_KEY_Left, GDK_MOD1_MASK, "", "#one"},
                             {GDK_KEY_bracketleft, GDK_MOD1_MASK, "", "#one"},
                             {GDK_KEY_Left, GDK_MOD1_MASK, "#field", "#two"},
                             {GDK_KEY_Left, GdkModifierType(GDK_MOD1_MASK | GDK_CONTROL_MASK), "", "#two"},
                             {GDK_KEY_Left, GDK_META_MASK, "", "#two"},
                         });
    struct Reload {
      guint keyval;
      GdkModifierType state;
      bool reloads;
    };
    // Ctrl+R, Ctrl+Shift+R and F5 reload; Ctrl+Alt+R and a plain r do not.
    for (const Reload r : {Reload{GDK_KEY_r, GDK_CONTROL_MASK, true},
                           Reload{GDK_KEY_R, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK), true},
                           Reload{GDK_KEY_F5, GdkModifierType(0), true},
                           Reload{GDK_KEY_r, GdkModifierType(GDK_CONTROL_MASK | GDK_MOD1_MASK), false},
                           Reload{GDK_KEY_r, GdkModifierType(0), false}}) {
      const int loads = finished_loads();
      key(r.keyval, r.state);
      // A reload gets a long wait to finish; a key that should not reload gets a short one, since
      // it can only time out.
      wait_for([&] { return finished_loads() > loads; }, r.reloads ? 5000 : 300);
      EXPECT_EQ(finished_loads() > loads, r.reloads) << "key " << r.keyval << " state " << r.state;
      // Each row waits for the page to be complete again, so the next key is not lost to a load
      // still in progress.
      ASSERT_TRUE(wait_for([&] { return query("document.readyState") == "complete"; }));
    }
  });
}

class NavigationScriptOnStartPageTest : public PageTest {};

TEST_F(NavigationScriptOnStartPageTest, InstallsNothing) {
  serve_start_page();
  PageOptions o;
  o.url = "app://localhost/index.html";
  o.scripts.push_back(kestrion::navigation::navigation_script_for("macos"));
  with_page(o, [&] {
    // The marker is absent, and window.open still shows native code in its source, so it was not
    // replaced.
    EXPECT_EQ(query("[typeof window.__kestrionNav, /\\[native "
                    "code\\]/.test(Function.prototype.toString.call(window.open))]"),
              Json::array({"undefined", true}));
    // No key listener either: the start page has no history to walk.
    exec("history.pushState({}, '', '#one'); history.pushState({}, '', '#two');");
    // Meta+[ does not walk the history either.
    key(GDK_KEY_bracketleft, GDK_META_MASK);
    settle(200);
    EXPECT_EQ(query("location.hash"), "#two");
  });
}

}  // namespace
}  // namespace fw::gtk::testing
