// How many faces the detector finds in the face scenes, by face height, and
// how many boxes it puts where there is no face. Prints a table and holds the
// detector to the floors below, which are what the detector reaches today.
//
// A face is found when one box covers at least kCovered of its area. A box is
// on a face when it shares at least kOnFace of the smaller of the two areas
// with a face, also one only partly in the frame; a box on no face is stray.
// Faces cut by the frame's edge are not counted either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "face_scenes.h"
#include "faces/face_detector.h"
#include "i420_planes.h"

namespace {

constexpr float kCovered = 0.8f;
constexpr float kOnFace = 0.25f;

// Face heights in frame pixels: [low, high].
constexpr std::array<std::array<float, 2>, 5> kBuckets{{{16, 20}, {20, 24}, {24, 48}, {48, 80}, {80, 1e9f}}};
constexpr const char* kBucketNames[] = {"16-19", "20-23", "24-47", "48-79", "80+"};

// The least share of faces found per height bucket; -1 where a scene has no
// such face. The detector finds every face from 16 px up in every scene; the
// floors leave a face or so of slack where a bucket has few faces, as another
// CPU's arithmetic may tip a face at the edge of the smallest size. It lets
// weak boxes through for the tracker to judge, so a still frame has a few
// stray boxes, most on the gravel, scoring below 0.6: in a video the tracker
// keeps such a box only once it has recurred where a face would be.
using Floors = std::array<float, kBuckets.size()>;

struct SceneCase {
    std::function<fmscenes::Scene(fmscenes::FaceScenes&)> make;
    Floors floors;
    int maxStray;  // stray boxes over all frames of the scene
};

const SceneCase kScenes[] = {
    {[](auto& s) { return s.Crowd(); }, {0.98f, 0.97f, 0.98f, 1.0f, 1.0f}, 7},
    {[](auto& s) { return s.Spread(); }, {-1, -1, 1.0f, 1.0f, 1.0f}, 2},
    {[](auto& s) { return s.Group("solvay_1927.jpg", 80, 0.45f); }, {-1, -1, -1, 1.0f, 1.0f}, 2},
    {[](auto& s) { return s.Group("solvay_1927.jpg", 40); }, {-1, -1, 0.96f, 1.0f, -1}, 2},
    {[](auto& s) { return s.Group("solvay_1927.jpg", 20); }, {0.92f, 0.92f, 1.0f, -1, -1}, 3},
    {[](auto& s) { return s.Group("xemacs/pez.png", 60); }, {-1, -1, -1, 1.0f, -1}, 2},
    {[](auto& s) { return s.Moving(12, 6); }, {-1, -1, 0.97f, 0.97f, -1}, 2},
};

// The detector under test: the one place that names it.
std::unique_ptr<fmhost::FaceDetector> LoadDetector() {
    fmhost::DetectorOptions options;
    options.modelPath = FACEMOSAIC_MODEL_FILE;
    return fmhost::LoadFaceDetector(options);
}

facemosaic::I420View View(const fmsample::Planes& planes) {
    return {planes.data[0], planes.stride[0], planes.data[1],
            planes.stride[1], planes.data[2], planes.stride[2],
            planes.width, planes.height};
}

float Overlap(const FaceRect& box, const fmscenes::TruthFace& face) {
    const float w = std::min(box.x + box.width, face.x + face.width) - std::max(box.x, face.x);
    const float h = std::min(box.y + box.height, face.y + face.height) - std::max(box.y, face.y);
    return std::max(0.0f, w) * std::max(0.0f, h);
}

struct Tally {
    std::array<int, kBuckets.size()> faces{}, found{};
    int stray = 0, boxes = 0;
};

void Count(std::span<const fmhost::Detection> boxes, const std::vector<fmscenes::TruthFace>& faces, Tally& tally) {
    tally.boxes += static_cast<int>(boxes.size());
    for (const fmscenes::TruthFace& face : faces) {
        if (face.visible < 0.999f) continue;
        const auto bucket = std::find_if(kBuckets.begin(), kBuckets.end(),
                                         [&](const auto& b) { return face.height >= b[0] && face.height < b[1]; });
        if (bucket == kBuckets.end()) continue;
        const size_t b = static_cast<size_t>(bucket - kBuckets.begin());
        ++tally.faces[b];
        const float area = face.width * face.height;
        tally.found[b] += std::any_of(boxes.begin(), boxes.end(),
                                      [&](const auto& d) { return Overlap(d.box, face) >= kCovered * area; });
    }
    for (const fmhost::Detection& d : boxes) {
        const float area = d.box.width * d.box.height;
        tally.stray += std::none_of(faces.begin(), faces.end(), [&](const fmscenes::TruthFace& f) {
            return Overlap(d.box, f) >= kOnFace * std::min(area, f.width * f.height);
        });
    }
}

// With FACEMOSAIC_SCENE_DUMP set to a folder, each frame's luma goes there as
// a PGM picture with the faces framed in white and the boxes in black, to look at.
void Dump(const fmscenes::Scene& scene, size_t n, std::span<const fmhost::Detection> boxes) {
    const char* folder = std::getenv("FACEMOSAIC_SCENE_DUMP");
    if (!folder) return;
    std::vector<fmscenes::Outline> faces, found;
    for (const auto& f : scene.frames[n].faces) faces.push_back({f.x, f.y, f.width, f.height});
    for (const auto& d : boxes) found.push_back({d.box.x, d.box.y, d.box.width, d.box.height});
    std::string name = scene.name + "_" + std::to_string(n) + ".pgm";
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == ' ' || c == ','; }, '_');
    fmscenes::WriteOutlined(scene.frames[n].picture, faces, found, std::string(folder) + "/" + name);
}

