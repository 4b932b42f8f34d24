# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# model, which std::thread needs). Programs built here run through wine where
# CMake runs them (ctest).
#
# Qt for Windows is what tools/windows-qt builds into its cache folder
# (QM37_WINDOWS_QT, else ~/.cache/qm37/qt-windows-6.4.2). Where that folder
# holds a finished build, everything is built against it; where it does not,
# only the plain C++ core and its tests are, linked statically so they run on
# a bare Windows without any MinGW DLL beside them. Against Qt the MinGW
# runtime is linked as DLLs: Qt's own DLLs need libstdc++-6.dll already, and
# one copy of it in a process keeps exceptions and the heap one.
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

if(DEFINED ENV{QM37_WINDOWS_QT} AND NOT "$ENV{QM37_WINDOWS_QT}" STREQUAL "")
    set(QM37_WINDOWS_QT_DIR "$ENV{QM37_WINDOWS_QT}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(QM37_WINDOWS_QT_DIR "$ENV{XDG_CACHE_HOME}/qm37/qt-windows-6.4.2")
else()
    set(QM37_WINDOWS_QT_DIR "$ENV{HOME}/.cache/qm37/qt-windows-6.4.2")
endif()
# tools/windows-qt stamps a build only once it is complete.
if(EXISTS "${QM37_WINDOWS_QT_DIR}/.qm37-windows-qt"
   AND EXISTS "${QM37_WINDOWS_QT_DIR}/lib/cmake/Qt6/qt.toolchain.cmake")
    set(QM37_WINDOWS_QT_FOUND TRUE)
    # moc, rcc and uic: Debian's Linux Qt, of the version the cache was built from.
    set(QT_HOST_PATH /usr CACHE PATH "Qt's host tools")
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Qt's host tools' CMake files")
    # Qt's own toolchain file: the same compilers (its chainloaded file), the
    # Linux Qt of the same version as host tools, and the install found.
    include("${QM37_WINDOWS_QT_DIR}/lib/cmake/Qt6/qt.toolchain.cmake")
else()
    set(QM37_WINDOWS_QT_FOUND FALSE)
endif()

find_program(QM37_WINE NAMES wine wine64)
if(QM37_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QM37_WINE})
endif()
