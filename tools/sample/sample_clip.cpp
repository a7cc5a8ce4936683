// Makes a clip with real faces and knows where every face is in every frame.
//
// Three freely licensed photographs (scripts/fetch-photos.sh places them) move
// and zoom over a plain background, with a tone as the sound: the astronaut
// enters from the left, crosses the frame shrinking and leaves on the right;
// the cameraman appears and disappears at once; Grace Hopper slides in from
// the right. The clip is H.264 and AAC in MP4. The same motion gives each
// face's rectangle per frame, written as JSON Lines:
//
//     {"frame": 12, "faces": [[x, y, w, h], ...], "visible": [0.8, ...]}
//
// where "visible" is the share of each face inside the frame.
//
// With --crowd N it is N portraits instead (the face scenes' moving faces,
// from the photographs that photos.json marks), each drifting in its own part
// of the frame: the crowded clip of the speed benchmark.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "face_scenes.h"
#include "picture_scaler.h"

namespace {

namespace av = fmhost::av;
using fmsample::Check;
using fmsample::PictureScaler;

// Motion is given in pixels of a 640-wide frame and is linear in time.
struct Linear {
    double atZero;
    double perSecond;
    double operator()(double t) const { return atZero + perSecond * t; }
};

struct Photo {
    const char* file;
    std::array<double, 4> face;  // left, top, right, bottom as a person marks it (brow to chin)
    double start;
    double end;
    Linear width, x, y;
};

constexpr double kForever = std::numeric_limits<double>::infinity();
const Photo kPhotos[] = {
    {"astronaut.png", {180, 80, 270, 180}, 0.0, kForever, {240, -12}, {-150, 115}, {20, 0}},
    {"camera.png", {190, 125, 250, 200}, 0.5, 3.5, {200, 0}, {420, 0}, {150, 0}},
    {"grace_hopper.jpg", {185, 150, 360, 330}, 4.0, kForever, {210, 0}, {1040, -100}, {100, 0}},
};

int Even(double v) { return static_cast<int>(std::floor(v / 2)) * 2; }

// Sends a frame (or the end of the stream) to an encoder and writes what comes out.
void Encode(AVCodecContext* codec, const AVFrame* frame, AVStream* stream, AVFormatContext* out,
            AVPacket* packet) {
    Check(avcodec_send_frame(codec, frame), "encoding");
    for (;;) {
        const int got = avcodec_receive_packet(codec, packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            return;
        }
        Check(got, "encoding");
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO && packet->duration == 0) {
            packet->duration = 1;  // a frame lasts one tick of the encoder's time base
        }
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        Check(av_interleaved_write_frame(out, packet), "writing");
    }
}

av::Codec OpenEncoder(const char* name, AVFormatContext* out, const std::function<void(AVCodecContext*)>& set) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(name);
    av::Codec codec(encoder ? avcodec_alloc_context3(encoder) : nullptr);
    if (!codec) {
        throw std::runtime_error(std::string("no ") + name + " encoder");
    }
    set(codec.get());
    if (out->oformat->flags & AVFMT_GLOBALHEADER) {
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    Check(avcodec_open2(codec.get(), encoder, nullptr), name);
    return codec;
}

AVStream* AddStream(AVFormatContext* out, const AVCodecContext* codec) {
    AVStream* stream = avformat_new_stream(out, nullptr);
    if (!stream) {
        throw std::bad_alloc();
    }
    Check(avcodec_parameters_from_context(stream->codecpar, codec), "stream");
    stream->time_base = codec->time_base;
    return stream;
}

struct Options {
    std::string photos, out, truth, size = "640x360", annotations;
    int fps = 25;
    double seconds = 8.0;
    int crowd = 0;
};

// Draws frame `n`, `t` seconds in, and tells where its faces are.
using FrameDrawer = std::function<void(int n, double t, fmscenes::SceneFrame& frame)>;

