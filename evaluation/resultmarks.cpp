/*
 * Keeps the auditor's hand-set judgements across re-checks by editing stored result JSON: it
 * counts marked records, carries marks from an old result into a new one, and rebuilds capture
 * sections from the page's captures. Each public function parses the text into a CResultDocument
 * and walks Sections[].RECs[]. When it changes records, it passes the indexes of the changed
 * sections to RecountScores, then writes the DOM back into the caller's text. Marks are matched by
 * a key built from the section id, the element path (its main-document digest dropped when both
 * results name the page's own document) and the serialized contents. Parse, library-assertion and
 * allocation failures yield 0 before anything is written back.
 */
#include "evaluation/resultmarks.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/catalogue.h"
#include "evaluation/pagemodel.h"
#include "evaluation/resultdoc.h"
#include "evaluation/resultpage.h"
#include "evaluation/textformats.h"
#include "foundation/md5.h"
#include "foundation/text.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

using CWideBuffer = rapidjson::GenericStringBuffer<CResultEncoding>;
using CWideWriter = rapidjson::Writer<CWideBuffer, CResultEncoding, CResultEncoding>;

// A section counts as a capture section only when its SectID names a catalogue item flagged
// manual-only; no SectID or an unknown key gives false.
bool IsCaptureSection(const CResultValue* section)
{
    const char16_t* id = GetResultString(FindStringMember(section, u"SectID"));
    const CCheckItem* item = id != nullptr ? g_CheckItems->FindByKey(id) : nullptr;
    return item != nullptr && item->m_manualOnly;
}

// Both conditions are needed: "marked" must be the literal true, and the seltype must be usable
// and not -1. GetRecordSelType accepts -1..2, so a marked record without a judgement is not
// counted.
bool IsMarkedRecord(const CResultValue* record)
{
    const CResultValue* marked = FindResultMember(record, kRecordMarkedMember);
    int selType = 0;
    return marked != nullptr && marked->IsTrue() && GetRecordSelType(record, &selType) && selType >= 0;
}

// What names one finding: its section, its element's path and its contents. Null for a record
// without an element path (it cannot be found again on the same element). A path of the page's
// own document (its digest is ownDigest, when given) is taken without the digest.
bool FindingKey(const char16_t* sectId, const CResultValue* record, std::u16string& key,
                const std::u16string& ownDigest)
{
    int length = 0;
    const char16_t* path = GetResultString(FindStringMember(record, u"xspath"), &length);
    if (path == nullptr || length == 0)
        return false;
    key.assign(sectId != nullptr ? sectId : u"");
    key += u'\n';
    const std::u16string_view whole(path, size_t(length));
    // The digest is dropped only when the path starts with "*" followed by exactly that digest, so
    // "*abc" keeps just "*". With an empty ownDigest the path is kept whole, digest included.
    if (!ownDigest.empty() && whole.size() > ownDigest.size() && whole[0] == u'*' &&
        whole.compare(1, ownDigest.size(), ownDigest) == 0) {
        key += u'*';
        path += 1 + ownDigest.size();
        length -= int(1 + ownDigest.size());
    }
    key.append(path, size_t(length));
    key += u'\n';
    // The contents are serialized compactly, so two findings match only when their contents have
    // the same JSON text, member order included. A record without contents is keyed on section and
    // path alone.
    if (const CResultValue* contents = FindResultMember(record, u"contents")) {
        CWideBuffer buffer;
        CWideWriter writer(buffer);
        contents->Accept(writer);
        // GetSize counts bytes; dividing by the unit size gives UTF-16 units.
        key.append(buffer.GetString(), buffer.GetSize() / sizeof(char16_t));
    }
    return true;
}

