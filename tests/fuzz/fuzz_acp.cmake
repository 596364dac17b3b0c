# The coding agent's output: the pipe reader, the line splitter and each line
# read as JSON (handlib/src/acp_lines.cpp, fd_pump.cpp).
tovix_add_fuzzer(fuzz_acp
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_acp.cpp ${TOVIX_ROOT}/handlib/src/acp_lines.cpp
          ${TOVIX_ROOT}/handlib/src/fd_pump.cpp
  INCLUDES ${TOVIX_ROOT}/handlib/src
  LIBS fuzz_core_json)
