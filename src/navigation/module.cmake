# The navigation script, with the product's hosts written in at build time. The platform
# placeholder stays: setup replaces it when it builds the content web view.
get_property(_kestrion_nav_js GLOBAL PROPERTY KESTRION_PAGE_NAVIGATION)
if(NOT _kestrion_nav_js)
  set(_kestrion_nav_js "${PROJECT_SOURCE_DIR}/pages/navigation.js")
endif()
set(_kestrion_nav_out "${CMAKE_CURRENT_BINARY_DIR}/pages/navigation.js")
add_custom_command(
  OUTPUT "${_kestrion_nav_out}"
  COMMAND ${CMAKE_COMMAND}
          -DINPUT=${_kestrion_nav_js} -DOUTPUT=${_kestrion_nav_out}
          "-DPLACEHOLDERS=__KESTRION_PRODUCT_DOMAIN__|__KESTRION_AUTH_HOSTING_DOMAIN__|__KESTRION_IDP_SIGNIN_HOST__|__FW_ASSET_SCHEME__|__FW_SHELL_HOST__"
          -DVALUE0=${KESTRION_PRODUCT_DOMAIN} -DVALUE1=${KESTRION_AUTH_HOSTING_DOMAIN}
          -DVALUE2=${KESTRION_IDP_SIGNIN_HOST} -DVALUE3=app -DVALUE4=app.localhost
          -P "${PROJECT_SOURCE_DIR}/cmake/ReplacePlaceholders.cmake"
  DEPENDS "${_kestrion_nav_js}" "${PROJECT_SOURCE_DIR}/cmake/ReplacePlaceholders.cmake"
  COMMENT "Writing the product's hosts into navigation.js"
  VERBATIM)
kestrion_embed(${KESTRION_MODULE_TARGET} navigation_js "${_kestrion_nav_out}")
