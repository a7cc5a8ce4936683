// How late each frame leaves the two elements in a live stream: a clip
// decoded and paced at its own frame rate (as a camera gives frames), then
// facemosaicdetect and facemosaic. A pad probe stamps each buffer as it
// leaves facemosaic; its delay is that moment against the moment the frame
// was due (its running time on the pipeline's clock), so waiting for an
// earlier frame counts as well as the work on this one.
//   facemosaic_gst_latency CLIP LOOKAHEAD [PROPERTY=VALUE...]
// (further properties of facemosaicdetect)
// Prints how late the first frame was and when frames were on time again,
// then the median, 95th percentile and worst delay from then on, in ms and
// in frame times.
#include <gst/gst.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Stamps {
    GstElement* pipeline = nullptr;
    GstSegment segment{};
    bool haveSegment = false;
    std::vector<double> delays;  // ms
    double frameMs = 0;
};

GstPadProbeReturn Leaving(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto& s = *static_cast<Stamps*>(data);
    if (!s.haveSegment) {
        if (GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            gst_segment_copy_into(segment, &s.segment);
            s.haveSegment = true;
            gst_event_unref(event);
        }
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstClock* clock = gst_element_get_clock(s.pipeline);
    if (clock == nullptr || !s.haveSegment || !GST_BUFFER_PTS_IS_VALID(buffer)) {
        if (clock) gst_object_unref(clock);
        return GST_PAD_PROBE_OK;
    }
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime running = gst_segment_to_running_time(&s.segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    const GstClockTime due = gst_element_get_base_time(s.pipeline) + running;
    s.delays.push_back((double(now) - double(due)) / 1e6);
    if (s.frameMs == 0 && GST_BUFFER_DURATION_IS_VALID(buffer)) s.frameMs = double(GST_BUFFER_DURATION(buffer)) / 1e6;
    return GST_PAD_PROBE_OK;
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: facemosaic_gst_latency CLIP LOOKAHEAD [PROPERTY=VALUE...]\n");
        return 2;
    }
    std::string detect = std::string("facemosaicdetect lookahead=") + argv[2];
    for (int i = 3; i < argc; ++i) detect += std::string(" ") + argv[i];
    const std::string description =
        "filesrc name=file ! qtdemux ! avdec_h264 ! videoconvert ! identity sync=true ! " + detect +
        " ! facemosaic name=hide ! fakesink sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (pipeline == nullptr) {
        std::fprintf(stderr, "pipeline: %s\n", error ? error->message : "?");
        return 1;
    }
    GstElement* file = gst_bin_get_by_name(GST_BIN(pipeline), "file");
    g_object_set(file, "location", argv[1], nullptr);
    gst_object_unref(file);
    Stamps stamps;
    stamps.pipeline = pipeline;
    stamps.delays.reserve(100000);
    GstElement* hide = gst_bin_get_by_name(GST_BIN(pipeline), "hide");
    GstPad* out = gst_element_get_static_pad(hide, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, Leaving, &stamps, nullptr);
    gst_object_unref(out);
    gst_object_unref(hide);

    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    int status = 0;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* failure = nullptr;
        gst_message_parse_error(message, &failure, nullptr);
        std::fprintf(stderr, "error: %s\n", failure->message);
        g_error_free(failure);
        status = 1;
    }
    gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (status != 0 || stamps.delays.empty()) return 1;

    // The start (loading the model, the first looks and draws) delays the
    // first frames, and those after them wait: it is given apart, and the
    // figures are those of the frames from the first one on time.
    const std::vector<double>& all = stamps.delays;
    const double frame = stamps.frameMs > 0 ? stamps.frameMs : 1000.0 / 30.0;
    const auto onTime = std::find_if(all.begin(), all.end(), [&](double ms) { return ms < frame; });
    if (onTime == all.end()) {
        std::printf("%zu frames: never on time; first %.1f ms, last %.1f ms late\n", all.size(), all.front(), all.back());
        return 0;
    }
    std::vector<double> d(onTime, all.end());
    std::sort(d.begin(), d.end());
    const double median = d[d.size() / 2], p95 = d[d.size() * 95 / 100], worst = d.back();
    std::printf("first frame %.1f ms late, on time from frame %td; then %zu frames: median %.1f ms (%.2f frames), "
                "95th percentile %.1f ms (%.2f), worst %.1f ms (%.2f)\n",
                all.front(), onTime - all.begin(), d.size(), median, median / frame, p95, p95 / frame, worst,
                worst / frame);
    return 0;
}
