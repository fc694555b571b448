# Cross build for 64-bit Windows with Debian's mingw-w64 compiler, the
# posix-threads flavour (it has std::thread). Programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VM_WIN_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VM_WIN_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VM_WIN_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VM_WIN_HOST}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VM_WIN_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test discovery and ctest run the test programs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
