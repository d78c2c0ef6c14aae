# Test-time half of WindowsCheck.cmake: compiles (syntax only) every .cpp under FOLDER for a
# Windows target and fails with the compiler's messages on any error or warning.
# cmake -DCOMPILER=... -DFLAGS=flags.rsp -DFOLDER=dir -P windows_check.cmake
if(NOT COMPILER OR COMPILER MATCHES "NOTFOUND$")
    message(FATAL_ERROR "MinGW-w64 C++ compiler not found; run scripts/setup "
        "(Debian package g++-mingw-w64-x86-64) and configure again")
endif()
file(GLOB_RECURSE sources LIST_DIRECTORIES false ${FOLDER}/*.cpp)
list(SORT sources)
list(LENGTH sources count)
message(STATUS "${count} file(s) under ${FOLDER}")

set(failed "")
foreach(f IN LISTS sources)
    execute_process(COMMAND ${COMPILER} @${FLAGS} ${f} RESULT_VARIABLE r ERROR_VARIABLE err)
    if(err)
        message("${err}")
    endif()
    if(NOT r EQUAL 0)
        list(APPEND failed ${f})
    endif()
endforeach()
if(failed)
    list(JOIN failed "\n  " names)
    message(FATAL_ERROR "do not compile for Windows:\n  ${names}")
endif()
