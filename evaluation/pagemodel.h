// The pages the program works on: one CPageRecord per live or saved page, their captures, and
// the collection that holds them all (the root row of the saved-page list).
//
// The model knows no windows. What it must tell the main window (score labels, the saved-page
// list, the evaluation pane's result browser) goes through IPageModelNotify, which the main
// window implements; work views are named by their ids.
#pragma once

#include <cstdint>

#include "evaluation/catalogue.h"
#include "foundation/arrays.h"
#include "foundation/datetime.h"
#include "foundation/text.h"
#include "foundation/treerow.h"

struct CPackEntry;
class CPageCapture;
class CPageRecord;
class CPageCollection;
class CResultDocument;
class CCheckItemRow;

// Names a work view without holding it; 0 is no view.
using WorkViewId = uint32_t;
constexpr WorkViewId kNoWorkView = 0;

// The process-wide serial of script runs; each run takes the current value, then increments it.
extern uint32_t g_EvalSerial;
// Takes the next serial.
uint32_t TakeEvalSerial();

// Check states of a page.
constexpr int kPageStateNew = 0;
constexpr int kPageStateLoading = 1;
constexpr int kPageStateReady = 2;
constexpr int kPageStateEmpty = -1;
constexpr int kPageStateFrameset = -2;
constexpr int kPageStateTimedOut = -3;
constexpr int kPageStateRedirected = -4;
constexpr int kPageStateLoadError = -5;
// The check script failed on the page; the page keeps the result of its last good check.
constexpr int kPageStateCheckFailed = -6;

// Load results of a page.
constexpr uint32_t kLoadResultNone = 0;
constexpr uint32_t kLoadResultRedirected = 1;
constexpr uint32_t kLoadResultError = 2;

// A browser that shows an HTML text as its page (the evaluation pane's result browser).
class IResultBrowser {
public:
    virtual ~IResultBrowser() = default;
    virtual void LoadHtmlText(const char16_t* html) = 0;
    // The same with the text given over (a result page may be long: a browser that keeps the
    // text keeps this one instead of a copy).
    virtual void TakeHtmlText(CWideText&& html) { LoadHtmlText(html.Get()); }
};

// What the page model tells the main window.
class IPageModelNotify {
public:
    virtual ~IPageModelNotify() = default;
    // True when the view is the window of the active workspace tab or the view whose results
    // the evaluation pane shows.
    virtual bool IsViewInPane(WorkViewId view) const = 0;
    // Rewrites the evaluation pane's score labels for the page.
    virtual void UpdateScoreLabels(CPageRecord* page) = 0;
    // Saved-page list: redraw one row; note that the list needs a redraw; measure a new row
    // with the list's font (the system font when it has none); invalidate the list window.
    virtual void RedrawPageRow(CPageRecord* page) = 0;
    virtual void MarkPageListDirty() = 0;
    virtual void MeasurePageRow(CPageRecord* page) = 0;
    virtual void InvalidatePageList() = 0;
    // The evaluation pane's result browser, or null when there is none.
    virtual IResultBrowser* GetPaneResultBrowser() = 0;
};

// Loaded capture bytes above this total make the oldest loaded captures give their bytes back
// (they are read again from the archive when needed).
constexpr int64_t kLoadedCaptureBudget = 33554432;

// The part of a project document the page model uses: the ring of captures whose image bytes
// were read from the project archive (head pointer, null when empty), and the archive itself as
// far as captures need it. Without an archive (the defaults) captures live in memory only.
class CPageProject {
public:
    virtual ~CPageProject() = default;
    // Makes sure a capture's PNG bytes are in memory (CPageCapture::LoadImage). By default a
    // capture with an archive entry and no bytes reads them with ReadCaptureEntry, joins the ring
    // and the oldest loaded captures above kLoadedCaptureBudget give their bytes back; bytes that
    // do not read or are no PNG within kMaxCapturePngSide are refused with ReportCaptureWarning,
    // once per capture. True when the capture holds bytes afterwards.
    virtual bool LoadCaptureImage(CPageCapture* capture);
    // A new archive entry with the lowest free id (and its digest attributes) for a new capture;
    // null when there is no archive or no memory.
    virtual CPackEntry* NewCaptureEntry() { return nullptr; }
    // The plain bytes of an entry of the project's open archive into out; false when they
    // cannot be read.
    virtual bool ReadCaptureEntry(const CPackEntry* entry, CByteBuffer& out)
    {
        (void)entry;
        (void)out;
        return false;
    }
    // A capture could not be had (its bytes do not read or are no usable picture): text says
    // which. The program shows it; by default nothing happens.
    virtual void ReportCaptureWarning(const CWideText& text) { (void)text; }

