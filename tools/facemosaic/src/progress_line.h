#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace fmhost {

// "frame 120/480  25.3 fps  14 s left" on one rewritten line of standard
// error, and only when that is a terminal: logs and pipes stay clean.
class ProgressLine {
public:
    ProgressLine(FILE* stream, std::optional<int64_t> total);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Update(int64_t framesDone);
    // "facemosaic: 480 frames, 960 faces hidden, 19.0 s" in place of the
    // progress, on a terminal only.
    void Summary(int64_t frames, int64_t facesHidden);

private:
    using Clock = std::chrono::steady_clock;

    FILE* stream_;
    bool active_;
    std::optional<int64_t> total_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDrawn_ = start_;
    bool drawn_ = false;
};

}  // namespace fmhost
