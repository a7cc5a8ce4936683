// The exported functions, called as a host calls them.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "facemosaic/facemosaic.h"
#include "log_capture.h"
#include "temp_folder.h"

namespace {

// Returns the entry's name when name is true and its key otherwise. Only one of the two output
// pointers is non-null, so every call also exercises the case of one missing output. A non-zero
// result becomes "<fail>", which no catalogue text in these tests equals.
std::u16string Info(VideoEffectHandle h, int32_t index, bool name) {
    VideoEffectChar text[FACEMOSAIC_INFO_TEXT_MAX];
    if (GetVideoEffectInfo_(h, index, name ? text : nullptr, name ? nullptr : text) != 0) return u"<fail>";
    return text;
}

// The value is preset to -999 and the same number is returned on failure. A failed call therefore
// reads -999 whether or not it wrote to the output.
int32_t Param(VideoEffectHandle h, const char* name) {
    int32_t value = -999;
    return GetVideoEffectParamInt_(h, name, &value) == 0 ? value : -999;
}

// Each test gets a fresh handle over its own temporary root, so parameter and selection state
// never carries over between tests.
class Api : public ::testing::Test {
protected:
    // An effects root with two effects, created with no GPU backend.
    void SetUp() override {
        // Blur has ID 20 and three parameters. Strength declares no range, Opacity declares
        // 10..90, and Inverted declares a MIN above its MAX, which the clamp test relies on.
        root.Write("blur/a.conf", R"({"ID": 20, "NAME": "Blur", "KEY": "blur",
            "PARAMS": [{"NAME": "Strength", "DEFAULT": 30}, {"NAME": "Opacity", "DEFAULT": 50, "MIN": 10, "MAX": 90},
                       {"NAME": "Inverted", "DEFAULT": 1, "MIN": 50, "MAX": 20}]})");
        // Mosaic and Twin share ID 10, so selection by ID meets a tie; the tests do not assume
        // which of the two is loaded first.
        root.Write("mosaic/a.conf", R"({"ID": 10, "NAME": "Mosaic", "KEY": "mosaic"})");
        root.Write("twin/a.conf", R"({"ID": 10, "NAME": "Twin", "KEY": "twin"})");
        // Type 0 is the accepted type; LifecycleLogLines shows type 1 refused with a null handle.
        // The root is passed as UTF-16.
        handle = CreateVideoEffectProcess_(0, 1, root.Wide().c_str());
        ASSERT_NE(handle, nullptr);
    }
    // Also runs when the ASSERT in SetUp failed and handle is still null; the null-handle test
    // shows that Destroy accepts null.
    void TearDown() override { DestroyVideoEffectProcess_(handle); }

    TempFolder root;
    VideoEffectHandle handle = nullptr;
};

