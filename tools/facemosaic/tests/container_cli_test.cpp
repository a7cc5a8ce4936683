// Container files end to end: clips made by the ffmpeg program from its own
// test sources go through facemosaic, and the output is taken apart again with
// ffprobe and ffmpeg to check what must survive: every stream, the copied
// packets byte for byte, frame count and times, rotation and colour tags, and
// pixels that change only near the faces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "cli_runner.h"
#include "rotated_mov.h"

namespace {

// Each clip is 160x120 at 25 frames per second for one second, so 25 frames, unless a case gives
// its own size.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
// The face every case hides, on frame kFaceFrame only.
constexpr int kFaceFrame = 5;
// The box is x 40..87 and y 30..77 (exclusive ends 88 and 78), matching the "[40, 30, 48, 48]"
// written to faces.jsonl.
constexpr int kFaceX = 40, kFaceY = 30, kFaceW = 48, kFaceH = 48;
// How far a feathered edge and the encoder's blocks may carry a change.
constexpr int kNear = 24;
// Mean absolute luma difference a CRF 18 encode leaves on these clips.
constexpr double kEncoderLoss = 2.5;

// Exit code of a shell command plus everything it printed on standard output.
struct Captured {
    int status;
    std::string out;
};

// Runs a shell command and keeps its standard output.
Captured Capture(const std::string& command) {
    // Only standard output is read; callers that need error text append "2>&1" to the command.
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    const int raw = pclose(pipe);
    // A command killed by a signal gets -1, so it can never match an expected exit code of 0.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out};
}

// -nostdin keeps ffmpeg off the terminal, -v error drops the banner and progress, and -y
// overwrites without asking; every ffmpeg call here shares these.
const std::string kFfmpeg = "ffmpeg -nostdin -v error -y ";
const std::string kProbe = "ffprobe -v error ";

// The output path is appended by the caller; on failure the arguments and ffmpeg's merged output
// explain why, and the test stops.
void MakeMedia(const std::string& args) {
    const Captured made = Capture(kFfmpeg + args + " 2>&1");
    ASSERT_EQ(made.status, 0) << args << "\n" << made.out;
}

// Blank lines are skipped, so a trailing newline adds no empty entry.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// Presentation times of the video frames, in seconds.
std::vector<double> FrameTimes(const std::string& path) {
    std::vector<double> times;
    const Captured probed = Capture(kProbe + "-select_streams v:0 -show_entries frame=best_effort_timestamp_time "
                                             "-of csv=p=0 " + Quote(path));
    for (const std::string& line : Lines(probed.out)) {
        // Only the text before the first comma is parsed, so a trailing field on the line does not
        // break std::stod.
        times.push_back(std::stod(line.substr(0, line.find(','))));
    }
    return times;
}

// The streams as a list of "type codec language default", the video's codec left out (it is re-encoded).
std::vector<std::string> Streams(const std::string& path) {
    const Captured probed =
        Capture(kProbe + "-show_entries stream=codec_type,codec_name:stream_tags=language:stream_disposition=default "
                         "-of compact=p=0 " + Quote(path));
    std::vector<std::string> streams;
    for (std::string line : Lines(probed.out)) {
        // The whole video line becomes "video", so its language and default flag are not compared
        // either; audio and subtitle lines keep codec, language and default.
        if (line.find("codec_type=video") != std::string::npos) {
            line = "video";
        }
        streams.push_back(line);
    }
    return streams;
}

// Hashes of every copied stream's packets, and their times.
std::string CopiedPackets(const std::string& path) {
    // The "?" makes each map optional, so a clip without subtitles or audio still hashes the rest;
    // "-c copy" hashes packets as stored, not decoded samples.
    const std::string hashes =
        Capture(kFfmpeg + "-i " + Quote(path) + " -map 0:a? -map 0:s? -c copy -f streamhash -hash md5 - 2>&1").out;
    // Audio packet times and durations are compared as text along with the hashes, so both a
    // changed byte and a shifted packet make the two strings differ.
    const std::string times =
        Capture(kProbe + "-select_streams a -show_entries packet=stream_index,pts_time,duration_time -of csv=p=0 " +
                Quote(path))
            .out;
    return hashes + times;
}

// "key=value" of the video stream's colour description, aspect and rotation.
std::vector<std::string> PictureTags(const std::string& path) {
    // default=nw=1 prints bare key=value lines without section wrappers, so each line can be
    // compared directly between input and output.
    const Captured probed = Capture(kProbe +
                                    "-select_streams v:0 -show_entries stream=sample_aspect_ratio,color_range,"
                                    "color_space,color_transfer,color_primaries:stream_side_data=rotation "
                                    "-of default=nw=1 " + Quote(path));
    return Lines(probed.out);
}

// Every frame's luma, decoded without turning the picture upright.
std::vector<std::vector<uint8_t>> Luma(const std::string& path, int width, int height) {
    const std::string raw = Capture(kFfmpeg + "-noautorotate -i " + Quote(path) +
                                    " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -").out;
    // The planes are split by hand: for 160x120 the luma is 19200 bytes and each frame is 28800
    // bytes.
    const size_t luma = static_cast<size_t>(width) * height;
    // Chroma sizes round up, so 161x121 gives 19481 luma bytes plus 2*81*61 = 9882 chroma bytes,
    // 29363 per frame.
    const size_t frame = luma + 2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
    std::vector<std::vector<uint8_t>> frames;
    // Only whole frames are kept, and only their luma plane; a short tail from a failed decode is
    // dropped.
    for (size_t at = 0; at + frame <= raw.size(); at += frame) {
        frames.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(at),
                            raw.begin() + static_cast<std::ptrdiff_t>(at + luma));
    }
    return frames;
}

