// Scripts that raise a DOM event in a page; the modules that talk to the hosted page all
// speak through them.
#pragma once

#include <string>
#include <string_view>

namespace kestrion::base {

// window.dispatchEvent(new CustomEvent('<event>',{detail:<detail>})); with the detail
// already written as compact JSON.
std::string custom_event_script(std::string_view event, std::string_view detail_json);

// The same dispatch, run only in a document whose location.origin is `origin`.
std::string guarded_event_script(std::string_view origin, std::string_view event,
                                 std::string_view detail_json);

}  // namespace kestrion::base
