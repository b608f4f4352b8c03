# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS). CPack's debug symbols
# package lists its files in md5sums by their build-time path, so `dpkg --verify` and lintian
# find none of them; its debug files are executable, and it holds no documentation. This
# rebuilds it with md5sums relative to the root, as dpkg writes them, the debug files mode 644,
# and the documentation directory a link to the program's, as Debian's own debug symbols
# packages have it (its Depends names the same version).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "-dbgsym_[^/]*\\.ddeb$")
        continue()
    endif()
    set(tree ${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-rebuild)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE debug_files RELATIVE ${tree} ${tree}/usr/*)
    list(SORT debug_files)
    set(sums "")
    foreach(file IN LISTS debug_files)
        if(NOT IS_SYMLINK ${tree}/${file})
            file(CHMOD ${tree}/${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
            file(MD5 ${tree}/${file} sum)
            string(APPEND sums "${sum}  ${file}\n")
        endif()
    endforeach()
    file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
    file(MAKE_DIRECTORY ${tree}/usr/share/doc)
    file(CREATE_LINK ${CPACK_PACKAGE_NAME} ${tree}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym
         SYMBOLIC)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${tree} ${package}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
