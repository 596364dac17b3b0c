# The connection layer and the IMAP client: TLS through OpenSSL, and the
# Dovecot peer suite (its own binary, labelled "peer": it starts a real
# Dovecot on a loopback port in a temporary folder).
find_package(OpenSSL 3 REQUIRED)
target_link_libraries(tovix_maillib PUBLIC OpenSSL::SSL OpenSSL::Crypto)

set(TOVIX_PEER_SUPPORT
  ${PROJECT_SOURCE_DIR}/tests/peers/dovecot/test_certs.cpp
  ${PROJECT_SOURCE_DIR}/tests/peers/dovecot/dovecot_peer.cpp
  ${PROJECT_SOURCE_DIR}/tests/peers/dovecot/corpus.cpp
  ${PROJECT_SOURCE_DIR}/tests/peers/dovecot/scripted_server.cpp)

# The scripted servers and generated certificates serve the unit tests too.
if(TARGET maillib_test)
  target_sources(maillib_test PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/peers/dovecot/test_certs.cpp
    ${PROJECT_SOURCE_DIR}/tests/peers/dovecot/scripted_server.cpp)
  target_include_directories(maillib_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/peers)
endif()

add_executable(maillib_imap_peer_test
  ${CMAKE_CURRENT_LIST_DIR}/../tests/peer/imap_peer_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/peer/imap_dovecot_test.cpp
  ${TOVIX_PEER_SUPPORT})
target_include_directories(maillib_imap_peer_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/peers)
target_link_libraries(maillib_imap_peer_test PRIVATE tovix_maillib OpenSSL::SSL OpenSSL::Crypto GTest::gtest GTest::gmock)
# One ctest entry: Dovecot starts once for the whole suite.
add_test(NAME maillib_imap_peer COMMAND maillib_imap_peer_test)
set_tests_properties(maillib_imap_peer PROPERTIES LABELS peer TIMEOUT 300)
