// MD5 digests (RFC 1321): the digest context, the cached digest of the empty input, hex text
// and the digest of a whole file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/clock.h"

constexpr int kMd5DigestBytes = 16;

class CMd5Context final {
public:
    CMd5Context() { Init(); }

    void Init();
    void Update(const void* bytes, size_t count);
    // Pads, writes the digest and clears the context.
    void Final(uint8_t digest[kMd5DigestBytes]);
    // Hashes one 64-byte block into the chaining values.
    void Transform(const uint8_t block[64]);

private:
    uint32_t m_state[4];
    uint32_t m_count[2];  // hashed bits, low word first
    uint8_t m_buffer[64];
};

// Digest of count bytes in one call.
void Md5OfBytes(uint8_t digest[kMd5DigestBytes], const void* bytes, size_t count);

// Computes the digest of the empty input once; start-up calls it, the getter does when needed.
void Md5InitEmptyDigest();
// Copies the digest of the empty input.
void Md5EmptyDigest(uint8_t digest[kMd5DigestBytes]);

// Reads 32 hexadecimal digits into 16 bytes; on any other character (or a null text) the digest
// becomes that of the empty input and the result is false.
bool Md5DigestFromHex(uint8_t digest[kMd5DigestBytes], const char16_t* text);
bool Md5DigestFromHex(uint8_t digest[kMd5DigestBytes], const char* text);

// 32 lower-case hexadecimal digits and a terminator.
void Md5ToHex(const uint8_t digest[kMd5DigestBytes], char16_t text[2 * kMd5DigestBytes + 1]);
void Md5ToHex(const uint8_t digest[kMd5DigestBytes], char text[2 * kMd5DigestBytes + 1]);

// Digest of the whole file, read in pieces of 16384 bytes. True when every byte was read (and,
// when asked, the last write time obtained); then size receives the byte count. A file that
// cannot be opened leaves every output untouched.
bool Md5OfFile(uint8_t digest[kMd5DigestBytes], const char16_t* path, int64_t* size = nullptr,
               FILETIME* lastWrite = nullptr);
