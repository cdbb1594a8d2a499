# Finds every library the kit links and gathers them behind one interface target.
find_package(PkgConfig REQUIRED)
find_package(SDL3 3.2 REQUIRED CONFIG)
find_package(SDL3_mixer REQUIRED CONFIG)
find_package(SDL3_net REQUIRED CONFIG)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)

add_library(orvalith_deps INTERFACE)
target_link_libraries(orvalith_deps INTERFACE
  SDL3::SDL3 SDL3_mixer::SDL3_mixer SDL3_net::SDL3_net
  PNG::PNG ZLIB::ZLIB PkgConfig::TINYXML2 PkgConfig::XXHASH Threads::Threads ${CMAKE_DL_LIBS})
