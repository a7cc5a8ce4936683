// Footage as people film it, through the whole finder with the settings
// `run` uses by default: snapshots of bars, beaches and pool tables with
// small faces in the background, faces in low light and under a brim's
// shadow, a faded old print, faces entering from an edge and zooming, heads
// leaning, phone video stored turned with its display rotation marked, and
// pets and aquariums with no face at all. Prints a table and holds the
// finder to the floors below.
//
// A face-frame is covered when one box the finder hides covers at least
// kCovered of the face's area; a box is on a face when it shares at least
// kOnFace of the smaller of the two areas with a face, also one only partly
// in the frame. Faces cut by the frame's edge are not counted as faces;
// boxes on them are not stray.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "face_scenes.h"
#include "faces/face_detector.h"
#include "faces/face_finder.h"

namespace {

using fmscenes::Layer;
using fmscenes::Shot;
using fmscenes::Tone;
using fmscenes::TruthFace;

constexpr float kCovered = 0.8f;
constexpr float kOnFace = 0.25f;

// Face heights in frame pixels: [low, high).
constexpr std::array<std::array<float, 2>, 4> kBuckets{{{16, 20}, {20, 32}, {32, 64}, {64, 1e9f}}};
constexpr const char* kBucketNames[] = {"16-19", "20-31", "32-63", "64+"};

constexpr int kFrames = 40;

// Under a sanitizer the finder's threads and memory are what is checked, and
// the release tests hold every shot to its floors: one shot each is enough.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kShotsChecked = 1;
#else
constexpr size_t kShotsChecked = SIZE_MAX;
#endif

std::string Snap(const char* name) { return std::string("kphotoalbum/") + name + ".jpg"; }

Layer At(std::string file, float scaleFrom, float scaleTo, std::array<float, 2> from, std::array<float, 2> to,
         float angle = 0, Tone tone = {}) {
    return {std::move(file), scaleFrom, scaleTo, from, to, angle, tone};
}

// The least share of face-frames covered per height bucket; -1 where a
// shot has no such face. The finder covers 0.98 or more from 20 px up and
// 0.9 or more at 16 to 19 px in most shots; where it does not, the floor
// says what it reaches and why. Stray tracks: tracks of boxes on no face;
// most lie on the gravel behind the photographs, where the model sees a
// face now and then and, the gravel standing still, sees it again.
using Floors = std::array<float, kBuckets.size()>;

struct ShotCase {
    Shot shot;
    Floors floors;
    size_t maxStrayTracks;
};

// The shots, at 1920x1080.
std::vector<ShotCase> Shots() {
    const Tone dim{0.45f, 1, false, 0, 6};
    const Tone brim{1, 1, false, 0.6f, 0}, lighterBrim{1, 1, false, 0.5f, 0};
    const Tone print{1, 0.45f, true, 0, 0};
    return {
        {{"bar, faces behind",
          kFrames,
          {At(Snap("bar55"), 1.05f, 1.25f, {560, 540}, {600, 520}), At(Snap("pool"), 0.9f, 0.85f, {1500, 560}, {1460, 560})}},
         {-1, -1, 0.98f, 0.98f},
         1},
        {{"beach, small faces",
          kFrames,
          {At(Snap("cold_water"), 1.35f, 1.55f, {700, 520}, {760, 540}),
           At(Snap("anne_helene"), 0.35f, 0.35f, {1640, 300}, {1600, 320}),
           At(Snap("bar55_2"), 0.6f, 0.6f, {1640, 820}, {1660, 830})}},
         {0.9f, 0.98f, 0.98f, 0.98f},
         2},
        // The photograph pinned to the wall has faces of 20 to 30 px.
        {{"pictures on the wall, zooming", kFrames, {At(Snap("new_wave_2"), 1.9f, 2.15f, {960, 540}, {900, 560})}},
         {-1, 0.98f, 0.98f, 0.98f},
         2},
        {{"snapshots drifting",
          kFrames,
          {At(Snap("qt-logo"), 0.45f, 0.5f, {300, 250}, {420, 260}),
           At(Snap("bar55_2"), 0.85f, 0.8f, {1400, 290}, {1360, 290}),
           At(Snap("jesper_2"), 0.18f, 0.2f, {300, 800}, {360, 780}),
           At("solvay_1927.jpg", 0.58f, 0.62f, {1150, 820}, {1200, 820})}},
         {-1, 0.98f, -1, 0.98f},
         5},
        {{"low light and a brim's shadow",
          kFrames,
          {At(Snap("grand_canyon_2"), 1.0f, 1.05f, {480, 320}, {500, 330}, 0, dim),
           At(Snap("bar55"), 0.8f, 0.8f, {1450, 300}, {1420, 310}, 0, dim),
           At(Snap("qt-logo"), 0.5f, 0.55f, {600, 850}, {640, 840}, 0, brim),
           At(Snap("pool"), 0.6f, 0.6f, {1500, 850}, {1480, 860}, 0, lighterBrim)}},
         {-1, 0.98f, 0.98f, 0.98f},
         5},
        {{"old prints, faded and sepia",
          kFrames,
          {At("solvay_1927.jpg", 0.9f, 1.05f, {700, 480}, {760, 500}, 0, print),
           At("xemacs/pez.png", 2.5f, 2.5f, {1680, 800}, {1680, 780}, 0, print)}},
         {-1, 0.98f, 0.98f, 0.98f},
         5},
        {{"entering from the edge, zooming",
          kFrames,
          {At(Snap("jesper_2"), 0.3f, 0.7f, {-150, 500}, {500, 540}),
           At(Snap("pool"), 0.7f, 0.9f, {2200, 600}, {1500, 560})}},
         {-1, -1, 0.98f, 0.98f},
         1},
        // Leaning heads of 64 px and more are found at 30 degrees, and the
        // man behind the pool table (24 px, 15 degrees); a face of 21 px
        // leaning 20 degrees in the dark back of the bar is not.
        {{"heads leaning",
          kFrames,
          {At(Snap("qt-logo"), 0.55f, 0.6f, {450, 300}, {480, 300}, 30),
           At(Snap("qt-logo"), 0.55f, 0.6f, {1450, 300}, {1420, 300}, -30),
           At(Snap("bar55_2"), 0.6f, 0.6f, {480, 820}, {500, 820}, -20),
           At(Snap("pool"), 0.6f, 0.65f, {1450, 820}, {1430, 820}, 15)}},
         {0.9f, 0.45f, 0.98f, 0.98f},
         3},
    };
}

// Footage with no face: pets and an aquarium, whose dog's face and lit
// tank the model takes for faces at any threshold, and places.
std::vector<ShotCase> Faceless() {
    return {{{"pets and an aquarium, no face",
              kFrames,
              {At(Snap("blackie"), 0.9f, 1.0f, {480, 300}, {500, 320}),
               At(Snap("donna_2"), 0.8f, 0.8f, {1440, 300}, {1400, 310}),
               At(Snap("spiff"), 0.6f, 0.65f, {480, 820}, {520, 800}),
               At(Snap("spiff_2"), 0.6f, 0.6f, {1440, 820}, {1440, 800})}},
             {-1, -1, -1, -1},
             3},
            {{"places, no face",
              kFrames,
              {At(Snap("skagen"), 1.0f, 1.1f, {480, 300}, {520, 300}),
               At(Snap("snow"), 0.75f, 0.8f, {1440, 300}, {1400, 300}),
               At(Snap("sunset"), 0.9f, 0.9f, {480, 800}, {500, 790}),
               At(Snap("skagen_2"), 0.7f, 0.75f, {1440, 820}, {1420, 800})}},
             {-1, -1, -1, -1},
             2}};
}

// A box of a picture `width` x `height` turned clockwise by `quarters` quarter turns.
TruthFace Turned(const TruthFace& f, int quarters, int width, int height) {
    TruthFace t = f;
    for (int q = 0; q < quarters; ++q) {
        t = {static_cast<float>(height) - (t.y + t.height), t.x, t.height, t.width, t.visible};
        std::swap(width, height);
    }
    return t;
}

// An I420 picture turned clockwise by `quarters` quarter turns.
void Turn(const fmsample::Planes& in, int quarters, fmsample::Planes& out) {
    const bool sideways = quarters % 2 == 1;
    out.Resize(sideways ? in.height : in.width, sideways ? in.width : in.height);
    for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? in.width : (in.width + 1) / 2, h = p == 0 ? in.height : (in.height + 1) / 2;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int tx = x, ty = y;
                if (quarters == 1) tx = h - 1 - y, ty = x;
                if (quarters == 2) tx = w - 1 - x, ty = h - 1 - y;
                if (quarters == 3) tx = y, ty = w - 1 - x;
                out.data[p][ty * out.stride[p] + tx] = in.data[p][y * in.stride[p] + x];
            }
        }
    }
}

