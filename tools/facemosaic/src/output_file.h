#pragma once

#include <cstdio>
#include <string>

namespace fmhost {

// A file that appears under its final name only once the run has succeeded:
// bytes go to "<name>.partial" and Commit() renames it. Dropping the object
// without Commit() removes the partial file, so a failed run leaves nothing
// behind. "-" stands for standard output, which cannot be taken back.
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
    std::string partialPath_;
    FILE* file_ = nullptr;
    bool owned_ = false;
};

}  // namespace fmhost