// The three photographs moving over a slate blue background.
FrameDrawer ThreePhotos(const std::string& folder, int width, int height) {
    auto pictures = std::make_shared<std::vector<PictureScaler>>();
    for (const Photo& photo : kPhotos) {
        pictures->emplace_back(fmsample::DecodePicture(folder + "/" + photo.file));
    }
    const std::array<uint8_t, 3> background = fmsample::StudioYuv(0x3c5064);
    const double scale = width / 640.0;
    return [=](int, double t, fmscenes::SceneFrame& frame) {
        frame.picture.Resize(width, height);
        frame.picture.Fill(background);
        frame.faces.clear();
        for (size_t i = 0; i < std::size(kPhotos); ++i) {
            const Photo& photo = kPhotos[i];
            if (t < photo.start || t >= photo.end) {
                continue;
            }
            PictureScaler& picture = (*pictures)[i];
            const int w = Even(photo.width(t) * scale);
            const int h = 2 * static_cast<int>(std::lround(w * picture.Height() / (2.0 * picture.Width())));
            const int x = static_cast<int>(std::trunc(photo.x(t) * scale));
            const int y = static_cast<int>(std::trunc(photo.y(t) * scale));
            fmsample::Overlay(picture.Scaled(w, h), x, y, frame.picture);

            const double k = static_cast<double>(w) / picture.Width();
            const auto [left, top, right, bottom] = photo.face;
            const double bx = x + left * k, by = y + top * k, bw = (right - left) * k, bh = (bottom - top) * k;
            const double insideW = std::max(0.0, std::min(bx + bw, double(width)) - std::max(bx, 0.0));
            const double insideH = std::max(0.0, std::min(by + bh, double(height)) - std::max(by, 0.0));
            const double share = insideW * insideH / (bw * bh);
            if (share > 0) {
                frame.faces.push_back({static_cast<float>(bx), static_cast<float>(by), static_cast<float>(bw),
                                       static_cast<float>(bh), static_cast<float>(share)});
            }
        }
    };
}

// Portraits drifting about, each in its own part of the frame.
FrameDrawer Crowd(const Options& options, int width, int height) {
    auto scenes = std::make_shared<fmscenes::FaceScenes>(options.photos, options.annotations, width, height);
    return [scenes, count = options.crowd](int n, double, fmscenes::SceneFrame& frame) {
        scenes->MovingFrame(count, n, frame);
    };
}

