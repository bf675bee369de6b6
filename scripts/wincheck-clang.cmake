# Used by scripts/wincheck: writes to OUT one command per line that checks
# one source of the engine, the window or the program in the Windows build (from the wincheck build's
# COMPILE_COMMANDS) with clang for the MinGW-w64 target, for the warnings
# MSVC's /W4 gives and g++ does not: a parameter or local named like a
# member or another local (C4458, C4456, C4457), and a 64-bit value put
# into 32 bits without a cast (C4244, C4267).
#   cmake -DCOMPILE_COMMANDS=... -DOUT=... -DCLANG=... -DLIBSTDCXX=... -P wincheck-clang.cmake
file(READ "${COMPILE_COMMANDS}" json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
set(lines "")
set(checked 0)
foreach(i RANGE ${last})
    string(JSON command GET "${json}" ${i} command)
    # The object it leaves says the target.
    if(NOT command MATCHES "(clipharbour_engine|clipharbour_ui|clipharbour)\\.dir/")
        continue()
    endif()
    # Generated sources are Qt's.
    string(JSON source GET "${json}" ${i} file)
    if(source MATCHES "_autogen/|/qrc_")
        continue()
    endif()
    # The compile itself, without the build's bookkeeping after it.
    string(REGEX REPLACE " && .*$" "" command "${command}")
    # The compiler is the first word.
    string(FIND "${command}" " " space)
    math(EXPR space "${space} + 1")
    string(SUBSTRING "${command}" ${space} -1 flags)
    string(APPEND lines
        "${CLANG} --target=x86_64-w64-mingw32 -nostdinc++ -isystem ${LIBSTDCXX} "
        "-isystem ${LIBSTDCXX}/x86_64-w64-mingw32 -isystem ${LIBSTDCXX}/backward "
        "-Wshadow-all -Wshorten-64-to-32 -Wno-unknown-warning-option ${flags}\n")
    math(EXPR checked "${checked} + 1")
endforeach()
file(WRITE "${OUT}" "${lines}")
message(STATUS "${checked}")
