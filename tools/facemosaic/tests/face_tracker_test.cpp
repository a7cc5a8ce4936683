// Detections of whole videos turned into faces per frame: tracks through
// gaps, blips, crossings and faces that leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "faces/face_tracker.h"

namespace {

using fmhost::Detection;

using fmhost::TrackedFace;
using fmhost::TrackerOptions;
using fmhost::TrackFaces;
using Video = std::vector<std::vector<Detection>>;

TrackerOptions Options(int32_t maxGap, int32_t hold, int32_t smoothing = 0) {
    TrackerOptions options;
    options.maxGap = maxGap;
    options.hold = hold;
    options.smoothing = smoothing;
    return options;
}

// Per frame, the track ids present, and the x of each face in that order.
std::vector<std::vector<int32_t>> Ids(const std::vector<std::vector<TrackedFace>>& faces) {
    std::vector<std::vector<int32_t>> ids;
    for (const auto& frame : faces) {
        ids.emplace_back();
        for (const TrackedFace& face : frame) ids.back().push_back(face.track);
    }
    return ids;
}

TEST(FaceTracker, GapsWithinTheLimitAreFilledBetweenBothSides) {
    Video video(12);
    video[2] = {{{10, 20, 30, 40}, 0.9f}};
    video[7] = {{{30, 20, 30, 40}, 0.9f}};  // four frames missed
    const auto faces = TrackFaces(video, Options(4, 1));
    EXPECT_EQ(Ids(faces), (std::vector<std::vector<int32_t>>{{}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {}, {}, {}}));
    // Straight between the two detections, a fifth of the way a frame.
    for (int f = 2; f <= 7; ++f) EXPECT_FLOAT_EQ(faces[size_t(f)][0].box.x, 10.0f + 4.0f * float(f - 2)) << f;
    EXPECT_FLOAT_EQ(faces[1][0].box.x, 10.0f) << "held before the first detection";
    EXPECT_FLOAT_EQ(faces[8][0].box.x, 30.0f) << "held after the last";

    // One frame more than the limit: two tracks, nothing between them past the hold.
    const auto apart = TrackFaces(video, Options(3, 1));
    EXPECT_EQ(Ids(apart), (std::vector<std::vector<int32_t>>{{}, {0}, {0}, {0}, {}, {}, {1}, {1}, {1}, {}, {}, {}}));
}

TEST(FaceTracker, LoneLowScoringDetectionsAreDropped) {
    struct Case {
        const char* name;
        float score;
        bool kept;
    };
    for (const Case c : {Case{"weak blip", 0.6f, false}, Case{"sure single", 0.9f, true}}) {
        Video video(5);
        video[2] = {{{10, 10, 20, 20}, c.score}};
        const auto faces = TrackFaces(video, Options(3, 1));
        EXPECT_EQ(faces[2].size(), c.kept ? 1u : 0u) << c.name;
        EXPECT_EQ(faces[1].size(), c.kept ? 1u : 0u) << c.name;
    }
    // Two weak detections in a row are a face, not a blip.
    Video twice(5);
    twice[1] = {{{10, 10, 20, 20}, 0.6f}};
    twice[2] = {{{12, 10, 20, 20}, 0.6f}};
    EXPECT_EQ(TrackFaces(twice, Options(3, 0))[2].size(), 1u);
}

TEST(FaceTracker, EachFaceSaysHowItCameAboutAndDroppedBoxesComeOutWithTheirFrame) {
    Video video(12);
    video[2] = {{{10, 20, 30, 40}, 0.9f}};
    video[7] = {{{30, 20, 30, 40}, 0.8f}, {{200, 20, 30, 40}, 0.5f}};  // a lone weak box beside
    using fmhost::FaceKind;
    struct Want {
        FaceKind kind;
        float detectionScore;
        int32_t gap;
    };
    const std::vector<std::pair<int, Want>> wanted = {
        {1, {FaceKind::Held, 0, 0}},      {2, {FaceKind::Detected, 0.9f, 0}}, {3, {FaceKind::Between, 0, 5}},
        {6, {FaceKind::Between, 0, 5}}, {7, {FaceKind::Detected, 0.8f, 0}}, {8, {FaceKind::Held, 0, 0}}};
    fmhost::FaceTracker tracker(Options(4, 1));
    for (const auto& found : video) tracker.Add(found);
    tracker.Finish();
    std::vector<int> droppedAt;
    for (int f = 0; f < 12; ++f) {
        const std::span<const TrackedFace> faces = tracker.TakeNext();
        for (const auto& [frame, want] : wanted) {
            if (frame != f) continue;
            ASSERT_EQ(faces.size(), 1u) << f;
            EXPECT_EQ(faces[0].kind, want.kind) << f;
            EXPECT_FLOAT_EQ(faces[0].detectionScore, want.detectionScore) << f;
            EXPECT_EQ(faces[0].gap, want.gap) << f;
        }
        for (const TrackedFace& d : tracker.Dropped()) {
            droppedAt.push_back(f);
            EXPECT_EQ(d.track, -1);
            EXPECT_FLOAT_EQ(d.detectionScore, 0.5f);
            EXPECT_FLOAT_EQ(d.box.x, 200.0f);
        }
    }
    EXPECT_EQ(droppedAt, std::vector<int>{7});
}

TEST(FaceTracker, WeakBoxesAreAFaceOnlyOnceTheyRecur) {
    // Boxes scoring 0.45 on every second frame, for `times` looks.
    const auto weak = [](int times) {
        Video video(12);
        for (int i = 0; i < times; ++i) video[size_t(2 + 2 * i)] = {{{10.0f + float(i), 10, 20, 20}, 0.45f}};
        return TrackFaces(video, Options(3, 1));
    };
    const TrackerOptions defaults;
    for (int times = 1; times < defaults.weakDetections; ++times) {
        for (const auto& frame : weak(times)) EXPECT_TRUE(frame.empty()) << times << " weak looks";
    }
    const auto kept = weak(defaults.weakDetections);
    for (int f = 1; f <= 2 + 2 * (defaults.weakDetections - 1) + 1; ++f) EXPECT_EQ(kept[size_t(f)].size(), 1u) << f;
}

TEST(FaceTracker, AFaceSeenOnceLinksAcrossItsOwnSizeOfMotion) {
    // A small face moving 1.5 of its widths between two looks, each side of
    // a second face the same size that stands still further off.
    Video video(10);
    for (int f = 0; f < 10; f += 2) {
        video[size_t(f)] = {{{10.0f + 15.0f * float(f), 50, 20, 24}, 0.9f}, {{400, 50, 20, 24}, 0.9f}};
    }
    const auto faces = TrackFaces(video, Options(3, 0));
    for (size_t f = 0; f <= 8; ++f) EXPECT_EQ(Ids({faces[f]}), (std::vector<std::vector<int32_t>>{{0, 1}})) << f;
    // A face of another size is another face, however close.
    Video resized(4);
    resized[0] = {{{100, 50, 20, 24}, 0.9f}};
    resized[2] = {{{110, 50, 40, 48}, 0.9f}};
    EXPECT_EQ(TrackFaces(resized, Options(3, 0))[2][0].track, 1);
}

TEST(FaceTracker, PredictsTheOpenTracksWhereTheyMoveOn) {
    fmhost::FaceTracker tracker(Options(3, 0));
    tracker.Add(std::vector<Detection>{{{10, 10, 20, 20}, 0.9f}, {{100, 10, 20, 20}, 0.9f}});
    tracker.Add({});
    tracker.Add(std::vector<Detection>{{{14, 10, 20, 20}, 0.9f}});
    std::vector<FaceRect> expected;
    tracker.Predict(4, expected);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_FLOAT_EQ(expected[0].x, 18.0f);   // two pixels a frame
    EXPECT_FLOAT_EQ(expected[1].x, 100.0f);  // seen once: where it was
    tracker.Predict(6, expected);  // the second is past its gap
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_FLOAT_EQ(expected[0].x, 22.0f);
}

TEST(FaceTracker, APredictionFarAheadDoesNotCarryTheJitterOfBoxesCloseTogether) {
    // Seen on frames 0, 4 and 5, the last box a few pixels off and larger:
    // twelve frames on, the face is where its motion over the last five
    // frames takes it, at the size last seen, not where the last pair's
    // jitter, twelve times over, would put it.
    fmhost::FaceTracker tracker(Options(15, 0));
    tracker.Add(std::vector<Detection>{{{80, 80, 40, 40}, 0.9f}});
    for (int f = 1; f < 4; ++f) tracker.Add({});
    tracker.Add(std::vector<Detection>{{{88, 80, 40, 40}, 0.9f}});
    tracker.Add(std::vector<Detection>{{{90, 77, 46, 46}, 0.9f}});
    std::vector<FaceRect> expected;
    tracker.Predict(17, expected);
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_FLOAT_EQ(expected[0].height, 46.0f);
    EXPECT_FLOAT_EQ(expected[0].x + expected[0].width / 2, 113.0f + 13.0f / 5.0f * 12.0f);
    EXPECT_FLOAT_EQ(expected[0].y + expected[0].height / 2, 100.0f);
}

TEST(FaceTracker, AFaceFoundLateIsSearchedForInTheFramesBefore) {
    // Frame 6 finds a face first; looks back find it in 5 and 4, not in 3.
    fmhost::FaceTracker tracker(Options(3, 8));
    for (int f = 0; f < 6; ++f) tracker.Add({});
    tracker.Add(std::vector<Detection>{{{60, 10, 20, 20}, 0.9f}});
    std::vector<fmhost::TrackStart> starts;
    tracker.Started(starts);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_FLOAT_EQ(starts[0].box.x, 60.0f);
    // A face of another size nearby is another face, not this one's start.
    tracker.AddBefore(5, std::vector<Detection>{{{20, 10, 40, 40}, 0.9f}, {{56, 10, 20, 20}, 0.5f}}, starts);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_FLOAT_EQ(starts[0].box.x, 56.0f) << "the next look is around where it starts now";
    tracker.AddBefore(4, std::vector<Detection>{{{52, 10, 20, 20}, 0.5f}}, starts);
    tracker.AddBefore(3, {}, starts);
    EXPECT_TRUE(starts.empty());
    tracker.Add({});
    tracker.Started(starts);
    EXPECT_TRUE(starts.empty()) << "only tracks first seen in the newest frame are searched for";
    tracker.Finish();
    // From frame 4 on where it was found; held before, where it starts.
    std::vector<float> xs;
    for (int f = 0; f < 8; ++f) {
        const auto faces = tracker.TakeNext();
        xs.push_back(faces.empty() ? -1.0f : faces[0].box.x);
    }
    EXPECT_EQ(xs, (std::vector<float>{52, 52, 52, 52, 52, 56, 60, 60}));

    // What looks back find places a face but does not make one: a weak box
    // found in many frames before is still a lone weak box.
    fmhost::FaceTracker weak(Options(3, 8));
    for (int f = 0; f < 6; ++f) weak.Add({});
    weak.Add(std::vector<Detection>{{{60, 10, 20, 20}, 0.45f}});
    weak.Started(starts);
    for (int f = 5; f >= 0; --f) weak.AddBefore(f, std::vector<Detection>{{{60, 10, 20, 20}, 0.9f}}, starts);
    EXPECT_EQ(starts.size(), 1u);
    weak.Add({});
    weak.Finish();
    for (int f = 0; f < 8; ++f) EXPECT_TRUE(weak.TakeNext().empty()) << f;
}

TEST(FaceTracker, CrossingFacesKeepTheirTracks) {
    // One face moves right, the other left, through each other.
    Video video(11);
    // At frame 5 the two boxes coincide; after it the detector lists them
    // the other way round, so only their motion tells them apart.
    for (int f = 0; f < 11; ++f) {
        const Detection right{{float(f * 10), 50, 40, 40}, 0.9f}, left{{float(100 - f * 10), 50, 40, 40}, 0.9f};
        video[size_t(f)] = f < 5 ? std::vector<Detection>{right, left} : std::vector<Detection>{left, right};
    }
    const auto faces = TrackFaces(video, Options(3, 0));
    for (int f = 0; f < 11; ++f) {
        ASSERT_EQ(faces[size_t(f)].size(), 2u) << f;
        for (const TrackedFace& face : faces[size_t(f)]) {
            const float expectedX = face.track == 0 ? float(f * 10) : float(100 - f * 10);
            EXPECT_FLOAT_EQ(face.box.x, expectedX) << "frame " << f << ", track " << face.track;
        }
    }
}

TEST(FaceTracker, SmoothingTakesOutJitterAndFollowsSteadyMotionToTheEnds) {
    Video jitter(5);
    const float xs[] = {10, 14, 10, 14, 10};
    for (int f = 0; f < 5; ++f) jitter[size_t(f)] = {{{xs[f], 0, 20, 20}, 0.9f}};
    const auto steadied = TrackFaces(jitter, Options(3, 0, 1));
    EXPECT_FLOAT_EQ(steadied[2][0].box.x, (14.0f + 10.0f + 14.0f) / 3.0f);

    // A face moving 5 pixels a frame: smoothing must not hold it back, not
    // even at the last detection, and the hold carries it on.
    Video moving(8);
    for (int f = 0; f < 5; ++f) moving[size_t(f)] = {{{10.0f + 5.0f * float(f), 0, 20, 20}, 0.9f}};
    const auto faces = TrackFaces(moving, Options(3, 2, 2));
    for (int f = 0; f < 7; ++f) {
        ASSERT_EQ(faces[size_t(f)].size(), 1u) << f;
        EXPECT_NEAR(faces[size_t(f)][0].box.x, 10.0f + 5.0f * float(f), 1e-4) << f;
    }
    EXPECT_TRUE(faces[7].empty());

    Video still(4);
    for (auto& frame : still) frame = {{{5, 6, 7, 8}, 0.9f}};
    for (const auto& frame : TrackFaces(still, Options(3, 0, 2))) {
        ASSERT_EQ(frame.size(), 1u);
        EXPECT_FLOAT_EQ(frame[0].box.x, 5.0f);
        EXPECT_FLOAT_EQ(frame[0].box.height, 8.0f);
    }
}

TEST(FaceTracker, HoldStopsAtTheEndsOfTheVideo) {
    Video video(4);
    video[0] = {{{0, 0, 10, 10}, 0.9f}};
    video[3] = {};
    const auto faces = TrackFaces(video, Options(1, 2));
    EXPECT_EQ(Ids(faces), (std::vector<std::vector<int32_t>>{{0}, {0}, {0}, {}}));
    EXPECT_TRUE(TrackFaces({}, Options(1, 2)).empty());
}

TEST(FaceTracker, OptionsFollowTheFrameRate) {
    const TrackerOptions at30 = TrackerOptions::ForFrameRate(30.0);
    EXPECT_EQ(at30.maxGap, 15);
    EXPECT_EQ(at30.hold, 8);
    EXPECT_EQ(at30.searchBack, 7) << "within the hold";
    const TrackerOptions unknown = TrackerOptions::ForFrameRate(0.0);
    EXPECT_EQ(unknown.maxGap, 13) << "25 frames a second";
    const TrackerOptions asked = TrackerOptions::ForFrameRate(60.0, 1.0, 0.0);
    EXPECT_EQ(asked.maxGap, 60);
    EXPECT_EQ(asked.hold, 0);
}

// What a tracker makes of a video, frame by frame: the places it expects
// its tracks before each frame is added, and the faces of every frame. Each
// new track is searched for in up to `searchBack` frames before it, where
// `truth` has every face's box. Frames are taken as soon as they settle,
// after every step, when `eager`; else all at the end.
struct Tracked {
    std::vector<std::vector<FaceRect>> expected;
    std::vector<std::vector<TrackedFace>> faces;
    int64_t waited = 0;  // the most frames added and not yet taken
};

Tracked Track(const TrackerOptions& options, const Video& video, const Video& truth, bool eager) {
    fmhost::FaceTracker tracker(options);
    Tracked out;
    const auto take = [&] {
        while (eager && tracker.NextSettled()) {
            const auto faces = tracker.TakeNext();
            out.faces.emplace_back(faces.begin(), faces.end());
        }
        out.waited = std::max(out.waited, tracker.Added() - tracker.Taken());
    };
    std::vector<fmhost::TrackStart> starts;
    for (size_t f = 0; f < video.size(); ++f) {
        tracker.Predict(int64_t(f), out.expected.emplace_back());
        tracker.Add(video[f]);
        take();
        tracker.Started(starts);
        for (int64_t b = int64_t(f) - 1; b >= std::max<int64_t>(0, int64_t(f) - options.searchBack) && !starts.empty();
             --b) {
            tracker.AddBefore(b, truth[size_t(b)], starts);
            take();
        }
    }
    tracker.Finish();
    while (out.faces.size() < video.size()) {
        const auto faces = tracker.TakeNext();
        out.faces.emplace_back(faces.begin(), faces.end());
    }
    return out;
}

// Frames taken as soon as they settle, while later frames are still to
// come, and while a new face is searched for backwards, hold exactly the
// faces they hold once the whole video is known; the tracks are expected
// in the same places; no frame waits longer than the look-ahead. Faces come
// and go, move, are missed for up to a gap and beyond it, and blip.
TEST(FaceTracker, FramesTakenAsTheySettleMatchTheWholeVideo) {
    std::mt19937 random(7);
    const auto searching = [](TrackerOptions options, int32_t depth) {
        options.searchBack = depth;
        return options;
    };
    for (const TrackerOptions& options : {Options(3, 2, 2), Options(6, 9, 1), Options(1, 0, 0), Options(15, 8, 2),
                                          searching(Options(15, 8, 2), 7), searching(Options(6, 3, 1), 5)}) {
        Video video(400), truth(400);
        for (int face = 0; face < 12; ++face) {
            const int start = int(random() % 360), length = 5 + int(random() % 120);
            const float x = float(random() % 600), speed = float(int(random() % 21) - 10) / 2.0f;
            // Often seen again only just within the gap, the case that reaches furthest ahead.
            const int gap = options.maxGap + 1;
            int next = start;
            for (int f = start; f < std::min(400, start + length); ++f) {
                const Detection seen{{x + speed * float(f - start) + float(random() % 5), 50.0f * float(face % 4), 40, 48},
                                     0.5f + float(random() % 50) / 100.0f};
                truth[size_t(f)].push_back(seen);
                if (f != next) continue;
                video[size_t(f)].push_back(seen);
                const unsigned kind = random() % 10;
                next += kind < 4 ? gap : kind < 9 ? 1 + int(random() % unsigned(gap)) : gap + 1 + int(random() % 5);
            }
        }
        const Tracked taken = Track(options, video, truth, true), whole = Track(options, video, truth, false);
        const std::string what = "gap " + std::to_string(options.maxGap) + ", hold " + std::to_string(options.hold) +
                                 ", search " + std::to_string(options.searchBack);
        if (options.searchBack == 0) {
            ASSERT_EQ(Ids(whole.faces), Ids(TrackFaces(video, options))) << what;
        }
        ASSERT_EQ(Ids(taken.faces), Ids(whole.faces)) << what;
        EXPECT_LE(taken.waited, options.Lookahead()) << what;
        EXPECT_GT(taken.waited, options.hold + options.searchBack) << what << ": never the worst case";
        for (size_t f = 0; f < whole.faces.size(); ++f) {
            ASSERT_EQ(taken.expected[f].size(), whole.expected[f].size()) << what << ", frame " << f;
            for (size_t i = 0; i < whole.expected[f].size(); ++i) {
                EXPECT_EQ(taken.expected[f][i].x, whole.expected[f][i].x) << what << ", frame " << f;
            }
            for (size_t i = 0; i < whole.faces[f].size(); ++i) {
                EXPECT_EQ(taken.faces[f][i].box.x, whole.faces[f][i].box.x) << what << ", frame " << f;
                EXPECT_EQ(taken.faces[f][i].box.height, whole.faces[f][i].box.height) << what << ", frame " << f;
            }
        }
    }
}

}  // namespace

namespace {

// A live host takes each frame's faces as soon as it is added: a face
// detected every third frame, moving steadily, is on every frame from its
// first detection, carried on as it moved, and ends `hold` frames after its
// last detection.
TEST(FaceTracker, FacesTakenAtOnceFollowTheFaceForwardOnly) {
    fmhost::FaceTracker tracker(Options(3, 4, 2));
    for (int frame = 0; frame < 20; ++frame) {
        std::vector<Detection> found;
        if (frame % 3 == 0 && frame <= 12) found.push_back({{10.0f + 2.0f * float(frame), 20, 30, 40}, 0.9f});
        tracker.Add(found);
        const auto faces = tracker.TakeNextNow();
        if (frame > 12 + 4) {
            EXPECT_TRUE(faces.empty()) << "frame " << frame;
            continue;
        }
        ASSERT_EQ(faces.size(), 1u) << "frame " << frame;
        const float expected = frame <= 3 ? 10.0f + 2.0f * float(frame - frame % 3) : 10.0f + 2.0f * float(frame);
        EXPECT_NEAR(faces[0].box.x, expected, 0.01f) << "frame " << frame;
    }
    EXPECT_TRUE(tracker.TakeNextNow().empty()) << "nothing left to take";
}

}  // namespace
