/*
 * Builds the script text that dispatches a CustomEvent, optionally limited to one origin.
 */
#include "base/event_script.h"

#include "fw/support/json.h"

namespace kestrion::base {

// The event name is inserted between single quotes as given, and the detail goes in as raw script
// text.
std::string custom_event_script(std::string_view event, std::string_view detail_json) {
  std::string script = "window.dispatchEvent(new CustomEvent('";
  script += event;
  script += "',{detail:";
  script += detail_json;
  script += "}));";
  return script;
}

std::string guarded_event_script(std::string_view origin, std::string_view event,
                                 std::string_view detail_json) {
  // The origin is written as a JSON string literal, so the page compares it as a string.
  return "if(location.origin===" + fw::json_string(origin) + "){" + custom_event_script(event, detail_json) +
         "}";
}

}  // namespace kestrion::base
