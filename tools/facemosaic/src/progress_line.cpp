/*
 * Draws a one-line progress report on a terminal stream, redrawn in place with '\r' at most every
 * 250 ms, and prints a final summary. On a stream that is not a terminal, every call does nothing.
 * drawn_ marks a line left open, which Summary or the destructor then ends.
 */
#include "progress_line.h"

#include "io/stdio_binary.h"

namespace fmhost {
namespace {

// Redrawing more often only costs terminal time.
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);

}  // namespace

ProgressLine::ProgressLine(FILE* stream, std::optional<int64_t> total)
    : stream_(stream), active_(IsTerminal(stream)), total_(total) {}

ProgressLine::~ProgressLine() {
    if (drawn_) {
        std::fputc('\n', stream_);
    }
}

void ProgressLine::Update(int64_t framesDone) {
    if (!active_) {
        return;
    }
    const auto now = Clock::now();
    if (now - lastDrawn_ < kRedrawInterval) {
        return;
    }
    lastDrawn_ = now;
    drawn_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double fps = seconds > 0.0 ? static_cast<double>(framesDone) / seconds : 0.0;
    // The time left is shown only when a total is known, not yet passed, and the rate is positive.
    // For example, 300 frames after 10 s with a total of 1200 gives 30 fps and 30 s left. The
    // trailing spaces cover text left over from a longer earlier draw.
    if (total_ && *total_ >= framesDone && fps > 0.0) {
        const double left = static_cast<double>(*total_ - framesDone) / fps;
        std::fprintf(stream_, "\rframe %lld/%lld  %.1f fps  %.0f s left   ", static_cast<long long>(framesDone),
                     static_cast<long long>(*total_), fps, left);
    } else {
        std::fprintf(stream_, "\rframe %lld  %.1f fps   ", static_cast<long long>(framesDone), fps);
    }
    std::fflush(stream_);
}

void ProgressLine::Summary(int64_t frames, int64_t facesHidden) {
    if (!active_) {
        return;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    // "\r\033[K" returns to the start of the line and clears the progress text, so the summary
    // replaces it.
    std::fprintf(stream_, "%sfacemosaic: %lld frames, %lld faces hidden, %.1f s\n", drawn_ ? "\r\033[K" : "",
                 static_cast<long long>(frames), static_cast<long long>(facesHidden), seconds);
    drawn_ = false;
}

}  // namespace fmhost
