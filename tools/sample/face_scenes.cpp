/*
 * Builds test frames of portrait photographs laid over a faint gravel background, each frame
 * paired with the face boxes a detector should find in it. The constructor reads an annotations
 * file listing photographs (with face boxes in their own pixels and group or snapshot flags) and
 * textures, decodes them all and tiles the background once from the last texture. Each scene maker
 * copies that background, works out where crops go, and calls Place, which draws the pixels and
 * records each face's frame box with the fraction left in view. ShotFrame instead moves, scales,
 * turns and tones whole photographs with Draw. Place reuses the shifted_ buffer on every call.
 */
#include "face_scenes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <cstdio>
#include <numeric>
#include <stdexcept>

namespace fmscenes {

using fmsample::Planes;

// Left, top, right, bottom in a photograph's pixels.
using Edges = std::array<float, 4>;

// One annotated photograph. Crowd, Spread and Moving use only those that are neither group nor
// snapshot and have exactly one face.
struct FaceScenes::Photo {
    std::string file;
    bool group = false;
    bool snapshot = false;  // a scene of its own, not a portrait to cut out
    std::vector<Edges> faces;
    fmsample::PictureScaler picture;
};

// How Place draws a photograph: the scale and crop pick the pixels, and x and y may be fractional.
struct FaceScenes::Placement {
    float scale = 1;  // photograph pixels to frame pixels
    Edges crop{};     // the part of the photograph shown, in its pixels
    double x = 0, y = 0;  // where the crop's top-left corner lands in the frame
    float contrast = 1;
};

namespace {

// Rounds to an even number because chroma planes have half the luma resolution: EvenDown(7.3) is
// 6, EvenUp(7.3) is 8, and EvenDown(-3) is -4.
int EvenDown(double v) { return static_cast<int>(std::floor(v / 2)) * 2; }
int EvenUp(double v) { return static_cast<int>(std::ceil(v / 2)) * 2; }

float Height(const Edges& e) { return e[3] - e[1]; }
float Width(const Edges& e) { return e[2] - e[0]; }

// Rounds to the nearest integer and saturates, so 255.6 gives 255 and -3 gives 0.
uint8_t Clamp(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Copies a window of a picture moved right and down by (dx, dy), which may be
// fractions of a pixel, sampling between pixels; `contrast` pulls the samples
// towards mid-grey.
void ShiftWindow(const Planes& from, const fmsample::Window& window, float dx, float dy, float contrast,
                 Planes& to) {
    to.Resize(window.width, window.height);
    for (int p = 0; p < 3; ++p) {
        // Plane 0 is luma at full size; planes 1 and 2 are chroma at half size, with mid-grey 126
        // for luma and 128 for chroma.
        const float scale = p == 0 ? 1.0f : 0.5f, middle = p == 0 ? 126.0f : 128.0f;
        const int x0 = window.x * scale, y0 = window.y * scale;
        const int w = p == 0 ? to.width : (to.width + 1) / 2, h = p == 0 ? to.height : (to.height + 1) / 2;
        const auto at = [&](int x, int y) {
            // Coordinates are clamped to the window, so a shift repeats the window's edge pixels
            // instead of reading past it.
            return from.data[p][(y0 + std::clamp(y, 0, h - 1)) * from.stride[p] + x0 + std::clamp(x, 0, w - 1)];
        };
        const float sx = dx * scale, sy = dy * scale;
        // With dx 0.5 on luma, ix is 0 and ax is 0.5, so x = 3 averages pixels 2 and 3, the sample
        // at 2.5.
        const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
        const float ax = sx - ix, ay = sy - iy;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = to.data[p] + y * to.stride[p];
            for (int x = 0; x < w; ++x) {
                // The sample at (x - sx, y - sy), between four pixels.
                const int u = x - ix - 1, v = y - iy - 1;
                const float top = at(u, v) * ax + at(u + 1, v) * (1 - ax);
                const float bottom = at(u, v + 1) * ax + at(u + 1, v + 1) * (1 - ax);
                row[x] = Clamp(middle + (top * ay + bottom * (1 - ay) - middle) * contrast);
            }
        }
    }
}

// Repeats a texture over a window of the frame, its contrast scaled and its
// chroma replaced by a tint.
void Tile(const Planes& texture, const fmsample::Window& window, float contrast, const std::array<uint8_t, 2>& tint,
          Planes& frame) {
    for (int y = window.y; y < window.y + window.height; ++y) {
        const uint8_t* from = texture.data[0] + (y % texture.height) * texture.stride[0];
        uint8_t* to = frame.data[0] + y * frame.stride[0];
        for (int x = window.x; x < window.x + window.width; ++x) {
            // The texture repeats by taking x and y modulo its size; contrast scales the
            // difference from 126.
            to[x] = Clamp(126 + (from[x % texture.width] - 126) * contrast);
        }
    }
    for (int p = 1; p < 3; ++p) {
        // Chroma rows and columns are the window's halved, so a window with even edges is covered
        // exactly.
        for (int y = window.y / 2; y < (window.y + window.height) / 2; ++y) {
            std::fill_n(frame.data[p] + y * frame.stride[p] + window.x / 2, window.width / 2, tint[p - 1]);
        }
    }
}

struct Size {
    float width, height;
};

// Lays boxes in rows, left to right and top to bottom, `gap` apart, then
// spreads the rows and the boxes in each row evenly over the frame. Gives
// the top-left corners of the boxes that fit, in order.
std::vector<std::array<double, 2>> Shelve(const std::vector<Size>& boxes, float gap, int width, int height) {
    // A row holds boxes [first, end); used is its packed width and tall its tallest box.
    struct Row {
        size_t first = 0, end = 0;
        float used = 0, tall = 0;
    };
    std::vector<Row> rows(1);
    float top = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        Row& row = rows.back();
        // Opens a new row when a non-empty row cannot take this box plus a gap; a box alone in a
        // row never wraps.
        if (row.end > row.first && row.used + gap + boxes[i].width > width) {
            top += row.tall + gap;
            rows.push_back({i, i, 0, 0});
        }
        Row& now = rows.back();
        // Stops at the first box that is wider than the frame or runs past its bottom, so later
        // boxes get no corner and corners can be shorter than boxes. A row opened just for that
        // box is dropped.
        if (boxes[i].width > width || top + boxes[i].height > height) {
            if (now.end == now.first) rows.pop_back();
            break;
        }
        now.used += (now.end > now.first ? gap : 0) + boxes[i].width;
        now.tall = std::max(now.tall, boxes[i].height);
        now.end = i + 1;
    }
    const float tall =
        std::accumulate(rows.begin(), rows.end(), 0.0f, [](float sum, const Row& r) { return sum + r.tall; });
    // The height left over is split into rows + 1 equal gaps: two rows 30 and 40 tall in a frame
    // 100 high leave 10 above, between and below. The packing gap only decides which boxes fit.
    const float rowGap = (height - tall) / static_cast<float>(rows.size() + 1);
    std::vector<std::array<double, 2>> corners;
    double y = rowGap;
    for (const Row& row : rows) {
        float wide = 0;
        for (size_t i = row.first; i < row.end; ++i) wide += boxes[i].width;
        // The same even spread across the row: boxes 20 and 30 wide in a frame 110 wide leave gaps
        // of 20.
        const double boxGap = (width - wide) / static_cast<double>(row.end - row.first + 1);
        double x = boxGap;
        for (size_t i = row.first; i < row.end; ++i) {
            // Each box is centred vertically in its row.
            corners.push_back({x, y + (row.tall - boxes[i].height) / 2});
            x += boxes[i].width + boxGap;
        }
        y += row.tall + rowGap;
    }
    return corners;
}

// How much of a portrait to show around its face, in face widths to each
// side and face heights above and below.
struct Margins {
    float side, above, below;
};
constexpr Margins kClose{0.35f, 0.4f, 0.25f};   // hair and chin
constexpr Margins kBust{0.7f, 0.6f, 0.9f};      // head and shoulders

// The face with its margins, inside the photograph.
Edges AroundFace(const Edges& face, const Margins& m, int width, int height) {
    // For face (100, 100, 200, 220) with kClose this gives (65, 52, 235, 250), each edge clipped
    // to the photograph.
    const float w = Width(face), h = Height(face);
    return {std::max(0.0f, face[0] - m.side * w), std::max(0.0f, face[1] - m.above * h),
            std::min(static_cast<float>(width), face[2] + m.side * w),
            std::min(static_cast<float>(height), face[3] + m.below * h)};
}

// A triangle wave: 0 up to `room` and back, `t` pixels along.
double Bounce(double t, double room) {
    // With no room the offset stays 0. For t 7 and room 5, m is 7, which gives 3.
    if (room <= 0) return 0;
    const double m = std::fmod(t, 2 * room);
    return m <= room ? m : 2 * room - m;
}

}  // namespace

