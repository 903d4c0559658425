// Writes the application configuration (kestrion.conf.json, build settings written in)
// as C++ source.
//   kestrion_gen_config --config kestrion.conf.json [-DNAME=VALUE...] --output config_tables.cpp

#include "cli.h"
#include "config_model.h"
#include "cpp_writer.h"

using namespace kestrion::codegen;

namespace {

Expected<void> run(const CommandLine& line) {
  const std::string* file = line.one("config");
  const std::string* output = line.one("output");
  if (!file || !output) return fail("usage: --config FILE [-DNAME=VALUE...] --output FILE");
  auto doc = load_json(*file);
  if (!doc) return fail(doc.error());
  if (auto done = substitute_placeholders(*doc, line.defines, *file); !done) return done;
  auto config = parse_config(*doc, *file);
  if (!config) return fail(config.error());
  return write_file_atomically(*output, emit_config_source(*config, "kestrion.conf.json"));
}

}  // namespace

int main(int argc, char** argv) {
  return generator_main("kestrion_gen_config", argc, argv, run);
}
