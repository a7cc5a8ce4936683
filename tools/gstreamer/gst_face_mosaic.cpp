/*
 * Hides faces in place on I420 or NV12 frames, after another element has named them with face
 * metas. Properties may be set from any thread: they go into `wanted` under the lock and mark it
 * changed, and the streaming thread hands them to the renderer at the start of the next frame.
 * Each frame's faces are read from its metas, moved into the part a crop meta shows, and rendered;
 * for NV12 the interleaved chroma is first split into planar copies and joined back afterwards.
 * When rendering fails, the on-failure setting decides between an error, a flat fill and letting
 * the frame through.
 */
#include "gst_face_mosaic.h"

#include <gst/video/gstvideofilter.h>
#include <gst/video/gstvideometa.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "face_fill.h"
#include "face_metas.h"
#include "mosaic_renderer.h"
#include "split_chroma.h"

GST_DEBUG_CATEGORY_STATIC(face_mosaic_debug);
#define GST_CAT_DEFAULT face_mosaic_debug

namespace {

using fmgst::MosaicSettings;
using fmgst::OnFailure;

// What the element keeps beside its GObject part.
struct MosaicState {
    // Taken by the property setters and getters on the application's threads and, briefly, by the
    // streaming thread.
    std::mutex lock;
    MosaicSettings wanted;  // as the properties stand, under `lock`
    // Starts true so that the first frame configures the renderer even when no property was ever
    // set.
    bool changed = true;
    fmgst::MosaicRenderer renderer;  // streaming thread only
    // Kept between frames so its capacity is reused; cleared at the start of each frame.
    std::vector<FaceRect> faces;
    fmgst::SplitChroma nv12;  // NV12's chroma as the library takes it
    // Cleared in Start, so warnings appear once per run of the element.
    bool warned = false;
};

}  // namespace

// GLib allocates the instance without running C++ constructors, so the mutex, strings and vectors
// live behind `state`, which gst_face_mosaic_init creates and Finalize deletes.
struct GstFaceMosaic {
    GstVideoFilter parent;
    MosaicState* state;
};

struct GstFaceMosaicClass {
    GstVideoFilterClass parent_class;
};

G_DEFINE_TYPE(GstFaceMosaic, gst_face_mosaic, GST_TYPE_VIDEO_FILTER)

