# Runs one Qt Test suite through the cross-compiling emulator (wine) and prints its log. Under wine, Qt
# Test's report on standard output is lost, so the suite writes it to a file that is printed here.
#   cmake -DEMULATOR=wine -DSUITE=tst_x.exe -DLOG=tst_x.txt -P RunSuite.cmake
file(REMOVE ${LOG})
execute_process(COMMAND ${EMULATOR} ${SUITE} -o ${LOG},txt RESULT_VARIABLE status)
if(EXISTS ${LOG})
    file(READ ${LOG} report)
    message("${report}")
else()
    message("no report from ${SUITE}")
endif()
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${SUITE} failed (${status})")
endif()
