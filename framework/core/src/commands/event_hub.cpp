/*
 * Keeps the pages' event listeners and delivers events to them as script calls in their web views.
 * Each listener stores a weak pointer to its web view and that view's address; the address is used
 * as an identity key, which still compares after the view has expired. `listen` and `deliver`
 * first purge listeners whose view is gone or no longer alive. `listen` caps each view at
 * `MAX_PER_WEBVIEW` and draws ids from the core's `next_id` counter. The free functions check
 * event names and parse targets from JSON.
 */
#include "event_hub.h"

#include <algorithm>
#include <cctype>

#include "fw/webview.h"

namespace fw::detail {
namespace {

// Emits with these prefixes are refused by `reserved_event_name`. Listening to them is still
// allowed.
constexpr std::string_view RESERVED_PREFIXES[] = {
    "fw:", "deep-link:", "window:", "webview:", "menu:", "tray:"};

// App matches only App. The other kinds need equal labels, and also the same kind unless either
// side is AnyLabel. For example, Window "main" vs Webview "main" is false, while AnyLabel "main"
// vs Webview "main" is true.
bool same_label_target(const EventTarget& a, const EventTarget& b) {
  using Kind = EventTarget::Kind;
  if (a.kind == Kind::App || b.kind == Kind::App) return a.kind == b.kind;
  if (a.label != b.label) return false;
  return a.kind == b.kind || a.kind == Kind::AnyLabel || b.kind == Kind::AnyLabel;
}

// An event for Any reaches every listener. A listener with a target of its own takes the
// events for that target; one without takes those for its web view and for its window.
bool reaches(const EventTarget& event, const EventTarget& listener, const WebViewRecord& view) {
  using Kind = EventTarget::Kind;
  if (event.kind == Kind::Any) return true;
  // Example: take a listener with target Any in web view "v1" of window "w1". It takes Webview
  // "v1", Window "w1", and AnyLabel "v1" or "w1". It does not take App or Window "v1".
  if (listener.kind != Kind::Any) return same_label_target(event, listener);
  const bool any_label = event.kind == Kind::AnyLabel;
  if ((any_label || event.kind == Kind::Webview) && event.label == view.label) return true;
  return (any_label || event.kind == Kind::Window) && event.label == view.window_label;
}

}  // namespace

bool valid_event_name(std::string_view name) {
  // Non-ASCII bytes are cast to unsigned char before `isalnum`.
  if (name.empty() || name.size() > 256) return false;
  return std::ranges::all_of(name, [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

bool reserved_event_name(std::string_view name) {
  return std::ranges::any_of(RESERVED_PREFIXES, [&](std::string_view p) { return name.starts_with(p); });
}

Result<EventTarget> parse_event_target(const Json& value) {
  using Kind = EventTarget::Kind;
  // A bare string becomes AnyLabel with that label; the empty string is not refused here.
  if (value.is_string()) return EventTarget{Kind::AnyLabel, value.get<std::string>()};
  if (!value.is_object()) return error("target must be a label or an object with \"kind\"");
  auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return error("target needs a \"kind\"");
  const std::string& k = kind->get_ref<const std::string&>();
  // Any and App take no label. The other three kinds need a non-empty string label.
  if (k == "Any") return EventTarget{Kind::Any, {}};
  if (k == "App") return EventTarget{Kind::App, {}};
  Kind parsed;
  if (k == "AnyLabel") {
    parsed = Kind::AnyLabel;
  } else if (k == "Window") {
    parsed = Kind::Window;
  } else if (k == "Webview") {
    parsed = Kind::Webview;
  } else {
    return error("unknown target kind \"{}\"", k);
  }
  auto label = value.find("label");
  if (label == value.end() || !label->is_string() || label->get_ref<const std::string&>().empty())
    return error("target of kind {} needs a \"label\"", k);
  return EventTarget{parsed, label->get<std::string>()};
}

// A listener is removed once its web view record has expired or is marked not alive.
void EventHub::purge() {
  std::erase_if(listeners_, [](const Listener& l) {
    auto view = l.view.lock();
    return !view || !view->alive.load();
  });
}

void EventHub::drop(const WebViewRecord& view) {
  // Matches on the stored address, so it works even if the weak pointer no longer locks.
  std::erase_if(listeners_, [&](const Listener& l) { return l.key == &view; });
}

Result<EventId> EventHub::listen(AppCore& core, const std::shared_ptr<WebViewRecord>& view, std::string event,
                                 EventTarget target, std::uint64_t handler) {
  purge();
  if (!view->alive.load()) return error("the web view is gone");
  // The cap is counted after the purge, so listeners of dead views do not count toward the 1000.
  if (size(*view) >= MAX_PER_WEBVIEW) return error("too many event listeners (at most {})", MAX_PER_WEBVIEW);
  // Ids come from the core-wide atomic counter, so they do not repeat across web views.
  const EventId id = core.next_id.fetch_add(1);
  listeners_.push_back(Listener{id, std::move(event), std::move(target), handler, view, view.get()});
  return id;
}

bool EventHub::unlisten(const WebViewRecord& view, std::string_view event, EventId id) {
  // The caller's view, the event name and the id must all match. One page therefore cannot remove
  // another page's listener, even with its id.
  return std::erase_if(listeners_, [&](const Listener& l) {
           return l.key == &view && l.id == id && l.event == event;
         }) > 0;
}

std::size_t EventHub::size(const WebViewRecord& view) const {
  return static_cast<std::size_t>(
      std::ranges::count_if(listeners_, [&](const Listener& l) { return l.key == &view; }));
}

void EventHub::deliver(const std::shared_ptr<AppCore>& core, std::string_view event,
                       const EventTarget& target, const Json& payload) {
  purge();
  // Copied first: a script evaluation may run page code that listens again.
  const auto listeners = listeners_;
  for (const auto& l : listeners) {
    if (l.event != event) continue;
    auto view = l.view.lock();
    if (!view) continue;
    if (!reaches(target, l.target, *view)) continue;
    // The page receives the event name, the listener id and the payload. The handler id is passed
    // separately, as a number.
    const Json detail = {{"event", l.event}, {"id", l.id}, {"payload", payload}};
    // The `&&` guard makes the script do nothing in a document without the dispatch function. The
    // result of `eval` is discarded.
    const std::string script = "window.__FW_EVENT_DISPATCH__&&window.__FW_EVENT_DISPATCH__(" +
                               std::to_string(l.handler) + "," + to_compact_json(detail) + ");";
    (void)WebView(view, core).eval(script);
  }
}

}  // namespace fw::detail
