#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fmhost {

// One input's outcome, as a line of OUTDIR/facemosaic-batch.jsonl.
struct BatchRecord {
    std::string input;
    std::string output;
    bool ok = false;
    int64_t frames = 0;
    int64_t facesHidden = 0;
    double seconds = 0.0;
    std::string error;  // the failure's one line; empty when ok
};

// The summary file that runs of one batch share, locally or on the nodes of
// a cluster. Every line goes out in one write under an exclusive lock with
// the file opened for appending, so that concurrent writers (on a network
// file system too, where appending alone is not atomic) never interleave.
class BatchSummary {
public:
    explicit BatchSummary(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    // Throws HostError when the line cannot be written.
    void Append(const BatchRecord& record) const;
    // The lines written since the last call, parsed; a damaged line is
    // skipped. The first call reads the whole file.
    std::vector<BatchRecord> ReadNew();
    // The latest line of every input in the whole file.
    std::map<std::string, BatchRecord> Latest() const;

private:
    std::string path_;
    uint64_t readUpTo_ = 0;
};

std::string RecordLine(const BatchRecord& record);
std::optional<BatchRecord> ParseRecordLine(const std::string& line);

}  // namespace fmhost
