// What a project file holds and how the document writes and reads it: root attributes, one entry
// per saved page (its result text) and the page's children (source, page capture, item captures).
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "evaluation/itemrows.h"
#include "foundation/bitmap.h"
#include "foundation/datetime.h"
#include "foundation/files.h"
#include "foundation/uiseam.h"
#include "foundation/urlcheck.h"
#include "projects/projectdoc.h"

namespace {

// Values WriteFile stores through its detail pointer: kDetailOk only on the path that returns
// kWriteOk, kDetailFailed on every failure return.
constexpr int kDetailOk = 1;
constexpr int kDetailFailed = -7;
// The level handed to WriteEntry for each entry: result texts and sources are written with
// kLevelText, capture images with kLevelImage.
constexpr int kLevelText = 9;
constexpr int kLevelImage = 0;
// Resource ids of the texts this file loads or formats. The create failure is shown in a message
// box; the capture texts are formatted with a capture number or a page address and end up in
// warnings.
constexpr unsigned kCannotCreateText = 4274;
constexpr unsigned kCaptureSkippedText = 4288;
constexpr unsigned kCaptureUnreadableText = 4281;
constexpr unsigned kCaptureTooLargeText = 4285;
constexpr int kDefaultScheme = 2;  // http

// Reads four bytes as a little-endian integer whatever the host order, so bytes 01 02 00 00 give
// 513. The caller must make sure four bytes are there.
uint32_t GetLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// UTF-16 text of a byte buffer (even count).
void AssignWide(CWideText& out, const CByteBuffer& bytes)
{
    // An odd trailing byte is dropped, so 7 bytes give 3 characters. The callers in this file
    // reject odd counts before they call.
    const int chars = bytes.GetCount() / 2;
    if (chars == 0) {
        out.Empty();
        return;
    }
    // When the buffer cannot be had, the text is emptied rather than left holding its old
    // contents.
    char16_t* buffer = out.GetBuffer(chars);
    if (buffer == nullptr) {
        out.Empty();
        return;
    }
    std::memcpy(buffer, bytes.GetData(), static_cast<size_t>(chars) * 2);
    out.ReleaseBuffer(chars);
}

// A child of a page as one write lays it out.
struct CChildPlan {
    // kind is one of the kChild* values, and id is the entry id taken from WriteFile's running id.
    // capture is what the data step reads the image bytes from.
    int32_t kind;
    uint32_t id;
    CPageCapture* capture;  // null for the source
};

// id is the page's 1-based position in the plan, which is also its place in the root page list.
// The children's ids all come after the last page id.
struct CPagePlan {
    CPageRecord* page;
    uint32_t id;
    std::vector<CChildPlan> children;
};

// The attributes of an opened archive by owner and type: the first record of each pair.
class CAttributeIndex {
public:
    // The index holds positions into the archive's attribute array, sorted by owner, then type.
    // The stable sort keeps the file order among records with the same pair, so the lower_bound in
    // Find lands on the first of them. The order reflects the attributes as they were when the
    // index was built.
    explicit CAttributeIndex(CPackArchive& archive) : m_archive(archive)
    {
        const int count = archive.GetAttributeCount();
        m_order.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            m_order.push_back(i);
        CPackAttribute* records = archive.GetAttributes();
        std::stable_sort(m_order.begin(), m_order.end(), [records](int a, int b) {
            if (records[a].owner != records[b].owner)
                return records[a].owner < records[b].owner;
            return records[a].type < records[b].type;
        });
    }

    // Binary search over the sorted positions. It gives a pointer into the archive's own attribute
    // array, or null when no record has the pair.
    CPackAttribute* Find(uint32_t owner, uint8_t type) const
    {
        CPackAttribute* records = m_archive.GetAttributes();
        auto it = std::lower_bound(m_order.begin(), m_order.end(), std::make_pair(owner, type),
                                   [records](int index, const std::pair<uint32_t, uint8_t>& key) {
                                       const CPackAttribute& a = records[index];
                                       // Must order exactly as the constructor's sort does, owner
                                       // first and then type, or lower_bound would miss records.
                                       return a.owner != key.first ? a.owner < key.first : a.type < key.second;
                                   });
        // lower_bound only gives the first position not below the key, so the owner and type are
        // compared again for an exact match.
        if (it == m_order.end() || records[*it].owner != owner || records[*it].type != type)
            return nullptr;
        return &records[*it];
    }

    // Calls visit(type, record) for the owner's types from 32 up: a missing type is skipped up
    // to 127, the first one missing above 127 ends the scan.
    template <typename Visit>
    void Scan(uint32_t owner, Visit visit) const
    {
        // Example: an owner with types 32, 34 and 130 gets 32 and 34 visited. Then 128 is missing,
        // so the scan stops and 130 is never seen. Child attributes (128 and up) are therefore
        // read with Find, not Scan.
        for (int type = kPackAttrFirstUserType; type <= 255; ++type) {
            CPackAttribute* record = Find(owner, static_cast<uint8_t>(type));
            if (record == nullptr) {
                if (type > 127)
                    break;
                continue;
            }
            visit(type, record);
        }
    }

