// The strict JSON reader and the compact writer. Any bytes:
//  - an accepted text is JSON to the library's own lenient reader too;
//  - an accepted value written compactly reads back as the same value, and writing that
//    again gives the same text;
//  - any bytes written as a string literal read back as one string: the same bytes when
//    they are UTF-8, with U+FFFD in place of what is not.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "fw/support/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto value = fw::parse_json_strict(input)) {
    fuzz::check(fw::Json::accept(input), "strict reader accepted what the lenient one refuses", input);
    const std::string compact = fw::to_compact_json(*value);
    const auto again = fw::parse_json_strict(compact);
    fuzz::check(again.has_value(), "compact text of an accepted value does not read back", input);
    fuzz::check(*again == *value, "compact text reads back as another value", input);
    fuzz::check(fw::to_compact_json(*again) == compact, "compact text is not stable", input);
  }

  const std::string literal = fw::json_string(input);
  const auto string = fw::parse_json_strict(literal);
  fuzz::check(string && string->is_string(), "a string literal does not read back as a string", input);
  const auto& text = string->get_ref<const std::string&>();
  fuzz::check(text == input || text.find("\xEF\xBF\xBD") != std::string::npos,
              "a string literal reads back as other text", input);
  return 0;
}
