# Syntax and type check of the sources for a Windows target with Debian's MinGW-w64 cross
# compiler, against the Linux Qt headers: every test run shows that the _WIN32 branches still
# compile although this machine never builds them.
#
# zentrivo_add_windows_check(TARGETS t... RESOURCES file.rc...) adds one test per top-level
# source folder that holds a source of the named targets or of any library they link, and
# one that compiles the resource files with windres. The folders are globbed at test
# time, so new files (and files built only on Windows) are checked without listing them here.

option(ZENTRIVO_WINDOWS_CHECK "Check the sources with the MinGW-w64 cross compiler" ON)

# Collects the project's own targets that TARGET links, directly or not.
function(_zentrivo_link_closure out)
    set(seen "")
    set(todo ${ARGN})
    while(todo)
        list(POP_FRONT todo t)
        if(NOT TARGET ${t} OR t IN_LIST seen)
            continue()
        endif()
        get_target_property(imported ${t} IMPORTED)
        if(imported)
            continue()
        endif()
        list(APPEND seen ${t})
        get_target_property(libs ${t} LINK_LIBRARIES)
        get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
        foreach(l IN LISTS libs ilibs)
            if(l AND NOT l MATCHES "NOTFOUND$")
                list(APPEND todo ${l})
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(zentrivo_add_windows_check)
    cmake_parse_arguments(W "" "" "TARGETS;RESOURCES" ${ARGN})
    if(NOT ZENTRIVO_WINDOWS_CHECK)
        return()
    endif()
    find_program(ZENTRIVO_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++
        DOC "MinGW-w64 C++ compiler for the Windows check")
    find_program(ZENTRIVO_MINGW_WINDRES NAMES x86_64-w64-mingw32-windres
        DOC "MinGW-w64 resource compiler for the Windows check")
    set(work ${PROJECT_BINARY_DIR}/windows-check)
    set(script ${PROJECT_SOURCE_DIR}/cmake/windows_check.cmake)

    _zentrivo_link_closure(targets ${W_TARGETS})
    set(folders "")
    set(includes ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    foreach(t IN LISTS targets)
        get_target_property(dir ${t} SOURCE_DIR)
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
        string(REGEX REPLACE "/.*" "" top "${rel}")
        if(top)
            list(APPEND folders ${top})
        endif()
        get_target_property(bin ${t} BINARY_DIR)
        list(APPEND includes ${bin}/${t}_autogen/include)
    endforeach()
    list(REMOVE_DUPLICATES folders)

    # Qt's include folders; their own warnings are not ours (-isystem).
    set(system_includes "")
    foreach(q Core Gui Widgets Network)
        get_target_property(dirs Qt6::${q} INTERFACE_INCLUDE_DIRECTORIES)
        foreach(d IN LISTS dirs)
            if(NOT d MATCHES "\\$<|/mkspecs/")
                list(APPEND system_includes ${d})
            endif()
        endforeach()
    endforeach()
    # libcurl's headers sit in the multiarch folder beside glibc's; copy only curl/ so the
    # cross compiler keeps its own C library.
    find_path(_zentrivo_curl_dir curl/curl.h HINTS ${CURL_INCLUDE_DIRS})
    if(_zentrivo_curl_dir)
        file(COPY ${_zentrivo_curl_dir}/curl DESTINATION ${work}/include)
        list(APPEND system_includes ${work}/include)
    endif()
    # OpenSSL's headers (the update's signature check): the common ones plus the multiarch
    # configuration headers, copied together so nothing else of the host comes along.
    find_path(_zentrivo_ssl_dir openssl/evp.h)
    if(_zentrivo_ssl_dir)
        file(COPY ${_zentrivo_ssl_dir}/openssl DESTINATION ${work}/include)
        file(GLOB _zentrivo_ssl_arch /usr/include/*-linux-gnu/openssl)
        foreach(d IN LISTS _zentrivo_ssl_arch)
            file(COPY ${d}/ DESTINATION ${work}/include/openssl)
        endforeach()
        list(APPEND system_includes ${work}/include)
    endif()
    list(REMOVE_DUPLICATES system_includes)

    set(flags -std=c++20 -fsyntax-only -Wall -Wextra -Werror -DUNICODE -D_UNICODE)
    foreach(d IN LISTS includes)
        list(APPEND flags "\"-I${d}\"")
    endforeach()
    foreach(d IN LISTS system_includes)
        list(APPEND flags "\"-isystem${d}\"")
    endforeach()
    list(JOIN flags "\n" rsp)
    file(WRITE ${work}/flags.rsp "${rsp}\n")

    foreach(folder IN LISTS folders)
        add_test(NAME WindowsCompile.${folder}
            COMMAND ${CMAKE_COMMAND} -DCOMPILER=${ZENTRIVO_MINGW_CXX} -DFLAGS=${work}/flags.rsp
                -DFOLDER=${PROJECT_SOURCE_DIR}/${folder} -DCACHE=${work}/passed -P ${script})
    endforeach()
    add_test(NAME WindowsCompile.resources
        COMMAND ${CMAKE_COMMAND} -DWINDRES=${ZENTRIVO_MINGW_WINDRES}
            "-DRESOURCES=${W_RESOURCES}" -DOUT=${work} -P ${script})
    # The check itself must fail on an error that only a Windows compiler sees.
    add_test(NAME WindowsCompile.FindsWin32OnlyFault
        COMMAND ${CMAKE_COMMAND} -DCOMPILER=${ZENTRIVO_MINGW_CXX} -DFLAGS=${work}/flags.rsp
            -DFOLDER=${PROJECT_SOURCE_DIR}/tests/windows/fault -P ${script})
    set_tests_properties(WindowsCompile.FindsWin32OnlyFault PROPERTIES
        PASS_REGULAR_EXPRESSION "win32_only_fault.cpp.*kNotDeclaredAnywhere")
endfunction()
