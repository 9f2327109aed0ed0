# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-x86-64-posix). The posix thread model is the one whose C++ library has
# std::mutex and std::thread, which GoogleTest needs. Programs are linked statically, so a
# single .exe runs without any DLL beside it, and are run through Wine where the build or
# ctest runs them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SACMERGE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SACMERGE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SACMERGE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${SACMERGE_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SACMERGE_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(SACMERGE_WINE NAMES wine wine64)
if(SACMERGE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SACMERGE_WINE})
endif()
