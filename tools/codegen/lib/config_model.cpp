#include "config_model.h"

#include <charconv>
#include <regex>
#include <set>

#include "component_settings.h"
#include "cpp_writer.h"
#include "fields.h"

namespace kestrion::codegen {

namespace {

bool matches(const std::string& text, const char* pattern) {
  return std::regex_match(text, std::regex(pattern));
}

enum class Kind { String, OptionalString, Bool, Size, OptionalSize, OptionalCoordinate, TitleBarStyle };

struct WindowKey {
  const char* key;
  Kind kind;
  const char* member;
};

// The keys of a window entry that fw::WindowEntry carries; any other key is refused.
constexpr WindowKey kWindowKeys[] = {
    {"label", Kind::String, "label"},
    {"create", Kind::Bool, "create"},
    {"url", Kind::String, "url"},
    {"title", Kind::String, "title"},
    {"width", Kind::Size, "width"},
    {"height", Kind::Size, "height"},
    {"minWidth", Kind::OptionalSize, "min_width"},
    {"minHeight", Kind::OptionalSize, "min_height"},
    {"maxWidth", Kind::OptionalSize, "max_width"},
    {"maxHeight", Kind::OptionalSize, "max_height"},
    {"x", Kind::OptionalCoordinate, "x"},
    {"y", Kind::OptionalCoordinate, "y"},
    {"center", Kind::Bool, "center"},
    {"resizable", Kind::Bool, "resizable"},
    {"maximizable", Kind::Bool, "maximizable"},
    {"minimizable", Kind::Bool, "minimizable"},
    {"closable", Kind::Bool, "closable"},
    {"titleBarStyle", Kind::TitleBarStyle, "title_bar_style"},
    {"hiddenTitle", Kind::Bool, "hidden_title"},
    {"zoomHotkeysEnabled", Kind::Bool, "zoom_hotkeys_enabled"},
    {"dragDropEnabled", Kind::Bool, "drag_drop_enabled"},
    {"focus", Kind::Bool, "focus"},
    {"visible", Kind::Bool, "visible"},
    {"decorations", Kind::Bool, "decorations"},
    {"fullscreen", Kind::Bool, "fullscreen"},
    {"maximized", Kind::Bool, "maximized"},
    {"transparent", Kind::Bool, "transparent"},
    {"alwaysOnTop", Kind::Bool, "always_on_top"},
    {"skipTaskbar", Kind::Bool, "skip_taskbar"},
    {"incognito", Kind::Bool, "incognito"},
    {"javascriptDisabled", Kind::Bool, "javascript_disabled"},
    {"userAgent", Kind::OptionalString, "user_agent"},
};

Expected<std::string> window_value(const WindowKey& key, const Json& value, const Where& at) {
  switch (key.kind) {
    case Kind::String:
    case Kind::OptionalString: {
      if (!value.is_string()) return at.error("expected a string");
      const auto& text = value.get_ref<const std::string&>();
      if (text.empty()) return at.error("must not be empty");
      return key.kind == Kind::String ? cpp_literal(text) : "std::string(" + cpp_literal(text) + ")";
    }
    case Kind::Bool:
      if (!value.is_boolean()) return at.error("expected true or false");
      return std::string(value.get<bool>() ? "true" : "false");
    case Kind::Size:
    case Kind::OptionalSize:
    case Kind::OptionalCoordinate: {
      if (!value.is_number()) return at.error("expected a number");
      const double number = value.get<double>();
      if (key.kind != Kind::OptionalCoordinate && !(number > 0))
        return at.error("expected a positive number");
      char text[32];
      const auto written = std::to_chars(text, text + sizeof text, number);
      return std::string(text, written.ptr);
    }
    case Kind::TitleBarStyle: {
      if (!value.is_string()) return at.error("expected a string");
      const auto& style = value.get_ref<const std::string&>();
      if (style != "Visible" && style != "Transparent" && style != "Overlay") {
        return at.error("'" + style + "' is not a title-bar style (Visible, Transparent, Overlay)");
      }
      return "fw::TitleBarStyle::" + style;
    }
  }
  return at.error("unhandled key");
}

Expected<WindowDef> parse_window(const Json& node, const Where& where) {
  if (!node.is_object()) return where.error("expected an object");
  WindowDef window;
  for (auto item : node.items()) {
    const Where at = where.key(item.key());
    const WindowKey* key = nullptr;
    for (const auto& known : kWindowKeys) {
      if (item.key() == known.key) key = &known;
    }
    if (!key) return at.error("unknown window key");
    auto value = window_value(*key, item.value(), at);
    if (!value) return fail(value.error());
    window.assignments.emplace_back(key->member, std::move(*value));
    if (item.key() == "label") window.label = item.value().get<std::string>();
  }
  if (window.label.empty()) return where.key("label").error("missing");
  return window;
}

Expected<std::vector<std::pair<std::string, std::vector<std::string>>>> parse_csp(const Json& node,
                                                                                  const Where& where) {
  if (!node.is_object()) return where.error("expected an object of directives");
  if (node.empty()) return where.error("the policy has no directive");
  std::vector<std::pair<std::string, std::vector<std::string>>> directives;
  for (auto item : node.items()) {
    const Where at = where.key(item.key());
    if (!matches(item.key(), "[a-z]+(-[a-z]+)*")) return at.error("not a directive name");
    auto sources = get_strings(node, item.key(), where, true, true);
    if (!sources) return fail(sources.error());
    for (std::size_t i = 0; i < sources->size(); ++i) {
      if ((*sources)[i].find_first_of(" \t\r\n;,") != std::string::npos) {
        return at.index(i).error("a source must not hold blanks, ';' or ','");
      }
    }
    directives.emplace_back(item.key(), std::move(*sources));
  }
  return directives;
}

Expected<std::vector<std::pair<std::string, std::string>>> parse_plugins(const Json& node,
                                                                         const Where& where) {
  if (!node.is_object()) return where.error("expected an object of component settings");
  std::vector<std::pair<std::string, std::string>> plugins;
  for (auto item : node.items()) {
    const Where at = where.key(item.key());
    if (!matches(item.key(), "[a-z][a-z0-9-]*")) return at.error("not a component name");
    if (!item.value().is_object()) return at.error("expected an object");
    if (auto ok = check_component_settings(item.key(), item.value(), at); !ok) return fail(ok.error());
    plugins.emplace_back(item.key(), item.value().dump());
  }
  return plugins;
}

Expected<PackageDef> parse_package(const Json& node, const Where& where) {
  if (auto ok = expect_object(node, where, {"name", "version", "authors", "description", "packageName"});
      !ok) {
    return fail(ok.error());
  }
  PackageDef package;
  for (auto [key, target] :
       {std::pair{"name", &package.name}, std::pair{"version", &package.version},
        std::pair{"authors", &package.authors}, std::pair{"description", &package.description},
        std::pair{"packageName", &package.package_name}}) {
    auto value = get_string(node, key, where);
    if (!value) return fail(value.error());
    if (value->empty()) return where.key(key).error("must not be empty");
    *target = std::move(*value);
  }
  const char* semver =
      R"((0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*))"
      R"((-(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)(\.(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*))*)?)"
      R"((\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?)";
  if (!matches(package.version, semver)) {
    return where.key("version").error("'" + package.version + "' is not a semantic version");
  }
  return package;
}

}  // namespace

Expected<ConfigDef> parse_config(const Json& doc, const std::string& file) {
  const Where where(file);
  if (auto ok = expect_object(doc, where,
                              {"productName", "identifier", "webAssetsDir", "package", "windows", "security",
                               "plugins", "bundle"});
      !ok) {
    return fail(ok.error());
  }
  ConfigDef config;
  for (auto [key, target] :
       {std::pair{"productName", &config.product_name}, std::pair{"identifier", &config.identifier},
        std::pair{"webAssetsDir", &config.web_assets_dir}}) {
    auto value = get_string(doc, key, where);
    if (!value) return fail(value.error());
    if (value->empty()) return where.key(key).error("must not be empty");
    *target = std::move(*value);
  }
  if (!matches(config.identifier, R"([a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+)")) {
    return where.key("identifier").error("'" + config.identifier + "' is not a reverse-DNS identifier");
  }

  const Json* package = member(doc, "package");
  if (!package) return where.key("package").error("missing");
  auto package_def = parse_package(*package, where.key("package"));
  if (!package_def) return fail(package_def.error());
  config.package = std::move(*package_def);

  const Json* windows = member(doc, "windows");
  if (!windows || !windows->is_array() || windows->empty()) {
    return where.key("windows").error("expected a list of window entries");
  }
  std::set<std::string> labels;
  for (std::size_t i = 0; i < windows->size(); ++i) {
    auto window = parse_window((*windows)[i], where.key("windows").index(i));
    if (!window) return fail(window.error());
    if (!labels.insert(window->label).second) {
      return where.key("windows").index(i).error("the label '" + window->label + "' is used twice");
    }
    config.windows.push_back(std::move(*window));
  }

  const Json* security = member(doc, "security");
  const Where security_at = where.key("security");
  if (!security) return security_at.error("missing");
  if (auto ok = expect_object(*security, security_at, {"csp", "capabilities"}); !ok) return fail(ok.error());
  const Json* csp = member(*security, "csp");
  if (!csp) return security_at.key("csp").error("missing");
  auto directives = parse_csp(*csp, security_at.key("csp"));
  if (!directives) return fail(directives.error());
  config.csp = std::move(*directives);
  auto capabilities = get_strings(*security, "capabilities", security_at, true, true);
  if (!capabilities) return fail(capabilities.error());
  config.capabilities = std::move(*capabilities);

  if (const Json* plugins = member(doc, "plugins")) {
    auto settings = parse_plugins(*plugins, where.key("plugins"));
    if (!settings) return fail(settings.error());
    config.plugins = std::move(*settings);
  }

  if (const Json* bundle = member(doc, "bundle")) {
    if (auto ok = expect_object(*bundle, where.key("bundle"), {"icon"}); !ok) return fail(ok.error());
    auto icons = get_strings(*bundle, "icon", where.key("bundle"), false, true);
    if (!icons) return fail(icons.error());
    config.bundle_icons = std::move(*icons);
  }
  return config;
}

std::string emit_config_source(const ConfigDef& config, const std::string& inputs_note) {
  StringListPool strings;
  std::string tables;

  tables += "constexpr CspDirective csp_rows[] = {\n";
  for (const auto& [name, sources] : config.csp)
    tables += "    {" + cpp_literal(name) + ", " + strings.refer(sources) + "},\n";
  tables += "};\n";
  if (!config.plugins.empty()) {
    tables += "constexpr PluginSetting plugin_rows[] = {\n";
    for (const auto& [name, json] : config.plugins)
      tables += "    {" + cpp_literal(name) + ", " + cpp_literal(json) + "},\n";
    tables += "};\n";
  }
  const std::string capabilities = strings.refer(config.capabilities);
  const std::string icons = strings.refer(config.bundle_icons);

  std::string out = "// Generated by kestrion_gen_config from " + inputs_note + "; do not edit.\n";
  out += "#include <string>\n\n#include \"config/generated_tables.h\"\n\n";
  out += "namespace kestrion::config::generated {\nnamespace {\n\n" + strings.definitions() + "\n" + tables;
  out += "\n}  // namespace\n\n";
  out += "constinit const std::string_view kProductName = " + cpp_literal(config.product_name) + ";\n";
  out += "constinit const std::string_view kIdentifier = " + cpp_literal(config.identifier) + ";\n";
  out += "constinit const std::string_view kWebAssetsDir = " + cpp_literal(config.web_assets_dir) + ";\n";
  out += "constinit const std::span<const CspDirective> kCspDirectives{csp_rows};\n";
  out += "constinit const Strings kCapabilities{" + (capabilities == "{}" ? std::string() : capabilities) +
         "};\n";
  out += "constinit const std::span<const PluginSetting> kPluginSettings{" +
         std::string(config.plugins.empty() ? "" : "plugin_rows") + "};\n";
  out += "constinit const Strings kBundleIcons{" + (icons == "{}" ? std::string() : icons) + "};\n";
  const auto& p = config.package;
  out += "constinit const PackageSpec kPackage{" + cpp_literal(p.name) + ", " + cpp_literal(p.version) +
         ", " + cpp_literal(p.authors) + ", " + cpp_literal(p.description) + ", " +
         cpp_literal(p.package_name) + "};\n\n";

  out += "std::vector<fw::WindowEntry> window_entries() {\n  std::vector<fw::WindowEntry> entries;\n";
  out += "  entries.reserve(" + std::to_string(config.windows.size()) + ");\n";
  for (const auto& window : config.windows) {
    out += "  {\n    fw::WindowEntry& w = entries.emplace_back();\n";
    for (const auto& [name, value] : window.assignments) out += "    w." + name + " = " + value + ";\n";
    out += "  }\n";
  }
  out += "  return entries;\n}\n\n}  // namespace kestrion::config::generated\n";
  return out;
}

}  // namespace kestrion::codegen
