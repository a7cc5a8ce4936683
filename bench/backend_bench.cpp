// Whole frames through the face mosaic on the CPU Vulkan driver: every
// shipped effect at 720p and 1080p with four faces, each bounded to its faces
// (as shipped) and rendered whole (the same effects without their
// "BOUNDED_MARGIN"), a face over the whole frame, the mosaic's GPU passes
// alone, to see what the rest of a frame adds, the mask pass with and
// without the face index, and the brush effects' centre table for a still
// and a moving scene.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "catalogue/catalogue_loader.h"
#include "d3d11_test_hooks.h"
#include "effect/video_ai_face_mosaic.h"
#include "facemosaic/backend_probe.h"
#include "facemosaic/face_cells.h"
#include "facemosaic/face_region.h"
#include "facemosaic/facemosaic_log.h"
#include "platform/utf.h"
#include "shipped_effect.h"

namespace facemosaic::bench {
namespace {

const std::u16string kEffectsRoot = platform::Utf8ToUtf16(FACEMOSAIC_EFFECTS);

// The shipped effects without their bounds, laid out once in a scratch folder:
// every frame of theirs is rendered whole.
const std::u16string& UnboundedRoot() {
    static const std::u16string root = [] {
        namespace fs = std::filesystem;
        const fs::path folder = fs::temp_directory_path() / "facemosaic_bench_unbounded";
        fs::remove_all(folder);
        fs::copy(FACEMOSAIC_EFFECTS, folder, fs::copy_options::recursive);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.path().extension() != ".conf") continue;
            std::stringstream text;
            text << std::ifstream(entry.path()).rdbuf();
            std::ofstream(entry.path(), std::ios::trunc)
                << std::regex_replace(text.str(), std::regex("\"BOUNDED_MARGIN\": *-?[0-9]+,"), "");
        }
        return folder.u16string();
    }();
    return root;
}

enum class Rendering { Bounded, Whole };

struct Planes {
    int32_t width, height;
    std::vector<uint8_t> y, u, v;
    Planes(int32_t w, int32_t h)
        : width(w), height(h), y(size_t(w) * size_t(h)), u(size_t((w + 1) / 2) * size_t((h + 1) / 2)), v(u.size()) {
        for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t((i * 7) ^ (i >> 9));
        for (size_t i = 0; i < u.size(); ++i) u[i] = uint8_t(96 + i % 64), v[i] = uint8_t(110 + (i >> 7) % 40);
    }
    int32_t Cw() const { return (width + 1) / 2; }
    I420View View() const { return {y.data(), width, u.data(), Cw(), v.data(), Cw(), width, height}; }
    I420MutableView MutableView() { return {y.data(), width, u.data(), Cw(), v.data(), Cw(), width, height}; }
};

// Four faces spread over the frame, a tenth of its height each.
std::vector<FaceRect> FourFaces(int32_t width, int32_t height) {
    const float size = float(height) * 0.2f;
    std::vector<FaceRect> faces;
    for (const float fx : {0.2f, 0.45f, 0.7f})
        faces.push_back({fx * float(width), 0.3f * float(height), size, size * 1.2f});
    faces.push_back({0.4f * float(width), 0.65f * float(height), size, size * 1.2f});
    return faces;
}

// The shipped mosaic from the effects under root, as one frame's context.
struct MosaicContext {
    explicit MosaicContext(const std::u16string& effectsRoot)
        : effects(LoadEffectCatalogue(effectsRoot)), root(effectsRoot) {
        for (size_t i = 0; i < effects.size(); ++i)
            if (effects[i].key == u"mosaic") index = int32_t(i);
    }
    FaceMosaicContext Frame() const { return {&effects, index, &params, &root, &brush}; }

    const EffectCatalogue effects;
    const std::u16string& root;
    const ParamMap params{{"Strength", 60}, {"Opacity", 100}, {"Feather", 50}, {"Reverse", 0}, {"Variant", 0}};
    const std::u16string brush;
    int32_t index = -1;
};

std::atomic<int> compileLines{0};
std::atomic<int> brushLoads{0};
void CountCompiles(void*, const char* line, size_t) {
    if (std::strstr(line, "compiled")) ++compileLines;
    if (std::strstr(line, "brush texture loaded")) ++brushLoads;
}

// One face reaching past every edge.
std::vector<FaceRect> WholeFrameFace(int32_t width, int32_t height) {
    return {{-0.1f * float(width), -0.1f * float(height), 1.2f * float(width), 1.2f * float(height)}};
}

