/*
 * Assembles a web view's configuration in a WebViewBuilder. The constructor sets the label and
 * URL, and from_config copies a window entry's settings. Each chained setter overwrites one field
 * of config_ and returns the builder, so calls can be strung together. WebViewUrl::resolved turns
 * an app-relative path into a URL on the asset scheme and host, and leaves external URLs
 * untouched. Setters that store a handler replace any earlier one, while
 * initialization_script_for_main_frame appends, so scripts accumulate in call order.
 */
#include <utility>

#include "fw/context.h"
#include "fw/webview.h"

namespace fw {

// For an App URL, leading slashes are stripped so the result has exactly one slash after the host:
// "//index.html" becomes ASSET_SCHEME + "://" + ASSET_HOST + "/index.html". An empty path gives
// the host followed by a lone slash. External URLs come back unchanged.
std::string WebViewUrl::resolved() const {
  if (kind != Kind::App) return value;
  std::string_view path = value;
  while (path.starts_with('/')) path.remove_prefix(1);
  std::string out(ASSET_SCHEME);
  out += "://";
  out += ASSET_HOST;
  out += '/';
  out += path;
  return out;
}

WebViewBuilder::WebViewBuilder(std::string label, WebViewUrl url) {
  config_.label = std::move(label);
  config_.url = std::move(url);
}

WebViewBuilder WebViewBuilder::from_config(const WindowEntry& entry) {
  // An absolute URL in the entry is loaded as it is; anything else is an asset path.
  const bool absolute = entry.url.find("://") != std::string::npos;
  WebViewBuilder b(entry.label,
                   WebViewUrl{absolute ? WebViewUrl::Kind::External : WebViewUrl::Kind::App, entry.url});
  b.config_.user_agent = entry.user_agent;
  b.config_.focused = entry.focus;
  b.config_.zoom_hotkeys_enabled = entry.zoom_hotkeys_enabled;
  b.config_.javascript_disabled = entry.javascript_disabled;
  b.config_.incognito = entry.incognito;
  b.config_.transparent = entry.transparent;
  return b;
}

WebViewBuilder& WebViewBuilder::user_agent(std::string ua) {
  config_.user_agent = std::move(ua);
  return *this;
}
WebViewBuilder& WebViewBuilder::initialization_script_for_main_frame(std::string script) {
  config_.main_frame_scripts.push_back(std::move(script));
  return *this;
}
WebViewBuilder& WebViewBuilder::on_navigation(NavigationHandler handler) {
  config_.on_navigation = std::move(handler);
  return *this;
}
// Adapts a URL-only predicate to the NavigationHandler shape by passing just request.url, dropping
// the gesture, redirect and committed-URL details. An empty function clears the handler rather
// than being wrapped, so navigation then falls back to the no-handler case instead of calling an
// empty std::function.
WebViewBuilder& WebViewBuilder::on_navigation(std::function<bool(const weburl::Url&)> handler) {
  if (!handler) {
    config_.on_navigation = {};
    return *this;
  }
  config_.on_navigation = [handler = std::move(handler)](const NavigationRequest& request) {
    return handler(request.url);
  };
  return *this;
}
WebViewBuilder& WebViewBuilder::on_new_window(NewWindowHandler handler) {
  config_.on_new_window = std::move(handler);
  return *this;
}
WebViewBuilder& WebViewBuilder::on_page_load(PageLoadHandler handler) {
  config_.on_page_load = std::move(handler);
  return *this;
}
WebViewBuilder& WebViewBuilder::on_document_title_changed(TitleHandler handler) {
  config_.on_document_title_changed = std::move(handler);
  return *this;
}
WebViewBuilder& WebViewBuilder::on_download(DownloadHandler handler) {
  config_.on_download = std::move(handler);
  return *this;
}
WebViewBuilder& WebViewBuilder::focused(bool focused) {
  config_.focused = focused;
  return *this;
}
WebViewBuilder& WebViewBuilder::zoom_hotkeys_enabled(bool enabled) {
  config_.zoom_hotkeys_enabled = enabled;
  return *this;
}

}  // namespace fw
