/*
 * Implements the page-test fixture. with_page makes one window and web view inside the backend's
 * single loop run, adds the input counter and, if asked, the recording bridge, and sends every
 * bridge message to on_message. One handler carries two kinds of message: probe answers, which
 * query files in probes_ under a fresh id and waits for, and invoke calls, which go into invokes_
 * and are answered from answers_. Synthetic GDK pointer and key events go through
 * gtk_main_do_event, and each input helper waits until the page's count of mouseup and keyup
 * grows. query answers null until with_page has made the view.
 */
#include "page_harness.h"

#include <chrono>

#include "chrome_scheme/scheme.h"
#include "config/assets.h"
#include "config/csp.h"
#include "fw/asset_protocol.h"
#include "fw/bridge.h"

namespace fw::gtk::testing {
namespace {

// Stands where the framework's bridge object stands: same name, same invoke(cmd, args)
// shape, but every call is posted to the test, which records it and answers from its table.
std::string recording_bridge_script() {
  // JSON.stringify is read once, when the script runs, so a page that replaces it later does not
  // change what the stub posts; undefined args become null, so on_message always finds an "args"
  // key. The property is defined without writable or configurable, so the page cannot swap the
  // frozen object.
  return std::string(R"JS((function () {
  var handler = window.webkit.messageHandlers.)JS") +
         std::string(BRIDGE_HANDLER) + R"JS(;
  var stringify = JSON.stringify;
  function invoke(cmd, args) {
    return handler.postMessage(stringify({ invoke: { cmd: String(cmd), args: args === undefined ? null : args } }));
  }
  Object.defineProperty(window, ")JS" +
         std::string(BRIDGE_OBJECT) + R"JS(", { value: Object.freeze({ invoke: invoke }) });
})();)JS";
}

// "scheme://host:port/" of a URL.
std::string origin_of(const std::string& url) {
  const auto host = url.find("://");
  if (host == std::string::npos) return url;
  const auto path = url.find('/', host + 3);
  return path == std::string::npos ? url + "/" : url.substr(0, path + 1);
}

// Counts the releases that reached the page, so that a step can wait until its input has
// been handled there: input and scripts reach the page on separate channels.
constexpr const char* INPUT_COUNTER = R"JS((function () {
  var count = 0;
  function seen() { count += 1; }
  window.addEventListener("mouseup", seen, true);
  window.addEventListener("keyup", seen, true);
  Object.defineProperty(window, "__pageTestInputs", { get: function () { return count; } });
})();)JS";

// Synthetic events carry the default seat's devices, as events from the window system do.
GdkDevice* pointer_device(GtkWidget* widget) {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
}

GdkDevice* keyboard_device(GtkWidget* widget) {
  return gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
}

}  // namespace

void PageTest::SetUp() {
  // In compositing mode the engine draws a new frame only when this process has painted
  // the last one, which it does not while a test step waits inside the loop: animation
  // frames, transitions and resize events would then stall. The layout and the computed
  // styles a test reads are the same in both modes.
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  // Set before the base fixture's SetUp, so it is in place before anything that setup starts.
  BackendTest::SetUp();
}

void PageTest::TearDown() {
  // The GTK setting is process-wide, so it is put back only when set_animations changed it;
  // otherwise a later test would inherit it.
  if (changed_animations_) {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", enable_animations_before_, nullptr);
  }
  BackendTest::TearDown();
}

