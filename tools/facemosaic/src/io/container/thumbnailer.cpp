/*
 * Crops a region of an I420 picture and scales it into a caller's buffer, converting to full-range
 * samples. It also encodes pictures as JPEG with FFmpeg's MJPEG encoder. Scale and Jpeg share one
 * Encoders object, which holds the cached scaler, a reusable frame and packet, one opened encoder
 * per picture size and a picture counter. A caller scales into `out` first, then hands that
 * picture to Jpeg.
 */
#include "io/container/thumbnailer.h"

#include <algorithm>
#include <vector>

#include "host_error.h"
#include "io/container/av_handles.h"

namespace fmhost {

// One encoder per picture size (a report uses three), with the scaler,
// frame and packet they share.
struct Thumbnailer::Encoders {
    // One opened encoder for pictures of exactly width x height; JPEG encoders are opened for a
    // fixed size.
    struct Sized {
        int32_t width, height;
        av::Codec codec;
    };
    std::vector<Sized> sized;
    av::Scaler scaler;
    av::Frame frame = av::MakeFrame();
    av::Packet packet = av::MakePacket();
    // Incremented once per encoded picture, whatever its size.
    int64_t pictures = 0;  // the encoders want rising times

    // Finds the encoder by a linear search on exact size, and opens and keeps a new one only for a
    // size not seen before.
    AVCodecContext* For(int32_t width, int32_t height) {
        for (const Sized& s : sized)
            if (s.width == width && s.height == height) return s.codec.get();
        const AVCodec* mjpeg = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        if (!mjpeg) throw Failure("this FFmpeg has no JPEG encoder for the report's pictures");
        av::Codec codec(avcodec_alloc_context3(mjpeg));
        if (!codec) throw std::bad_alloc();
        codec->width = width;
        codec->height = height;
        // Plain YUV420P tagged as JPEG range is accepted by the MJPEG encoder in place of the yuvj
        // formats.
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->color_range = AVCOL_RANGE_JPEG;
        // The encoder needs some time base to open; the rate has no effect on single pictures.
        codec->time_base = {1, 25};
        // A fixed quantiser: small files, faces still recognisable.
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        // FF_QP2LAMBDA converts a quantiser to lambda, so this asks for quantiser 6; Jpeg copies
        // it onto each frame because with QSCALE the encoder reads quality from the frame.
        codec->global_quality = FF_QP2LAMBDA * 6;
        if (const int status = avcodec_open2(codec.get(), mjpeg, nullptr); status < 0)
            throw Failure("the JPEG encoder cannot be opened: " + av::ErrorText(status));
        sized.push_back({width, height, std::move(codec)});
        return sized.back().codec.get();
    }
};

Thumbnailer::Thumbnailer(bool fullRange) : fullRange_(fullRange), encoders_(std::make_unique<Encoders>()) {}

Thumbnailer::~Thumbnailer() = default;

void Thumbnailer::Scale(const I420View& picture, PixelRegion region, const I420MutableView& out) {
    // Chroma is sampled at even pixels: the region starts on one.
    const int32_t x0 = std::clamp(region.x, 0, std::max(0, picture.width - 2)) & ~1;
    const int32_t y0 = std::clamp(region.y, 0, std::max(0, picture.height - 2)) & ~1;
    // The far edge is at least 2 past the start and at most the picture edge, so a region partly
    // outside the frame is cut to it.
    const int32_t x1 = std::clamp(region.x + region.width, x0 + 2, picture.width);
    const int32_t y1 = std::clamp(region.y + region.height, y0 + 2, picture.height);
    if (x1 <= x0 || y1 <= y0) throw Failure("a report picture lies outside the frame");
    // The cached context is reused when the sizes match and is replaced otherwise; release and
    // reset keep the handle owning whatever comes back, including null.
    SwsContext* scaler = sws_getCachedContext(encoders_->scaler.release(), x1 - x0, y1 - y0, AV_PIX_FMT_YUV420P,
                                              out.width, out.height, AV_PIX_FMT_YUV420P, SWS_AREA, nullptr,
                                              nullptr, nullptr);
    encoders_->scaler.reset(scaler);
    if (!scaler) throw Failure("the scaler for the report's pictures cannot be set up");
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // BT.601 on both sides, neutral brightness and 16.16 fixed-point contrast and saturation, so
    // only the sample range changes, from the source's range to full.
    sws_setColorspaceDetails(scaler, coefficients, fullRange_ ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    // Chroma offsets are halved; x0 and y0 are even, so they land exactly on a chroma sample.
    const uint8_t* from[4] = {picture.y + std::ptrdiff_t(y0) * picture.yStride + x0,
                              picture.u + std::ptrdiff_t(y0 / 2) * picture.uStride + x0 / 2,
                              picture.v + std::ptrdiff_t(y0 / 2) * picture.vStride + x0 / 2, nullptr};
    const int fromStrides[4] = {picture.yStride, picture.uStride, picture.vStride, 0};
    uint8_t* to[4] = {out.y, out.u, out.v, nullptr};
    const int toStrides[4] = {out.yStride, out.uStride, out.vStride, 0};
    sws_scale(scaler, from, fromStrides, 0, y1 - y0, to, toStrides);
}

std::string Thumbnailer::Jpeg(const I420View& picture) {
    AVCodecContext* codec = encoders_->For(picture.width, picture.height);
    AVFrame* frame = encoders_->frame.get();
    frame->width = picture.width;
    frame->height = picture.height;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->color_range = AVCOL_RANGE_JPEG;
    frame->quality = codec->global_quality;
    frame->pts = encoders_->pictures++;
    // The encoder copies a frame it does not hold a reference to.
    frame->data[0] = const_cast<uint8_t*>(picture.y);
    frame->data[1] = const_cast<uint8_t*>(picture.u);
    frame->data[2] = const_cast<uint8_t*>(picture.v);
    frame->linesize[0] = picture.yStride;
    frame->linesize[1] = picture.uStride;
    frame->linesize[2] = picture.vStride;
    // If sending fails, the loop is skipped and the negative status reaches the check below.
    int status = avcodec_send_frame(codec, frame);
    std::string bytes;
    AVPacket* packet = encoders_->packet.get();
    // Drains every packet the encoder has ready; it stops with EAGAIN once the encoder wants more
    // input.
    while (status >= 0) {
        status = avcodec_receive_packet(codec, packet);
        if (status < 0) break;
        bytes.append(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
        av_packet_unref(packet);
    }
    // EAGAIN and EOF only mean that no more packets are waiting; any other negative status is a
    // failure.
    if (status != AVERROR(EAGAIN) && status < 0 && status != AVERROR_EOF)
        throw Failure("a report picture could not be encoded: " + av::ErrorText(status) + av::TakeLastMessage());
    return bytes;
}

}  // namespace fmhost
