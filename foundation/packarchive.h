// Pack archives: one file holding a directory of typed attributes and any number of data
// entries, each entry one zlib stream checked by MD5 digests of its plain and stored bytes.
//
// File layout (every integer little-endian, every record read and written field by field):
//   header (32 bytes, its size field may announce more) at offset 0;
//   directory at directory block x block size: directory header (32 bytes), extension,
//     entry records (entry count x record size), attribute records (16 bytes each), value pool;
//   data area behind the directory, each entry's stream starting at a multiple of 16.
//
// Archives are built in memory (Create, NewEntry, Add*Attribute), their entries streamed out with
// WriteEntry and the directory written last with WriteDirectory. Open loads the directory of an
// existing file and keeps the file open so that ReadEntry can stream entries back out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/arrays.h"
#include "foundation/files.h"
#include "foundation/text.h"

class CDateTimeValue;

// ---- Result and detail codes ----------------------------------------------------------------

constexpr int kPackOk = 0;
constexpr int kPackWriteFailed = 2;          // a seek or write failed, or OnEntryData refused a piece
constexpr int kPackNoMemory = 3;             // no memory for a stream buffer
constexpr int kPackCloseFailed = 7;          // closing the file after WriteDirectory failed
constexpr int kPackSizeMismatch = 9;         // inflated bytes differ from the entry's plain size
constexpr int kPackSeekFailed = 11;          // seeking to an entry's data failed
constexpr int kPackBadVersion = 12;          // header size below 32 or format version above 2
constexpr int kPackBadDirectory = 13;        // damaged directory, or a read or allocation failure loading it
constexpr int kPackPlainDigestDiffers = 14;  // digest of the plain bytes differs from the type-1 attribute
constexpr int kPackStoredDigestDiffers = 15; // digest of the stored bytes differs from the type-2 attribute
constexpr int kPackOpenFailed = 20;          // the file cannot be opened
constexpr int kPackBadHeader = 21;           // the header cannot be read, or magic or marker differ
constexpr int kPackBadTag = 22;              // the tag differs, or the block size is 0
// A failed zlib call returns its code: negative codes as they are, positive ones plus this.
constexpr int kPackZlibPositiveBias = 100;

// Detail codes of ReadEntry (written only on failure).
constexpr int kPackDetailRefused = -14;       // OnEntryData refused a piece
constexpr int kPackDetailStream = -15;        // inflate failed or the plain size does not match
constexpr int kPackDetailStart = -16;         // inflate could not start, or no buffer
constexpr int kPackDetailSeek = -17;          // seeking to the data failed
constexpr int kPackDetailPlainDigest = -17;   // the plain digest differs
constexpr int kPackDetailStoredDigest = -18;  // the stored digest differs

// ---- Constants of the format ----------------------------------------------------------------

constexpr uint32_t kPackMarker = 0x041A00FFu;
constexpr uint16_t kPackFormatVersion = 2;
constexpr uint32_t kPackHeaderBytes = 32;
constexpr uint32_t kPackDirectoryHeaderBytes = 32;
constexpr uint32_t kPackEntryBytes = 48;
constexpr uint32_t kPackAttributeBytes = 16;
constexpr uint32_t kPackDataAlign = 16;  // entry data start at multiples of this; block index = offset / 16
// The largest header Open accepts; a header announcing more is treated as damaged.
constexpr uint32_t kPackMaxHeaderBytes = 64 * 1024;

// Entry methods.
constexpr uint8_t kPackMethodZlib = 1;

// Attribute kinds.
constexpr uint8_t kPackKindText = 0;      // UTF-8 with a terminating NUL, in the pool
constexpr uint8_t kPackKindBlob = 1;      // bytes in the pool
constexpr uint8_t kPackKindInt32 = 128;   // inline 32-bit values
constexpr uint8_t kPackKindUInt32 = 129;
constexpr uint8_t kPackKindValue32 = 132;
constexpr uint8_t kPackKindInt64 = 130;   // inline 64-bit values
constexpr uint8_t kPackKindUInt64 = 131;
constexpr uint8_t kPackKindValue64 = 133;

// Attribute types of the container itself; the archive's users take types from 32 upwards.
constexpr uint8_t kPackAttrPlainMd5 = 1;
constexpr uint8_t kPackAttrStoredMd5 = 2;
constexpr uint8_t kPackAttrFirstUserType = 32;

constexpr int kPackDigestBytes = 16;
constexpr int kPackDefaultAlignment = 4;

// Level used by WriteEntry when none is chosen.
constexpr int kPackDefaultLevel = 6;

// ---- Records ---------------------------------------------------------------------------------
// Each record is a plain struct; Load and Store convert it from and to its little-endian file
// form. Records that may be larger in a file (header, directory header, entry) are allocated as
// one block with the surplus bytes behind the struct (Tail), kept unchanged.