void PageTest::serve_chrome_scheme() {
  // Every request is answered 200 with page_for's bytes, and no-store makes a reload fetch again.
  // Register this before with_page, whose first load needs the handler.
  ASSERT_TRUE(backend
                  ->register_uri_scheme(
                      std::string(kestrion::chrome_scheme::SCHEME),
                      [](const std::string&, UriSchemeRequest request, UriSchemeResponder r) {
                        r.respond(UriSchemeResponse::from_static(
                            200,
                            {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
                            kestrion::chrome_scheme::page_for(request.uri)));
                      })
                  .has_value());
}

void PageTest::serve_start_page() {
  // The table and policy are copied once into shared pointers that the handler owns, so each
  // request reuses them and they live as long as the handler.
  auto table = std::make_shared<AssetTable>(kestrion::config::compiled_asset_table());
  auto policy = std::make_shared<std::string>(kestrion::config::content_security_policy());
  ASSERT_TRUE(backend
                  ->register_uri_scheme(
                      "app",
                      [table, policy](const std::string&, UriSchemeRequest request, UriSchemeResponder r) {
                        r.respond(serve_asset(*table, *policy, request.uri));
                      })
                  .has_value());
}

void PageTest::on_message(const std::string& body, std::function<void(bool, std::string)> reply) {
  auto message = parse_json_strict(body);
  if (!message || !message->is_object()) {
    reply(false, "unreadable");
    return;
  }
  // A probe answer is checked first. The reply "null" is JSON text, and a missing "value" is
  // stored as null.
  if (auto probe = message->find("probe"); probe != message->end()) {
    probes_[probe->get<int>()] = message->value("value", Json());
    reply(true, "null");
    return;
  }
  if (auto invoke = message->find("invoke"); invoke != message->end()) {
    RecordedInvoke recorded{invoke->value("cmd", std::string()), invoke->value("args", Json())};
    // The lookup must come before the move below, which empties recorded.cmd.
    auto answer = answers_.find(recorded.cmd);
    invokes_.push_back(std::move(recorded));
    // An answer such as "!offline" rejects the call with "offline". A command missing from the
    // table resolves to null.
    if (answer != answers_.end() && answer->second.starts_with("!")) {
      reply(false, answer->second.substr(1));
    } else {
      reply(true, answer == answers_.end() ? "null" : answer->second);
    }
    return;
  }
  reply(false, "unknown message");
}

void PageTest::with_page(const PageOptions& options, const std::function<void()>& steps) {
  // run drives the backend's loop once per fixture, so a second page in one test is refused.
  ASSERT_FALSE(used_) << "one page per test: the backend's loop runs once";
  used_ = true;
  // Set before the load, so invokes made while the page first loads are already answered from the
  // table.
  answers_ = options.answers;
  int code = run([&] {
    // Set before the window exists, so the page sees the setting from its first style pass.
    if (options.reduced_motion) set_animations(false);
    auto w = backend->create_window(entry(options.width, options.height), Image{}, {});
    ASSERT_TRUE(w.has_value()) << w.error().message;
    window = std::move(*w);
    auto s = spec("page", options.url);
    // Scripts go in the order pushed: the counter, then the stub, then the caller's, so these see
    // the stub already in place.
    s.top_frame_scripts.push_back(INPUT_COUNTER);
    if (options.bridge) s.top_frame_scripts.push_back(recording_bridge_script());
    for (const auto& script : options.scripts) s.top_frame_scripts.push_back(script);
    s.hooks.bridge_message = [this](std::string body, std::function<void(bool, std::string)> reply) {
      on_message(body, std::move(reply));
    };
    s.hooks.page_load = [this](const PageLoadEvent& e) {
      if (e.kind == PageLoadKind::Finished) ++finished_loads_;
    };
    // Nothing leaves the first page's origin: other navigations are recorded and refused,
    // new windows recorded and denied, as the shell denies them.
    std::vector<std::string> origins = options.allowed_origins;
    origins.push_back(origin_of(options.url));
    s.hooks.decide_navigation = [this, origins](const fw::NativeWebViewHooks::Navigation& navigation) {
      const std::string& url = navigation.url;
      navigations_.push_back(url);
      // about:blank is let through whatever the origins.
      if (url == "about:blank") return true;
      for (const auto& origin : origins) {
        if (url.starts_with(origin)) return true;
      }
      return false;
    };
    s.hooks.decide_new_window = [this](const std::string& url, const NewWindowFeatures&) {
      new_windows_.push_back(url);
      return false;
    };
    auto v = window->add_child(
        std::move(s),
        Bounds{{0, 0}, {static_cast<double>(options.width), static_cast<double>(options.height)}});
    ASSERT_TRUE(v.has_value()) << v.error().message;
    view = std::move(*v);
    // Only Finished load events count, so a failed or redirected start does not pass this.
    ASSERT_TRUE(wait_for([this] { return finished_loads_ > 0; }, 20000)) << "the page did not load";
    // The window system's focus, as when the user brings the window to the front.
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_of(*view)));
    GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
    // gdk_event_free drops the event's reference to its window, hence the extra reference taken
    // here.
    focus->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
    focus->focus_change.in = TRUE;
    gdk_event_set_device(focus, keyboard_device(toplevel));
    gtk_main_do_event(focus);
    gdk_event_free(focus);
    // The toplevel takes focus first; the web view then grabs focus inside it, so key events reach
    // the page.
    gtk_widget_grab_focus(GTK_WIDGET(view_of(*view)));
    // Painted and laid out before the first step.
    ASSERT_TRUE(wait_for([this] { return query("document.readyState === 'complete'") == true; }));
    steps();
    // Reached only after every step has returned.
    backend->quit(0);
  });
  ASSERT_EQ(code, 0) << "the page test did not end by itself";
}

