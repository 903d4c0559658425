// The page scripts' click decisions, run in JavaScriptCore against a small stand-in DOM:
// which clicks are cancelled and which reach the bridge with which arguments.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>
#include <string>

#include "fw/components/opener.h"
#include "fw/components/shell.h"
#include "fw/support/json.h"

namespace fw {
namespace {

// Only what the scripts touch: listeners on window, document and body, elements with
// closest(), an anchor's resolved href, mouse events that bubble, a recording bridge and a
// URL constructor for absolute and root-relative addresses.
constexpr std::string_view STAND_IN_DOM = R"JS(
var window = globalThis;
function Target() { this.handlers = {}; }
Target.prototype.addEventListener = function (type, fn) { (this.handlers[type] = this.handlers[type] || []).push(fn); };
Target.prototype.fire = function (type, event) {
  var list = this.handlers[type] || [];
  for (var i = 0; i < list.length; i++) list[i].call(this, event);
};
window.handlers = {};
window.addEventListener = Target.prototype.addEventListener;
window.fire = Target.prototype.fire;

function URL(input, base) {
  var m = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(input);
  if (m) { this.protocol = m[1].toLowerCase() + ':'; this.href = input; return; }
  if (base === undefined) throw new TypeError('Invalid URL');
  var origin = /^([a-z]+:\/\/[^\/]+)/.exec(base)[1];
  this.href = input.charAt(0) === '/' ? origin + input : base.replace(/[^\/]*$/, '') + input;
  this.protocol = /^([a-z]+:)/.exec(this.href)[1];
}

function Element(tag, attrs, parent) {
  Target.call(this);
  this.nodeType = 1; this.tagName = tag; this.attrs = attrs || {}; this.parentElement = parent || null;
}
Element.prototype = Object.create(Target.prototype);
Element.prototype.getAttribute = function (n) { return n in this.attrs ? this.attrs[n] : null; };
Element.prototype.closest = function (selector) {
  for (var e = this; e; e = e.parentElement) {
    if (e.tagName === 'A' && (selector === 'a' || 'href' in e.attrs)) return e;
  }
  return null;
};
Object.defineProperty(Element.prototype, 'href', { get: function () {
  if (this.tagName !== 'A') return undefined;
  return 'href' in this.attrs ? new URL(this.attrs.href, document.baseURI).href : '';
}});
Object.defineProperty(Element.prototype, 'target', { get: function () { return this.attrs.target || ''; } });

var document = new Target();
document.readyState = 'loading';
document.baseURI = 'https://app.example/dir/page';
document.body = new Element('BODY');

var calls = [];
window.__FW_BRIDGE__ = { invoke: function (cmd, args) { calls.push([cmd, args]); return Promise.reject(new Error('refused')); } };

function ready() { document.readyState = 'interactive'; document.fire('DOMContentLoaded', {}); }

// One click on a link (or on a span inside it); answers what came of it.
function click(attrs, mods, options) {
  calls = [];
  options = options || {};
  var link = new Element('A', attrs, document.body);
  var span = new Element('SPAN', {}, link);
  if (options.pageCancels) link.addEventListener('click', function (e) { e.preventDefault(); });
  var event = { type: 'click', target: options.onSpan ? span : link, button: mods.button || 0,
    metaKey: !!mods.meta, altKey: !!mods.alt, ctrlKey: !!mods.ctrl, shiftKey: !!mods.shift,
    defaultPrevented: false, preventDefault: function () { this.defaultPrevented = true; } };
  for (var e = event.target; e; e = e.parentElement) e.fire('click', event);
  document.fire('click', event);
  window.fire('click', event);
  return JSON.stringify({ calls: calls, prevented: event.defaultPrevented });
}
)JS";

// Wraps one JavaScriptCore context. Every eval runs in that same context, so the globals from
// STAND_IN_DOM, the listeners a page script registers and the calls array persist from one eval to
// the next. The unique_ptr member makes Js move-only.
class Js {
 public:
  Js() : context_(jsc_context_new(), g_object_unref) {}
  // The value of `code` as text; "exception: ..." when it threw.
  std::string eval(std::string_view code) {
    // The result is owned from here on, so it is unreffed on both return paths, including the one
    // where the code threw.
    std::unique_ptr<JSCValue, decltype(&g_object_unref)> value(
        jsc_context_evaluate(context_.get(), code.data(), static_cast<gssize>(code.size())), g_object_unref);
    // A throw is read from the context rather than from the value. Clearing it keeps the next eval
    // from reporting the same exception again.
    if (JSCException* exception = jsc_context_get_exception(context_.get())) {
      std::string message = std::string("exception: ") + jsc_exception_get_message(exception);
      jsc_context_clear_exception(context_.get());
      return message;
    }
    // jsc_value_to_string returns newly allocated text that is freed with g_free. A null result
    // becomes an empty string.
    std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value.get()), g_free);
    return text ? text.get() : "";
  }

 private:
  std::unique_ptr<JSCContext, decltype(&g_object_unref)> context_;
};

