// The report, end to end: a page a real browser shows whole, with nothing
// fetched from outside the file; the frames a person should look at listed
// where a face was missed or a box is doubtful; and the faces file, edited
// by the report's track and frame numbers, giving a video hidden as edited.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "test_clip.h"

namespace {

std::string Effects() { return " --effects " + Quote(FACEMOSAIC_EFFECTS); }

bool HaveChromium() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

// Chromium without a sandbox (tests may run as root), every network request
// sent to a port where nothing listens, the page's console on standard error.
Result Browse(const ScratchFolder& dir, const std::string& page, const std::string& screenshot) {
    const std::string command = "chromium --headless --no-sandbox --disable-gpu --hide-scrollbars "
                                "--proxy-server=127.0.0.1:9 --enable-logging=stderr --v=0 --user-data-dir=" +
                                Quote(dir / "profile") + " --window-size=1200,1600 --screenshot=" + Quote(screenshot) +
                                " " + Quote("file://" + page) + " 2>" + Quote(dir / "browser.txt") + " >/dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, dir.Read("browser.txt"), ""};
}

std::vector<std::string> ConsoleLines(const std::string& log) {
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = log.find(":CONSOLE", at)) != std::string::npos) {
        const size_t end = log.find('\n', at);
        lines.push_back(log.substr(at, end - at));
        at = end;
    }
    return lines;
}

struct Rgba {
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
};

Rgba ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Rgba rgba;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return rgba;
    image.format = PNG_FORMAT_RGBA;
    rgba.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.pixels.data(), 0, nullptr)) return {};
    rgba.width = image.width;
    rgba.height = image.height;
    return rgba;
}

TEST(Report, AChromiumShowsThePageWholeWithNothingFetchedFromOutside) {
    ASSERT_TRUE(HaveChromium()) << "Debian's chromium is missing (run scripts/setup.sh --tests)";
    ScratchFolder dir;
    const std::string clip = dir / "clip.mp4";
    ASSERT_EQ(std::system((Quote(FACEMOSAIC_SAMPLE_CLIP) + " " + Quote(FACEMOSAIC_SOURCE "/media/photos") + " " +
                           Quote(clip) + " " + Quote(dir / "truth.jsonl") + " --fps 10 --seconds 6 >/dev/null")
                              .c_str()),
              0)
        << "could not make the clip (run scripts/setup.sh)";
    const Result r = RunHost(dir, "report -i " + Quote(clip) + " -o " + Quote(dir / "report.html") + Effects());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = dir.Read("report.html");
    // Pictures are inside the file; no address leads out of it.
    EXPECT_EQ(page.find("http:"), std::string::npos);
    EXPECT_EQ(page.find("https:"), std::string::npos);
    EXPECT_EQ(page.find("href="), std::string::npos);
    size_t pictures = 0;
    for (size_t at = page.find("src=\""); at != std::string::npos; at = page.find("src=\"", at + 1), ++pictures)
        EXPECT_EQ(page.compare(at + 5, 5, "data:"), 0) << page.substr(at, 40);
    EXPECT_GT(pictures, 10u);

    const Result shown = Browse(dir, dir / "report.html", dir / "shot.png");
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(ConsoleLines(shown.err).empty()) << shown.err;

    // The screenshot has the timeline (its colour for detected stretches)
    // and photographs (many colours), not a blank or an error page.
    const Rgba shot = ReadPng(dir / "shot.png");
    ASSERT_GT(shot.width, 0u);
    size_t timeline = 0;
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 3 < shot.pixels.size(); i += 4) {
        const uint8_t* p = &shot.pixels[i];
        if (p[0] == 0x2a && p[1] == 0x7a && p[2] == 0xb0) ++timeline;
        colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
    EXPECT_GT(timeline, 1000u);
    EXPECT_GT(colours.size(), 2000u);

    // The same browser does complain of a page that reaches outside: the check above can fail.
    std::string outside = page;
    outside.insert(outside.find("<h1>"), "<img src=\"http://example.invalid/x.png\">");
    dir.Write("outside.html", outside);
    const Result complained = Browse(dir, dir / "outside.html", dir / "outside.png");
    ASSERT_EQ(complained.status, 0) << complained.err;
    EXPECT_FALSE(ConsoleLines(complained.err).empty()) << complained.err;
}

// A clip of a formula's pattern, every pixel unlike its neighbours: any
// effect over a box changes it.
TestClip PatternClip(int frames) {
    TestClip clip;
    clip.width = 128;
    clip.height = 96;
    clip.frames = frames;
    return clip;
}

std::string TrackLine(int frame, const std::vector<std::pair<std::string, int>>& boxes, const std::string& score) {
    std::string faces, scores, tracks;
    for (const auto& [box, track] : boxes) {
        faces += (faces.empty() ? "" : ", ") + box;
        scores += (scores.empty() ? "" : ", ") + score;
        tracks += (tracks.empty() ? "" : ", ") + std::to_string(track);
    }
    return "{\"frame\": " + std::to_string(frame) + ", \"faces\": [" + faces + "], \"scores\": [" + scores +
           "], \"tracks\": [" + tracks + "]}\n";
}

