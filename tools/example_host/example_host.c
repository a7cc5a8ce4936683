/*
 * A minimal host: lists the catalogue of the effects folder beside the
 * executable, then pushes a generated frame with one face through every
 * effect and reports how many bytes changed. Uses only the public header.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "facemosaic/facemosaic.h"

/* Even sizes, so each chroma plane is exactly half the width and half the height. */
enum { kWidth = 320, kHeight = 240 };

/* UTF-16 to UTF-8 for printing; unpaired surrogates print as '?'. */
static void PrintWide(const VideoEffectChar* text) {
    for (; *text; ++text) {
        unsigned long cp = (unsigned long)*text;
        /* A high surrogate followed by a low one forms one code point: 0xD83D then 0xDE00 gives
           0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Reading text[1] stays inside the string,
           because at worst it is the terminator, which fails the range test. */
        if (cp >= 0xD800 && cp <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + ((unsigned long)text[1] - 0xDC00);
            ++text;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = '?';
        }
        /* Byte count follows the range: one below 0x80, two below 0x800, three below 0x10000, else
           four; 0x1F600 prints as F0 9F 98 80. */
        if (cp < 0x80) {
            putchar((int)cp);
        } else if (cp < 0x800) {
            putchar((int)(0xC0 | (cp >> 6)));
            putchar((int)(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            putchar((int)(0xE0 | (cp >> 12)));
            putchar((int)(0x80 | ((cp >> 6) & 0x3F)));
            putchar((int)(0x80 | (cp & 0x3F)));
        } else {
            putchar((int)(0xF0 | (cp >> 18)));
            putchar((int)(0x80 | ((cp >> 12) & 0x3F)));
            putchar((int)(0x80 | ((cp >> 6) & 0x3F)));
            putchar((int)(0x80 | (cp & 0x3F)));
        }
    }
}

int main(void) {
    /* One packed I420 buffer, Y then U then V, 1.5 bytes per pixel (115200 here). */
    static uint8_t src[kWidth * kHeight * 3 / 2];
    static uint8_t dst[kWidth * kHeight * 3 / 2];
    const int chromaSize = (kWidth / 2) * (kHeight / 2);
    /* A 120x120 face at (100, 60), wholly inside the 320x240 frame. */
    const FaceRect face = {100.0f, 60.0f, 120.0f, 120.0f};
    VideoEffectChar name[FACEMOSAIC_INFO_TEXT_MAX];
    VideoEffectChar key[FACEMOSAIC_INFO_TEXT_MAX];

    /* A diagonal luma ramp over neutral chroma. */
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) src[y * kWidth + x] = (uint8_t)((x + y) & 0xFF);
    /* U and V are adjacent, so one fill sets both planes to neutral. */
    memset(src + kWidth * kHeight, 128, (size_t)chromaSize * 2);

    VideoEffectHandle effect = CreateVideoEffectProcess_(0, 0, NULL);
    if (!effect) {
        fprintf(stderr, "example_host: CreateVideoEffectProcess_ failed\n");
        return 1;
    }

    const int count = GetVideoEffectCount_(effect);
    printf("%d effect(s) in the catalogue:\n", count);
    for (int i = 0; i < count; ++i) {
        GetVideoEffectInfo_(effect, i, name, key);
        printf("  %2d  id %-4d ", i, GetVideoEffectID_(effect, i));
        PrintWide(key);
        printf("  \"");
        PrintWide(name);
        printf("\"\n");
    }

    for (int i = 0; i < count; ++i) {
        SelectVideoEffectByIndex_(effect, i);
        /* Clears the destination, so a byte only matches the source if the effect wrote that
           value. */
        memset(dst, 0, sizeof dst);
        const uint8_t* srcU = src + kWidth * kHeight;
        const uint8_t* srcV = srcU + chromaSize;
        uint8_t* dstU = dst + kWidth * kHeight;
        uint8_t* dstV = dstU + chromaSize;
        /* Every stride equals its plane width, so the planes are packed with no padding. */
        if (ProcessVideoEffect_(effect, src, kWidth, srcU, kWidth / 2, srcV, kWidth / 2, kWidth, kHeight, dst,
                                kWidth, dstU, kWidth / 2, dstV, kWidth / 2, &face, 1) != 0) {
            fprintf(stderr, "example_host: ProcessVideoEffect_ failed for effect %d\n", i);
            DestroyVideoEffectProcess_(effect);
            return 1;
        }
        size_t changed = 0;
        /* Compares all three planes byte by byte in one pass over the buffer. */
        for (size_t b = 0; b < sizeof dst; ++b) changed += src[b] != dst[b];
        printf("effect %d: %zu of %zu bytes changed\n", i, changed, sizeof dst);
    }

    DestroyVideoEffectProcess_(effect);
    return 0;
}
