# The danger rules: rule checks per second against a plain PCRE2 JIT loop over
# the same patterns, and the approval test over long texts.
add_executable(danger_bench ${CMAKE_CURRENT_SOURCE_DIR}/danger_bench.cpp)
target_link_libraries(danger_bench PRIVATE tovix_danger benchmark::benchmark PkgConfig::PCRE2)
