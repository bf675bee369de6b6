# A Windows build with MinGW-w64 against a Qt and xxHash built for it
# (scripts/wintest passes its folder as CLIPHARBOUR_QT_MINGW_DIR). Qt's
# moc, rcc and uic come from the host's Qt of the same version
# (-DQT_HOST_PATH=/usr).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The POSIX threading model, as Qt's own MinGW builds use: the other one has
# no std::future, which QThread::create needs.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Try-compiles see the same folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CLIPHARBOUR_QT_MINGW_DIR)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${CLIPHARBOUR_QT_MINGW_DIR})
# Libraries, headers and packages only from the Windows folders; programs
# (moc, rcc, the compilers) only from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
