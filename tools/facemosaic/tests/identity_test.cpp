// How much of a person's identity each shipped effect leaves, as a face
// recogniser sees it: a ResNet-34 network with 128-value descriptors
// (tests/recogniser/, run by Node.js), never trained on hidden faces.
//
// The people are the faces of the photographs that scripts/setup.sh fetches:
// every single portrait's, and every face of one group photograph, each
// placed alone in a 1080p frame (with the rest of its photograph). A
// person's reference is their face unhidden at a height of 180 pixels; the
// probes are the same face at five heights from 64 to 400 pixels, each at its
// own place in the frame, hidden by the built tool from a faces file with the
// boxes its detector would give. The reference comes from the same
// photograph as the probes, which makes the recogniser's task easier than
// matching another photograph of a person.
//
// For each effect, at its defaults and at a few light settings: the share of
// probes whose nearest reference is their own person's (chance: one in the
// number of people), and the AUC of the descriptor distances of same-person
// against different-person pairs (chance: 0.5). The unhidden probes are the
// control: if the recogniser does not tell those apart, nothing it says of
// the hidden ones means anything; the light settings show that it sees
// through a face hidden too little.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "face_scenes.h"
#include "scratch_folder.h"
#include "shell_capture.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The people: the one face of every portrait in the photographs, and every
// face of one group photograph. The album's snapshots show some people more
// than once; a person with two references would count a probe matched to
// the other one as a miss, so only one of those photographs is taken.
const char* const kGroup = "solvay_1927.jpg";
const char* const kSamePersonAs[] = {"kphotoalbum/grand_canyon_2.jpg"};  // may be the man of jesper_2.jpg

// Marked face heights (hairline to chin) of the probes and of the reference.
constexpr float kProbeHeights[] = {64, 100, 160, 250, 400};
constexpr int kSizes = static_cast<int>(std::size(kProbeHeights));
constexpr float kReferenceHeight = 180;

// The tool's detector gives a box this much larger than the marked face, to
// cover hair, ears and chin; the faces file hands the tool the same box.
constexpr float kGrow = 1.4f;

// What the recogniser is shown: a square this many marked face heights
// across, about the face's centre, scaled to its input of 150 pixels.
constexpr float kCropHeights = 1.25f;
constexpr int kCropPixels = 150;

// Every effect the tool ships, at its defaults, the default first; then
// weaker settings, to show what the recogniser makes of a face hidden too
// little.
struct Hiding {
    const char* name;
    const char* options;
};
const Hiding kHidings[] = {
    {"facecells", "--effect facecells"},
    {"fill", "--effect fill"},
    {"mosaic", "--effect mosaic"},
    {"hexagon", "--effect hexagon"},
    {"crystal", "--effect crystal"},
    {"dots", "--effect dots"},
    {"blur", "--effect blur"},
    {"crayon", "--effect crayon"},
    {"oilpaint", "--effect oilpaint"},
    {"facecells Strength=1 (10 cells)", "--effect facecells --set Strength=1"},
    {"mosaic Strength=10", "--effect mosaic --set Strength=10"},
    {"blur Strength=20", "--effect blur --set Strength=20"},
};

// A marked face in frame pixels: left, top, right, bottom.
using Box = std::array<float, 4>;

// A person: a photograph and the index of their face among its marked ones.
struct Person {
    std::string file;
    size_t face = 0;
};

struct Placed {
    fmsample::Planes picture;
    Box face{};               // the person's
    std::vector<Box> others;  // every other face in the frame, whole or in part
};

