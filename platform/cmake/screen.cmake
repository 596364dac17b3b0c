# The screen backend: XCB (with RandR) for windows and monitors, GIO for the
# accessibility bus, desktop entries and the lock state; of AT-SPI2 only its
# constants header (the state numbers of its D-Bus interface).
if(TARGET tovix_platform_linux)
  pkg_check_modules(TOVIX_SCREEN_X REQUIRED IMPORTED_TARGET xcb xcb-randr gio-unix-2.0 x11 xtst xscrnsaver xext xcomposite xrandr)
  pkg_check_modules(TOVIX_SCREEN_ATSPI REQUIRED atspi-2)
  target_link_libraries(tovix_platform_linux PUBLIC PkgConfig::TOVIX_SCREEN_X)
  target_include_directories(tovix_platform_linux PRIVATE ${TOVIX_SCREEN_ATSPI_INCLUDE_DIRS})
endif()