namespace {

// PROP_0 takes id 0, which GObject does not accept as a property id.
enum Property { PROP_0, PROP_EFFECT, PROP_STRENGTH, PROP_OPACITY, PROP_FEATHER, PROP_REVERSE, PROP_VARIANT,
                PROP_EFFECTS, PROP_ENABLED, PROP_ON_FAILURE };

// The position in this list is the index into MosaicSettings::params: PROP_FEATHER, for example,
// is slot 2.
constexpr Property kParamProperties[] = {PROP_STRENGTH, PROP_OPACITY, PROP_FEATHER, PROP_REVERSE, PROP_VARIANT};

GstFaceMosaic* Self(gpointer object) { return reinterpret_cast<GstFaceMosaic*>(object); }

// -1 for any id that is not one of the effect parameters.
int ParamSlot(guint id) {
    const auto at = std::find(std::begin(kParamProperties), std::end(kParamProperties), Property(id));
    return at == std::end(kParamProperties) ? -1 : int(at - std::begin(kParamProperties));
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    MosaicState& s = *Self(object)->state;
    const std::lock_guard guard(s.lock);
    MosaicSettings& w = s.wanted;
    if (const int slot = ParamSlot(id); slot >= 0) {
        w.params[size_t(slot)] = g_value_get_int(value);
    } else if (id == PROP_EFFECT) {
        const char* text = g_value_get_string(value);
        // A null string is stored as the empty string.
        w.effect = text ? text : "";
    } else if (id == PROP_EFFECTS) {
        const char* text = g_value_get_string(value);
        w.effects = text ? text : "";
    } else if (id == PROP_ENABLED) {
        w.enabled = g_value_get_boolean(value);
    } else if (id == PROP_ON_FAILURE) {
        w.onFailure = OnFailure(g_value_get_enum(value));
    } else {
        // An unknown id leaves `changed` as it was.
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    // The renderer sees the new value at the next frame.
    s.changed = true;
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    MosaicState& s = *Self(object)->state;
    const std::lock_guard guard(s.lock);
    const MosaicSettings& w = s.wanted;
    if (const int slot = ParamSlot(id); slot >= 0) {
        g_value_set_int(value, w.params[size_t(slot)]);
    } else if (id == PROP_EFFECT) {
        g_value_set_string(value, w.effect.c_str());
    } else if (id == PROP_EFFECTS) {
        g_value_set_string(value, w.effects.c_str());
    } else if (id == PROP_ENABLED) {
        g_value_set_boolean(value, w.enabled);
    } else if (id == PROP_ON_FAILURE) {
        g_value_set_enum(value, int(w.onFailure));
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void Finalize(GObject* object) {
    // Deleted before the parent's finalize runs, while the instance is still whole.
    delete Self(object)->state;
    G_OBJECT_CLASS(gst_face_mosaic_parent_class)->finalize(object);
}

// The part of the frame that is shown: all of it, or what a crop meta keeps,
// widened to even edges so its chroma samples are whole. NV12's chroma is
// split into `nv12`'s planes.
facemosaic::I420MutableView ShownPart(GstVideoFrame* frame, fmgst::SplitChroma& nv12, int32_t& left, int32_t& top) {
    // Crop offsets and sizes are first clamped to the frame, so a crop meta larger than the frame
    // cannot reach past it.
    int32_t width = GST_VIDEO_FRAME_WIDTH(frame), height = GST_VIDEO_FRAME_HEIGHT(frame);
    left = top = 0;
    if (const GstVideoCropMeta* crop = gst_buffer_get_video_crop_meta(frame->buffer)) {
        const auto x = int32_t(std::min<guint>(crop->x, guint(width)));
        const auto y = int32_t(std::min<guint>(crop->y, guint(height)));
        // Rounded down to even because chroma has one sample per 2 x 2 luma pixels; the width then
        // grows by what was rounded off. Example: crop x 5, width 100 in a 640-wide frame gives
        // left 4 and width min(640, 105) - 4 = 101.
        left = x & ~1, top = y & ~1;
        width = std::min(width, x + int32_t(std::min<guint>(crop->width, guint(width)))) - left;
        height = std::min(height, y + int32_t(std::min<guint>(crop->height, guint(height)))) - top;
    }
    // Pointer to the first shown sample of plane p; chroma planes are halved in both directions,
    // and NV12's interleaved plane has 2 bytes per sample, so its offset is (left / 2) * 2 = left
    // bytes.
    const auto shown = [&](int p, int32_t bytesPerSample) {
        const int shift = p == 0 ? 0 : 1;
        return static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, p)) +
               ptrdiff_t(top >> shift) * GST_VIDEO_FRAME_PLANE_STRIDE(frame, p) + (left >> shift) * bytesPerSample;
    };
    const auto stride = [&](int p) { return int32_t(GST_VIDEO_FRAME_PLANE_STRIDE(frame, p)); };
    // NV12's chroma is copied into `nv12`'s planar buffers; whatever is drawn into them only
    // reaches the frame through Join in TransformFrameIp.
    if (GST_VIDEO_FRAME_FORMAT(frame) == GST_VIDEO_FORMAT_NV12)
        return nv12.Split(shown(0, 1), stride(0), shown(1, 2), stride(1), width, height);
    facemosaic::I420MutableView view;
    view.width = width, view.height = height;
    view.y = shown(0, 1), view.yStride = stride(0);
    view.u = shown(1, 1), view.uStride = stride(1);
    view.v = shown(2, 1), view.vStride = stride(2);
    return view;
}

// Faces moved into the shown part; those wholly outside it go. The rest
// reach the library whole, which anchors an effect's pattern to the face.
void MoveInto(std::vector<FaceRect>& faces, int32_t left, int32_t top, int32_t width, int32_t height) {
    // The predicate also shifts each face it keeps. Example: with left 100, a face at x 50 and
    // width 40 moves to x -50, ends at -10 and is erased.
    std::erase_if(faces, [&](FaceRect& f) {
        f.x -= float(left), f.y -= float(top);
        return !(f.x < float(width) && f.y < float(height) && f.x + f.width > 0 && f.y + f.height > 0);
    });
}

// Chooses by the settings the renderer was last configured with, not by `wanted`; Fill and Pass
// return OK so the stream goes on, Error stops it.
GstFlowReturn Failed(GstFaceMosaic* self, const facemosaic::I420MutableView& view, const std::string& reason) {
    MosaicState& s = *self->state;
    switch (s.renderer.settings().onFailure) {
    case OnFailure::Error:
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("The faces of a frame could not be hidden: %s", reason.c_str()),
                          ("on-failure=error stops the pipeline"));
        return GST_FLOW_ERROR;
    case OnFailure::Fill:
        // For NV12 the view's chroma is the split copy, so the fill reaches the frame through the
        // Join that follows.
        fmgst::FillFaces(view, s.faces);
        if (!s.warned)
            GST_ELEMENT_WARNING(self, STREAM, FAILED,
                                ("The faces of a frame could not be hidden: %s", reason.c_str()),
                                ("faces are covered with a flat colour instead (on-failure=fill)"));
        break;
    case OnFailure::Pass:
        if (!s.warned)
            GST_ELEMENT_WARNING(self, STREAM, FAILED,
                                ("The faces of a frame could not be hidden: %s", reason.c_str()),
                                ("frames go on with their faces showing (on-failure=pass)"));
        break;
    }
    // Set in every case, so later failures of this run post no further warnings.
    s.warned = true;
    return GST_FLOW_OK;
}

GstFlowReturn TransformFrameIp(GstVideoFilter* filter, GstVideoFrame* frame) {
    GstFaceMosaic* self = Self(filter);
    MosaicState& s = *self->state;
    {
        const std::lock_guard guard(s.lock);
        // The renderer is reconfigured only when a property changed; the lock is held just long
        // enough to copy them.
        if (s.changed) s.renderer.Configure(s.wanted);
        s.changed = false;
    }
    // Disabled: the frame goes on unchanged, and its metas are not even read.
    if (!s.renderer.settings().enabled) return GST_FLOW_OK;
    s.faces.clear();
    fmgst::ReadFaceMetas(frame->buffer, s.faces);
    // A frame without faces costs no mapping of the shown part and no chroma split.
    if (s.faces.empty()) return GST_FLOW_OK;
    int32_t left = 0, top = 0;
    const facemosaic::I420MutableView view = ShownPart(frame, s.nv12, left, top);
    MoveInto(s.faces, left, top, view.width, view.height);
    if (s.faces.empty()) return GST_FLOW_OK;
    // A failure comes back as the reason, which Failed puts into the message it posts.
    const std::optional<std::string> failure = s.renderer.Render(view, s.faces);
    const GstFlowReturn result = failure ? Failed(self, view, *failure) : GST_FLOW_OK;
    // Joined whether or not rendering succeeded, since both the render and the fill draw into the
    // split chroma; the destination is the same shown position ShownPart used, as `left` is even.
    if (GST_VIDEO_FRAME_FORMAT(frame) == GST_VIDEO_FORMAT_NV12) {
        s.nv12.Join(static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 1)) +
                        ptrdiff_t(top >> 1) * GST_VIDEO_FRAME_PLANE_STRIDE(frame, 1) + left,
                    GST_VIDEO_FRAME_PLANE_STRIDE(frame, 1));
    }
    return result;
}