    CPageCapture* m_loadedCaptures = nullptr;

protected:
    // Makes bytes read from a capture's entry its image when they are a PNG the program decodes
    // (IsUsableCapturePng): the capture joins the ring at its end, and the oldest loaded
    // captures above kLoadedCaptureBudget give their bytes back. False, bytes and capture left
    // as they were, when they are no such picture.
    bool AdoptLoadedCaptureBytes(CPageCapture* capture, CByteBuffer& bytes);
};

// One capture image of a page: the automatic capture of the whole page (no key) or a user's
// capture for a manual check item.
class CPageCapture final {
public:
    CPageCapture(CPageRecord* owner, const char16_t* key);
    // Leaves the project's ring.
    ~CPageCapture();
    CPageCapture(const CPageCapture&) = delete;
    CPageCapture& operator=(const CPageCapture&) = delete;

    // Size 0, no image, empty description, no archive entry, id 0 (key, selection and ring stay).
    void Clear();
    bool IsEmpty() const;
    // Image bytes in memory, or an archive entry to load them from.
    bool HasImage() const;
    // The archive entry's id when there is an entry, else the capture id.
    uint32_t GetNumber() const;

    // Takes the capture out of a circular doubly linked ring; the head moves to the next capture
    // or becomes null when the capture was alone. False when the capture was not linked.
    bool Unlink(CPageCapture*& head);
    // Joins a ring at its end (before the head); a capture already linked is left as it is.
    // False when it was linked.
    bool JoinRing(CPageCapture*& head);
    bool IsLinked() const { return m_next != nullptr; }
    // The ring head of the owner page's project, or null.
    CPageCapture** GetProjectRing() const;

    // Makes sure the PNG bytes are in memory, reading them from the project archive when the
    // capture has an entry and no bytes (CPageProject::LoadCaptureImage); without a project the
    // bytes alone answer. True when the capture holds bytes afterwards.
    bool LoadImage();
    // Writes the capture as a PNG file scaled to percent of its size (rounded to nearest); the
    // stored bytes unchanged when the new size is below 1 or equal to the old one, or when
    // scaling fails. False for an empty path, a negative percentage, no bytes or a failed write.
    bool WritePngFile(const char16_t* path, int percent) const;
    // Takes a new archive entry of the project (lowest free id) as the capture's entry and id.
    // False without one: the capture id then becomes the lowest number no capture of the
    // owner's pages uses.
    bool TakeNewArchiveEntry();

    CPageCapture* m_prev = nullptr;
    CPageCapture* m_next = nullptr;
    CPageRecord* m_owner;
    int32_t m_width = 0;
    int32_t m_height = 0;
    CByteBuffer m_image{100};  // PNG bytes
    int32_t m_selection = -1;  // 0 pass, 1 warning, 2 fail, -1 not set
    CWideText m_key;
    CWideText m_description;
    CPackEntry* m_archiveEntry = nullptr;
    uint32_t m_captureId = 0;
    // The bytes of the archive entry failed to load (warned once).
    bool m_loadFailed = false;
};

// The user's captures of a page, owned.
class CPageCaptureArray final {
public:
    CPageCaptureArray() = default;
    ~CPageCaptureArray() { DeleteAll(); }
    CPageCaptureArray(const CPageCaptureArray&) = delete;
    CPageCaptureArray& operator=(const CPageCaptureArray&) = delete;

