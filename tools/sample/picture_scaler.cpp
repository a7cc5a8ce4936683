/*
 * Decodes the first picture of an image file with FFmpeg, keeps I420 frames as one byte block with
 * three plane pointers into it, scales a decoded picture to studio-range I420 through a cached
 * swscale context, and copies windows of one I420 picture onto another, clipped to the frame.
 * Resize sizes the block and then rebinds the pointers. Scaled converts only when the asked size
 * changes. Overlay works on chroma at half the position and size.
 */
#include "picture_scaler.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace fmsample {

void Check(int result, const std::string& what) {
    if (result < 0) {
        throw std::runtime_error(what + ": " + av::ErrorText(result));
    }
}

av::Frame DecodePicture(const std::string& path) {
    AVFormatContext* opened = nullptr;
    Check(avformat_open_input(&opened, path.c_str(), nullptr, nullptr), path);
    const av::InputFormat input(opened);
    Check(avformat_find_stream_info(input.get(), nullptr), path);
    const AVCodecParameters* parameters = input->streams[0]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    av::Codec codec(avcodec_alloc_context3(decoder));
    if (!decoder || !codec) {
        throw std::runtime_error(path + ": no decoder");
    }
    Check(avcodec_parameters_to_context(codec.get(), parameters), path);
    Check(avcodec_open2(codec.get(), decoder, nullptr), path);
    av::Packet packet = av::MakePacket();
    av::Frame picture = av::MakeFrame();
    // Only one packet is read; the null packet that follows flushes the decoder so that one held
    // back still comes out at receive.
    Check(av_read_frame(input.get(), packet.get()), path);
    Check(avcodec_send_packet(codec.get(), packet.get()), path);
    Check(avcodec_send_packet(codec.get(), nullptr), path);
    Check(avcodec_receive_frame(codec.get(), picture.get()), path);
    return picture;
}

// Example: 5x3 gives 3x2 chroma planes, so 15 + 2*6 = 21 bytes; Bind must follow because the
// resize may move the block.
void Planes::Resize(int w, int h) {
    width = w;
    height = h;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    bytes.resize(static_cast<size_t>(w * h + 2 * cw * ch));
    Bind();
}

void Planes::Bind() {
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    data = {bytes.data(), bytes.data() + width * height, bytes.data() + width * height + cw * ch};
    stride = {width, cw, cw};
}

// Each plane's stride equals its width here, so stride times rows covers the whole plane.
void Planes::Fill(const std::array<uint8_t, 3>& yuv) {
    for (int p = 0; p < 3; ++p) {
        const int rows = p == 0 ? height : (height + 1) / 2;
        std::fill_n(data[p], static_cast<size_t>(stride[p]) * rows, yuv[p]);
    }
}

// The reference points into out_, which stays as it is until a call with another size overwrites
// it.
const Planes& PictureScaler::Scaled(int width, int height) {
    if (width != out_.width || height != out_.height) {
        auto format = static_cast<AVPixelFormat>(picture_->format);
        // Pictures in RGB or grey span the full range; YUV says so, as JPEG does.
        const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
        const bool yuv = layout && !(layout->flags & AV_PIX_FMT_FLAG_RGB) && layout->nb_components >= 3;
        // The destination range is always studio (0); only the source range varies.
        const bool fullRange = !yuv || format == AV_PIX_FMT_YUVJ420P || picture_->color_range == AVCOL_RANGE_JPEG;
        if (format == AV_PIX_FMT_YUVJ420P) {
            format = AV_PIX_FMT_YUV420P;  // the same layout; the range is given below
        }
        scaler_.reset(sws_getCachedContext(scaler_.release(), picture_->width, picture_->height, format, width,
                                           height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!scaler_) {
            throw std::runtime_error("cannot scale the photographs");
        }
        // Both sides use the BT.601 matrix; brightness 0 and contrast and saturation 1 << 16,
        // which is 1.0 in swscale's 16.16 fixed point.
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(scaler_.get(), coefficients, fullRange ? 1 : 0, coefficients, 0, 0, 1 << 16,
                                 1 << 16);
        out_.Resize(width, height);
        sws_scale(scaler_.get(), picture_->data, picture_->linesize, 0, picture_->height, out_.data.data(),
                  out_.stride.data());
    }
    return out_;
}

void Overlay(const Planes& picture, const Window& window, int x, int y, Planes& frame) {
    for (int p = 0; p < 3; ++p) {
        const int shift = p == 0 ? 0 : 1;
        // Floors, also left of and above the frame.
        const int px = x >> shift, py = y >> shift, wx = window.x >> shift, wy = window.y >> shift;
        // Sizes round up for chroma: a window 5 wide covers 3 chroma columns.
        const int pw = (window.width + shift) >> shift, ph = (window.height + shift) >> shift;
        const int fw = (frame.width + shift) >> shift, fh = (frame.height + shift) >> shift;
        // The source column offset skips what lies left of the frame: x = -10 gives x0 = 0 and
        // copying starts at column window.x + 10; if x0 >= x1 no row is copied.
        const int x0 = std::max(px, 0), x1 = std::min(px + pw, fw);
        for (int row = std::max(py, 0); row < std::min(py + ph, fh) && x0 < x1; ++row) {
            std::copy_n(picture.data[p] + (row - py + wy) * picture.stride[p] + (x0 - px + wx), x1 - x0,
                        frame.data[p] + row * frame.stride[p] + x0);
        }
    }
}

std::array<uint8_t, 3> StudioYuv(uint32_t rgb) {
    const double r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    // Example: 0xffffff gives Y 16 + 219 = 235, and U and V stay at 128 because each row's
    // coefficients sum to zero.
    return {static_cast<uint8_t>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255)),
            static_cast<uint8_t>(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255)),
            static_cast<uint8_t>(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255))};
}

}  // namespace fmsample
