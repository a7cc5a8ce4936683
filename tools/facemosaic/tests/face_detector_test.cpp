// The face detector on real photographs (from Debian packages, placed by the
// set-up script) and on a picture with no face; the model's failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "faces/face_detector.h"
#include "host_error.h"
#include "i420_planes.h"

namespace {

using fmhost::Detection;

// A picture decoded by the ffmpeg program into packed I420.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
    facemosaic::I420View View() const {
        return fmhost::PackedI420(std::span<const uint8_t>(bytes), width, height);
    }
};

Picture Decode(const std::string& path, int32_t width, int32_t height) {
    Picture p{width, height, std::vector<uint8_t>(fmhost::PackedI420Size(width, height))};
    const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -f rawvideo -pix_fmt yuv420p -";
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    EXPECT_NE(pipe, nullptr);
    if (pipe) {
        EXPECT_EQ(std::fread(p.bytes.data(), 1, p.bytes.size(), pipe.get()), p.bytes.size()) << path;
    }
    return p;
}

std::unique_ptr<fmhost::FaceDetector> Detector(int32_t minFace = 0) {
    fmhost::DetectorOptions options;
    options.modelPath = FACEMOSAIC_MODEL_FILE;
    options.minFace = minFace;
    return fmhost::LoadFaceDetector(options);
}

struct Photo {
    const char* file;
    int32_t width, height;
    // The face as a person marks it, brow to chin.
    float x0, y0, x1, y1;
};

TEST(FaceDetector, FindsEachFaceOfThePhotographsOnce) {
    const Photo photos[] = {
        {"astronaut.png", 512, 512, 180, 80, 270, 180},
        {"camera.png", 512, 512, 190, 125, 250, 200},
        {"grace_hopper.jpg", 512, 600, 185, 150, 360, 330},
    };
    // Scaled down to the default smallest face, and at full size.
    for (const int32_t minFace : {0, 8}) {
        const auto detector = Detector(minFace);
        for (const Photo& photo : photos) {
            const std::string path = std::string(FACEMOSAIC_PHOTOS) + "/" + photo.file;
            ASSERT_TRUE(std::filesystem::exists(path)) << path << ": run scripts/setup.sh";
            const Picture picture = Decode(path, photo.width, photo.height);
            const std::span<const Detection> found = detector->Detect(picture.View());
            ASSERT_EQ(found.size(), 1u) << photo.file << " with the smallest face " << minFace;
            const FaceRect& box = found[0].box;
            // Grown past brow and chin: it holds the marked face whole, and is not much larger.
            EXPECT_LE(box.x, photo.x0) << photo.file;
            EXPECT_LE(box.y, photo.y0) << photo.file;
            EXPECT_GE(box.x + box.width, photo.x1) << photo.file;
            EXPECT_GE(box.y + box.height, photo.y1) << photo.file;
            EXPECT_LE(box.width, (photo.x1 - photo.x0) * 2.5f) << photo.file;
            EXPECT_GE(found[0].score, 0.6f) << photo.file;
            // The eyes lie in the upper half of the box, the right one (as
            // the person sees it) on the left of the picture, the mouth below them.
            const auto& marks = found[0].landmarks;
            EXPECT_LT(marks[0].x, marks[1].x) << photo.file;
            EXPECT_LT(std::max(marks[0].y, marks[1].y), box.y + box.height / 2) << photo.file;
            EXPECT_GT(std::min(marks[3].y, marks[4].y), std::max(marks[0].y, marks[1].y)) << photo.file;
        }
    }
}

TEST(FaceDetector, FindsNothingInAPictureWithoutFaces) {
    // Stripes, rings and a ramp, in colour: structure without a face.
    Picture picture{640, 360, std::vector<uint8_t>(fmhost::PackedI420Size(640, 360))};
    const facemosaic::I420MutableView view = fmhost::PackedI420(std::span<uint8_t>(picture.bytes), 640, 360);
    for (int32_t y = 0; y < 360; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            const int32_t dx = x - 320, dy = y - 180;
            view.YRow(y)[x] = uint8_t(((x / 24 + y / 24) % 2) * 90 + ((dx * dx + dy * dy) / 900 % 2) * 60 + 40);
        }
    for (int p = 1; p < 3; ++p)
        for (int32_t y = 0; y < 180; ++y)
            for (int32_t x = 0; x < 320; ++x) fmhost::PlaneRow(view, p, y)[x] = uint8_t(p == 1 ? x * 255 / 320 : y * 255 / 180);
    EXPECT_TRUE(Detector()->Detect(picture.View()).empty());
}

TEST(FaceDetector, AMissingOrDamagedModelIsOneLineNamingTheFile) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "facemosaic_detector_test";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "other.onnx") << "not a model";
    // The real model with one byte changed, deep inside its weights.
    std::ifstream real(FACEMOSAIC_MODEL_FILE, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(real), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 200000u);
    bytes[bytes.size() / 2] ^= 1;
    std::ofstream(folder / "damaged.onnx", std::ios::binary) << bytes;
    const struct {
        std::string file, says;
    } cases[] = {{"missing.onnx", "no face detection model"},
                 {"other.onnx", "SHA-256"},
                 {"damaged.onnx", "SHA-256"}};
    for (const auto& c : cases) {
        fmhost::DetectorOptions options;
        options.modelPath = (folder / c.file).string();
        try {
            fmhost::LoadFaceDetector(options);
            ADD_FAILURE() << c.file << " loaded";
        } catch (const fmhost::HostError& error) {
            const std::string line = error.what();
            EXPECT_NE(line.find(options.modelPath), std::string::npos) << line;
            EXPECT_NE(line.find(c.says), std::string::npos) << line;
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        }
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
