# Run after a test program is built (cmake -P): lists its tests and writes OUTPUT, which ctest
# includes, with one test per suite that runs the whole suite in one process. Starting a
# sanitizer build of a program, with its private display, costs seconds of CPU; a suite of small
# tests paid it for every test. The suites whose names match ISOLATED keep one process per test.
#   PROGRAM  the test program    OUTPUT  the file to write    LABEL  the label of its tests
#   WORKING_DIRECTORY  where the tests run    ISOLATED  a regular expression of suite names, or empty
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(text "")
set(isolated OFF)
# add_entry NAME FILTER TIMEOUT [PROPERTY...]
macro(add_entry name filter timeout)
  string(APPEND text
    "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${LABEL}]==] TIMEOUT ${timeout} "
    "WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] ${ARGN})\n")
endmacro()
foreach(line IN LISTS lines)
  # Suites stand at the start of a line and end with a dot; their tests follow indented, a
  # parameterised one with its parameter behind a "#".
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT ISOLATED STREQUAL "" AND suite MATCHES "${ISOLATED}")
      set(isolated ON)
    else()
      set(isolated OFF)
      # A test that skips because it shares the process would pass unseen: the suite belongs in
      # ISOLATED.
      add_entry("${suite}.*" "${suite}.*" 1500
                "FAIL_REGULAR_EXPRESSION [==[needs a [a-z ]+ of its own]==]")
    endif()
  elseif(isolated AND line MATCHES "^  ([^ #]+)")
    add_entry("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}" 300)
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${text}")
