# The code exchange speaks HTTPS through libcurl (OpenSSL).
pkg_check_modules(KESTRION_CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(kestrion_desktop_lib PUBLIC PkgConfig::KESTRION_CURL)