// Mean absolute difference over the pixels that `inside` selects.
template <typename Select>
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, Select inside) {
    double sum = 0.0;
    size_t count = 0;
    // Pixel index i maps to x = i % width and y = i / width; both vectors are assumed to be one
    // frame of the same size.
    for (size_t i = 0; i < a.size(); ++i) {
        const int x = static_cast<int>(i % static_cast<size_t>(width));
        const int y = static_cast<int>(i / static_cast<size_t>(width));
        if (inside(x, y)) {
            sum += std::abs(a[i] - b[i]);
            ++count;
        }
    }
    // A selection that picks no pixel yields 0.0 rather than dividing by zero.
    return count ? sum / static_cast<double>(count) : 0.0;
}

// One container case: how its clip is made, where it is written, its decoded size, and what
// facemosaic should say.
struct Input {
    const char* name;
    const char* input;   // file name of the clip
    const char* output;  // file name facemosaic writes
    // Every "{}" is replaced by the scratch folder before ffmpeg runs, and the input path is
    // appended after.
    std::string make;    // ffmpeg arguments after the lavfi sources; {} is the folder
    int width = kWidth;
    int height = kHeight;
    // An empty note means stderr must carry no warning at all; otherwise exactly one warning line
    // must contain this text.
    const char* note = "";  // the one warning expected, or none
    bool rotate = false;
};

// Makes gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const Input& c, std::ostream* os) { *os << c.name; }

// Input 0 is the testsrc2 video; tone t is input t+1 at 440*(t+1) Hz, so two tones give 440 and
// 880 Hz on inputs 1 and 2.
std::string Sources(int width, int height, int tones) {
    std::string text = "-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                       ":rate=25:duration=1 ";
    for (int t = 0; t < tones; ++t) {
        text += "-f lavfi -i sine=frequency=" + std::to_string(440 * (t + 1)) + ":duration=1 ";
    }
    return text;
}

const std::string kH264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p ";
// testsrc2 rounds its own 4:2:0 output to even sizes.
const std::string kOddSize = "-vf scale=161:121,format=yuv420p ";
// Explicit BT.709 limited-range tags give PictureTags known values to carry over; untagged clips
// report "unknown" and are skipped.
const std::string kBt709 = "-color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv ";

class ContainerRunTest : public ::testing::TestWithParam<Input> {};

