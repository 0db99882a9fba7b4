// Pack archives: directory loading and writing, entry streaming through zlib, digest checks.
#include "foundation/packarchive.h"

#include <zlib.h>

#include <algorithm>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/datetime.h"
#include "foundation/md5.h"

namespace {

// Input step of deflate and inflate, and the output piece of inflate.
constexpr size_t kStreamStep = 1024;
// Inflate writes its output into a buffer of this size, and ReadEntry hands each filled piece to
// OnEntryData.
constexpr size_t kInflatePiece = 2304;
// The file is written and read in chunks of this size; deflate and inflate still take their
// input in 1024-byte steps.
constexpr size_t kFileChunk = 64 * 1024;

// The four-byte markers that OpenInner compares and Create writes.
const uint8_t kMagicPack[4] = {'X', 'P', 'A', 'K'};
const uint8_t kMagicTag[4] = {'K', 'S', 'T', 'N'};
const uint8_t kMagicDirectory[4] = {'D', 'I', 'C', 'T'};

// All multi-byte fields are little-endian, so bytes {0x34, 0x12} read as 0x1234 whatever the
// host's byte order.
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
// The low 32-bit word comes first, at p, and the high word follows at p + 4.
uint64_t GetU64(const uint8_t* p) { return GetU32(p) | (static_cast<uint64_t>(GetU32(p + 4)) << 32); }

void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU64(uint8_t* p, uint64_t v)
{
    PutU32(p, static_cast<uint32_t>(v));
    PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// A zlib result as the archive returns it.
int ZlibResult(int code) { return code < 0 ? code : code + kPackZlibPositiveBias; }

// A zeroed record block with tail bytes behind the struct.
template <typename T>
T* NewRecordBlock(uint64_t tail)
{
    // Rejects a tail that would overflow size_t. The struct is then placement-constructed over
    // zeroed memory, and callers release the block with MemFree.
    if (tail > SIZE_MAX - sizeof(T))
        return nullptr;
    size_t bytes = sizeof(T) + static_cast<size_t>(tail);
    void* block = MemAlloc(bytes);
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, bytes);
    return new (block) T();
}

// Owns a malloc block for the length of a call.
class CScratch final {
public:
    // A zero-byte request still allocates one byte, so a null Get() means only that the allocation
    // failed.
    explicit CScratch(size_t bytes) : m_data(static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes))) {}
    ~CScratch() { std::free(m_data); }
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;
    uint8_t* Get() const { return m_data; }

private:
    uint8_t* m_data;
};

// Collects small writes into larger ones.
class CBufferedWriter final {
public:
    // The writer neither owns the buffer nor flushes in a destructor. The caller must call Flush
    // after the last Put.
    CBufferedWriter(CFileHandle& file, uint8_t* buffer, size_t capacity)
        : m_file(file), m_buffer(buffer), m_capacity(capacity)
    {
    }
    bool Put(const void* bytes, size_t n)
    {
        const uint8_t* p = static_cast<const uint8_t*>(bytes);
        while (n > 0) {
            // The buffer is flushed only when it is full and bytes remain, so a Put that exactly
            // fills it leaves the data buffered until the next Put or Flush.
            if (m_used == m_capacity && !Flush())
                return false;
            size_t take = std::min(n, m_capacity - m_used);
            std::memcpy(m_buffer + m_used, p, take);
            m_used += take;
            p += take;
            n -= take;
        }
        return true;
    }
    bool Flush()
    {
        if (m_used == 0)
            return true;
        bool ok = m_file.Write(m_buffer, m_used);
        // The buffer is emptied even when the write fails, so those bytes are dropped. Callers
        // treat false as fatal.
        m_used = 0;
        return ok;
    }

private:
    CFileHandle& m_file;
    uint8_t* m_buffer;
    size_t m_capacity;
    size_t m_used = 0;
};

}  // namespace

// ---- Records -----------------------------------------------------------------------------------

void CPackHeader::Load(const uint8_t* b)
{
    // Reads the fixed 32-byte header at its byte offsets. Any header bytes beyond these are kept
    // separately as the tail.
    std::memcpy(magic, b, 4);
    marker = GetU32(b + 4);
    headerSize = GetU32(b + 8);
    version = GetU16(b + 12);
    reserved14 = GetU16(b + 14);
    std::memcpy(tag, b + 16, 4);
    directoryBlock = GetU32(b + 20);
    blockSize = GetU16(b + 24);
    reserved26 = GetU16(b + 26);
    reserved28 = GetU32(b + 28);
}

void CPackHeader::Store(uint8_t* b) const
{
    std::memcpy(b, magic, 4);
    PutU32(b + 4, marker);
    PutU32(b + 8, headerSize);
    PutU16(b + 12, version);
    PutU16(b + 14, reserved14);
    std::memcpy(b + 16, tag, 4);
    PutU32(b + 20, directoryBlock);
    PutU16(b + 24, blockSize);
    PutU16(b + 26, reserved26);
    PutU32(b + 28, reserved28);
}

void CPackDirectoryHeader::Load(const uint8_t* b)
{
    std::memcpy(magic, b, 4);
    reserved4 = GetU32(b + 4);
    directorySize = GetU32(b + 8);
    reserved12 = GetU16(b + 12);
    reserved14 = GetU16(b + 14);
    entrySize = GetU32(b + 16);
    entryCount = GetU32(b + 20);
    attributeCount = GetU32(b + 24);
    extensionSize = GetU32(b + 28);
}

void CPackDirectoryHeader::Store(uint8_t* b) const
{
    std::memcpy(b, magic, 4);
    PutU32(b + 4, reserved4);
    PutU32(b + 8, directorySize);
    PutU16(b + 12, reserved12);
    PutU16(b + 14, reserved14);
    PutU32(b + 16, entrySize);
    PutU32(b + 20, entryCount);
    PutU32(b + 24, attributeCount);
    PutU32(b + 28, extensionSize);
}