// Four entries: the built-in index 0 (ID 0, "none") plus the three files. The ID-20 file sits at
// index 3, after both ID-10 entries.
TEST_F(Api, CatalogueQueries) {
    ASSERT_EQ(GetVideoEffectCount_(handle), 4);
    EXPECT_EQ(GetVideoEffectID_(handle, 0), 0);
    EXPECT_EQ(Info(handle, 0, true), u"None (Passthrough)");
    EXPECT_EQ(Info(handle, 0, false), u"none");
    EXPECT_EQ(GetVideoEffectID_(handle, 3), 20);
    EXPECT_EQ(Info(handle, 3, true), u"Blur");
    // The bad indices cover both sides of the valid range 0..3 and both int32 extremes. Each query
    // rejects all of them with -1 or a failure.
    for (int32_t bad : {-1, 4, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(GetVideoEffectID_(handle, bad), -1);
        EXPECT_EQ(Info(handle, bad, true), u"<fail>");
        EXPECT_EQ(SelectVideoEffectByIndex_(handle, bad), -1);
    }
    // Passing neither output buffer is still a success for a valid index.
    EXPECT_EQ(GetVideoEffectInfo_(handle, 1, nullptr, nullptr), 0);
}

TEST_F(Api, SelectionAppliesDefaultsAndLogs) {
    LogCapture log;
    // Before any selection the handle already holds Strength 100, Feather 50, Reverse 0 and
    // Variant 0.
    EXPECT_EQ(Param(handle, "Strength"), 100);
    EXPECT_EQ(Param(handle, "Feather"), 50);
    EXPECT_EQ(Param(handle, "Reverse"), 0);
    EXPECT_EQ(Param(handle, "Variant"), 0);

    ASSERT_EQ(SetVideoEffectParamInt_(handle, "Strength", 70), 0);
    ASSERT_EQ(SetVideoEffectParamInt_(handle, "Feather", 12), 0);
    // Selecting Blur overwrites only the parameters Blur declares, using their DEFAULT values.
    ASSERT_EQ(SelectVideoEffectByID_(handle, 20), 0);
    EXPECT_EQ(Param(handle, "Strength"), 30);  // declared: its default wins
    EXPECT_EQ(Param(handle, "Feather"), 12);   // not declared: the host's value stays
    EXPECT_EQ(Param(handle, "Inverted"), 1);   // defaults are stored unclamped

    // Selecting the entry that declares nothing leaves every value as it was, so Strength keeps
    // Blur's 30.
    ASSERT_EQ(SelectVideoEffectByIndex_(handle, 0), 0);
    EXPECT_EQ(Param(handle, "Strength"), 30);

    // Of two equal ids, the lower index is chosen, whichever of the two it holds.
    const std::string firstOfTwins = Info(handle, 1, false) == u"mosaic" ? "mosaic" : "twin";
    // The expected key comes from index 1 because the load order of the two ID-10 folders is not
    // fixed.
    ASSERT_EQ(SelectVideoEffectByID_(handle, 10), 0);
    // An unknown ID fails; the expected log below has no line for it, so only successful calls
    // log.
    EXPECT_EQ(SelectVideoEffectByID_(handle, 11), -1);
    ASSERT_EQ(SelectVideoEffectByID_(handle, 0), 0);
    // Param reads write nothing to the log. Each successful set or select writes exactly one line,
    // in call order.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "[VideoEffect] SetParamInt: Strength=70\n",
                               "[VideoEffect] SetParamInt: Feather=12\n",
                               "[VideoEffect] SelectEffectByID: id=20 index=3 key='blur'\n",
                               "[VideoEffect] SelectEffectByIndex: index=0 key='none'\n",
                               "[VideoEffect] SelectEffectByID: id=10 index=1 key='" + firstOfTwins + "'\n",
                               "[VideoEffect] SelectEffectByID: id=0 index=0 key='none'\n"}));
}

// Opacity is clamped to Blur's 10..90. Inverted has MIN 50 and MAX 20, so every value stores 20.
// Strength, which declares no range, is held to 0..100.
TEST_F(Api, ParametersClampToTheSelectedRange) {
    ASSERT_EQ(SelectVideoEffectByID_(handle, 20), 0);
    LogCapture log;
    struct Case {
        const char* name;
        int32_t set, stored;
    };
    const Case cases[] = {
        {"Opacity", 150, 90}, {"Opacity", -5, 10}, {"Opacity", 40, 40},
        {"Inverted", 0, 20},  {"Inverted", 99, 20},  // minimum above maximum: always the maximum
        {"Strength", 101, 100},                       // the file's missing range is 0..100
        {"Foo", 7, 7},        {"Foo", INT32_MIN, INT32_MIN},  // undeclared names are stored as given
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetVideoEffectParamInt_(handle, c.name, c.set), 0);
        EXPECT_EQ(Param(handle, c.name), c.stored) << c.name << " " << c.set;
        // The log line carries the value after clamping, so setting Opacity to 150 logs
        // "Opacity=90".
        EXPECT_EQ(log.Lines().back(),
                  "[VideoEffect] SetParamInt: " + std::string(c.name) + "=" + std::to_string(c.stored) + "\n");
    }
    EXPECT_EQ(Param(handle, "foo"), -999);  // names are case-sensitive
    // The preset 5 must survive a failed lookup, so the output is written only on success.
    int32_t untouched = 5;
    EXPECT_EQ(GetVideoEffectParamInt_(handle, "Missing", &untouched), -1);
    EXPECT_EQ(untouched, 5);
    EXPECT_EQ(GetVideoEffectParamInt_(handle, nullptr, &untouched), -1);
    // A null name or a null output pointer is refused with -1 rather than ignored.
    EXPECT_EQ(GetVideoEffectParamInt_(handle, "Foo", nullptr), -1);
    EXPECT_EQ(SetVideoEffectParamInt_(handle, nullptr, 1), -1);
}

