# The Debian package, made with `cpack -G DEB` in a build folder (see
# scripts/package.sh). Its Depends come from the libraries the programs link,
# plus the font that stands in for Arial and that the tank table's reports embed.

if(NOT (UNIX AND NOT APPLE))
  return()
endif()

set(VM_PACKAGE_MAINTAINER "Velmora Monitor developers <velmora-monitor@velmora.example>"
    CACHE STRING "Maintainer field of the package: name <address>")

# Debian keeps the licence as share/doc/<package>/copyright, in its
# machine-readable form, with the MIT text as the Expat licence.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE licence_lines)
list(SUBLIST licence_lines 4 -1 licence_lines)  # after the title and the copyright line
set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
string(APPEND copyright "Upstream-Name: Velmora Monitor\n\n")
string(APPEND copyright "Files: *\nCopyright: 2026 the Velmora Monitor developers\nLicense: Expat\n")
foreach(line IN LISTS licence_lines)
  if(line STREQUAL "")
    string(APPEND copyright " .\n")
  else()
    string(APPEND copyright " ${line}\n")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/debian/copyright CONTENT "${copyright}")
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A native package carries its Debian changelog as share/doc/<package>/changelog.gz.
execute_process(COMMAND date -u -R -d "${VM_RELEASE_DATE} 12:00:00"
                OUTPUT_VARIABLE release_time OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog CONTENT
"velmora-monitor (${VM_VERSION}) unstable; urgency=medium

  * Velmora Monitor ${VM_VERSION}.

 -- ${VM_PACKAGE_MAINTAINER}  ${release_time}
")
find_program(VM_GZIP gzip)
if(VM_GZIP)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
    COMMAND ${VM_GZIP} -n -9 -c ${CMAKE_BINARY_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
    DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog
    COMMENT "Debian changelog")
  add_custom_target(vm_debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora-monitor)
set(CPACK_PACKAGE_VENDOR "the Velmora Monitor developers")
set(CPACK_PACKAGE_CONTACT "${VM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configurator for fuel-level sensors on a serial port")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmora Monitor checks and configures a fuel-level sensor attached to a
serial port: it finds the sensor, shows its level, raw count and
temperature live, reads and writes its settings, sets its calibration
points, records a tank calibration table and restores its firmware
through the STM8 ROM bootloader. It knows sensors speaking the addressed
protocol and block protocol sensors with digital or analogue output.
The user interface is in Russian.

The package also holds velmora-cli, which finds a sensor, reads and writes
its settings and calibration points, logs its readings as text, CSV or
JSON, lists the serial ports with whether each is free, held by another
program or refused, and builds and decodes the request and status-reply
texts of the Service tab from the command line,
and velmora-sensor-sim, a simulated sensor on a pseudo-terminal for trying
the program without hardware.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
