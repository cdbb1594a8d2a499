# Installs the library, its headers, a pkg-config file and a CMake package (Orvalith::Orvalith).
include(CMakePackageConfigHelpers)
set(ORVALITH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orvalith)

install(TARGETS Orvalith EXPORT OrvalithTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# Consumers get SDL3 and friends through find_dependency; the private libraries are the shared
# library's own business and are not exported.
install(TARGETS orvalith_api_deps EXPORT OrvalithTargets)
install(EXPORT OrvalithTargets NAMESPACE Orvalith:: DESTINATION ${ORVALITH_CMAKE_DIR})
configure_package_config_file(cmake/OrvalithConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/OrvalithConfig.cmake INSTALL_DESTINATION ${ORVALITH_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OrvalithConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/OrvalithConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/OrvalithConfigVersion.cmake DESTINATION ${ORVALITH_CMAKE_DIR})

# SDL3, SDL3_mixer and SDL3_net usually live in a prefix of their own (tools/deps.sh) that
# pkg-config does not search: their flags go into orvalith.pc directly, so that the file works with
# PKG_CONFIG_PATH naming the kit alone. Where pkg-config cannot tell, they stay plain requirements.
set(ORVALITH_PC_REQUIRES "")
# Linked by the shared library alone; listed for static links and for the tools that ask.
set(ORVALITH_PC_REQUIRES_PRIVATE "libpng zlib tinyxml2 libxxhash")
set(ORVALITH_PC_CFLAGS "")
set(ORVALITH_PC_DIRS "")
set(ORVALITH_PC_LIBS "")
foreach(entry sdl3-mixer=SDL3_mixer sdl3-net=SDL3_net sdl3=SDL3)  # users before what they use
  string(REPLACE "=" ";" entry ${entry})
  list(GET entry 0 mod)
  list(GET entry 1 lib)
  pkg_get_variable(mod_includedir ${mod} includedir)
  pkg_get_variable(mod_libdir ${mod} libdir)
  if(NOT mod_includedir OR NOT mod_libdir)
    string(APPEND ORVALITH_PC_REQUIRES " ${mod}")
    continue()
  endif()
  if(NOT ORVALITH_PC_CFLAGS MATCHES " -I${mod_includedir}( |$)")
    string(APPEND ORVALITH_PC_CFLAGS " -I${mod_includedir}")
  endif()
  if(NOT ORVALITH_PC_DIRS MATCHES " -L${mod_libdir} ")
    string(APPEND ORVALITH_PC_DIRS " -L${mod_libdir} -Wl,-rpath,${mod_libdir}")
  endif()
  string(APPEND ORVALITH_PC_LIBS " -l${lib}")
endforeach()
string(PREPEND ORVALITH_PC_LIBS "${ORVALITH_PC_DIRS}")
configure_file(cmake/orvalith.pc.in ${CMAKE_CURRENT_BINARY_DIR}/orvalith.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/orvalith.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
