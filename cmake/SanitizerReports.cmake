# cmake -DFOLDER=dir -DMODE=clear|check -P SanitizerReports.cmake
# clear: empties the folder that a sanitizer build's processes write their
# reports to. check: fails, showing each report, when any was written.
if(MODE STREQUAL "clear")
    file(REMOVE_RECURSE ${FOLDER})
    file(MAKE_DIRECTORY ${FOLDER})
    return()
endif()
file(GLOB reports ${FOLDER}/*)
if(reports)
    foreach(report ${reports})
        file(READ ${report} text)
        message("${report}:\n${text}")
    endforeach()
    list(LENGTH reports count)
    message(FATAL_ERROR "${count} sanitizer report(s) in ${FOLDER}")
endif()