// attrs, mods and options are JavaScript source spliced verbatim into a click(...) call, so each
// must be a valid object literal.
struct ClickCase {
  const char* name;
  const char* attrs;
  const char* mods;
  const char* options;
  const char* expected;  // {calls, prevented}
};

// The order matters. STAND_IN_DOM first, so that document, window and the bridge exist. Then the
// script, so that it can register its listeners. Then ready(), which fires DOMContentLoaded.
// click() empties calls at its start, so each result shows only its own click.
void run_cases(std::string_view script, const std::vector<ClickCase>& cases) {
  Js js;
  // rfind at position 0 is a prefix test: npos means the text does not start with "exception".
  ASSERT_EQ(js.eval(STAND_IN_DOM).rfind("exception", 0), std::string::npos);
  ASSERT_EQ(js.eval(script).rfind("exception", 0), std::string::npos);
  // eval answers with the last expression's value, so "ok" shows that ready() returned without
  // throwing.
  ASSERT_EQ(js.eval("ready(); 'ok'"), "ok");
  for (const auto& c : cases) {
    // For example, the case {href:"/y",target:"_blank"}, "{}", "{}" builds
    // click({href:"/y",target:"_blank"}, {}, {}).
    const std::string result =
        js.eval(std::string("click(") + c.attrs + ", " + c.mods + ", " + c.options + ")");
    auto got = parse_json_strict(result);
    // An exception comes back as "exception: ..." text, which fails the strict parse and is
    // printed with the case name.
    ASSERT_TRUE(got) << c.name << ": " << result;
    EXPECT_EQ(*got, Json::parse(c.expected)) << c.name;
  }
}

// The bridge rejects every call, yet prevented is true, so the cancellation happens during
// dispatch, before any answer arrives.
constexpr const char* OPENED =
    R"({"calls":[["plugin:opener|open_url",{"url":"https://example.org/x"}]],"prevented":true})";
constexpr const char* LEFT_ALONE = R"({"calls":[],"prevented":false})";

