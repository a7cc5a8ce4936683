// Several hosts in one process, each with its own effect object on a thread of
// its own, all on the one shared GPU device; a control thread changes the
// selection, the parameters and the switch of each object between its frames
// (never during one: the interface leaves that to the host). Every object must
// produce exactly the frames that the same calls give on a single thread, and
// the validation layer (with its thread-safety and, when the environment asks
// for it, synchronisation checks) must have nothing to say.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "d3d11_test_hooks.h"
#include "facemosaic/facemosaic.h"
#include "log_capture.h"
#include "platform/utf.h"

namespace {

constexpr int kFramesPerRound = 6;
constexpr int kRounds = 6;

// One host: the effect it shows and then switches to, and its frame size
// (odd sizes too, so that no two hosts share textures of one size).
struct Host {
    std::u16string key;
    std::u16string otherKey;
    int32_t width;
    int32_t height;
};

const Host kHosts[] = {
    {u"mosaic", u"hexagon", 64, 48},
    {u"oilpaint", u"crayon", 61, 37},
    {u"mosaic", u"blur", 40, 52},
    {u"oilpaint", u"mosaic", 48, 33},
};
constexpr int kHostCount = static_cast<int>(std::size(kHosts));

using Frame = std::vector<uint8_t>;  // the three planes, tightly packed

// A frame that moves from one number to the next, different for every host.
Frame SourceFrame(const Host& host, int host_index, int frame) {
    const int32_t cw = (host.width + 1) / 2, ch = (host.height + 1) / 2;
    Frame bytes(static_cast<size_t>(host.width * host.height + 2 * cw * ch));
    size_t i = 0;
    for (int32_t y = 0; y < host.height; ++y)
        for (int32_t x = 0; x < host.width; ++x)
            bytes[i++] = static_cast<uint8_t>(16 + (x * 5 + y * 3 + frame * 7 + host_index * 40) % 220);
    for (int plane = 0; plane < 2; ++plane)
        for (int32_t y = 0; y < ch; ++y)
            for (int32_t x = 0; x < cw; ++x)
                bytes[i++] = static_cast<uint8_t>(64 + (x * (plane + 2) + y + frame) % 128);
    return bytes;
}

// Two faces that walk across the frame.
std::vector<FaceRect> FacesOf(const Host& host, int frame) {
    const float w = static_cast<float>(host.width), h = static_cast<float>(host.height);
    const float step = static_cast<float>(frame % 12) / 12.0f;
    return {{w * (0.05f + 0.4f * step), h * 0.1f, w * 0.3f, h * 0.4f},
            {w * 0.55f, h * (0.5f - 0.3f * step), w * 0.25f, h * 0.35f}};
}

int32_t IndexOf(VideoEffectHandle handle, const std::u16string& key) {
    VideoEffectChar text[FACEMOSAIC_INFO_TEXT_MAX];
    for (int32_t i = 0; i < GetVideoEffectCount_(handle); ++i)
        if (GetVideoEffectInfo_(handle, i, nullptr, text) == 0 && key == reinterpret_cast<const char16_t*>(text))
            return i;
    return -1;
}

// What the control thread does to one object before a round of its frames.
void ControlRound(VideoEffectHandle handle, const Host& host, int host_index, int round) {
    switch (round) {
        case 0: EXPECT_EQ(SelectVideoEffectByIndex_(handle, IndexOf(handle, host.key)), 0); break;
        case 1:
            EXPECT_EQ(SetVideoEffectParamInt_(handle, "Strength", 30 + 15 * host_index), 0);
            EXPECT_EQ(SetVideoEffectParamInt_(handle, "Feather", 20), 0);
            break;
        case 2: EXPECT_EQ(SetVideoEffectEnable_(handle, 0), 0); break;
        case 3:
            EXPECT_EQ(SetVideoEffectEnable_(handle, 1), 0);
            EXPECT_EQ(SelectVideoEffectByID_(handle, GetVideoEffectID_(handle, IndexOf(handle, host.otherKey))), 0);
            break;
        case 4:
            EXPECT_EQ(SelectVideoEffectByIndex_(handle, IndexOf(handle, host.key)), 0);
            EXPECT_EQ(SetVideoEffectParamInt_(handle, "Opacity", 60), 0);
            break;
        default: EXPECT_EQ(SetVideoEffectParamInt_(handle, "Variant", 1), 0); break;
    }
}

// One host's whole run; `beforeRound` makes the round's control calls, or
// has them made, before the round's first frame.
std::vector<Frame> RunHost(VideoEffectHandle handle, const Host& host, int host_index,
                           const std::function<void(int)>& beforeRound) {
    std::vector<Frame> outputs;
    const int32_t cw = (host.width + 1) / 2, ch = (host.height + 1) / 2;
    const size_t luma = static_cast<size_t>(host.width * host.height), chroma = static_cast<size_t>(cw * ch);
    for (int frame = 0; frame < kRounds * kFramesPerRound; ++frame) {
        if (frame % kFramesPerRound == 0) beforeRound(frame / kFramesPerRound);
        const Frame src = SourceFrame(host, host_index, frame);
        Frame dst(src.size());
        const std::vector<FaceRect> faces = FacesOf(host, frame);
        EXPECT_EQ(ProcessVideoEffect_(handle, src.data(), host.width, src.data() + luma, cw,
                                      src.data() + luma + chroma, cw, host.width, host.height, dst.data(),
                                      host.width, dst.data() + luma, cw, dst.data() + luma + chroma, cw,
                                      faces.data(), static_cast<int32_t>(faces.size())),
                  0);
        outputs.push_back(std::move(dst));
    }
    return outputs;
}

// Hands each round's control calls from the hosts' threads to the one control
// thread, and holds the host until they are made.
class ControlThread {
public:
    explicit ControlThread(const std::vector<VideoEffectHandle>& handles)
        : handles_(handles), doneRounds_(handles.size(), -1), thread_([this] { Run(); }) {}
    ~ControlThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void RoundFor(int host, int round) {
        std::unique_lock<std::mutex> lock(mutex_);
        requests_.emplace_back(host, round);
        changed_.notify_all();
        changed_.wait(lock, [&] { return doneRounds_[static_cast<size_t>(host)] >= round; });
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || !requests_.empty(); });
            if (requests_.empty()) return;
            const auto [host, round] = requests_.front();
            requests_.pop_front();
            // The host waits; every other host may be in the middle of a frame.
            lock.unlock();
            ControlRound(handles_[static_cast<size_t>(host)], kHosts[host], host, round);
            lock.lock();
            doneRounds_[static_cast<size_t>(host)] = round;
            changed_.notify_all();
        }
    }

    std::vector<VideoEffectHandle> handles_;
    std::vector<int> doneRounds_;
    std::deque<std::pair<int, int>> requests_;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

