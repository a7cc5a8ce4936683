/*
 * Opens a video file through FFmpeg, chooses its best video stream, and decodes it frame by frame
 * into 8-bit 4:2:0 pictures for the host. The constructor opens the file, the decoder and the
 * stream description, in that order. Read then loops, pulling frames from the decoder and feeding
 * it packets while it asks for more, and hands any other stream's packets to the registered
 * listener. Deliver stamps each frame's time and converts its picture when needed. At the end,
 * CheckComplete compares how far decoding got with the length the container claims. Every problem
 * found along the way goes through Damaged, which throws unless truncated input is allowed, and
 * then warns only once.
 */
#include "io/container/container_source.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "host_error.h"

namespace fmhost {
namespace {

// YUVJ420P has the same plane layout as YUV420P, so either can be handed on without conversion.
bool IsI420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

// "10-bit 4:2:2", "8-bit RGB": what a conversion to 8-bit 4:2:0 may lose.
std::string DescribeFormat(const AVPixFmtDescriptor& d) {
    std::string sampling = "4:2:0";
    if (d.flags & AV_PIX_FMT_FLAG_RGB) {
        sampling = "RGB";
    } else if (d.log2_chroma_w == 0 && d.log2_chroma_h == 0) {
        sampling = "4:4:4";
    } else if (d.log2_chroma_w == 1 && d.log2_chroma_h == 0) {
        sampling = "4:2:2";
    } else if (d.log2_chroma_w != 1 || d.log2_chroma_h != 1) {
        sampling = "other chroma";
    }
    return std::to_string(d.comp[0].depth) + "-bit " + sampling;
}

// Matroska keeps a stream's length only as a "DURATION" tag, "HH:MM:SS.fraction".
std::optional<double> TaggedSeconds(const AVStream& stream) {
    const AVDictionaryEntry* tag = av_dict_get(stream.metadata, "DURATION", nullptr, 0);
    unsigned hours = 0;
    unsigned minutes = 0;
    double seconds = 0.0;
    // For example, "00:01:30.500000000" gives 0·3600 + 1·60 + 30.5 = 90.5 seconds. A missing tag,
    // or one that does not parse into all three fields, gives no length.
    if (!tag || std::sscanf(tag->value, "%u:%u:%lf", &hours, &minutes, &seconds) != 3) {
        return std::nullopt;
    }
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

double Seconds(int64_t ticks, AVRational base) { return static_cast<double>(ticks) * av_q2d(base); }

// The quarter turn, in degrees clockwise, that shows the stream's pictures
// as they were filmed; 0 where none is marked or the mark is no quarter turn.
int32_t DisplayRotation(const AVStream& stream) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // A display matrix has nine 32-bit entries, so shorter side data is ignored.
    if (!matrix || size < 9 * sizeof(int32_t)) return 0;
    // FFmpeg gives the turn counter-clockwise.
    const double degrees = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (!std::isfinite(degrees)) return 0;
    // Rounded to the nearest quarter turn and kept only within one degree of it. For example, 89.6
    // becomes quarter 1, but 45 is 45 away from 0 and gives 0.
    const long quarter = std::lround(degrees / 90.0);
    if (std::abs(degrees - 90.0 * double(quarter)) > 1.0) return 0;
    // Brought into 0..3 even for negative turns. For example, -90 gives quarter -1, then ((-1 % 4)
    // + 4) % 4 = 3, which is 270 degrees.
    return int32_t(((quarter % 4) + 4) % 4) * 90;
}

}  // namespace

ContainerSource::ContainerSource(const std::string& path, bool allowTruncated, WarningSink warn)
    : name_(path), allowTruncated_(allowTruncated), warn_(std::move(warn)) {
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (opened < 0) {
        const std::string said = av::TakeLastMessage();
        // A missing, unreadable or directory path gets the plain system error. Any other failure
        // is reported as an unreadable video with the library's message.
        if (opened == AVERROR(ENOENT) || opened == AVERROR(EACCES) || opened == AVERROR(EISDIR)) {
            throw Failure(path + ": cannot open for reading: " + av::ErrorText(opened));
        }
        throw Failure(path + ": not a video FFmpeg can read: " + av::ErrorText(opened) + said);
    }
    format_.reset(raw);
    if (const int found = avformat_find_stream_info(raw, nullptr); found < 0) {
        throw Failure(path + ": cannot read its streams: " + av::ErrorText(found) + av::TakeLastMessage());
    }
    // FFmpeg's choice of video stream; every other stream is only forwarded to the listener.
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        throw Failure(path + ": has no video stream");
    }
    stream_ = raw->streams[index];
    OpenDecoder();
    Describe();
}

