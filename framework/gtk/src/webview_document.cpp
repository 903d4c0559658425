#include "webview_document.h"

#include <string_view>
#include <utility>

#include "log.h"
#include "webview_shared.h"

namespace fw::gtk {
namespace {

constexpr const char* DOCUMENT_PARSED_HANDLER = "fwDocumentParsed";
constexpr const char* DOCUMENT_PARSED_SCRIPT =
    "window.webkit.messageHandlers.fwDocumentParsed.postMessage(0);";

// Tells the backend that the top document has been parsed, before its subresources and
// first layout are done. One script object serves every view; each view drops it once its
// held scripts have run, so later pages do not pay for it. A page calling the handler itself
// can only release the held scripts early into its own document.
WebKitUserScript* document_parsed_script() {
  static WebKitUserScript* const script =
      webkit_user_script_new(DOCUMENT_PARSED_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  return script;
}

// The first document has been parsed: what was asked for before can now find its hooks.
void on_document_parsed(WebKitUserContentManager*, JSCValue*, gpointer data) {
  guarded("document parsed", [&] { lock(data)->release_held_scripts(); });
}

ViewState::UserScript document_start_script(const std::string& source) {
  return ViewState::UserScript(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
      webkit_user_script_unref);
}

// The next document's identity, the page scripts in order, then (until the first page has
// been parsed) the script that reports its parsing.
void add_scripts(WebKitUserContentManager* ucm, const ViewState& s) {
  if (s.next_identity) webkit_user_content_manager_add_script(ucm, s.next_identity.get());
  for (const auto& script : s.page_scripts) webkit_user_content_manager_add_script(ucm, script.get());
  if (!s.scripts_released) webkit_user_content_manager_add_script(ucm, document_parsed_script());
}

}  // namespace

WebKitUserContentManager* make_content_manager(ViewState& s, const std::vector<std::string>& scripts) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  for (const auto& source : scripts) s.page_scripts.push_back(document_start_script(source));
  if (s.hooks.next_document_identity) {
    const std::string identity = s.hooks.next_document_identity().script;
    if (!identity.empty()) s.next_identity = document_start_script(identity);
  }
  add_scripts(ucm, s);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      ucm, std::string(BRIDGE_HANDLER).c_str(), nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, DOCUMENT_PARSED_HANDLER);
  return ucm;
}

void connect_document_parsed(WebKitUserContentManager* ucm, ViewState* state) {
  g_signal_connect(ucm, (std::string("script-message-received::") + DOCUMENT_PARSED_HANDLER).c_str(),
                   G_CALLBACK(on_document_parsed), state);
}

// The new document is in place in the page: record it, and give it at once, ahead of any
// held script, what the core has for it. Then the next document's identity replaces the
// one this commit has bound.
void document_committed(ViewState& s, WebKitWebView* view) {
  s.committed = CommittedDocument{s.committed.generation + 1, safe(webkit_web_view_get_uri(view))};
  if (s.hooks.document_committed) {
    const std::string script = s.hooks.document_committed(s.committed).script;
    if (!script.empty() && s.view != nullptr) {
      webkit_web_view_evaluate_javascript(s.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  }
  s.install_next_identity();
}

void ViewState::install_next_identity() {
  if (!hooks.next_document_identity || view == nullptr) return;
  const std::string identity = hooks.next_document_identity().script;
  if (!next_identity && identity.empty()) return;
  next_identity = identity.empty() ? nullptr : document_start_script(identity);
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_remove_all_scripts(ucm);
  add_scripts(ucm, *this);
}

void ViewState::release_held_scripts() {
  if (scripts_released) return;
  scripts_released = true;
  if (view == nullptr) return;
  webkit_user_content_manager_remove_script(webkit_web_view_get_user_content_manager(view),
                                            document_parsed_script());
  for (const std::string& script : std::exchange(held_scripts, {})) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace fw::gtk