void PageTest::set_animations(bool enabled) {
  GtkSettings* settings = gtk_settings_get_default();
  // Only the first change records the setting from before the test, so repeated calls still let
  // TearDown restore that value.
  if (!changed_animations_) {
    gboolean before = TRUE;
    g_object_get(settings, "gtk-enable-animations", &before, nullptr);
    enable_animations_before_ = before;
    changed_animations_ = true;
  }
  g_object_set(settings, "gtk-enable-animations", enabled ? TRUE : FALSE, nullptr);
}

void PageTest::set_reduced_motion(bool reduced) {
  set_animations(!reduced);
  const std::string asked = reduced ? "true" : "false";
  // The setting reaches the engine asynchronously, so this waits until the media query reports it;
  // Json::parse turns "true" or "false" into the boolean that query returns.
  ASSERT_TRUE(wait_for([&] {
    return query("matchMedia('(prefers-reduced-motion: reduce)').matches") == Json::parse(asked);
  })) << "the page did not see reduced motion "
      << asked;
}

void PageTest::reload(std::map<std::string, std::string> answers) {
  answers_ = std::move(answers);
  // Cleared so that take_invokes then returns only calls from the reloaded page.
  invokes_.clear();
  // The count is taken before the reload, so the wait needs a new Finished event rather than the
  // first load's.
  const int loads = finished_loads_;
  exec("location.reload();");
  ASSERT_TRUE(wait_for([&] { return finished_loads_ > loads; }, 10000)) << "the page did not load again";
  ASSERT_TRUE(wait_for([this] { return query("document.readyState === 'complete'") == true; }));
}

