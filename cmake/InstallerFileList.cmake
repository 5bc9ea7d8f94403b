# cmake -DPACKAGE_FOLDER=... -DFILE_LIST=... -DPLACES=... -DPACKAGE_SIZE=...
#       -P InstallerFileList.cmake
# Writes for the installer what the uninstaller removes, one Delete per file
# the package holds and one RMDir per folder, deepest first; the same files
# as a plain list, one a line, for installer-helper's checks; and the
# package's size in KiB, for the Apps & features entry.
file(GLOB_RECURSE files RELATIVE ${PACKAGE_FOLDER} ${PACKAGE_FOLDER}/*)
list(SORT files)
set(text "")
set(places "")
set(folders "")
set(bytes 0)
foreach(file ${files})
    string(REPLACE "/" "\\" windows ${file})
    string(APPEND text "Delete \"$INSTDIR\\${windows}\"\n")
    string(APPEND places "${windows}\n")
    file(SIZE ${PACKAGE_FOLDER}/${file} size)
    math(EXPR bytes "${bytes} + ${size}")
    get_filename_component(folder ${file} DIRECTORY)
    while(folder)
        list(APPEND folders ${folder})
        get_filename_component(folder ${folder} DIRECTORY)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder ${folders})
    string(REPLACE "/" "\\" windows ${folder})
    string(APPEND text "RMDir \"$INSTDIR\\${windows}\"\n")
endforeach()
math(EXPR kib "(${bytes} + 1023) / 1024")
file(WRITE ${FILE_LIST} "${text}")
file(WRITE ${PLACES} "${places}")
file(WRITE ${PACKAGE_SIZE} "!define ESTIMATED_SIZE ${kib}\n")
