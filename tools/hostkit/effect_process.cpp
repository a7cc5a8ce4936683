/*
 * Wraps one effect-process handle of the library and exposes its catalogue, effect selection,
 * integer parameters and frame processing, converting text between UTF-8 and UTF-16. The
 * constructor throws if the handle cannot be created, so the other methods work on a live handle,
 * and the destructor releases it. SelectAndDescribe builds on Select, GetParam and SetParam to
 * probe which parameters an effect declares, and the packed Process forwards to the view overload.
 */
#include "effect_process.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "host_error.h"
#include "utf16.h"

namespace fmhost {

// A key match wins over an id, so "12" finds an entry keyed "12" before one with id 12.
const CatalogueEntry* FindEffect(const std::vector<CatalogueEntry>& catalogue, const std::string& wanted) {
    const auto byKey =
        std::find_if(catalogue.begin(), catalogue.end(), [&](const CatalogueEntry& e) { return e.key == wanted; });
    if (byKey != catalogue.end()) {
        return &*byKey;
    }
    int32_t id = 0;
    const auto [end, ec] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), id);
    // The whole string must parse: "", "12x", "+3" and values beyond int32 all give null.
    if (wanted.empty() || ec != std::errc() || end != wanted.data() + wanted.size()) {
        return nullptr;
    }
    const auto byId =
        std::find_if(catalogue.begin(), catalogue.end(), [&](const CatalogueEntry& e) { return e.id == id; });
    return byId != catalogue.end() ? &*byId : nullptr;
}

EffectProcess::EffectProcess(int32_t backend, const std::string& root) {
    const WideString wideRoot = ToUtf16(root);
    // An empty root passes null so the library picks its folder; wideRoot is declared first so its
    // buffer lives through the call.
    handle_ = CreateVideoEffectProcess_(0, backend, root.empty() ? nullptr : wideRoot.c_str());
    if (!handle_) {
        throw Failure("the effect library could not start with backend " + std::to_string(backend) +
                      " (see its log: --log FILE)");
    }
}

EffectProcess::~EffectProcess() { DestroyVideoEffectProcess_(handle_); }

std::vector<CatalogueEntry> EffectProcess::Catalogue() const {
    std::vector<CatalogueEntry> entries;
    VideoEffectChar name[FACEMOSAIC_INFO_TEXT_MAX] = {};
    VideoEffectChar key[FACEMOSAIC_INFO_TEXT_MAX] = {};
    const int32_t count = GetVideoEffectCount_(handle_);
    for (int32_t i = 0; i < count; ++i) {
        // Entries whose info cannot be read are skipped, so an entry's index is the library's
        // index and may differ from its position in the vector.
        if (GetVideoEffectInfo_(handle_, i, name, key) != 0) {
            continue;
        }
        entries.push_back({i, GetVideoEffectID_(handle_, i), ToUtf8(key), ToUtf8(name)});
    }
    return entries;
}

void EffectProcess::Select(int32_t index) {
    if (SelectVideoEffectByIndex_(handle_, index) != 0) {
        throw Failure("the library refused to select effect " + std::to_string(index));
    }
}

std::vector<ParamInfo> EffectProcess::SelectAndDescribe(int32_t index, const std::vector<std::string>& names) {
    Select(index);
    // In the caller's order, each name once.
    std::vector<std::pair<std::string, std::optional<int32_t>>> before;
    for (const std::string& name : names) {
        const bool seen = std::any_of(before.begin(), before.end(), [&](const auto& b) { return b.first == name; });
        if (!seen) {
            // The value read right after Select is the effect's default; a name the library does
            // not know reads back as empty.
            before.emplace_back(name, GetParam(name));
        }
    }
    std::vector<ParamInfo> declared;
    for (const auto& [name, value] : before) {
        // A declared parameter is clamped on at least one side, for example a range of 0 to 100
        // reads back 0 and 100; a name stored as-is at both extremes is taken as undeclared.
        const int32_t low = SetParam(name, std::numeric_limits<int32_t>::min());
        const int32_t high = SetParam(name, std::numeric_limits<int32_t>::max());
        if (low != std::numeric_limits<int32_t>::min() || high != std::numeric_limits<int32_t>::max()) {
            declared.push_back({name, value.value_or(0), low, high});
        }
    }
    // Selecting again restores the declared defaults exactly (they are stored
    // unclamped); the rest get their old values back, which are also unclamped.
    Select(index);
    for (const auto& [name, value] : before) {
        const bool isDeclared =
            std::any_of(declared.begin(), declared.end(), [&](const ParamInfo& p) { return p.name == name; });
        // Without this, undeclared names would keep the extreme value the probe left them at.
        if (!isDeclared && value) {
            SetParam(name, *value);
        }
    }
    return declared;
}

int32_t EffectProcess::SetParam(const std::string& name, int32_t value) {
    SetVideoEffectParamInt_(handle_, name.c_str(), value);
    // The setter's result is ignored; if the value cannot be read back, the requested value is
    // returned.
    return GetParam(name).value_or(value);
}

std::optional<int32_t> EffectProcess::GetParam(const std::string& name) const {
    int32_t value = 0;
    if (GetVideoEffectParamInt_(handle_, name.c_str(), &value) != 0) {
        return std::nullopt;
    }
    return value;
}

bool EffectProcess::Process(const I420View& src, const I420MutableView& dst, std::span<const FaceRect> faces) {
    // An empty face list is passed as a null pointer with count 0; the library's 0 means success.
    return ProcessVideoEffect_(handle_, src.y, src.yStride, src.u, src.uStride, src.v, src.vStride, src.width,
                               src.height, dst.y, dst.yStride, dst.u, dst.uStride, dst.v, dst.vStride, faces.empty() ? nullptr : faces.data(),
                               static_cast<int32_t>(faces.size())) == 0;
}

bool EffectProcess::Process(std::span<const uint8_t> src, std::span<uint8_t> dst, int32_t width, int32_t height,
                            std::span<const FaceRect> faces) {
    return Process(PackedI420(src, width, height), PackedI420(dst, width, height), faces);
}

}  // namespace fmhost
