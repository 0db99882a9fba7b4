/*
 * Turns PNG data from memory, files or embedded resources into 32-bit pixels through LodePNG, and
 * composes, fills, scales and re-encodes pixel blocks. Decoded buffers come from LodePNG and are
 * always released with std::free; SwapRedBlue turns their RGBA byte order into BGRA.
 * CDibBitmap::LoadPng chains DecodePngByName, Create, SwapRedBlue, a fill with the button-face
 * colour and AlphaBlendBgra, which also flips the top-down PNG rows into the bottom-up rows the
 * DIB helpers use. CPngImage::Load decodes once and keeps the outcome in m_status.
 */
#include "foundation/bitmap.h"

#include <lodepng.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/encoding.h"
#include "foundation/files.h"

// A COLORREF keeps red in the low byte, then green, then blue; LoadPng reorders it into a BGRA
// pixel.
COLORREF g_BtnFaceColor = 0x00F0F0F0;

HBITMAP CreateDibSection(int width, int height, int bitCount, void** pixels)
{
    // Clearing the out pointer first means every failure path leaves the caller with null.
    if (pixels)
        *pixels = nullptr;
    if (width <= 0 || height <= 0 || bitCount <= 0 || bitCount > 32)
        return nullptr;
    // Rows are padded to whole 32-bit words, as DIB rows are.
    const size_t stride = ((size_t(width) * size_t(bitCount) + 31) / 32) * 4;
    // Example: width 3 at 24 bits gives (72 + 31) / 32 = 3 words, a 12-byte stride, so height 2
    // needs 24 bytes.
    const size_t bytes = stride * size_t(height);
    // The handle returned is the CDibSection itself, with calloc-zeroed pixels; DeleteDibSection
    // pairs free and delete with these allocations.
    auto* dib = new (std::nothrow) CDibSection;
    if (!dib)
        return nullptr;
    dib->pixels = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (!dib->pixels) {
        delete dib;
        return nullptr;
    }
    dib->width = width;
    dib->height = height;
    dib->bitCount = bitCount;
    if (pixels)
        *pixels = dib->pixels;
    return dib;
}

void DeleteDibSection(HBITMAP bitmap)
{
    if (!bitmap)
        return;
    std::free(bitmap->pixels);
    delete bitmap;
}

CDibBitmap::CDibBitmap(int width, int height, int bitCount) { Create(width, height, bitCount); }

CDibBitmap::~CDibBitmap() { DeleteObject(); }

void CDibBitmap::DeleteObject()
{
    // Nulling the handle lets a later Create or the destructor run without deleting the same block
    // twice.
    DeleteDibSection(m_bitmap);
    m_bitmap = nullptr;
}

bool CDibBitmap::Create(int width, int height, int bitCount)
{
    // Same size and depth with a live block keeps it as is, and its pixels are not cleared.
    if (width == m_width && height == m_height && bitCount == m_bitCount && m_bitmap)
        return true;
    // A non-positive size reports success and leaves any current block untouched.
    if (width <= 0 || height <= 0)
        return true;
    DeleteObject();
    void* pixels = nullptr;
    m_bitmap = CreateDibSection(width, height, bitCount, &pixels);
    if (!m_bitmap)
        return false;
    // The size fields change only after a block was made; on failure m_bitmap stays null.
    m_width = width;
    m_height = height;
    m_bitCount = bitCount;
    return true;
}

namespace {

void SwapRedBlue(unsigned char* pixels, size_t count)
{
    // count is in 4-byte pixels; exchanging bytes 0 and 2 converts RGBA to BGRA and back.
    for (size_t i = 0; i < count; ++i, pixels += 4)
        std::swap(pixels[0], pixels[2]);
}

}  // namespace

