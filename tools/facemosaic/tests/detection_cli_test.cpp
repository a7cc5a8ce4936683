// Faces found by the program itself, on a clip made from photographs whose
// faces' places the clip's generator knows: every face covered on every
// frame, no box lingering where no face was, and the failures of finding.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "rotated_mov.h"

namespace {

using json = nlohmann::json;

struct Box {
    double x, y, w, h;
};

// frame -> boxes (and for the truth, each box's share inside the frame)
struct Faces {
    std::map<int, std::vector<Box>> boxes;
    std::map<int, std::vector<double>> visible;
};

Faces ReadFaces(const std::string& text) {
    Faces faces;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const json j = json::parse(line);
        const int frame = j.at("frame").get<int>();
        for (const json& b : j.at("faces"))
            faces.boxes[frame].push_back({b[0].get<double>(), b[1].get<double>(), b[2].get<double>(), b[3].get<double>()});
        if (j.contains("visible"))
            for (const json& v : j.at("visible")) faces.visible[frame].push_back(v.get<double>());
    }
    return faces;
}

double Covered(const Box& face, const std::vector<Box>& boxes) {
    double best = 0;
    for (const Box& b : boxes) {
        const double iw = std::max(0.0, std::min(face.x + face.w, b.x + b.w) - std::max(face.x, b.x));
        const double ih = std::max(0.0, std::min(face.y + face.h, b.y + b.h) - std::max(face.y, b.y));
        best = std::max(best, iw * ih / (face.w * face.h));
    }
    return best;
}

constexpr int kFrames = 80;  // 8 s at 10 frames a second

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The clip is made once for the suite.
class Detection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = std::filesystem::path(::testing::TempDir()) / ("fmhost_detection_clip_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        const std::string command = Quote(FACEMOSAIC_SAMPLE_CLIP) + " " + Quote(FACEMOSAIC_SOURCE "/media/photos") +
                                    " " + Quote(Clip()) + " " + Quote((folder / "truth.jsonl").string()) +
                                    " --fps 10";
        made = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder); }
    void SetUp() override { ASSERT_TRUE(made) << "could not make the clip (run scripts/setup.sh)"; }

    static std::string Clip() { return (folder / "clip.mp4").string(); }
    static std::string Truth() { return ReadFile(folder / "truth.jsonl"); }

    static inline std::filesystem::path folder;
    static inline bool made = false;
};

TEST_F(Detection, EveryFaceIsCoveredOnEveryFrameAndNoBoxLingers) {
    ScratchFolder dir;
    const Result r = RunHost(dir, "detect -i " + Quote(Clip()) + " -o " + Quote(dir / "faces.jsonl"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "nothing on standard error when it is not a terminal";
    const Faces truth = ReadFaces(Truth());
    const Faces found = ReadFaces(dir.Read("faces.jsonl"));
    int checked = 0;
    for (const auto& [frame, faces] : truth.boxes)
        for (size_t i = 0; i < faces.size(); ++i) {
            if (truth.visible.at(frame)[i] < 0.99) continue;  // faces crossing the edge
            ++checked;
            const auto it = found.boxes.find(frame);
            EXPECT_GE(Covered(faces[i], it == found.boxes.end() ? std::vector<Box>{} : it->second), 0.9)
                << "frame " << frame << ", face at " << faces[i].x << "," << faces[i].y;
        }
    EXPECT_GT(checked, kFrames);  // two faces on many frames
    // A box is held a quarter of a second (3 frames here) past the face it
    // follows; further from any face in time or place it has no business. A
    // face crossing the edge leaves a sliver of a box that lies on it.
    const int hold = 3;
    for (const auto& [frame, boxes] : found.boxes)
        for (const Box& b : boxes) {
            bool near = false;
            for (int f = frame - hold; f <= frame + hold && !near; ++f)
                if (const auto it = truth.boxes.find(f); it != truth.boxes.end())
                    for (const Box& t : it->second)
                        near |= Covered(t, {b}) > 0.3 || Covered(b, {t}) > 0.5;
            EXPECT_TRUE(near) << "frame " << frame << ": box at " << b.x << "," << b.y << " with no face near";
        }
}

// Without --faces or --effect, run finds the faces and hides them with the
// mosaic in one pass; only --effect none leaves them showing, and says so.
TEST_F(Detection, RunWithoutOptionsHidesTheFacesItFinds) {
    ScratchFolder dir;
    const std::string effects = " --effects " + Quote(FACEMOSAIC_EFFECTS);
    const Result r = RunHost(dir, "run -i " + Quote(Clip()) + " -o " + Quote(dir / "out.mp4") + effects);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string count = "ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
                              "-of csv=p=0 ";
    EXPECT_EQ(CaptureOutput(count + Quote(dir / "out.mp4")), std::to_string(kFrames) + "\n");
    // Every face of the truth, on every frame, changed by far more than the
    // encoder's noise; the plain background around them much less.
    const auto luma = [&](const std::string& file) {
        return CaptureOutput("ffmpeg -nostdin -v error -i " + Quote(file) + " -f rawvideo -pix_fmt gray -");
    };
    const std::string before = luma(Clip()), after = luma(dir / "out.mp4");
    ASSERT_EQ(before.size(), after.size());
    const Faces truth = ReadFaces(Truth());
    const int width = 640, height = int(before.size() / kFrames / width);
    for (const auto& [frame, boxes] : truth.boxes)
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (truth.visible.at(frame)[i] < 0.9) continue;
            const Box& b = boxes[i];
            double changed = 0;
            int pixels = 0;
            for (int y = std::max(0, int(b.y)); y < std::min(height, int(b.y + b.h)); ++y)
                for (int x = std::max(0, int(b.x)); x < std::min(width, int(b.x + b.w)); ++x, ++pixels) {
                    const size_t at = size_t(frame) * size_t(width * height) + size_t(y * width + x);
                    changed += std::abs(int(uint8_t(before[at])) - int(uint8_t(after[at])));
                }
            EXPECT_GT(changed / std::max(1, pixels), 4.0) << "frame " << frame << ", face " << i;
        }
    const Result none =
        RunHost(dir, "run -i " + Quote(Clip()) + " -o " + Quote(dir / "none.mp4") + effects + " --effect none");
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.err, "facemosaic: warning: effect 'none' hides nothing: the faces stay visible\n");
}

