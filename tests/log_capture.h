// Collects the log library's lines for the duration of a test.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "facemosaic/facemosaic_log.h"

// Registers itself as the log callback while it lives and clears the callback on destruction.
// Copying is deleted because the callback holds this object's address.
class LogCapture {
public:
    LogCapture() { LogSetCallback(&LogCapture::Receive, this); }
    ~LogCapture() { LogSetCallback(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Returns a copy taken under the lock, so callers can go through it while other threads keep
    // logging.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    size_t Count(const std::string& line) {
        const auto lines = Lines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

private:
    // Can run on any logging thread, so it takes the lock; the string is built from the given
    // length rather than from a terminator.
    static void Receive(void* user, const char* line, size_t length) {
        auto* self = static_cast<LogCapture*>(user);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.emplace_back(line, length);
    }

    std::mutex mutex_;
    std::vector<std::string> lines_;
};