// Runs facemosaic twice per case: with effect "none" to check what must be carried over unchanged,
// then with "mosaic" to check that only the face region changes.
TEST_P(ContainerRunTest, KeepsStreamsTimesAndTagsAndChangesOnlyTheFaces) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    }
    const Input& c = GetParam();
    ScratchFolder dir;
    dir.Write("subs.srt", "1\n00:00:00,100 --> 00:00:00,600\nHello\n\n2\n00:00:00,700 --> 00:00:00,900\nBye\n");
    std::string make = c.make;
    // All occurrences are replaced, since a case may name the folder more than once.
    for (size_t at; (at = make.find("{}")) != std::string::npos;) {
        make.replace(at, 2, dir.path().string());
    }
    MakeMedia(make + " " + Quote(dir / c.input));
    // RotateMovBy90 edits the written file; decoding stays width x height because Luma passes
    // -noautorotate.
    if (c.rotate) {
        RotateMovBy90(dir / c.input, kHeight);
    }
    // A single face on frame kFaceFrame, at the same box the constants describe.
    dir.Write("faces.jsonl", FacesLine(kFaceFrame, "[40, 30, 48, 48]"));
    // Checks stderr as well as the exit code: for a case with no note, rfind("", 0) and find("")
    // are both 0, so only the zero newline count decides.
    const auto run = [&](const std::string& output, const std::string& effect) {
        const Result r = RunHost(dir, "run -i " + Quote(dir / c.input) + " -o " + Quote(dir / output) +
                                          " --faces " + Quote(dir / "faces.jsonl") + " --effects " +
                                          Quote(FACEMOSAIC_EFFECTS) + " --effect " + effect);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string err = r.err;
        // Effect "none" must start its stderr with kFacesStayVisible; that text is cut off so the
        // note checks see only what follows.
        if (effect == "none") {
            EXPECT_EQ(err.rfind(kFacesStayVisible, 0), 0u) << err;
            err.erase(0, kFacesStayVisible.size());
        }
        const std::string note = *c.note ? std::string("facemosaic: warning: ") : std::string();
        EXPECT_EQ(err.rfind(note, 0), 0u) << err;
        EXPECT_NE(err.find(c.note), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), *c.note ? 1 : 0) << err;
        return r.status == 0;
    };
    const std::string plain = std::string("none_") + c.output;
    ASSERT_TRUE(run(plain, "none"));
    const std::string in = dir / c.input;
    const std::string out = dir / plain;

    // Streams ignore the video codec, so only the stream list, codecs, languages and default flags
    // of the rest must match.
    EXPECT_EQ(Streams(out), Streams(in));
    // Hashes and audio timings must match exactly, so audio and subtitles must be copied, not
    // re-encoded.
    EXPECT_EQ(CopiedPackets(out), CopiedPackets(in));
    const std::vector<double> inTimes = FrameTimes(in);
    const std::vector<double> outTimes = FrameTimes(out);
    ASSERT_EQ(outTimes.size(), inTimes.size());
    for (size_t f = 0; f < inTimes.size(); ++f) {
        // Matroska counts in milliseconds.
        EXPECT_NEAR(outTimes[f], inTimes[f], 0.0011) << "frame " << f;
    }
    const std::vector<std::string> inTags = PictureTags(in);
    const std::vector<std::string> outTags = PictureTags(out);
    // Only tags the input actually sets must reappear; extra tags in the output are allowed.
    for (const std::string& tag : inTags) {
        if (tag.find("unknown") == std::string::npos && tag.find("N/A") == std::string::npos) {
            EXPECT_NE(std::find(outTags.begin(), outTags.end(), tag), outTags.end()) << tag << " was lost";
        }
    }

    // Frames are compared by position, which is why the counts are asserted equal first.
    const auto source = Luma(in, c.width, c.height);
    const auto copied = Luma(out, c.width, c.height);
    ASSERT_EQ(copied.size(), source.size());
    // Ties decoded frames to the probed times, so frame f in one list is frame f in the other.
    ASSERT_EQ(source.size(), inTimes.size());
    // With effect "none", every pixel of every frame may differ only by encoder loss.
    const auto everywhere = [](int, int) { return true; };
    for (size_t f = 0; f < source.size(); ++f) {
        EXPECT_LT(MeanDifference(copied[f], source[f], c.width, everywhere), kEncoderLoss) << "frame " << f;
    }

    ASSERT_TRUE(run(c.output, "mosaic"));
    const auto hidden = Luma(dir / c.output, c.width, c.height);
    ASSERT_EQ(hidden.size(), source.size());
    const auto face = [](int x, int y) {
        return x >= kFaceX && x < kFaceX + kFaceW && y >= kFaceY && y < kFaceY + kFaceH;
    };
    // On the face frame, only pixels more than 24 away from the box are checked: x below 16 or
    // from 112, y below 6 or from 102.
    const auto farFromFace = [](int x, int y) {
        return x < kFaceX - kNear || x >= kFaceX + kFaceW + kNear || y < kFaceY - kNear ||
               y >= kFaceY + kFaceH + kNear;
    };
    for (size_t f = 0; f < source.size(); ++f) {
        const bool hasFace = f == static_cast<size_t>(kFaceFrame);
        // The unary + turns both capture-free lambdas into plain function pointers, so the
        // conditional has one type.
        EXPECT_LT(MeanDifference(hidden[f], source[f], c.width, hasFace ? +farFromFace : +everywhere), kEncoderLoss)
            << "frame " << f << " changed away from the face";
    }
    // Inside the box the mean change must exceed 4 * 2.5 = 10, well above what the encoder alone
    // leaves.
    EXPECT_GT(MeanDifference(hidden[kFaceFrame], source[kFaceFrame], c.width, face), 4 * kEncoderLoss)
        << "the face was hardly touched";
}

