// The decoder against images written here with libpng and libjpeg, and a
// reference model of the conversions to RGBA.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "platform/image_decoder.h"
#include "temp_folder.h"

// Every operator new in this program goes through here, so a test can see the
// largest block the decoder asked for. All forms are replaced: a sanitizer
// runtime provides each one itself rather than through the plain form.
namespace {
// Sizes are recorded only while armed, so allocations made by the test framework outside a decode
// never count.
std::atomic<bool> gProbeArmed{false};
std::atomic<size_t> gLargestRequest{0};

// Raises gLargestRequest to the largest size seen; on failure compare_exchange_weak reloads seen,
// and the loop stops once the stored value is at least size. A request of 0 gets 1 byte so that
// malloc returns a distinct block.
void* ProbedAllocate(size_t size) noexcept {
    if (gProbeArmed.load(std::memory_order_relaxed)) {
        size_t seen = gLargestRequest.load(std::memory_order_relaxed);
        while (size > seen && !gLargestRequest.compare_exchange_weak(seen, size)) {
        }
    }
    return std::malloc(size == 0 ? 1 : size);
}

// The throwing forms report exhaustion with bad_alloc, as operator new must; the nothrow forms
// return null instead.
void* ProbedAllocateOrThrow(size_t size) {
    if (void* block = ProbedAllocate(size)) return block;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t size) { return ProbedAllocateOrThrow(size); }
void* operator new[](size_t size) { return ProbedAllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return ProbedAllocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return ProbedAllocate(size); }
// The compiler pairs operator new with operator delete and cannot see that
// both are replaced here, over malloc and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
// The sized forms ignore the size, since every block came from malloc.
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

using platform::DecodedImage;
using platform::ImageDecodeStatus;
using Bytes = std::vector<uint8_t>;

// ---- Writing PNG files -------------------------------------------------------

struct PngCase {
    const char* name;
    int colorType;
    int bitDepth;
    // Writes a tRNS chunk: for palette images a table of per-entry alphas, for the other types a
    // single transparent key colour.
    bool transparencyChunk;
    bool interlaced;
};

// One sample of the picture, anywhere in the range of the bit depth.
uint32_t RawSample(uint32_t x, uint32_t y, uint32_t channel, int bitDepth) {
    // A hash of position and channel, reduced modulo 2^bitDepth. For example, at the key pixel (1,
    // 2), channel 0, depth 4: 7919 + 60022 + 0 + 1226 = 69167, and 69167 mod 16 = 15.
    const uint32_t mixed = x * 7919u + y * 30011u + channel * 15485u + x * y * 613u;
    return mixed % (1u << bitDepth);
}

int SamplesPerPixel(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;  // palette index
    }
}

// Palette depths produce indices below 2^bitDepth, and the palette has that many entries up to
// 256, so every index has an entry.
int PaletteSize(const PngCase& c) { return std::min(256, 1 << c.bitDepth); }

png_color PaletteEntry(int i) {
    // The byte casts wrap the products modulo 256, which spreads the colours over the whole range.
    return {static_cast<png_byte>(i * 37 + 11), static_cast<png_byte>(i * 91 + 5), static_cast<png_byte>(i * 53 + 200)};
}

// Shorter than the palette, so that the entries past it stay opaque.
int PaletteAlphaCount(const PngCase& c) { return PaletteSize(c) / 2 + 1; }
png_byte PaletteAlpha(int i) { return static_cast<png_byte>(i * 67 + 3); }

// The transparent colour is the one of pixel (1, 2), so some pixels have it.
constexpr uint32_t kKeyX = 1;
constexpr uint32_t kKeyY = 2;

// libpng's write callback: the io pointer is the Bytes set in png_set_write_fn, and each block of
// output is appended.
void AppendToBytes(png_structp png, png_bytep data, size_t size) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Output goes to memory, so there is nothing to flush.
void FlushNothing(png_structp) {}

