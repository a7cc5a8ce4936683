/*
 * Finds and tracks faces and names them on each frame, running on its own pads rather than as a
 * filter. Chain gets each frame's faces from a detection schedule, feeds them to the tracker,
 * looks back through held frames for newly started faces, and holds the buffer; Release lets held
 * buffers go once the tracker has settled them or more than the look-ahead are waiting, attaching
 * face metas. Released items go into an Outbox, from which the source pad's task pushes them, so
 * detection of the next frame overlaps downstream work. Properties are copied into `wanted` under
 * the lock and applied by Refresh at the next buffer or caps, and the latency query adds the
 * frames held.
 */
#include "gst_face_mosaic_detect.h"

#include <gst/video/video.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "face_metas.h"
#include "faces/detection_schedule.h"
#include "faces/face_detector.h"
#include "host_error.h"
#include "plugin_data.h"
#include "split_chroma.h"

GST_DEBUG_CATEGORY_STATIC(face_detect_debug);
#define GST_CAT_DEFAULT face_detect_debug

namespace {

// A whole look at a 720p frame takes about two frame times on two cores; the
// frames after it go on meanwhile, and its new faces are looked for three
// frames on.
constexpr int kDefaultWholeLag = 3;

// A snapshot of the properties, copied from `wanted` so the streaming thread works from one
// consistent set.
struct DetectSettings {
    int lookahead = -1;  // frames held; -1: as many as the tracker can use
    int detectEvery = fmhost::kDefaultDetectEvery;
    int fullEvery = fmhost::kDefaultFullEvery;
    int wholeLag = kDefaultWholeLag;
    int minFace = 0;
    double threshold = fmhost::DetectorOptions{}.threshold;
    double grow = fmhost::DetectorOptions{}.grow;
    std::string model;

    // Exactly the fields LoadDetector passes to the detectors; any difference makes Refresh reload
    // them. Stepping and look-ahead are not compared.
    bool SameDetector(const DetectSettings& o) const {
        return minFace == o.minFace && model == o.model && threshold == o.threshold && grow == o.grow;
    }
};

// Frames whose faces are named, and the events between them, on their way
// downstream: a thread of the element's own sends them on, so that finding
// the faces of the next frame overlaps whatever the elements downstream do
// with this one. Holds at most `kRoom` buffers; the streaming thread waits
// for room.
struct Outbox {
    // Counts buffers only; events never wait for room.
    static constexpr int kRoom = 2;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<GstMiniObject*> items;
    // Buffers among `items`; the events in it are not counted.
    int buffers = 0;
    // So Send refuses items until SrcActivateMode activates the pad.
    bool flushing = true;                  // until the source pad is active
    // Stays set, and makes Send refuse further items, until activation or a flush resets it.
    GstFlowReturn flow = GST_FLOW_OK;      // what downstream last said, once it is not OK

    // Notifies so that a Send waiting for room wakes; `flushing` and `flow` are left as they are.
    void Drop() {
        const std::lock_guard guard(lock);
        for (GstMiniObject* item : items) gst_mini_object_unref(item);
        items.clear();
        buffers = 0;
        changed.notify_all();
    }
};

// What the element keeps beside its GObject part.
struct DetectState {
    std::mutex lock;  // guards `wanted`, `changed`, `latencyFrames` and `frameRate`
    DetectSettings wanted;
    // Starts true so the first buffer or caps event builds the tracker.
    bool changed = true;
    // Read by SrcQuery on whichever thread asks about latency, hence behind the lock.
    int latencyFrames = 0;
    double frameRate = 0;

