// The centre table a brush frame draws, worked out as the backend does it:
// from the faces' candidates, or spread over the frame with Reverse.
#pragma once

#include <cstdint>
#include <vector>

#include "facemosaic/center_table.h"

inline facemosaic::CenterTable ModelCenterTable(int32_t width, int32_t height, int32_t variant,
                                                const std::vector<FaceRect>& faces, bool reverse) {
    using namespace facemosaic;
    const uint32_t base = CenterSeedBase(width, height, variant);
    std::vector<CenterPoint> points;
    Rand15 generator;
    if (reverse)
        AppendUniformCandidates(base, generator, points);
    else
        AppendFaceCandidates(width, height, faces.data(), int32_t(faces.size()), points);
    CenterTable table{};
    DrawCenterTable(base, points, generator, table);
    return table;
}
