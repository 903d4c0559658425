#include "webview_policy.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "log.h"
#include "webview_shared.h"

namespace fw::gtk {
namespace {

std::string action_url(WebKitNavigationAction* action) {
  return safe(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
}

// The engine asks before any request of the navigation leaves, in every frame and again at
// each redirect step; it does not say which frame. That is the one decision.
void decide_navigation(ViewState& s, WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  NativeWebViewHooks::Navigation navigation{
      action_url(action), webkit_navigation_action_is_user_gesture(action) != FALSE,
      webkit_navigation_action_is_redirect(action) != FALSE, s.committed.url};
  // A decision that fails is a refusal, never a load.
  const bool allow = guarded_value("navigation decision", false, [&] {
    return s.hooks.decide_navigation ? s.hooks.decide_navigation(navigation) : true;
  });
  if (allow) {
    s.remember_allowed({navigation.url, navigation.user_gesture});
    s.decided_url = std::move(navigation.url);
    webkit_policy_decision_use(decision);
  } else {
    s.remember_refused(std::move(navigation.url));
    webkit_policy_decision_ignore(decision);
  }
}

// Only what the response adds: whether it is shown or saved. The main-frame fact is real here.
void decide_response(ViewState& s, WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (webkit_response_policy_decision_is_mime_type_supported(response)) {
    webkit_policy_decision_use(decision);
    return;
  }
  std::string url = safe(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)));
  const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response) != FALSE;
  const auto action = s.take_allowed(url);
  s.downloads.push_back({std::move(url), main_frame, action && action->user_gesture});
  if (s.downloads.size() > ViewState::MAX_REMEMBERED) s.downloads.pop_front();
  webkit_policy_decision_download(decision);
}

bool ask_new_window(ViewState& s, WebKitNavigationAction* action, const std::string& url) {
  NewWindowFeatures features;
  features.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  features.committed_url = s.committed.url;
  return guarded_value("new-window decision", false, [&] {
    return s.hooks.decide_new_window ? s.hooks.decide_new_window(url, features) : false;
  });
}

void decide_new_window(ViewState& s, WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string url = action_url(action);
  if (ask_new_window(s, action, url)) {
    s.allowed_new_window = std::move(url);
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  return guarded_value("decide-policy", FALSE, [&]() -> gboolean {
    auto s = lock(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        decide_navigation(*s, decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        decide_new_window(*s, decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        decide_response(*s, decision);
        return TRUE;
      default:
        return FALSE;
    }
  });
}

// window.open arrives here without a policy decision. No web view is ever made for it.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  guarded("create", [&] {
    auto s = lock(data);
    const std::string url = action_url(action);
    if (!s->allowed_new_window.empty() && s->allowed_new_window == url) {
      s->allowed_new_window.clear();  // already decided by the new-window decision
      return;
    }
    (void)ask_new_window(*s, action, url);
  });
  return nullptr;
}

// A refused navigation whose load the engine reports as failed (a redirect step stops a
// load already under way): the document that stays is shown, never an error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*, gpointer data) {
  return guarded_value("load-failed", FALSE, [&]() -> gboolean {
    return lock(data)->was_refused(safe(failing_uri)) ? TRUE : FALSE;
  });
}

// The latest of `entries` for `url`, taken out of them.
template <class Entry>
std::optional<Entry> take_latest(std::deque<Entry>& entries, const std::string& url) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->url != url) continue;
    Entry found = std::move(*it);
    entries.erase(std::next(it).base());
    return found;
  }
  return std::nullopt;
}

}  // namespace

void ViewState::remember_allowed(AllowedNavigation navigation) {
  allowed.push_back(std::move(navigation));
  if (allowed.size() > MAX_REMEMBERED) allowed.pop_front();
}

std::optional<ViewState::AllowedNavigation> ViewState::take_allowed(const std::string& url) {
  return take_latest(allowed, url);
}

std::optional<ViewState::DownloadFacts> ViewState::take_download(const std::string& url) {
  return take_latest(downloads, url);
}

void ViewState::remember_refused(std::string url) {
  refused.push_back(std::move(url));
  if (refused.size() > MAX_REMEMBERED) refused.pop_front();
}

bool ViewState::was_refused(const std::string& url) const {
  return std::ranges::find(refused, url) != refused.end();
}

void connect_policy_signals(WebKitWebView* view, ViewState* state) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), state);
  g_signal_connect(view, "create", G_CALLBACK(on_create), state);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), state);
}

}  // namespace fw::gtk
