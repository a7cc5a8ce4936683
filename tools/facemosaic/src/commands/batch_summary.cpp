/*
 * Writes and reads the JSON-lines summary that a batch's runs share. Append writes a line built by
 * RecordLine through LockedAppend. ReadNew parses lines from a remembered byte offset onward.
 * Latest rereads the whole file to give each input's last outcome, which Plan uses to decide what
 * a new batch skips.
 */
#include "commands/batch_summary.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host_error.h"

namespace fmhost {
namespace {

using json = nlohmann::json;

class LockedAppend {
public:
    // flock waits for other holders of the lock to finish. If open fails, fd_ stays negative and
    // Write reports failure.
    explicit LockedAppend(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_EX);
        }
    }
    ~LockedAppend() {
        if (fd_ >= 0) {
            ::close(fd_);  // releases the lock
        }
    }
    LockedAppend(const LockedAppend&) = delete;
    LockedAppend& operator=(const LockedAppend&) = delete;

    bool Write(const std::string& bytes) const {
        // A line counts as written only when a single write call took all of it.
        return fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

private:
    int fd_;
};

}  // namespace

std::string RecordLine(const BatchRecord& record) {
    // Seconds are rounded to two decimals: 3.456 becomes 345.6, rounds to 346, and is stored as
    // 3.46.
    json line = {{"input", record.input},   {"output", record.output},
                 {"status", record.ok ? "ok" : "failed"},
                 {"frames", record.frames}, {"faces_hidden", record.facesHidden},
                 {"seconds", std::round(record.seconds * 100.0) / 100.0}};
    if (!record.ok) {
        line["error"] = record.error;
    }
    // Paths are written as they are even when they are not UTF-8.
    return line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<BatchRecord> ParseRecordLine(const std::string& line) {
    // With exceptions off, malformed text parses to a discarded value, which is not an object, so
    // the line is skipped.
    const json j = json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("input") || !j["input"].is_string() || !j.contains("status")) {
        return std::nullopt;
    }
    BatchRecord r;
    r.input = j["input"].get<std::string>();
    r.output = j.value("output", "");
    // Any status other than the string ok reads as a failure.
    r.ok = j["status"] == "ok";
    r.frames = j.value("frames", int64_t{0});
    r.facesHidden = j.value("faces_hidden", int64_t{0});
    r.seconds = j.value("seconds", 0.0);
    r.error = j.value("error", "");
    return r;
}

void BatchSummary::Append(const BatchRecord& record) const {
    const LockedAppend file(path_);
    if (!file.Write(RecordLine(record))) {
        throw Failure(path_ + ": cannot append the outcome: " + std::strerror(errno));
    }
}

std::vector<BatchRecord> BatchSummary::ReadNew() {
    std::vector<BatchRecord> records;
    std::ifstream in(path_, std::ios::binary);
    // A missing file reads as empty and leaves the offset where it was.
    if (!in) {
        return records;
    }
    in.seekg(static_cast<std::streamoff>(readUpTo_));
    for (std::string line; std::getline(in, line);) {
        // A last line with no newline yet sets eof and is left for the next call. For the file
        // "A\nB", only A is read and readUpTo_ becomes 2.
        if (in.eof()) {
            break;  // a line still being written; read again next time
        }
        // The +1 counts the newline that getline removed.
        readUpTo_ += line.size() + 1;
        if (auto record = ParseRecordLine(line)) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

std::map<std::string, BatchRecord> BatchSummary::Latest() const {
    // A fresh summary starts at offset zero, so this reads the whole file whatever this object has
    // already read.
    BatchSummary whole(path_);
    std::map<std::string, BatchRecord> latest;
    for (BatchRecord& r : whole.ReadNew()) {
        // Later lines for the same input overwrite earlier ones.
        latest[r.input] = std::move(r);
    }
    return latest;
}

}  // namespace fmhost
