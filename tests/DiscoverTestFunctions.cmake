# Run after a Qt Test executable is built: asks it for its test functions and writes one CTest entry for
# each, so that CTest can run the functions of one slow executable side by side. The functions named in
# ROW_FUNCTIONS (separated by "|") are slow tables whose rows each wait on a line or a board: each of their
# rows gets an entry of its own ("name:function:row", the row's spaces written "_"), run as "function:row".
#   cmake -DTEST_BINARY=<path> -DTEST_NAME=<name> -DOUT=<file> [-DROW_FUNCTIONS=f|g] -P DiscoverTestFunctions.cmake
cmake_minimum_required(VERSION 3.25)
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${TEST_BINARY}" -functions OUTPUT_VARIABLE listing RESULT_VARIABLE status
                ERROR_QUIET TIMEOUT 60)
set(content "")
if(status EQUAL 0)
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
endif()
set(tag_lines "")
if(functions AND ROW_FUNCTIONS)
    string(REPLACE "|" ";" row_functions "${ROW_FUNCTIONS}")
    execute_process(COMMAND "${TEST_BINARY}" -datatags OUTPUT_VARIABLE tags RESULT_VARIABLE tags_status
                    ERROR_QUIET TIMEOUT 60)
    if(tags_status EQUAL 0)
        # One line a row: "<class> <function> <row tag>". A tag CMake cannot carry whole in a list (a
        # semicolon, a bracket, a quote, a backslash) leaves its function in one entry.
        string(REGEX REPLACE "[][;\"\\\\]" "!" tags "${tags}")
        string(REPLACE "\n" ";" tag_lines "${tags}")
    endif()
endif()
macro(add_entry name arg)
    string(APPEND content "add_test(\"${name}\" \"${TEST_BINARY}\" \"${arg}\")\n")
    string(APPEND content "set_tests_properties(\"${name}\" PROPERTIES "
                          "ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300)\n")
endmacro()
if(functions)
    foreach(function ${functions})
        string(REPLACE "()" "" function "${function}")
        set(rows "")
        if(function IN_LIST row_functions)
            foreach(line IN LISTS tag_lines)
                if(line MATCHES "^[A-Za-z_][A-Za-z0-9_]* ${function} (.+)$")
                    list(APPEND rows "${CMAKE_MATCH_1}")
                endif()
            endforeach()
        endif()
        set(whole FALSE)
        foreach(row IN LISTS rows)
            if(row MATCHES "!")
                set(whole TRUE)
            endif()
        endforeach()
        if(rows AND NOT whole)
            foreach(row IN LISTS rows)
                # CTest keeps each entry's time in a file of space-separated fields and reads a name only
                # up to its first space: an entry named with one would never find its time, and would
                # start last however slow it is. The row's tag goes to the executable as it is.
                string(REPLACE " " "_" row_name "${row}")
                add_entry("${TEST_NAME}:${function}:${row_name}" "${function}:${row}")
            endforeach()
        else()
            add_entry("${TEST_NAME}:${function}" "${function}")
        endif()
    endforeach()
else()
    # The listing failed: run the executable whole, so that its failure shows.
    string(APPEND content "add_test(\"${TEST_NAME}\" \"${TEST_BINARY}\")\n")
endif()
file(WRITE "${OUT}" "${content}")
