# Product values chosen at build time. Neutral defaults live under the reserved
# .example domain; the demo/test presets point the product at a loopback stand-in.
# Every value is compiled in (build_settings.h); nothing is read at run time.

option(KESTRION_DEMO "Demo/test configuration: the hosted application is the local stand-in" OFF)

set(KESTRION_PRODUCT_DOMAIN "kestrion.example" CACHE STRING "Product domain; its subdomains stay in the window")
set(KESTRION_TARGET_URL "https://app.kestrion.example" CACHE STRING "Hosted application origin (https, no path, no trailing slash)")
set(KESTRION_PRODUCTION_URL "https://app.kestrion.example" CACHE STRING "Origin the start page falls back to when no target was injected")
set(KESTRION_PAYMENT_DOMAIN "pay.example" CACHE STRING "Payment provider domain (kept in the window)")
set(KESTRION_IDP_SIGNIN_HOST "accounts.idp.example" CACHE STRING "Identity provider sign-in host (kept in the window, starts the browser sign-in)")
set(KESTRION_VIDEO_DOMAIN "video.example" CACHE STRING "Video provider domain (kept in the window)")
set(KESTRION_IDP_MAIN_DOMAIN "idp.example" CACHE STRING "Identity provider main domain (connect-src)")
set(KESTRION_IDP_API_DOMAIN "idpapis.example" CACHE STRING "Identity provider API domain (connect-src)")
set(KESTRION_AUTH_HOSTING_DOMAIN "authapp.example" CACHE STRING "Domain under which the identity service hosts its sign-in handlers")
set(KESTRION_WORKERS_DOMAIN "workers.example" CACHE STRING "Serverless workers domain (connect-src)")
set(KESTRION_ERRORS_DOMAIN "errors.example" CACHE STRING "Error-reporting service domain (connect-src)")
set(KESTRION_PRODUCT_ANALYTICS_DOMAIN "product-analytics.example" CACHE STRING "Product-analytics service domain (connect-src)")
set(KESTRION_WEB_ANALYTICS_SCRIPT_DOMAIN "web-analytics.example" CACHE STRING "Web-analytics script domain (script-src)")
set(KESTRION_WEB_ANALYTICS_INSIGHTS_DOMAIN "insights.web-analytics.example" CACHE STRING "Web-analytics insights domain (connect-src)")
set(KESTRION_REALTIME_DB_DOMAIN "realtime-db.example" CACHE STRING "Realtime database domain (connect-src)")
set(KESTRION_FONT_STYLES_HOST "fonts.example" CACHE STRING "Host of the web-font style sheets (style-src)")
set(KESTRION_FONT_FILES_HOST "fontfiles.example" CACHE STRING "Host of the web-font files (font-src)")
set(KESTRION_DOWNLOAD_HOST "downloads.kestrion.example" CACHE STRING "Host of the update manifest /updater.json")
set(KESTRION_EXCHANGE_ENDPOINT "https://api.kestrion.example/exchangeNativeSession" CACHE STRING "Sign-in code exchange endpoint")
set(KESTRION_UPDATER_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTg3RURCQUM1QUY1MDVEClJXUmRVSy9GdXUySER0K0tjU3JKTHZXSEY4WlhrN0FoNlFzQ3hqVjNKditpOEtxalMyQ3kzWFpQCg=="
    CACHE STRING "Base64 of the minisign public-key file that signs updates")
set(KESTRION_AUTHORS "Kestrion <desktop@kestrion.example>" CACHE STRING "Maker and contact address")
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
foreach(domain_var KESTRION_PRODUCT_DOMAIN KESTRION_PAYMENT_DOMAIN KESTRION_IDP_SIGNIN_HOST KESTRION_VIDEO_DOMAIN
                   KESTRION_DOWNLOAD_HOST KESTRION_AUTH_HOSTING_DOMAIN)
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
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
add_library(build_settings INTERFACE)
target_include_directories(build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
