# The web panel's address policy over parsed addresses (web/src/policy.cpp).
tovix_add_fuzzer(fuzz_web_policy
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_web_policy.cpp ${TOVIX_WEB_POLICY_SOURCES}
  INCLUDES ${TOVIX_WEB_INCLUDE_DIR}
  LIBS fuzz_core_url)
target_compile_definitions(fuzz_web_policy PRIVATE ${TOVIX_WEB_POLICY_DEFINITIONS})