// A face as the stored picture has it, and its height as shown.
struct StoredFace {
    TruthFace box;
    float height;
};

// A shot as a video whose pictures are stored turned against their display
// rotation (`rotation` degrees clockwise), as phones store portrait video.
class ShotSource final : public fmhost::FrameSource {
public:
    ShotSource(fmscenes::FaceScenes& scenes, const Shot& shot, int rotation)
        : scenes_(scenes), shot_(shot), stored_((4 - rotation / 90) % 4) {
        const bool sideways = stored_ % 2 == 1;
        description_.name = shot.name;
        description_.width = sideways ? scenes.height() : scenes.width();
        description_.height = sideways ? scenes.width() : scenes.height();
        description_.frameRate = {30, 1};
        description_.timeBase = {1, 30};
        description_.rotation = rotation;
        description_.frameCount = shot.frames;
    }
    const fmhost::VideoDescription& description() const override { return description_; }
    bool Read(fmhost::SourceFrame& out) override {
        if (next_ == shot_.frames) return false;
        scenes_.ShotFrame(shot_, next_, frame_);
        std::vector<StoredFace> faces;
        for (const TruthFace& f : frame_.faces)
            faces.push_back({Turned(f, stored_, scenes_.width(), scenes_.height()), f.height});
        truth_.push_back(std::move(faces));
        Turn(frame_.picture, stored_, picture_);
        const fmsample::Planes& p = stored_ ? picture_ : frame_.picture;
        out.picture = {p.data[0], p.stride[0], p.data[1], p.stride[1], p.data[2], p.stride[2], p.width, p.height};
        out.pts = next_++;
        out.duration = 1;
        return true;
    }
    const std::vector<StoredFace>& Truth(int64_t frame) const { return truth_[size_t(frame)]; }

private:
    fmscenes::FaceScenes& scenes_;
    const Shot& shot_;
    int stored_;  // quarter turns clockwise from the displayed picture to the stored one
    fmhost::VideoDescription description_;
    fmscenes::SceneFrame frame_;
    fmsample::Planes picture_;
    std::vector<std::vector<StoredFace>> truth_;
    int next_ = 0;
};