std::unique_ptr<CResultDocument> ParseResult(const char16_t* json, int length)
{
    // Parse reports bad text as null. A bad_alloc is turned into null too, so callers handle both
    // cases the same way.
    try {
        return std::unique_ptr<CResultDocument>(CResultDocument::Parse(json, length));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The digest by which a result names its main document, or none.
std::u16string MainDocumentDigest(const char16_t* json, int length)
{
    CTextSpan digest;
    if (!FindMainDocumentDigest(json, length, &digest))
        return std::u16string();
    return std::u16string(digest.start, size_t(digest.length));
}

std::u16string DigestOf(const std::string& bytes)
{
    // The hex buffer has room for two digits per digest byte plus one more unit.
    uint8_t digest[kMd5DigestBytes];
    Md5OfBytes(digest, bytes.data(), bytes.size());
    char16_t hex[2 * kMd5DigestBytes + 1];
    Md5ToHex(digest, hex);
    return std::u16string(hex);
}

// Whether the check script names a document of that address by the digest: MD5 of the
// address's UTF-8 bytes, as given or as the engine writes it (spaces and bytes past ASCII
// percent-encoded).
bool IsDigestOfAddress(const std::u16string& digest, const char16_t* address)
{
    // The UTF-8 bytes (a lone surrogate as U+FFFD), as the check script digests them.
    const std::string bytes = NarrowToUtf8(address);
    if (digest == DigestOf(bytes))
        return true;
    // Each byte past ASCII and each space becomes "%" and two uppercase hex digits. Example: a
    // space becomes "%20" and the byte 0xC3 becomes "%C3".
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char b : bytes) {
        const auto byte = static_cast<unsigned char>(b);
        if (byte >= 0x80 || byte == ' ') {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        } else {
            encoded += b;
        }
    }
    // The second digest is computed only when encoding changed something, so an ASCII address
    // without spaces costs one MD5.
    return encoded != bytes && digest == DigestOf(encoded);
}

const char16_t* StatusName(int selType)
{
    // 0 gives "pass", 2 gives "fail", and any other value gives "warning". Callers here pass only
    // 0..2.
    return selType == 0 ? u"pass" : selType == 2 ? u"fail" : u"warning";
}

// The score segment of a section whose records changed: its count, passes, warnings and fails
// from the records, its own judgement kept.
void RecountSegment(std::u16string& segment, const CResultValue* records)
{
    // The segment splits on ":". Example: "A1:5:3:1:1:X" gives fields A1, 5, 3, 1, 1, X. Fields 1
    // to 4 are rewritten, and field 5 and anything after it are kept.
    std::vector<std::u16string> fields;
    size_t start = 0;
    for (;;) {
        const size_t colon = segment.find(u':', start);
        fields.push_back(segment.substr(start, colon == std::u16string::npos ? colon : colon - start));
        if (colon == std::u16string::npos)
            break;
        start = colon + 1;
    }
    // A segment with fewer than six fields is left untouched.
    if (fields.size() < 6)
        return;
    int counts[3] = {0, 0, 0};
    // A null records value has size 0, so every count becomes "0". A record without a usable
    // seltype, or with -1, adds to the total in field 1 but to no bucket. Example: seltypes 0, 0,
    // 2 and -1 give "A1:4:2:0:1:X".
    for (int r = 0; r < GetResultArraySize(records); ++r) {
        int selType = -1;
        if (GetRecordSelType(GetResultArrayAt(records, r), &selType) && selType >= 0)
            ++counts[selType];
    }
    const std::string all = std::to_string(GetResultArraySize(records));
    // The digits are ASCII, so assigning from narrow iterators widens each one unchanged.
    fields[1].assign(all.begin(), all.end());
    for (int i = 0; i < 3; ++i) {
        const std::string number = std::to_string(counts[i]);
        fields[size_t(2 + i)].assign(number.begin(), number.end());
    }
    segment.clear();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            segment += u':';
        segment += fields[i];
    }
}

// The score segments of the sections at those indexes follow their records.
void RecountScores(CResultDom& dom, const CResultValue& sections, const std::vector<int>& changed)
{
    // Nothing changes unless "Scores" is a non-empty string and some section changed.
    if (changed.empty() || !dom.HasMember(u"Scores") || !dom[u"Scores"].IsString() ||
        dom[u"Scores"].GetStringLength() == 0)
        return;
    const CResultValue& scores = dom[u"Scores"];
    const std::u16string text(scores.GetString(), scores.GetStringLength());
    std::vector<std::u16string> segments;
    // Segments are separated by "/" with an optional leading slash. Example: "/A1:…/B2:…" gives
    // A1:… and B2:…. A trailing slash yields an empty last segment, which is rebuilt as a trailing
    // "/". Every rebuilt segment gets a leading "/".
    size_t start = text.empty() || text[0] != u'/' ? 0 : 1;
    while (start <= text.size()) {
        const size_t slash = text.find(u'/', start);
        segments.push_back(text.substr(start, slash == std::u16string::npos ? slash : slash - start));
        if (slash == std::u16string::npos)
            break;
        start = slash + 1;
    }
    for (const int s : changed) {
        // The indexes come from the caller's walk over this same sections array, so they are in
        // range.
        const CResultValue& section = sections[rapidjson::SizeType(s)];
        const char16_t* id = GetResultString(FindStringMember(&section, u"SectID"));
        const std::u16string prefix = std::u16string(id != nullptr ? id : u"") + u':';
        // The segment of the same place, else the first of that section.
        size_t at = size_t(s) < segments.size() && segments[size_t(s)].compare(0, prefix.size(), prefix) == 0
                        ? size_t(s)
                        : segments.size();
        for (size_t i = 0; at == segments.size() && i < segments.size(); ++i)
            if (segments[i].compare(0, prefix.size(), prefix) == 0)
                at = i;
        if (at < segments.size())
            RecountSegment(segments[at], FindArrayMember(&section, u"RECs"));
    }
    std::u16string rebuilt;
    for (const std::u16string& segment : segments)
        rebuilt += u'/' + segment;
    // The text is copied into the DOM's pool through its allocator, because rebuilt is local.
    dom[u"Scores"].SetString(rebuilt.data(), rapidjson::SizeType(rebuilt.size()), dom.GetAllocator());
}

