# SPDX-License-Identifier: GPL-3.0-or-later
# Installation (cmake --install) and the Debian package (cpack -G DEB) of
# kv7300 and kv7300-sim: programs, desktop entry, icons, man pages, the
# copyright file, the department's board page.
include(GNUInstallDirs)

set(KV_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# --version prints the version the package carries.
target_compile_definitions(kv7300core PRIVATE KV_VERSION="${PROJECT_VERSION}")
target_compile_definitions(kv7300-sim PRIVATE KV_VERSION="${PROJECT_VERSION}")

install(TARGETS kv7300 kv7300-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KV_PACKAGING_DIR}/kv7300.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The board, for a broker's websockets listener to serve (http_dir).
install(FILES ${KV_BOARD_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/kv7300/board)
# The licence, where Debian keeps it for every package.
install(FILES ${KV_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kv7300)
# The same drawing as appicon.ico (tools/make-icon.py), at the theme's sizes.
foreach(size 16 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/src/app/icons/kv7300-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME kv7300.png)
endforeach()

# Man pages carry the version and are installed compressed, as Debian keeps them.
find_program(KV_GZIP gzip)
if(NOT KV_GZIP)
    message(FATAL_ERROR "gzip is needed to compress the man pages")
endif()
set(KV_MAN_PAGES)
foreach(page kv7300.1 kv7300-sim.1)
    set(man_out ${CMAKE_BINARY_DIR}/man/${page})
    configure_file(${KV_PACKAGING_DIR}/man/${page}.in ${man_out} @ONLY)
    add_custom_command(OUTPUT ${man_out}.gz
        COMMAND ${KV_GZIP} -9nkf ${man_out}
        DEPENDS ${man_out}
        COMMENT "Compressing man page ${page}"
        VERBATIM)
    list(APPEND KV_MAN_PAGES ${man_out}.gz)
endforeach()
add_custom_target(kv7300-man ALL DEPENDS ${KV_MAN_PAGES})
install(FILES ${KV_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package. Runtime dependencies come from the binaries
# (dpkg-shlibdeps); a CJK font is recommended because the interface is
# Chinese and the style sheet's fonts are Windows and macOS ones.
set(KV_PACKAGE_MAINTAINER "KV7300 host program team <kv7300@localhost>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kv7300)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvan")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "host program for the Korvan KV7300 electrical-parameter tester")
set(CPACK_PACKAGE_DESCRIPTION
    "Talks to a Korvan KV7300 power analyzer over a serial line and shows its
live electrical quantities, reads and writes the meter's parameters, draws
trend and harmonic charts and exports them as XLSX workbooks. The interface
is in Chinese, with an English rendering.
.
Includes kv7300-sim, a simulated meter on a pseudo-terminal, to try the
program and test against it without the instrument.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The test archive: this PC's SQLite file always, a department's PostgreSQL
# server where one is set up. Qt loads both drivers as plugins, so the
# binaries do not name them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5sql5-sqlite")
# Chinese glyphs; Qt's own Chinese texts (the standard dialog buttons).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, qttranslations5-l10n, libqt5sql5-psql")
include(CPack)
