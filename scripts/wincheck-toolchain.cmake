# Used by scripts/wincheck: the project's own CMake files configured as a
# Windows build with MinGW-w64, against the Qt headers and tools installed
# here. wincheck-project.cmake turns every compile into a syntax check.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The POSIX threading model, as Qt's own MinGW builds use: the other one has
# no std::future, which QThread::create needs.
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# What Qt's own CMake package adds for every Windows consumer.
set(CMAKE_CXX_FLAGS_INIT
    "-DUNICODE -D_UNICODE -DWIN32 -DWIN64 -D_WIN64 -D_ENABLE_EXTENDED_ALIGNED_STORAGE -DMINGW_HAS_SECURE_API=1")

# Qt's package, moc and rcc come from the host's Qt; libraries and headers
# from elsewhere must not mix with MinGW's own.
list(APPEND CMAKE_PREFIX_PATH /usr/lib/x86_64-linux-gnu/cmake)

set(CMAKE_PROJECT_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/wincheck-project.cmake")
