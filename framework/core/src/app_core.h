// The shared state behind every handle: backend, context, registries, handlers.
// Fields marked "UI thread" are touched only there; the rest is guarded as noted.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "fw/app.h"
#include "fw/backend.h"
#include "fw/component.h"
#include "fw/context.h"
#include "fw/runtime.h"
#include "fw/support/log.h"
#include "fw/support/result.h"

namespace fw::detail {

inline constexpr std::string_view LOG_TARGET = "fw";
inline constexpr std::string_view IPC_TARGET = "fw::ipc";

struct WindowRecord {
  explicit WindowRecord(std::string l) : label(std::move(l)) {}
  const std::string label;
  std::atomic<bool> alive{true};
  std::unique_ptr<NativeWindow> native;                                            // UI thread
  std::vector<std::pair<EventId, std::shared_ptr<WindowEventHandler>>> listeners;  // UI thread
  std::vector<std::string> webview_labels;  // guarded by AppCore::registry_mutex
};

struct WebViewRecord {
  WebViewRecord(std::string l, std::string window_l, std::weak_ptr<WindowRecord> w)
      : label(std::move(l)), window_label(std::move(window_l)), window(std::move(w)) {}
  const std::string label;
  const std::string window_label;
  const std::weak_ptr<WindowRecord> window;
  std::atomic<bool> alive{true};
  std::unique_ptr<NativeWebView> native;  // UI thread
  // The identity handed to the committed document's bridge, which its messages must carry
  // (UI thread). Empty when that document got none: its messages are refused.
  std::uint64_t document_generation = 0;
  std::string document_id;
  std::string document_origin;  // the committed document's origin, as its location gives it
  // The identity given at document start to the documents made since the last commit; the
  // next commit binds it to its document and it is never given again (UI thread).
  std::string next_document_id;
  // The user's handlers (UI thread).
  NavigationHandler on_navigation;
  NewWindowHandler on_new_window;
  PageLoadHandler on_page_load;
  TitleHandler on_document_title_changed;
  DownloadHandler on_download;
};

struct EventListener {
  EventId id;
  std::string name;
  std::shared_ptr<std::function<void(const Event&)>> handler;
};

struct AppCore : std::enable_shared_from_this<AppCore> {
  AppCore(std::unique_ptr<Backend> b, AppContext c, std::string key);
  ~AppCore();
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  // Declared first so that it is destroyed last: native objects refer to it.
  std::unique_ptr<Backend> backend;
  const AppContext context;
  const std::string invoke_key;

  // Set at build, read-only afterwards (until shutdown, on the UI thread).
  InvokeHandler invoke_handler;
  std::function<bool(const weburl::Url&)> trusted_remote;
  std::function<Status(App&)> setup;
  std::set<std::string, std::less<>> local_schemes;  // the asset scheme and the app's own
  std::vector<std::shared_ptr<UriSchemeHandler>> scheme_handlers;

  mutable std::mutex components_mutex;
  std::vector<std::unique_ptr<Component>> components;

  mutable std::mutex state_mutex;
  std::map<std::type_index, std::shared_ptr<void>> states;

  mutable std::mutex registry_mutex;
  std::map<std::string, std::shared_ptr<WindowRecord>, std::less<>> windows;
  std::map<std::string, std::shared_ptr<WebViewRecord>, std::less<>> webviews;

  mutable std::mutex events_mutex;
  std::vector<EventListener> event_listeners;
  std::atomic<EventId> next_id{1};

  // UI thread.
  std::function<void(const AppHandle&, const std::string&)> menu_handler;
  std::function<void(const AppHandle&, RunEvent)> run_event;
  // Native objects whose window or view is gone; released from a later loop turn, never
  // inside the backend call that reported the end.
  std::vector<std::unique_ptr<NativeWebView>> retired_views;
  std::vector<std::unique_ptr<NativeWindow>> retired_windows;

  std::unique_ptr<Runtime> runtime;
  std::atomic<bool> exiting{false};
  std::atomic<bool> shut_down{false};
  std::atomic<bool> start_failed{false};

  bool on_ui_thread() const { return backend->on_ui_thread(); }

  // Posts a task that never lets an exception reach the backend.
  Status post_guarded(std::function<void()> task, std::string_view what);

  // A request: on the UI thread it runs at once; elsewhere it is posted, not awaited.
  Status request(std::function<Status()> op, std::string_view what);

  // A query: on the UI thread it runs at once; elsewhere it is posted and awaited. A task
  // dropped unrun (the loop ended) answers an error instead of leaving the caller waiting.
  template <class T>
  Result<T> query(std::function<Result<T>()> op, std::string_view what);

  // UI thread.
  void window_event(const std::shared_ptr<WindowRecord>& record, const WindowEvent& event);
  void window_destroyed(const std::shared_ptr<WindowRecord>& record);
  void retire_webview(const std::shared_ptr<WebViewRecord>& record);
  void schedule_release();
  Result<Window> create_window(const WindowEntry& entry);
  Result<WebView> add_child(const std::shared_ptr<WindowRecord>& window, WebViewBuilder builder,
                            Bounds bounds);

  void emit_event(const std::string& name, const std::string& payload);
  void deliver_event(const std::string& name, const std::string& payload);

  // Exit, from any thread; see AppHandle::exit. When the loop cannot take the request the
  // process ends here if `end_process_if_unreachable`, otherwise nothing happens.
  void request_exit(int code, bool end_process_if_unreachable);
  void exit_on_ui(int code);
  void run_exit_hooks();
  std::atomic<bool> exit_hooks_ran{false};

  // Ends everything the core holds: stops the runtime, releases windows, views, handlers,
  // states and components (which may hold handles on the core). Called once, on the UI
  // thread, when the App goes away.
  void shutdown();

  std::vector<Component*> component_list() const;
};

// Runs `f`, turning any exception into an Error log line under "fw".
template <class F>
void guarded(std::string_view what, F&& f) noexcept {
  try {
    std::forward<F>(f)();
  } catch (const std::exception& e) {
    log::error(LOG_TARGET, "{} failed: {}", what, e.what());
  } catch (...) {
    log::error(LOG_TARGET, "{} failed with an unknown exception", what);
  }
}

}  // namespace fw::detail

#include "query_impl.h"
