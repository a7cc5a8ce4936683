// Bytes in and out of textures: initial data, UpdateSubresource (whole and
// boxed), CopyResource, CopySubresourceRegion and Map(READ) of staging textures, for every format
// and at awkward sizes.
#include "d3d11_fixture.h"

#include <cstring>

namespace d3d11_testing {
namespace {

// Pairs each format with its texel size in bytes; that size sets the pitches, the pattern's byte
// loop and how ReadBack is asked to pack rows.
struct FormatCase {
    DXGI_FORMAT format;
    UINT bytesPerTexel;
};

struct SizeCase {
    UINT width;
    UINT height;
};

// Covers texel sizes of 1, 2, 4 and 16 bytes, with two different one-byte formats.
const FormatCase kFormats[] = {
    {DXGI_FORMAT_R8_UNORM, 1},
    {DXGI_FORMAT_A8_UNORM, 1},
    {DXGI_FORMAT_R8G8_UNORM, 2},
    {DXGI_FORMAT_R8G8B8A8_UNORM, 4},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 16},
};
// Widths of 5, 17 and 257 give rows whose byte counts are odd for the one-byte formats, and 257 is
// wider than 256; 1x1 is the smallest image.
const SizeCase kSizes[] = {{1, 1}, {5, 3}, {17, 9}, {257, 2}, {64, 33}};

// A distinct, position-dependent byte for every byte of the image.
uint8_t PatternByte(UINT x, UINT y, UINT byte, UINT seed) {
    // Example: x=1, y=2, byte=0, seed=1 gives 7+26+0+101+1 = 135. Images whose seeds differ by one
    // differ by 101 (mod 256) at every byte, so a stale earlier upload can never match a later
    // expectation.
    return static_cast<uint8_t>((x * 7 + y * 13 + byte * 29 + seed * 101 + 1) & 0xFF);
}

// An image laid out with rows `pitch` bytes apart; padding bytes hold junk.
std::vector<uint8_t> MakeImage(UINT width, UINT height, UINT texel, UINT pitch, UINT seed) {
    // Filled with 0xEE first, so the padding past width*texel on each row keeps that value and
    // never matches the pattern the texture should hold.
    std::vector<uint8_t> image(size_t{pitch} * height, 0xEE);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
            for (UINT b = 0; b < texel; ++b) image[size_t{y} * pitch + x * texel + b] = PatternByte(x, y, b, seed);
    return image;
}

// The image as a tightly packed texture holds it.
std::vector<uint8_t> Packed(const std::vector<uint8_t>& image, UINT width, UINT height, UINT texel, UINT pitch) {
    // Drops the padding: row y's width*texel bytes move from offset y*pitch to offset
    // y*width*texel. Example: width 5, texel 2, pitch 13 copies 10 bytes per row, from 13*y to
    // 10*y.
    std::vector<uint8_t> packed(size_t{width} * texel * height);
    for (UINT y = 0; y < height; ++y)
        std::memcpy(packed.data() + size_t{y} * width * texel, image.data() + size_t{y} * pitch, size_t{width} * texel);
    return packed;
}

class TextureTransfer : public D3D11Test {};

TEST_F(TextureTransfer, InitialDataRoundTripsExactly) {
    for (const FormatCase& f : kFormats) {
        for (const SizeCase& s : kSizes) {
            SCOPED_TRACE(testing::Message() << "format " << f.format << ", " << s.width << "x" << s.height);
            // The extra 3 bytes make the source pitch differ from the tight row length and, for
            // most formats, not be a multiple of the texel size. Example: 17x9 R8G8B8A8 has
            // 68-byte rows and a pitch of 71.
            const UINT pitch = s.width * f.bytesPerTexel + 3;
            const auto image = MakeImage(s.width, s.height, f.bytesPerTexel, pitch, 1);
            auto texture = MakeTexture(s.width, s.height, f.format, D3D11_BIND_SHADER_RESOURCE, image.data(), pitch);
            // The expectation is the tightly packed image, so the padding bytes supplied at
            // creation must not reach the texture.
            EXPECT_EQ(ReadBack(texture.Get(), f.bytesPerTexel),
                      Packed(image, s.width, s.height, f.bytesPerTexel, pitch));
        }
    }
}

TEST_F(TextureTransfer, UpdateSubresourceReplacesTheWholeTexture) {
    for (const FormatCase& f : kFormats) {
        for (const SizeCase& s : kSizes) {
            SCOPED_TRACE(testing::Message() << "format " << f.format << ", " << s.width << "x" << s.height);
            auto texture = MakeTexture(s.width, s.height, f.format, D3D11_BIND_SHADER_RESOURCE);
            // A 16-byte pad gives a pitch that differs from the one used for initial data.
            const UINT pitch = s.width * f.bytesPerTexel + 16;
            const auto first = MakeImage(s.width, s.height, f.bytesPerTexel, pitch, 2);
            const auto second = MakeImage(s.width, s.height, f.bytesPerTexel, pitch, 3);
            // A null box replaces the whole subresource; the depth pitch 0 plays no part for a 2D
            // texture.
            context->UpdateSubresource(texture.Get(), 0, nullptr, first.data(), pitch, 0);
            EXPECT_EQ(ReadBack(texture.Get(), f.bytesPerTexel),
                      Packed(first, s.width, s.height, f.bytesPerTexel, pitch));
            // A second upload after a readback lands in the same texture.
            context->UpdateSubresource(texture.Get(), 0, nullptr, second.data(), pitch, 0);
            EXPECT_EQ(ReadBack(texture.Get(), f.bytesPerTexel),
                      Packed(second, s.width, s.height, f.bytesPerTexel, pitch));
        }
    }
}

TEST_F(TextureTransfer, BoxedUpdateTouchesOnlyTheBox) {
    // The pitch is tight here, so the image buffer itself is the packed form that ReadBack is
    // compared against.
    const UINT width = 13, height = 11, texel = 4, pitch = width * texel;
    auto image = MakeImage(width, height, texel, pitch, 4);
    auto texture =
        MakeTexture(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, image.data(), pitch);
    // Left/right and top/bottom are half-open, so this selects columns 3..9 and rows 2..6: a 7x5
    // texel box, one slice deep.
    const D3D11_BOX box{3, 2, 0, 10, 7, 1};
    // Here boxWidth is 7, boxHeight is 5 and the patch pitch is 7*4+8 = 36 bytes, padded so the
    // boxed upload must honour the pitch it is given.
    const UINT boxWidth = box.right - box.left, boxHeight = box.bottom - box.top, boxPitch = boxWidth * texel + 8;
    const auto patch = MakeImage(boxWidth, boxHeight, texel, boxPitch, 5);
    context->UpdateSubresource(texture.Get(), 0, &box, patch.data(), boxPitch, 0);
    // Applies the same patch to the CPU copy. Row 0 moves 28 bytes from patch[0] to image[2*52 +
    // 3*4] = image[116]; the bytes outside the box keep the initial data.
    for (UINT y = 0; y < boxHeight; ++y)
        std::memcpy(&image[(box.top + y) * pitch + box.left * texel], &patch[y * boxPitch], boxWidth * texel);
    EXPECT_EQ(ReadBack(texture.Get(), texel), image);
}

TEST_F(TextureTransfer, CopyResourceBetweenTextures) {
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(testing::Message() << "format " << f.format);
        // A tight pitch makes the source image equal to its packed form.
        const UINT width = 9, height = 7, pitch = width * f.bytesPerTexel;
        const auto image = MakeImage(width, height, f.bytesPerTexel, pitch, 6);
        auto source = MakeTexture(width, height, f.format, D3D11_BIND_SHADER_RESOURCE, image.data(), pitch);
        auto target = MakeTexture(width, height, f.format, D3D11_BIND_SHADER_RESOURCE);
        // The destination comes first in CopyResource; the target starts without data, so only the
        // copy can fill it.
        context->CopyResource(target.Get(), source.Get());
        EXPECT_EQ(ReadBack(target.Get(), f.bytesPerTexel), image);
    }
}

