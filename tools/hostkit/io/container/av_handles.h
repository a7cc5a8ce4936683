// FFmpeg objects with one owner each, for the container source and sink only:
// nothing else in the host sees an FFmpeg header.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace fmhost::av {

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) {
            avio_closep(&c->pb);
        }
        avformat_free_context(c);
    }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct DictionaryFreer {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

using InputFormat = std::unique_ptr<AVFormatContext, InputCloser>;
using OutputFormat = std::unique_ptr<AVFormatContext, OutputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Scaler = std::unique_ptr<SwsContext, ScalerFreer>;

// Both throw std::bad_alloc when FFmpeg cannot allocate.
Frame MakeFrame();
Packet MakePacket();

// FFmpeg's text for an error code.
std::string ErrorText(int code);

// FFmpeg writes its own diagnostics to standard error; they are kept back,
// and the last error line is remembered to complete the host's own message.
void CaptureLibraryMessages();
// ": <FFmpeg's last error line>" or nothing; forgets the line.
std::string TakeLastMessage();

// Packets of the streams other than the video, handed from the demuxer to
// the writer as they are read.
class PacketListener {
public:
    virtual ~PacketListener() = default;
    // Takes over the packet's data and leaves it blank.
    virtual void TakePacket(AVPacket* packet) = 0;

protected:
    PacketListener() = default;
    PacketListener(const PacketListener&) = default;
    PacketListener& operator=(const PacketListener&) = default;
};

}  // namespace fmhost::av