// The photograph of `person`, whose marked faces are `marked` in its own
// pixels, scaled to a face `height` high with the person's face centred at
// (cx, cy), as the scenes place a photograph: by its centre, scaled to whole
// pixels.
Placed Place(fmscenes::FaceScenes& scenes, const Person& person, const std::vector<Box>& marked,
             const std::array<int, 2>& size, float height, float cx, float cy) {
    const Box& m = marked.at(person.face);
    const float scale = height / (m[3] - m[1]);
    const int w = std::max(2, static_cast<int>(std::lround(size[0] * scale)));
    const int h = std::max(2, static_cast<int>(std::lround(size[1] * scale)));
    const float kx = static_cast<float>(w) / size[0], ky = static_cast<float>(h) / size[1];
    fmscenes::Layer layer;
    layer.file = person.file;
    layer.scaleFrom = layer.scaleTo = scale;
    layer.from = layer.to = {cx - ((m[0] + m[2]) / 2 * kx - w / 2.0f), cy - ((m[1] + m[3]) / 2 * ky - h / 2.0f)};
    fmscenes::SceneFrame frame;
    scenes.ShotFrame(fmscenes::Shot{person.file, 1, {layer}}, 0, frame);
    Placed placed{std::move(frame.picture), {}, {}};
    float nearest = 1e9f;
    for (const fmscenes::TruthFace& f : frame.faces) {
        const Box box{f.x, f.y, f.x + f.width, f.y + f.height};
        const float off = std::hypot(f.x + f.width / 2 - cx, f.y + f.height / 2 - cy);
        if (off < nearest) {
            if (nearest < 1e9f) placed.others.push_back(placed.face);
            nearest = off;
            placed.face = box;
        } else {
            placed.others.push_back(box);
        }
    }
    if (nearest > 1) throw std::runtime_error(person.file + ": the face is not where it was placed");
    return placed;
}

// The face's box as the tool's detector would give it, in whole pixels: [x, y, w, h].
std::string FacesFileBox(const Box& face) {
    const float cx = (face[0] + face[2]) / 2, cy = (face[1] + face[3]) / 2;
    const float w = (face[2] - face[0]) * kGrow, h = (face[3] - face[1]) * kGrow;
    const long x0 = std::max(0L, std::lround(cx - w / 2)), y0 = std::max(0L, std::lround(cy - h / 2));
    const long x1 = std::min<long>(kWidth, std::lround(cx + w / 2)), y1 = std::min<long>(kHeight, std::lround(cy + h / 2));
    std::ostringstream box;
    box << "[" << x0 << ", " << y0 << ", " << x1 - x0 << ", " << y1 - y0 << "]";
    return box.str();
}

std::string Y4mHeader() {
    return "YUV4MPEG2 W" + std::to_string(kWidth) + " H" + std::to_string(kHeight) + " F25:1 Ip A1:1 C420jpeg\n";
}

size_t FrameBytes() { return static_cast<size_t>(kWidth) * kHeight * 3 / 2; }

void WriteFrame(const fmsample::Planes& p, std::ofstream& out) {
    out << "FRAME\n";
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? kWidth : kWidth / 2, h = plane == 0 ? kHeight : kHeight / 2;
        for (int y = 0; y < h; ++y) {
            out.write(reinterpret_cast<const char*>(p.data[plane] + static_cast<size_t>(y) * p.stride[plane]), w);
        }
    }
}

// Runs a command that writes YUV4MPEG2 to its standard output and hands
// each I420 frame, one block, to `frame` as it comes; returns the count of
// frames, or -1 when the command fails or its output is not whole frames.
int EachFrame(const std::string& command, const std::function<void(const std::string&)>& frame) {
    FILE* out = popen(command.c_str(), "r");
    if (!out) return -1;
    auto line = [out] {
        std::string text;
        for (int c = std::fgetc(out); c != EOF && c != '\n'; c = std::fgetc(out)) text.push_back(static_cast<char>(c));
        return text;
    };
    int count = 0;
    bool whole = line().rfind("YUV4MPEG2 ", 0) == 0;
    std::string bytes(FrameBytes(), '\0');
    for (std::string tag = line(); whole && !tag.empty(); tag = line()) {
        whole = tag.rfind("FRAME", 0) == 0 && std::fread(bytes.data(), 1, bytes.size(), out) == bytes.size();
        if (whole) {
            frame(bytes);
            ++count;
        }
    }
    return pclose(out) == 0 && whole ? count : -1;
}

// A view of an I420 frame's planes.
struct I420 {
    const uint8_t* y;
    const uint8_t* u;
    const uint8_t* v;
    int yStride, cStride;

    std::array<float, 3> Rgb(int x, int yy) const {
        x = std::clamp(x, 0, kWidth - 1);
        yy = std::clamp(yy, 0, kHeight - 1);
        // BT.601, studio range: how the scenes are made.
        const float l = 1.164f * (y[yy * yStride + x] - 16.0f);
        const float cb = u[(yy / 2) * cStride + x / 2] - 128.0f, cr = v[(yy / 2) * cStride + x / 2] - 128.0f;
        return {l + 1.596f * cr, l - 0.392f * cb - 0.813f * cr, l + 2.017f * cb};
    }
};