bool PageTest::wait_for(const std::function<bool()>& done, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // A short tick keeps the loop from sleeping past the deadline when nothing happens.
  guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // Checked once before iterating, so a condition already true returns without running the loop.
  bool ok = done();
  while (!ok && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  g_source_remove(tick);
  return ok;
}

void PageTest::settle(int ms) {
  // done is never true, so the loop runs for the full ms.
  wait_for([] { return false; }, ms);
}

Json PageTest::query(const std::string& expression) {
  // Each probe gets a new id, so answers to different queries are never confused.
  const int id = ++next_probe_;
  // A throw or undefined becomes null, and the value travels as JSON over the same handler that
  // on_message reads as a probe.
  const std::string script = "(function () { var v = null; try { v = (" + expression +
                             "); } catch (e) { v = null; } if (v === undefined) v = null;"
                             " window.webkit.messageHandlers." +
                             std::string(BRIDGE_HANDLER) +
                             ".postMessage(JSON.stringify({ probe: " + std::to_string(id) +
                             ", value: v })); })();";
  // Without a view, or when eval fails, the answer is null without waiting.
  if (!view || !view->eval(script).has_value()) return Json();
  wait_for([&] { return probes_.contains(id); });
  auto found = probes_.find(id);
  if (found == probes_.end()) {
    ADD_FAILURE() << "no answer from the page for: " << expression;
    return Json();
  }
  Json value = std::move(found->second);
  probes_.erase(found);
  return value;
}

void PageTest::exec(const std::string& statements) {
  // The comma makes the probe's value true, so query's wait ends only after the statements ran;
  // the newline stops a trailing line comment in them from hiding the closing brace.
  query("(function () { " + statements + "\n })(), true");
}

std::vector<RecordedInvoke> PageTest::take_invokes() {
  // Anything already posted by the page arrives first.
  settle(20);
  return std::exchange(invokes_, {});
}

std::vector<std::string> PageTest::take_commands() {
  std::vector<std::string> commands;
  for (auto& invoke : take_invokes()) commands.push_back(std::move(invoke.cmd));
  return commands;
}

std::pair<double, double> PageTest::centre_of(const std::string& selector) {
  // Json(selector).dump() turns the selector into a quoted, escaped JavaScript string. With no
  // match, querySelector gives null, the call throws, and query answers null. For left 10, width
  // 100, top 0 and height 32, the centre is (60, 16).
  Json rect = query("(function () { var r = document.querySelector(" + Json(selector).dump() +
                    ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
  if (!rect.is_array() || rect.size() != 2) {
    ADD_FAILURE() << "no element " << selector;
    return {0, 0};
  }
  return {rect[0].get<double>(), rect[1].get<double>()};
}

void PageTest::post_button(GdkEventType type, double x, double y, unsigned button, GdkModifierType state) {
  GtkWidget* widget = GTK_WIDGET(view_of(*view));
  GdkWindow* target = gtk_widget_get_window(widget);
  GdkEvent* event = gdk_event_new(type);
  // The event's window gets its own reference, which gdk_event_free releases.
  event->button.window = GDK_WINDOW(g_object_ref(target));
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = x;
  event->button.y = y;
  event->button.state = state;
  event->button.button = button;
  gdk_event_set_device(event, pointer_device(widget));
  int root_x = 0, root_y = 0;
  // Root coordinates come from the web view window's origin plus x and y truncated to whole
  // pixels.
  gdk_window_get_root_coords(target, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
  event->button.x_root = root_x;
  event->button.y_root = root_y;
  gtk_main_do_event(event);
  gdk_event_free(event);
}

void PageTest::move_to(double x, double y) {
  GtkWidget* widget = GTK_WIDGET(view_of(*view));
  GdkWindow* target = gtk_widget_get_window(widget);
  GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
  event->motion.window = GDK_WINDOW(g_object_ref(target));
  event->motion.time = GDK_CURRENT_TIME;
  event->motion.x = x;
  event->motion.y = y;
  gdk_event_set_device(event, pointer_device(widget));
  int root_x = 0, root_y = 0;
  gdk_window_get_root_coords(target, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
  event->motion.x_root = root_x;
  event->motion.y_root = root_y;
  gtk_main_do_event(event);
  gdk_event_free(event);
}

void PageTest::press(double x, double y, unsigned button, GdkModifierType state, GdkEventType type) {
  // The press follows a motion to the same point, as with a real pointer.
  move_to(x, y);
  post_button(type, x, y, button, state);
}

void PageTest::release(double x, double y, unsigned button, GdkModifierType state) {
  // A release reports its own button as held: button 3 adds GDK_BUTTON1_MASK << 2,
  // GDK_BUTTON3_MASK. Buttons 8 and 9 have no mask and add nothing.
  const unsigned held = button >= 1 && button <= 5 ? (GDK_BUTTON1_MASK << (button - 1)) : 0;
  post_button(GDK_BUTTON_RELEASE, x, y, button, GdkModifierType(state | held));
}

int PageTest::inputs_seen() {
  Json count = query("window.__pageTestInputs");
  // -1 when the counter cannot be read.
  return count.is_number() ? count.get<int>() : -1;
}

void PageTest::await_input(int before) {
  // Waits at most one second for the page's count to pass before, then 10 ms for handlers that
  // follow the release. Neither wait fails the test.
  wait_for([&] { return inputs_seen() > before; }, 1000);
  settle(10);
}

void PageTest::click(double x, double y, unsigned button, GdkModifierType state) {
  // Read before the press, so even a release handled at once counts as new.
  const int before = inputs_seen();
  press(x, y, button, state);
  release(x, y, button, state);
  await_input(before);
}

void PageTest::click(const std::string& selector, unsigned button, GdkModifierType state) {
  auto [x, y] = centre_of(selector);
  click(x, y, button, state);
}

void PageTest::key(guint keyval, GdkModifierType state) {
  const int before = inputs_seen();
  GtkWidget* widget = GTK_WIDGET(view_of(*view));
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = state;
  gdk_event_set_device(event, keyboard_device(widget));
  // GTK drops a synthetic key whose hardware code does not match its key value.
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(widget)), keyval,
                                        &keys, &count) &&
      count > 0) {
    // Only the first keymap entry is used; a keyval with no entry keeps a hardware code of 0.
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gtk_main_do_event(event);
  // The same event is sent again as the release, with the same key, code and modifiers.
  event->key.type = GDK_KEY_RELEASE;
  gtk_main_do_event(event);
  gdk_event_free(event);
  await_input(before);
}

void PageTest::resize(int width, int height) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_of(*view)));
  gtk_window_resize(GTK_WINDOW(toplevel), width, height);
  // The window and the web view are resized separately; the wait below ends only when the page's
  // innerWidth equals the width asked for.
  ASSERT_TRUE(view->set_bounds(Bounds{{0, 0}, {static_cast<double>(width), static_cast<double>(height)}})
                  .has_value());
  ASSERT_TRUE(wait_for([&] { return query("window.innerWidth") == width; })) << "not resized to " << width;
}

}  // namespace fw::gtk::testing
