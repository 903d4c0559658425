/*
 * Builds the page-side scripts of the invoke bridge, plus the key comparison that the core uses.
 * bridge_script writes the invoke key into a fixed script that captures built-ins at document
 * start, queues calls until a document identity is known, and defines a frozen, non-configurable
 * window object exposing invoke and adopt. document_identity_script hands the identity and origin
 * over at commit, either straight to adopt or, if the bridge has not run yet, through a window
 * property that the bridge reads and deletes. next_document_identity_script leaves a one-element
 * form of that property at document start. Each message then carries the key, the document id and
 * the origin.
 */
#include <string>

#include "fw/backend.h"
#include "fw/bridge.h"
#include "fw/support/json.h"

namespace fw {
namespace {

// Everything the page could replace later (JSON, Reflect, the handler object, its location)
// is taken while this script runs, before any page script. Neither the key nor the
// document's identity passes through a function the page can reach: the message text is
// assembled here. The identity normally comes with the document, at its start; messages
// written by a document that has none yet (one restored from the back/forward cache) wait
// for the hand-over at commit.
constexpr std::string_view SCRIPT_HEAD = R"JS((function () {
  "use strict";
  var key = ")JS";

// HANDLER, OBJECT and EARLY are bare words that bridge_script replaces with quoted names; replace
// touches only the first match, and each appears once here. Queued calls keep their message head
// and are sent in order by adopt. The pageshow handler clears an identity only if it is unchanged
// since pagehide, so one adopted in between survives.
constexpr std::string_view SCRIPT_TAIL = R"JS(";
  var stringify = JSON.stringify;
  var apply = Reflect.apply;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var PromiseCtor = Promise;
  var ErrorCtor = Error;
  var pageLocation = window.location;
  // The origin of this document, which cannot change while it lives: every message names it,
  // and the core answers only a message whose origin is that of the committed document.
  var pageOrigin = pageLocation.origin;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers ? handlers[HANDLER] : undefined;
  var post = handler ? handler.postMessage : undefined;
  var documentId = null;
  var waitingHead = null, waitingTail = null;
  function fail(message) {
    return new PromiseCtor(function (resolve, reject) { reject(new ErrorCtor(message)); });
  }
  function send(head) {
    var text = head + ',"key":"' + key + '","doc":"' + documentId + '","origin":' + stringify(pageOrigin) + '}';
    try { return apply(post, handler, [text]); } catch (e) { return fail("invoke bridge unavailable"); }
  }
  function invoke(command, args) {
    if (typeof command !== "string") return fail("command must be a string");
    if (args === undefined) args = {};
    if (args === null || typeof args !== "object" || Array.isArray(args)) return fail("args must be an object");
    var argsText;
    try { argsText = stringify(args); } catch (e) { return fail("args are not serialisable"); }
    if (typeof argsText !== "string") return fail("args are not serialisable");
    if (!post) return fail("invoke bridge unavailable");
    var head = '{"cmd":' + stringify(command) + ',"args":' + argsText;
    if (documentId !== null) return send(head);
    return new PromiseCtor(function (resolve) {
      var entry = { head: head, resolve: resolve, next: null };
      if (waitingTail === null) { waitingHead = entry; } else { waitingTail.next = entry; }
      waitingTail = entry;
    });
  }
  // Called by the shell's script once this document has committed. An identity meant for
  // a document of another origin (the view has moved on) is not taken.
  function adopt(id, origin) {
    if (typeof id !== "string" || typeof origin !== "string" || pageOrigin !== origin) return;
    documentId = id;
    var entry = waitingHead;
    waitingHead = waitingTail = null;
    for (; entry !== null; entry = entry.next) entry.resolve(send(entry.head));
  }
  // A page restored from the back/forward cache is committed anew and is handed a new
  // identity: until that arrives, its calls wait (unless it arrived already).
  var hiddenId = null;
  window.addEventListener("pagehide", function () { hiddenId = documentId; }, true);
  window.addEventListener("pageshow", function (event) {
    if (event.persisted && documentId === hiddenId) documentId = null;
  }, true);
  // An identity that arrived before this script ran (no page script has run yet either):
  // the one given at document start, which this document's commit binds to it, or one
  // handed over at commit.
  var earlyName = EARLY;
  var early = window[earlyName];
  if (early) {
    delete window[earlyName];
    if (early.length === 1) {
      if (typeof early[0] === "string") documentId = early[0];
    } else {
      adopt(early[0], early[1]);
    }
  }
  defineProperty(window, OBJECT, {
    value: freeze({ invoke: invoke, adopt: adopt }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view invoke_key) {
  // The key is Z85, whose alphabet holds neither quotes nor backslashes; anything else is
  // refused here rather than written into a script.
  std::string key;
  // Quotes, backslashes and bytes outside printable ASCII are left out, so the key cannot end the
  // string literal it is written into.
  for (char c : invoke_key) {
    if (c == '"' || c == '\\' || c == '\'' || static_cast<unsigned char>(c) < 0x20 ||
        static_cast<unsigned char>(c) > 0x7e)
      continue;
    key.push_back(c);
  }
  std::string tail(SCRIPT_TAIL);
  auto replace = [&tail](std::string_view from, std::string_view to) {
    auto at = tail.find(from);
    if (at != std::string::npos) tail.replace(at, from.size(), to);
  };
  // Written as string literals, so the page looks each name up as a property, e.g.
  // handlers["<name>"].
  replace("HANDLER", "\"" + std::string(BRIDGE_HANDLER) + "\"");
  replace("OBJECT", "\"" + std::string(BRIDGE_OBJECT) + "\"");
  replace("EARLY", "\"" + std::string(EARLY_IDENTITY) + "\"");
  // The head ends inside an open string literal, so the key must come next and the tail closes
  // that literal.
  std::string script(SCRIPT_HEAD);
  script += key;
  script += tail;
  return script;
}

std::string document_identity_script(std::string_view document_id, std::string_view origin) {
  // Whichever of this script and the bridge script runs first, the identity arrives: through adopt
  // if the bridge object exists, otherwise through a configurable two-element property that the
  // bridge passes to adopt at its start. json_string quotes both values.
  return "(function (id, origin) { var bridge = window." + std::string(BRIDGE_OBJECT) +
         "; if (bridge) { bridge.adopt(id, origin); } else { Object.defineProperty(window, " +
         json_string(EARLY_IDENTITY) + ", { value: [id, origin], configurable: true }); } })(" +
         json_string(document_id) + ", " + json_string(origin) + ");";
}

std::string next_document_identity_script(std::string_view document_id) {
  // In this one-element form the bridge takes the string as its documentId directly, without the
  // origin check that adopt applies.
  return "Object.defineProperty(window, " + json_string(EARLY_IDENTITY) + ", { value: [" +
         json_string(document_id) + "], configurable: true });";
}

bool constant_time_equal(std::string_view a, std::string_view b) noexcept {
  // Runs over the longer length, padding the shorter string with zeros, so the time taken depends
  // on the lengths only, not on where the bytes differ.
  const std::size_t n = a.size() > b.size() ? a.size() : b.size();
  // Seeding with the XOR of the sizes keeps a zero-padded prefix from matching, e.g. "ab" against
  // "ab\0" gives 2 ^ 3 = 1, which is non-zero, so false.
  std::size_t diff = a.size() ^ b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
    const auto y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
    diff |= static_cast<std::size_t>(x ^ y);
  }
  return diff == 0;
}

}  // namespace fw
