# The module as users install it: a 64-bit Windows DLL named ZN_Trellisant.aex
# that exports the two entry points by plain name, carries the property list as
# resource PIPL 16000 (language 1033), and needs no DLL that Windows lacks.
target_sources(ZN_Trellisant PRIVATE ${PROJECT_SOURCE_DIR}/resources/windows/ZN_Trellisant.def)
trellisant_add_pipl_resource(ZN_Trellisant)
# The C++ runtime and winpthreads linked in: imports are KERNEL32 and msvcrt only.
trellisant_static_runtime(ZN_Trellisant)
target_link_options(ZN_Trellisant PRIVATE
                    # Same sources, same bytes: no link time in the headers and
                    # the customary base address of a 64-bit DLL.
                    LINKER:--no-insert-timestamp LINKER:--image-base=0x180000000
                    # No symbol table in the installed file.
                    -s)
