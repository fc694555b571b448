# Install rules: the programs, and on a Linux desktop the menu entry, the
# icon, the AppStream metadata and the man pages; the README and the licence
# everywhere.

# The documentation folder is named after the package, not the CMake project.
set(CMAKE_INSTALL_DOCDIR "share/doc/velmora-monitor" CACHE PATH "Documentation (DATAROOTDIR/doc/velmora-monitor)")
include(GNUInstallDirs)

# The desktop's name for the program: the menu entry is <id>.desktop and the
# metadata <id>.metainfo.xml.
set(VM_APP_ID "com.velmora.monitor")
set(VM_RELEASE_DATE "2026-12-15" CACHE STRING "Date of this version, for the AppStream metadata")
set(VM_SCREENSHOT_URL "https://velmora.example/velmora-monitor/main-window.png"
    CACHE STRING "Where the AppStream metadata finds the picture of the main window (docs/main-window.png)")

install(TARGETS velmora-monitor velmora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET velmora-sensor-sim)
  install(TARGETS velmora-sensor-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/main-window.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

if(UNIX AND NOT APPLE)
  install(FILES desktop/velmora-monitor.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${VM_APP_ID}.desktop)
  install(FILES desktop/velmora-monitor.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 48 128)
    install(FILES desktop/velmora-monitor-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME velmora-monitor.png)
  endforeach()
  configure_file(desktop/velmora-monitor.metainfo.xml.in ${CMAKE_BINARY_DIR}/${VM_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${VM_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # Bash completion of velmora-cli's commands and options, where bash-completion looks.
  install(FILES cli/velmora-cli.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME velmora-cli)

  # Man pages made from each program's --help: by help2man, with the project
  # version (velmora-monitor's --version says more than its version), or
  # without it by cmake/help-to-man.awk, so every native build installs them.
  # VM_MAN_PAGES: AUTO makes them, with help2man when it is there; ON insists
  # on help2man; OFF makes none.
  set(VM_MAN_PAGES AUTO CACHE STRING "Man pages from --help: AUTO (help2man if there), ON (help2man) or OFF")
  find_program(VM_HELP2MAN help2man)
  find_program(VM_GZIP gzip)
  find_program(VM_AWK NAMES awk mawk gawk)
  if(VM_MAN_PAGES STREQUAL "ON" AND (NOT VM_HELP2MAN OR NOT VM_GZIP OR CMAKE_CROSSCOMPILING))
    message(FATAL_ERROR "VM_MAN_PAGES=ON needs help2man and gzip, and a native build")
  endif()
  if(NOT VM_MAN_PAGES STREQUAL "OFF" AND (VM_HELP2MAN OR VM_AWK) AND VM_GZIP AND NOT CMAKE_CROSSCOMPILING)
    set(man_pages)
    set(help2man "")
    if(VM_HELP2MAN)
      set(help2man ${VM_HELP2MAN})
    endif()
    foreach(prog velmora-monitor velmora-cli velmora-sensor-sim)
      if(prog STREQUAL "velmora-monitor")
        set(what "configurator for fuel-level sensors")
      elseif(prog STREQUAL "velmora-cli")
        set(what "configure fuel-level sensors from the command line")
      else()
        set(what "simulated fuel-level sensor on a pseudo-terminal")
      endif()
      set(page ${CMAKE_BINARY_DIR}/man/${prog}.1)
      add_custom_command(
        OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND ${CMAKE_COMMAND} -DPROG=$<TARGET_FILE:${prog}> -DNAME=${prog} -DWHAT=${what}
                -DVERSION=${PROJECT_VERSION} -DPAGE=${page} -DAWK=${VM_AWK} -DHELP2MAN=${help2man}
                -P ${CMAKE_SOURCE_DIR}/cmake/man-page.cmake
        COMMAND ${VM_GZIP} -n -9 -f ${page}
        DEPENDS ${prog} ${CMAKE_SOURCE_DIR}/cmake/man-page.cmake ${CMAKE_SOURCE_DIR}/cmake/help-to-man.awk
        COMMENT "Man page of ${prog}"
        VERBATIM)
      list(APPEND man_pages ${page}.gz)
    endforeach()
    add_custom_target(vm_man_pages ALL DEPENDS ${man_pages})
    install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(STATUS "Man pages are not made (VM_MAN_PAGES=OFF, a cross build, or neither help2man nor awk)")
  endif()
endif()
