# Checks that includes point down the layers only (cmake -P).
#   -DSOURCE_DIR=<root>          the tree whose layer folders are scanned
#   -DWIDGET_HEADERS_DIR=<dir>   Qt's QtWidgets include folder: a header named there is a widget
#   -DSELF_TEST=ON               the tree marks every include that must be refused with
#                                "// layer-violation"; passes only when exactly those are found
#
# Each source file may include headers of its own layer and of the layers below, each named
# by its folder from the source root ("usb/stick_writer.h"). The folders that show nothing
# never include a widget header or the dialog seam: they report, the windows and the tool show.

cmake_policy(VERSION 3.25)

# The layers, lowest first. Folders in one entry are one layer and may use each other.
set(LAYERS
    "platform"
    "core"
    "formats catalogue usb web mail update"
    "app"
    "cli")
# The folders that show nothing.
set(QUIET_FOLDERS core formats catalogue usb web mail update)
# The dialog seam and its Qt implementation.
set(DIALOG_HEADERS platform/user_dialogs.h platform/qt_user_dialogs.h)
# Known exceptions, each "file|included header", each with the reason it still stands.
# None stands today.
set(EXCEPTIONS "")

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "check_layers: SOURCE_DIR is not set")
endif()

set(rank 0)
set(folders "")
foreach(entry IN LISTS LAYERS)
    string(REPLACE " " ";" members "${entry}")
    foreach(f IN LISTS members)
        set(rank_${f} ${rank})
        list(APPEND folders ${f})
    endforeach()
    math(EXPR rank "${rank} + 1")
endforeach()

set(widget_headers "")
if(WIDGET_HEADERS_DIR)
    file(GLOB widget_headers RELATIVE ${WIDGET_HEADERS_DIR} ${WIDGET_HEADERS_DIR}/*)
    if(NOT widget_headers)
        message(FATAL_ERROR "check_layers: no headers in ${WIDGET_HEADERS_DIR}")
    endif()
endif()

set(found 0)
set(mismatches 0)
set(used_exceptions "")
foreach(folder IN LISTS folders)
    file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
        ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
    foreach(source IN LISTS sources)
        file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS lines)
            set(why "")
            if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
                set(header "${CMAKE_MATCH_1}")
                if(header MATCHES "^([^/]+)/")
                    set(target "${CMAKE_MATCH_1}")
                else()
                    set(target "")
                endif()
                if(NOT DEFINED rank_${target})
                    set(why "does not name its folder from the source root")
                elseif(rank_${target} GREATER rank_${folder})
                    set(why "reaches up from ${folder}/ to ${target}/")
                elseif(folder IN_LIST QUIET_FOLDERS AND header IN_LIST DIALOG_HEADERS)
                    set(why "uses the dialog seam below the windows")
                endif()
            elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
                set(header "${CMAKE_MATCH_1}")
                get_filename_component(name "${header}" NAME)
                if(folder IN_LIST QUIET_FOLDERS AND
                   (header MATCHES "^QtWidgets/" OR name IN_LIST widget_headers))
                    set(why "includes a widget header below the windows")
                endif()
            else()
                continue()
            endif()
            if(why AND "${source}|${header}" IN_LIST EXCEPTIONS)
                list(APPEND used_exceptions "${source}|${header}")
                set(why "")
            endif()
            set(marked OFF)
            if(line MATCHES "// layer-violation")
                set(marked ON)
            endif()
            if(why)
                math(EXPR found "${found} + 1")
                message("${source}: #include ${header}: ${why}")
            endif()
            if(SELF_TEST)
                if(why AND NOT marked)
                    message("  ...but it is not marked as a violation")
                    math(EXPR mismatches "${mismatches} + 1")
                elseif(marked AND NOT why)
                    message("${source}: #include ${header}: marked as a violation, not found")
                    math(EXPR mismatches "${mismatches} + 1")
                endif()
            endif()
        endforeach()
    endforeach()
endforeach()

if(SELF_TEST)
    if(mismatches GREATER 0 OR found EQUAL 0)
        message(FATAL_ERROR "check_layers self-test: ${mismatches} mismatches, ${found} found")
    endif()
    message("check_layers self-test: all ${found} marked includes found, nothing else")
    return()
endif()
foreach(e IN LISTS EXCEPTIONS)
    if(NOT e IN_LIST used_exceptions)
        message(WARNING "check_layers: the exception ${e} no longer applies; remove it")
    endif()
endforeach()
if(found GREATER 0)
    message(FATAL_ERROR "${found} includes break the layers")
endif()
message("check_layers: every include points down the layers")