int DecodePngBytes(unsigned char** pixels, unsigned* width, unsigned* height, const unsigned char* bytes,
                   size_t count)
{
    *pixels = nullptr;
    *width = *height = 0;
    unsigned w = 0;
    unsigned h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    // Only the header is read here, so the size limit is applied before the full decode allocates
    // anything.
    unsigned error = lodepng_inspect(&w, &h, &state, bytes, count);
    lodepng_state_cleanup(&state);
    if (error)
        return int(error);
    if (uint64_t(w) * uint64_t(h) > kMaxPngPixels)
        return kPngTooLarge;
    error = lodepng_decode_memory(pixels, width, height, bytes, count, LCT_RGBA, 8);
    // A partial output buffer is freed so callers see either pixels and a size or null and zeros.
    if (error) {
        std::free(*pixels);
        *pixels = nullptr;
        *width = *height = 0;
    }
    return int(error);
}

int DecodePngFile(unsigned char** pixels, unsigned* width, unsigned* height, const char16_t* path)
{
    *pixels = nullptr;
    *width = *height = 0;
    CMappedFile file;
    if (!file.Open(path, 0))
        return 78;  // LodePNG's "failed to open file for reading"
    // The decoder reads straight from the mapped view, which stays open until this call returns.
    return DecodePngBytes(pixels, width, height, file.GetData(),
                          size_t(file.GetSize()));
}

int DecodePngByName(unsigned char** pixels, unsigned* width, unsigned* height, const char16_t* name,
                    int colourType, int bitDepth)
{
    *pixels = nullptr;
    *width = *height = 0;
    // Resource names pass through the active code page, as the resource compiler stored them.
    CNarrowText narrow;
    narrow.AssignWide(name, -1, GetActiveCodePage());
    CWideText key;
    key.AssignMultiByte(narrow.Get(), -1, GetActiveCodePage());
    // Only the part after the last slash or backslash is kept: "img/My Icon.png" becomes
    // "\"My_Icon.png\"" after quoting and the space replacement below.
    int cut = key.ReverseFindOneOf(u"/\\");
    CWideText quoted(u"\"");
    quoted.Append(key.Get() + cut + 1);
    quoted.Append(u"\"");
    quoted.ReplaceChar(u' ', u'_');

    // -1 marks a missing resource, apart from LodePNG's positive error codes.
    const CResourceEntry* entry = FindResourceEntry(nullptr, quoted.Get(), u"PNG");
    if (!entry)
        return -1;
    LodePNGColorType type = static_cast<LodePNGColorType>(colourType);
    unsigned error = 0;
    unsigned w = 0;
    unsigned h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    error = lodepng_inspect(&w, &h, &state, entry->data, entry->size);
    lodepng_state_cleanup(&state);
    // Unlike DecodePngBytes, a header error does not return here; the decode call then reports its
    // own error.
    if (!error && uint64_t(w) * uint64_t(h) > kMaxPngPixels)
        return kPngTooLarge;
    error = lodepng_decode_memory(pixels, width, height, entry->data, entry->size, type, unsigned(bitDepth));
    if (error) {
        std::free(*pixels);
        *pixels = nullptr;
        *width = *height = 0;
    }
    return int(error);
}

bool CDibBitmap::LoadPng(const char16_t* name)
{
    unsigned char* rgba = nullptr;
    unsigned w = 0;
    unsigned h = 0;
    // Colour type 6 at 8 bits is LodePNG's RGBA, four bytes per pixel.
    if (DecodePngByName(&rgba, &w, &h, name, 6, 8) != 0)
        return false;
    if (!Create(int(w), int(h), 32)) {
        std::free(rgba);
        return false;
    }
    SwapRedBlue(rgba, size_t(w) * h);
    // Example: 0x00F0F0F0 becomes 0xFFF0F0F0, and pure red 0x000000FF becomes 0xFFFF0000, an
    // opaque BGRA pixel.
    const uint32_t face = 0xFF000000u | ((g_BtnFaceColor & 0xFF) << 16) | (g_BtnFaceColor & 0xFF00) |
                          ((g_BtnFaceColor >> 16) & 0xFF);
    // The face colour is the backdrop, so transparent PNG pixels show the button face after
    // blending.
    std::fill_n(GetPixels(), size_t(w) * h, face);
    // Brightness 0 keeps colours unscaled; the blend also writes the top-down PNG rows into the
    // bottom-up block.
    AlphaBlendBgra(GetPixels(), 0, 0, int(w), int(h), int(w), int(h), int(w),
                   reinterpret_cast<const uint32_t*>(rgba), 0.0);
    std::free(rgba);
    return true;
}