// The text of a capture list after a marker up to the next ";"; false when the marker is missing.
bool CaptureListField(std::u16string_view list, std::u16string_view marker, std::u16string_view* field)
{
    // The first occurrence of the marker counts. Because a marker ends with "=", ":img1=" never
    // finds ":img10=". Example: in ":imgs=2;:img0=a/b/c/d/1/e;" the marker ":img0=" gives
    // "a/b/c/d/1/e".
    const size_t at = list.find(marker);
    if (at == std::u16string_view::npos)
        return false;
    const size_t start = at + marker.size();
    const size_t end = list.find(u';', start);
    *field = list.substr(start, end == std::u16string_view::npos ? end : end - start);
    return true;
}

// A leading decimal integer with an optional sign; false when no digit comes.
bool LeadingInteger(std::u16string_view text, int* value)
{
    // Examples: "+7x" gives 7, "-" gives false, and "-99999999999" gives -2147483647. The
    // magnitude is clamped at every digit, so a long run of digits cannot overflow.
    const bool negative = !text.empty() && text[0] == u'-';
    size_t i = !text.empty() && (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
    const size_t first = i;
    int64_t number = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        number = std::min<int64_t>(number * 10 + (text[i] - u'0'), INT32_MAX);
    if (i == first)
        return false;
    *value = int(negative ? -number : number);
    return true;
}

// The cell views the capture list text and is valid only while that text lives. It stays empty,
// with seltype -1, when the capture lacks full fields.
struct CCaptureRecord {
    std::u16string_view cell;
    int selType = -1;
};

// The records a result page makes of a capture list: one per capture counted, its cell and mark
// (-1 none); a capture whose cell has fewer than six fields is a record without cell or mark.
std::vector<CCaptureRecord> CaptureListRecords(std::u16string_view list)
{
    std::vector<CCaptureRecord> records;
    std::u16string_view field;
    int count = 0;
    if (!CaptureListField(list, u":imgs=", &field) || !LeadingInteger(field, &count) || count <= 0)
        return records;
    // Capping the count at the list's length bounds the loop when ":imgs=" names a huge number.
    count = int(std::min<size_t>(size_t(count), list.size()));
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        std::u16string marker = u":img";
        marker.append(number.begin(), number.end());
        marker += u'=';
        CCaptureRecord record;
        // An index without its marker still yields an empty record, so the record count always
        // equals the count the list states.
        if (CaptureListField(list, marker, &field)) {
            std::vector<std::u16string_view> parts;
            size_t start = 0;
            for (;;) {
                const size_t slash = field.find(u'/', start);
                parts.push_back(field.substr(start, slash == std::u16string_view::npos ? slash : slash - start));
                if (slash == std::u16string_view::npos)
                    break;
                start = slash + 1;
            }
            // The fifth slash-separated field holds the mark. Example: "a/b/c/d/2/e" gives 2, and
            // "a/b/c/d/x/e" gives -1.
            if (parts.size() >= 6) {
                record.cell = field;
                if (!LeadingInteger(parts[4], &record.selType))
                    record.selType = -1;
            }
        }
        records.push_back(record);
    }
    return records;
}

}  // namespace

