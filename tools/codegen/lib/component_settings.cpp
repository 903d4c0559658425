/*
 * Validates the settings object of each named framework component. check_component_settings looks
 * the name up in a fixed table that pairs component names with check functions, and runs the
 * matching check. Each check first limits the keys to an allowed list with expect_object, then
 * validates the values. It returns the first failure, placed on the Where path of the offending
 * key or index.
 */
#include "component_settings.h"

#include <regex>
#include <string_view>

#include "minisign_key.h"

namespace kestrion::codegen {

namespace {

// The regex is compiled again on each call, and regex_match must cover the whole text, not a
// substring.
bool matches(const std::string& text, const char* pattern) {
  return std::regex_match(text, std::regex(pattern));
}

// deep-link: {"desktop": {"schemes": [scheme, ...]}}, at least one scheme.
Expected<void> check_deep_link(const Json& settings, const Where& where) {
  if (auto ok = expect_object(settings, where, {"desktop"}); !ok) return fail(ok.error());
  const Json* desktop = member(settings, "desktop");
  if (!desktop) return where.key("desktop").error("missing");
  const Where at = where.key("desktop");
  if (auto ok = expect_object(*desktop, at, {"schemes"}); !ok) return fail(ok.error());
  auto schemes = get_strings(*desktop, "schemes", at, true, true);
  if (!schemes) return fail(schemes.error());
  for (std::size_t i = 0; i < schemes->size(); ++i) {
    // A scheme must start with a lowercase letter: "myapp" passes, while "2app" and "MyApp" fail.
    if (!matches((*schemes)[i], "[a-z][a-z0-9+.-]*")) {
      return at.key("schemes").index(i).error("'" + (*schemes)[i] + "' is not a URL scheme");
    }
  }
  return {};
}

// shell: {"open": bool}.
Expected<void> check_shell(const Json& settings, const Where& where) {
  if (auto ok = expect_object(settings, where, {"open"}); !ok) return fail(ok.error());
  if (auto open = get_bool(settings, "open", where, false); !open) return fail(open.error());
  return {};
}

// updater: {"endpoints": [https URL, ...], "pubkey": minisign key, "windows": {"installMode": ...}}.
Expected<void> check_updater(const Json& settings, const Where& where) {
  if (auto ok = expect_object(settings, where, {"endpoints", "pubkey", "windows"}); !ok)
    return fail(ok.error());
  auto endpoints = get_strings(settings, "endpoints", where, true, true);
  if (!endpoints) return fail(endpoints.error());
  for (std::size_t i = 0; i < endpoints->size(); ++i) {
    if (!matches((*endpoints)[i], R"(https://[a-z0-9.-]+(:[0-9]{1,5})?/[\x21-\x7e]*)")) {
      return where.key("endpoints").index(i).error("'" + (*endpoints)[i] + "' is not an https URL");
    }
  }
  auto pubkey = get_string(settings, "pubkey", where);
  if (!pubkey) return fail(pubkey.error());
  // Only whether the key decodes is checked; the decoded key is discarded and the decoder's
  // message is reported at "pubkey".
  if (auto key = decode_minisign_pubkey(*pubkey); !key) return where.key("pubkey").error(key.error());
  // "windows" is optional, and when present only installMode may appear, itself optional.
  if (const Json* windows = member(settings, "windows")) {
    const Where at = where.key("windows");
    if (auto ok = expect_object(*windows, at, {"installMode"}); !ok) return fail(ok.error());
    auto mode = get_optional_string(*windows, "installMode", at);
    if (!mode) return fail(mode.error());
    if (*mode && **mode != "passive" && **mode != "basicUi" && **mode != "quiet") {
      return at.key("installMode").error("'" + **mode + "' is not an install mode (passive, basicUi, quiet)");
    }
  }
  return {};
}

// The components that read nothing from the configuration.
Expected<void> check_no_settings(const Json& settings, const Where& where) {
  // An empty allowed-key list, for the components that read nothing.
  return expect_object(settings, where, {});
}

struct ComponentSchema {
  std::string_view name;
  Expected<void> (*check)(const Json&, const Where&);
};

constexpr ComponentSchema kComponents[] = {
    {"deep-link", check_deep_link},         {"log", check_no_settings},
    {"opener", check_no_settings},          {"shell", check_shell},
    {"single-instance", check_no_settings}, {"updater", check_updater},
    {"window-state", check_no_settings},
};

}  // namespace

Expected<void> check_component_settings(const std::string& name, const Json& settings, const Where& where) {
  // The first table entry whose name equals `name` decides.
  for (const auto& component : kComponents) {
    if (component.name == name) return component.check(settings, where);
  }
  // For an unknown name, the message lists all table names in table order, joined by ", ".
  std::string known;
  for (const auto& component : kComponents) {
    known += known.empty() ? "" : ", ";
    known += component.name;
  }
  return where.error("unknown component (known: " + known + ")");
}

}  // namespace kestrion::codegen
