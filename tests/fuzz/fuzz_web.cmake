# The web panel's address policy over parsed addresses (web/src/policy.cpp).
tovix_add_fuzzer(fuzz_web_policy
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_web_policy.cpp ${TOVIX_ROOT}/web/src/policy.cpp
  INCLUDES ${TOVIX_ROOT}/web/include
  LIBS fuzz_core_url)
target_compile_definitions(fuzz_web_policy PRIVATE
  "TOVIX_LOOPBACK_TEST_DOMAIN_LIST=\"localtest.me\",\"lvh.me\","
  "TOVIX_WILDCARD_DNS_DOMAIN_LIST=\"nip.io\",\"sslip.io\",")