    // A pool value's bytes and length; null when the range lies outside the pool.
    const uint8_t* PoolValue(const CPackAttribute* record, uint64_t* length) const
    {
        // The offset and length are checked against the pool's size before any pointer is formed
        // from them.
        if (!record->PoolRangeInside(m_archive.GetPool().GetCount()))
            return nullptr;
        *length = static_cast<uint64_t>(static_cast<uint32_t>(record->PoolLength()));
        const uint8_t* pool = m_archive.GetPool().GetData();
        // A zero-length value in an empty pool still yields a non-null pointer. Callers can then
        // tell an empty value from a range outside the pool.
        if (pool == nullptr)
            return *length == 0 ? reinterpret_cast<const uint8_t*>("") : nullptr;
        return pool + record->PoolOffset();
    }

    // A text value decoded from UTF-8 (up to its first NUL); false for another kind.
    bool Text(const CPackAttribute* record, CWideText& out) const
    {
        // On false, out is left untouched. Callers such as textOf in ReadProject empty it
        // themselves.
        if (record->kind != kPackKindText)
            return false;
        uint64_t length = 0;
        const uint8_t* bytes = PoolValue(record, &length);
        if (bytes == nullptr)
            return false;
        const size_t n = static_cast<size_t>(length);
        // memchr is only called for a non-empty value. Bytes "ab", NUL, "cd" decode to "ab".
        const void* nul = n ? std::memchr(bytes, 0, n) : nullptr;
        const size_t used = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes) : n;
        CNarrowText narrow;
        narrow.Assign(reinterpret_cast<const char*>(bytes), static_cast<int>(used));
        CWideCharBuffer wide;
        // DecodeTo returns the number of wide characters it produced, which is the length handed
        // to Assign.
        const int chars = narrow.DecodeTo(wide);
        out.Assign(wide.GetData(), chars);
        return true;
    }

    // A blob of little-endian integers whose first integer n makes the length 4 x (per x n + 1);
    // the n x per integers behind it, or false.
    bool Counted(const CPackAttribute* record, uint64_t per, std::vector<uint32_t>& out) const
    {
        // Example: per 2 and a first integer of 3 need exactly 4 x (2 x 3 + 1) = 28 bytes, and
        // give 6 integers. A blob of just the count 0 (4 bytes) gives an empty vector and true.
        if (record->kind != kPackKindBlob)
            return false;
        uint64_t length = 0;
        const uint8_t* bytes = PoolValue(record, &length);
        if (bytes == nullptr || length == 0 || length % 4 != 0)
            return false;
        const uint64_t n = GetLe32(bytes);
        // The exact length test rejects blobs that are cut short or padded before anything is
        // sized. The resize below is thus bounded by the length of the pool value.
        if (length != 4 * (per * n + 1))
            return false;
        out.resize(static_cast<size_t>(per * n));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = GetLe32(bytes + 4 * (i + 1));
        return true;
    }

private:
    CPackArchive& m_archive;
    std::vector<int> m_order;
};

// "yyyy/mm/dd hh:mm:ss" with a valid date (years 1900-2155) and time; false leaves out unchanged.
bool ParseStoredTime(const CWideText& text, CDateTimeValue& out)
{
    // The fixed length of 19 and the separator positions are checked before any digit is read.
    if (text.GetLength() != 19)
        return false;
    const char16_t* s = text.Get();
    if (s[4] != u'/' || s[7] != u'/' || s[10] != u' ' || s[13] != u':' || s[16] != u':')
        return false;
    // Accepts decimal digits only; a sign or a blank in a field makes the whole parse fail.
    auto number = [s](int at, int digits, int* value) {
        int v = 0;
        for (int i = 0; i < digits; ++i) {
            const char16_t c = s[at + i];
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c - u'0');
        }
        *value = v;
        return true;
    };
    int year, month, day, hour, minute, second;
    if (!number(0, 4, &year) || !number(5, 2, &month) || !number(8, 2, &day) || !number(11, 2, &hour) ||
        !number(14, 2, &minute) || !number(17, 2, &second))
        return false;
    CDateWord date;
    // Set takes a zero-based month and day, so months and days below 1 are refused first and -1 is
    // never passed. For example, "2024/00/10 12:00:00" fails on the month.
    if (month < 1 || day < 1 || !date.Set(year, month - 1, day - 1) || hour > 23 || minute > 59 || second > 59)
        return false;
    // Zero-initialised, so the fields not set below (such as the milliseconds) are 0.
    SYSTEMTIME st{};
    st.wYear = static_cast<uint16_t>(year);
    st.wMonth = static_cast<uint16_t>(month);
    st.wDay = static_cast<uint16_t>(day);
    st.wHour = static_cast<uint16_t>(hour);
    st.wMinute = static_cast<uint16_t>(minute);
    st.wSecond = static_cast<uint16_t>(second);
    out.FromSystemTime(st, true);
    return true;
}

// The scores inside a result text: between `","Scores":"/` and `","Sections":[`.
bool FindJsonScores(const CWideText& json, CWideText& scores)
{
    // The scores start at the slash that ends kScores. kScores has 13 characters, so start = at +
    // 12. For `"Scores":"/a/b","Sections":[` the result is "/a/b".
    static const char16_t kScores[] = u"\",\"Scores\":\"/";
    static const char16_t kSections[] = u"\",\"Sections\":[";
    const std::u16string_view text(json.Get(), static_cast<size_t>(json.GetLength()));
    const size_t at = text.find(kScores);
    if (at == std::u16string_view::npos)
        return false;
    const size_t start = at + (sizeof kScores / sizeof kScores[0] - 1) - 1;  // from the slash
    // The Sections marker is searched for only from the scores onward, so an earlier occurrence in
    // the text is not taken as the end.
    const size_t end = text.find(kSections, start);
    if (end == std::u16string_view::npos)
        return false;
    scores.Assign(json.Get() + start, static_cast<int>(end - start));
    return true;
}

