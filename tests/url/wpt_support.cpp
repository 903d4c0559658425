#include "wpt_support.h"

#include <fstream>
#include <sstream>

namespace wpt {

std::string data_path(const std::string& file) {
  return std::string(WPT_URL_DIR) + "/" + file;
}

namespace {

std::string readable(const std::string& s) {
  std::string out;
  for (char c : s) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) {
      out.push_back(c);
    } else if (!out.empty() && out.back() != '_') {
      out.push_back('_');
    }
    if (out.size() >= 48) break;
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

std::vector<Listed> load_listed() {
  // Lines: '#' comments, blank lines, or JSON objects {"suite", "key", "reason"}.
  std::vector<Listed> listed;
  std::ifstream in(data_path("expected-failures.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      listed.push_back({"<malformed>", line, ""});
      continue;
    }
    listed.push_back({j.value("suite", ""), j.value("key", ""), j.value("reason", "")});
  }
  return listed;
}

}  // namespace

std::vector<Case> load_cases(const std::string& file, const std::string& prefix) {
  std::vector<Case> cases;
  std::ifstream in(data_path(file));
  std::stringstream text;
  text << in.rdbuf();
  const auto all = nlohmann::json::parse(text.str(), nullptr, false);
  if (!in || all.is_discarded() || !all.is_array()) {
    cases.push_back({prefix + "load_error", nlohmann::json{{"load_error", data_path(file)}}});
    return cases;
  }
  std::size_t index = 0;
  for (const auto& entry : all) {
    if (!entry.is_object()) continue;  // plain strings are comments
    std::string name = prefix + std::to_string(index++);
    if (entry.contains("input") && entry["input"].is_string()) {
      const std::string tail = readable(entry["input"].get<std::string>());
      if (!tail.empty()) name += "_" + tail;
    }
    cases.push_back({std::move(name), entry});
  }
  return cases;
}

const std::vector<Listed>& listed_failures() {
  static const std::vector<Listed> listed = load_listed();
  return listed;
}

std::string expected_failure(const std::string& suite, const std::string& key) {
  for (const auto& l : listed_failures()) {
    if (l.suite == suite && l.key == key) return l.reason.empty() ? "(no reason given)" : l.reason;
  }
  return "";
}

}  // namespace wpt
