# mimalloc is the reference allocator of AllocBench (Debian's libmimalloc-dev). Linking it replaces
# the process's plain malloc, which is why the benchmark reaches glibc through __libc_malloc.
find_library(MIMALLOC mimalloc)
find_path(MIMALLOC_INCLUDE_DIR mimalloc.h)
if(MIMALLOC AND MIMALLOC_INCLUDE_DIR)
  target_link_libraries(AllocBench PRIVATE ${MIMALLOC})
  target_include_directories(AllocBench PRIVATE ${MIMALLOC_INCLUDE_DIR})
  target_compile_definitions(AllocBench PRIVATE ORVALITH_BENCH_MIMALLOC=1)
else()
  message(WARNING "mimalloc not found: AllocBench runs without its mimalloc column")
endif()