// The page ids of the root's page list (attribute 35 as the scan meets it); empty without one.
std::vector<uint32_t> ListedPageIds(const CAttributeIndex& attributes)
{
    // Only the first record of (0, kProjAttrPageList) is seen, because Scan visits each type once.
    // A page list whose count is 0 leaves the result empty.
    std::vector<uint32_t> pageIds;
    attributes.Scan(0, [&](int type, CPackAttribute* record) {
        std::vector<uint32_t> ids;
        if (record->kind == kPackKindBlob && type == kProjAttrPageList && attributes.Counted(record, 1, ids) &&
            !ids.empty())
            pageIds = std::move(ids);
    });
    return pageIds;
}

}  // namespace

// Example: a 1 MiB file may inflate to 1048576 x 1032 = 1082130432 bytes. The division test
// catches sizes whose product would pass the ceiling, and those get the ceiling itself without
// overflowing. A size of 0 or below gives 0, so any load is then over.
uint64_t ProjectLoadLimit(int64_t fileSize, uint64_t ceiling)
{
    if (fileSize <= 0)
        return 0;
    const uint64_t size = static_cast<uint64_t>(fileSize);
    if (size > ceiling / kMaxInflateRatio)
        return ceiling;
    return size * kMaxInflateRatio;
}

// The ceiling is tested first, so a load past both limits reports kOverCeiling.
EProjectLoad CheckProjectLoad(uint64_t loadBytes, int64_t fileSize, uint64_t ceiling)
{
    if (loadBytes > ceiling)
        return EProjectLoad::kOverCeiling;
    if (loadBytes > ProjectLoadLimit(fileSize, ceiling))
        return EProjectLoad::kOverFileSize;
    return EProjectLoad::kWithin;
}

// ---- CProjectArchive ----------------------------------------------------------------------------

uint64_t CProjectArchive::GetLoadBytes()
{
    // With no directory nothing is read at open, so the load is 0.
    if (GetDirectory() == nullptr)
        return 0;
    const CAttributeIndex attributes(*this);
    std::unordered_map<uint32_t, const CPackEntry*> entries;
    entries.reserve(static_cast<size_t>(GetEntryCount()));
    // emplace keeps the first entry when two carry the same id.
    for (int i = 0; i < GetEntryCount(); ++i)
        entries.emplace(GetEntry(i)->id, GetEntry(i));
    auto plainOf = [&entries](uint32_t id) -> uint64_t {
        auto it = entries.find(id);
        return it == entries.end() ? 0 : it->second->plainSize;
    };
    // Sizes come from the file: the total saturates rather than wraps.
    uint64_t total = 0;
    auto add = [&total](uint64_t bytes) { total = bytes > UINT64_MAX - total ? UINT64_MAX : total + bytes; };
    // Listed ids with no entry are skipped, as ReadProject skips them. Only the result text and
    // the kChildSource children are counted, because captures are read later on demand.
    for (uint32_t pageId : ListedPageIds(attributes)) {
        if (entries.find(pageId) == entries.end())
            continue;
        add(plainOf(pageId));
        const CPackAttribute* record = attributes.Find(pageId, kPageAttrChildren);
        std::vector<uint32_t> pairs;
        if (record == nullptr || !attributes.Counted(record, 2, pairs))
            continue;
        // Counted with per 2 already guarantees an even count. The pair loop stops short of a lone
        // value in any case.
        for (size_t c = 0; c + 1 < pairs.size(); c += 2)
            if (static_cast<int32_t>(pairs[c]) == kChildSource)
                add(plainOf(pairs[c + 1]));
    }
    return total;
}

EProjectLoad CProjectArchive::CheckLoadLimit(uint64_t ceiling)
{
    // The size is that of the archive's open file, so this is meaningful only after the archive
    // was opened.
    return CheckProjectLoad(GetLoadBytes(), GetFile().GetSize(), ceiling);
}


// Two modes, chosen by user. With a fill counter, the bytes go into space reserved beforehand by
// ReadEntryBytes. Without one, they are appended under the per-entry cap.
bool CProjectArchive::OnEntryData(void* context, void* user, const uint8_t* bytes, size_t count)
{
    auto* buffer = static_cast<CByteBuffer*>(context);
    if (buffer == nullptr)
        return false;
    if (user != nullptr) {
        // Filling a buffer sized beforehand: user is the count of bytes filled so far.
        auto* filled = static_cast<size_t*>(user);
        // Written as count > size - filled, so filled + count is never computed. filled only grows
        // after this check, so it never passes the buffer's count.
        if (count > static_cast<size_t>(buffer->GetCount()) - *filled)
            return false;
        std::memcpy(buffer->GetData() + *filled, bytes, count);
        *filled += count;
        return true;
    }
    // count is compared on its own first, so a huge piece fails before it is added to the buffer's
    // count.
    if (count > kMaxEntryPlainBytes || static_cast<uint64_t>(buffer->GetCount()) + count > kMaxEntryPlainBytes)
        return false;
    return buffer->Append(bytes, static_cast<int>(count));
}

