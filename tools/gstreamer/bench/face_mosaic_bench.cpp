// The filter against the library's own per-frame time: a 1080p frame with
// four faces of a fifth of its height, through the element (in place, faces
// read from metas) and through the exported function called directly
// (from one frame into another, as a host without the element would).
#include <benchmark/benchmark.h>
#include <gst/check/gstharness.h>
#include <gst/video/gstvideometa.h>

#include <vector>

#include "effect_process.h"
#include "gst_face_mosaic.h"
#include "i420_planes.h"
#include "library_log.h"
#include "library_log_route.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr FaceRect kFaces[] = {{200, 200, 216, 216}, {700, 300, 216, 216}, {1200, 500, 216, 216}, {1500, 100, 216, 216}};

std::vector<uint8_t> Picture() {
    std::vector<uint8_t> bytes(fmhost::PackedI420Size(kWidth, kHeight));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 7 + i / 1920 * 13) & 0xFF);
    return bytes;
}

void Library(benchmark::State& state) {
    fmhost::QuietLibraryLog();
    const std::vector<uint8_t> src = Picture();
    std::vector<uint8_t> dst(src.size());
    fmhost::EffectProcess process(0, FACEMOSAIC_EFFECTS);
    process.Select(fmhost::FindEffect(process.Catalogue(), "mosaic")->index);
    for (auto _ : state) process.Process(std::span<const uint8_t>(src), std::span<uint8_t>(dst), kWidth, kHeight, kFaces);
}
BENCHMARK(Library)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void Element(benchmark::State& state) {
    fmgst::RouteLibraryLog();
    gst_element_register(nullptr, "facemosaic", GST_RANK_NONE, gst_face_mosaic_get_type());
    GstHarness* h = gst_harness_new("facemosaic");
    g_object_set(h->element, "effects", FACEMOSAIC_EFFECTS, nullptr);
    gst_harness_set_src_caps_str(h, "video/x-raw,format=I420,width=1920,height=1080,framerate=30/1");
    const std::vector<uint8_t> picture = Picture();
    GstBuffer* frame = gst_buffer_new_memdup(picture.data(), picture.size());
    for (const FaceRect& f : kFaces)
        gst_buffer_add_video_region_of_interest_meta(frame, "face", guint(f.x), guint(f.y), guint(f.width),
                                                     guint(f.height));
    for (auto _ : state) {
        // A fresh buffer per frame, as a decoder would hand one on; its
        // making is not timed.
        state.PauseTiming();
        GstBuffer* in = gst_buffer_copy_deep(frame);
        state.ResumeTiming();
        gst_harness_push(h, in);
        gst_buffer_unref(gst_harness_pull(h));
    }
    gst_buffer_unref(frame);
    gst_harness_teardown(h);
}
BENCHMARK(Element)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
