// Web views: a handle usable from any thread, the builder, and the native-view facade.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fw/geometry.h"
#include "fw/support/result.h"
#include "weburl/url.h"

namespace fw {

class AppHandle;
class Window;
struct WindowEntry;
namespace detail {
struct WebViewRecord;
struct AppCore;
}  // namespace detail

// The scheme and host under which the asset protocol serves the application's own pages.
inline constexpr std::string_view ASSET_SCHEME = "app";
inline constexpr std::string_view ASSET_HOST = "localhost";
// Host of the asset protocol where it is reached over http (not used on this platform's
// custom-scheme transport, kept for the navigation rules that name it).
inline constexpr std::string_view SHELL_HOST = "app.localhost";

// The facade of the engine's own web view, for the few operations the framework does not
// wrap (history, swipe gestures). Methods run on the UI thread only.
class PlatformWebView {
 public:
  virtual ~PlatformWebView() = default;
  virtual void go_back() = 0;
  virtual void go_forward() = 0;
  virtual void reload() = 0;
  virtual bool can_go_back() const = 0;
  virtual bool can_go_forward() const = 0;
  virtual void set_allows_back_forward_navigation_gestures(bool allow) = 0;
  // WebKitWebView* with the GTK backend; nullptr in the in-memory backend.
  virtual void* native_handle() noexcept = 0;
};

enum class PageLoadKind : std::uint8_t { Started, Finished };
struct PageLoadEvent {
  PageLoadKind kind;
  std::string url;
};

enum class NewWindowResponse : std::uint8_t { Allow, Deny };
struct NewWindowFeatures {
  std::optional<LogicalSize> size;
  std::optional<LogicalPosition> position;
  // What the engine knows of the request: whether a click or key press made it, and the
  // URL of the document the view's main frame runs ("" before the first).
  bool user_gesture = false;
  std::string committed_url;
};

struct DownloadEvent {
  enum class Kind : std::uint8_t { Requested, Finished } kind = Kind::Requested;
  std::string url;
  // What the engine said about the navigation that became this download; false when it
  // does not know (a download it started by itself).
  bool main_frame = false;
  bool user_gesture = false;
  std::filesystem::path destination;          // Requested: the proposed destination, may be changed
  std::optional<std::filesystem::path> path;  // Finished
  bool success = false;                       // Finished
};

struct WebViewUrl {
  enum class Kind : std::uint8_t { App, External, CustomProtocol } kind = Kind::App;
  std::string value;  // App: asset path such as "index.html"; otherwise an absolute URL
  // The URL actually loaded: app://localhost/<path> for App, the value otherwise.
  std::string resolved() const;
};

// The origin that a document loaded from `url` reports as location.origin: scheme, "://",
// host and an explicit port. The engine gives documents of the application's own schemes a
// tuple origin too. nullopt for a URL without a host (about:, data:).
std::optional<std::string> document_origin(const weburl::Url& url);

// What came of WebView::eval_in_committed_document.
struct CommittedEval {
  bool decided = false;  // the decision gave a script
  Status evaluation;     // its evaluation, when decided
};

class WebView;

// A navigation the engine is about to make, in whichever frame (the engine does not say),
// asked before its request leaves: `user_gesture` when a click or key press started it,
// `is_redirect` for a step that a server's redirect asked for, `committed_url` the URL of
// the document the view's main frame runs ("" before the first).
struct NavigationRequest {
  weburl::Url url;
  bool user_gesture = false;
  bool is_redirect = false;
  std::string committed_url;
};

using NavigationHandler = std::function<bool(const NavigationRequest&)>;
using NewWindowHandler = std::function<NewWindowResponse(const weburl::Url&, const NewWindowFeatures&)>;
using PageLoadHandler = std::function<void(const WebView&, const PageLoadEvent&)>;
using TitleHandler = std::function<void(const WebView&, const std::string&)>;
using DownloadHandler = std::function<bool(const WebView&, DownloadEvent&)>;

struct WebViewConfig {
  std::string label;
  WebViewUrl url;
  std::optional<std::string> user_agent;
  std::vector<std::string> main_frame_scripts;  // at document start, top frame only, in order
  NavigationHandler on_navigation;
  NewWindowHandler on_new_window;
  PageLoadHandler on_page_load;
  TitleHandler on_document_title_changed;
  DownloadHandler on_download;
  bool focused = true;
  bool zoom_hotkeys_enabled = false;
  bool javascript_disabled = false;
  bool incognito = false;
  bool transparent = false;
};

class WebViewBuilder {
 public:
  WebViewBuilder(std::string label, WebViewUrl url);
  // Takes every web-view setting of a window entry (label, url, user agent, zoom keys...).
  static WebViewBuilder from_config(const WindowEntry& entry);

  WebViewBuilder& user_agent(std::string ua);
  WebViewBuilder& initialization_script_for_main_frame(std::string script);
  WebViewBuilder& on_navigation(NavigationHandler handler);
  // For a handler that looks at the URL alone.
  WebViewBuilder& on_navigation(std::function<bool(const weburl::Url&)> handler);
  WebViewBuilder& on_new_window(NewWindowHandler handler);
  WebViewBuilder& on_page_load(PageLoadHandler handler);
  WebViewBuilder& on_document_title_changed(TitleHandler handler);
  WebViewBuilder& on_download(DownloadHandler handler);
  WebViewBuilder& focused(bool focused);
  WebViewBuilder& zoom_hotkeys_enabled(bool enabled);

  const WebViewConfig& config() const noexcept { return config_; }
  WebViewConfig take() && { return std::move(config_); }

 private:
  WebViewConfig config_;
};

// A cheap, copyable handle. Requests may be made from any thread: off the UI thread they
// are posted to it (and queries wait for its answer); they fail once the web view or the
// event loop is gone.
class WebView {
 public:
  WebView(std::shared_ptr<detail::WebViewRecord> record, std::shared_ptr<detail::AppCore> app_core);

  const std::string& label() const noexcept;
  std::optional<Window> window() const;
  AppHandle app() const;

  // The engine's current URL: during a load, the address being loaded, while the old
  // document still runs. Never a basis for trust.
  Result<std::string> url() const;
  // The URL of the document the main frame has committed: the page that really runs.
  Result<std::string> committed_url() const;
  // In one step on the UI thread: `decide` sees the committed document's URL and returns
  // the script to evaluate in that document, or nothing. A view with no committed document
  // (or one whose URL does not parse) gets no script. Fails when the view or the loop is
  // gone before the decision.
  Result<CommittedEval> eval_in_committed_document(
      std::function<std::optional<std::string>(const weburl::Url&)> decide) const;
  Status navigate(std::string url) const;
  Status eval(std::string script) const;  // result not awaited
  Status set_bounds(Bounds bounds) const;
  Result<Bounds> bounds() const;
  Status set_focus() const;
  Status set_zoom(double factor) const;
  Status close() const;
  // Runs `task` with the native web view (nullptr when absent) on the UI thread. Called on
  // the UI thread, the task has run before this returns. Fails only when the request cannot
  // be handed to the event loop; the task then never runs.
  Status with_native(std::function<void(PlatformWebView*)> task) const;

  const std::shared_ptr<detail::WebViewRecord>& record() const noexcept { return record_; }

 private:
  std::shared_ptr<detail::WebViewRecord> record_;
  std::shared_ptr<detail::AppCore> app_core_;
};

}  // namespace fw
