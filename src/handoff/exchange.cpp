/*
 * Exchanges a sign-in code and verifier for a custom token with one HTTPS POST, then hands the
 * token to the main web view's page as an event. spawn_code_exchange runs exchange_code_task on a
 * blocking thread with the runtime's stop flag. The task calls exchange_native_session, which
 * builds and performs the request and turns every failure into a text, using
 * read_exchange_response to check the reply's JSON. A token goes to deliver_credential; a failure
 * is logged and the page gets only the generic resume-failed text. Demo builds change the endpoint
 * and the certificate file.
 */
#include "handoff/exchange.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <memory>
#include <utility>

#include "auth/deep_link.h"
#include "auth/sign_in.h"
#include "base/event_script.h"
#include "base/stand_in_port.h"
#include "fw/https/client.h"
#include "fw/support/json.h"
#include "fw/support/log.h"
#include "navigation/url_class.h"

namespace kestrion::handoff {

namespace {
// The log target of every message in this file.
constexpr std::string_view TARGET = "kestrion_desktop_lib::auth";

}  // namespace

// Outside demo builds the options keep their defaults; a demo build rewrites the endpoint for the
// run's port, and an empty TEST_CERT leaves the certificate file unset.
ExchangeOptions default_exchange_options() {
  ExchangeOptions options;
  if constexpr (settings::DEMO) {
    options.endpoint = base::on_stand_in_port(EXCHANGE_ENDPOINT);
    if (!settings::TEST_CERT.empty())
      options.ca_file = std::filesystem::path(std::string(settings::TEST_CERT));
  }
  return options;
}

// The status number followed by its reason phrase, or the number alone for a code the table lacks.
std::string status_text(long code) {
  static constexpr std::array<std::pair<long, std::string_view>, 62> reasons{{
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  }};
  for (const auto& [value, reason] : reasons) {
    if (value == code) return fmt::format("{} {}", code, reason);
  }
  // Reached for any code missing from the table, e.g. 299 or 0 give just "299" or "0", while 404
  // gave "404 Not Found" above.
  return fmt::format("{}", code);
}

fw::Result<ExchangeResponse> read_exchange_response(std::string_view body) {
  // Rejects duplicate members and trailing text. Its message may quote the body, so it is
  // not passed on: a malformed reply can still hold a token.
  auto json = fw::parse_json_strict(body);
  if (!json) {
    // Only the error kind is read: duplicate members get their own text, and every other parse
    // error gets the generic one.
    const bool duplicate = json.error().kind == fw::ErrorKind::duplicate;
    return fw::error_message(duplicate ? "membre en double" : "JSON invalide");
  }
  if (!json->is_object()) return fw::error_message("objet JSON attendu");
  ExchangeResponse response;
  auto success = json->find("success");
  // A missing or non-boolean success makes the whole reply unreadable, even when a token is
  // present.
  if (success == json->end() || !success->is_boolean())
    return fw::error_message("`success` absent ou non booleen");
  response.success = success->get<bool>();
  // An absent or null customToken leaves custom_token empty; any other type, such as a number,
  // fails the read.
  if (auto token = json->find("customToken"); token != json->end()) {
    if (token->is_string()) {
      response.custom_token = token->get<std::string>();
    } else if (!token->is_null()) {
      return fw::error_message("`customToken` ni texte ni null");
    }
  }
  return response;
}

// A two-member JSON object holding the code and the verifier as strings, written compactly.
std::string exchange_request_body(std::string_view code, std::string_view verifier) {
  return fw::to_compact_json(fw::Json{{"code", std::string(code)}, {"verifier", std::string(verifier)}});
}

std::expected<std::string, std::string> exchange_native_session(std::string_view code,
                                                                std::string_view verifier) {
  // Runs with default_exchange_options, which sets no cancel flag.
  return exchange_native_session(code, verifier, default_exchange_options());
}

std::expected<std::string, std::string> exchange_native_session(std::string_view code,
                                                                std::string_view verifier,
                                                                const ExchangeOptions& options) {
  // A client of its own for each exchange, with the total limit alone: no user agent, no
  // Accept-Encoding, no redirects, no low-speed limit.
  fw::https::Request request;
  request.url = options.endpoint;
  request.post_body = exchange_request_body(code, verifier);
  request.headers = {{"Content-Type", "application/json"}};
  // One value bounds both the connection and the whole request.
  request.connect_timeout = request.total_timeout = options.timeout;
  // The refused case below reports this limit in its message.
  request.max_body = MAX_EXCHANGE_REPLY_BYTES;
  request.ca_file = options.ca_file;
  request.ca_use = fw::https::CaUse::only;
  request.cancel = options.cancel;

  const fw::https::Reply reply = fw::https::perform(request);
  // Cancellation is checked first, so a stopped exchange reports the shutdown whatever else the
  // outcome holds.
  if (!reply.outcome && reply.outcome.error().kind == fw::ErrorKind::cancelled) {
    return std::unexpected(std::string("echange interrompu: fermeture de l'application"));
  }
  // No reply head: nothing was received to judge.
  if (!reply.outcome && reply.status == 0) {
    const auto& failure = reply.outcome.error();
    // unavailable gets a fixed text; any other failure passes on the client's message.
    if (failure.kind == fw::ErrorKind::unavailable) {
      return std::unexpected(std::string("echange impossible: client HTTP indisponible"));
    }
    return std::unexpected(fmt::format("echange impossible: {}", failure.message));
  }
  // Built only once a reply head arrived; e.g. 401 becomes "401 Unauthorized" in each message
  // below.
  const std::string status_line = status_text(reply.status);
  // A refused outcome is reported as the body-size limit, and the client's own message is left
  // out.
  if (!reply.outcome && reply.outcome.error().kind == fw::ErrorKind::refused) {
    return std::unexpected(fmt::format("reponse du serveur illisible ({}): plus de {} octets", status_line,
                                       MAX_EXCHANGE_REPLY_BYTES));
  }
  if (!reply.outcome) {
    return std::unexpected(
        fmt::format("reponse du serveur illisible ({}): {}", status_line, reply.outcome.error().message));
  }
  // The body bytes are viewed as text in place, without a copy.
  const std::string_view text(reinterpret_cast<const char*>(reply.body.data()), reply.body.size());
  auto response = read_exchange_response(text);
  if (!response) {
    return std::unexpected(
        fmt::format("reponse du serveur illisible ({}): {}", status_line, response.error().message));
  }
  // The status is not tested: a readable reply is judged by `success` alone.
  if (!response->success) return std::unexpected(fmt::format("reprise de session refusee ({})", status_line));
  // A successful reply whose token is absent, null or empty still counts as a failure.
  if (!response->custom_token || response->custom_token->empty()) {
    return std::unexpected(std::string("le serveur n'a pas renvoye de jeton"));
  }
  return std::move(*response->custom_token);
}

// Takes the runtime's stop flag, so quitting during the exchange cancels the request and tells the
// page nothing.
void exchange_code_task(fw::AppHandle app, std::string code, std::string verifier) {
  ExchangeOptions options = default_exchange_options();
  options.cancel = app.runtime().stop_flag();
  exchange_code_task(std::move(app), std::move(code), std::move(verifier), options);
}

void spawn_code_exchange(const fw::AppHandle& app, std::string code, std::string verifier) {
  spawn_code_exchange_with(app, std::move(code), std::move(verifier), default_exchange_options());
}

// Any cancel flag in the given options is replaced by the runtime's stop flag.
void spawn_code_exchange_with(const fw::AppHandle& app, std::string code, std::string verifier,
                              ExchangeOptions options) {
  options.cancel = app.runtime().stop_flag();
  // Blocking: up to the exchange's time-out, away from the workers.
  app.runtime().spawn_blocking(
      [app, code = std::move(code), verifier = std::move(verifier), options = std::move(options)]() mutable {
        exchange_code_task(app, std::move(code), std::move(verifier), options);
      });
}

void exchange_code_task(fw::AppHandle app, std::string code, std::string verifier,
                        const ExchangeOptions& options) {
  auto token = exchange_native_session(code, verifier, options);
  // The application is quitting: the task ends with the runtime and tells the page nothing.
  if (options.cancel && options.cancel->load()) {
    fw::log::info(TARGET, "echange du code interrompu: fermeture de l'application");
    return;
  }
  if (!token) {
    // The failure text stays in the log; the page gets the generic one.
    fw::log::warn(TARGET, "echange du code: {}", token.error());
    auth::emit_credential_error(app, RESUME_FAILED_TEXT);
    return;
  }
  fw::log::info(TARGET, "jeton recu, remise a la page");
  deliver_credential(app, *token);
}

// Does nothing unless both the main window and its web view exist; otherwise it focuses the main
// window before handing over the token.
void deliver_credential(const fw::AppHandle& app, const std::string& token) {
  if (!app.get_window("main")) return;
  auto webview = app.get_webview("main");
  if (!webview) return;
  auth::focus_main_window(app);

  // The page is judged by the document the view has committed, and the script goes to that
  // same document in the same step; the script itself dispatches only in a document of the
  // origin judged, should the view have moved on before it runs.
  const std::string detail = fw::to_compact_json(fw::Json{{"customToken", token}, {"provider", "custom"}});
  auto handed =
      webview->eval_in_committed_document([&detail](const weburl::Url& page) -> std::optional<std::string> {
        // Only an in-app page with a document origin gets a script; returning nullopt sends
        // nothing to the view.
        if (navigation::classify_url(page, false) != navigation::UrlClass::InApp) return std::nullopt;
        auto origin = fw::document_origin(page);
        if (!origin) return std::nullopt;
        return base::guarded_event_script(*origin, "kestrion-native:credential", detail);
      });
  // An unreadable view URL is logged on its own and then treated like a wrong page, so the page
  // still gets the generic error.
  if (!handed) fw::log::warn(TARGET, "url de la vue illisible: {}", handed.error().message);
  if (!handed || !handed->decided) {
    fw::log::warn(TARGET, "jeton non remis : la page n'est pas une page Kestrion");
    auth::emit_credential_error(app, RESUME_FAILED_TEXT);
    return;
  }
  // An evaluation that fails after the page was judged is only logged; no error event follows.
  if (!handed->evaluation)
    fw::log::warn(TARGET, "remise du jeton à la page: {}", handed->evaluation.error().message);
}

}  // namespace kestrion::handoff
