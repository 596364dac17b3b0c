# The danger rules: every reading of a command text (quotes, escapes, encoded
# blobs) and every rule over them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
find_package(spdlog REQUIRED)
set(TOVIX_FUZZ_DANGER_SOURCES
  ${TOVIX_ROOT}/hand/link/src/danger.cpp ${TOVIX_ROOT}/hand/link/src/danger_rules.cpp
  ${TOVIX_ROOT}/hand/link/src/readings.cpp ${TOVIX_ROOT}/hand/link/src/rule_facts.cpp
  ${TOVIX_ROOT}/hand/link/src/literal_scan.cpp ${TOVIX_ROOT}/hand/link/src/pcre.cpp
  ${TOVIX_ROOT}/hand/link/src/base64.cpp ${TOVIX_ROOT}/core/src/utf8.cpp)
tovix_add_fuzzer(fuzz_danger
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_danger.cpp ${TOVIX_FUZZ_DANGER_SOURCES}
  INCLUDES ${TOVIX_ROOT}/hand/link/include ${TOVIX_ROOT}/hand/link/src ${TOVIX_ROOT}/core/include
  LIBS fmt::fmt spdlog::spdlog PkgConfig::FUZZ_PCRE2)