TEST_F(Api, EnableLogsTheValueAsGiven) {
    LogCapture log;
    // The enable flag is logged as the raw integer 5, not reduced to 0 or 1.
    EXPECT_EQ(SetVideoEffectEnable_(handle, 5), 0);
    EXPECT_EQ(SetVideoEffectEnable_(handle, 0), 0);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"[VideoEffect] SetEnable: 5\n", "[VideoEffect] SetEnable: 0\n"}));
}

TEST(ApiInfo, LongNamesAreCutAtTheDocumentedLength) {
    TempFolder root;
    // 254 letters, then a character outside the BMP: its pair must not be split.
    const std::string longName = std::string(254, 'n') + "\xf0\x9f\x98\x80" + "tail";
    // The 400-letter key is longer than any buffer allows and shows the plain cut at the limit.
    root.Write("long/a.conf", R"({"ID": 1, "NAME": ")" + longName + R"(", "KEY": ")" + std::string(400, 'k') + "\"}");
    VideoEffectHandle h = CreateVideoEffectProcess_(0, 1, root.Wide().c_str());
    ASSERT_NE(h, nullptr);

    // Both buffers are pre-filled with '#' and are 8 units longer than the limit, so any write
    // past the terminator stays visible.
    std::vector<VideoEffectChar> name(FACEMOSAIC_INFO_TEXT_MAX + 8, u'#'), key(FACEMOSAIC_INFO_TEXT_MAX + 8, u'#');
    ASSERT_EQ(GetVideoEffectInfo_(h, 1, name.data(), key.data()), 0);
    EXPECT_EQ(std::u16string(name.data()), std::u16string(254, u'n'));
    // The key keeps FACEMOSAIC_INFO_TEXT_MAX - 1 letters plus its terminator, which fills the
    // whole limit.
    EXPECT_EQ(std::u16string(key.data()), std::u16string(FACEMOSAIC_INFO_TEXT_MAX - 1, u'k'));
    EXPECT_EQ(key[FACEMOSAIC_INFO_TEXT_MAX], u'#');  // nothing written past the limit
    // The name's terminator follows its 254 letters, and the slot at the limit minus one is never
    // touched, so a shorter result is not padded.
    EXPECT_EQ(name[FACEMOSAIC_INFO_TEXT_MAX - 1], u'#');
    DestroyVideoEffectProcess_(h);
}