float Overlap(const FaceRect& box, const TruthFace& face) {
    const float w = std::min(box.x + box.width, face.x + face.width) - std::max(box.x, face.x);
    const float h = std::min(box.y + box.height, face.y + face.height) - std::max(box.y, face.y);
    return std::max(0.0f, w) * std::max(0.0f, h);
}

struct Tally {
    std::array<int, kBuckets.size()> faces{}, covered{};
    int strayFrames = 0;
    std::set<int32_t> strayTracks;

    float Share(size_t b) const { return faces[b] ? float(covered[b]) / float(faces[b]) : 1.0f; }
};

void Count(const fmhost::FrameWithFaces& frame, const std::vector<StoredFace>& truth, Tally& tally) {
    for (const auto& [face, height] : truth) {
        if (face.visible < 0.999f) continue;
        const auto bucket = std::find_if(kBuckets.begin(), kBuckets.end(),
                                         [&](const auto& b) { return height >= b[0] && height < b[1]; });
        if (bucket == kBuckets.end()) continue;
        const auto b = size_t(bucket - kBuckets.begin());
        ++tally.faces[b];
        const float area = face.width * face.height;
        const bool hit = std::any_of(frame.faces.begin(), frame.faces.end(),
                                        [&](const FaceRect& r) { return Overlap(r, face) >= kCovered * area; });
        tally.covered[b] += hit;
        if (!hit && std::getenv("FACEMOSAIC_SCENE_DUMP"))
            std::printf("  missed at frame %lld: %.0f %.0f %.0f %.0f\n", static_cast<long long>(frame.number), face.x,
                        face.y, face.width, face.height);
    }
    for (size_t i = 0; i < frame.faces.size(); ++i) {
        const FaceRect& r = frame.faces[i];
        const bool onFace = std::any_of(truth.begin(), truth.end(), [&](const StoredFace& s) {
            const TruthFace& f = s.box;
            return Overlap(r, f) >= kOnFace * std::min(r.width * r.height, f.width * f.height);
        });
        if (onFace) continue;
        if (std::getenv("FACEMOSAIC_SCENE_DUMP"))
            std::printf("  stray at frame %lld: %.0f %.0f %.0f %.0f, track %d, score %.2f\n",
                        static_cast<long long>(frame.number), r.x, r.y, r.width, r.height, frame.tracked[i].track,
                        frame.tracked[i].score);
        ++tally.strayFrames;
        tally.strayTracks.insert(frame.tracked[i].track);
    }
}

// With FACEMOSAIC_SCENE_DUMP set to a folder, every tenth frame's luma goes
// there as a PGM picture with the faces framed in white and the boxes hidden
// in black, to look at.
void Dump(const std::string& name, const fmhost::FrameWithFaces& frame, const std::vector<StoredFace>& truth) {
    const char* folder = std::getenv("FACEMOSAIC_SCENE_DUMP");
    if (!folder || frame.number % 10 != 0) return;
    const facemosaic::I420View& view = frame.frame.picture;
    fmsample::Planes picture;
    picture.Resize(view.width, view.height);
    for (int32_t y = 0; y < view.height; ++y)
        std::copy_n(view.YRow(y), view.width, picture.data[0] + y * picture.stride[0]);
    std::vector<fmscenes::Outline> faces, hidden;
    for (const StoredFace& f : truth) faces.push_back({f.box.x, f.box.y, f.box.width, f.box.height});
    for (const FaceRect& r : frame.faces) hidden.push_back({r.x, r.y, r.width, r.height});
    std::string file = name + "_" + std::to_string(frame.number) + ".pgm";
    std::replace_if(file.begin(), file.end(), [](char c) { return c == '/' || c == ' ' || c == ','; }, '_');
    fmscenes::WriteOutlined(picture, faces, hidden, std::string(folder) + "/" + file);
}

