# The danger engine's sources: the one list the library here and the fuzz build
# (tests/fuzz, a clang project of its own that cannot use this build's targets)
# both compile. The engine needs core (utf8, base64, log) and PCRE2; its public
# headers are include/, its private ones sit beside the sources.
set(TOVIX_DANGER_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/include)
set(TOVIX_DANGER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/danger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/danger_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/literal_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/pcre.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/readings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/rule_facts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/shell_words.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/testing.cpp
)
