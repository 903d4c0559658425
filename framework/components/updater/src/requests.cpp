/*
 * Builds the updater's HTTPS GET requests from RequestSettings and performs them through the
 * framework's client. get_request copies headers, user agent, time-outs, CA file and cancel flag
 * from the settings, and fetch turns transport I/O failures into messages that name the URL.
 */
#include "requests.h"

#include <utility>

namespace fw::updater::detail {

https::Request get_request(const RequestSettings& settings, std::string url, std::string_view accept) {
  https::Request request;
  request.url = std::move(url);
  request.headers = settings.headers;
  // The Accept header is added after the settings' own headers.
  request.headers.emplace_back("Accept", std::string(accept));
  request.user_agent = settings.user_agent;
  request.encoding = https::Encoding::any;
  request.max_redirects = 5;
  // One value serves as both the connect and the total time-out.
  request.connect_timeout = request.total_timeout = settings.timeout;
  request.low_speed_bytes = settings.low_speed_bytes;
  request.low_speed_time = settings.low_speed_time;
  request.ca_file = settings.extra_ca_file;
  request.ca_use = https::CaUse::extra;
  request.cancel = settings.cancel;
  return request;
}

Result<https::Reply> fetch(const https::Request& request) {
  auto reply = https::perform(request);
  // A reply with any HTTP status counts as success; only a failed outcome is an error.
  if (reply.outcome) return reply;
  auto failure = std::move(reply.outcome.error());
  // The client's own texts for these say what happened already, or come from the caller.
  if (failure.kind == ErrorKind::io) {
    return error(ErrorKind::io, "the request to {} failed: {}", request.url, failure.message);
  }
  // Errors of other kinds keep their original kind and message.
  return std::unexpected(std::move(failure));
}

}  // namespace fw::updater::detail
