#include "face_metas.h"

#include <gst/video/gstvideometa.h>

#include <algorithm>
#include <cmath>

namespace fmgst {
namespace {

GQuark FaceType() {
    static const GQuark face = g_quark_from_static_string("face");
    return face;
}

guint Pixels(float v) { return guint(std::max(0.0f, std::round(v))); }

}  // namespace

void ReadFaceMetas(GstBuffer* buffer, std::vector<FaceRect>& out) {
    gpointer state = nullptr;
    while (GstMeta* meta = gst_buffer_iterate_meta_filtered(buffer, &state, GST_VIDEO_REGION_OF_INTEREST_META_API_TYPE)) {
        const auto* roi = reinterpret_cast<const GstVideoRegionOfInterestMeta*>(meta);
        if (roi->roi_type != FaceType()) continue;
        out.push_back({float(roi->x), float(roi->y), float(roi->w), float(roi->h)});
    }
}

void AttachFaceMetas(GstBuffer* buffer, std::span<const FaceRect> faces) {
    for (const FaceRect& f : faces) {
        // Whole pixels, rounded outwards, so the named region covers the box.
        const float x0 = std::floor(f.x), y0 = std::floor(f.y);
        gst_buffer_add_video_region_of_interest_meta_id(buffer, FaceType(), Pixels(x0), Pixels(y0),
                                                        Pixels(std::ceil(f.x + f.width) - x0),
                                                        Pixels(std::ceil(f.y + f.height) - y0));
    }
}

}  // namespace fmgst