// Throws when the annotations cannot be read or list no textures; a missing "photos", "textures",
// "file" or "faces" key makes nlohmann::json throw. Every picture is decoded here.
FaceScenes::FaceScenes(const std::string& folder, const std::string& annotations, int width, int height)
    : width_(width), height_(height) {
    std::ifstream in(annotations);
    if (!in) throw std::runtime_error("cannot read " + annotations);
    const nlohmann::json doc = nlohmann::json::parse(in);
    for (const auto& entry : doc.at("photos")) {
        const std::string file = entry.at("file");
        fmsample::PictureScaler picture(fmsample::DecodePicture(folder + "/" + file));
        auto photo = std::make_unique<Photo>(
            Photo{file, entry.value("group", false), entry.value("snapshot", false), {}, std::move(picture)});
        for (const auto& face : entry.at("faces")) photo->faces.push_back(face.get<Edges>());
        photos_.push_back(std::move(photo));
    }
    for (const auto& entry : doc.at("textures")) {
        textures_.push_back(std::make_unique<fmsample::PictureScaler>(
            fmsample::DecodePicture(folder + "/" + entry.at("file").get<std::string>())));
    }
    if (textures_.empty()) throw std::runtime_error(annotations + ": no textures");
    // A faint gravel behind everything: a plain background would make stray boxes too rare.
    background_.Resize(width_, height_);
    // The background always comes from the last texture listed, faded to 0.35 contrast with a
    // fixed tint.
    fmsample::PictureScaler& gravel = *textures_.back();
    Tile(gravel.Scaled(gravel.Width(), gravel.Height()), {0, 0, width_, height_}, 0.35f, {120, 134}, background_);
}

