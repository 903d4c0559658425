// In-memory backend for unit tests: windows and web views are records, evaluated scripts
// are recorded, posted tasks run when the test drains them. Single-threaded by design:
// the thread that constructs the backend is the UI thread.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fw/backend.h"
#include "fw/memory/memory_tray.h"

namespace fw::memory {

class MemoryBackend;

// The engine-side history of a web view, as the platform facade sees it.
class MemoryPlatformWebView final : public PlatformWebView {
 public:
  explicit MemoryPlatformWebView(class MemoryWebView& owner) : owner_(owner) {}
  void go_back() override;
  void go_forward() override;
  void reload() override;
  bool can_go_back() const override;
  bool can_go_forward() const override;
  void set_allows_back_forward_navigation_gestures(bool allow) override { gestures = allow; }
  void* native_handle() noexcept override { return nullptr; }

  bool gestures = false;
  int reloads = 0;

 private:
  class MemoryWebView& owner_;
};

class MemoryWindow;

class MemoryWebView final : public NativeWebView {
 public:
  explicit MemoryWebView(NativeWebViewSpec spec, Bounds bounds);
  ~MemoryWebView() override;
  MemoryWebView(const MemoryWebView&) = delete;
  MemoryWebView& operator=(const MemoryWebView&) = delete;

  // NativeWebView
  std::string url() override { return current_url; }
  CommittedDocument committed_document() override { return committed; }
  // As the engine does: the URL reads as the new one at once; the load itself (decision,
  // commit, page loads) is a posted task, run by run_until_idle.
  Status navigate(const std::string& url) override;
  Status eval(const std::string& script) override;
  Status set_bounds(Bounds bounds) override;
  Bounds bounds() override { return current_bounds; }
  Status set_focus() override;
  Status set_zoom(double factor) override;
  PlatformWebView* platform() override { return platform_present ? &platform_view : nullptr; }
  void close() override { closed = true; }
  Status toggle_inspector() override {
    inspector_open = !inspector_open;
    return {};
  }

  // Test helpers.
  // A navigation as the engine would make it: asks the navigation decision, then (when
  // allowed) commits it into the history and reports Started/Finished page loads. A
  // refused navigation leaves the URL at the current history entry.
  bool navigate_to(const std::string& url);
  // Only the navigation decision, with the engine's facts (a click, a redirect step); the
  // committed document is the view's.
  bool decide_navigation(const std::string& url, bool user_gesture, bool is_redirect = false);
  // The same navigation in two halves, for what happens while it is in progress: start_load
  // asks the decision and, when allowed, reports Started; the URL then reads as the new one
  // while the committed document stays the old one until commit_load (false when no load
  // was started).
  bool start_load(const std::string& url);
  bool commit_load();
  // History moves as the engine makes them (each asks the decision and reports page loads);
  // false when there is nowhere to go or the decision refused.
  bool go_back();
  bool go_forward();
  bool reload();
  bool can_go_back() const { return history_index > 0 && !history.empty(); }
  bool can_go_forward() const { return !history.empty() && history_index + 1 < history.size(); }
  // window.open / target=_blank: asks the new-window decision; true when allowed.
  bool request_new_window(const std::string& url, bool user_gesture = true);
  // The page's document title changed.
  void set_document_title(const std::string& title);
  // A download starting; returns the handler's answer and the (possibly changed) event.
  bool start_download(DownloadEvent& event);
  // A message from the page-side bridge; returns the (ok, text) reply once it was sent
  // (draining posted tasks while waiting, bounded), nullopt when no reply came. `replies`
  // tells how many times the reply function was called (exactly once is the contract).
  std::optional<std::pair<bool, std::string>> send_bridge_message(const std::string& body,
                                                                  int* replies = nullptr);
  // Like the page's __FW_BRIDGE__.invoke: builds the message with the invoke key the
  // bridge script carries and the identity handed to the committed document.
  std::optional<std::pair<bool, std::string>> invoke(const std::string& command,
                                                     const std::string& args_json = "{}");
  // The same message as sent by a document holding `document_id` (one replaced since, say).
  std::optional<std::pair<bool, std::string>> invoke_as(const std::string& document_id,
                                                        const std::string& command,
                                                        const std::string& args_json = "{}");
  // The same message as sent by a document of `origin` holding `document_id`.
  std::optional<std::pair<bool, std::string>> invoke_from(const std::string& origin,
                                                          const std::string& document_id,
                                                          const std::string& command,
                                                          const std::string& args_json = "{}");
  // What the committed document's location.origin gives ("null" when it has none).
  std::string page_origin() const;
  // The invoke key the core handed this view with its bridge script ("" when none).
  std::string bridge_key() const;
  // The identity that the last commit handed to its document ("" when none).
  std::string document_id() const;
  // The identity that the next document would start with ("" when none).
  std::string next_document_id() const;
  // Asks the core for the next document's identity script (as the engine's view does).
  void ask_next_identity();

