/*
 * Parses accelerator strings such as "CmdOrCtrl+Shift+S" into modifier flags and a key name. The
 * text is split on '+'. Every token except the last must name a known modifier, compared
 * case-insensitively, and the last must not name one. A trailing "++" or a lone "+" makes the key
 * the plus key, and then every token must be a modifier. CmdOrCtrl sets ctrl, Cmd sets super,
 * single letters are upper-cased, and Plus and Minus are normalised.
 */
#include "fw/menu.h"

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace fw {
namespace {

// Casts to unsigned char because std::tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Sets the modifier the token names; false when it names none.
bool apply_modifier(std::string_view token, Accelerator& acc) {
  if (iequals(token, "CmdOrCtrl") || iequals(token, "CommandOrControl") || iequals(token, "Ctrl") ||
      iequals(token, "Control")) {
    acc.ctrl = true;
  } else if (iequals(token, "Shift")) {
    acc.shift = true;
  } else if (iequals(token, "Alt") || iequals(token, "Option")) {
    acc.alt = true;
  } else if (iequals(token, "Super") || iequals(token, "Cmd") || iequals(token, "Command") ||
             iequals(token, "Meta")) {
    acc.super = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool parse_accelerator(const std::string& text, Accelerator& out) {
  std::vector<std::string_view> tokens;
  std::string_view rest = text;
  // A trailing "++" names the plus key itself.
  bool plus_key = false;
  // "Ctrl++" leaves rest as "Ctrl", so tokens is ["Ctrl"], ctrl is set and the key becomes "Plus".
  if (rest.size() >= 2 && rest.ends_with("++")) {
    plus_key = true;
    rest.remove_suffix(2);
  } else if (rest == "+") {
    plus_key = true;
    rest = {};
  }
  while (!rest.empty()) {
    const auto at = rest.find('+');
    tokens.push_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
    if (rest.empty()) return false;  // "Ctrl+" has no key
  }
  Accelerator acc;
  std::string key;
  if (plus_key) key = "Plus";
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    // Doubled separators in the middle give an empty token: "Ctrl++S" splits into "Ctrl", "", "S"
    // and is rejected.
    if (token.empty()) return false;
    const bool last = i + 1 == tokens.size();
    if (!last || plus_key) {
      if (!apply_modifier(token, acc)) return false;
      continue;
    }
    // "Ctrl+Shift" ends in a modifier, so it has no key and fails.
    if (apply_modifier(token, acc)) return false;  // modifiers without a key
    key = std::string(token);
  }
  // Empty text produces no tokens and no key, so it fails here.
  if (key.empty()) return false;
  // "ctrl+s" gives the key "S"; longer names such as "F5" keep their case.
  if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) {
    key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  } else if (iequals(key, "Plus")) {
    key = "Plus";
  } else if (iequals(key, "Minus")) {
    key = "-";
  }
  acc.key = std::move(key);
  // out is written only on success, so it is left unchanged whenever the parse fails.
  out = std::move(acc);
  return true;
}

}  // namespace fw
