// Drives the exported functions with a sequence of calls taken from the input,
// as a careless host might make them, on the CPU Vulkan driver. Beyond not
// crashing, every result must lie in its documented set, no byte of a
// destination buffer outside the frame may change, the source never changes,
// and a frame the library says it passed through (or that it must pass
// through: no backend, disabled, the pass-through entry, no faces) must be an
// exact copy of the source. A broken invariant aborts with its reason.
//
// Objects made once are put back in the same state before every input, so a
// finding replays alone.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "facemosaic/facemosaic.h"
#include "facemosaic/facemosaic_log.h"

namespace {

// Small frames and few faces keep each run short, so the fuzzer gets many.
constexpr int32_t kMaxSide = 64;
constexpr int32_t kMaxFaces = 8;
constexpr int kMaxCalls = 48;
constexpr size_t kGuardBytes = 32;

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "api_fuzz: invariant failed: %s\n", what);
    std::abort();
}

// Reads the input front to back; past its end every read is zero.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return position_ >= size_; }
    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    uint32_t Word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
        return value;
    }
    int32_t Int() { return static_cast<int32_t>(Word()); }
    float Float() {
        const uint32_t bits = Word();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// The lines logged during one call.
std::vector<std::string> logLines;

void CollectLine(void*, const char* line, size_t length) { logLines.emplace_back(line, length); }

bool Logged(std::string_view text) {
    return std::any_of(logLines.begin(), logLines.end(),
                       [text](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The folder of the shipped effects and roots no host should pass but some will.
std::u16string RootFor(uint8_t choice) {
    const std::string shipped = FACEMOSAIC_EFFECTS;
    std::u16string wide(shipped.begin(), shipped.end());
    switch (choice % 8) {
        case 0: return u"";
        case 1: return wide + u"/missing";
        case 2: return wide + u"/mosaic/mosaic.conf";  // a file, not a folder
        case 3: return wide + u"/";
        case 4: return wide + u"/./../AI_FACE_MOSAIC";
        case 5: return wide + u"/\xD800";  // a lone surrogate
        default: return wide;
    }
}

// One object and what the interface lets a host know of its state.
struct Object {
    VideoEffectHandle handle = nullptr;
    bool hasBackend = false;
    bool enabled = true;
    int32_t selectedIndex = 0;
    std::vector<int32_t> ids;  // by catalogue index
};

void Destroy(Object& object) {
    DestroyVideoEffectProcess_(object.handle);
    object = Object{};
}

void Create(Object& object, Input& in) {
    Destroy(object);
    const uint8_t how = in.Byte();
    const int32_t type = how & 0x80 ? in.Int() : 0;
    const int32_t backend = how & 0x40 ? in.Int() : (how & 0x20 ? 1 : 0);
    const std::u16string root = RootFor(how);
    const bool nullRoot = (how & 0x18) == 0x18;
    object.handle =
        CreateVideoEffectProcess_(type, backend, nullRoot ? nullptr : reinterpret_cast<const VideoEffectChar*>(root.c_str()));
    if (type != 0) Require(object.handle == nullptr, "an unknown type creates nothing");
    if (!object.handle) return;
    object.hasBackend = backend == 0;
    const int32_t count = GetVideoEffectCount_(object.handle);
    Require(count >= 1, "the catalogue holds the pass-through entry");
    for (int32_t i = 0; i < count; ++i) object.ids.push_back(GetVideoEffectID_(object.handle, i));
    Require(object.ids[0] == 0, "entry 0 has id 0");
}

// An index near the catalogue's bounds most of the time, any number otherwise.
int32_t IndexFrom(Input& in, const Object& object) {
    const uint8_t how = in.Byte();
    if (how & 0x80) return in.Int();
    return static_cast<int32_t>(how % (object.ids.size() + 2)) - 1;
}

void QueryCatalogue(const Object& object, Input& in) {
    const int32_t index = IndexFrom(in, object);
    const bool valid = index >= 0 && static_cast<size_t>(index) < object.ids.size();
    Require(GetVideoEffectID_(object.handle, index) == (valid ? object.ids[static_cast<size_t>(index)] : -1),
            "an id is the catalogue's, or -1 out of range");
    // Guard units after each documented maximum catch a longer write.
    constexpr VideoEffectChar kUnwritten = 0xBEEF;
    std::array<VideoEffectChar, FACEMOSAIC_INFO_TEXT_MAX + 8> name, key;
    name.fill(kUnwritten);
    key.fill(kUnwritten);
    const uint8_t outputs = in.Byte();
    const int32_t result = GetVideoEffectInfo_(object.handle, index, outputs & 1 ? name.data() : nullptr,
                                               outputs & 2 ? key.data() : nullptr);
    Require(result == (valid ? 0 : -1), "an entry's info is there exactly for a valid index");
    for (const auto* text : {&name, &key}) {
        const bool asked = text == &name ? (outputs & 1) : (outputs & 2);
        const auto end = text->begin() + FACEMOSAIC_INFO_TEXT_MAX;
        Require(std::all_of(end, text->end(), [](VideoEffectChar c) { return c == kUnwritten; }),
                "no text runs past its documented maximum");
        if (result == 0 && asked) Require(std::find(text->begin(), end, 0) != end, "a text written is terminated");
        if (result != 0 || !asked)
            Require(std::all_of(text->begin(), end, [](VideoEffectChar c) { return c == kUnwritten; }),
                    "nothing is written without a valid index and a buffer");
    }
}

void Select(Object& object, Input& in) {
    if (in.Byte() & 1) {
        const int32_t index = IndexFrom(in, object);
        const bool valid = index >= 0 && static_cast<size_t>(index) < object.ids.size();
        Require(SelectVideoEffectByIndex_(object.handle, index) == (valid ? 0 : -1),
                "selecting by index succeeds exactly for a valid index");
        if (valid) object.selectedIndex = index;
        return;
    }
    const int32_t id = in.Byte() & 0x80 ? in.Int() : static_cast<int32_t>(in.Byte() % 12) - 1;
    const auto found = std::find(object.ids.begin(), object.ids.end(), id);
    Require(SelectVideoEffectByID_(object.handle, id) == (found != object.ids.end() ? 0 : -1),
            "selecting by id succeeds exactly for an id in the catalogue");
    if (found != object.ids.end()) object.selectedIndex = static_cast<int32_t>(found - object.ids.begin());
}

void SetParameter(Object& object, Input& in) {
    // Only known names and a few others: every new name stays in the object.
    static constexpr const char* kNames[] = {"Strength", "Opacity", "Feather", "Reverse",
                                             "Variant",  "strength", "",       "Unknown"};
    const uint8_t how = in.Byte();
    const char* name = how & 0x80 ? nullptr : kNames[how % std::size(kNames)];
    const int32_t value = in.Int();
    Require(SetVideoEffectParamInt_(object.handle, name, value) == (name ? 0 : -1),
            "setting a parameter fails only without a name");
    int32_t read = 0;
    const int32_t result = GetVideoEffectParamInt_(object.handle, name, how & 0x40 ? nullptr : &read);
    Require(result == (name && !(how & 0x40) ? 0 : -1), "a parameter just set reads back");
}

void SetEnable(Object& object, Input& in) {
    const int32_t enable = in.Byte() & 1 ? in.Int() : static_cast<int32_t>(in.Byte() & 1);
    Require(SetVideoEffectEnable_(object.handle, enable) == 0, "enabling succeeds");
    object.enabled = enable != 0;
}

// One plane of a frame inside a buffer with guard bytes around it and stride
// padding between rows, stored upwards for a negative stride.
class Plane {
public:
    Plane(int32_t width, int32_t rows, int32_t stride, uint32_t seed)
        : width_(width), rows_(rows), stride_(stride) {
        const size_t span = rows > 0 ? static_cast<size_t>(rows - 1) * Magnitude() + static_cast<size_t>(width) : 0;
        bytes_.resize(span + 2 * kGuardBytes);
        // A position-dependent pattern, so a stray write of a constant shows.
        for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 13);
        original_ = bytes_;
    }

    uint8_t* Row0() {
        uint8_t* first = bytes_.data() + kGuardBytes;
        return stride_ < 0 && rows_ > 0 ? first + static_cast<size_t>(rows_ - 1) * Magnitude() : first;
    }
    int32_t Stride() const { return stride_; }
    bool Unchanged() const { return bytes_ == original_; }
    // Bytes that are not part of any row of the frame are as they were.
    bool UnchangedOutsideFrame() {
        std::vector<bool> inFrame(bytes_.size(), false);
        for (int32_t r = 0; r < rows_; ++r) {
            const size_t start = RowOffset(r);
            std::fill_n(inFrame.begin() + static_cast<std::ptrdiff_t>(start), width_, true);
        }
        for (size_t i = 0; i < bytes_.size(); ++i)
            if (!inFrame[i] && bytes_[i] != original_[i]) return false;
        return true;
    }
    bool FrameEquals(Plane& other) {
        for (int32_t r = 0; r < rows_; ++r)
            if (std::memcmp(bytes_.data() + RowOffset(r), other.bytes_.data() + other.RowOffset(r),
                            static_cast<size_t>(width_)) != 0)
                return false;
        return true;
    }

private:
    size_t Magnitude() const { return static_cast<size_t>(stride_ < 0 ? -static_cast<int64_t>(stride_) : stride_); }
    size_t RowOffset(int32_t row) const {
        return static_cast<size_t>((Row0() - bytes_.data()) + static_cast<std::ptrdiff_t>(row) * stride_);
    }
    const uint8_t* Row0() const { return const_cast<Plane*>(this)->Row0(); }

    int32_t width_;
    int32_t rows_;
    int32_t stride_;
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> original_;
};

// Exact, padded by an odd or even amount, upwards; a source row may also
// repeat with stride 0.
int32_t StrideFor(int32_t width, uint8_t how, bool source) {
    const int32_t padded = width + (how >> 2) % 17;
    switch (how & 3) {
        case 0: return width;
        case 1: return padded;
        case 2: return -padded;
        default: return source ? 0 : padded;
    }
}

// A face anywhere near the frame most of the time, any floats otherwise.
FaceRect FaceFrom(Input& in) {
    if (in.Byte() & 1) return {in.Float(), in.Float(), in.Float(), in.Float()};
    auto coordinate = [&in] { return static_cast<float>(static_cast<int8_t>(in.Byte())) * 0.75f; };
    return {coordinate(), coordinate(), coordinate(), coordinate()};
}

void ProcessFrame(Object& object, Input& in) {
    const uint8_t sizeHow = in.Byte();
    int32_t width = static_cast<int32_t>(in.Byte() % (kMaxSide + 1));
    int32_t height = static_cast<int32_t>(in.Byte() % (kMaxSide + 1));
    if ((sizeHow & 0x0F) == 0x0F) (sizeHow & 0x10 ? width : height) = -1 - (in.Byte() & 0x7F);
    const int32_t chromaWidth = width < 0 ? 0 : (width + 1) / 2;
    const int32_t chromaHeight = height < 0 ? 0 : (height + 1) / 2;
    const int32_t rows = height < 0 ? 0 : height;
    const int32_t planeWidth = width < 0 ? 0 : width;

    const uint32_t seed = in.Word();
    std::vector<Plane> planes;
    planes.reserve(6);
    for (int p = 0; p < 6; ++p) {
        const bool source = p < 3;
        const bool luma = p % 3 == 0;
        const int32_t w = luma ? planeWidth : chromaWidth;
        planes.emplace_back(w, luma ? rows : chromaHeight, StrideFor(w, in.Byte(), source), seed + 977u * p);
    }
    // Now and then one plane is missing.
    const uint8_t missing = (sizeHow & 0xE0) == 0xE0 ? in.Byte() % 6 : 6;
    auto plane = [&](int p) { return p == missing ? nullptr : planes[p].Row0(); };

    const uint8_t faceHow = in.Byte();
    std::vector<FaceRect> faces(static_cast<size_t>(faceHow % (kMaxFaces + 1)));
    for (FaceRect& face : faces) face = FaceFrom(in);
    int32_t faceCount = static_cast<int32_t>(faces.size());
    if ((faceHow & 0xC0) == 0xC0) faceCount = -faceCount - 1;
    const bool nullFaces = (faceHow & 0x30) == 0x30;

    logLines.clear();
    const int32_t result = ProcessVideoEffect_(
        object.handle, plane(0), planes[0].Stride(), plane(1), planes[1].Stride(), plane(2), planes[2].Stride(),
        width, height, plane(3), planes[3].Stride(), plane(4), planes[4].Stride(), plane(5), planes[5].Stride(),
        nullFaces ? nullptr : faces.data(), faceCount);

    for (int p = 0; p < 3; ++p) Require(planes[p].Unchanged(), "the source is never written");
    const bool refused = width < 0 || height < 0 || (width > 0 && height > 0 && missing < 6);
    if (refused) {
        Require(result == -1, "a negative size or a missing plane is refused");
        for (int p = 3; p < 6; ++p) Require(planes[p].Unchanged(), "a refused frame writes nothing");
        return;
    }
    Require(result == 0 || result == -1, "processing returns 0 or -1");
    if (result == -1) Require(Logged("FAILED"), "an internal failure is logged");
    for (int p = 3; p < 6; ++p) Require(planes[p].UnchangedOutsideFrame(), "nothing is written outside the frame");
    if (result != 0) return;

    const bool mustCopy = !object.hasBackend || !object.enabled || object.selectedIndex == 0 || faceCount < 1 ||
                          nullFaces;
    const bool saysCopied = Logged("-> passthrough") || Logged("MaterialBrush passthrough");
    if (mustCopy || saysCopied)
        for (int p = 0; p < 3; ++p) Require(planes[p + 3].FrameEquals(planes[p]), "a passed-through frame is exact");
}

// Creating an object costs a third of a second under the sanitizers, most of
// it compiling the built-in shaders, so most calls go to objects made once:
// two that render on the GPU and one without a backend, each put back in the
// same state before every input. One more object per input comes and goes as
// the input says, with odd roots, types and backends.
std::array<Object, 3> pool;

void Reset(Object& object) {
    Require(SelectVideoEffectByIndex_(object.handle, 0) == 0, "the pass-through entry can be selected");
    object.selectedIndex = 0;
    for (const char* name : {"Strength", "Opacity"}) SetVideoEffectParamInt_(object.handle, name, 100);
    SetVideoEffectParamInt_(object.handle, "Feather", 50);
    for (const char* name : {"Reverse", "Variant"}) SetVideoEffectParamInt_(object.handle, name, 0);
    SetVideoEffectEnable_(object.handle, 1);
    object.enabled = true;
}

}  // namespace

// The Vulkan driver keeps blocks of its own until the process ends and is
// unloaded before the leak check runs, which then cannot tell its blocks from
// ours: leaks are not checked here.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LogSetCallback(&CollectLine, nullptr);
    const uint8_t shipped = 7, withoutBackend = 0x27;
    for (size_t i = 0; i < pool.size(); ++i) {
        const uint8_t how[] = {i < 2 ? shipped : withoutBackend};
        Input in(how, sizeof how);
        Create(pool[i], in);
        Require(pool[i].handle != nullptr, "the pooled objects are made");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    for (Object& object : pool) Reset(object);
    Object passing;
    for (int call = 0; call < kMaxCalls && !in.Done(); ++call) {
        const uint8_t op = in.Byte();
        const int slot = (op >> 3) & 3;
        Object& object = slot < 3 || !passing.handle ? pool[static_cast<size_t>(slot % 3)] : passing;
        switch (op & 7) {
            case 0: QueryCatalogue(object, in); break;
            case 1: Select(object, in); break;
            case 2: SetParameter(object, in); break;
            case 3: SetEnable(object, in); break;
            case 7:
                if ((in.Byte() & 7) == 0)
                    Create(passing, in);
                else
                    Destroy(passing);
                break;
            default: ProcessFrame(object, in); break;
        }
    }
    Destroy(passing);
    logLines.clear();
    return 0;
}
