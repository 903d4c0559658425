// The generators refuse malformed inputs with "<file>: <problem>" and resolve well-formed
// ones; the build relies on both.
#include <gtest/gtest.h>

#include "access_model.h"
#include "asset_compile.h"
#include "config_model.h"
#include "fw/support/base64.h"
#include "json_input.h"
#include "minisign_key.h"

namespace kestrion::codegen {
namespace {

// Returns empty text on success, so one EXPECT_EQ can check both that a call failed and that it
// gave the right message.
template <class T>
std::string error_of(const Expected<T>& result) {
  return result ? std::string() : result.error();
}

// A parse failure flags the test and yields an empty Json so the caller can go on.
Json parsed(const std::string& text) {
  auto doc = parse_json(text, "inline.json");
  EXPECT_TRUE(doc.has_value()) << doc.error();
  return doc.value_or(Json{});
}

// Has two commands, but its default set grants only allow-title, which is why set_title stays
// ungranted below.
const char* const kManifest = R"({"component": "core:window", "commands": ["title", "set_title"],
  "default": {"permissions": ["allow-title"]}})";
// Adds one explicit scope-only permission beside the allow- and deny- ones generated per command.
const char* const kOpener = R"({"component": "opener", "commands": ["open_url"],
  "permissions": [{"identifier": "allow-default-urls", "scope": {"allow": [{"url": "https://*"}]}}],
  "default": {"permissions": ["allow-open-url", "allow-default-urls"]}})";
// Has no commands of its own; its default set reaches core:window:default, so core:default
// exercises nested sets.
const char* const kCore =
    R"({"component": "core", "commands": [], "default": {"permissions": ["core:window:default"]}})";

// Names the manifests m<i>.json by position and the capability cap.json, which is how expected
// messages name the failing input; the first parse error ends the run.
Expected<ResolvedAccess> resolve(const std::string& capability, const std::vector<std::string>& manifests) {
  std::vector<ManifestDef> defs;
  for (std::size_t i = 0; i < manifests.size(); ++i) {
    // Position decides the name, so the third manifest reports as m2.json.
    auto def = parse_manifest(parsed(manifests[i]), "m" + std::to_string(i) + ".json");
    if (!def) return fail(def.error());
    defs.push_back(std::move(*def));
  }
  auto cap = parse_capability(parsed(capability), "cap.json");
  if (!cap) return fail(cap.error());
  return resolve_access(std::move(defs), {*cap});
}

TEST(AccessGenerator, ResolvesNestedDefaultSetsIntoEntriesPerContext) {
  // No local key is given, yet a local entry is produced next to the remote pattern entry.
  auto access =
      resolve(R"({"identifier": "default", "windows": ["main"], "remote": {"urls": ["https://*.k.example/*"]},
                            "permissions": ["core:default", "opener:default"]})",
              {kCore, kManifest, kOpener});
  ASSERT_TRUE(access.has_value()) << access.error();
  // Only title and open_url are granted: set_title has a generated permission, but no default set
  // includes it.
  ASSERT_EQ(access->granted.size(), 2u);
  const auto& entries = access->granted.at("plugin:window|title");
  // Entries come local first, then the remote pattern.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].local);
  EXPECT_FALSE(entries[1].local);
  EXPECT_EQ(entries[1].url, "https://*.k.example/*");
  EXPECT_TRUE(access->granted.contains("plugin:opener|open_url"));
  EXPECT_FALSE(access->granted.contains("plugin:window|set_title"));
  EXPECT_TRUE(access->refused.empty());
  ASSERT_TRUE(access->component_scopes.contains("opener"));
  EXPECT_EQ(access->component_scopes.at("opener").allow.size(), 1u);
  EXPECT_EQ(access->manifests.at("core:window").permissions.size(), 4u);  // allow-/deny- per command
}

struct Malformed {
  const char* capability;
  std::vector<std::string> manifests;
  const char* message;
};

