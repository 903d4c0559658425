# kestrion_add_present_subdirs(<dir>...): add each subdirectory that has a CMakeLists.txt.
function(kestrion_add_present_subdirs)
  foreach(d IN LISTS ARGN)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt")
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()
