/*
 * Tests loading a JSON-lines faces file into a FaceTrack and looking faces up by frame. A line is
 * one of three kinds: a frame with its boxes and optional scores and tracks, a "drop_track" edit,
 * or an "add" box spread over a range of frames. The Load helper writes the text to a scratch
 * folder, loads it and collects every warning through the callback. Boxes the track cannot use are
 * skipped with a warning naming file, line, face and frame. Malformed files, and frames beyond the
 * video's length checked by CheckWithin, throw a HostError whose one-line message starts with the
 * file name and line number.
 */
#include "faces/face_track.h"

#include <gtest/gtest.h>

#include <vector>

#include "host_error.h"
#include "scratch_folder.h"

namespace fmhost {
namespace {

// Keeps the loaded track together with the warnings raised while loading, so a test can check
// both.
struct Loaded {
    FaceTrack track;
    std::vector<std::string> warnings;
};

Loaded Load(const ScratchFolder& dir, const std::string& text) {
    dir.Write("faces.jsonl", text);
    std::vector<std::string> warnings;
    // The lambda captures the local vector by reference, so warnings gather while FaceTrack::Load
    // runs and are then copied into the result.
    FaceTrack track = FaceTrack::Load(dir / "faces.jsonl", [&](const std::string& w) { warnings.push_back(w); });
    return {std::move(track), warnings};
}

TEST(FaceTrack, LooksUpFramesInOrderAndSkipsFramesWithoutALine) {
    ScratchFolder dir;
    // The text has a CRLF ending, a blank line and keys in either order. None of these warns, and
    // the third line holds frame 4.
    Loaded loaded = Load(dir,
                         "{\"frame\": 1, \"faces\": [[10, 20.5, 30, 40]]}\r\n"
                         "\n"
                         "{\"faces\": [[1, 2, 3, 4], [-5, -6, 7.25, 8]], \"frame\": 4}\n");
    FaceTrack& t = loaded.track;
    EXPECT_TRUE(loaded.warnings.empty());
    // Two frame lines give two frames, and 1 + 2 boxes give three faces.
    EXPECT_EQ(t.frameCount(), 2u);
    EXPECT_EQ(t.faceCount(), 3u);
    // Frames with no line, whether before, between or after the listed ones, look up as empty
    // rather than failing.
    EXPECT_TRUE(t.FacesOf(0).empty());
    ASSERT_EQ(t.FacesOf(1).size(), 1u);
    EXPECT_FLOAT_EQ(t.FacesOf(1)[0].y, 20.5f);
    EXPECT_TRUE(t.FacesOf(2).empty());
    EXPECT_TRUE(t.FacesOf(3).empty());
    const auto four = t.FacesOf(4);
    ASSERT_EQ(four.size(), 2u);
    EXPECT_FLOAT_EQ(four[1].x, -5.0f);
    EXPECT_FLOAT_EQ(four[1].width, 7.25f);
    EXPECT_TRUE(t.FacesOf(5).empty());
    // The highest frame is 4, which fits a video of 5 frames.
    EXPECT_NO_THROW(t.CheckWithin(5));
}

TEST(FaceTrack, FramesBeyondTheVideoNameTheirLine) {
    ScratchFolder dir;
    Loaded loaded = Load(dir, "{\"frame\": 1, \"faces\": [[1, 1, 2, 2]]}\n{\"frame\": 9, \"faces\": [[1, 1, 2, 2]]}\n");
    try {
        loaded.track.CheckWithin(9);
        FAIL();
    } catch (const HostError& e) {
        EXPECT_EQ(std::string(e.what()), dir / "faces.jsonl" + ":2: frame 9 is beyond the video, which has 9 frames");
    }
}

TEST(FaceTrack, OddFacesAreSkippedWithAWarning) {
    ScratchFolder dir;
    // Frame 0 has a negative width, a valid box and a zero width. Frame 1's x of 1e300 is past the
    // range of a float. Frame 2's empty array is allowed without a warning.
    Loaded loaded = Load(dir,
                         "{\"frame\": 0, \"faces\": [[1, 1, -2, 2], [1, 1, 2, 2], [1, 1, 0, 2]]}\n"
                         "{\"frame\": 1, \"faces\": [[1e300, 1, 2, 2]]}\n"
                         "{\"frame\": 2, \"faces\": []}\n");
    EXPECT_EQ(loaded.track.faceCount(), 1u);
    // There is one warning per skipped face, in file order, and face numbers count from 0 within
    // their line.
    ASSERT_EQ(loaded.warnings.size(), 3u);
    EXPECT_EQ(loaded.warnings[0], dir / "faces.jsonl" + ":1: face 0 of frame 0 has no positive size in range; skipped");
    EXPECT_NE(loaded.warnings[1].find(":1: face 2 of frame 0"), std::string::npos);
    EXPECT_NE(loaded.warnings[2].find(":2: face 0 of frame 1"), std::string::npos);
    EXPECT_EQ(loaded.track.FacesOf(0).size(), 1u);
    EXPECT_TRUE(loaded.track.FacesOf(1).empty());
}

TEST(FaceTrack, EditsDropTracksAndAddBoxesOverRangesOfFrames) {
    ScratchFolder dir;
    Loaded loaded = Load(dir,
                         "{\"drop_track\": 1}\n"
                         "{\"frame\": 0, \"faces\": [[0, 0, 4, 4], [9, 9, 4, 4]], \"scores\": [0.9, 0.4], "
                         "\"tracks\": [0, 1]}\n"
                         "{\"frame\": 1, \"faces\": [[9, 9, 4, 4]], \"scores\": [0.4], \"tracks\": [1]}\n"
                         "{\"add\": [20, 10, 8, 8], \"from\": 1, \"to\": 3, \"end\": [40, 10, 12, 8]}\n"
                         "{\"frame\": 2, \"faces\": [[1, 1, 2, 2]]}\n"
                         "{\"drop_track\": 7}\n");
    FaceTrack& t = loaded.track;
    // Track 7 is in no line: said once.
    ASSERT_EQ(loaded.warnings.size(), 1u);
    EXPECT_NE(loaded.warnings[0].find("no face of track 7"), std::string::npos);
    // Frame 1 had only track 1's face: no frame line is left for it.
    EXPECT_EQ(t.frameCount(), 2u);
    // Frames 0 and 2 keep one detected face each, and the added box covers frames 1 to 3.
    EXPECT_EQ(t.faceCount(), 2u + 3u);

    struct Want {
        int64_t frame;
        std::vector<float> xs;       // of the faces, added boxes last
        std::vector<int32_t> tracks;
    };
    // The added box goes from x 20 at frame 1 to x 40 at frame 3, so it is at x 30 at frame 2.
    // Added boxes, and faces on a line without "tracks", have track -1.
    for (const Want& w : {Want{0, {0}, {0}}, Want{1, {20}, {-1}}, Want{2, {1, 30}, {-1, -1}}, Want{3, {40}, {-1}},
                          Want{4, {}, {}}}) {
        const auto faces = t.FacesOf(w.frame);
        // Tracked is read after FacesOf and checked against that frame's faces, so the test relies
        // on it describing the frame last looked up.
        const auto tracked = t.Tracked();
        ASSERT_EQ(faces.size(), w.xs.size()) << w.frame;
        ASSERT_EQ(tracked.size(), w.xs.size()) << w.frame;
        for (size_t i = 0; i < faces.size(); ++i) {
            EXPECT_FLOAT_EQ(faces[i].x, w.xs[i]) << w.frame;
            EXPECT_FLOAT_EQ(tracked[i].box.x, w.xs[i]) << w.frame;
            EXPECT_EQ(tracked[i].track, w.tracks[i]) << w.frame;
        }
    }
    // Looks up frame 2 so that the Tracked call below describes it.
    t.FacesOf(2);
    // Frame 2 is half way from 1 to 3, so the width is 8 + 0.5 × (12 − 8) = 10.
    EXPECT_FLOAT_EQ(t.FacesOf(2)[1].width, 10.0f) << "half way from 8 to 12 wide";
    EXPECT_EQ(t.Tracked()[1].kind, FaceKind::Added);
    EXPECT_NO_THROW(t.CheckWithin(4));
    try {
        t.CheckWithin(3);
        FAIL();
    } catch (const HostError& e) {
        EXPECT_EQ(std::string(e.what()),
                  dir / "faces.jsonl" + ":4: added box reaches frame 3, beyond the video, which has 3 frames");
    }
}

struct BadFile {
    const char* name;
    const char* text;
    // This is a prefix: the rest of the message, such as the column, may follow.
    const char* message;  // after "faces.jsonl:"
};

// Lets gtest print just the case's name for a failing parameter.
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class BadFacesFileTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFacesFileTest, FailsWithFileLineAndReason) {
    ScratchFolder dir;
    try {
        Load(dir, GetParam().text);
        FAIL() << "accepted";
    } catch (const HostError& e) {
        const std::string what = e.what();
        EXPECT_EQ(e.status(), ExitStatus::Failure);
        // rfind from position 0 matches only at the start, so this checks the message's prefix.
        EXPECT_EQ(what.rfind(dir / "faces.jsonl:" + GetParam().message, 0), 0u) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFacesFileTest,
    ::testing::Values(
        BadFile{"BadJson", "{\"frame\": 0, \"faces\": [[1, 2, 3, 4]]\n", "1: bad JSON at column"},
        BadFile{"NotJsonAtAll", "frame 0\n", "1: bad JSON at column"},
        BadFile{"NumberBeyondDouble", "{\"frame\": 1, \"faces\": [[1, 2, 3, 1e400]]}\n",
                "1: a number is out of range"},
        BadFile{"NotAnObject", "[0, [[1, 2, 3, 4]]]\n", "1: expected an object"},
        BadFile{"NoFrame", "{\"faces\": []}\n", "1: \"frame\" must be a whole number from 0 up"},
        BadFile{"NegativeFrame", "{\"frame\": -1, \"faces\": []}\n", "1: \"frame\" must be"},
        BadFile{"FractionalFrame", "{\"frame\": 1.5, \"faces\": []}\n", "1: \"frame\" must be"},
        BadFile{"TextFrame", "{\"frame\": \"1\", \"faces\": []}\n", "1: \"frame\" must be"},
        BadFile{"NoFaces", "{\"frame\": 1}\n", "1: \"faces\" must be an array"},
        BadFile{"FacesNotArray", "{\"frame\": 1, \"faces\": {}}\n", "1: \"faces\" must be an array"},
        BadFile{"ThreeNumbers", "{\"frame\": 1, \"faces\": [[1, 2, 3]]}\n", "1: face 0 is not [x, y, w, h]"},
        BadFile{"TextNumber", "{\"frame\": 1, \"faces\": [[1, 2, 3, 4], [1, \"2\", 3, 4]]}\n",
                "1: face 1 is not [x, y, w, h]"},
        BadFile{"NullNumber", "{\"frame\": 1, \"faces\": [[1, 2, null, 4]]}\n", "1: face 0 is not"},
        BadFile{"OutOfOrder", "{\"frame\": 3, \"faces\": [[1, 1, 2, 2]]}\n{\"frame\": 2, \"faces\": []}\n",
                "2: frame 2 is out of order (after frame 3)"},
        BadFile{"Repeated", "{\"frame\": 3, \"faces\": [[1, 1, 2, 2]]}\n\n{\"frame\": 3, \"faces\": []}\n",
                "3: frame 3 is out of order"},
        BadFile{"TracksOfAnotherLength", "{\"frame\": 1, \"faces\": [[1, 1, 2, 2]], \"tracks\": [0, 1]}\n",
                "1: \"tracks\" must be an array of track numbers, one for each face"},
        BadFile{"TextScore", "{\"frame\": 1, \"faces\": [[1, 1, 2, 2]], \"scores\": [\"high\"]}\n",
                "1: \"scores\" must be an array of numbers"},
        BadFile{"DropNoTrack", "{\"drop_track\": \"3\"}\n", "1: \"drop_track\" must be a track number"},
        BadFile{"DropNegative", "{\"drop_track\": -1}\n", "1: \"drop_track\" must be a track number"},
        BadFile{"AddThreeNumbers", "{\"add\": [1, 2, 3], \"from\": 0, \"to\": 1}\n",
                "1: \"add\" is not [x, y, w, h]"},
        BadFile{"AddNoSize", "{\"add\": [1, 2, 0, 3], \"from\": 0, \"to\": 1}\n",
                "1: \"add\" has no positive size"},
        BadFile{"AddNoRange", "{\"add\": [1, 2, 3, 3], \"from\": 0}\n", "1: \"to\" must be a whole number"},
        BadFile{"AddBackwards", "{\"add\": [1, 2, 3, 3], \"from\": 5, \"to\": 4}\n",
                "1: \"to\" comes before \"from\""},
        BadFile{"AddBadEnd", "{\"add\": [1, 2, 3, 3], \"from\": 1, \"to\": 4, \"end\": [1, 2]}\n",
                "1: \"end\" is not [x, y, w, h]"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(FaceTrack, MissingFileNamesIt) {
    ScratchFolder dir;
    try {
        // A file that cannot be opened throws, and the message starts with its path.
        FaceTrack::Load(dir / "none.jsonl", [](const std::string&) {});
        FAIL();
    } catch (const HostError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(dir / "none.jsonl: cannot open faces file", 0), 0u);
    }
}

}  // namespace
}  // namespace fmhost