class Footage : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string photos = FACEMOSAIC_PHOTOS;
        if (!std::filesystem::exists(photos + "/kphotoalbum/bar55.jpg")) return;
        scenes_ = std::make_unique<fmscenes::FaceScenes>(photos, FACEMOSAIC_SCENE_PHOTOS);
        fmhost::DetectorOptions options;
        options.modelPath = FACEMOSAIC_MODEL_FILE;
        detector_ = fmhost::LoadFaceDetector(options);
    }
    static void TearDownTestSuite() {
        scenes_.reset();
        detector_.reset();
    }
    void SetUp() override { ASSERT_TRUE(scenes_) << FACEMOSAIC_PHOTOS << ": run scripts/setup.sh --tests"; }

    // The shot through the finder with `run`'s defaults, its table row printed.
    static Tally Find(const Shot& shot, int rotation = 0) {
        ShotSource source(*scenes_, shot, rotation);
        fmhost::FaceFinder finder(source, *detector_, fmhost::FindingOptions{});
        const std::string name = shot.name + (rotation ? ", stored turned " + std::to_string(rotation) : "");
        Tally tally;
        fmhost::FrameWithFaces frame;
        while (finder.Next(frame)) {
            Count(frame, source.Truth(frame.number), tally);
            Dump(name, frame, source.Truth(frame.number));
        }
        std::printf("%-44s", name.c_str());
        for (size_t b = 0; b < kBuckets.size(); ++b) std::printf(" %4d/%-4d", tally.covered[b], tally.faces[b]);
        std::printf(" %6d %6zu\n", tally.strayFrames, tally.strayTracks.size());
        return tally;
    }
    static void Heading() {
        std::printf("%-44s", "covered / face-frames by height (px)");
        for (const char* name : kBucketNames) std::printf(" %9s", name);
        std::printf(" %6s %6s\n", "stray", "tracks");
    }

    static std::unique_ptr<fmscenes::FaceScenes> scenes_;
    static std::unique_ptr<fmhost::FaceDetector> detector_;
};
std::unique_ptr<fmscenes::FaceScenes> Footage::scenes_;
std::unique_ptr<fmhost::FaceDetector> Footage::detector_;

void ExpectFloors(const Tally& tally, const ShotCase& c, const std::string& name) {
    for (size_t b = 0; b < kBuckets.size(); ++b) {
        // A shot made differently from what its floors were set for must fail too.
        EXPECT_EQ(tally.faces[b] == 0, c.floors[b] < 0) << name << ", " << kBucketNames[b] << " px";
        if (tally.faces[b] > 0) {
            EXPECT_GE(tally.Share(b), c.floors[b]) << name << ", " << kBucketNames[b] << " px";
        }
    }
    EXPECT_LE(tally.strayTracks.size(), c.maxStrayTracks) << name;
}

TEST_F(Footage, CoversTheFacesOfEveryShot) {
    Heading();
    const std::vector<ShotCase> shots = Shots();
    for (size_t i = 0; i < std::min(shots.size(), kShotsChecked); ++i) ExpectFloors(Find(shots[i].shot), shots[i], shots[i].shot.name);
}

// Phone video: the same shots stored turned, with the turn marked, are
// covered as well as upright ones.
TEST_F(Footage, CoversFacesOfVideoStoredTurned) {
    Heading();
    const std::vector<ShotCase> shots = Shots();
    const std::pair<int, ShotCase> turned[] = {{90, shots[3]}, {180, shots[0]}, {270, shots[3]}};
    for (size_t i = 0; i < std::min(std::size(turned), kShotsChecked); ++i) {
        const auto& [rotation, c] = turned[i];
        ExpectFloors(Find(c.shot, rotation), c, c.shot.name + ", stored turned " + std::to_string(rotation));
    }
}

TEST_F(Footage, HidesNoFaceWhereThereIsNone) {
    Heading();
    const std::vector<ShotCase> shots = Faceless();
    for (size_t i = 0; i < std::min(shots.size(), kShotsChecked); ++i) ExpectFloors(Find(shots[i].shot), shots[i], shots[i].shot.name);
}

}  // namespace