// A box of one texture to a place in another, for each pairing of default
// and staging textures; nothing outside the placed box changes.
TEST_F(TextureTransfer, CopySubresourceRegionMovesOnlyTheBox) {
    const UINT width = 9, height = 7, texel = 4, pitch = width * texel;
    const auto from = MakeImage(width, height, texel, pitch, 7);
    const auto onto = MakeImage(width, height, texel, pitch, 8);
    // A staging texture is filled by copying from a default texture created with the image, so
    // both kinds start with the same bytes; both branches return the same handle type.
    const auto texture = [&](const std::vector<uint8_t>& image, bool staging) {
        auto made = MakeTexture(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, image.data(),
                                pitch);
        if (!staging) return made;
        auto copy = MakeStaging(width, height, DXGI_FORMAT_R8G8B8A8_UNORM);
        context->CopyResource(copy.Get(), made.Get());
        return copy;
    };
    // Default textures go through ReadBack; staging textures are mapped directly, and each row
    // copies only `pitch` bytes because the mapped RowPitch may be larger.
    const auto read = [&](ID3D11Texture2D* t, bool staging) {
        if (!staging) return ReadBack(t, texel);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // A failed Map is recorded but not fatal, so the lambda still returns a vector for the
        // comparison.
        EXPECT_EQ(context->Map(t, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        std::vector<uint8_t> bytes(size_t{pitch} * height);
        for (UINT y = 0; y < height; ++y)
            std::memcpy(&bytes[size_t{y} * pitch], static_cast<const uint8_t*>(mapped.pData) + size_t{y} * mapped.RowPitch,
                        pitch);
        context->Unmap(t, 0);
        return bytes;
    };
    // This copies a 5x3 box whose top-left is (1,2) in the source to (3,4) in the destination:
    // columns 3..7 and rows 4..6 of a 9x7 texture, so it fits.
    const D3D11_BOX box{1, 2, 0, 6, 5, 1};
    const UINT x = 3, y = 4;
    auto expected = onto;
    // Builds the expected destination on the CPU. Row 0 moves 20 bytes from from[2*36 + 1*4] =
    // from[76] to expected[4*36 + 3*4] = expected[156].
    for (UINT row = 0; row < box.bottom - box.top; ++row)
        std::memcpy(&expected[(y + row) * pitch + x * texel], &from[(box.top + row) * pitch + box.left * texel],
                    (box.right - box.left) * texel);
    // Fresh source and destination textures are made for each of the four pairings, so no pairing
    // sees an earlier copy's result.
    for (const bool srcStaging : {false, true})
        for (const bool dstStaging : {false, true}) {
            SCOPED_TRACE(testing::Message() << (srcStaging ? "staging" : "texture") << " to "
                                            << (dstStaging ? "staging" : "texture"));
            auto src = texture(from, srcStaging);
            auto dst = texture(onto, dstStaging);
            context->CopySubresourceRegion(dst.Get(), 0, x, y, 0, src.Get(), 0, &box);
            EXPECT_EQ(read(dst.Get(), dstStaging), expected);
        }
}

TEST_F(TextureTransfer, CopySubresourceRegionRefusesWhatDoesNotFit) {
    const UINT width = 8, height = 6, pitch = width * 4;
    const auto image = MakeImage(width, height, 4, pitch, 9);
    auto src = MakeTexture(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, image.data(), pitch);
    auto dst = MakeTexture(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    auto narrow = MakeTexture(width, height, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    // This is the destination's content before any refused copy, taken once; every case must leave
    // it exactly so.
    const std::vector<uint8_t> untouched = ReadBack(dst.Get(), 4);
    struct Case {
        const char* what;
        ID3D11Texture2D* target;
        UINT x, y;
        D3D11_BOX box;
    };
    // Right 9 passes the 8-wide source; left equals right; (5,4) plus 4x4 reaches column 9 and row
    // 8 of an 8x6 target; x=8 is one past the last column; the R8 target differs in format; the
    // last case copies the source onto itself.
    const Case cases[] = {
        {"box past the source's edge", dst.Get(), 0, 0, {4, 0, 0, 9, 2, 1}},
        {"empty box", dst.Get(), 0, 0, {2, 2, 0, 2, 4, 1}},
        {"box past the destination's edge", dst.Get(), 5, 4, {0, 0, 0, 4, 4, 1}},
        {"place outside the destination", dst.Get(), 8, 0, {0, 0, 0, 1, 1, 1}},
        {"another format", narrow.Get(), 0, 0, {0, 0, 0, 2, 2, 1}},
        {"the same texture", src.Get(), 4, 0, {0, 0, 0, 2, 2, 1}},
    };
    for (const Case& c : cases) {
        context->CopySubresourceRegion(c.target, 0, c.x, c.y, 0, src.Get(), 0, &c.box);
        // Both textures are read after each case, so a copy that should have been refused but
        // wrote to the destination or to the source itself fails under that case's name.
        EXPECT_EQ(ReadBack(dst.Get(), 4), untouched) << c.what;
        EXPECT_EQ(ReadBack(src.Get(), 4), image) << c.what;
    }
}

TEST_F(TextureTransfer, StagingRowPitchCoversTheRow) {
    for (const SizeCase& s : kSizes) {
        // R8G8 takes 2 bytes per texel, which is where the width*2 below comes from.
        auto staging = MakeStaging(s.width, s.height, DXGI_FORMAT_R8G8_UNORM);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        ASSERT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        EXPECT_NE(mapped.pData, nullptr);
        // The row pitch must cover a full row, but it may be larger than the row.
        EXPECT_GE(mapped.RowPitch, s.width * 2);
        // The depth pitch must cover every row at the reported row pitch.
        EXPECT_GE(mapped.DepthPitch, mapped.RowPitch * s.height);
        context->Unmap(staging.Get(), 0);
    }
}

TEST_F(TextureTransfer, InvalidDescriptionsAreRefused) {
    // A valid base: 4x4 texels, one mip level, one array slice, R8, one sample, default usage,
    // shader-resource bind, no CPU access and no misc flags.
    const D3D11_TEXTURE2D_DESC good{
        4, 4, 1, 1, DXGI_FORMAT_R8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    struct Case {
        const char* name;
        void (*change)(D3D11_TEXTURE2D_DESC&);
    };
    // Each case changes one property, or one pair of properties, of the valid description, so the
    // refusal can be traced to that change.
    const Case cases[] = {
        {"zero width", [](D3D11_TEXTURE2D_DESC& d) { d.Width = 0; }},
        {"zero height", [](D3D11_TEXTURE2D_DESC& d) { d.Height = 0; }},
        {"unknown format", [](D3D11_TEXTURE2D_DESC& d) { d.Format = DXGI_FORMAT_UNKNOWN; }},
        {"two samples", [](D3D11_TEXTURE2D_DESC& d) { d.SampleDesc.Count = 2; }},
        {"staging with binds",
         [](D3D11_TEXTURE2D_DESC& d) {
             // BindFlags keeps the shader-resource bind from the valid description, so the texture
             // refused here is a staging one that still has a bind flag.
             d.Usage = D3D11_USAGE_STAGING;
             d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
         }},
        {"alpha-only render target",
         [](D3D11_TEXTURE2D_DESC& d) {
             // A8 can be used as a shader resource (see kFormats) but not as a render target.
             d.Format = DXGI_FORMAT_A8_UNORM;
             d.BindFlags = D3D11_BIND_RENDER_TARGET;
         }},
    };
    for (const Case& c : cases) {
        D3D11_TEXTURE2D_DESC desc = good;
        c.change(desc);
        // Preset to a non-null value, so the check below proves a refused creation writes null to
        // the output.
        ID3D11Texture2D* texture = reinterpret_cast<ID3D11Texture2D*>(uintptr_t{1});
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), E_INVALIDARG) << c.name;
        EXPECT_EQ(texture, nullptr) << c.name;
    }
    ID3D11Texture2D* texture = nullptr;
    // A null description must be refused as well.
    EXPECT_EQ(device->CreateTexture2D(nullptr, nullptr, &texture), E_INVALIDARG);
}

}  // namespace
}  // namespace d3d11_testing