gboolean Start(GstBaseTransform* transform) {
    // A new run of the element may warn again.
    Self(transform)->state->warned = false;
    return TRUE;
}

// Range -1 to G_MAXINT with default -1; the value is stored as given in the parameter's slot of
// `wanted`.
void InstallParam(GObjectClass* object, Property id, const char* name, const char* blurb) {
    g_object_class_install_property(
        object, id,
        g_param_spec_int(name, name, blurb, -1, G_MAXINT, -1,
                         GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING)));
}

}  // namespace

GType gst_face_mosaic_on_failure_get_type(void) {
    static GType type = 0;
    // g_once_init_enter lets exactly one thread register the enum, and the others wait for the
    // result; the value array ends with a zeroed entry as GLib requires.
    if (g_once_init_enter(&type)) {
        static const GEnumValue values[] = {
            {int(OnFailure::Fill), "Cover the faces with a flat colour and warn once", "fill"},
            {int(OnFailure::Error), "Post an error that stops the pipeline", "error"},
            {int(OnFailure::Pass), "Let the frame go with its faces showing and warn once", "pass"},
            {0, nullptr, nullptr}};
        g_once_init_leave(&type, g_enum_register_static("GstFaceMosaicOnFailure", values));
    }
    return type;
}

static void gst_face_mosaic_class_init(GstFaceMosaicClass* klass) {
    GST_DEBUG_CATEGORY_INIT(face_mosaic_debug, "facemosaic", 0, "hides the faces named on each frame");
    auto* object = G_OBJECT_CLASS(klass);
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;
    // Every property may change while playing, since TransformFrameIp picks changes up frame by
    // frame.
    const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
    g_object_class_install_property(
        object, PROP_EFFECT,
        g_param_spec_string("effect", "Effect", "The effect's key (facecells, mosaic, ...) or ID from the catalogue",
                            fmhost::kDefaultEffect, flags));
    InstallParam(object, PROP_STRENGTH, "strength", "The effect's Strength; -1 keeps its default");
    InstallParam(object, PROP_OPACITY, "opacity", "The effect's Opacity; -1 keeps its default");
    InstallParam(object, PROP_FEATHER, "feather", "The effect's Feather; -1 keeps its default");
    InstallParam(object, PROP_REVERSE, "reverse", "The effect's Reverse; -1 keeps its default");
    InstallParam(object, PROP_VARIANT, "variant", "The effect's Variant; -1 keeps its default");
    g_object_class_install_property(
        object, PROP_EFFECTS,
        g_param_spec_string("effects", "Effects folder",
                            "The folder of the effects; empty: the one installed with the plugin", "", flags));
    g_object_class_install_property(
        object, PROP_ENABLED,
        g_param_spec_boolean("enabled", "Enabled", "Hide the faces; off lets every frame through unchanged", TRUE,
                             flags));
    g_object_class_install_property(
        object, PROP_ON_FAILURE,
        g_param_spec_enum("on-failure", "On failure",
                          "What happens to a frame whose faces the library could not hide",
                          gst_face_mosaic_on_failure_get_type(), int(OnFailure::Fill), flags));

    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(
        element, "Face mosaic", "Filter/Effect/Video",
        "Hides the faces named by \"face\" region-of-interest metas with the facemosaic library's effects",
        "facemosaic developers <facemosaic@localhost>");
    // NV12, as cameras and hardware decoders give it, needs no conversion to
    // and from I420 around the element.
    GstCaps* caps = gst_caps_from_string(GST_VIDEO_CAPS_MAKE("{ I420, NV12 }"));
    // Both pads take the same caps, since frames leave in the format they came in.
    gst_element_class_add_pad_template(element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_element_class_add_pad_template(element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);

    GST_BASE_TRANSFORM_CLASS(klass)->start = Start;
    GST_VIDEO_FILTER_CLASS(klass)->transform_frame_ip = TransformFrameIp;
    // Records the enum as part of the plugin's interface, so documentation tools describe it.
    gst_type_mark_as_plugin_api(gst_face_mosaic_on_failure_get_type(), GstPluginAPIFlags(0));
}

static void gst_face_mosaic_init(GstFaceMosaic* self) {
    self->state = new MosaicState;
    // In place: TransformFrameIp draws into the incoming buffer, and no output buffer is
    // allocated.
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
}
