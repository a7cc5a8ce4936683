// Which frames the report asks a person to look at first, from the faces of
// each frame as the finder hands them on: tracks that start or end inside
// the picture but not at its edge, at the video's ends or at a cut; weak
// tracks that stay weak; dropped boxes; and frames with fewer faces than
// both neighbours.
#include "report/hiding_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_folder.h"

namespace fmhost {
namespace {

// Thirty frames, 0 to 29, of a 160 by 120 picture; at 10 frames a second with a 1/10 time base,
// frame n gets pts n.
constexpr int32_t kWidth = 160, kHeight = 120, kFrames = 30;

// One track over frames `from` to `to`.
struct Appearance {
    int32_t track;
    int from, to;
    FaceRect box;
    float score = 0.9f;
};

// Each entry of listed must appear on the report page and each of notListed must not, both written
// as "why frame track" for Marker.
struct Case {
    const char* name;
    std::vector<Appearance> faces;
    std::vector<int> cuts, droppedAt;
    std::vector<std::string> listed, notListed;  // "why frame track"
};

// Turns an entry such as "starts 10 0" into the attribute text data-why="starts" data-frame="10"
// data-track="0" that the page is searched for; why is read as at most 15 characters.
std::string Marker(const std::string& entry) {
    char why[16];
    int frame = 0, track = 0;
    std::sscanf(entry.c_str(), "%15s %d %d", why, &frame, &track);
    return "data-why=\"" + std::string(why) + "\" data-frame=\"" + std::to_string(frame) + "\" data-track=\"" +
           std::to_string(track) + "\"";
}

// Feeds the report one flat grey frame per number, carrying the boxes of every appearance that
// covers it, then writes the page and returns its text.
std::string PageOf(const Case& c, const ScratchFolder& dir) {
    VideoDescription video;
    video.width = kWidth;
    video.height = kHeight;
    video.frameRate = {10, 1};
    video.timeBase = {1, 10};
    video.frameCount = kFrames;
    std::vector<uint8_t> bytes(PackedI420Size(kWidth, kHeight), 128);
    const I420View picture = PackedI420(std::span<const uint8_t>(bytes), kWidth, kHeight);
    HidingReport report(video, {"scene", {}, 2});
    for (int n = 0; n < kFrames; ++n) {
        std::vector<TrackedFace> tracked, dropped;
        std::vector<FaceRect> boxes;
        for (const Appearance& a : c.faces) {
            // An appearance covers frames from to to, both included.
            if (n < a.from || n > a.to) continue;
            tracked.push_back({a.box, a.score, a.track, FaceKind::Detected, a.score, 0});
            boxes.push_back(a.box);
        }
        for (const int d : c.droppedAt)
            if (d == n) dropped.push_back({{100, 10, 12, 12}, 0.5f, -1, FaceKind::Detected, 0.5f, 0});
        FrameWithFaces frame;
        frame.frame.picture = picture;
        frame.frame.pts = n;
        frame.number = n;
        frame.faces = boxes;
        frame.tracked = tracked;
        frame.dropped = dropped;
        // A frame counts as a cut when its number is listed in cuts.
        frame.cut = std::find(c.cuts.begin(), c.cuts.end(), n) != c.cuts.end();
        report.Add(frame, picture);
    }
    report.Write(dir / "report.html", 0);
    return dir.Read("report.html");
}

TEST(HidingReport, ListsTheFramesToLookAtFirst) {
    // In the 160 by 120 picture, middle touches no edge, edge lies against the left edge at x 0,
    // and other sits apart from middle.
    const FaceRect middle{60, 40, 20, 20}, edge{0, 40, 20, 20}, other{110, 70, 20, 20};
    // In the last case track 1 is absent only at frame 15, leaving one face against two at frames
    // 14 and 16, so 15 is listed and 14 is not.
    const std::vector<Case> cases = {
        {"a track starting and ending inside", {{0, 10, 19, middle}}, {}, {}, {"starts 10 0", "ends 19 0"}, {}},
        {"a track at the picture's edge", {{0, 10, 19, edge}}, {}, {}, {}, {"starts 10 0", "ends 19 0"}},
        {"a track over the whole video", {{0, 0, kFrames - 1, middle}}, {}, {}, {}, {"starts 0 0", "ends 29 0"}},
        {"a track coming and going with cuts", {{0, 10, 19, middle}}, {12, 20}, {}, {}, {"starts 10 0", "ends 19 0"}},
        {"a weak track", {{0, 0, kFrames - 1, middle, 0.45f}}, {}, {}, {"low 0 0"}, {}},
        {"a weak start to a strong track", {{0, 0, 9, middle, 0.45f}, {0, 10, kFrames - 1, middle, 0.8f}}, {}, {},
         {}, {"low 0 0"}},
        {"a box dropped", {}, {}, {7}, {"dropped 7 -1"}, {}},
        {"a face missing from one frame",
         {{0, 0, kFrames - 1, middle}, {1, 0, 14, other}, {1, 16, kFrames - 1, other}},
         {},
         {},
         {"fewer 15 -1"},
         {"fewer 14 -1"}},
    };
    for (const Case& c : cases) {
        // Each case gets its own scratch folder, so no page carries over another case's report.
        ScratchFolder dir;
        const std::string page = PageOf(c, dir);
        for (const std::string& entry : c.listed) EXPECT_NE(page.find(Marker(entry)), std::string::npos) << c.name << ": " << entry;
        for (const std::string& entry : c.notListed) EXPECT_EQ(page.find(Marker(entry)), std::string::npos) << c.name << ": " << entry;
    }
}

}  // namespace
}  // namespace fmhost
