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
    // With cells, "FACE_CELL_OFFSET": with "Variant" 1, each cell's mean
    // offset by up to this many levels a channel, from its column and row
    // alone, the same in every frame; 0 for none.
    int32_t faceCellOffset = 0;
    static constexpr int32_t kMaxFaceCellOffset = 32;
    // Brush effects: where a dab reaches, the same for the library, which
    // sorts the dabs into the grid the particle pass reads, and the pass.
    // Lengths in thousandths. A dab covers the points within its radius that
    // lie within "DAB_WIDTH" of the radius either side of its direction. Its
    // radius, as a part of the frame's height, goes from "DAB_RADIUS" at
    // Strength 0 to "DAB_RADIUS_AT_MAX" at 100. Dab i points along
    // (1, s) with the slope s = "DAB_SLANT" + (f - 0.5) * "DAB_SLANT_SPREAD",
    // f the fraction of i * 0.6180339 + "DAB_SLANT_PHASE"; with
    // "DAB_CROSS_HATCH" 1, odd variants turn every odd dab a quarter.
    struct Dabs {
        int32_t radius = 15;
        int32_t radiusAtMax = 75;
        int32_t width = 1000;
        int32_t slant = 0;
        int32_t slantSpread = 0;
        int32_t slantPhase = 0;
        bool crossHatch = false;
        bool operator==(const Dabs&) const = default;
    };
    Dabs dabs;
    static constexpr int32_t kUnbounded = -1;
    // The most cells across a face that a description may ask for.
    static constexpr int32_t kMaxFaceCells = 16;
};

using EffectCatalogue = std::vector<EffectEntry>;

}  // namespace facemosaic