// Only the first kPackEntryBytes of a record are parsed here. OpenInner copies any larger record's
// remaining bytes into the entry's tail.
void CPackEntry::Load(const uint8_t* b)
{
    reserved0 = GetU32(b);
    id = GetU32(b + 4);
    reserved8 = GetU32(b + 8);
    blockIndex = GetU32(b + 12);
    method = b[16];
    level = b[17];
    reserved18 = b[18];
    reserved19 = b[19];
    plainSize = GetU64(b + 20);
    storedSize = GetU64(b + 28);
    std::memcpy(reserved36, b + 36, sizeof reserved36);
}

void CPackEntry::Store(uint8_t* b) const
{
    PutU32(b, reserved0);
    PutU32(b + 4, id);
    PutU32(b + 8, reserved8);
    PutU32(b + 12, blockIndex);
    b[16] = method;
    b[17] = level;
    b[18] = reserved18;
    b[19] = reserved19;
    PutU64(b + 20, plainSize);
    PutU64(b + 28, storedSize);
    std::memcpy(b + 36, reserved36, sizeof reserved36);
}

// Returns the first record with this owner and type. A negative poolSize skips the range test.
// Otherwise a record whose pool range falls outside the pool is passed over, and a later duplicate
// may match.
CPackAttribute* CPackEntry::FindAttribute(CPackAttribute* attributes, int count, uint8_t type, int64_t poolSize) const
{
    for (int i = 0; i < count; ++i) {
        CPackAttribute* a = &attributes[i];
        if (a->owner != id || a->type != type)
            continue;
        if (poolSize >= 0 && !a->PoolRangeInside(poolSize))
            continue;
        return a;
    }
    return nullptr;
}

// Layout: owner (4 bytes), type, kind, two reserved bytes, and an 8-byte value that holds either
// an inline number or a pool offset and length.
void CPackAttribute::Load(const uint8_t* b)
{
    owner = GetU32(b);
    type = b[4];
    kind = b[5];
    reserved6 = GetU16(b + 6);
    std::memcpy(value, b + 8, 8);
}

void CPackAttribute::Store(uint8_t* b) const
{
    PutU32(b, owner);
    b[4] = type;
    b[5] = kind;
    PutU16(b + 6, reserved6);
    std::memcpy(b + 8, value, 8);
}

// The pool kinds (text, blob) give 0, as does any unknown kind. AddAttribute uses that 0 to reject
// unknown non-pool kinds.
int CPackAttribute::InlineWidth() const
{
    switch (kind) {
    case kPackKindInt32:
    case kPackKindUInt32:
    case kPackKindValue32:
        return 4;
    case kPackKindInt64:
    case kPackKindUInt64:
    case kPackKindValue64:
        return 8;
    default:
        return 0;
    }
}

uint32_t CPackAttribute::Low() const { return GetU32(value); }
uint32_t CPackAttribute::High() const { return GetU32(value + 4); }

// The pool offset goes into the low word and the length into the high word; Low and High read them
// back.
void CPackAttribute::SetPool(int32_t offset, int32_t length)
{
    PutU32(value, static_cast<uint32_t>(offset));
    PutU32(value + 4, static_cast<uint32_t>(length));
}

void CPackAttribute::SetValue64(uint64_t v) { PutU64(value, v); }

bool CPackAttribute::PoolRangeInside(int64_t poolSize) const
{
    int64_t offset = PoolOffset();
    int64_t length = PoolLength();
    // The sum is done in 64 bits, so it cannot overflow. Example: offset 8 and length 16 against a
    // 20-byte pool give 24 > 20, so the range is refused.
    return offset >= 0 && length >= 0 && offset + length <= poolSize;
}

// ---- Archive ------------------------------------------------------------------------------------

CPackArchive::CPackArchive(void* owner) : m_owner(owner) {}

// Reset also closes the file, so an archive opened for reading releases its handle here.
CPackArchive::~CPackArchive() { Reset(); }

bool CPackArchive::OnEntryData(void* context, void* /*user*/, const uint8_t* bytes, size_t count)
{
    // A null context discards the data and reports success. A false return makes ReadEntry stop
    // with kPackWriteFailed and kPackDetailRefused.
    if (context == nullptr)
        return true;
    return static_cast<CFileHandle*>(context)->Write(bytes, count);
}

void CPackArchive::FreeEntries()
{
    for (int i = 0; i < m_entries.GetCount(); ++i)
        MemFree(m_entries[i]);
    m_entries.Free();
}

// Returns to the empty state from which Create or Open can start. Later lookups return null or 0
// because m_directory is null.
void CPackArchive::Reset()
{
    MemFree(m_header);
    m_header = nullptr;
    MemFree(m_directory);
    m_directory = nullptr;
    FreeEntries();
    m_attributes.Free();
    m_pool.Free();
    m_path.Empty();
    m_file.Close();
}

bool CPackArchive::Create()
{
    // Any leftover state, including an open file or a path, is dropped, so a created archive never
    // inherits records from an earlier Open.
    if (m_header != nullptr || m_directory != nullptr || m_entries.GetCount() > 0 || m_attributes.GetCount() > 0 ||
        m_pool.GetCount() > 0 || !m_path.IsEmpty() || m_file.IsOpen())
        Reset();
    m_header = NewRecordBlock<CPackHeader>(0);
    m_directory = NewRecordBlock<CPackDirectoryHeader>(0);
    if (m_header == nullptr || m_directory == nullptr) {
        Reset();
        return false;
    }
    std::memcpy(m_header->magic, kMagicPack, 4);
    m_header->marker = kPackMarker;
    m_header->headerSize = kPackHeaderBytes;
    m_header->version = kPackFormatVersion;
    std::memcpy(m_header->tag, kMagicTag, 4);
    // The directory block is derived from the header size. WriteDirectory recomputes it from the
    // rounded header end anyway.
    m_header->directoryBlock = kPackHeaderBytes / kPackDataAlign;
    m_header->blockSize = kPackDataAlign;

    std::memcpy(m_directory->magic, kMagicDirectory, 4);
    m_directory->directorySize = kPackDirectoryHeaderBytes;
    m_directory->entrySize = kPackEntryBytes;
    return true;
}