TEST(AccessGenerator, RefusesMalformedInputsNamingFileAndProblem) {
  const char* const good_cap =
      R"({"identifier": "default", "windows": ["main"], "permissions": ["core:default"]})";
  // Capability errors come first, with valid manifests; then come manifest errors under good_cap,
  // where the failing manifest's position fixes its m<i>.json name.
  const Malformed cases[] = {
      {R"({"identifier": "default", "windowz": ["main"], "permissions": ["core:default"]})",
       {kCore, kManifest},
       "cap.json: unknown key 'windowz'"},
      {R"({"identifier": "default", "windows": ["main"], "permissions": ["core:nothing"]})",
       {kCore, kManifest},
       "cap.json: permissions[0]: 'core:nothing' is not a permission of component 'core'"},
      {R"({"identifier": "default", "windows": ["main"], "permissions": ["allow-title"]})",
       {kCore, kManifest},
       "cap.json: permissions[0]: 'allow-title' must be written <component>:<identifier>"},
      {R"({"identifier": "default", "windows": ["main"], "permissions": ["nope:default"]})",
       {kCore, kManifest},
       "cap.json: permissions[0]: 'nope:default' names no known component ('nope')"},
      {R"({"identifier": "default", "windows": ["main"], "remote": {"urls": ["https://app.example"]},
           "permissions": ["core:default"]})",
       {kCore, kManifest},
       "cap.json: remote.urls[0]: 'https://app.example' is not a URL pattern"},
      {R"({"identifier": "default", "windows": [], "permissions": ["core:default"]})",
       {kCore, kManifest},
       "cap.json: windows: must not be empty"},
      {R"({"identifier": "default", "windows": ["main"], "local": "yes", "permissions": ["core:default"]})",
       {kCore, kManifest},
       "cap.json: local: expected true or false"},
      {good_cap,
       {kCore,
        R"({"component": "core:window", "commands": ["title"], "default": {"permissions": ["allow-titel"]}})"},
       "m1.json: default.permissions: 'core:window:allow-titel' is not a permission"},
      {good_cap,
       {kCore, R"({"component": "core:window", "commands": ["Title"]})"},
       "m1.json: commands[0]: 'Title' is not a command name"},
      {good_cap,
       {kCore, R"({"component": "core:window", "commands": ["title", "title"]})"},
       "m1.json: commands[1]: 'title' is listed twice"},
      {good_cap,
       {kCore, kManifest, kManifest},
       "m2.json: component 'core:window' is already defined by m1.json"},
      {good_cap,
       {R"({"component": "core", "commands": [], "default": {"permissions": ["core:default"]}})"},
       "m0.json: default.permissions: permission sets form a cycle: core:default -> core:default"},
      {good_cap,
       {kCore, R"({"component": "core:window", "commands": ["title"],
                  "permissions": [{"identifier": "allow-title-scoped", "commands": {"allow": ["title"]},
                                   "scope": {"allow": [1]}}]})"},
       "m1.json: permissions[0]: a permission with commands cannot carry a scope"},
  };
  // Errors are matched by prefix, so the generator may add detail after the message.
  for (const auto& c : cases) {
    auto access = resolve(c.capability, c.manifests);
    // The loop stops at the first case that unexpectedly succeeds, with that case's message
    // printed.
    ASSERT_FALSE(access.has_value()) << c.message;
    EXPECT_TRUE(access.error().starts_with(c.message))
        << "got: " << access.error() << "\nwant: " << c.message;
  }
}

TEST(AccessGenerator, UrlPatternSyntax) {
  EXPECT_TRUE(is_valid_url_pattern("https://app.kestrion.example/*"));
  EXPECT_TRUE(is_valid_url_pattern("https://localhost:47443/*"));
  EXPECT_TRUE(is_valid_url_pattern("https://*.localhost/*"));
  // 70000 is above 65535, the largest port number.
  EXPECT_FALSE(is_valid_url_pattern("https://localhost:70000/*"));
  // A wildcard must be a whole leading label with at least one label after it.
  EXPECT_FALSE(is_valid_url_pattern("https://*/*"));
  EXPECT_FALSE(is_valid_url_pattern("https://a.*.example/*"));
  // A pattern without a scheme is refused.
  EXPECT_FALSE(is_valid_url_pattern("app.example/*"));
}

TEST(JsonInput, DuplicateKeysAndBadJsonAreRefused) {
  // The duplicate sits in a nested object, so the check is not limited to the top level.
  auto dup = parse_json(R"({"a": {"b": 1, "b": 2}})", "dup.json");
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error(), "dup.json: duplicate key \"b\" in JSON object");
  // The same key in sibling objects is fine.
  EXPECT_TRUE(parse_json(R"([{"b": 1}, {"b": 2}])", "ok.json").has_value());
  auto bad = parse_json(R"({"a": )", "bad.json");
  ASSERT_FALSE(bad.has_value());
  // Only the prefix is fixed; the parser's own message follows it.
  EXPECT_TRUE(bad.error().starts_with("bad.json: invalid JSON: ")) << bad.error();
}

