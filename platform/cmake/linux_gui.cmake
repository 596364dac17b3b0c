# The Linux backend's windows and web views (linux/gtk_*.cpp, picked up with the
# other linux/ sources): GTK3 and WebKitGTK 4.1.
if(TARGET tovix_platform_linux)
  pkg_check_modules(TOVIX_GUI REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  target_link_libraries(tovix_platform_linux PUBLIC PkgConfig::TOVIX_GUI)
  set(TOVIX_PLATFORM_LINUX_HAS_APP ON)
  set(TOVIX_PLATFORM_LINUX_HAS_APP ON PARENT_SCOPE)  # for the GUI tests
endif()
