# Sending: the SMTP hosts whose servers file submitted mail in Sent by
# themselves (no copy is appended for their accounts). A comma-separated list
# of host names, compared exactly; empty: every account gets a copy appended.
# By default Gmail's submission host and the two of Outlook and Office 365.
set(TOVIX_MAIL_SELF_FILING_SMTP_HOSTS "smtp.gmail.com,smtp.office365.com,smtp-mail.outlook.com" CACHE STRING
  "Comma-separated SMTP hosts that put submitted mail into Sent themselves")
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/src/send/send.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS TOVIX_MAIL_SELF_FILING_SMTP_HOSTS="${TOVIX_MAIL_SELF_FILING_SMTP_HOSTS}")

# The reading and sending peer suite (label "peer"): Dovecot for bodies and
# the Sent copy, aiosmtpd for submission; one binary, the peers start once.
add_executable(maillib_mail_peer_test
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/peer/mail_peer_main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/peer/mail_send_read_peer_test.cpp)
target_include_directories(maillib_mail_peer_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(maillib_mail_peer_test PRIVATE tovix_maillib tovix_mail_peers tovix_smtp_peer
                                                     tovix_test_support GTest::gtest)
add_test(NAME maillib_mail_peer COMMAND maillib_mail_peer_test)
set_tests_properties(maillib_mail_peer PROPERTIES LABELS peer TIMEOUT 300)
