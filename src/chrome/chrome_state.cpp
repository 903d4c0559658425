/*
 * Gathers the title-bar state and sends it to the "chrome" web view as a script, only when it
 * differs from the last state sent. The loading flag and document title come from the content
 * handlers that record them. History comes from refresh_nav_state, which asks the content web view
 * and pushes once it answers. The window's maximised and fullscreen flags and the update stage are
 * read at push time. chrome_ready forgets the last state so that the next push always goes out.
 */
#include "chrome/chrome_state.h"

#include <utility>

#include "base/labels.h"
#include "fw/support/json.h"

namespace kestrion::chrome {

namespace {

// The call is guarded, so the script does nothing when the page has not defined its hook yet.
constexpr std::string_view HOOK_PREFIX = "window.__kestrionChrome && window.__kestrionChrome(";

// Every member ends with a comma; chrome_state_json writes "update" last, without one, so the
// object closes validly.
void append_member(std::string& out, std::string_view name, bool value) {
  out += '"';
  out += name;
  out += "\":";
  out += value ? "true" : "false";
  out += ',';
}

void append_member(std::string& out, std::string_view name, std::string_view text) {
  out += '"';
  out += name;
  out += "\":";
  // json_string quotes and escapes the text.
  out += fw::json_string(text);
  out += ',';
}

// A failed window query reads as false.
bool answer_or_false(const fw::Result<bool>& answer) {
  return answer.value_or(false);
}

}  // namespace

std::string chrome_state_json(const ChromeState& state) {
  std::string out;
  out.reserve(128);
  out += '{';
  append_member(out, "back", state.back);
  append_member(out, "forward", state.forward);
  append_member(out, "loading", state.loading);
  append_member(out, "maximized", state.maximized);
  append_member(out, "fullscreen", state.fullscreen);
  append_member(out, "title", state.title);
  append_member(out, "platform", state.platform);
  out += "\"update\":";
  // The serializer appends the stage straight into `out`, giving
  // {"back":true,...,"platform":"macos","update":...}.
  updater::serialize_stage(state.update, out);
  out += '}';
  return out;
}

std::string chrome_state_script(const ChromeState& state) {
  std::string script(HOOK_PREFIX);
  script += chrome_state_json(state);
  script += ')';
  return script;
}

void push_chrome_state(const fw::AppHandle& app, const fw::Window& window, bool back, bool forward) {
  auto chrome = app.state<Chrome>();
  if (!chrome) return;
  ChromeState next;
  next.back = back;
  next.forward = forward;
  next.loading = chrome->loading.load(std::memory_order_relaxed);
  next.maximized = answer_or_false(window.is_maximized());
  next.fullscreen = answer_or_false(window.is_fullscreen());
  {
    auto title = chrome->title.lock();
    // Until the content reports a title, DEFAULT_TITLE is shown.
    next.title = title->has_value() ? **title : std::string(DEFAULT_TITLE);
    // Lock order: the title lock first, then the update state's own.
    auto updates = app.state<updater::UpdateState>();
    next.update = updates ? updater::current_stage(*updates) : updater::Stage::Idle;
  }
  {
    auto last = chrome->last_state.lock();
    // The comparison covers every field, the title and update stage included; an equal state sends
    // nothing.
    if (last->has_value() && **last == next) return;
    *last = next;
  }
  auto target = app.get_webview(base::CHROME_LABEL);
  if (!target) return;
  (void)target->eval(chrome_state_script(next));
}

void refresh_nav_state(const fw::AppHandle& app) {
  auto webview = app.get_webview(base::MAIN_LABEL);
  auto window = app.get_window(base::MAIN_LABEL);
  if (!webview || !window) return;
  // The window is moved into the callback, and the push happens whenever the history answer
  // arrives.
  platform::with_history_state(*webview, [app, window = std::move(*window)](platform::HistoryState history) {
    push_chrome_state(app, window, history.back, history.forward);
  });
}

void track_loading(const fw::AppHandle& app, const fw::PageLoadEvent& event) {
  auto chrome = app.state<Chrome>();
  if (!chrome) return;
  // A Started event sets the flag; every other kind clears it.
  chrome->loading.store(event.kind == fw::PageLoadKind::Started, std::memory_order_relaxed);
}

void track_title(const fw::AppHandle& app, const std::string& title) {
  // The window title is set even when no Chrome record is managed.
  if (auto window = app.get_window(base::MAIN_LABEL)) (void)window->set_title(title);
  auto chrome = app.state<Chrome>();
  if (!chrome) return;
  *chrome->title.lock() = title;
}

void chrome_navigate(const fw::AppHandle& app, platform::NavAction action) {
  auto content = app.get_webview(base::MAIN_LABEL);
  if (!content) return;
  // Focus returns to the content after the action so keys go to the page.
  platform::navigate_native(*content, action);
  (void)content->set_focus();
}

void chrome_ready(const fw::AppHandle& app) {
  auto chrome = app.state<Chrome>();
  if (!chrome) return;
  // Forgetting the last state makes the next push go out even if unchanged, so a freshly loaded
  // title-bar page gets the full state.
  chrome->last_state.lock()->reset();
}

}  // namespace kestrion::chrome
