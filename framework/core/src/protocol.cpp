/*
 * Builds responses to custom URI scheme requests and delivers each one at most once. A body either
 * refers to static bytes through a span or owns a string, and body() returns a byte view of
 * whichever one the flag selects. The responder works like the invoke responder. A pending request
 * that is dropped or overwritten is answered with a 500 "no response", and a second respond is
 * logged and dropped.
 */
#include "fw/protocol.h"

#include <utility>

#include "fw/support/log.h"

namespace fw {

UriSchemeResponse UriSchemeResponse::from_static(int status, Headers headers,
                                                 std::span<const std::uint8_t> body) {
  UriSchemeResponse r;
  r.status = status;
  r.headers = std::move(headers);
  // Only the span is stored, so the bytes must outlive the response and every copy of it.
  r.static_body = body;
  r.body_is_static = true;
  return r;
}

UriSchemeResponse UriSchemeResponse::from_owned(int status, Headers headers, std::string body) {
  UriSchemeResponse r;
  r.status = status;
  r.headers = std::move(headers);
  r.owned_body = std::move(body);
  r.body_is_static = false;
  return r;
}

std::span<const std::uint8_t> UriSchemeResponse::body() const noexcept {
  if (body_is_static) return static_body;
  // The view points into owned_body, so it is valid only while this response lives and its string
  // is left unchanged.
  return {reinterpret_cast<const std::uint8_t*>(owned_body.data()), owned_body.size()};
}

namespace {

void send_once(std::function<void(UriSchemeResponse)>& send, UriSchemeResponse response) noexcept {
  auto s = std::exchange(send, nullptr);
  if (!s) return;
  try {
    s(std::move(response));
  } catch (...) {
    log::error("fw", "sending a scheme response failed");
  }
}

UriSchemeResponse unanswered() {
  // This is the answer sent for a request whose responder went away without responding.
  return UriSchemeResponse::from_owned(500, {{"Content-Type", "text/plain"}}, "no response");
}

}  // namespace

UriSchemeResponder::UriSchemeResponder(std::function<void(UriSchemeResponse)> send)
    : send_(std::move(send)) {}

UriSchemeResponder::UriSchemeResponder(UriSchemeResponder&& other) noexcept
    : send_(std::exchange(other.send_, nullptr)) {}

UriSchemeResponder& UriSchemeResponder::operator=(UriSchemeResponder&& other) noexcept {
  if (this != &other) {
    // The request this responder still owes gets the 500 answer before it takes over the other
    // one.
    if (send_) send_once(send_, unanswered());
    send_ = std::exchange(other.send_, nullptr);
  }
  return *this;
}

UriSchemeResponder::~UriSchemeResponder() {
  if (send_) send_once(send_, unanswered());
}

void UriSchemeResponder::respond(UriSchemeResponse response) {
  if (!send_) {
    // A moved-from responder also lands here, since its callback was taken out.
    log::warn("fw", "a scheme request was answered twice; the second answer is dropped");
    return;
  }
  send_once(send_, std::move(response));
}

}  // namespace fw
