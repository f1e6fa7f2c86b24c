# File: install rules: the two libraries, the public headers, a CMake package
# (find_package(vek) gives vek::vek and vek::contrib) and pkg-config files.
include(CMakePackageConfigHelpers)

# Only the headers each library declares public (its HEADERS file set).
install(TARGETS vek vek_contrib EXPORT vekTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set_target_properties(vek_contrib PROPERTIES EXPORT_NAME contrib)
set(VEK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vek)
install(EXPORT vekTargets NAMESPACE vek:: DESTINATION ${VEK_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vekConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vekConfig.cmake INSTALL_DESTINATION ${VEK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vekConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vekConfig.cmake
              ${PROJECT_BINARY_DIR}/vekConfigVersion.cmake
        DESTINATION ${VEK_CMAKE_DIR})

# Relative to the .pc file, so that the installed tree can be moved.
file(RELATIVE_PATH VEK_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
foreach(pc vek vek_contrib)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in
                 ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
