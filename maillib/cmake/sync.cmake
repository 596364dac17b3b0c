# The synchronisation peer suite (its own binary, labelled "peer"): two real
# Dovecot servers, changed through doveadm while the suite runs, and the
# kill-and-resume child (the same binary, started with TOVIX_SYNC_CHILD).
file(GLOB TOVIX_SYNC_PEER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../tests/sync_peer/*.cpp)
add_executable(maillib_sync_peer_test ${TOVIX_SYNC_PEER_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/../tests/store_fixture.cpp)
target_include_directories(maillib_sync_peer_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src
                                                          ${CMAKE_CURRENT_LIST_DIR}/../tests)
target_compile_definitions(maillib_sync_peer_test PRIVATE TOVIX_MAIL_TOOL="$<TARGET_FILE:tovix-mail>")
target_link_libraries(maillib_sync_peer_test PRIVATE tovix_maillib tovix_mail_peers tovix_test_support
                                                     GTest::gtest GTest::gmock)
add_test(NAME maillib_sync_peer COMMAND maillib_sync_peer_test)
set_tests_properties(maillib_sync_peer PROPERTIES LABELS peer TIMEOUT 600)
