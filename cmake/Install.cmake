# Installs the library, its headers, a pkg-config file and a CMake package (Orvalith::Orvalith).
include(CMakePackageConfigHelpers)
set(ORVALITH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orvalith)

install(TARGETS Orvalith EXPORT OrvalithTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The deps target is an implementation detail; consumers get SDL3 and friends through find_dependency.
install(TARGETS orvalith_deps EXPORT OrvalithTargets)
install(EXPORT OrvalithTargets NAMESPACE Orvalith:: DESTINATION ${ORVALITH_CMAKE_DIR})
configure_package_config_file(cmake/OrvalithConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/OrvalithConfig.cmake INSTALL_DESTINATION ${ORVALITH_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OrvalithConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/OrvalithConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/OrvalithConfigVersion.cmake DESTINATION ${ORVALITH_CMAKE_DIR})

configure_file(cmake/orvalith.pc.in ${CMAKE_CURRENT_BINARY_DIR}/orvalith.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/orvalith.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
