# cpack -G DEB: one Debian package of everything cmake --install installs (the tool, its manual page and
# completion, the runtime, the compute libraries and the host library with their headers and CMake
# package, the Python module), under /usr. Its library dependencies are computed by dpkg-shlibdeps from
# the ELF files it holds; the Python module adds python3 and numpy.
#   cmake --build --preset default && (cd build/default && cpack -G DEB)   # build/default/rsimage_*.deb
set(CPACK_PACKAGE_NAME rsimage)
set(CPACK_PACKAGE_VENDOR "rsimage")
set(CPACK_PACKAGE_CONTACT "rsimage maintainers <maintainers@rsimage.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exact JPEG encoding, stack blur, colour cubes and cross-fades")
set(CPACK_PACKAGE_DESCRIPTION "Five image-processing compute libraries with their runtime, a C++ host API, \
the command-line tool rsimage and the Python module (import rsimage): byte-exact JPEG streams, pixel-exact filters.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install runs with CMAKE_INSTALL_PREFIX at /usr (into a staging DESTDIR), so that what the install
# chooses by the prefix (the Python folder) is chosen for /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
# Without the debug information of a RelWithDebInfo build (the dynamic symbol tables stay whole).
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # rsimage_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The compute libraries are loaded by the runtime from the package itself, as are the host library and
# the runtime by the tool and the module: dpkg-shlibdeps finds them among the package's own files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/lib)
if(TARGET rsimage_python)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, python3-numpy")
  # rsimage.dask runs batches on a dask cluster; the rest of the package works without it.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-distributed, python3-dask")
endif()
set(CPACK_GENERATOR DEB)
include(CPack)