// Writing never fails on these inputs; if libpng disagrees it aborts the test
// program, as no jump buffer is set.
Bytes WritePng(const PngCase& c, uint32_t width, uint32_t height, size_t idatSize = 8192) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, &AppendToBytes, &FlushNothing);
    // Caps the compressed data libpng buffers before writing an IDAT chunk, so smaller values
    // split the data over more chunks.
    png_set_compression_buffer_size(png, idatSize);
    png_set_IHDR(png, info, width, height, c.bitDepth, c.colorType,
                 c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    png_color_16 key{};
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < PaletteSize(c); ++i) palette.push_back(PaletteEntry(i));
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        for (int i = 0; i < PaletteAlphaCount(c); ++i) alphas.push_back(PaletteAlpha(i));
    }
    // Every key field is filled whatever the colour type: grey uses channel 0, the same sample as
    // red, so IsKeyColour can compare channel 0 for grey and channels 0 to 2 for RGB.
    key.gray = static_cast<png_uint_16>(RawSample(kKeyX, kKeyY, 0, c.bitDepth));
    key.red = static_cast<png_uint_16>(RawSample(kKeyX, kKeyY, 0, c.bitDepth));
    key.green = static_cast<png_uint_16>(RawSample(kKeyX, kKeyY, 1, c.bitDepth));
    key.blue = static_cast<png_uint_16>(RawSample(kKeyX, kKeyY, 2, c.bitDepth));
    if (c.transparencyChunk)
        png_set_tRNS(png, info, alphas.empty() ? nullptr : alphas.data(), static_cast<int>(alphas.size()), &key);
    png_write_info(png, info);
    // Below 8 bits libpng packs one sample per byte for us.
    if (c.bitDepth < 8) png_set_packing(png);

    const int samples = SamplesPerPixel(c.colorType);
    const int bytesPerSample = c.bitDepth == 16 ? 2 : 1;
    std::vector<Bytes> rows(height, Bytes(static_cast<size_t>(width) * samples * bytesPerSample));
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* p = rows[y].data();
        for (uint32_t x = 0; x < width; ++x) {
            for (int s = 0; s < samples; ++s) {
                const uint32_t v = RawSample(x, y, s, c.bitDepth);
                // 16-bit samples are stored high byte first, as PNG requires.
                if (bytesPerSample == 2) *p++ = static_cast<uint8_t>(v >> 8);
                *p++ = static_cast<uint8_t>(v);
            }
        }
    }
    std::vector<png_bytep> rowPointers;
    for (Bytes& row : rows) rowPointers.push_back(row.data());
    png_write_image(png, rowPointers.data());
    // Ends the file with IEND, so the output is complete before the write struct is destroyed.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- The reference model of the conversion to 8-bit RGBA --------------------

// Low depths spread over 0..255 (1, 3 and 15 divide 255); 16 bits rounded to
// the nearest of 256 levels.
uint8_t To8Bits(uint32_t v, int bitDepth) {
    // Rounds to the nearest of 256 levels: 65535 gives 65663 / 257 = 255, and 384 gives 512 / 257
    // = 1.
    if (bitDepth == 16) return static_cast<uint8_t>((v + 128) / 257);
    // Exact for depths 1, 2, 4 and 8: at depth 4, v = 5 gives 5 * 255 / 15 = 85.
    return static_cast<uint8_t>(v * 255 / ((1u << bitDepth) - 1));
}

bool IsKeyColour(const PngCase& c, uint32_t x, uint32_t y) {
    // Only non-palette cases with a tRNS chunk reach here, and in kPngCases those are grey and RGB
    // only.
    const int colours = c.colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    for (int s = 0; s < colours; ++s)
        if (RawSample(x, y, s, c.bitDepth) != RawSample(kKeyX, kKeyY, s, c.bitDepth)) return false;
    return true;
}