FaceScenes::~FaceScenes() = default;

// A copy of the background with no faces recorded.
SceneFrame FaceScenes::BlankFrame() const { return SceneFrame{background_, {}}; }

// Rebuilt on each call, and throws when no photograph qualifies, so every scene that needs
// portraits fails the same way.
std::vector<FaceScenes::Photo*> FaceScenes::Portraits() {
    std::vector<Photo*> portraits;
    for (const auto& photo : photos_) {
        if (!photo->group && !photo->snapshot && photo->faces.size() == 1) portraits.push_back(photo.get());
    }
    if (portraits.empty()) throw std::runtime_error("no portraits among the photographs");
    return portraits;
}

void FaceScenes::Place(Photo& photo, const Placement& at, SceneFrame& frame) {
    fmsample::PictureScaler& picture = photo.picture;
    // The scaled picture is at least 2 by 2. kx and ky are the ratios after rounding, so crop and
    // face edges map onto the pixels actually scaled.
    const int w = std::max(2, static_cast<int>(std::lround(picture.Width() * at.scale)));
    const int h = std::max(2, static_cast<int>(std::lround(picture.Height() * at.scale)));
    const float kx = static_cast<float>(w) / picture.Width(), ky = static_cast<float>(h) / picture.Height();
    const int wx = EvenDown(at.crop[0] * kx), wy = EvenDown(at.crop[1] * ky);
    // The crop in scaled pixels, widened to even edges and cut at the scaled size.
    const fmsample::Window window{wx, wy, std::min(w, EvenUp(at.crop[2] * kx)) - wx,
                                  std::min(h, EvenUp(at.crop[3] * ky)) - wy};
    // An even corner keeps the chroma in step; the rest of the position is drawn as a shift.
    const int ix = EvenDown(at.x), iy = EvenDown(at.y);
    ShiftWindow(picture.Scaled(w, h), window, static_cast<float>(at.x - ix), static_cast<float>(at.y - iy), at.contrast,
                shifted_);
    fmsample::Overlay(shifted_, ix, iy, frame.picture);

    // The part of the frame the drawn window covers.
    const double left = std::max(0.0, at.x), right = std::min<double>(width_, at.x + window.width);
    const double top = std::max(0.0, at.y), bottom = std::min<double>(height_, at.y + window.height);
    for (const Edges& face : photo.faces) {
        // Face edges in frame pixels; wx and wy are subtracted because the window begins there.
        const double x0 = at.x + face[0] * kx - wx, y0 = at.y + face[1] * ky - wy;
        const double x1 = at.x + face[2] * kx - wx, y1 = at.y + face[3] * ky - wy;
        // The visible fraction is the overlap area over the face area: a 20 by 20 face half past
        // the left edge records 0.5. Fully hidden faces are skipped, and the recorded box is not
        // clipped.
        const double inside = std::max(0.0, std::min(x1, right) - std::max(x0, left)) *
                              std::max(0.0, std::min(y1, bottom) - std::max(y0, top));
        if (inside <= 0) continue;
        frame.faces.push_back({static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                               static_cast<float>(y1 - y0), static_cast<float>(inside / ((x1 - x0) * (y1 - y0)))});
    }
}

