# Finds every library the kit links and gathers them behind two interface targets.
find_package(PkgConfig REQUIRED)
find_package(SDL3 3.2 REQUIRED CONFIG)
find_package(SDL3_mixer REQUIRED CONFIG)
find_package(SDL3_net REQUIRED CONFIG)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)

# What a program using the kit links too: SDL3 and its mixer and net libraries. libpng, zlib,
# tinyxml2 and xxHash stay inside the shared library: no public header includes them.
add_library(orvalith_api_deps INTERFACE)
target_link_libraries(orvalith_api_deps INTERFACE SDL3::SDL3 SDL3_mixer::SDL3_mixer SDL3_net::SDL3_net)

# Everything the kit's own code links (the library, and the tests, benchmarks and fuzz targets built
# from its objects).
add_library(orvalith_deps INTERFACE)
target_link_libraries(orvalith_deps INTERFACE orvalith_api_deps
  PNG::PNG ZLIB::ZLIB PkgConfig::TINYXML2 PkgConfig::XXHASH Threads::Threads ${CMAKE_DL_LIBS})
