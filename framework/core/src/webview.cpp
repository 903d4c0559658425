/*
 * Gives handles to a web view whose native object is used on the UI thread. Each handle holds the
 * shared record and the app core. request and query check that the record is alive, then hand the
 * core a lambda that checks liveness and the native pointer again on the UI thread. A view closed
 * in between therefore reports "web view <label> is gone" instead of touching its native object.
 * close retires the record through the core. with_native passes the platform pointer, or null once
 * the view is gone, to a task that runs at once or is posted to the UI thread.
 */
#include "fw/webview.h"

#include <utility>

#include "app_core.h"
#include "fw/window.h"
#include "record_ops.h"

namespace fw {
namespace {

using detail::AppCore;
using detail::WebViewRecord;

Status gone(const WebViewRecord& r) {
  return detail::record_gone(r, "web view");
}

Status request(const std::shared_ptr<AppCore>& core, const std::shared_ptr<WebViewRecord>& rec,
               std::string_view what, std::function<Status(NativeWebView&)> op) {
  return detail::request_on(core, rec, "web view", what, std::move(op));
}

template <class T>
Result<T> query(const std::shared_ptr<AppCore>& core, const std::shared_ptr<WebViewRecord>& rec,
                std::string_view what, std::function<Result<T>(NativeWebView&)> op) {
  return detail::query_on<T>(core, rec, "web view", what, std::move(op));
}

}  // namespace

std::optional<std::string> document_origin(const weburl::Url& url) {
  const auto host = url.host();
  if (!host || host->empty()) return std::nullopt;
  std::string origin(url.scheme());
  origin += "://";
  origin += *host;
  if (const auto port = url.port()) origin += ":" + std::to_string(*port);
  return origin;
}

WebView::WebView(std::shared_ptr<detail::WebViewRecord> record, std::shared_ptr<detail::AppCore> app_core)
    : record_(std::move(record)), app_core_(std::move(app_core)) {}

const std::string& WebView::label() const noexcept {
  return record_->label;
}

std::optional<Window> WebView::window() const {
  // The window is held weakly, so a window that was freed or has closed yields no handle.
  auto window = record_->window.lock();
  if (!window || !window->alive.load()) return std::nullopt;
  return Window(std::move(window), app_core_);
}

AppHandle WebView::app() const {
  return AppHandle(app_core_);
}

Result<std::string> WebView::url() const {
  return query<std::string>(app_core_, record_, "url",
                            [](NativeWebView& v) -> Result<std::string> { return v.url(); });
}
// Reads the committed document's URL, which can differ from url() while a navigation is still
// pending.
Result<std::string> WebView::committed_url() const {
  return query<std::string>(app_core_, record_, "committed_url", [](NativeWebView& v) -> Result<std::string> {
    return v.committed_document().url;
  });
}
// decide gets the parsed URL of the committed document, and the parse, the decision and the eval
// all run in one UI-thread task. An unparsable URL or a nullopt script leaves decided false and
// runs nothing. The eval's own outcome goes into evaluation instead of failing the query.
Result<CommittedEval> WebView::eval_in_committed_document(
    std::function<std::optional<std::string>(const weburl::Url&)> decide) const {
  return query<CommittedEval>(app_core_, record_, "eval_in_committed_document",
                              [decide = std::move(decide)](NativeWebView& v) -> Result<CommittedEval> {
                                CommittedEval outcome;
                                auto page = weburl::Url::parse(v.committed_document().url);
                                if (!page) return outcome;
                                auto script = decide(*page);
                                if (!script) return outcome;
                                outcome.decided = true;
                                outcome.evaluation = v.eval(*script);
                                return outcome;
                              });
}
Status WebView::navigate(std::string url) const {
  return request(app_core_, record_, "navigate",
                 [url = std::move(url)](NativeWebView& v) { return v.navigate(url); });
}
Status WebView::eval(std::string script) const {
  return request(app_core_, record_, "eval",
                 [script = std::move(script)](NativeWebView& v) { return v.eval(script); });
}
Status WebView::set_bounds(Bounds bounds) const {
  return request(app_core_, record_, "set_bounds",
                 [bounds](NativeWebView& v) { return v.set_bounds(bounds); });
}
Result<Bounds> WebView::bounds() const {
  return query<Bounds>(app_core_, record_, "bounds",
                       [](NativeWebView& v) -> Result<Bounds> { return v.bounds(); });
}
Status WebView::set_focus() const {
  return request(app_core_, record_, "set_focus", [](NativeWebView& v) { return v.set_focus(); });
}
Status WebView::set_zoom(double factor) const {
  return request(app_core_, record_, "set_zoom", [factor](NativeWebView& v) { return v.set_zoom(factor); });
}

// Uses the core directly because retiring the record needs the core rather than the native view.
Status WebView::close() const {
  if (!record_->alive.load()) return gone(*record_);
  return app_core_->request(
      [core = app_core_, rec = record_]() -> Status {
        // Checked again on the UI thread, so a second close queued before the first one ran
        // reports the view as gone.
        if (!rec->alive.load()) return gone(*rec);
        core->retire_webview(rec);
        return {};
      },
      "close");
}

Status WebView::with_native(std::function<void(PlatformWebView*)> task) const {
  auto run = [rec = record_, task = std::move(task)] {
    // The task must handle null, which it receives once the view is gone or has no native object.
    PlatformWebView* platform = rec->alive.load() && rec->native ? rec->native->platform() : nullptr;
    task(platform);
  };
  // On the UI thread the task runs at once instead of being posted, so it has finished when the
  // call returns.
  if (app_core_->on_ui_thread()) {
    detail::guarded("with_native task", run);
    return {};
  }
  return app_core_->post_guarded(std::move(run), "with_native");
}

}  // namespace fw