int CPackArchive::Open(const char16_t* path)
{
    // Every failure resets the archive, so afterwards it is either fully loaded with the file open
    // for ReadEntry or completely empty.
    Reset();
    m_path.Assign(path);
    int result = OpenInner();
    if (result != kPackOk)
        Reset();
    return result;
}

int CPackArchive::OpenInner()
{
    if (m_path.IsEmpty() || !m_file.Open(m_path.Get(), 0))
        return kPackOpenFailed;
    // Every offset and size read below is bounded by this size before anything is allocated or
    // read.
    const uint64_t fileSize = static_cast<uint64_t>(m_file.GetSize());

    uint8_t raw[kPackHeaderBytes];
    if (!m_file.Read(raw, sizeof raw))
        return kPackBadHeader;
    CPackHeader header;
    header.Load(raw);
    // The checks run in order, and the first failing group picks the code: marker →
    // kPackBadHeader, size and version → kPackBadVersion, tag and block size → kPackBadTag. A
    // block size of 0 is refused because it is used as a divisor.
    if (std::memcmp(header.magic, kMagicPack, 4) != 0 || header.marker != kPackMarker)
        return kPackBadHeader;
    if (header.headerSize < kPackHeaderBytes || header.version > kPackFormatVersion)
        return kPackBadVersion;
    if (std::memcmp(header.tag, kMagicTag, 4) != 0 || header.blockSize == 0)
        return kPackBadTag;

    // Header block, with whatever the header announces beyond the 32 bytes.
    if (header.headerSize > kPackMaxHeaderBytes || header.headerSize > fileSize)
        return kPackBadDirectory;
    m_header = NewRecordBlock<CPackHeader>(header.headerSize - kPackHeaderBytes);
    if (m_header == nullptr)
        return kPackBadDirectory;
    *m_header = header;
    // Header bytes beyond the fixed 32 are read into the tail, right after the fixed part, so
    // WriteDirectory can write them back unchanged.
    if (header.headerSize > kPackHeaderBytes && !m_file.Read(m_header->Tail(), header.headerSize - kPackHeaderBytes))
        return kPackBadDirectory;

    // The directory must lie behind the header (rounded up to a block) and inside the file.
    const uint64_t blockSize = header.blockSize;
    // Example: headerSize 40 and blockSize 16 round to 48. Directory block 3 (offset 48) passes,
    // while block 2 (offset 32) overlaps the header and is refused. The offset is tested against
    // fileSize before the subtraction, so nothing underflows.
    const uint64_t headerEnd = (header.headerSize + blockSize - 1) / blockSize * blockSize;
    const uint64_t directoryOffset = static_cast<uint64_t>(header.directoryBlock) * blockSize;
    if (directoryOffset < headerEnd || directoryOffset > fileSize || fileSize - directoryOffset < kPackDirectoryHeaderBytes)
        return kPackBadDirectory;
    if (!m_file.Seek(static_cast<int64_t>(directoryOffset)) || !m_file.Read(raw, kPackDirectoryHeaderBytes))
        return kPackBadDirectory;
    CPackDirectoryHeader directory;
    directory.Load(raw);
    // The 64-bit cast keeps an extension size near UINT32_MAX from wrapping past the directory
    // size.
    if (std::memcmp(directory.magic, kMagicDirectory, 4) != 0 || directory.reserved4 != 0 ||
        directory.directorySize < kPackDirectoryHeaderBytes || directory.reserved12 != 0 ||
        directory.entrySize < kPackEntryBytes ||
        static_cast<uint64_t>(directory.extensionSize) + kPackDirectoryHeaderBytes > directory.directorySize)
        return kPackBadDirectory;
    if (directory.directorySize > fileSize - directoryOffset)
        return kPackBadDirectory;

    // Split the directory: extension, entry records, attribute records, pool.
    uint64_t rest = directory.directorySize - kPackDirectoryHeaderBytes - directory.extensionSize;
    const uint64_t recordBytes = static_cast<uint64_t>(directory.entrySize) * directory.entryCount;
    if (recordBytes > rest)
        return kPackBadDirectory;
    rest -= recordBytes;
    const uint64_t attributeBytes = static_cast<uint64_t>(kPackAttributeBytes) * directory.attributeCount;
    if (attributeBytes > rest)
        return kPackBadDirectory;
    const uint64_t poolSize = rest - attributeBytes;
    // A pool is only reachable through attribute records, so a pool without any records marks the
    // directory as damaged.
    if (directory.attributeCount == 0 && poolSize != 0)
        return kPackBadDirectory;
    // The containers are indexed by int, so larger counts are refused here rather than truncated.
    if (directory.entryCount > INT32_MAX || directory.attributeCount > INT32_MAX || poolSize > INT32_MAX)
        return kPackBadDirectory;

    m_directory = NewRecordBlock<CPackDirectoryHeader>(directory.extensionSize);
    if (m_directory == nullptr)
        return kPackBadDirectory;
    *m_directory = directory;
    if (directory.extensionSize > 0 && !m_file.Read(m_directory->Extension(), directory.extensionSize))
        return kPackBadDirectory;

    // Entry records, each in its own block of the record size.
    if (directory.entryCount > 0) {
        const int count = static_cast<int>(directory.entryCount);
        CScratch records(static_cast<size_t>(recordBytes));
        if (records.Get() == nullptr || m_entries.Grow(count) == nullptr)
            return kPackBadDirectory;
        // Slots not yet filled hold null when a later failure leads to Reset and FreeEntries.
        std::fill(m_entries.begin(), m_entries.end(), nullptr);
        if (!m_file.Read(records.Get(), static_cast<size_t>(recordBytes)))
            return kPackBadDirectory;
        const uint8_t* p = records.Get();
        for (int i = 0; i < count; ++i, p += directory.entrySize) {
            CPackEntry* entry = AllocEntry();
            if (entry == nullptr)
                return kPackBadDirectory;
            m_entries[i] = entry;
            entry->Load(p);
            std::memcpy(entry->Tail(), p + kPackEntryBytes, directory.entrySize - kPackEntryBytes);
        }
    }

    // Every entry has its own id, never 0: attributes and digests are found by it.
    if (directory.entryCount > 1 || (directory.entryCount == 1 && m_entries.GetAt<CPackEntry>(0)->id == 0)) {
        std::vector<uint32_t> ids(directory.entryCount);
        for (uint32_t i = 0; i < directory.entryCount; ++i)
            ids[i] = m_entries.GetAt<CPackEntry>(static_cast<int>(i))->id;
        std::sort(ids.begin(), ids.end());
        if (ids.front() == 0 || std::adjacent_find(ids.begin(), ids.end()) != ids.end())
            return kPackBadDirectory;
    }

    // Attribute records and the pool (which stays empty without attribute records).
    if (directory.attributeCount > 0) {
        const int count = static_cast<int>(directory.attributeCount);
        CScratch records(static_cast<size_t>(attributeBytes));
        if (records.Get() == nullptr || m_attributes.Grow(count) == nullptr)
            return kPackBadDirectory;
        if (!m_file.Read(records.Get(), static_cast<size_t>(attributeBytes)))
            return kPackBadDirectory;
        for (int i = 0; i < count; ++i)
            m_attributes[i].Load(records.Get() + static_cast<size_t>(i) * kPackAttributeBytes);
        // The pool is read only when attribute records exist; the check at 641 already refused a
        // pool without them.
        if (poolSize > 0) {
            uint8_t* pool = m_pool.Grow(static_cast<int>(poolSize));
            if (pool == nullptr || !m_file.Read(pool, static_cast<size_t>(poolSize)))
                return kPackBadDirectory;
        }
    }
    return kPackOk;
}

