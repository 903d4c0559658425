// Writes the product mark as raw RGBA (size × size) to standard output; make-icons.sh turns
// it into the bundle's PNG, ICO and ICNS files. Same drawing as the window icon.
#include <cstdio>
#include <cstdlib>

#include "config/icon_design.h"

int main(int argc, char** argv) {
  const long size = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "usage: render_icon SIZE (16..1024)\n");
    return 2;
  }
  const auto pixels = kestrion::config::render_layers_icon(static_cast<std::uint32_t>(size));
  return std::fwrite(pixels.data(), 1, pixels.size(), stdout) == pixels.size() ? 0 : 1;
}
