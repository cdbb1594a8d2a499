// Temporary stand-ins until the memory manager lands.
#include <Orvalith/Memory.h>

#include <cstdlib>

void* CMem::alloc(size_t size, eMemoryModule) { return std::malloc(size ? size : 1); }
void CMem::free(void* p) { std::free(p); }
void CMem::setLogCallback(void (*)(const char*), int, const char*) {}
void CMem::setLogLevel(eMemStatsLevel) {}
void CMem::destroy() {}