Bytes ExpectedPngPixels(const PngCase& c, uint32_t width, uint32_t height) {
    Bytes out;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const auto at = [&](int s) { return To8Bits(RawSample(x, y, s, c.bitDepth), c.bitDepth); };
            uint8_t rgba[4] = {0, 0, 0, 255};
            switch (c.colorType) {
                case PNG_COLOR_TYPE_PALETTE: {
                    // A palette image has one sample per pixel, the same value WritePng stored as
                    // its index.
                    const int index = static_cast<int>(RawSample(x, y, 0, c.bitDepth));
                    const png_color entry = PaletteEntry(index);
                    rgba[0] = entry.red;
                    rgba[1] = entry.green;
                    rgba[2] = entry.blue;
                    // Indices at or past PaletteAlphaCount lie beyond the alpha table and keep
                    // alpha 255.
                    if (c.transparencyChunk && index < PaletteAlphaCount(c)) rgba[3] = PaletteAlpha(index);
                    break;
                }
                case PNG_COLOR_TYPE_GRAY:
                case PNG_COLOR_TYPE_GRAY_ALPHA:
                    rgba[0] = rgba[1] = rgba[2] = at(0);
                    if (c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) rgba[3] = at(1);
                    break;
                default:
                    rgba[0] = at(0);
                    rgba[1] = at(1);
                    rgba[2] = at(2);
                    if (c.colorType == PNG_COLOR_TYPE_RGB_ALPHA) rgba[3] = at(3);
                    break;
            }
            // A key-coloured pixel keeps its colour values and only loses its alpha.
            if (c.transparencyChunk && c.colorType != PNG_COLOR_TYPE_PALETTE && IsKeyColour(c, x, y)) rgba[3] = 0;
            out.insert(out.end(), rgba, rgba + 4);
        }
    }
    return out;
}

// Mirrors how the reader sets hasAlpha: an alpha channel in the colour type, or a tRNS chunk.
bool ExpectedAlphaFlag(const PngCase& c) { return (c.colorType & PNG_COLOR_MASK_ALPHA) != 0 || c.transparencyChunk; }

// ---- Writing JPEG files ------------------------------------------------------

enum class JpegKind { kGrey, kColour, kColourStoredAsRgb, kProgressive, kCmyk };

struct JpegCase {
    const char* name;
    JpegKind kind;
};

// CMYK has four components, grey one, and every colour kind three.
int JpegComponents(JpegKind kind) {
    if (kind == JpegKind::kGrey) return 1;
    return kind == JpegKind::kCmyk ? 4 : 3;
}

// Smooth, so that quality 100 without subsampling comes back within a step or two.
uint8_t JpegSample(uint32_t x, uint32_t y, int channel) {
    // At the sizes used the largest value is 30 + 23 * 3 + 16 * 2 + 3 * 40 = 251, so nothing
    // wraps.
    return static_cast<uint8_t>(30 + x * 3 + y * 2 + channel * 40);
}