int CProjectArchive::ReadEntryBytes(const CPackEntry* entry, CByteBuffer& out)
{
    // Freed first, so every failure below leaves out empty.
    out.Free();
    if (entry == nullptr)
        return kPackSeekFailed;
    // The size is checked before anything is allocated; the buffer is then had in one piece.
    if (entry->plainSize > kMaxEntryPlainBytes)
        return kPackNoMemory;
    // plainSize is at most 512 MiB here, so it fits the int. A zero-size entry allocates nothing
    // and expects no data.
    if (entry->plainSize > 0 && out.AppendSpace(static_cast<int>(entry->plainSize)) == nullptr)
        return kPackNoMemory;
    size_t filled = 0;
    int detail = 0;
    const int result = ReadEntry(&out, &filled, entry, &detail);
    // Data that stops before the stated plain size leaves filled short. That is reported as
    // kPackSizeMismatch, with the buffer freed.
    if (result != kPackOk || filled != static_cast<size_t>(out.GetCount())) {
        out.Free();
        return result != kPackOk ? result : kPackSizeMismatch;
    }
    return kPackOk;
}

// ---- Child lists ---------------------------------------------------------------------------------

int CollectPageChildren(CPageRecord* page, uint32_t& runningId, CGrowArray<int32_t>& list,
                        std::vector<CPageCapture*>* imageless)
{
    // Slot 0 is reserved for the pair count and written last. Example: runningId 5, a page capture
    // with an image and item captures [image, none, image] give [4, 0,5, 2,6, 3,7, 3,8], with
    // runningId ending at 9. The imageless capture goes to the list.
    list.RemoveAll();
    int32_t* slot = list.Grow(1);
    if (slot == nullptr || page == nullptr)
        return 0;
    int pairs = 0;
    // When Grow fails, the pair is neither added nor counted and runningId does not advance. The
    // return value is not checked by the callers below.
    auto add = [&](int32_t kind) {
        int32_t* pair = list.Grow(2);
        if (pair == nullptr)
            return false;
        pair[0] = kind;
        pair[1] = static_cast<int32_t>(runningId++);
        ++pairs;
        return true;
    };
    add(kChildSource);
    if (page->m_pageCapture.HasImage())
        add(kChildPageCapture);
    for (int i = 0; i < page->m_itemCaptures.GetCount(); ++i) {
        CPageCapture* capture = page->m_itemCaptures.GetAt(i);
        if (capture->HasImage())
            add(kChildItemCapture);
        else if (imageless != nullptr)
            imageless->push_back(capture);
    }
    list.GetData()[0] = pairs;
    return pairs;
}

// ---- Capture bytes -------------------------------------------------------------------------------

bool CProjectDocument::LoadCaptureImage(CPageCapture* capture)
{
    // A capture that would not load is not read again each time a view asks (a save tries it
    // once more).
    if (capture != nullptr && capture->m_image.GetCount() == 0 && capture->m_loadFailed)
        return false;
    // Only LoadCaptureImage sets or clears m_loadFailed. WriteFile calls LoadCaptureBytes
    // directly, so the flag does not block a save.
    CWideText why;
    if (LoadCaptureBytes(capture, &why)) {
        // A later success clears the flag, so a capture that failed before warns again if it fails
        // anew.
        capture->m_loadFailed = false;
        return true;
    }
    // Once per capture: the views ask again and again.
    if (capture != nullptr && !capture->m_loadFailed) {
        capture->m_loadFailed = true;
        Warn(why);
    }
    return false;
}

bool CProjectDocument::ReadCaptureEntry(const CPackEntry* entry, CByteBuffer& out)
{
    // Once the project file is closed no entry can be read, and captures without bytes then stay
    // unloaded.
    return m_archive.GetFile().IsOpen() && m_archive.ReadEntryBytes(entry, out) == kPackOk;
}

bool CProjectDocument::LoadCaptureBytes(CPageCapture* capture, CWideText* why)
{
    if (capture == nullptr)
        return false;
    // Two cases: a capture with no bytes reads its entry and offers the bytes to
    // AdoptLoadedCaptureBytes. A capture that already has bytes is only checked with
    // IsUsableCapturePng.
    if (capture->m_image.GetCount() == 0) {
        CByteBuffer bytes;
        if (capture->m_archiveEntry == nullptr || !ReadCaptureEntry(capture->m_archiveEntry, bytes)) {
            // Covers both a capture that has no archive entry and one whose entry cannot be read.
            why->FormatResource(nullptr, kCaptureUnreadableText, capture->GetNumber());
            return false;
        }
        // Bytes that are no picture the program decodes never become the capture's; those that
        // are join the loaded ring within its budget.
        if (AdoptLoadedCaptureBytes(capture, bytes))
            return true;
    } else if (IsUsableCapturePng(capture->m_image.GetData(), static_cast<size_t>(capture->m_image.GetCount()))) {
        return true;
    }
    // Reached when AdoptLoadedCaptureBytes refuses the read bytes, or when bytes already held fail
    // the picture check.
    why->FormatResource(nullptr, kCaptureTooLargeText, capture->GetNumber(), kMaxCapturePngSide, kMaxCapturePngSide);
    return false;
}