void ContainerSource::OpenDecoder() {
    const AVCodecParameters& par = *stream_->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par.codec_id);
    if (!codec) {
        throw Failure(name_ + ": no decoder for its video (" + avcodec_get_name(par.codec_id) + ")");
    }
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) {
        throw std::bad_alloc();
    }
    avcodec_parameters_to_context(decoder_.get(), &par);
    // Gives the decoder the stream's time base, so frame timestamps and durations come out in it.
    decoder_->pkt_timebase = stream_->time_base;
    decoder_->thread_count = 0;  // as many as the machine has
    if (const int r = avcodec_open2(decoder_.get(), codec, nullptr); r < 0) {
        throw Failure(name_ + ": cannot open the " + codec->name + " decoder: " + av::ErrorText(r) +
                      av::TakeLastMessage());
    }
}

void ContainerSource::Describe() {
    const AVCodecParameters& par = *stream_->codecpar;
    if (par.width <= 0 || par.height <= 0) {
        throw Failure(name_ + ": its video stream has no picture size");
    }
    description_.name = name_;
    description_.width = par.width;
    description_.height = par.height;
    // A rate FFmpeg cannot guess comes back as 0/0, which the checks below treat as unknown.
    const AVRational rate = av_guess_frame_rate(format_.get(), stream_, nullptr);
    description_.frameRate = {rate.num, rate.den};
    description_.timeBase = {stream_->time_base.num, stream_->time_base.den};
    const AVRational aspect = av_guess_sample_aspect_ratio(format_.get(), stream_, nullptr);
    description_.sampleAspect = {aspect.num, aspect.den};
    // RGB is converted into studio-range YUV; YUV keeps its range.
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par.format));
    const bool rgb = format && (format->flags & AV_PIX_FMT_FLAG_RGB);
    // Full range only for YUV marked JPEG range or using the YUVJ format; RGB is always treated as
    // studio range.
    description_.fullRange =
        !rgb && (par.color_range == AVCOL_RANGE_JPEG || par.format == AV_PIX_FMT_YUVJ420P);
    if (rate.num > 0 && rate.den > 0) {
        // One frame's length in stream ticks. For example, 30000/1001 fps in a 1/90000 time base
        // gives 3003.
        nominalDuration_ = av_rescale_q(1, av_inv_q(rate), stream_->time_base);
    }
    description_.rotation = DisplayRotation(*stream_);
    if (stream_->nb_frames > 0) {
        // The stream's own frame count is used first; otherwise the count is estimated from the
        // file length. For example, 10 s at 25 fps gives 250.
        description_.frameCount = stream_->nb_frames;
    } else if (format_->duration > 0 && rate.num > 0 && rate.den > 0) {
        description_.frameCount = av_rescale_q(format_->duration, AV_TIME_BASE_Q, av_inv_q(rate));
    }
}

bool ContainerSource::Read(SourceFrame& frame) {
    for (;;) {
        const int received = avcodec_receive_frame(decoder_.get(), decoded_.get());
        if (received == 0) {
            Deliver(frame);
            return true;
        }
        // A drained decoder has nothing more to ask for.
        if (received == AVERROR_EOF || (received == AVERROR(EAGAIN) && draining_)) {
            CheckComplete();
            return false;
        }
        if (received != AVERROR(EAGAIN)) {
            Damaged("cannot decode " + FrameName() + ": " + av::ErrorText(received) + av::TakeLastMessage());
            // With truncation allowed, Damaged only warns, and the loop tries the next frame.
            continue;
        }
        FeedDecoder();
    }
}

void ContainerSource::FeedDecoder() {
    const int read = av_read_frame(format_.get(), packet_.get());
    if (read < 0) {
        if (read != AVERROR_EOF) {
            Damaged("read error before " + FrameName() + ": " + av::ErrorText(read) + av::TakeLastMessage());
        }
        // Read errors and the end of file both end input: a null packet puts the decoder into
        // draining.
        avcodec_send_packet(decoder_.get(), nullptr);
        draining_ = true;
        return;
    }
    if (packet_->stream_index != stream_->index) {
        if (listener_) {
            listener_->TakePacket(packet_.get());
        }
        // Unreferenced here as well, since the listener may or may not have taken the packet's
        // data.
        av_packet_unref(packet_.get());
        return;
    }
    if (packet_->flags & AV_PKT_FLAG_CORRUPT) {
        Damaged("a damaged packet before " + FrameName());
    }
    const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
    av_packet_unref(packet_.get());
    // EAGAIN and EOF are not damage, but the packet has already been unreferenced, so any packet
    // the decoder refused is not sent again.
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
        Damaged("cannot decode " + FrameName() + ": " + av::ErrorText(sent) + av::TakeLastMessage());
    }
}

