# What `cmake --install` puts under the prefix, and the Debian package built from it
# (`cpack -G DEB` in the build directory). sample-host and the tests are not installed.
include(GNUInstallDirs)

set(VANTREL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/vantrel)

# The changelog's first entry is the package's version: a release bumps both.
file(STRINGS dist/debian/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^vantrel \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "dist/debian/changelog starts with '${changelog_top}', "
                        "not with version ${PROJECT_VERSION} of project()")
endif()

# The manual pages and the changelog installed compressed, without a time stamp or a name in
# the gzip header, so that the same sources give the same package.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(dist_out ${CMAKE_BINARY_DIR}/dist)
set(dist_files)
foreach(source dist/vantrel.1 dist/vantrel-dump.1 dist/debian/changelog)
    get_filename_component(name ${source} NAME)
    set(output ${dist_out}/${name}.gz)
    add_custom_command(OUTPUT ${output}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${dist_out}
                       COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${CMAKE_SOURCE_DIR}/${source} > ${output}
                       DEPENDS ${CMAKE_SOURCE_DIR}/${source}
                       VERBATIM)
    list(APPEND dist_files ${output})
endforeach()
add_custom_target(dist-files ALL DEPENDS ${dist_files})
# Whatever builds the program builds what installs with it, so that every build that can be
# installed installs (tools/run-sample builds the programs alone).
add_dependencies(vantrel icons dist-files)

install(TARGETS vantrel vantrel-dump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compiler's notes (.comment, .note) are of no use in an installed program.
if(CMAKE_OBJCOPY)
    install(CODE "
        foreach(program vantrel vantrel-dump)
            execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                                    --remove-section=.note
                                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                            COMMAND_ERROR_IS_FATAL ANY)
        endforeach()")
endif()
install(FILES dist/vantrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/dist/vantrel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_BINARY_DIR}/dist/vantrel.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
install(FILES ${dist_out}/vantrel.1.gz ${dist_out}/vantrel-dump.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES dist/vantrel-autostart.desktop dist/DBENGINE.INI.example README.md
              dist/debian/copyright ${dist_out}/changelog.gz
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
# Lines of at most 80 columns, as dpkg shows them.
set(CPACK_PACKAGE_DESCRIPTION
    "Vantrel Pro reads, and never writes, the contact manager's shared Paradox\n\
tables and shows the events that are not done, for a chosen user and chosen\n\
databases, from today to N days ahead. It prints them as a ruled day calendar,\n\
once a day at start-up or from a timer.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vantrel developers <vantrel@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries come from dpkg-shlibdeps. The fonts: the window is drawn in Liberation Sans,
# named by family, and the calendar's layout is measured in Arial and Times New Roman, which
# fontconfig's metric aliases give as Liberation Sans and Liberation Serif.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fontconfig")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, bash-completion")
# Stripped programs; a build with debug information puts it in a package of its own
# (vantrel-dbgsym, found by build id), which CPack cannot make from stripped files.
if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$" OR CMAKE_CXX_FLAGS MATCHES "(^| )-g")
    set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
    set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/DebugSymbolsPackage.cmake)
else()
    set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/dist/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
