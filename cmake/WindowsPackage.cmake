# The Windows package: one zip that a user unpacks into a folder of their own
# and starts main.exe from. Qt is shipped as its own DLLs, which the user may
# replace with a build of their own (the LGPL's terms), beside the compiler's
# runtime DLLs that Qt and the editor share. The runner's warning window,
# drennet-notice.exe, needs the same DLLs as the editor.
set(package_name Morvane-windows-x64)
set(package_root ${CMAKE_BINARY_DIR}/package)
set(package_folder ${package_root}/${package_name})
set(package_zip ${CMAKE_BINARY_DIR}/${package_name}.zip)

set(qt ${MORVANE_QT_WINDOWS})
set(package_dlls
    ${qt}/bin/Qt5Core.dll ${qt}/bin/Qt5Gui.dll ${qt}/bin/Qt5Widgets.dll
    ${qt}/bin/libstdc++-6.dll ${qt}/bin/libgcc_s_seh-1.dll ${qt}/bin/libwinpthread-1.dll)
set(package_plugins
    platforms/qwindows.dll styles/qwindowsvistastyle.dll)
# Notepad before Windows 10 1903 reads a text without a UTF-8 byte-order mark
# in the ANSI code page and shows LF line ends as one long line. The zip's
# copy and the installed one differ in a few lines, marked [zip] and
# [installed] in the source.
set(readme_source ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme_source})
string(ASCII 239 187 191 byte_order_mark)
function(morvane_readme kind other output)
    file(STRINGS ${readme_source} lines ENCODING UTF-8)
    set(text "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^\\[${other}\\]")
            continue()
        endif()
        string(REGEX REPLACE "^\\[${kind}\\]" "" line "${line}")
        string(APPEND text "${line}\r\n")
    endforeach()
    file(WRITE ${output}.new "${byte_order_mark}${text}")
    configure_file(${output}.new ${output} COPYONLY)
endfunction()
set(readme ${CMAKE_BINARY_DIR}/README.txt)
morvane_readme(zip installed ${readme})
set(installed_readme ${CMAKE_BINARY_DIR}/installed/README.txt)
morvane_readme(installed zip ${installed_readme})
set(package_texts
    ${readme}
    ${PROJECT_SOURCE_DIR}/packaging/windows/QT-LICENSE.txt
    ${qt}/LICENSE.LGPL3 ${qt}/LICENSE.GPL3 ${qt}/SOURCE
    ${PROJECT_SOURCE_DIR}/packaging/windows/RUNTIME-LICENSE.txt)
# The runtime DLLs' licences, as Debian's packages state them.
set(runtime_copyrights
    /usr/share/doc/gcc-mingw-w64-base/copyright copyright-gcc-mingw-w64.txt
    /usr/share/doc/mingw-w64-common/copyright copyright-mingw-w64.txt)
set(copy_copyrights)
while(runtime_copyrights)
    list(POP_FRONT runtime_copyrights from to)
    list(APPEND copy_copyrights COMMAND ${CMAKE_COMMAND} -E copy ${from} ${package_folder}/${to})
endwhile()

set(copy_plugins)
foreach(plugin ${package_plugins})
    get_filename_component(kind ${plugin} DIRECTORY)
    list(APPEND copy_plugins
        COMMAND ${CMAKE_COMMAND} -E make_directory ${package_folder}/${kind}
        COMMAND ${CMAKE_COMMAND} -E copy ${qt}/plugins/${plugin} ${package_folder}/${kind}/)
endforeach()

set(package_files main.exe drennet.exe drennet-notice.exe drennet-tray.exe)
foreach(file ${package_dlls})
    get_filename_component(name ${file} NAME)
    list(APPEND package_files ${name})
endforeach()
list(APPEND package_files ${package_plugins})
list(TRANSFORM package_files PREPEND ${package_folder}/)

# Made again from nothing each time, so nothing stale can ship.
file(MAKE_DIRECTORY ${package_root})
add_custom_command(OUTPUT ${package_zip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_folder} ${package_zip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${package_folder}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:main> $<TARGET_FILE:drennet>
            $<TARGET_FILE:drennet-notice> $<TARGET_FILE:drennet-tray> ${package_folder}/
    COMMAND ${CMAKE_COMMAND} -E copy ${package_dlls} ${package_folder}/
    ${copy_plugins}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${package_folder}/translations
    COMMAND ${CMAKE_COMMAND} -E copy ${MORVANE_QT_CHINESE} ${package_folder}/translations/
    COMMAND ${CMAKE_COMMAND} -E copy ${package_texts} ${package_folder}/
    ${copy_copyrights}
    # Debugging symbols are no use to a user and make up most of the size.
    COMMAND ${CMAKE_STRIP} --strip-unneeded ${package_files}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${package_zip} --format=zip ${package_name}
    WORKING_DIRECTORY ${package_root}
    DEPENDS main drennet drennet-notice drennet-tray ${package_dlls} ${package_texts} ${MORVANE_QT_CHINESE}
    VERBATIM)
add_custom_target(windows_package ALL DEPENDS ${package_zip})

# The installer, from the same files as the zip: for the user who runs it,
# with a Start-menu shortcut, an Apps & features entry and an uninstaller.
find_program(MAKENSIS makensis REQUIRED)
# The licence page shows one text: the LGPL, then the GPL it builds on.
set(licence_page ${package_root}/licence-page.txt)
file(READ ${qt}/LICENSE.LGPL3 lgpl)
file(READ ${qt}/LICENSE.GPL3 gpl)
file(WRITE ${licence_page}.new "${lgpl}\n\n${gpl}")
configure_file(${licence_page}.new ${licence_page} COPYONLY)
set(installer_file ${CMAKE_BINARY_DIR}/Morvane-setup-x64.exe)
set(installer_lists ${package_root}/installer)
add_custom_command(OUTPUT ${installer_file}
    COMMAND ${CMAKE_COMMAND} -DPACKAGE_FOLDER=${package_folder}
            -DFILE_LIST=${installer_lists}-files.nsh -DPLACES=${installer_lists}-places.txt
            -DPACKAGE_SIZE=${installer_lists}-size.nsh -P ${PROJECT_SOURCE_DIR}/cmake/InstallerFileList.cmake
    COMMAND ${MAKENSIS} -V2 -DPACKAGE_FOLDER=${package_folder}
            -DFILE_LIST=${installer_lists}-files.nsh -DPACKAGE_SIZE=${installer_lists}-size.nsh
            -DPLACES=${installer_lists}-places.txt -DHELPER=$<TARGET_FILE:installer-helper>
            -DREADME=${installed_readme} -DLICENCE=${licence_page}
            -DOUTFILE=${installer_file} -DICON=${icon_file} -DVERSION=${PROJECT_VERSION}
            ${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi
    DEPENDS ${package_zip} ${icon_file} ${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi
            installer-helper ${installed_readme} ${licence_page}
            ${PROJECT_SOURCE_DIR}/cmake/InstallerFileList.cmake
    VERBATIM)
add_custom_target(windows_installer ALL DEPENDS ${installer_file})
