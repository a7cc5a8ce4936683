// The log library: formats each call into one UTF-8 line and hands it, whole,
// to the current destination. Calls may come from any thread.
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "facemosaic/facemosaic_log.h"
#include "log/log_format.h"
#include "log/log_sink.h"

#if defined(_WIN32)
#include "platform/utf.h"
#endif

namespace {

// Longer lines are cut; a log line is a sentence, not a dump.
constexpr size_t kLineCapacity = 4096;

class Sink {
public:
    ~Sink() { CloseFile(); }

    void Write(const char* line, size_t length) {
        // A mutex that fails to lock must not cost the line: write it unlocked.
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        try {
            lock.lock();
        } catch (...) {
        }
        if (callback_) {
            callback_(user_, line, length);
            return;
        }
        std::FILE* stream = file_ ? file_ : stderr;
        std::fwrite(line, 1, length, stream);
        std::fflush(stream);
    }

    int SetFile(const char* utf8Path) {
        std::FILE* opened = nullptr;
        if (utf8Path) {
            opened = OpenForAppend(utf8Path);
            if (!opened) return -1;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        CloseFile();
        file_ = opened;
        callback_ = nullptr;
        return 0;
    }

    void SetCallback(FacemosaicLogCallback callback, void* user) {
        std::lock_guard<std::mutex> lock(mutex_);
        CloseFile();
        callback_ = callback;
        user_ = user;
    }

private:
    static std::FILE* OpenForAppend(const char* utf8Path) {
#if defined(_WIN32)
        const std::u16string path = platform::Utf8ToUtf16(utf8Path);
        std::wstring widePath(path.begin(), path.end());
        return _wfopen(widePath.c_str(), L"ab");
#else
        return std::fopen(utf8Path, "ab");
#endif
    }

    void CloseFile() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }

    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    FacemosaicLogCallback callback_ = nullptr;
    void* user_ = nullptr;
};

Sink& TheSink() {
    static Sink sink;
    return sink;
}

void WriteLine(const char16_t* format, va_list args) {
    try {
        char line[kLineCapacity];
        const size_t length = facemosaic::log::FormatLine(line, sizeof line, format, args);
        TheSink().Write(line, length);
    } catch (...) {
        // The library never depends on its log: a line that cannot be made is dropped.
    }
}

}  // namespace

extern "C" {

void LogNotice(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine(format, args);
    va_end(args);
}

void LogMessage(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine(format, args);
    va_end(args);
}

int LogSetFile(const char* utf8Path) {
    try {
        return TheSink().SetFile(utf8Path);
    } catch (...) {
        return -1;
    }
}

int LogSetCallback(FacemosaicLogCallback callback, void* user) {
    try {
        TheSink().SetCallback(callback, user);
        return 0;
    } catch (...) {
        return -1;
    }
}

}  // extern "C"