bool CPngImage::Load()
{
    // -1 means not yet tried; any other status is returned as is, so a failed load is not retried.
    if (m_status != -1)
        return m_status == 0;
    // A file on disk is preferred; otherwise the name is looked up among the PNG resources.
    if (FileExists(m_name.Get()))
        m_status = DecodePngFile(&m_pixels, &m_width, &m_height, m_name.Get());
    else
        m_status = DecodePngByName(&m_pixels, &m_width, &m_height, m_name.Get(), 6, 8);
    if (m_status == 0)
        SwapRedBlue(m_pixels, size_t(m_width) * m_height);
    return m_status == 0;
}

void CPngImage::FreePixels()
{
    std::free(m_pixels);
    m_pixels = nullptr;
}

void FillDibRect(uint32_t* pixels, int x, int y, int rowStep, int height, int width, int rows, uint32_t colour)
{
    if (!pixels || x < 0 || y < 0 || width <= 0 || rows <= 0)
        return;
    // Top-down row y lives at bottom-up row height - 1 - y.
    for (int r = 0; r < rows; ++r) {
        // Example: height 10, y 2 and r 0 give row 7; rows running past the top (row < 0) end the
        // fill.
        int row = height - 1 - y - r;
        if (row < 0)
            break;
        std::fill_n(pixels + size_t(row) * size_t(rowStep) + size_t(x), size_t(width), colour);
    }
}

void AlphaBlendBgra(uint32_t* dest, int x, int y, int destWidth, int destHeight, int srcWidth, int srcHeight,
                    int srcRowStep, const uint32_t* src, double brightness)
{
    if (!dest || !src)
        return;
    // Each colour value is scaled by 1 + brightness and clamped: with 0.5, 200 becomes 255; with
    // -1 every value becomes 0.
    unsigned char table[256];
    for (int v = 0; v < 256; ++v) {
        double scaled = v * (1.0 + brightness);
        table[v] = static_cast<unsigned char>(std::clamp(scaled, 0.0, 255.0));
    }
    int srcX = 0;
    int srcY = 0;
    int w = srcWidth;
    int h = srcHeight;
    // Example: x = -3 skips the first 3 source columns and narrows the copy by 3.
    if (x < 0) {
        srcX = -x;
        w += x;
        x = 0;
    }
    if (y < 0) {
        srcY = -y;
        h += y;
        y = 0;
    }
    // Clips the right and bottom edges to the destination.
    w = std::min(w, destWidth - x);
    h = std::min(h, destHeight - y);
    if (w <= 0 || h <= 0)
        return;
    for (int r = 0; r < h; ++r) {
        const auto* s = reinterpret_cast<const unsigned char*>(src + size_t(srcY + r) * size_t(srcRowStep) + srcX);
        // Source rows are top-down with srcRowStep pixels each; destination rows are bottom-up and
        // destWidth pixels wide.
        auto* d = reinterpret_cast<unsigned char*>(dest + size_t(destHeight - 1 - (y + r)) * size_t(destWidth) + x);
        for (int c = 0; c < w; ++c, s += 4, d += 4) {
            // Each colour becomes (scaled source * a + dest * (255 - a)) / 255: a = 255 copies the
            // source, a = 0 keeps the destination, a = 128 over 0 with source 255 gives 128; the
            // destination alpha byte is never written.
            const unsigned a = s[3];
            for (int k = 0; k < 3; ++k)
                d[k] = static_cast<unsigned char>((table[s[k]] * a + d[k] * (255 - a)) / 255);
        }
    }
}

