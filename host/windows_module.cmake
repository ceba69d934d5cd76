# The module as users install it: a 64-bit Windows DLL named ZN_Trellisant.aex
# that exports the two entry points by plain name, carries the property list as
# resource PIPL 16000 (language 1033), and needs no DLL that Windows lacks.
set(trellisant_windows_resources ${PROJECT_SOURCE_DIR}/resources/windows)

target_sources(ZN_Trellisant PRIVATE ${trellisant_windows_resources}/ZN_Trellisant.rc
                                     ${trellisant_windows_resources}/ZN_Trellisant.def)
target_link_libraries(ZN_Trellisant PRIVATE trellisant_resources)
# windres ignores data that comes from an included ".h" file unless the
# preprocessor's line markers are left out; the word list is such a file.
# windres does not track includes, hence the explicit dependencies.
set_source_files_properties(
  ${trellisant_windows_resources}/ZN_Trellisant.rc PROPERTIES
  COMPILE_OPTIONS --preprocessor-arg=-P
  OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/resources/pipl_words.h;${PROJECT_SOURCE_DIR}/resources/identity.h")

set_target_properties(ZN_Trellisant PROPERTIES PREFIX "" SUFFIX ".aex")
target_link_options(ZN_Trellisant PRIVATE
                    # The C++ runtime and winpthreads linked in: imports are
                    # KERNEL32 and msvcrt only.
                    -static-libgcc -static-libstdc++ -static
                    # Same sources, same bytes: no link time in the headers and
                    # the customary base address of a 64-bit DLL.
                    LINKER:--no-insert-timestamp LINKER:--image-base=0x180000000
                    # No symbol table in the installed file.
                    -s)