    // The streaming thread's own.
    DetectSettings settings;
    std::unique_ptr<fmhost::FaceDetector> detector;
    // Loaded from the same options as `detector`, so a background whole look does not share the
    // detector used by each frame's look.
    std::unique_ptr<fmhost::FaceDetector> wholeDetector;  // the whole looks' own, on the schedule's thread
    std::optional<fmhost::DetectionSchedule> schedule;
    std::optional<fmhost::FaceTracker> tracker;
    GstVideoInfo info{};
    bool negotiated = false;
    // Index of the next frame given to the tracker; Restart sets it back to 0.
    int64_t frame = 0;                 // frames given to the tracker
    std::deque<GstMiniObject*> held;   // buffers waiting for their faces and the events between them
    // Buffers among `held`, compared with the look-ahead by Release; events in `held` are not
    // counted.
    int heldBuffers = 0;
    std::vector<fmhost::Detection> found;
    fmgst::SplitChroma nv12;  // NV12's chroma as the detector reads it
    Outbox out;
    std::vector<FaceRect> expected;
    std::vector<fmgst::NamedFace> faces;
    // Faces first seen in the newest frame, looked for in the frames held before it.
    std::vector<fmhost::TrackStart> starts;
};

}  // namespace

struct GstFaceMosaicDetect {
    GstElement parent;
    GstPad* sink;
    GstPad* src;
    DetectState* state;
};

struct GstFaceMosaicDetectClass {
    GstElementClass parent_class;
};

G_DEFINE_TYPE(GstFaceMosaicDetect, gst_face_mosaic_detect, GST_TYPE_ELEMENT)