Scene FaceScenes::Crowd() {
    std::vector<float> heights;
    const auto add = [&](int from, int to, int step, int times) {
        // Each face height from `from` to `to` in steps of `step`, repeated `times` times.
        for (int h = from; h <= to; h += step) heights.insert(heights.end(), times, static_cast<float>(h));
    };
    // These give 5 + 18 + 72 + 48 + 64 = 207 faces, largest first, so Shelve puts the big ones in
    // the top rows and drops small ones when the frame fills.
    add(80, 112, 8, 1);
    add(48, 78, 6, 3);
    add(24, 46, 2, 6);
    add(20, 23, 1, 12);
    add(16, 19, 1, 16);
    const std::vector<Photo*> portraits = Portraits();
    std::vector<Placement> placements;
    std::vector<Size> boxes;
    for (size_t i = 0; i < heights.size(); ++i) {
        const Photo& photo = *portraits[i % portraits.size()];
        const Edges crop = AroundFace(photo.faces[0], kClose, photo.picture.Width(), photo.picture.Height());
        const float scale = heights[i] / Height(photo.faces[0]);
        placements.push_back({scale, crop, 0, 0, 1});
        // The crop's size after scaling; portraits are used in turn by index.
        boxes.push_back({Width(crop) * scale + 2, Height(crop) * scale + 2});  // room for rounding up to even
    }
    Scene scene{"crowd", {BlankFrame()}};
    const auto corners = Shelve(boxes, 4, width_, height_);
    // Only boxes Shelve placed are drawn; index i picks the same portrait as when the box was
    // sized.
    for (size_t i = 0; i < corners.size(); ++i) {
        placements[i].x = corners[i][0];
        placements[i].y = corners[i][1];
        Place(*portraits[i % portraits.size()], placements[i], scene.frames[0]);
    }
    return scene;
}

