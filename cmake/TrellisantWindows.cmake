# How the project's Windows binaries are made, one helper per rule.

# Names an effect module the way hosts look for it: no "lib" prefix and, on
# Windows, the suffix ".aex".
function(trellisant_effect_module_name target)
  set_target_properties(${target} PROPERTIES PREFIX "")
  if(WIN32)
    set_target_properties(${target} PROPERTIES SUFFIX ".aex")
  endif()
endfunction()

# Links the C and C++ runtimes and winpthreads into a Windows binary, so that
# it imports system DLLs only and runs with no DLLs beside it.
function(trellisant_static_runtime target)
  target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -static)
endfunction()

# Adds the module's property list, resource PIPL 16000, to a Windows module.
# windres ignores data that comes from an included ".h" file unless the
# preprocessor's line markers are left out (-P); the word list is such a
# file. windres does not track includes, hence the explicit dependencies.
function(trellisant_add_pipl_resource target)
  set(resources ${PROJECT_SOURCE_DIR}/resources)
  set(script ${resources}/windows/ZN_Trellisant.rc)
  target_sources(${target} PRIVATE ${script})
  target_link_libraries(${target} PRIVATE trellisant_resources)
  set_source_files_properties(${script} TARGET_DIRECTORY ${target} PROPERTIES
    COMPILE_OPTIONS --preprocessor-arg=-P
    OBJECT_DEPENDS "${resources}/pipl_words.h;${resources}/identity.h")
endfunction()
