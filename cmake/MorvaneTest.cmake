# morvane_add_test(NAME name SOURCES a.cpp ... [LIBS lib ...] [ENV VAR=value ...]
#                  [LABELS label ...] [ARGS arg ...] [OWN_PID_NAMESPACE])
# Builds one test program and registers it with CTest. Every test runs with a
# pinned locale and time zone, and offscreen Qt, so results never depend on
# the machine that runs them; ENV entries are added after and may override.
# OWN_PID_NAMESPACE runs it in a PID namespace of its own
# (in_own_pid_namespace.sh): every test that starts a real runner does, since
# a runner ends every process of its name that it sees.
#
# In a sanitizer build every process a test starts, runners included, writes
# its sanitizer reports to one folder, which the last test checks is empty:
# a report of a runner that a test ends from outside is not lost.
set(MORVANE_TEST_HELPERS ${CMAKE_CURRENT_LIST_DIR})
set(MORVANE_TEST_ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8;TZ=Asia/Shanghai")
if(MORVANE_SANITIZE)
    set(MORVANE_SANITIZER_REPORTS ${CMAKE_BINARY_DIR}/sanitizer-reports)
    set(report_options "halt_on_error=1:log_exe_name=1:log_path=${MORVANE_SANITIZER_REPORTS}/report")
    set(MORVANE_SANITIZER_ENV
        "ASAN_OPTIONS=${report_options}:detect_leaks=1:fast_unwind_on_malloc=0:strict_string_checks=1"
        "UBSAN_OPTIONS=${report_options}:print_stacktrace=1"
        "TSAN_OPTIONS=${report_options}:second_deadlock_stack=1"
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
    add_test(NAME sanitizer_reports_clear
        COMMAND ${CMAKE_COMMAND} -DFOLDER=${MORVANE_SANITIZER_REPORTS} -DMODE=clear
                -P ${CMAKE_CURRENT_LIST_DIR}/SanitizerReports.cmake)
    add_test(NAME sanitizer_reports
        COMMAND ${CMAKE_COMMAND} -DFOLDER=${MORVANE_SANITIZER_REPORTS} -DMODE=check
                -P ${CMAKE_CURRENT_LIST_DIR}/SanitizerReports.cmake)
    set_tests_properties(sanitizer_reports_clear PROPERTIES FIXTURES_SETUP sanitizer_reports)
    set_tests_properties(sanitizer_reports PROPERTIES FIXTURES_CLEANUP sanitizer_reports)
endif()

function(morvane_add_test)
    cmake_parse_arguments(T "OWN_PID_NAMESPACE" "NAME" "SOURCES;LIBS;ENV;LABELS;ARGS" ${ARGN})
    if(NOT T_NAME OR NOT T_SOURCES)
        message(FATAL_ERROR "morvane_add_test needs NAME and SOURCES")
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
    # Fixtures that several areas share live at the top of tests/.
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    if(T_OWN_PID_NAMESPACE)
        add_test(NAME ${T_NAME}
            COMMAND ${MORVANE_TEST_HELPERS}/in_own_pid_namespace.sh
                    $<TARGET_FILE:${T_NAME}> ${T_ARGS})
    else()
        add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
    endif()
    # The limit is for a test that hangs, not a measure of speed: a machine
    # of two loaded cores running a test under wine takes many times as long
    # as a quiet one.
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "${MORVANE_TEST_ENVIRONMENT};QT_QPA_PLATFORM=offscreen;${MORVANE_SANITIZER_ENV};${T_ENV}"
        TIMEOUT 300)
    if(MORVANE_SANITIZE)
        set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED sanitizer_reports)
    endif()
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()

# The main window's numbers, for the wine tests that point at its places:
# read off the header the window is built from into window_layout.sh, as
# window_NAME=VALUE lines, which MORVANE_WINDOW_LAYOUT names to every script
# test.
set(window_layout_header ${PROJECT_SOURCE_DIR}/src/qt/window_layout.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${window_layout_header})
file(STRINGS ${window_layout_header} window_layout_lines REGEX "^constexpr int [a-z_]+ = [0-9]+;$")
if(NOT window_layout_lines)
    message(FATAL_ERROR "no numbers in ${window_layout_header}")
endif()
set(window_layout_shell "# Written by the build from src/qt/window_layout.h.\n")
foreach(line ${window_layout_lines})
    string(REGEX REPLACE "^constexpr int ([a-z_]+) = ([0-9]+);$" "window_\\1=\\2\n" assignment "${line}")
    string(APPEND window_layout_shell "${assignment}")
endforeach()
set(MORVANE_WINDOW_LAYOUT ${CMAKE_BINARY_DIR}/window_layout.sh)
file(CONFIGURE OUTPUT ${MORVANE_WINDOW_LAYOUT} CONTENT "${window_layout_shell}")

# morvane_add_script_test(NAME name SCRIPT script.sh [ARGS arg ...] [ENV VAR=value ...]
#                         [LABELS label ...] [TIMEOUT seconds] [OWN_PID_NAMESPACE])
# Registers a shell script (run by bash) as a test, with the locale and time
# zone every test has pinned and the window's numbers; ENV entries are added
# after and may override. TIMEOUT (300 s unless given) is for a script that
# hangs. OWN_PID_NAMESPACE runs it in a PID namespace of its own, as
# morvane_add_test does.
function(morvane_add_script_test)
    cmake_parse_arguments(T "OWN_PID_NAMESPACE" "NAME;SCRIPT;TIMEOUT" "ARGS;ENV;LABELS" ${ARGN})
    if(NOT T_NAME OR NOT T_SCRIPT)
        message(FATAL_ERROR "morvane_add_script_test needs NAME and SCRIPT")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(command bash ${T_SCRIPT} ${T_ARGS})
    if(T_OWN_PID_NAMESPACE)
        list(PREPEND command ${MORVANE_TEST_HELPERS}/in_own_pid_namespace.sh)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${command})
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "${MORVANE_TEST_ENVIRONMENT};MORVANE_WINDOW_LAYOUT=${MORVANE_WINDOW_LAYOUT};${T_ENV}"
        TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()