// Entries are sized from the directory's record size, so new entries carry a tail as wide as those
// that were loaded.
CPackEntry* CPackArchive::AllocEntry() const
{
    if (m_directory == nullptr || m_directory->entrySize < kPackEntryBytes)
        return nullptr;
    return NewRecordBlock<CPackEntry>(m_directory->entrySize - kPackEntryBytes);
}

CPackEntry* CPackArchive::NewEntry(uint32_t id)
{
    if (m_directory == nullptr)
        return nullptr;
    // Id 0 asks for the lowest free id. A non-zero id is used as given.
    if (id == 0)
        id = LowestFreeEntryId();
    CPackEntry* entry = AllocEntry();
    if (entry == nullptr)
        return nullptr;
    entry->id = id;
    if (m_entries.Add(entry) < 0) {
        MemFree(entry);
        return nullptr;
    }
    // The count tracks the list here, and WriteDirectory sets it from the list again before
    // storing it.
    ++m_directory->entryCount;
    return entry;
}

CPackEntry* CPackArchive::NewDigestedEntry(uint32_t id)
{
    CPackEntry* entry = NewEntry(id);
    if (entry == nullptr)
        return nullptr;
    // Both digests are reserved as zero-filled 16-byte blobs in the pool. WriteEntry fills them,
    // and ReadEntry compares against them.
    if (AddAttribute(entry->id, kPackAttrPlainMd5, kPackKindBlob, kPackDefaultAlignment, kPackDigestBytes, nullptr) ==
            nullptr ||
        AddAttribute(entry->id, kPackAttrStoredMd5, kPackKindBlob, kPackDefaultAlignment, kPackDigestBytes, nullptr) ==
            nullptr)
        return nullptr;
    return entry;
}

uint32_t CPackArchive::LowestFreeEntryId() const
{
    // Among n entries one of the ids 1..n+1 is free; mark the ones in use.
    const int count = m_entries.GetCount();
    CByteBuffer used(0);
    // Grow zero-fills the marks. Indexes 0..count+1 exist, so id count+1 can be marked and tested.
    if (used.Grow(count + 2) == nullptr) {
        // Without memory for the marks, search the slow way.
        for (uint32_t id = 1;; ++id) {
            // This search also ends: by the same counting, some id in 1..count+1 is missing.
            if (FindEntry(id) == nullptr)
                return id;
        }
    }
    for (int i = 0; i < count; ++i) {
        uint32_t id = m_entries.GetAt<CPackEntry>(i)->id;
        // Ids above count+1 cannot hide the gap and are not marked. Example: ids {1, 2, 4} with
        // count 3 mark 1, 2 and 4, so 3 is returned.
        if (id >= 1 && id <= static_cast<uint32_t>(count) + 1)
            used[static_cast<int>(id)] = 1;
    }
    uint32_t id = 1;
    while (used[static_cast<int>(id)] != 0)
        ++id;
    return id;
}

CPackEntry* CPackArchive::FindEntry(uint32_t id) const
{
    for (int i = 0; i < m_entries.GetCount(); ++i) {
        CPackEntry* entry = m_entries.GetAt<CPackEntry>(i);
        if (entry->id == id)
            return entry;
    }
    return nullptr;
}

// Text and blob values go into the shared pool at an aligned start. The numeric kinds live inline
// in the record's 8-byte value. The record is grown first and removed again if the pool cannot
// grow.
CPackAttribute* CPackArchive::AddAttribute(uint32_t owner, uint8_t type, uint8_t kind, int alignment, uint32_t size,
                                           const void* data)
{
    if (m_directory == nullptr)
        return nullptr;
    const bool inPool = kind == kPackKindText || kind == kPackKindBlob;
    CPackAttribute probe{};
    probe.kind = kind;
    const int width = probe.InlineWidth();
    if (!inPool && width == 0)
        return nullptr;

    CPackAttribute* record = m_attributes.Grow(1);
    if (record == nullptr)
        return nullptr;
    int64_t start = 0;
    if (inPool) {
        if (alignment <= 0)
            alignment = kPackDefaultAlignment;
        const int64_t poolEnd = m_pool.GetCount();
        // Example: with a 13-byte pool, alignment 4 and size 16, the start is 16 and the end is
        // 32. The pool grows by 19 bytes, and bytes 13..15 stay as zero padding.
        start = (poolEnd + alignment - 1) / alignment * alignment;
        const int64_t end = start + size;
        // Grow zero-fills the padding and the value.
        if (end > INT32_MAX || (end > poolEnd && m_pool.Grow(static_cast<int>(end - poolEnd)) == nullptr)) {
            m_attributes.RemoveAt(m_attributes.GetCount() - 1);
            return nullptr;
        }
    }
    std::memset(record, 0, sizeof *record);
    record->owner = owner;
    record->type = type;
    record->kind = kind;
    if (inPool) {
        record->SetPool(static_cast<int32_t>(start), static_cast<int32_t>(size));
        // A null data pointer leaves the reserved bytes zero, which NewDigestedEntry relies on.
        if (data != nullptr && size > 0)
            std::memcpy(m_pool.GetData() + start, data, size);
    } else if (data != nullptr) {
        // The value is taken in host order from data and stored little-endian, with 4 or 8 bytes
        // chosen by the kind's width.
        if (width == 4) {
            uint32_t v;
            std::memcpy(&v, data, 4);
            PutU32(record->value, v);
        } else {
            uint64_t v;
            std::memcpy(&v, data, 8);
            PutU64(record->value, v);
        }
    }
    ++m_directory->attributeCount;
    return record;
}