void MakeClip(const Options& options) {
    int width = 0, height = 0;
    if (std::sscanf(options.size.c_str(), "%dx%d", &width, &height) != 2 || width < 2 || height < 2 ||
        width % 2 || height % 2) {
        throw std::runtime_error("--size must be WxH, even and at least 2x2");
    }
    const int frames = static_cast<int>(std::lround(options.seconds * options.fps));
    constexpr int kRate = 48000;
    const int64_t samples = std::llround(options.seconds * kRate);

    av_log_set_level(AV_LOG_ERROR);
    const FrameDrawer draw =
        options.crowd > 0 ? Crowd(options, width, height) : ThreePhotos(options.photos, width, height);

    AVFormatContext* allocated = nullptr;
    Check(avformat_alloc_output_context2(&allocated, nullptr, nullptr, options.out.c_str()), options.out);
    const av::OutputFormat out(allocated);
    const av::Codec video = OpenEncoder("libx264", out.get(), [&](AVCodecContext* c) {
        c->width = width;
        c->height = height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = {1, options.fps};
        c->framerate = {options.fps, 1};
        av_opt_set(c->priv_data, "crf", "20", 0);
        av_opt_set(c->priv_data, "preset", "veryfast", 0);
    });
    const av::Codec audio = OpenEncoder("aac", out.get(), [](AVCodecContext* c) {
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = kRate;
        c->time_base = {1, kRate};
        c->bit_rate = 96000;
        av_channel_layout_default(&c->ch_layout, 1);
    });
    AVStream* videoStream = AddStream(out.get(), video.get());
    AVStream* audioStream = AddStream(out.get(), audio.get());
    Check(avio_open(&out->pb, options.out.c_str(), AVIO_FLAG_WRITE), options.out);
    AVDictionary* muxerOptions = nullptr;
    av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
    const int written = avformat_write_header(out.get(), &muxerOptions);
    av_dict_free(&muxerOptions);
    Check(written, options.out);

    std::ofstream truth(options.truth);
    fmscenes::SceneFrame canvas;
    const av::Frame frame = av::MakeFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    const av::Frame tone = av::MakeFrame();
    tone->format = AV_SAMPLE_FMT_FLTP;
    tone->sample_rate = kRate;
    tone->nb_samples = audio->frame_size;
    Check(av_channel_layout_copy(&tone->ch_layout, &audio->ch_layout), "audio");
    Check(av_frame_get_buffer(tone.get(), 0), "audio");
    const av::Packet packet = av::MakePacket();
    int64_t sample = 0;
    // A 440 Hz tone up to the given sample, in the encoder's frames.
    const auto soundUntil = [&](int64_t end) {
        for (; sample < end; sample += tone->nb_samples) {
            Check(av_frame_make_writable(tone.get()), "audio");
            tone->nb_samples = static_cast<int>(std::min<int64_t>(audio->frame_size, samples - sample));
            tone->pts = sample;
            auto* values = reinterpret_cast<float*>(tone->data[0]);
            for (int i = 0; i < tone->nb_samples; ++i) {
                values[i] = static_cast<float>(0.125 * std::sin(2 * std::numbers::pi * 440 * (sample + i) / kRate));
            }
            Encode(audio.get(), tone.get(), audioStream, out.get(), packet.get());
        }
    };
    const auto rounded = [](double v, int places) {
        const double unit = std::pow(10.0, places);
        return std::round(v * unit) / unit;
    };

    for (int n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / options.fps;
        draw(n, t, canvas);
        for (int p = 0; p < 3; ++p) {
            frame->data[p] = canvas.picture.data[p];  // the encoder copies what it keeps
            frame->linesize[p] = canvas.picture.stride[p];
        }
        nlohmann::json faces = nlohmann::json::array(), visible = nlohmann::json::array();
        for (const fmscenes::TruthFace& face : canvas.faces) {
            faces.push_back({rounded(face.x, 2), rounded(face.y, 2), rounded(face.width, 2), rounded(face.height, 2)});
            visible.push_back(rounded(face.visible, 3));
        }
        if (!faces.empty()) {
            truth << nlohmann::ordered_json{{"frame", n}, {"faces", faces}, {"visible", visible}}.dump() << '\n';
        }
        frame->pts = n;
        Encode(video.get(), frame.get(), videoStream, out.get(), packet.get());
        soundUntil(std::min(samples, static_cast<int64_t>(n + 1) * kRate / options.fps));
    }
    soundUntil(samples);
    Encode(video.get(), nullptr, videoStream, out.get(), packet.get());
    Encode(audio.get(), nullptr, audioStream, out.get(), packet.get());
    Check(av_write_trailer(out.get()), options.out);
    if (!truth.flush()) {
        throw std::runtime_error("cannot write " + options.truth);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{"Makes the sample clip and the place of every face in every frame."};
    app.add_option("photos", options.photos, "folder with the photographs")->required();
    app.add_option("out", options.out, "the clip to write (.mp4)")->required();
    app.add_option("truth", options.truth, "the faces of every frame (.jsonl)")->required();
    app.add_option("--size", options.size, "frame size WxH")->capture_default_str();
    app.add_option("--fps", options.fps, "frames a second")->capture_default_str()->check(CLI::Range(1, 240));
    app.add_option("--crowd", options.crowd, "instead of the three photographs, this many portraits drifting about")
        ->check(CLI::Range(1, 400));
    app.add_option("--annotations", options.annotations, "the faces of the photographs (photos.json), for --crowd");
    app.add_option("--seconds", options.seconds, "length")->capture_default_str()->check(CLI::Range(0.1, 600.0));
    CLI11_PARSE(app, argc, argv);
    if (options.crowd > 0 && options.annotations.empty()) {
        std::fprintf(stderr, "facemosaic_sample_clip: --crowd needs --annotations\n");
        return 2;
    }
    try {
        MakeClip(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "facemosaic_sample_clip: %s\n", e.what());
        return 1;
    }
    return 0;
}
