add_executable(handlib_bench ${CMAKE_CURRENT_SOURCE_DIR}/handlib_bench.cpp)
target_link_libraries(handlib_bench PRIVATE tovix_handlib tovix_test_support benchmark::benchmark)
