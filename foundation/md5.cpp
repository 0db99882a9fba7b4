// MD5 (RFC 1321).
#include "foundation/md5.h"

#include <cstring>
#include <memory>
#include <new>

#include "foundation/files.h"

namespace {

// Bytes read from the file per Read call, and so per Update, in Md5OfFile.
constexpr size_t kFilePiece = 16384;

// Callers pass shifts from 4 to 23 only, so 32 - n never reaches 32, which would be an undefined
// shift.
inline uint32_t Rotl(uint32_t x, int n) { return x << n | x >> (32 - n); }

// Assembles the bytes least significant first, so the result does not depend on the host's byte
// order; StoreLe32 is its inverse.
inline uint32_t LoadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline void StoreLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The four round functions in their cheaper equivalent forms.
#define KST_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define KST_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define KST_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define KST_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements with no enclosing braces, so it must stand as a whole statement and
// never as the unbraced body of an if or loop.
#define KST_MD5_STEP(f, a, b, c, d, x, t, s) \
    (a) += f((b), (c), (d)) + (x) + (t);     \
    (a) = Rotl((a), (s)) + (b)

// Runs four rounds of sixteen steps over one 64-byte block, each round with its own function, word
// order and shifts, then adds the result into state.
inline void Compress(uint32_t state[4], const uint8_t* block)
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLe32(block + 4 * i);
    uint32_t a = state[0];
    uint32_t b = state[1];
    uint32_t c = state[2];
    uint32_t d = state[3];

