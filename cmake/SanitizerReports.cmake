# cmake -DFOLDER=dir -DMODE=clear|check -P SanitizerReports.cmake
# clear: empties the folder that a sanitizer build's processes write their
# reports to. check: fails, showing each report, when any was written.
if(MODE STREQUAL "clear")
    file(REMOVE_RECURSE ${FOLDER})
    file(MAKE_DIRECTORY ${FOLDER})
    return()
endif()
file(GLOB reports ${FOLDER}/*)
set(count 0)
foreach(report ${reports})
    file(READ ${report} text)
    # A sanitizer creates its report file as it begins to write. Tests end
    # runners with SIGKILL, and a runner ends earlier ones, so a process
    # killed in that instant leaves an empty file; any report with a word in
    # it counts.
    if(text STREQUAL "")
        message("${report}: empty, left by a process killed as it began to report")
        continue()
    endif()
    # The leak check at a process's exit stops its threads to read them. A
    # runner, or a test, that kills the process during the check leaves only
    # the line that a thread could not be read: that tells of no fault, and
    # any other line in the file does.
    string(REGEX REPLACE "==[^=\n]+==[0-9]+==Unable to get registers from thread [0-9]+[.]?\n?" ""
           rest "${text}")
    if(rest STREQUAL "")
        message("${report}: the leak check was cut short as the process was ended:\n${text}")
        continue()
    endif()
    message("${report}:\n${text}")
    math(EXPR count "${count} + 1")
endforeach()
if(count GREATER 0)
    message(FATAL_ERROR "${count} sanitizer report(s) in ${FOLDER}")
endif()