  NativeWebViewSpec spec;
  MemoryWindow* parent = nullptr;    // cleared when the window goes first
  MemoryBackend* backend = nullptr;  // for posting loads and draining
  std::string document_title;
  int navigations_requested = 0;
  std::string current_url;
  Bounds current_bounds;
  std::vector<std::string> evaluated;  // every script passed to eval, in order
  CommittedDocument committed;
  std::vector<std::string> commit_scripts;  // the core's script at each commit, in order
  std::string committed_id;                 // the id the last commit handed over
  // The identity script the next document would start with: asked for when the view is
  // made and again after each commit, in order; and the last one's id.
  std::vector<std::string> next_identity_scripts;
  std::string next_id;
  std::optional<std::string> pending_load;  // started by start_load, not committed yet
  std::vector<std::string> history;         // committed URLs
  std::size_t history_index = 0;
  double zoom = 1.0;
  int focus_requests = 0;
  bool closed = false;
  bool inspector_open = false;
  bool platform_present = true;
  // When set, the next calls of these fail with this message (tests of error paths).
  std::optional<std::string> fail_eval, fail_zoom, fail_bounds;
  MemoryPlatformWebView platform_view{*this};

 private:
  bool decide(const std::string& url);       // the navigation decision; refusal restores the URL
  void report_load(const std::string& url);  // Started, commit, then Finished
  void commit(const std::string& url);
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // posted loads check it
};

class MemoryWindow final : public NativeWindow {
 public:
  MemoryWindow(WindowEntry entry, NativeWindowHooks hooks);
  ~MemoryWindow() override;
  MemoryWindow(const MemoryWindow&) = delete;
  MemoryWindow& operator=(const MemoryWindow&) = delete;

  Result<double> scale_factor() override;
  Result<PhysicalSize> inner_size() override;
  Result<PhysicalPosition> outer_position() override { return position; }
  Result<PhysicalSize> outer_size() override { return size; }
  Result<bool> is_maximized() override;
  Result<bool> is_minimized() override { return minimized; }
  Result<bool> is_fullscreen() override;
  Result<bool> is_visible() override { return visible; }
  Result<bool> is_focused() override { return focused; }
  std::string title() override { return current_title; }
  Status set_title(const std::string& title) override;
  Status minimize() override;
  Status unminimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status present(const std::string& activation_token) override;  // records the token
  Status set_fullscreen(bool fullscreen) override;
  Status set_position(PhysicalPosition p) override;
  Status set_size(PhysicalSize s) override;
  // Raises CloseRequested; destroys the window (raising Destroyed) unless prevented.
  Status request_close() override;
  Status destroy() override;
  Status start_dragging() override;
  Result<std::unique_ptr<NativeWebView>> add_child(NativeWebViewSpec spec, Bounds bounds) override;
  Result<PhysicalPosition> inner_position() override { return position; }
  Result<WindowTraits> traits() override;
  Result<Theme> theme() override { return current_theme; }
  Result<std::optional<MonitorInfo>> current_monitor() override;
  // Records the menu; a test chooses an item through popup_activated.
  Status popup_menu(const Submenu& menu, const std::map<std::string, bool>& checks,
                    std::function<void(const std::string& id)> activated,
                    std::optional<PhysicalPosition> at) override;

  // Test helpers: deliver an event as the windowing layer would.
  void raise(const WindowEvent& event);
  // Resize as the user would: updates the size and raises Resized.
  void resize_to(PhysicalSize inner);