    KST_MD5_STEP(KST_MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
    KST_MD5_STEP(KST_MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
    KST_MD5_STEP(KST_MD5_F, c, d, a, b, x[2], 0x242070db, 17);
    KST_MD5_STEP(KST_MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
    KST_MD5_STEP(KST_MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
    KST_MD5_STEP(KST_MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
    KST_MD5_STEP(KST_MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
    KST_MD5_STEP(KST_MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
    KST_MD5_STEP(KST_MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
    KST_MD5_STEP(KST_MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
    KST_MD5_STEP(KST_MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
    KST_MD5_STEP(KST_MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
    KST_MD5_STEP(KST_MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
    KST_MD5_STEP(KST_MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
    KST_MD5_STEP(KST_MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
    KST_MD5_STEP(KST_MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

    KST_MD5_STEP(KST_MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
    KST_MD5_STEP(KST_MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
    KST_MD5_STEP(KST_MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
    KST_MD5_STEP(KST_MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    KST_MD5_STEP(KST_MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
    KST_MD5_STEP(KST_MD5_G, d, a, b, c, x[10], 0x02441453, 9);
    KST_MD5_STEP(KST_MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
    KST_MD5_STEP(KST_MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    KST_MD5_STEP(KST_MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
    KST_MD5_STEP(KST_MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
    KST_MD5_STEP(KST_MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
    KST_MD5_STEP(KST_MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
    KST_MD5_STEP(KST_MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
    KST_MD5_STEP(KST_MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    KST_MD5_STEP(KST_MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
    KST_MD5_STEP(KST_MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    KST_MD5_STEP(KST_MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
    KST_MD5_STEP(KST_MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
    KST_MD5_STEP(KST_MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
    KST_MD5_STEP(KST_MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
    KST_MD5_STEP(KST_MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
    KST_MD5_STEP(KST_MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    KST_MD5_STEP(KST_MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    KST_MD5_STEP(KST_MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
    KST_MD5_STEP(KST_MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
    KST_MD5_STEP(KST_MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
    KST_MD5_STEP(KST_MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
    KST_MD5_STEP(KST_MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
    KST_MD5_STEP(KST_MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
    KST_MD5_STEP(KST_MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
    KST_MD5_STEP(KST_MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    KST_MD5_STEP(KST_MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

    KST_MD5_STEP(KST_MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
    KST_MD5_STEP(KST_MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
    KST_MD5_STEP(KST_MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
    KST_MD5_STEP(KST_MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
    KST_MD5_STEP(KST_MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
    KST_MD5_STEP(KST_MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    KST_MD5_STEP(KST_MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
    KST_MD5_STEP(KST_MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
    KST_MD5_STEP(KST_MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    KST_MD5_STEP(KST_MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    KST_MD5_STEP(KST_MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
    KST_MD5_STEP(KST_MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
    KST_MD5_STEP(KST_MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
    KST_MD5_STEP(KST_MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
    KST_MD5_STEP(KST_MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    KST_MD5_STEP(KST_MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

    // Adding the block's output to the previous state, rather than replacing it, chains each block
    // to every block before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef KST_MD5_F
#undef KST_MD5_G
#undef KST_MD5_H
#undef KST_MD5_I
#undef KST_MD5_STEP

// Holds the digest of zero bytes, computed by finalising a context that never saw an Update.
struct EmptyDigest {
    uint8_t bytes[kMd5DigestBytes];
    EmptyDigest()
    {
        CMd5Context context;
        context.Final(bytes);
    }
};

const EmptyDigest& CachedEmptyDigest()
{
    // A function-local static is built once, on first use, and C++11 runs that construction only
    // once even when threads reach it together.
    static const EmptyDigest digest;
    return digest;
}

inline int HexValue(unsigned c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

template <typename Ch>
bool DigestFromHex(uint8_t digest[kMd5DigestBytes], const Ch* text)
{
    uint8_t value[kMd5DigestBytes];
    // A null text skips the loop and ends with the empty digest and false.
    for (int i = 0; text != nullptr && i < kMd5DigestBytes; ++i) {
        int hi = HexValue(static_cast<unsigned>(text[2 * i]));
        // When the high digit fails the low one is not read, so a terminator at an even position
        // stops the scan without reading past it, and one break covers both failures.
        int lo = hi < 0 ? -1 : HexValue(static_cast<unsigned>(text[2 * i + 1]));
        if (lo < 0)
            break;
        value[i] = static_cast<uint8_t>(hi << 4 | lo);
        // Only a full run of 16 bytes reaches digest, and characters after the 32nd are not
        // examined; "0aF3..." stores 0x0a, then 0xf3.
        if (i == kMd5DigestBytes - 1) {
            std::memcpy(digest, value, kMd5DigestBytes);
            return true;
        }
    }
    // Any short or invalid text leaves the empty digest rather than a partial value.
    Md5EmptyDigest(digest);
    return false;
}

template <typename Ch>
void ToHex(const uint8_t digest[kMd5DigestBytes], Ch* text)
{
    // Writes 32 lowercase digits, high nibble first, plus a terminating zero, so text needs room
    // for 33 units.
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < kMd5DigestBytes; ++i) {
        text[2 * i] = static_cast<Ch>(kDigits[digest[i] >> 4]);
        text[2 * i + 1] = static_cast<Ch>(kDigits[digest[i] & 0xF]);
    }
    text[2 * kMd5DigestBytes] = 0;
}

}  // namespace

void CMd5Context::Init()
{
    // m_count holds the message length in bits, with the low 32 bits in m_count[0] and the high 32
    // bits in m_count[1].
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_count[0] = 0;
    m_count[1] = 0;
}

// Compresses one block into the state without touching m_count or m_buffer, so it bypasses the
// length accounting that Update does.
void CMd5Context::Transform(const uint8_t block[64]) { Compress(m_state, block); }

void CMd5Context::Update(const void* bytes, size_t count)
{
    const auto* input = static_cast<const uint8_t*>(bytes);
    // Bytes already waiting in m_buffer, taken from the count before this call adds to it: after
    // 70 bytes the count is 560 bits, 560 >> 3 is 70, and 70 & 0x3F leaves 6.
    size_t used = (m_count[0] >> 3) & 0x3F;
    // The bit count is summed in 64 bits and wraps modulo 2^64, which is the width of the length
    // field Final appends.
    uint64_t bits = (static_cast<uint64_t>(m_count[1]) << 32 | m_count[0]) + (static_cast<uint64_t>(count) << 3);
    m_count[0] = static_cast<uint32_t>(bits);
    m_count[1] = static_cast<uint32_t>(bits >> 32);

    if (used != 0) {
        size_t room = 64 - used;
        // Input too short to fill the partial block is only buffered, and compression waits for a
        // later call or Final.
        if (count < room) {
            std::memcpy(m_buffer + used, input, count);
            return;
        }
        std::memcpy(m_buffer + used, input, room);
        Compress(m_state, m_buffer);
        input += room;
        count -= room;
    }
    // Whole blocks are compressed straight from the input without copying, and the tail under 64
    // bytes goes to the start of m_buffer, which is empty at this point.
    for (; count >= 64; input += 64, count -= 64)
        Compress(m_state, input);
    if (count != 0)
        std::memcpy(m_buffer, input, count);
}

void CMd5Context::Final(uint8_t digest[kMd5DigestBytes])
{
    // The length is captured before padding, because the Update calls below add the padding to the
    // count.
    uint8_t length[8];
    StoreLe32(length, m_count[0]);
    StoreLe32(length + 4, m_count[1]);
    size_t used = (m_count[0] >> 3) & 0x3F;
    // One 0x80 byte followed by zeros.
    static const uint8_t kPadding[64] = {0x80};
    // Padding brings the buffered bytes to 56 modulo 64 so that the 8-byte length ends a block:
    // used 10 pads 46, used 60 pads 60 to reach 120, and used 56 pads a full 64.
    Update(kPadding, used < 56 ? 56 - used : 120 - used);
    // This Update completes the last block, so it is compressed and m_buffer is empty before the
    // words are stored.
    Update(length, 8);
    for (int i = 0; i < 4; ++i)
        StoreLe32(digest + 4 * i, m_state[i]);
    // Every field is cleared, so a context reused after Final needs Init first, or hashing starts
    // from zero words.
    std::memset(m_state, 0, sizeof m_state);
    std::memset(m_count, 0, sizeof m_count);
    std::memset(m_buffer, 0, sizeof m_buffer);
}

// A count of zero gives the same digest as Md5EmptyDigest.
void Md5OfBytes(uint8_t digest[kMd5DigestBytes], const void* bytes, size_t count)
{
    CMd5Context context;
    context.Update(bytes, count);
    context.Final(digest);
}

// Calls CachedEmptyDigest only to force its one-time computation at a chosen moment instead of at
// the first lookup.
void Md5InitEmptyDigest() { CachedEmptyDigest(); }

void Md5EmptyDigest(uint8_t digest[kMd5DigestBytes])
{
    std::memcpy(digest, CachedEmptyDigest().bytes, kMd5DigestBytes);
}

bool Md5DigestFromHex(uint8_t digest[kMd5DigestBytes], const char16_t* text) { return DigestFromHex(digest, text); }

bool Md5DigestFromHex(uint8_t digest[kMd5DigestBytes], const char* text) { return DigestFromHex(digest, text); }

void Md5ToHex(const uint8_t digest[kMd5DigestBytes], char16_t text[2 * kMd5DigestBytes + 1]) { ToHex(digest, text); }

void Md5ToHex(const uint8_t digest[kMd5DigestBytes], char text[2 * kMd5DigestBytes + 1]) { ToHex(digest, text); }

bool Md5OfFile(uint8_t digest[kMd5DigestBytes], const char16_t* path, int64_t* size, FILETIME* lastWrite)
{
    CFileHandle file;
    // When the file cannot be opened, digest is left unwritten.
    if (!file.Open(path, 0))
        return false;
    int64_t total = file.GetSize();
    // Allocation failure yields null instead of throwing and marks the result incomplete.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kFilePiece]);
    bool complete = total >= 0 && buffer != nullptr;
    CMd5Context context;
    // Reads exactly the size reported after opening; when that size is negative or the buffer is
    // missing, nothing is read.
    for (int64_t left = complete ? total : 0; left > 0;) {
        size_t piece = left < static_cast<int64_t>(kFilePiece) ? static_cast<size_t>(left) : kFilePiece;
        if (!file.Read(buffer.get(), piece)) {
            complete = false;
            break;
        }
        context.Update(buffer.get(), piece);
        left -= static_cast<int64_t>(piece);
    }
    // Final runs even after a failure, so digest then holds the hash of only the bytes read, none
    // when nothing was read, and the return value is false.
    context.Final(digest);
    // size and lastWrite are written only after the whole file was read, and a failed GetTime
    // turns the result false even though *size was already set.
    if (complete) {
        if (size != nullptr)
            *size = total;
        if (lastWrite != nullptr && !file.GetTime(lastWrite, 0))
            complete = false;
    }
    file.Close();
    return complete;
}
