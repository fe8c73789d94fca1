# Read by cpack once per generator: the .deb holds the system layout under
# /usr, the tarball the self-contained folder.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_POSYVALE_BUILD_DIR};Posyvale;system;/")
  set(CPACK_SET_DESTDIR OFF)
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_POSYVALE_BUILD_DIR};Posyvale;folder;/")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/")
endif()
