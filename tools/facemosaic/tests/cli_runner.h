// Runs the built facemosaic program as a user would, through the shell.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "scratch_folder.h"
#include "shell_capture.h"

struct Result {
    int status;
    std::string err;
    std::string out;
};


// What `--effect none` says, whatever else happens.
inline const std::string kFacesStayVisible = "facemosaic: warning: effect 'none' hides nothing: the faces stay visible\n";

// Runs a shell command line with the program's path in front of `args`.
inline Result RunHost(const ScratchFolder& dir, const std::string& args, const std::string& prefix = "") {
    const std::string command = prefix + Quote(FACEMOSAIC_CLI) + " " + args + " 2>" + Quote(dir / "stderr.txt") +
                                " >" + Quote(dir / "stdout.txt");
    const int raw = std::system(command.c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, dir.Read("stderr.txt"), dir.Read("stdout.txt")};
    std::filesystem::remove(dir / "stderr.txt");
    std::filesystem::remove(dir / "stdout.txt");
    return r;
}

// Videos are compared without printing them: a difference shows as sizes and the first differing byte.
inline ::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
    if (got == want) {
        return ::testing::AssertionSuccess();
    }
    const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                         << "; first difference at byte " << (diff.first - got.begin());
}

inline std::string FacesLine(int frame, const std::string& rects) {
    return "{\"frame\": " + std::to_string(frame) + ", \"faces\": [" + rects + "]}\n";
}


inline bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }
