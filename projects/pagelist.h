// The list of the saved-page list view: one row per saved page of the project, with its check
// mark, number, title, address, check time or state, item count, score and an arrow that opens
// the page in its work view. Its root row is the page collection; only saved pages show a row.
#pragma once

#include <memory>

#include "controls/listheader.h"
#include "controls/treelist.h"

class CPageCollection;
class CPageRecord;
class CTitleTip;
class ISavedPagesHost;

// Column item data of the page list.
enum PageListColumn : int {
    kPageColCheck = 1,
    kPageColNumber = 3,
    kPageColTitle = 4,
    kPageColAddress = 5,
    kPageColCreated = 6,
    kPageColCheckTime = 7,
    kPageColItems = 8,
    kPageColScore = 9,
    kPageColJudgedRate = 10,
    kPageColItemPassRate = 14,
    kPageColOtherPassRate = 15,
    kPageColOpen = 16,
};

// Commands of the list.
constexpr unsigned kCmdPageDelete = 1102;

// True when the address begins with "http://" or "https://" (ignoring case): the only addresses
// the saved-page lists open.
bool IsWebPageAddress(const char16_t* address);

class CPageList;

// The header of the page list: the check column's tri-state icon and the counts over the
// displayed (saved) pages.
class CPageListHeader final : public CListHeaderCtrl {
    Q_OBJECT

public:
    explicit CPageListHeader(CPageList* list);
    bool IsCheckColumn(int itemData) override { return itemData == kPageColCheck; }
    void DrawCheckIcon(QPainter& dc, int index, const RECT& rect) override;
    int GetCount() override;
    int GetSelectedCount() override;
    void SetAllChecked(bool select) override;

private:
    CPageList* m_pageList;
};

// Tri-state of a header check icon: 1 all, 0 none, -1 mixed (also for an empty list).
int HeaderCheckState(int count, int selected);
// Draws the 16 x 16 check icons of the lists (1 checked box, 0 empty box, -1 mixed) at x, y.
void DrawListCheckIcon(QPainter& dc, int x, int y, int state);

class CPageList final : public CTreeListWnd {
    Q_OBJECT

public:
    static constexpr uint32_t kStyle = 0xE1400;

    explicit CPageList(ISavedPagesHost* host, QWidget* parent = nullptr);
    ~CPageList() override;

    // Makes the collection the root row (the list owns none of its rows) and shows the saved
    // pages.
    void AttachCollection(CPageCollection* pages);
    CPageCollection* GetCollection() const { return m_pages; }
    // Creates the header when missing and defines the eight columns.
    void SetupColumns();

    // A saved page shows its row, an unsaved one hides it; the row is measured when it has
    // never been. Pages added to the collection come through here.
    void SyncRowVisibility(CPageRecord* page, bool relayout);
    // SyncRowVisibility of every page (after changes behind the list).
    void SyncAllRows();
    // The page leaves the list's bookkeeping (selection, focus, layout) and the collection; it
    // is not deleted. False when it is not a row of the list.
    bool DetachPage(CPageRecord* page);
    // Rows in the list's order: the focus moves to the next visible row first when it is one of
    // them.
    void MoveFocusOffRow(CPageRecord* page);
    // Moves the pages as one block, in their order, directly before the target (or after it) and
    // leaves exactly them checked. A focused page of the block keeps the focus; no other row is
    // focused or checked on the way.
    void MoveBlock(const std::vector<CPageRecord*>& block, CPageRecord* target, bool after);

    // The work-view jump: asks (unless told not to ask again), makes the page current, opens
    // its view when it has none, and shows its results. False when refused.
    bool OpenPage(CPageRecord* page, bool fromClick);

    // Checked (selected) saved pages, in collection order.
    void GetCheckedPages(std::vector<CPageRecord*>* pages) const;
    int CountCheckedPages() const;
    int CountSavedPages() const;
    // Clears every check, or checks every saved page.
    void CheckAll(bool check);

    // ---- Slots ----
    CWideText GetCellText(CTreeListRow* row, int itemData) override;
    bool OnRowMouse(unsigned message, CTreeListRow* row, int column, int part, const RECT& rect, unsigned keyFlags,
                    int x, int y) override;
    void ExtendSelection(CTreeListRow* oldFocus, unsigned message, unsigned keyFlags, CTreeListRow* newRow) override;
    CListHeaderCtrl* GetHeaderCtrl() override { return m_header; }
    bool CanApplyCommand(unsigned command, CCmdUI* cmdUI, CTreeListRow* row) override;
    void ApplyCommand(unsigned command, CTreeListRow* row) override;
    void ApplyCommandToRows(unsigned command, CPtrVector* rows) override;

    CTitleTip* GetTitleTip() const { return m_tip.get(); }
    ISavedPagesHost* GetHost() const { return m_host; }

private:
    ISavedPagesHost* m_host;
    CPageCollection* m_pages = nullptr;
    CPageListHeader* m_header = nullptr;
    std::unique_ptr<CTitleTip> m_tip;
    CTreeListRow* m_shiftAnchor = nullptr;
};
