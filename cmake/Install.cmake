# What `cmake --install` puts under the prefix, and the Debian package built from it
# (`cpack -G DEB` in the build directory). sample-host and the tests are not installed.
include(GNUInstallDirs)

set(VANTREL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/vantrel)

install(TARGETS vantrel vantrel-dump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES dist/vantrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/dist/vantrel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_BINARY_DIR}/dist/vantrel.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
install(FILES dist/vantrel.1 dist/vantrel-dump.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES dist/vantrel-autostart.desktop dist/DBENGINE.INI.example README.md
        DESTINATION ${VANTREL_DOCDIR})

# bash-completion loads a command's completion from this directory when it is first completed.
install(FILES dist/completions/vantrel dist/completions/vantrel-dump
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# systemd looks for user units in <prefix>/lib/systemd/user, whatever the library directory.
install(FILES dist/vantrel-startup-print.service dist/vantrel-startup-print.timer
        DESTINATION lib/systemd/user)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "shows and prints the scheduled events of the contact manager's tables")
set(CPACK_PACKAGE_DESCRIPTION
    "Vantrel Pro reads, and never writes, the contact manager's shared Paradox tables and shows\n\
the events that are not done, for a chosen user and chosen databases, from today to N days\n\
ahead. It prints them as a ruled day calendar, once a day at start-up or from a timer.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vantrel developers <vantrel@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries come from dpkg-shlibdeps; the fonts are what the calendar's layout is measured
# in (metric-compatible Arial and Times New Roman).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fontconfig")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, bash-completion")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
