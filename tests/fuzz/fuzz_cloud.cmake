# The cloud's readers of server text: the event-stream parser, and the
# session's Set-Cookie rules with session.bin's plain text.
tovix_add_fuzzer(fuzz_sse
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sse.cpp ${TOVIX_CLOUD_SSE_SOURCES}
  INCLUDES ${TOVIX_CLOUD_INCLUDE_DIR}
  LIBS fuzz_core)
tovix_add_fuzzer(fuzz_cookie
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_cookie.cpp ${TOVIX_CLOUD_COOKIE_SOURCES}
  INCLUDES ${TOVIX_CLOUD_INCLUDE_DIR} ${TOVIX_PLATFORM_INCLUDE_DIR}
  LIBS fuzz_core_url)
