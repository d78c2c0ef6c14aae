# Cross build for x86_64 Windows with Debian's MinGW-w64 (posix threads, for std::thread),
# against the Windows SDK that scripts/windows-sdk unpacks (Qt, libcurl, OpenSSL, GoogleTest).
# ZENTRIVO_WIN_PREFIX (cache variable or environment) names the SDK folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER /usr/bin/${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/${_mingw}-windres)
foreach(_tool AR RANLIB NM OBJCOPY OBJDUMP STRIP DLLTOOL)
    string(TOLOWER ${_tool} _name)
    set(CMAKE_${_tool} /usr/bin/${_mingw}-${_name} CACHE FILEPATH "")
endforeach()

if(NOT ZENTRIVO_WIN_PREFIX AND DEFINED ENV{ZENTRIVO_WIN_PREFIX})
    set(ZENTRIVO_WIN_PREFIX $ENV{ZENTRIVO_WIN_PREFIX})
endif()
if(NOT ZENTRIVO_WIN_PREFIX OR NOT IS_DIRECTORY ${ZENTRIVO_WIN_PREFIX})
    message(FATAL_ERROR "No Windows SDK at '${ZENTRIVO_WIN_PREFIX}': run scripts/windows-sdk "
        "and pass its output as -DZENTRIVO_WIN_PREFIX=... (or in the environment)")
endif()
set(ZENTRIVO_WIN_PREFIX ${ZENTRIVO_WIN_PREFIX} CACHE PATH "Windows SDK folder")
# try_compile projects get the SDK folder too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZENTRIVO_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${ZENTRIVO_WIN_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${ZENTRIVO_WIN_PREFIX})
# Build tools (ccache, python3, Wine) come from the host; libraries and headers never do.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The cross-built Qt runs the host's moc, rcc and uic of the same version.
set(QT_HOST_PATH /usr CACHE PATH "Host Qt prefix")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake
    CACHE PATH "Host Qt CMake packages")

set(ENV{PKG_CONFIG_LIBDIR} ${ZENTRIVO_WIN_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Test programs run under Wine (ctest and gtest's test discovery).
find_program(ZENTRIVO_WINE NAMES wine wine64)
if(ZENTRIVO_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZENTRIVO_WINE})
endif()
