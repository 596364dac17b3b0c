# The link's sources, for the library (CMakeLists.txt) and the fuzz build
# (tests/fuzz). The message part (the incoming message reader, the tool-call
# reader and the text routines) is what the fuzz build compiles alone.
set(TOVIX_LINK_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/include)
set(TOVIX_LINK_MESSAGE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/link_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/tool_call.cpp)
set(TOVIX_LINK_SOURCES
  ${TOVIX_LINK_MESSAGE_SOURCES}
  ${CMAKE_CURRENT_LIST_DIR}/src/device_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/device_link_beast.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/grab_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/hand_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/hand_tools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/link_cloud.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/link_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/link_hello.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/link_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/services.cpp)
