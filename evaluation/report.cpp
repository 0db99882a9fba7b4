// One report run: statistics of the pages, the template's loops and markers, the images and the
// file.
#include "evaluation/report.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "evaluation/itemrows.h"
#include "evaluation/pagemodel.h"
#include "evaluation/reportimage.h"
#include "evaluation/resultdoc.h"
#include "foundation/clock.h"
#include "foundation/files.h"
#include "foundation/options.h"
#include "foundation/resource.h"
#include "foundation/uiseam.h"

namespace {

// Values of m_error, shown through kIdsTemplateProcess: kErrPlace is a marker where it may not
// stand, kErrInItemLoop is a loop or per-page marker inside an item body of a non-per-page report.
constexpr int kErrPlace = -2;
constexpr int kErrInItemLoop = -3;

// Most empty records a score's fail count may ask for: the count comes from a project file.
constexpr int32_t kMaxEmptyRecords = 100000;

// Loads a string resource by id, with a null module handle.
CWideText Text(unsigned id)
{
    CWideText t;
    t.LoadString(nullptr, id);
    return t;
}

// Loop markers are the codes from item loop begin through page loop end, plus the two data loop
// markers; WriteMarker rejects them except in per-page reports.
bool IsLoopCode(int code)
{
    return (code >= kMkItemLoopBegin && code <= kMkPageLoopEnd) || code == kMkDataLoopBegin ||
           code == kMkDataLoopEnd;
}

// Plain hands codes in this range to Cases when allowCases is set.
bool IsCaseCode(int code)
{
    return code >= kMkCaseFirst && code <= kMkCaseEnd;
}

// 32 bytes hold any long long written in decimal, sign included.
void AppendInt(std::string& out, long long v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", v);
    out += buf;
}

// One digit after the point, e.g. 92 gives "92.0".
void AppendRate(std::string& out, double v)
{
    CWideText t;
    t.Format(u"%.1f", v);
    AppendUtf8(out, t);
}

// The rate of an entry from its report sums: false when it has no data.
bool EntryRate(const CCheckItem& e, double* rate)
{
    // Page-rated entries use passing pages over counted pages: 20 counted and 3 failed give 85.0.
    // Otherwise passes plus warnings over all: 8 passes, 1 warning and 10 in all give 90.0.
    if (e.m_ratedByPages && e.m_pagesCounted > 0) {
        *rate = double(e.m_pagesCounted - e.m_pagesFailed) * 100.0 / double(e.m_pagesCounted);
        return true;
    }
    if (e.Alls > 0) {
        *rate = (double(e.Passes) + double(e.Warnings)) * 100.0 / double(e.Alls);
        return true;
    }
    return false;
}

// Uses the same basis as EntryRate, so the two agree on which entries have data.
bool EntryHasData(const CCheckItem& e)
{
    return e.m_ratedByPages ? e.m_pagesCounted >= 1 : e.Alls >= 1;
}

// Index into kGradeTypes and offset from kIdsGradeExcellent: 95 and above gives 0, 85 up to 95
// gives 1, 75 up to 85 gives 2, lower gives 3; e.g. 84.9 gives 2.
int GradeOf(double rate)
{
    if (rate >= 95.0)
        return 0;
    if (rate >= 85.0)
        return 1;
    if (rate >= 75.0)
        return 2;
    return 3;
}

// Class names in the order of GradeOf's results.
const char* const kGradeTypes[] = {"eval_excellent", "eval_good", "eval_normal", "eval_poor"};

// The section key a case marker names, or null (code 45..74).
const char16_t* CaseKey(int code)
{
    // Indexed by code minus kMkCaseFirst, so the order of the keys must follow the order of the
    // case codes.
    static const char16_t* const kKeys[] = {
        u"altText",      u"altTextBG",    u"altTextEmbed", u"subtitle",    u"grayscale",  u"clearInst",
        u"contrast",     u"bgsound",      u"kbdFocus",     u"focusMove",   u"focusMoveCap", u"autorefresh",
        u"pauseplay",    u"blink",        u"skipNav",      u"skipNavCap",  u"pageTitle",  u"frame",
        u"blockTitle",   u"linkText",     u"pageLang",     u"unintendedFunction", u"unintendedFunctionCap",
        u"h1h6",         u"table",        u"label",        u"errcorrection", u"markuperr", u"markuperrCap",
        u"webappkst"};
    // kMkCaseCapItem and any code after it has no key; callers then treat the piece as not
    // applying.
    if (code < kMkCaseFirst || code >= kMkCaseCapItem)
        return nullptr;
    return kKeys[code - kMkCaseFirst];
}

// Cases that ever apply.
bool IsActiveCase(const char16_t* key)
{
    // A case whose key is not listed here never produces output in Cases, even when the catalogue
    // has that key.
    static const char16_t* const kActive[] = {u"altText",   u"altTextBG", u"altTextEmbed", u"focusMove",
                                              u"skipNav",   u"pageTitle", u"frame",        u"blockTitle",
                                              u"linkText",  u"pageLang",  u"unintendedFunction", u"table",
                                              u"label",     u"markuperr"};
    for (const char16_t* k : kActive)
        if (CompareWide(k, key) == 0)
            return true;
    return false;
}

// Sections whose Contents cell the check script gives as markup (a link among escaped text).
bool IsMarkupContents(const char16_t* key)
{
    // DataMarker uses this for the Contents column (code 83) to choose sanitized markup over plain
    // escaping.
    return CompareWide(key, u"altText") == 0 || CompareWide(key, u"frame") == 0;
}

// A finding's cell goes into a box of the report's own style sheet (class "cellbox"), which bounds
// it whatever the cell holds.
constexpr const char* kCellBoxOpen = "<div class=\"cellbox\">";
constexpr const char* kCellBoxClose = "</div>";

// Indexed by code minus 82 in DataMarker, so codes 82 to 94 map to these thirteen columns in
// order.
const char16_t* kFindingColumns[] = {u"Connected", u"Contents", u"Element", u"ErrType", u"ErrorType",
                                     u"Event",     u"FormType", u"LabelConnection", u"No", u"Preview",
                                     u"Structure", u"Title",    u"TitleAttribute"};

// stat follows links, so a link to a folder also counts; a missing path gives false.
bool IsDirectory(const char16_t* path)
{
    struct stat st {};
    return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The report path without its extension.
CWideText StripExtension(const CWideText& path)
{
    CWideText r;
    // Keeps the characters before the position that GetExtension returns.
    r.Assign(path.Get(), int(path.GetExtension() - path.Get()));
    return r;
}

// A symbolic link planted at a folder name of the report goes, so nothing is written or deleted
// through it.
void RemoveLinkAt(const CWideText& folder)
{
    // Trailing slashes are stripped because lstat on a name ending in a slash follows a link to a
    // directory instead of reporting the link itself.
    std::string native = NativePath(folder);
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    struct stat st {};
    // Only a symbolic link is removed; a real folder or file at the name stays.
    if (::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(native.c_str());
}

CWideText FileNameOf(const CWideText& path)
{
    // The file name starts one character after the last slash or backslash.
    const int cut = path.ReverseFindOneOf(u"/\\");
    return CWideText(path.Get() + cut + 1);
}

}  // namespace

// ---- Host defaults ------------------------------------------------------------------------------

bool IReportHost::LoadCaptureImage(CPageCapture& capture)
{
    // The default loads the capture's own image; a host can override it.
    return capture.LoadImage();
}

void IReportHost::GetToday(int* year, int* month, int* day)
{
    // The local date, from a zero-initialised SYSTEMTIME.
    SYSTEMTIME st {};
    GetLocalTime(&st);
    *year = st.wYear;
    *month = st.wMonth;
    *day = st.wDay;
}

CWideText ReportFileName(unsigned kind, int year, int month, int day, const char16_t* targetName)
{
    CWideText name;
    // A kind outside detailed through per-page gives an empty name.
    if (kind < kReportDetailed || kind > kReportPerPage)
        return name;
    // Each kind's name format sits at its offset from kIdsReportNameDetailed; it receives the date
    // and the target name as cleaned by SafeReportNamePart.
    CWideText format = Text(kIdsReportNameDetailed + (kind - kReportDetailed));
    const CWideText safe = SafeReportNamePart(targetName);
    name.Format(format, year, month, day, safe.Get());
    return name;
}

const char* ReportTemplate(unsigned kind, size_t* size)
{
    // Listed in the order kReportDetailed through kReportPerPage.
    static const char16_t* const kNames[] = {u"DETAILED.HTML", u"SELFDIAG.HTML", u"SUMMARY.HTML", u"PERPAGE.HTML"};
    if (kind < kReportDetailed || kind > kReportPerPage)
        return nullptr;
    // Looks the template up by name under the "REPORT" resource type; a missing entry gives null.
    const CResourceEntry* entry = FindResourceEntry(nullptr, kNames[kind - kReportDetailed], u"REPORT");
    if (!entry)
        return nullptr;
    if (size)
        *size = entry->size;
    return reinterpret_cast<const char*>(entry->data);
}

// ---- The template processing ----------------------------------------------------------------------

class CReportWriter final {
public:
    // The writer reads the template by reference and appends straight to the report's m_out, so
    // the template and the report must outlive it.
    CReportWriter(CReport& r, const std::string& text) : m_r(r), m_t(text), m_out(r.m_out) {}

    // The loops of the whole template; false with the error text set.
    bool Run();
    // Waits for the image writes and puts the error text in place of every picture that could
    // not be written.
    void FinishImages();

private:
    // Copies the template between a and b to the output, expanding markers; index is the row of an
    // item body, -1 before or between loops, -2 after the last loop. allowCases is false inside
    // data loops.
    bool Plain(size_t a, size_t b, int index, bool allowCases = true);
    bool ItemLoopBody(size_t a, size_t b, int index) { return Plain(a, b, index); }
    bool PageLoop(size_t a, size_t b);
    bool Cases(size_t a, size_t b, int index);
    bool DataLoop(size_t a, size_t b, int index);
    bool WriteMarker(int code, int index);

    // Markers of the groups.
    bool SiteMarker(int code);
    bool ItemMarker(int code, int index);
    void PerPageMarker(int code, int index);
    void PageMarker(int code);
    void DataMarker(int code);

    int ItemFailCount(const CCheckItem& item);
    const CCheckItem* CaptureEntryOf(const CCheckItem& item) const;
    int CollectRecords(const CCheckItem& entry, const CItemScore& score);
    bool CaptureCounts(CPageCapture& capture, const char16_t* key);
    // Queues the capture's image for writing and appends its img element (an error text takes
    // its place when the write fails); false when no image can be written at all.
    bool WriteImage(CPageCapture& capture, const char* style, unsigned errorId);

    // Null outside PageLoop, because m_pageIndex is -1 there.
    CPageRecord* CurrentPage() const
    {
        return (m_r.m_pageIndex >= 0 && m_r.m_pageIndex < int(m_r.m_pages.size())) ? m_r.m_pages[size_t(m_r.m_pageIndex)]
                                                                                   : nullptr;
    }
    // Null in per-page reports, whose rows are pages, and for an index out of range, so the
    // static_cast applies only to catalogue rows.
    const CCheckItem* RowItem(int index) const
    {
        if (m_r.m_kind == kReportPerPage || index < 0 || index >= int(m_r.m_rows.size()))
            return nullptr;
        return static_cast<const CCheckItem*>(m_r.m_rows[size_t(index)]);
    }

    CReport& m_r;
    const std::string& m_t;
    std::string& m_out;
    int m_loopsDone = 0;  // item loops completed (G)
    // The score of the case section being written; DataMarker reads it to decide how the Contents
    // column is written. Cleared after each case piece.
    CItemScore* m_score = nullptr;
    // Set by WriteMarker before it returns false; Plain formats it into the error text.
    int m_error = 0;
    CImageWriterPool m_pool;
    // Where an img element sits in m_out, so that FinishImages can replace it when its image was
    // not written.
    struct CImageSpan {
        size_t offset;
        size_t length;
        uint32_t number;
        unsigned errorId;
    };
    std::vector<CImageSpan> m_imageSpans;
};

// Looks for the next item or page loop, whichever starts first, writes the text before it with
// index -1, expands the loop and goes on after its end marker.
bool CReportWriter::Run()
{
    size_t pos = 0;
    bool openBegin = false;
    while (true) {
        size_t pgLen = 0;
        size_t itLen = 0;
        const size_t pg = FindTemplateMarkerIn(m_t, pos, m_t.size(), kMkPageLoopBegin, &pgLen);
        const size_t it = FindTemplateMarkerIn(m_t, pos, m_t.size(), kMkItemLoopBegin, &itLen);
        if (pg == std::string::npos && it == std::string::npos)
            break;
        // When only one kind of loop is found, the other position is npos and so larger, and the
        // found loop wins.
        const bool itemLoop = it < pg;
        const size_t begin = itemLoop ? it : pg;
        const size_t beginLen = itemLoop ? itLen : pgLen;
        size_t endLen = 0;
        // The end marker is searched from pos; one that ends before the begin marker does counts
        // as an unclosed loop.
        const size_t end = FindTemplateMarkerIn(m_t, pos, m_t.size(), itemLoop ? kMkItemLoopEnd : kMkPageLoopEnd, &endLen);
        if (end == std::string::npos || end < begin + beginLen) {
            openBegin = true;
            break;
        }
        if (!Plain(pos, begin, -1))
            return false;
        if (itemLoop) {
            // An item loop repeats its body once for each row.
            for (int row = 0; row < int(m_r.m_rows.size()); ++row)
                if (!ItemLoopBody(begin + beginLen, end, row))
                    return false;
            // Only item loops are counted; PerPageMarker uses the count to pick the top-level item
            // it reports.
            ++m_loopsDone;
        } else if (!PageLoop(begin + beginLen, end)) {
            return false;
        }
        pos = end + endLen;
    }
    // A template with no item loop, or with a loop begin that has no end, is rejected as badly
    // formed.
    if (m_loopsDone == 0 || openBegin) {
        m_r.m_errorText = Text(kIdsTemplateFormat);
        return false;
    }
    // The text after the last loop is written with index -2.
    return Plain(pos, m_t.size(), -2);
}

// Each "&&" that MatchReportMarker recognises is replaced by the marker's output; an unrecognised
// one stays in the text.
bool CReportWriter::Plain(size_t a, size_t b, int index, bool allowCases)
{
    size_t pos = a;
    const char* data = m_t.data();
    // A match needs at least one character after the "&&" before b.
    for (size_t p = m_t.find("&&", a); p != std::string::npos && p + 2 < b; p = m_t.find("&&", p + 1)) {
        // Skips a "&&" that lies inside text already consumed by a marker.
        if (p < pos)
            continue;
        const CReportMarker* m = MatchReportMarker(data + p + 2, b - (p + 2));
        if (!m)
            continue;
        m_out.append(data + pos, p - pos);
        // The marker spans the "&&", its name and one more character.
        const size_t after = p + 3 + std::strlen(m->name);
        if (allowCases && IsCaseCode(m->code))
            return Cases(p, b, index);
        if (!WriteMarker(m->code, index)) {
            // The error text is built from the m_error that WriteMarker set.
            m_r.m_errorText.FormatResource(nullptr, kIdsTemplateProcess, m_error);
            return false;
        }
        pos = after;
        // The next search then starts at the first character after the marker.
        p = after - 1;
    }
    m_out.append(data + pos, b - pos);
    return true;
}

// For each page, parses its result JSON, writes the body with item loops expanded only for rows
// that fail on this page, then frees the parsed document and clears the records.
bool CReportWriter::PageLoop(size_t a, size_t b)
{
    for (int pi = 0; pi < int(m_r.m_pages.size()); ++pi) {
        m_r.m_pageIndex = pi;
        m_r.m_pageFailing = 0;
        CPageRecord* page = m_r.m_pages[size_t(pi)];
        // ItemFailCount and CollectRecords read the parsed result; it is freed below even when
        // writing fails.
        page->ParseResultJson();
        bool ok = true;
        size_t pos = a;
        while (ok) {
            size_t beginLen = 0;
            size_t endLen = 0;
            const size_t begin = FindTemplateMarkerIn(m_t, pos, b, kMkItemLoopBegin, &beginLen);
            if (begin == std::string::npos)
                break;
            // An item loop begin without an end stops expansion, and the rest is written as plain
            // text from pos.
            const size_t end = FindTemplateMarkerIn(m_t, begin + beginLen, b, kMkItemLoopEnd, &endLen);
            if (end == std::string::npos)
                break;
            ok = Plain(pos, begin, -1);
            for (int row = 0; ok && row < int(m_r.m_rows.size()); ++row) {
                const CCheckItem* item = RowItem(row);
                // Rows that are not check items count zero; only a row with failures on this page
                // gets its body written. m_pageFailing grows as rows are counted.
                const int fails = item ? ItemFailCount(*item) : 0;
                m_r.m_pageFailing += fails;
                if (fails > 0)
                    ok = ItemLoopBody(begin + beginLen, end, row);
            }
            pos = end + endLen;
        }
        if (ok)
            ok = Plain(pos, b, -2);
        page->FreeResultDocument();
        m_score = nullptr;
        // Reset so that no marker after this page sees its records.
        m_r.m_records.clear();
        m_r.m_recordIndex = -1;
        if (!ok) {
            // The page index is reset on failure too, so CurrentPage gives null afterwards.
            m_r.m_pageIndex = -1;
            return false;
        }
    }
    m_r.m_pageIndex = -1;
    m_r.m_pageFailing = 0;
    return true;
}

// The entry that holds user captures: the item itself when it is manual-only, else its first
// sub-item when that one is manual-only, else null.
const CCheckItem* CReportWriter::CaptureEntryOf(const CCheckItem& item) const
{
    if (item.m_manualOnly)
        return &item;
    const CCheckItem* sub = m_r.m_catalogue.FirstSubItem(&item);
    return (sub && sub->m_manualOnly) ? sub : nullptr;
}

// A capture counts when its key matches, it has a description or selection 2, and the host loads
// its image; loading here is a side effect the later image write relies on.
bool CReportWriter::CaptureCounts(CPageCapture& capture, const char16_t* key)
{
    if (CompareWide(capture.m_key, key) != 0)
        return false;
    if (capture.m_selection != 2 && capture.m_description.IsEmpty())
        return false;
    return m_r.m_host && m_r.m_host->LoadCaptureImage(capture);
}

// Sums the current page's failures for scores whose top-level number equals the item's; hidden
// sections are skipped. Automatic sections count failing records in the parsed result, manual
// sections count captures that pass CaptureCounts.
int CReportWriter::ItemFailCount(const CCheckItem& item)
{
    CPageRecord* page = CurrentPage();
    if (!page)
        return 0;
    const CCheckItem* captureEntry = CaptureEntryOf(item);
    int count = 0;
    for (int i = 0; i < page->GetScoreCount(); ++i) {
        const CItemScore& s = *page->GetScore(i);
        const CCheckItem* entry = m_r.m_catalogue.FindByKey(s.SectID);
        if (!entry || m_r.IsItemHidden(s.SectID))
            continue;
        // A sub-entry takes its parent's number; a sub-entry without a parent gets 0 and matches
        // no item numbered from 1.
        const int number = entry->IsTopLevel() ? entry->m_number : (entry->m_parent ? entry->m_parent->m_number : 0);
        if (number != item.m_number)
            continue;
        if (!entry->m_manualOnly) {
            const CResultValue* recs = FindSectionRecords(page->m_parsedResult, s.SectID);
            if (!recs) {
                // Without a section in the parsed result, the score's own Fails counts, and a
                // negative value counts as zero.
                count += s.Fails > 0 ? s.Fails : 0;
                continue;
            }
            const int n = GetResultArraySize(recs);
            for (int k = 0; k < n; ++k)
                if (IsFailingRecord(GetResultArrayAt(recs, k)))
                    ++count;
        } else if (captureEntry) {
            for (int k = 0; k < page->m_itemCaptures.GetCount(); ++k)
                if (CaptureCounts(*page->m_itemCaptures.GetAt(k), captureEntry->SectID))
                    ++count;
        }
    }
    return count;
}

// Fills m_records for one section and returns their count. The records point into the parsed
// result or at the page's captures, so they stay valid only until the page's document is freed.
int CReportWriter::CollectRecords(const CCheckItem& entry, const CItemScore& score)
{
    CPageRecord* page = CurrentPage();
    m_r.m_records.clear();
    if (!page)
        return 0;
    if (entry.m_manualOnly) {
        for (int k = 0; k < page->m_itemCaptures.GetCount(); ++k) {
            CPageCapture* cap = page->m_itemCaptures.GetAt(k);
            if (CaptureCounts(*cap, score.SectID))
                m_r.m_records.push_back({nullptr, cap});
        }
        return int(m_r.m_records.size());
    }
    const CResultValue* recs = FindSectionRecords(page->m_parsedResult, score.SectID);
    if (!recs) {
        // Without result records, the score's Fails gives empty placeholders, at most
        // kMaxEmptyRecords: Fails 250000 gives 100000, a negative value gives none.
        const int32_t empty = score.Fails > kMaxEmptyRecords ? kMaxEmptyRecords : score.Fails;
        for (int32_t k = 0; k < empty; ++k)
            m_r.m_records.push_back({});
        return int(m_r.m_records.size());
    }
    const int n = GetResultArraySize(recs);
    for (int k = 0; k < n; ++k) {
        const CResultValue* rec = GetResultArrayAt(recs, k);
        if (IsFailingRecord(rec))
            m_r.m_records.push_back({rec, nullptr});
    }
    return int(m_r.m_records.size());
}

// Splits the text from a to the case-end marker (or to b without one) into pieces that each start
// at a case marker. A piece is written only when its section applies to the row and the current
// page, through DataLoop over its records.
bool CReportWriter::Cases(size_t a, size_t b, int index)
{
    size_t endLen = 0;
    const size_t end = FindTemplateMarkerIn(m_t, a, b, kMkCaseEnd, &endLen);
    const size_t stop = end == std::string::npos ? b : end;
    const char* data = m_t.data();
    size_t p = a;
    while (p < stop) {
        const CReportMarker* m = MatchReportMarker(data + p + 2, stop - (p + 2));
        // p always stands at a case marker: first the one Plain matched, later the one that ended
        // the previous piece.
        const size_t bodyStart = p + 3 + std::strlen(m->name);
        // The next case marker ends the piece.
        size_t next = stop;
        for (size_t q = m_t.find("&&", bodyStart); q != std::string::npos && q + 2 < stop; q = m_t.find("&&", q + 1)) {
            const CReportMarker* n = MatchReportMarker(data + q + 2, stop - (q + 2));
            if (n && IsCaseCode(n->code)) {
                next = q;
                break;
            }
        }
        const CCheckItem* entry = nullptr;
        const CCheckItem* row = RowItem(index);
        // The capture-item case takes the row's capture entry and needs no key.
        if (m->code == kMkCaseCapItem) {
            if (row)
                entry = CaptureEntryOf(*row);
        } else if (const char16_t* key = CaseKey(m->code); key && IsActiveCase(key) && index >= 0) {
            const CCheckItem* e = m_r.m_catalogue.FindByKey(key);
            const CCheckItem* owner = (e && !e->IsTopLevel()) ? e->m_parent : e;
            if (owner && owner->m_number == index + 1)
                entry = e;
        }
        CPageRecord* page = CurrentPage();
        if (entry && page) {
            // A hidden section has no score and so no output; a piece with no records is not
            // written at all.
            m_score = m_r.IsItemHidden(entry->SectID) ? nullptr : page->FindScore(entry->SectID);
            if (m_score && CollectRecords(*entry, *m_score) > 0 && !DataLoop(bodyStart, next, index))
                return false;
            m_score = nullptr;
            m_r.m_records.clear();
            m_r.m_recordIndex = -1;
        }
        // A piece whose section does not apply is skipped, not written.
        p = next;
    }
    return true;
}

// Writes a piece with a record index in place: the text before the data loop with index 0, the
// body once per record, the text after with index equal to the count, where DataMarker writes no
// record fields.
bool CReportWriter::DataLoop(size_t a, size_t b, int index)
{
    size_t beginLen = 0;
    size_t endLen = 0;
    const size_t begin = FindTemplateMarkerIn(m_t, a, b, kMkDataLoopBegin, &beginLen);
    const size_t end = begin == std::string::npos ? std::string::npos
                                                  : FindTemplateMarkerIn(m_t, begin + beginLen, b, kMkDataLoopEnd, &endLen);
    m_r.m_recordIndex = 0;
    // Without a complete data loop, the piece is written once with record index 0.
    if (begin == std::string::npos || end == std::string::npos)
        return Plain(a, b, index, false);
    if (!Plain(a, begin, index, false))
        return false;
    for (int k = 0; k < int(m_r.m_records.size()); ++k) {
        m_r.m_recordIndex = k;
        if (!Plain(begin + beginLen, end, index, false))
            return false;
    }
    m_r.m_recordIndex = int(m_r.m_records.size());
    return Plain(end + endLen, b, index, false);
}

bool CReportWriter::WriteMarker(int code, int index)
{
    const bool perPage = m_r.m_kind == kReportPerPage;
    const bool inBody = index >= 0;
    // In non-per-page reports, loop markers and the codes kept for per-page reports must not
    // appear inside an item body.
    if (!perPage && inBody &&
        (IsLoopCode(code) || code == 19 || code == 20 || (code >= 32 && code <= 35))) {
        m_error = kErrInItemLoop;
        return false;
    }
    // Per-page reports ignore a stray loop or case marker; other reports reject it as misplaced.
    if (IsLoopCode(code) || IsCaseCode(code)) {
        if (perPage)
            return true;
        m_error = kErrPlace;
        return false;
    }
    if (code >= 4 && code <= 18)
        return SiteMarker(code);
    // These codes write something only in per-page reports.
    if (code == 19 || code == 20 || (code >= 32 && code <= 35)) {
        if (perPage)
            PerPageMarker(code, index);
        return true;
    }
    // In per-page reports only code 28 outside a body writes anything (the summary of the loop
    // just completed); other reports need an item body for these codes.
    if (code >= 21 && code <= 31) {
        if (perPage) {
            if (code == 28 && !inBody)
                PerPageMarker(code, index);
            return true;
        }
        if (!inBody) {
            m_error = kErrPlace;
            return false;
        }
        return ItemMarker(code, index);
    }
    if (code >= 36 && code <= 43) {
        PageMarker(code);
        return true;
    }
    if (code >= 78 && code <= 96) {
        DataMarker(code);
        return true;
    }
    // Codes outside every range write nothing and succeed.
    return true;
}

bool CReportWriter::SiteMarker(int code)
{
    switch (code) {
    case 4: {  // print_urls
        // One table row per page, numbered from 1; the address is escaped for the href and for the
        // text, and the link opens a new tab without referrer.
        for (size_t i = 0; i < m_r.m_pages.size(); ++i) {
            const CPageRecord* page = m_r.m_pages[i];
            m_out += "<tr><td>";
            AppendInt(m_out, static_cast<long long>(i) + 1);
            m_out += "</td><td>";
            AppendEscaped(m_out, page->GetShownTitle());
            m_out += "</td><td><a href=\"";
            AppendHref(m_out, page->m_address);
            m_out += "\" target=_blank rel=\"noopener noreferrer\">";
            AppendEscaped(m_out, page->m_address);
            m_out += "</a></td></tr>\r\n";
        }
        break;
    }
    case 5:
        AppendInt(m_out, static_cast<long long>(m_r.m_pages.size()));
        break;
    case 6: {
        CWideText t;
        const CWideText version = m_r.m_host ? m_r.m_host->GetVersionText() : CWideText();
        t.FormatResource(nullptr, kIdsTitleVersion, version.Get());
        AppendEscaped(m_out, t);
        break;
    }
    case 7:
        if (!m_r.m_hosts.empty())
            AppendEscaped(m_out, m_r.m_hosts.front().host);
        break;
    case 8: {
        // Finds the earliest and latest dated check times; pages whose check time is no date are
        // skipped, and no dated page writes nothing.
        const CDateTimeValue* first = nullptr;
        const CDateTimeValue* last = nullptr;
        for (const CPageRecord* page : m_r.m_pages) {
            if (page->m_checkTime.Kind() != CDateTimeValue::KindDate)
                continue;
            if (!first || page->m_checkTime.Compare(*first) < 0)
                first = &page->m_checkTime;
            if (!last || page->m_checkTime.Compare(*last) > 0)
                last = &page->m_checkTime;
        }
        if (!first)
            break;
        const CWideText format = Text(kIdsDateFormat);
        CWideText a, b;
        // Month and day indexes start at zero, hence the + 1.
        a.Format(format, first->GetYear(), first->GetMonthIndex() + 1, first->GetDayIndex() + 1);
        b.Format(format, last->GetYear(), last->GetMonthIndex() + 1, last->GetDayIndex() + 1);
        // Equal formatted dates are written once, otherwise as "first ~ last".
        if (a.Compare(b) != 0)
            a.AppendFormat(u" ~ %s", b.Get());
        AppendEscaped(m_out, a);
        break;
    }
    case 9:
        if (m_r.m_host)
            AppendEscaped(m_out, m_r.m_host->GetTargetName());
        break;
    case 10:
        if (m_r.m_host)
            AppendEscaped(m_out, m_r.m_host->GetSecondText());
        break;
    case 11:
        if (m_r.m_host)
            AppendComment(m_out, m_r.m_host->GetOpinion());
        break;
    case 12:
        if (!m_r.m_host || m_r.m_host->GetOpinion().IsEmpty())
            m_out += "display:none;";
        break;
    case 13: {
        CWideText t;
        for (size_t i = 0; i < m_r.m_hosts.size(); ++i)
            t.AppendFormat(i ? u", %s(%d)" : u"%s(%d)", m_r.m_hosts[i].host.Get(), m_r.m_hosts[i].pages);
        AppendEscaped(m_out, t);
        break;
    }
    case 14:
    case 15:
    case 16: {
        double avg = 0;
        // 14 writes the average rate or "-", 15 the grade text, 16 the grade class; without an
        // average, 15 and 16 write nothing.
        if (!m_r.GetAverageRate(&avg)) {
            if (code == 14)
                m_out += "-";
            break;
        }
        if (code == 14)
            AppendRate(m_out, avg);
        else if (code == 15)
            AppendEscaped(m_out, Text(kIdsGradeExcellent + unsigned(GradeOf(avg))));
        else
            m_out += kGradeTypes[GradeOf(avg)];
        break;
    }
    case 17:
    case 18: {
        double rate = 0;
        // 17 writes the weakest item as "name(72.5%)" or "-"; 18 writes the grade class of its
        // rate.
        const CCheckItem* weakest = m_r.GetWeakestItem(&rate);
        if (!weakest) {
            if (code == 17)
                m_out += "-";
            break;
        }
        if (code == 17) {
            CWideText t;
            t.Format(u"%s(%.1f%%)", weakest->m_name.Get(), rate);
            AppendEscaped(m_out, t);
        } else {
            m_out += kGradeTypes[GradeOf(rate)];
        }
        break;
    }
    default:
        break;
    }
    return true;
}

bool CReportWriter::ItemMarker(int code, int index)
{
    // Per-page rows give null, and nothing is written.
    const CCheckItem* e = RowItem(index);
    if (!e)
        return true;
    const bool selfDiag = m_r.m_kind == kReportSelfDiagnosis;
    // In self-diagnosis, items that are not required show "-" for their counts and rate.
    const bool notApplying = selfDiag && !e->IsRequired();
    switch (code) {
    case 21:
    case 23:
        AppendEscaped(m_out, e->m_name);
        break;
    case 22: {
        const char16_t* key = e->SectID;
        bool any = false;
        // These four keys get the class "sky"; an item that is not required and has no data, or
        // any such item in self-diagnosis, also gets "dimmed", space-separated.
        if (!CompareWide(key, u"altText") || !CompareWide(key, u"subtitle") || !CompareWide(key, u"table") ||
            !CompareWide(key, u"label")) {
            m_out += "sky";
            any = true;
        }
        if (!e->IsRequired() && (selfDiag || !EntryHasData(*e))) {
            if (any)
                m_out += " ";
            m_out += "dimmed";
        }
        break;
    }
    case 24:
        AppendInt(m_out, index + 1);
        break;
    case 25:
        AppendEscaped(m_out, e->m_kindText);
        break;
    case 26:
        // The long kind text is the resource at m_kindId + kKindLongOffset; an id of 0 writes
        // nothing.
        if (e->m_kindId)
            AppendEscaped(m_out, Text(e->m_kindId + kKindLongOffset));
        break;
    case 27:
        AppendUtf8(m_out, e->m_description);
        break;
    case 28:
    case 29:
    case 30: {
        if (notApplying) {
            m_out += "-";
            break;
        }
        // The same basis as EntryRate. Without data, a required item shows full marks ("100.0" for
        // the rate, "0" for the counts) and any other item shows "-".
        const bool byPages = e->m_ratedByPages && e->m_pagesCounted > 0;
        const bool byCount = !byPages && e->Alls > 0;
        if (!byPages && !byCount) {
            if (code == 30)
                m_out += e->IsRequired() ? "100.0" : "-";
            else
                m_out += e->IsRequired() ? "0" : "-";
            break;
        }
        if (code == 28)
            AppendInt(m_out, byPages ? e->m_pagesCounted - e->m_pagesFailed : int64_t(e->Passes) + e->Warnings);
        else if (code == 29)
            AppendInt(m_out, byPages ? e->m_pagesCounted : e->Alls);
        else {
            double rate = 0;
            EntryRate(*e, &rate);
            AppendRate(m_out, rate);
        }
        break;
    }
    case 31:
        // Page-rated items get X when the passing share is under 95: 19 of 20 passing is exactly
        // 95 and gives O. Count-based items use FailsAbove(5.0).
        if (e->m_ratedByPages) {
            if (e->m_pagesCounted < 1)
                m_out += "-";
            else
                m_out += double(e->m_pagesCounted - e->m_pagesFailed) * 100.0 / double(e->m_pagesCounted) < 95.0 ? "X"
                                                                                                                 : "O";
        } else {
            if (e->Alls < 1)
                m_out += "-";
            else
                m_out += e->FailsAbove(5.0) ? "X" : "O";
        }
        break;
    default:
        break;
    }
    return true;
}

void CReportWriter::PerPageMarker(int code, int index)
{
    // g, the number of item loops completed, picks the top-level item g - 1 inside a body and g -
    // 2 outside one.
    const int g = m_loopsDone;
    const CCheckItemCatalogue& cat = m_r.m_catalogue;
    const bool inBody = index >= 0;
    switch (code) {
    case 19:
        AppendInt(m_out, static_cast<long long>(m_r.m_rows.size()));
        return;
    case 20:
        AppendInt(m_out, static_cast<long long>(m_r.m_rows.size()) + 1);
        return;
    case 33:
        // Every fifth row gets the "bline" class.
        if (inBody && (index + 1) % 5 == 0)
            m_out += "bline";
        return;
    case 32: {
        if (!inBody || index >= int(m_r.m_rows.size()))
            return;
        // During the first item loop, the body writes the row number.
        if (g == 0) {
            AppendInt(m_out, index + 1);
            return;
        }
        if (g - 1 >= cat.GetTopLevelCount())
            return;
        const CCheckItem* item = cat.GetTopLevelAt(g - 1);
        const auto* page = static_cast<const CPageRecord*>(m_r.m_rows[size_t(index)]);
        CItemScore s(item->SectID);
        // Sums this page's scores for the top-level item into s.
        page->SumItemScores(s, true, m_r.m_settings);
        // Loops 1 and 22 write passes plus warnings, loops 2 and 23 the total, every other loop O
        // or X, or "-" without checks.
        if (g == 1 || g == 22) {
            if (s.Alls > 0)
                AppendInt(m_out, int64_t(s.Passes) + s.Warnings);
            else
                m_out += "-";
        } else if (g == 2 || g == 23) {
            if (s.Passes > 0 || s.Fails > 0)
                AppendInt(m_out, s.Alls);
            else
                m_out += "-";
        } else if (s.Alls < 1) {
            m_out += "-";
        } else if (item->m_ratedByPages) {
            m_out += s.Fails > 0 ? "X" : "O";
        } else {
            m_out += s.FailsAbove(5.0) ? "X" : "O";
        }
        return;
    }
    default:
        break;
    }
    // loop_pass, loop_total, loop_pass_rate outside loop bodies, about the loop just completed.
    if (inBody || g < 2 || g - 2 >= cat.GetTopLevelCount())
        return;
    const CCheckItem& e = *cat.GetTopLevelAt(g - 2);
    // Loops 2 and 23 report passes plus warnings; other loops report passing pages or plain
    // passes.
    const bool passLike = g == 2 || g == 23;
    if (code == 28) {
        if (passLike && e.Alls > 0)
            AppendInt(m_out, int64_t(e.Passes) + e.Warnings);
        else if (!passLike && e.m_ratedByPages && e.m_pagesCounted > 0)
            AppendInt(m_out, e.m_pagesPassed);
        else if (!passLike && !e.m_ratedByPages && e.Alls > 0)
            AppendInt(m_out, e.Passes);
        else
            m_out += "-";
    } else if (code == 34) {
        // Loops 3 and 24, and count-based items, write Alls ("-" when zero); page-rated items
        // otherwise write Fails plus Passes.
        if (g == 3 || g == 24 || !e.m_ratedByPages) {
            if (e.Alls == 0)
                m_out += "-";
            else
                AppendInt(m_out, e.Alls);
        } else {
            AppendInt(m_out, int64_t(e.Fails) + e.Passes);
        }
    } else if (code == 35) {
        // E.g. in a pass-like loop, 8 passes, 1 warning and 12 in all give 75.0; a zero divisor
        // writes "-".
        double num = 0;
        double div = 0;
        if (passLike) {
            num = (double(e.Passes) + e.Warnings) * 100.0;
            div = e.Alls;
        } else if (e.m_ratedByPages) {
            num = double(e.m_pagesCounted - e.m_pagesFailed) * 100.0;
            div = e.m_pagesCounted;
        } else {
            num = double(e.Passes) * 100.0;
            div = e.Alls;
        }
        if (div == 0)
            m_out += "-";
        else
            AppendRate(m_out, num / div);
    }
}

bool CReportWriter::WriteImage(CPageCapture& capture, const char* style, unsigned errorId)
{
    // The staging folder is chosen at the first image of a run, and a link planted at its name is
    // removed first.
    if (m_r.m_stagingFolder.IsEmpty()) {
        m_r.m_stagingFolder = StripExtension(m_r.m_reportPath);
        m_r.m_stagingFolder.Append(u"_files.partial/");
        RemoveLinkAt(m_r.m_stagingFolder);
    }
    // Failing to create the folder is the only case that returns false.
    if (!MakeDirectoryChain(m_r.m_stagingFolder))
        return false;
    // Numbers start at 0 in each WriteTo run; PlaceImages moves the files 0 through count - 1.
    const uint32_t number = m_r.m_imageNumber++;
    CWideText path;
    path.Format(u"%s%u.png", m_r.m_stagingFolder.Get(), number);
    // The job takes a copy: the project may let the capture's bytes go while it runs.
    std::vector<uint8_t> bytes(capture.m_image.GetData(), capture.m_image.GetData() + capture.m_image.GetCount());
    m_pool.Submit(number, std::move(bytes), capture.m_width, capture.m_height, kReportImagePercent, path);
    const CWideText base = StripExtension(FileNameOf(m_r.m_reportPath));
    CWideText relative;
    // The src names the final _files folder, not the staging one, because PlaceImages moves the
    // pictures there after the report file is written.
    relative.Format(u"%s_files/%u.png", base.Get(), number);
    const size_t offset = m_out.size();
    m_out += "<img src='";
    AppendRelativeSrc(m_out, relative);
    m_out += style;
    // The span runs from "<img src='" through the style, whose text closes the element, so a
    // replacement removes the whole element.
    m_imageSpans.push_back({offset, m_out.size() - offset, number, errorId});
    return true;
}

void CReportWriter::FinishImages()
{
    // The pool must finish before Written can tell which images were written.
    m_pool.WaitAll();
    // Spans are replaced from last to first so the offsets of the earlier ones stay valid as
    // lengths change.
    for (auto it = m_imageSpans.rbegin(); it != m_imageSpans.rend(); ++it) {
        if (m_pool.Written(it->number))
            continue;
        std::string text;
        AppendEscaped(text, Text(it->errorId));
        m_out.replace(it->offset, it->length, text);
    }
    m_imageSpans.clear();
}

void CReportWriter::PageMarker(int code)
{
    // Writes nothing outside the page loop.
    CPageRecord* page = CurrentPage();
    if (!page)
        return;
    switch (code) {
    case 36:
        AppendInt(m_out, m_r.m_pageIndex + 1);
        break;
    case 37:
        AppendEscaped(m_out, page->GetShownTitle());
        break;
    case 38:
        AppendEscaped(m_out, page->m_address);
        break;
    case 39:
        AppendHref(m_out, page->m_address);
        break;
    case 40: {
        CPageCapture& cap = page->m_pageCapture;
        // Without a host, or when the image does not load, the no-capture text stands in the
        // picture's place.
        if (!m_r.m_host || !m_r.m_host->LoadCaptureImage(cap)) {
            AppendEscaped(m_out, Text(kIdsNoCapture));
            break;
        }
        char style[200];
        std::snprintf(style, sizeof style,
                      "' style='padding:1px;border:1px solid #000000;width:%dpx;height:%dpx;width:100%%;height:100%%;'>",
                      int(cap.m_width), int(cap.m_height));
        // When no image can be written at all, the error text goes in directly; a later write
        // failure is handled by FinishImages.
        if (!WriteImage(cap, style, kIdsPictureError))
            AppendEscaped(m_out, Text(kIdsPictureError));
        break;
    }
    case 41:
        AppendComment(m_out, page->m_description);
        break;
    case 42:
        if (page->m_description.IsEmpty())
            m_out += "display:none;";
        break;
    case 43:
        // m_pageFailing grows as PageLoop counts rows, so this marker sees the failures counted up
        // to its place in the page body.
        if (m_r.m_pageFailing == 0)
            AppendUtf8(m_out, Text(kIdsAllPassed));
        break;
    default:
        break;
    }
}

void CReportWriter::DataMarker(int code)
{
    // 78 writes the record count and 79 the record index from 1; the other codes need an index
    // inside the records.
    const int count = int(m_r.m_records.size());
    if (code == 78) {
        AppendInt(m_out, count);
        return;
    }
    if (code == 79) {
        AppendInt(m_out, m_r.m_recordIndex + 1);
        return;
    }
    if (m_r.m_recordIndex < 0 || m_r.m_recordIndex >= count)
        return;
    const CReport::CRecordRef& ref = m_r.m_records[size_t(m_r.m_recordIndex)];
    const auto* rec = static_cast<const CResultValue*>(ref.record);
    CPageCapture* cap = ref.capture;
    // Empty placeholder records, with neither a result record nor a capture, write nothing for
    // per-record codes.
    if (!rec && !cap)
        return;
    switch (code) {
    case 80:
        if (rec && IsRecordHidden(rec))
            AppendEscaped(m_out, Text(kIdsHiddenMark));
        break;
    case 81:
        // A result record is always a failing one; a capture shows O for selection 0, X for
        // selection 2 and a third sign otherwise.
        if (rec)
            m_out += "<span class=vs_x>X</span>";
        else if (cap->m_selection == 0)
            m_out += "<span class=vs_o>O</span>";
        else if (cap->m_selection == 2)
            m_out += "<span class=vs_x>X</span>";
        else
            m_out += "<span class=vs_v>\xE2\x96\xB3</span>";
        break;
    case 95: {
        if (!cap)
            break;
        // A failure to load or to write either way writes the image error text.
        if (!m_r.m_host || !m_r.m_host->LoadCaptureImage(*cap) ||
            !WriteImage(*cap, "' style='padding:1px;border:1px solid #000000;'>", kIdsImageError))
            AppendEscaped(m_out, Text(kIdsImageError));
        break;
    }
    case 96:
        if (!cap)
            break;
        m_out += kCellBoxOpen;
        if (cap->m_description.IsEmpty())
            AppendEscaped(m_out, Text(kIdsNoCaptureComment));
        else
            AppendComment(m_out, cap->m_description);
        m_out += kCellBoxClose;
        break;
    default:
        if (rec && code >= 82 && code <= 94) {
            int length = 0;
            const char16_t* data = FindRecordColumnText(rec, kFindingColumns[code - 82], &length);
            if (!data)
                break;
            m_out += kCellBoxOpen;
            // Codes 91 and 92 are always given as markup; the Contents column (83) only for the
            // sections IsMarkupContents names.
            if (code == 91 || code == 92 || (code == 83 && m_score && IsMarkupContents(m_score->SectID)))
                AppendSanitizedMarkup(m_out, data, length);
            else
                AppendFindingCell(m_out, data, length);
            m_out += kCellBoxClose;
        }
        break;
    }
}

// ---- CReport ------------------------------------------------------------------------------------

CReport::CReport(unsigned kind, IReportHost* host) : m_kind(kind), m_host(host)
{
    // Sums start at zero before AddPage adds any page's statistics.
    m_catalogue.ResetSums();
}

CReport::~CReport() = default;

int CReport::AddPage(CPageRecord* page)
{
    // A null page is ignored and gives 0; statistics use m_settings as currently set, so settings
    // must be given before pages are added.
    if (!page)
        return 0;
    m_pages.push_back(page);
    return AddPageStatistics(m_catalogue, *page, m_settings);
}

bool CReport::IsItemHidden(const char16_t* key) const
{
    // Without settings nothing is hidden.
    const CCheckItemRow* row = m_settings != nullptr ? m_settings->FindItem(key) : nullptr;
    return row != nullptr && row->m_hidden != 0;
}

// Per-page reports list pages as rows, others the top-level catalogue items; RowItem and
// PerPageMarker cast according to this.
int CReport::CollectItemRows()
{
    m_rows.clear();
    if (m_kind == kReportPerPage) {
        for (CPageRecord* page : m_pages)
            m_rows.push_back(page);
    } else {
        for (int i = 0; i < m_catalogue.GetCount(); ++i)
            if (m_catalogue.GetAt(i)->IsTopLevel())
                m_rows.push_back(m_catalogue.GetAt(i));
    }
    return int(m_rows.size());
}

void CReport::AddHost(const char16_t* host)
{
    for (CHostCount& h : m_hosts) {
        // Hosts compare without case and keep their first-seen order; the front one is the one
        // SiteMarker writes for code 7.
        if (h.host.CompareNoCase(host) == 0) {
            ++h.pages;
            return;
        }
    }
    m_hosts.push_back({CWideText(host), 1});
}

// Averages the rates of top-level items, only required ones in self-diagnosis. An item without
// data counts 100 when required and is skipped otherwise: rates 90 and 80 plus an empty required
// item give (90 + 80 + 100) / 3 = 90.
bool CReport::GetAverageRate(double* average) const
{
    double total = 0;
    int counted = 0;
    for (int i = 0; i < m_catalogue.GetCount(); ++i) {
        const CCheckItem& e = *m_catalogue.GetAt(i);
        if (!e.IsTopLevel() || (m_kind == kReportSelfDiagnosis && !e.IsRequired()))
            continue;
        double rate = 0;
        if (!EntryRate(e, &rate)) {
            if (!e.IsRequired())
                continue;
            rate = 100.0;
        }
        total += rate;
        ++counted;
    }
    if (counted == 0)
        return false;
    *average = total / counted;
    return true;
}

const CCheckItem* CReport::GetWeakestItem(double* rate) const
{
    // Only a rate strictly below 100 can be chosen, and among equal rates the first item wins;
    // items without data are never chosen.
    const CCheckItem* weakest = nullptr;
    double lowest = 100.0;
    for (int i = 0; i < m_catalogue.GetCount(); ++i) {
        const CCheckItem& e = *m_catalogue.GetAt(i);
        if (!e.IsTopLevel() || (m_kind == kReportSelfDiagnosis && !e.IsRequired()))
            continue;
        double r = 0;
        if (EntryRate(e, &r) && r < lowest) {
            lowest = r;
            weakest = &e;
        }
    }
    if (weakest && rate)
        *rate = lowest;
    return weakest;
}

namespace {

// Moves the staged images into the image folder and removes every numbered picture an older
// report of the name left there, also past a gap in the numbers.
void PlaceImages(const CWideText& staging, const CWideText& imageFolder, uint32_t count)
{
    // A link at the folder's name is removed before the folder is created or written into.
    RemoveLinkAt(imageFolder);
    if (count > 0)
        MakeDirectoryChain(imageFolder);
    CWideText from, to;
    for (uint32_t n = 0; n < count; ++n) {
        from.Format(u"%s%u.png", staging.Get(), n);
        to.Format(u"%s%u.png", imageFolder.Get(), n);
        // When a staged picture cannot be moved, the file at its final name is deleted.
        if (std::rename(NativePath(from).c_str(), NativePath(to).c_str()) != 0)
            DeleteFilePath(to);  // a picture that failed: no older one stands in for it
    }
    std::string native = NativePath(imageFolder);
    if (!native.empty() && native.back() != '/')
        native.push_back('/');
    std::vector<std::string> stale;
    if (DIR* dir = ::opendir(native.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            uint64_t number = 0;
            size_t digits = 0;
            // At most 12 leading digits are read; a name with leading zeros such as "02.png" is
            // not canonical and is kept.
            while (digits < 12 && name[digits] >= '0' && name[digits] <= '9')
                number = number * 10 + uint64_t(name[digits++] - '0');
            const bool canonical = digits == 1 || (digits > 1 && name[0] != '0');
            // E.g. with count 3, "3.png" and "17.png" are removed while "2.png" stays.
            if (canonical && std::strcmp(name + digits, ".png") == 0 && number >= count)
                stale.push_back(name);
        }
        ::closedir(dir);
    }
    for (const std::string& name : stale)
        ::unlink((native + name).c_str());
    // With no images the folder is removed too, which rmdir does only when it is empty.
    if (count == 0)
        ::rmdir(native.c_str());
}

void RemoveStaging(const CWideText& staging, uint32_t count)
{
    // An empty staging path means no image was written in the run.
    if (staging.IsEmpty())
        return;
    CWideText path;
    for (uint32_t n = 0; n < count; ++n) {
        path.Format(u"%s%u.png", staging.Get(), n);
        DeleteFilePath(path);
    }
    ::rmdir(NativePath(staging).c_str());
}

}  // namespace

bool CReport::WriteTo(const char16_t* path, const char* templateText, size_t templateSize)
{
    // Run state is reset so that a report object can write more than once.
    m_out.clear();
    m_errorText.Empty();
    m_reportPath.Set(path);
    m_imageNumber = 0;
    m_stagingFolder.Empty();
    m_pageIndex = -1;
    m_records.clear();
    m_recordIndex = -1;

    CWideText folder(path);
    // A path without a folder part gives no folder to create.
    if (folder.CutFileName(false) < 0)
        folder.Empty();
    if (!folder.IsEmpty() && !MakeDirectoryChain(folder)) {
        m_errorText.FormatResource(nullptr, kIdsReportFileCreate, path);
        return false;
    }
    // An existing directory at the report's path is rejected before any writing.
    if (IsDirectory(path)) {
        m_errorText.FormatResource(nullptr, kIdsReportFileCreate, path);
        return false;
    }

    if (!templateText)
        templateText = ReportTemplate(m_kind, &templateSize);
    // The template must start with the three-byte prefix checked here, else it is rejected with
    // kIdsTemplateNoUtf8; the prefix is not part of the processed text.
    if (!templateText || templateSize < 3 || std::memcmp(templateText, "\xEF\xBB\xBF", 3) != 0) {
        m_errorText = Text(kIdsTemplateNoUtf8);
        return false;
    }
    std::string text(templateText + 3, templateSize - 3);
    // Zero bytes in the template are written out as spaces.
    for (char& c : text)
        if (c == 0)
            c = ' ';
    m_out.reserve(text.size() * 2);

    // A staging folder left by a killed run goes first; a link planted at its name goes without
    // being followed.
    {
        CWideText staging = StripExtension(m_reportPath);
        staging.Append(u"_files.partial/");
        RemoveLinkAt(staging);
        CWideText p;
        // Deletes numbered files from 0 up to the first missing number; files past a gap remain.
        for (uint32_t n = 0;; ++n) {
            p.Format(u"%s%u.png", staging.Get(), n);
            if (!FileExists(p))
                break;
            DeleteFilePath(p);
        }
    }

    CReportWriter writer(*this, text);
    bool ok = false;
    try {
        ok = writer.Run();
    } catch (const std::bad_alloc&) {
        // A value too large to write: the report fails rather than leaving anything out.
        m_errorText = Text(kIdsUnknownError);
        ok = false;
    }
    // Runs even when Run failed, so the image jobs end before the writer and its pool go away.
    writer.FinishImages();
    if (ok) {
        // The prefix is added for the file only and removed afterwards, so m_out keeps the body
        // alone.
        m_out.insert(0, "\xEF\xBB\xBF");
        // A new file of the report folder: a file or a link planted at the name is replaced, never followed.
        if (!WriteNewFileAtomically(m_reportPath.Get(), m_out.data(), m_out.size())) {
            m_errorText.FormatResource(nullptr, kIdsReportFileCreate, path);
            ok = false;
        } else {
            m_out.erase(0, 3);
        }
    }
    if (ok) {
        CWideText imageFolder = StripExtension(m_reportPath);
        imageFolder.Append(u"_files/");
        // Images are placed only after the report file was written.
        PlaceImages(m_stagingFolder, imageFolder, m_imageNumber);
    }
    // Always runs; leftovers of failed moves or failed runs go here.
    RemoveStaging(m_stagingFolder, m_imageNumber);
    m_pageIndex = -1;
    return ok;
}

bool CReport::Write()
{
    // Shows the settings dialog until a report folder is set; a cancel, or no host, ends the write
    // with false.
    while (g_ReportFolder.IsEmpty()) {
        if (!m_host || !m_host->ShowSettingsDesk())
            return false;
    }
    int year = 0, month = 0, day = 0;
    if (m_host)
        m_host->GetToday(&year, &month, &day);
    CWideText path(g_ReportFolder);
    path.EnsureTrailingSlash();
    path.Append(ReportFileName(m_kind, year, month, day, m_host ? m_host->GetTargetName().Get() : u""));
    QWidget* owner = m_host ? m_host->GetOwnerWindow() : nullptr;
    // Overwriting an existing file needs a yes from the user.
    if (FileExists(path)) {
        CWideText q;
        q.FormatResource(nullptr, kIdsReportExists, path.Get());
        if (UiSeam().MessageBox(owner, q, nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
    }
    if (m_host)
        m_host->PushStatusText(Text(kIdsReportRunning));
    const bool ok = WriteTo(path);
    if (ok) {
        // A written report is opened; a failure shows the error text, or the unknown-error text
        // when none was set.
        UiSeam().ShellOpen(path);
    } else {
        CWideText message;
        message.FormatResource(nullptr, kIdsReportFailed,
                               m_errorText.IsEmpty() ? Text(kIdsUnknownError).Get() : m_errorText.Get());
        UiSeam().MessageBox(owner, message, nullptr, MB_OK);
    }
    if (m_host)
        m_host->PopStatusText();
    return ok;
}

bool MakeReport(CPageCollection& pages, unsigned command, IReportHost& host)
{
    host.CommitDescriptionEdit();
    CReport report(command, &host);
    report.SetItemSettings(host.GetItemSettings());
    int unchecked = 0;
    CWideText firstHost;
    CWideText pageHost;
    for (int i = 0; i < pages.GetPageCount(); ++i) {
        CPageRecord* page = pages.GetPage(i);
        // Pages with answer 1 go into the report, answer 0 counts as unchecked, and any other
        // answer is left out without a message.
        const int answer = page->GetCheckedHost(pageHost);
        if (answer == 1) {
            report.AddPage(page);
            report.AddHost(pageHost);
            if (firstHost.IsEmpty())
                firstHost = pageHost;
        } else if (answer == 0) {
            ++unchecked;
        }
    }
    QWidget* owner = host.GetOwnerWindow();
    // With no page, the message depends on whether unchecked pages were the reason.
    if (report.GetPageCount() == 0) {
        UiSeam().MessageBox(owner, Text(unchecked == 0 ? kIdsNothingToReport : kIdsNoCheckedPages), nullptr, MB_OK);
        return false;
    }
    if (unchecked > 0) {
        CWideText t;
        t.FormatResource(nullptr, kIdsUncheckedLeftOut, unchecked);
        UiSeam().MessageBox(owner, t, nullptr, MB_OK);
    }
    CWideText name = host.GetTargetName();
    // Without a target name, the first reporting page's host takes its place.
    if (name.IsEmpty())
        name = firstHost;
    CWideText opinion = host.GetOpinion();
    const CWideText oldName = host.GetTargetName();
    const CWideText oldOpinion = opinion;
    if (host.RunNameDialog(command, name, opinion) != IDOK)
        return false;
    if (name.Compare(oldName) != 0)
        host.SetTargetName(name);
    // The opinion is not stored from a self-diagnosis report.
    if (command != kReportSelfDiagnosis && opinion.Compare(oldOpinion) != 0)
        host.SetOpinion(opinion);
    // Rows are collected after every page was added, because per-page rows list the pages.
    report.CollectItemRows();
    return report.Write();
}
