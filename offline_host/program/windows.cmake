# The program built for Windows (trellisant.exe), which runs on a bare Windows
# install (and under Wine) with no DLLs beside it. Its image files are TIFF
# (image_files/), and it checks the module's property list on loading.

# The package's include directory is /usr/include, whose C library headers
# would shadow mingw's: hand the compiler a directory with the CLI11 headers only.
get_target_property(trellisant_cli11_includes CLI11::CLI11 INTERFACE_INCLUDE_DIRECTORIES)
find_path(trellisant_cli11_root CLI/CLI.hpp PATHS ${trellisant_cli11_includes} NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(trellisant_cli11_staged ${CMAKE_BINARY_DIR}/cli11/include)
file(COPY ${trellisant_cli11_root}/CLI DESTINATION ${trellisant_cli11_staged})
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${trellisant_cli11_staged})

# A crash ends the process with a fixed code instead of a debugger prompt.
target_sources(trellisant PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/windows_crash_exit.cpp)
trellisant_static_runtime(trellisant)
target_link_options(trellisant PRIVATE LINKER:--no-insert-timestamp)
# wmain: the command line in UTF-16, whatever the ANSI code page.
target_link_options(trellisant PRIVATE -municode)
# Without DWARF debug sections (most of its size; Windows debuggers do not
# read them), so the program the Wine tests run is the one shipped.
target_link_options(trellisant PRIVATE LINKER:--strip-debug)
