/*
 * Starts a browser sign-in with PKCE. A start makes a verifier, its challenge and a separate
 * random state, and records them as the pending sign-in in the application's SignInState. It then
 * opens the native-login URL in the system browser and arms a timer that clears the record if no
 * return link has taken it. The record is shared with the return-link handler under SignInState's
 * mutex. The state string tells a timer or a return link which start it belongs to. Federated
 * sign-in URLs are also recognised here for the navigation handlers, and credential errors reach
 * the content web view as a DOM event.
 */
#include "auth/sign_in.h"

#include <fmt/format.h>

#include "base/event_script.h"
#include "base/labels.h"
#include "base/stand_in_port.h"
#include "fw/support/base64.h"
#include "fw/support/crypto.h"
#include "fw/support/json.h"
#include "fw/support/log.h"
#include "navigation/opener.h"
#include "navigation/url_class.h"

namespace kestrion::auth {

namespace {
constexpr std::string_view TARGET = "kestrion_desktop_lib::auth";

// Only the ASCII letters A to Z are changed; every other byte is kept as it is.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}
}  // namespace

std::string_view handler_host_suffix() {
  // Built once, at the first call, from the build setting.
  static const std::string suffix = "." + std::string(settings::AUTH_HOSTING_DOMAIN);
  return suffix;
}

std::pair<std::string, std::string> pkce_pair() {
  const auto bytes = fw::random_bytes(PKCE_RANDOM_BYTES);
  std::string verifier = fw::base64url_encode(bytes);
  // The challenge is the SHA-256 of the verifier's text, not of the raw random bytes, then
  // base64url-encoded.
  const auto digest =
      fw::sha256(std::span(reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size()));
  std::string challenge = fw::base64url_encode(digest);
  return {std::move(verifier), std::move(challenge)};
}

bool is_federated_sign_in(const weburl::Url& url) {
  const auto raw_host = url.host();
  if (!raw_host) return false;
  // The host is lowercased before the suffix and equality checks, so mixed-case hosts match.
  const std::string host = lower_ascii(*raw_host);
  const std::string_view path = url.path();
  // The handler path counts on any host under the hosting domain or on an in-app host.
  if (path.starts_with(AUTH_HANDLER_PATH) &&
      (std::string_view(host).ends_with(handler_host_suffix()) || navigation::is_in_app_host(host))) {
    return true;
  }
  // A loopback host counts only with the emulator handler path.
  if (navigation::is_loopback_host(host) && path.starts_with(EMULATOR_HANDLER_PATH)) return true;
  // Otherwise only the exact provider host matches; its subdomains do not.
  return host == PROVIDER_SIGN_IN_HOST;
}

std::string encode_query_value(std::string_view value) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  // Reading each byte as unsigned char keeps c >> 4 within 0..15 for bytes of 0x80 and above. For
  // example, a space becomes "%20" and byte 0xE9 becomes "%E9".
  for (unsigned char c : value) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 0x0F]);
    }
  }
  return out;
}

std::string sign_in_url(std::string_view challenge, std::string_view state) {
  std::string url = base::on_stand_in_port(settings::TARGET_URL);
  url += NATIVE_LOGIN_PATH;
  url += "?challenge=" + encode_query_value(challenge);
  url += "&state=" + encode_query_value(state);
  url += "&provider=" + encode_query_value(SIGN_IN_PROVIDER);
  return url;
}

void start_login(const fw::AppHandle& app) {
  start_login(app, LoginStart{});
}

void start_login(const fw::AppHandle& app, std::chrono::milliseconds timeout) {
  start_login(app, LoginStart{.user_gesture = true, .timeout = timeout});
}

