// JPEG through libjpeg-turbo. Its errors leave by longjmp from error_exit, so
// as for PNG each call that can fail sits in a small step function whose
// setjmp frame holds no object with a destructor.

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "image_reader.h"

namespace platform::image_reader {
namespace {

// Real progressive files have about ten scans; a hostile one can have
// thousands, each a pass over the whole image.
constexpr int kMaxJpegScans = 500;

#if defined(JCS_EXTENSIONS)
constexpr J_COLOR_SPACE kOutputSpace = JCS_EXT_RGBA;
constexpr int kOutputComponents = 4;
#else
constexpr J_COLOR_SPACE kOutputSpace = JCS_RGB;
constexpr int kOutputComponents = 3;
#endif

// The manager comes first so that libjpeg's pointer to it is a pointer to the trap.
struct JpegErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrorTrap*>(cinfo->err)->jump, 1);
}

// libjpeg only warns about corrupt or missing data and then invents the
// rest; an image with invented parts is treated as unreadable.
void OnJpegMessage(j_common_ptr cinfo, int level) {
    if (level < 0) OnJpegError(cinfo);
}

void OnJpegOutput(j_common_ptr) {}

void OnJpegProgress(j_common_ptr cinfo) {
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) OnJpegError(cinfo);
}

// Owns the decompressor; zeroed first, so destroying it is safe however far
// creation got.
class JpegDecompressor {
public:
    JpegDecompressor() {
        info_.err = jpeg_std_error(&trap_.manager);
        trap_.manager.error_exit = &OnJpegError;
        trap_.manager.emit_message = &OnJpegMessage;
        trap_.manager.output_message = &OnJpegOutput;
        progress_.progress_monitor = &OnJpegProgress;
    }
    ~JpegDecompressor() { jpeg_destroy_decompress(&info_); }
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    j_decompress_ptr Info() { return &info_; }
    JpegErrorTrap* Trap() { return &trap_; }
    jpeg_progress_mgr* Progress() { return &progress_; }

private:
    jpeg_decompress_struct info_{};
    JpegErrorTrap trap_{};
    jpeg_progress_mgr progress_{};
};

bool ReadHeader(j_decompress_ptr cinfo, JpegErrorTrap* trap, jpeg_progress_mgr* progress, std::FILE* file) {
    if (setjmp(trap->jump)) return false;
    jpeg_create_decompress(cinfo);
    cinfo->progress = progress;
    jpeg_stdio_src(cinfo, file);
    jpeg_read_header(cinfo, TRUE);
    return true;
}

// Grey and colour have a conversion to RGB; CMYK, YCCK and unknown layouts do not.
bool HasRgbConversion(J_COLOR_SPACE space) {
    return space == JCS_GRAYSCALE || space == JCS_YCbCr || space == JCS_RGB;
}

bool Start(j_decompress_ptr cinfo, JpegErrorTrap* trap) {
    if (setjmp(trap->jump)) return false;
    cinfo->out_color_space = kOutputSpace;
    jpeg_start_decompress(cinfo);
    return true;
}

#if defined(JCS_EXTENSIONS)
// libjpeg-turbo writes RGBA itself.
void FinishRow(uint8_t*, uint32_t) {}
#else
// Spreads the R, G, B samples packed at the start of the row over the whole
// row, from the end so that no sample is overwritten before it moves.
void FinishRow(uint8_t* row, uint32_t width) {
    for (uint32_t x = width; x-- > 0;) {
        const uint8_t r = row[3 * x];
        const uint8_t g = row[3 * x + 1];
        const uint8_t b = row[3 * x + 2];
        row[4 * x] = r;
        row[4 * x + 1] = g;
        row[4 * x + 2] = b;
        row[4 * x + 3] = 0xFF;
    }
}
#endif

bool ReadRows(j_decompress_ptr cinfo, JpegErrorTrap* trap, uint8_t* pixels) {
    if (setjmp(trap->jump)) return false;
    const size_t stride = static_cast<size_t>(cinfo->output_width) * 4;
    while (cinfo->output_scanline < cinfo->output_height) {
        uint8_t* row = pixels + cinfo->output_scanline * stride;
        JSAMPROW rows[1] = {row};
        // The file source never suspends, so no row means the data ran out.
        if (jpeg_read_scanlines(cinfo, rows, 1) != 1) return false;
        FinishRow(row, cinfo->output_width);
    }
    return true;
}

}  // namespace

ImageDecodeStatus ReadJpeg(std::FILE* file, uint32_t maxSide, DecodedImage& image) {
    JpegDecompressor decompressor;
    j_decompress_ptr cinfo = decompressor.Info();
    if (!ReadHeader(cinfo, decompressor.Trap(), decompressor.Progress(), file)) return ImageDecodeStatus::kCannotOpen;
    if (!FitsLimits(cinfo->image_width, cinfo->image_height, maxSide)) return ImageDecodeStatus::kCannotOpen;
    if (!HasRgbConversion(cinfo->jpeg_color_space)) return ImageDecodeStatus::kCannotConvert;

    if (!AllocatePixels(image, cinfo->image_width, cinfo->image_height, false)) return ImageDecodeStatus::kCannotCopy;
    if (!Start(cinfo, decompressor.Trap())) return ImageDecodeStatus::kCannotCopy;
    if (cinfo->output_width != image.width || cinfo->output_height != image.height ||
        cinfo->output_components != kOutputComponents)
        return ImageDecodeStatus::kCannotConvert;
    if (!ReadRows(cinfo, decompressor.Trap(), image.pixels.get())) return ImageDecodeStatus::kCannotCopy;
    return ImageDecodeStatus::kOk;
}

}  // namespace platform::image_reader