Scene FaceScenes::Spread() {
    const std::vector<Photo*> portraits = Portraits();
    constexpr int kCount = 20;
    std::vector<Placement> placements;
    std::vector<Size> boxes;
    std::vector<Photo*> who;
    // Counting down gives face heights from 160 pixels (i = 19) down to 24 (i = 0), largest first;
    // the portrait is picked with stride 7.
    for (int i = kCount - 1; i >= 0; --i) {
        Photo& photo = *portraits[(i * 7) % portraits.size()];
        const float scale = (24.0f + 136.0f * i / (kCount - 1)) / Height(photo.faces[0]);
        const Edges crop = AroundFace(photo.faces[0], kBust, photo.picture.Width(), photo.picture.Height());
        placements.push_back({scale, crop, 0, 0, 1});
        boxes.push_back({Width(crop) * scale + 2, Height(crop) * scale + 2});
        who.push_back(&photo);
    }
    Scene scene{"spread", {BlankFrame()}};
    const auto corners = Shelve(boxes, 24, width_, height_);
    for (size_t i = 0; i < corners.size(); ++i) {
        placements[i].x = corners[i][0];
        placements[i].y = corners[i][1];
        Place(*who[i], placements[i], scene.frames[0]);
    }
    return scene;
}

FaceScenes::Photo& FaceScenes::Find(const std::string& file) {
    // The first photograph with that file name; throws when there is none.
    const auto found = std::find_if(photos_.begin(), photos_.end(), [&](const auto& p) { return p->file == file; });
    if (found == photos_.end()) throw std::runtime_error(file + " is not among the photographs");
    return **found;
}

Scene FaceScenes::Group(const std::string& file, float faceHeight, float contrast) {
    Photo& photo = Find(file);
    std::vector<float> heights;
    double cx = 0, cy = 0;
    for (const Edges& face : photo.faces) {
        heights.push_back(Height(face));
        // cx and cy end as the mean of the face centres.
        cx += (face[0] + face[2]) / 2 / photo.faces.size();
        cy += (face[1] + face[3]) / 2 / photo.faces.size();
    }
    // The middle element after nth_element; with an even count it is the upper of the two middle
    // heights.
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    // The whole photograph is scaled so that this median face is faceHeight pixels tall.
    const float scale = faceHeight / heights[heights.size() / 2];
    const Edges whole{0, 0, static_cast<float>(photo.picture.Width()), static_cast<float>(photo.picture.Height())};
    // The middle of the faces in the middle of the frame.
    const Placement at{scale, whole, width_ / 2.0 - cx * scale, height_ / 2.0 - cy * scale, contrast};
    char name[160];
    // For example "x.jpg at 40 px, faded" when contrast is below 1.
    std::snprintf(name, sizeof name, "%s at %.0f px%s", file.c_str(), faceHeight, contrast < 1 ? ", faded" : "");
    Scene scene{name, {BlankFrame()}};
    Place(photo, at, scene.frames[0]);
    return scene;
}

// Computes frame number `frame` directly, so any frame can be drawn alone and the same number
// always gives the same picture.
void FaceScenes::MovingFrame(int portraits, int frame, SceneFrame& out) {
    out.picture = background_;
    out.faces.clear();
    const std::vector<Photo*> all = Portraits();
    // Columns make cells close to square: 12 portraits in 1280 by 720 give ceil(sqrt(21.3)) = 5
    // columns and 3 rows.
    const int columns = static_cast<int>(std::ceil(std::sqrt(portraits * static_cast<double>(width_) / height_)));
    const int rows = (portraits + columns - 1) / columns;
    const double cellW = static_cast<double>(width_) / columns, cellH = static_cast<double>(height_) / rows;
    for (int i = 0; i < portraits; ++i) {
        Photo& photo = *all[i % all.size()];
        // Face heights spread from 24 to 72 pixels in an order shuffled by stride 7; with one
        // portrait the divisor becomes 1 and the face is 24.
        const float face = 24.0f + 48.0f * ((i * 7) % portraits) / std::max(1, portraits - 1);
        const Edges crop = AroundFace(photo.faces[0], kBust, photo.picture.Width(), photo.picture.Height());
        const float scale = face / Height(photo.faces[0]);
        // Room left in the cell, less a margin for rounding the picture up to even.
        const double roomX = cellW - Width(crop) * scale - 4, roomY = cellH - Height(crop) * scale - 4;
        // Speeds of a third of a pixel to two pixels a frame, each portrait its own.
        const double vx = 0.37 + 0.29 * (i % 5), vy = 0.23 + 0.19 * (i % 3);
        // Each portrait starts at its own phase, from fractional parts of multiples of 0.618 and
        // 0.382, and bounces inside its cell, 2 pixels in from the cell's corner.
        const double x = (i % columns) * cellW + 2 + Bounce(roomX * std::fmod(i * 0.618, 1.0) + vx * frame, roomX);
        const double y = (i / columns) * cellH + 2 + Bounce(roomY * std::fmod(i * 0.382, 1.0) + vy * frame, roomY);
        Place(photo, {scale, crop, x, y, 1}, out);
    }
}