CPackAttribute* CPackArchive::AddIntAttribute(uint32_t owner, uint8_t type, int32_t value)
{
    return AddAttribute(owner, type, kPackKindInt32, 0, 4, &value);
}

CPackAttribute* CPackArchive::AddTextAttribute(uint32_t owner, uint8_t type, const char16_t* text)
{
    CNarrowText utf8;
    // The text is converted to UTF-8 and stored with its terminator (length + 1 bytes). A null
    // text is stored as an empty one.
    int length = utf8.SetUtf8FromWide(text != nullptr ? text : u"", -1, false);
    if (length < 0)
        return nullptr;
    return AddAttribute(owner, type, kPackKindText, 1, static_cast<uint32_t>(length) + 1, utf8.Get());
}

CPackAttribute* CPackArchive::AddDateAttribute(uint32_t owner, uint8_t type, const CDateTimeValue& value)
{
    CWideText text;
    value.Format(&text, kDateStyleStored);
    return AddTextAttribute(owner, type, text.Get());
}

// Returns the first match by owner and type only; unlike CPackEntry::FindAttribute, it does not
// test the pool range.
CPackAttribute* CPackArchive::FindAttribute(uint32_t owner, uint8_t type)
{
    if (m_directory == nullptr)
        return nullptr;
    for (CPackAttribute& a : m_attributes) {
        if (a.owner == owner && a.type == type)
            return &a;
    }
    return nullptr;
}

const uint8_t* CPackArchive::GetAttributeValue(CPackAttribute* record, int* length)
{
    if (record == nullptr)
        return nullptr;
    int n = 0;
    const uint8_t* value = nullptr;
    // Pool values are returned only when their range lies inside the pool. Inline values return
    // their 4- or 8-byte width.
    if (record->IsPoolKind()) {
        if (!record->PoolRangeInside(m_pool.GetCount()))
            return nullptr;
        n = record->PoolLength();
        uint8_t* p = m_pool.GetData() + record->PoolOffset();
        if (record->kind == kPackKindText) {
            // A text keeps its NUL inside its length; one without any byte has no value.
            if (n == 0)
                return nullptr;
            // The last byte of a text's range is overwritten with NUL so the text ends inside its
            // range, and the reported length excludes it. Six stored bytes give a length of 5.
            p[n - 1] = 0;
            --n;
        } else if (m_pool.GetData() == nullptr) {
            return nullptr;
        }
        value = p;
    } else {
        n = record->InlineWidth();
        if (n == 0)
            return nullptr;
        value = record->value;
    }
    if (length != nullptr)
        *length = n;
    return value;
}

void CPackArchive::GetIntAttribute(uint32_t owner, uint8_t type, int32_t* value)
{
    CPackAttribute* record = FindAttribute(owner, type);
    // When the attribute is missing or is not a 32-bit integer kind, *value is left untouched, so
    // callers can preset a default.
    if (record != nullptr && (record->kind == kPackKindInt32 || record->kind == kPackKindUInt32) && value != nullptr)
        *value = static_cast<int32_t>(record->Value32());
}

void CPackArchive::GetIntAttribute(uint32_t owner, uint8_t type, uint32_t* value)
{
    CPackAttribute* record = FindAttribute(owner, type);
    if (record != nullptr && (record->kind == kPackKindInt32 || record->kind == kPackKindUInt32) && value != nullptr)
        *value = record->Value32();
}

bool CPackArchive::GetTextAttribute(uint32_t owner, uint8_t type, CWideText* out)
{
    if (m_directory == nullptr)
        return false;
    CPackAttribute* record = FindAttribute(owner, type);
    if (record == nullptr || record->kind != kPackKindText)
        return false;
    int length = 0;
    const uint8_t* bytes = GetAttributeValue(record, &length);
    if (bytes == nullptr)
        return false;
    CNarrowText narrow;
    narrow.Assign(reinterpret_cast<const char*>(bytes), length);
    CWideCharBuffer wide;
    int chars = narrow.DecodeTo(wide);
    // The result is true whenever a text value was found, even if out is null.
    if (out != nullptr)
        out->Assign(wide.GetData(), chars);
    return true;
}

int64_t CPackArchive::GetDirectorySize() const
{
    if (m_directory == nullptr)
        return 0;
    // The size is computed from the current containers rather than the stored directorySize, so it
    // counts entries and attributes added since the archive was opened or created.
    return static_cast<int64_t>(kPackDirectoryHeaderBytes) + m_directory->extensionSize +
           static_cast<int64_t>(m_entries.GetCount()) * m_directory->entrySize +
           static_cast<int64_t>(m_attributes.GetCount()) * kPackAttributeBytes + m_pool.GetCount();
}

int64_t CPackArchive::GetDirectoryOffset() const
{
    // Without a header, the fixed header size stands in as the directory offset.
    if (m_header == nullptr || m_header->blockSize == 0)
        return kPackHeaderBytes;
    const int64_t block = m_header->blockSize;
    return (static_cast<int64_t>(m_header->headerSize) + block - 1) / block * block;
}

