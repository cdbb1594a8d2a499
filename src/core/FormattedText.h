#pragma once
// printf-style text formatted once: on the stack when it fits, else in a kit buffer.

#include <cstdarg>
#include <cstddef>

namespace Orvalith {

class FormattedText {
public:
    FormattedText(const char* format, va_list args);
    ~FormattedText();
    FormattedText(const FormattedText&) = delete;
    FormattedText& operator=(const FormattedText&) = delete;
    // The text, terminated; what fitted on the stack when a larger buffer could not be had.
    const char* text() const { return big ? big : small; }
    size_t size() const { return length; }

private:
    char small[1024];
    char* big = nullptr;
    size_t length = 0;
};

}  // namespace Orvalith