TEST(JsonInput, PlaceholdersAreFilledFromTheSettings) {
  // EMPTY is defined but blank, which is refused separately from an unknown name.
  const Defines defines{{"D", "kestrion.example"}, {"EMPTY", ""}};
  EXPECT_EQ(substitute_in("https://*.${D}/*", defines).value_or("?"), "https://*.kestrion.example/*");
  // The filter reverses dot-separated labels, so the two labels of D swap places; a single label
  // is left as it is.
  EXPECT_EQ(substitute_in("${D|reverse-labels}.desktop", defines).value_or("?"), "example.kestrion.desktop");
  EXPECT_EQ(reverse_labels("localhost"), "localhost");
  EXPECT_EQ(error_of(substitute_in("${NOPE}", defines)), "unknown placeholder ${NOPE}");
  EXPECT_EQ(error_of(substitute_in("${EMPTY}", defines)), "placeholder ${EMPTY} has an empty value");
  EXPECT_EQ(error_of(substitute_in("${D|upper}", defines)),
            "unknown placeholder filter 'upper' in ${D|upper}");
  // A missing closing brace is reported as unclosed, and the rest of that message is left free.
  EXPECT_TRUE(error_of(substitute_in("${D", defines)).starts_with("unclosed placeholder"));

  Json doc = parsed(R"({"a": ["x", {"b": "${NOPE}"}]})");
  auto done = substitute_placeholders(doc, defines, "conf.json");
  ASSERT_FALSE(done.has_value());
  // The path a[1].b after the file name locates the bad string inside the document.
  EXPECT_EQ(done.error(), "conf.json: a[1].b: unknown placeholder ${NOPE}");
}

// Builds a minimal valid configuration around the given windows list; extra is pasted after
// security, so it must begin with a comma.
std::string config_with(const std::string& window, const std::string& extra = "") {
  return R"({"productName": "Kestrion", "identifier": "example.kestrion.desktop", "webAssetsDir": "../src",
    "package": {"name": "Kestrion", "version": "1.1.0", "authors": "K <k@k.example>", "description": "D",
                "packageName": "kestrion-desktop"},
    "windows": [)" +
         window + R"(],
    "security": {"csp": {"default-src": ["'self'"], "base-uri": ["'self'"]}, "capabilities": ["default"]})" +
         extra + "}";
}

TEST(ConfigGenerator, KeepsDirectiveOrderAndWritesWindowMembers) {
  auto config = parse_config(parsed(config_with(R"({"label": "main", "create": false, "minWidth": 900,
                                                     "titleBarStyle": "Overlay"})")),
                             "conf.json");
  ASSERT_TRUE(config.has_value()) << config.error();
  // csp keeps directives in the order written, default-src before base-uri, rather than sorted.
  ASSERT_EQ(config->csp.size(), 2u);
  EXPECT_EQ(config->csp[0].first, "default-src");
  EXPECT_EQ(config->csp[1].first, "base-uri");
  const auto source = emit_config_source(*config, "conf.json");
  // The generated source is checked by text search for the assignment each window key becomes.
  EXPECT_NE(source.find("w.create = false;"), std::string::npos);
  EXPECT_NE(source.find("w.min_width = 900;"), std::string::npos);
  EXPECT_NE(source.find("w.title_bar_style = fw::TitleBarStyle::Overlay;"), std::string::npos);
}

