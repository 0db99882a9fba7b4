// Report images: a capture scaled and written as PNG, on worker threads. The codec is LodePNG
// with zlib doing the compression, which is many times faster than LodePNG's own deflate.
#include "evaluation/reportimage.h"

#include <lodepng.h>
#include <zlib.h>

#include <cstdlib>
#include <deque>
#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/bitmap.h"
#include "foundation/files.h"

namespace {

// Level handed to compress2 in EncodeRgb; zlib levels run from 0 (store only) to 9 (smallest
// output), so 4 gives up some size for speed.
constexpr int kDeflateLevel = 4;

// LodePNG's custom inflate hook: returns 0 with a malloc'ed buffer of the inflated bytes, or 1 on
// any failure after freeing what it allocated. The buffer starts at the expected size plus one, or
// at four times the input plus 1024 when the size is unknown, and doubles while zlib still has
// output.
unsigned ZlibDecompress(unsigned char** out, size_t* outSize, const unsigned char* in, size_t inSize,
                        const LodePNGDecompressSettings* settings)
{
    // The expected size, when the caller knows it, is kept in the context.
    const size_t expected = settings->custom_context ? *static_cast<const size_t*>(settings->custom_context) : 0;
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return 1;
    // The extra byte makes an overlong stream detectable: filling expected + 1 bytes reaches the
    // growth check below, which then gives up. For example, expected 40050 gives capacity 40051.
    size_t capacity = expected > 0 ? expected + 1 : inSize * 4 + 1024;
    auto* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    if (!buffer) {
        inflateEnd(&stream);
        return 1;
    }
    stream.next_in = const_cast<unsigned char*>(in);
    stream.avail_in = uInt(inSize);
    size_t written = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (written == capacity) {
            // Here written equals capacity, which with a known size is expected + 1, so the stream
            // is larger than any picture of these dimensions; the loop ends with status Z_OK,
            // which counts as failure below.
            if (expected > 0 && written > expected)
                break;  // more than the picture can hold
            const size_t grown = capacity * 2;
            auto* bigger = static_cast<unsigned char*>(std::realloc(buffer, grown));
            // On a failed realloc the old buffer is still owned and is freed after the loop.
            if (!bigger)
                break;
            buffer = bigger;
            capacity = grown;
        }
        // avail_out is a uInt, so one call gets at most 1 GiB of room; a larger buffer is filled
        // over several calls.
        const size_t room = std::min<size_t>(capacity - written, 1u << 30);
        stream.next_out = buffer + written;
        stream.avail_out = uInt(room);
        status = inflate(&stream, Z_NO_FLUSH);
        written += room - stream.avail_out;
        // Z_BUF_ERROR with room left means zlib could make no progress because the input ran out
        // before the stream ended, so the data is truncated.
        if (status == Z_BUF_ERROR && stream.avail_out != 0)
            break;
        // Z_BUF_ERROR with the buffer full only means more room is needed, so the loop goes on and
        // grows the buffer.
        if (status == Z_BUF_ERROR)
            status = Z_OK;
    }
    inflateEnd(&stream);
    // Anything short of a complete stream, including a size overrun or failed growth, discards the
    // partial output.
    if (status != Z_STREAM_END) {
        std::free(buffer);
        return 1;
    }
    *out = buffer;
    *outSize = written;
    return 0;
}

