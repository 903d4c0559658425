/*
 * Runs one HTTPS request through libcurl and folds its end into a Reply. perform builds the header
 * list, sets and checks every option, then drives the easy handle on a multi handle so the cancel
 * flag is polled while waiting. The body goes through collect into a BodySink, either buffered or
 * streamed to on_body. Afterwards the sink's flags and libcurl's code are mapped to one outcome
 * kind.
 */
#include "fw/https/client.h"

#include <curl/curl.h>

#include <memory>

namespace fw::https {
namespace {

// How often a transfer in progress looks at its cancel flag.
constexpr int CANCEL_POLL_MS = 50;

struct EasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// A function-local static is initialised once even when threads race, and a failed init stays
// failed for every later call.
bool curl_ready() {
  // curl_global_init is not thread-safe; run it once, whoever asks first.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct BodySink {
  std::vector<std::uint8_t> body;
  std::size_t received = 0;
  std::size_t max_body = 0;
  bool too_large = false;
  const std::function<Status(std::span<const std::uint8_t>)>* on_body = nullptr;
  std::optional<Error> refused;  // what on_body answered when it ended the transfer
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  // received never exceeds max_body, so this subtraction cannot underflow. With a max_body of 0
  // any non-empty chunk is refused.
  if (bytes > sink->max_body - sink->received) {
    sink->too_large = true;
    // Returning fewer bytes than given ends the transfer with a write error; perform then reads
    // too_large or refused to name the real cause.
    return 0;  // makes curl stop with a write error
  }
  // Streamed bytes count toward max_body as well.
  sink->received += bytes;
  try {
    const auto* first = reinterpret_cast<const std::uint8_t*>(data);
    if (sink->on_body != nullptr) {
      auto taken = (*sink->on_body)(std::span(first, bytes));
      if (!taken) {
        sink->refused = std::move(taken.error());
        return 0;
      }
      return bytes;
    }
    sink->body.insert(sink->body.end(), first, first + bytes);
  } catch (...) {
    return 0;
  }
  return bytes;
}

Result<std::unique_ptr<curl_slist, ListDeleter>> header_list(const Request& request) {
  // The request's headers are copied so the identity header can be added without touching the
  // request.
  auto lines = request.headers;
  if (request.encoding == Encoding::identity) lines.emplace_back("Accept-Encoding", "identity");
  std::unique_ptr<curl_slist, ListDeleter> list;
  const auto append = [&list](const std::string& line) {
    // curl_slist_append returns the same head, or null with the old list left intact. release()
    // before reset keeps the head from being freed while it is still in use.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)list.release();
    list.reset(grown);
    return true;
  };
  for (const auto& [name, value] : lines) {
    if (!append(name + ": " + value))
      return error(ErrorKind::unavailable, "libcurl could not take the headers");
  }
  // An empty "Expect:" keeps libcurl from adding "Expect: 100-continue" to larger bodies.
  if (request.post_body && !append("Expect:")) {
    return error(ErrorKind::unavailable, "libcurl could not take the headers");
  }
  return list;
}

bool set_options(CURL* h, const Request& request, curl_slist* headers, BodySink& sink, char* error_buffer) {
  const auto ok = [](CURLcode code) { return code == CURLE_OK; };
  // The chain stops at the first option libcurl refuses. PROTOCOLS_STR "https" makes an http URL
  // fail; NOSIGNAL avoids signals for time-outs in this multi-threaded program; VERIFYHOST 2
  // requires the name to match the certificate.
  bool done = ok(curl_easy_setopt(h, CURLOPT_URL, request.url.c_str())) &&
              ok(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https")) &&
              ok(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L)) &&
              ok(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L)) &&
              ok(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L)) &&
              ok(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                                  static_cast<long>(request.connect_timeout.count()))) &&
              ok(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()))) &&
              ok(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body))) &&
              ok(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers)) &&
              ok(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect)) &&
              ok(curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink)) &&
              ok(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer));
  if (done && request.max_redirects > 0) {
    // Redirect targets are limited to https, as the first URL is.
    done = ok(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L)) &&
           ok(curl_easy_setopt(h, CURLOPT_MAXREDIRS, request.max_redirects)) &&
           ok(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  }
  if (done && request.low_speed_bytes > 0) {
    done = ok(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.low_speed_bytes))) &&
           ok(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count())));
  }
  if (done && request.encoding == Encoding::identity) {
    // No Accept-Encoding of libcurl's own and no decoding of the body.
    done = ok(curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L));
  } else if (done && request.encoding == Encoding::any) {
    // An empty string asks libcurl to offer and decode every encoding it supports.
    done = ok(curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, ""));
  }
  if (done && request.post_body) {
    // libcurl does not copy POSTFIELDS; the request, held by reference through perform, keeps the
    // string alive. The explicit size lets a body with NUL bytes go out whole.
    done = ok(curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.post_body->c_str())) &&
           ok(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                               static_cast<curl_off_t>(request.post_body->size())));
  }
  if (done && !request.user_agent.empty()) {
    done = ok(curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str()));
  }
  if (done && request.ca_file) {
    done = ok(curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file->c_str()));
    if (done && request.ca_use == CaUse::only) {
      // A null CAPATH drops the system directory, leaving only ca_file trusted.
      done = ok(curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr)));
    }
  }
  return done;
}

