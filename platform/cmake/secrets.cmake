# Data protection (session.bin): libsodium sealing shared by both backends,
# the key in the Secret Service through libsecret on Linux.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(tovix_platform PUBLIC PkgConfig::SODIUM)
if(TARGET tovix_platform_linux)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  target_link_libraries(tovix_platform_linux PUBLIC PkgConfig::LIBSECRET)
endif()
