// BlazeFace through OpenCV's DNN module: each window of the frame letterboxed
// into the model's square, converted to RGB in [-1, 1] (NHWC), run, decoded,
// and the windows' boxes merged. OpenCV stays behind this file.
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <filesystem>

#include "faces/blazeface_decode.h"
#include "faces/detection_plan.h"
#include "faces/face_detector.h"
#include "host_error.h"

namespace fmhost {
namespace {

using blazeface::kInputSize;

// Read back by position: outputs_[0] and [1] are the two heads' score logits for 512 and 384
// anchors, [2] and [3] their regressors, the order Works checks and Detect joins.
constexpr std::array<const char*, 4> kOutputs = {"Identity:0", "Identity_1:0", "Identity_2:0", "Identity_3:0"};

// Beside the executable, else where an installed tool keeps its data.
std::filesystem::path DefaultModel() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the executable's path cannot be read, the folder is empty and both candidates are
    // relative to the working directory.
    const std::filesystem::path folder = error ? std::filesystem::path() : self.parent_path();
    const std::filesystem::path beside = folder / kBlazeFaceModelFile;
    const std::filesystem::path installed = folder / ".." / "share" / "facemosaic" / kBlazeFaceModelFile;
    // The installed copy is chosen only when it exists and the one beside does not; when neither
    // exists the path beside is returned, so the error names it.
    return std::filesystem::exists(beside, error) || !std::filesystem::exists(installed, error) ? beside : installed;
}

// The conversion truncates, so 254.9 becomes 254.
uint8_t Clamp(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

class BlazeFaceDetector final : public FaceDetector {
public:
    BlazeFaceDetector(cv::dnn::Net net, const DetectorOptions& options)
        : net_(std::move(net)), options_(options), input_(size_t(kInputSize) * kInputSize * 3, 0.0f) {
        for (const char* name : kOutputs) outputNames_.emplace_back(name);
    }

    // Runs the model once on an empty input: a file that loads but is not
    // this model fails here, before any frame.
    bool Works() {
        // The buffer is still all zeros, mid grey in the model's [-1, 1] range; an exception from
        // a wrong model reaches the catch in LoadBlazeFaceDetector.
        Run();
        return outputs_.size() == 4 && outputs_[0].total() == 512 && outputs_[1].total() == 384 &&
               outputs_[2].total() == 512 * 16 && outputs_[3].total() == 384 * 16;
    }

    std::span<const Detection> Detect(const I420View& picture) override {
        boxes_.clear();
        windows_ = PlanWindows(picture.width, picture.height, options_.tiles, kInputSize);
        for (const DetectionWindow& window : windows_) {
            Fill(picture, window);
            Run();
            // Joined first head first, so logits_[i] and regressors_[16 i] onward belong to anchor
            // i; the vectors keep their capacity from window to window.
            logits_.assign(outputs_[0].ptr<float>(), outputs_[0].ptr<float>() + outputs_[0].total());
            logits_.insert(logits_.end(), outputs_[1].ptr<float>(), outputs_[1].ptr<float>() + outputs_[1].total());
            regressors_.assign(outputs_[2].ptr<float>(), outputs_[2].ptr<float>() + outputs_[2].total());
            regressors_.insert(regressors_.end(), outputs_[3].ptr<float>(),
                               outputs_[3].ptr<float>() + outputs_[3].total());
            // Suppression within the window first; MapToFrame appends the boxes in frame pixels,
            // and MergeWindows joins all windows' boxes, its result valid until the next Detect.
            const std::vector<blazeface::Box> found =
                blazeface::WeightedSuppression(blazeface::DecodeBoxes(logits_, regressors_, options_.threshold), 0.3f);
            MapToFrame(window, found, kInputSize, boxes_);
        }
        faces_ = MergeWindows(boxes_, options_.grow, picture.width, picture.height);
        return faces_;
    }

private:
    void Run() {
        const int shape[] = {1, kInputSize, kInputSize, 3};
        // NHWC shape over input_'s own memory; forward fills outputs_ in outputNames_'s order.
        net_.setInput(cv::Mat(4, shape, CV_32F, input_.data()));
        net_.forward(outputs_, outputNames_);
    }

    // The window's picture, scaled into the middle of the square; grey around it.
    void Fill(const I420View& picture, const DetectionWindow& window) {
        // Zero maps back to 127.5, the grey border of the letterbox.
        std::fill(input_.begin(), input_.end(), 0.0f);
        // Content size in input pixels, kept within 1..256: a 1920 x 1080 window at scale 256/1920
        // gives 256 x 144.
        const int cw = std::clamp(int(std::lround(float(window.width) * window.scale)), 1, kInputSize);
        const int ch = std::clamp(int(std::lround(float(window.height) * window.scale)), 1, kInputSize);
        const int interpolation = window.scale < 1.0f ? cv::INTER_AREA : cv::INTER_LINEAR;
        const auto plane = [&](int p, const cv::Rect& rect, cv::Mat& out) {
            // Wraps the plane in place with its stride; the plane is only read. The rect is cut to
            // the plane's bounds before resizing.
            const cv::Mat whole(picture.PlaneHeight(p), picture.PlaneWidth(p), CV_8UC1,
                                const_cast<uint8_t*>(picture.plane[p]), size_t(picture.stride[p]));
            cv::resize(whole(rect & cv::Rect(0, 0, whole.cols, whole.rows)), out, cv::Size(cw, ch), 0, 0,
                       interpolation);
        };
        plane(0, {window.x, window.y, window.width, window.height}, luma_);
        // Chroma is half size; rounding up keeps an odd window's last column: x = 101, width 99
        // gives chroma x 50, width 50. All planes resize to cw x ch, so one x indexes all three.
        const cv::Rect chroma(window.x / 2, window.y / 2, (window.width + 1) / 2, (window.height + 1) / 2);
        plane(1, chroma, u_);
        plane(2, chroma, v_);
        const int left = int(window.padX), top = int(window.padY);
        // Bounding by kInputSize keeps writes inside the square even if pad plus content would run
        // past it.
        for (int y = 0; y < ch && top + y < kInputSize; ++y) {
            const uint8_t *ly = luma_.ptr<uint8_t>(y), *uy = u_.ptr<uint8_t>(y), *vy = v_.ptr<uint8_t>(y);
            float* out = input_.data() + (size_t(top + y) * kInputSize + size_t(left)) * 3;
            for (int x = 0; x < cw && left + x < kInputSize; ++x, out += 3) {
                // Studio-range BT.601, as most video is.
                const float c = 1.164f * (float(ly[x]) - 16.0f), d = float(uy[x]) - 128.0f, e = float(vy[x]) - 128.0f;
                // Each channel is clamped to 0..255, then mapped to [-1, 1]: Y = 16, U = V = 128
                // gives c = 0 and -1 in all three; Y = 235 gives about 1.
                out[0] = Clamp(c + 1.596f * e) / 127.5f - 1.0f;
                out[1] = Clamp(c - 0.392f * d - 0.813f * e) / 127.5f - 1.0f;
                out[2] = Clamp(c + 2.017f * d) / 127.5f - 1.0f;
            }
        }
    }

    cv::dnn::Net net_;
    DetectorOptions options_;
    std::vector<float> input_;
    std::vector<std::string> outputNames_;
    std::vector<cv::Mat> outputs_;
    cv::Mat luma_, u_, v_;
    std::vector<DetectionWindow> windows_;
    std::vector<float> logits_, regressors_;
    std::vector<blazeface::Box> boxes_;
    std::vector<Detection> faces_;
};

}  // namespace

std::unique_ptr<FaceDetector> LoadBlazeFaceDetector(const DetectorOptions& options) {
    // This sets OpenCV's log level for the whole process, not only for this detector.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    const std::filesystem::path path = options.modelPath.empty() ? DefaultModel() : std::filesystem::path(options.modelPath);
    const std::string fetch = "run scripts/setup.sh to fetch it, or give --model FILE";
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw Failure("no face detection model at " + path.string() + ": " + fetch);
    try {
        auto detector = std::make_unique<BlazeFaceDetector>(cv::dnn::readNetFromONNX(path.string()), options);
        // A model that loads but gives other output sizes falls through to the same error as one
        // that fails to load.
        if (detector->Works()) return detector;
    } catch (const cv::Exception&) {
        // Reported below, with the path, in one line.
    }
    throw Failure("the face detection model " + path.string() + " is damaged or not the BlazeFace model: " + fetch);
}

}  // namespace fmhost