bool cancelled(const Request& request) {
  return request.cancel && request.cancel->load();
}

// Runs the transfer on a multi handle, so that a wait for the network wakes often enough to
// see the cancel flag. Answers the transfer's code, or nullopt once cancelled.
std::optional<CURLcode> run_transfer(CURL* easy, const Request& request) {
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  // Set-up failures are reported as CURLE_FAILED_INIT rather than as a cancel.
  if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
  std::optional<CURLcode> result;
  for (;;) {
    // The flag is checked before each perform step, so a cancel is seen at most one poll interval
    // (50 ms) after it is set.
    if (cancelled(request)) break;
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      // Stays FAILED_INIT unless a done message for this handle turns up.
      result = CURLE_FAILED_INIT;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
      }
      break;
    }
    // The poll returns early on network activity, or after CANCEL_POLL_MS without it.
    if (curl_multi_poll(multi.get(), nullptr, 0, CANCEL_POLL_MS, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  // The easy handle must leave the multi handle before the multi's deleter runs at return.
  curl_multi_remove_handle(multi.get(), easy);
  return result;
}

}  // namespace

Reply perform(const Request& request) {
  Reply reply;
  if (!curl_ready()) {
    reply.outcome = error(ErrorKind::unavailable, "libcurl could not be initialised");
    return reply;
  }
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) {
    reply.outcome = error(ErrorKind::unavailable, "libcurl could not create a request");
    return reply;
  }
  auto headers = header_list(request);
  if (!headers) {
    reply.outcome = std::unexpected(std::move(headers.error()));
    return reply;
  }
  BodySink sink;
  sink.max_body = request.max_body;
  if (request.on_body) sink.on_body = &request.on_body;
  char error_buffer[CURL_ERROR_SIZE] = {};
  if (!set_options(curl.get(), request, headers->get(), sink, error_buffer)) {
    reply.outcome = error(ErrorKind::unavailable, "libcurl refused the request options for {}", request.url);
    return reply;
  }

  const auto code = run_transfer(curl.get(), request);
  // Read even after a failure or cancel; it stays 0 when no answer head arrived.
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = std::move(sink.body);
  // Order matters: a cancel wins, then on_body's own error, then the size cap; each of these also
  // produces a libcurl error code that would otherwise be reported as io.
  if (!code) {
    reply.outcome = error(ErrorKind::cancelled,
                          "the request to {} was cancelled: the application is quitting", request.url);
  } else if (sink.refused) {
    reply.outcome = std::unexpected(std::move(*sink.refused));
  } else if (sink.too_large || *code == CURLE_FILESIZE_EXCEEDED) {
    reply.outcome =
        error(ErrorKind::refused, "the answer of {} is larger than {} bytes", request.url, request.max_body);
  } else if (*code != CURLE_OK) {
    // The error buffer usually says more than the generic text for the code.
    const char* text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(*code);
    reply.outcome = error(ErrorKind::io, "{}", text);
  }
  return reply;
}

}  // namespace fw::https
