# The sources of tovix_platform (the code the backends share), for the library
# (CMakeLists.txt) and the fuzz build (tests/fuzz). Picked up by pattern.
set(TOVIX_PLATFORM_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/include)
file(GLOB TOVIX_PLATFORM_COMMON CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
# The framework commands' permission table, which the fuzz build compiles alone.
set(TOVIX_PLATFORM_STATE_TABLE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/state_table.cpp)
