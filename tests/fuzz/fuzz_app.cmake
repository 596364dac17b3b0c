# The app's readers of outside text: settings.json with its salvage and
# window.json's placement, and the command table's argument checks on what a
# page sends.
tovix_add_fuzzer(fuzz_settings
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_settings.cpp ${TOVIX_ROOT}/app/src/state/settings.cpp
          ${TOVIX_ROOT}/app/src/windows/placement.cpp ${TOVIX_ROOT}/core/src/debounce.cpp
  INCLUDES ${TOVIX_ROOT}/app/include ${TOVIX_ROOT}/platform/include
  LIBS fuzz_core_async)
tovix_add_fuzzer(fuzz_dispatch
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_dispatch.cpp ${TOVIX_ROOT}/app/src/bridge/commands.cpp
          ${TOVIX_ROOT}/platform/src/state_table.cpp
  INCLUDES ${TOVIX_ROOT}/app/include ${TOVIX_ROOT}/platform/include
  LIBS fuzz_core_async)
