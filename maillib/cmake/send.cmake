# Sending: the SMTP hosts whose servers file submitted mail in Sent by
# themselves (no copy is appended for their accounts). A comma-separated list
# of host names, compared exactly; empty: every account gets a copy appended.
set(TOVIX_MAIL_SELF_FILING_SMTP_HOSTS "" CACHE STRING
  "Comma-separated SMTP hosts that put submitted mail into Sent themselves")
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/src/send/send.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS TOVIX_MAIL_SELF_FILING_SMTP_HOSTS="${TOVIX_MAIL_SELF_FILING_SMTP_HOSTS}")
