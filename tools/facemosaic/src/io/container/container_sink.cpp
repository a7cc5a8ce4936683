/*
 * Writes the processed frames as a newly encoded video stream in a file that FFmpeg muxes. When
 * the source is a container, it also copies that source's other streams into the same file. The
 * constructor opens the muxer, sets up the encoder, adds the video stream and the copied streams,
 * and writes the header. Only then does it register with the source, whose FeedDecoder hands each
 * non-video packet to TakePacket. Each frame is drawn into the one reused picture from Picture()
 * and passed to Write, whose packets are interleaved with the copied ones. Finish drains the
 * encoder, writes the trailer and publishes the file; the destructor unregisters from the source.
 */
#include "io/container/container_sink.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/display.h>
}

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "host_error.h"
#include "io/container/container_source.h"

namespace fmhost {
namespace {

// Defaults used when no codec is asked for: VP9 for the webm muxer, H.264 for every other muxer.
constexpr const char* kH264Encoder = "libx264";
constexpr const char* kVp9Encoder = "libvpx-vp9";
// Visually close to the source; CRF scales differ between the two encoders.
constexpr int32_t kH264Crf = 18;
constexpr int32_t kVp9Crf = 31;
constexpr const char* kDefaultPreset = "medium";

// x264's named presets; libvpx has speed steps instead.
std::optional<int> Vp9Speed(const std::string& preset) {
    // Built once on first call. Its keys are also the preset names accepted for libx264 (with
    // placebo), so this one table checks both encoders.
    static const std::map<std::string, int> speeds = {
        {"ultrafast", 5}, {"superfast", 5}, {"veryfast", 5}, {"faster", 4}, {"fast", 4},
        {"medium", 3},    {"slow", 2},      {"slower", 1},   {"veryslow", 0}};
    const auto found = speeds.find(preset);
    return found == speeds.end() ? std::nullopt : std::optional<int>(found->second);
}

// Thrown both for a VP9 preset missing from the table and for a libx264 preset outside it.
HostError UnknownPreset(const std::string& preset) {
    return UsageError("--preset " + preset +
                      ": expected ultrafast, superfast, veryfast, faster, fast, medium, slow, slower or veryslow");
}

// Tags that describe the source's encoding, not the picture, and would be
// wrong on the new stream.
bool DescribesOldEncoding(const char* key) {
    // Compared without regard to case, so "ENCODER" and "BPS" as Matroska writes them are caught
    // too.
    for (const char* stale : {"encoder", "duration", "bps", "number_of_frames", "number_of_bytes"}) {
        if (av_strcasecmp(key, stale) == 0) {
            return true;
        }
    }
    // Also drops every key beginning with "_statistics" in any case, since these statistics
    // describe the old stream.
    return av_strncasecmp(key, "_statistics", 11) == 0;
}

void CopyVideoTags(AVDictionary** to, const AVDictionary* from) {
    const AVDictionaryEntry* e = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
    // steps through the whole dictionary.
    while ((e = av_dict_get(from, "", e, AV_DICT_IGNORE_SUFFIX))) {
        if (!DescribesOldEncoding(e->key)) {
            av_dict_set(to, e->key, e->value, 0);
        }
    }
}

// Kept with its dot, for example ".mp4", and used only in messages to the user.
std::string Extension(const std::string& path) { return std::filesystem::path(path).extension().string(); }

// Builds text such as "stream #1 (audio opus, eng)" for warnings about dropped streams; the
// language part appears only when the stream has that tag.
std::string DescribeStream(const AVStream& s) {
    const AVCodecParameters& p = *s.codecpar;
    const char* type = av_get_media_type_string(p.codec_type);
    std::string text = "stream #" + std::to_string(s.index) + " (" + (type ? type : "unknown") + " " +
                       avcodec_get_name(p.codec_id);
    if (const AVDictionaryEntry* language = av_dict_get(s.metadata, "language", nullptr, 0)) {
        text += std::string(", ") + language->value;
    }
    return text + ")";
}

}  // namespace

ContainerSink::ContainerSink(const std::string& path, const char* format, const VideoDescription& video,
                             ContainerSource* companion, const EncoderOptions& options, const WarningSink& warn)
    : partial_(path), extension_(Extension(path)), warn_(warn), companion_(companion) {
    AVFormatContext* raw = nullptr;
    // Writes to the partial path, not the final one, so the real path is touched only by Publish
    // in Finish.
    avformat_alloc_output_context2(&raw, nullptr, format, partial_.partialPath().c_str());
    if (!raw) {
        throw Failure(path + ": FFmpeg has no " + format + " writer");
    }
    muxer_.reset(raw);
    OpenEncoder(video, options);
    AddVideoStream();
    if (companion_) {
        AddCopiedStreams();
        // The file-level tags are copied, then "encoder" is removed; a dictionary value of nullptr
        // deletes the key.
        av_dict_copy(&muxer_->metadata, companion_->format()->metadata, 0);
        av_dict_set(&muxer_->metadata, "encoder", nullptr, 0);
    }
    if (const int r = avio_open(&muxer_->pb, partial_.partialPath().c_str(), AVIO_FLAG_WRITE); r < 0) {
        av::TakeLastMessage();
        throw Failure(path + ": cannot open for writing: " + av::ErrorText(r));
    }
    // The header must be written before UndoCodecDelayShift, because writing it can change the
    // output streams' time bases, and the shift is expressed in them.
    if (const int r = avformat_write_header(muxer_.get(), nullptr); r < 0) {
        Fail("cannot write the file header", r);
    }
    if (companion_) {
        UndoCodecDelayShift();
        // Registered last so copied packets only arrive once the header is written; the destructor
        // sets it back to nullptr.
        companion_->ForwardOtherStreams(this);
    }
}

// FFmpeg's Matroska writer moves the packets of a stream with a codec delay
// (Opus) earlier by that delay, and its reader does not move them back: a
// copy from Matroska to Matroska would start 6.5 ms early and push every
// other stream late. Adding the delay back keeps the times as they were.
void ContainerSink::UndoCodecDelayShift() {
    const auto isMatroska = [](const char* name) {
        return std::strstr(name, "matroska") != nullptr || std::strstr(name, "webm") != nullptr;
    };
    // Sized like streamMap_ with all zeros, so TakePacket can index it even when no shift applies.
    delayShift_.assign(streamMap_.size(), 0);
    if (!isMatroska(muxer_->oformat->name) || !isMatroska(companion_->format()->iformat->name)) {
        return;
    }
    for (size_t i = 0; i < streamMap_.size(); ++i) {
        const AVCodecParameters& p = *companion_->format()->streams[i]->codecpar;
        if (streamMap_[i] >= 0 && p.initial_padding > 0 && p.sample_rate > 0) {
            // The padding is counted in samples at the sample rate. For example, 312 samples at
            // 48000 Hz is 6.5 ms, which becomes 7 ticks in a 1/1000 time base (rounded to the
            // nearest).
            delayShift_[i] = av_rescale_q(p.initial_padding, {1, p.sample_rate}, muxer_->streams[streamMap_[i]]->time_base);
        }
    }
}

ContainerSink::~ContainerSink() {
    if (companion_) {
        companion_->ForwardOtherStreams(nullptr);
    }
}

void ContainerSink::OpenEncoder(const VideoDescription& video, const EncoderOptions& options) {
    // An empty codec option picks VP9 for the webm muxer and H.264 for any other muxer.
    const std::string name =
        !options.codec.empty() ? options.codec
                               : (std::strcmp(muxer_->oformat->name, "webm") == 0 ? kVp9Encoder : kH264Encoder);
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) {
        throw UsageError("--video-codec " + name + ": this FFmpeg has no such video encoder");
    }
    // A result of 0 means the muxer cannot hold this codec, which is reported as a usage error. An
    // undecided negative answer is let through.
    if (avformat_query_codec(muxer_->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
        throw UsageError("--video-codec " + name + ": " + extension_ + " files cannot hold " +
                         avcodec_get_name(codec->id) + " video");
    }
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) {
        throw std::bad_alloc();
    }
    AVCodecContext& enc = *encoder_;
    enc.width = video.width;
    enc.height = video.height;
    enc.pix_fmt = AV_PIX_FMT_YUV420P;
    // Without a known source time base, 1/25 is used, so each frame is one tick at 25 frames per
    // second.
    enc.time_base = video.timeBase.Known() ? AVRational{video.timeBase.num, video.timeBase.den} : AVRational{1, 25};
    if (video.frameRate.Known()) {
        enc.framerate = {video.frameRate.num, video.frameRate.den};
    }
    if (video.sampleAspect.Known()) {
        enc.sample_aspect_ratio = {video.sampleAspect.num, video.sampleAspect.den};
    }
    enc.color_range = video.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (companion_) {
        const AVCodecParameters& in = *companion_->videoStream()->codecpar;
        enc.color_primaries = in.color_primaries;
        enc.color_trc = in.color_trc;
        // RGB pictures arrive converted with the BT.601 matrix.
        enc.colorspace = in.color_space == AVCOL_SPC_RGB ? AVCOL_SPC_SMPTE170M : in.color_space;
        enc.chroma_sample_location = in.chroma_location;
        // A studio-range source that gave no range stays untagged rather than gaining a tag the
        // source lacked.
        if (in.color_range == AVCOL_RANGE_UNSPECIFIED && !video.fullRange) {
            enc.color_range = AVCOL_RANGE_UNSPECIFIED;
        }
    }
    // 0 lets the encoder choose its own thread count.
    enc.thread_count = 0;
    // Muxers such as MP4 and Matroska need the codec headers in the stream description rather than
    // in the first packet.
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) {
        enc.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }

    AVDictionary* raw = nullptr;
    const bool isH264 = name == kH264Encoder;
    const bool isVp9 = name == kVp9Encoder;
    // An explicit CRF always wins. Otherwise libx264 gets 18 and libvpx-vp9 gets 31, and any other
    // encoder gets no CRF and keeps its own rate control.
    const std::optional<int32_t> crf = options.crf ? options.crf
                                       : isH264    ? std::optional<int32_t>(kH264Crf)
                                       : isVp9     ? std::optional<int32_t>(kVp9Crf)
                                                   : std::nullopt;
    if (crf) {
        av_dict_set_int(&raw, "crf", *crf, 0);
    }
    // Only the two known encoders fall back to "medium"; other encoders get a preset only when the
    // user named one.
    const std::string preset = options.preset.empty() && (isH264 || isVp9) ? kDefaultPreset : options.preset;
    if (isVp9) {
        const std::optional<int> speed = Vp9Speed(preset);
        if (!speed) {
            av_dict_free(&raw);
            throw UnknownPreset(preset);
        }
        av_dict_set(&raw, "deadline", "good", 0);
        av_dict_set_int(&raw, "cpu-used", *speed, 0);
        av_dict_set_int(&raw, "row-mt", 1, 0);
        av_dict_set_int(&raw, "b", 0, 0);  // constant quality: the CRF alone decides
    } else if (!preset.empty()) {
        // Presets are checked only for libx264. For any other encoder the name is passed through,
        // and an unknown option comes back as a warning below.
        if (isH264 && !Vp9Speed(preset) && preset != "placebo") {
            av_dict_free(&raw);
            throw UnknownPreset(preset);
        }
        av_dict_set(&raw, "preset", preset.c_str(), 0);
    }
    // avcodec_open2 replaces the dictionary with the options it did not use. The pointer is handed
    // over raw and taken back afterwards, so the leftover dictionary is freed as well.
    std::unique_ptr<AVDictionary, av::DictionaryFreer> settings(raw);
    AVDictionary* left = settings.release();
    const int opened = avcodec_open2(encoder_.get(), codec, &left);
    settings.reset(left);
    if (opened < 0) {
        const std::string said = av::TakeLastMessage();
        // Checks whether either side is odd. For example, 1919|1080 has its lowest bit set, so a
        // 1919x1080 video gets the advice about odd sizes instead of the encoder's own error.
        if ((video.width | video.height) & 1) {
            throw Failure(partial_.path() + ": the video is " + std::to_string(video.width) + "x" +
                          std::to_string(video.height) + ", and " + name +
                          " encodes 4:2:0 only at even sizes; " + extension_ +
                          " has no cropping FFmpeg writes to hide a padded edge, so write .webm (VP9 keeps odd "
                          "sizes) or crop the input");
        }
        throw Failure("the " + name + " encoder refused its settings: " + av::ErrorText(opened) + said);
    }
    // Whatever the encoder left in the dictionary it did not recognise, so each leftover becomes a
    // warning rather than an error.
    for (const AVDictionaryEntry* e = nullptr; (e = av_dict_get(left, "", e, AV_DICT_IGNORE_SUFFIX));) {
        warn_(name + " has no option '" + e->key + "'; ignored");
    }
    // The picture buffer is allocated once, here; every frame is drawn into it through Picture().
    picture_->format = AV_PIX_FMT_YUV420P;
    picture_->width = video.width;
    picture_->height = video.height;
    if (av_frame_get_buffer(picture_.get(), 0) < 0) {
        throw std::bad_alloc();
    }
}