// ---- Writing -------------------------------------------------------------------------------------

int CProjectDocument::WriteFile(const char16_t* path, int* detail)
{
    // detail may be null; every path below reports through this lambda.
    auto setDetail = [detail](int value) {
        if (detail != nullptr)
            *detail = value;
    };
    // The plan: every saved page with its children. A capture whose bytes cannot be had is left
    // out of this file with a warning; item captures without an image go once the file is
    // written.
    CPageCollection& pages = m_host->GetProjectPages();
    std::vector<CPagePlan> plan;
    std::vector<CPageCapture*> imageless;
    // Saved pages are counted first so page ids can be 1..saved and child ids can start at saved +
    // 1. Example: 3 saved pages get ids 1, 2 and 3. The first page's source gets 4, its page
    // capture 5, and the next page's source follows.
    uint32_t saved = 0;
    for (int i = 0; i < pages.GetPageCount(); ++i)
        if (pages.GetPage(i)->m_saved)
            ++saved;
    plan.reserve(saved);
    uint32_t runningId = saved + 1;
    for (int i = 0; i < pages.GetPageCount(); ++i) {
        CPageRecord* page = pages.GetPage(i);
        if (!page->m_saved)
            continue;
        // One plan entry per saved page, in collection order. Its id therefore matches the
        // 1..saved list written under kProjAttrPageList.
        CPagePlan entry{page, static_cast<uint32_t>(plan.size() + 1), {}};
        entry.children.push_back({kChildSource, runningId++, nullptr});
        // A capture whose bytes cannot be had consumes no id, so the ids in the file stay dense.
        auto addCapture = [&](int32_t kind, CPageCapture* capture) {
            CWideText why;
            if (!LoadCaptureBytes(capture, &why)) {
                CWideText text;
                text.FormatResource(nullptr, kCaptureSkippedText, page->m_address.Get(), why.Get());
                Warn(text);
                return;
            }
            entry.children.push_back({kind, runningId++, capture});
        };
        if (page->m_pageCapture.HasImage())
            addCapture(kChildPageCapture, &page->m_pageCapture);
        for (int c = 0; c < page->m_itemCaptures.GetCount(); ++c) {
            CPageCapture* capture = page->m_itemCaptures.GetAt(c);
            // Item captures without an image are written nowhere. They are collected here and
            // taken off their pages only after a complete write.
            if (capture->HasImage())
                addCapture(kChildItemCapture, capture);
            else
                imageless.push_back(capture);
        }
        plan.push_back(std::move(entry));
    }

    // What opening the file will read at once (as GetLoadBytes counts it from the directory):
    // past the ceiling nothing is written.
    m_refusedLoad = CRefusedLoad();
    // Counts what GetLoadBytes will count from the directory: each result text as UTF-16 bytes
    // (characters x 2), plus the source only when it starts with '.'. Example: a 1000-character
    // result and a 4-character source give 2008 bytes. Captures are not counted.
    uint64_t loadBytes = 0;
    for (const CPagePlan& entry : plan) {
        const CWideText& source = entry.page->m_pageSource;
        loadBytes += static_cast<uint64_t>(entry.page->m_resultJson.GetLength()) * 2;
        loadBytes += source.Get()[0] == u'.' ? static_cast<uint64_t>(source.GetLength()) * 2 : 0;
    }
    // INT64_MAX as the size makes ProjectLoadLimit return the ceiling, so only the ceiling can
    // refuse here. The ratio to the real file size is checked once the file exists.
    if (CheckProjectLoad(loadBytes, INT64_MAX, m_loadCeiling) != EProjectLoad::kWithin) {
        // Refused before any file is made.
        m_refusedLoad = {EProjectLoad::kOverCeiling, loadBytes, 0};
        setDetail(kDetailFailed);
        return kWriteTooLarge;
    }

    CFileHandle file;
    // This is the only failure that shows a message itself; the others are reported only by their
    // codes.
    if (!file.CreateNew(path)) {
        // The name may be someone else's file: it is never deleted here.
        CWideText text;
        text.LoadString(nullptr, kCannotCreateText);
        m_host->ProjectMessage(text, CWideText(), MB_OK | MB_ICONERROR);
        setDetail(kDetailFailed);
        return kWriteCannotCreate;
    }
    // Closes the handle before deleting the path, and is used for every failure after the file was
    // created, up to the directory step.
    auto fail = [&](int code) {
        file.Close();
        DeleteFilePath(path);
        setDetail(kDetailFailed);
        return code;
    };

    CProjectArchive out(m_host);
    if (!out.Create())
        return fail(kWriteFailed);

    // Root attributes.
    CWideText states;
    // Without item rows, the selection and hidden texts are written empty, so both attribute types
    // are still present in the file.
    const CCheckItemRow* rows = m_host->GetProjectItemRows();
    if (rows != nullptr)
        rows->FormatSelStates(states);
    // The && chain stops adding attributes at the first failure, and ok then skips every later
    // step.
    bool ok = out.AddTextAttribute(0, kProjAttrTarget, m_targetName) != nullptr &&
              out.AddTextAttribute(0, kProjAttrSecond, m_secondText) != nullptr &&
              out.AddTextAttribute(0, kProjAttrSelections, states) != nullptr;
    std::vector<uint8_t> blob;
    // Writes little-endian, the order GetLe32 reads. 0x01020304 becomes 04 03 02 01.
    auto putInts = [&blob](const std::vector<uint32_t>& ints) {
        blob.resize(ints.size() * 4);
        for (size_t i = 0; i < ints.size(); ++i) {
            blob[4 * i] = static_cast<uint8_t>(ints[i]);
            blob[4 * i + 1] = static_cast<uint8_t>(ints[i] >> 8);
            blob[4 * i + 2] = static_cast<uint8_t>(ints[i] >> 16);
            blob[4 * i + 3] = static_cast<uint8_t>(ints[i] >> 24);
        }
    };
    // Example: 3 saved pages give [3, 1, 2, 3], 16 bytes, which is 4 x (1 x 3 + 1) as Counted with
    // per 1 expects.
    std::vector<uint32_t> ints;
    ints.push_back(saved);
    for (uint32_t id = 1; id <= saved; ++id)
        ints.push_back(id);
    putInts(ints);
    ok = ok && out.AddAttribute(0, kProjAttrPageList, kPackKindBlob, 4, static_cast<uint32_t>(blob.size()),
                                blob.data()) != nullptr;
    states.Empty();
    if (rows != nullptr)
        rows->FormatHiddenStates(states);
    ok = ok && out.AddTextAttribute(0, kProjAttrHiddens, states) != nullptr &&
         out.AddTextAttribute(0, kProjAttrOpinion, m_opinion) != nullptr;

    // Page entries and their attributes.
    CWideText scores;
    for (size_t p = 0; ok && p < plan.size(); ++p) {
        const CPagePlan& entry = plan[p];
        CPageRecord* page = entry.page;
        scores.Empty();
        page->AppendScoreText(scores);
        // The child blob is the count followed by (kind, id) pairs. Three children make 7
        // integers, 28 bytes, matching Counted with per 2.
        ints.assign(1, static_cast<uint32_t>(entry.children.size()));
        for (const CChildPlan& child : entry.children) {
            ints.push_back(static_cast<uint32_t>(child.kind));
            ints.push_back(child.id);
        }
        putInts(ints);
        ok = out.NewDigestedEntry(entry.id) != nullptr &&
             out.AddIntAttribute(entry.id, kPageAttrState, page->m_checkState) != nullptr &&
             out.AddTextAttribute(entry.id, kPageAttrTitle, page->m_title) != nullptr &&
             out.AddTextAttribute(entry.id, kPageAttrAddress, page->m_address) != nullptr &&
             out.AddDateAttribute(entry.id, kPageAttrCreated, page->m_created) != nullptr &&
             out.AddDateAttribute(entry.id, kPageAttrChecked, page->m_checkTime) != nullptr &&
             out.AddTextAttribute(entry.id, kPageAttrDescription, page->m_description) != nullptr &&
             out.AddTextAttribute(entry.id, kPageAttrScores, scores) != nullptr &&
             out.AddAttribute(entry.id, kPageAttrChildren, kPackKindBlob, 4, static_cast<uint32_t>(blob.size()),
                              blob.data()) != nullptr;
        // The flags attribute is written only when a bit is set. A reader that meets no flags
        // keeps the page's defaults.
        const uint32_t flags = (page->m_errorAnswerIsPage ? kPageFlagErrorAnswerIsPage : 0u) |
                               (page->m_titleUnconfirmed ? kPageFlagTitleUnconfirmed : 0u);
        if (ok && flags != 0)
            ok = out.AddIntAttribute(entry.id, kPageAttrFlags, static_cast<int32_t>(flags)) != nullptr;
    }
    // Child entries and their attributes.
    for (size_t p = 0; ok && p < plan.size(); ++p) {
        for (const CChildPlan& child : plan[p].children) {
            ok = out.NewDigestedEntry(child.id) != nullptr;
            // The source child gets an entry but no attributes; captures get their size, and item
            // captures also their key, selection and description.
            if (!ok || child.capture == nullptr)
                continue;
            const CPageCapture& capture = *child.capture;
            ok = out.AddIntAttribute(child.id, kChildAttrWidth, capture.m_width) != nullptr &&
                 out.AddIntAttribute(child.id, kChildAttrHeight, capture.m_height) != nullptr;
            if (ok && child.kind == kChildItemCapture)
                ok = out.AddTextAttribute(child.id, kChildAttrKey, capture.m_key) != nullptr &&
                     out.AddIntAttribute(child.id, kChildAttrSelection, capture.m_selection) != nullptr &&
                     out.AddTextAttribute(child.id, kChildAttrDescription, capture.m_description) != nullptr;
        }
    }
    if (!ok)
        return fail(kWriteFailed);

    // Data: every page's result text, then every page's children. Each attribute exists by now,
    // so the directory written last has exactly the size the data start leaves for it.
    int64_t offset = out.GetDataStart();
    // Each entry is written at the running offset, and the offset moves to the entry's DataEnd.
    // Entries are therefore laid out back to back in plan order. Data missing for a non-zero count
    // fails the write.
    auto write = [&](uint32_t id, int level, const void* bytes, size_t count) {
        CPackEntry* record = out.FindEntry(id);
        if (record == nullptr || (count > 0 && bytes == nullptr) ||
            out.WriteEntry(file, offset, record, level, bytes, count) != kPackOk)
            return false;
        offset = record->DataEnd();
        return true;
    };
    for (size_t p = 0; ok && p < plan.size(); ++p) {
        const CWideText& json = plan[p].page->m_resultJson;
        // The result text is stored as raw UTF-16 code units. AssignWide reads it back and
        // ReadProject refuses an odd byte count.
        ok = write(plan[p].id, kLevelText, json.Get(), static_cast<size_t>(json.GetLength()) * 2);
    }
    for (size_t p = 0; ok && p < plan.size(); ++p) {
        for (const CChildPlan& child : plan[p].children) {
            if (child.capture == nullptr) {
                // Only a fetched source ('.' first) is kept; a note in its place (fetching,
                // failed, none) is written as no source.
                const CWideText& source = plan[p].page->m_pageSource;
                const size_t bytes = source.Get()[0] == u'.' ? static_cast<size_t>(source.GetLength()) * 2 : 0;
                // The same '.' rule as the load estimate above, so the estimate and the data
                // agree.
                ok = write(child.id, kLevelText, source.Get(), bytes);
            } else {
                // The loaded ring may have given the bytes back since the plan was made.
                CWideText why;
                const CByteBuffer& image = child.capture->m_image;
                // image refers to the capture's own buffer, so it sees bytes that LoadCaptureBytes
                // has just read again. A capture that fails now fails the whole write, unlike in
                // the planning step, where it was skipped.
                ok = LoadCaptureBytes(child.capture, &why) &&
                     write(child.id, kLevelImage, image.GetData(), static_cast<size_t>(image.GetCount()));
            }
            if (!ok)
                break;
        }
    }
    if (!ok)
        return fail(kWriteFailed);
    // The directory goes last, into the space that GetDataStart left before the data.
    const int result = out.WriteDirectory(file, true);
    if (result != kPackOk) {
        DeleteFilePath(path);
        setDetail(kDetailFailed);
        return result;
    }
    // The file as the next Open sees it: what it inflates to against its size.
    int64_t fileSize = -1;
    // If the size cannot be read, fileSize stays -1. ProjectLoadLimit then gives 0, and any
    // non-zero load is refused as kOverFileSize.
    GetFileSizeAndTime(path, &fileSize, nullptr, false);
    // out.GetLoadBytes counts from the directory just built, the same measure CheckLoadLimit
    // applies when the file is opened.
    const EProjectLoad load = CheckProjectLoad(out.GetLoadBytes(), fileSize, m_loadCeiling);
    if (load != EProjectLoad::kWithin) {
        m_refusedLoad = {load, out.GetLoadBytes(), fileSize};
        file.Close();
        DeleteFilePath(path);
        setDetail(kDetailFailed);
        return kWriteTooLarge;
    }

    // Written: item captures without an image leave their pages now.
    for (CPageCapture* capture : imageless) {
        CPageCaptureArray& captures = capture->m_owner->m_itemCaptures;
        for (int i = 0; i < captures.GetCount(); ++i)
            if (captures.GetAt(i) == capture) {
                captures.DeleteAt(i);
                break;
            }
    }
    setDetail(kDetailOk);
    return kWriteOk;
}