Bytes WriteJpeg(JpegKind kind, uint32_t width, uint32_t height) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    const int components = JpegComponents(kind);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = kind == JpegKind::kGrey ? JCS_GRAYSCALE : kind == JpegKind::kCmyk ? JCS_CMYK : JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so it must come after it is set and before the
    // settings changed below.
    jpeg_set_defaults(&cinfo);
    // Stores the samples as RGB instead of converting them to YCbCr.
    if (kind == JpegKind::kColourStoredAsRgb) jpeg_set_colorspace(&cinfo, JCS_RGB);
    jpeg_set_quality(&cinfo, 100, TRUE);
    // Sampling factors of 1 for every component turn off chroma subsampling. This must follow
    // set_defaults, which would reset them.
    for (int i = 0; i < cinfo.num_components; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    if (kind == JpegKind::kProgressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(static_cast<size_t>(width) * components);
    while (cinfo.next_scanline < height) {
        for (uint32_t x = 0; x < width; ++x)
            for (int s = 0; s < components; ++s) row[x * components + s] = JpegSample(x, cinfo.next_scanline, s);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    // jpeg_mem_dest allocated the output buffer; it is copied into the result and then released
    // with free.
    std::free(buffer);
    return out;
}

// ---- Helpers -----------------------------------------------------------------

ImageDecodeStatus Decode(const Bytes& bytes, DecodedImage& image) {
    // Decodes from memory without passing maxSide.
    return platform::DecodeImageBytes(bytes.data(), bytes.size(), image);
}

// The state the decoder leaves after any failure.
void ExpectEmpty(const DecodedImage& image) {
    EXPECT_EQ(image.width, 0u);
    EXPECT_EQ(image.height, 0u);
    EXPECT_FALSE(image.hasAlpha);
    EXPECT_EQ(image.pixels, nullptr);
}

// The decoded buffer, copied for comparison with a model.
Bytes PixelsOf(const DecodedImage& image) { return Bytes(image.pixels.get(), image.pixels.get() + image.ByteSize()); }

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // On failure ASSERT_NE returns from this function, so nothing is written through a null file.
    ASSERT_NE(file, nullptr) << path;
    // For empty bytes no write is made, which still leaves an empty file behind.
    if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    }
    std::fclose(file);
}

void PutBigEndian32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Bit by bit, independent of the tables libpng and zlib use.
uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Reflected CRC-32 with polynomial 0xEDB88320, as PNG chunks use. 0u - (crc & 1) is all
        // ones when the low bit is set, so the polynomial is applied only then.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutChunk(Bytes& out, const char type[4], const Bytes& data) {
    PutBigEndian32(out, static_cast<uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so it starts after the length
    // field.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian32(out, Crc32(out.data() + start, out.size() - start));
}

// A well-formed header for an RGBA image of any claimed size, followed by far
// too little image data.
Bytes PngClaiming(uint32_t width, uint32_t height) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBigEndian32(header, width);
    PutBigEndian32(header, height);
    // Bit depth 8, RGBA, and zero for compression, filter and interlace methods.
    header.insert(header.end(), {8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, 0});
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", {0x78, 0x9C, 0x63, 0x00});
    PutChunk(out, "IEND", {});
    return out;
}

// Returns bytes.size() when no marker is found, so the at() calls in JpegClaiming throw instead of
// writing out of range.
size_t FindMarker(const Bytes& bytes, uint8_t second) {
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == second) return i;
    return bytes.size();
}

// Patches the frame header's size; the SOF0 segment holds height then width.
Bytes JpegClaiming(uint16_t width, uint16_t height) {
    Bytes bytes = WriteJpeg(JpegKind::kColour, 16, 16);
    const size_t sof = FindMarker(bytes, 0xC0);
    // Within SOF0, offsets 2 and 3 hold the segment length and offset 4 the precision, so height
    // is at 5 and 6 and width at 7 and 8, high byte first.
    bytes.at(sof + 5) = static_cast<uint8_t>(height >> 8);
    bytes.at(sof + 6) = static_cast<uint8_t>(height);
    bytes.at(sof + 7) = static_cast<uint8_t>(width >> 8);
    bytes.at(sof + 8) = static_cast<uint8_t>(width);
    return bytes;
}

uint32_t ReadBigEndian32(const Bytes& bytes, size_t at) {
    // The bytes are promoted to int before shifting; only the top byte needs the uint32_t cast to
    // reach bit 31.
    return static_cast<uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
}

struct ChunkSpan {
    size_t firstStart = 0;  // offset of the first chunk's length field
    size_t lastDataEnd = 0;  // offset just past the last chunk's data
};

// Walks the chunks after the 8-byte signature; each occupies 12 bytes plus its data: length, type,
// data, CRC. With no IDAT, firstStart stays at the file size and lastDataEnd at 0.
ChunkSpan FindIdatChunks(const Bytes& png) {
    ChunkSpan span{png.size(), 0};
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = ReadBigEndian32(png, at);
        if (std::equal(png.begin() + at + 4, png.begin() + at + 8, "IDAT")) {
            span.firstStart = std::min(span.firstStart, at);
            // Ends before the CRC, so each cut is taken inside or between IDAT data.
            span.lastDataEnd = at + 8 + length;
        }
        at += 12 + length;
    }
    return span;
}

