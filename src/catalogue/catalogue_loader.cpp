#include "catalogue/catalogue_loader.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "catalogue/conf_scanner.h"
#include "catalogue/string_convert.h"
#include "log/log_sink.h"
#include "platform/files.h"

namespace facemosaic {
namespace {

// Wider than any frame's side: past it the region is the whole frame anyway.
constexpr int32_t kMaxBoundedMargin = 1 << 16;

// A dab's radius and width: 1 to 1000 thousandths; the slant's spread is
// not negative. A value out of range keeps the default.
void ReadDabs(std::string_view text, EffectEntry::Dabs& dabs) {
    const auto read = [&](const char* key, int32_t& out, int32_t low, int32_t high) {
        if (int32_t value = 0; ReadConfInt(text, key, value) && value >= low && value <= high) out = value;
    };
    constexpr int32_t kFar = 1000000;
    read("DAB_RADIUS", dabs.radius, 1, 1000);
    read("DAB_RADIUS_AT_MAX", dabs.radiusAtMax, 1, 1000);
    read("DAB_WIDTH", dabs.width, 1, 1000);
    read("DAB_SLANT", dabs.slant, -kFar, kFar);
    read("DAB_SLANT_SPREAD", dabs.slantSpread, 0, kFar);
    read("DAB_SLANT_PHASE", dabs.slantPhase, -kFar, kFar);
    if (int32_t hatch = 0; ReadConfInt(text, "DAB_CROSS_HATCH", hatch)) dabs.crossHatch = hatch == 1;
}

// Reads the first description file of one effect folder into an entry.
// Folders that yield nothing are passed over in silence.
std::optional<EffectEntry> LoadEffectFolder(const std::u16string& effectsRoot, const std::u16string& folderName) {
    const std::u16string folderPath = effectsRoot + platform::kPathSeparator + folderName;
    std::u16string confPath;
    {
        // Only the first match counts, whatever it is.
        const platform::FileListing confFiles(folderPath + platform::kPathSeparator + u"*.conf");
        if (!confFiles.HasEntry()) return std::nullopt;
        confPath = folderPath + platform::kPathSeparator + confFiles.Name();
    }

    std::string text;
    if (!platform::ReadWholeFile(platform::SystemPathFromWide(confPath), text)) return std::nullopt;

    EffectEntry entry;
    if (!ReadConfInt(text, "ID", entry.id)) return std::nullopt;
    entry.folderName = WideToAnsi(folderName);
    entry.folderNameWide = folderName;

    std::string value;
    entry.displayName = ReadConfString(text, "NAME", value) ? AnsiToWide(value) : folderName;
    if (ReadConfString(text, "KEY", value)) entry.key = AnsiToWide(value);
    std::string family = "DirectBlend";
    ReadConfString(text, "FAMILY", family);
    entry.family = ParseEffectFamily(family);
    ReadConfString(text, "BRUSH", entry.brushFile);
    ReadConfParams(text, entry.params);
    // A negative margin declares nothing; a huge one is as good as unbounded.
    if (int32_t margin = 0; ReadConfInt(text, "BOUNDED_MARGIN", margin) && margin >= 0)
        entry.boundedMargin = std::min(margin, kMaxBoundedMargin);
    // A reach of the whole height or more is as good as none declared.
    if (int32_t reach = 0; ReadConfInt(text, "SOURCE_REACH", reach) && reach >= 0 && reach < 1000)
        entry.sourceReach = reach;
    if (int32_t mean = 0; ReadConfInt(text, "FACE_MEAN", mean)) entry.faceMean = mean == 1;
    // Cells across a face, 1 to kMaxFaceCells; anything else asks for none.
    const auto validCells = [](int32_t cells) { return cells >= 1 && cells <= EffectEntry::kMaxFaceCells; };
    if (int32_t cells = 0; ReadConfInt(text, "FACE_CELLS", cells) && validCells(cells)) {
        entry.faceCells = entry.faceCellsAtMax = cells;
        if (int32_t atMax = 0; ReadConfInt(text, "FACE_CELLS_AT_MAX", atMax) && validCells(atMax))
            entry.faceCellsAtMax = atMax;
        if (int32_t levels = 0; ReadConfInt(text, "FACE_CELL_OFFSET", levels) && levels >= 1 &&
                                levels <= EffectEntry::kMaxFaceCellOffset)
            entry.faceCellOffset = levels;
    }
    ReadDabs(text, entry.dabs);
    return entry;
}

}  // namespace

EffectEntry PassthroughEntry() {
    EffectEntry entry;
    entry.id = 0;
    entry.key = u"none";
    entry.displayName = u"None (Passthrough)";
    return entry;
}

EffectCatalogue LoadEffectCatalogue(const std::u16string& effectsRoot) {
    EffectCatalogue effects{PassthroughEntry()};
    if (effectsRoot.empty()) return effects;

    LogMessage(u"[VideoEffect] LoadEffectsFromFolder: scanning '%s'\n", effectsRoot.c_str());
    // The root is joined as given: a trailing separator doubles.
    platform::FileListing root(effectsRoot + platform::kPathSeparator + u"*");
    if (!root.HasEntry()) {
        LogMessage(u"[VideoEffect] LoadEffectsFromFolder: failed to open '%s'\n", effectsRoot.c_str());
        return effects;
    }
    do {
        if (!root.IsDirectory() || root.Name() == u"." || root.Name() == u"..") continue;
        if (std::optional<EffectEntry> entry = LoadEffectFolder(effectsRoot, root.Name()))
            effects.push_back(std::move(*entry));
    } while (root.Next());

    // The built-in entry stays first; equal ids keep their listing order.
    std::stable_sort(effects.begin() + 1, effects.end(),
                     [](const EffectEntry& a, const EffectEntry& b) { return a.id < b.id; });
    return effects;
}

}  // namespace facemosaic
