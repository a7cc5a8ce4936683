/*
 * Hashes a byte span with FFmpeg's SHA implementation and formats the 32-byte digest as two
 * lowercase hex digits per byte.
 */
#include "io/container/digest.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include <array>
#include <cstdio>
#include <memory>

namespace fmhost {

std::string Sha256Hex(std::span<const uint8_t> bytes) {
    const std::unique_ptr<AVSHA, decltype(&av_free)> sha(av_sha_alloc(), &av_free);
    std::array<uint8_t, 32> digest{};
    // Returns an empty string instead of 64 digits when the hash context cannot be allocated or
    // initialised.
    if (!sha || av_sha_init(sha.get(), 256) < 0) return {};
    av_sha_update(sha.get(), bytes.data(), bytes.size());
    av_sha_final(sha.get(), digest.data());
    std::string hex;
    for (const uint8_t b : digest) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

}  // namespace fmhost
