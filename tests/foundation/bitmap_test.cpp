/*
 * Tests PNG handling: finding pictures by name in the installed main resource module, loading them
 * into a DIB blended over the button-face colour, refusing headers above the size cap before
 * decoding, decoding straight to a smaller picture, and the pixel helpers for filling, alpha
 * blending and fitting a rectangle. Test pictures are encoded in memory with LodePNG. The scaled
 * decoder is checked against LodePNG's full decode averaged cell by cell. The fixture installs a
 * one-entry resource module in SetUp and restores the previous module in TearDown.
 */
#include <gtest/gtest.h>

#include <lodepng.h>

#include <cstdlib>
#include <vector>

#include "foundation/bitmap.h"
#include "foundation/files.h"
#include "support/test_env.h"

namespace {

// A 2 x 1 RGBA picture: an opaque red pixel, then a fully transparent one.
std::vector<unsigned char> TwoPixelPng()
{
    const unsigned char rgba[] = {255, 0, 0, 255, 0, 0, 255, 0};
    unsigned char* png = nullptr;
    size_t size = 0;
    // LodePNG returns 0 on success and allocates the output with malloc, hence std::free after
    // copying it into the vector.
    EXPECT_EQ(lodepng_encode_memory(&png, &size, rgba, 2, 1, LCT_RGBA, 8), 0u);
    std::vector<unsigned char> bytes(png, png + size);
    std::free(png);
    return bytes;
}

// The PNG bytes live in a member so the entry's data pointer stays valid for the whole test. The
// entry's name is the quoted upper-case "MY_PICTURE.PNG" with type "PNG", and the module holds
// that one entry.
class PngResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_png = TwoPixelPng();
        m_entries[0] = {u"\"MY_PICTURE.PNG\"", u"PNG", m_png.data(), uint32_t(m_png.size()), 0};
        m_module = {"pictures", m_entries, 1};
        // The previous module is saved so TearDown can reinstall it for the tests that follow.
        m_previous = GetMainResourceModule();
        SetMainResourceModule(&m_module);
    }
    void TearDown() override { SetMainResourceModule(m_previous); }

    std::vector<unsigned char> m_png;
    CResourceEntry m_entries[1];
    CResourceModule m_module;
    HMODULE m_previous = nullptr;
};

}  // namespace

TEST_F(PngResources, NameIsCutToItsFileNameWithBlanksAsUnderscores)
{
    unsigned char* pixels = nullptr;
    unsigned w = 0;
    unsigned h = 0;
    // The lookup cuts the path to its file name and turns blanks into underscores. "my
    // picture.png" still matches the upper-case entry, and the picture decodes as 2 x 1 into
    // malloc'd pixels.
    ASSERT_EQ(DecodePngByName(&pixels, &w, &h, u"res\\my picture.png"), 0);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 1u);
    std::free(pixels);
    // An unknown name returns -1 and leaves the pixel pointer null.
    EXPECT_EQ(DecodePngByName(&pixels, &w, &h, u"res/other.png"), -1);
    EXPECT_EQ(pixels, nullptr);
}

TEST_F(PngResources, LoadPngBlendsOverTheButtonFace)
{
    const COLORREF savedFace = g_BtnFaceColor;
    // COLORREF keeps red in its low byte. A DIB pixel in B, G, R, A memory order reads as
    // 0xAARRGGBB, so this face colour reads 0x112233 in the low 24 bits.
    g_BtnFaceColor = 0x00332211;  // B 0x33, G 0x22, R 0x11
    CDibBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadPng(u"my picture.png"));
    // The face colour is a process-wide global, so it is put back as soon as the load is done.
    g_BtnFaceColor = savedFace;
    ASSERT_EQ(bitmap.GetWidth(), 2);
    const uint32_t* px = bitmap.GetPixels();
    EXPECT_EQ(px[0] & 0xFFFFFF, 0xFF0000u);  // opaque red replaces the face (B, G, R, A in memory)
    EXPECT_EQ(px[1] & 0xFFFFFF, 0x112233u);  // transparent keeps the face colour

    // A failed load leaves an existing 4 x 4 bitmap as it was.
    CDibBitmap untouched(4, 4, 32);
    EXPECT_FALSE(untouched.LoadPng(u"missing.png"));
    EXPECT_EQ(untouched.GetWidth(), 4);
}

