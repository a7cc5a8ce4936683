// Brush images through our PNG and JPEG decoder, reporting failures with the
// lines the imaging component's steps would give.
#include "facemosaic/brush_image.h"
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
            LogMessage(u"[AIFaceMosaic] brush load FAILED: cannot open image (hr=0x%08X) path=%s\n", kDecodeFailed,
                       path.c_str());
            return false;
        case platform::ImageDecodeStatus::kCannotConvert:
            LogMessage(u"[AIFaceMosaic] brush load FAILED: cannot convert image to RGBA (hr=0x%08X) path=%s\n",
                       kDecodeFailed, path.c_str());
            return false;
        case platform::ImageDecodeStatus::kCannotCopy:
            LogMessage(u"[AIFaceMosaic] brush load FAILED: cannot copy pixels (hr=0x%08X) path=%s\n", kDecodeFailed,
                       path.c_str());
            return false;
    }
    return false;
}

}  // namespace facemosaic