void ContainerSink::AddVideoStream() {
    video_ = avformat_new_stream(muxer_.get(), nullptr);
    if (!video_) {
        throw std::bad_alloc();
    }
    avcodec_parameters_from_context(video_->codecpar, encoder_.get());
    // Set from the encoder before the header is written; the muxer may still choose another base,
    // which is why packets are rescaled in WritePackets.
    video_->time_base = encoder_->time_base;
    video_->avg_frame_rate = encoder_->framerate;
    video_->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    if (!companion_) {
        return;
    }
    const AVStream& in = *companion_->videoStream();
    CopyVideoTags(&video_->metadata, in.metadata);
    video_->disposition = in.disposition;
    size_t size = 0;
    // The display matrix is copied byte for byte so players show the video turned as the source
    // was.
    if (const uint8_t* matrix = av_stream_get_side_data(&in, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
        uint8_t* copy = av_stream_new_side_data(video_, AV_PKT_DATA_DISPLAYMATRIX, size);
        if (!copy) {
            throw std::bad_alloc();
        }
        std::memcpy(copy, matrix, size);
        const double degrees = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        const bool matroska = std::strcmp(muxer_->oformat->name, "matroska") == 0 ||
                              std::strcmp(muxer_->oformat->name, "webm") == 0;
        // For example, a matrix that av_display_rotation_get reads as 90 gives lround 90, which is
        // nonzero mod 360, so a warning is given. The warning prints the value negated, the
        // clockwise turn.
        if (matroska && std::isfinite(degrees) && std::lround(degrees) % 360 != 0) {
            warn_(partial_.path() + ": the video is shown rotated by " + std::to_string(std::lround(-degrees)) +
                  " degrees, which FFmpeg cannot store in " + extension_ + " files; write .mp4 or .mov to keep it");
        }
    }
}

void ContainerSink::AddCopiedStreams() {
    const AVFormatContext& in = *companion_->format();
    // One entry per input stream, all -1 at first. The source video keeps -1 because its frames
    // are re-encoded rather than copied.
    streamMap_.assign(in.nb_streams, -1);
    for (unsigned i = 0; i < in.nb_streams; ++i) {
        const AVStream& s = *in.streams[i];
        if (&s == companion_->videoStream()) {
            continue;
        }
        const AVCodecParameters& p = *s.codecpar;
        if (p.codec_type == AVMEDIA_TYPE_VIDEO) {
            // Only the one video stream chosen by the source is decoded, so any further video
            // stream is dropped with a warning.
            warn_(DescribeStream(s) + " is a further picture that is not searched for faces; dropped");
            continue;
        }
        const bool copyable = p.codec_type == AVMEDIA_TYPE_AUDIO || p.codec_type == AVMEDIA_TYPE_SUBTITLE ||
                              p.codec_type == AVMEDIA_TYPE_DATA || p.codec_type == AVMEDIA_TYPE_ATTACHMENT;
        // Streams of other kinds, streams without a codec id, and codecs the muxer rejects are
        // dropped with a warning rather than failing the run.
        if (!copyable || p.codec_id == AV_CODEC_ID_NONE ||
            avformat_query_codec(muxer_->oformat, p.codec_id, FF_COMPLIANCE_NORMAL) == 0) {
            warn_(DescribeStream(s) + " cannot go into " + extension_ + " files; dropped");
            continue;
        }
        AVStream* out = avformat_new_stream(muxer_.get(), nullptr);
        if (!out || avcodec_parameters_copy(out->codecpar, &p) < 0) {
            throw std::bad_alloc();
        }
        // Cleared so the muxer picks its own tag for the codec, as the source container's tag may
        // not be valid in the new one.
        out->codecpar->codec_tag = 0;
        out->time_base = s.time_base;
        out->disposition = s.disposition;
        av_dict_copy(&out->metadata, s.metadata, 0);
        streamMap_[i] = out->index;
    }
}

I420MutableView ContainerSink::Picture() {
    // The encoder has let go of the last picture by now, so this allocates
    // only if it has not.
    if (av_frame_make_writable(picture_.get()) < 0) {
        throw std::bad_alloc();
    }
    AVFrame& f = *picture_;
    return {f.data[0], f.linesize[0], f.data[1], f.linesize[1], f.data[2], f.linesize[2], f.width, f.height};
}

void ContainerSink::Write(const SourceFrame& from) {
    picture_->pts = from.pts;
    picture_->pkt_duration = from.duration;
    // Ring of 256 slots keyed by presentation time. An entry is only lost once 256 newer frames
    // have been written while its packet is still in the encoder.
    durations_[nextDuration_++ % durations_.size()] = {from.pts, from.duration};
    if (const int r = avcodec_send_frame(encoder_.get(), picture_.get()); r < 0) {
        Fail("the encoder failed", r);
    }
    WritePackets();
}

void ContainerSink::WritePackets() {
    for (;;) {
        const int r = avcodec_receive_packet(encoder_.get(), packet_.get());
        // EAGAIN means the encoder wants more frames, and EOF means it is fully drained after
        // Finish; either way there is nothing more to write now.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
            return;
        }
        if (r < 0) {
            Fail("the encoder failed", r);
        }
        // Some encoders leave a packet's duration unset. It is recovered from the frame with the
        // same pts, since both are still in the encoder time base here.
        if (packet_->duration <= 0) {
            for (const auto& [pts, duration] : durations_) {
                if (pts == packet_->pts) {
                    packet_->duration = duration;
                    break;
                }
            }
        }
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, video_->time_base);
        packet_->stream_index = video_->index;
        if (const int w = av_interleaved_write_frame(muxer_.get(), packet_.get()); w < 0) {
            Fail("write error", w);
        }
    }
}

