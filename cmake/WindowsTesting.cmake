# The Windows build's tests are Windows programs: CTest runs each under wine,
# headless, in a wine prefix of this build's own. No Debian package ships
# GoogleTest for mingw, so it is built here from Debian's sources.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(library gtest gtest_main gmock gmock_main)
    add_library(GTest::${library} ALIAS ${library})
endforeach()

set(MORVANE_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
# Every test program runs with the recording powrprof.dll (tests/windows) in
# the prefix's system folder, so none can reach a real sleep.
set(CMAKE_CROSSCOMPILING_EMULATOR env MORVANE_QT_WINDOWS=${MORVANE_QT_WINDOWS}
    MORVANE_POWRPROF_RECORDER=${CMAKE_BINARY_DIR}/tests/windows/powrprof-recorder.dll
    ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${MORVANE_WINEPREFIX})
