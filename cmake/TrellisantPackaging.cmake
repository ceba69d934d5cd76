# The documents every installation carries, and the Debian package made from
# the install rules (scripts/package-deb.sh runs CPack on the default build).
# The targets install themselves in their own directories; the files of any
# other part (editor descriptions, for instance) only need install rules of
# their own to be installed and packaged as well.

# Debian's copyright file: the licence with a header naming the package, its
# text indented by one space and blank lines written " .", as the format wants.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE trellisant_license_text)
string(STRIP "${trellisant_license_text}" trellisant_license_text)
string(REPLACE "\n" "\n " trellisant_license_text " ${trellisant_license_text}")
string(REGEX REPLACE "\n \n" "\n .\n" trellisant_license_text "${trellisant_license_text}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/package/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ZN Trellisant

Files: *
Copyright: 2026 The ZN Trellisant developers
License: BSD-3-Clause

License: BSD-3-Clause
@trellisant_license_text@
" @ONLY)
set(TRELLISANT_PACKAGE_MAINTAINER "The ZN Trellisant developers <maintainers@users.noreply.c-seed-fee8360d.example>"
    CACHE STRING "Maintainer of the Debian package: name <e-mail>")

# The package's changelog (a native package's: changelog.gz, compressed as
# Debian wants, without a time stamp).
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/package/changelog CONTENT
"trellisant (@PROJECT_VERSION@) unstable; urgency=medium

  * The trellisant offline renderer, the effect module, the frei0r filter and
    the OpenFX plug-in.

 -- @TRELLISANT_PACKAGE_MAINTAINER@  Thu, 31 Dec 2026 12:00:00 +0000
" @ONLY)
execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/package/changelog COMMAND_ERROR_IS_FATAL ANY)
# OpenFX hosts on Linux look for bundles in /usr/OFX/Plugins and nowhere
# else under /usr, so the two warnings lintian gives for that folder stay,
# declared here with the reason.
file(WRITE ${PROJECT_BINARY_DIR}/package/lintian-overrides
"# OpenFX hosts look for plug-in bundles in /usr/OFX/Plugins, the one folder
# their standard names on Linux.
trellisant: non-standard-dir-in-usr [usr/OFX/]
trellisant: file-in-unusual-dir [usr/OFX/Plugins/ZN_Trellisant.ofx.bundle/Contents/Linux-x86-64/ZN_Trellisant.ofx]
")
install(FILES ${PROJECT_BINARY_DIR}/package/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME trellisant)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_BINARY_DIR}/package/copyright ${PROJECT_BINARY_DIR}/package/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trellisant)
set(CPACK_PACKAGE_VENDOR "The ZN Trellisant developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "grid-stroking video effect: renderer, frei0r and OpenFX plug-ins")
# Lines of at most 80 characters, as the control file wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "ZN Trellisant strokes a Square, Diamond, Triangle or Hex grid over an\n"
       "image and combines the lines with it in 21 ways. This package holds the\n"
       "trellisant program, which renders stills and sequences with the effect\n"
       "module, the effect as a frei0r filter for ffmpeg, MLT and GStreamer, and\n"
       "the effect as an OpenFX plug-in for OpenFX hosts such as Natron and MLT.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TRELLISANT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# Run-time dependencies as dpkg-shlibdeps finds them from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
