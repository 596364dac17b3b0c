# A dropped Result or Status does not build: compiles tests/nodiscard_test.cpp
# as it is (must build, so the file itself is sound) and once per dropping
# variant (must fail, and for the unused result rather than anything else).
# Run by ctest as core_nodiscard with CXX, INCLUDE and SOURCE given.
set(flags -std=gnu++23 -fsyntax-only -Wall -Wextra -Werror -I${INCLUDE} ${SOURCE})

execute_process(COMMAND ${CXX} ${flags} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the results used as callers use them do not build:\n${err}")
endif()

foreach(variant DROP_STATUS DROP_RESULT)
  execute_process(COMMAND ${CXX} -D${variant} ${flags} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${variant}: a dropped result builds")
  endif()
  if(NOT err MATCHES "unused-result")
    message(FATAL_ERROR "${variant}: the build failed, but not for the dropped result:\n${err}")
  endif()
  message(STATUS "${variant}: refused as it should be")
endforeach()