namespace {

enum Property {
    PROP_0,
    PROP_LOOKAHEAD,
    PROP_DETECT_EVERY,
    PROP_FULL_EVERY,
    PROP_WHOLE_LAG,
    PROP_MIN_FACE,
    PROP_THRESHOLD,
    PROP_GROW,
    PROP_MODEL
};

GstFaceMosaicDetect* Self(gpointer object) { return reinterpret_cast<GstFaceMosaicDetect*>(object); }

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstFaceMosaicDetect* self = Self(object);
    DetectState& s = *self->state;
    {
        const std::lock_guard guard(s.lock);
        DetectSettings& w = s.wanted;
        if (id == PROP_LOOKAHEAD) {
            w.lookahead = g_value_get_int(value);
        } else if (id == PROP_DETECT_EVERY) {
            w.detectEvery = g_value_get_int(value);
        } else if (id == PROP_FULL_EVERY) {
            w.fullEvery = g_value_get_int(value);
        } else if (id == PROP_WHOLE_LAG) {
            w.wholeLag = g_value_get_int(value);
        } else if (id == PROP_MIN_FACE) {
            w.minFace = g_value_get_int(value);
        } else if (id == PROP_THRESHOLD) {
            w.threshold = g_value_get_double(value);
        } else if (id == PROP_GROW) {
            w.grow = g_value_get_double(value);
        } else if (id == PROP_MODEL) {
            const char* text = g_value_get_string(value);
            w.model = text ? text : "";
        } else {
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            return;
        }
        s.changed = true;
    }
    // Posted after the lock is released, since whoever handles the message may query the latency
    // and SrcQuery takes the same lock.
    if (id == PROP_LOOKAHEAD) gst_element_post_message(GST_ELEMENT(self), gst_message_new_latency(GST_OBJECT(self)));
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    DetectState& s = *Self(object)->state;
    const std::lock_guard guard(s.lock);
    const DetectSettings& w = s.wanted;
    if (id == PROP_LOOKAHEAD) {
        g_value_set_int(value, w.lookahead);
    } else if (id == PROP_DETECT_EVERY) {
        g_value_set_int(value, w.detectEvery);
    } else if (id == PROP_FULL_EVERY) {
        g_value_set_int(value, w.fullEvery);
    } else if (id == PROP_WHOLE_LAG) {
        g_value_set_int(value, w.wholeLag);
    } else if (id == PROP_MIN_FACE) {
        g_value_set_int(value, w.minFace);
    } else if (id == PROP_THRESHOLD) {
        g_value_set_double(value, w.threshold);
    } else if (id == PROP_GROW) {
        g_value_set_double(value, w.grow);
    } else if (id == PROP_MODEL) {
        g_value_set_string(value, w.model.c_str());
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void DropHeld(DetectState& s) {
    // Only the held items go; the tracker is left to the caller.
    for (GstMiniObject* held : s.held) gst_mini_object_unref(held);
    s.held.clear();
    s.heldBuffers = 0;
}

void Finalize(GObject* object) {
    // Both queues are emptied so that each buffer and event still referenced is unreffed before
    // the state is deleted.
    DropHeld(*Self(object)->state);
    Self(object)->state->out.Drop();
    delete Self(object)->state;
    G_OBJECT_CLASS(gst_face_mosaic_detect_parent_class)->finalize(object);
}

// Needs both detectors loaded; the schedule keeps using *s.detector, and a positive whole-lag
// hands it the second detector for the background looks.
void StartSchedule(DetectState& s) {
    s.schedule.emplace(*s.detector, s.settings.detectEvery, s.settings.fullEvery);
    if (s.settings.wholeLag > 0) s.schedule->LookWholeInBackground(*s.wholeDetector, s.settings.wholeLag);
}

// A fresh tracker for the stream as the caps describe it.
void Restart(DetectState& s) {
    // 0 when the caps are unknown or give no positive frame rate.
    const double fps = s.negotiated && GST_VIDEO_INFO_FPS_N(&s.info) > 0
                           ? double(GST_VIDEO_INFO_FPS_N(&s.info)) / double(GST_VIDEO_INFO_FPS_D(&s.info))
                           : 0.0;
    // A whole look is in `whole-lag` frames after the frame it looked at.
    const fmhost::TrackerOptions tracking =
        fmhost::TrackingForSchedule(fps, s.settings.detectEvery, s.settings.fullEvery + s.settings.wholeLag);
    // Without a detector the schedule is built later by LoadDetector.
    if (s.detector) StartSchedule(s);
    s.tracker.emplace(tracking);
    s.frame = 0;
    // -1 takes the number the fresh tracker can use.
    const int frames = s.settings.lookahead >= 0 ? s.settings.lookahead : s.tracker->Lookahead();
    const std::lock_guard guard(s.lock);
    s.latencyFrames = frames;
    // Published under the lock for SrcQuery.
    s.frameRate = fps;
}

// Needs a tracker whenever the lookahead setting is -1.
int Lookahead(const DetectState& s) {
    return s.settings.lookahead >= 0 ? s.settings.lookahead : s.tracker->Lookahead();
}

// Faces cut to the frame; a box wholly outside it names nothing.
void CutToFrame(std::span<const fmhost::TrackedFace> tracked, float width, float height,
                std::vector<fmgst::NamedFace>& out) {
    // Example: a box at x -10 with width 50 in a 1280-wide frame is cut to x 0, width 40; a box
    // ending at or before 0 is dropped.
    out.clear();
    for (const fmhost::TrackedFace& face : tracked) {
        const FaceRect& b = face.box;
        const float x0 = std::max(0.0f, b.x), y0 = std::max(0.0f, b.y);
        const float x1 = std::min(width, b.x + b.width), y1 = std::min(height, b.y + b.height);
        // The track's score becomes the meta's confidence.
        if (x1 > x0 && y1 > y0) out.push_back({{x0, y0, x1 - x0, y1 - y0}, face.score, face.track});
    }
}

// Hands `item` to the thread that sends it on, once there is room; what
// downstream said when it refused an earlier one, or flushing.
GstFlowReturn Send(GstFaceMosaicDetect* self, GstMiniObject* item) {
    Outbox& o = self->state->out;
    std::unique_lock guard(o.lock);
    const bool buffer = GST_IS_BUFFER(item);
    o.changed.wait(guard, [&] { return o.flushing || o.flow != GST_FLOW_OK || !buffer || o.buffers < Outbox::kRoom; });
    // Checked after waking, since a flush or a downstream refusal can end the wait before there is
    // room.
    if (o.flushing || o.flow != GST_FLOW_OK) {
        gst_mini_object_unref(item);
        return o.flushing ? GST_FLOW_FLUSHING : o.flow;
    }
    o.items.push_back(item);
    // The bool adds 1 for a buffer and 0 for an event.
    o.buffers += buffer;
    o.changed.notify_all();
    return GST_FLOW_OK;
}

// The source pad's task: sends on what the streaming thread handed over.
void SendLoop(gpointer data) {
    GstFaceMosaicDetect* self = Self(data);
    Outbox& o = self->state->out;
    GstMiniObject* item = nullptr;
    {
        std::unique_lock guard(o.lock);
        o.changed.wait(guard, [&] { return o.flushing || !o.items.empty(); });
        // Pausing from within the task lets FLUSH_START or deactivation end it.
        if (o.flushing) {
            guard.unlock();
            gst_pad_pause_task(self->src);
            return;
        }
        item = o.items.front();
        o.items.pop_front();
        o.buffers -= GST_IS_BUFFER(item);
        // Wakes a Send waiting for room.
        o.changed.notify_all();
    }
    if (!GST_IS_BUFFER(item)) {
        // The event is handed over with its reference; its result is not checked.
        gst_pad_push_event(self->src, GST_EVENT_CAST(item));
        return;
    }
    const GstFlowReturn result = gst_pad_push(self->src, GST_BUFFER_CAST(item));
    if (result == GST_FLOW_OK) return;
    {
        const std::lock_guard guard(o.lock);
        // Stored so that Send refuses the next items and hands this value back upstream through
        // Chain.
        o.flow = result;
        o.changed.notify_all();
    }
    // As a queue does: a fatal refusal stops the stream with an error and
    // an end for the elements downstream.
    if (result == GST_FLOW_NOT_LINKED || result < GST_FLOW_EOS) {
        GST_ELEMENT_FLOW_ERROR(self, result);
        gst_pad_push_event(self->src, gst_event_new_eos());
    }
    gst_pad_pause_task(self->src);
}

gboolean SrcActivateMode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active) {
    // Only push mode is supported; the source pad is never pulled from.
    if (mode != GST_PAD_MODE_PUSH) return FALSE;
    Outbox& o = Self(parent)->state->out;
    {
        const std::lock_guard guard(o.lock);
        o.flushing = !active;
        // A new activation forgets any earlier downstream refusal.
        o.flow = GST_FLOW_OK;
        o.changed.notify_all();
    }
    if (active) return gst_pad_start_task(pad, SendLoop, parent, nullptr);
    // The task is stopped first, so nothing is being pushed while the rest of the outbox is
    // dropped.
    const gboolean stopped = gst_pad_stop_task(pad);
    o.Drop();
    return stopped;
}

// Sends on, in order, every held buffer whose faces are settled, and the
// oldest ones past the look-ahead with the faces known so far; all of them
// when the stream ends.
GstFlowReturn Release(GstFaceMosaicDetect* self, bool all) {
    DetectState& s = *self->state;
    // Finish lets the tracker settle the remaining frames with what it has before they are taken.
    if (all && s.tracker) s.tracker->Finish();
    while (!s.held.empty()) {
        GstMiniObject* next = s.held.front();
        // Events at the front go out at once, keeping their place between the buffers.
        if (GST_IS_EVENT(next)) {
            s.held.pop_front();
            if (const GstFlowReturn result = Send(self, next); result != GST_FLOW_OK) return result;
            continue;
        }
        // A tracker exists whenever a buffer is held: Chain holds buffers only after Detect used
        // it, and ChangeState drops held buffers together with the tracker.
        const bool settled = s.tracker->NextSettled();
        if (!all && !settled && s.heldBuffers <= Lookahead(s)) break;
        const std::span<const fmhost::TrackedFace> tracked = settled ? s.tracker->TakeNext() : s.tracker->TakeNextNow();
        s.held.pop_front();
        --s.heldBuffers;
        // Metas need a writable buffer; a shared buffer is copied here.
        GstBuffer* buffer = gst_buffer_make_writable(GST_BUFFER_CAST(next));
        // The current caps still match every held buffer, since a caps event releases them all
        // before it changes `info`.
        const int width = GST_VIDEO_INFO_WIDTH(&s.info), height = GST_VIDEO_INFO_HEIGHT(&s.info);
        CutToFrame(tracked, float(width), float(height), s.faces);
        fmgst::AttachFaceMetas(buffer, s.faces, width, height);
        // On a refusal the rest stay held; Send has already unreffed this buffer.
        if (const GstFlowReturn result = Send(self, GST_MINI_OBJECT_CAST(buffer)); result != GST_FLOW_OK) return result;
    }
    return GST_FLOW_OK;
}

// Takes the properties as they stand; a new detector or stepping sends the
// frames held on first.
GstFlowReturn Refresh(GstFaceMosaicDetect* self) {
    DetectState& s = *self->state;
    DetectSettings wanted;
    {
        const std::lock_guard guard(s.lock);
        // The flag is cleared with the copy taken, so a property set meanwhile is seen at the next
        // call.
        if (!s.changed) return GST_FLOW_OK;
        s.changed = false;
        wanted = s.wanted;
    }
    // A fresh tracker is needed when there is none yet, when the stepping or whole-lag changed, or
    // when the detector must be reloaded.
    const bool restart = !s.tracker || wanted.detectEvery != s.settings.detectEvery ||
                         wanted.fullEvery != s.settings.fullEvery || wanted.wholeLag != s.settings.wholeLag ||
                         !wanted.SameDetector(s.settings);
    GstFlowReturn result = GST_FLOW_OK;
    // Held frames go out with the old tracker before it is replaced.
    if (restart && s.tracker) result = Release(self, true);
    // The schedule goes first, as it uses both detectors; LoadDetector reloads them at the next
    // buffer.
    if (!wanted.SameDetector(s.settings)) s.schedule.reset(), s.wholeDetector.reset(), s.detector.reset();
    s.settings = wanted;
    if (restart) {
        Restart(s);
    } else {
        const std::lock_guard guard(s.lock);
        // A change of look-ahead alone keeps the tracker and the frames held and only updates the
        // latency.
        s.latencyFrames = Lookahead(s);
    }
    return result;
}

bool LoadDetector(GstFaceMosaicDetect* self) {
    DetectState& s = *self->state;
    // Loaded once; the detectors stay loaded across Restart and state changes until Refresh resets
    // them.
    if (s.detector) return true;
    fmhost::DetectorOptions options;
    // An empty model property means the path DefaultModelPath gives.
    options.modelPath = s.settings.model.empty() ? fmgst::DefaultModelPath() : s.settings.model;
    options.minFace = s.settings.minFace;
    options.threshold = float(s.settings.threshold);
    options.grow = float(s.settings.grow);
    try {
        s.detector = fmhost::LoadFaceDetector(options);
        s.wholeDetector = fmhost::LoadFaceDetector(options);
        // The schedule is built here when Restart ran before the detectors existed.
        StartSchedule(s);
        return true;
    } catch (const std::exception& e) {
        // Any exception while loading is posted as a missing resource, and the buffer is dropped
        // by Chain.
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("%s", e.what()), ("set the model property to the model's path"));
        return false;
    }
}

