# Message parsing (src/mime): charset and HTML entity tables generated at build
# time, ICU for Unicode case mapping and character properties.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
include(${CMAKE_CURRENT_SOURCE_DIR}/tools/mime_tables.cmake)

set(TOVIX_MIME_GEN ${CMAKE_CURRENT_BINARY_DIR}/generated)
tovix_mime_tables(${TOVIX_MIME_GEN} TOVIX_MIME_TABLES)
target_sources(tovix_maillib PRIVATE ${TOVIX_MIME_TABLES})
target_include_directories(tovix_maillib PRIVATE ${TOVIX_MIME_GEN})
target_link_libraries(tovix_maillib PUBLIC PkgConfig::ICU)

# The tests run the oracles (Node's TextDecoder, Debian's Python email package)
# and read the corpus of messages under tests/data/mail.
if(TARGET maillib_test)
  target_compile_definitions(maillib_test PRIVATE
    TOVIX_NODE="${TOVIX_NODE}"
    TOVIX_DEBIAN_PYTHON="${TOVIX_DEBIAN_PYTHON}"
    TOVIX_MIME_TOOLS_DIR="${TOVIX_MIME_TOOLS}"
    TOVIX_MIME_LABELS_FILE="${TOVIX_MIME_GEN}/mime_charset_labels.txt"
    TOVIX_MAIL_CORPUS_DIR="${CMAKE_SOURCE_DIR}/tests/data/mail")
endif()

# The MIME fuzz targets (tests/fuzz, a clang build of their own: tests/fuzz/run)
# run briefly with the other tests, in the build folder scripts/test's fuzz run uses.
find_program(TOVIX_CLANG_FUZZ clang++-14)
if(TOVIX_CLANG_FUZZ)
  add_test(NAME mime_fuzz COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/run fuzz_mime_address fuzz_mime_parser)
  set_tests_properties(mime_fuzz PROPERTIES LABELS fuzz TIMEOUT 600
    ENVIRONMENT "FUZZ_SECONDS=10;TOVIX_FUZZ_BUILD_DIR=${CMAKE_BINARY_DIR}-fuzz")
endif()