I420 View(const fmsample::Planes& p) {
    return {p.data[0], p.data[1], p.data[2], p.stride[0], p.stride[1]};
}

I420 View(const std::string& frame) {
    const auto* base = reinterpret_cast<const uint8_t*>(frame.data());
    const size_t luma = static_cast<size_t>(kWidth) * kHeight;
    return {base, base + luma, base + luma + luma / 4, kWidth, kWidth / 2};
}

// The recogniser's square about a face, as a binary PPM: each output pixel
// the mean of a grid of samples over its share of the square, so that a
// large face is not aliased on the way down.
void WriteCrop(const I420& frame, const Box& face, const std::string& path) {
    const float side = (face[3] - face[1]) * kCropHeights;
    const float x0 = (face[0] + face[2]) / 2 - side / 2, y0 = (face[1] + face[3]) / 2 - side / 2;
    const float step = side / kCropPixels;
    const int grid = std::max(1, static_cast<int>(std::ceil(step)));
    std::string pixels;
    pixels.reserve(static_cast<size_t>(kCropPixels) * kCropPixels * 3);
    for (int oy = 0; oy < kCropPixels; ++oy) {
        for (int ox = 0; ox < kCropPixels; ++ox) {
            std::array<float, 3> sum{};
            for (int j = 0; j < grid; ++j) {
                for (int i = 0; i < grid; ++i) {
                    const float sx = x0 + (ox + (i + 0.5f) / grid) * step, sy = y0 + (oy + (j + 0.5f) / grid) * step;
                    const auto rgb = frame.Rgb(static_cast<int>(std::floor(sx)), static_cast<int>(std::floor(sy)));
                    for (int c = 0; c < 3; ++c) sum[c] += rgb[c];
                }
            }
            for (int c = 0; c < 3; ++c) {
                const float value = sum[c] / static_cast<float>(grid * grid);
                pixels.push_back(static_cast<char>(std::clamp<long>(std::lround(value), 0, 255)));
            }
        }
    }
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << kCropPixels << " " << kCropPixels << "\n255\n" << pixels;
}

using Descriptor = std::vector<double>;

double Distance(const Descriptor& a, const Descriptor& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

struct Figures {
    int identified = 0;  // probes whose nearest reference is their own person's
    int probes = 0;
    double auc = 0;  // same-person distances below different-person ones
};

// Probe i shows person i / kSizes.
Figures Measure(const std::vector<Descriptor>& references, const std::vector<Descriptor>& probes) {
    Figures f;
    f.probes = static_cast<int>(probes.size());
    std::vector<double> same, different;
    for (int i = 0; i < f.probes; ++i) {
        const int person = i / kSizes;
        int nearest = 0;
        for (int p = 0; p < static_cast<int>(references.size()); ++p) {
            const double d = Distance(probes[i], references[p]);
            (p == person ? same : different).push_back(d);
            if (d < Distance(probes[i], references[nearest])) nearest = p;
        }
        f.identified += nearest == person;
    }
    // The Mann-Whitney count: each same-person pair against each different-person pair, ties half.
    std::sort(different.begin(), different.end());
    double wins = 0;
    for (double d : same) {
        const auto lower = std::lower_bound(different.begin(), different.end(), d);
        const auto upper = std::upper_bound(lower, different.end(), d);
        wins += static_cast<double>(different.end() - upper) + 0.5 * static_cast<double>(upper - lower);
    }
    f.auc = wins / (static_cast<double>(same.size()) * static_cast<double>(different.size()));
    return f;
}

// The smallest count of people identified that chance (each identified with
// probability 1/people, independently) reaches at most once in 100.
int ChanceBound(int people) {
    const double p = 1.0 / people;
    double tail = 1;  // P(at least k)
    for (int k = 0; k <= people; ++k) {
        if (tail <= 0.01) return k;
        tail -= std::exp(std::lgamma(people + 1.0) - std::lgamma(k + 1.0) - std::lgamma(people - k + 1.0) +
                         k * std::log(p) + (people - k) * std::log1p(-p));
    }
    return people + 1;
}

std::string Percent(int count, int of) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", 100.0 * count / of);
    return text;
}

