/*
 * Parses the YUV4MPEG2 header line. The signature is checked, the fields split on single spaces, W
 * and H read as integers in 1..kY4mMaxSide, and F, C and A kept as text. Other tags are skipped,
 * and the whole line is kept for reuse. Chroma is then limited to 8-bit 4:2:0, and failures name
 * `where`.
 */
#include "io/y4m_header.h"

#include <charconv>

#include "host_error.h"

namespace fmhost {
namespace {

constexpr std::string_view kMagic = "YUV4MPEG2";

// 8-bit 4:2:0 in its three siting variants; absent means 4:2:0 too.
bool IsSupportedChroma(std::string_view c) {
    // An empty value means the header had no C tag.
    return c.empty() || c == "420jpeg" || c == "420paldv" || c == "420mpeg2" || c == "420";
}

int32_t ParseSide(std::string_view text, char tag, const std::string& where) {
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must take the whole field, so "640x", "0" and "-4" are all rejected.
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0 || value > kY4mMaxSide) {
        throw Failure(where + ": malformed YUV4MPEG2 header: bad " + std::string(1, tag) + " value '" +
                      std::string(text) + "'");
    }
    return value;
}

}  // namespace

Y4mHeader ParseY4mHeader(std::string_view line, const std::string& where) {
    // The signature must end the line or be followed by a space, so "YUV4MPEG2X" is refused.
    if (line.substr(0, kMagic.size()) != kMagic || (line.size() > kMagic.size() && line[kMagic.size()] != ' ')) {
        throw Failure(where + ": not a YUV4MPEG2 stream (no 'YUV4MPEG2' signature)");
    }
    Y4mHeader header;
    header.line = std::string(line);
    size_t pos = kMagic.size();
    while (pos < line.size()) {
        // Example: "YUV4MPEG2 W640 H360" starts at pos 9, steps to 10, finds the next space at 14
        // and yields "W640".
        ++pos;  // the separating space
        const size_t next = std::min(line.find(' ', pos), line.size());
        const std::string_view token = line.substr(pos, next - pos);
        pos = next;
        // Two spaces in a row or a trailing space give an empty field.
        if (token.empty()) {
            throw Failure(where + ": malformed YUV4MPEG2 header: empty field");
        }
        const std::string_view value = token.substr(1);
        // A repeated tag overwrites the earlier value.
        switch (token[0]) {
            case 'W': header.width = ParseSide(value, 'W', where); break;
            case 'H': header.height = ParseSide(value, 'H', where); break;
            case 'F': header.frameRate = std::string(value); break;
            case 'C': header.chroma = std::string(value); break;
            case 'A': header.aspect = std::string(value); break;
            default: break;  // I, A, X and unknown tags pass through in `line`
        }
    }
    // Zero can only mean absent, since ParseSide never returns it.
    if (header.width == 0 || header.height == 0) {
        throw Failure(where + ": malformed YUV4MPEG2 header: missing " + (header.width == 0 ? "W" : "H") +
                      " field");
    }
    if (!IsSupportedChroma(header.chroma)) {
        throw Failure(where + ": unsupported chroma format 'C" + header.chroma +
                      "': only 8-bit 4:2:0 (420jpeg, 420mpeg2, 420paldv) is supported");
    }
    return header;
}

}  // namespace fmhost