// A buffer's picture as the detector reads it, for as long as this lives.
class MappedPicture {
public:
    // frame_ is declared before mapped_, so it is zeroed before the map call in mapped_'s
    // initialiser writes to it.
    MappedPicture(DetectState& s, GstBuffer* buffer) : mapped_(gst_video_frame_map(&frame_, &s.info, buffer, GST_MAP_READ)) {
        if (!mapped_) return;
        const auto data = [&](int p) { return static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame_, p)); };
        const auto stride = [&](int p) { return int32_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame_, p)); };
        if (GST_VIDEO_FRAME_FORMAT(&frame_) == GST_VIDEO_FORMAT_NV12) {
            // The detector reads colour as I420: only the split chroma is ours, the luma is read where it lies.
            view_ = s.nv12.Split(data(0), stride(0), data(1), stride(1), GST_VIDEO_FRAME_WIDTH(&frame_),
                                 GST_VIDEO_FRAME_HEIGHT(&frame_));
        } else {
            view_.width = GST_VIDEO_FRAME_WIDTH(&frame_);
            view_.height = GST_VIDEO_FRAME_HEIGHT(&frame_);
            view_.y = data(0), view_.yStride = stride(0);
            view_.u = data(1), view_.uStride = stride(1);
            view_.v = data(2), view_.vStride = stride(2);
        }
    }
    ~MappedPicture() {
        // A failed map is not unmapped.
        if (mapped_) gst_video_frame_unmap(&frame_);
    }
    MappedPicture(const MappedPicture&) = delete;
    MappedPicture& operator=(const MappedPicture&) = delete;

    bool Mapped() const { return mapped_; }
    const facemosaic::I420View& View() const { return view_; }

