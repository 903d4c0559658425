/*
 * Test web views. MemoryPlatformWebView forwards history calls to its owning MemoryWebView, which
 * keeps a history list with an index, the committed document with a generation counter, and the
 * hooks the core supplied. navigate records the URL and posts navigate_to to the backend queue, so
 * the decision and page-load hooks run only when the test drains the queue. Tests can also drive
 * loads directly through navigate_to, the split start_load and commit_load, and the back, forward
 * and reload calls. Bridge messages are built as JSON and wait for a reply by draining the
 * backend. Once the view is closed, the setters fail and the navigation paths return false.
 */
#include <algorithm>
#include <utility>

#include "fw/memory/memory_backend.h"
#include "fw/support/json.h"
#include "fw/webview.h"

namespace fw::memory {

void MemoryPlatformWebView::go_back() {
  owner_.go_back();
}
void MemoryPlatformWebView::go_forward() {
  owner_.go_forward();
}
void MemoryPlatformWebView::reload() {
  // The counter rises on every call through the wrapper, even when the owner refuses the reload.
  ++reloads;
  owner_.reload();
}
bool MemoryPlatformWebView::can_go_back() const {
  return owner_.can_go_back();
}
bool MemoryPlatformWebView::can_go_forward() const {
  return owner_.can_go_forward();
}

MemoryWebView::MemoryWebView(NativeWebViewSpec s, Bounds b) : spec(std::move(s)), current_bounds(b) {
  // The identity is asked for at construction, so an id and a script for the first document exist
  // before any load.
  ask_next_identity();
}

void MemoryWebView::ask_next_identity() {
  // Each call overwrites next_id but appends its script, so the scripts list grows by one per
  // request.
  if (closed || !spec.hooks.next_document_identity) return;
  DocumentIdentity identity = spec.hooks.next_document_identity();
  next_id = std::move(identity.document_id);
  next_identity_scripts.push_back(std::move(identity.script));
}

MemoryWebView::~MemoryWebView() {
  // The view removes itself from the parent's children, unless the window was destroyed first and
  // cleared this pointer.
  if (parent != nullptr) std::erase(parent->children, this);
}

Status MemoryWebView::navigate(const std::string& url) {
  if (closed) return error("web view {} is closed", spec.config.label);
  // The count and current_url change right away, even without a backend.
  ++navigations_requested;
  current_url = url;
  if (backend == nullptr) return {};
  // The weak_ptr lets the queued task detect that the view was destroyed before the queue ran, and
  // then do nothing instead of touching this.
  return backend->post([alive = std::weak_ptr<int>(alive_), this, url] {
    if (alive.lock()) navigate_to(url);
  });
}

Status MemoryWebView::eval(const std::string& script) {
  if (closed) return error("web view {} is closed", spec.config.label);
  if (fail_eval) return error_message(*fail_eval);
  evaluated.push_back(script);
  return {};
}

Status MemoryWebView::set_bounds(Bounds b) {
  if (closed) return error("web view {} is closed", spec.config.label);
  if (fail_bounds) return error_message(*fail_bounds);
  current_bounds = b;
  return {};
}

Status MemoryWebView::set_focus() {
  if (closed) return error("web view {} is closed", spec.config.label);
  ++focus_requests;
  return {};
}

Status MemoryWebView::set_zoom(double factor) {
  if (closed) return error("web view {} is closed", spec.config.label);
  if (fail_zoom) return error_message(*fail_zoom);
  zoom = factor;
  return {};
}

bool MemoryWebView::decide_navigation(const std::string& url, bool user_gesture, bool is_redirect) {
  if (closed) return false;
  // Without a decide_navigation hook every navigation is allowed. The hook receives the committed
  // URL as the page being left.
  return spec.hooks.decide_navigation ? spec.hooks.decide_navigation(NativeWebViewHooks::Navigation{
                                            url, user_gesture, is_redirect, committed.url})
                                      : true;
}

bool MemoryWebView::decide(const std::string& url) {
  if (closed) return false;
  const bool allowed = decide_navigation(url, false);
  // On refusal, current_url goes back to the current history entry, or to empty when there is
  // none, which undoes what navigate recorded.
  if (!allowed) current_url = history.empty() ? std::string() : history[history_index];
  return allowed;
}

void MemoryWebView::report_load(const std::string& url) {
  current_url = url;
  // The closed flag is checked again before each hook, so if the view closes during the load, the
  // later events are skipped.
  if (spec.hooks.page_load && !closed) spec.hooks.page_load(PageLoadEvent{PageLoadKind::Started, url});
  commit(url);
  if (spec.hooks.page_load && !closed) spec.hooks.page_load(PageLoadEvent{PageLoadKind::Finished, url});
}

void MemoryWebView::commit(const std::string& url) {
  if (closed) return;
  pending_load.reset();
  // Each commit raises the generation by one; the first load goes from 0 to 1. The hook's identity
  // becomes the committed id, and a fresh next identity is then requested.
  committed = CommittedDocument{committed.generation + 1, url};
  if (spec.hooks.document_committed) {
    DocumentIdentity identity = spec.hooks.document_committed(committed);
    committed_id = std::move(identity.document_id);
    commit_scripts.push_back(std::move(identity.script));
  }
  ask_next_identity();
}

// This is the first half of a split load: the decision and the Started event. History stays
// untouched until commit_load.
bool MemoryWebView::start_load(const std::string& url) {
  if (!decide(url)) return false;
  current_url = url;
  pending_load = url;
  if (spec.hooks.page_load && !closed) spec.hooks.page_load(PageLoadEvent{PageLoadKind::Started, url});
  return true;
}

bool MemoryWebView::commit_load() {
  if (!pending_load || closed) return false;
  const std::string url = *pending_load;
  // Forward entries are cut before appending. For example, history [a,b,c] at index 0 becomes
  // [a,url] at index 1.
  history.resize(history.empty() ? 0 : history_index + 1);
  history.push_back(url);
  history_index = history.size() - 1;
  commit(url);
  if (spec.hooks.page_load && !closed) spec.hooks.page_load(PageLoadEvent{PageLoadKind::Finished, url});
  return true;
}

bool MemoryWebView::navigate_to(const std::string& url) {
  if (!decide(url)) return false;
  if (history.empty()) {
    history.push_back(url);
    history_index = 0;
  } else {
    history.resize(history_index + 1);  // a new page drops the forward entries
    history.push_back(url);
    history_index = history.size() - 1;
  }
  report_load(url);
  return true;
}

bool MemoryWebView::go_back() {
  // The target entry is decided before the index moves, so a refusal leaves the index unchanged.
  if (!can_go_back() || !decide(history[history_index - 1])) return false;
  --history_index;
  report_load(history[history_index]);
  return true;
}

bool MemoryWebView::go_forward() {
  if (!can_go_forward() || !decide(history[history_index + 1])) return false;
  ++history_index;
  report_load(history[history_index]);
  return true;
}

bool MemoryWebView::reload() {
  // Reload commits the current entry again, which raises the generation without changing history.
  if (history.empty() || !decide(history[history_index])) return false;
  report_load(history[history_index]);
  return true;
}

bool MemoryWebView::request_new_window(const std::string& url, bool user_gesture) {
  // New windows are refused when there is no hook. The hook receives the opener's committed URL.
  if (closed || !spec.hooks.decide_new_window) return false;
  NewWindowFeatures features;
  features.user_gesture = user_gesture;
  features.committed_url = committed.url;
  return spec.hooks.decide_new_window(url, features);
}

void MemoryWebView::set_document_title(const std::string& title) {
  document_title = title;
  if (!closed && spec.hooks.title_changed) spec.hooks.title_changed(title);
}

bool MemoryWebView::start_download(DownloadEvent& event) {
  if (closed) return false;
  // Downloads are allowed without a hook. The hook gets the event by reference and may change it.
  return spec.hooks.download ? spec.hooks.download(event) : true;
}

std::optional<std::pair<bool, std::string>> MemoryWebView::send_bridge_message(const std::string& body,
                                                                               int* replies) {
  struct Slot {
    std::mutex mutex;
    std::optional<std::pair<bool, std::string>> reply;
    int count = 0;
  };
  // The slot is shared so the reply callback can outlive this call. Only the first reply is kept,
  // but every call is counted, so tests can see duplicate replies through replies.
  auto slot = std::make_shared<Slot>();
  if (!spec.hooks.bridge_message) return std::nullopt;
  spec.hooks.bridge_message(body, [slot](bool ok, std::string text) {
    std::lock_guard lock(slot->mutex);
    ++slot->count;
    if (!slot->reply) slot->reply = std::make_pair(ok, std::move(text));
  });
  auto answered = [&] {
    std::lock_guard lock(slot->mutex);
    return slot->reply.has_value();
  };
  // A synchronous reply needs no draining. Without a backend, a deferred reply is never waited for
  // and the result is nullopt.
  if (!answered() && backend != nullptr) backend->drain_until(answered);
  std::lock_guard lock(slot->mutex);
  if (replies != nullptr) *replies = slot->count;
  return slot->reply;
}

std::string MemoryWebView::bridge_key() const {
  return spec.invoke_key;
}

std::string MemoryWebView::document_id() const {
  return committed_id;
}

std::string MemoryWebView::next_document_id() const {
  return next_id;
}

std::optional<std::pair<bool, std::string>> MemoryWebView::invoke(const std::string& command,
                                                                  const std::string& args_json) {
  // invoke uses the committed document id. invoke_as lets a test claim a different id, and
  // invoke_from a different origin as well.
  return invoke_as(document_id(), command, args_json);
}

std::optional<std::pair<bool, std::string>> MemoryWebView::invoke_as(const std::string& id,
                                                                     const std::string& command,
                                                                     const std::string& args_json) {
  return invoke_from(page_origin(), id, command, args_json);
}

std::optional<std::pair<bool, std::string>> MemoryWebView::invoke_from(const std::string& origin,
                                                                       const std::string& id,
                                                                       const std::string& command,
                                                                       const std::string& args_json) {
  // args_json is inserted raw and so must already be valid JSON, and the key is inserted
  // unescaped. cmd, doc and origin are escaped, so invoke("ping","{}") builds
  // {"cmd":"ping","args":{},"key":…,"doc":…,"origin":…}.
  const std::string body = "{\"cmd\":" + json_string(command) + ",\"args\":" + args_json + ",\"key\":\"" +
                           bridge_key() + "\",\"doc\":" + json_string(id) +
                           ",\"origin\":" + json_string(origin) + "}";
  return send_bridge_message(body);
}

std::string MemoryWebView::page_origin() const {
  auto url = weburl::Url::parse(committed.url);
  // A committed URL that does not parse, or that has no origin, yields the string "null".
  auto origin = url ? document_origin(*url) : std::nullopt;
  return origin ? *origin : std::string("null");
}

}  // namespace fw::memory