void start_login(const fw::AppHandle& app, LoginStart start) {
  auto [verifier, challenge] = pkce_pair();
  // The state is the verifier half of a second, independent pair: fresh random base64url text.
  // That pair's challenge is discarded.
  std::string state = pkce_pair().first;
  // A copy is kept because `state` is moved into the record, and the timer and its check below
  // still need it.
  std::string state_for_timeout = state;
  const std::string url = sign_in_url(challenge, state);

  auto sign_in = app.state<SignInState>();
  // Without SignInState the browser is still opened, but nothing is recorded and no timer is
  // armed.
  if (sign_in) {
    const auto now = std::chrono::steady_clock::now();
    bool refused = false;
    fw::Timer previous_timeout;
    {
      std::lock_guard lock(sign_in->mutex);
      // A page cannot restart the sign-in in a loop: without a click, a pending one stays
      // for a while.
      if (!start.user_gesture && sign_in->pending && sign_in->last_start &&
          now - *sign_in->last_start < GESTURELESS_RESTART_INTERVAL) {
        refused = true;
      } else {
        sign_in->pending = PendingSignIn{std::move(verifier), std::move(challenge), std::move(state)};
        sign_in->last_start = now;
        // The old timer is moved out under the lock and cancelled below after the lock is
        // released, because its callback, login_timeout, takes this same mutex.
        previous_timeout = std::move(sign_in->timeout);
      }
    }
    if (refused) {
      fw::log::warn(TARGET, "connexion deja en cours, nouveau depart sans action de l'utilisateur refuse");
      return;
    }
    // A refused start returned above, so its predecessor's timer keeps running.
    previous_timeout.cancel();  // the previous start's time-out ends now
  }
  fw::log::info(TARGET, "connexion demarree, retour attendu sur {}://{}", base::APP_SCHEME, RETURN_HOST);

  auto opened = navigation::open_in_browser(app, url);
  if (!opened) {
    // The record stays: a later start replaces it or a return link takes it.
    emit_credential_error(app, fmt::format("Navigateur non ouvert : {}", opened.error().message));
    return;
  }
  // Without the sign-in state there is no record for a time-out to end.
  if (!sign_in) return;
  // The timer captures its own copy of the state; login_timeout compares it with the record's when
  // it fires.
  fw::Timer timeout = app.runtime().start_timer(
      start.timeout, [app, state = state_for_timeout] { login_timeout(app, state); });
  std::lock_guard lock(sign_in->mutex);
  // Only while the record is still this start's: a return link may have taken it already.
  if (sign_in->pending && sign_in->pending->state == state_for_timeout) sign_in->timeout = std::move(timeout);
}

// Runs once the timer fires. If a return link or a newer start has changed the record, nothing
// happens.
void login_timeout(const fw::AppHandle& app, const std::string& state) {
  auto sign_in = app.state<SignInState>();
  if (!sign_in) return;
  bool expired = false;
  {
    std::lock_guard lock(sign_in->mutex);
    // Only this start's record: a later start has replaced it with its own.
    if (sign_in->pending && sign_in->pending->state == state) {
      sign_in->pending.reset();
      expired = true;
    }
  }
  if (!expired) return;
  fw::log::info(TARGET, "parcours de connexion abandonne (delai depasse)");
  // The page is told only when this call actually cleared the record.
  emit_credential_error(app, "Connexion expirée. Relance-la depuis l'application.");
}

// Both callbacks capture the application handle by value, so they stay usable after this returns.
navigation::SignInStarter sign_in_starter(const fw::AppHandle& app) {
  return navigation::SignInStarter{
      .is_sign_in = [](const weburl::Url& url) { return is_federated_sign_in(url); },
      .start = [app](bool user_gesture) { start_login(app, LoginStart{.user_gesture = user_gesture}); },
  };
}

void emit_credential_error(const fw::AppHandle& app, std::string_view message) {
  // Without the main window or its web view, the message is dropped silently.
  if (!app.get_window("main")) return;
  auto webview = app.get_webview("main");
  if (!webview) return;
  // The message becomes the event detail {"message": ...}, written as compact JSON.
  const std::string detail = fw::to_compact_json(fw::Json{{"message", std::string(message)}});
  (void)webview->eval(base::custom_event_script("kestrion-native:credential-error", detail));
}

}  // namespace kestrion::auth
