#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "io/partial_output.h"

namespace fmhost {

// A stdio stream for a file that appears only once the run has succeeded
// (see PartialOutput). "-" stands for standard output, which cannot be
// taken back.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    FILE* stream() const { return file_; }
    const std::string& name() const { return name_; }
    // Flushes, closes and renames; throws HostError on any failure.
    void Commit();

private:
    std::string name_;
    std::optional<PartialOutput> partial_;
    FILE* file_ = nullptr;
};

}  // namespace fmhost
