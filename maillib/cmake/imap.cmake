# The connection layer and the IMAP client: TLS through OpenSSL, and the
# Dovecot peer suite (its own binary, labelled "peer": it starts a real
# Dovecot on a loopback port in a temporary folder).
find_package(OpenSSL 3 REQUIRED)
target_link_libraries(tovix_maillib PUBLIC OpenSSL::SSL OpenSSL::Crypto)

# The scripted servers serve the unit tests too.
if(TARGET maillib_test)
  target_link_libraries(maillib_test PRIVATE tovix_mail_peers)
endif()

add_executable(maillib_imap_peer_test
  ${CMAKE_CURRENT_LIST_DIR}/../tests/peer/imap_peer_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/peer/imap_dovecot_test.cpp)
target_link_libraries(maillib_imap_peer_test PRIVATE tovix_maillib tovix_mail_peers tovix_test_support
                                                     OpenSSL::SSL OpenSSL::Crypto GTest::gtest GTest::gmock)
# One ctest entry: Dovecot starts once for the whole suite.
add_test(NAME maillib_imap_peer COMMAND maillib_imap_peer_test)
set_tests_properties(maillib_imap_peer PROPERTIES LABELS peer TIMEOUT 300)
