// The framework's own command groups ("plugin:window|title", ...): each is a component
// named after its group with a table of commands. A command reads its arguments from the
// call and answers a JSON value or an error, which the group hands to the page; a command
// that answers later moves the call's responder out, and its return value is not used.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fw/component.h"
#include "fw/invoke.h"
#include "fw/support/json.h"
#include "fw/support/result.h"

namespace fw::detail {

using GroupCommand = std::function<Result<Json>(InvokeCall&)>;

class CommandGroup : public Component {
 public:
  CommandGroup(std::string name, std::map<std::string, GroupCommand, std::less<>> commands)
      : name_(std::move(name)), commands_(std::move(commands)) {}
  std::string_view name() const override { return name_; }
  bool handle_command(std::string_view command, InvokeCall& call) override;
  std::vector<std::string> page_scripts() const override { return scripts_; }
  void window_event(const Window& window, const WindowEvent& event) override;
  void document_committed(const WebView& view) override;

  CommandGroup& with_page_script(std::string script);
  // Runs when a window is being destroyed (its web views go right after).
  CommandGroup& on_window_destroyed(std::function<void(const Window&)> hook);
  CommandGroup& on_document_committed(std::function<void(const WebView&)> hook);

 private:
  std::string name_;
  std::map<std::string, GroupCommand, std::less<>> commands_;
  std::vector<std::string> scripts_;
  std::function<void(const Window&)> window_destroyed_;
  std::function<void(const WebView&)> document_committed_;
};

// The answer of commands that have no meaning on this platform.
inline constexpr std::string_view NOT_AVAILABLE = "not available on this platform";

// Arguments: a missing or mistyped one is a clear error naming it.
Result<std::string> string_arg(const InvokeCall& call, std::string_view name);
Result<double> number_arg(const InvokeCall& call, std::string_view name);
Result<std::uint32_t> id_arg(const InvokeCall& call, std::string_view name);
Result<bool> bool_arg(const InvokeCall& call, std::string_view name);
// nullptr when absent (or null).
const Json* optional_arg(const InvokeCall& call, std::string_view name);
// A key of an "options" object (which may be nullptr); nullptr when absent (or null).
const Json* option_in(const Json* options, std::string_view key);

}  // namespace fw::detail
