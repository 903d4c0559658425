# Product values chosen at build time. Neutral defaults live under the reserved
# .example domain; the demo/test presets point the product at a loopback stand-in.
# Every value is compiled in (build_settings.h); nothing is read at run time.

option(KESTRION_DEMO "Demo/test configuration: the hosted application is the local stand-in" OFF)

# kestrion_product_setting(<NAME> <default> <meaning> [HOST] [CXX]): the cache variable
# KESTRION_<NAME>, one of KESTRION_PRODUCT_SETTINGS (which the code generators receive, see
# src/config/module.cmake). HOST: checked below as a lower-case host name. CXX: also the
# constant kestrion::settings::<NAME> of build_settings.h, for the program's C++ code that
# reads it; the others are constants of the tests' build_settings_for_tests.h only.
set(KESTRION_PRODUCT_SETTINGS)
set(_kestrion_settings_hosts)
set(_kestrion_settings_constants)
set(_kestrion_settings_test_constants)
function(kestrion_product_setting name default meaning)
  set(KESTRION_${name} "${default}" CACHE STRING "${meaning}")
  set(KESTRION_PRODUCT_SETTINGS ${KESTRION_PRODUCT_SETTINGS} KESTRION_${name} PARENT_SCOPE)
  if("HOST" IN_LIST ARGN)
    set(_kestrion_settings_hosts ${_kestrion_settings_hosts} KESTRION_${name} PARENT_SCOPE)
  endif()
  if("CXX" IN_LIST ARGN)
    set(_kestrion_settings_constants ${_kestrion_settings_constants} ${name} PARENT_SCOPE)
  else()
    set(_kestrion_settings_test_constants ${_kestrion_settings_test_constants} ${name} PARENT_SCOPE)
  endif()
endfunction()

kestrion_product_setting(PRODUCT_DOMAIN "kestrion.example" "Product domain; its subdomains stay in the window" HOST CXX)
kestrion_product_setting(TARGET_URL "https://app.kestrion.example" "Hosted application origin (https, no path, no trailing slash)" CXX)
kestrion_product_setting(PRODUCTION_URL "https://app.kestrion.example" "Origin the start page falls back to when no target was injected" CXX)
kestrion_product_setting(PAYMENT_DOMAIN "pay.example" "Payment provider domain (kept in the window)" HOST CXX)
kestrion_product_setting(IDP_SIGNIN_HOST "accounts.idp.example" "Identity provider sign-in host (kept in the window, starts the browser sign-in)" HOST CXX)
kestrion_product_setting(VIDEO_DOMAIN "video.example" "Video provider domain (kept in the window)" HOST CXX)
kestrion_product_setting(IDP_MAIN_DOMAIN "idp.example" "Identity provider main domain (connect-src)" CXX)
kestrion_product_setting(IDP_API_DOMAIN "idpapis.example" "Identity provider API domain (connect-src)")
kestrion_product_setting(AUTH_HOSTING_DOMAIN "authapp.example" "Domain under which the identity service hosts its sign-in handlers" HOST CXX)
kestrion_product_setting(WORKERS_DOMAIN "workers.example" "Serverless workers domain (connect-src)")
kestrion_product_setting(ERRORS_DOMAIN "errors.example" "Error-reporting service domain (connect-src)")
kestrion_product_setting(PRODUCT_ANALYTICS_DOMAIN "product-analytics.example" "Product-analytics service domain (connect-src)")
kestrion_product_setting(WEB_ANALYTICS_SCRIPT_DOMAIN "web-analytics.example" "Web-analytics script domain (script-src)")
kestrion_product_setting(WEB_ANALYTICS_INSIGHTS_DOMAIN "insights.web-analytics.example" "Web-analytics insights domain (connect-src)")
kestrion_product_setting(REALTIME_DB_DOMAIN "realtime-db.example" "Realtime database domain (connect-src)")
kestrion_product_setting(FONT_STYLES_HOST "fonts.example" "Host of the web-font style sheets (style-src)")
kestrion_product_setting(FONT_FILES_HOST "fontfiles.example" "Host of the web-font files (font-src)")
kestrion_product_setting(DOWNLOAD_HOST "downloads.kestrion.example" "Host of the update manifest /updater.json" HOST)
kestrion_product_setting(EXCHANGE_ENDPOINT "https://api.kestrion.example/exchangeNativeSession" "Sign-in code exchange endpoint" CXX)
kestrion_product_setting(UPDATER_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTg3RURCQUM1QUY1MDVEClJXUmRVSy9GdXUySER0K0tjU3JKTHZXSEY4WlhrN0FoNlFzQ3hqVjNKditpOEtxalMyQ3kzWFpQCg=="
    "Base64 of the minisign public-key file that signs updates" CXX)
kestrion_product_setting(AUTHORS "Kestrion <desktop@kestrion.example>" "Maker and contact address")
set(KESTRION_TEST_CERT "" CACHE FILEPATH "Demo/test only: PEM certificate of the loopback stand-in to trust for localhost")
set(KESTRION_UPDATER_TEST_KEY_DIR "" CACHE PATH
    "Demo/test only: directory of a minisign key pair (made when missing) whose public key replaces KESTRION_UPDATER_PUBKEY")

