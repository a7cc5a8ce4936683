// AVX2 kernels: two 8-pixel blocks of I420 to RGBA per step, RGBA to I420 32
// pixels per step. What is left of a row goes to the SSE2 kernels, whose
// block boundaries stay where they were, since every step here is a
// multiple of 8.
#include <immintrin.h>

#include <cstring>

#include "frame/cpu_convert_kernels.h"

namespace facemosaic::cpu {
namespace {

// Loads eight chroma samples and doubles each (u0 u0 u1 u1 ... u7 u7), giving one signed 16-bit
// value, sample minus 128, for each of 16 pixels.
__m256i LoadChroma8(const uint8_t* p) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(bytes, bytes)), _mm256_set1_epi16(128));
}

void I420ToRgbaRowAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgba, int32_t width) {
    const __m256i alpha = _mm256_set1_epi16(255);
    int32_t x = 0;
    // Width 37: pixels 0-31 are done here, then 5 go to SSE2, which has no whole block and leaves
    // them to the 1/1024 tail, as the scalar kernel does.
    for (; x + 16 <= width; x += 16) {
        const __m256i luma = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x)));
        const __m256i cu = LoadChroma8(u + x / 2);
        const __m256i cv = LoadChroma8(v + x / 2);
        // With chroma in -128..127, the largest product, 227 x -128 = -29056, and the green sum
        // both stay within 16 bits, so mullo loses nothing.
        const __m256i r = _mm256_add_epi16(luma, _mm256_srai_epi16(_mm256_mullo_epi16(cv, _mm256_set1_epi16(179)), 7));
        const __m256i g = _mm256_sub_epi16(
            luma, _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(cv, _mm256_set1_epi16(91)),
                                                     _mm256_mullo_epi16(cu, _mm256_set1_epi16(44))),
                                    7));
        const __m256i b = _mm256_add_epi16(luma, _mm256_srai_epi16(_mm256_mullo_epi16(cu, _mm256_set1_epi16(227)), 7));
        // Per 128-bit lane: pixels 0-7 in the low lane, 8-15 in the high one.
        const __m256i rb = _mm256_packus_epi16(r, b);
        const __m256i ga = _mm256_packus_epi16(g, alpha);
        // Interleaving bytes gives R G pairs and B A pairs, and the 16-bit interleaves then give
        // whole RGBA pixels, still per lane.
        const __m256i rg = _mm256_unpacklo_epi8(rb, ga);
        const __m256i ba = _mm256_unpackhi_epi8(rb, ga);
        const __m256i first = _mm256_unpacklo_epi16(rg, ba);   // pixels 0-3 | 8-11
        const __m256i second = _mm256_unpackhi_epi16(rg, ba);  // pixels 4-7 | 12-15
        // 0x20 takes pixels 0-7 from the low lanes, and 0x31 takes pixels 8-15 from the high
        // lanes.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + 4 * x), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + 4 * x + 32),
                            _mm256_permute2x128_si256(first, second, 0x31));
    }
    // x is even here, so x / 2 points at the chroma sample of pixel x.
    kSse2Kernels.i420ToRgba(y + x, u + x / 2, v + x / 2, rgba + 4 * x, width - x);
}

__m256i Load8(const uint8_t* rgba) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba)); }

// Eight RGBA pixels weighted (r, g, b) with rounding: 32-bit sums, >> 8.
__m256i Weigh8(__m256i pixels, int16_t r, int16_t g, int16_t b) {
    // Each 16-bit lane holds R or B in its low byte and G or A in its high one; madd then sums R*r
    // + B*b and G*g + A*0 for each pixel.
    const __m256i redBlue = _mm256_and_si256(pixels, _mm256_set1_epi16(0x00FF));
    const __m256i greenAlpha = _mm256_srli_epi16(pixels, 8);
    // r is masked so that a negative weight does not sign-extend over b in the high half.
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(redBlue, _mm256_set1_epi32((b << 16) | (r & 0xFFFF))),
                                         _mm256_madd_epi16(greenAlpha, _mm256_set1_epi32(g & 0xFFFF)));
    return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(128)), 8);
}

// Packs lose the order across lanes; this puts the 32-bit groups back.
__m256i Reorder(__m256i packed) { return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)); }

void RgbaToYRowAvx2(const uint8_t* rgba, uint8_t* y, int32_t width) {
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const uint8_t* p = rgba + 4 * x;
        // Four loads of eight pixels make 32. After packing, each 128-bit lane holds four values
        // of each input, and Reorder puts them back in order.
        const __m256i low = _mm256_packs_epi32(Weigh8(Load8(p), 77, 150, 29), Weigh8(Load8(p + 32), 77, 150, 29));
        const __m256i high =
            _mm256_packs_epi32(Weigh8(Load8(p + 64), 77, 150, 29), Weigh8(Load8(p + 96), 77, 150, 29));
        const __m256i bytes = _mm256_packus_epi16(Reorder(low), Reorder(high));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + x), Reorder(bytes));
    }
    kSse2Kernels.rgbaToY(rgba + 4 * x, y + x, width - x);
}

// Pixels 0, 2, ..., 14 of sixteen, in order.
__m256i EvenPixels(const uint8_t* rgba) {
    // Each load of eight pixels keeps pixels 0, 2, 4 and 6 in both lanes; 0x20 then joins the two
    // low lanes.
    const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m256i first = _mm256_permutevar8x32_epi32(Load8(rgba), order);
    const __m256i second = _mm256_permutevar8x32_epi32(Load8(rgba + 32), order);
    return _mm256_permute2x128_si256(first, second, 0x20);
}

void StoreChroma16(uint8_t* out, __m256i low, __m256i high) {
    const __m256i samples = _mm256_add_epi16(Reorder(_mm256_packs_epi32(low, high)), _mm256_set1_epi16(128));
    // Packing with itself and reordering leaves the 16 samples in order in the low lane, clamped
    // to 0..255.
    const __m256i bytes = Reorder(_mm256_packus_epi16(samples, samples));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
}

void RgbaToUVRowAvx2(const uint8_t* rgba, uint8_t* u, uint8_t* v, int32_t width) {
    int32_t x = 0;
    // Each step takes 32 pixels and writes 16 samples per plane, from the even pixels of its two
    // halves.
    for (; x + 32 <= width; x += 32) {
        const __m256i low = EvenPixels(rgba + 4 * x);
        const __m256i high = EvenPixels(rgba + 4 * x + 64);
        StoreChroma16(u + x / 2, Weigh8(low, -43, -85, 128), Weigh8(high, -43, -85, 128));
        StoreChroma16(v + x / 2, Weigh8(low, 128, -107, -21), Weigh8(high, 128, -107, -21));
    }
    kSse2Kernels.rgbaToUV(rgba + 4 * x, u + x / 2, v + x / 2, width - x);
}

}  // namespace

const ConverterKernels kAvx2Kernels{"avx2", I420ToRgbaRowAvx2, RgbaToYRowAvx2, RgbaToUVRowAvx2};

}  // namespace facemosaic::cpu