int CountResultMarks(const char16_t* json, int length)
{
    // A length below 0 means the text runs to its terminator. A null or empty text has no marks.
    if (json == nullptr || (length < 0 ? json[0] == 0 : length == 0))
        return 0;
    // Most results hold no mark: they are not parsed.
    const std::u16string_view text(json, length < 0 ? std::char_traits<char16_t>::length(json) : size_t(length));
    // A text without the quoted name "marked" is taken to hold no mark and is not parsed.
    if (text.find(u"\"marked\"") == std::u16string_view::npos)
        return 0;
    const std::unique_ptr<CResultDocument> document = ParseResult(json, length);
    if (!document)
        return 0;
    int marks = 0;
    const CResultValue* sections = document->GetSections();
    for (int s = 0; s < GetResultArraySize(sections); ++s) {
        const CResultValue* section = GetResultArrayAt(sections, s);
        if (IsCaptureSection(section))
            continue;
        const CResultValue* records = FindArrayMember(section, u"RECs");
        for (int r = 0; r < GetResultArraySize(records); ++r)
            marks += IsMarkedRecord(GetResultArrayAt(records, r)) ? 1 : 0;
    }
    return marks;
}

int CarryResultMarks(const char16_t* oldJson, int oldLength, CWideText& newJson, const char16_t* ownAddress)
{
    if (oldJson == nullptr || newJson.IsEmpty())
        return 0;
    const std::unique_ptr<CResultDocument> before = ParseResult(oldJson, oldLength);
    if (!before)
        return 0;
    try {
        // A new result of the document that came from the page's own address is of the page the
        // old one was made of, whatever address that one named it by: the paths of both main
        // documents are compared without their digests. Any other document is another page.
        std::u16string oldOwn;
        std::u16string newOwn;
        if (ownAddress != nullptr && ownAddress[0] != 0) {
            newOwn = MainDocumentDigest(newJson.Get(), newJson.GetLength());
            if (!newOwn.empty() && IsDigestOfAddress(newOwn, ownAddress))
                oldOwn = MainDocumentDigest(oldJson, oldLength);
            if (oldOwn.empty())
                newOwn.clear();
        }
        // The marks of the old result by finding, in record order.
        std::map<std::u16string, std::deque<int>> marks;
        std::u16string key;
        const CResultValue* oldSections = before->GetSections();
        for (int s = 0; s < GetResultArraySize(oldSections); ++s) {
            const CResultValue* section = GetResultArrayAt(oldSections, s);
            if (IsCaptureSection(section))
                continue;
            const char16_t* id = GetResultString(FindStringMember(section, u"SectID"));
            const CResultValue* records = FindArrayMember(section, u"RECs");
            for (int r = 0; r < GetResultArraySize(records); ++r) {
                const CResultValue* record = GetResultArrayAt(records, r);
                int selType = 0;
                if (IsMarkedRecord(record) && FindingKey(id, record, key, oldOwn) && GetRecordSelType(record, &selType))
                    marks[key].push_back(selType);
            }
        }
        // Without marks the new text is never parsed.
        if (marks.empty())
            return 0;

        const std::unique_ptr<CResultDocument> after = ParseResult(newJson.Get(), newJson.GetLength());
        if (!after)
            return 0;
        CResultDom& dom = after->GetDom();
        CResultAllocator& allocator = dom.GetAllocator();
        // operator[] needs an object with that member, so both are checked first.
        CResultValue* sections = dom.IsObject() && dom.HasMember(u"Sections") ? &dom[u"Sections"] : nullptr;
        if (sections == nullptr || !sections->IsArray())
            return 0;
        int carried = 0;
        std::vector<int> changed;
        for (rapidjson::SizeType s = 0; s < sections->Size(); ++s) {
            CResultValue& section = (*sections)[s];
            if (!section.IsObject() || IsCaptureSection(&section))
                continue;
            const char16_t* id = GetResultString(FindStringMember(&section, u"SectID"));
            CResultValue* records = section.HasMember(u"RECs") ? &section[u"RECs"] : nullptr;
            if (records == nullptr || !records->IsArray())
                continue;
            bool sectionChanged = false;
            for (rapidjson::SizeType r = 0; r < records->Size(); ++r) {
                CResultValue& record = (*records)[r];
                // A record without an element path never receives a mark.
                if (!record.IsObject() || !FindingKey(id, &record, key, newOwn))
                    continue;
                const auto found = marks.find(key);
                if (found == marks.end() || found->second.empty())
                    continue;
                const int selType = found->second.front();
                found->second.pop_front();
                // An existing member is overwritten and a missing one is added. Member names here
                // are string literals, so StringRef lets the DOM refer to them without copying.
                auto put = [&](const char16_t* name, CResultValue value) {
                    if (record.HasMember(name))
                        record[name] = value;
                    else
                        record.AddMember(rapidjson::StringRef(name), value, allocator);
                };
                put(u"seltype", CResultValue(selType));
                // StatusName returns literals, so the reference stays valid as long as the DOM
                // does.
                put(u"validStatus", CResultValue(rapidjson::StringRef(StatusName(selType))));
                put(kRecordMarkedMember, CResultValue(true));
                ++carried;
                sectionChanged = true;
            }
            if (sectionChanged)
                changed.push_back(int(s));
        }
        // When nothing was carried, newJson is returned untouched.
        if (carried == 0)
            return 0;

        // The score text follows the sections whose judgements changed.
        RecountScores(dom, *sections, changed);

        CWideBuffer buffer;
        CWideWriter writer(buffer);
        // The text is replaced only after the whole DOM has been written successfully.
        if (!dom.Accept(writer))
            return 0;
        newJson.Assign(buffer.GetString(), int(buffer.GetSize() / sizeof(char16_t)));
        return carried;
    } catch (const CJsonAssertion&) {
        return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int PutCaptureRecords(CPageRecord& page, CWideText& json, ICaptureImageLoader* images)
{
    // Without captures, or without text, nothing is parsed.
    if (page.m_itemCaptures.GetCount() == 0 || json.IsEmpty())
        return 0;
    try {
        const std::unique_ptr<CResultDocument> document = ParseResult(json.Get(), json.GetLength());
        if (!document)
            return 0;
        CResultDom& dom = document->GetDom();
        CResultAllocator& allocator = dom.GetAllocator();
        CResultValue* sections = dom.IsObject() && dom.HasMember(u"Sections") ? &dom[u"Sections"] : nullptr;
        if (sections == nullptr || !sections->IsArray())
            return 0;
        int put = 0;
        std::vector<int> changed;
        CWideText list;
        for (rapidjson::SizeType s = 0; s < sections->Size(); ++s) {
            CResultValue& section = (*sections)[s];
            if (!section.IsObject() || !IsCaptureSection(&section))
                continue;
            const char16_t* id = GetResultString(FindStringMember(&section, u"SectID"));
            // One failing capture list ends the whole call with 0. Earlier sections were changed
            // only in the DOM, which is discarded.
            if (!FormatCaptureList(page, id, list, images))
                return 0;
            const std::vector<CCaptureRecord> captures =
                CaptureListRecords(std::u16string_view(list.Get(), size_t(list.GetLength())));
            // A section whose list yields no records keeps the RECs the check script wrote.
            if (captures.empty())
                continue;
            // Each capture becomes a record whose contents are a "Remove" pair with empty data and
            // a "Contents" pair holding the cell. The cell is copied into the pool through the
            // allocator.
            CResultValue records(rapidjson::kArrayType);
            for (const CCaptureRecord& capture : captures) {
                CResultValue picture(rapidjson::kObjectType);
                picture.AddMember(u"col", u"Remove", allocator);
                picture.AddMember(u"data", u"", allocator);
                CResultValue cell(rapidjson::kObjectType);
                cell.AddMember(u"col", u"Contents", allocator);
                cell.AddMember(u"data",
                               CResultValue(capture.cell.data(), rapidjson::SizeType(capture.cell.size()), allocator),
                               allocator);
                CResultValue contents(rapidjson::kArrayType);
                contents.PushBack(picture, allocator);
                contents.PushBack(cell, allocator);
                CResultValue record(rapidjson::kObjectType);
                // Shown, every capture has a mark: one not set yet is a warning.
                const int selType = capture.selType >= 0 && capture.selType <= 2 ? capture.selType : 1;
                record.AddMember(u"hidden", false, allocator);
                record.AddMember(u"validStatus", rapidjson::StringRef(StatusName(selType)), allocator);
                record.AddMember(u"seltype", selType, allocator);
                // The empty path makes FindingKey refuse these records, so they never take part in
                // mark matching.
                record.AddMember(u"xspath", u"", allocator);
                record.AddMember(u"contents", contents, allocator);
                records.PushBack(record, allocator);
            }
            // Any records the check script wrote for the section are replaced as a whole.
            if (section.HasMember(u"RECs"))
                section[u"RECs"] = records;
            else
                section.AddMember(u"RECs", records, allocator);
            // Records whose capture had no cell count as put too.
            put += int(captures.size());
            changed.push_back(int(s));
        }
        if (put == 0)
            return 0;
        RecountScores(dom, *sections, changed);

        CWideBuffer buffer;
        CWideWriter writer(buffer);
        if (!dom.Accept(writer))
            return 0;
        json.Assign(buffer.GetString(), int(buffer.GetSize() / sizeof(char16_t)));
        return put;
    } catch (const CJsonAssertion&) {
        return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
