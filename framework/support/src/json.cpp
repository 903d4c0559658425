/*
 * Parses JSON text strictly into either the plain or the order-keeping JSON type through one
 * template. Comments, syntax errors and any object with a repeated key are rejected, and each is
 * reported as a Result error rather than thrown. Values are written back as compact one-line text
 * that keeps non-ASCII characters as they are.
 */
#include "fw/support/json.h"

#include <set>
#include <vector>

namespace fw {

namespace {

// One key set per open object; a repeated key poisons the whole parse.
template <class J>
Result<J> parse_strict(std::string_view text) {
  try {
    std::vector<std::set<std::string>> open_objects;
    std::string duplicate;
    bool has_duplicate = false;
    // Called for each parse event, it keeps one key set per open object, so {"a":1,"b":{"a":2}}
    // passes while {"a":1,"a":2} records "a"; returning true keeps every value in the result.
    auto check = [&](int /*depth*/, typename J::parse_event_t event, J& parsed) {
      switch (event) {
        case J::parse_event_t::object_start:
          open_objects.emplace_back();
          break;
        case J::parse_event_t::object_end:
          if (!open_objects.empty()) open_objects.pop_back();
          break;
        case J::parse_event_t::key:
          if (!open_objects.empty() &&
              !open_objects.back().insert(parsed.template get<std::string>()).second) {
            if (!has_duplicate) duplicate = parsed.template get<std::string>();
            has_duplicate = true;
          }
          break;
        default:
          break;
      }
      return true;
    };
    J value = J::parse(text.begin(), text.end(), check, /*allow_exceptions=*/true,
                       /*ignore_comments=*/false);
    // The duplicate is reported only when the parse otherwise succeeded, because a syntax error
    // later in the text throws first and wins.
    if (has_duplicate)
      return error(ErrorKind::duplicate, "duplicate key {} in JSON object", json_string(duplicate));
    return value;
  } catch (const typename J::exception& e) {
    return error(ErrorKind::invalid_argument, "invalid JSON: {}", e.what());
  } catch (const std::exception& e) {
    return error(ErrorKind::invalid_argument, "cannot parse JSON: {}", e.what());
  }
}

}  // namespace

Result<Json> parse_json_strict(std::string_view text) {
  return parse_strict<Json>(text);
}

Result<OrderedJson> parse_ordered_json_strict(std::string_view text) {
  return parse_strict<OrderedJson>(text);
}

std::string to_compact_json(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

std::string json_string(std::string_view text) {
  return to_compact_json(Json(std::string(text)));
}

}  // namespace fw