    int GetCount() const { return m_items.GetCount(); }
    CPageCapture* GetAt(int index) const { return m_items.GetAt<CPageCapture>(index); }
    // Takes ownership; the index, or -1 (nothing taken) when the array cannot grow.
    int Add(CPageCapture* capture) { return m_items.Add(capture); }
    // Deletes count captures from index on (clamped to those that exist) and closes the gap;
    // the number deleted.
    int DeleteAt(int index, int count = 1);
    // Deletes every capture and frees the block.
    void DeleteAll();
    // Moves every capture to the end of other, in order (owned there from then on); those other
    // cannot take stay here.
    void MoveAllTo(CPageCaptureArray& other);
    // The first capture with the key (case-sensitive) and number, or -1.
    int Find(const char16_t* key, uint32_t number) const;

private:
    CPtrVector m_items;
};

// Deletes every capture of an array and frees its block.
inline void DeleteCaptureArray(CPageCaptureArray& captures) { captures.DeleteAll(); }

// One live or saved page.
class CPageRecord : public CTreeListRow {
public:
    CPageRecord(CPageProject* project, const char16_t* address, bool saved);
    ~CPageRecord() override;

    // Replaces the scores from a score text (null or empty clears them), recomputes the sums and
    // tells the frame (when given): the score labels when the view is in the pane, then the
    // page's row in the saved-page list.
    void SetScores(WorkViewId view, IPageModelNotify* frame, const char16_t* scoreText);
    // Appends the scores as a score text, "/%s:%d:%d:%d:%d:%d" per score.
    void AppendScoreText(CWideText& out) const;
    // Both sums from the scores: keys of the catalogue (ignoring case) to the item sum, the
    // others to the other sum.
    void RecomputeSums();
    // Adds into sum every score whose key equals sum's key (case-sensitive), with fold also the
    // scores whose catalogue parent has that key; SelType is not touched. The number added.
    // With item settings, the own score of an item hidden there counts no findings, as a check
    // run with those settings gives it (its sub-items still count).
    int SumItemScores(CItemScore& sum, bool fold, const CCheckItemRow* settings = nullptr) const;

    // Parses the result JSON into the page's parsed result (a previous one deleted first);
    // false, and no parsed result, when it does not parse.
    bool ParseResultJson();
    void FreeResultDocument();

    // The status text of the page's state.
    const CWideText& GetStatusText() const;
    void ShowStatusIn(IResultBrowser* browser) const;
    // For an unsaved page, or always when forced: the status text in the evaluation pane's
    // result browser, and the scores cleared.
    void ShowResult(bool force);
    // The page is to be loaded again: state 1, ticks 0, load result cleared.
    void ResetForLoad();
    // What stands where the title goes (lists, tabs, reports): the title, or the address while
    // the page has none.
    const CWideText& GetShownTitle() const { return m_title.IsEmpty() ? m_address : m_title; }

    // -1 when the page is not saved or its address has no usable host; else the host goes out
    // and the result is 1 with scores that stand for the page, 0 without.
    int GetCheckedHost(CWideText& host) const;
    // Scores kept from an earlier check do not stand for a page whose load now fails, nor for
    // one whose last check failed.
    bool ScoresStand() const
    {
        return HasScores() && m_checkState != kPageStateLoadError && m_checkState != kPageStateCheckFailed;
    }
    // Top-level items with findings on the page (folded), with countAlways also those that
    // always apply; considered gets the number of top-level items. Returns the count. Item
    // settings as with SumItemScores.
    int CountApplicableItems(int* count, int* considered, bool countAlways,
                             const CCheckItemRow* settings = nullptr) const;
    // The rates as "%d" (null text: only the number); without findings "N/A" or "-" and -1.
    int FormatJudgedRate(CWideText* out) const;
    int FormatItemPassRate(CWideText* out) const;
    int FormatOtherPassRate(CWideText* out) const;

    bool HasScores() const { return m_scores.GetCount() > 0; }
    int GetScoreCount() const { return m_scores.GetCount(); }
    CItemScore* GetScore(int index) const { return m_scores.GetAt<CItemScore>(index); }
    // The first score with the key (case-sensitive), or null.
    CItemScore* FindScore(const char16_t* key) const;
    // The collection the page belongs to, or null.
    CPageCollection* GetCollection() const;