// Runs the recogniser on the pictures listed in `list`, in order.
std::vector<Descriptor> Describe(const ScratchFolder& dir, const std::vector<std::string>& pictures) {
    std::ofstream(dir / "list.txt") << [&] {
        std::string text;
        for (const auto& p : pictures) text += p + "\n";
        return text;
    }();
    const std::string script = std::string(FACEMOSAIC_SOURCE) + "/tests/recogniser/describe.js";
    const std::string command =
        "node " + Quote(script) + " " + Quote(dir / "list.txt") + " >" + Quote(dir / "descriptors.json");
    if (std::system(command.c_str()) != 0) throw std::runtime_error("the recogniser failed: " + command);
    const json doc = json::parse(dir.Read("descriptors.json"));
    std::vector<Descriptor> out = doc.at("descriptors").get<std::vector<Descriptor>>();
    if (out.size() != pictures.size()) throw std::runtime_error("the recogniser left pictures out");
    return out;
}

TEST(Identity, DefaultEffectLeavesNoMoreThanChance) {
    if (!fs::exists(std::string(FACEMOSAIC_SOURCE) + "/tests/recogniser/node_modules/@vladmandic/face-api")) {
        FAIL() << "the recogniser is not installed: run scripts/setup.sh --tests (npm ci in tests/recogniser)";
    }
    ScratchFolder dir;
    fmscenes::FaceScenes scenes(FACEMOSAIC_PHOTOS, FACEMOSAIC_SCENE_PHOTOS, kWidth, kHeight);
    std::vector<Person> people;
    std::map<std::string, std::vector<Box>> marked;
    std::map<std::string, std::array<int, 2>> sizes;
    {
        std::ifstream in(FACEMOSAIC_SCENE_PHOTOS);
        const json doc = json::parse(in);
        for (const auto& photo : doc.at("photos")) {
            const std::string file = photo.at("file");
            const auto faces = photo.at("faces").get<std::vector<Box>>();
            if ((faces.size() != 1 && file != kGroup) || std::ranges::count(kSamePersonAs, file) > 0) continue;
            marked[file] = faces;
            const fmsample::av::Frame picture = fmsample::DecodePicture(std::string(FACEMOSAIC_PHOTOS) + "/" + file);
            sizes[file] = {picture->width, picture->height};
            for (size_t face = 0; face < faces.size(); ++face) people.push_back({file, face});
        }
    }
    const int peopleCount = static_cast<int>(people.size());
    ASSERT_GE(peopleCount, 50) << "the photographs are not all there";

    // References, and the probes in one clip with the faces file that tells
    // the tool where every face in it is.
    std::vector<std::string> references, controls;
    std::vector<Box> probeFaces;
    std::ofstream clip(dir / "probes.y4m", std::ios::binary);
    clip << Y4mHeader();
    std::string facesFile;
    for (int person = 0; person < peopleCount; ++person) {
        const Person& who = people[person];
        const Placed reference =
            Place(scenes, who, marked[who.file], sizes[who.file], kReferenceHeight, 700.5f, 500.25f);
        references.push_back(dir / ("reference" + std::to_string(person) + ".ppm"));
        WriteCrop(View(reference.picture), reference.face, references.back());
        for (int size = 0; size < kSizes; ++size) {
            // Places spread over the frame's middle, off the pixel grid by
            // different fractions, so that a grid fixed to the frame falls
            // differently on every probe.
            const int i = person * kSizes + size;
            const float cx = 960 + static_cast<float>((i * 37) % 121 - 60) + 0.25f * static_cast<float>(i % 4);
            const float cy = 540 + static_cast<float>((i * 53) % 81 - 40) + 0.5f * static_cast<float>(i % 2);
            const Placed probe = Place(scenes, who, marked[who.file], sizes[who.file], kProbeHeights[size], cx, cy);
            probeFaces.push_back(probe.face);
            WriteFrame(probe.picture, clip);
            controls.push_back(dir / ("control" + std::to_string(i) + ".ppm"));
            WriteCrop(View(probe.picture), probe.face, controls.back());
            std::string boxes = FacesFileBox(probe.face);
            for (const Box& other : probe.others) boxes += ", " + FacesFileBox(other);
            facesFile += "{\"frame\": " + std::to_string(i) + ", \"faces\": [" + boxes + "]}\n";
        }
    }
    clip.close();
    dir.Write("faces.jsonl", facesFile);

    std::vector<std::string> pictures = references;
    pictures.insert(pictures.end(), controls.begin(), controls.end());
    for (size_t h = 0; h < std::size(kHidings); ++h) {
        const std::string effect = "hidden" + std::to_string(h);
        const std::string command = Quote(FACEMOSAIC_CLI) + " run -i " + Quote(dir / "probes.y4m") + " -o - --faces " +
                                    Quote(dir / "faces.jsonl") + " " + kHidings[h].options + " --effects " +
                                    Quote(FACEMOSAIC_EFFECTS) + " 2>" + Quote(dir / "stderr.txt");
        size_t i = 0;
        const int frames = EachFrame(command, [&](const std::string& frame) {
            if (i >= probeFaces.size()) return;
            pictures.push_back(dir / (effect + "_" + std::to_string(i) + ".ppm"));
            WriteCrop(View(frame), probeFaces[i], pictures.back());
            ++i;
        });
        ASSERT_EQ(frames, static_cast<int>(probeFaces.size())) << command << "\n" << dir.Read("stderr.txt");
    }
    const std::vector<Descriptor> descriptors = Describe(dir, pictures);

    const std::vector<Descriptor> referenceDescriptors(descriptors.begin(), descriptors.begin() + peopleCount);
    const size_t n = probeFaces.size();
    auto probesOf = [&](size_t block) {
        const auto first = descriptors.begin() + static_cast<long>(peopleCount + block * n);
        return std::vector<Descriptor>(first, first + static_cast<long>(n));
    };
    // Chance's spread: a person's probes may be identified all together or
    // not at all (facecells shows a face alike at every size), so chance is
    // taken as kSizes times a binomial count of people, not of probes.
    const int probes = static_cast<int>(n);
    const int bound = kSizes * ChanceBound(peopleCount);
    const int noise = bound - kSizes;  // above chance's mean of one person

    std::ostringstream table;
    table << peopleCount << " people, " << probes << " probes an effect (face heights 64 to 400 px in 1080p); "
          << "chance: " << Percent(1, peopleCount) << " identified, AUC 0.50; chance stays below " << bound << " of "
          << probes << " identified (" << Percent(bound, probes) << ") 99 times in 100\n";
    table << "| effect | identified | AUC |\n|---|---|---|\n";
    std::map<std::string, Figures> figures;
    auto row = [&](const std::string& name, const Figures& f) {
        char auc[16];
        std::snprintf(auc, sizeof auc, "%.2f", f.auc);
        table << "| " << name << " | " << Percent(f.identified, f.probes) << " (" << f.identified << "/" << f.probes
              << ") | " << auc << " |\n";
    };
    figures["none"] = Measure(referenceDescriptors, probesOf(0));
    row("none (control)", figures["none"]);
    for (size_t h = 0; h < std::size(kHidings); ++h) {
        figures[kHidings[h].name] = Measure(referenceDescriptors, probesOf(h + 1));
        row(kHidings[h].name, figures[kHidings[h].name]);
    }
    std::printf("%s", table.str().c_str());
    RecordProperty("figures", table.str());

    // The instrument: unhidden faces are told apart, or nothing below means anything.
    const Figures& control = figures["none"];
    ASSERT_GE(control.identified * 10, probes * 9) << "the recogniser does not identify unhidden faces";
    ASSERT_GE(control.auc, 0.95) << "the recogniser does not separate unhidden faces";

    // The default hides identity: no more identified than chance would give,
    // nor more than a flat colour gives, by more than chance's own spread.
    const Figures& hidden = figures["facecells"];
    EXPECT_LT(hidden.identified, bound) << "facecells leaves faces identifiable above chance";
    EXPECT_LE(hidden.identified, figures["fill"].identified + noise)
        << "facecells leaves more of a face to identify than a flat fill does";
    // And the recogniser is one that could tell: it sees through light hiding.
    EXPECT_GE(std::max(figures["mosaic Strength=10"].identified, figures["blur Strength=20"].identified), bound)
        << "the recogniser does not see through a face hidden too little: it cannot judge the effects";
}

}  // namespace
