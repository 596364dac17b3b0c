# The danger rules: every reading of a command text (quotes, escapes, encoded
# blobs) and every rule over them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
find_package(spdlog REQUIRED)
tovix_add_fuzzer(fuzz_danger
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_danger.cpp ${TOVIX_DANGER_SOURCES}
  INCLUDES ${TOVIX_DANGER_INCLUDE_DIR}
  LIBS fuzz_core fmt::fmt spdlog::spdlog PkgConfig::FUZZ_PCRE2)
