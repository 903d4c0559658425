// Trades the sign-in code for a custom token and hands the token to the hosted page.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "build_settings.h"
#include "fw/app.h"

namespace kestrion::handoff {

inline constexpr std::string_view EXCHANGE_ENDPOINT = settings::EXCHANGE_ENDPOINT;
inline constexpr std::chrono::seconds EXCHANGE_TIMEOUT{20};
inline constexpr std::string_view RESUME_FAILED_TEXT = "La connexion n'a pas pu être reprise.";

struct ExchangeResponse {
  bool success = false;
  std::optional<std::string> custom_token;
};

// Reads a reply body strictly: one object, `success` once and boolean, `customToken` at
// most once and a string or null, other members skipped. nullopt when unreadable.
std::optional<ExchangeResponse> read_exchange_response(std::string_view body);

// "200 OK", "502 Bad Gateway": the status code and its standard reason phrase.
std::string status_text(long code);

// The token, or the failure text (French) that the caller logs.
std::expected<std::string, std::string> exchange_native_session(std::string_view code, std::string_view verifier,
                                                                std::string_view endpoint = EXCHANGE_ENDPOINT);

void exchange_code_task(fw::AppHandle app, std::string code, std::string verifier);
void deliver_credential(const fw::AppHandle& app, const std::string& token);

}  // namespace kestrion::handoff
