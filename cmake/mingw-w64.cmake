# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# model, which std::thread needs). Everything is linked statically, so the
# programs run on a bare Windows or under wine without any MinGW DLL beside
# them. Programs built here run through wine where CMake runs them (ctest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QM37_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QM37_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QM37_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QM37_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QM37_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(QM37_WINE NAMES wine wine64)
if(QM37_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QM37_WINE})
endif()
