/*
 * Runs one HTTPS GET with libcurl. It builds the header list, sets the options (https only for the
 * request and each redirect, peer and host checks, timeouts, body limit and encoding), and then
 * performs the transfer synchronously. The write callback collect either appends each piece to
 * BodySink::body or hands it to on_body, and it ends the transfer by answering 0 when the limit
 * would be passed or on_body fails. check_cancel ends the transfer when the cancel flag is true.
 * The causes recorded by the callbacks are checked before libcurl's code.
 */
#include "http_get.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace fw::updater::detail {
namespace {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

bool curl_ready() {
  // curl_global_init is not thread-safe; run it once, whoever asks first.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  // A failed initialisation is kept as well, so every later request fails at once without another
  // try.
  return ready;
}

// Shared between http_get and collect through CURLOPT_WRITEDATA; it lives on http_get's stack for
// the duration of the transfer.
struct BodySink {
  std::vector<std::uint8_t> body;
  std::size_t received = 0;
  std::size_t max_body = 0;
  bool too_large = false;
  // Points at the request's on_body, which outlives the transfer; null means the body is collected
  // in `body`.
  const std::function<Status(std::span<const std::uint8_t>)>* on_body = nullptr;
  std::optional<Error> refused;  // what on_body answered when it ended the transfer
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  // Written as a subtraction so it cannot overflow, because received never exceeds max_body.
  // Example: max_body 100, received 90, a piece of 16: 16 > 10, so the transfer stops.
  if (bytes > sink->max_body - sink->received) {
    sink->too_large = true;
    return 0;  // makes curl stop with a write error
  }
  sink->received += bytes;
  try {
    if (sink->on_body != nullptr) {
      // The piece is handed over without being stored; an error from on_body is kept in refused so
      // that it becomes the request's error.
      auto taken = (*sink->on_body)(std::span(reinterpret_cast<const std::uint8_t*>(data), bytes));
      if (!taken) {
        sink->refused = std::move(taken.error());
        return 0;
      }
      return bytes;
    }
    sink->body.insert(sink->body.end(), reinterpret_cast<const std::uint8_t*>(data),
                      reinterpret_cast<const std::uint8_t*>(data) + bytes);
  } catch (...) {
    // No exception may cross into libcurl. Answering 0 ends the transfer with a write error, which
    // is reported below as a failed request.
    return 0;
  }
  return bytes;
}

// Called by libcurl about once a second, and more often while data flows.
int check_cancel(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Any nonzero answer makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which is reported as
  // cancelled.
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace

Result<HttpAnswer> http_get(const HttpGet& request) {
  if (!curl_ready()) return error(ErrorKind::unavailable, "libcurl could not be initialised");
  std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
  if (!curl) return error(ErrorKind::unavailable, "libcurl could not create a request");
  CURL* h = curl.get();

  std::unique_ptr<curl_slist, CurlListDeleter> headers;
  // The headers are copied, so the identity header is added without changing the request.
  auto header_lines = request.headers;
  if (request.identity_encoding) header_lines.emplace_back("Accept-Encoding", "identity");
  for (const auto& [name, value] : header_lines) {
    const std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    // On failure the list built so far is still owned by headers and is freed on return.
    if (grown == nullptr) return error("libcurl could not take the request headers");
    (void)headers.release();
    // The list is released first because appending to a non-empty list returns the same head, and
    // resetting to that pointer would free the list that was just grown.
    headers.reset(grown);
  }

  BodySink sink;
  sink.max_body = request.max_body;
  if (request.on_body) sink.on_body = &request.on_body;
  char curl_error[CURL_ERROR_SIZE] = {};
  const auto& ca_file = request.extra_ca_file;

  // The chain stops at the first option libcurl refuses. NOSIGNAL keeps libcurl from using signals
  // for its timeouts. LOW_SPEED_LIMIT of 1 byte a second over stall_timeout fails a transfer
  // during which nothing arrives. MAXFILESIZE_LARGE lets libcurl refuse a body whose announced
  // size is larger than max_body before any of it is received.
  bool options_ok =
      curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count())) ==
          CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(request.total_timeout.count())) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count())) ==
          CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body)) == CURLE_OK &&
      // Identity: no Accept-Encoding of libcurl's own and no decoding of the body.
      (request.identity_encoding ? curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L) == CURLE_OK
                                 : curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK) &&
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curl_error) == CURLE_OK;
  // With an empty user agent, CURLOPT_USERAGENT is not set.
  if (options_ok && !request.user_agent.empty()) {
    options_ok = curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str()) == CURLE_OK;
  }
  if (options_ok && ca_file) {
    options_ok = curl_easy_setopt(h, CURLOPT_CAINFO, ca_file->c_str()) == CURLE_OK;
  }
  // NOPROGRESS 0 is what makes libcurl call the progress function; without a flag no callback is
  // installed.
  if (options_ok && request.cancel) {
    options_ok = curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &check_cancel) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_XFERINFODATA, request.cancel.get()) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  }
  if (!options_ok) return error("libcurl refused the request options for {}", request.url);

  const CURLcode code = curl_easy_perform(h);
  // The callbacks' own causes come first, because on the transfer's side they show up only as a
  // generic write error.
  if (sink.refused) return std::unexpected(std::move(*sink.refused));
  // too_large comes from collect; CURLE_FILESIZE_EXCEEDED comes from libcurl refusing a size that
  // the server announced.
  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return error("the answer of {} is larger than {} bytes", request.url, request.max_body);
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    return error(ErrorKind::cancelled, "the request to {} was cancelled: the application is quitting",
                 request.url);
  }
  if (code != CURLE_OK) {
    const char* text = curl_error[0] != '\0' ? curl_error : curl_easy_strerror(code);
    return error(ErrorKind::io, "the request to {} failed: {}", request.url, text);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Any HTTP status, for example 404, is an answer for the caller to judge. The body is empty when
  // on_body took the data.
  return HttpAnswer{status, std::move(sink.body)};
}

}  // namespace fw::updater::detail
