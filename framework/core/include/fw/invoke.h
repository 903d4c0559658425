// Calls from pages through the invoke bridge.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "fw/acl.h"
#include "fw/support/json.h"
#include "fw/webview.h"

namespace fw {

// Settles the page's promise exactly once. Dropping an unanswered responder rejects the
// call, so a page never waits for ever.
class InvokeResponder {
 public:
  using Send = std::function<void(bool ok, std::string json_text)>;
  explicit InvokeResponder(Send send);
  InvokeResponder(InvokeResponder&&) noexcept;
  InvokeResponder& operator=(InvokeResponder&&) noexcept;
  InvokeResponder(const InvokeResponder&) = delete;
  InvokeResponder& operator=(const InvokeResponder&) = delete;
  ~InvokeResponder();

  void resolve(const Json& value);
  void reject(std::string message);
  bool answered() const noexcept { return !send_; }

 private:
  Send send_;
};

struct InvokeCall {
  std::string command;  // full name: "chrome_back", "plugin:opener|open_url"
  WebView webview;      // the calling web view
  Json payload;         // the arguments object
  CallerContext caller;
  InvokeResponder responder;

  AppHandle app() const;
};

// The application's handler for commands that no component owns (bare names).
// Returns false when it does not know the command; the framework then rejects the call.
using InvokeHandler = std::function<bool(InvokeCall&)>;

// Error texts the framework answers with.
std::string command_not_found(std::string_view command);                      // "command {} not found"
std::string missing_state(std::string_view command, std::string_view param);  // names the parameter

}  // namespace fw