// Area-weighted mean of the source pixels each target pixel covers (a halftone stretch), on
// packed 3-byte pixels. Separable: a row pass with integer weights, then a column pass; the
// result equals the exact mean rounded half up.
void ScaleRgb(const unsigned char* src, int width, int height, unsigned char* dest, int newWidth, int newHeight)
{
    // Target column tx covers [tx * width, (tx + 1) * width) in units of 1 / newWidth pixels.
    struct Tap {
        // Source column and its overlap with the target column, counted in units of 1 / newWidth
        // pixel.
        int sx;
        uint32_t w;
    };
    std::vector<Tap> taps;
    // firstTap[tx] to firstTap[tx + 1] indexes the taps of column tx; the extra last entry closes
    // the final range.
    std::vector<size_t> firstTap(size_t(newWidth) + 1);
    // Every source column overlapping [x0, x1) gets a tap weighted by the overlap length. For
    // width 5 and newWidth 2, column 0 takes sources 0, 1, 2 with weights 2, 2, 1 and column 1
    // takes 2, 3, 4 with 1, 2, 2; each column's weights add up to width.
    for (int tx = 0; tx < newWidth; ++tx) {
        firstTap[size_t(tx)] = taps.size();
        const int64_t x0 = int64_t(tx) * width;
        const int64_t x1 = int64_t(tx + 1) * width;
        // The first overlapping source column is x0 / newWidth; the sx < width bound keeps the
        // scan inside the row.
        for (int64_t sx = x0 / newWidth; sx < width && sx * newWidth < x1; ++sx) {
            const int64_t wx = std::min(x1, (sx + 1) * newWidth) - std::max(x0, sx * newWidth);
            if (wx > 0)
                taps.push_back({int(sx), uint32_t(wx)});
        }
    }
    firstTap[size_t(newWidth)] = taps.size();
    const size_t lanes = size_t(newWidth) * 3;
    std::vector<uint32_t> rowSums(lanes);
    std::vector<uint64_t> sums(lanes);
    // Column weights add up to width and row weights to height, so each target value is a sum
    // weighted by width × height; adding half of that before dividing rounds half up.
    const uint64_t area = uint64_t(width) * uint64_t(height);
    for (int ty = 0; ty < newHeight; ++ty) {
        const int64_t y0 = int64_t(ty) * height;
        const int64_t y1 = int64_t(ty + 1) * height;
        std::fill(sums.begin(), sums.end(), 0);
        // The same overlap rule vertically, in units of 1 / newHeight: source row sy contributes
        // with weight wy.
        for (int64_t sy = y0 / newHeight; sy < height && sy * newHeight < y1; ++sy) {
            const int64_t wy = std::min(y1, (sy + 1) * newHeight) - std::max(y0, sy * newHeight);
            if (wy <= 0)
                continue;
            const unsigned char* row = src + size_t(sy) * size_t(width) * 3;
            for (int tx = 0; tx < newWidth; ++tx) {
                // A row sum is at most 255 × width, because the weights of one target column add
                // up to width.
                uint32_t r = 0, g = 0, b = 0;
                for (size_t t = firstTap[size_t(tx)]; t < firstTap[size_t(tx) + 1]; ++t) {
                    const unsigned char* p = row + size_t(taps[t].sx) * 3;
                    r += taps[t].w * p[0];
                    g += taps[t].w * p[1];
                    b += taps[t].w * p[2];
                }
                rowSums[size_t(tx) * 3] = r;
                rowSums[size_t(tx) * 3 + 1] = g;
                rowSums[size_t(tx) * 3 + 2] = b;
            }
            // Widened to 64 bits, because the two weight sums multiplied together and by 255 can
            // pass 32 bits.
            for (size_t i = 0; i < lanes; ++i)
                sums[i] += uint64_t(wy) * rowSums[i];
        }
        unsigned char* out = dest + size_t(ty) * lanes;
        // Dividing by area gives the weighted mean, and the clamp keeps it within a byte.
        for (size_t i = 0; i < lanes; ++i)
            out[i] = static_cast<unsigned char>(std::min<uint64_t>(255, (sums[i] + area / 2) / area));
    }
}

// The taps of a target column range: which source pixels, with which integer weight.
struct CTaps {
    // Source column and its overlap weight, in the same units as in ScaleRgb.
    struct Tap {
        int sx;
        uint32_t w;
    };
    std::vector<Tap> taps;
    std::vector<size_t> first;
    // Builds the same taps as ScaleRgb's row pass; for width 5 and newWidth 2, first is {0, 3, 6}
    // and the weights are 2, 2, 1, 1, 2, 2.
    CTaps(int width, int newWidth) : first(size_t(newWidth) + 1)
    {
        for (int tx = 0; tx < newWidth; ++tx) {
            first[size_t(tx)] = taps.size();
            const int64_t x0 = int64_t(tx) * width;
            const int64_t x1 = int64_t(tx + 1) * width;
            for (int64_t sx = x0 / newWidth; sx < width && sx * newWidth < x1; ++sx) {
                const int64_t wx = std::min(x1, (sx + 1) * newWidth) - std::max(x0, sx * newWidth);
                if (wx > 0)
                    taps.push_back({int(sx), uint32_t(wx)});
            }
        }
        first[size_t(newWidth)] = taps.size();
    }
};

