#pragma once
// Memory entry of tinyxml2. The kit's XML document type takes CMemXML as a second base next to
// tinyxml2::XMLDocument, so documents created with new are counted under the module "tinyXML2".
// tinyxml2's node pools and printer buffers use the global allocator of the system library and
// are not counted. Thread-safe.

#include <Orvalith/Memory.h>

#include <cstddef>

class CMemXML {
public:
    // Null when memory is exhausted or CMem was destroyed; new then yields null without
    // constructing anything.
    static void* operator new(size_t size) noexcept { return CMem::alloc(size, MM_TINYXML2); }
    static void* operator new[](size_t size) noexcept { return CMem::alloc(size, MM_TINYXML2); }
    static void operator delete(void* p) noexcept { CMem::free(p); }
    static void operator delete[](void* p) noexcept { CMem::free(p); }

    static void* alloc(size_t size) { return CMem::alloc(size, MM_TINYXML2); }
    static void free(void* p) { CMem::free(p); }
};