std::vector<VideoEffectHandle> CreateHosts() {
    const std::u16string root = platform::Utf8ToUtf16(FACEMOSAIC_EFFECTS);
    std::vector<VideoEffectHandle> handles;
    for (int i = 0; i < kHostCount; ++i)
        handles.push_back(CreateVideoEffectProcess_(0, 0, reinterpret_cast<const VideoEffectChar*>(root.c_str())));
    return handles;
}

void DestroyHosts(const std::vector<VideoEffectHandle>& handles) {
    for (VideoEffectHandle handle : handles) DestroyVideoEffectProcess_(handle);
}

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(ConcurrentHosts, EachObjectRendersAsOnOneThread) {
    LogCapture log;
    std::vector<std::vector<Frame>> alone(kHostCount);
    {
        const std::vector<VideoEffectHandle> handles = CreateHosts();
        for (VideoEffectHandle handle : handles) ASSERT_NE(handle, nullptr);
        for (int h = 0; h < kHostCount; ++h)
            alone[h] = RunHost(handles[h], kHosts[h], h, [&](int round) { ControlRound(handles[h], kHosts[h], h, round); });
        DestroyHosts(handles);
    }

    std::vector<std::vector<Frame>> together(kHostCount);
    {
        const std::vector<VideoEffectHandle> handles = CreateHosts();
        for (VideoEffectHandle handle : handles) ASSERT_NE(handle, nullptr);
        {
            ControlThread controls(handles);
            std::vector<std::thread> threads;
            for (int h = 0; h < kHostCount; ++h)
                threads.emplace_back([&, h] {
                    together[h] = RunHost(handles[h], kHosts[h], h, [&](int round) { controls.RoundFor(h, round); });
                });
            for (std::thread& thread : threads) thread.join();
        }
        DestroyHosts(handles);
    }

    for (int h = 0; h < kHostCount; ++h) {
        SCOPED_TRACE(testing::Message() << "host " << h);
        ASSERT_EQ(together[h].size(), alone[h].size());
        for (size_t f = 0; f < alone[h].size(); ++f) ASSERT_EQ(together[h][f], alone[h][f]) << "frame " << f;
        // The comparison means something only if the effects did draw, and the
        // switched-off round is a plain copy.
        int drawn = 0;
        for (int f = 0; f < kRounds * kFramesPerRound; ++f) {
            const bool off = f / kFramesPerRound == 2;
            const bool same = alone[h][static_cast<size_t>(f)] == SourceFrame(kHosts[h], h, f);
            if (off) {
                EXPECT_TRUE(same) << "frame " << f;
            }
            if (!same) ++drawn;
        }
        EXPECT_GE(drawn, (kRounds - 1) * kFramesPerRound);
    }
    const std::vector<std::string> lines = log.Lines();
    EXPECT_FALSE(AnyLineHas(lines, "FAILED"));
    EXPECT_FALSE(AnyLineHas(lines, "passthrough"));
    EXPECT_EQ(d3d11_test::ValidationMessageCount(), 0u);
}

}  // namespace
