/*
 * Runs a group's command table and provides the argument readers the commands share.
 * `handle_command` returns false for a name that is not in the table; otherwise it always returns
 * true, after either answering or leaving the answer to a command that took the responder. Hooks
 * for window destruction and document commit are optional, and each is called only when set. The
 * argument readers treat a non-object payload, a missing key and a null value all as absent.
 */
#include "command_group.h"

#include <cmath>
#include <limits>
#include <variant>

#include "fw/app.h"
#include "fw/window.h"

namespace fw::detail {

bool CommandGroup::handle_command(std::string_view command, InvokeCall& call) {
  auto it = commands_.find(command);
  if (it == commands_.end()) return false;
  auto answer = it->second(call);
  // The command may have already answered through the responder. In that case its return value is
  // ignored and no second answer is sent.
  if (call.responder.answered()) return true;  // a command that answers later took it
  if (answer) {
    call.responder.resolve(*answer);
  } else {
    // The rejection text starts with the call's command name, then the command's error message.
    call.responder.reject(call.command + ": " + answer.error().message);
  }
  return true;
}

void CommandGroup::window_event(const Window& window, const WindowEvent& event) {
  // Only the Destroyed variant of `WindowEvent` reaches the hook; other window events are ignored.
  if (std::holds_alternative<window_event::Destroyed>(event) && window_destroyed_) window_destroyed_(window);
}

void CommandGroup::document_committed(const WebView& view) {
  if (document_committed_) document_committed_(view);
}

CommandGroup& CommandGroup::on_document_committed(std::function<void(const WebView&)> hook) {
  document_committed_ = std::move(hook);
  return *this;
}

CommandGroup& CommandGroup::with_page_script(std::string script) {
  scripts_.push_back(std::move(script));
  return *this;
}

CommandGroup& CommandGroup::on_window_destroyed(std::function<void(const Window&)> hook) {
  window_destroyed_ = std::move(hook);
  return *this;
}

const Json* optional_arg(const InvokeCall& call, std::string_view name) {
  // When the payload is not an object, every argument reads as absent.
  if (!call.payload.is_object()) return nullptr;
  auto it = call.payload.find(name);
  if (it == call.payload.end() || it->is_null()) return nullptr;
  return &*it;
}

const Json* option_in(const Json* options, std::string_view key) {
  if (options == nullptr || !options->is_object()) return nullptr;
  auto it = options->find(key);
  return it == options->end() || it->is_null() ? nullptr : &*it;
}

Result<std::string> string_arg(const InvokeCall& call, std::string_view name) {
  const Json* v = optional_arg(call, name);
  if (v == nullptr || !v->is_string()) return error("argument \"{}\" must be a string", name);
  return v->get<std::string>();
}

Result<double> number_arg(const InvokeCall& call, std::string_view name) {
  const Json* v = optional_arg(call, name);
  // Integer JSON values also pass, read as double. NaN and infinity are refused by `isfinite`.
  if (v == nullptr || !v->is_number() || !std::isfinite(v->get<double>()))
    return error("argument \"{}\" must be a finite number", name);
  return v->get<double>();
}

Result<std::uint32_t> id_arg(const InvokeCall& call, std::string_view name) {
  const Json* v = optional_arg(call, name);
  // The accepted range is 0 to 4294967295. For example, -1, 4294967296 and 3.0 (a float, not an
  // integer) are all refused.
  if (v == nullptr || !v->is_number_integer() || v->get<std::int64_t>() < 0 ||
      v->get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max())
    return error("argument \"{}\" must be a non-negative integer", name);
  return static_cast<std::uint32_t>(v->get<std::int64_t>());
}

Result<bool> bool_arg(const InvokeCall& call, std::string_view name) {
  const Json* v = optional_arg(call, name);
  if (v == nullptr || !v->is_boolean()) return error("argument \"{}\" must be true or false", name);
  return v->get<bool>();
}

}  // namespace fw::detail
