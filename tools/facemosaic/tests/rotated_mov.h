// Phone video as a phone stores it: a MOV file whose picture a player turns
// by 90 degrees clockwise to show it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

// Gives the first track of a MOV file, whose pictures are `height` rows high,
// a display matrix that turns the picture by 90 degrees clockwise: the ffmpeg
// program of Debian 12 cannot write one itself.
inline void RotateMovBy90(const std::string& path, int32_t height) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto word = [](int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        return std::string{static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                           static_cast<char>(u)};
    };
    std::string identity, turned;
    for (int32_t v : {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000}) identity += word(v);
    for (int32_t v : {0, 0x10000, 0, -0x10000, 0, 0, height << 16, 0, 0x40000000}) turned += word(v);
    const size_t track = bytes.find("tkhd");
    const size_t matrix = bytes.find(identity, track);
    ASSERT_NE(track, std::string::npos);
    ASSERT_NE(matrix, std::string::npos);
    bytes.replace(matrix, identity.size(), turned);
    std::ofstream(path, std::ios::binary) << bytes;
}
