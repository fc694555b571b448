# What the Windows build takes in place of the system's packages: Tcl/Tk 8.6
# cross-built into VM_TCLTK_DIR and libharu into VM_HPDF_DIR
# (scripts/build-windows.sh makes both), and
# GoogleTest built from Debian's source with the cross compiler.

set(VM_TCLTK_DIR "" CACHE PATH "Tcl/Tk 8.6 built for Windows: bin/, include/, lib/")
if(NOT EXISTS "${VM_TCLTK_DIR}/include/tk.h" OR NOT EXISTS "${VM_TCLTK_DIR}/lib/libtk86.dll.a")
  message(FATAL_ERROR "VM_TCLTK_DIR must name a Tcl/Tk 8.6 built for Windows (scripts/build-windows.sh)")
endif()
set(TCL_INCLUDE_PATH ${VM_TCLTK_DIR}/include)
set(TK_INCLUDE_PATH ${VM_TCLTK_DIR}/include)
# Everything else is linked in, so only the Tcl/Tk DLLs ship beside the
# program; with -static ld skips *.dll.a, so the import libraries go by full path.
set(TCL_LIBRARY ${VM_TCLTK_DIR}/lib/libtcl86.dll.a)
set(TK_LIBRARY ${VM_TCLTK_DIR}/lib/libtk86.dll.a)
add_link_options(-static)

# libharu, static, on the mingw zlib it was built with (scripts/build-windows.sh).
set(VM_HPDF_DIR "" CACHE PATH "libharu built for Windows: include/hpdf.h, lib/libhpdfs.a, lib/libz.a")
if(NOT EXISTS "${VM_HPDF_DIR}/include/hpdf.h" OR NOT EXISTS "${VM_HPDF_DIR}/lib/libhpdfs.a")
  message(FATAL_ERROR "VM_HPDF_DIR must name a libharu built for Windows (scripts/build-windows.sh)")
endif()
set(HPDF_INCLUDE_DIR ${VM_HPDF_DIR}/include CACHE PATH "" FORCE)
set(HPDF_LIBRARY ${VM_HPDF_DIR}/lib/libhpdfs.a CACHE FILEPATH "" FORCE)
set(VM_HPDF_DEPENDS ${VM_HPDF_DIR}/lib/libz.a)

if(BUILD_TESTING)
  set(VM_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian: googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${VM_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest is not held to this project's warning flags.
  foreach(t gtest gtest_main gmock gmock_main)
    set_target_properties(${t} PROPERTIES COMPILE_OPTIONS "")
  endforeach()
endif()
