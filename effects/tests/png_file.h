// Writes RGBA pictures for people to look at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace effects_testing {

// 8-bit RGBA, rows packed; false when the file cannot be written.
bool WritePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);

}  // namespace effects_testing
