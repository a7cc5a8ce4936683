// A host that makes its effect objects one after another, none alive in
// between: make one, select an effect, render a few frames, destroy it, over
// and over, through the exported functions of the shared library loaded at
// run time as a plug-in host loads it. The process must not grow with the
// objects it has made, and the library must come and go with its host.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "facemosaic/facemosaic.h"
#include "facemosaic/facemosaic_log.h"

namespace {

// Resident memory figures mean nothing under a sanitizer: freed blocks wait
// in its quarantine.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentMemoryMeaningful = false;
#else
constexpr bool kResidentMemoryMeaningful = true;
#endif

double ResidentKilobytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1000.0;
}

bool Loaded() {
    void* handle = dlopen(FACEMOSAIC_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// The library as a host loads it, with the exported functions it calls.
class Library {
public:
    Library() : handle_(dlopen(FACEMOSAIC_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) return;
        Find(create, "CreateVideoEffectProcess_");
        Find(destroy, "DestroyVideoEffectProcess_");
        Find(count, "GetVideoEffectCount_");
        Find(info, "GetVideoEffectInfo_");
        Find(select, "SelectVideoEffectByIndex_");
        Find(process, "ProcessVideoEffect_");
        // The log library comes with it; failures are counted, the rest dropped.
        decltype(&LogSetCallback) setCallback = nullptr;
        Find(setCallback, "LogSetCallback");
        if (setCallback) setCallback(&CountFailures, this);
    }
    ~Library() {
        if (handle_) dlclose(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool Usable() const { return handle_ && create && destroy && count && info && select && process; }
    int failedLines = 0;

    decltype(&CreateVideoEffectProcess_) create = nullptr;
    decltype(&DestroyVideoEffectProcess_) destroy = nullptr;
    decltype(&GetVideoEffectCount_) count = nullptr;
    decltype(&GetVideoEffectInfo_) info = nullptr;
    decltype(&SelectVideoEffectByIndex_) select = nullptr;
    decltype(&ProcessVideoEffect_) process = nullptr;

private:
    template <typename Function>
    void Find(Function& function, const char* name) {
        function = reinterpret_cast<Function>(dlsym(handle_, name));
    }
    static void CountFailures(void* self, const char* line, size_t) {
        if (std::strstr(line, "FAILED")) ++static_cast<Library*>(self)->failedLines;
    }

    void* handle_;
};

// One face in a 320x180 frame with a ramp, so that either effect changes it.
struct Frames {
    static constexpr int32_t kWidth = 320, kHeight = 180, kChromaWidth = 160, kChromaHeight = 90;
    std::vector<uint8_t> src, dst;
    FaceRect face{110, 40, 90, 110};
    Frames() : src(kWidth * kHeight + 2 * kChromaWidth * kChromaHeight), dst(src.size()) {
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(16 + (i * 7 + i / kWidth * 3) % 220);
    }
};

enum class Outcome { Done, NoObject, NoEffects };

// Makes, uses and destroys effect objects in turn, alternating the two effects.
class Host {
public:
    explicit Host(Library& library) : library_(library) {
        const std::string root = FACEMOSAIC_EFFECTS;
        root_.assign(root.begin(), root.end());
    }

    // A frame that comes back unrendered is counted.
    Outcome Cycle() {
        VideoEffectHandle handle = library_.create(0, 0, root_.c_str());
        if (!handle) return Outcome::NoObject;
        const bool found = effects_[0] >= 0 || FindEffects(handle);
        const int32_t effect = effects_[cycles_++ % 2];
        if (found && library_.select(handle, effect) == 0)
            for (int frame = 0; frame < 3; ++frame) Render(handle);
        library_.destroy(handle);
        return found ? Outcome::Done : Outcome::NoEffects;
    }

    int unrendered = 0;

private:
    bool FindEffects(VideoEffectHandle handle) {
        const std::u16string keys[2] = {u"mosaic", u"blur"};
        for (int32_t i = 0; i < library_.count(handle); ++i) {
            VideoEffectChar name[FACEMOSAIC_INFO_TEXT_MAX], key[FACEMOSAIC_INFO_TEXT_MAX];
            library_.info(handle, i, name, key);
            for (int k = 0; k < 2; ++k)
                if (keys[k] == key) effects_[k] = i;
        }
        return effects_[0] >= 0 && effects_[1] >= 0;
    }
    void Render(VideoEffectHandle handle) {
        constexpr int32_t w = Frames::kWidth, h = Frames::kHeight, cw = Frames::kChromaWidth;
        constexpr int32_t chroma = Frames::kChromaWidth * Frames::kChromaHeight;
        const uint8_t* const sy = frames_.src.data();
        uint8_t* const dy = frames_.dst.data();
        const int32_t result = library_.process(handle, sy, w, sy + w * h, cw, sy + w * h + chroma, cw, w, h, dy, w,
                                                dy + w * h, cw, dy + w * h + chroma, cw, &frames_.face, 1);
        if (result != 0 || frames_.dst == frames_.src) ++unrendered;
    }

    Library& library_;
    std::u16string root_;
    Frames frames_;
    int32_t effects_[2] = {-1, -1};
    int cycles_ = 0;
};

TEST(ObjectsMadeOneAfterAnother, LeaveNoMemoryBehind) {
    if (!kResidentMemoryMeaningful) GTEST_SKIP() << "resident memory is the sanitizer's";
    Library library;
    ASSERT_TRUE(library.Usable()) << dlerror();
    Host host(library);
    // The first objects fill the driver's and the allocator's caches; resident
    // memory settles within about fifty.
    constexpr int kWarmUp = 50, kMeasured = 200;
    const Outcome first = host.Cycle();
    if (first == Outcome::NoObject) GTEST_SKIP() << "no effect object: no Vulkan device";
    ASSERT_EQ(first, Outcome::Done) << "no mosaic or no blur among the shipped effects";
    for (int i = 1; i < kWarmUp; ++i) ASSERT_EQ(host.Cycle(), Outcome::Done);
    const double before = ResidentKilobytes();
    for (int i = 0; i < kMeasured; ++i) ASSERT_EQ(host.Cycle(), Outcome::Done);
    const double after = ResidentKilobytes();
    const double perCycle = (after - before) / kMeasured;
    std::printf("resident memory %.0f -> %.0f kB over %d objects: %.2f kB per object\n", before, after, kMeasured,
                perCycle);
    RecordProperty("kilobytes_per_object", std::to_string(perCycle));
    EXPECT_LT(perCycle, 10.0);
    EXPECT_EQ(host.unrendered, 0);
    EXPECT_EQ(library.failedLines, 0);
}

// The Vulkan instance and device the library keeps go when it is unloaded,
// while the loader and the driver are still there; loaded again, it makes
// new ones and renders.
TEST(ObjectsMadeOneAfterAnother, RenderAgainAfterTheLibraryIsUnloadedAndLoadedAgain) {
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        {
            Library library;
            ASSERT_TRUE(library.Usable()) << dlerror();
            Host host(library);
            if (host.Cycle() == Outcome::NoObject) GTEST_SKIP() << "no effect object: no Vulkan device";
            ASSERT_EQ(host.Cycle(), Outcome::Done);
            EXPECT_EQ(host.unrendered, 0);
            EXPECT_EQ(library.failedLines, 0);
        }
        EXPECT_FALSE(Loaded()) << "the library stays loaded, so its exit handlers have not run";
    }
}

}  // namespace
