/*
 * Reads typed values out of parsed JSON objects for the generators and turns every absence or
 * wrong type into a message located by a Where path such as "windows[2].label". expect_object
 * checks a node's shape and keys first. The getters then look members up through member and keep
 * apart missing, optional and defaulted values.
 */
#include "fields.h"

#include <algorithm>

namespace kestrion::codegen {

Expected<void> expect_object(const Json& node, const Where& where,
                             std::initializer_list<std::string_view> allowed) {
  if (!node.is_object()) return where.error("expected an object");
  // Keys are checked in file order, and the first one outside `allowed` is the one reported.
  for (auto item : node.items()) {
    if (std::find(allowed.begin(), allowed.end(), item.key()) == allowed.end()) {
      return where.error("unknown key '" + item.key() + "'");
    }
  }
  return {};
}

const Json* member(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  // A null pointer means the key is absent, which lets the getters tell "missing" from "present
  // but wrong".
  return found == object.end() ? nullptr : &*found;
}

Expected<std::string> get_string(const Json& object, std::string_view key, const Where& where) {
  const Json* value = member(object, key);
  if (!value) return where.key(key).error("missing");
  if (!value->is_string()) return where.key(key).error("expected a string");
  return value->get<std::string>();
}

Expected<std::optional<std::string>> get_optional_string(const Json& object, std::string_view key,
                                                         const Where& where) {
  // Only an absent key gives an empty optional; a present non-string value still fails through
  // get_string.
  if (!member(object, key)) return std::optional<std::string>{};
  auto value = get_string(object, key, where);
  if (!value) return fail(value.error());
  return std::optional<std::string>(std::move(*value));
}

Expected<bool> get_bool(const Json& object, std::string_view key, const Where& where, bool fallback) {
  const Json* value = member(object, key);
  // The fallback applies only when the key is absent. A JSON null counts as present and fails the
  // boolean check.
  if (!value) return fallback;
  if (!value->is_boolean()) return where.key(key).error("expected true or false");
  return value->get<bool>();
}

Expected<std::vector<std::string>> get_strings(const Json& object, std::string_view key, const Where& where,
                                               bool required, bool non_empty) {
  const Json* value = member(object, key);
  const Where at = where.key(key);
  if (!value) {
    if (required) return at.error("missing");
    return std::vector<std::string>{};
  }
  if (!value->is_array()) return at.error("expected a list of strings");
  // With non_empty, an empty list fails at the key itself and an empty element fails at its index,
  // for example "file: icons[1]: must not be empty".
  if (non_empty && value->empty()) return at.error("must not be empty");
  std::vector<std::string> out;
  for (std::size_t i = 0; i < value->size(); ++i) {
    const Json& item = (*value)[i];
    if (!item.is_string()) return at.index(i).error("expected a string");
    if (non_empty && item.get_ref<const std::string&>().empty())
      return at.index(i).error("must not be empty");
    // Elements keep the order of the file.
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace kestrion::codegen
