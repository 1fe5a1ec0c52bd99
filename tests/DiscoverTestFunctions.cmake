# Run after a Qt Test executable is built: asks it for its test functions and writes one CTest entry for
# each, so that CTest can run the functions of one slow executable side by side.
#   cmake -DTEST_BINARY=<path> -DTEST_NAME=<name> -DOUT=<file> -P DiscoverTestFunctions.cmake
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${TEST_BINARY}" -functions OUTPUT_VARIABLE listing RESULT_VARIABLE status
                ERROR_QUIET TIMEOUT 60)
set(content "")
if(status EQUAL 0)
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
endif()
if(functions)
    foreach(function ${functions})
        string(REPLACE "()" "" function "${function}")
        string(APPEND content "add_test(\"${TEST_NAME}:${function}\" \"${TEST_BINARY}\" ${function})\n")
        string(APPEND content "set_tests_properties(\"${TEST_NAME}:${function}\" PROPERTIES "
                              "ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300)\n")
    endforeach()
else()
    # The listing failed: run the executable whole, so that its failure shows.
    string(APPEND content "add_test(\"${TEST_NAME}\" \"${TEST_BINARY}\")\n")
endif()
file(WRITE "${OUT}" "${content}")
