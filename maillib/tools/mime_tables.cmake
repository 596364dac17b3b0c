# The tables the MIME code includes, generated at build time: the charset
# tables from the Encoding Standard's index files (npm text-encoding, installed
# by scripts/bootstrap) and the HTML named character references from Debian's
# Python. Included by maillib's build and by the fuzz build (tests/fuzz), which
# compiles the MIME sources itself.
find_program(TOVIX_NODE node REQUIRED)
find_program(TOVIX_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

set(TOVIX_MIME_TOOLS ${CMAKE_CURRENT_LIST_DIR})
set(TOVIX_TEXT_ENCODING_DIR ${TOVIX_MIME_TOOLS}/node_modules/text-encoding)
if(NOT EXISTS ${TOVIX_TEXT_ENCODING_DIR}/lib/encoding-indexes.js)
  message(FATAL_ERROR "maillib/tools/node_modules is missing: run scripts/bootstrap (npm ci in maillib/tools)")
endif()

# tovix_mime_tables(<folder> <variable>): the commands that write
# mime_charset_tables.inc, mime_charset_labels.txt and mime_entity_table.inc
# into <folder>; <variable> is set to the two .inc files (list them among a
# target's sources and put <folder> on its include path).
function(tovix_mime_tables dir outputs)
  # The entity generator does not create the folder; Ninja makes the folders
  # of a command's outputs by itself, Makefiles do not.
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(
    OUTPUT ${dir}/mime_charset_tables.inc ${dir}/mime_charset_labels.txt
    COMMAND ${TOVIX_NODE} ${TOVIX_MIME_TOOLS}/gen_charset_tables.mjs ${TOVIX_TEXT_ENCODING_DIR}
            ${dir}/mime_charset_tables.inc ${dir}/mime_charset_labels.txt
    DEPENDS ${TOVIX_MIME_TOOLS}/gen_charset_tables.mjs ${TOVIX_TEXT_ENCODING_DIR}/lib/encoding-indexes.js
            ${TOVIX_TEXT_ENCODING_DIR}/lib/encoding.js
    COMMENT "Generating charset tables"
    VERBATIM)
  add_custom_command(
    OUTPUT ${dir}/mime_entity_table.inc
    COMMAND ${TOVIX_DEBIAN_PYTHON} ${TOVIX_MIME_TOOLS}/gen_html_entities.py ${dir}/mime_entity_table.inc
    DEPENDS ${TOVIX_MIME_TOOLS}/gen_html_entities.py
    COMMENT "Generating the HTML named character reference table"
    VERBATIM)
  set(${outputs} ${dir}/mime_charset_tables.inc ${dir}/mime_entity_table.inc PARENT_SCOPE)
endfunction()
