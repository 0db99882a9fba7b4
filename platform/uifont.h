// The dialog font and DPI scaling: an installed face picked from a list of wanted ones, a font
// of a point size at the screen's DPI, and pixel sizes scaled by DPI.
#pragma once

#include <cstdint>

#include <QFont>

constexpr uint8_t ANSI_CHARSET = 0;
constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr uint8_t HANGEUL_CHARSET = 129;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr int LF_FACESIZE = 32;

// A font description with the fields of the Windows record.
struct LOGFONTW {
    int32_t lfHeight;
    int32_t lfWidth;
    int32_t lfEscapement;
    int32_t lfOrientation;
    int32_t lfWeight;
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    char16_t lfFaceName[LF_FACESIZE];
};

// a * b / c rounded to the nearest integer (halves away from zero); -1 when c is 0.
int MulDiv(int a, int b, int c);

// The screen's logical DPI (vertical), 96 without a screen.
int ScreenLogicalDpi();
// A size laid out for 96 DPI, scaled to dpi (never below 96).
int ScaleForDpi(int value, int dpi);

// Finds the first installed scalable face of the null-terminated list that covers charset
// (any charset for DEFAULT_CHARSET); out gets its description and the result is true. Without
// one, out is zeroed and gets the first face of the list ("system" for an empty list) and the
// charset, and the result is false.
bool PickInstalledFont(LOGFONTW* out, uint8_t charset, const char16_t* face, ...);
bool PickInstalledFontFrom(LOGFONTW* out, uint8_t charset, const char16_t* const* faces, int count);

// The wanted dialog faces in order, then the Korean faces of this platform; null-terminated.
const char16_t* const* UiFontFaces();

// The pixel height of a font of points at dpi (negative: character height, no leading).
int UiFontHeight(int points, int dpi);

// The user-interface font: the first installed face of UiFontFaces with the Hangul charset,
// points at the screen's DPI (or at dpi when positive), bold or normal. The height (negative)
// goes to *pixelHeight when given. Returns *font.
QFont& CreateUiFont(QFont* font, int points, bool bold, int* pixelHeight = nullptr, int dpi = 0);