TEST(PngFiles, OversizedPicturesAreRefusedBeforeDecoding)
{
    unsigned char* pixels = nullptr;
    unsigned w = 0;
    unsigned h = 0;
    // A valid header of 12000 x 12000 (above the cap) over a 1 x 1 body: refused before decoding.
    std::vector<unsigned char> ok;
    ASSERT_EQ(lodepng::encode(ok, std::vector<unsigned char>(4, 0), 1, 1), 0u);
    // In a PNG the 8-byte signature is followed by the IHDR length and type, so the big-endian
    // width is at bytes 16 to 19 and the height at 20 to 23.
    ok[16] = 0, ok[17] = 0, ok[18] = 0x2E, ok[19] = 0xE0;
    ok[20] = 0, ok[21] = 0, ok[22] = 0x2E, ok[23] = 0xE0;
    // The chunk CRC covers the 4-byte type and the 13 header bytes, 17 bytes from offset 12, and
    // is stored at 29 to 32. Recomputing it keeps the header valid, so only the size causes the
    // refusal.
    unsigned crc = lodepng_crc32(&ok[12], 17);
    ok[29] = (crc >> 24) & 0xFF, ok[30] = (crc >> 16) & 0xFF, ok[31] = (crc >> 8) & 0xFF, ok[32] = crc & 0xFF;
    EXPECT_EQ(DecodePngBytes(&pixels, &w, &h, ok.data(), ok.size()), kPngTooLarge);
    EXPECT_EQ(pixels, nullptr);

    const std::string path = TestRoot() + "/big.png";
    CWideText wpath;
    // Converts the UTF-8 path to wide text, using code page 65001.
    wpath.AssignMultiByte(path.c_str(), -1, 65001);
    ASSERT_TRUE(WriteWholeFile(wpath.Get(), ok.data(), ok.size()));
    CPngImage image(wpath.Get());
    // Loading the same bytes from a file fails with the same kPngTooLarge status.
    EXPECT_FALSE(image.Load());
    EXPECT_EQ(image.GetStatus(), kPngTooLarge);
}

namespace {

// A w x h picture of pseudo-random colours that the PNG kind can hold, encoded as that kind.
std::vector<unsigned char> EncodeKind(LodePNGColorType type, unsigned depth, bool interlaced, unsigned w, unsigned h)
{
    std::vector<unsigned char> rgba(size_t(w) * h * 4);
    // The seed depends on colour type and depth, so every case is reproducible but differs from
    // the others.
    uint32_t seed = 12345 + unsigned(type) * 31 + depth;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const unsigned levels = type == LCT_PALETTE ? (1u << depth) : 0;
    LodePNGState state;
    lodepng_state_init(&state);
    // With auto_convert off, the encoder writes exactly the requested colour type and bit depth
    // rather than choosing its own.
    state.encoder.auto_convert = 0;
    state.info_png.interlace_method = interlaced ? 1 : 0;
    state.info_png.color.colortype = type;
    state.info_png.color.bitdepth = depth;
    // A palette gets 2^depth entries built with the same formula as the pixel colours below, so
    // every pixel colour is in the palette.
    for (unsigned i = 0; i < levels; ++i)
        lodepng_palette_add(&state.info_png.color, (unsigned char)(i * 37), (unsigned char)(255 - i * 11),
                            (unsigned char)(i * 5), 255);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        unsigned char* p = &rgba[4 * i];
        if (type == LCT_PALETTE) {
            const unsigned c = next() % levels;
            p[0] = (unsigned char)(c * 37), p[1] = (unsigned char)(255 - c * 11), p[2] = (unsigned char)(c * 5);
        } else if (type == LCT_GREY || type == LCT_GREY_ALPHA) {
            // Grey values are levels scaled to 0..255 so that low depths can store them exactly.
            // For example, depth 2 gives top 3 and levels 0, 85, 170 and 255.
            const unsigned top = depth < 8 ? (1u << depth) - 1 : 255;
            p[0] = p[1] = p[2] = (unsigned char)((next() % (top + 1)) * 255 / top);
        } else {
            p[0] = (unsigned char)next(), p[1] = (unsigned char)next(), p[2] = (unsigned char)next();
        }
        // Alpha is random only for colour types that carry it; the others are opaque.
        p[3] = type == LCT_RGBA || type == LCT_GREY_ALPHA ? (unsigned char)next() : 255;
    }
    unsigned char* png = nullptr;
    size_t size = 0;
    const unsigned error = lodepng_encode(&png, &size, rgba.data(), w, h, &state);
    lodepng_state_cleanup(&state);
    EXPECT_EQ(error, 0u) << lodepng_error_text(error);
    std::vector<unsigned char> bytes(png, png + size);
    std::free(png);
    return bytes;
}