private:
    GstVideoFrame frame_{};
    bool mapped_;
    facemosaic::I420View view_{};
};

// Predicts where the tracker expects its faces in this frame and lets the schedule look at the
// frame around them, or at the whole frame when its turn comes; the detections are copied into
// `found`, which Chain hands to the tracker. Any failure posts an element error and returns false.
bool Detect(GstFaceMosaicDetect* self, GstBuffer* buffer) {
    DetectState& s = *self->state;
    s.found.clear();
    const MappedPicture picture(s, buffer);
    if (!picture.Mapped()) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("could not read a frame"), (nullptr));
        return false;
    }
    try {
        s.tracker->Predict(s.frame, s.expected);
        const std::span<const fmhost::Detection> seen = s.schedule->Look(s.frame, picture.View(), s.expected);
        s.found.assign(seen.begin(), seen.end());
        return true;
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("finding faces failed: %s", e.what()), (nullptr));
        return false;
    }
}

// Faces first seen in the newest frame are looked for around where they
// start in the frames still held before it, newest first, back to the start
// of the scene, as far as the tracker waits for them, and while they are found.
bool SearchBack(GstFaceMosaicDetect* self) {
    DetectState& s = *self->state;
    // Fills `starts` with the faces that began in the frame just added.
    s.tracker->Started(s.starts);
    // Chain has already advanced `frame`, so the newest frame is frame - 1; its buffer is held
    // only after this search, so the last buffer in `held` is frame newest - 1.
    const int64_t newest = s.frame - 1;
    const int64_t lowest = s.schedule->EarliestBack(newest, s.tracker->SearchBack());
    auto held = s.held.rbegin();
    for (int64_t f = newest - 1; f >= lowest && !s.starts.empty(); --f) {
        // Events in `held` are skipped, so each step back reaches the next older buffer.
        held = std::find_if(held, s.held.rend(), [](GstMiniObject* o) { return GST_IS_BUFFER(o); });
        // Fewer held buffers than frames to search, as with a small look-ahead, end the search.
        if (held == s.held.rend()) break;
        const MappedPicture picture(s, GST_BUFFER_CAST(*held++));
        // A frame that cannot be mapped ends the search without an error.
        if (!picture.Mapped()) break;
        try {
            // The search goes on only while `starts` has faces left.
            s.tracker->AddBefore(f, s.schedule->LookBack(picture.View(), s.starts), s.starts);
        } catch (const std::exception& e) {
            GST_ELEMENT_ERROR(self, STREAM, FAILED, ("finding faces failed: %s", e.what()), (nullptr));
            return false;
        }
    }
    return true;
}

