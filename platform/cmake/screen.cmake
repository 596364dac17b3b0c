# The screen backend: XCB (with RandR) for windows and monitors, libatspi for
# the accessibility tree, GIO for desktop entries and the lock state.
if(TARGET tovix_platform_linux)
  pkg_check_modules(TOVIX_SCREEN_X REQUIRED IMPORTED_TARGET xcb xcb-randr atspi-2 gio-unix-2.0)
  target_link_libraries(tovix_platform_linux PUBLIC PkgConfig::TOVIX_SCREEN_X)
endif()
