# The store: system SQLite, ICU for Unicode casing and white space; and the
# tovix-mail command-line front of the entry.
pkg_check_modules(TOVIX_MAILSTORE_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(TOVIX_MAILSTORE_ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(tovix_maillib PUBLIC PkgConfig::TOVIX_MAILSTORE_SQLITE PkgConfig::TOVIX_MAILSTORE_ICU)

# The public website address a sent mail names when its request gives none.
set(TOVIX_MAIL_PUBLIC_URL "${TOVIX_DEFAULT_SERVER}" CACHE STRING "Public website address named in sent mail")
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/src/lib/commands.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS TOVIX_MAIL_PUBLIC_URL="${TOVIX_MAIL_PUBLIC_URL}")

add_executable(tovix-mail ${CMAKE_CURRENT_SOURCE_DIR}/tools/tovix_mail.cpp)
target_link_libraries(tovix-mail PRIVATE tovix_maillib)

if(TARGET maillib_test)
  target_sources(maillib_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/store_fixture.cpp)
  add_dependencies(maillib_test tovix-mail)
  target_compile_definitions(maillib_test PRIVATE TOVIX_MAIL_TOOL="$<TARGET_FILE:tovix-mail>"
    TOVIX_MAIL_PUBLIC_URL_FOR_TESTS="${TOVIX_MAIL_PUBLIC_URL}")
endif()
