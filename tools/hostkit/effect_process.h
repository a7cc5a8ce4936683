#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "facemosaic/facemosaic.h"
#include "i420_planes.h"

namespace fmhost {

struct CatalogueEntry {
    int32_t index;
    int32_t id;
    std::string key;
    std::string name;
};

// One declared parameter as the library enforces it.
struct ParamInfo {
    std::string name;
    int32_t defaultValue;
    int32_t minValue;
    int32_t maxValue;
};

// The effect the hosts hide faces with unless told otherwise: cells anchored
// to each face, five across it at its default Strength, which a face
// recogniser sees no better than chance through.
inline constexpr const char* kDefaultEffect = "facecells";

// The names the library's parameter map is seeded with; effects declare
// a subset of them.
inline constexpr const char* kKnownParams[] = {"Strength", "Opacity", "Feather", "Reverse", "Variant"};

// The entry `wanted` names: a key is looked for first; a number that is no
// key is taken as an id. Null when none matches.
const CatalogueEntry* FindEffect(const std::vector<CatalogueEntry>& catalogue, const std::string& wanted);

// Owns one effect-process object of the library, reached only through the
// exported functions.
class EffectProcess {
public:
    // `root` is the effects folder in UTF-8, or empty for the library's default.
    EffectProcess(int32_t backend, const std::string& root);
    ~EffectProcess();
    EffectProcess(const EffectProcess&) = delete;
    EffectProcess& operator=(const EffectProcess&) = delete;

    std::vector<CatalogueEntry> Catalogue() const;
    void Select(int32_t index);

    // Selects `index` and finds which of `names` the effect declares, with
    // their defaults and ranges. The interface has no query for that, so it
    // sets each name to both extremes and reads back what the library clamped;
    // a name stored unclamped is not declared. Leaves the effect freshly
    // selected, every value as it was.
    std::vector<ParamInfo> SelectAndDescribe(int32_t index, const std::vector<std::string>& names);

    // Sets a value and returns what the library stored (after clamping).
    int32_t SetParam(const std::string& name, int32_t value);
    std::optional<int32_t> GetParam(const std::string& name) const;

    // Processes one frame into `dst`, which has the same size.
    bool Process(const I420View& src, const I420MutableView& dst, std::span<const FaceRect> faces);
    // The same for packed frames of the given size.
    bool Process(std::span<const uint8_t> src, std::span<uint8_t> dst, int32_t width, int32_t height,
                 std::span<const FaceRect> faces);

private:
    VideoEffectHandle handle_ = nullptr;
};

}  // namespace fmhost
