# Read after project() in a wincheck configure. A compile checks the source
# and leaves an empty object for the build's bookkeeping, so a second run
# checks only what changed; archives and programs are empty files. Nothing
# is linked: Qt's libraries here are Linux ones.
set(_wincheck_touch "\"${CMAKE_COMMAND}\" -E touch")
set(CMAKE_CXX_COMPILE_OBJECT
    "<CMAKE_CXX_COMPILER> <DEFINES> <INCLUDES> <FLAGS> -fsyntax-only -c <SOURCE> && ${_wincheck_touch} <OBJECT>")
set(CMAKE_CXX_CREATE_STATIC_LIBRARY "${_wincheck_touch} <TARGET>")
set(CMAKE_CXX_ARCHIVE_CREATE "${_wincheck_touch} <TARGET>")
set(CMAKE_CXX_ARCHIVE_APPEND "${_wincheck_touch} <TARGET>")
set(CMAKE_CXX_ARCHIVE_FINISH "")
set(CMAKE_CXX_CREATE_SHARED_LIBRARY "${_wincheck_touch} <TARGET>")
set(CMAKE_CXX_CREATE_SHARED_MODULE "${_wincheck_touch} <TARGET>")
set(CMAKE_CXX_LINK_EXECUTABLE "${_wincheck_touch} <TARGET>")

# Host headers that Qt's packages name (Vulkan's, in /usr/include) would
# shadow MinGW's C library; a Windows Qt brings its own.
list(APPEND CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES /usr/include)

# On Windows a shared library is linked through its import library, which
# the host's Qt has none of; any file will do, as nothing links.
function(_wincheck_name_import_libraries dir)
    get_property(targets DIRECTORY "${dir}" PROPERTY IMPORTED_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "SHARED_LIBRARY")
            set_property(TARGET ${target} PROPERTY IMPORTED_IMPLIB "${CMAKE_COMMAND}")
        endif()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        _wincheck_name_import_libraries("${subdir}")
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _wincheck_name_import_libraries "${CMAKE_SOURCE_DIR}")
