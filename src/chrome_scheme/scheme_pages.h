// The pages of the kestrion-chrome scheme, by the path they are served at. The table is
// written at configure time from the page table of pages/CMakeLists.txt: a new page is one
// row there.
#pragma once

#include <span>
#include <string_view>

namespace kestrion::chrome_scheme {

struct SchemePage {
  std::string_view path;                        // e.g. "/mise-a-jour"; "/" is the title-bar page
  const std::span<const unsigned char>* bytes;  // the compiled-in file
};

std::span<const SchemePage> scheme_pages() noexcept;

}  // namespace kestrion::chrome_scheme