  WindowEntry entry;
  NativeWindowHooks hooks;
  std::string current_title;
  double scale = 1.0;
  PhysicalSize size;  // inner size, physical pixels
  PhysicalPosition position;
  bool maximized = false, minimized = false, fullscreen = false, visible = true, focused = false;
  bool destroyed = false;
  int drags = 0;
  int close_requests = 0;
  std::vector<std::string> activation_tokens;  // one per present(), in order
  // Questions that fail (tests of error paths).
  bool fail_scale = false, fail_size = false, fail_state_queries = false;
  std::vector<MemoryWebView*> children;  // owned by the core through unique_ptr
  MemoryBackend* backend = nullptr;
  int close_prevented = 0;  // close requests a listener prevented
  Theme current_theme = Theme::Light;
  std::optional<Submenu> last_popup;
  std::optional<PhysicalPosition> last_popup_at;
  std::map<std::string, bool> last_popup_checks;
  std::function<void(const std::string& id)> popup_activated;
};

class MemoryBackend final : public Backend {
 public:
  MemoryBackend();
  ~MemoryBackend() override;

  Status post(std::function<void()> task) override;
  bool on_ui_thread() const override;
  // Runs `ready` and returns at once; the loop stays open (posts accepted) until
  // end_loop() or quit(). Returns the quit code or 0.
  int run(std::function<void()> ready) override;
  // Records the code and ends the loop (as end_loop()).
  void quit(int code) override;
  bool loop_open_after_run() const override { return !loop_ended(); }
  Status register_uri_scheme(const std::string& scheme, NativeSchemeHandler handler) override;
  Result<std::unique_ptr<NativeWindow>> create_window(const WindowEntry& entry, const Image& icon,
                                                      NativeWindowHooks hooks) override;
  Status set_menu(const Menu& menu, std::function<void(const std::string& id)> activated) override;
  Result<std::vector<MonitorInfo>> monitors() override { return monitor_list; }
  Result<std::optional<MonitorInfo>> primary_monitor() override;
  Result<PhysicalPosition> cursor_position() override { return cursor; }
  bool supports_trays() const override { return trays_available; }
  Result<std::unique_ptr<NativeTray>> create_tray(NativeTraySpec spec) override;

  // Test helpers.
  // Runs posted tasks (also those posted while draining) until none is left; bounded.
  std::size_t run_until_idle(std::size_t max_tasks = 100000);
  // Ends the loop: later posts fail, pending tasks are dropped.
  void end_loop();
  bool loop_ended() const;
  bool quit_requested() const { return quit_code_.has_value(); }
  std::optional<int> quit_code() const { return quit_code_; }

  // Serves a request through a registered scheme and waits (draining posted tasks) for
  // the answer; nullopt when no scheme or no answer.
  std::optional<UriSchemeResponse> request(const std::string& url, const std::string& webview_label,
                                           const std::string& method = "GET");
  // Chooses a menu item of the application's own, as the user would.
  bool activate_menu_item(const std::string& id);

  // Live records by label (a destroyed window or a closed view is skipped).
  MemoryWindow* window(const std::string& label) const;
  MemoryWebView* webview(const std::string& label) const;
  std::size_t pending_tasks() const;
  // Runs posted tasks until `done` answers true (an answer may come from another thread);
  // bounded: gives up after a few seconds. Returns `done()`.
  bool drain_until(const std::function<bool()>& done);
  std::vector<std::string> schemes() const;
  bool ran() const { return ran_; }
  const Menu* menu() const { return menu_ ? &*menu_ : nullptr; }
  std::vector<MemoryWindow*> windows() const;
  // The trays the core holds, oldest first.
  const std::vector<MemoryTray*>& trays() const { return trays_; }

  // When set, create_window / set_menu fail with this message.
  std::optional<std::string> fail_create_window, fail_set_menu;
  // The displays (the first is the primary one) and the pointer.
  std::vector<MonitorInfo> monitor_list{
      MonitorInfo{"memory-0", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0}};
  PhysicalPosition cursor{640, 400};
  // False: a backend built without trays.
  bool trays_available = true;

 private:
  friend class MemoryWindow;
  friend class MemoryTray;
  std::thread::id ui_thread_;
  bool ran_ = false;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool ended_ = false;
  std::optional<int> quit_code_;
  std::map<std::string, NativeSchemeHandler> schemes_;
  std::optional<Menu> menu_;
  std::function<void(const std::string&)> menu_activated_;
  std::vector<MemoryWindow*> windows_;  // owned by the core
  std::vector<MemoryTray*> trays_;      // owned by the core
};

}  // namespace fw::memory
