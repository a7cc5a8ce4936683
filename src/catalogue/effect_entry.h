// One effect of the catalogue, as its description file describes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace facemosaic {

enum class EffectFamily : int32_t {
    DirectBlend = 0,
    MaterialBrush = 1,
};

struct EffectParamEntry {
    std::string name;
    int32_t defaultValue = 0;
    int32_t minValue = 0;
    int32_t maxValue = 100;

    bool operator==(const EffectParamEntry&) const = default;
};

struct EffectEntry {
    int32_t id = 0;
    std::u16string key;
    std::u16string displayName;
    std::string folderName;
    // The folder's name as listed: files below it are reached through this
    // one, since the narrow name loses what the ANSI code page cannot hold.
    std::u16string folderNameWide;
    EffectFamily family = EffectFamily::DirectBlend;
    std::string brushFile;
    std::vector<EffectParamEntry> params;
    // Pixels past its faces' mask quads that the effect may change, from the
    // description's "BOUNDED_MARGIN"; kUnbounded when it does not say, and
    // then every frame is rendered whole.
    int32_t boundedMargin = kUnbounded;
    // How far past the pixels it changes the effect reads the frame, in
    // thousandths of the frame's height, at any parameter values, from
    // "SOURCE_REACH"; kUnbounded when it does not say, and then every
    // rendered frame is uploaded whole.
    int32_t sourceReach = kUnbounded;
    // Per-face means the host works out once a frame for the effect pass:
    // each face's mean colour, from "FACE_MEAN" (1 asks for it), and the
    // means of square cells anchored to each face, from "FACE_CELLS" (cells
    // across each face at the lowest "Strength") and "FACE_CELLS_AT_MAX" (at
    // the highest; the same when not given), 0 when the effect asks for none.
    bool faceMean = false;
    int32_t faceCells = 0;
    int32_t faceCellsAtMax = 0;
    static constexpr int32_t kUnbounded = -1;
    // The most cells across a face that a description may ask for.
    static constexpr int32_t kMaxFaceCells = 16;
};

using EffectCatalogue = std::vector<EffectEntry>;

}  // namespace facemosaic
