# Installing the program as a desktop program: the executable, its icons in the hicolor theme, a
# desktop entry and an AppStream metainfo file, all named after the identifier so that the
# desktop ties the window (its class is the identifier) to its launcher and icon. Every
# destination is relative: `cmake --install build --prefix P` writes under P and nowhere else.
include(GNUInstallDirs)

set(_identity_json "${PROJECT_SOURCE_DIR}/config/tarvix.json")
file(READ "${_identity_json}" _identity)
string(JSON _identifier GET "${_identity}" identifier)
get_property(_catalogues GLOBAL PROPERTY TARVIX_CATALOGUE_FILES)

set(_tool "${PROJECT_SOURCE_DIR}/tools/gen-desktop-files.mjs")
set(_out "${PROJECT_BINARY_DIR}/desktop")
set(_entry "${_out}/${_identifier}.desktop")
set(_metainfo "${_out}/${_identifier}.metainfo.xml")
file(MAKE_DIRECTORY "${_out}")

foreach(_pair "entry.desktop.in|${_entry}" "metainfo.xml.in|${_metainfo}")
  string(REPLACE "|" ";" _pair "${_pair}")
  list(GET _pair 0 _template)
  list(GET _pair 1 _output)
  set(_template "${PROJECT_SOURCE_DIR}/data/desktop/${_template}")
  add_custom_command(
    OUTPUT "${_output}"
    COMMAND "${NODE}" "${_tool}" "${_identity_json}" "${_template}" "${_output}" ${_catalogues}
    DEPENDS "${_tool}" "${_template}" "${_identity_json}" ${_catalogues}
    COMMENT "Writing ${_output} with the catalogues' installer texts"
    VERBATIM)
endforeach()
add_custom_target(tarvix_desktop_files ALL DEPENDS "${_entry}" "${_metainfo}")

install(TARGETS tarvix RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${_entry}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_metainfo}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The hicolor theme looks only in the sizes its index lists: the 20 and 40 pixel renderings fit
# none of them and would lie unread. The SVG covers every other size.
foreach(_size 16 24 32 48 64 128 256)
  install(FILES "${PROJECT_SOURCE_DIR}/icons/tarvix-${_size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps"
          RENAME "${_identifier}.png")
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/icons/tarvix.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
        RENAME "${_identifier}.svg")

# GIO offers a program for a file type ("Open with", the default program) from the folder's
# mimeinfo.cache, which update-desktop-database writes. A package leaves that to the system's own
# triggers (DESTDIR is set then, and the cache must not be in the package); an install straight
# into a prefix writes it here, inside the prefix.
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    find_program(TARVIX_UPDATE_DESKTOP_DATABASE update-desktop-database)
    set(_applications \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
    if(TARVIX_UPDATE_DESKTOP_DATABASE)
      execute_process(COMMAND \"\${TARVIX_UPDATE_DESKTOP_DATABASE}\" -q \"\${_applications}\" RESULT_VARIABLE _status)
    endif()
    if(NOT TARVIX_UPDATE_DESKTOP_DATABASE OR NOT _status EQUAL 0)
      message(WARNING \"\${_applications}/mimeinfo.cache not updated (update-desktop-database, from \"
                      \"desktop-file-utils): file managers may not offer Tarvix for PDF files\")
    endif()
  endif()
")
