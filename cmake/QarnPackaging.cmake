# Packages of the updater, made by `cpack` in the build folder from what `cmake --build` made:
#   <name>-<version>-<arch>.tar.gz  Updater.app alone, for applications that embed it
#   <name>_<version>_<arch>.deb     the bundle under /usr/lib/<name>/Updater.app
# The bundle's install rule puts it at the top of the prefix; each generator picks where that
# prefix lies (cmake/packaging/QarnCPackOptions.cmake).

set(QARN_PACKAGE_NAME "qarn-updater")

# Only the Debian package carries a copyright file; `cmake --install` leaves it out.
install(FILES "${CMAKE_CURRENT_LIST_DIR}/packaging/copyright" DESTINATION . COMPONENT debian_doc EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME "${QARN_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "Qarn")
set(CPACK_PACKAGE_CONTACT "Qarn updater maintainers <maintainers@qarn.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Replaces an installed application bundle with its downloaded update and restarts it")
set(CPACK_PACKAGE_DESCRIPTION
    "An installed application that has downloaded a newer copy of itself starts the updater and quits.\n"
    "The updater waits for it, swaps the bundles, restarts the application and logs every step.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_PACKAGE_FILE_NAME "${QARN_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/packaging/QarnCPackOptions.cmake")

# Debian: the libraries the programs link are found by dpkg-shlibdeps; GIO is loaded on first use
# (the trash), so no link shows it.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libglib2.0-0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity, libnotify-bin")

# Read back by QarnCPackOptions.cmake, which runs inside cpack.
set(CPACK_QARN_BUILD_DIR "${CMAKE_BINARY_DIR}")
set(CPACK_QARN_PROJECT "${PROJECT_NAME}")

include(CPack)
