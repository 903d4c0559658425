// Events between pages and the core. A page listens to an event by name (optionally only
// for one target) and gets it as a call of a handler that the page-side event helper
// registered; events that pages emit also reach the core's own listeners. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_core.h"

namespace fw::detail {

// Where an event goes, or which events a listener takes.
struct EventTarget {
  enum class Kind : std::uint8_t { Any, AnyLabel, App, Window, Webview } kind = Kind::Any;
  std::string label;  // AnyLabel, Window and Webview only
};

// {"kind":"Any"} | {"kind":"AnyLabel"|"Window"|"Webview","label":"..."} | {"kind":"App"}, or a
// bare label text (AnyLabel).
Result<EventTarget> parse_event_target(const Json& value);

// Letters, digits, '-', '/', ':' and '_', 1 to 256 of them.
bool valid_event_name(std::string_view name);
// Events that only the framework raises (deep links, window, web-view, menu and tray
// events): pages may listen to them but not emit them.
bool reserved_event_name(std::string_view name);

// The page-side helper: window.__FW_EVENTS__ (listen, emit, emitTo, registerHandler).
std::string event_page_script();

class EventHub {
 public:
  static constexpr std::size_t MAX_PER_WEBVIEW = 1000;

  Result<EventId> listen(AppCore& core, const std::shared_ptr<WebViewRecord>& view, std::string event,
                         EventTarget target, std::uint64_t handler);
  // false when the web view had no such listener.
  bool unlisten(const WebViewRecord& view, std::string_view event, EventId id);
  // Calls the handlers of every page listener the target reaches.
  void deliver(const std::shared_ptr<AppCore>& core, std::string_view event, const EventTarget& target,
               const Json& payload);
  std::size_t size(const WebViewRecord& view) const;
  void purge();
  // Drops every listener of `view` (its document is gone).
  void drop(const WebViewRecord& view);

 private:
  struct Listener {
    EventId id;
    std::string event;
    EventTarget target;
    std::uint64_t handler;
    std::weak_ptr<WebViewRecord> view;
    const WebViewRecord* key;
  };
  std::vector<Listener> listeners_;
};

}  // namespace fw::detail
