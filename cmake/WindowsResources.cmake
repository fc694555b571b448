# Windows resources of a program: the icon as a multi-size .ico rendered from
# desktop/velmora-monitor.svg at build time (rsvg-convert, then icotool), and
# a version resource with the product name, the version the build carries and
# the copyright line of LICENSE. windres compiles them into the .exe.

enable_language(RC)
find_program(VM_RSVG_CONVERT rsvg-convert REQUIRED)  # Debian: librsvg2-bin
find_program(VM_ICOTOOL icotool REQUIRED)  # Debian: icoutils

# The sizes Explorer, the Start menu and the taskbar pick from. Up to 64
# pixels the images are stored as bitmaps, which every Windows reads; the
# 256-pixel one as PNG, as Windows expects for that size.
set(VM_ICON_SIZES 16 24 32 48 64)
set(VM_ICON_PNG_SIZE 256)
set(VM_ICON_FILE ${CMAKE_BINARY_DIR}/generated/velmora-monitor.ico)
set(icon_pngs)
foreach(size ${VM_ICON_SIZES} ${VM_ICON_PNG_SIZE})
  set(png ${CMAKE_BINARY_DIR}/generated/icon/velmora-monitor-${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/icon
    COMMAND ${VM_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/desktop/velmora-monitor.svg
    DEPENDS ${CMAKE_SOURCE_DIR}/desktop/velmora-monitor.svg
    VERBATIM)
  list(APPEND icon_pngs ${png})
endforeach()
list(POP_BACK icon_pngs big_png)
add_custom_command(
  OUTPUT ${VM_ICON_FILE}
  COMMAND ${VM_ICOTOOL} --create --output=${VM_ICON_FILE} ${icon_pngs} --raw=${big_png}
  DEPENDS ${icon_pngs} ${big_png}
  COMMENT "Windows icon velmora-monitor.ico"
  VERBATIM)
add_custom_target(vm_windows_icon DEPENDS ${VM_ICON_FILE})

file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE VM_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT VM_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no Copyright line for the version resource")
endif()

# vm_windows_resources(<target> <file description> <file name>): the icon and
# the version resource for the program <target>, which Windows knows as
# <file name>.
function(vm_windows_resources target description file_name)
  string(REPLACE "." ";" parts ${VM_VERSION})
  list(GET parts 0 VM_VERSION_MAJOR)
  list(GET parts 1 VM_VERSION_MINOR)
  list(GET parts 2 VM_VERSION_PATCH)
  set(VM_FILE_DESCRIPTION "${description}")
  set(VM_FILE_NAME "${file_name}")
  set(VM_INTERNAL_NAME "${target}")
  set(rc ${CMAKE_BINARY_DIR}/generated/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows-resources.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${VM_ICON_FILE})
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} vm_windows_icon)
endfunction()
