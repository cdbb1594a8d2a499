/*
 * Formats into a small member buffer and turns to the heap only when the text does not fit.
 */
#include "core/FormattedText.h"

#include <Orvalith/Memory.h>

#include <cstdio>

namespace Orvalith {

FormattedText::FormattedText(const char* format, va_list args) {
    va_list copy;
    // The first pass uses up its argument list, so it gets a copy and args stays fresh for the
    // second.
    va_copy(copy, args);
    const int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        small[0] = 0;
        return;
    }
    // n leaves out the terminator, so n equal to the buffer size is already too long.
    if (static_cast<size_t>(n) < sizeof small) {
        length = static_cast<size_t>(n);
        return;
    }
    big = static_cast<char*>(CMem::alloc(static_cast<size_t>(n) + 1, MM_OV8));
    if (!big) {
        length = sizeof small - 1;  // keep what fitted
        return;
    }
    vsnprintf(big, static_cast<size_t>(n) + 1, format, args);
    length = static_cast<size_t>(n);
}

FormattedText::~FormattedText() { CMem::free(big); }

}  // namespace Orvalith
