# Run by `cmake --install`: writes share/applications/kestrion-desktop.desktop with Exec
# naming the installed program (KPKG_TEMPLATE is the entry of packaging/).
set(_prefix "${CMAKE_INSTALL_PREFIX}")
if(_prefix MATCHES "[\"\\\\$`%\n]")
  message(FATAL_ERROR "kestrion-desktop: the installation prefix may not hold \" \\ $ ` % or a line break: ${_prefix}")
endif()
set(_program "${_prefix}/bin/kestrion-desktop")
# Quoted only where the path holds a character that desktop entries reserve: simple
# launchers such as xdg-open's own do not read quotes.
if(_program MATCHES "[ \t'<>~|&;*?#()]")
  set(_program "\"${_program}\"")
endif()
file(READ "${KPKG_TEMPLATE}" _entry)
string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=${_program} %u" _entry "${_entry}")
set(_dir "$ENV{DESTDIR}${_prefix}/share/applications")
message(STATUS "Installing: ${_dir}/kestrion-desktop.desktop")
file(MAKE_DIRECTORY "${_dir}")
file(WRITE "${_dir}/kestrion-desktop.desktop" "${_entry}")
