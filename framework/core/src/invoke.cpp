/*
 * Wraps the reply callback of a command call so that it fires at most once. send_once takes the
 * callback out before calling it and logs any exception the callback throws. A responder that is
 * destroyed or overwritten while still holding a callback rejects with a fixed "did not answer"
 * message, so an unanswered call still gets a reply. Also builds the error texts for an unknown
 * command and for missing managed state.
 */
#include "fw/invoke.h"

#include <utility>

#include "fw/app.h"
#include "fw/support/log.h"

namespace fw {
namespace {

void send_once(InvokeResponder::Send& send, bool ok, std::string text) noexcept {
  // The callback is taken out before it runs, so a callback that throws or re-enters cannot be
  // called a second time.
  auto s = std::exchange(send, nullptr);
  if (!s) return;
  try {
    s(ok, std::move(text));
  } catch (...) {
    log::error("fw", "sending an invoke reply failed");
  }
}

constexpr std::string_view UNANSWERED = "the command did not answer";

}  // namespace

InvokeResponder::InvokeResponder(Send send) : send_(std::move(send)) {}

InvokeResponder::InvokeResponder(InvokeResponder&& other) noexcept
    : send_(std::exchange(other.send_, nullptr)) {}

InvokeResponder& InvokeResponder::operator=(InvokeResponder&& other) noexcept {
  if (this != &other) {
    // The call this responder still owes is rejected before it takes over the other one.
    if (send_) send_once(send_, false, std::string(UNANSWERED));
    send_ = std::exchange(other.send_, nullptr);
  }
  return *this;
}

InvokeResponder::~InvokeResponder() {
  if (send_) send_once(send_, false, std::string(UNANSWERED));
}

void InvokeResponder::resolve(const Json& value) {
  // Already answered or moved from: the call is silently ignored.
  if (!send_) return;
  std::string text;
  try {
    text = to_compact_json(value);
  } catch (...) {
    // A value that cannot be serialised becomes a rejection instead of an exception for the
    // command.
    send_once(send_, false, "the command's answer is not serialisable");
    return;
  }
  send_once(send_, true, std::move(text));
}

void InvokeResponder::reject(std::string message) {
  if (!send_) return;
  send_once(send_, false, std::move(message));
}

AppHandle InvokeCall::app() const {
  return webview.app();
}

std::string command_not_found(std::string_view command) {
  std::string text = "command ";
  text += command;
  text += " not found";
  return text;
}

std::string missing_state(std::string_view command, std::string_view param) {
  std::string text = "command ";
  text += command;
  text += ": no managed state for parameter ";
  text += param;
  return text;
}

}  // namespace fw
