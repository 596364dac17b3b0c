# The URL parser (with libidn2), and the checks on addresses the program hands
# to the desktop (app/src/windows/navigation.cpp).
tovix_add_fuzzer(fuzz_url
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_url.cpp ${TOVIX_ROOT}/app/src/windows/navigation.cpp
  INCLUDES ${TOVIX_ROOT}/app/include ${TOVIX_PLATFORM_INCLUDE_DIR}
  LIBS fuzz_core_url spdlog::spdlog)
