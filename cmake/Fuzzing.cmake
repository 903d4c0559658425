# The fuzzing build (clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer):
# every library the fuzz targets link is compiled with coverage instrumentation for the
# fuzzer; the targets themselves are in fuzz/.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KESTRION_BUILD_FUZZ needs clang (libFuzzer); configure with the fuzz preset")
endif()

# libstdc++ 12 hides std::expected from clang 14; fuzz/compat/expected fills in.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-std=c++2b")
check_cxx_source_compiles("#include <expected>\nint main() { std::expected<int, int> e = 1; return *e - 1; }"
                          KESTRION_HAVE_STD_EXPECTED)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT KESTRION_HAVE_STD_EXPECTED)
  include_directories(BEFORE SYSTEM "${CMAKE_CURRENT_LIST_DIR}/../fuzz/compat")
endif()

# With KESTRION_SANITIZE (the sanitized unit-test build, which builds the fuzz targets too)
# the sanitizers are already on: only the fuzzer's coverage is added.
if(KESTRION_SANITIZE)
  add_compile_options(-fsanitize=fuzzer-no-link)
else()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
