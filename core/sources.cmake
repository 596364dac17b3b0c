# core's sources: the one list the library (CMakeLists.txt) and the fuzz build
# (tests/fuzz, a clang project of its own that cannot use this build's
# targets) both compile. The fuzz build links the parts apart, so that a
# target takes only what it calls.
set(TOVIX_CORE_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/include)
# UTF-8 and Base64.
set(TOVIX_CORE_TEXT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/utf8.cpp ${CMAKE_CURRENT_LIST_DIR}/src/base64.cpp)
# JSON, errors, files.
set(TOVIX_CORE_JSON_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/json.cpp ${CMAKE_CURRENT_LIST_DIR}/src/error.cpp ${CMAKE_CURRENT_LIST_DIR}/src/fs.cpp)
# The URL parser and its host parser (src/url_host.hpp between the two).
set(TOVIX_CORE_URL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/url.cpp ${CMAKE_CURRENT_LIST_DIR}/src/url_host.cpp)
# IP addresses, the address policy (which addresses a connection may reach) and
# the name lookup.
set(TOVIX_CORE_ADDRESS_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/ip_address.cpp)
# The clock, the runtime and the panic hook.
set(TOVIX_CORE_ASYNC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/clock.cpp ${CMAKE_CURRENT_LIST_DIR}/src/runtime.cpp ${CMAKE_CURRENT_LIST_DIR}/src/panic.cpp)
# The debounced writer.
set(TOVIX_CORE_DEBOUNCE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/debounce.cpp)
set(TOVIX_CORE_SOURCES
  ${TOVIX_CORE_TEXT_SOURCES} ${TOVIX_CORE_JSON_SOURCES} ${TOVIX_CORE_URL_SOURCES} ${TOVIX_CORE_ADDRESS_SOURCES}
  ${TOVIX_CORE_ASYNC_SOURCES}
  ${TOVIX_CORE_DEBOUNCE_SOURCES}
  ${CMAKE_CURRENT_LIST_DIR}/src/log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/blocking_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/process.cpp)