struct CPackHeader {
    uint8_t magic[4];          // "XPAK"
    uint32_t marker;           // kPackMarker
    uint32_t headerSize;       // 32 when written
    uint16_t version;          // 2 when written
    uint16_t reserved14;
    uint8_t tag[4];            // "KSTN"
    uint32_t directoryBlock;   // directory offset / block size
    uint16_t blockSize;        // 16 when written
    uint16_t reserved26;
    uint32_t reserved28;

    void Load(const uint8_t* bytes);
    void Store(uint8_t* bytes) const;
    // The header bytes beyond the first 32 (headerSize - 32 of them).
    uint8_t* Tail() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* Tail() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

struct CPackDirectoryHeader {
    uint8_t magic[4];          // "DICT"
    uint32_t reserved4;        // must be 0
    uint32_t directorySize;    // 32 + extension + entry records + attribute records + pool
    uint16_t reserved12;       // must be 0
    uint16_t reserved14;
    uint32_t entrySize;        // bytes per entry record, at least 48
    uint32_t entryCount;
    uint32_t attributeCount;
    uint32_t extensionSize;

    void Load(const uint8_t* bytes);
    void Store(uint8_t* bytes) const;
    // The extension (extensionSize bytes).
    uint8_t* Extension() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* Extension() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

struct CPackAttribute;

// Fields in memory are ordered for alignment; Load and Store use the file's order.
struct CPackEntry {
    uint64_t plainSize;        // bytes before compression
    uint64_t storedSize;       // bytes of the zlib stream in the file
    uint32_t reserved0;
    uint32_t id;               // 1 or more, unique in the archive
    uint32_t reserved8;
    uint32_t blockIndex;       // data offset / 16
    uint8_t method;            // kPackMethodZlib
    uint8_t level;             // compression level used
    uint8_t reserved18;
    uint8_t reserved19;
    uint8_t reserved36[12];

    void Load(const uint8_t* bytes);
    void Store(uint8_t* bytes) const;
    // Record bytes beyond the first 48 (record size - 48 of them).
    uint8_t* Tail() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* Tail() const { return reinterpret_cast<const uint8_t*>(this + 1); }

    // Offset of the entry's data in the file.
    int64_t DataOffset() const { return static_cast<int64_t>(blockIndex) * kPackDataAlign; }
    // Where the next entry's data may begin.
    int64_t DataEnd() const { return DataOffset() + static_cast<int64_t>(storedSize); }

    // The first attribute of this entry with the type; with a pool size (>= 0) only a record whose
    // offset and length are not negative and whose range lies inside the pool counts.
    CPackAttribute* FindAttribute(CPackAttribute* attributes, int count, uint8_t type,
                                  int64_t poolSize = -1) const;
};
static_assert(sizeof(CPackEntry) == kPackEntryBytes, "the record's tail follows the 48 bytes");

struct CPackAttribute {
    uint32_t owner;            // 0 = the archive itself, else an entry id
    uint8_t type;
    uint8_t kind;
    uint16_t reserved6;
    // Bytes 8-15 of the record as stored (little-endian): pool offset and length for pool
    // kinds, the inline value for the others.
    uint8_t value[8];

    void Load(const uint8_t* bytes);
    void Store(uint8_t* bytes) const;

    bool IsPoolKind() const { return kind == kPackKindText || kind == kPackKindBlob; }
    // Inline value width: 4, 8, or 0 for pool and unknown kinds.
    int InlineWidth() const;

    int32_t PoolOffset() const { return static_cast<int32_t>(Low()); }
    int32_t PoolLength() const { return static_cast<int32_t>(High()); }
    void SetPool(int32_t offset, int32_t length);
    uint32_t Value32() const { return Low(); }
    uint64_t Value64() const { return Low() | (static_cast<uint64_t>(High()) << 32); }
    void SetValue64(uint64_t v);
    // True when offset and length are not negative and the range lies inside a pool of the size.
    bool PoolRangeInside(int64_t poolSize) const;

private:
    uint32_t Low() const;
    uint32_t High() const;
};
static_assert(sizeof(CPackAttribute) == kPackAttributeBytes, "attribute records are 16 bytes");

// ---- The archive -------------------------------------------------------------------------------

class CPackArchive {
public:
    explicit CPackArchive(void* owner = nullptr);
    virtual ~CPackArchive();
    CPackArchive(const CPackArchive&) = delete;
    CPackArchive& operator=(const CPackArchive&) = delete;

    // Receives one piece of an entry's plain bytes during ReadEntry; false stops it with result 2.
    // This version writes the piece to context taken as a CFileHandle when context is not null.
    virtual bool OnEntryData(void* context, void* user, const uint8_t* bytes, size_t count);

    // Frees header, directory, entries, attributes and pool; empties the path; closes the file.
    void Reset();
    // A new empty archive (32-byte header, 32-byte directory header); false when out of memory.
    bool Create();
    // Loads the directory of an existing file; 0 or a result code (everything reset on failure).
    // Entry ids of 0 and ids used twice make the directory damaged. The file stays open for
    // ReadEntry.
    int Open(const char16_t* path);

