#include "faces/face_track.h"

#include <gtest/gtest.h>

#include <vector>

#include "host_error.h"
#include "scratch_folder.h"

namespace fmhost {
namespace {

struct Loaded {
    FaceTrack track;
    std::vector<std::string> warnings;
};

Loaded Load(const ScratchFolder& dir, const std::string& text) {
    dir.Write("faces.jsonl", text);
    std::vector<std::string> warnings;
    FaceTrack track = FaceTrack::Load(dir / "faces.jsonl", [&](const std::string& w) { warnings.push_back(w); });
    return {std::move(track), warnings};
}

TEST(FaceTrack, LooksUpFramesInOrderAndSkipsFramesWithoutALine) {
    ScratchFolder dir;
    Loaded loaded = Load(dir,
                         "{\"frame\": 1, \"faces\": [[10, 20.5, 30, 40]]}\r\n"
                         "\n"
                         "{\"faces\": [[1, 2, 3, 4], [-5, -6, 7.25, 8]], \"frame\": 4}\n");
    FaceTrack& t = loaded.track;
    EXPECT_TRUE(loaded.warnings.empty());
    EXPECT_EQ(t.frameCount(), 2u);
    EXPECT_EQ(t.faceCount(), 3u);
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
    Loaded loaded = Load(dir,
                         "{\"frame\": 0, \"faces\": [[1, 1, -2, 2], [1, 1, 2, 2], [1, 1, 0, 2]]}\n"
                         "{\"frame\": 1, \"faces\": [[1e300, 1, 2, 2]]}\n"
                         "{\"frame\": 2, \"faces\": []}\n");
    EXPECT_EQ(loaded.track.faceCount(), 1u);
    ASSERT_EQ(loaded.warnings.size(), 3u);
    EXPECT_EQ(loaded.warnings[0], dir / "faces.jsonl" + ":1: face 0 of frame 0 has no positive size in range; skipped");
    EXPECT_NE(loaded.warnings[1].find(":1: face 2 of frame 0"), std::string::npos);
    EXPECT_NE(loaded.warnings[2].find(":2: face 0 of frame 1"), std::string::npos);
    EXPECT_EQ(loaded.track.FacesOf(0).size(), 1u);
    EXPECT_TRUE(loaded.track.FacesOf(1).empty());
}

struct BadFile {
    const char* name;
    const char* text;
    const char* message;  // after "faces.jsonl:"
};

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
                "3: frame 3 is out of order"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(FaceTrack, MissingFileNamesIt) {
    ScratchFolder dir;
    try {
        FaceTrack::Load(dir / "none.jsonl", [](const std::string&) {});
        FAIL();
    } catch (const HostError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(dir / "none.jsonl: cannot open faces file", 0), 0u);
    }
}

}  // namespace
}  // namespace fmhost
