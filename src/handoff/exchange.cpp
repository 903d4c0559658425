#include "handoff/exchange.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

#include "auth/deep_link.h"
#include "auth/sign_in.h"
#include "fw/support/json.h"
#include "fw/support/log.h"
#include "navigation/url_class.h"

namespace kestrion::handoff {

namespace {
constexpr std::string_view TARGET = "kestrion_desktop_lib::auth";

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct CurlDeleter {
  void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
}  // namespace

std::string status_text(long code) {
  static const std::pair<long, std::string_view> reasons[] = {
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {204, "No Content"},
      {301, "Moved Permanently"}, {302, "Found"}, {304, "Not Modified"}, {307, "Temporary Redirect"},
      {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {408, "Request Timeout"}, {409, "Conflict"},
      {410, "Gone"}, {413, "Payload Too Large"}, {415, "Unsupported Media Type"},
      {422, "Unprocessable Entity"}, {429, "Too Many Requests"}, {500, "Internal Server Error"},
      {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
      {504, "Gateway Timeout"}};
  for (const auto& [value, reason] : reasons) {
    if (value == code) return fmt::format("{} {}", code, reason);
  }
  return fmt::format("{}", code);
}

std::optional<ExchangeResponse> read_exchange_response(std::string_view body) {
  auto json = fw::parse_json_strict(body);  // rejects duplicate members and trailing text
  if (!json || !json->is_object()) return std::nullopt;
  ExchangeResponse response;
  auto success = json->find("success");
  if (success == json->end() || !success->is_boolean()) return std::nullopt;
  response.success = success->get<bool>();
  if (auto token = json->find("customToken"); token != json->end()) {
    if (token->is_string()) {
      response.custom_token = token->get<std::string>();
    } else if (!token->is_null()) {
      return std::nullopt;
    }
  }
  return response;
}

std::expected<std::string, std::string> exchange_native_session(std::string_view code, std::string_view verifier,
                                                                std::string_view endpoint) {
  const std::string body =
      fw::to_compact_json(fw::Json{{"code", std::string(code)}, {"verifier", std::string(verifier)}});

  // A client of its own for each exchange.
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("echange impossible: client HTTP indisponible"));
  std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  std::string reply;
  char error_buffer[CURL_ERROR_SIZE] = {};
  const std::string url(endpoint);
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(EXCHANGE_TIMEOUT.count() * 1000));
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_buffer);
  if constexpr (settings::DEMO) {
    if (!settings::TEST_CERT.empty()) {
      static const std::string ca(settings::TEST_CERT);
      curl_easy_setopt(curl.get(), CURLOPT_CAINFO, ca.c_str());
    }
  }

  const CURLcode result = curl_easy_perform(curl.get());
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  const std::string description = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result);
  if (result != CURLE_OK && status == 0) {
    return std::unexpected(fmt::format("echange impossible: {}", description));
  }
  const std::string status_line = status_text(status);
  if (result != CURLE_OK) {
    return std::unexpected(fmt::format("reponse du serveur illisible ({}): {}", status_line, description));
  }
  auto response = read_exchange_response(reply);
  if (!response) {
    return std::unexpected(
        fmt::format("reponse du serveur illisible ({}): {}", status_line, "corps JSON inattendu"));
  }
  if (!response->success) return std::unexpected(fmt::format("reprise de session refusee ({})", status_line));
  if (!response->custom_token || response->custom_token->empty()) {
    return std::unexpected(std::string("le serveur n'a pas renvoye de jeton"));
  }
  return std::move(*response->custom_token);
}

void exchange_code_task(fw::AppHandle app, std::string code, std::string verifier) {
  auto token = exchange_native_session(code, verifier);
  if (!token) {
    fw::log::warn(TARGET, "echange du code: {}", token.error());
    auth::emit_credential_error(app, RESUME_FAILED_TEXT);
    return;
  }
  fw::log::info(TARGET, "jeton recu, remise a la page");
  deliver_credential(app, *token);
}

void deliver_credential(const fw::AppHandle& app, const std::string& token) {
  if (!app.get_window("main")) return;
  auto webview = app.get_webview("main");
  if (!webview) return;
  auth::focus_main_window(app);

  bool own_page = false;
  auto current = webview->url();
  if (!current) {
    fw::log::warn(TARGET, "url de la vue illisible: {}", current.error().message);
  } else if (auto parsed = weburl::Url::parse(*current)) {
    own_page = navigation::classify_url(*parsed, false) == navigation::UrlClass::InApp;
  }
  if (!own_page) {
    fw::log::warn(TARGET, "jeton non remis : la page n'est pas une page Kestrion");
    auth::emit_credential_error(app, RESUME_FAILED_TEXT);
    return;
  }
  const std::string detail = fw::to_compact_json(fw::Json{{"customToken", token}, {"provider", "custom"}});
  auto evaluated = webview->eval(fmt::format("window.dispatchEvent(new CustomEvent('{}',{{detail:{}}}));",
                                             "kestrion-native:credential", detail));
  if (!evaluated) fw::log::warn(TARGET, "remise du jeton à la page: {}", evaluated.error().message);
}

}  // namespace kestrion::handoff