int64_t CPackArchive::GetDataStart() const
{
    if (m_header == nullptr)
        return 0;
    // The first byte after the directory. Data placed here stays clear of the directory only while
    // the directory does not grow, because WriteDirectory writes it from offset 0 at its size at
    // that time.
    return GetDirectoryOffset() + GetDirectorySize();
}

void CPackArchive::CopyDigest(const CPackEntry* entry, uint8_t type, const uint8_t* digest)
{
    CPackAttribute* record =
        entry->FindAttribute(m_attributes.GetData(), m_attributes.GetCount(), type, m_pool.GetCount());
    // An entry without a digest attribute, or with one shorter than a digest, is skipped without
    // error.
    if (record == nullptr || record->PoolLength() < kPackDigestBytes)
        return;
    std::memcpy(m_pool.GetData() + record->PoolOffset(), digest, kPackDigestBytes);
}

int CPackArchive::WriteEntry(CFileHandle& file, int64_t offset, CPackEntry* entry, int level, const void* bytes,
                             size_t count)
{
    // Compresses the bytes at offset, rounded up to a data block, and fills the entry's sizes,
    // block index, method, level and digests. The file position and contents before offset are not
    // touched.
    if (entry == nullptr || offset < 0 || (bytes == nullptr && count > 0))
        return kPackWriteFailed;
    CMd5Context plainDigest;
    CMd5Context storedDigest;
    plainDigest.Init();
    storedDigest.Init();
    uint8_t plainSum[kPackDigestBytes];
    uint8_t storedSum[kPackDigestBytes];

    if (count == 0) {
        // Nothing is stored; the block index names the first block strictly behind the offset.
        const int64_t block = offset / kPackDataAlign + 1;
        if (block > UINT32_MAX)
            return kPackWriteFailed;
        entry->plainSize = 0;
        entry->storedSize = 0;
        entry->blockIndex = static_cast<uint32_t>(block);
    } else {
        // The outer modulo makes an already aligned offset need no padding. An offset halfway into
        // a block pads up to the next block.
        const int64_t padding = (kPackDataAlign - offset % kPackDataAlign) % kPackDataAlign;
        const int64_t dataOffset = offset + padding;
        if (dataOffset / kPackDataAlign > UINT32_MAX)
            return kPackWriteFailed;
        if (!file.Seek(offset))
            return kPackWriteFailed;
        static const uint8_t zeros[kPackDataAlign] = {};
        if (padding > 0 && !file.Write(zeros, static_cast<size_t>(padding)))
            return kPackWriteFailed;

        z_stream zs;
        std::memset(&zs, 0, sizeof zs);
        int z = deflateInit(&zs, level);
        if (z != Z_OK)
            return ZlibResult(z);
        // Deflate's output collects in one chunk that is written when full.
        const size_t outSize = kFileChunk;
        CScratch out(outSize);
        if (out.Get() == nullptr) {
            deflateEnd(&zs);
            return kPackNoMemory;
        }
        entry->method = kPackMethodZlib;
        // The field is one byte, so Z_DEFAULT_COMPRESSION (-1) is stored as kPackDefaultLevel.
        entry->level = static_cast<uint8_t>(level == Z_DEFAULT_COMPRESSION ? kPackDefaultLevel : level);
        entry->plainSize = count;
        entry->blockIndex = static_cast<uint32_t>(dataOffset / kPackDataAlign);

        uint64_t stored = 0;
        zs.next_out = out.Get();
        zs.avail_out = static_cast<uInt>(outSize);
        // Writes what deflate has produced and reuses the buffer.
        auto drain = [&]() -> bool {
            const size_t produced = outSize - zs.avail_out;
            storedDigest.Update(out.Get(), produced);
            bool ok = file.Write(out.Get(), produced);
            stored += produced;
            zs.next_out = out.Get();
            zs.avail_out = static_cast<uInt>(outSize);
            return ok;
        };
        int result = kPackOk;
        const uint8_t* input = static_cast<const uint8_t*>(bytes);
        for (size_t done = 0; done < count && result == kPackOk;) {
            const size_t piece = std::min(kStreamStep, count - done);
            // The plain digest covers each 1024-byte input step before deflate sees it.
            plainDigest.Update(input + done, piece);
            zs.next_in = const_cast<Bytef*>(input + done);
            zs.avail_in = static_cast<uInt>(piece);
            done += piece;
            do {
                const uLong inBefore = zs.total_in;
                const uLong outBefore = zs.total_out;
                z = deflate(&zs, Z_NO_FLUSH);
                if (z != Z_OK && z != Z_STREAM_END && z != Z_BUF_ERROR) {
                    result = ZlibResult(z);
                    break;
                }
                const size_t produced = outSize - zs.avail_out;
                // Output is written when the buffer is full or when deflate stops with input left.
                // Otherwise it keeps collecting across input steps.
                if (produced > 0 && (zs.avail_out == 0 || zs.avail_in > 0) && !drain()) {
                    result = kPackWriteFailed;
                    break;
                }
                // If a deflate call consumes and produces nothing while both buffers still have
                // room, the loop stops instead of spinning.
                if (zs.total_in == inBefore && zs.total_out == outBefore && zs.avail_in > 0 && zs.avail_out > 0) {
                    result = ZlibResult(Z_BUF_ERROR);  // no progress
                    break;
                }
            } while (zs.avail_in > 0);
        }
        while (result == kPackOk) {
            z = deflate(&zs, Z_FINISH);
            if (z != Z_OK && z != Z_STREAM_END && z != Z_BUF_ERROR) {
                result = ZlibResult(z);
                break;
            }
            // The buffer is drained after every productive call, so a call that leaves it
            // untouched means the stream is finished.
            if (zs.avail_out == outSize)
                break;
            if (!drain())
                result = kPackWriteFailed;
        }
        // deflateEnd always runs. Its error is reported only when nothing failed before it.
        z = deflateEnd(&zs);
        if (result == kPackOk && z != Z_OK)
            result = ZlibResult(z);
        if (result != kPackOk)
            return result;
        entry->storedSize = stored;
    }

    // An empty entry also gets digests: those of the empty input, copied into both attributes.
    plainDigest.Final(plainSum);
    storedDigest.Final(storedSum);
    if (m_directory != nullptr) {
        CopyDigest(entry, kPackAttrPlainMd5, plainSum);
        CopyDigest(entry, kPackAttrStoredMd5, storedSum);
    }
    return kPackOk;
}