bool HasGdiHandle(const CDibBitmap* bitmap) { return bitmap && bitmap->GetSafeHandle(); }

int FitRectAspect(const RECT& outer, int w, int h, RECT* out, RECT* margins)
{
    const int W = outer.right - outer.left;
    const int H = outer.bottom - outer.top;
    int count = 0;
    // Empty strips are skipped, so at most two margins are written and counted; margins needs room
    // for two.
    auto addMargin = [&](int l, int t, int r, int b) {
        if (l >= r || t >= b)
            return;
        if (margins)
            margins[count] = RECT{l, t, r, b};
        ++count;
    };
    if (w <= 0 || h <= 0) {
        // A picture without area has no aspect: nothing is drawn, the whole rectangle is margin.
        const int cx = outer.left + W / 2;
        const int cy = outer.top + H / 2;
        *out = RECT{cx, cy, cx, cy};
        addMargin(outer.left, outer.top, outer.right, outer.bottom);
        return count;
    }
    // Cross-multiplying in 64 bits compares the aspect ratios without division or overflow; a
    // relatively narrower picture fills the height and gets left and right bars.
    if (int64_t(w) * H < int64_t(h) * W) {
        // Example: outer 200x100 at the origin and a 50x50 picture give fitted 100, left 50, the
        // picture at 50..150 and margins 0..50 and 150..200.
        const int fitted = int(int64_t(w) * H / h);
        const int left = outer.left + (W - fitted) / 2;
        *out = RECT{left, outer.top, left + fitted, outer.bottom};
        addMargin(outer.left, outer.top, left, outer.bottom);
        addMargin(left + fitted, outer.top, outer.right, outer.bottom);
    } else {
        // A wider or equally shaped picture fills the width and gets bars above and below.
        const int fitted = int(int64_t(h) * W / w);
        const int top = outer.top + (H - fitted) / 2;
        *out = RECT{outer.left, top, outer.right, top + fitted};
        addMargin(outer.left, outer.top, outer.right, top);
        addMargin(outer.left, top + fitted, outer.right, outer.bottom);
    }
    return count;
}

// ---- Capture pictures ----

bool ReadPngSize(const unsigned char* bytes, size_t count, unsigned* width, unsigned* height)
{
    *width = *height = 0;
    if (!bytes || count == 0)
        return false;
    LodePNGState state;
    lodepng_state_init(&state);
    const unsigned error = lodepng_inspect(width, height, &state, bytes, count);
    lodepng_state_cleanup(&state);
    // On a header error the size is reset so callers never see partial values.
    if (error) {
        *width = *height = 0;
        return false;
    }
    return true;
}

bool IsUsableCapturePng(const unsigned char* bytes, size_t count)
{
    unsigned w = 0;
    unsigned h = 0;
    return ReadPngSize(bytes, count, &w, &h) && w > 0 && h > 0 && w <= kMaxCapturePngSide &&
           h <= kMaxCapturePngSide && uint64_t(w) * uint64_t(h) <= kMaxPngPixels;
}

int DecodeCapturePng(unsigned char** pixels, unsigned* width, unsigned* height, const unsigned char* bytes,
                     size_t count)
{
    *pixels = nullptr;
    *width = *height = 0;
    unsigned w = 0;
    unsigned h = 0;
    if (!ReadPngSize(bytes, count, &w, &h))
        return 57;  // LodePNG's "invalid PNG header"
    // The side limit is checked here; the pixel-count limit is checked again in DecodePngBytes.
    if (w > kMaxCapturePngSide || h > kMaxCapturePngSide)
        return kPngTooLarge;
    const int error = DecodePngBytes(pixels, width, height, bytes, count);
    if (error == 0)
        SwapRedBlue(*pixels, size_t(*width) * *height);
    return error;
}

