# The Debian package: `cpack -G DEB` in the build folder writes
# zelbrun_<version>_<arch>.deb with the files under /usr, its dependencies
# computed by dpkg-shlibdeps from the program's shared libraries. This file
# also installs what a Debian package carries beside the program: the
# copyright file (machine-readable, built from LICENSE), the changelog and the
# manual pages, all compressed.
set(ZELBRUN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/zelbrun)
set(ZELBRUN_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)

# debian/copyright format 1.0: the licence text indented by one blank, an
# empty line as " .".
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE ZELBRUN_LICENSE_LINES)
set(ZELBRUN_LICENSE_TEXT "")
set(ZELBRUN_LICENSE_NOTICE "")
foreach(line IN LISTS ZELBRUN_LICENSE_LINES)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(ZELBRUN_LICENSE_NOTICE "${CMAKE_MATCH_1}")
  elseif(line STREQUAL "MIT License")
    # The heading: the short name stands for it.
  elseif(line STREQUAL "")
    string(APPEND ZELBRUN_LICENSE_TEXT " .\n")
  else()
    string(APPEND ZELBRUN_LICENSE_TEXT " ${line}\n")
  endif()
endforeach()
# Drop the empty lines that stood around the heading and the notice.
string(REGEX REPLACE "^( \\.\n)+" "" ZELBRUN_LICENSE_TEXT "${ZELBRUN_LICENSE_TEXT}")
file(WRITE ${ZELBRUN_PACKAGE_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Zelbrun\n"
  "Upstream-Contact: The Zelbrun developers <zelbrun@example.org>\n"
  "Source: https://github.com/zelbrun/zelbrun\n"
  "\n"
  "Files: *\n"
  "Copyright: ${ZELBRUN_LICENSE_NOTICE}\n"
  "License: Expat\n"
  "\n"
  "License: Expat\n"
  "${ZELBRUN_LICENSE_TEXT}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# Compressed as Debian wants them: gzip -9, no name or time stamp inside.
find_program(ZELBRUN_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${ZELBRUN_PACKAGE_DIR}/changelog.gz
  COMMAND ${ZELBRUN_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/res/debian/changelog > changelog.gz
  WORKING_DIRECTORY ${ZELBRUN_PACKAGE_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/res/debian/changelog
  COMMENT "Compressing the changelog")
add_custom_command(
  OUTPUT ${ZELBRUN_PACKAGE_DIR}/zelbrun.1.gz
  COMMAND ${ZELBRUN_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/res/zelbrun.1 > zelbrun.1.gz
  WORKING_DIRECTORY ${ZELBRUN_PACKAGE_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/res/zelbrun.1
  COMMENT "Compressing the manual page")
add_custom_command(
  OUTPUT ${ZELBRUN_PACKAGE_DIR}/zelbrun-report.1.gz
  COMMAND ${ZELBRUN_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/res/zelbrun-report.1 > zelbrun-report.1.gz
  WORKING_DIRECTORY ${ZELBRUN_PACKAGE_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/res/zelbrun-report.1
  COMMENT "Compressing the report's manual page")
add_custom_target(zelbrun_package_files ALL
  DEPENDS ${ZELBRUN_PACKAGE_DIR}/changelog.gz ${ZELBRUN_PACKAGE_DIR}/zelbrun.1.gz
          ${ZELBRUN_PACKAGE_DIR}/zelbrun-report.1.gz)
# Building the program alone also builds what its install needs.
add_dependencies(zelbrun zelbrun_package_files)

install(FILES ${ZELBRUN_PACKAGE_DIR}/copyright ${ZELBRUN_PACKAGE_DIR}/changelog.gz
        DESTINATION ${ZELBRUN_DOC_DIR})
install(FILES ${ZELBRUN_PACKAGE_DIR}/zelbrun.1.gz ${ZELBRUN_PACKAGE_DIR}/zelbrun-report.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelbrun)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zelbrun developers")
set(CPACK_PACKAGE_CONTACT "The Zelbrun developers <zelbrun@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "count the hits of the Sievra spam filter rules")
# The long description, in lines short enough for a terminal; CPack indents
# them and turns an empty line into " .".
set(CPACK_PACKAGE_DESCRIPTION [[
Zelbrun reads the log file of the Sievra spam filter and counts, per
filter rule, how often the rule matched and when it matched last. The
counts live in the table Hitbook of an SQLite database, which any SQLite
tool can read and edit.

Entries dated before the saved processing mark are passed over, so the
same log can be imported again and again without counting anything twice.
An import is all or nothing, and its hits and the new mark are saved
together: a crash or a kill neither loses a hit nor counts one twice.

Zelbrun is one small dialog, or runs unattended from a scheduler
(zelbrun /start from cron, or the systemd user timer it ships:
systemctl --user enable --now zelbrun.timer), also on a machine without
a display.

zelbrun-report shows what the counts say: the rules that match most, the
rules that have not matched for months, as text, CSV, JSON or a
self-contained web page with a bar chart.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libpq is loaded only where a DatabasePath names a PostgreSQL server, so
# dpkg-shlibdeps does not see it; PostgreSQL works out of the box all the same.
if(ZELBRUN_POSTGRESQL)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS libpq5)
endif()
# The sqlite3 shell makes the empty database (hitbook.sql) and reads the table.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS sqlite3)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/zelbrun/zelbrun)
include(CPack)

# The package's tests (label "package"): package_deb builds and checks it,
# package_install installs it with apt-get, runs it and removes it again
# (root only, skipped otherwise).
if(ZELBRUN_BUILD_TESTS AND NOT ZELBRUN_SANITIZE)
  set(ZELBRUN_PACKAGE_TEST ${PROJECT_SOURCE_DIR}/src/app/tests/package_test.sh)
  add_test(NAME package_deb COMMAND bash ${ZELBRUN_PACKAGE_TEST} build ${CMAKE_BINARY_DIR})
  set_tests_properties(package_deb PROPERTIES FIXTURES_SETUP zelbrun_deb TIMEOUT 300 LABELS package)
  add_test(NAME package_install COMMAND bash ${ZELBRUN_PACKAGE_TEST} install ${CMAKE_BINARY_DIR})
  set_tests_properties(package_install PROPERTIES
    FIXTURES_REQUIRED zelbrun_deb TIMEOUT 300 LABELS package SKIP_RETURN_CODE 77)
endif()
