# What `cmake --install` lays out under the prefix: the light entry on the PATH, the program
# and its modules in one private folder (the module loader looks only beside the program),
# and the desktop's files. The man page and the completions come from the command line itself.
include(GNUInstallDirs)
set(OMBRINO_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/ombrino)

get_property(ombrino_modules GLOBAL PROPERTY OMBRINO_MODULES)
install(TARGETS ombrino ombrino-app RUNTIME DESTINATION ${OMBRINO_PRIVATE_DIR})
install(TARGETS ${ombrino_modules} LIBRARY DESTINATION ${OMBRINO_PRIVATE_DIR})
# A relative link, so the package's tree stays valid wherever it is unpacked.
file(RELATIVE_PATH ombrino_link_target ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/ombrino/ombrino)
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}\")
file(CREATE_LINK \"${ombrino_link_target}\" \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}/ombrino\" SYMBOLIC)")

set(id com.plovik.ombrino)
set(OMBRINO_DBUS_EXEC ${CMAKE_INSTALL_FULL_BINDIR}/ombrino)
configure_file(data/${id}.service.in ${PROJECT_BINARY_DIR}/data/${id}.service @ONLY)
configure_file(data/${id}.metainfo.xml ${PROJECT_BINARY_DIR}/data/${id}.metainfo.xml @ONLY)
install(FILES data/${id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# KWin serves its screenshots only to a program a desktop entry names by its path: the
# full program's, hidden from menus.
set(OMBRINO_APP_EXEC ${CMAKE_INSTALL_FULL_LIBDIR}/ombrino/ombrino-app)
configure_file(data/${id}.app.desktop.in ${PROJECT_BINARY_DIR}/data/${id}.app.desktop @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/data/${id}.app.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/data/${id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_BINARY_DIR}/data/${id}.service DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/services)
install(FILES data/${id}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Tray hosts and older menus ask for fixed sizes.
set(icon_files "")
foreach(size 16 22 24 32 48 64 128 256)
  set(png ${PROJECT_BINARY_DIR}/data/icons/${size}/${id}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/data/icons/${size}
    COMMAND rsvg-convert -w ${size} -h ${size} -o ${png} ${PROJECT_SOURCE_DIR}/data/${id}.svg
    DEPENDS ${PROJECT_SOURCE_DIR}/data/${id}.svg VERBATIM)
  list(APPEND icon_files ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(docs ${PROJECT_BINARY_DIR}/data/command-docs)
add_custom_command(
  OUTPUT ${docs}/ombrino.1 ${docs}/ombrino.1.gz ${docs}/bash-completion/ombrino ${docs}/zsh/_ombrino ${docs}/fish/ombrino.fish
  COMMAND ombrino-command-docs ${docs}
  # -n: no name or time in the header, so the same page gives the same bytes.
  COMMAND gzip -9nf -k ${docs}/ombrino.1
  DEPENDS ombrino-command-docs VERBATIM)
add_custom_target(ombrino_desktop_files ALL DEPENDS ${icon_files} ${docs}/ombrino.1.gz)
install(FILES ${docs}/ombrino.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${docs}/bash-completion/ombrino DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${docs}/zsh/_ombrino DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${docs}/fish/ombrino.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