// Cases cover stream copying with languages and a non-default track, aspect and colour tags,
// rotation, VP9/Opus, variable frame rate (frames 0-9 are 0.04 s apart, then 0.08 s: frame 10 at
// 0.40 s, frame 11 at 0.48 s), odd sizes into WebM, and a 10-bit input that warns once.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ContainerRunTest,
    ::testing::Values(
        Input{"Mp4H264Aac", "in.mp4", "out.mp4",
              Sources(kWidth, kHeight, 1) + kH264 + kBt709 +
                  "-vf setsar=4/3 -c:a aac -metadata title=Sample -metadata creation_time=2024-05-01T10:00:00Z"},
        Input{"MkvTwoAudioTracksAndSubtitle", "in.mkv", "out.mkv",
              Sources(kWidth, kHeight, 2) + "-i {}/subs.srt -map 0 -map 1 -map 2 -map 3 " + kH264 +
                  "-c:a:0 aac -c:a:1 libopus -c:s srt -metadata:s:a:0 language=eng -metadata:s:a:1 language=fra "
                  "-metadata:s:s:0 language=deu -disposition:a:1 0"},
        Input{"MovRotated90", "in.mov", "out.mov", Sources(kWidth, kHeight, 1) + kH264 + "-c:a aac", kWidth,
              kHeight, "", true},
        Input{"WebmVp9Opus", "in.webm", "out.webm",
              Sources(kWidth, kHeight, 1) + "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus"},
        Input{"VariableFrameRate", "in.mkv", "out.mkv",
              Sources(kWidth, kHeight, 1) + kH264 +
                  "-vf \"setpts='if(lt(N,10),N,2*N-10)/25/TB'\" -fps_mode passthrough -c:a aac"},
        Input{"OddSizeToWebm", "in.mkv", "out.webm", Sources(161, 121, 1) + kOddSize + "-c:v ffv1 -c:a libopus",
              161, 121},
        Input{"TenBit", "in.mp4", "out.mp4",
              Sources(kWidth, kHeight, 1) + "-c:v libx264 -preset ultrafast -pix_fmt yuv420p10le -c:a aac", kWidth,
              kHeight, "the video is 10-bit 4:2:0 (yuv420p10le); the output is 8-bit 4:2:0"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Container metadata survives the run.
TEST(ContainerRun, KeepsTitleAndCreationTime) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    ScratchFolder dir;
    // MP4 in, Matroska out, with an empty faces file so no frame is touched.
    MakeMedia(Sources(kWidth, kHeight, 1) + kH264 +
              "-c:a aac -metadata title=Holiday -metadata creation_time=2024-05-01T10:00:00Z " +
              Quote(dir / "in.mp4"));
    dir.Write("faces.jsonl", "");
    const Result r = RunHost(dir, "run -i " + Quote(dir / "in.mp4") + " -o " + Quote(dir / "out.mkv") +
                                      " --faces " + Quote(dir / "faces.jsonl"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tags =
        Capture(kProbe + "-show_entries format_tags=title,creation_time -of default=nw=1 " + Quote(dir / "out.mkv"))
            .out;
    EXPECT_NE(tags.find("TAG:title=Holiday"), std::string::npos) << tags;
    // Only the prefix up to the seconds is matched, so the output may end the time with its own
    // suffix.
    EXPECT_NE(tags.find("TAG:creation_time=2024-05-01T10:00:00"), std::string::npos) << tags;
}

// A stream the output container cannot hold is named and dropped; the rest goes on.
TEST(ContainerRun, DropsWhatTheContainerCannotHoldWithOneWarning) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    ScratchFolder dir;
    dir.Write("subs.srt", "1\n00:00:00,100 --> 00:00:00,600\nHello\n\n");
    // Stream 0 is video, 1 is AAC audio, 2 is an SRT subtitle tagged deu.
    MakeMedia(Sources(kWidth, kHeight, 1) + "-i " + Quote(dir / "subs.srt") + " -map 0 -map 1 -map 2 " + kH264 +
              "-c:a aac -c:s srt -metadata:s:s:0 language=deu " + Quote(dir / "in.mkv"));
    dir.Write("faces.jsonl", "");
    const Result r = RunHost(dir, "run -i " + Quote(dir / "in.mkv") + " -o " + Quote(dir / "out.webm") +
                                      " --faces " + Quote(dir / "faces.jsonl"));
    ASSERT_EQ(r.status, 0) << r.err;
    // Exact text: one warning line per dropped stream, numbered by input stream index, in input
    // order.
    EXPECT_EQ(r.err, "facemosaic: warning: stream #1 (audio aac) cannot go into .webm files; dropped\n"
                     "facemosaic: warning: stream #2 (subtitle subrip, deu) cannot go into .webm files; dropped\n");
    EXPECT_EQ(Streams(dir / "out.webm"), std::vector<std::string>{"video"});
}

// A container in, YUV4MPEG2 out: the header says what the container said.
TEST(ContainerRun, WritesYuv4mpegFromAContainer) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    ScratchFolder dir;
    MakeMedia(Sources(kWidth, kHeight, 1) + kH264 + "-vf setsar=4/3 -c:a aac " + Quote(dir / "in.mp4"));
    dir.Write("faces.jsonl", "");
    const Result r = RunHost(dir, "run -i " + Quote(dir / "in.mp4") + " -o " + Quote(dir / "out.y4m") +
                                      " --faces " + Quote(dir / "faces.jsonl"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The header carries the container's frame rate, the 4/3 sample aspect set with setsar, and
    // 4:2:0 chroma.
    const std::string header = "YUV4MPEG2 W160 H120 F25:1 Ip A4:3 C420jpeg\n";
    const std::string out = dir.Read("out.y4m");
    EXPECT_EQ(out.substr(0, header.size()), header);
    // Each of the 25 frames is a 6-byte "FRAME\n" marker plus 160*120*3/2 = 28800 bytes of planes.
    EXPECT_EQ(out.size(), header.size() + 25 * (6 + kWidth * kHeight * 3 / 2));
}

// A run that must fail: how to build the input, the arguments, the expected exit code and a piece
// of the single error line.
struct FailingContainer {
    const char* name;
    std::string make;  // ffmpeg arguments writing {in}, or empty
    std::string input;  // file name given to -i
    std::string output;  // file name given to -o
    std::string extra;
    int status;
    std::string message;  // within the one line; {} is the folder
};

void PrintTo(const FailingContainer& c, std::ostream* os) { *os << c.name; }

class FailingContainerTest : public ::testing::TestWithParam<FailingContainer> {};

// Cuts a file to half its length, as an interrupted copy or download leaves it.
void CutInHalf(const ScratchFolder& dir, const std::string& name) {
    // Keeps the first half of the bytes, rounded down.
    const std::string bytes = dir.Read(name);
    dir.Write(name, bytes.substr(0, bytes.size() / 2));
}

TEST_P(FailingContainerTest, OneLineExitStatusAndNothingWritten) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const FailingContainer& c = GetParam();
    ScratchFolder dir;
    // An empty make leaves the input absent, which is what MissingFile needs; NotAVideo writes its
    // own text file instead.
    if (!c.make.empty()) {
        MakeMedia(c.make + " " + Quote(dir / c.input));
    }
    // Any case whose name starts with "CutShort" has its freshly made input truncated before the
    // run.
    if (std::string(c.name).rfind("CutShort", 0) == 0) {
        CutInHalf(dir, c.input);
    }
    if (std::string(c.name) == "NotAVideo") {
        dir.Write(c.input, "these are words, not pictures\n");
    }
    dir.Write("faces.jsonl", FacesLine(2, "[10, 10, 30, 30]"));
    // Counts entries after the inputs exist, so any output or partial file the failed run leaves
    // raises the count.
    const size_t before = dir.Count();
    const Result r = RunHost(dir, "run -i " + Quote(dir / c.input) + " -o " + Quote(dir / c.output) + " --faces " +
                                      Quote(dir / "faces.jsonl") + " --effects " + Quote(FACEMOSAIC_EFFECTS) + " " +
                                      c.extra);
    std::string message = c.message;
    // Unlike the make strings, only the first "{}" is replaced here.
    if (const size_t at = message.find("{}"); at != std::string::npos) {
        message.replace(at, 2, dir.path().string());
    }
    // The table expects 1 for inputs that cannot be read or encoded, and 2 for bad output names or
    // options.
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.rfind("facemosaic: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(dir.Count(), before) << "an output or partial file was left behind";
}

// A one-second video and tone clip, H.264 and AAC; each case appends its own output path.
const std::string kClip = Sources(kWidth, kHeight, 1) + kH264 + "-c:a aac";

// CutShortMp4 uses +faststart, which puts the MP4 index at the front, so cutting the file in half
// keeps the index but loses media data.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailingContainerTest,
    ::testing::Values(
        FailingContainer{"MissingFile", "", "none.mp4", "out.mp4", "", 1,
                         "{}/none.mp4: cannot open for reading: No such file or directory"},
        FailingContainer{"NotAVideo", "", "in.mp4", "out.mp4", "", 1, "{}/in.mp4: not a video FFmpeg can read"},
        FailingContainer{"NoVideoStream", "-f lavfi -i sine=duration=1 -c:a aac", "in.m4a", "out.mp4", "", 1,
                         "{}/in.m4a: has no video stream"},
        FailingContainer{"CutShortMatroska", kClip, "in.mkv", "out.mkv", "", 1,
                         "{}/in.mkv: cut short or damaged: the video ends at"},
        FailingContainer{"CutShortMp4", kClip + " -movflags +faststart", "in.mp4", "out.mp4", "", 1,
                         "{}/in.mp4: cut short or damaged: "},
        FailingContainer{"OutputFolderMissing", kClip, "in.mp4", "no/out.mp4", "", 1,
                         "{}/no/out.mp4: cannot open for writing"},
        FailingContainer{"OddSizeToH264", Sources(161, 121, 0) + kOddSize + "-c:v ffv1", "in.mkv", "out.mp4", "", 1,
                         "the video is 161x121, and libx264 encodes 4:2:0 only at even sizes"},
        FailingContainer{"LibraryCopiesFrameWithFaces", kClip, "in.mp4", "out.mp4", "--effect mosaic --backend 1", 1,
                         "frame 2 has faces, but the library copied it unchanged (no GPU backend): \"[AIFaceMosaic] no GPU backend"},
        FailingContainer{"UnknownOutputKind", kClip, "in.mp4", "out.avi", "", 2,
                         "cannot tell the format from '.avi'; use .mp4, .mkv, .mov, .webm or .y4m"},
        FailingContainer{"OutputIsTheInput", kClip, "in.mp4", "in.mp4", "", 2, "is the input file"},
        FailingContainer{"UnknownEncoder", kClip, "in.mp4", "out.mp4", "--video-codec nosuch", 2,
                         "--video-codec nosuch: this FFmpeg has no such video encoder"},
        FailingContainer{"EncoderTheContainerCannotHold", kClip, "in.mp4", "out.webm", "--video-codec libx264", 2,
                         "--video-codec libx264: .webm files cannot hold h264 video"},
        FailingContainer{"UnknownPreset", kClip, "in.mp4", "out.mp4", "--preset warp", 2,
                         "--preset warp: expected ultrafast"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ContainerRun, CutShortInputIsWrittenAsFarAsItDecodesWhenAllowed) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    ScratchFolder dir;
    MakeMedia(kClip + " " + Quote(dir / "in.mkv"));
    // The frame count of the whole file is taken before cutting, to compare with what the output
    // gets.
    const size_t whole = FrameTimes(dir / "in.mkv").size();
    CutInHalf(dir, "in.mkv");
    dir.Write("faces.jsonl", "");
    const Result r = RunHost(dir, "run -i " + Quote(dir / "in.mkv") + " -o " + Quote(dir / "out.mkv") +
                                      " --faces " + Quote(dir / "faces.jsonl") + " --allow-truncated");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("facemosaic: warning: " + (dir / "in.mkv") + ": cut short or damaged: "), std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Some frames but not all must come out: the run stops where decoding stops instead of
    // failing.
    const size_t written = FrameTimes(dir / "out.mkv").size();
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, whole);
}

// SIGINT and SIGTERM while the output is being written leave no file behind.
TEST(ContainerRun, InterruptedRunRemovesItsPartialFile) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    ScratchFolder dir;
    // Zero tones give a video-only YUV4MPEG2 stream that facemosaic can read from a pipe.
    MakeMedia(Sources(kWidth, kHeight, 0) + "-f yuv4mpegpipe -pix_fmt yuv420p " + Quote(dir / "in.y4m"));
    dir.Write("faces.jsonl", "");
    // One signal per output kind; 130 and 143 are 128 plus the signal numbers of SIGINT and
    // SIGTERM.
    for (const auto& [signal, status, output] :
         {std::tuple{"INT", 130, "out.y4m"}, std::tuple{"TERM", 143, "out.mp4"}}) {
        // The input stays open, so the run is still writing when the signal comes.
        const std::string partial = Quote(dir / (std::string(output) + ".partial"));
        // The script holds fd 3 open on the FIFO, so facemosaic never sees end of input; it waits
        // up to 600 * 0.1 = 60 seconds for the .partial file, lists the folder so the test can see
        // it, then signals and prints the exit status.
        const std::string script =
            "mkfifo " + Quote(dir / "fifo") + "\n" + Quote(FACEMOSAIC_CLI) + " run -i - -o " + Quote(dir / output) +
            " --faces " + Quote(dir / "faces.jsonl") + " 2>/dev/null <" + Quote(dir / "fifo") + " & pid=$!\n" +
            "exec 3>" + Quote(dir / "fifo") + "\ncat " + Quote(dir / "in.y4m") + " >&3\n" +
            "for i in $(seq 600); do [ -e " + partial + " ] && break; sleep 0.1; done\n" + "ls " +
            Quote(dir.path().string()) + "\nkill -" + signal + " $pid\nwait $pid\necho status=$?\nexec 3>&-\nrm " +
            Quote(dir / "fifo") + "\n";
        dir.Write("interrupt.sh", script);
        // Run output contains the folder listing and the status line; facemosaic's own stderr goes
        // to /dev/null inside the script.
        const Captured run = Capture("sh " + Quote(dir / "interrupt.sh"));
        std::filesystem::remove(dir / "interrupt.sh");
        EXPECT_NE(run.out.find(std::string(output) + ".partial"), std::string::npos)
            << "no partial file while running: " << run.out;
        // Both the final output and its .partial file must be gone once the interrupted process
        // has exited.
        EXPECT_NE(run.out.find("status=" + std::to_string(status)), std::string::npos) << run.out;
        EXPECT_FALSE(dir.Exists(output));
        EXPECT_FALSE(dir.Exists(std::string(output) + ".partial"));
    }
}

}  // namespace
