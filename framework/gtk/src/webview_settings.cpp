/*
 * Builds the engine settings object a new view starts with from its config, and paints the colour
 * shown behind the view's page.
 */
#include "webview_settings.h"

namespace fw::gtk {
namespace {

constexpr GdkRGBA APP_BACKGROUND{2.0 / 255.0, 3.0 / 255.0, 8.0 / 255.0, 1.0};  // #020308

}  // namespace

WebKitSettings* make_settings(const WebViewConfig& config) {
  WebKitSettings* settings = webkit_settings_new();
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
  webkit_settings_set_enable_javascript(settings, config.javascript_disabled ? FALSE : TRUE);
  g_object_set(settings, "enable-back-forward-navigation-gestures", FALSE, nullptr);
  return settings;
}

void set_background(WebKitWebView* view, const WebViewConfig& config) {
  // A transparent view gets alpha 0 so whatever lies beneath it shows through; any other view gets
  // the fixed opaque application colour.
  GdkRGBA background = config.transparent ? GdkRGBA{0, 0, 0, 0} : APP_BACKGROUND;
  webkit_web_view_set_background_color(view, &background);
}

}  // namespace fw::gtk
