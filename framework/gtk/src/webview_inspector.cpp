// The web inspector of one view, for development builds (the core decides whether a page
// may open it).
#include "gtk_webview.h"
#include "status.h"

namespace fw::gtk {

Status GtkNativeWebView::toggle_inspector() {
  WebKitWebView* view = state_->view;
  if (view == nullptr) return fail("web view destroyed");
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  if (inspector == nullptr) return fail("the web view has no inspector");
  // The inspector has a web view of its own only while it is shown.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return {};
}

}  // namespace fw::gtk
