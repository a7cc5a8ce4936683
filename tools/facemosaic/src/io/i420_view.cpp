/*
 * Compares and copies I420 views plane by plane and row by row, touching only PlaneWidth bytes of
 * each row, so padding between `stride` and the visible width is never read or written.
 */
#include "io/i420_view.h"

#include <cstring>

namespace fmhost {

bool SamePixels(const I420View& a, const I420View& b) {
    // Sizes are checked first because row loops below use `a`'s dimensions for both views.
    if (a.width != b.width || a.height != b.height) {
        return false;
    }
    for (int p = 0; p < 3; ++p) {
        const auto rowBytes = static_cast<size_t>(a.PlaneWidth(p));
        for (int32_t y = 0; y < a.PlaneHeight(p); ++y) {
            if (std::memcmp(a.Row(p, y), b.Row(p, y), rowBytes) != 0) {
                return false;
            }
        }
    }
    return true;
}

void CopyPixels(const I420View& from, const I420MutableView& to) {
    for (int p = 0; p < 3; ++p)
        for (int32_t y = 0; y < from.PlaneHeight(p); ++y)
            std::memmove(to.Row(p, y), from.Row(p, y), static_cast<size_t>(from.PlaneWidth(p)));
}

}  // namespace fmhost