TEST(OpenerPageScript, NewTabClicksOnWebMailAndPhoneLinksGoToTheOpener) {
  run_cases(
      opener::page_script(),
      {
          {"blank target", R"({href:"https://example.org/x",target:"_blank"})", "{}", "{}", OPENED},
          {"ctrl held", R"({href:"https://example.org/x"})", "{ctrl:true}", "{}", OPENED},
          {"shift held", R"({href:"https://example.org/x"})", "{shift:true}", "{}", OPENED},
          {"inside the link", R"({href:"https://example.org/x",target:"_blank"})", "{}", "{onSpan:true}",
           OPENED},
          {"mailto", R"({href:"mailto:a@b.example",target:"_blank"})", "{}", "{}",
           R"({"calls":[["plugin:opener|open_url",{"url":"mailto:a@b.example"}]],"prevented":true})"},
          {"tel", R"({href:"tel:+331",target:"_blank"})", "{}", "{}",
           R"({"calls":[["plugin:opener|open_url",{"url":"tel:+331"}]],"prevented":true})"},
          {"relative address", R"({href:"/y",target:"_blank"})", "{}", "{}",
           R"({"calls":[["plugin:opener|open_url",{"url":"https://app.example/y"}]],"prevented":true})"},
          {"same tab", R"({href:"https://example.org/x"})", "{}", "{}", LEFT_ALONE},
          {"meta held", R"({href:"https://example.org/x",target:"_blank"})", "{meta:true}", "{}", LEFT_ALONE},
          {"alt held", R"({href:"https://example.org/x"})", "{alt:true,ctrl:true}", "{}", LEFT_ALONE},
          {"middle button", R"({href:"https://example.org/x",target:"_blank"})", "{button:1}", "{}",
           LEFT_ALONE},
          {"page cancelled it", R"({href:"https://example.org/x",target:"_blank"})", "{}",
           "{pageCancels:true}", R"({"calls":[],"prevented":true})"},
          {"javascript", R"({href:"javascript:void 0",target:"_blank"})", "{}", "{}", LEFT_ALONE},
          {"ftp", R"({href:"ftp://example.org/",target:"_blank"})", "{}", "{}", LEFT_ALONE},
          {"no address", R"({target:"_blank"})", "{}", "{}", LEFT_ALONE},
          {"other target", R"({href:"https://example.org/x",target:"frame"})", "{}", "{}", LEFT_ALONE},
      });
}

// The shell command sends the address under "path" rather than "url".
constexpr const char* SHELL_OPENED =
    R"({"calls":[["plugin:shell|open",{"path":"https://example.org/x"}]],"prevented":true})";

// A ctrl click without a target, which the opener would open, is left alone by the shell script.
TEST(ShellPageScript, BlankTargetLinksAreCancelledAndSentToOpen) {
  run_cases(
      shell::page_script(),
      {
          {"blank target", R"({href:"https://example.org/x",target:"_blank"})", "{}", "{}", SHELL_OPENED},
          {"inside the link", R"({href:"https://example.org/x",target:"_blank"})", "{}", "{onSpan:true}",
           SHELL_OPENED},
          {"mailto", R"({href:"mailto:a@b.example",target:"_blank"})", "{}", "{}",
           R"({"calls":[["plugin:shell|open",{"path":"mailto:a@b.example"}]],"prevented":true})"},
          {"same tab", R"({href:"https://example.org/x"})", "{ctrl:true}", "{}", LEFT_ALONE},
          {"ftp", R"({href:"ftp://example.org/",target:"_blank"})", "{}", "{}", LEFT_ALONE},
          {"no address", R"({target:"_blank"})", "{}", "{}", LEFT_ALONE},
      });
}

// Without ready(), DOMContentLoaded never fires and the click stays untouched. The raw text equals
// LEFT_ALONE because JSON.stringify writes no spaces and click() puts calls before prevented.
TEST(ShellPageScript, NothingIsWatchedBeforeTheDocumentIsReady) {
  Js js;
  js.eval(STAND_IN_DOM);
  js.eval(shell::page_script());
  EXPECT_EQ(js.eval(R"(click({href:"https://example.org/x",target:"_blank"}, {}, {}))"), LEFT_ALONE);
}

// Both scripts in one page: the shell's listener on the body runs first and cancels the
// click, so the opener's listener on the window leaves it alone; one call in all.
TEST(PageScripts, TogetherABlankLinkMakesOnlyTheShellCall) {
  std::string both = std::string(shell::page_script()) + std::string(opener::page_script());
  // The ctrl case is ignored by the shell script but still reaches the opener, so both scripts are
  // active.
  run_cases(both,
            {{"blank target", R"({href:"https://example.org/x",target:"_blank"})", "{}", "{}", SHELL_OPENED},
             {"ctrl held", R"({href:"https://example.org/x"})", "{ctrl:true}", "{}", OPENED}});
}

}  // namespace
}  // namespace fw
