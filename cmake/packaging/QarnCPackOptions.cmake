# Read by cpack once per generator: where each package puts the bundle and what it holds.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Each install tree lands in its own folder of the package's file system.
  set(CPACK_PACKAGING_INSTALL_PREFIX "/")
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CPACK_QARN_BUILD_DIR};${CPACK_QARN_PROJECT};Unspecified;/usr/lib/${CPACK_PACKAGE_NAME}"
      "${CPACK_QARN_BUILD_DIR};${CPACK_QARN_PROJECT};debian_doc;/usr/share/doc/${CPACK_PACKAGE_NAME}")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  # Unpacked, the archive gives Updater.app itself, ready to be put where an application wants it.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_QARN_BUILD_DIR};${CPACK_QARN_PROJECT};Unspecified;/")
endif()
