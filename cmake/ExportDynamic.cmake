# gmodule's pkg-config file, which WebKitGTK pulls in, links with --export-dynamic so that
# GtkBuilder can find signal handlers by name in the program. Nothing here does that, and
# the flag put some 3,000 of the program's own symbols in its dynamic table: half a
# megabyte more to map, and a table the loader consults for every symbol of every library.
# Every program built on the GTK backend, the tests included, is linked without it.
function(fw_drop_export_dynamic target)
  get_target_property(options ${target} INTERFACE_LINK_OPTIONS)
  if(options)
    list(REMOVE_ITEM options "-Wl,--export-dynamic")
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_OPTIONS "${options}")
  endif()
endfunction()
