# The FLAC tests encode their sounds with libFLAC (Debian's libflac-dev), the flac tool's encoder.
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
target_link_libraries(${exe} PRIVATE PkgConfig::FLAC)
