# morvane_add_test(NAME name SOURCES a.cpp ... [LIBS lib ...] [ENV VAR=value ...]
#                  [LABELS label ...] [ARGS arg ...])
# Builds one test program and registers it with CTest. Every test runs with a
# pinned locale and time zone, and offscreen Qt, so results never depend on
# the machine that runs them; ENV entries are added after and may override.
function(morvane_add_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;ENV;LABELS;ARGS" ${ARGN})
    if(NOT T_NAME OR NOT T_SOURCES)
        message(FATAL_ERROR "morvane_add_test needs NAME and SOURCES")
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
    # Fixtures that several areas share live at the top of tests/.
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8;TZ=Asia/Shanghai;QT_QPA_PLATFORM=offscreen;${T_ENV}"
        TIMEOUT 120)
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()