// Reads a 32-bit big-endian value, the byte order of PNG chunk lengths and IHDR fields.
uint32_t ReadBe32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Reverses a row's PNG filter in place (bpp bytes a pixel); false for an unknown filter.
bool Unfilter(int filter, unsigned char* row, const unsigned char* prev, size_t length, size_t bpp)
{
    // Filter types 0 to 4 are None, Sub, Up, Average and Paeth; prev is the previous row already
    // unfiltered, all zeros for the first row.
    switch (filter) {
    case 0:
        return true;
    case 1:
        // Sub adds the byte bpp earlier, which is already unfiltered, so the loop must run left to
        // right; the first pixel has no left neighbour and stays as it is.
        for (size_t i = bpp; i < length; ++i)
            row[i] = static_cast<unsigned char>(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (size_t i = 0; i < length; ++i)
            row[i] = static_cast<unsigned char>(row[i] + prev[i]);
        return true;
    case 3:
        // Average adds left and above as unsigned before the shift, so 200 and 100 give 150
        // instead of wrapping.
        for (size_t i = 0; i < length; ++i) {
            const unsigned left = i >= bpp ? row[i - bpp] : 0;
            row[i] = static_cast<unsigned char>(row[i] + ((left + prev[i]) >> 1));
        }
        return true;
    case 4:
        for (size_t i = 0; i < length; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = prev[i];
            const int c = i >= bpp ? prev[i - bpp] : 0;
            const int p = a + b - c;
            const int pa = std::abs(p - a);
            const int pb = std::abs(p - b);
            const int pc = std::abs(p - c);
            // Paeth picks whichever of left, above and upper-left lies nearest to left + above -
            // upper-left, ties going to left, then to above. For a 10, b 20, c 15: p is 15, the
            // distances are 5, 5, 0, so c is chosen.
            const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            row[i] = static_cast<unsigned char>(row[i] + pred);
        }
        return true;
    default:
        return false;
    }
}

// The common capture PNG (8-bit RGB or RGBA, not interlaced) decoded row by row and scaled down
// on the way, without the whole picture in memory. False when the PNG is of another kind or
// damaged; the caller then takes the general path.
bool DecodeAndShrink(const uint8_t* bytes, size_t count, int newWidth, int newHeight, std::vector<unsigned char>& rgb)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 33 bytes hold the signature plus the IHDR chunk's length, type, 13 data bytes and CRC; IHDR
    // must be the first chunk.
    if (count < 33 || std::memcmp(bytes, kSignature, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return false;
    // Width sits at offset 16 and height at 20, followed by bit depth, colour type, compression,
    // filter and interlace method at 24 to 28.
    const uint32_t width = ReadBe32(bytes + 16);
    const uint32_t height = ReadBe32(bytes + 20);
    const int depth = bytes[24];
    const int colour = bytes[25];
    // Only 8-bit RGB (2) or RGBA (6) with the standard compression and filter methods and no
    // interlacing take this path.
    if (depth != 8 || (colour != 2 && colour != 6) || bytes[26] != 0 || bytes[27] != 0 || bytes[28] != 0)
        return false;
    // Only shrinking or keeping a side is handled here; a larger target or a side beyond the cap
    // goes to the general path.
    if (width == 0 || height == 0 || width > kMaxCapturePngSide || height > kMaxCapturePngSide ||
        uint32_t(newWidth) > width || uint32_t(newHeight) > height)
        return false;
    // For RGBA the alpha byte is stepped over: the taps below read only the first three bytes of
    // each pixel.
    const size_t bpp = colour == 2 ? 3 : 4;
    const size_t stride = size_t(width) * bpp;
    // Each buffer holds a filter byte and one row; prev starts zeroed, which is what Up, Average
    // and Paeth assume above the first row.
    std::vector<unsigned char> row(stride + 1), prev(stride + 1, 0);
    const CTaps taps(int(width), newWidth);
    const size_t lanes = size_t(newWidth) * 3;
    std::vector<uint32_t> rowSums(lanes);
    // Open target rows: from openFirst on, each with its sums.
    std::deque<std::vector<uint64_t>> open;
    // Target row index of open.front(); open holds only target rows that can still receive source
    // rows.
    int openFirst = 0;
    rgb.assign(lanes * size_t(newHeight), 0);
    const uint64_t area = uint64_t(width) * uint64_t(height);
    // Turns a target row's weighted sums into bytes, rounding half up as ScaleRgb does.
    auto finish = [&](int ty, const std::vector<uint64_t>& sums) {
        unsigned char* out = rgb.data() + size_t(ty) * lanes;
        for (size_t i = 0; i < lanes; ++i)
            out[i] = static_cast<unsigned char>(std::min<uint64_t>(255, (sums[i] + area / 2) / area));
    };

    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return false;
    // Chunk scanning starts right after the 8-byte signature, so IHDR is passed over as a chunk
    // that is not IDAT.
    size_t pos = 8;
    bool ok = true;
    bool streamEnd = false;
    // One source row a pass: inflate exactly stride + 1 bytes, unfilter them, then spread the row
    // over its target rows. IDAT chunks are fed to zlib one at a time as its input runs out.
    for (uint32_t sy = 0; sy < height && ok; ++sy) {
        stream.next_out = row.data();
        stream.avail_out = uInt(stride + 1);
        while (stream.avail_out > 0 && ok) {
            if (stream.avail_in == 0) {
                // The next IDAT chunk.
                bool found = false;
                // A chunk takes its length plus 12 bytes for length, type and CRC. A length
                // reaching past the buffer, or reaching IEND, ends the search without data, which
                // fails the decode.
                while (pos + 12 <= count) {
                    const uint32_t length = ReadBe32(bytes + pos);
                    // pos + 12 <= count holds here, so count - pos - 12 cannot wrap.
                    if (length > count - pos - 12)
                        break;
                    const uint8_t* type = bytes + pos + 4;
                    const size_t data = pos + 8;
                    pos = data + length + 4;
                    // Zero-length IDAT chunks are skipped, since they would leave zlib without
                    // input.
                    if (std::memcmp(type, "IDAT", 4) == 0 && length > 0) {
                        stream.next_in = const_cast<uint8_t*>(bytes + data);
                        stream.avail_in = length;
                        found = true;
                        break;
                    }
                    if (std::memcmp(type, "IEND", 4) == 0)
                        break;
                }
                if (!found) {
                    ok = false;
                    break;
                }
            }
            const int status = inflate(&stream, Z_NO_FLUSH);
            // The stream ending before the row is full means the picture is shorter than its
            // header says.
            if (status == Z_STREAM_END) {
                streamEnd = true;
                if (stream.avail_out > 0)
                    ok = false;
                break;
            }
            // Z_BUF_ERROR only means no progress with the current input; the loop then fetches the
            // next IDAT chunk.
            if (status != Z_OK && status != Z_BUF_ERROR)
                ok = false;
        }
        // row[0] is the filter byte; an unknown filter type fails this path.
        if (!ok || !Unfilter(row[0], row.data() + 1, prev.data() + 1, stride, bpp)) {
            ok = false;
            break;
        }
        // The row's horizontal sums, then its share of every target row it overlaps.
        const unsigned char* src = row.data() + 1;
        // Horizontal pass as in ScaleRgb, stepping bpp bytes a pixel.
        for (int tx = 0; tx < newWidth; ++tx) {
            uint32_t r = 0, g = 0, b = 0;
            for (size_t t = taps.first[size_t(tx)]; t < taps.first[size_t(tx) + 1]; ++t) {
                const unsigned char* p = src + size_t(taps.taps[t].sx) * bpp;
                r += taps.taps[t].w * p[0];
                g += taps.taps[t].w * p[1];
                b += taps.taps[t].w * p[2];
            }
            rowSums[size_t(tx) * 3] = r;
            rowSums[size_t(tx) * 3 + 1] = g;
            rowSums[size_t(tx) * 3 + 2] = b;
        }
        // Source row sy spans [s0, s1) in units of 1 / height, and tyFirst is the first target row
        // it overlaps. For height 5, newHeight 2 and sy 2: s0 is 4, s1 is 6, tyFirst is 0, and
        // weight 1 goes to target row 0 and 1 to target row 1.
        const int64_t s0 = int64_t(sy) * newHeight;
        const int64_t s1 = int64_t(sy + 1) * newHeight;
        const int tyFirst = int(s0 / int64_t(height));
        // Target rows before tyFirst get no more source rows, so they are written out and freed.
        // As newHeight <= height, a source row overlaps at most two target rows, so open never
        // holds more than two.
        while (!open.empty() && openFirst < tyFirst) {
            finish(openFirst, open.front());
            open.pop_front();
            ++openFirst;
        }
        // With nothing open, the base index moves to tyFirst so that open[ty - openFirst] lines
        // up.
        if (open.empty())
            openFirst = tyFirst;
        for (int ty = tyFirst; ty < newHeight && int64_t(ty) * height < s1; ++ty) {
            const int64_t wy = std::min(s1, int64_t(ty + 1) * height) - std::max(s0, int64_t(ty) * height);
            if (wy <= 0)
                continue;
            // Adds zeroed sums for target rows not yet open.
            while (int(open.size()) <= ty - openFirst)
                open.emplace_back(lanes, 0);
            std::vector<uint64_t>& sums = open[size_t(ty - openFirst)];
            for (size_t i = 0; i < lanes; ++i)
                sums[i] += uint64_t(wy) * rowSums[i];
        }
        // The unfiltered row becomes prev for the next row's filter.
        row.swap(prev);
    }
    inflateEnd(&stream);
    (void)streamEnd;
    // Any failure drops the partial result; the caller then decodes again by the general path.
    if (!ok)
        return false;
    // The last target rows are finished only here, after every source row has been added.
    while (!open.empty()) {
        finish(openFirst, open.front());
        open.pop_front();
        ++openFirst;
    }
    return true;
}

// Decodes to R, G, B bytes (malloc'ed); false when the bytes are no PNG within the side cap.
bool DecodeRgb(const uint8_t* bytes, size_t count, unsigned char** pixels, unsigned* width, unsigned* height)
{
    unsigned w = 0;
    unsigned h = 0;
    // The size is checked from the header before LodePNG decodes, so pictures over the side or
    // pixel caps are refused without decoding.
    if (!ReadPngSize(bytes, count, &w, &h) || w == 0 || h == 0 || w > kMaxCapturePngSide || h > kMaxCapturePngSide ||
        uint64_t(w) * h > kMaxPngPixels)
        return false;
    LodePNGState state;
    lodepng_state_init(&state);
    // The filtered data of the largest colour type: height rows of a filter byte and 8 bytes a pixel.
    const size_t expected = size_t(h) * (size_t(w) * 8 + 1);
    state.decoder.zlibsettings.custom_zlib = ZlibDecompress;
    // The context points at a local that stays valid through the lodepng_decode call below.
    state.decoder.zlibsettings.custom_context = &expected;
    // LodePNG converts the output to 8-bit RGB whatever the source colour type, so any alpha
    // channel is dropped.
    state.info_raw.colortype = LCT_RGB;
    state.info_raw.bitdepth = 8;
    const unsigned error = lodepng_decode(pixels, width, height, &state, bytes, count);
    lodepng_state_cleanup(&state);
    // On error the output is freed and nulled so the caller never holds a partial buffer.
    if (error) {
        std::free(*pixels);
        *pixels = nullptr;
        return false;
    }
    return true;
}

void AppendBe32(std::vector<unsigned char>& out, uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v >> 24));
    out.push_back(static_cast<unsigned char>(v >> 16));
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

// Writes one PNG chunk: a big-endian length, the type, the data and a CRC-32 over type and data
// only, since start is taken after the length.
void AppendChunk(std::vector<unsigned char>& out, const char* type, const unsigned char* data, size_t length)
{
    AppendBe32(out, uint32_t(length));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (length)
        out.insert(out.end(), data, data + length);
    AppendBe32(out, uint32_t(crc32(0, out.data() + start, uInt(length + 4))));
}

// A 24-bit RGB PNG: every row with the "Sub" filter, which suits pictures of pages, deflated by
// zlib in one IDAT chunk.
bool EncodeRgb(const unsigned char* rgb, unsigned width, unsigned height, std::vector<unsigned char>& out)
{
    const size_t stride = size_t(width) * 3;
    std::vector<unsigned char> filtered((stride + 1) * height);
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* src = rgb + size_t(y) * stride;
        unsigned char* dst = filtered.data() + size_t(y) * (stride + 1);
        dst[0] = 1;
        // Sub filter: each byte minus the same channel of the pixel to its left, modulo 256, with
        // the first pixel stored as is. For example, 10 20 30 12 25 31 becomes 10 20 30 2 5 1.
        for (size_t i = 0; i < stride; ++i)
            dst[1 + i] = static_cast<unsigned char>(src[i] - (i >= 3 ? src[i - 3] : 0));
    }
    // compressBound gives the worst-case deflated size so compress2 has room; afterwards size
    // holds the actual length.
    uLongf size = compressBound(uLong(filtered.size()));
    std::vector<unsigned char> deflated(size);
    if (compress2(deflated.data(), &size, filtered.data(), uLong(filtered.size()), kDeflateLevel) != Z_OK)
        return false;
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.assign(kSignature, kSignature + 8);
    unsigned char header[13];
    const uint32_t dims[2] = {width, height};
    // Width and height go big-endian into the first 8 bytes of IHDR.
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 4; ++j)
            header[k * 4 + j] = static_cast<unsigned char>(dims[k] >> (24 - 8 * j));
    header[8] = 8;   // bit depth
    header[9] = 2;   // RGB
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // not interlaced
    AppendChunk(out, "IHDR", header, sizeof header);
    // All the data goes in one IDAT chunk, whose length is stored as 32 bits.
    AppendChunk(out, "IDAT", deflated.data(), size);
    AppendChunk(out, "IEND", nullptr, 0);
    return true;
}

}  // namespace

