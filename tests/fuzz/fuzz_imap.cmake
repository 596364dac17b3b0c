# The IMAP response reader and parser (maillib/sources.cmake: the wire and
# IMAP areas with the error kinds).
tovix_add_fuzzer(fuzz_imap_response
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_imap_response.cpp ${TOVIX_MAILLIB_IMAP_SOURCES}
  INCLUDES ${TOVIX_MAILLIB_INCLUDE_DIR} ${TOVIX_MAILLIB_PRIVATE_DIR}
  LIBS fuzz_core fmt::fmt OpenSSL::SSL OpenSSL::Crypto)