GstFlowReturn Chain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    GstFaceMosaicDetect* self = Self(parent);
    DetectState& s = *self->state;
    GstFlowReturn result = Refresh(self);
    // Each step runs only when the previous one succeeded; on failure the buffer is dropped and
    // upstream gets the refresh error, GST_FLOW_ERROR after a posted error, or
    // GST_FLOW_NOT_NEGOTIATED before caps.
    if (result != GST_FLOW_OK || !s.negotiated || !LoadDetector(self) || !Detect(self, buffer)) {
        gst_buffer_unref(buffer);
        return result != GST_FLOW_OK ? result : s.negotiated ? GST_FLOW_ERROR : GST_FLOW_NOT_NEGOTIATED;
    }
    // Added before `frame` advances, so `found` belongs to frame number s.frame.
    s.tracker->Add(s.found);
    ++s.frame;
    if (!SearchBack(self)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    // Held only after SearchBack, so the search never looks at this frame itself.
    s.held.push_back(GST_MINI_OBJECT_CAST(buffer));
    ++s.heldBuffers;
    return Release(self, false);
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstFaceMosaicDetect* self = Self(parent);
    DetectState& s = *self->state;
    Outbox& o = s.out;
    const auto flushing = [&](bool on) {
        const std::lock_guard guard(o.lock);
        o.flushing = on;
        o.flow = GST_FLOW_OK;
        o.changed.notify_all();
    };
    switch (GST_EVENT_TYPE(event)) {
    // Flushing is set first so that Send and SendLoop wake and give up.
    case GST_EVENT_FLUSH_START: {
        // Downstream lets go first, so that the sending thread can stop.
        flushing(true);
        const gboolean sent = gst_pad_push_event(self->src, event);
        // Paused after the event went downstream, so a push blocked downstream has already
        // returned.
        gst_pad_pause_task(self->src);
        return sent;
    }
    // Everything from before the flush is forgotten and the tracker starts again at frame 0 before
    // the task is restarted.
    case GST_EVENT_FLUSH_STOP: {
        DropHeld(s);
        o.Drop();
        if (s.tracker) Restart(s);
        flushing(false);
        const gboolean sent = gst_pad_push_event(self->src, event);
        gst_pad_start_task(self->src, SendLoop, self, nullptr);
        return sent;
    }
    // All held frames go out before the EOS, and the tracker starts fresh for any stream after it;
    // TRUE is returned whatever Send gives.
    case GST_EVENT_EOS:
        Release(self, true);
        if (s.tracker) Restart(s);
        Send(self, GST_MINI_OBJECT_CAST(event));
        return TRUE;
    case GST_EVENT_CAPS: {
        // The frames held belong to the old caps and go first.
        Release(self, true);
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        s.negotiated = gst_video_info_from_caps(&s.info, caps);
        // Applies pending properties; the Restart after it lets the tracker take the new frame
        // rate.
        Refresh(self);
        if (s.tracker) Restart(s);
        // Caps that cannot be read are not passed on, and Chain refuses buffers until new caps
        // arrive.
        if (!s.negotiated) {
            gst_event_unref(event);
            return FALSE;
        }
        return Send(self, GST_MINI_OBJECT_CAST(event)) == GST_FLOW_OK;
    }
    default:
        // Events that are not serialized go out at once through the default handler.
        if (!GST_EVENT_IS_SERIALIZED(event)) return gst_pad_event_default(pad, parent, event);
        // In order with the frames around it.
        if (!s.held.empty()) {
            // Queued behind the held buffers; Release sends it after the buffer before it.
            s.held.push_back(GST_MINI_OBJECT_CAST(event));
            return TRUE;
        }
        return Send(self, GST_MINI_OBJECT_CAST(event)) == GST_FLOW_OK;
    }
}

