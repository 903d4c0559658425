# Script mode: writes OUTPUT, a C++ file holding the bytes of INPUT as SYMBOL.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n#include <span>\n"
"namespace kestrion::embedded {\n"
"alignas(16) static const unsigned char ${SYMBOL}_data[${size} + 1] = {\n${bytes}0x00};\n"
"extern const std::span<const unsigned char> ${SYMBOL};\n"
"const std::span<const unsigned char> ${SYMBOL}(${SYMBOL}_data, ${size});\n}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
