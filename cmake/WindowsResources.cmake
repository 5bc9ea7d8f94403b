# Each Windows program carries an icon, its version and a manifest, so that
# Explorer, the Properties dialog and Task Manager say what it is.
include(MorvaneIcon)
# morvane_windows_resources(TARGET DESCRIPTION): the icon, the version and the
# manifest, with DESCRIPTION as the file's description.
function(morvane_windows_resources target description)
    set(program_name ${target})
    set(file_description ${description})
    set(manifest_file ${resources_folder}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${manifest_file} @ONLY)
    set(rc ${resources_folder}/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${icon_file};${manifest_file}")
    target_sources(${target} PRIVATE ${rc})
    add_dependencies(${target} windows_icon)
endfunction()
