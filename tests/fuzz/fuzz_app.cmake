# The app's readers of outside text: settings.json with its salvage and
# window.json's placement, and the command table's argument checks on what a
# page sends.
tovix_add_fuzzer(fuzz_settings
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_settings.cpp ${TOVIX_ROOT}/app/src/state/settings.cpp
          ${TOVIX_ROOT}/app/src/windows/placement.cpp ${TOVIX_CORE_DEBOUNCE_SOURCES}
  INCLUDES ${TOVIX_ROOT}/app/include ${TOVIX_PLATFORM_INCLUDE_DIR}
  LIBS fuzz_core_async)
tovix_add_fuzzer(fuzz_dispatch
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_dispatch.cpp ${TOVIX_ROOT}/app/src/bridge/commands.cpp
          ${TOVIX_PLATFORM_STATE_TABLE_SOURCES}
  INCLUDES ${TOVIX_ROOT}/app/include ${TOVIX_PLATFORM_INCLUDE_DIR}
  LIBS fuzz_core_async)
