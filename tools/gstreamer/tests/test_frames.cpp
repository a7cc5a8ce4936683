/*
 * Builds I420 and NV12 GstBuffers from packed test frames and reads them back, so element tests
 * can pass a frame through GStreamer and compare it sample by sample. Pattern fills each plane
 * from a formula of seed, plane and position. MakeBuffer and MakeNv12Buffer lay those samples out
 * with rows widened by extraStride, fill the rest with 0xEE and attach a video meta giving the
 * offsets and strides. ReadBuffer and ReadNv12Buffer map the buffer as a video frame, which
 * follows that meta, and repack only the visible samples. AddFace and FacesOn attach and read
 * region-of-interest metas, and Compare counts differing samples near a face rectangle or away
 * from it.
 */
#include "test_frames.h"

#include <cmath>
#include <cstring>

namespace fmgsttest {

Frame Pattern(int width, int height, int seed) {
    Frame f;
    f.width = width, f.height = height;
    for (int p = 0; p < 3; ++p) {
        // Each sample is (seed*41 + p*97 + 7x + 13y) mod 256; for example seed 0, plane 1, x 2, y
        // 1 gives 97+14+13 = 124, and neighbours differ by 7 along a row and by 13 down a column.
        for (int y = 0; y < f.PlaneHeight(p); ++y)
            for (int x = 0; x < f.PlaneWidth(p); ++x)
                f.planes[p].push_back(uint8_t((seed * 41 + p * 97 + x * 7 + y * 13) & 0xFF));
    }
    return f;
}

GstBuffer* MakeBuffer(const Frame& frame, int extraStride) {
    GstVideoInfo info;
    // The info is used only for GStreamer's default strides; the buffer's real layout is the
    // stride and offset arrays built below.
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, guint(frame.width), guint(frame.height));
    gsize offset[GST_VIDEO_MAX_PLANES] = {};
    gint stride[GST_VIDEO_MAX_PLANES] = {};
    gsize size = 0;
    for (int p = 0; p < 3; ++p) {
        stride[p] = GST_VIDEO_INFO_PLANE_STRIDE(&info, p) + extraStride;
        // Planes sit back to back, each starting where the previous plane's stride times rows
        // ends; chroma has (height+1)/2 rows, so a height of 5 gives 3.
        offset[p] = size;
        size += gsize(stride[p]) * gsize(frame.PlaneHeight(p));
    }
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    std::memset(map.data, 0xEE, map.size);  // the padding, which must stay
    // Only PlaneWidth bytes per row are copied, so the bytes from there up to the stride keep
    // their 0xEE fill.
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < frame.PlaneHeight(p); ++y)
            std::memcpy(map.data + offset[p] + size_t(y) * size_t(stride[p]),
                        frame.planes[p].data() + size_t(y) * size_t(frame.PlaneWidth(p)), size_t(frame.PlaneWidth(p)));
    gst_buffer_unmap(buffer, &map);
    // Without this meta a reader would assume GStreamer's default layout, and with a non-zero
    // extraStride every row after the first would be read shifted.
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_I420, guint(frame.width),
                                   guint(frame.height), 3, offset, stride);
    return buffer;
}

Frame ReadBuffer(GstBuffer* buffer, int width, int height) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, guint(width), guint(height));
    GstVideoFrame mapped;
    Frame f;
    f.width = width, f.height = height;
    // If mapping fails, the frame comes back with its size set but every plane empty.
    if (!gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) return f;
    for (int p = 0; p < 3; ++p) {
        const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, p));
        // The stride comes from the mapped frame, so rows are read with the buffer's own stride
        // and the padding past each row is skipped.
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, p);
        for (int y = 0; y < f.PlaneHeight(p); ++y)
            f.planes[p].insert(f.planes[p].end(), data + y * stride, data + y * stride + f.PlaneWidth(p));
    }
    gst_video_frame_unmap(&mapped);
    return f;
}

// The rectangle is cut to unsigned integers; a region of any type other than "face" is ignored by
// FacesOn.
void AddFace(GstBuffer* buffer, const FaceRect& face, const char* type) {
    gst_buffer_add_video_region_of_interest_meta(buffer, type, guint(face.x), guint(face.y), guint(face.width),
                                                 guint(face.height));
}