void ContainerSource::Deliver(SourceFrame& frame) {
    AVFrame& f = *decoded_;
    if (f.width != description_.width || f.height != description_.height) {
        throw Failure(name_ + ": the picture size changes at " + FrameName() + " from " +
                      std::to_string(description_.width) + "x" + std::to_string(description_.height) + " to " +
                      std::to_string(f.width) + "x" + std::to_string(f.height) + "; a run keeps one size");
    }
    if (f.flags & AV_FRAME_FLAG_CORRUPT) {
        Damaged(FrameName() + " decoded with errors");
    }
    int64_t pts = f.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) {
        // A frame without a timestamp starts where the previous one ended, or at 0 if it is the
        // first frame.
        pts = lastEnd_ == AV_NOPTS_VALUE ? 0 : lastEnd_;
    }
    frame.pts = pts;
    // Falls back to the nominal frame length when the packet gives no duration.
    frame.duration = f.pkt_duration > 0 ? f.pkt_duration : nominalDuration_;
    frame.picture = Picture();
    frame.y4mFrameLine = {};
    // The furthest end time seen so far; CheckComplete measures from it.
    lastEnd_ = std::max(lastEnd_ == AV_NOPTS_VALUE ? pts : lastEnd_, pts + frame.duration);
    ++framesRead_;
}

I420View ContainerSource::Picture() {
    AVFrame& f = *decoded_;
    if (IsI420(f.format)) {
        return {f.data[0], f.linesize[0], f.data[1], f.linesize[1], f.data[2], f.linesize[2], f.width, f.height};
    }
    const auto format = static_cast<AVPixelFormat>(f.format);
    // The conversion target and the lossy-format warning are set up only on the first frame that
    // needs converting.
    if (!converted_->data[0]) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
        if (!d) {
            throw Failure(name_ + ": its video has no known pixel format");
        }
        const bool loses = d->comp[0].depth > 8 || (d->flags & AV_PIX_FMT_FLAG_RGB) || d->log2_chroma_w != 1 ||
                           d->log2_chroma_h != 1;
        if (loses) {
            warn_(name_ + ": the video is " + DescribeFormat(*d) + " (" + d->name + "); the output is 8-bit 4:2:0");
        }
        converted_->format = AV_PIX_FMT_YUV420P;
        converted_->width = f.width;
        converted_->height = f.height;
        if (av_frame_get_buffer(converted_.get(), 0) < 0) {
            throw std::bad_alloc();
        }
    }
    // Cached: made again only if the decoder changes its pixel format.
    scaler_.reset(sws_getCachedContext(scaler_.release(), f.width, f.height, format, f.width, f.height,
                                       AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr,
                                       nullptr));
    if (!scaler_) {
        throw Failure(name_ + ": cannot convert its " + av_get_pix_fmt_name(format) + " pictures to 8-bit 4:2:0");
    }
    // Colour details are set once per new scaler context; configuredScaler_ records which context
    // already has them.
    if (scaler_.get() != configuredScaler_) {
        // BT.601 for RGB, as the output is tagged; the range as the description says.
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
        const bool rgb = d && (d->flags & AV_PIX_FMT_FLAG_RGB);
        const int range = description_.fullRange ? 1 : 0;
        // Input range is forced to full for RGB, and the output range follows the description. A
        // brightness of 0 with 1<<16 for contrast and saturation means no change, as these are
        // 16.16 fixed-point values.
        sws_setColorspaceDetails(scaler_.get(), coefficients, rgb ? 1 : range, coefficients, range, 0, 1 << 16,
                                 1 << 16);
        configuredScaler_ = scaler_.get();
    }
    sws_scale(scaler_.get(), f.data, f.linesize, 0, f.height, converted_->data, converted_->linesize);
    const AVFrame& c = *converted_;
    return {c.data[0], c.linesize[0], c.data[1], c.linesize[1], c.data[2], c.linesize[2], c.width, c.height};
}

void ContainerSource::CheckComplete() {
    if (framesRead_ == 0) {
        throw Failure(name_ + ": its video stream has no frame that decodes");
    }
    // A stream without a start time is taken to start at 0.
    const int64_t start = stream_->start_time == AV_NOPTS_VALUE ? 0 : stream_->start_time;
    std::optional<double> expected;
    if (stream_->duration > 0) {
        // The stream's own duration is used first, then Matroska's DURATION tag; with neither, no
        // check is made.
        expected = Seconds(start + stream_->duration, stream_->time_base);
    } else if (const auto tagged = TaggedSeconds(*stream_)) {
        expected = Seconds(start, stream_->time_base) + *tagged;
    }
    // Containers round their lengths; a few frames' worth is noise, not loss.
    const double slack = std::max(0.2, 3.0 * Seconds(nominalDuration_, stream_->time_base));
    const double ended = Seconds(lastEnd_, stream_->time_base);
    if (expected && ended < *expected - slack) {
        char what[160];
        std::snprintf(what, sizeof what, "the video ends at %.2f s, but the container says it lasts %.2f s", ended,
                      *expected);
        Damaged(what);
    }
}

void ContainerSource::Damaged(const std::string& what) {
    if (!allowTruncated_) {
        throw Failure(name_ + ": cut short or damaged: " + what +
                      "; nothing written (--allow-truncated keeps the frames that decode)");
    }
    // Only the first problem is reported when going on, so a damaged file warns just once.
    if (!warnedDamage_) {
        warnedDamage_ = true;
        warn_(name_ + ": cut short or damaged: " + what + "; going on with the frames that decode");
    }
}

std::string ContainerSource::FrameName() const { return "frame " + std::to_string(framesRead_); }

}  // namespace fmhost
