# Include roots that hold only what a target owns.
#
# Sources include project headers by their path from the repository root
# ("renderer/grid.h"). Naming the repository root as include directory would
# let any target include any header, a test helper from a benchmark say,
# without declaring the dependency. Instead each target gets a directory of
# its own in the build tree that holds a symbolic link per source directory
# it owns:
#   <build>/include/<target>/renderer -> <source>/renderer
# so a header outside those directories is reachable only through a target
# that owns it, by linking that target.
#
# trellisant_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <directory>...)
#   <directory> is relative to the repository root, e.g. renderer or tests/host.
function(trellisant_include_root target scope)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  foreach(directory IN LISTS ARGN)
    set(source ${PROJECT_SOURCE_DIR}/${directory})
    if(NOT IS_DIRECTORY ${source})
      message(FATAL_ERROR "trellisant_include_root(${target}): no directory ${source}")
    endif()
    set(link ${root}/${directory})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${source} ${link} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
