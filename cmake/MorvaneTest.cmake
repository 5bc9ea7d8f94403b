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
        ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8;TZ=Asia/Shanghai;QT_QPA_PLATFORM=offscreen;${MORVANE_SANITIZER_ENV};${T_ENV}"
        TIMEOUT 300)
    if(MORVANE_SANITIZE)
        set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED sanitizer_reports)
    endif()
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()