// The picture decoded whole by LodePNG, each target pixel the rounded mean of the pixels that
// fall in it (column x * tw / w, row y * th / h), as 0xFFRRGGBB.
std::vector<uint32_t> MeansOfWholePicture(const std::vector<unsigned char>& png, unsigned tw, unsigned th)
{
    unsigned char* rgba = nullptr;
    unsigned w = 0;
    unsigned h = 0;
    EXPECT_EQ(lodepng_decode_memory(&rgba, &w, &h, png.data(), png.size(), LCT_RGBA, 8), 0u);
    std::vector<uint64_t> sums(size_t(tw) * th * 4, 0);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            // Each source pixel goes to the cell given by integer scaling. With w 37 and tw 5, x =
            // 7 gives 35 / 37 = 0 and x = 8 gives 40 / 37 = 1. The fourth sum counts the pixels in
            // the cell.
            uint64_t* s = &sums[4 * (size_t(uint64_t(y) * th / h) * tw + size_t(uint64_t(x) * tw / w))];
            const unsigned char* p = rgba + 4 * (size_t(y) * w + x);
            s[0] += p[0], s[1] += p[1], s[2] += p[2], s[3] += 1;
        }
    std::free(rgba);
    std::vector<uint32_t> out(size_t(tw) * th);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint64_t* s = &sums[4 * i];
        const uint64_t n = s[3];
        // Adding n / 2 before dividing rounds the mean to nearest. Only red, green and blue are
        // averaged, and alpha is forced to 0xFF.
        out[i] = 0xFF000000u | uint32_t((s[0] + n / 2) / n) << 16 | uint32_t((s[1] + n / 2) / n) << 8 |
                 uint32_t((s[2] + n / 2) / n);
    }
    return out;
}

}  // namespace

