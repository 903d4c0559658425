/*
 * Reads the deep-link event payload into URLs and passes each one to the return-link check. An
 * accepted link brings the main window forward. It then takes the pending sign-in out of
 * SignInState under its mutex, compares the link's state with the record's, and hands the code and
 * the stored verifier to the exchange starter. The record is removed before the comparison, so a
 * link with the wrong state also ends the pending sign-in.
 */
#include "auth/deep_link.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auth/sign_in.h"
#include "base/labels.h"
#include "fw/support/json.h"
#include "fw/support/log.h"

namespace kestrion::auth {

namespace {
constexpr std::string_view TARGET = "kestrion_desktop_lib::auth";

// The payload must be exactly a JSON array of strings that all parse as URLs.
std::optional<std::vector<weburl::Url>> read_payload(std::string_view payload) {
  // If the strict parse fails, or the result is not an array, the whole payload is dropped.
  auto json = fw::parse_json_strict(payload);
  if (!json || !json->is_array()) return std::nullopt;
  std::vector<weburl::Url> urls;
  for (const auto& element : *json) {
    if (!element.is_string()) return std::nullopt;
    auto url = weburl::Url::parse(element.get<std::string>());
    if (!url) return std::nullopt;
    urls.push_back(std::move(*url));
  }
  return urls;
}
}  // namespace

void deep_link_listener(const fw::AppHandle& app, const fw::Event& event,
                        const ExchangeStarter& start_exchange) {
  auto urls = read_payload(event.payload);
  if (!urls) return;
  for (const auto& url : *urls) handle_deep_link(app, url, start_exchange);
}

void focus_main_window(const fw::AppHandle& app) {
  auto window = app.get_window("main");
  if (!window) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

void handle_deep_link(const fw::AppHandle& app, const weburl::Url& url,
                      const ExchangeStarter& start_exchange) {
  std::optional<std::string> code;
  std::optional<std::string> state;
  const auto host = url.host();
  // Only links with the app scheme and host RETURN_HOST yield parameters. Any other URL leaves
  // both empty and is logged and ignored below.
  if (url.scheme() == base::APP_SCHEME && host && *host == RETURN_HOST) {
    // When a name repeats, each assignment overwrites the last, so the last value wins.
    for (auto& [name, value] : weburl::form_urlencoded_parse(url.query().value_or(""))) {
      if (name == "code")
        code = std::move(value);
      else if (name == "state")
        state = std::move(value);
    }
  }
  // Each value must be present, non-empty and at most MAX_PARAM_LEN (512) characters, so a
  // 513-character code is refused.
  const auto valid = [](const std::optional<std::string>& v) {
    return v && !v->empty() && v->size() <= MAX_PARAM_LEN;
  };
  if (!valid(code) || !valid(state)) {
    fw::log::info(TARGET, "lien profond sans rapport avec la connexion, ignore");
    return;
  }

  fw::log::info(TARGET, "retour de connexion recu");
  // The window is focused before the pending record is checked, so even a stale return link brings
  // it forward.
  focus_main_window(app);

  std::optional<PendingSignIn> pending;
  // Without a managed SignInState, pending stays empty and the link is ignored with a warning.
  if (auto sign_in = app.state<SignInState>()) {
    std::lock_guard lock(sign_in->mutex);
    // The record is emptied under the lock, so when two links race, only one of them gets it.
    pending = std::exchange(sign_in->pending, std::nullopt);
  }
  if (!pending) {
    fw::log::warn(TARGET, "retour de connexion sans parcours en cours, ignore");
    return;
  }
  // Taken whether or not the state matches: one pending sign-in, at most one answer.
  if (*state != pending->state) {
    fw::log::warn(TARGET, "state inattendu sur le lien de retour, ignore");
    return;
  }
  // The verifier is copied out of the local record and then moved, together with the code, into
  // the starter.
  std::string verifier = pending->verifier;
  fw::log::info(TARGET, "state verifie, echange du code en cours");
  start_exchange(app, std::move(*code), std::move(verifier));
}

}  // namespace kestrion::auth
