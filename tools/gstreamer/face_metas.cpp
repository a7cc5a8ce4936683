/*
 * Converts faces to and from region-of-interest metas tagged with the interned "face" quark.
 * ReadFaceMetas walks the metas of that type on a buffer and appends their integer boxes as
 * floats; AttachFaceMetas rounds each float box outwards to whole pixels, sets the meta's id to
 * the track and adds the normalised "detection" parameters.
 */
#include "face_metas.h"

#include <gst/video/gstvideometa.h>

#include <algorithm>
#include <cmath>

namespace fmgst {
namespace {

GQuark FaceType() {
    // Interned once, on the first call; every later call returns the same quark.
    static const GQuark face = g_quark_from_static_string("face");
    return face;
}

// Rounds to the nearest pixel; negatives become 0, and so does NaN, since std::max returns its
// first argument when the comparison fails.
guint Pixels(float v) { return guint(std::max(0.0f, std::round(v))); }

}  // namespace

// Appends without clearing `out`, so the caller clears it between frames.
void ReadFaceMetas(GstBuffer* buffer, std::vector<FaceRect>& out) {
    gpointer state = nullptr;
    while (GstMeta* meta = gst_buffer_iterate_meta_filtered(buffer, &state, GST_VIDEO_REGION_OF_INTEREST_META_API_TYPE)) {
        const auto* roi = reinterpret_cast<const GstVideoRegionOfInterestMeta*>(meta);
        if (roi->roi_type != FaceType()) continue;
        out.push_back({float(roi->x), float(roi->y), float(roi->w), float(roi->h)});
    }
}

void AttachFaceMetas(GstBuffer* buffer, std::span<const NamedFace> faces, int width, int height) {
    // At least 1 so that a zero size cannot divide by zero; the normalised values are clamped to
    // [0, 1] in any case.
    const double w = std::max(1, width), h = std::max(1, height);
    for (const NamedFace& face : faces) {
        const FaceRect& f = face.box;
        // Whole pixels, rounded outwards, so the named region covers the box.
        const float x0 = std::floor(f.x), y0 = std::floor(f.y);
        // Example: x 10.3 and width 5.4 give x 10 and width ceil(15.7) - 10 = 6.
        GstVideoRegionOfInterestMeta* meta = gst_buffer_add_video_region_of_interest_meta_id(
            buffer, FaceType(), Pixels(x0), Pixels(y0), Pixels(std::ceil(f.x + f.width) - x0),
            Pixels(std::ceil(f.y + f.height) - y0));
        meta->id = face.track;
        gst_video_region_of_interest_meta_add_param(
            meta, gst_structure_new("detection", "confidence", G_TYPE_DOUBLE, double(face.confidence), "x_min",
                                    G_TYPE_DOUBLE, std::clamp(f.x / w, 0.0, 1.0), "y_min", G_TYPE_DOUBLE,
                                    std::clamp(f.y / h, 0.0, 1.0), "x_max", G_TYPE_DOUBLE,
                                    std::clamp((f.x + f.width) / w, 0.0, 1.0), "y_max", G_TYPE_DOUBLE,
                                    std::clamp((f.y + f.height) / h, 0.0, 1.0), nullptr));
    }
}

}  // namespace fmgst
