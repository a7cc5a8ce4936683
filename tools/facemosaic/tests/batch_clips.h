// Short clips with faces for the batch tests, made once per suite from the
// photographs, and what those tests ask of a batch's outputs and summary.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"

namespace batch_test {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr int kWidth = 480;
constexpr int kHeight = 360;  // the smallest at which the clip's faces are all found
constexpr int kFrames = 10;  // 1 s at 10 frames a second

// The clips: three below a folder, at different depths, beside a file that
// is no video; `Truth` has the faces of each.
inline const char* const kClips[] = {"one.mp4", "sub/two.mp4", "sub/deeper/three.mp4"};

inline bool MakeClips(const fs::path& folder) {
    for (const char* clip : kClips) {
        const fs::path path = folder / "clips" / clip;
        fs::create_directories(path.parent_path());
        const std::string command = Quote(FACEMOSAIC_SAMPLE_CLIP) + " " + Quote(FACEMOSAIC_SOURCE "/media/photos") +
                                    " " + Quote(path.string()) + " " + Quote(path.string() + ".truth") +
                                    " --fps 10 --seconds 1 --size 480x360 >/dev/null";
        if (std::system(command.c_str()) != 0) return false;
        fs::rename(path.string() + ".truth", folder / (fs::path(clip).stem().string() + ".truth"));
    }
    std::ofstream(folder / "clips" / "notes.txt") << "not a video\n";
    return true;
}

// Every visible face of the truth, on every frame, changed well beyond the
// encoder's noise.
inline ::testing::AssertionResult FacesHidden(const std::string& before, const std::string& after,
                                              const std::string& truthFile) {
    const auto luma = [](const std::string& file) {
        return CaptureOutput("ffmpeg -nostdin -v error -i " + Quote(file) + " -f rawvideo -pix_fmt gray -");
    };
    const std::string a = luma(before), b = luma(after);
    const size_t frameSize = size_t(kWidth) * kHeight;
    if (a.size() != b.size() || a.size() != frameSize * kFrames) {
        return ::testing::AssertionFailure() << after << ": " << b.size() / frameSize << " frames, want " << kFrames;
    }
    std::ifstream truth(truthFile);
    int checked = 0;
    for (std::string line; std::getline(truth, line);) {
        const json j = json::parse(line);
        const int frame = j.at("frame").get<int>();
        for (size_t i = 0; i < j.at("faces").size(); ++i) {
            if (j.contains("visible") && j["visible"][i].get<double>() < 0.9) continue;
            const json& f = j["faces"][i];
            double changed = 0;
            int pixels = 0;
            for (int y = std::max(0, f[1].get<int>()); y < std::min(kHeight, f[1].get<int>() + f[3].get<int>()); ++y)
                for (int x = std::max(0, f[0].get<int>()); x < std::min(kWidth, f[0].get<int>() + f[2].get<int>());
                     ++x, ++pixels) {
                    const size_t at = size_t(frame) * frameSize + size_t(y * kWidth + x);
                    changed += std::abs(int(uint8_t(a[at])) - int(uint8_t(b[at])));
                }
            if (changed / std::max(1, pixels) <= 4.0)
                return ::testing::AssertionFailure() << after << ": frame " << frame << ", face " << i << " shows";
            ++checked;
        }
    }
    if (checked < kFrames / 2) return ::testing::AssertionFailure() << truthFile << ": only " << checked << " faces";
    return ::testing::AssertionSuccess();
}

// The summary's lines, in order.
inline std::vector<json> SummaryLines(const fs::path& outDir) {
    std::vector<json> lines;
    std::ifstream in(outDir / "facemosaic-batch.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
}

inline std::map<std::string, std::string> StatusByInput(const fs::path& outDir) {
    std::map<std::string, std::string> status;
    for (const json& line : SummaryLines(outDir)) status[line.at("input").get<std::string>()] = line.at("status");
    return status;
}

inline std::vector<std::string> PartialFiles(const fs::path& folder) {
    std::vector<std::string> partial;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().extension() == ".partial") partial.push_back(e.path().string());
    return partial;
}

// Waits for `done`, for at most a minute: a hung batch fails the test
// instead of hanging it.
inline bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 600; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A video that is still arriving: a named pipe its reader blocks on until the
// test lets go, so that a run on it is surely running when the test stops it.
class ArrivingVideo {
public:
    explicit ArrivingVideo(fs::path path) : path_(std::move(path)) {
        ::mkfifo(path_.c_str(), 0644);
        fd_ = ::open(path_.c_str(), O_RDWR);  // a writer is there, so its reader's open does not block
    }
    ~ArrivingVideo() { Arrived(); }
    ArrivingVideo(const ArrivingVideo&) = delete;
    ArrivingVideo& operator=(const ArrivingVideo&) = delete;

    // Lets go of the pipe and removes it, for the whole video to take its place.
    void Arrived() {
        if (fd_ >= 0) {
            ::close(fd_);
            fs::remove(path_);
        }
        fd_ = -1;
    }

private:
    fs::path path_;
    int fd_ = -1;
};

// The program started in the background, its standard error to a file.
class BackgroundHost {
public:
    BackgroundHost(const std::vector<std::string>& args, const fs::path& errors) {
        std::vector<std::string> argv = {FACEMOSAIC_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BackgroundHost() {
        if (pid_ > 0) Stop(SIGKILL);
    }
    BackgroundHost(const BackgroundHost&) = delete;
    BackgroundHost& operator=(const BackgroundHost&) = delete;

    // Sends `signal` and returns the exit status (-1 when it did not exit).
    int Stop(int signal) {
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

inline std::string Absolute(const fs::path& p) { return fs::absolute(p).lexically_normal().string(); }

}  // namespace batch_test
