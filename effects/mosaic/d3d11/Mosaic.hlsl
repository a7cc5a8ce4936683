// Square mosaic: every cell of a grid fixed to the frame shows the average
// colour of the pixels under it.
// Variant 0: plain cells. 1: cells separated by thin dark grout. 2: raised tiles.
#include "Common.hlsli"

float4 PSMain(VSOut input) : SV_TARGET {
    // Outside the mask the blend returns the source whatever we compute.
    Masked here = MaskedAt(input.position);
    if (here.amount <= 0.0) return here.src;

    // Cell edge in pixels. A fraction of the frame height, so that 720p and
    // 1080p frames get the same look.
    float cell = max(2.0, uResolution.y * (0.005 + 0.075 * saturate(uStrength / 100.0)));
    // The grid starts at pixel (0,0) whatever moves in the frame, so cells
    // keep their place while a face moves under them.
    float2 origin = floor(input.position.xy / cell) * cell;

    // Mean of a 3x3 grid of pixels spread evenly over the part of the cell
    // that lies inside the frame. Every pixel of the cell samples again, so
    // reads are what the effect costs; on a CPU driver a filtered sample
    // costs as much as four plain loads, and nine loads spread wider than
    // four 2x2 means.
    float2 size = min(origin + cell, uResolution) - origin;
    // Tap by tap: see Common.hlsli on loops.
    float3 sum = 0.0;
    sum += SourceAt(origin + (float2(0.0, 0.0) + 0.5) / 3.0 * size);
    sum += SourceAt(origin + (float2(1.0, 0.0) + 0.5) / 3.0 * size);
    sum += SourceAt(origin + (float2(2.0, 0.0) + 0.5) / 3.0 * size);
    sum += SourceAt(origin + (float2(0.0, 1.0) + 0.5) / 3.0 * size);
    sum += SourceAt(origin + (float2(1.0, 1.0) + 0.5) / 3.0 * size);
    sum += SourceAt(origin + (float2(2.0, 1.0) + 0.5) / 3.0 * size);
    sum += SourceAt(origin + (float2(0.0, 2.0) + 0.5) / 3.0 * size);
    sum += SourceAt(origin + (float2(1.0, 2.0) + 0.5) / 3.0 * size);
    sum += SourceAt(origin + (float2(2.0, 2.0) + 0.5) / 3.0 * size);
    float3 colour = sum / 9.0;

    // The variants are selected, not branched to: a branch on a parameter
    // makes some drivers compile a specialised shader for every value.
    float variant = round(uVariant);
    float2 inCell = input.position.xy - origin;  // 0..cell
    // Variant 1: grout one twentieth of a cell wide (at least a pixel) on the
    // top and left edges; each cell draws its own share.
    float grout = max(1.0, cell * 0.05);
    float3 grouted = colour;
    if (min(inCell.x, inCell.y) < grout) grouted = colour * 0.25;
    // Variant 2: light falls from the top left: lit top and left rims, shaded
    // bottom and right rims, a bevel a tenth of the cell wide.
    float bevel = max(1.0, cell * 0.1);
    float2 fromFar = cell - inCell;
    float3 tiled = colour;
    if (min(inCell.x, inCell.y) < bevel) tiled = lerp(colour, 1.0, 0.3);
    else if (min(fromFar.x, fromFar.y) < bevel) tiled = colour * 0.6;
    if (variant == 1.0) colour = grouted;
    else if (variant == 2.0) colour = tiled;
    return BlendAt(here, colour);
}