TEST(Report, ListsAFaceMissedAfterItsTrackEndsAndAWeakBoxKept) {
    ScratchFolder dir;
    const TestClip clip = PatternClip(30);
    dir.Write("in.y4m", clip.Bytes());
    // Track 0 is a face the finder lost at frame 15 in the middle of the
    // picture; track 1 a weak box on no face, frames 5 to 12.
    std::string faces;
    for (int f = 0; f < 15; ++f) {
        std::string line = TrackLine(f, {{"[40, 30, 24, 24]", 0}}, "0.95");
        if (f >= 5 && f <= 12) {
            line = "{\"frame\": " + std::to_string(f) +
                   ", \"faces\": [[40, 30, 24, 24], [90, 60, 16, 16]], \"scores\": [0.95, 0.45], \"tracks\": [0, 1]}\n";
        }
        faces += line;
    }
    dir.Write("faces.jsonl", faces);
    const Result r = RunHost(dir, "report -i " + Quote(dir / "in.y4m") + " -o " + Quote(dir / "report.html") +
                                      " --faces " + Quote(dir / "faces.jsonl") + " --effect mosaic" + Effects());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = dir.Read("report.html");
    EXPECT_NE(page.find("data-why=\"ends\" data-frame=\"14\" data-track=\"0\""), std::string::npos);
    EXPECT_NE(page.find("data-why=\"low\" data-frame=\"5\" data-track=\"1\""), std::string::npos);
    // Track 0 starts at the first frame, which is no sign of a miss; track 0 lasts.
    EXPECT_EQ(page.find("data-why=\"starts\" data-frame=\"0\""), std::string::npos);
    EXPECT_EQ(page.find("data-why=\"low\" data-frame=\"0\""), std::string::npos);
    for (const char* track : {"id=\"track-0\"", "id=\"track-1\""}) EXPECT_NE(page.find(track), std::string::npos);
}

// The luma of every frame of a YUV4MPEG2 stream.
std::vector<std::string> Lumas(const std::string& y4m, const TestClip& clip) {
    std::vector<std::string> frames;
    size_t at = y4m.find('\n') + 1;
    while (at < y4m.size()) {
        at = y4m.find('\n', at) + 1;
        frames.push_back(y4m.substr(at, size_t(clip.width * clip.height)));
        at += clip.FrameSize();
    }
    return frames;
}

// Whether every frame's luma inside `box` (x, y, w, h) is as it was.
bool Untouched(const std::vector<std::string>& before, const std::vector<std::string>& after, const TestClip& clip,
               int x, int y, int w, int h) {
    for (size_t f = 0; f < before.size(); ++f)
        for (int row = y; row < y + h; ++row)
            if (before[f].compare(size_t(row * clip.width + x), size_t(w), after[f], size_t(row * clip.width + x),
                                  size_t(w)) != 0)
                return false;
    return true;
}

bool ChangedInEveryFrame(const std::vector<std::string>& before, const std::vector<std::string>& after,
                         const TestClip& clip, int x, int y, int w, int h) {
    for (size_t f = 0; f < before.size(); ++f) {
        bool changed = false;
        for (int row = y; row < y + h && !changed; ++row)
            changed = before[f].compare(size_t(row * clip.width + x), size_t(w), after[f], size_t(row * clip.width + x),
                                        size_t(w)) != 0;
        if (!changed) return false;
    }
    return true;
}

TEST(Report, DroppingAFalseTrackAndAddingAMissedFaceHidesAsEdited) {
    ScratchFolder dir;
    const TestClip clip = PatternClip(10);
    dir.Write("in.y4m", clip.Bytes());
    // As a finder might give it: a false box (track 0) on the left, and
    // nothing on the face at the right.
    std::string found;
    for (int f = 0; f < clip.frames; ++f) found += TrackLine(f, {{"[8, 8, 32, 32]", 0}}, "0.45");
    const std::string edits = "{\"drop_track\": 0}\n{\"add\": [80, 40, 32, 32], \"from\": 0, \"to\": 9}\n";
    struct Case {
        const char* name;
        std::string faces;
        bool falseHidden, missedHidden;
    };
    for (const Case& c : {Case{"as found", found, true, false}, Case{"edited", found + edits, false, true},
                          Case{"edits first", edits + found, false, true}}) {
        dir.Write("faces.jsonl", c.faces);
        const Result r = RunHost(dir, "run -i " + Quote(dir / "in.y4m") + " -o " + Quote(dir / "out.y4m") +
                                          " --faces " + Quote(dir / "faces.jsonl") + " --effect mosaic" + Effects() +
                                          " --report " + Quote(dir / "report.html"));
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        const std::vector<std::string> before = Lumas(clip.Bytes(), clip), after = Lumas(dir.Read("out.y4m"), clip);
        ASSERT_EQ(after.size(), before.size()) << c.name;
        if (c.falseHidden)
            EXPECT_TRUE(ChangedInEveryFrame(before, after, clip, 8, 8, 32, 32)) << c.name;
        else
            EXPECT_TRUE(Untouched(before, after, clip, 8, 8, 32, 32)) << c.name;
        if (c.missedHidden)
            EXPECT_TRUE(ChangedInEveryFrame(before, after, clip, 80, 40, 32, 32)) << c.name;
        else
            EXPECT_TRUE(Untouched(before, after, clip, 80, 40, 32, 32)) << c.name;
        // The report of the same pass shows what was hidden: the added box on the timeline.
        const std::string page = dir.Read("report.html");
        EXPECT_EQ(page.find("<rect class=\"a\" x=") != std::string::npos, c.missedHidden) << c.name;
    }
}

}  // namespace