int CPackArchive::WriteDirectory(CFileHandle& file, bool sync)
{
    // The file is closed on every path, including success at 1124.
    auto fail = [&file]() {
        file.Close();
        return kPackWriteFailed;
    };
    if (m_header == nullptr || m_directory == nullptr)
        return fail();
    const int64_t directorySize = GetDirectorySize();
    // The directory size is stored in a 32-bit field, so larger directories are refused.
    if (directorySize > UINT32_MAX || !file.Seek(0))
        return fail();

    CScratch buffer(64 * 1024);
    if (buffer.Get() == nullptr)
        return fail();
    CBufferedWriter writer(file, buffer.Get(), 64 * 1024);
    uint8_t raw[kPackEntryBytes];

    // The directory starts at the first block behind the header, padded with zeros.
    const int64_t directoryOffset = GetDirectoryOffset();
    if (m_header->blockSize == 0 || directoryOffset / m_header->blockSize > UINT32_MAX)
        return fail();
    // The directory block is recomputed from the rounded header end, so the value stored in the
    // header always matches where the directory is written.
    m_header->directoryBlock = static_cast<uint32_t>(directoryOffset / m_header->blockSize);
    m_header->Store(raw);
    bool ok = writer.Put(raw, kPackHeaderBytes) &&
              writer.Put(m_header->Tail(), m_header->headerSize - kPackHeaderBytes);
    static const uint8_t zeros[64] = {};
    // The gap between the header and the directory is filled with zeros, 64 bytes at a time.
    for (int64_t pad = directoryOffset - m_header->headerSize; ok && pad > 0;) {
        const int64_t n = pad < 64 ? pad : 64;
        ok = writer.Put(zeros, static_cast<size_t>(n));
        pad -= n;
    }

    // Sizes and counts are taken from the containers at the moment of writing, overriding whatever
    // the directory header held.
    m_directory->directorySize = static_cast<uint32_t>(directorySize);
    m_directory->entryCount = static_cast<uint32_t>(m_entries.GetCount());
    m_directory->attributeCount = static_cast<uint32_t>(m_attributes.GetCount());
    m_directory->Store(raw);
    ok = ok && writer.Put(raw, kPackDirectoryHeaderBytes) &&
         writer.Put(m_directory->Extension(), m_directory->extensionSize);

    for (int i = 0; ok && i < m_entries.GetCount(); ++i) {
        const CPackEntry* entry = m_entries.GetAt<CPackEntry>(i);
        entry->Store(raw);
        ok = writer.Put(raw, kPackEntryBytes) && writer.Put(entry->Tail(), m_directory->entrySize - kPackEntryBytes);
    }
    for (int i = 0; ok && i < m_attributes.GetCount(); ++i) {
        m_attributes[i].Store(raw);
        ok = writer.Put(raw, kPackAttributeBytes);
    }
    if (ok && m_pool.GetCount() > 0)
        ok = writer.Put(m_pool.GetData(), static_cast<size_t>(m_pool.GetCount()));
    // The buffered bytes are flushed before Sync, so the sync covers the whole directory.
    if (!ok || !writer.Flush() || (sync && !file.Sync()))
        return fail();
    return file.Close() ? kPackOk : kPackCloseFailed;
}

