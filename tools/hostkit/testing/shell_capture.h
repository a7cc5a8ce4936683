// A shell command's words quoted, and what it prints on standard output.
#pragma once

#include <cstdio>
#include <string>

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// What a shell command prints on standard output.
inline std::string CaptureOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}
