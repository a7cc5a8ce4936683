// Formatting of one log line: Windows wide printf conventions in, UTF-8 out.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace facemosaic::log {

// Writes the formatted line into out (always NUL-terminated) and returns its
// length. A line that does not fit is cut on a character boundary and ends
// in "...\n". capacity must be at least 8.
size_t FormatLine(char* out, size_t capacity, const char16_t* format, va_list args);

}  // namespace facemosaic::log
