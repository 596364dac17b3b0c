# Tray icons: a StatusNotifierItem over GDBus, its menu through libdbusmenu-glib.
if(TARGET tovix_platform_linux)
  pkg_check_modules(TOVIX_DBUSMENU REQUIRED IMPORTED_TARGET dbusmenu-glib-0.4 gdk-3.0)
  target_link_libraries(tovix_platform_linux PUBLIC PkgConfig::TOVIX_DBUSMENU)
endif()