Scene FaceScenes::Moving(int portraits, int frames) {
    // Every frame starts empty and is filled by MovingFrame from its index alone.
    Scene scene{"moving", std::vector<SceneFrame>(static_cast<size_t>(frames))};
    for (int n = 0; n < frames; ++n) MovingFrame(portraits, n, scene.frames[n]);
    return scene;
}

Scene FaceScenes::Textures() {
    Scene scene{"textures", {BlankFrame()}};
    const int bands = static_cast<int>(textures_.size());
    const std::array<std::array<uint8_t, 2>, 3> tints{{{110, 150}, {100, 120}, {140, 125}}};
    for (int b = 0; b < bands; ++b) {
        fmsample::PictureScaler& texture = *textures_[b];
        // One vertical band per texture with even edges; the last band runs to the frame's right
        // edge so rounding leaves no gap, and tints repeat every three bands.
        const int x0 = EvenDown(static_cast<double>(width_) * b / bands);
        const int x1 = b + 1 == bands ? width_ : EvenDown(static_cast<double>(width_) * (b + 1) / bands);
        Tile(texture.Scaled(texture.Width(), texture.Height()), {x0, 0, x1 - x0, height_}, 1.0f, tints[b % 3],
             scene.frames[0].picture);
    }
    return scene;
}

