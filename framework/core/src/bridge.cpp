// Admission and dispatch of one invoke: parse, key, sending document, caller, access test,
// handler.
#include "fw/bridge.h"

#include <string>
#include <utility>

#include "fw/acl.h"
#include "fw/invoke.h"
#include "fw/support/json.h"
#include "webview_hooks.h"

namespace fw::detail {
namespace {

constexpr std::string_view PLUGIN_PREFIX = "plugin:";

struct Message {
  std::string cmd;
  Json args;
  std::string key;
  std::string document_id;
  std::string origin;
};

Result<Message> parse_message(std::string_view body) {
  auto json = parse_json_strict(body);
  if (!json) return error("invalid invoke message: {}", json.error().message);
  if (!json->is_object()) return error("invalid invoke message: not an object");
  auto cmd = json->find("cmd");
  auto args = json->find("args");
  auto key = json->find("key");
  auto doc = json->find("doc");
  auto origin = json->find("origin");
  if (cmd == json->end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return error("invalid invoke message: \"cmd\" must be a non-empty string");
  if (args == json->end() || !args->is_object())
    return error("invalid invoke message: \"args\" must be an object");
  if (key == json->end() || !key->is_string())
    return error("invalid invoke message: \"key\" must be a string");
  if (doc == json->end() || !doc->is_string())
    return error("invalid invoke message: \"doc\" must be a string");
  if (origin == json->end() || !origin->is_string())
    return error("invalid invoke message: \"origin\" must be a string");
  return Message{cmd->get<std::string>(), std::move(*args), key->get<std::string>(), doc->get<std::string>(),
                 origin->get<std::string>()};
}

// Did the document that the view shows now send this message? Its bridge carries the id
// that its commit bound to that document alone; a message of a document that was replaced
// since carries an older one, and a page cannot know any other. The origin its bridge took
// at its start must be the committed document's too, so that an id can never speak for a
// document of another origin, whichever document it reached.
bool sent_by_committed_document(const WebViewRecord& record, const Message& message) {
  if (!record.native || record.document_id.empty()) return false;
  if (record.native->committed_document().generation != record.document_generation) return false;
  if (message.origin != record.document_origin) return false;
  return constant_time_equal(message.document_id, record.document_id);
}

// The caller is judged by the committed document, never by the URL of a load in progress.
CallerContext caller_of(const AppCore& core, const WebViewRecord& record) {
  CallerContext caller;
  caller.window_label = record.window_label;
  caller.webview_label = record.label;
  const std::string committed = record.native ? record.native->committed_document().url : std::string();
  if (auto url = weburl::Url::parse(committed)) {
    caller.local = core.local_schemes.contains(url->scheme());
    caller.page_url = std::move(*url);
  }
  return caller;
}

// Runs a handler; a throwing handler is logged and its call rejected.
template <class F>
bool run_handler(InvokeCall& call, F&& handler) {
  try {
    return std::forward<F>(handler)();
  } catch (const std::exception& e) {
    log::error(LOG_TARGET, "command {} failed: {}", log::field(call.command), e.what());
  } catch (...) {
    log::error(LOG_TARGET, "command {} failed with an unknown exception", log::field(call.command));
  }
  if (!call.responder.answered()) call.responder.reject("command " + call.command + " failed");
  return true;
}

void dispatch_plugin(AppCore& core, InvokeCall& call) {
  if (!acl_allows(core.context.access.table, call.command, call.caller)) {
    call.responder.reject(acl_refusal(call.command));
    return;
  }
  const std::string_view rest = std::string_view(call.command).substr(PLUGIN_PREFIX.size());
  const auto bar = rest.find('|');
  bool handled = false;
  if (bar != std::string_view::npos) {
    const std::string_view component = rest.substr(0, bar);
    const std::string_view command = rest.substr(bar + 1);
    for (Component* c : core.component_list()) {
      if (c->name() != component) continue;
      handled = run_handler(call, [&] { return c->handle_command(command, call); });
      break;
    }
  }
  if (!handled && !call.responder.answered()) call.responder.reject(command_not_found(call.command));
}

bool bare_command_admitted(const AppCore& core, const CallerContext& caller) {
  if (caller.local) return true;
  if (!caller.page_url || !core.trusted_remote) return false;
  bool trusted = false;
  guarded("trusted-remote predicate", [&] { trusted = core.trusted_remote(*caller.page_url); });
  return trusted;
}

void dispatch_bare(AppCore& core, InvokeCall& call) {
  if (!bare_command_admitted(core, call.caller)) {
    log::warn(IPC_TARGET, "command {} refused: page {} of web view {} is not trusted",
              log::field(call.command),
              call.caller.page_url ? log::url(call.caller.page_url->href()) : std::string("(no URL)"),
              call.caller.webview_label);
    call.responder.reject("command " + call.command + " not allowed from this page");
    return;
  }
  bool handled = false;
  if (core.invoke_handler) {
    auto handler = core.invoke_handler;
    handled = run_handler(call, [&] { return handler(call); });
  }
  if (!handled && !call.responder.answered()) call.responder.reject(command_not_found(call.command));
}

void dispatch_message(const std::shared_ptr<AppCore>& core, const std::shared_ptr<WebViewRecord>& record,
                      std::string_view body, InvokeResponder responder) {
  auto message = parse_message(body);
  if (!message) {
    responder.reject(message.error().message);
    return;
  }
  if (!constant_time_equal(message->key, core->invoke_key)) {
    log::warn(IPC_TARGET, "invoke refused in web view {}: invalid invoke key", record->label);
    responder.reject("invalid invoke key");
    return;
  }
  if (!record->alive.load()) {
    responder.reject("the web view is gone");
    return;
  }
  if (!sent_by_committed_document(*record, *message)) {
    log::warn(IPC_TARGET, "invoke {} refused in web view {}: sent by a document the view no longer shows",
              log::field(message->cmd), record->label);
    responder.reject("the sending page is no longer shown");
    return;
  }
  InvokeCall call{std::move(message->cmd), WebView(record, core), std::move(message->args),
                  caller_of(*core, *record), std::move(responder)};
  if (call.command.starts_with(PLUGIN_PREFIX)) {
    dispatch_plugin(*core, call);
  } else {
    dispatch_bare(*core, call);
  }
}

}  // namespace

void handle_bridge_message(const std::shared_ptr<AppCore>& core, const std::shared_ptr<WebViewRecord>& record,
                           std::string body, std::function<void(bool, std::string)> reply) {
  InvokeResponder responder(std::move(reply));
  if (core->on_ui_thread()) {
    dispatch_message(core, record, body, std::move(responder));
    return;
  }
  // The caller's URL and the handlers belong to the UI thread. A task dropped unrun
  // rejects through the responder's release.
  auto pending = std::make_shared<InvokeResponder>(std::move(responder));
  (void)core->post_guarded([core, record, body = std::move(body),
                            pending] { dispatch_message(core, record, body, std::move(*pending)); },
                           "bridge message");
}

}  // namespace fw::detail
