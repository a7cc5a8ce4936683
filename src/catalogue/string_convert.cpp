/*
 * Converts between the catalogue's narrow and wide strings by handing each straight to the
 * platform text layer.
 */
#include "catalogue/string_convert.h"

#include "platform/text.h"

namespace facemosaic {

std::u16string AnsiToWide(std::string_view text) { return platform::NarrowToWide(text); }

std::string WideToAnsi(std::u16string_view text) { return platform::WideToNarrow(text); }

}  // namespace facemosaic
