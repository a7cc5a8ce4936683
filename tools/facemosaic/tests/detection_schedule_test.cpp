// Where the detector looks: the whole frame on schedule and at cuts, around
// the tracked faces between; and faces found in pictures stored turned come
// back where the stored picture has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "faces/detection_schedule.h"
#include "faces/detection_plan.h"
#include "faces/turned_detector.h"

namespace {

using fmhost::Detection;

// A picture of one grey level with, where given, a white square.
struct Picture {
    Picture(int32_t w, int32_t h, uint8_t grey) : bytes(fmhost::PackedI420Size(w, h), grey) {
        view = fmhost::PackedI420(std::span<uint8_t>(bytes), w, h);
    }
    void Square(int32_t x, int32_t y, int32_t side) {
        for (int32_t r = y; r < y + side; ++r) std::fill_n(view.YRow(r) + x, side, uint8_t(255));
    }
    std::vector<uint8_t> bytes;
    facemosaic::I420MutableView view;
};

// Finds the white pixels' box, and says how it was asked.
class WhiteFinder final : public fmhost::FaceDetector {
public:
    std::span<const Detection> Detect(const facemosaic::I420View& picture) override {
        looks.push_back('W');
        return Find(picture);
    }
    std::span<const Detection> DetectAround(const facemosaic::I420View& picture, std::span<const FaceRect> faces) override {
        looks.push_back('A');
        around.assign(faces.begin(), faces.end());
        return Find(picture);
    }
    std::string looks;
    std::vector<FaceRect> around;

private:
    std::span<const Detection> Find(const facemosaic::I420View& p) {
        int32_t x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
        for (int32_t y = 0; y < p.height; ++y)
            for (int32_t x = 0; x < p.width; ++x)
                if (p.YRow(y)[x] == 255) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        found_.clear();
        if (x1 >= 0) {
            Detection d{{float(x0), float(y0), float(x1 - x0 + 1), float(y1 - y0 + 1)}, 0.9f, {}};
            d.landmarks[0] = {float(x0), float(y0)};  // the top-left corner as the picture has it
            found_.push_back(d);
        }
        return found_;
    }
    std::vector<Detection> found_;
};

TEST(DetectionSchedule, LooksWholeOnScheduleAndAtCutsAndAroundTheFacesBetween) {
    WhiteFinder finder;
    fmhost::DetectionSchedule schedule(finder, 2, 6);
    Picture dark(64, 36, 40), light(64, 36, 200);
    const std::vector<FaceRect> one{{10, 10, 8, 8}}, none;
    const std::vector<FaceRect> crowd(fmhost::kMaxCrops + 1, FaceRect{10, 10, 8, 8});
    struct Step {
        const Picture& picture;
        const std::vector<FaceRect>& expected;
        char look;  // W: whole, A: around, -: none
    };
    const Step steps[] = {
        {dark, one, 'W'},  {dark, one, '-'},  {dark, one, 'A'},   {dark, one, '-'},  {dark, none, '-'},
        {dark, one, '-'},  {dark, one, 'W'},  {light, one, 'W'},  // a cut
        {light, one, 'A'}, {light, none, '-'}, {light, crowd, 'W'},  // more faces than one look around takes
        {light, crowd, '-'},  // ... on the same cadence
    };
    std::string want;
    for (size_t n = 0; n < std::size(steps); ++n) {
        schedule.Look(int64_t(n), steps[n].picture.view, steps[n].expected);
        if (steps[n].look != '-') want.push_back(steps[n].look);
        EXPECT_EQ(finder.looks, want) << "frame " << n;
        EXPECT_EQ(schedule.LookedWhole(), steps[n].look == 'W') << "frame " << n;
    }
}

// Whole looks on their own thread: the frames after one go on, and the faces
// it found away from the tracks are looked for around where they were, `lag`
// frames on. The first frame of a scene waits for its own whole look, and
// drops one still running.
TEST(DetectionSchedule, WholeLooksInTheBackgroundBringNewFacesLagFramesLater) {
    WhiteFinder here, background;
    Picture dark(64, 36, 40), light(64, 36, 200);
    dark.Square(10, 10, 8);
    light.Square(40, 20, 6);
    const FaceRect inDark{10, 10, 8, 8};
    const std::vector<FaceRect> none, tracked{inDark};
    struct Step {
        const Picture& picture;
        const std::vector<FaceRect>& expected;
        char look;                    // in this frame: W whole, A around, - none
        std::vector<FaceRect> asked;  // where it was looked around
    };
    const Step steps[] = {
        {dark, none, 'W', {}},         // 0: the first frame waits for its whole look
        {dark, none, '-', {}},         // 1
        {dark, tracked, 'A', {inDark}},  // 2
        {dark, none, '-', {}},         // 3: the track is lost
        {dark, none, '-', {}},         // 4
        {dark, none, '-', {}},         // 5
        {dark, none, '-', {}},         // 6: a whole look starts in the background
        {dark, none, '-', {}},         // 7
        {dark, none, 'A', {inDark}},   // 8: its face, new, looked for here
        {dark, tracked, '-', {}},      // 9
        {dark, tracked, 'A', {inDark}},  // 10: on the cadence
        {dark, tracked, '-', {}},      // 11
        {dark, tracked, 'A', {inDark}},  // 12: a whole look starts; the track is looked around
        {light, none, 'W', {}},        // 13: a cut: frame 12's look is dropped
        {light, none, '-', {}},        // 14
        {light, none, '-', {}},        // 15
    };
    {
        fmhost::DetectionSchedule schedule(here, 2, 6);
        schedule.LookWholeInBackground(background, 2);
        for (size_t n = 0; n < std::size(steps); ++n) {
            const Step& step = steps[n];
            const size_t before = here.looks.size();
            here.around.clear();
            const auto found = schedule.Look(int64_t(n), step.picture.view, step.expected);
            EXPECT_EQ(here.looks.substr(before), step.look == '-' ? "" : std::string(1, step.look)) << "frame " << n;
            EXPECT_EQ(schedule.LookedWhole(), step.look == 'W') << "frame " << n;
            ASSERT_EQ(here.around.size(), step.asked.size()) << "frame " << n;
            for (size_t i = 0; i < step.asked.size(); ++i) EXPECT_EQ(here.around[i].x, step.asked[i].x) << "frame " << n;
            EXPECT_EQ(found.size(), step.look == '-' ? 0u : 1u) << "frame " << n;
        }
    }
    // Once the schedule is gone its thread is too: frames 6 and 12 were looked at whole there.
    EXPECT_EQ(background.looks, "WW");
}

TEST(TurnedDetector, FindsFacesAsShownAndGivesThemAsStored) {
    // A square of 6 at (40, 10) in a stored picture 64 x 36.
    Picture stored(64, 36, 40);
    stored.Square(40, 10, 6);
    const FaceRect where{40, 10, 6, 6};
    const struct {
        int32_t rotation;
        FaceRect shown;  // the square in the picture turned for showing
    } cases[] = {{90, {20, 40, 6, 6}}, {180, {18, 20, 6, 6}}, {270, {10, 18, 6, 6}}};
    for (const auto& c : cases) {
        WhiteFinder upright;
        fmhost::TurnedDetector turned(upright, c.rotation);
        for (const bool around : {false, true}) {
            const auto found = around ? turned.DetectAround(stored.view, {&where, 1})
                                      : turned.Detect(stored.view);
            ASSERT_EQ(found.size(), 1u) << c.rotation;
            EXPECT_FLOAT_EQ(found[0].box.x, 40) << c.rotation;
            EXPECT_FLOAT_EQ(found[0].box.y, 10) << c.rotation;
            EXPECT_FLOAT_EQ(found[0].box.width, 6) << c.rotation;
            EXPECT_FLOAT_EQ(found[0].box.height, 6) << c.rotation;
        }
        // The finder saw the picture turned, and was asked around the square as shown.
        ASSERT_EQ(upright.around.size(), 1u);
        EXPECT_EQ(upright.looks, "WA");
        const FaceRect& asked = upright.around[0];
        EXPECT_EQ((std::vector<float>{asked.x, asked.y, asked.width, asked.height}),
                  (std::vector<float>{c.shown.x, c.shown.y, c.shown.width, c.shown.height}))
            << c.rotation;
    }
}

// A face a whole look finds is searched for back to the whole look before,
// at least within the hold and at most a second; frames between looks are
// gaps to bridge.
TEST(DetectionSchedule, TheTrackerBridgesTheLooksAndSearchesBackToTheWholeLookBefore) {
    const struct {
        double fps;
        int32_t detectEvery, wholeEvery, maxGap, searchBack;
    } cases[] = {{30, 2, 8, 15, 8}, {30, 2, 2, 15, 7}, {30, 2, 24, 24, 24}, {30, 1, 1000, 1000, 30}, {0, 3, 100, 100, 25}};
    for (const auto& c : cases) {
        const fmhost::TrackerOptions t = fmhost::TrackingForSchedule(c.fps, c.detectEvery, c.wholeEvery);
        EXPECT_EQ(t.maxGap, c.maxGap) << c.wholeEvery;
        EXPECT_EQ(t.searchBack, c.searchBack) << c.wholeEvery;
        EXPECT_GE(t.Lookahead(), t.hold + t.searchBack + 1) << c.wholeEvery;
    }
}

TEST(DetectionPlan, CropsShareOneInputAndTheirBoxesComeBackToTheFrame) {
    const std::vector<FaceRect> faces{{100, 100, 40, 48}, {1800, 1000, 20, 24}, {900, 500, 400, 480}};
    std::vector<fmhost::DetectionWindow> crops;
    fmhost::PlanCrops(1920, 1080, faces, fmhost::kCropCanvasWidth, crops);
    ASSERT_EQ(crops.size(), faces.size());
    for (size_t i = 0; i < crops.size(); ++i) {
        const auto& w = crops[i];
        EXPECT_EQ(w.inputWidth, fmhost::kCropCanvasWidth);
        EXPECT_EQ(w.inputHeight % 32, 0);
        EXPECT_LE(w.inputX + w.contentWidth, w.inputWidth);
        EXPECT_LE(w.inputY + w.contentHeight, w.inputHeight);
        // The face fills a third of its crop, whatever its size.
        EXPECT_NEAR(float(std::max(faces[i].width, faces[i].height)) * w.ScaleY(), fmhost::kCropSide / 3.0f, 1.0f);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(w.inputX, crops[j].inputX) << "crops side by side";
    }
    // A box found in the second crop's part of the input comes back onto its face.
    const auto& w = crops[1];
    const float cx = float(w.inputX) + (1810 - float(w.x)) * w.ScaleX();
    const float cy = float(w.inputY) + (1012 - float(w.y)) * w.ScaleY();
    const std::vector<fmhost::FaceBox> boxes{{cx - 10, cy - 12, cx + 10, cy + 12, 0.9f, {}}};
    std::vector<fmhost::FaceBox> mapped;
    for (const auto& crop : crops) fmhost::MapToFrame(crop, boxes, mapped);
    ASSERT_EQ(mapped.size(), 1u) << "only the crop the box is centred in takes it";
    EXPECT_NEAR((mapped[0].x0 + mapped[0].x1) / 2, 1810, 0.5f);
    EXPECT_NEAR((mapped[0].y0 + mapped[0].y1) / 2, 1012, 0.5f);
}

}  // namespace
