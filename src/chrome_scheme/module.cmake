# The pages served on the kestrion-chrome scheme, compiled in byte for byte, and the table
# of the paths they are served at (the page table of pages/CMakeLists.txt lists them).
get_property(_kestrion_scheme_pages GLOBAL PROPERTY KESTRION_SCHEME_PAGES)
if(NOT _kestrion_scheme_pages)
  message(FATAL_ERROR "pages/CMakeLists.txt lists no page for the kestrion-chrome scheme")
endif()
set(_kestrion_page_symbols "")
set(_kestrion_page_rows "")
set(_kestrion_page_count 0)
while(_kestrion_scheme_pages)
  list(POP_FRONT _kestrion_scheme_pages _kestrion_served_at _kestrion_page_file)
  set(_kestrion_symbol "scheme_page_${_kestrion_page_count}")
  kestrion_embed(${KESTRION_MODULE_TARGET} ${_kestrion_symbol} "${_kestrion_page_file}")
  string(APPEND _kestrion_page_symbols "extern const std::span<const unsigned char> ${_kestrion_symbol};\n")
  string(APPEND _kestrion_page_rows "    {\"${_kestrion_served_at}\", &embedded::${_kestrion_symbol}},\n")
  math(EXPR _kestrion_page_count "${_kestrion_page_count} + 1")
endwhile()
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/embedded/scheme_pages.cpp" CONTENT
"// Generated from the page table of pages/CMakeLists.txt; do not edit.
#include \"chrome_scheme/scheme_pages.h\"

namespace kestrion::embedded {
${_kestrion_page_symbols}}  // namespace kestrion::embedded

namespace kestrion::chrome_scheme {
namespace {
// Addresses only: constant-initialised, whatever the order of the files' initialisation.
constexpr SchemePage kPages[] = {
${_kestrion_page_rows}};
}  // namespace

std::span<const SchemePage> scheme_pages() noexcept {
  return kPages;
}

}  // namespace kestrion::chrome_scheme
")
target_sources(${KESTRION_MODULE_TARGET} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/embedded/scheme_pages.cpp")
unset(_kestrion_scheme_pages)
unset(_kestrion_page_symbols)
unset(_kestrion_page_rows)
unset(_kestrion_page_count)
unset(_kestrion_served_at)
unset(_kestrion_page_file)
unset(_kestrion_symbol)
