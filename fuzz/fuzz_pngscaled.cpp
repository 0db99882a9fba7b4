// Fuzz target: a capture's PNG bytes decoded straight to a smaller picture, as thumbnails of a
// project's captures are. Each input is decoded as it is and again with the checksums of its
// chunks made right (so that changed bytes reach the decoder past its checksum test), to several
// target sizes taken from its own header: a result is exactly the size asked for and opaque, a
// refusal leaves nothing, a target larger than the picture is refused, and where a whole-picture
// decoder reads the same bytes, the scaled picture holds the means of its pixels.
#include <zlib.h>

#include <lodepng.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/bitmap.h"

namespace {

// Small enough for the whole-picture decoder to run on every input.
constexpr uint64_t kComparedPixels = 1u << 18;
// Largest side of a scaled target, so that its sums stay within the fuzzer's memory.
constexpr unsigned kLargestTarget = 256;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The means of the whole picture's pixels over a tw x th grid, from 8-bit RGBA rows.
std::vector<uint32_t> Means(const unsigned char* rgba, unsigned w, unsigned h, unsigned tw, unsigned th)
{
    std::vector<uint64_t> sums(size_t(tw) * th * 4, 0);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            uint64_t* s = &sums[4 * (size_t(uint64_t(y) * th / h) * tw + size_t(uint64_t(x) * tw / w))];
            const unsigned char* p = rgba + 4 * (size_t(y) * w + x);
            s[0] += p[0];
            s[1] += p[1];
            s[2] += p[2];
            s[3] += 1;
        }
    }
    std::vector<uint32_t> out(size_t(tw) * th);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint64_t* s = &sums[4 * i];
        const uint64_t n = s[3] ? s[3] : 1;
        out[i] = 0xFF000000u | uint32_t((s[0] + n / 2) / n) << 16 | uint32_t((s[1] + n / 2) / n) << 8 |
                 uint32_t((s[2] + n / 2) / n);
    }
    return out;
}

// One decode: the invariants of its result. Returns the decoder's result.
int DecodeAndCheck(const uint8_t* data, size_t size, unsigned tw, unsigned th, std::vector<uint32_t>& out)
{
    out.assign(5, 0x12345678u);  // whatever was there goes
    const int result = DecodeCapturePngScaled(data, size, tw, th, out);
    if (result != 0) {
        Check(out.empty());
        return result;
    }
    Check(out.size() == size_t(tw) * th);
    for (uint32_t pixel : out)
        Check((pixel >> 24) == 0xFF);
    return result;
}

// The whole picture as 8-bit RGBA rows, read by the reference decoder with the same leniency as
// the scaled one: checksums of chunks and of the image data and a missing end chunk are passed
// over. Null when it does not read the bytes.
unsigned char* DecodeWhole(const uint8_t* data, size_t size, unsigned* w, unsigned* h)
{
    LodePNGState state;
    lodepng_state_init(&state);
    state.decoder.ignore_crc = 1;
    state.decoder.ignore_critical = 0;
    state.decoder.ignore_end = 1;
    state.decoder.zlibsettings.ignore_adler32 = 1;
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    unsigned char* rgba = nullptr;
    const unsigned error = lodepng_decode(&rgba, w, h, &state, data, size);
    lodepng_state_cleanup(&state);
    if (error != 0) {
        std::free(rgba);
        return nullptr;
    }
    return rgba;
}

// The bytes with every whole chunk's checksum made right.
std::vector<uint8_t> WithChecksumsMended(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    size_t at = 8;
    while (size >= 12 && at <= size - 12) {
        const uint32_t length = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                                uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (length > size - at - 12)
            break;
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), &bytes[at + 4], uInt(length + 4));
        uint8_t* out = &bytes[at + 8 + length];
        out[0] = uint8_t(crc >> 24);
        out[1] = uint8_t(crc >> 16);
        out[2] = uint8_t(crc >> 8);
        out[3] = uint8_t(crc);
        at += 12 + size_t(length);
    }
    return bytes;
}

void Exercise(const uint8_t* data, size_t size)
{
    std::vector<uint32_t> out;
    unsigned w = 0;
    unsigned h = 0;
    if (!ReadPngSize(data, size, &w, &h) || w == 0 || h == 0) {
        DecodeAndCheck(data, size, 1, 1, out);
        return;
    }
    const bool withinCaps = w <= kMaxCapturePngSide && h <= kMaxCapturePngSide && uint64_t(w) * h <= kMaxPngPixels;

    // A target larger than the picture, on either side, is never filled.
    if (w < 0xFFFFFFFFu)
        Check(DecodeAndCheck(data, size, w + 1, 1, out) != 0);
    if (h < 0xFFFFFFFFu)
        Check(DecodeAndCheck(data, size, 1, h + 1, out) != 0);
    Check(DecodeAndCheck(data, size, 0, 1, out) != 0);

    // A picture over the caps is refused as such, whatever its target.
    const int one = DecodeAndCheck(data, size, 1, 1, out);
    if (!withinCaps) {
        Check(one == kPngTooLarge);
        return;
    }
    Check(one != kPngTooLarge);

    // A third of each side (within the fuzzer's memory), and the picture's own size when small.
    const unsigned tw = std::min(std::max(1u, w / 3), kLargestTarget);
    const unsigned th = std::min(std::max(1u, h / 3), kLargestTarget);
    const int third = DecodeAndCheck(data, size, tw, th, out);
    // The target's size never decides whether the bytes are a picture.
    Check((third == 0) == (one == 0));
    const std::vector<uint32_t> scaled = out;
    const bool small = uint64_t(w) * h <= kComparedPixels;
    std::vector<uint32_t> whole;
    if (small) {
        Check((DecodeAndCheck(data, size, w, h, whole) == 0) == (one == 0));
    }

    // Where the whole-picture decoder reads the bytes too, the means are those of its pixels.
    if (small && third == 0) {
        unsigned dw = 0;
        unsigned dh = 0;
        if (unsigned char* rgba = DecodeWhole(data, size, &dw, &dh)) {
            Check(dw == w && dh == h);
            Check(scaled == Means(rgba, w, h, tw, th));
            Check(whole == Means(rgba, w, h, w, h));
            std::free(rgba);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Exercise(data, size);
    // An exact-size copy, so that a read past the end is not hidden by slack.
    const std::vector<uint8_t> mended = WithChecksumsMended(data, size);
    if (!mended.empty())
        Exercise(mended.data(), mended.size());
    return 0;
}
