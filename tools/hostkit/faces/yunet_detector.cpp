// YuNet through OpenCV's DNN module: each window of the frame scaled into an
// input of its own size (the network takes any multiple of 32), converted to
// planar BGR in 0..255, run, its three heads decoded, and the windows' boxes
// merged. OpenCV stays behind this file.
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "faces/detection_plan.h"
#include "faces/face_detector.h"
#include "faces/yunet_decode.h"
#include "host_error.h"
#include "io/container/digest.h"

namespace fmhost {
namespace {

// Outputs in the order the decoder takes them: per stride, class, object, box, landmarks.
const std::vector<std::string>& OutputNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const int32_t s : yunet::kStrides)
            for (const char* what : {"cls_", "obj_", "bbox_", "kps_"}) n.push_back(what + std::to_string(s));
        return n;
    }();
    return names;
}

// Beside the executable (a build tree), else where an installed tool keeps its data.
std::filesystem::path DefaultModel() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder = error ? std::filesystem::path() : self.parent_path();
    const std::filesystem::path beside = folder / kFaceModelFile;
    const std::filesystem::path installed = folder / ".." / "share" / "facemosaic" / kFaceModelFile;
    return std::filesystem::exists(beside, error) || !std::filesystem::exists(installed, error) ? beside : installed;
}

std::span<const float> Values(const cv::Mat& m) { return {m.ptr<float>(), m.total()}; }

class YuNetDetector final : public FaceDetector {
public:
    YuNetDetector(std::vector<uint8_t> model, const DetectorOptions& options)
        : model_(std::move(model)), options_(options) {}

    // Runs the network once on a small black input: a file that loads but
    // is not this model fails here, before any frame.
    bool Works() {
        DetectionWindow probe{0, 0, 64, 64, 64, 64, 64, 64};
        Network& net = NetworkFor(probe);
        net.input.setTo(0.0f);
        Run(net);
        // With no threshold every position of the three grids decodes.
        yunet::DecodeHeads(net.heads, 64, 64, 0.0f, windowBoxes_);
        return windowBoxes_.size() == 8 * 8 + 4 * 4 + 2 * 2;
    }

    std::span<const Detection> Detect(const I420View& picture) override {
        if (picture.width != width_ || picture.height != height_) {
            width_ = picture.width, height_ = picture.height;
            const int32_t minFace = options_.minFace > 0 ? options_.minFace : DefaultMinFace(picture.height);
            windows_ = PlanWindows(picture.width, picture.height, minFace);
        }
        boxes_.clear();
        for (const DetectionWindow& window : windows_) {
            Network& net = NetworkFor(window);
            Fill(picture, window, net.input);
            ClearAround(window, net.input);
            RunAndMap(net, {&window, 1});
        }
        faces_ = MergeWindows(boxes_, options_.grow, picture.width, picture.height);
        return faces_;
    }

    std::span<const Detection> DetectAround(const I420View& picture, std::span<const FaceRect> faces) override {
        boxes_.clear();
        PlanCrops(picture.width, picture.height, faces, kCropCanvasWidth, crops_);
        if (!crops_.empty()) {
            // Every crop shares one input: one run of the network for them all.
            Network& net = NetworkFor(crops_.front());
            net.input.setTo(0.0f);
            for (const DetectionWindow& window : crops_) Fill(picture, window, net.input);
            RunAndMap(net, crops_);
        }
        faces_ = MergeWindows(boxes_, options_.grow, picture.width, picture.height);
        return faces_;
    }

private:
    // One network per input shape: OpenCV sizes its buffers for the input it
    // last saw, and windows of two shapes take turns.
    struct Network {
        cv::dnn::Net net;
        cv::Mat input;  // 1 x 3 x height x width, planar B, G, R
        std::vector<cv::Mat> outputs;
        std::array<yunet::Head, 3> heads{};
    };

