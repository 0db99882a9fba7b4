// A capture's PNG bytes decoded straight to a smaller picture: chunks read in turn, the image data
// inflated piece by piece, each row unfiltered against the one before and its pixels added to the
// target pixel they fall in. Only two rows of the picture are held at any time.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/bitmap.h"

namespace {

// Results of the reader: 0 means success, and each failure returns one of these.
enum : int {
    kBadSignature = 1,
    kBadChunk = 2,
    kBadChecksum = 3,
    kBadHeader = 4,
    kBadPalette = 5,
    kBadImageData = 6,
    kBadFilter = 7,
    kTooLittleData = 8,
    kNoMemory = 9,
    kBadTarget = 10,
};

// Reads a 32-bit big-endian value, the byte order of every PNG integer.
uint32_t Be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Adam7: where each pass starts and how far apart its pixels lie.
constexpr unsigned kPassX[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr unsigned kPassY[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr unsigned kStepX[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr unsigned kStepY[7] = {8, 8, 8, 4, 4, 2, 2};

// Reads one PNG in a single Read call. Header, palette, zlib stream, current pass and row all
// persist across chunks, so one reader serves one image.
class CScaledPngReader {
public:
    CScaledPngReader(unsigned targetWidth, unsigned targetHeight) : m_tw(targetWidth), m_th(targetHeight) {}
    // inflateEnd runs only after inflateInit succeeded in Header.
    ~CScaledPngReader()
    {
        if (m_inflating)
            inflateEnd(&m_zs);
    }
    CScaledPngReader(const CScaledPngReader&) = delete;
    CScaledPngReader& operator=(const CScaledPngReader&) = delete;

    int Read(const unsigned char* bytes, size_t count, std::vector<uint32_t>& out);

private:
    int Header(const unsigned char* data, uint32_t length);
    int Palette(const unsigned char* data, uint32_t length);
    int ImageData(const unsigned char* data, uint32_t length);
    // Sets up the pass from m_pass on that has pixels; false when every pass is done.
    bool StartPass();
    int TakeRow();
    void AddPixel(unsigned x, unsigned y, unsigned r, unsigned g, unsigned b);

    unsigned m_tw;
    unsigned m_th;
    unsigned m_width = 0;
    unsigned m_height = 0;
    unsigned m_depth = 0;
    unsigned m_colourType = 0;
    bool m_interlaced = false;
    unsigned m_channels = 0;
    size_t m_filterStep = 1;  // bytes of a whole pixel, at least 1
    uint32_t m_palette[256] = {};
    unsigned m_paletteSize = 0;

    // One zlib stream runs through all IDAT chunks, so it lives here between ImageData calls.
    z_stream m_zs{};
    bool m_inflating = false;
    // The pass being read (0 without interlace), its size, the row being filled and the one before.
    int m_pass = 0;
    unsigned m_passWidth = 0;
    unsigned m_passHeight = 0;
    unsigned m_passRow = 0;
    size_t m_rowBytes = 0;  // filter byte included
    // Bytes of m_row written so far; a row is taken when this reaches m_rowBytes.
    size_t m_filled = 0;
    // Both rows are sized in Header for a full-width row; narrower interlace passes use only their
    // first m_rowBytes.
    std::vector<unsigned char> m_row;
    std::vector<unsigned char> m_previous;
    bool m_done = false;

    std::vector<unsigned> m_targetX;  // target column of each picture column
    std::vector<uint64_t> m_sums;     // r, g, b, count per target pixel
};

// Walks the chunks from byte 8. Each chunk is a 4-byte length, a 4-byte type, the data and a
// 4-byte CRC over type and data, so 12 bytes besides the data. Reading stops as soon as the last
// row is taken, and later chunks, IEND included, are not examined.
int CScaledPngReader::Read(const unsigned char* bytes, size_t count, std::vector<uint32_t>& out)
{
    static const unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    out.clear();
    if (bytes == nullptr || count < 8 || std::memcmp(bytes, kSignature, 8) != 0)
        return kBadSignature;
    size_t at = 8;
    bool first = true;
    bool seenData = false;
    while (!m_done) {
        // Fewer than 12 bytes remain; once image data has begun, this is reported as missing data.
        if (count - at < 12)
            return seenData ? kTooLittleData : kBadChunk;
        const uint32_t length = Be32(bytes + at);
        // PNG caps a chunk length at 2^31 - 1. The length must also fit in what remains after the
        // 12 bytes of framing.
        if (length > 0x7FFFFFFFu || count - at - 12 < length)
            return kBadChunk;
        const unsigned char* type = bytes + at + 4;
        const unsigned char* data = type + 4;
        if (crc32(crc32(0L, Z_NULL, 0), type, length + 4) != Be32(data + length))
            return kBadChecksum;
        // Bit 5 of the first type letter (lower case) marks an ancillary chunk. Unknown ancillary
        // chunks are stepped over, while unknown critical ones fail.
        const bool critical = (type[0] & 0x20) == 0;
        int result = 0;
        if (first) {
            if (std::memcmp(type, "IHDR", 4) != 0)
                return kBadHeader;
            result = Header(data, length);
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            result = seenData ? kBadPalette : Palette(data, length);
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // A palette image needs its PLTE before the first IDAT.
            if (m_colourType == 3 && m_paletteSize == 0)
                return kBadPalette;
            seenData = true;
            result = ImageData(data, length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            // IEND reached while m_done is still false means rows are missing.
            return kTooLittleData;
        } else if (critical) {
            return kBadChunk;  // a critical chunk this reader does not know
        }
        if (result != 0)
            return result;
        first = false;
        at += 12 + size_t(length);
    }
    try {
        out.resize(size_t(m_tw) * m_th);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    // Each target pixel is the rounded mean of its sums: red totalling 510 over 4 pixels gives
    // (510 + 2) / 4 = 128. Alpha is always 0xFF in the 0xAARRGGBB result.
    for (size_t i = 0; i < out.size(); ++i) {
        const uint64_t* s = &m_sums[4 * i];
        const uint64_t n = s[3] ? s[3] : 1;
        out[i] = 0xFF000000u | uint32_t((s[0] + n / 2) / n) << 16 | uint32_t((s[1] + n / 2) / n) << 8 |
                 uint32_t((s[2] + n / 2) / n);
    }
    return 0;
}

// IHDR holds width, height, bit depth and colour type, then the compression, filter and interlace
// methods. The first two methods must be 0, and interlace must be 0 or 1.
int CScaledPngReader::Header(const unsigned char* data, uint32_t length)
{
    if (length != 13)
        return kBadHeader;
    m_width = Be32(data);
    m_height = Be32(data + 4);
    m_depth = data[8];
    m_colourType = data[9];
    if (data[10] != 0 || data[11] != 0 || data[12] > 1)
        return kBadHeader;
    m_interlaced = data[12] == 1;
    if (m_width == 0 || m_height == 0)
        return kBadHeader;
    if (m_width > kMaxCapturePngSide || m_height > kMaxCapturePngSide ||
        uint64_t(m_width) * uint64_t(m_height) > kMaxPngPixels)
        return kPngTooLarge;
    const unsigned d = m_depth;
    bool valid = false;
    // Only the bit depths PNG allows for each colour type pass. m_channels counts samples per
    // pixel, with a palette index and a grey value counting as one.
    switch (m_colourType) {
    case 0: valid = d == 1 || d == 2 || d == 4 || d == 8 || d == 16; m_channels = 1; break;
    case 2: valid = d == 8 || d == 16; m_channels = 3; break;
    case 3: valid = d == 1 || d == 2 || d == 4 || d == 8; m_channels = 1; break;
    case 4: valid = d == 8 || d == 16; m_channels = 2; break;
    case 6: valid = d == 8 || d == 16; m_channels = 4; break;
    default: break;
    }
    if (!valid)
        return kBadHeader;
    // The target may not exceed the image in either direction, so the reader only shrinks.
    if (m_tw == 0 || m_th == 0 || m_tw > m_width || m_th > m_height)
        return kBadTarget;
    // The distance from a byte to the matching byte of the pixel on its left, used by the filters.
    // RGB at 8 bits gives 3 and RGBA at 16 gives 8, while sub-byte greys give 0, which is raised
    // to 1.
    m_filterStep = std::max<size_t>(1, m_channels * m_depth / 8);
    try {
        m_targetX.resize(m_width);
        m_sums.assign(size_t(m_tw) * m_th * 4, 0);
        // The filter byte plus the packed samples: 100 RGB pixels at 8 bits need 301 bytes, and 10
        // one-bit pixels need (10 + 7) / 8 + 1 = 3.
        const size_t widest = (size_t(m_width) * m_channels * m_depth + 7) / 8 + 1;
        m_row.resize(widest);
        m_previous.resize(widest);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    // Maps each image column to its target column as the floor of x * m_tw / m_width. Scaling
    // width 10 to 3 sends columns 0..3 to 0, 4..6 to 1 and 7..9 to 2.
    for (unsigned x = 0; x < m_width; ++x)
        m_targetX[x] = unsigned(uint64_t(x) * m_tw / m_width);
    if (inflateInit(&m_zs) != Z_OK)
        return kNoMemory;
    m_inflating = true;
    m_pass = 0;
    // StartPass must run before the first IDAT, because it sets m_rowBytes for the first pass.
    if (!StartPass())
        return kBadHeader;
    return 0;
}

// Needs 1 to 256 three-byte entries, stored as 0xRRGGBB; indices beyond m_paletteSize later read
// as black.
int CScaledPngReader::Palette(const unsigned char* data, uint32_t length)
{
    if (length == 0 || length % 3 != 0 || length / 3 > 256)
        return kBadPalette;
    m_paletteSize = length / 3;
    for (unsigned i = 0; i < m_paletteSize; ++i)
        m_palette[i] = uint32_t(data[3 * i]) << 16 | uint32_t(data[3 * i + 1]) << 8 | data[3 * i + 2];
    return 0;
}

// Adam7 pass sizes round up. For width 10, pass 0 (start 0, step 8) gets two columns and pass 1
// (start 4, step 8) gets (10 - 4 + 7) / 8 = 1. Passes with no pixels, such as pass 1 of a
// 4-pixel-wide image, are skipped because their rows are absent from the stream.
bool CScaledPngReader::StartPass()
{
    for (; m_pass < 7; ++m_pass) {
        if (!m_interlaced) {
            if (m_pass > 0)
                return false;
            m_passWidth = m_width;
            m_passHeight = m_height;
        } else {
            const int p = m_pass;
            m_passWidth = m_width > kPassX[p] ? (m_width - kPassX[p] + kStepX[p] - 1) / kStepX[p] : 0;
            m_passHeight = m_height > kPassY[p] ? (m_height - kPassY[p] + kStepY[p] - 1) / kStepY[p] : 0;
        }
        if (m_passWidth == 0 || m_passHeight == 0)
            continue;
        m_passRow = 0;
        m_filled = 0;
        m_rowBytes = (size_t(m_passWidth) * m_channels * m_depth + 7) / 8 + 1;
        // The row above the first row of each pass counts as all zeros for the Up, Average and
        // Paeth filters.
        std::fill(m_previous.begin(), m_previous.begin() + std::ptrdiff_t(m_rowBytes), 0);
        return true;
    }
    return false;
}

// Feeds one IDAT chunk to inflate, writing into m_row after the bytes already filled, and hands
// each completed row to TakeRow. Returns 0 when the chunk is used up and more data is needed.
int CScaledPngReader::ImageData(const unsigned char* data, uint32_t length)
{
    m_zs.next_in = const_cast<Bytef*>(data);
    m_zs.avail_in = length;
    // Rows are taken as they fill; what follows the last row is not looked at.
    while (!m_done) {
        const size_t room = m_rowBytes - m_filled;
        m_zs.next_out = m_row.data() + m_filled;
        m_zs.avail_out = uInt(room);
        const int z = inflate(&m_zs, Z_NO_FLUSH);
        // Z_BUF_ERROR only means no progress was possible with the current input or room, so it is
        // not fatal by itself.
        if (z != Z_OK && z != Z_STREAM_END && z != Z_BUF_ERROR)
            return kBadImageData;
        const size_t produced = room - m_zs.avail_out;
        m_filled += produced;
        if (m_filled == m_rowBytes) {
            const int result = TakeRow();
            if (result != 0)
                return result;
            continue;  // inflate may hold more output
        }
        if (z == Z_STREAM_END)
            return kTooLittleData;  // the image data ended before the last row
        if (m_zs.avail_in == 0)
            return 0;  // the next chunk goes on
        // Nothing came out although input remains and the row still has room, so the stream cannot
        // go on.
        if (produced == 0 && z == Z_BUF_ERROR)
            return kBadImageData;
    }
    return 0;
}

// Undoes the row's filter byte by byte (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth), taking bytes
// left of the first pixel as zero. It then adds each pixel to its target and moves on to the next
// row or pass.
int CScaledPngReader::TakeRow()
{
    unsigned char* row = m_row.data() + 1;
    const unsigned char* up = m_previous.data() + 1;
    const size_t n = m_rowBytes - 1;
    const size_t step = m_filterStep;
    switch (m_row[0]) {
    case 0:
        break;
    case 1:
        for (size_t i = step; i < n; ++i)
            row[i] = uint8_t(row[i] + row[i - step]);
        break;
    case 2:
        for (size_t i = 0; i < n; ++i)
            row[i] = uint8_t(row[i] + up[i]);
        break;
    case 3:
        for (size_t i = 0; i < n; ++i)
            row[i] = uint8_t(row[i] + ((i >= step ? row[i - step] : 0) + up[i]) / 2);
        break;
    case 4:
        for (size_t i = 0; i < n; ++i) {
            const int a = i >= step ? row[i - step] : 0;
            const int b = up[i];
            const int c = i >= step ? up[i - step] : 0;
            // Paeth picks the neighbour nearest to a + b - c, with ties going to a, then b. For a
            // 10, b 20 and c 15, p is 15 and the distances are 5, 5 and 0, so c wins.
            const int p = a + b - c;
            const int pa = p > a ? p - a : a - p;
            const int pb = p > b ? p - b : b - p;
            const int pc = p > c ? p - c : c - p;
            row[i] = uint8_t(row[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        }
        break;
    default:
        return kBadFilter;
    }

    // An interlaced row lands at the pass start plus the row number times the pass step: pass 3
    // (start 0, step 4), row 2 is image row 8.
    const unsigned y = m_interlaced ? kPassY[m_pass] + m_passRow * kStepY[m_pass] : m_passRow;
    const unsigned x0 = m_interlaced ? kPassX[m_pass] : 0;
    const unsigned dx = m_interlaced ? kStepX[m_pass] : 1;
    const unsigned d = m_depth;
    for (unsigned i = 0; i < m_passWidth; ++i) {
        const unsigned x = x0 + i * dx;
        unsigned r = 0;
        unsigned g = 0;
        unsigned b = 0;
        if (d < 8) {
            const size_t bit = size_t(i) * d;
            // Sub-byte samples are packed from the high bit. At depth 2, pixel 5 lies at bit 10,
            // so byte 1 is shifted right by 4 and masked with 3.
            const unsigned v = (row[bit / 8] >> (8 - d - bit % 8)) & ((1u << d) - 1);
            if (m_colourType == 3) {
                const uint32_t c = v < m_paletteSize ? m_palette[v] : 0;
                r = c >> 16;
                g = (c >> 8) & 0xFF;
                b = c & 0xFF;
            } else {
                // Grey values are scaled to 0..255: at depth 2, value 2 gives 2 * 255 / 3 = 170.
                r = g = b = v * 255 / ((1u << d) - 1);
            }
        } else {
            const size_t bytes = d / 8;  // 1 or 2: the high byte counts
            const unsigned char* p = row + size_t(i) * m_channels * bytes;
            switch (m_colourType) {
            case 0:
            case 4:
                r = g = b = p[0];
                break;
            case 3: {
                const uint32_t c = p[0] < m_paletteSize ? m_palette[p[0]] : 0;
                r = c >> 16;
                g = (c >> 8) & 0xFF;
                b = c & 0xFF;
                break;
            }
            // Colour types 2 and 6 take three samples per pixel; alpha, like that of type 4, is
            // not used.
            default:
                r = p[0];
                g = p[bytes];
                b = p[2 * bytes];
                break;
            }
        }
        AddPixel(x, y, r, g, b);
    }

    // The finished row becomes the previous one for the next filter, and the old previous buffer
    // is overwritten by the next row.
    m_row.swap(m_previous);
    m_filled = 0;
    if (++m_passRow == m_passHeight) {
        ++m_pass;
        if (!StartPass())
            m_done = true;
    }
    return 0;
}

// Adds a pixel to the box of its target pixel. Rows map the same way as columns, as the floor of y
// * m_th / m_height.
void CScaledPngReader::AddPixel(unsigned x, unsigned y, unsigned r, unsigned g, unsigned b)
{
    const size_t ty = size_t(uint64_t(y) * m_th / m_height);
    uint64_t* s = &m_sums[4 * (ty * m_tw + m_targetX[x])];
    s[0] += r;
    s[1] += g;
    s[2] += b;
    s[3] += 1;
}

}  // namespace

// Uses a fresh reader for each call. Returns 0 with width * height pixels, or a failure code with
// out empty.
int DecodeCapturePngScaled(const unsigned char* bytes, size_t count, unsigned width, unsigned height,
                           std::vector<uint32_t>& out)
{
    CScaledPngReader reader(width, height);
    const int result = reader.Read(bytes, count, out);
    if (result != 0)
        out.clear();
    return result;
}
