# The cloud's readers of server text: the event-stream parser, and the
# session's Set-Cookie rules with session.bin's plain text.
tovix_add_fuzzer(fuzz_sse
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sse.cpp ${TOVIX_ROOT}/cloud/src/sse.cpp
  INCLUDES ${TOVIX_ROOT}/cloud/include
  LIBS fuzz_core)
tovix_add_fuzzer(fuzz_cookie
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_cookie.cpp ${TOVIX_ROOT}/cloud/src/cookie_rules.cpp
  INCLUDES ${TOVIX_ROOT}/cloud/include ${TOVIX_ROOT}/platform/include
  LIBS fuzz_core_url)
