// Resolves the capabilities named by the configuration against the permission manifests
// and writes the access table as C++ source.
//   kestrion_gen_access --config kestrion.conf.json --capability F... --manifest F...
//                       [-DNAME=VALUE...] --output access_tables.cpp
#include <algorithm>

#include "access_emit.h"
#include "access_model.h"
#include "cli.h"
#include "cpp_writer.h"
#include "fields.h"

using namespace kestrion::codegen;

namespace {

// Placeholders are substituted before any parsing, so the configuration and every capability and
// manifest file see the same -D settings.
Expected<Json> load_with_settings(const std::string& file, const Defines& defines) {
  auto doc = load_json(file);
  if (!doc) return doc;
  if (auto done = substitute_placeholders(*doc, defines, file); !done) return fail(done.error());
  return doc;
}

// Every file given as `--option`, read with the build's settings and parsed by `parse`.
template <class T>
Expected<std::vector<T>> parse_each(const CommandLine& line, const std::string& option,
                                    Expected<T> (*parse)(const Json&, const std::string&)) {
  std::vector<T> parsed;
  // Files are read in command-line order and the first failure stops the run. An option that is
  // never given yields an empty vector.
  for (const auto& file : line.all(option)) {
    auto doc = load_with_settings(file, line.defines);
    if (!doc) return fail(doc.error());
    auto one = parse(*doc, file);
    if (!one) return fail(one.error());
    parsed.push_back(std::move(*one));
  }
  return parsed;
}

Expected<void> run(const CommandLine& line) {
  // one() returns null both when an option is absent and when it is repeated, so either case gives
  // the usage message.
  const std::string* config_file = line.one("config");
  const std::string* output = line.one("output");
  if (!config_file || !output)
    return fail("usage: --config FILE --capability FILE... --manifest FILE... --output FILE");

  auto config = load_with_settings(*config_file, line.defines);
  if (!config) return fail(config.error());
  const Where security = Where(*config_file).key("security");
  const Json* section = config->is_object() ? member(*config, "security") : nullptr;
  if (!section || !section->is_object()) return security.error("missing");
  // The list is required and must not be empty, and no identifier in it may be an empty string.
  auto enabled = get_strings(*section, "capabilities", security, true, true);
  if (!enabled) return fail(enabled.error());

  auto all = parse_each(line, "capability", parse_capability);
  if (!all) return fail(all.error());
  std::vector<CapabilityDef> chosen;
  // chosen follows the order of the configuration's list. If two capability files share an
  // identifier, the first in --capability order wins. An identifier listed twice is added twice.
  for (std::size_t i = 0; i < enabled->size(); ++i) {
    const auto& id = (*enabled)[i];
    auto found =
        std::find_if(all->begin(), all->end(), [&](const CapabilityDef& c) { return c.identifier == id; });
    if (found == all->end()) {
      // The error points at the configuration entry that named the capability, e.g.
      // "security.capabilities[1]", not at any capability file.
      return security.key("capabilities").index(i).error("no capability file defines '" + id + "'");
    }
    chosen.push_back(*found);
  }

  auto manifests = parse_each(line, "manifest", parse_manifest);
  if (!manifests) return fail(manifests.error());
  // Capabilities may be empty only if the configuration named none, which get_strings already
  // refused. Manifests are checked here instead.
  if (manifests->empty()) return fail("no permission manifest given");
  // The count is taken before the manifests are moved into resolve_access.
  const std::size_t manifest_count = manifests->size();

  auto access = resolve_access(std::move(*manifests), chosen);
  if (!access) return fail(access.error());
  const std::string note = std::to_string(chosen.size()) + " capability file(s) and " +
                           std::to_string(manifest_count) + " permission manifests";
  // The output is written only after every input has parsed and resolved, so a failed run leaves
  // any earlier output untouched.
  return write_file_atomically(*output, emit_access_source(*access, note));
}

}  // namespace

int main(int argc, char** argv) {
  return generator_main("kestrion_gen_access", argc, argv, run);
}