// Phone video: the clip stored turned a quarter counter-clockwise, with the
// turn that shows it marked, has its faces found as on the upright clip, and
// given where the stored picture has them.
TEST_F(Detection, FacesOfVideoStoredSidewaysAreFoundAsShown) {
    ScratchFolder dir;
    const std::string sideways = dir / "sideways.mov";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -i " + Quote(Clip()) +
                           " -vf transpose=cclock -c:v libx264 -preset ultrafast -an " + Quote(sideways))
                              .c_str()),
              0);
    constexpr int kWidth = 640;  // of the upright clip: the stored picture's height
    RotateMovBy90(sideways, kWidth);
    const Result r = RunHost(dir, "detect -i " + Quote(sideways) + " -o " + Quote(dir / "faces.jsonl"));
    ASSERT_EQ(r.status, 0) << r.err;
    const Faces found = ReadFaces(dir.Read("faces.jsonl"));
    const Faces truth = ReadFaces(Truth());
    int checked = 0;
    for (const auto& [frame, faces] : truth.boxes)
        for (size_t i = 0; i < faces.size(); ++i) {
            if (truth.visible.at(frame)[i] < 0.99) continue;
            ++checked;
            const Box& f = faces[i];
            const Box stored{f.y, kWidth - f.x - f.w, f.h, f.w};
            const auto it = found.boxes.find(frame);
            EXPECT_GE(Covered(stored, it == found.boxes.end() ? std::vector<Box>{} : it->second), 0.9)
                << "frame " << frame << ", face at " << f.x << "," << f.y << " upright";
        }
    EXPECT_GT(checked, kFrames);
}

// One pass reads standard input once: a pipe gives what the file gives.
TEST_F(Detection, FacesFoundInAPipeAreThoseFoundInTheFile) {
    ScratchFolder dir;
    const Result file = RunHost(dir, "detect -i " + Quote(Clip()) + " -o -");
    ASSERT_EQ(file.status, 0) << file.err;
    const Result pipe = RunHost(dir, "detect -i - -o -",
                                "ffmpeg -nostdin -v error -i " + Quote(Clip()) + " -f yuv4mpegpipe -pix_fmt yuv420p - | ");
    ASSERT_EQ(pipe.status, 0) << pipe.err;
    EXPECT_FALSE(file.out.empty());
    EXPECT_EQ(pipe.out, file.out);
}

TEST_F(Detection, FailuresAreOneLineWithNothingLeft) {
    ScratchFolder dir;
    dir.Write("damaged.onnx", "not a model");
    dir.Write("notvideo.mp4", "plain text, not a video");
    const std::string clipPath = Quote(Clip());
    struct Case {
        const char* name;
        std::string args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"missing model", "detect -i " + clipPath + " -o out.jsonl --model " + Quote(dir / "none.onnx"), 1,
         "no face detection model"},
        {"damaged model", "detect -i " + clipPath + " -o out.jsonl --model " + Quote(dir / "damaged.onnx"), 1,
         "SHA-256"},
        {"not a video", "detect -i " + Quote(dir / "notvideo.mp4") + " -o out.jsonl", 1, "notvideo.mp4"},
        {"face too small", "run -i " + clipPath + " -o out.y4m --min-face 2", 2, "--min-face"},
    };
    for (const Case& c : cases) {
        const Result r = RunHost(dir, c.args, "cd " + Quote(dir.path().string()) + " && ");
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.jsonl")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.y4m")) << c.name;
    }
}

}  // namespace
