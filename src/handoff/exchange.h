// Trades the sign-in code for a custom token and hands the token to the hosted page.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "build_settings.h"
#include "fw/app.h"
#include "fw/support/result.h"

namespace kestrion::handoff {

inline constexpr std::string_view EXCHANGE_ENDPOINT = settings::EXCHANGE_ENDPOINT;
inline constexpr std::chrono::seconds EXCHANGE_TIMEOUT{20};
// A reply is a few hundred bytes; a longer one is refused instead of read into memory.
inline constexpr std::size_t MAX_EXCHANGE_REPLY_BYTES = 64 * 1024;
inline constexpr std::string_view RESUME_FAILED_TEXT = "La connexion n'a pas pu être reprise.";

struct ExchangeResponse {
  bool success = false;
  std::optional<std::string> custom_token;
};

// Where and how one exchange is made. The defaults are the product's; tests point the
// exchange at a loopback server of their own with a shorter time-out and their own CA.
struct ExchangeOptions {
  std::string endpoint{EXCHANGE_ENDPOINT};
  std::chrono::milliseconds timeout{EXCHANGE_TIMEOUT};
  // The only certificate authority trusted when set; the system store otherwise. The
  // demo build sets it to its stand-in's certificate.
  std::optional<std::filesystem::path> ca_file;
  // When set and true, the exchange in progress ends at once (the application is quitting).
  fw::Runtime::StopFlag cancel;
};
ExchangeOptions default_exchange_options();

// Reads a reply body strictly: one object, `success` once and boolean, `customToken` at
// most once and a string or null, other members skipped. The error says what was wrong
// without quoting the body (it may carry a token).
fw::Result<ExchangeResponse> read_exchange_response(std::string_view body);

// "200 OK", "502 Bad Gateway": the status code and its standard reason phrase.
std::string status_text(long code);

// {"code":..,"verifier":..} as compact JSON.
std::string exchange_request_body(std::string_view code, std::string_view verifier);

// The token, or the failure text (French) that the caller logs. Logs nothing itself.
std::expected<std::string, std::string> exchange_native_session(std::string_view code,
                                                                std::string_view verifier);
std::expected<std::string, std::string> exchange_native_session(std::string_view code,
                                                                std::string_view verifier,
                                                                const ExchangeOptions& options);

// The task spawned for an accepted return link: exchange, then hand-off or error event.
void exchange_code_task(fw::AppHandle app, std::string code, std::string verifier);
void exchange_code_task(fw::AppHandle app, std::string code, std::string verifier,
                        const ExchangeOptions& options);

// The exchange an accepted return link starts (auth::ExchangeStarter): exchange_code_task
// spawned on the async runtime, not waited for.
void spawn_code_exchange(const fw::AppHandle& app, std::string code, std::string verifier);
// The same with options of its own; the runtime's stop flag cancels it.
void spawn_code_exchange_with(const fw::AppHandle& app, std::string code, std::string verifier,
                              ExchangeOptions options);

// Raises "kestrion-native:credential" in the content web view when the document it has
// committed is a page of the shell's own; otherwise the page gets the credential-error
// event instead.
void deliver_credential(const fw::AppHandle& app, const std::string& token);

}  // namespace kestrion::handoff
