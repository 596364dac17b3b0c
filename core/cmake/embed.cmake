# Writes the bytes of IN as a C++ array NAME (and NAME_size) into OUT, in the
# namespace NAMESPACE (tovix::process::detail when not given).
if(NOT DEFINED NAMESPACE)
  set(NAMESPACE tovix::process::detail)
endif()
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" len)
math(EXPR size "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" body "${body}")
file(WRITE "${OUT}" "// Generated from ${IN}.\n#include <cstddef>\nnamespace ${NAMESPACE} {\nextern const unsigned char ${NAME}[] = {\n${body}\n};\nextern const std::size_t ${NAME}_size = ${size};\n}\n")
