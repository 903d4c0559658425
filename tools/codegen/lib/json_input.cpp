/*
 * Reads the generators' input files, parses them as strictly checked ordered JSON and expands ${…}
 * placeholders from the build settings. load_json chains read_file and parse_json.
 * substitute_placeholders then walks the document recursively and rewrites only string values
 * through substitute_in, so object keys are never substituted. Errors carry the file name and the
 * JSON path of the string that failed.
 */
#include "json_input.h"

#include <utility>
#include <vector>

#include "fw/support/atomic_file.h"
#include "fw/support/json.h"

namespace kestrion::codegen {

Expected<std::string> read_file(const std::string& file) {
  auto text = fw::read_file(file);
  if (!text) return fail(file + ": cannot be read: " + text.error().message);
  return std::move(*text);
}

Expected<Json> parse_json(std::string_view text, const std::string& file) {
  auto doc = fw::parse_ordered_json_strict(text);
  if (!doc) return fail(file + ": " + doc.error().message);
  return std::move(*doc);
}

Expected<Json> load_json(const std::string& file) {
  auto text = read_file(file);
  if (!text) return fail(text.error());
  return parse_json(*text, file);
}

// Labels are taken from the right end. For "a.b.c", the first pass takes "c" and leaves "a.b", the
// next takes "b", then "a", giving "c.b.a". An empty label is kept, so "a..b" gives "b..a".
std::string reverse_labels(std::string_view domain) {
  std::string out;
  while (!domain.empty()) {
    const auto dot = domain.rfind('.');
    const auto label = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (!out.empty()) out += '.';
    out += label;
    domain = dot == std::string_view::npos ? std::string_view{} : domain.substr(0, dot);
  }
  return out;
}

Expected<std::string> substitute_in(std::string_view text, const Defines& defines) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const auto open = text.find("${", pos);
    if (open == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    // The first '}' closes the placeholder, so placeholders do not nest. A "${" inside one becomes
    // part of its name.
    const auto close = text.find('}', open + 2);
    if (close == std::string_view::npos) return fail("unclosed placeholder in '" + std::string(text) + "'");
    const auto inner = text.substr(open + 2, close - open - 2);
    const auto bar = inner.find('|');
    const auto name = inner.substr(0, bar);
    // The name runs to the first '|' and the filter is everything after it, so
    // "${D|reverse-labels}" looks up D.
    const auto filter = bar == std::string_view::npos ? std::string_view{} : inner.substr(bar + 1);
    const auto found = defines.find(name);
    if (found == defines.end()) return fail("unknown placeholder ${" + std::string(inner) + "}");
    // A setting given as -DNAME= exists but is refused here, so an empty value never reaches the
    // output.
    if (found->second.empty()) return fail("placeholder ${" + std::string(name) + "} has an empty value");
    // "${NAME|}" has a bar but an empty filter, so it is not a plain substitution. It falls
    // through to the unknown-filter error.
    if (filter.empty() && bar == std::string_view::npos) {
      out += found->second;
    } else if (filter == "reverse-labels") {
      out += reverse_labels(found->second);
    } else {
      return fail("unknown placeholder filter '" + std::string(filter) + "' in ${" + std::string(inner) +
                  "}");
    }
    // Scanning resumes after the '}' in the input text. A value that itself holds "${" is
    // therefore copied literally and never expanded again.
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

namespace {

Expected<void> substitute_walk(Json& node, const Defines& defines, const std::string& file,
                               const std::string& path) {
  if (node.is_string()) {
    auto replaced = substitute_in(node.get_ref<const std::string&>(), defines);
    // A string at the top level of the document gets only the file as its prefix. Deeper strings
    // also get their path, such as "windows[0].title".
    if (!replaced) return fail(file + ": " + (path.empty() ? "" : path + ": ") + replaced.error());
    node = std::move(*replaced);
  } else if (node.is_object()) {
    for (auto item : node.items()) {
      const std::string key = item.key();
      auto done = substitute_walk(item.value(), defines, file, path.empty() ? key : path + "." + key);
      if (!done) return done;
    }
  } else if (node.is_array()) {
    for (std::size_t i = 0; i < node.size(); ++i) {
      auto done = substitute_walk(node[i], defines, file, path + "[" + std::to_string(i) + "]");
      if (!done) return done;
    }
  }
  return {};
}

}  // namespace

Expected<void> substitute_placeholders(Json& doc, const Defines& defines, const std::string& file) {
  return substitute_walk(doc, defines, file, "");
}

}  // namespace kestrion::codegen