// ---- Tests -------------------------------------------------------------------

const PngCase kPngCases[] = {
    {"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
    {"grey2", PNG_COLOR_TYPE_GRAY, 2, false, false},
    {"grey4", PNG_COLOR_TYPE_GRAY, 4, false, false},
    {"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false},
    {"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false},
    {"grey1_key", PNG_COLOR_TYPE_GRAY, 1, true, false},
    {"grey4_key", PNG_COLOR_TYPE_GRAY, 4, true, false},
    {"grey8_key", PNG_COLOR_TYPE_GRAY, 8, true, false},
    {"grey16_key", PNG_COLOR_TYPE_GRAY, 16, true, false},
    {"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
    {"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
    {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
    {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
    {"rgb8_key", PNG_COLOR_TYPE_RGB, 8, true, false},
    {"rgb16_key", PNG_COLOR_TYPE_RGB, 16, true, false},
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
    {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
    {"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
    {"palette2", PNG_COLOR_TYPE_PALETTE, 2, false, false},
    {"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
    {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
    {"palette2_alpha", PNG_COLOR_TYPE_PALETTE, 2, true, false},
    {"palette8_alpha", PNG_COLOR_TYPE_PALETTE, 8, true, false},
    {"grey2_interlaced", PNG_COLOR_TYPE_GRAY, 2, false, true},
    {"palette4_alpha_interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, true},
    {"rgba16_interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, true},
};

TEST(ImageDecoder, PngOfEveryColourTypeGivesTheModelsPixels) {
    // Odd sizes, so that packed rows end mid-byte and every interlace pass has pixels.
    constexpr uint32_t kWidth = 13;
    constexpr uint32_t kHeight = 9;
    // Each case is written at the odd size and checked field by field and against the reference
    // pixels.
    for (const PngCase& c : kPngCases) {
        SCOPED_TRACE(c.name);
        const Bytes png = WritePng(c, kWidth, kHeight);
        DecodedImage image;
        ASSERT_EQ(Decode(png, image), ImageDecodeStatus::kOk);
        EXPECT_EQ(image.width, kWidth);
        EXPECT_EQ(image.height, kHeight);
        EXPECT_EQ(image.hasAlpha, ExpectedAlphaFlag(c));
        EXPECT_EQ(PixelsOf(image), ExpectedPngPixels(c, kWidth, kHeight));
    }
}

TEST(ImageDecoder, JpegGreyAndColourComeBackCloseToWhatWasEncoded) {
    constexpr uint32_t kWidth = 24;
    constexpr uint32_t kHeight = 17;
    // Quality 100 without subsampling still rounds through the DCT, so each channel may differ by
    // a few levels.
    constexpr int kTolerance = 3;
    const JpegCase cases[] = {
        {"grey", JpegKind::kGrey},
        {"colour", JpegKind::kColour},
        {"colour_stored_as_rgb", JpegKind::kColourStoredAsRgb},
        {"progressive", JpegKind::kProgressive},
    };
    for (const JpegCase& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage image;
        ASSERT_EQ(Decode(WriteJpeg(c.kind, kWidth, kHeight), image), ImageDecodeStatus::kOk);
        ASSERT_EQ(image.width, kWidth);
        ASSERT_EQ(image.height, kHeight);
        EXPECT_FALSE(image.hasAlpha);
        int worst = 0;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint8_t* px = image.pixels.get() + (static_cast<size_t>(y) * kWidth + x) * 4;
                for (int ch = 0; ch < 3; ++ch) {
                    // Grey files carry one sample, copied to all three colours.
                    const int encoded = JpegSample(x, y, c.kind == JpegKind::kGrey ? 0 : ch);
                    // The bytes are promoted to int, so the difference can be negative before abs.
                    worst = std::max(worst, std::abs(px[ch] - encoded));
                }
                // JPEG has no alpha; every pixel must come back opaque.
                EXPECT_EQ(px[3], 255) << x << "," << y;
            }
        }
        EXPECT_LE(worst, kTolerance);
    }
}

TEST(ImageDecoder, CmykJpegHasNoConversion) {
    DecodedImage image;
    // The header reads fine, but CMYK has no RGB conversion, so the result is kCannotConvert and
    // the image stays empty.
    EXPECT_EQ(Decode(WriteJpeg(JpegKind::kCmyk, 8, 8), image), ImageDecodeStatus::kCannotConvert);
    ExpectEmpty(image);
}

TEST(ImageDecoder, OversizedImagesAreRefusedBeforeTheirPixelsAreAllocated) {
    struct Case {
        const char* name;
        Bytes bytes;
        ImageDecodeStatus status;
        // For the one case expected to allocate, a lower bound on the largest single request the
        // probe must see.
        size_t allocatedAtLeast;
    };
    // The refused cases may not request even 4096 bytes in one block, far below any pixel buffer
    // they claim. The last case shows that the probe does see the pixel allocation when one
    // happens.
    const Case cases[] = {
        {"png 100000 x 100000", PngClaiming(100000, 100000), ImageDecodeStatus::kCannotOpen, 0},
        {"png 2^31-1 square", PngClaiming(0x7FFFFFFF, 0x7FFFFFFF), ImageDecodeStatus::kCannotOpen, 0},
        {"png one too wide", PngClaiming(platform::kMaxImageSide + 1, 1), ImageDecodeStatus::kCannotOpen, 0},
        {"png one too tall", PngClaiming(1, platform::kMaxImageSide + 1), ImageDecodeStatus::kCannotOpen, 0},
        {"jpeg 65000 x 65000", JpegClaiming(65000, 65000), ImageDecodeStatus::kCannotOpen, 0},
        {"jpeg one too wide", JpegClaiming(platform::kMaxImageSide + 1, 16), ImageDecodeStatus::kCannotOpen, 0},
        // At the limit the pixels are allocated, and the missing data is found after.
        {"png widest allowed", PngClaiming(platform::kMaxImageSide, 1), ImageDecodeStatus::kCannotCopy,
         platform::kMaxImageSide * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage image;
        gLargestRequest = 0;
        // Armed only around the decode, so building the case bytes is not measured.
        gProbeArmed = true;
        const ImageDecodeStatus status = Decode(c.bytes, image);
        gProbeArmed = false;
        EXPECT_EQ(status, c.status);
        ExpectEmpty(image);
        if (c.status == ImageDecodeStatus::kCannotOpen) {
            EXPECT_LT(gLargestRequest.load(), 4096u);
        } else {
            // At the widest allowed side with height 1, the pixel block alone is kMaxImageSide * 4
            // bytes.
            EXPECT_GE(gLargestRequest.load(), c.allocatedAtLeast);
        }
    }
}

TEST(ImageDecoder, TruncatedPngFailsAtEveryCut) {
    const PngCase c = {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false};
    // Small IDAT chunks, so that cuts fall between chunks as well as inside them.
    const Bytes png = WritePng(c, 20, 15, 97);
    const ChunkSpan idat = FindIdatChunks(png);
    ASSERT_LT(idat.firstStart, idat.lastDataEnd);
    // Cut 0 leaves no bytes, which DecodeImageBytes refuses before reading anything.
    for (size_t cut = 0; cut < idat.lastDataEnd; ++cut) {
        SCOPED_TRACE(cut);
        const Bytes head(png.begin(), png.begin() + cut);
        DecodedImage image;
        // The header is read up to the first image data chunk's length and type.
        const ImageDecodeStatus expected =
            cut < idat.firstStart + 8 ? ImageDecodeStatus::kCannotOpen : ImageDecodeStatus::kCannotCopy;
        EXPECT_EQ(Decode(head, image), expected);
        ExpectEmpty(image);
    }
}

TEST(ImageDecoder, TruncatedJpegFailsAtEveryCut) {
    for (const JpegKind kind : {JpegKind::kColour, JpegKind::kProgressive}) {
        const Bytes jpeg = WriteJpeg(kind, 24, 17);
        const size_t sos = FindMarker(jpeg, 0xDA);
        ASSERT_LT(sos + 4, jpeg.size());
        // The SOS segment length counts its own two bytes, so headerEnd is the offset just past
        // the scan header, where jpeg_read_header finishes.
        const size_t headerEnd = sos + 2 + (jpeg[sos + 2] << 8 | jpeg[sos + 3]);
        // Only the end-of-image marker may go missing without losing pixels.
        for (size_t cut = 0; cut + 2 < jpeg.size(); ++cut) {
            SCOPED_TRACE(cut);
            const Bytes head(jpeg.begin(), jpeg.begin() + cut);
            DecodedImage image;
            const ImageDecodeStatus expected =
                cut < headerEnd ? ImageDecodeStatus::kCannotOpen : ImageDecodeStatus::kCannotCopy;
            EXPECT_EQ(Decode(head, image), expected);
            ExpectEmpty(image);
        }
    }
}

TEST(ImageDecoder, DamagedImageDataIsRefused) {
    Bytes png = WritePng({"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false}, 16, 16);
    const ChunkSpan idat = FindIdatChunks(png);
    // The byte lies inside the last IDAT's data, three bytes before its end; the header still
    // reads, so the failure comes while reading rows.
    png[idat.lastDataEnd - 3] ^= 0x55;  // the chunk's checksum no longer matches
    DecodedImage image;
    EXPECT_EQ(Decode(png, image), ImageDecodeStatus::kCannotCopy);
    ExpectEmpty(image);

    Bytes jpeg = WriteJpeg(JpegKind::kColour, 24, 17);
    // A marker in the middle of the coded data: libjpeg would invent the rest.
    const size_t sos = FindMarker(jpeg, 0xDA);
    // Halfway between the scan start and the end of the file lies inside the coded data, so the
    // header parses and the failure comes while reading rows.
    const size_t middle = (sos + jpeg.size()) / 2;
    jpeg[middle] = 0xFF;
    jpeg[middle + 1] = 0xD9;
    EXPECT_EQ(Decode(jpeg, image), ImageDecodeStatus::kCannotCopy);
    ExpectEmpty(image);
}

TEST(ImageDecoder, BytesThatAreNoImageCannotBeOpened) {
    const Bytes png = WritePng({"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false}, 4, 4);
    const Bytes jpeg = WriteJpeg(JpegKind::kColour, 8, 8);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases = {
        {"text", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}},
        {"png signature alone", Bytes(png.begin(), png.begin() + 8)},
        {"jpeg start alone", Bytes{0xFF, 0xD8, 0xFF}},
        {"png signature one byte off", png},
        {"jpeg start then noise", Bytes{0xFF, 0xD8, 0xFF, 0x00, 0x13, 0x37, 0x42, 0x99}},
        {"png body without signature", Bytes(png.begin() + 8, png.end())},
        {"jpeg body without its start", Bytes(jpeg.begin() + 2, jpeg.end())},
    };
    // Replacing the 'G' of the signature means DetectFormat no longer recognises it as PNG.
    cases[3].bytes[3] = 'H';
    Bytes noise(3000);
    // Byte 0 is 0, so the noise can begin with neither a PNG nor a JPEG signature.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    cases.push_back({"noise", noise});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage image;
        EXPECT_EQ(Decode(c.bytes, image), ImageDecodeStatus::kCannotOpen);
        ExpectEmpty(image);
    }
    DecodedImage image;
    // A null buffer is refused before fmemopen is reached.
    EXPECT_EQ(platform::DecodeImageBytes(nullptr, 0, image), ImageDecodeStatus::kCannotOpen);
}

TEST(ImageDecoder, FilesAreReadByContentWhateverTheirName) {
    const TempFolder folder;
    const PngCase c = {"palette4_alpha", PNG_COLOR_TYPE_PALETTE, 4, true, false};
    const Bytes png = WritePng(c, 5, 3);
    const Bytes jpeg = WriteJpeg(JpegKind::kGrey, 8, 8);
    // A non-ASCII name, and each format under the other's extension.
    WriteBytes(folder.Path() / u8"brosse \u00e9t\u00e9 \u7b14.jpg", png);
    WriteBytes(folder.Path() / "brush.png", jpeg);

    DecodedImage image;
    // DecodeImageFile turns the UTF-16 path into UTF-8 bytes, which should name the file written
    // above.
    ASSERT_EQ(platform::DecodeImageFile(folder.Wide() + u"/brosse \u00e9t\u00e9 \u7b14.jpg", image),
              ImageDecodeStatus::kOk);
    EXPECT_TRUE(image.hasAlpha);
    EXPECT_EQ(PixelsOf(image), ExpectedPngPixels(c, 5, 3));

    // The same image is reused; the decoder empties it before reading.
    ASSERT_EQ(platform::DecodeImageFile(folder.Wide() + u"/brush.png", image), ImageDecodeStatus::kOk);
    EXPECT_FALSE(image.hasAlpha);
    EXPECT_EQ(image.width, 8u);
}

TEST(ImageDecoder, FilesThatCannotBeReadCannotBeOpened) {
    const TempFolder folder;
    WriteBytes(folder.Path() / "empty.png", {});
    folder.MakeFolder("folder.png");
    // An empty file fails at DetectFormat, a missing one at fopen, a folder at IsRegularFile, and
    // an empty path before any open.
    const std::u16string paths[] = {
        folder.Wide() + u"/empty.png",
        folder.Wide() + u"/missing.png",
        folder.Wide() + u"/folder.png",
        u"",
    };
    for (const std::u16string& path : paths) {
        SCOPED_TRACE(std::filesystem::path(path).string());
        DecodedImage image;
        EXPECT_EQ(platform::DecodeImageFile(path, image), ImageDecodeStatus::kCannotOpen);
        ExpectEmpty(image);
    }
}

TEST(ImageDecoder, AFailedDecodeEmptiesAnImageDecodedBefore) {
    DecodedImage image;
    ASSERT_EQ(Decode(WriteJpeg(JpegKind::kColour, 8, 8), image), ImageDecodeStatus::kOk);
    // The three bytes pass DetectFormat as JPEG but fail in the header, and DecodeStream then
    // discards the earlier result.
    const Bytes broken = {0xFF, 0xD8, 0xFF};
    EXPECT_EQ(Decode(broken, image), ImageDecodeStatus::kCannotOpen);
    ExpectEmpty(image);
}

TEST(ImageDecoder, MaxSideLowersTheLimitButNeverRaisesIt) {
    const Bytes png = WritePng({"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false}, 9, 4);
    DecodedImage image;
    // A 9 x 4 image fits a side limit of 9 but not 8.
    EXPECT_EQ(platform::DecodeImageBytes(png.data(), png.size(), image, 9), ImageDecodeStatus::kOk);
    EXPECT_EQ(platform::DecodeImageBytes(png.data(), png.size(), image, 8), ImageDecodeStatus::kCannotOpen);
    const Bytes tooWide = PngClaiming(platform::kMaxImageSide + 1, 1);
    // FitsLimits takes the smaller of maxSide and kMaxImageSide, so even the largest maxSide still
    // refuses one pixel past kMaxImageSide.
    EXPECT_EQ(platform::DecodeImageBytes(tooWide.data(), tooWide.size(), image, 0xFFFFFFFFu),
              ImageDecodeStatus::kCannotOpen);
}

}  // namespace
