/*
 * Implements the page model: page records with their scores, their captures, and the collection
 * that owns every page as a tree child. Scores arrive as score text through SetScores, which
 * rebuilds two sums (keys in the catalogue and all others) that the rate formatters read.
 * SumItemScores folds sub-item scores into a top-level item; CountApplicableItems and the
 * page-statistics functions build on it, and the average score is worked out in a catalogue made
 * for each call. Captures are linked in a circular ring whose head lives in the project, and a
 * record or capture leaves that ring when it is destroyed. Window updates go through
 * IPageModelNotify.
 */
#include "evaluation/pagemodel.h"

#include <cstdint>
#include <limits>

#include "evaluation/itemrows.h"
#include "evaluation/resultdoc.h"
#include "evaluation/textformats.h"
#include "foundation/clock.h"
#include "foundation/packarchive.h"
#include "foundation/statustext.h"
#include "foundation/urlparts.h"

// Starts at 1, so the first run gets serial 1; past the uint32_t maximum the counter wraps to 0.
uint32_t g_EvalSerial = 1;

// Post-increment: returns the current value, then advances it, so two calls in a row give 1 and
// then 2.
uint32_t TakeEvalSerial()
{
    return g_EvalSerial++;
}

namespace {

// (a + b) x 100 / divisor over 64 bits, kept inside the 32-bit range.
int RatePercent(int64_t numerator, int64_t divisor)
{
    // Integer division truncates toward zero: 2 findings of 3 give 66, 3 of 4 give 75. The result
    // is then clamped to int32_t.
    int64_t rate = numerator * 100 / divisor;
    if (rate > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (rate < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int(rate);
}

// A rate written "%d", or the text for no findings and -1. A sum whose findings do not add up
// to more than 0 (the warnings of some sections are taken off) has no rate.
int FormatRate(CWideText* out, int64_t numerator, int64_t divisor, const char16_t* none)
{
    // A zero or negative divisor never reaches the division; the caller gets the none text and -1
    // in place of a rate.
    if (divisor <= 0) {
        if (out != nullptr)
            out->Set(none);
        return -1;
    }
    // The same rate goes into the text and the return value, so a caller that passes a null out
    // still gets the number.
    int rate = RatePercent(numerator, divisor);
    if (out != nullptr)
        out->Format(u"%d", rate);
    return rate;
}

// The states not listed here (new, loading, ready) all map to kStatusNoResult.
unsigned StatusTextId(int state)
{
    switch (state) {
    case kPageStateEmpty: return kStatusNoContent;
    case kPageStateFrameset: return kStatusFrameset;
    case kPageStateTimedOut: return kStatusTimedOut;
    case kPageStateRedirected: return kStatusRedirected;
    case kPageStateLoadError: return kStatusLoadError;
    case kPageStateCheckFailed: return kStatusCheckFailed;
    default: return kStatusNoResult;
    }
}

// "E passes the page" of a report run.
void PassPage(CCheckItem& item)
{
    // The page counts once among the item's findings (Passes, Alls) and once among its judged
    // pages.
    ++item.Passes;
    ++item.Alls;
    ++item.m_pagesPassed;
    ++item.m_pagesCounted;
}

}  // namespace

// ---- CPageCapture ----------------------------------------------------------------------------

CPageCapture::CPageCapture(CPageRecord* owner, const char16_t* key) : m_owner(owner), m_key(key) {}

CPageCapture::~CPageCapture()
{
    // A linked capture must leave the ring, or its neighbours and the project's head would still
    // point at freed memory. Without a project a local null head stands in, so only the neighbours
    // are relinked.
    if (IsLinked()) {
        CPageCapture** ring = GetProjectRing();
        CPageCapture* head = nullptr;
        Unlink(ring != nullptr ? *ring : head);
    }
}

// Null when the capture has no owner or the owner has no project; callers then unlink against a
// local head.
CPageCapture** CPageCapture::GetProjectRing() const
{
    if (m_owner == nullptr || m_owner->m_project == nullptr)
        return nullptr;
    return &m_owner->m_project->m_loadedCaptures;
}

// The key, the selection and ring membership stay as they are. Clearing m_loadFailed lets a later
// failed load warn again.
void CPageCapture::Clear()
{
    m_width = 0;
    m_height = 0;
    m_image.Free();
    m_description.Empty();
    m_archiveEntry = nullptr;
    m_captureId = 0;
    m_loadFailed = false;
}

// The key, the selection and m_loadFailed play no part, so a keyed capture with nothing loaded
// still counts as empty.
bool CPageCapture::IsEmpty() const
{
    return m_width == 0 && m_height == 0 && m_image.IsEmpty() && m_description.IsEmpty() &&
           m_archiveEntry == nullptr && m_captureId == 0;
}

bool CPageCapture::HasImage() const
{
    return !m_image.IsEmpty() || m_archiveEntry != nullptr;
}

uint32_t CPageCapture::GetNumber() const
{
    // The archive entry's id wins over m_captureId whenever an entry is set, even if m_captureId
    // holds another number.
    return m_archiveEntry != nullptr ? m_archiveEntry->id : m_captureId;
}

bool CPageCapture::Unlink(CPageCapture*& head)
{
    // A null m_next means the capture is not in any ring; m_next equal to this means it is the
    // only member.
    if (m_next == nullptr)
        return false;
    if (m_next == this) {
        if (head == this)
            head = nullptr;
    } else {
        m_prev->m_next = m_next;
        m_next->m_prev = m_prev;
        if (head == this)
            head = m_next;
    }
    m_prev = m_next = nullptr;
    return true;
}

bool CPageCapture::JoinRing(CPageCapture*& head)
{
    // m_next doubles as the linked flag, so a capture already in a ring is never inserted twice.
    if (m_next != nullptr)
        return false;
    if (head == nullptr) {
        m_prev = m_next = this;
        head = this;
    } else {
        // Inserting between the last capture and the head puts the new one at the end. The head
        // itself does not change, so the ring keeps its oldest-first order.
        CPageCapture* last = head->m_prev;
        m_prev = last;
        m_next = head;
        last->m_next = this;
        head->m_prev = this;
    }
    return true;
}

// ---- CPageCaptureArray -----------------------------------------------------------------------

int CPageCaptureArray::DeleteAt(int index, int count)
{
    // Out-of-range or empty requests delete nothing. The count is then clamped: index 3 and count
    // 5 on five captures deletes two.
    if (index < 0 || count <= 0 || index >= GetCount())
        return 0;
    if (count > GetCount() - index)
        count = GetCount() - index;
    for (int i = 0; i < count; ++i)
        delete GetAt(index + i);
    return m_items.RemoveAt(index, count);
}

void CPageCaptureArray::DeleteAll()
{
    for (int i = 0; i < GetCount(); ++i)
        delete GetAt(i);
    m_items.Free();
}

void CPageCaptureArray::MoveAllTo(CPageCaptureArray& other)
{
    int moved = 0;
    // Moving stops at the first capture other refuses; only the moved prefix is removed here, so
    // no capture ends up owned twice.
    while (moved < GetCount() && other.Add(GetAt(moved)) >= 0)
        ++moved;
    m_items.RemoveAt(0, moved);
}

int CPageCaptureArray::Find(const char16_t* key, uint32_t number) const
{
    for (int i = 0; i < GetCount(); ++i) {
        const CPageCapture* capture = GetAt(i);
        // A null key matches only captures with an empty key. Both the key and GetNumber must
        // match.
        if (capture->m_key.Compare(key != nullptr ? key : u"") == 0 && capture->GetNumber() == number)
            return i;
    }
    return -1;
}

// ---- CPageRecord -----------------------------------------------------------------------------

CPageRecord::CPageRecord(CPageProject* project, const char16_t* address, bool saved)
    : m_project(project), m_saved(saved ? 1 : 0), m_address(address), m_pageCapture(this, nullptr)
{
    // The creation time is the local clock at construction, not the time of any load or check.
    SYSTEMTIME now;
    GetLocalTime(&now);
    m_created.FromSystemTime(now, false);
}

CPageRecord::~CPageRecord()
{
    // Teardown order: the parsed result is freed, the archive entry pointer is dropped without
    // being deleted here, the owned captures are deleted, the page capture leaves the project
    // ring, and the scores are deleted last.
    FreeResultDocument();
    m_archiveEntry = nullptr;
    m_itemCaptures.DeleteAll();
    if (m_pageCapture.IsLinked()) {
        CPageCapture** ring = m_pageCapture.GetProjectRing();
        CPageCapture* head = nullptr;
        m_pageCapture.Unlink(ring != nullptr ? *ring : head);
    }
    DeleteScores();
}

void CPageRecord::DeleteScores()
{
    for (int i = 0; i < m_scores.GetCount(); ++i)
        delete GetScore(i);
    m_scores.Free();
}

void CPageRecord::SetScores(WorkViewId view, IPageModelNotify* frame, const char16_t* scoreText)
{
    // Old scores go first, so a score text that fails part way leaves only the scores read up to
    // that point.
    DeleteScores();
    CScoreTextReader reader(scoreText);
    for (;;) {
        // Each score is allocated before reading; when Next reports no more it is deleted, and a
        // score the vector cannot take is deleted too, so nothing leaks.
        CItemScore* score = new CItemScore;
        if (!reader.Next(score)) {
            delete score;
            break;
        }
        if (m_scores.Add(score) < 0) {
            delete score;
            break;
        }
    }
    // Sums are rebuilt even when no frame is given, so the rates stay in step with the scores.
    RecomputeSums();
    if (frame == nullptr)
        return;
    // A page without a view is not the one the pane shows.
    if (view != kNoWorkView && frame->IsViewInPane(view))
        frame->UpdateScoreLabels(this);
    // The row is redrawn and the list marked dirty whether or not the pane shows this page.
    frame->RedrawPageRow(this);
    frame->MarkPageListDirty();
}

void CPageRecord::AppendScoreText(CWideText& out) const
{
    for (int i = 0; i < m_scores.GetCount(); ++i)
        AppendScoreSegment(&out, *GetScore(i));
}

void CPageRecord::RecomputeSums()
{
    m_itemSum.Reset();
    m_otherSum.Reset();
    for (int i = 0; i < m_scores.GetCount(); ++i) {
        const CItemScore* score = GetScore(i);
        // A score whose key is in the global catalogue goes to the item sum; any other key goes to
        // the other sum.
        if (g_CheckItems->FindByKey(score->SectID) != nullptr)
            m_itemSum.Add(*score);
        else
            m_otherSum.Add(*score);
    }
}

int CPageRecord::SumItemScores(CItemScore& sum, bool fold, const CCheckItemRow* settings) const
{
    int added = 0;
    for (int i = 0; i < m_scores.GetCount(); ++i) {
        const CItemScore* score = GetScore(i);
        // A check leaves the section of a hidden item empty.
        if (settings) {
            // Only the hidden item's own score is skipped. A sub-item's score has another SectID,
            // so with fold it still counts through its parent.
            const CCheckItemRow* row = settings->FindItem(score->SectID);
            if (row && row->m_hidden)
                continue;
        }
        // Direct matches compare the key case-sensitively. Folding goes up one step only, to the
        // catalogue parent of the score's key.
        bool take = score->SectID.Compare(sum.SectID) == 0;
        if (!take && fold) {
            const CCheckItem* parent = g_CheckItems->FindParent(score->SectID);
            take = parent != nullptr && parent->SectID.Compare(sum.SectID) == 0;
        }
        if (take) {
            sum.AddCounts(*score);
            ++added;
        }
    }
    return added;
}

CItemScore* CPageRecord::FindScore(const char16_t* key) const
{
    for (int i = 0; i < m_scores.GetCount(); ++i) {
        CItemScore* score = GetScore(i);
        if (score->SectID.Compare(key != nullptr ? key : u"") == 0)
            return score;
    }
    return nullptr;
}

bool CPageRecord::ParseResultJson()
{
    // The previous document is freed before parsing, so a failed parse leaves m_parsedResult null,
    // not stale.
    FreeResultDocument();
    m_parsedResult = CResultDocument::Parse(m_resultJson.Get());
    return m_parsedResult != nullptr;
}

void CPageRecord::FreeResultDocument()
{
    delete m_parsedResult;
    m_parsedResult = nullptr;
}

const CWideText& CPageRecord::GetStatusText() const
{
    // Returns a reference to a shared status string chosen by the check state, not a copy owned by
    // the page.
    return ::GetStatusText(StatusTextId(m_checkState));
}

void CPageRecord::ShowStatusIn(IResultBrowser* browser) const
{
    if (browser != nullptr)
        browser->LoadHtmlText(GetStatusText());
}

void CPageRecord::ShowResult(bool force)
{
    // A saved page keeps its result unless forced.
    if (m_saved && !force)
        return;
    CPageCollection* collection = GetCollection();
    IPageModelNotify* frame = collection != nullptr ? collection->m_frame : nullptr;
    if (frame != nullptr)
        ShowStatusIn(frame->GetPaneResultBrowser());
    // The null score text clears every score and resets both sums, then notifies through the frame
    // as SetScores does.
    SetScores(m_workView, frame, nullptr);
}

void CPageRecord::ResetForLoad()
{
    m_checkState = kPageStateLoading;
    m_loadEndTick = 0;
    m_loadStartTick = 0;
    m_loadResult = kLoadResultNone;
    m_loadErrorCode = 0;
}

CPageCollection* CPageRecord::GetCollection() const
{
    // The dynamic_cast yields null when the page has no parent or its parent is not a collection.
    return dynamic_cast<CPageCollection*>(m_parent);
}

int CPageRecord::GetCheckedHost(CWideText& host) const
{
    // Unsaved pages and pages with an empty address are refused before any parsing.
    if (!m_saved || m_address.IsEmpty())
        return -1;
    CUrlParts parts;
    int scheme = parts.Parse(m_address, -1, kSchemeHttp, kUrlAddressMode);
    // A parse result of -2, an embedded address, a bad host or port, or an empty host all count as
    // no usable host.
    if (scheme == -2 || parts.m_embedded || parts.m_badHost || parts.m_badPort || parts.m_host.IsEmpty())
        return -1;
    parts.m_host.GetText(host);
    // The host is written out even when the scores do not stand, so 0 still comes with a host.
    return ScoresStand() ? 1 : 0;
}

int CPageRecord::CountApplicableItems(int* count, int* considered, bool countAlways,
                                      const CCheckItemRow* settings) const
{
    int applicable = 0;
    int total = 0;
    // Without scores nothing is summed: applicable stays 0 and considered reports
    // kCheckItemTopLevel.
    if (!HasScores()) {
        total = kCheckItemTopLevel;
    } else {
        const CCheckItemCatalogue& catalogue = *g_CheckItems;
        for (int i = 0; i < catalogue.GetCount(); ++i) {
            const CCheckItem* item = catalogue.GetAt(i);
            if (!item->IsTopLevel())
                continue;
            ++total;
            CItemScore sum(item->SectID);
            SumItemScores(sum, true, settings);
            // With countAlways, a required item counts as applicable even when the page has no
            // findings for it.
            if (sum.Alls > 0 || (countAlways && item->IsRequired()))
                ++applicable;
        }
    }
    if (count != nullptr)
        *count = applicable;
    if (considered != nullptr)
        *considered = total;
    return applicable;
}

int CPageRecord::FormatJudgedRate(CWideText* out) const
{
    // Warnings are not counted as judged. Example: item sum 2 passes, 1 fail, 4 findings and other
    // sum 1 pass, 1 finding give 4 × 100 / 5 = 80.
    int64_t judged = int64_t(m_itemSum.Passes) + m_itemSum.Fails + m_otherSum.Passes + m_otherSum.Fails;
    int64_t alls = int64_t(m_itemSum.Alls) + m_otherSum.Alls;
    return FormatRate(out, judged, alls, u"N/A");
}

int CPageRecord::FormatItemPassRate(CWideText* out) const
{
    // Here warnings count with passes: 3 passes and 1 warning of 8 findings give 50.
    return FormatRate(out, int64_t(m_itemSum.Passes) + m_itemSum.Warnings, m_itemSum.Alls, u"N/A");
}

int CPageRecord::FormatOtherPassRate(CWideText* out) const
{
    return FormatRate(out, int64_t(m_otherSum.Passes) + m_otherSum.Warnings, m_otherSum.Alls, u"-");
}

// ---- CPageCollection -------------------------------------------------------------------------

CPageCollection::CPageCollection(IPageModelNotify* frame, CPageProject* project)
    : CPageRecord(project, nullptr, false), m_frame(frame)
{
    // The root row starts shown and expanded.
    m_flags |= kRowShown | kRowExpanded;
}

CPageCollection::~CPageCollection()
{
    // The pages go while the collection is still whole.
    DestroyBase();
}

bool CPageCollection::AddPage(CPageRecord* page)
{
    // A page that already has any parent is refused, so no page is owned by two rows.
    if (page == nullptr || page == this || IndexOfChild(page) >= 0 || page->m_parent != nullptr)
        return false;
    // Only saved pages are checked for duplicates, and their addresses are compared
    // case-sensitively. Each earlier saved page with the same address is flagged, and redrawn the
    // first time it is flagged.
    if (page->m_saved) {
        for (int i = 0; i < GetPageCount(); ++i) {
            CPageRecord* other = GetPage(i);
            if (!other->m_saved || other->m_address.Compare(page->m_address) != 0)
                continue;
            if (!other->m_duplicate) {
                other->m_duplicate = 1;
                if (m_frame != nullptr)
                    m_frame->RedrawPageRow(other);
            }
            page->m_duplicate = 1;
        }
    }
    if (!AppendChild(page))
        return false;
    // Appending a child clears kRowOffsetsValid on the collection.
    m_flags &= ~kRowOffsetsValid;
    if (m_frame != nullptr) {
        m_frame->MeasurePageRow(page);
        m_frame->InvalidatePageList();
    }
    return true;
}

int CPageCollection::FindByUrl(const char16_t* address, int filter) const
{
    // The search runs from the last page back, so when addresses repeat the most recently added
    // page is found.
    for (int i = GetPageCount() - 1; i >= 0; --i) {
        const CPageRecord* page = GetPage(i);
        if ((filter < 0 && page->m_saved) || (filter > 0 && !page->m_saved))
            continue;
        if (page->m_address.CompareNoCase(address != nullptr ? address : u"") == 0)
            return i;
    }
    return -1;
}

int CPageCollection::FindByUrl(const char16_t* address, int filter, AddressForm form) const
{
    if (form == nullptr)
        return FindByUrl(address, filter);
    // The wanted form is computed once. Each page matches either by its raw address or by its own
    // address brought to the form, both compared ignoring case.
    const CWideText wanted = form(address != nullptr ? address : u"");
    for (int i = GetPageCount() - 1; i >= 0; --i) {
        const CPageRecord* page = GetPage(i);
        if ((filter < 0 && page->m_saved) || (filter > 0 && !page->m_saved))
            continue;
        if (page->m_address.CompareNoCase(wanted.Get()) == 0 || form(page->m_address.Get()).CompareNoCase(wanted.Get()) == 0)
            return i;
    }
    return -1;
}

int CPageCollection::CountSaved() const
{
    int saved = 0;
    for (int i = 0; i < GetPageCount(); ++i)
        saved += GetPage(i)->m_saved ? 1 : 0;
    return saved;
}

// Counts saved pages before the page, whether or not the page itself is saved: for saved, unsaved,
// saved, then page, the result is 2.
int CPageCollection::SavedIndexOf(const CPageRecord* page) const
{
    int saved = 0;
    for (int i = 0; i < GetPageCount(); ++i) {
        const CPageRecord* other = GetPage(i);
        if (other == page)
            return saved;
        saved += other->m_saved ? 1 : 0;
    }
    return -1;
}

// ---- Page statistics and the page's average score --------------------------------------------

int AddPageStatistics(CCheckItemCatalogue& catalogue, const CPageRecord& page, const CCheckItemRow* settings)
{
    // Counts top-level items whose folded score has at least one finding; this count is what the
    // function returns.
    int withFindings = 0;
    for (int i = 0; i < catalogue.GetCount(); ++i) {
        CCheckItem& item = *catalogue.GetAt(i);
        if (!item.IsTopLevel())
            continue;
        CItemScore folded(item.SectID);
        page.SumItemScores(folded, true, settings);
        if (folded.Alls > 0)
            ++withFindings;
        int judged = item.JudgePage(folded);
        // An item without findings, or one rated by pages, counts the page as a whole: a pass or a
        // fail adds one finding and one judged page. Any other verdict adds nothing.
        if (folded.Alls <= 0 || item.m_ratedByPages) {
            if (judged == kPagePassed) {
                PassPage(item);
            } else if (judged == kPageFailed) {
                ++item.Fails;
                ++item.Alls;
                ++item.m_pagesFailed;
                ++item.m_pagesCounted;
            }
            continue;
        }
        // Other items take the page's folded counts, and the page still counts once as passed or
        // failed.
        item.Add(folded);
        if (judged == kPagePassed)
            ++item.m_pagesPassed;
        else
            ++item.m_pagesFailed;
        ++item.m_pagesCounted;
    }
    return withFindings;
}

bool FormatPageAverageScore(const CPageRecord& page, CWideText& out, const CCheckItemRow* settings)
{
    // A catalogue made for each call holds this page's sums only, so the report's shared catalogue
    // is not touched.
    CCheckItemCatalogue catalogue;
    if (AddPageStatistics(catalogue, page, settings) == 0) {
        out.Set(u"-");
        return false;
    }
    double total = 0.0;
    int rated = 0;
    for (int i = 0; i < catalogue.GetCount(); ++i) {
        const CCheckItem& item = *catalogue.GetAt(i);
        if (!item.IsTopLevel())
            continue;
        if (item.m_ratedByPages) {
            if (item.m_pagesCounted < 1)
                continue;
            // Example: an item rated by pages with 1 of 1 page passed scores 100. An item with 3
            // passes and 1 warning of 8 findings scores 50. Their mean, shown by the format below,
            // is 75.0.
            total += double(item.m_pagesPassed) * 100.0 / double(item.m_pagesCounted);
        } else {
            if (item.Alls <= 0)
                continue;
            // Warnings count as passing here, as in FormatItemPassRate.
            total += (double(item.Warnings) + double(item.Passes)) * 100.0 / double(item.Alls);
        }
        ++rated;
    }
    if (rated == 0) {
        out.Set(u"-");
        return false;
    }
    // The mean is taken over the items that had a rate, not over every top-level item.
    out.Format(u"%.1f", total / rated);
    return true;
}

bool FormatPageScore(const CPageRecord& page, const CCheckItemRow* settings, CWideText& score, int* count,
                     int* considered)
{
    int applicable = 0;
    // considered defaults to kCheckItemTopLevel, so it is set even when the page gets no score.
    int total = kCheckItemTopLevel;
    bool scored = page.ScoresStand() && FormatPageAverageScore(page, score, settings);
    if (scored)
        page.CountApplicableItems(&applicable, &total, false, settings);
    // A page whose scores do not stand, whose average cannot be formed, or that has no applicable
    // item gets "-" and a count of 0.
    if (!scored || applicable <= 0) {
        score.Set(u"-");
        applicable = 0;
        scored = false;
    }
    if (count != nullptr)
        *count = applicable;
    if (considered != nullptr)
        *considered = total;
    return scored;
}