// Downstream waits for the frames held as well as for whatever upstream holds.
gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
    // Other queries are answered by the default handler.
    if (GST_QUERY_TYPE(query) != GST_QUERY_LATENCY) return gst_pad_query_default(pad, parent, query);
    GstFaceMosaicDetect* self = Self(parent);
    // Upstream's latency comes first; this element only adds to it.
    if (!gst_pad_peer_query(self->sink, query)) return FALSE;
    gboolean live = FALSE;
    GstClockTime min = 0, max = 0;
    gst_query_parse_latency(query, &live, &min, &max);
    GstClockTime held = 0;
    {
        DetectState& s = *self->state;
        const std::lock_guard guard(s.lock);
        // 25 frames a second is assumed until the caps give a rate. Example: a look-ahead of 12 at
        // 30 fps adds 400 ms.
        const double fps = s.frameRate > 0 ? s.frameRate : 25.0;
        held = GstClockTime(double(s.latencyFrames) * double(GST_SECOND) / fps);
    }
    min += held;
    // A maximum of GST_CLOCK_TIME_NONE means no limit and is left so.
    if (GST_CLOCK_TIME_IS_VALID(max)) max += held;
    gst_query_set_latency(query, live, min, max);
    return TRUE;
}

// Going back to READY forgets the stream.
GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
    // The parent runs first: on PAUSED to READY it deactivates the pads, which stops the task and
    // empties the outbox through SrcActivateMode.
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(gst_face_mosaic_detect_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        DetectState& s = *Self(element)->state;
        DropHeld(s);
        s.tracker.reset();
        s.negotiated = false;
        const std::lock_guard guard(s.lock);
        // The next stream rebuilds the tracker from the properties at its first caps or buffer;
        // the detectors stay loaded.
        s.changed = true;
    }
    return result;
}

GstStaticPadTemplate kSinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ I420, NV12 }")));
GstStaticPadTemplate kSrcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ I420, NV12 }")));

}  // namespace

