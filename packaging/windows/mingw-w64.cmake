# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the POSIX thread model, which std::thread
# and Qt need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KM_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KM_MINGW_TRIPLET}-windres)

# Libraries and headers come from the MinGW sysroot and the cross-built Qt, never from the host's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${KM_MINGW_TRIPLET} ${KM_QT_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and helper programs run through wine when CTest or a custom command starts them.
find_program(KM_WINE wine)
if(KM_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KM_WINE})
endif()