namespace {

// A frame position's grain: the same on every run, different on every frame.
float Grain(int x, int y, int frame) {
    // Hashes position and frame number, so no state is kept between calls.
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                 static_cast<uint32_t>(frame) * 83492791u;
    h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
    // The low 16 bits give 0 to 65535, scaled to the range -1 to 1.
    return static_cast<float>(h & 0xffff) / 32767.5f - 1.0f;
}

// A plane of a picture sampled between its pixels; outside it, the nearest edge.
float Bilinear(const uint8_t* plane, int stride, int w, int h, float x, float y) {
    // Clamping before splitting into whole and fractional parts makes points outside take the
    // nearest edge value.
    x = std::clamp(x, 0.0f, static_cast<float>(w - 1));
    y = std::clamp(y, 0.0f, static_cast<float>(h - 1));
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const float ax = x - x0, ay = y - y0;
    const uint8_t *r0 = plane + y0 * stride, *r1 = plane + y1 * stride;
    return (r0[x0] * (1 - ax) + r0[x1] * ax) * (1 - ay) + (r1[x0] * (1 - ax) + r1[x1] * ax) * ay;
}

// Draws `picture` with its centre at (cx, cy), turned clockwise by `angle`
// radians, toned; `shaded` are the boxes of the picture (its pixels) whose
// upper halves lie in a brim's shadow.
void Draw(const Planes& picture, double cx, double cy, double angle, const Tone& tone,
          const std::vector<std::array<float, 4>>& shaded, int frameNumber, Planes& frame) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double hw = picture.width / 2.0, hh = picture.height / 2.0;
    // Half the width and height of the turned picture's bounding box, which limits the frame
    // samples visited.
    const double reachX = std::abs(hw * c) + std::abs(hh * s), reachY = std::abs(hw * s) + std::abs(hh * c);
    const auto light = [&](float value, float middle, float sepiaValue, bool luma) {
        // Sepia replaces chroma with fixed values. Gain scales luma about 16 and chroma about the
        // middle, at most 1. Contrast then scales about the middle.
        if (!luma && tone.sepia) value = sepiaValue;
        value = luma ? 16 + (value - 16) * tone.gain : middle + (value - middle) * std::min(1.0f, tone.gain);
        return middle + (value - middle) * tone.contrast;
    };
    for (int p = 0; p < 3; ++p) {
        const int k = p == 0 ? 1 : 2;  // frame pixels per sample of this plane
        const int fw = p == 0 ? frame.width : (frame.width + 1) / 2, fh = p == 0 ? frame.height : (frame.height + 1) / 2;
        const int pw = p == 0 ? picture.width : (picture.width + 1) / 2;
        const int ph = p == 0 ? picture.height : (picture.height + 1) / 2;
        const int x0 = std::max(0, static_cast<int>(std::floor((cx - reachX) / k)));
        const int x1 = std::min(fw, static_cast<int>(std::ceil((cx + reachX) / k)));
        const int y0 = std::max(0, static_cast<int>(std::floor((cy - reachY) / k)));
        const int y1 = std::min(fh, static_cast<int>(std::ceil((cy + reachY) / k)));
        const float sepia = p == 1 ? 116.0f : 138.0f;
        for (int y = y0; y < y1; ++y) {
            uint8_t* row = frame.data[p] + y * frame.stride[p];
            for (int x = x0; x < x1; ++x) {
                // The frame point at this sample's centre, in the picture's pixels.
                const double dx = (x + 0.5) * k - cx, dy = (y + 0.5) * k - cy;
                // Turns the frame offset back into the picture's unturned luma pixels; samples
                // landing outside it are left alone.
                const double u = dx * c + dy * s + hw, v = -dx * s + dy * c + hh;
                if (u < 0 || v < 0 || u >= picture.width || v >= picture.height) continue;
                // Chroma planes are read at u / k, and the 0.5 moves from sample centres to
                // indices.
                float value = Bilinear(picture.data[p], picture.stride[p], pw, ph, static_cast<float>(u / k - 0.5),
                                       static_cast<float>(v / k - 0.5));
                value = light(value, p == 0 ? 126.0f : 128.0f, sepia, p == 0);
                if (p == 0) {
                    for (const auto& b : shaded) {
                        // Luma in the upper half of a shaded box is pulled towards 16 by the
                        // shadow fraction.
                        if (u >= b[0] && u < b[2] && v >= b[1] && v < (b[1] + b[3]) / 2) value = 16 + (value - 16) * (1 - tone.shadow);
                    }
                    // Noise is added to luma only and depends on the frame sample and frame
                    // number.
                    if (tone.noise > 0) value += tone.noise * Grain(x, y, frameNumber);
                }
                row[x] = Clamp(value);
            }
        }
    }
}

}  // namespace

