#include "event_hub.h"

namespace fw::detail {
namespace {

// Handler ids start at a random base per document, so that a listener an earlier document
// of the same web view left behind never calls a handler of the current one. The core
// calls __FW_EVENT_DISPATCH__(handler, {event, id, payload}). The handlers sit in an object
// without prototype: a later page script cannot hook the lookup (as it could Map's methods)
// and take the events of another document's listeners.
constexpr std::string_view SCRIPT = R"JS((function () {
  "use strict";
  var bridge = window.__FW_BRIDGE__;
  if (!bridge || window.__FW_EVENTS__) return;
  var invoke = bridge.invoke;
  var defineProperty = Object.defineProperty;
  var freeze = Object.freeze;
  var callbacks = Object.create(null);
  var words = new Uint32Array(1);
  crypto.getRandomValues(words);
  var base = (words[0] & 0x1fffff) * 0x100000000;
  var next = 0;
  function registerHandler(callback) {
    if (typeof callback !== "function") throw new TypeError("handler must be a function");
    next += 1;
    var id = base + next;
    callbacks[id] = callback;
    return id;
  }
  function dispatch(handler, event) {
    if (typeof handler !== "number") return;
    var callback = callbacks[handler];
    if (typeof callback !== "function" || !event) return;
    try { callback(event); } catch (e) { setTimeout(function () { throw e; }, 0); }
  }
  function listen(event, callback, options) {
    var handler;
    try { handler = registerHandler(callback); } catch (e) { return Promise.reject(e); }
    var target = options && options.target !== undefined ? options.target : { kind: "Any" };
    return invoke("plugin:event|listen", { event: event, target: target, handler: handler }).then(
      function (eventId) {
        return function unlisten() {
          delete callbacks[handler];
          return invoke("plugin:event|unlisten", { event: event, eventId: eventId });
        };
      },
      function (error) { delete callbacks[handler]; throw error; });
  }
  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: event, payload: payload === undefined ? null : payload });
  }
  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to",
                  { target: target, event: event, payload: payload === undefined ? null : payload });
  }
  defineProperty(window, "__FW_EVENTS__", {
    value: freeze({ listen: listen, emit: emit, emitTo: emitTo, registerHandler: registerHandler }),
    writable: false, configurable: false, enumerable: false
  });
  defineProperty(window, "__FW_EVENT_DISPATCH__", {
    value: dispatch, writable: false, configurable: false, enumerable: false
  });
})();
)JS";

}  // namespace

std::string event_page_script() {
  return std::string(SCRIPT);
}

}  // namespace fw::detail
