#include "fw/support/json.h"

#include <set>
#include <vector>

namespace fw {

Result<Json> parse_json_strict(std::string_view text) {
  try {
    // One key set per open object; a repeated key poisons the whole parse.
    std::vector<std::set<std::string>> open_objects;
    std::string duplicate;
    bool has_duplicate = false;
    auto check = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
      switch (event) {
        case Json::parse_event_t::object_start:
          open_objects.emplace_back();
          break;
        case Json::parse_event_t::object_end:
          if (!open_objects.empty()) open_objects.pop_back();
          break;
        case Json::parse_event_t::key:
          if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) {
            if (!has_duplicate) duplicate = parsed.get<std::string>();
            has_duplicate = true;
          }
          break;
        default:
          break;
      }
      return true;
    };
    Json value = Json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/true,
                             /*ignore_comments=*/false);
    if (has_duplicate) return error("duplicate key {} in JSON object", json_string(duplicate));
    return value;
  } catch (const Json::exception& e) {
    return error("invalid JSON: {}", e.what());
  } catch (const std::exception& e) {
    return error("cannot parse JSON: {}", e.what());
  }
}

std::string to_compact_json(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

std::string json_string(std::string_view text) {
  return to_compact_json(Json(std::string(text)));
}

}  // namespace fw