bool ScalePngBytes(const uint8_t* bytes, size_t count, int width, int height, int percent,
                   std::vector<unsigned char>& png)
{
    png.clear();
    if (!bytes || count == 0 || percent < 0)
        return false;
    // Rounds percent of each side to the nearest pixel: 33% of 1001 is (33033 + 50) / 100 = 330.
    // The 64-bit arithmetic keeps a large percent from overflowing.
    const int64_t newWidth = (int64_t(percent) * width + 50) / 100;
    const int64_t newHeight = (int64_t(percent) * height + 50) / 100;
    // Returning false here tells WriteScaledPng to keep the original bytes: the size is unchanged,
    // below 1, or past the caps.
    if (newWidth < 1 || newHeight < 1 || (newWidth == width && newHeight == height) ||
        newWidth > kMaxCapturePngSide || newHeight > kMaxCapturePngSide ||
        uint64_t(newWidth) * uint64_t(newHeight) > kMaxPngPixels)
        return false;
    std::vector<unsigned char> rgb;
    try {
        // The stored size is the capture's; a PNG of another size is scaled from its own.
        unsigned w = 0;
        unsigned h = 0;
        // The row-by-row path runs only when the PNG's own size matches the stored capture size.
        // Otherwise, or when that path declines, the whole picture is decoded and scaled from its
        // real size.
        if (ReadPngSize(bytes, count, &w, &h) && int64_t(w) == width && int64_t(h) == height &&
            DecodeAndShrink(bytes, count, int(newWidth), int(newHeight), rgb))
            return EncodeRgb(rgb.data(), unsigned(newWidth), unsigned(newHeight), png);
        // Allocated before decoding, so a failed allocation throws before the decoded buffer
        // exists.
        rgb.resize(size_t(newWidth) * size_t(newHeight) * 3);
        unsigned char* decoded = nullptr;
        if (!DecodeRgb(bytes, count, &decoded, &w, &h))
            return false;
        ScaleRgb(decoded, int(w), int(h), rgb.data(), int(newWidth), int(newHeight));
        std::free(decoded);
        return EncodeRgb(rgb.data(), unsigned(newWidth), unsigned(newHeight), png);
    } catch (const std::bad_alloc&) {
        // Any allocation failure in the vectors above ends here, leaving png empty.
        png.clear();
        return false;
    }
}

