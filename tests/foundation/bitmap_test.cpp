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
    EXPECT_EQ(lodepng_encode_memory(&png, &size, rgba, 2, 1, LCT_RGBA, 8), 0u);
    std::vector<unsigned char> bytes(png, png + size);
    std::free(png);
    return bytes;
}

class PngResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_png = TwoPixelPng();
        m_entries[0] = {u"\"MY_PICTURE.PNG\"", u"PNG", m_png.data(), uint32_t(m_png.size()), 0};
        m_module = {"pictures", m_entries, 1};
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
    ASSERT_EQ(DecodePngByName(&pixels, &w, &h, u"res\\my picture.png"), 0);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 1u);
    std::free(pixels);
    EXPECT_EQ(DecodePngByName(&pixels, &w, &h, u"res/other.png"), -1);
    EXPECT_EQ(pixels, nullptr);
}

TEST_F(PngResources, LoadPngBlendsOverTheButtonFace)
{
    const COLORREF savedFace = g_BtnFaceColor;
    g_BtnFaceColor = 0x00332211;  // B 0x33, G 0x22, R 0x11
    CDibBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadPng(u"my picture.png"));
    g_BtnFaceColor = savedFace;
    ASSERT_EQ(bitmap.GetWidth(), 2);
    const uint32_t* px = bitmap.GetPixels();
    EXPECT_EQ(px[0] & 0xFFFFFF, 0xFF0000u);  // opaque red replaces the face (B, G, R, A in memory)
    EXPECT_EQ(px[1] & 0xFFFFFF, 0x112233u);  // transparent keeps the face colour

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
    ok[16] = 0, ok[17] = 0, ok[18] = 0x2E, ok[19] = 0xE0;
    ok[20] = 0, ok[21] = 0, ok[22] = 0x2E, ok[23] = 0xE0;
    unsigned crc = lodepng_crc32(&ok[12], 17);
    ok[29] = (crc >> 24) & 0xFF, ok[30] = (crc >> 16) & 0xFF, ok[31] = (crc >> 8) & 0xFF, ok[32] = crc & 0xFF;
    EXPECT_EQ(DecodePngBytes(&pixels, &w, &h, ok.data(), ok.size()), kPngTooLarge);
    EXPECT_EQ(pixels, nullptr);

    const std::string path = TestRoot() + "/big.png";
    CWideText wpath;
    wpath.AssignMultiByte(path.c_str(), -1, 65001);
    ASSERT_TRUE(WriteWholeFile(wpath.Get(), ok.data(), ok.size()));
    CPngImage image(wpath.Get());
    EXPECT_FALSE(image.Load());
    EXPECT_EQ(image.GetStatus(), kPngTooLarge);
}

TEST(PixelHelpers, FillDibRectWritesTopDownRowsInsideTheBuffer)
{
    // 3 x 4 bottom-up buffer; fill top-down rows 2 and 3 (the last two) from column 1.
    std::vector<uint32_t> px(12, 0);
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
    AlphaBlendBgra(dest.data(), -5, 0, 4, 1, 7, 1, 7, src.data(), 0.0);
    EXPECT_EQ(dest[0] & 0xFF, 6u);
    EXPECT_EQ(dest[1] & 0xFF, 7u);
    EXPECT_EQ(dest[2] & 0xFF, 0u);

    // Half alpha mixes (src x a + dst x (255 - a)) / 255 and leaves the destination's alpha.
    uint32_t half = 0x80000000u | 200u;
    uint32_t d = 0x11000000u | 100u;
    AlphaBlendBgra(&d, 0, 0, 1, 1, 1, 1, 1, &half, 0.0);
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
    EXPECT_EQ(margins[0].bottom, 25);
    EXPECT_EQ(margins[1].top, 75);
}
