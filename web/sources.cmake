# The web panel's sources, for the library (CMakeLists.txt) and the fuzz build
# (tests/fuzz), which compiles the address policy alone.
set(TOVIX_WEB_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/include)
set(TOVIX_WEB_POLICY_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/policy.cpp)
set(TOVIX_WEB_SOURCES ${TOVIX_WEB_POLICY_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/src/panel_route.cpp)

# Names that resolve to this computer or to an address written inside them;
# both only feed the policy.
set(TOVIX_LOOPBACK_TEST_DOMAINS "localtest.me;lvh.me" CACHE STRING
    "Public test domains whose every name resolves to the loopback address")
set(TOVIX_WILDCARD_DNS_DOMAINS "nip.io;sslip.io" CACHE STRING
    "Public wildcard-DNS services that map a name to the IP address written inside it")

function(tovix_web_c_list out)
  set(items "")
  foreach(v ${ARGN})
    string(APPEND items "\"${v}\",")
  endforeach()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()
tovix_web_c_list(loopback_list ${TOVIX_LOOPBACK_TEST_DOMAINS})
tovix_web_c_list(wildcard_list ${TOVIX_WILDCARD_DNS_DOMAINS})
# What the policy is compiled with.
set(TOVIX_WEB_POLICY_DEFINITIONS
  "TOVIX_LOOPBACK_TEST_DOMAIN_LIST=${loopback_list}"
  "TOVIX_WILDCARD_DNS_DOMAIN_LIST=${wildcard_list}")