void BM_Effect(benchmark::State& state, const char* key, int32_t width, int32_t height, Rendering rendering,
               std::vector<FaceRect> (*facesFor)(int32_t, int32_t)) {
    LogSetCallback(&CountCompiles, nullptr);
    VideoAIFaceMosaic effect;
    const std::u16string& root = rendering == Rendering::Bounded ? kEffectsRoot : UnboundedRoot();
    if (effect.Initialize(0, root.c_str()) != 0) return state.SkipWithError("no Vulkan device");
    const int32_t index = ShippedEffectIndex(effect, key);
    if (index < 0 || effect.SelectEffectByIndex(index) != 0) return state.SkipWithError("effect not shipped");

    const Planes src(width, height);
    Planes dst(width, height);
    const std::vector<FaceRect> faces = facesFor(width, height);
    const VideoFrameDesc frame{src.View(), dst.MutableView()};
    for (int warm = 0; warm < 3; ++warm) effect.Process(&frame, faces.data(), int32_t(faces.size()));
    const int compilesBefore = compileLines, loadsBefore = brushLoads;
    const uint64_t objectsBefore = d3d11_test::VulkanObjectsCreated();
    uint64_t allocations = 0, driverAllocations = 0;
    for (auto _ : state) {
        const uint64_t before = ThreadAllocationCount(), allBefore = AllocationCount();
        effect.Process(&frame, faces.data(), int32_t(faces.size()));
        allocations += ThreadAllocationCount() - before;
        driverAllocations += AllocationCount() - allBefore - (ThreadAllocationCount() - before);
    }
    state.counters["allocs_per_frame"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    // The CPU driver compiles shader variants on its own threads.
    state.counters["driver_thread_allocs_per_frame"] =
        benchmark::Counter(double(driverAllocations), benchmark::Counter::kAvgIterations);
    state.counters["compiles_after_first"] = compileLines - compilesBefore;
    state.counters["brush_loads_after_first"] = brushLoads - loadsBefore;
    state.counters["vk_objects_after_first"] = double(d3d11_test::VulkanObjectsCreated() - objectsBefore);
    state.SetItemsProcessed(state.iterations());
    LogSetCallback(nullptr, nullptr);
    if (allocations != 0) {
        const std::string message = "frames after the first allocated " +
                                    std::to_string(double(allocations) / double(state.iterations())) + " times each";
        state.SkipWithError(message.c_str());
    }
}

// The mask and effect passes of the mosaic and the wait for them, without the
// transfer of the frame in and out, over the whole frame.
void RunPassesOnly(const BackendProbe& probe, const FaceMosaicContext& frameContext, ID3D11PixelShader* shader,
                   const FaceMosaicFrame& frame) {
    BackendProbe::Stages stages(probe, frameContext);
    stages.Plan(frame);
    stages.DrawMask(frame.src.width, frame.src.height);
    stages.DrawEffect(shader, frame.src.width, frame.src.height);
    probe.Core().Context()->Flush();
}

void BM_MosaicPassesAlone(benchmark::State& state) {
    LogSetCallback([](void*, const char*, size_t) {}, nullptr);
    const int32_t width = 1920, height = 1080;
    CD3D11FaceMosaicBackend backend;
    if (!backend.Initialize()) return state.SkipWithError("no Vulkan device");
    const BackendProbe probe(backend);
    // The effect without its bounds: every pass covers the whole frame.
    const MosaicContext mosaic(UnboundedRoot());
    const FaceMosaicContext frameContext = mosaic.Frame();
    const std::vector<FaceRect> faces = FourFaces(width, height);
    const FaceMosaicFrame frame{I420View{nullptr, 0, nullptr, 0, nullptr, 0, width, height}, I420MutableView{},
                                faces.data(), int32_t(faces.size())};
    ID3D11PixelShader* shader = nullptr;
    {
        BackendProbe::Stages stages(probe, frameContext);
        shader = stages.EffectShader("mosaic");
        if (!shader || !stages.Prepare(width, height)) return state.SkipWithError("mosaic unavailable");
    }
    for (auto _ : state) RunPassesOnly(probe, frameContext, shader, frame);
    state.SetItemsProcessed(state.iterations());
    LogSetCallback(nullptr, nullptr);
}

// Where a 1080p mosaic frame with four faces spends its time, phase by phase:
// each phase is submitted and waited for before the next starts, so the
// driver's work lands in the phase that recorded it.
template <typename Time>
void RunPhases(const BackendProbe& probe, const FaceMosaicContext& frameContext, ID3D11PixelShader* shader,
               const FaceMosaicFrame& f, Time&& time) {
    BackendProbe::Stages stages(probe, frameContext);
    ID3D11DeviceContext* context = probe.Core().Context();
    stages.Plan(f);
    time(0, [&] {
        stages.Upload(f);
        context->Flush();
    });
    time(1, [&] {
        stages.DrawMask(f.src.width, f.src.height);
        context->Flush();
    });
    time(2, [&] {
        stages.DrawEffect(shader, f.src.width, f.src.height);
        context->Flush();
    });
    time(3, [&] { stages.Readback(f); });
}

void BM_MosaicPhases(benchmark::State& state, Rendering rendering, int32_t width, int32_t height) {
    LogSetCallback([](void*, const char*, size_t) {}, nullptr);
    CD3D11FaceMosaicBackend backend;
    if (!backend.Initialize()) return state.SkipWithError("no Vulkan device");
    const BackendProbe probe(backend);
    const MosaicContext mosaic(rendering == Rendering::Bounded ? kEffectsRoot : UnboundedRoot());
    const FaceMosaicContext frameContext = mosaic.Frame();
    const Planes src(width, height);
    Planes dst(width, height);
    const std::vector<FaceRect> faces = FourFaces(width, height);
    const FaceMosaicFrame frame{src.View(), dst.MutableView(), faces.data(), int32_t(faces.size())};
    ID3D11PixelShader* shader = nullptr;
    {
        BackendProbe::Stages stages(probe, frameContext);
        shader = stages.EffectShader("mosaic");
        if (!shader || !stages.Prepare(width, height)) return state.SkipWithError("mosaic unavailable");
    }
    double seconds[4] = {};
    const auto time = [&](int phase, auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds[phase] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const auto ignore = [](int, auto&& work) { work(); };
    RunPhases(probe, frameContext, shader, frame, ignore);
    for (auto _ : state) RunPhases(probe, frameContext, shader, frame, time);
    const char* const names[] = {"upload_ms", "mask_ms", "effect_ms", "copy_back_ms"};
    for (int phase = 0; phase < 4; ++phase)
        state.counters[names[phase]] = benchmark::Counter(seconds[phase] * 1000.0, benchmark::Counter::kAvgIterations);
    LogSetCallback(nullptr, nullptr);
}

BENCHMARK_CAPTURE(BM_MosaicPhases, bounded_1080p, Rendering::Bounded, 1920, 1080)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MosaicPhases, bounded_720p, Rendering::Bounded, 1280, 720)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MosaicPhases, whole_1080p, Rendering::Whole, 1920, 1080)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void UpdateTable(const BackendProbe& probe, const FaceMosaicContext& frameContext, const std::vector<FaceRect>& faces,
                 int32_t width, int32_t height) {
    BackendProbe::Stages(probe, frameContext).UpdateCenterTable(width, height, faces.data(), int32_t(faces.size()));
    probe.Core().Context()->Flush();  // as the frame's read-back would
}