// Every kind of PNG, plain and interlaced, read straight to a smaller picture: the same means as
// the whole picture decoded and averaged.
TEST(ScaledPng, EveryKindGivesTheMeansOfTheWholePicture)
{
    const struct {
        const char* name;
        LodePNGColorType type;
        unsigned depth;
        bool interlaced;
        unsigned w, h, tw, th;
    } cases[] = {
        {"rgb 8", LCT_RGB, 8, false, 37, 23, 5, 3},
        {"rgb 8, same size", LCT_RGB, 8, false, 9, 7, 9, 7},
        {"rgb 8, one pixel", LCT_RGB, 8, false, 40, 300, 1, 1},
        {"rgb 16", LCT_RGB, 16, false, 31, 17, 4, 6},
        {"rgba 8", LCT_RGBA, 8, false, 29, 41, 7, 2},
        {"rgba 16", LCT_RGBA, 16, false, 13, 50, 3, 11},
        {"grey 1", LCT_GREY, 1, false, 35, 19, 6, 4},
        {"grey 2", LCT_GREY, 2, false, 33, 21, 5, 5},
        {"grey 4", LCT_GREY, 4, false, 27, 18, 9, 2},
        {"grey 8", LCT_GREY, 8, false, 26, 26, 3, 3},
        {"grey 16", LCT_GREY, 16, false, 20, 30, 4, 4},
        {"grey alpha 8", LCT_GREY_ALPHA, 8, false, 25, 15, 5, 3},
        {"grey alpha 16", LCT_GREY_ALPHA, 16, false, 15, 25, 3, 5},
        {"palette 1", LCT_PALETTE, 1, false, 45, 9, 7, 2},
        {"palette 2", LCT_PALETTE, 2, false, 23, 23, 4, 4},
        {"palette 4", LCT_PALETTE, 4, false, 19, 40, 3, 8},
        {"palette 8", LCT_PALETTE, 8, false, 30, 10, 10, 1},
        {"rgb 8 interlaced", LCT_RGB, 8, true, 37, 23, 5, 3},
        {"palette 2 interlaced", LCT_PALETTE, 2, true, 11, 13, 3, 4},
        {"grey 16 interlaced, narrower than a pass", LCT_GREY, 16, true, 3, 2, 2, 1},
    };
    // Each case encodes one colour type, depth and interlace choice, scales it in one pass, and
    // compares every pixel with the averaged full decode.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> png = EncodeKind(c.type, c.depth, c.interlaced, c.w, c.h);
        std::vector<uint32_t> scaled;
        ASSERT_EQ(DecodeCapturePngScaled(png.data(), png.size(), c.tw, c.th, scaled), 0);
        EXPECT_EQ(scaled, MeansOfWholePicture(png, c.tw, c.th));
    }
}

TEST(ScaledPng, BytesThatAreNoWholePngAreRefused)
{
    const std::vector<unsigned char> png = EncodeKind(LCT_RGB, 8, false, 64, 64);
    std::vector<uint32_t> out;
    // The undamaged picture scales to 8 x 8 = 64 pixels, which shows the damaged cases below fail
    // only because of their bytes.
    ASSERT_EQ(DecodeCapturePngScaled(png.data(), png.size(), 8, 8, out), 0);
    EXPECT_EQ(out.size(), 64u);

    std::vector<unsigned char> damaged = png;
    damaged[damaged.size() - 20] ^= 0x40;  // inside the image data: its checksum no longer fits
    std::vector<unsigned char> cut(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2));
    const std::vector<unsigned char> text(100, 'x');
    std::vector<unsigned char> over = png;  // a header of 20000 x 1 over the 64 x 64 body
    // The width at bytes 16 to 19 becomes 20000 and the height at 20 to 23 becomes 1, and the CRC
    // is recomputed as in the oversize test above.
    over[16] = 0, over[17] = 0, over[18] = 0x4E, over[19] = 0x20;
    over[20] = 0, over[21] = 0, over[22] = 0, over[23] = 1;
    const unsigned crc = lodepng_crc32(&over[12], 17);
    over[29] = (crc >> 24) & 0xFF, over[30] = (crc >> 16) & 0xFF, over[31] = (crc >> 8) & 0xFF, over[32] = crc & 0xFF;
    const struct {
        const char* name;
        const std::vector<unsigned char>& bytes;
        unsigned tw, th;
        bool tooLarge;
    } cases[] = {
        {"a damaged chunk", damaged, 8, 8, false},
        {"cut in the image data", cut, 8, 8, false},
        {"a side above the cap", over, 8, 1, true},
        {"a target larger than the picture", png, 65, 8, false},
        {"an empty target", png, 0, 8, false},
        {"no PNG", text, 8, 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> pixels(3, 7);
        // Every bad input returns non-zero and empties the output vector, even though it starts
        // with three values. Only the header above the cap reports kPngTooLarge. A target wider
        // than the 64-pixel picture and a zero-sized target are refused too.
        const int result = DecodeCapturePngScaled(c.bytes.data(), c.bytes.size(), c.tw, c.th, pixels);
        EXPECT_NE(result, 0);
        EXPECT_EQ(result == kPngTooLarge, c.tooLarge);
        EXPECT_TRUE(pixels.empty());
    }
}

