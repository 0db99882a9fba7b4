/*
 * Tests how the UI font helpers size and choose fonts. CreateUiFont turns points into pixels at a
 * given dpi, giving a negative height and a positive pixel size. ScaleForDpi scales from 96 dpi
 * but never below the value it was given. The face pickers try faces in order and, when none is
 * installed, keep the first one wanted.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QStringList>

#include <string>

#include "platform/uifont.h"

TEST(UiFont, heightFollowsPointsAndDpi)
{
    QFont font;
    int height = 0;
    CreateUiFont(&font, 9, false, &height, 96);
    // The height is points times dpi over 72, negated: 9 × 96 / 72 = 12.
    EXPECT_EQ(height, -12);
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_EQ(font.weight(), QFont::Normal);

    CreateUiFont(&font, 8, true, &height, 96);
    EXPECT_EQ(height, -11);  // 10.67 rounds to 11
    EXPECT_EQ(font.weight(), QFont::Bold);

    CreateUiFont(&font, 9, false, &height, 144);
    EXPECT_EQ(height, -18);
}

TEST(UiFont, scaleForDpiNeverShrinks)
{
    EXPECT_EQ(ScaleForDpi(100, 96), 100);
    // At 72 dpi the plain scale would give 75, but the result never goes below the value given.
    EXPECT_EQ(ScaleForDpi(100, 72), 100);
    EXPECT_EQ(ScaleForDpi(100, 144), 150);
    EXPECT_EQ(ScaleForDpi(58, 120), 73);  // 72.5 rounds up
    EXPECT_EQ(MulDiv(-9, 96, 72), -12);
    // A zero divisor gives -1 instead of a division fault.
    EXPECT_EQ(MulDiv(1, 2, 0), -1);
}

TEST(UiFont, pickInstalledFontFindsAKoreanFaceOrReportsTheFirstWanted)
{
    LOGFONTW lf;
    const bool anyKorean = !QFontDatabase::families(QFontDatabase::Korean).isEmpty();
    const char16_t* const* faces = UiFontFaces();
    int count = 0;
    // UiFontFaces ends with a null entry, which is how the count is found.
    while (faces[count])
        ++count;
    EXPECT_EQ(PickInstalledFontFrom(&lf, HANGEUL_CHARSET, faces, count), anyKorean);
    EXPECT_EQ(lf.lfCharSet, HANGEUL_CHARSET);

    EXPECT_FALSE(PickInstalledFont(&lf, HANGEUL_CHARSET, u"No Such Face", u"Nor This", nullptr));
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"No Such Face");
    EXPECT_EQ(lf.lfHeight, 0);
    // With no faces given at all, the picker reports false and falls back to the face name
    // "system".
    EXPECT_FALSE(PickInstalledFont(&lf, DEFAULT_CHARSET, nullptr));
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"system");
}