TEST(ConfigGenerator, RefusesMalformedConfiguration) {
  const std::string main = R"({"label": "main"})";
  // Each malformed window or component entry is reported under its path inside conf.json.
  const std::pair<std::string, const char*> cases[] = {
      {config_with(R"({"label": "main", "titleBarStyle": "Floating"})"),
       "conf.json: windows[0].titleBarStyle: 'Floating' is not a title-bar style"},
      {config_with(R"({"label": "main", "width": "1280"})"),
       "conf.json: windows[0].width: expected a number"},
      {config_with(R"({"label": "main", "height": -5})"),
       "conf.json: windows[0].height: expected a positive number"},
      {config_with(R"({"label": "main", "shadowy": true})"),
       "conf.json: windows[0].shadowy: unknown window key"},
      {config_with(R"({"title": "x"})"), "conf.json: windows[0].label: missing"},
      {config_with(main + "," + main), "conf.json: windows[1]: the label 'main' is used twice"},
      {config_with(main,
                   R"(, "plugins": {"updater": {"endpoints": ["http://dl.example/u.json"], "pubkey": "x"}})"),
       "conf.json: plugins.updater.endpoints[0]: 'http://dl.example/u.json' is not an https URL"},
      {config_with(
           main,
           R"(, "plugins": {"updater": {"endpoints": ["https://dl.example/u.json"], "pubkey": "abc"}})"),
       "conf.json: plugins.updater.pubkey: the public key must be 152 characters"},
      {config_with(main, R"(, "bundle": {"icons": []})"), "conf.json: bundle: unknown key 'icons'"},
  };
  for (const auto& [text, message] : cases) {
    auto config = parse_config(parsed(text), "conf.json");
    ASSERT_FALSE(config.has_value()) << message;
    EXPECT_TRUE(config.error().starts_with(message)) << "got: " << config.error() << "\nwant: " << message;
  }
  // Written out in full since config_with fixes the version; 01.1.0 has a leading zero, which
  // semantic versioning forbids in a numeric part.
  auto policy = parse_config(parsed(R"({"productName": "K", "identifier": "a.b", "webAssetsDir": "x",
      "package": {"name": "K", "version": "01.1.0", "authors": "a", "description": "d", "packageName": "k"},
      "windows": [{"label": "main"}], "security": {"csp": {}, "capabilities": ["default"]}})"),
                             "conf.json");
  ASSERT_FALSE(policy.has_value());
  EXPECT_EQ(policy.error(), "conf.json: package.version: '01.1.0' is not a semantic version");
}

// Each component's entry is checked against what the component reads: a misspelt key or
// name would otherwise build and leave the component on its defaults.
TEST(ConfigGenerator, RefusesMalformedComponentSettings) {
  const std::string main = R"({"label": "main"})";
  // This is the same key text UpdaterKey below accepts, so the updater entry passes its key check
  // and each case fails for its own reason.
  const std::string key =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTg3RURCQUM1QUY1MDVEClJXUmRVSy9GdXUySER0K0tjU3JKTH"
      "ZXSEY4WlhrN0FoNlFzQ3hqVjNKditpOEtxalMyQ3kzWFpQCg==";
  const std::string updater =
      R"("updater": {"endpoints": ["https://dl.example/u.json"], "pubkey": ")" + key + "\"";
  // The shel case checks only the start of the known-component list.
  const std::pair<std::string, const char*> cases[] = {
      {R"("shell": {"open": "false"})", "conf.json: plugins.shell.open: expected true or false"},
      {R"("shell": {"open": false, "scope": []})", "conf.json: plugins.shell: unknown key 'scope'"},
      {R"("shel": {"open": false})", "conf.json: plugins.shel: unknown component (known: deep-link, log,"},
      {R"("deep-link": {"desktop": {"scheme": ["kestrion"]}})",
       "conf.json: plugins.deep-link.desktop: unknown key 'scheme'"},
      {R"("deep-link": {"desktop": {"schemes": []}})",
       "conf.json: plugins.deep-link.desktop.schemes: must not be empty"},
      {R"("deep-link": {"desktop": {}})", "conf.json: plugins.deep-link.desktop.schemes: missing"},
      {R"("deep-link": {"mobile": {"schemes": ["kestrion"]}})",
       "conf.json: plugins.deep-link: unknown key 'mobile'"},
      {R"("deep-link": {"desktop": {"schemes": "kestrion"}})",
       "conf.json: plugins.deep-link.desktop.schemes: expected a list of strings"},
      {R"("deep-link": {"desktop": {"schemes": ["kestrion://"]}})",
       "conf.json: plugins.deep-link.desktop.schemes[0]: 'kestrion://' is not a URL scheme"},
      {updater + R"(, "endpoint": []})", "conf.json: plugins.updater: unknown key 'endpoint'"},
      {updater + R"(, "windows": {"installMode": "silent"}})",
       "conf.json: plugins.updater.windows.installMode: 'silent' is not an install mode"},
      {updater + R"(, "windows": {"mode": "quiet"}})",
       "conf.json: plugins.updater.windows: unknown key 'mode'"},
      {R"("opener": {"scope": []})", "conf.json: plugins.opener: unknown key 'scope'"},
      {R"("shell": false)", "conf.json: plugins.shell: expected an object"},
  };
  for (const auto& [plugins, message] : cases) {
    // Each case sits in a plugins object inside an otherwise valid configuration.
    auto config = parse_config(parsed(config_with(main, R"(, "plugins": {)" + plugins + "}")), "conf.json");
    ASSERT_FALSE(config.has_value()) << message;
    EXPECT_TRUE(config.error().starts_with(message)) << "got: " << config.error() << "\nwant: " << message;
  }
  // The entries the shell ships with pass.
  auto good = parse_config(
      parsed(config_with(main, R"(, "plugins": {"deep-link": {"desktop": {"schemes": ["kestrion"]}},
      "shell": {"open": false}, )" +
                                   updater + R"(, "windows": {"installMode": "quiet"}}})")),
      "conf.json");
  ASSERT_TRUE(good.has_value()) << good.error();
  // Three entries: deep-link, shell and updater.
  EXPECT_EQ(good->plugins.size(), 3u);
}