std::vector<FaceRect> FacesOn(GstBuffer* buffer) {
    std::vector<FaceRect> faces;
    gpointer state = nullptr;
    // With the state starting at null, this walks each region-of-interest meta on the buffer in
    // turn and stops at the end.
    while (GstMeta* meta = gst_buffer_iterate_meta_filtered(buffer, &state, GST_VIDEO_REGION_OF_INTEREST_META_API_TYPE)) {
        const auto* roi = reinterpret_cast<const GstVideoRegionOfInterestMeta*>(meta);
        if (roi->roi_type == g_quark_from_string("face"))
            faces.push_back({float(roi->x), float(roi->y), float(roi->w), float(roi->h)});
    }
    return faces;
}

// For example, Caps(640, 480) gives "video/x-raw,format=I420,width=640,height=480,framerate=25/1".
std::string Caps(int width, int height, int fps, const char* format) {
    return std::string("video/x-raw,format=") + format + ",width=" + std::to_string(width) +
           ",height=" + std::to_string(height) + ",framerate=" + std::to_string(fps) + "/1";
}

GstBuffer* MakeNv12Buffer(const Frame& frame, int extraStride) {
    const int cw = frame.PlaneWidth(1), ch = frame.PlaneHeight(1);
    // The UV row holds a U and V pair per chroma sample, so a width of 5 has 3 chroma samples and
    // 6 bytes before the extra stride.
    gint stride[GST_VIDEO_MAX_PLANES] = {frame.width + extraStride, 2 * cw + extraStride};
    // The interleaved UV plane starts right after the luma plane's rows.
    gsize offset[GST_VIDEO_MAX_PLANES] = {0, gsize(stride[0]) * gsize(frame.height)};
    const gsize size = offset[1] + gsize(stride[1]) * gsize(ch);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    std::memset(map.data, 0xEE, map.size);
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(map.data + size_t(y) * size_t(stride[0]), &frame.planes[0][size_t(y) * size_t(frame.width)],
                    size_t(frame.width));
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            uint8_t* at = map.data + offset[1] + size_t(y) * size_t(stride[1]) + size_t(2 * x);
            // U goes at the even byte of each pair and V at the odd one, matching the NV12 order.
            at[0] = frame.At(1, x, y), at[1] = frame.At(2, x, y);
        }
    gst_buffer_unmap(buffer, &map);
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_NV12, guint(frame.width),
                                   guint(frame.height), 2, offset, stride);
    return buffer;
}

// Copies every byte of the buffer, padding included, so a test can check the 0xEE fill was left
// alone.
std::vector<uint8_t> BytesOf(GstBuffer* buffer) {
    std::vector<uint8_t> bytes(gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
    return bytes;
}

Frame ReadNv12Buffer(GstBuffer* buffer, int width, int height) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_NV12, guint(width), guint(height));
    GstVideoFrame mapped;
    Frame f;
    f.width = width, f.height = height;
    if (!gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) return f;
    const auto* luma = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0));
    const auto* uv = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 1));
    for (int y = 0; y < height; ++y)
        f.planes[0].insert(f.planes[0].end(), luma + y * GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0),
                           luma + y * GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0) + width);
    // Each UV pair is split: the byte at 2x goes to plane 1 and the byte after it to plane 2, each
    // plane filling in row order.
    for (int y = 0; y < f.PlaneHeight(1); ++y)
        for (int x = 0; x < f.PlaneWidth(1); ++x)
            for (int p = 1; p < 3; ++p)
                f.planes[p].push_back(uv[y * GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 1) + 2 * x + (p - 1)]);
    gst_video_frame_unmap(&mapped);
    return f;
}

// Sizes come from a, so b must have at least a's planes. A chroma sample at (x, y) covers luma
// pixels 2x to 2x+1, and it counts as inside when that square overlaps the face grown by margin;
// for example face x 10, width 20, margin 4 spans 6 to 34, so chroma x 2 (luma 4 to 6) is outside
// and x 3 (luma 6 to 8) is inside.
Difference Compare(const Frame& a, const Frame& b, const FaceRect& face, int margin) {
    Difference d;
    for (int p = 0; p < 3; ++p) {
        const int scale = p == 0 ? 1 : 2;
        for (int y = 0; y < a.PlaneHeight(p); ++y)
            for (int x = 0; x < a.PlaneWidth(p); ++x) {
                if (a.At(p, x, y) == b.At(p, x, y)) continue;
                const float lx = float(x * scale), ly = float(y * scale);
                const bool near = lx + float(scale) > face.x - float(margin) &&
                                  lx < face.x + face.width + float(margin) &&
                                  ly + float(scale) > face.y - float(margin) && ly < face.y + face.height + float(margin);
                ++(near ? d.inside : d.outside);
            }
    }
    return d;
}

}  // namespace fmgsttest