set(KESTRION_DEMO_NEXT_VERSION "" CACHE STRING
    "Demo/test only: also build the program as this later version (kestrion-desktop-next), to test updates between installed releases")
if(KESTRION_DEMO_NEXT_VERSION)
  if(NOT KESTRION_DEMO OR CMAKE_BUILD_TYPE STREQUAL "Release")
    message(FATAL_ERROR "KESTRION_DEMO_NEXT_VERSION is for demo/test builds only (KESTRION_DEMO=ON, not Release)")
  endif()
  if(NOT KESTRION_DEMO_NEXT_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)$")
    message(FATAL_ERROR "KESTRION_DEMO_NEXT_VERSION must be a version MAJOR.MINOR.PATCH: '${KESTRION_DEMO_NEXT_VERSION}'")
  endif()
endif()

# Demo/test builds trust a key made for the build tree, so that tests can sign updates.
if(KESTRION_UPDATER_TEST_KEY_DIR)
  if(NOT KESTRION_DEMO OR CMAKE_BUILD_TYPE STREQUAL "Release")
    message(FATAL_ERROR "KESTRION_UPDATER_TEST_KEY_DIR is for demo/test builds only (KESTRION_DEMO=ON, not Release)")
  endif()
  execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../tests/e2e/standin/make_updater_key.sh"
                          "${KESTRION_UPDATER_TEST_KEY_DIR}"
                  RESULT_VARIABLE _test_key_rc ERROR_VARIABLE _test_key_error)
  if(NOT _test_key_rc EQUAL 0)
    message(FATAL_ERROR "Cannot make the updater test key in ${KESTRION_UPDATER_TEST_KEY_DIR}: ${_test_key_error}")
  endif()
  execute_process(COMMAND base64 -w0 "${KESTRION_UPDATER_TEST_KEY_DIR}/updater.pub"
                  OUTPUT_VARIABLE _test_pubkey RESULT_VARIABLE _test_key_rc)
  if(NOT _test_key_rc EQUAL 0)
    message(FATAL_ERROR "Cannot read ${KESTRION_UPDATER_TEST_KEY_DIR}/updater.pub")
  endif()
  # A normal variable: it hides the cache entry for the rest of the configuration.
  set(KESTRION_UPDATER_PUBKEY "${_test_pubkey}")
endif()

# --- checks: a malformed setting fails the configuration, never a half-built program
if(NOT KESTRION_TARGET_URL MATCHES "^https://[^/?#]+$")
  message(FATAL_ERROR "KESTRION_TARGET_URL must be an https origin without path or trailing slash: '${KESTRION_TARGET_URL}'")
endif()
if(NOT KESTRION_EXCHANGE_ENDPOINT MATCHES "^https://[^/?#]+/exchangeNativeSession$")
  message(FATAL_ERROR "KESTRION_EXCHANGE_ENDPOINT must be https://HOST/exchangeNativeSession: '${KESTRION_EXCHANGE_ENDPOINT}'")
endif()
foreach(domain_var IN LISTS _kestrion_settings_hosts)
  if(NOT ${domain_var} MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
    message(FATAL_ERROR "${domain_var} must be a lower-case host name without trailing dot: '${${domain_var}}'")
  endif()
endforeach()

# The updater key (KESTRION_UPDATER_PUBKEY) is read by the configuration's generator with the
# updater's own reader (fw_minisign_key): a malformed key stops the build there. Here only its
# characters are checked, since it is written into generated C++ text.
if(NOT KESTRION_UPDATER_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "KESTRION_UPDATER_PUBKEY must be Base64 (the minisign public-key file)")
endif()

# Only the demo/test configuration may trust the stand-in's certificate.
if(KESTRION_TEST_CERT AND NOT KESTRION_DEMO)
  message(FATAL_ERROR "KESTRION_TEST_CERT may only be set together with KESTRION_DEMO=ON")
endif()
if(KESTRION_TEST_CERT AND CMAKE_BUILD_TYPE STREQUAL "Release")
  message(FATAL_ERROR "A Release build must not trust a test certificate (KESTRION_TEST_CERT is set)")
endif()

if(KESTRION_DEMO)
  set(KESTRION_DEMO_CPP 1)
else()
  set(KESTRION_DEMO_CPP 0)
endif()
function(kestrion_settings_constants out)
  set(text "")
  foreach(name IN LISTS ARGN)
    string(APPEND text "inline constexpr std::string_view ${name} = \"${KESTRION_${name}}\";\n")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
kestrion_settings_constants(KESTRION_SETTINGS_CONSTANTS ${_kestrion_settings_constants})
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
add_library(build_settings INTERFACE)
target_include_directories(build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)

# The tests' expectations name the other product settings too (the policy's hosts).
kestrion_settings_constants(_kestrion_test_constants ${_kestrion_settings_test_constants})
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated-tests/build_settings_for_tests.h" CONTENT
"// Generated by cmake/BuildSettings.cmake: the product settings that only the tests read.
#pragma once
#include \"build_settings.h\"

namespace kestrion::settings {
${_kestrion_test_constants}}  // namespace kestrion::settings
")
add_library(build_settings_for_tests INTERFACE)
target_include_directories(build_settings_for_tests INTERFACE ${CMAKE_BINARY_DIR}/generated-tests)
target_link_libraries(build_settings_for_tests INTERFACE build_settings)