TEST(UpdaterKey, DecodesTheMinisignPublicKeyFile) {
  // untrusted comment: minisign public key E87EDBAC5AF505D / RWRdUK/F...
  const std::string good =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTg3RURCQUM1QUY1MDVEClJXUmRVSy9GdXUySER0K0tjU3JKTH"
      "ZXSEY4"
      "WlhrN0FoNlFzQ3hqVjNKditpOEtxalMyQ3kzWFpQCg==";
  auto key = decode_minisign_pubkey(good);
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(key->key_id, 0x0E87EDBAC5AF505DULL);
  EXPECT_EQ(key->key[0], 0xdf);
  EXPECT_EQ(key->key[31], 0x4f);

  // Encoding chosen text lets each case reach 152 characters and fail a later check than the
  // length check.
  auto encode = [](const std::string& text) { return fw::base64_encode(text); };
  const std::string key_line = "RWRdUK/Fuu2HDt+KcSrJLvWHF8ZXk7Ah6QsCxjV3Jv+i8KqjS2Cy3XZP";
  // Each case breaks one thing: length, Base64 alphabet, key-line size, comment wording, key-id
  // syntax, key-id match, key algorithm.
  const std::pair<std::string, const char*> bad[] = {
      {good.substr(0, 148), "the public key must be 152 characters"},
      {std::string(150, 'A') + "!=", "the public key is not valid Base64"},
      // Same length, other content: 113 bytes of text encode to 152 characters.
      {encode("untrusted comment: minisign public key E87EDBAC5AF505D\n" + key_line + " "),
       "the key line is not the Base64 form of 42 bytes"},
      {encode("untrusted comment: minisign secret key E87EDBAC5AF505D\n" + key_line + "\n"),
       "the first line is not a minisign public-key comment"},
      {encode("untrusted comment: minisign public key E87EDBAC5AF505X\n" + key_line + "\n"),
       "the comment line does not end in a hexadecimal key id"},
      {encode("untrusted comment: minisign public key E87EDBAC5AF505E\n" + key_line + "\n"),
       "the key id in the comment differs from the key line's"},
      {encode("untrusted comment: minisign public key E87EDBAC5AF505D\n" + std::string("RX") +
              key_line.substr(2) + "\n"),
       "the key line does not hold an Ed25519 key"},
  };
  for (const auto& [text, message] : bad) {
    // The first case is short on purpose and skips the size check; it is spotted by address, since
    // the loop binds references into bad.
    if (&text != &bad[0].first) {
      ASSERT_EQ(text.size(), 152u) << message;  // past the length check
    }
    auto result = decode_minisign_pubkey(text);
    ASSERT_FALSE(result.has_value()) << message;
    EXPECT_TRUE(result.error().starts_with(message)) << "got: " << result.error() << "\nwant: " << message;
  }
}

TEST(AssetCompiler, HashesTheOneInlineScript) {
  auto script = inline_script_text("<html><script>alert(1)</script></html>", "p.html");
  // The outer result carries errors and the inner optional is empty for a page without a script,
  // so both must hold a value here.
  ASSERT_TRUE(script.has_value() && script->has_value());
  EXPECT_EQ(**script, "alert(1)");
  // Reference value: printf 'alert(1)' | openssl dgst -sha256 -binary | base64
  EXPECT_EQ(csp_sha256_source(**script), "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");

  // A page with no script is not an error, only an empty inner value.
  EXPECT_FALSE(inline_script_text("<p>no script</p>", "p.html")->has_value());
  // Tags are counted regardless of case, so the upper-case pair makes two of each.
  EXPECT_EQ(error_of(inline_script_text("<script>a</script><SCRIPT>b</SCRIPT>", "p.html")),
            "p.html: the page must hold one inline <script> element, found 2 opening and 2 closing tags");
  // Any attribute, here src, is refused.
  EXPECT_TRUE(error_of(inline_script_text("<script src=\"x.js\"></script>", "p.html"))
                  .starts_with("p.html: the <script> tag must carry no attributes"));
  // Every occurrence is replaced, not only the first.
  EXPECT_EQ(replace_all("a __X__ b __X__", {{"__X__", "https://x.example"}}),
            "a https://x.example b https://x.example");
}

}  // namespace
}  // namespace kestrion::codegen
