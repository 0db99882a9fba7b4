// Pictures: PNG resources and files decoded with LodePNG, 32-bit DIB-style pixel buffers and the
// small pixel helpers used for thumbnails.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/arrays.h"
#include "foundation/geometry.h"
#include "foundation/text.h"

using COLORREF = uint32_t;  // 0x00BBGGRR

// The button-face colour, read once at start by the window layer (a light grey until then).
extern COLORREF g_BtnFaceColor;

// Largest picture (width x height) decoded from outside bytes; larger ones are refused unread.
constexpr uint64_t kMaxPngPixels = 100u * 1000u * 1000u;
// Result of a decode refused by that cap.
constexpr int kPngTooLarge = 1000;

// A DIB section: 32-bit B, G, R, A (or other bit counts) in bottom-up rows.
struct CDibSection {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    unsigned char* pixels = nullptr;
};
using HBITMAP = CDibSection*;

HBITMAP CreateDibSection(int width, int height, int bitCount, void** pixels);
void DeleteDibSection(HBITMAP bitmap);

class CDibBitmap {
public:
    CDibBitmap() = default;
    CDibBitmap(int width, int height, int bitCount);
    ~CDibBitmap();
    CDibBitmap(const CDibBitmap&) = delete;
    CDibBitmap& operator=(const CDibBitmap&) = delete;

    bool Create(int width, int height, int bitCount);
    bool LoadPng(const char16_t* name);
    void DeleteObject();

    HBITMAP GetSafeHandle() const { return m_bitmap; }
    uint32_t* GetPixels() const { return m_bitmap ? reinterpret_cast<uint32_t*>(m_bitmap->pixels) : nullptr; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetBitCount() const { return m_bitCount; }

private:
    HBITMAP m_bitmap = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_bitCount = 0;
};

class CPngImage {
public:
    explicit CPngImage(const char16_t* name) : m_name(name) {}
    ~CPngImage() { FreePixels(); }
    CPngImage(const CPngImage&) = delete;
    CPngImage& operator=(const CPngImage&) = delete;

    // Decodes once: an existing file of that name, else the PNG resource of that name.
    bool Load();
    void FreePixels();

    int GetStatus() const { return m_status; }
    const unsigned char* GetPixels() const { return m_pixels; }  // top-down B, G, R, A
    unsigned GetWidth() const { return m_width; }
    unsigned GetHeight() const { return m_height; }

private:
    CWideText m_name;
    int m_status = -1;
    unsigned char* m_pixels = nullptr;
    unsigned m_width = 0;
    unsigned m_height = 0;
};

// Decodes the PNG resource of that (file) name; 0, -1 when missing, else the decoder's error.
// The pixels are allocated with malloc; the caller frees them.
int DecodePngByName(unsigned char** pixels, unsigned* width, unsigned* height, const char16_t* name,
                    int colourType = 6, int bitDepth = 8);
// Decodes PNG bytes to 8-bit RGBA after checking the size against kMaxPngPixels.
int DecodePngBytes(unsigned char** pixels, unsigned* width, unsigned* height, const unsigned char* bytes,
                   size_t count);
// The same for a PNG file.
int DecodePngFile(unsigned char** pixels, unsigned* width, unsigned* height, const char16_t* path);

// ---- Capture pictures (24-bit PNG from red, green, blue rows) ----

// Largest side of a capture picture read back from a project; a larger one is refused before
// any pixel memory is taken.
constexpr unsigned kMaxCapturePngSide = 16384;

// Width and height from a PNG's header; false when the bytes are not a PNG.
bool ReadPngSize(const unsigned char* bytes, size_t count, unsigned* width, unsigned* height);
// True when the bytes are a PNG that DecodeCapturePng would decode for its size: no side above
// kMaxCapturePngSide and no more than kMaxPngPixels. The one rule for capture bytes read back.
bool IsUsableCapturePng(const unsigned char* bytes, size_t count);
// Decodes a capture's PNG bytes to top-down B, G, R, A rows (malloc'ed; the caller frees them).
// 0, kPngTooLarge when a side is above kMaxCapturePngSide (or the picture above kMaxPngPixels),
// else the decoder's error.
int DecodeCapturePng(unsigned char** pixels, unsigned* width, unsigned* height, const unsigned char* bytes,
                     size_t count);
// Decodes a capture's PNG bytes straight to a smaller picture of width x height pixels (at most
// the picture's own size; the caller keeps its aspect): top-down B, G, R, A words, alpha 255, each
// the mean of the picture's pixels that fall in it. The rows are unfiltered as they inflate, so
// the whole picture is never held; interlaced pictures too. The picture's alpha is not looked at.
// Meant for thumbnails: the sums behind the result take 32 bytes a target pixel.
// 0; kPngTooLarge for a picture over the caps of DecodeCapturePng; another non-zero value for
// bytes that are no valid PNG (a bad checksum, a missing palette, too little image data).
int DecodeCapturePngScaled(const unsigned char* bytes, size_t count, unsigned width, unsigned height,
                           std::vector<uint32_t>& out);
// Encodes width x height pixels of red, green, blue bytes (rows top to bottom, no padding) as a
// 24-bit RGB PNG; false (out empty) when encoding fails.
bool EncodePngRgb24(const unsigned char* rgb, unsigned width, unsigned height, CByteBuffer& out);
// Top-down B, G, R, A pixels (rowStep pixels a row) to packed red, green, blue bytes.
void BgraToRgb(const uint32_t* bgra, int width, int height, int rowStep, unsigned char* rgb);
// Scales top-down B, G, R, A pixels to another size, each target pixel the area-weighted mean of
// the source pixels it covers (a halftone stretch). dest holds newWidth x newHeight pixels.
void ScaleBgraHalftone(const uint32_t* src, int width, int height, uint32_t* dest, int newWidth, int newHeight);

void FillDibRect(uint32_t* pixels, int x, int y, int rowStep, int height, int width, int rows, uint32_t colour);
void AlphaBlendBgra(uint32_t* dest, int x, int y, int destWidth, int destHeight, int srcWidth, int srcHeight,
                    int srcRowStep, const uint32_t* src, double brightness);
bool HasGdiHandle(const CDibBitmap* bitmap);
int FitRectAspect(const RECT& outer, int w, int h, RECT* out, RECT* margins);
