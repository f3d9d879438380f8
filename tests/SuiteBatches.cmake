# Run after a test program is built (cmake -P): lists its tests and writes OUTPUT, which ctest
# includes, with one test per suite that runs the whole suite in one process. Starting a
# sanitizer build of a program costs about a second of CPU; a suite of small tests paid it for
# every test.
#   PROGRAM  the test program    OUTPUT  the file to write    LABEL  the label of its tests
#   WORKING_DIRECTORY  where the tests run
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(text "")
foreach(line IN LISTS lines)
  # Suites stand at the start of a line and end with a dot; their tests follow indented.
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND text
      "add_test([==[${suite}.*]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}.*]==] PROPERTIES LABELS [==[${LABEL}]==] TIMEOUT 1500 "
      "WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${text}")
