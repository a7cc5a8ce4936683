/*
 * Narrow text is UTF-8 here; both directions drop everything from the first NUL on.
 */
#include "platform/text.h"

#include "platform/utf.h"

namespace platform {

std::u16string NarrowToWide(std::string_view text) { return Utf8ToUtf16(text.substr(0, text.find('\0'))); }

std::string WideToNarrow(std::u16string_view text) { return Utf16ToUtf8(text.substr(0, text.find(u'\0'))); }

}  // namespace platform