class FaceRecall : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string photos = FACEMOSAIC_PHOTOS;
        if (!std::filesystem::exists(photos + "/solvay_1927.jpg")) return;
        scenes_ = std::make_unique<fmscenes::FaceScenes>(photos, FACEMOSAIC_SCENE_PHOTOS);
        detector_ = LoadDetector();
    }
    static void TearDownTestSuite() {
        scenes_.reset();
        detector_.reset();
    }
    void SetUp() override { ASSERT_TRUE(scenes_) << FACEMOSAIC_PHOTOS << ": run scripts/setup.sh"; }

    static std::unique_ptr<fmscenes::FaceScenes> scenes_;
    static std::unique_ptr<fmhost::FaceDetector> detector_;
};
std::unique_ptr<fmscenes::FaceScenes> FaceRecall::scenes_;
std::unique_ptr<fmhost::FaceDetector> FaceRecall::detector_;

TEST_F(FaceRecall, FindsFacesOfEverySizeInEveryScene) {
    std::printf("%-34s", "found / faces by height (px)");
    for (const char* name : kBucketNames) std::printf(" %9s", name);
    std::printf(" %6s %6s\n", "boxes", "stray");
    for (const SceneCase& c : kScenes) {
        const fmscenes::Scene scene = c.make(*scenes_);
        Tally tally;
        for (size_t n = 0; n < scene.frames.size(); ++n) {
            const std::span<const fmhost::Detection> boxes = detector_->Detect(View(scene.frames[n].picture));
            Dump(scene, n, boxes);
            Count(boxes, scene.frames[n].faces, tally);
        }
        std::printf("%-34s", scene.name.c_str());
        for (size_t b = 0; b < kBuckets.size(); ++b) std::printf(" %4d/%-4d", tally.found[b], tally.faces[b]);
        std::printf(" %6d %6d\n", tally.boxes, tally.stray);
        for (size_t b = 0; b < kBuckets.size(); ++b) {
            // A scene made differently from what its floors were set for must fail too.
            EXPECT_EQ(tally.faces[b] == 0, c.floors[b] < 0) << scene.name << ", " << kBucketNames[b] << " px";
            if (tally.faces[b] > 0) {
                EXPECT_GE(static_cast<float>(tally.found[b]) / tally.faces[b], c.floors[b])
                    << scene.name << ", " << kBucketNames[b] << " px";
            }
        }
        EXPECT_LE(tally.stray, c.maxStray) << scene.name;
    }
}

TEST_F(FaceRecall, FindsNothingInTexturesWithoutFaces) {
    const fmscenes::Scene scene = scenes_->Textures();
    EXPECT_TRUE(scene.frames[0].faces.empty());
    EXPECT_TRUE(detector_->Detect(View(scene.frames[0].picture)).empty());
}

}  // namespace
