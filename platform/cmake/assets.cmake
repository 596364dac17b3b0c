# The asset server decodes the embedded Brotli streams.
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
target_link_libraries(tovix_platform PUBLIC PkgConfig::BROTLIDEC)

file(GLOB TOVIX_PLATFORM_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
if(TOVIX_PLATFORM_TESTS)
  tovix_add_test(platform_test SOURCES ${TOVIX_PLATFORM_TESTS} LIBS tovix_platform_sim)
endif()
if(TARGET platform_test)
  pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
  target_link_libraries(platform_test PRIVATE PkgConfig::BROTLIENC)
endif()
