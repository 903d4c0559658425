# The application configuration is compiled in: the generators of tools/codegen turn
# kestrion.conf.json, the capability files, the permission manifests and the start page
# into C++ source before the library is compiled. A malformed input stops the build with
# "<file>: <problem>".
set(_kcfg_out "${CMAKE_CURRENT_BINARY_DIR}/config/generated")
file(MAKE_DIRECTORY "${_kcfg_out}")
set(_kcfg_conf "${PROJECT_SOURCE_DIR}/kestrion.conf.json")
file(GLOB _kcfg_capabilities CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/capabilities/*.json")
file(GLOB _kcfg_manifests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/framework/permissions/*.json")
get_property(_kcfg_page GLOBAL PROPERTY KESTRION_PAGE_INDEX)
if(NOT _kcfg_page)
  set(_kcfg_page "${PROJECT_SOURCE_DIR}/pages/index.html")
endif()
# build_settings.h is rewritten only when a setting changes: depending on it reruns the
# generators exactly then.
set(_kcfg_settings_header "${CMAKE_BINARY_DIR}/generated/build_settings.h")

set(_kcfg_defines)
foreach(_kcfg_var IN LISTS KESTRION_PRODUCT_SETTINGS)  # cmake/BuildSettings.cmake
  list(APPEND _kcfg_defines "-D${_kcfg_var}=${${_kcfg_var}}")
endforeach()
set_property(GLOBAL PROPERTY KESTRION_CONFIG_DEFINES "${_kcfg_defines}")  # for the generator tests

set(_kcfg_manifest_args)
foreach(_kcfg_file IN LISTS _kcfg_manifests)
  list(APPEND _kcfg_manifest_args --manifest "${_kcfg_file}")
endforeach()
set(_kcfg_capability_args)
foreach(_kcfg_file IN LISTS _kcfg_capabilities)
  list(APPEND _kcfg_capability_args --capability "${_kcfg_file}")
endforeach()

add_custom_command(
  OUTPUT "${_kcfg_out}/config_tables.cpp"
  COMMAND kestrion_gen_config --config "${_kcfg_conf}" ${_kcfg_defines} --output "${_kcfg_out}/config_tables.cpp"
  DEPENDS kestrion_gen_config "${_kcfg_conf}" "${_kcfg_settings_header}"
  COMMENT "Compiling in the application configuration"
  VERBATIM)

add_custom_command(
  OUTPUT "${_kcfg_out}/access_tables.cpp"
  COMMAND kestrion_gen_access --config "${_kcfg_conf}" ${_kcfg_capability_args} ${_kcfg_manifest_args}
          ${_kcfg_defines} --output "${_kcfg_out}/access_tables.cpp"
  DEPENDS kestrion_gen_access "${_kcfg_conf}" ${_kcfg_capabilities} ${_kcfg_manifests} "${_kcfg_settings_header}"
  COMMENT "Resolving the capabilities into the access table"
  VERBATIM)

add_custom_command(
  OUTPUT "${_kcfg_out}/asset_tables.cpp"
  COMMAND kestrion_gen_assets --page "/index.html=${_kcfg_page}"
          --replace "__KESTRION_PRODUCTION_URL__=${KESTRION_PRODUCTION_URL}"
          --output "${_kcfg_out}/asset_tables.cpp"
  DEPENDS kestrion_gen_assets "${_kcfg_page}" "${_kcfg_settings_header}"
  COMMENT "Compiling the start page into the asset table"
  VERBATIM)

target_sources(${KESTRION_MODULE_TARGET} PRIVATE
  "${_kcfg_out}/config_tables.cpp" "${_kcfg_out}/access_tables.cpp" "${_kcfg_out}/asset_tables.cpp")
