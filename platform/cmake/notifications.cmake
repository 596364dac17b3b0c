# Desktop notifications: the freedesktop notification service over GDBus.
if(TARGET tovix_platform_linux)
  pkg_check_modules(TOVIX_GIO REQUIRED IMPORTED_TARGET gio-2.0)
  target_link_libraries(tovix_platform_linux PUBLIC PkgConfig::TOVIX_GIO)
endif()