TEST(PixelHelpers, FillDibRectWritesTopDownRowsInsideTheBuffer)
{
    // 3 x 4 bottom-up buffer; fill top-down rows 2 and 3 (the last two) from column 1.
    std::vector<uint32_t> px(12, 0);
    // Top-down row r lands in bottom-up row 3 - r, so the two filled rows come first in memory.
    // Columns 1 and 2 are filled, and column 0 and the upper rows stay 0.
    FillDibRect(px.data(), 1, 2, 3, 4, 2, 5, 7u);
    const std::vector<uint32_t> expected = {0, 7, 7,   // bottom-up row 0 = top-down row 3
                                            0, 7, 7,   // row 1 = top-down row 2
                                            0, 0, 0,   //
                                            0, 0, 0};  // row 3 = top-down row 0
    EXPECT_EQ(px, expected);
}

TEST(PixelHelpers, AlphaBlendSkipsClippedColumnsAndBlends)
{
    // Source: one row of 7 opaque pixels with blue bytes 1..7; drawn at x = -5 into a 4 x 1 buffer.
    std::vector<uint32_t> src;
    for (uint32_t i = 1; i <= 7; ++i)
        src.push_back(0xFF000000u | i);
    std::vector<uint32_t> dest(4, 0xFF000000u);
    // Drawn at x = -5, source columns 0 to 4 fall off the left edge. Columns 5 and 6 (blue 6 and
    // 7) land in destination 0 and 1, and opaque pixels replace what is there. Destination 2 is
    // beyond the source and stays 0.
    AlphaBlendBgra(dest.data(), -5, 0, 4, 1, 7, 1, 7, src.data(), 0.0);
    EXPECT_EQ(dest[0] & 0xFF, 6u);
    EXPECT_EQ(dest[1] & 0xFF, 7u);
    EXPECT_EQ(dest[2] & 0xFF, 0u);

    // Half alpha mixes (src x a + dst x (255 - a)) / 255 and leaves the destination's alpha.
    uint32_t half = 0x80000000u | 200u;
    uint32_t d = 0x11000000u | 100u;
    AlphaBlendBgra(&d, 0, 0, 1, 1, 1, 1, 1, &half, 0.0);
    // With alpha 0x80 = 128 the mix is (200 x 128 + 100 x 127) / 255 = 38300 / 255 = 150.
    EXPECT_EQ(d & 0xFF, (200u * 128 + 100u * 127) / 255);
    EXPECT_EQ(d >> 24, 0x11u);
}

TEST(PixelHelpers, FitRectAspectCentresAndReportsMargins)
{
    struct Row {
        int w, h;
        RECT fit;
        int margins;
    } rows[] = {
        {100, 50, {0, 25, 100, 75}, 2},
        {100, 100, {0, 0, 100, 100}, 0},
        {50, 100, {25, 0, 75, 100}, 2},
        {0, 0, {50, 50, 50, 50}, 1},  // no area: nothing to draw, all margin, no division by zero
    };
    // Each row is a picture size fitted into 100 x 100 and the number of margins reported. For 100
    // x 50 the height becomes 50 and is centred at 25..75, leaving margins above and below. A
    // square fills the whole area with no margin. 0 x 0 gives an empty rectangle at the centre and
    // reports one margin.
    for (const Row& r : rows) {
        RECT out{};
        RECT margins[2]{};
        EXPECT_EQ(FitRectAspect(RECT{0, 0, 100, 100}, r.w, r.h, &out, margins), r.margins) << r.w << "x" << r.h;
        EXPECT_EQ(out.left, r.fit.left);
        EXPECT_EQ(out.top, r.fit.top);
        EXPECT_EQ(out.right, r.fit.right);
        EXPECT_EQ(out.bottom, r.fit.bottom);
    }
    RECT out{};
    RECT margins[2]{};
    FitRectAspect(RECT{0, 0, 100, 100}, 100, 50, &out, margins);
    // The first margin is the band above the picture, ending at 25, and the second is the band
    // below, starting at 75.
    EXPECT_EQ(margins[0].bottom, 25);
    EXPECT_EQ(margins[1].top, 75);
}