// The centre table and dab grid of a shipped brush effect: a still scene
// finds its layout key unchanged; a moving face rebuilds and uploads both
// every frame.
void BM_CenterTable(benchmark::State& state, const char* key, bool moving) {
    LogSetCallback([](void*, const char*, size_t) {}, nullptr);
    const int32_t width = 1920, height = 1080;
    CD3D11FaceMosaicBackend backend;
    if (!backend.Initialize()) return state.SkipWithError("no Vulkan device");
    const BackendProbe probe(backend);
    const EffectCatalogue effects = LoadEffectCatalogue(kEffectsRoot);
    int32_t index = -1;
    for (size_t i = 0; i < effects.size(); ++i)
        if (effects[i].key == platform::Utf8ToUtf16(key)) index = int32_t(i);
    if (index < 0) return state.SkipWithError("effect not shipped");
    const ParamMap params{{"Strength", 65}, {"Reverse", 0}, {"Variant", 0}};
    const std::u16string brush;
    const FaceMosaicContext frameContext{&effects, index, &params, &kEffectsRoot, &brush};
    std::vector<FaceRect> faces = FourFaces(width, height);
    UpdateTable(probe, frameContext, faces, width, height);
    uint64_t allocations = 0;
    for (auto _ : state) {
        if (moving) faces[0].x = faces[0].x == 384.0f ? 392.0f : 384.0f;  // two layouts in turn
        const uint64_t before = ThreadAllocationCount();
        UpdateTable(probe, frameContext, faces, width, height);
        allocations += ThreadAllocationCount() - before;
    }
    state.counters["allocs_per_frame"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    LogSetCallback(nullptr, nullptr);
    if (allocations != 0) state.SkipWithError("the table allocated after the first frame");
}

BENCHMARK_CAPTURE(BM_CenterTable, oilpaint_still, "oilpaint", false);
BENCHMARK_CAPTURE(BM_CenterTable, oilpaint_moving, "oilpaint", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CenterTable, crayon_moving, "crayon", true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MosaicPassesAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
// Every shipped effect at both sizes, bounded and whole, side by side.
const bool kEffectsRegistered = [] {
    struct Size {
        const char* name;
        int32_t width, height;
    };
    for (const char* key : {"mosaic", "blur", "hexagon", "crystal", "dots", "oilpaint", "crayon", "facecells", "fill"})
        for (const Size size : {Size{"1080p", 1920, 1080}, Size{"720p", 1280, 720}})
            for (const Rendering rendering : {Rendering::Bounded, Rendering::Whole}) {
                const std::string name = std::string("BM_Effect/") + key + "_" + size.name +
                                         (rendering == Rendering::Bounded ? "_bounded" : "_whole");
                benchmark::RegisterBenchmark(name.c_str(), BM_Effect, key, size.width, size.height, rendering,
                                             FourFaces)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
    return true;
}();
// Faces as footage has them: `count` faces from 30 to 400 px high spread over
// a 1080p frame, a few overlapping, the same on every run.
template <int count>
std::vector<FaceRect> FootageFaces(int32_t width, int32_t height) {
    std::vector<FaceRect> faces;
    for (int i = 0; i < count; ++i) {
        const float h = 30.0f + 370.0f * float((i * 7) % count) / float(std::max(1, count - 1));
        const float x = float((i * 397) % 1000) / 1000.0f * (float(width) - h);
        const float y = float((i * 613) % 1000) / 1000.0f * (float(height) - h);
        faces.push_back({x, y, h / 1.2f, h});
    }
    return faces;
}

// The effects whose cost may grow with the faces, against the mosaic, with
// 4 and 16 faces of footage.
const bool kFootageRegistered = [] {
    for (const char* key : {"mosaic", "facecells", "fill"})
        for (const auto& [name, faces] : {std::pair{"4", &FootageFaces<4>}, std::pair{"16", &FootageFaces<16>}}) {
            const std::string bench = std::string("BM_Effect/") + key + "_1080p_" + name + "_footage_faces";
            benchmark::RegisterBenchmark(bench.c_str(), BM_Effect, key, 1920, 1080, Rendering::Bounded, faces)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    return true;
}();

// The mask pass alone, submitted and waited for, over the 16 faces of the
// footage benchmarks (bounded, as shipped): as the mosaic draws it, and
// with the face index that the effects reading per-face means draw with it.
void BM_MaskPass(benchmark::State& state, bool withKey) {
    LogSetCallback([](void*, const char*, size_t) {}, nullptr);
    const int32_t width = 1920, height = 1080;
    CD3D11FaceMosaicBackend backend;
    if (!backend.Initialize()) return state.SkipWithError("no Vulkan device");
    const BackendProbe probe(backend);
    const MosaicContext mosaic(kEffectsRoot);
    const FaceMosaicContext frameContext = mosaic.Frame();
    const Planes src(width, height);
    const std::vector<FaceRect> faces = FootageFaces<16>(width, height);
    const FaceMosaicFrame frame{src.View(), I420MutableView{}, faces.data(), int32_t(faces.size())};
    BackendProbe::Stages stages(probe, frameContext);
    if (!stages.Prepare(width, height)) return state.SkipWithError("mask unavailable");
    stages.Plan(frame);
    if (withKey && !stages.PrepareFaceKey(frame)) return state.SkipWithError("face index unavailable");
    for (auto _ : state) {
        if (!stages.DrawMask(width, height)) {
            state.SkipWithError("the mask was not drawn");
            break;
        }
        probe.Core().Context()->Flush();
    }
    LogSetCallback(nullptr, nullptr);
}
BENCHMARK_CAPTURE(BM_MaskPass, mask_1080p_16_footage_faces, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MaskPass, mask_and_key_1080p_16_footage_faces, true)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU side of the per-face means, which the frame's thread pays before
// the passes: every face's cells (5 across, the default) or its mean, over
// the quads of the default "Feather", from a 1080p frame's planes.
void BM_FaceMeans(benchmark::State& state, bool cells) {
    const Planes src(1920, 1080);
    const std::vector<FaceRect> faces = FootageFaces<16>(1920, 1080);
    const float scale = MaskQuadScale(50);
    std::vector<float> out(4 * size_t(kMaxFaceMeanTexels));
    for (auto _ : state) {
        for (const FaceRect& face : faces) {
            if (cells)
                ComputeFaceCellMeans(src.View(), face, scale, FaceCellGridFor(face, scale, 5), out.data());
            else
                ComputeFaceMean(src.View(), face, scale, out.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK_CAPTURE(BM_FaceMeans, cells_1080p_16_footage_faces, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceMeans, mean_1080p_16_footage_faces, false)->Unit(benchmark::kMillisecond);

// A face over the whole frame: the bounded path must cost no more than the whole one.
BENCHMARK_CAPTURE(BM_Effect, mosaic_1080p_face_over_frame_bounded, "mosaic", 1920, 1080, Rendering::Bounded,
                  WholeFrameFace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Effect, mosaic_1080p_face_over_frame_whole, "mosaic", 1920, 1080, Rendering::Whole,
                  WholeFrameFace)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace facemosaic::bench
