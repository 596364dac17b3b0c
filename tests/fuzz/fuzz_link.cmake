# The device link's incoming messages: the message reader and the tool-call
# reader with what is built from a call.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_LINK_ICU REQUIRED IMPORTED_TARGET icu-uc)
tovix_add_fuzzer(fuzz_link
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_link.cpp ${TOVIX_LINK_MESSAGE_SOURCES} ${TOVIX_HANDLIB_TEXT_SOURCES}
  INCLUDES ${TOVIX_LINK_INCLUDE_DIR} ${TOVIX_HANDLIB_INCLUDE_DIR} ${TOVIX_PLATFORM_INCLUDE_DIR}
  LIBS fuzz_core_json PkgConfig::FUZZ_LINK_ICU)
