// Browser sign-in with PKCE: start, pending record, time-out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "build_settings.h"
#include "fw/app.h"
#include "fw/runtime.h"
#include "navigation/policy.h"
#include "weburl/url.h"

namespace kestrion::auth {

inline constexpr std::size_t PKCE_RANDOM_BYTES = 32;
inline constexpr std::chrono::seconds SIGN_IN_TIMEOUT{300};
// A start that no user gesture asked for replaces a pending sign-in at most this often.
inline constexpr std::chrono::seconds GESTURELESS_RESTART_INTERVAL{10};
inline constexpr std::string_view NATIVE_LOGIN_PATH = "/native/login";
inline constexpr std::string_view SIGN_IN_PROVIDER = "google";
inline constexpr std::string_view AUTH_HANDLER_PATH = "/__/auth/handler";
inline constexpr std::string_view EMULATOR_HANDLER_PATH = "/emulator/auth/handler";
inline constexpr std::string_view PROVIDER_SIGN_IN_HOST = settings::IDP_SIGNIN_HOST;
inline constexpr std::string_view RETURN_HOST = "auth";
// "." followed by the domain under which the identity service hosts sign-in handlers.
std::string_view handler_host_suffix();

struct PendingSignIn {
  std::string verifier;
  std::string challenge;
  std::string state;
};

// At most one sign-in is pending; a new start replaces the record. One time-out watches
// it: each start replaces `timeout`, which cancels the time-out of the one before.
struct SignInState {
  std::mutex mutex;
  std::optional<PendingSignIn> pending;
  std::optional<std::chrono::steady_clock::time_point> last_start;
  fw::Timer timeout;
};

struct LoginStart {
  bool user_gesture = true;
  std::chrono::milliseconds timeout = SIGN_IN_TIMEOUT;
};

// (verifier, challenge): 32 random bytes in base64url, and the S256 challenge of it.
std::pair<std::string, std::string> pkce_pair();

bool is_federated_sign_in(const weburl::Url& url);

// The query value encoding of the sign-in URL: unreserved bytes kept, others %XX.
std::string encode_query_value(std::string_view value);

// Opens the hosted application's native-login page in the system browser. The second
// form takes the life of the pending sign-in (tests shorten it; the first passes
// SIGN_IN_TIMEOUT).
// A start without a user gesture does not replace a sign-in pending for less than
// GESTURELESS_RESTART_INTERVAL (it is refused with a warning).
void start_login(const fw::AppHandle& app);
void start_login(const fw::AppHandle& app, std::chrono::milliseconds timeout);
void start_login(const fw::AppHandle& app, LoginStart start);

// The sign-in URL for a challenge and a state: TARGET_URL/native/login?challenge=..
// &state=..&provider=google, built as text.
std::string sign_in_url(std::string_view challenge, std::string_view state);

// The time-out of one sign-in, run by its runtime timer once its time has passed: clears
// the pending record if it is still this sign-in's and tells the page. A later start
// cancels the timer of the one before.
void login_timeout(const fw::AppHandle& app, const std::string& state);

// The navigation handlers' sign-in (navigation::SignInStarter): for a federated sign-in
// URL, start_login with the request's user gesture, and true; false for any other URL.
navigation::SignInStarter sign_in_starter(const fw::AppHandle& app);

// Raises "kestrion-native:credential-error" with the message in the content web view.
void emit_credential_error(const fw::AppHandle& app, std::string_view message);

}  // namespace kestrion::auth
