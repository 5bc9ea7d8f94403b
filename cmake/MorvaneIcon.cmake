# The icon is drawn once, as SVG, and rendered at build time: PNGs at the sizes
# Windows picks from, the .ico that holds them, and the editor's window icon.
include_guard(GLOBAL)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)

set(resources_folder ${CMAKE_BINARY_DIR}/resources)
set(icon_svg ${PROJECT_SOURCE_DIR}/packaging/windows/morvane.svg)
set(icon_file ${resources_folder}/morvane.ico)
set(icon_pngs)
set(render_icon)
foreach(size 16 24 32 48 64 128 256)
    set(png ${resources_folder}/morvane-${size}.png)
    if(size LESS 256)
        list(APPEND icon_pngs ${png})
    endif()
    list(APPEND render_icon COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon_svg})
endforeach()
file(MAKE_DIRECTORY ${resources_folder})
add_custom_command(OUTPUT ${icon_file} ${resources_folder}/morvane-256.png
    ${render_icon}
    # 256 px is kept as PNG inside the icon, as Windows expects it.
    COMMAND ${ICOTOOL} -c -o ${icon_file} ${icon_pngs} -r ${resources_folder}/morvane-256.png
    DEPENDS ${icon_svg}
    VERBATIM)
add_custom_target(windows_icon DEPENDS ${icon_file})

