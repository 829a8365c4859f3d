# Runs test programs with the system's temporary folder (and GoogleTest's)
# set to a new empty folder, and fails when anything is left in it: a test
# writes only in a folder of its own, which it removes, so that the suite
# runs beside itself and beside another checkout's.
#   cmake -D PROGRAMS="<program>;..." -D FOLDER=<base path> -P LeavesNothingShared.cmake
string(RANDOM LENGTH 12 tag)
set(shared "${FOLDER}-${tag}")
file(MAKE_DIRECTORY "${shared}")
foreach(program IN LISTS PROGRAMS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${shared} TEST_TMPDIR=${shared}
            ${program} --gtest_brief=1 --gtest_filter=-*RandomPrograms*
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    file(REMOVE_RECURSE "${shared}")
    message(FATAL_ERROR "${program} failed (${result}):\n${output}")
  endif()
endforeach()
file(GLOB left RELATIVE "${shared}" "${shared}/*")
file(REMOVE_RECURSE "${shared}")
if(left)
  message(FATAL_ERROR "left in the shared temporary folder: ${left}")
endif()
