# Test-time half of WindowsCheck.cmake: compiles (syntax only) every .cpp under FOLDER for a
# Windows target and fails with the compiler's messages on any error or warning.
# cmake -DCOMPILER=... -DFLAGS=flags.rsp -DFOLDER=dir [-DCACHE=dir] -P windows_check.cmake
# With -DWINDRES=... -DRESOURCES=a.rc;b.rc -DOUT=dir it compiles the resource files instead.
#
# CACHE remembers files that passed by the hash of their preprocessed text, the flags and
# the compiler: the same input cannot give another result, and preprocessing costs a tenth
# of the check, so a rerun only compiles what changed.
if(DEFINED RESOURCES)
    if(NOT WINDRES OR WINDRES MATCHES "NOTFOUND$")
        message(FATAL_ERROR "x86_64-w64-mingw32-windres not found; run scripts/setup")
    endif()
    foreach(rc IN LISTS RESOURCES)
        get_filename_component(name ${rc} NAME_WE)
        execute_process(COMMAND ${WINDRES} -i ${rc} -o ${OUT}/${name}.res -O coff
            RESULT_VARIABLE r)
        if(NOT r EQUAL 0)
            message(FATAL_ERROR "resource file does not compile: ${rc}")
        endif()
    endforeach()
    return()
endif()

if(NOT COMPILER OR COMPILER MATCHES "NOTFOUND$")
    message(FATAL_ERROR "MinGW-w64 C++ compiler not found; run scripts/setup "
        "(Debian package g++-mingw-w64-x86-64) and configure again")
endif()
file(GLOB_RECURSE sources LIST_DIRECTORIES false ${FOLDER}/*.cpp)
# Sources for other systems are never part of a Windows build.
list(FILTER sources EXCLUDE REGEX "_(linux|posix)\\.cpp$")
list(SORT sources)
list(LENGTH sources count)
message(STATUS "${count} file(s) under ${FOLDER}")

if(CACHE)
    file(MAKE_DIRECTORY ${CACHE})
    file(SHA256 ${FLAGS} flags_hash)
    file(SHA256 ${COMPILER} compiler_hash)
    string(RANDOM LENGTH 12 tag)
    set(ii ${CACHE}/check-${tag}.ii)
endif()

set(failed "")
set(compiled 0)
foreach(f IN LISTS sources)
    set(key "")
    if(CACHE)
        execute_process(COMMAND ${COMPILER} @${FLAGS} -E ${f} -o ${ii} RESULT_VARIABLE r
            OUTPUT_QUIET ERROR_QUIET)
        if(r EQUAL 0)
            file(SHA256 ${ii} ii_hash)
            string(SHA256 key "${ii_hash} ${flags_hash} ${compiler_hash}")
            if(EXISTS ${CACHE}/${key})
                continue()
            endif()
        endif()
    endif()
    math(EXPR compiled "${compiled} + 1")
    execute_process(COMMAND ${COMPILER} @${FLAGS} ${f} RESULT_VARIABLE r ERROR_VARIABLE err)
    if(err)
        message("${err}")
    endif()
    if(NOT r EQUAL 0)
        list(APPEND failed ${f})
    elseif(key)
        file(TOUCH ${CACHE}/${key})
    endif()
endforeach()
if(CACHE)
    file(REMOVE ${ii})
endif()
message(STATUS "${compiled} compiled, the others unchanged since they last passed")
if(failed)
    list(JOIN failed "\n  " names)
    message(FATAL_ERROR "do not compile for Windows:\n  ${names}")
endif()
