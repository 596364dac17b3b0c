# The device link's incoming messages: the message reader and the tool-call
# reader with what is built from a call.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_LINK_ICU REQUIRED IMPORTED_TARGET icu-uc)
tovix_add_fuzzer(fuzz_link
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_link.cpp ${TOVIX_ROOT}/hand/link/src/link_message.cpp
          ${TOVIX_ROOT}/hand/link/src/tool_call.cpp ${TOVIX_ROOT}/hand/link/src/text.cpp
          ${TOVIX_ROOT}/handlib/src/text.cpp
  INCLUDES ${TOVIX_ROOT}/hand/link/include ${TOVIX_ROOT}/handlib/include ${TOVIX_ROOT}/platform/include
  LIBS fuzz_core_json PkgConfig::FUZZ_LINK_ICU)
