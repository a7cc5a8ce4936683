/*
 * Checks the CPU colour conversion between I420 and RGBA, in both directions, on every kernel set
 * this build and processor offer, against integer formulas written out again in the test.
 * ConvertI420ToRgbaWith and ConvertRgbaToI420With take an explicit kernel set, while
 * ConvertI420ToRgba and ConvertRgbaToI420 are called directly for strides, empty frames and round
 * trips. Widths cluster around multiples of 8 because pixels inside whole 8-pixel blocks use the
 * 1/128 coefficient set and the rest of a row uses the 1/1024 set. Guard-page buffers with tight
 * rows turn any access past a plane into a crash.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "frame/cpu_convert.h"
#include "frame/cpu_convert_kernels.h"
#include "guarded_buffer.h"

namespace {

using facemosaic::cpu::ConverterKernels;
using Rgba = std::array<uint8_t, 4>;

// The scalar set is always tested. The SSE2 set is tested only when the build includes the x86
// kernels, and the AVX2 set only when the processor reports AVX2 at run time. __builtin_cpu_init
// fills in the CPU data that __builtin_cpu_supports reads.
std::vector<const ConverterKernels*> AllKernels() {
    std::vector<const ConverterKernels*> kernels{&facemosaic::cpu::kScalarKernels};
#if defined(FACEMOSAIC_HAVE_X86_KERNELS)
    kernels.push_back(&facemosaic::cpu::kSse2Kernels);
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) kernels.push_back(&facemosaic::cpu::kAvx2Kernels);
#endif
    return kernels;
}

// Saturates to a byte, as the kernels must: -20 gives 0 and 300 gives 255.
uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The formulas, written out again: 1/128 units inside whole 8-pixel blocks,
// 1/1024 units for the rest of the row.
Rgba ExpectedPixel(int y, int u, int v, bool inBlock) {
    // Chroma is centred on 128, so U = V = 128 adds nothing and a grey Y comes out as (Y, Y, Y).
    u -= 128, v -= 128;
    // Worked value for Y 0, V 255: inside a block R = (179 * 127) >> 7 = 177, outside it (1436 *
    // 127) >> 10 = 178. Right shifts of negative sums round toward minus infinity.
    if (inBlock)
        return {Clamp(y + ((179 * v) >> 7)), Clamp(y - ((91 * v + 44 * u) >> 7)), Clamp(y + ((227 * u) >> 7)), 255};
    return {Clamp(y + ((1436 * v) >> 10)), Clamp(y - ((731 * v + 352 * u) >> 10)), Clamp(y + ((1815 * u) >> 10)), 255};
}

struct Yuv {
    uint8_t y, u, v;
};

// Alpha is ignored. For pure blue (0, 0, 255): Y = (29 * 255 + 128) >> 8 = 29, U = 256 clamped to
// 255, and V = (-5355 + 128) >> 8 = -21, plus 128 gives 107.
Yuv ExpectedYuv(int r, int g, int b) {
    return {Clamp((77 * r + 150 * g + 29 * b + 128) >> 8), Clamp(((-43 * r - 85 * g + 128 * b + 128) >> 8) + 128),
            Clamp(((128 * r - 107 * g - 21 * b + 128) >> 8) + 128)};
}

// Builds a one-row frame of one colour and returns its first pixel. The width alone decides
// whether that pixel lies in a whole 8-pixel block (width 8 and up) or in the remainder (width 7
// or less). Chroma strides of 0 suffice because there is only one row.
Rgba ConvertOnePixel(const ConverterKernels& k, int width, uint8_t y, uint8_t u, uint8_t v) {
    std::vector<uint8_t> ys(size_t(width), y), us(size_t(width + 1) / 2, u), vs(us.size(), v), rgba(size_t(width) * 4);
    facemosaic::cpu::ConvertI420ToRgbaWith(k, ys.data(), width, us.data(), 0, vs.data(), 0, width, 1, rgba.data(), 0);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

TEST(CpuConvert, WorkedValuesOfTheTwoCoefficientSets) {
    for (const ConverterKernels* k : AllKernels()) {
        // White from both sets; the 1/128 set is used only in rows of 8 or more.
        EXPECT_EQ(ConvertOnePixel(*k, 1, 255, 128, 128), (Rgba{255, 255, 255, 255})) << k->name;
        EXPECT_EQ(ConvertOnePixel(*k, 8, 255, 128, 128), (Rgba{255, 255, 255, 255})) << k->name;
        // R for V = 255 is 178 from the 1/1024 set in a 7-wide row and 177 from the 1/128 set in a
        // 16-wide row.
        EXPECT_EQ(ConvertOnePixel(*k, 7, 0, 128, 255)[0], 178) << k->name;
        EXPECT_EQ(ConvertOnePixel(*k, 16, 0, 128, 255)[0], 177) << k->name;
    }
}

TEST(CpuConvert, RgbaToI420WorkedValues) {
    struct Case {
        Rgba pixel;
        Yuv yuv;
    };
    // Alpha varies in the inputs (0 and 9) to show it never reaches Y, U or V. Pure red gives Y
    // 77, U 85, V 255.
    const Case cases[] = {
        {{255, 255, 255, 0}, {255, 128, 128}}, {{0, 0, 0, 0}, {0, 128, 128}},
        {{128, 128, 128, 9}, {128, 128, 128}}, {{77, 77, 77, 0}, {77, 128, 128}},
        {{0, 0, 255, 0}, {29, 255, 107}},      {{255, 0, 0, 0}, {77, 85, 255}},
    };
    for (const ConverterKernels* k : AllKernels())
        for (const Case& c : cases) {
            // 40 pixels wide, so that the SIMD paths see it too.
            std::vector<uint8_t> rgba;
            for (int i = 0; i < 40; ++i) rgba.insert(rgba.end(), c.pixel.begin(), c.pixel.end());
            std::vector<uint8_t> y(40), u(20), v(20);
            facemosaic::cpu::ConvertRgbaToI420With(*k, rgba.data(), 160, 40, 1, y.data(), 40, u.data(), 20, v.data(),
                                                   20);
            EXPECT_EQ(y, std::vector<uint8_t>(40, c.yuv.y)) << k->name;
            EXPECT_EQ(u, std::vector<uint8_t>(20, c.yuv.u)) << k->name;
            EXPECT_EQ(v, std::vector<uint8_t>(20, c.yuv.v)) << k->name;
        }
}

// Random frames, with the extreme samples salted in.
std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) {
        const uint32_t r = random();
        // One byte in eight (low three bits zero) is forced to 0 or 255 by the next bit, so
        // clamping is exercised often. The rest take bits 8 to 15.
        b = (r & 7) == 0 ? ((r >> 3) & 1 ? 255 : 0) : static_cast<uint8_t>(r >> 8);
    }
    return bytes;
}

// Widths straddle 8, 16, 32 and 64 so that each kernel's block and remainder paths meet, along
// with odd chroma widths. Odd heights leave a last luma row with a chroma row of its own.
constexpr int32_t kWidths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 47, 63, 64, 65, 100};
constexpr int32_t kHeights[] = {1, 2, 3, 5};

TEST(CpuConvert, I420ToRgbaMatchesTheFormulasOnEveryKernel) {
    for (const int32_t width : kWidths)
        for (const int32_t height : kHeights) {
            const int32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
            const auto y = Noise(size_t(width * height), 1), u = Noise(size_t(cw * ch), 2), v = Noise(size_t(cw * ch), 3);
            for (const ConverterKernels* k : AllKernels()) {
                // Tight rows against a guard page: any over-read or over-write crashes.
                GuardedBuffer gy(y.size()), gu(u.size()), gv(v.size()), rgba(size_t(width * height * 4));
                std::copy(y.begin(), y.end(), gy.data());
                std::copy(u.begin(), u.end(), gu.data());
                std::copy(v.begin(), v.end(), gv.data());
                facemosaic::cpu::ConvertI420ToRgbaWith(*k, gy.data(), width, gu.data(), cw, gv.data(), cw, width,
                                                       height, rgba.data(), width * 4);
                for (int32_t row = 0; row < height; ++row)
                    for (int32_t x = 0; x < width; ++x) {
                        // Each 2x2 luma block shares one chroma sample: with cw = 4, pixel (5, 3)
                        // reads chroma index 1 * 4 + 2 = 6.
                        const size_t c = size_t((row / 2) * cw + x / 2);
                        // width / 8 * 8 is the end of the last whole block. In a 17-wide row,
                        // pixels 0 to 15 use the 1/128 set and pixel 16 uses the 1/1024 set.
                        const Rgba want = ExpectedPixel(y[size_t(row * width + x)], u[c], v[c], x < width / 8 * 8);
                        const uint8_t* got = rgba.data() + (row * width + x) * 4;
                        ASSERT_EQ((Rgba{got[0], got[1], got[2], got[3]}), want)
                            << k->name << " " << width << "x" << height << " at " << x << "," << row;
                    }
            }
        }
}

TEST(CpuConvert, RgbaToI420MatchesTheFormulasOnEveryKernel) {
    for (const int32_t width : kWidths)
        for (const int32_t height : kHeights) {
            const int32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
            const auto rgba = Noise(size_t(width * height * 4), 4);
            for (const ConverterKernels* k : AllKernels()) {
                GuardedBuffer src(rgba.size()), y(size_t(width * height)), u(size_t(cw * ch)), v(size_t(cw * ch));
                std::copy(rgba.begin(), rgba.end(), src.data());
                facemosaic::cpu::ConvertRgbaToI420With(*k, src.data(), width * 4, width, height, y.data(), width,
                                                       u.data(), cw, v.data(), cw);
                for (int32_t row = 0; row < height; ++row)
                    for (int32_t x = 0; x < width; ++x) {
                        const uint8_t* p = rgba.data() + (row * width + x) * 4;
                        const Yuv want = ExpectedYuv(p[0], p[1], p[2]);
                        ASSERT_EQ(y.data()[row * width + x], want.y) << k->name << " " << width << " at " << x;
                        // U and V are checked only at the top-left pixel of each 2x2 block. They
                        // must equal that pixel's own values, not an average of the four pixels.
                        if (row % 2 || x % 2) continue;
                        ASSERT_EQ(u.data()[(row / 2) * cw + x / 2], want.u) << k->name << " " << width << " at " << x;
                        ASSERT_EQ(v.data()[(row / 2) * cw + x / 2], want.v) << k->name << " " << width << " at " << x;
                    }
            }
        }
}

TEST(CpuConvert, EveryChromaPairAgreesWithTheScalarReference) {
    // 512 x 512: each 2x2 block gets its own (U, V) pair, all 65536 of them.
    constexpr int32_t size = 512, half = size / 2;
    std::vector<uint8_t> u(half * half), v(half * half);
    // U runs along each chroma row and V down the chroma rows, so the 256 x 256 chroma grid holds
    // each (U, V) byte pair once. Chroma sample (3, 7) gets U 3, V 7.
    for (int32_t i = 0; i < half * half; ++i) u[size_t(i)] = uint8_t(i % half), v[size_t(i)] = uint8_t(i / half);
    const auto y = Noise(size * size, 5);
    std::vector<uint8_t> reference(size * size * 4), out(reference.size());
    facemosaic::cpu::ConvertI420ToRgbaWith(facemosaic::cpu::kScalarKernels, y.data(), size, u.data(), half, v.data(),
                                           half, size, size, reference.data(), size * 4);
    // Whole buffers are compared, since the scalar output already matches the formulas in the test
    // above.
    for (const ConverterKernels* k : AllKernels()) {
        facemosaic::cpu::ConvertI420ToRgbaWith(*k, y.data(), size, u.data(), half, v.data(), half, size, size,
                                               out.data(), size * 4);
        EXPECT_TRUE(out == reference) << k->name;
    }
}

TEST(CpuConvert, NegativeStridesAndUnalignedRowsGiveTheSameBytes) {
    constexpr int32_t width = 37, height = 6, cw = 19, ch = 3;
    const auto y = Noise(width * height, 6), u = Noise(cw * ch, 7), v = Noise(cw * ch, 8);
    std::vector<uint8_t> expected(width * height * 4);
    facemosaic::ConvertI420ToRgba(y.data(), width, u.data(), cw, v.data(), cw, width, height, expected.data(),
                                  width * 4);

    // The same frame stored bottom-up and one byte off alignment, read with negative strides.
    std::vector<uint8_t> yFlip(width * height + 1), uFlip(cw * ch + 1), vFlip(cw * ch + 1);
    // Row r of the frame goes to row height - 1 - r, one byte past the start of the buffer. The
    // base pointer for the negative stride is therefore the last stored row.
    for (int32_t r = 0; r < height; ++r) std::copy_n(&y[r * width], width, &yFlip[1 + (height - 1 - r) * width]);
    for (int32_t r = 0; r < ch; ++r) {
        std::copy_n(&u[r * cw], cw, &uFlip[1 + (ch - 1 - r) * cw]);
        std::copy_n(&v[r * cw], cw, &vFlip[1 + (ch - 1 - r) * cw]);
    }
    std::vector<uint8_t> rgba(width * height * 4 + 3);
    // Output starts three bytes in, off any four-byte alignment, and must still equal the upright
    // conversion.
    facemosaic::ConvertI420ToRgba(&yFlip[1 + (height - 1) * width], -width, &uFlip[1 + (ch - 1) * cw], -cw,
                                  &vFlip[1 + (ch - 1) * cw], -cw, width, height, &rgba[3], width * 4);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rgba.begin() + 3));

    // And back, written bottom-up.
    std::vector<uint8_t> yBack(width * height), uBack(cw * ch), vBack(cw * ch);
    // Reading the RGBA bottom-up and writing the planes bottom-up both reverse row order, so yBack
    // and yUp must hold the same rows. Only Y is compared.
    facemosaic::ConvertRgbaToI420(&rgba[3 + (height - 1) * width * 4], -width * 4, width, height, yBack.data(), width,
                                  uBack.data(), cw, vBack.data(), cw);
    std::vector<uint8_t> yUp(width * height), uUp(cw * ch), vUp(cw * ch);
    facemosaic::ConvertRgbaToI420(expected.data(), width * 4, width, height, &yUp[(height - 1) * width], -width,
                                  &uUp[(ch - 1) * cw], -cw, &vUp[(ch - 1) * cw], -cw);
    for (int32_t r = 0; r < height; ++r)
        EXPECT_TRUE(std::equal(&yBack[r * width], &yBack[r * width] + width, &yUp[r * width])) << r;
}

TEST(CpuConvert, EmptyFramesWriteNothing) {
    uint8_t plane[64];
    std::fill(std::begin(plane), std::end(plane), 0xAB);
    // Zero and negative sizes. The same 64-byte array serves as every input and output, so any
    // write at all would change a 0xAB byte.
    for (const auto& [width, height] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-3, 2}, std::pair{2, -3}}) {
        facemosaic::ConvertI420ToRgba(plane, 4, plane, 2, plane, 2, width, height, plane, 16);
        facemosaic::ConvertRgbaToI420(plane, 16, width, height, plane, 4, plane, 2, plane, 2);
    }
    EXPECT_TRUE(std::all_of(std::begin(plane), std::end(plane), [](uint8_t b) { return b == 0xAB; }));
}

TEST(CpuConvert, InGamutPixelsRoundTripWithinOneLevel) {
    // Grey and mild colours survive RGBA -> I420 -> RGBA, which is what keeps
    // pixels that no effect touched steady between frames.
    for (int grey = 0; grey < 256; grey += 5) {
        // 16 pixels wide, so every pixel falls in a whole 8-pixel block. Grey steps of 5 cover 0
        // to 255.
        const std::vector<uint8_t> rgba(16 * 2 * 4, uint8_t(grey));
        std::vector<uint8_t> y(32), u(8), v(8), back(rgba.size());
        facemosaic::ConvertRgbaToI420(rgba.data(), 64, 16, 2, y.data(), 16, u.data(), 8, v.data(), 8);
        facemosaic::ConvertI420ToRgba(y.data(), 16, u.data(), 8, v.data(), 8, 16, 2, back.data(), 64);
        // Alpha, every fourth byte, is skipped; R, G and B may move by at most one level.
        for (size_t i = 0; i < back.size(); ++i)
            if (i % 4 != 3) {
                ASSERT_LE(std::abs(back[i] - rgba[i]), 1) << "grey " << grey;
            }
    }
}

}  // namespace

