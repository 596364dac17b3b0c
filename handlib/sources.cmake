# handlib's sources, for the library (CMakeLists.txt) and the fuzz build
# (tests/fuzz). Picked up by pattern.
set(TOVIX_HANDLIB_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/include)
file(GLOB TOVIX_HANDLIB_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
# Parts the fuzz build compiles alone: the coding agent's output (the pipe
# reader and the line splitter); the text helpers.
set(TOVIX_HANDLIB_ACP_OUTPUT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/acp_lines.cpp ${CMAKE_CURRENT_LIST_DIR}/src/fd_pump.cpp)
set(TOVIX_HANDLIB_TEXT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/text.cpp)