TEST(ApiHandle, NullHandleReturnsTheDocumentedValues) {
    LogCapture log;
    // Both text and value are preset so the checks at the end can prove that no call wrote through
    // them.
    VideoEffectChar text[4] = {u'x', 0};
    int32_t value = 3;
    uint8_t plane[4] = {};
    EXPECT_EQ(GetVideoEffectCount_(nullptr), 0);
    EXPECT_EQ(GetVideoEffectID_(nullptr, 0), -1);
    EXPECT_EQ(GetVideoEffectInfo_(nullptr, 0, text, text), -1);
    EXPECT_EQ(SelectVideoEffectByID_(nullptr, 0), -1);
    EXPECT_EQ(SelectVideoEffectByIndex_(nullptr, 0), -1);
    EXPECT_EQ(SetVideoEffectParamInt_(nullptr, "Strength", 1), -1);
    EXPECT_EQ(GetVideoEffectParamInt_(nullptr, "Strength", &value), -1);
    EXPECT_EQ(SetVideoEffectEnable_(nullptr, 1), -1);
    // Valid-looking planes and sizes do not matter; a null handle alone makes the call return -1.
    EXPECT_EQ(ProcessVideoEffect_(nullptr, plane, 2, plane, 1, plane, 1, 2, 2, plane, 2, plane, 1, plane, 1, nullptr, 0),
              -1);
    DestroyVideoEffectProcess_(nullptr);
    EXPECT_EQ(text[0], u'x');
    EXPECT_EQ(value, 3);
    // No call with a null handle writes a log line.
    EXPECT_TRUE(log.Lines().empty());
}

TEST(ApiCreate, LifecycleLogLines) {
    LogCapture log;
    // A null root is logged as "(default)". The unknown type is logged as a second line and the
    // handle is null.
    EXPECT_EQ(CreateVideoEffectProcess_(1, 0, nullptr), nullptr);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "[VideoEffect] CreateVideoEffectProcess type=1 backend=0 root=(default)\n",
                               "[VideoEffect] CreateVideoEffectProcess: unknown type 1\n"}));
    log.Clear();

    // An empty root is logged as an empty string, unlike null, and loads only the built-in entry.
    // Backend 7 is unknown, so the handle runs as a CPU passthrough instead of failing.
    VideoEffectHandle h = CreateVideoEffectProcess_(0, 7, u"");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetVideoEffectCount_(h), 1);
    DestroyVideoEffectProcess_(h);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "[VideoEffect] CreateVideoEffectProcess type=0 backend=7 root=\n",
                               "[VideoEffect] Initialize begin: backend=7\n",
                               "[VideoEffect] effects root='', 1 effect(s) loaded\n",
                               "[AIFaceMosaic] no GPU backend for type 7 -> running as CPU passthrough\n",
                               "[VideoEffect] Initialize succeeded\n",
                               "[VideoEffect] Uninitialize\n"}));
}

// One I420 frame in contiguous planes with room for a stride wider than the width.
struct Frame {
    // The strides are wider than the pixel rows, so any code that mixes up width and stride
    // produces a visible mismatch.
    int32_t width, height, stride, chromaStride;
    std::vector<uint8_t> y, u, v;
    // Chroma planes are rounded up for odd sizes. For example, a width of 5 gives a stride of 10,
    // a chroma width of 3 and a chroma stride of 6.
    Frame(int32_t w, int32_t h, uint8_t seed)
        : width(w), height(h), stride(w + 5), chromaStride((w + 1) / 2 + 3),
          y(size_t(stride) * size_t(h)), u(size_t(chromaStride) * size_t((h + 1) / 2)), v(u.size()) {
        // The fill wraps modulo 256. The source and destination use different seeds, so an
        // untouched destination never matches by chance.
        std::iota(y.begin(), y.end(), seed);
        std::iota(u.begin(), u.end(), uint8_t(seed + 50));
        std::iota(v.begin(), v.end(), uint8_t(seed + 100));
    }
    // Compares only the visible pixels of each row and ignores the padding bytes, which a copy may
    // leave alone.
    bool SamePixels(const Frame& o) const {
        for (int32_t r = 0; r < height; ++r)
            if (!std::equal(&y[size_t(r) * stride], &y[size_t(r) * stride] + width, &o.y[size_t(r) * o.stride]))
                return false;
        for (int32_t r = 0; r < (height + 1) / 2; ++r) {
            const size_t a = size_t(r) * chromaStride, b = size_t(r) * o.chromaStride, n = size_t((width + 1) / 2);
            if (!std::equal(&u[a], &u[a] + n, &o.u[b]) || !std::equal(&v[a], &v[a] + n, &o.v[b])) return false;
        }
        return true;
    }
};

