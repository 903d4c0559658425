# The code exchange speaks HTTPS through libcurl (OpenSSL).
pkg_check_modules(KESTRION_CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(${KESTRION_MODULE_TARGET} PUBLIC PkgConfig::KESTRION_CURL)
