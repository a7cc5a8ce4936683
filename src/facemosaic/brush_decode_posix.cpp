// Brush images through our PNG and JPEG decoder, reporting failures with the
// lines the imaging component's steps would give.
#include "facemosaic/brush_image.h"
#include "facemosaic/unhidden_frame.h"
#include "log/log_sink.h"

namespace facemosaic {
namespace {

// The result our decoder reports in place of a system error code.
constexpr uint32_t kDecodeFailed = 0x80004005;  // E_FAIL

}  // namespace

bool DecodeBrushImage(const std::u16string& path, platform::DecodedImage& image) {
    switch (platform::DecodeImageFile(path, image)) {
        case platform::ImageDecodeStatus::kOk: return true;
        case platform::ImageDecodeStatus::kCannotOpen:
            LogMessage(unhidden::kBrushCannotOpen.Format(), kDecodeFailed,
                       path.c_str());
            return false;
        case platform::ImageDecodeStatus::kCannotConvert:
            LogMessage(unhidden::kBrushCannotConvert.Format(),
                       kDecodeFailed, path.c_str());
            return false;
        case platform::ImageDecodeStatus::kCannotCopy:
            LogMessage(unhidden::kBrushCannotCopy.Format(), kDecodeFailed,
                       path.c_str());
            return false;
    }
    return false;
}

}  // namespace facemosaic