// Both chroma planes share one stride, which Frame sets the same for U and V.
int32_t Process(VideoEffectHandle h, const Frame& src, Frame& dst, const FaceRect* faces, int32_t count) {
    return ProcessVideoEffect_(h, src.y.data(), src.stride, src.u.data(), src.chromaStride, src.v.data(),
                               src.chromaStride, src.width, src.height, dst.y.data(), dst.stride, dst.u.data(),
                               dst.chromaStride, dst.v.data(), dst.chromaStride, faces, count);
}

TEST_F(Api, FramesWithoutABackendAreCopiedExactly) {
    const FaceRect face{1, 1, 3, 3};
    ASSERT_EQ(SelectVideoEffectByID_(handle, 20), 0);
    struct Case {
        int32_t width, height;
        const FaceRect* faces;
        int32_t count;
        bool enabled;
    };
    // Without a backend every case must copy the source exactly: null faces with a count of 3,
    // zero faces, a disabled effect, a 1x1 frame, and a negative count.
    const Case cases[] = {
        {5, 3, &face, 1, true}, {16, 8, nullptr, 3, true}, {7, 7, &face, 0, true},
        {1, 1, &face, 1, false}, {33, 17, &face, -2, true},
    };
    for (const Case& c : cases) {
        // The bool converts to 1 or 0.
        SetVideoEffectEnable_(handle, c.enabled);
        const Frame src(c.width, c.height, 11);
        Frame dst(c.width, c.height, 200);
        ASSERT_EQ(Process(handle, src, dst, c.faces, c.count), 0);
        EXPECT_TRUE(src.SamePixels(dst)) << c.width << "x" << c.height;
    }
}

TEST_F(Api, InvalidFramesAreRefusedWithoutWriting) {
    LogCapture log;
    const Frame src(4, 4, 1);
    Frame dst(4, 4, 9);
    // A copy taken before the calls lets the test confirm that the refused calls left the
    // destination's bytes unchanged.
    const Frame before = dst;
    uint8_t* none = nullptr;
    // Negative sizes are refused with -1 before any plane is examined, and the message gives the
    // size as passed.
    EXPECT_EQ(ProcessVideoEffect_(handle, src.y.data(), 4, src.u.data(), 2, src.v.data(), 2, -4, 4, dst.y.data(), 4,
                                  dst.u.data(), 2, dst.v.data(), 2, nullptr, 0),
              -1);
    EXPECT_EQ(ProcessVideoEffect_(handle, src.y.data(), 4, src.u.data(), 2, src.v.data(), 2, 4, -1, dst.y.data(), 4,
                                  dst.u.data(), 2, dst.v.data(), 2, nullptr, 0),
              -1);
    // A single null plane in a frame that has pixels is enough to refuse the whole call.
    EXPECT_EQ(ProcessVideoEffect_(handle, src.y.data(), 4, src.u.data(), 2, src.v.data(), 2, 4, 4, dst.y.data(), 4,
                                  none, 2, dst.v.data(), 2, nullptr, 0),
              -1);
    EXPECT_EQ(ProcessVideoEffect_(handle, nullptr, 4, src.u.data(), 2, src.v.data(), 2, 4, 4, dst.y.data(), 4,
                                  dst.u.data(), 2, dst.v.data(), 2, nullptr, 0),
              -1);
    EXPECT_EQ(dst.y, before.y);
    EXPECT_EQ(dst.u, before.u);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "[VideoEffect] ProcessVideoEffect: negative frame size -4x4\n",
                               "[VideoEffect] ProcessVideoEffect: negative frame size 4x-1\n",
                               "[VideoEffect] ProcessVideoEffect: null plane for a 4x4 frame\n",
                               "[VideoEffect] ProcessVideoEffect: null plane for a 4x4 frame\n"}));
    // A frame without pixels may have no planes at all.
    EXPECT_EQ(ProcessVideoEffect_(handle, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0, nullptr,
                                  0, nullptr, 0),
              0);
}

}  // namespace
