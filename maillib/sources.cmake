# The mail library's sources, for the library (CMakeLists.txt) and the fuzz
# build (tests/fuzz), picked up by pattern from src/<area>/. The areas the
# fuzz build compiles alone: the connection layer and the IMAP client with the
# error kinds (the response reader), and the message code (MIME).
set(TOVIX_MAILLIB_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/include)
set(TOVIX_MAILLIB_PRIVATE_DIR ${CMAKE_CURRENT_LIST_DIR}/src)
file(GLOB_RECURSE TOVIX_MAILLIB_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
file(GLOB TOVIX_MAILLIB_IMAP_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/wire/*.cpp
     ${CMAKE_CURRENT_LIST_DIR}/src/imap/*.cpp)
list(APPEND TOVIX_MAILLIB_IMAP_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/error.cpp)
file(GLOB TOVIX_MAILLIB_MIME_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/mime/*.cpp)