void ContainerSink::TakePacket(AVPacket* packet) {
    const auto index = static_cast<size_t>(packet->stream_index);
    // Packets from streams outside the map, or from streams that were dropped, are discarded
    // without being written.
    const int out = index < streamMap_.size() ? streamMap_[index] : -1;
    if (out < 0) {
        av_packet_unref(packet);
        return;
    }
    av_packet_rescale_ts(packet, companion_->format()->streams[index]->time_base, muxer_->streams[out]->time_base);
    // Safe to index: a mapped output means the index lies inside streamMap_, and delayShift_ has
    // the same size.
    if (delayShift_[index] != 0) {
        packet->pts = packet->pts == AV_NOPTS_VALUE ? packet->pts : packet->pts + delayShift_[index];
        packet->dts = packet->dts == AV_NOPTS_VALUE ? packet->dts : packet->dts + delayShift_[index];
    }
    packet->stream_index = out;
    // The input file's byte position means nothing in the output.
    packet->pos = -1;
    if (const int r = av_interleaved_write_frame(muxer_.get(), packet); r < 0) {
        Fail("cannot copy stream #" + std::to_string(index), r);
    }
}

void ContainerSink::Finish() {
    // A null frame tells the encoder that input has ended; WritePackets then empties it until EOF.
    if (const int r = avcodec_send_frame(encoder_.get(), nullptr); r < 0) {
        Fail("the encoder failed", r);
    }
    WritePackets();
    if (const int r = av_write_trailer(muxer_.get()); r < 0) {
        Fail("cannot finish the file", r);
    }
    avio_flush(muxer_->pb);
    // The I/O error flag is read before closing, as avio_closep frees the context; a write that
    // failed during flushing would otherwise go unreported.
    const int error = muxer_->pb->error;
    const int closed = avio_closep(&muxer_->pb);
    if (error < 0 || closed < 0) {
        Fail("write error", error < 0 ? error : closed);
    }
    // Reached only when every step above succeeded; any earlier failure throws and the file is
    // never published.
    partial_.Publish();
}

// Always throws, adding the path, FFmpeg's error text and the last captured library message.
void ContainerSink::Fail(const std::string& what, int code) {
    throw Failure(partial_.path() + ": " + what + ": " + av::ErrorText(code) + av::TakeLastMessage());
}

std::unique_ptr<FrameSource> OpenContainerSource(const std::string& path, bool allowTruncated,
                                                 const WarningSink& warn) {
    return std::make_unique<ContainerSource>(path, allowTruncated, warn);
}

std::unique_ptr<FrameSink> OpenContainerSink(const std::string& path, const char* format, FrameSource& source,
                                             const EncoderOptions& options, const WarningSink& warn) {
    // When the source is not a ContainerSource, the cast yields nullptr, and the sink writes the
    // video alone without copied streams or tags.
    return std::make_unique<ContainerSink>(path, format, source.description(),
                                           dynamic_cast<ContainerSource*>(&source), options, warn);
}

void QuietContainerLibraries() { av::CaptureLibraryMessages(); }

}  // namespace fmhost
