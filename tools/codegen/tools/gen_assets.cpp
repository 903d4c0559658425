// Compiles the local pages into the asset table's C++ source.
//   kestrion_gen_assets --page /index.html=pages/index.html... [--replace NAME=VALUE...]
//                       --output assets.cpp

#include "asset_compile.h"
#include "cli.h"
#include "cpp_writer.h"

using namespace kestrion::codegen;

namespace {

Expected<void> run(const CommandLine& line) {
  const std::string* output = line.one("output");
  const auto pages = line.all("page");
  // At least one --page is required; --replace is optional.
  if (!output || pages.empty())
    return fail("usage: --page KEY=FILE... [--replace NAME=VALUE...] --output FILE");
  Replacements replacements;
  for (const auto& item : line.all("replace")) {
    const auto eq = item.find('=');
    // The split is at the first '=', so the value may hold '=' and may be empty, but the name may
    // not be empty. Replacements keep their command-line order.
    if (eq == std::string::npos || eq == 0)
      return fail("bad replacement '" + item + "' (expected NAME=VALUE)");
    replacements.emplace_back(item.substr(0, eq), item.substr(eq + 1));
  }
  std::vector<CompiledAsset> assets;
  for (const auto& page : pages) {
    const auto eq = page.find('=');
    // For "/index.html=pages/index.html" the key is "/index.html". A key cannot contain '=', but
    // the file path after it can.
    if (eq == std::string::npos || eq == 0) return fail("bad page '" + page + "' (expected KEY=FILE)");
    auto asset = compile_page(page.substr(0, eq), page.substr(eq + 1), replacements);
    if (!asset) return fail(asset.error());
    assets.push_back(std::move(*asset));
  }
  // The output is written only once every page has compiled.
  return write_file_atomically(*output, emit_assets_source(assets));
}

}  // namespace

// generator_main parses the arguments, calls run, and turns any failure or exception into a
// message on stderr with status 1.
int main(int argc, char** argv) {
  return generator_main("kestrion_gen_assets", argc, argv, run);
}
