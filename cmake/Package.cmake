# The installed package: the ten libraries (vrk_add_library installs each with
# its headers and pkg-config file), the CMake package configuration that
# imports them as vrk::<library> for find_package(vrk), the settings
# folder the simulated board's firmware is loaded from and the sample
# enhancement parameter files.
include(CMakePackageConfigHelpers)

set(VRK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vrk)

install(EXPORT vrk-targets
  NAMESPACE vrk::
  FILE vrkTargets.cmake
  DESTINATION ${VRK_INSTALL_CMAKEDIR})

configure_package_config_file(cmake/vrkConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vrkConfig.cmake
  INSTALL_DESTINATION ${VRK_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vrkConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/vrkConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/vrkConfigVersion.cmake
  DESTINATION ${VRK_INSTALL_CMAKEDIR})

install(DIRECTORY examples/settings/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vrk/settings)
# The sample enhancement parameter files kelda::init reads, with the notes
# on what each holds.
install(DIRECTORY examples/filter/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vrk/filter
  FILES_MATCHING PATTERN "*.txt" PATTERN "README.md" PATTERN "CMakeLists.txt" EXCLUDE)