// ---- Reading -------------------------------------------------------------------------------------

bool CProjectDocument::ReadProject()
{
    // An archive without a directory yields an empty project and counts as read whole.
    CPackArchive& archive = m_archive;
    if (archive.GetDirectory() == nullptr)
        return true;
    const CAttributeIndex attributes(archive);
    std::unordered_map<uint32_t, CPackEntry*> entries;
    entries.reserve(static_cast<size_t>(archive.GetEntryCount()));
    // With duplicate entry ids, the first entry is the one found.
    for (int i = 0; i < archive.GetEntryCount(); ++i)
        entries.emplace(archive.GetEntry(i)->id, archive.GetEntry(i));
    auto findEntry = [&entries](uint32_t id) -> CPackEntry* {
        auto it = entries.find(id);
        return it == entries.end() ? nullptr : it->second;
    };

    const std::vector<uint32_t> pageIds = ListedPageIds(attributes);
    // Only text records of the three project texts are taken here. Other text types, such as the
    // selection and hidden states, are ignored by this scan.
    attributes.Scan(0, [&](int type, CPackAttribute* record) {
        if (record->kind == kPackKindText) {
            CWideText text;
            attributes.Text(record, text);
            if (type == kProjAttrTarget)
                m_targetName = text;
            else if (type == kProjAttrSecond)
                m_secondText = text;
            else if (type == kProjAttrOpinion)
                m_opinion = text;
        }
    });

    CPageCollection& pages = m_host->GetProjectPages();
    CByteBuffer bytes;
    CWideText text;
    for (uint32_t pageId : pageIds) {
        CPackEntry* entry = findEntry(pageId);
        if (entry == nullptr)
            continue;
        // If the allocation fails, reading stops with false. The pages added before it stay in the
        // collection.
        auto* page = new (std::nothrow) CPageRecord(this, u"", true);
        if (page == nullptr)
            return false;
        page->m_archiveEntry = entry;
        // The creation time stays empty when the file has no creation attribute or one
        // ParseStoredTime refuses.
        page->m_created.Empty();
        std::vector<uint32_t> children;
        // All page types lie between 32 and 40, below 128, so a missing one does not end the scan.
        // Since Scan sees only the first record of a type, at most one children blob is read.
        attributes.Scan(pageId, [&](int type, CPackAttribute* record) {
            if (type == kPageAttrState && record->kind == kPackKindInt32) {
                page->m_checkState = static_cast<int32_t>(record->Value32());
            } else if (type == kPageAttrFlags && record->kind == kPackKindInt32) {
                const uint32_t flags = record->Value32();
                page->m_errorAnswerIsPage = (flags & kPageFlagErrorAnswerIsPage) ? 1 : 0;
                page->m_titleUnconfirmed = (flags & kPageFlagTitleUnconfirmed) ? 1 : 0;
            } else if (type == kPageAttrChildren && record->kind == kPackKindBlob) {
                std::vector<uint32_t> pairs;
                if (attributes.Counted(record, 2, pairs))
                    children.insert(children.end(), pairs.begin(), pairs.end());
            } else if (attributes.Text(record, text)) {
                switch (type) {
                case kPageAttrTitle:
                    page->m_title = text;
                    break;
                case kPageAttrAddress:
                    page->m_address = text;
                    // The stored address is normalised by CheckWebAddress, with kDefaultScheme as
                    // the default scheme.
                    CheckWebAddress(page->m_address, true, kDefaultScheme, false, false);
                    break;
                case kPageAttrCreated:
                    ParseStoredTime(text, page->m_created);
                    break;
                case kPageAttrChecked:
                    ParseStoredTime(text, page->m_checkTime);
                    break;
                case kPageAttrDescription:
                    page->m_description = text;
                    break;
                // Scores from the attribute are set first. Scores found in the result text below
                // call SetScores again afterwards.
                case kPageAttrScores:
                    page->SetScores(kNoWorkView, nullptr, text);
                    break;
                default:
                    break;
                }
            }
        });

        // A result that cannot be read, or whose byte count is odd, makes ok false. The page is
        // then deleted, and ReadProject returns false without reading the pages that follow.
        bool ok = archive.GetFile().IsOpen() && m_archive.ReadEntryBytes(entry, bytes) == kPackOk &&
                  bytes.GetCount() % 2 == 0;
        if (ok) {
            AssignWide(page->m_resultJson, bytes);
            if (FindJsonScores(page->m_resultJson, text))
                page->SetScores(kNoWorkView, nullptr, text);
        }
        // Children whose entry is missing, and kinds other than the three known ones, are skipped
        // without failing the page.
        for (size_t c = 0; ok && c + 1 < children.size(); c += 2) {
            const int32_t kind = static_cast<int32_t>(children[c]);
            const uint32_t id = children[c + 1];
            CPackEntry* child = findEntry(id);
            if (child == nullptr)
                continue;
            // Accepts both signed and unsigned 32-bit kinds. Any other kind, or a missing
            // attribute, gives the fallback, for example -1 for the selection.
            auto intOf = [&](uint8_t type, int32_t fallback) {
                const CPackAttribute* record = attributes.Find(id, type);
                return record != nullptr && (record->kind == kPackKindInt32 || record->kind == kPackKindUInt32)
                           ? static_cast<int32_t>(record->Value32())
                           : fallback;
            };
            auto textOf = [&](uint8_t type, CWideText& out) {
                const CPackAttribute* record = attributes.Find(id, type);
                if (record == nullptr || !attributes.Text(record, out))
                    out.Empty();
            };
            if (kind == kChildSource) {
                // Sources are read in full at open, which is why GetLoadBytes counts them.
                // Captures keep only their entry here.
                ok = m_archive.ReadEntryBytes(child, bytes) == kPackOk && bytes.GetCount() % 2 == 0;
                if (ok)
                    AssignWide(page->m_pageSource, bytes);
                // A note stored in place of the source by an earlier version is no source.
                if (ok && page->m_pageSource.Get()[0] != u'.')
                    page->m_pageSource.Empty();
            } else if (kind == kChildPageCapture) {
                // The page capture keeps only its size and entry; its bytes are read later by
                // LoadCaptureImage. A second page-capture child would overwrite the first.
                CPageCapture& capture = page->m_pageCapture;
                capture.m_width = intOf(kChildAttrWidth, 0);
                capture.m_height = intOf(kChildAttrHeight, 0);
                capture.m_archiveEntry = child;
                capture.m_captureId = id;
            } else if (kind == kChildItemCapture) {
                CWideText key;
                textOf(kChildAttrKey, key);
                auto* capture = new (std::nothrow) CPageCapture(page, key);
                // The capture is added to the page before its fields are set. If the add fails,
                // the capture is deleted here and the page fails as a whole.
                if (capture == nullptr || page->m_itemCaptures.Add(capture) < 0) {
                    delete capture;
                    ok = false;
                    break;
                }
                capture->m_width = intOf(kChildAttrWidth, 0);
                capture->m_height = intOf(kChildAttrHeight, 0);
                capture->m_selection = intOf(kChildAttrSelection, -1);
                textOf(kChildAttrDescription, capture->m_description);
                capture->m_archiveEntry = child;
                capture->m_captureId = id;
            }
        }
        // The last entry's buffer is released before the page is handed over.
        bytes.Free();
        // A page that could not be read whole, or that the collection will not take, is deleted
        // here, and reading stops.
        if (!ok || !pages.AddPage(page)) {
            delete page;
            return false;
        }
        // The host hears of each page only after it has joined the collection.
        m_host->PageLoaded(page);
    }
    return true;
}