int CPackArchive::ReadEntry(void* context, void* user, const CPackEntry* entry, int* detail)
{
    auto failWith = [detail](int detailCode, int result) {
        if (detail != nullptr)
            *detail = detailCode;
        return result;
    };
    if (entry == nullptr)
        return failWith(kPackDetailSeek, kPackSeekFailed);
    // A zero-byte stream is accepted only when the plain size is also 0. No file access or inflate
    // happens.
    if (entry->storedSize == 0) {
        // An empty entry stores nothing; one that claims plain bytes without a stream is damaged.
        if (entry->plainSize != 0)
            return failWith(kPackDetailStream, kPackSizeMismatch);
        return kPackOk;
    }
    if (!m_file.Seek(entry->DataOffset()))
        return failWith(kPackDetailSeek, kPackSeekFailed);

    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    int z = inflateInit(&zs);
    if (z != Z_OK)
        return failWith(kPackDetailStart, ZlibResult(z));
    CScratch out(kInflatePiece);
    if (out.Get() == nullptr) {
        inflateEnd(&zs);
        return failWith(kPackDetailStart, kPackNoMemory);
    }

    CMd5Context plainDigest;
    CMd5Context storedDigest;
    plainDigest.Init();
    storedDigest.Init();
    const uint64_t plainSize = entry->plainSize;
    uint64_t delivered = 0;
    int failDetail = 0;
    int result = kPackOk;
    zs.next_out = out.Get();
    zs.avail_out = kInflatePiece;

    // Hands the produced bytes on. Before the final pass a surplus over the plain size fails;
    // in the final pass it is cut off.
    auto deliver = [&](bool finalPass) -> bool {
        size_t n = kInflatePiece - zs.avail_out;
        zs.next_out = out.Get();
        zs.avail_out = kInflatePiece;
        if (n == 0)
            return true;
        // delivered never exceeds plainSize, so the subtraction cannot underflow. Example: with
        // plainSize 5000, 4608 delivered and 2304 produced, a normal pass fails, while the final
        // pass cuts the output to 392 bytes.
        if (n > plainSize - delivered) {
            if (!finalPass) {
                failDetail = kPackDetailStream;
                result = kPackSizeMismatch;
                return false;
            }
            n = static_cast<size_t>(plainSize - delivered);
            if (n == 0)
                return true;
        }
        plainDigest.Update(out.Get(), n);
        delivered += n;
        // The plain digest and count include the bytes before the consumer sees them, so a refused
        // piece still counts.
        if (!OnEntryData(context, user, out.Get(), n)) {
            failDetail = kPackDetailRefused;
            result = kPackWriteFailed;
            return false;
        }
        return true;
    };
    auto inflateFailed = [&](int code) {
        failDetail = kPackDetailStream;
        result = ZlibResult(code);
    };

    // The stored bytes are read in 1024-byte pieces; a piece the file cannot fill ends the input.
    // Whole pieces that lie inside the file are fetched a chunk at a time.
    CScratch chunk(kFileChunk);
    if (chunk.Get() == nullptr) {
        inflateEnd(&zs);
        return failWith(kPackDetailStart, kPackNoMemory);
    }
    uint64_t remaining = entry->storedSize;
    const uint64_t fileSize = m_file.GetSize() > 0 ? static_cast<uint64_t>(m_file.GetSize()) : 0;
    const uint64_t start = static_cast<uint64_t>(entry->DataOffset());
    uint64_t readable = 0;  // bytes of whole pieces the file holds
    if (start < fileSize)
        readable = fileSize - start >= remaining ? remaining : (fileSize - start) / kStreamStep * kStreamStep;
    size_t chunkUsed = 0;
    size_t chunkFill = 0;
    bool ended = false;
    while (result == kPackOk && remaining > 0) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(kStreamStep, remaining));
        if (chunkUsed == chunkFill) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(kFileChunk, readable));
            // Chunks hold whole pieces, or the exact rest of the stream, so pieces never straddle
            // a chunk refill.
            if (want < piece || !m_file.Read(chunk.Get(), want))
                break;  // the input ends early
            readable -= want;
            chunkUsed = 0;
            chunkFill = want;
        }
        uint8_t* input = chunk.Get() + chunkUsed;
        chunkUsed += piece;
        storedDigest.Update(input, piece);
        remaining -= piece;
        // Once inflate reports the stream's end, the remaining stored bytes are still read and
        // digested but not inflated.
        if (ended)
            continue;  // bytes behind the end of the stream only count for the stored digest
        const bool last = remaining == 0;
        zs.next_in = input;
        zs.avail_in = static_cast<uInt>(piece);
        for (;;) {
            const uLong inBefore = zs.total_in;
            const uLong outBefore = zs.total_out;
            z = inflate(&zs, Z_NO_FLUSH);
            if (z != Z_OK && z != Z_STREAM_END && z != Z_BUF_ERROR) {
                inflateFailed(z);
                break;
            }
            ended = z == Z_STREAM_END;
            const bool full = zs.avail_out == 0;
            const bool produced = zs.avail_out < kInflatePiece;
            // Output is handed on when the buffer is full, input remains, the piece is the last
            // one or the stream has ended. Otherwise it keeps collecting.
            if (produced && (full || zs.avail_in > 0 || last || ended) && !deliver(false))
                break;
            if (ended || (zs.avail_in == 0 && !full))
                break;
            if (zs.total_in == inBefore && zs.total_out == outBefore && !full)
                break;  // no progress possible
        }
    }

    // Final pass: whatever inflate still holds, cut at the plain size.
    while (result == kPackOk) {
        // This pass drains what inflate still holds after the input ended, and keeps going while
        // the buffer fills. A surplus over the plain size is cut off here rather than failing.
        z = inflate(&zs, Z_NO_FLUSH);
        if (z != Z_OK && z != Z_STREAM_END && z != Z_BUF_ERROR) {
            inflateFailed(z);
            break;
        }
        const bool full = zs.avail_out == 0;
        if (!deliver(true) || !full)
            break;
    }
    z = inflateEnd(&zs);
    if (result == kPackOk && z != Z_OK)
        inflateFailed(z);
    // A stream that ends or is cut short before plainSize bytes arrive fails here as a size
    // mismatch.
    if (result == kPackOk && delivered != plainSize) {
        failDetail = kPackDetailStream;
        result = kPackSizeMismatch;
    }

    uint8_t plainSum[kPackDigestBytes];
    uint8_t storedSum[kPackDigestBytes];
    plainDigest.Final(plainSum);
    storedDigest.Final(storedSum);
    if (result != kPackOk)
        return failWith(failDetail, result);

    const int64_t poolSize = m_pool.GetCount();
    const CPackAttribute* plainRecord =
        entry->FindAttribute(m_attributes.GetData(), m_attributes.GetCount(), kPackAttrPlainMd5, poolSize);
    // Each digest is checked only when its attribute exists and is exactly 16 bytes long. The
    // plain digest is compared first, so its mismatch is the one reported.
    if (plainRecord != nullptr && plainRecord->PoolLength() == kPackDigestBytes &&
        std::memcmp(m_pool.GetData() + plainRecord->PoolOffset(), plainSum, kPackDigestBytes) != 0)
        return failWith(kPackDetailPlainDigest, kPackPlainDigestDiffers);
    const CPackAttribute* storedRecord =
        entry->FindAttribute(m_attributes.GetData(), m_attributes.GetCount(), kPackAttrStoredMd5, poolSize);
    if (storedRecord != nullptr && storedRecord->PoolLength() == kPackDigestBytes &&
        std::memcmp(m_pool.GetData() + storedRecord->PoolOffset(), storedSum, kPackDigestBytes) != 0)
        return failWith(kPackDetailStoredDigest, kPackStoredDigestDiffers);
    return kPackOk;
}

void CPackArchive::Swap(CPackArchive& other)
{
    // Swapping with itself does nothing. Otherwise every member is exchanged, including the open
    // file handle and the path.
    if (this == &other)
        return;
    std::swap(m_header, other.m_header);
    std::swap(m_directory, other.m_directory);
    m_entries.Swap(other.m_entries);
    m_attributes.Swap(other.m_attributes);
    m_pool.Swap(other.m_pool);
    std::swap(m_path, other.m_path);
    m_file.Swap(other.m_file);
}