    Network& NetworkFor(const DetectionWindow& window) {
        const auto key = std::make_pair(window.inputWidth, window.inputHeight);
        auto found = networks_.find(key);
        if (found != networks_.end()) return found->second;
        Network& n = networks_[key];
        n.net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(model_.data()), model_.size());
        n.input.create(std::vector<int>{1, 3, window.inputHeight, window.inputWidth}, CV_32F);
        return n;
    }

    // Runs the network on the windows that share its input, their boxes added in frame pixels.
    void RunAndMap(Network& net, std::span<const DetectionWindow> windows) {
        Run(net);
        const DetectionWindow& w = windows.front();
        yunet::DecodeHeads(net.heads, w.inputWidth, w.inputHeight, options_.threshold, windowBoxes_);
        for (const DetectionWindow& window : windows) MapToFrame(window, windowBoxes_, boxes_);
    }

    void Run(Network& n) {
        n.net.setInput(n.input);
        n.net.forward(n.outputs, OutputNames());
        for (size_t h = 0; h < n.heads.size(); ++h)
            n.heads[h] = {Values(n.outputs[h * 4]), Values(n.outputs[h * 4 + 1]), Values(n.outputs[h * 4 + 2]),
                          Values(n.outputs[h * 4 + 3])};
    }

    // The window's part of the picture scaled into its place in the input,
    // converted to BGR.
    void Fill(const I420View& picture, const DetectionWindow& window, cv::Mat& input) {
        const int iw = window.inputWidth, ih = window.inputHeight;
        const int cw = window.contentWidth, ch = window.contentHeight;
        const int interpolation = cw < window.width ? cv::INTER_AREA : cv::INTER_LINEAR;
        const auto plane = [&](int p, const cv::Rect& rect, cv::Mat& out) {
            const cv::Mat whole(PlaneHeight(picture, p), PlaneWidth(picture, p), CV_8UC1,
                                const_cast<uint8_t*>(PlaneData(picture, p)), size_t(PlaneStride(picture, p)));
            cv::resize(whole(rect & cv::Rect(0, 0, whole.cols, whole.rows)), out, cv::Size(cw, ch), 0, 0,
                       interpolation);
        };
        plane(0, {window.x, window.y, window.width, window.height}, luma_);
        const cv::Rect chroma(window.x / 2, window.y / 2, (window.width + 1) / 2, (window.height + 1) / 2);
        plane(1, chroma, u_);
        plane(2, chroma, v_);
        const size_t planeSize = size_t(iw) * size_t(ih);
        for (int y = 0; y < ch; ++y) {
            float* const b = input.ptr<float>() + size_t(window.inputY + y) * size_t(iw) + size_t(window.inputX);
            ToBgrRow(luma_.ptr<uint8_t>(y), u_.ptr<uint8_t>(y), v_.ptr<uint8_t>(y), cw, b, b + planeSize,
                     b + 2 * planeSize);
        }
    }

    // One row to the network's planar BGR, in whole levels 0..255. Studio-range
    // BT.601, as most video is. Plain arithmetic on the row, so that the
    // compiler works on many pixels at once.
    static void ToBgrRow(const uint8_t* __restrict y, const uint8_t* __restrict u, const uint8_t* __restrict v,
                         int width, float* __restrict b, float* __restrict g, float* __restrict r) {
        // Whole levels: cut to an integer, then held to 0..255 (the same as
        // holding first; integer limits keep the loop free of branches).
        const auto level = [](float value) { return float(std::clamp(int(value), 0, 255)); };
        for (int x = 0; x < width; ++x) {
            const float c = 1.164f * (float(y[x]) - 16.0f), d = float(u[x]) - 128.0f, e = float(v[x]) - 128.0f;
            r[x] = level(c + 1.596f * e);
            g[x] = level(c - 0.392f * d - 0.813f * e);
            b[x] = level(c + 2.017f * d);
        }
    }

    // Black in the input right of and below a window filling it from its top-left corner.
    static void ClearAround(const DetectionWindow& window, cv::Mat& input) {
        const auto iw = size_t(window.inputWidth), ih = size_t(window.inputHeight);
        const auto cw = size_t(window.contentWidth), ch = size_t(window.contentHeight);
        float* const planes = input.ptr<float>();
        for (size_t p = 0; p < 3; ++p) {
            float* const plane = planes + p * iw * ih;
            for (size_t y = 0; y < ch; ++y) std::fill(plane + y * iw + cw, plane + (y + 1) * iw, 0.0f);
            std::fill(plane + ch * iw, plane + ih * iw, 0.0f);
        }
    }

    std::vector<uint8_t> model_;
    DetectorOptions options_;
    std::map<std::pair<int32_t, int32_t>, Network> networks_;
    int32_t width_ = 0, height_ = 0;
    std::vector<DetectionWindow> windows_;
    std::vector<DetectionWindow> crops_;
    cv::Mat luma_, u_, v_;
    std::vector<FaceBox> windowBoxes_;  // one window's, in its input's pixels
    std::vector<FaceBox> boxes_;        // every window's, in the frame's
    std::vector<Detection> faces_;
};

}  // namespace

std::unique_ptr<FaceDetector> LoadFaceDetector(const DetectorOptions& options) {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    const std::filesystem::path path = options.modelPath.empty() ? DefaultModel() : std::filesystem::path(options.modelPath);
    const std::string remedy = "reinstall the tool, or give --model FILE";
    std::ifstream file(path, std::ios::binary);
    if (!file) throw Failure("no face detection model at " + path.string() + ": " + remedy);
    std::vector<uint8_t> model{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (Sha256Hex(model) != kFaceModelSha256)
        throw Failure("the face detection model " + path.string() + " is damaged or not " + kFaceModelFile +
                      " (its SHA-256 differs): " + remedy);
    try {
        auto detector = std::make_unique<YuNetDetector>(std::move(model), options);
        if (detector->Works()) return detector;
    } catch (const cv::Exception&) {
        // Reported below, with the path, in one line.
    }
    throw Failure("the face detection model " + path.string() + " cannot be run by OpenCV: " + remedy);
}

}  // namespace fmhost
