# vm_embed_file(<output .cpp> <C++ name> <file>): writes a source file that
# defines `const unsigned char <name>[]` with the bytes of <file> and
# `const std::size_t <name>_size`. Made at configure time; a change of the
# file configures again.
function(vm_embed_file out name file)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  set(text "// Made by CMake from ${file}.\n#include <cstddef>\n\n")
  string(APPEND text "extern const unsigned char ${name}[] = {\n    ${bytes}\n};\n")
  string(APPEND text "extern const std::size_t ${name}_size = ${size};\n")
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()
