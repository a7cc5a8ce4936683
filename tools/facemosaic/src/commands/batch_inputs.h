#pragma once

#include <string>
#include <vector>

namespace fmhost {

// One video of a batch and where its output goes, both absolute.
struct BatchItem {
    std::string input;
    std::string output;
};

// The inputs of a batch: IN is a folder, searched recursively for video
// files by extension (OUTDIR left out when it lies inside), or a text file
// with one path per line (relative to the list's folder). A folder's A/B/c.mp4
// becomes OUTDIR/A/B/c.mp4, a listed path its own relative or absolute path
// under OUTDIR; `format` (an extension without the dot, empty to keep the
// input's) replaces the extension. Throws a usage error, before anything
// runs, for no inputs, an output container the tool cannot write, or two
// inputs meeting at one output.
std::vector<BatchItem> ListBatchItems(const std::string& in, const std::string& outDir, const std::string& format);

}  // namespace fmhost
