// Checksums of files the hosts must trust, computed by FFmpeg's utility
// library, which the hosts link already.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace fmhost {

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::span<const uint8_t> bytes);

}  // namespace fmhost
