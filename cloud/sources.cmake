# cloud's sources, for the library (CMakeLists.txt) and the fuzz build
# (tests/fuzz). Picked up by pattern.
set(TOVIX_CLOUD_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/include)
file(GLOB TOVIX_CLOUD_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
# Parts the fuzz build compiles alone: the event-stream parser; the Set-Cookie
# rules with session.bin's plain text.
set(TOVIX_CLOUD_SSE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/sse.cpp)
set(TOVIX_CLOUD_COOKIE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/cookie_rules.cpp)
