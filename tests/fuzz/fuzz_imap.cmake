# The IMAP response reader and parser.
file(GLOB TOVIX_FUZZ_IMAP_SOURCES ${TOVIX_ROOT}/maillib/src/wire/*.cpp ${TOVIX_ROOT}/maillib/src/imap/*.cpp)
tovix_add_fuzzer(fuzz_imap_response
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_imap_response.cpp ${TOVIX_FUZZ_IMAP_SOURCES}
          ${TOVIX_ROOT}/maillib/src/error.cpp
  INCLUDES ${TOVIX_ROOT}/maillib/include ${TOVIX_ROOT}/maillib/src
  LIBS fuzz_core fmt::fmt OpenSSL::SSL OpenSSL::Crypto)