    // Appends a zeroed entry record with the id (0: LowestFreeEntryId); null without a directory
    // or memory.
    CPackEntry* NewEntry(uint32_t id = 0);
    // NewEntry followed at once by its two zeroed digest attributes (types 1 and 2), the way every
    // entry is added before the entry's own attributes.
    CPackEntry* NewDigestedEntry(uint32_t id = 0);
    // Smallest id from 1 upwards no entry uses.
    uint32_t LowestFreeEntryId() const;
    CPackEntry* FindEntry(uint32_t id) const;

    // Appends an attribute record. Pool kinds reserve size bytes at the next multiple of the
    // alignment (<= 0: 4) behind the pool's end, padding zeroed, the data copied (zeros without
    // data); inline kinds copy 4 or 8 bytes of data (0 without). Returns the record, which stays
    // valid until the next attribute is added; null without a directory or memory.
    CPackAttribute* AddAttribute(uint32_t owner, uint8_t type, uint8_t kind, int alignment, uint32_t size,
                                 const void* data);
    CPackAttribute* AddIntAttribute(uint32_t owner, uint8_t type, int32_t value);
    // The text in UTF-8 (each UTF-16 unit by itself) with its NUL.
    CPackAttribute* AddTextAttribute(uint32_t owner, uint8_t type, const char16_t* text);
    // The value as "yyyy/mm/dd hh:mm:ss".
    CPackAttribute* AddDateAttribute(uint32_t owner, uint8_t type, const CDateTimeValue& value);

    // First record with the owner and type, or null.
    CPackAttribute* FindAttribute(uint32_t owner, uint8_t type);
    // Pointer to a record's value and its length, or null. Text values come without their NUL
    // (the value's last byte is set to 0); a text of no bytes at all gives null.
    const uint8_t* GetAttributeValue(CPackAttribute* record, int* length);
    // Stores the 32-bit value of a kind-128 or -129 record; otherwise value is left as it was.
    void GetIntAttribute(uint32_t owner, uint8_t type, int32_t* value);
    void GetIntAttribute(uint32_t owner, uint8_t type, uint32_t* value);
    // Decodes the first record of the owner and type when it is a text; false otherwise.
    bool GetTextAttribute(uint32_t owner, uint8_t type, CWideText* out);

    // 32 + extension + entries x record size + attributes x 16 + pool.
    int64_t GetDirectorySize() const;
    // Where the first entry's data begin in a written archive: behind the directory.
    int64_t GetDataStart() const;
    // Where WriteDirectory puts the directory: the first block behind the header.
    int64_t GetDirectoryOffset() const;

    // Streams count plain bytes into the file at offset as the entry's zlib stream and fills the
    // entry record and its digest attributes; 0 or a result code.
    int WriteEntry(CFileHandle& file, int64_t offset, CPackEntry* entry, int level, const void* bytes,
                   size_t count);
    // Writes header and directory at the start of the file and closes it; 0 or a result code.
    // The directory goes to the first block behind the header, which the header then names.
    // With sync the file is flushed to the disk before it is closed.
    int WriteDirectory(CFileHandle& file, bool sync = false);
    // Streams the entry's plain bytes to OnEntryData and checks size and digests; 0 or a result
    // code with *detail set on failure.
    int ReadEntry(void* context, void* user, const CPackEntry* entry, int* detail);

    // Exchanges everything the two archives hold.
    void Swap(CPackArchive& other);

    void* GetOwner() const { return m_owner; }
    CPackHeader* GetHeader() const { return m_header; }
    CPackDirectoryHeader* GetDirectory() const { return m_directory; }
    int GetEntryCount() const { return m_entries.GetCount(); }
    CPackEntry* GetEntry(int index) const { return m_entries.GetAt<CPackEntry>(index); }
    int GetAttributeCount() const { return m_attributes.GetCount(); }
    CPackAttribute* GetAttributes() { return m_attributes.GetData(); }
    CPackAttribute* GetAttribute(int index) { return &m_attributes[index]; }
    const CByteBuffer& GetPool() const { return m_pool; }
    const CWideText& GetPath() const { return m_path; }
    CFileHandle& GetFile() { return m_file; }

private:
    int OpenInner();
    void FreeEntries();
    CPackEntry* AllocEntry() const;
    void CopyDigest(const CPackEntry* entry, uint8_t type, const uint8_t* digest);

    void* m_owner;
    CPackHeader* m_header = nullptr;           // with headerSize - 32 tail bytes
    CPackDirectoryHeader* m_directory = nullptr;  // with the extension behind it
    CPtrVector m_entries;                       // CPackEntry blocks of the record size
    CGrowArray<CPackAttribute> m_attributes{kDefaultGrowStep};
    CByteBuffer m_pool{kDefaultGrowStep};
    CWideText m_path;
    CFileHandle m_file;
};
