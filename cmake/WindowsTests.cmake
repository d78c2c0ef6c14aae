# The tests of a Windows build run under Wine on the build machine: every test program is
# started through <build>/wine-run (Wine's own folder per build tree, the SDK's DLLs on the
# search path, Qt offscreen); their ctest tests carry the label "windows".
if(NOT ZENTRIVO_WINE)
    message(FATAL_ERROR "Wine is needed to run the Windows tests (scripts/setup installs it)")
endif()
set(ZENTRIVO_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
string(REPLACE "/" "\\\\" _zentrivo_sdk_bin "Z:${ZENTRIVO_WIN_PREFIX}/bin")
set(ZENTRIVO_WINEPATH "${_zentrivo_sdk_bin}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-env.in ${PROJECT_BINARY_DIR}/wine-env @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${PROJECT_BINARY_DIR}/wine-run
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)