static void gst_face_mosaic_detect_class_init(GstFaceMosaicDetectClass* klass) {
    GST_DEBUG_CATEGORY_INIT(face_detect_debug, "facemosaicdetect", 0, "finds and tracks faces");
    auto* object = G_OBJECT_CLASS(klass);
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;
    // Every property may change while playing; Refresh picks changes up at the next buffer or
    // caps.
    const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
    g_object_class_install_property(
        object, PROP_LOOKAHEAD,
        g_param_spec_int("lookahead", "Look-ahead",
                         "Frames held so that the tracker fills gaps from both sides (added to the latency); "
                         "0: forward-only tracking, lowest latency; -1: as many as the tracker can use "
                         "(three gaps of half a second)",
                         -1, 100000, -1, flags));
    g_object_class_install_property(
        object, PROP_DETECT_EVERY,
        g_param_spec_int("detect-every", "Detect every",
                         "Look around the faces being tracked every Nth frame; the tracker fills the frames between",
                         1, 1000, fmhost::kDefaultDetectEvery, flags));
    g_object_class_install_property(
        object, PROP_FULL_EVERY,
        g_param_spec_int("full-every", "Whole frame every",
                         "Look at the whole frame every Nth frame, and at every cut, for faces not yet tracked", 1,
                         1000, fmhost::kDefaultFullEvery, flags));
    g_object_class_install_property(
        object, PROP_WHOLE_LAG,
        g_param_spec_int("whole-lag", "Whole look's lag",
                         "Frames a look at the whole frame may take, on a thread of its own while the frames after "
                         "it go on; the new faces it finds are looked for that many frames later. 0: each frame "
                         "waits for its whole look",
                         0, 100, kDefaultWholeLag, flags));
    g_object_class_install_property(
        object, PROP_MIN_FACE,
        g_param_spec_int("min-face", "Smallest face",
                         "Smallest face height to find, in pixels (at least 4); 0: 15 at 1080 lines, in proportion",
                         0, G_MAXINT, 0, flags));
    g_object_class_install_property(
        object, PROP_THRESHOLD,
        g_param_spec_double("threshold", "Threshold",
                            "Lowest score of a box; weak boxes are kept only where they recur as a face moves", 0.01,
                            1.0, fmhost::DetectorOptions{}.threshold, flags));
    g_object_class_install_property(
        object, PROP_GROW,
        g_param_spec_double("grow", "Grow",
                            "Scale of each face box about its centre, to cover hair, ears and chin", 1.0, 4.0,
                            fmhost::DetectorOptions{}.grow, flags));
    g_object_class_install_property(
        object, PROP_MODEL,
        g_param_spec_string("model", "Model",
                            "The face detection model (yunet_n_640_640.onnx); empty: the one installed with the "
                            "plugin",
                            "", flags));
    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(
        element, "Face finder", "Filter/Analyzer/Video",
        "Finds and tracks faces and names them on each frame as \"face\" region-of-interest metas",
        "facemosaic developers <facemosaic@localhost>");
    gst_element_class_add_static_pad_template(element, &kSinkTemplate);
    gst_element_class_add_static_pad_template(element, &kSrcTemplate);
    // Used to forget the held frames and the tracker when going back to READY.
    element->change_state = ChangeState;
}

static void gst_face_mosaic_detect_init(GstFaceMosaicDetect* self) {
    self->state = new DetectState;
    self->sink = gst_pad_new_from_static_template(&kSinkTemplate, "sink");
    gst_pad_set_chain_function(self->sink, Chain);
    gst_pad_set_event_function(self->sink, SinkEvent);
    // Caps queries pass through both pads, as frames leave in the format they arrive in;
    // allocation queries on the sink pad go downstream too.
    GST_PAD_SET_PROXY_CAPS(self->sink);
    GST_PAD_SET_PROXY_ALLOCATION(self->sink);
    gst_element_add_pad(GST_ELEMENT(self), self->sink);
    self->src = gst_pad_new_from_static_template(&kSrcTemplate, "src");
    gst_pad_set_query_function(self->src, SrcQuery);
    // The source pad's task starts and stops with its activation.
    gst_pad_set_activatemode_function(self->src, SrcActivateMode);
    GST_PAD_SET_PROXY_CAPS(self->src);
    gst_element_add_pad(GST_ELEMENT(self), self->src);
}