    CPageProject* m_project;
    uint8_t m_saved;
    int32_t m_checkState = kPageStateNew;
    uint32_t m_loadEndTick = 0;
    uint32_t m_loadResult = kLoadResultNone;
    int32_t m_loadErrorCode = 0;
    WorkViewId m_workView = kNoWorkView;
    CWideText m_title;
    CWideText m_address;
    CDateTimeValue m_created;
    CDateTimeValue m_checkTime;
    CWideText m_description;
    CWideText m_pageSource;  // with a leading '.', empty when not fetched
    CWideText m_resultJson;
    CResultDocument* m_parsedResult = nullptr;
    CItemScore m_itemSum;
    CItemScore m_otherSum;
    CPackEntry* m_archiveEntry = nullptr;
    CPageCapture m_pageCapture;
    CPageCaptureArray m_itemCaptures;
    uint8_t m_duplicate = 0;
    uint32_t m_loadStartTick = 0;
    // A saved page stands for its address: a document its view holds that came with an HTTP error
    // status (400 or more) is a failed load, unless the page was saved on purpose from a live view
    // that showed such an answer (a custom error page audited as such). Stored with the page.
    uint8_t m_errorAnswerIsPage = 0;
    // The title was taken from the page's view before a check of its own document (from an error
    // answer, or none came): the next check that stores a result puts the checked document's
    // title in its place. A title the user typed never has it. Stored with the page.
    uint8_t m_titleUnconfirmed = 0;

private:
    void DeleteScores();

    CPtrVector m_scores{100};  // owned CItemScore
};

// All pages, saved and unsaved, in the order they were added; the root of the saved-page list.
class CPageCollection final : public CPageRecord {
public:
    CPageCollection(IPageModelNotify* frame, CPageProject* project);
    ~CPageCollection() override;

    // Appends a page (owned from then on) and marks duplicate addresses among saved pages.
    // False (nothing taken) when the page is null, already a child or cannot be appended.
    bool AddPage(CPageRecord* page);
    // The last page whose address equals the text ignoring case: filter 0 any page, negative
    // unsaved pages only, positive saved pages only. The index, or -1.
    int FindByUrl(const char16_t* address, int filter) const;
    // The same with both addresses brought to one form first (form null: as written), so that
    // the forms one address is written in find each other.
    using AddressForm = CWideText (*)(const char16_t* address);
    int FindByUrl(const char16_t* address, int filter, AddressForm form) const;
    int CountSaved() const;
    // Saved pages before the page; -1 for a page not in the collection.
    int SavedIndexOf(const CPageRecord* page) const;

    int GetPageCount() const { return GetChildCount(); }
    CPageRecord* GetPage(int index) const { return static_cast<CPageRecord*>(GetChild(index)); }

    IPageModelNotify* m_frame;
};

// Adds one page's statistics to a catalogue's sums, as a report run does: for every top-level
// item the page's folded score counts as a passed, failed or uncounted page. The number of items
// with findings on the page. Item settings as with CPageRecord::SumItemScores.
int AddPageStatistics(CCheckItemCatalogue& catalogue, const CPageRecord& page,
                      const CCheckItemRow* settings = nullptr);

// The page's average score, as a summary report over this page alone gives it: the mean rate of
// the items that have one, "%.1f". "-" and false when no item has findings on the page. Item
// settings as with CPageRecord::SumItemScores.
bool FormatPageAverageScore(const CPageRecord& page, CWideText& out, const CCheckItemRow* settings = nullptr);

// The page's score as the evaluation pane, the saved-page list and the reports give it: the
// average score and the item counts under the item settings (null: every item), from scores that
// stand for the page. Without them: "-", count 0 and false. considered gets the number of
// top-level items either way.
bool FormatPageScore(const CPageRecord& page, const CCheckItemRow* settings, CWideText& score, int* count,
                     int* considered);
