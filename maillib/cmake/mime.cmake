# Message parsing (src/mime): charset and HTML entity tables generated at build
# time, ICU for Unicode case mapping and character properties.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
find_program(TOVIX_NODE node REQUIRED)
find_program(TOVIX_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

set(TOVIX_MIME_TOOLS ${CMAKE_CURRENT_SOURCE_DIR}/tools)
set(TOVIX_TEXT_ENCODING_DIR ${TOVIX_MIME_TOOLS}/node_modules/text-encoding)
if(NOT EXISTS ${TOVIX_TEXT_ENCODING_DIR}/lib/encoding-indexes.js)
  message(FATAL_ERROR "maillib/tools/node_modules is missing: run scripts/bootstrap (npm ci in maillib/tools)")
endif()

set(TOVIX_MIME_GEN ${CMAKE_CURRENT_BINARY_DIR}/generated)
add_custom_command(
  OUTPUT ${TOVIX_MIME_GEN}/mime_charset_tables.inc ${TOVIX_MIME_GEN}/mime_charset_labels.txt
  COMMAND ${TOVIX_NODE} ${TOVIX_MIME_TOOLS}/gen_charset_tables.mjs ${TOVIX_TEXT_ENCODING_DIR}
          ${TOVIX_MIME_GEN}/mime_charset_tables.inc ${TOVIX_MIME_GEN}/mime_charset_labels.txt
  DEPENDS ${TOVIX_MIME_TOOLS}/gen_charset_tables.mjs ${TOVIX_TEXT_ENCODING_DIR}/lib/encoding-indexes.js
          ${TOVIX_TEXT_ENCODING_DIR}/lib/encoding.js
  COMMENT "Generating charset tables"
  VERBATIM)
add_custom_command(
  OUTPUT ${TOVIX_MIME_GEN}/mime_entity_table.inc
  COMMAND ${TOVIX_DEBIAN_PYTHON} ${TOVIX_MIME_TOOLS}/gen_html_entities.py ${TOVIX_MIME_GEN}/mime_entity_table.inc
  DEPENDS ${TOVIX_MIME_TOOLS}/gen_html_entities.py
  COMMENT "Generating the HTML named character reference table"
  VERBATIM)
target_sources(tovix_maillib PRIVATE ${TOVIX_MIME_GEN}/mime_charset_tables.inc ${TOVIX_MIME_GEN}/mime_entity_table.inc)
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

# The MIME fuzz targets build with clang++-14 and libFuzzer in a folder of
# their own and run briefly with the other tests.
find_program(TOVIX_CLANG_FUZZ clang++-14)
if(TOVIX_CLANG_FUZZ)
  add_test(NAME mime_fuzz COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/mime_fuzz.sh 10)
  set_tests_properties(mime_fuzz PROPERTIES LABELS fuzz TIMEOUT 600
    ENVIRONMENT "TOVIX_FUZZ_DIR=${CMAKE_BINARY_DIR}/fuzz-mime;CXX_FUZZ=${TOVIX_CLANG_FUZZ}")
endif()
