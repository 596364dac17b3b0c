# The coding agent's output: the pipe reader, the line splitter and each line
# read as JSON (handlib/sources.cmake: acp_lines.cpp, fd_pump.cpp).
tovix_add_fuzzer(fuzz_acp
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_acp.cpp ${TOVIX_HANDLIB_ACP_OUTPUT_SOURCES}
  INCLUDES ${TOVIX_HANDLIB_INCLUDE_DIR}
  LIBS fuzz_core_json)