void WriteOutlined(const Planes& source, const std::vector<Outline>& white, const std::vector<Outline>& black,
                   const std::string& path) {
    // Outlines are drawn on a copy; the source is not changed.
    Planes picture = source;
    const auto frame = [&](const Outline& box, uint8_t value) {
        // Boxes are x, y, width, height and are clamped into the picture, so outlines past an edge
        // lie along that edge.
        const int x0 = std::clamp(static_cast<int>(box[0]), 0, picture.width - 1);
        const int x1 = std::clamp(static_cast<int>(box[0] + box[2]), 0, picture.width - 1);
        const int y0 = std::clamp(static_cast<int>(box[1]), 0, picture.height - 1);
        const int y1 = std::clamp(static_cast<int>(box[1] + box[3]), 0, picture.height - 1);
        const auto dot = [&](int i, int j) { picture.data[0][j * picture.stride[0] + i] = value; };
        for (int i = x0; i <= x1; ++i) dot(i, y0), dot(i, y1);
        for (int j = y0; j <= y1; ++j) dot(x0, j), dot(x1, j);
    };
    for (const Outline& box : white) frame(box, 255);
    // Black outlines come after white ones, so black shows where the two cross.
    for (const Outline& box : black) frame(box, 0);
    std::ofstream out(path, std::ios::binary);
    // Writes the luma plane alone as a binary PGM, row by row, skipping any stride padding.
    out << "P5\n" << picture.width << ' ' << picture.height << "\n255\n";
    for (int y = 0; y < picture.height; ++y)
        out.write(reinterpret_cast<const char*>(picture.data[0] + y * picture.stride[0]), picture.width);
}

void FaceScenes::ShotFrame(const Shot& shot, int frame, SceneFrame& out) {
    out.picture = background_;
    out.faces.clear();
    // t runs from 0 on the first frame to 1 on the last; a one-frame shot uses t = 0.
    const float t = shot.frames > 1 ? static_cast<float>(frame) / static_cast<float>(shot.frames - 1) : 0.0f;
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    for (const Layer& layer : shot.layers) {
        Photo& photo = Find(layer.file);
        // Scale and centre move linearly from their from values to their to values.
        const float scale = layer.scaleFrom + (layer.scaleTo - layer.scaleFrom) * t;
        const double cx = layer.from[0] + (layer.to[0] - layer.from[0]) * t;
        const double cy = layer.from[1] + (layer.to[1] - layer.from[1]) * t;
        const int w = std::max(2, static_cast<int>(std::lround(photo.picture.Width() * scale)));
        const int h = std::max(2, static_cast<int>(std::lround(photo.picture.Height() * scale)));
        const Planes& picture = photo.picture.Scaled(w, h);
        const float kx = static_cast<float>(w) / photo.picture.Width(), ky = static_cast<float>(h) / photo.picture.Height();
        std::vector<std::array<float, 4>> shaded;
        // Face boxes in scaled picture pixels are passed only when the layer casts a shadow.
        if (layer.tone.shadow > 0) {
            for (const Edges& f : photo.faces) shaded.push_back({f[0] * kx, f[1] * ky, f[2] * kx, f[3] * ky});
        }
        const double angle = layer.angle * kRadians;
        Draw(picture, cx, cy, angle, layer.tone, shaded, frame, out.picture);
        const double c = std::cos(angle), s = std::sin(angle);
        for (const Edges& f : photo.faces) {
            // The face's centre and the box around its oval, turned.
            const double fx = (f[0] + f[2]) / 2 * kx - w / 2.0, fy = (f[1] + f[3]) / 2 * ky - h / 2.0;
            const double x = cx + fx * c - fy * s, y = cy + fx * s + fy * c;
            // The face is taken as an ellipse with half-axes a and b.
            const double a = Width(f) * kx / 2, b = Height(f) * ky / 2;
            // The half-extents of the turned ellipse's bounding box: at 90 degrees rx is b and ry
            // is a.
            const double rx = std::hypot(a * c, b * s), ry = std::hypot(a * s, b * c);
            // Like Place, this records the visible share of the box, here the clipped area over 4
            // * rx * ry, and skips faces wholly out of frame.
            const double inside = std::max(0.0, std::min<double>(width_, x + rx) - std::max(0.0, x - rx)) *
                                  std::max(0.0, std::min<double>(height_, y + ry) - std::max(0.0, y - ry));
            if (inside <= 0) continue;
            out.faces.push_back({static_cast<float>(x - rx), static_cast<float>(y - ry), static_cast<float>(2 * rx),
                                 static_cast<float>(2 * ry), static_cast<float>(inside / (4 * rx * ry))});
        }
    }
}

}  // namespace fmscenes
