// SSE2 kernels: 8 pixels of I420 to RGBA in 16-bit lanes; RGBA to I420 with
// 32-bit dot products, 16 pixels at a time.
#include <emmintrin.h>

#include <cstring>

#include "frame/cpu_convert_kernels.h"

namespace facemosaic::cpu {
namespace {

// Four chroma bytes, each doubled and widened, give one signed sample minus 128 for each of eight
// pixels; memcpy reads them whatever their alignment.
__m128i LoadChroma4(const uint8_t* p) {
    int32_t four;
    std::memcpy(&four, p, sizeof four);
    const __m128i bytes = _mm_cvtsi32_si128(four);
    // Each sample serves two neighbouring pixels.
    return _mm_sub_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(bytes, bytes), _mm_setzero_si128()), _mm_set1_epi16(128));
}

void I420ToRgbaRowSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgba, int32_t width) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi16(255);
    int32_t x = 0;
    // Blocks start at x = 0 in steps of 8, where the scalar kernel's blocks start; width 13 gives
    // one block and a 5-pixel tail.
    for (; x + 8 <= width; x += 8) {
        const __m128i luma = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)), zero);
        const __m128i cu = LoadChroma4(u + x / 2);
        const __m128i cv = LoadChroma4(v + x / 2);
        // These are the 1/128 coefficients of the scalar kernel, in 16-bit lanes that the products
        // never overflow.
        const __m128i r = _mm_add_epi16(luma, _mm_srai_epi16(_mm_mullo_epi16(cv, _mm_set1_epi16(179)), 7));
        const __m128i g = _mm_sub_epi16(
            luma, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(cv, _mm_set1_epi16(91)),
                                               _mm_mullo_epi16(cu, _mm_set1_epi16(44))),
                                 7));
        const __m128i b = _mm_add_epi16(luma, _mm_srai_epi16(_mm_mullo_epi16(cu, _mm_set1_epi16(227)), 7));
        // Saturating packs clamp to 0..255; then interleave R,G,B,A.
        const __m128i rb = _mm_packus_epi16(r, b);
        const __m128i ga = _mm_packus_epi16(g, alpha);
        // rb holds R in its low half and B in its high half. These unpacks give R G and B A byte
        // pairs, and the 16-bit interleaves below turn them into whole pixels.
        const __m128i rg = _mm_unpacklo_epi8(rb, ga);
        const __m128i ba = _mm_unpackhi_epi8(rb, ga);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + 4 * x), _mm_unpacklo_epi16(rg, ba));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + 4 * x + 16), _mm_unpackhi_epi16(rg, ba));
    }
    I420ToRgbaTail(y, u, v, rgba, x, width);
}

// Four RGBA pixels weighted (r, g, b) with rounding: 32-bit sums, >> 8.
__m128i Weigh4(__m128i pixels, int16_t r, int16_t g, int16_t b) {
    // R and B sit in the low byte of each 16-bit lane, G and A in the high byte.
    const __m128i redBlue = _mm_and_si128(pixels, _mm_set1_epi16(0x00FF));
    const __m128i greenAlpha = _mm_srli_epi16(pixels, 8);
    // _mm_set_epi16 lists lanes from high to low, so each pair is r then b; the zero in the green
    // pair drops alpha.
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(redBlue, _mm_set_epi16(b, r, b, r, b, r, b, r)),
                                      _mm_madd_epi16(greenAlpha, _mm_set_epi16(0, g, 0, g, 0, g, 0, g)));
    return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(128)), 8);
}

__m128i Load4(const uint8_t* rgba) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba)); }

void RgbaToYRowSse2(const uint8_t* rgba, uint8_t* y, int32_t width) {
    int32_t x = 0;
    // Four loads of four pixels give 16 Y values; within one 128-bit register the packs keep their
    // order.
    for (; x + 16 <= width; x += 16) {
        const uint8_t* p = rgba + 4 * x;
        const __m128i low = _mm_packs_epi32(Weigh4(Load4(p), 77, 150, 29), Weigh4(Load4(p + 16), 77, 150, 29));
        const __m128i high = _mm_packs_epi32(Weigh4(Load4(p + 32), 77, 150, 29), Weigh4(Load4(p + 48), 77, 150, 29));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), _mm_packus_epi16(low, high));
    }
    RgbaToYTail(rgba, y, x, width);
}

// Pixels 0, 2, 4 and 6 of eight.
__m128i EvenPixels(const uint8_t* rgba) {
    // Shuffle (2, 0, 2, 0) brings pixels 0 and 2 to the low half of each load; unpacking the low
    // halves joins 0 and 2 with 4 and 6.
    const __m128i first = _mm_shuffle_epi32(Load4(rgba), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i second = _mm_shuffle_epi32(Load4(rgba + 16), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm_unpacklo_epi64(first, second);
}

void StoreChroma8(uint8_t* out, __m128i low, __m128i high) {
    // packs narrows the eight sums to 16 bits, adding 128 biases them, and packus clamps them to
    // 0..255 before eight bytes are stored.
    const __m128i samples = _mm_add_epi16(_mm_packs_epi32(low, high), _mm_set1_epi16(128));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(samples, samples));
}

void RgbaToUVRowSse2(const uint8_t* rgba, uint8_t* u, uint8_t* v, int32_t width) {
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i low = EvenPixels(rgba + 4 * x);
        const __m128i high = EvenPixels(rgba + 4 * x + 32);
        StoreChroma8(u + x / 2, Weigh4(low, -43, -85, 128), Weigh4(high, -43, -85, 128));
        StoreChroma8(v + x / 2, Weigh4(low, 128, -107, -21), Weigh4(high, 128, -107, -21));
    }
    // x is a multiple of 16 here, so the tail starts on an even pixel.
    RgbaToUVTail(rgba, u, v, x, width);
}

}  // namespace

const ConverterKernels kSse2Kernels{"sse2", I420ToRgbaRowSse2, RgbaToYRowSse2, RgbaToUVRowSse2};

}  // namespace facemosaic::cpu
