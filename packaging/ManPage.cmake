# Writes the gzip-compressed manual page of one program from its --help and --version (help2man), run as
#   cmake -DHELP2MAN=... -DPROGRAM=<built binary> -DNAME=<program name> -DSUMMARY=<one line>
#         [-DWITH_COMMANDS=ON] [-DINCLUDE=<program>.h2m] -DOUT=<page>.1.gz -P ManPage.cmake
# WITH_COMMANDS: the program's --help lists commands under "Commands:"; each command's own --help joins
# the page, one subsection each.
# INCLUDE: sections written by hand in help2man's include format (EXAMPLES, SEE ALSO), which --help has not.
string(REGEX REPLACE "\\.gz$" "" page ${OUT})

set(include_args)
if(INCLUDE)
    list(APPEND include_args --include ${INCLUDE})
endif()
if(WITH_COMMANDS)
    execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE overview RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${NAME} --help failed (${status})")
    endif()
    # The first word of each indented line after "Commands:", up to the next empty line.
    string(REGEX MATCH "\nCommands:\n(  [^\n]+\n)+" listing "${overview}")
    string(REGEX MATCHALL "\n  [a-z][a-z-]*" COMMANDS "${listing}")
    list(TRANSFORM COMMANDS STRIP)
    if(NOT COMMANDS)
        message(FATAL_ERROR "${NAME} --help lists no commands")
    endif()
    set(include ${page}.commands)
    file(WRITE ${include} "[COMMANDS]\n")
    foreach(command ${COMMANDS})
        execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${NAME} ${command} --help failed (${status})")
        endif()
        # The usage line names the binary as it was started; the page names the installed program.
        string(REPLACE "${PROGRAM}" "${NAME}" text "${text}")
        # Plain text into roff: backslashes, minus signs, and lines that would read as requests.
        string(REPLACE "\\" "\\e" text "${text}")
        string(REPLACE "-" "\\-" text "${text}")
        string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
        file(APPEND ${include} ".SS ${command}\n.nf\n${text}.fi\n")
    endforeach()
    list(APPEND include_args --include ${include})
endif()

execute_process(
    # help2man's own locale is C unless told, and then it writes every Chinese caption as question marks.
    COMMAND ${HELP2MAN} --locale=C.UTF-8 --no-info --section 1 --name ${SUMMARY} ${include_args} --output ${page} ${PROGRAM}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed on ${PROGRAM} (${status})")
endif()
# -n: no name or time stamp in the archive, so a rebuild gives the same bytes.
execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}")
endif()
