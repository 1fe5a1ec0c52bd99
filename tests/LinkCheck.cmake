# The pages a reader follows name only what is there: in README.md, CONTRIBUTING.md and docs/*.md, every
# relative link ([text](path), ![picture](path)) resolves from the page's own folder, and every repository
# path the text names (src/..., tests/..., scripts/..., docs/..., sim/..., bench/..., fuzz/..., packaging/...,
# .ci/..., in prose, code or a command) exists from the repository's root; a path with * names at least one
# file. Addresses with a scheme (https:, mailto:) and anchors within a page are not followed.
#   cmake -DSOURCE_DIR=<repository> -P LinkCheck.cmake

file(GLOB pages "${SOURCE_DIR}/docs/*.md")
list(PREPEND pages "${SOURCE_DIR}/README.md" "${SOURCE_DIR}/CONTRIBUTING.md")

set(failures "")
set(checked 0)
foreach(page ${pages})
    file(RELATIVE_PATH page_name "${SOURCE_DIR}" "${page}")
    if(NOT EXISTS "${page}")
        list(APPEND failures "${page_name} is missing")
        continue()
    endif()
    get_filename_component(page_dir "${page}" DIRECTORY)
    file(READ "${page}" text)
    # CMake lists split at ";" and group at brackets: neither may reach the matches below.
    string(REPLACE ";" " " text "${text}")
    string(REPLACE "[" "<" text "${text}")
    string(REPLACE "]" ">" text "${text}")

    # Links: ](target) or ](target "title").
    string(REGEX MATCHALL ">\\([^) \n]+" links "${text}")
    foreach(link ${links})
        string(SUBSTRING "${link}" 2 -1 target)
        if(target MATCHES "^[a-zA-Z][a-zA-Z0-9+.-]*:" OR target MATCHES "^#")
            continue()
        endif()
        string(REGEX REPLACE "#.*$" "" target "${target}")
        math(EXPR checked "${checked} + 1")
        if(NOT EXISTS "${page_dir}/${target}")
            list(APPEND failures "${page_name} links to ${target}, which does not exist")
        endif()
    endforeach()

    # Paths the text names, from the repository's root. A path begins a word: not after a letter, digit or
    # one of _ . / ~ $ - (so build/sim/km7420t-sim or ~/.config/... are not taken for sim/ or a folder here).
    string(PREPEND text " ")
    string(REPLACE "\n" "\n " text "${text}")
    string(REGEX MATCHALL "[^A-Za-z0-9_./~$-](src|tests|scripts|docs|sim|bench|fuzz|packaging|\\.ci)/[A-Za-z0-9_./*+-]*"
           paths "${text}")
    foreach(path ${paths})
        string(SUBSTRING "${path}" 1 -1 path)
        # A sentence may end right after a path.
        string(REGEX REPLACE "[.]+$" "" path "${path}")
        math(EXPR checked "${checked} + 1")
        if(path MATCHES "[*]")
            file(GLOB found "${SOURCE_DIR}/${path}")
            if(NOT found)
                list(APPEND failures "${page_name} names ${path}, which matches nothing")
            endif()
        elseif(NOT EXISTS "${SOURCE_DIR}/${path}")
            list(APPEND failures "${page_name} names ${path}, which does not exist")
        endif()
    endforeach()
endforeach()

list(LENGTH pages page_count)
if(failures)
    list(REMOVE_DUPLICATES failures)
    list(JOIN failures "\n  " listing)
    message(FATAL_ERROR "links and paths that lead nowhere:\n  ${listing}")
endif()
message(STATUS "${checked} links and paths in ${page_count} pages: all exist")