bool EncodePngRgb24(const unsigned char* rgb, unsigned width, unsigned height, CByteBuffer& out)
{
    out.Free();
    if (!rgb || width == 0 || height == 0)
        return false;
    unsigned char* png = nullptr;
    size_t size = 0;
    const unsigned error = lodepng_encode_memory(&png, &size, rgb, width, height, LCT_RGB, 8);
    // The encoded size must fit the int that Append takes; LodePNG's buffer is freed in every
    // case.
    const bool ok = !error && png && size > 0 && size <= size_t(INT32_MAX) && out.Append(png, int(size));
    std::free(png);
    if (!ok)
        out.Free();
    return ok;
}

void BgraToRgb(const uint32_t* bgra, int width, int height, int rowStep, unsigned char* rgb)
{
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = bgra + size_t(y) * size_t(rowStep);
        for (int x = 0; x < width; ++x) {
            // In a BGRA pixel read as a 32-bit value red sits in bits 16-23; the alpha byte is
            // dropped, so rgb needs width * height * 3 bytes.
            const uint32_t p = row[x];
            *rgb++ = static_cast<unsigned char>((p >> 16) & 0xFF);
            *rgb++ = static_cast<unsigned char>((p >> 8) & 0xFF);
            *rgb++ = static_cast<unsigned char>(p & 0xFF);
        }
    }
}

void ScaleBgraHalftone(const uint32_t* src, int width, int height, uint32_t* dest, int newWidth, int newHeight)
{
    if (!src || !dest || width <= 0 || height <= 0 || newWidth <= 0 || newHeight <= 0)
        return;
    // Each target pixel covers [x * width / newWidth, (x + 1) * width / newWidth) of the source,
    // in units of 1 / newWidth source pixels, so every weight stays an integer.
    std::vector<double> sums(size_t(newWidth) * 4);
    for (int ty = 0; ty < newHeight; ++ty) {
        // Example: height 3 into newHeight 2: target row 0 spans 0..3 in half-pixel units, taking
        // source row 0 with weight 2 and row 1 with weight 1.
        const int64_t y0 = int64_t(ty) * height;  // in 1 / newHeight units
        const int64_t y1 = int64_t(ty + 1) * height;
        std::fill(sums.begin(), sums.end(), 0.0);
        for (int64_t sy = y0 / newHeight; sy < height && sy * newHeight < y1; ++sy) {
            const int64_t wy = std::min(y1, (sy + 1) * newHeight) - std::max(y0, sy * newHeight);
            if (wy <= 0)
                continue;
            const uint32_t* row = src + size_t(sy) * size_t(width);
            for (int tx = 0; tx < newWidth; ++tx) {
                const int64_t x0 = int64_t(tx) * width;
                const int64_t x1 = int64_t(tx + 1) * width;
                double* sum = &sums[size_t(tx) * 4];
                for (int64_t sx = x0 / newWidth; sx < width && sx * newWidth < x1; ++sx) {
                    const int64_t wx = std::min(x1, (sx + 1) * newWidth) - std::max(x0, sx * newWidth);
                    if (wx <= 0)
                        continue;
                    const double weight = double(wx) * double(wy);
                    const uint32_t p = row[sx];
                    // All four channels, alpha included, are averaged with the same weights.
                    for (int k = 0; k < 4; ++k)
                        sum[k] += weight * double((p >> (8 * k)) & 0xFF);
                }
            }
        }
        // The weights of one target pixel sum to width * height, so dividing by it gives the
        // weighted mean.
        const double area = double(width) * double(height);
        uint32_t* out = dest + size_t(ty) * size_t(newWidth);
        for (int tx = 0; tx < newWidth; ++tx) {
            uint32_t p = 0;
            for (int k = 0; k < 4; ++k) {
                // Adding 0.5 before truncation rounds to the nearest value.
                const double v = sums[size_t(tx) * 4 + size_t(k)] / area + 0.5;
                p |= uint32_t(std::clamp(int(v), 0, 255)) << (8 * k);
            }
            out[tx] = p;
        }
    }
}