bool WriteScaledPng(const uint8_t* bytes, size_t count, int width, int height, int percent, const char16_t* path)
{
    if (!path || !path[0] || percent < 0 || !bytes || count == 0)
        return false;
    std::vector<unsigned char> png;
    // The scaled PNG is written when scaling succeeds; otherwise, or when that write fails, the
    // original bytes are written to the same path.
    if (ScalePngBytes(bytes, count, width, height, percent, png) && WriteWholeFile(path, png.data(), png.size()))
        return true;
    return WriteWholeFile(path, bytes, count);
}

// ---- The workers ---------------------------------------------------------------------------------

CImageWriterPool::CImageWriterPool()
{
    // hardware_concurrency returns 0 when the count is unknown, which gives two threads; otherwise
    // one thread a core, up to eight.
    const unsigned cores = std::thread::hardware_concurrency();
    m_threadCount = int(cores == 0 ? 2 : std::min(cores, 8u));
}

CImageWriterPool::~CImageWriterPool()
{
    // Waiting here ensures no worker still runs when the members are destroyed.
    WaitAll();
}

void CImageWriterPool::Submit(uint32_t number, std::vector<uint8_t> bytes, int width, int height, int percent,
                              CWideText path)
{
    {
        // A bounded queue: each job holds a copy of its picture, so a large project does not
        // hold them all at once.
        std::unique_lock<std::mutex> lock(m_mutex);
        // Blocks while four jobs a thread are queued; m_done is signalled after each finished job.
        // With no threads it never blocks, because nothing could drain the queue.
        m_done.wait(lock, [this] { return m_jobs.size() < size_t(4 * m_threadCount) || m_threads.empty(); });
        // Results are indexed by job number and grown with kResultNone, so numbers may arrive out
        // of order or with gaps.
        if (m_results.size() <= number)
            m_results.resize(size_t(number) + 1, kResultNone);
        m_results[number] = kResultPending;
        m_jobs.push_back({number, std::move(bytes), width, height, percent, std::move(path)});
        // Threads start lazily, one more while below m_threadCount and while there are fewer
        // threads than queued plus running jobs. With one thread busy and one job queued, 1 < 2,
        // so a second thread starts.
        if (int(m_threads.size()) < m_threadCount && m_threads.size() < m_jobs.size() + m_busy)
            m_threads.emplace_back([this] { Work(); });
    }
    // Notified after the lock is released, so the woken worker does not block on it at once.
    m_wake.notify_one();
}

