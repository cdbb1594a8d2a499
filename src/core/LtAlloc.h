#pragma once
// The kit's side of the small-block allocator; its interface and contract are public
// (Orvalith/LtAlloc.h).
//
// Built with ORVALITH_HOST_ALLOCATOR=1 (sanitizer builds), the same interface is served by the host
// allocator so that AddressSanitizer sees every heap error; lt_host_backed() then returns true.

#include <Orvalith/LtAlloc.h>

// True when the host allocator serves this interface (sanitizer builds).
bool lt_host_backed();
