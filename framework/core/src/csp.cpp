/*
 * Merges extra sources into a Content-Security-Policy string. The policy is split on ';' into
 * directives, each a name followed by its space-separated sources. Each addition goes to the first
 * directive whose name matches case-insensitively, or to a new directive at the end. The
 * directives are then joined again with "; ", keeping their original order.
 */
#include <string>
#include <vector>

#include "fw/asset_protocol.h"

namespace fw {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Strips only spaces and tabs, so other whitespace stays part of a directive.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> out;
  while (!s.empty()) {
    const auto at = s.find(' ');
    std::string_view word = s.substr(0, at);
    if (!word.empty()) out.emplace_back(word);
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return out;
}

// Compares ASCII letters case-insensitively, since directive names are matched regardless of case.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string complete_csp(std::string_view policy, const CspSources& additions) {
  std::vector<Directive> directives;
  while (!policy.empty()) {
    const auto at = policy.find(';');
    const std::string_view piece = trim(policy.substr(0, at));
    if (!piece.empty()) {
      auto words = split_words(piece);
      // The piece is trimmed and non-empty, so it starts with a non-blank character and words
      // holds at least the name.
      Directive d{words.front(), {}};
      d.sources.assign(words.begin() + 1, words.end());
      directives.push_back(std::move(d));
    }
    if (at == std::string_view::npos) break;
    policy.remove_prefix(at + 1);
  }
  for (const auto& [name, source] : additions) {
    Directive* target = nullptr;
    for (auto& d : directives) {
      if (same_name(d.name, name)) {
        target = &d;
        break;
      }
    }
    if (target == nullptr) {
      // An addition for a directive the policy lacks creates it, with the spelling of the added
      // name.
      directives.push_back({name, {}});
      target = &directives.back();
    }
    // A lone 'none' would contradict the new source, so it is dropped: "img-src 'none'" plus
    // "data:" gives "img-src data:".
    if (target->sources.size() == 1 && target->sources.front() == "'none'") target->sources.clear();
    // An exact, case-sensitive match counts as a duplicate, so adding the same source twice adds
    // it once.
    if (std::find(target->sources.begin(), target->sources.end(), source) == target->sources.end())
      target->sources.push_back(source);
  }
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

}  // namespace fw
