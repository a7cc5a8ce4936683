/*
 * Keeps the state every effect shares: the catalogue loaded from an effects folder, the selected
 * entry, named integer parameters and the enable switch, with the rendering backend left to
 * subclass hooks. Initialize loads the catalogue and then starts the backend, marking the object
 * ready only when that succeeds; a second Initialize tears the previous backend down first.
 * Selecting an entry writes its declared defaults into the parameter map before the subclass hook
 * sees the new index. Public methods hold stateMutex while they touch the catalogue, selection or
 * parameters.
 */
#include "effect/ivideo_effect_base.h"

#include <algorithm>
#include <string_view>

#include "catalogue/catalogue_loader.h"
#include "log/log_sink.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/utf.h"

namespace facemosaic {
namespace {

// Copies text with its NUL into a buffer of capacity units, cutting longer
// text before a split surrogate pair.
void CopyCut(const std::u16string& text, char16_t* out, size_t capacity) {
    // capacity must be at least 1 to leave room for the NUL. Example: "abc" with capacity 3 keeps
    // "ab"; a letter followed by a surrogate pair, with capacity 3, keeps only the letter, because
    // the pair's high half would otherwise end the text.
    size_t length = std::min(text.size(), capacity - 1);
    if (length < text.size() && length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
    std::copy_n(text.begin(), length, out);
    out[length] = u'\0';
}

// The folder part of a path (up to its first NUL), without the last separator.
std::u16string FolderOf(std::u16string path) {
    // Example: C:\app\host.exe gives C:\app; a path with no separator comes back whole.
    path.resize(std::u16string_view(path.c_str()).size());
    const size_t separator = path.find_last_of(u"\\/");
    if (separator != std::u16string::npos) path.resize(separator);
    return path;
}

bool IsFolder(const std::u16string& path) {
    // Any folder lists at least its own "." entry.
    return platform::FileListing(path + platform::kPathSeparator + u"*").HasEntry();
}

}  // namespace

int32_t IVideoEffectBase::Initialize(int32_t backend, const char16_t* root) {
    std::lock_guard<std::mutex> lock(stateMutex);
    LogMessage(u"[VideoEffect] Initialize begin: backend=%d\n", backend);
    if (initialized) {
        // A repeated Initialize stops the running backend before loading a new catalogue, so the
        // old backend is gone before the new one starts.
        OnBackendUninit();
        initialized = false;
        selectedIndex = -1;
    }
    backendType = backend;
    effectsRoot = root ? std::u16string(root) : GetDefaultEffectsRoot();
    LoadEffectsFromFolder();
    LogMessage(u"[VideoEffect] effects root='%s', %d effect(s) loaded\n", effectsRoot.c_str(),
               static_cast<int32_t>(effects.size()));

    // On failure initialized stays false, so the quick checks of Process see an uninitialised
    // effect.
    if (OnBackendInit() != 0) {
        LogMessage(u"[VideoEffect] OnBackendInit FAILED (backend=%d)\n", backend);
        return -1;
    }
    selectedIndex = 0;
    initialized = true;
    LogMessage(u"[VideoEffect] Initialize succeeded\n");
    return 0;
}

void IVideoEffectBase::Uninitialize() {
    std::lock_guard<std::mutex> lock(stateMutex);
    LogMessage(u"[VideoEffect] Uninitialize\n");
    OnBackendUninit();
    initialized = false;
    selectedIndex = -1;
}

std::u16string IVideoEffectBase::GetDefaultEffectsRoot() const {
    constexpr char16_t sep = platform::kPathSeparator;
    // With the default typeFolder this is the executable's folder, then EffectPlug, EffectShaders
    // and AI_FACE_MOSAIC.
    const std::u16string besideExecutable =
        FolderOf(platform::ExecutablePath()) + sep + u"EffectPlug" + sep + u"EffectShaders" + sep + typeFolder;
#if defined(FACEMOSAIC_INSTALLED_EFFECTS)
    // An installed library finds its effects in the data folder installed
    // with it, when no host beside its executable brings its own.
    if (!IsFolder(besideExecutable)) {
        // The configured relative path uses forward slashes and is resolved from the folder of
        // this module, not of the executable.
        std::u16string relative = platform::Utf8ToUtf16(FACEMOSAIC_INSTALLED_EFFECTS);
        std::replace(relative.begin(), relative.end(), u'/', sep);
        const std::u16string installed = FolderOf(platform::OwnModulePath()) + sep + relative + sep + typeFolder;
        if (IsFolder(installed)) return installed;
    }
#endif
    // Returned even when the folder does not exist.
    return besideExecutable;
}

void IVideoEffectBase::LoadEffectsFromFolder() { effects = LoadEffectCatalogue(effectsRoot); }

int32_t IVideoEffectBase::GetEffectCount() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return static_cast<int32_t>(effects.size());
}

int32_t IVideoEffectBase::GetEffectInfo(int32_t index, char16_t* nameOut, char16_t* keyOut, size_t capacity) {
    std::lock_guard<std::mutex> lock(stateMutex);
    // An invalid index returns -1 and writes neither buffer; a null buffer is simply skipped.
    if (!IsValidIndex(index)) return -1;
    const EffectEntry& entry = effects[static_cast<size_t>(index)];
    if (nameOut) CopyCut(entry.displayName, nameOut, capacity);
    if (keyOut) CopyCut(entry.key, keyOut, capacity);
    return 0;
}

int32_t IVideoEffectBase::GetEffectID(int32_t index) {
    std::lock_guard<std::mutex> lock(stateMutex);
    return IsValidIndex(index) ? effects[static_cast<size_t>(index)].id : -1;
}

void IVideoEffectBase::Select(int32_t index) {
    // Callers hold stateMutex and have checked the index; this order lets OnEffectSelected read
    // the new index and its defaults.
    selectedIndex = index;
    ApplyEffectDefaults(index);
    OnEffectSelected(index);
}

int32_t IVideoEffectBase::SelectEffectByIndex(int32_t index) {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (!IsValidIndex(index)) return -1;
    Select(index);
    LogMessage(u"[VideoEffect] SelectEffectByIndex: index=%d key='%s'\n", index,
               effects[static_cast<size_t>(index)].key.c_str());
    return 0;
}

int32_t IVideoEffectBase::SelectEffectByID(int32_t id) {
    std::lock_guard<std::mutex> lock(stateMutex);
    // With duplicate ids, the first matching entry is selected.
    const auto found = std::find_if(effects.begin(), effects.end(), [id](const EffectEntry& e) { return e.id == id; });
    if (found == effects.end()) return -1;
    const auto index = static_cast<int32_t>(found - effects.begin());
    Select(index);
    LogMessage(u"[VideoEffect] SelectEffectByID: id=%d index=%d key='%s'\n", id, index, found->key.c_str());
    return 0;
}

void IVideoEffectBase::ApplyEffectDefaults(int32_t index) {
    if (!IsValidIndex(index)) return;
    // Overwrites values set earlier for the declared names; parameters the entry does not declare
    // keep their values.
    for (const EffectParamEntry& param : effects[static_cast<size_t>(index)].params)
        paramValues[param.name] = param.defaultValue;
}

int32_t IVideoEffectBase::SetParamInt(const char* name, int32_t value) {
    // Checked before locking, so a null name costs no wait.
    if (!name) return -1;
    std::lock_guard<std::mutex> lock(stateMutex);
    const std::string_view key(name);
    int32_t v = value;
    // Clamped only to a range the selected effect declares; names it does not declare are stored
    // as given. Example: a range of 1 to 10 turns 15 into 10.
    if (const int32_t index = selectedIndex; IsValidIndex(index)) {
        const auto& params = effects[static_cast<size_t>(index)].params;
        const auto declared =
            std::find_if(params.begin(), params.end(), [key](const EffectParamEntry& p) { return p.name == key; });
        // Minimum first, then maximum: an inverted range gives the maximum.
        if (declared != params.end()) {
            if (v < declared->minValue) v = declared->minValue;
            if (v > declared->maxValue) v = declared->maxValue;
        }
    }
    if (const auto found = paramValues.find(key); found != paramValues.end())
        found->second = v;
    else
        paramValues.emplace(key, v);
    LogMessage(u"[VideoEffect] SetParamInt: %S=%d\n", name, v);
    return 0;
}

int32_t IVideoEffectBase::GetParamInt(const char* name, int32_t* valueOut) {
    if (!name || !valueOut) return -1;
    std::lock_guard<std::mutex> lock(stateMutex);
    const auto found = paramValues.find(std::string_view(name));
    // An unknown name leaves *valueOut unchanged.
    if (found == paramValues.end()) return -1;
    *valueOut = found->second;
    return 0;
}

int32_t IVideoEffectBase::SetEnable(int32_t enable) {
    std::lock_guard<std::mutex> lock(stateMutex);
    // Any nonzero value enables.
    enabled = enable != 0;
    LogMessage(u"[VideoEffect] SetEnable: %d\n", enable);
    return 0;
}

}  // namespace facemosaic
