# cmake --install: the runtime and its headers, the five compute libraries in a folder of their own, the
# host library and its headers, and a CMake package so that a project can say
#   find_package(rsimage REQUIRED)
#   target_link_libraries(app PRIVATE rsimage::host)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(NOT DEFINED RSIMAGE_SCRIPT_INSTALL_DIR)
  set(RSIMAGE_SCRIPT_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/rsimage")
endif()
set(RSIMAGE_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/rsimage")

set_target_properties(RSSupport PROPERTIES EXPORT_NAME runtime)
# Its headers need C++20 (std::span): programs built against the package get it without flags of their own.
target_compile_features(RSSupport PUBLIC cxx_std_20)
install(TARGETS RSSupport EXPORT rsimageTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY runtime/include/rs DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The compute libraries are loaded by the runtime, never linked: they go beside each other, out of the
# linker's way. Each needs libRSSupport.so, which the loading program has loaded already.
get_property(rsimage_scripts GLOBAL PROPERTY RS_SCRIPT_LIBRARIES)
if(rsimage_scripts)
  install(TARGETS ${rsimage_scripts} LIBRARY DESTINATION ${RSIMAGE_SCRIPT_INSTALL_DIR})
endif()

if(TARGET rsimage_host)
  set_target_properties(rsimage_host PROPERTIES EXPORT_NAME host)
  install(TARGETS rsimage_host EXPORT rsimageTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY host/include/rsimage DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  # The tiled cube layout of the public headers is the frame's (host/CMakeLists.txt).
  install(FILES frame/tiled_cube.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rsimage)
endif()

install(EXPORT rsimageTargets NAMESPACE rsimage:: DESTINATION ${RSIMAGE_PACKAGE_DIR})
file(WRITE ${CMAKE_BINARY_DIR}/rsimageConfig.cmake.in [=[
@PACKAGE_INIT@
# rsimage::runtime (libRSSupport.so and the rs/ headers) and, where built, rsimage::host (the image API).
include("${CMAKE_CURRENT_LIST_DIR}/rsimageTargets.cmake")
set(rsimage_SCRIPT_DIR "@PACKAGE_RSIMAGE_SCRIPT_INSTALL_DIR@")
check_required_components(rsimage)
]=])
configure_package_config_file(${CMAKE_BINARY_DIR}/rsimageConfig.cmake.in ${CMAKE_BINARY_DIR}/rsimageConfig.cmake
  INSTALL_DESTINATION ${RSIMAGE_PACKAGE_DIR}
  PATH_VARS RSIMAGE_SCRIPT_INSTALL_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/rsimageConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/rsimageConfig.cmake ${CMAKE_BINARY_DIR}/rsimageConfigVersion.cmake
  DESTINATION ${RSIMAGE_PACKAGE_DIR})