void CImageWriterPool::Work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        // Woken by Submit for a new job or by WaitAll's stop.
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        // Returns only once the queue is empty, so a stop still lets queued jobs drain first.
        if (m_jobs.empty())
            return;
        CJob job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_busy;
        // The write runs unlocked so that other workers and Submit carry on in parallel; the job
        // was moved out, so its bytes live until the write ends.
        lock.unlock();
        const bool ok = WriteScaledPng(job.bytes.data(), job.bytes.size(), job.width, job.height, job.percent,
                                       job.path);
        lock.lock();
        --m_busy;
        m_results[job.number] = ok ? kResultWritten : kResultFailed;
        // notify_all wakes both Submit calls waiting for queue room and WaitAll.
        m_done.notify_all();
    }
}

void CImageWriterPool::WaitAll()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waits for every queued and running job before telling the threads to stop.
        m_done.wait(lock, [this] { return m_jobs.empty() && m_busy == 0; });
        m_stop = true;
    }
    m_wake.notify_all();
    // Joined outside the lock, which the workers need in order to see m_stop and exit.
    for (std::thread& t : m_threads)
        t.join();
    m_threads.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared so the pool takes new jobs; the next Submit starts threads again because m_threads
    // is empty.
    m_stop = false;
}

bool CImageWriterPool::Written(uint32_t number) const
{
    // Locked because Submit may resize m_results from another thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    return number < m_results.size() && m_results[number] == kResultWritten;
}
