/*
 * Turns a batch's IN argument into pairs of an absolute input and its output under OUTDIR.
 * ListBatchItems either walks a folder with SearchFolder or reads a list file with ReadList. It
 * keeps the first occurrence of each input and maps its relative path to an output with OutputOf.
 * Then it refuses the whole batch through RefuseUnwritableFormats and RefuseCollisions before
 * returning.
 */
#include "commands/batch_inputs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <system_error>

#include "host_error.h"
#include "io/media_files.h"

namespace fmhost {
namespace {

namespace fs = std::filesystem;

// What a folder search takes for video; the README lists the same.
constexpr std::array<std::string_view, 17> kVideoExtensions = {
    ".mp4", ".m4v", ".mov", ".mkv", ".webm", ".avi", ".mpg", ".mpeg", ".ts",
    ".mts",  ".m2ts", ".flv", ".wmv", ".3gp", ".ogv", ".mxf", ".y4m"};

// The cast to unsigned char keeps std::tolower defined for bytes above 127, such as those in
// non-ASCII names.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Extensions are compared lower-cased, so clip.MP4 counts as video just as clip.mp4 does.
bool IsVideoName(const fs::path& path) {
    const std::string ext = Lower(path.extension().string());
    return std::find(kVideoExtensions.begin(), kVideoExtensions.end(), ext) != kVideoExtensions.end();
}

fs::path Absolute(const fs::path& path) { return fs::absolute(path).lexically_normal(); }

// An empty relative path means there is no way from one path to the other. A leading ".." means
// the path lies outside the folder. An equal path gives "." and counts as inside.
bool Inside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// For example, relative path A/c.mov with OUTDIR /out and format mp4 gives /out/A/c.mp4; with an
// empty format the output keeps .mov.
fs::path OutputOf(const fs::path& relative, const fs::path& outDir, const std::string& format) {
    fs::path out = outDir / relative;
    if (!format.empty()) {
        out.replace_extension("." + format);
    }
    return out;
}

std::vector<std::pair<fs::path, fs::path>> SearchFolder(const fs::path& folder, const fs::path& outDir) {
    std::vector<std::pair<fs::path, fs::path>> found;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink, error);
    if (error) {
        throw Failure(folder.string() + ": cannot list: " + error.message());
    }
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            throw Failure(it->path().string() + ": cannot list: " + error.message());
        }
        const fs::path path = Absolute(it->path());
        // Pruning OUTDIR's subtree, when OUTDIR lies inside the searched folder, keeps earlier
        // outputs with video extensions from being taken as new inputs.
        if (it->is_directory() && (path == outDir || Inside(path, outDir))) {
            it.disable_recursion_pending();
        } else if (!it->is_directory() && IsVideoName(path)) {
            found.emplace_back(path, path.lexically_relative(folder));
        }
    }
    // Sorting by absolute path gives every batch the same order, whatever order the file system
    // lists entries in.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::pair<fs::path, fs::path>> ReadList(const fs::path& list) {
    std::ifstream in(list);
    if (!in) {
        throw Failure(list.string() + ": cannot read the list of inputs");
    }
    std::vector<std::pair<fs::path, fs::path>> found;
    for (std::string line; std::getline(in, line);) {
        // Strips a carriage return left by a list with CRLF line ends; otherwise it would end up
        // in the file name.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        const fs::path entry(line);
        const fs::path path = Absolute(list.parent_path() / entry);
        // A path below the list keeps its shape; any other its whole absolute one.
        const fs::path below = entry.is_relative() ? path.lexically_relative(Absolute(list.parent_path())) : fs::path();
        const bool keepsShape = !below.empty() && *below.begin() != "..";
        // For a list in /l, entry a/b.mp4 maps to a/b.mp4. Entry ../x/c.mp4 resolves to /x/c.mp4,
        // whose relative form starts with "..", so it maps to x/c.mp4, as the absolute entry
        // /x/c.mp4 would.
        found.emplace_back(path, keepsShape ? below : path.relative_path());
    }
    return found;
}

// Checks every output name and collects each refused extension, lower-cased and sorted by the set,
// so one error names them all.
void RefuseUnwritableFormats(const std::vector<BatchItem>& items) {
    std::set<std::string> refused;
    for (const BatchItem& item : items) {
        try {
            CheckOutputName(item.output);
        } catch (const HostError&) {
            refused.insert(Lower(fs::path(item.output).extension().string()));
        }
    }
    if (refused.empty()) {
        return;
    }
    std::string list;
    for (const std::string& ext : refused) {
        list += (list.empty() ? "" : ", ") + ext;
    }
    throw UsageError("inputs in " + list +
                     " cannot be written in the same container; choose one with --format mp4|mkv|mov|webm|y4m");
}

// Compares paths as strings. An output equal to an input fails, and so do two inputs meeting at
// one output, such as a.mov and a.mp4 under --format mp4.
void RefuseCollisions(const std::vector<BatchItem>& items) {
    std::map<std::string, const BatchItem*> byOutput;
    std::set<std::string> inputs;
    for (const BatchItem& item : items) {
        inputs.insert(item.input);
    }
    for (const BatchItem& item : items) {
        if (inputs.count(item.output)) {
            throw UsageError(item.output + " would be written over an input; choose another OUTDIR");
        }
        const auto [it, fresh] = byOutput.emplace(item.output, &item);
        if (!fresh) {
            throw UsageError(it->second->input + " and " + item.input + " would both be written to " + item.output +
                             "; rename one or use another --format");
        }
    }
}

}  // namespace

std::vector<BatchItem> ListBatchItems(const std::string& in, const std::string& outDir, const std::string& format) {
    const fs::path inPath = Absolute(in);
    const fs::path outPath = Absolute(outDir);
    std::error_code error;
    if (!fs::exists(inPath, error)) {
        throw UsageError("-i " + in + ": no such folder or list of inputs");
    }
    if (inPath == outPath) {
        throw UsageError("-o " + outDir + " is the input folder; write the outputs to another folder");
    }
    const auto found = fs::is_directory(inPath, error) ? SearchFolder(inPath, outPath) : ReadList(inPath);
    std::vector<BatchItem> items;
    std::set<fs::path> seen;
    for (const auto& [input, relative] : found) {
        if (seen.insert(input).second) {  // a path listed twice is one input
            items.push_back({input.string(), OutputOf(relative, outPath, format).string()});
        }
    }
    if (items.empty()) {
        throw UsageError("-i " + in + ": no video files (see 'facemosaic batch --help' for the extensions)");
    }
    // Both refusals throw before BatchCommand, which calls this first, makes OUTDIR.
    RefuseUnwritableFormats(items);
    RefuseCollisions(items);
    return items;
}

}  // namespace fmhost
