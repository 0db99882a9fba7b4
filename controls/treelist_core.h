// The tree-list window without a window: row-state bookkeeping, layout, scrolling, hit testing,
// selection, focus and the mouse and keyboard logic of the program's own tree-list. The widget
// (controls/treelist.h) puts painting, the header and the scroll bars on top of it.
//
// Coordinates follow the Win32 conventions: rectangles exclude their right and bottom edges;
// "client" coordinates start at the top-left of the client area (inside the border, the header
// included); "content" coordinates start at 0 on the top of the first row and the left of the
// first column.
//
// Rows are CTreeListRow records (foundation/treerow.h). Their shown, expanded, selected and
// checked flags, displayed-child counts, subtree heights and widths and offset caches are kept
// by this class only: change them through SetRowState (or the helpers built on it), never by
// hand. A row's size changes through RefreshRow, or a new MeasureRow followed by RecalcLayout.
//
// A derived list changes behaviour by overriding the virtual operations (marked "slot" below);
// owners read the list's state directly. Nothing is ever sent to the owner.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/arrays.h"
#include "foundation/geometry.h"
#include "foundation/text.h"
#include "foundation/treerow.h"

class CCmdUI;

using COLORREF = uint32_t;  // 0x00BBGGRR

// ---- Style flags ---------------------------------------------------------------------------
constexpr uint32_t TLS_BUTTONS = 0x1;             // expand buttons on rows with displayed (or unloaded) children
constexpr uint32_t TLS_CHECKBOXES = 0x2;          // check-box part on every row
constexpr uint32_t TLS_ICONPARTS = 0xFC;          // one icon part per bit (0x4 ... 0x80)
constexpr uint32_t TLS_LINES = 0x100;             // tree lines
constexpr uint32_t TLS_LINESATROOT = 0x200;       // lines and buttons at the top level too
constexpr uint32_t TLS_OFFSETCACHE = 0x400;       // positions from the cached child offsets (binary search)
constexpr uint32_t TLS_FLAT = 0x800;              // no indentation by depth, one button slot, no lines
constexpr uint32_t TLS_FULLROWSELECT = 0x1000;    // whole row filled when selected; row-wide clicks
constexpr uint32_t TLS_ROWCLICKS = 0x2000;        // clicks beside the label count as clicks on the row
constexpr uint32_t TLS_SINGLEEXPAND = 0x4000;     // moving the focus by mouse collapses the old row
constexpr uint32_t TLS_ODDHEIGHTS = 0x10000;      // measured heights made odd instead of even
constexpr uint32_t TLS_MULTISELECT = 0x40000;     // Ctrl toggles, Shift extends
constexpr uint32_t TLS_GRIDLINES = 0x80000;
constexpr uint32_t TLS_HITBEYONDCOLUMNS = 0x20000000;  // a hit right of the last column gives the row (column -4)
constexpr uint32_t TLS_UNLOADEDBUTTONS = 0x40000000;   // rows with unloaded children are expandable
constexpr uint32_t TLS_SCROLLTOPARTS = 0x80000000;     // horizontal scrolling to the focus aligns to the parts

// ---- Parts and hit codes ------------------------------------------------------------------
constexpr uint32_t kPartButton = 0x1;
constexpr uint32_t kPartCheck = 0x2;
constexpr int kHitLabel = 0;          // the label in the tree column, or any other cell
constexpr int kHitIndent = -1;        // the indentation left of the parts
constexpr int kHitRightOfLabel = -2;  // right of the label in the tree column
constexpr int kHitNowhere = -3;       // no row
constexpr int kColumnBeyond = -4;     // column code of a hit right of the last column

// Row position flags handed to the drawing operations.
constexpr uint32_t kRowPosFirst = 0x20000000;
constexpr uint32_t kRowPosLast = 0x40000000;
constexpr uint32_t kCellMeasure = 0x10000000;  // DrawCellText measures instead of drawing

// ---- Messages, key flags, keys and scroll codes (the values of the Windows messages) --------
constexpr unsigned kMsgKeyDown = 0x100;
constexpr unsigned kMsgSysKeyDown = 0x104;
constexpr unsigned kMsgMouseMove = 0x200;
constexpr unsigned kMsgLButtonDown = 0x201;
constexpr unsigned kMsgLButtonUp = 0x202;
constexpr unsigned kMsgLButtonDblClk = 0x203;
constexpr unsigned kMsgRButtonDown = 0x204;
constexpr unsigned kMsgRButtonUp = 0x205;
constexpr unsigned kMsgRButtonDblClk = 0x206;

constexpr unsigned kKeyLButton = 0x1;  // mouse key flags
constexpr unsigned kKeyRButton = 0x2;
constexpr unsigned kKeyShift = 0x4;
constexpr unsigned kKeyCtrl = 0x8;
constexpr unsigned kKeyAlt = 0x8000;

constexpr int kVkSpace = 0x20;
constexpr int kVkPageUp = 0x21;
constexpr int kVkPageDown = 0x22;
constexpr int kVkEnd = 0x23;
constexpr int kVkHome = 0x24;
constexpr int kVkLeft = 0x25;
constexpr int kVkUp = 0x26;
constexpr int kVkRight = 0x27;
constexpr int kVkDown = 0x28;
constexpr int kVkA = 0x41;

constexpr int kScrollLineUp = 0;
constexpr int kScrollLineDown = 1;
constexpr int kScrollPageUp = 2;
constexpr int kScrollPageDown = 3;
constexpr int kScrollThumbPosition = 4;
constexpr int kScrollThumbTrack = 5;
constexpr int kScrollTop = 6;
constexpr int kScrollBottom = 7;
constexpr int kScrollEnd = 8;

constexpr int kWheelDelta = 120;

// Row ownership passed to SetRootRow.
constexpr int kOwnDescendants = 1;  // the list deletes every descendant of the root
constexpr int kOwnTree = 2;         // ... and the root itself
constexpr int kOwnNothing = 0;      // the caller owns the tree

// Shared behaviours the derived lists switch on (EnableVariants).
constexpr uint32_t kVariantCtrlA = 0x1;             // Ctrl+A selects every visible row, or none when all are
constexpr uint32_t kVariantFocusHeaderRepaint = 0x2;  // focus changes repaint the header
constexpr uint32_t kVariantCheckColumn = 0x4;       // column with item data 1 shows and toggles the selection
constexpr uint32_t kVariantFlatHeader = 0x8;        // flat header look
constexpr int kCheckColumnData = 1;

// Layout codes at the start of a column title.
constexpr char16_t kColumnLeft = 1;
constexpr char16_t kColumnCentre = 2;
constexpr char16_t kColumnRight = 3;
constexpr char16_t kColumnFormat3 = 4;
constexpr char16_t kColumnStretch = 6;
constexpr char16_t kColumnOwnerDraw = 7;
constexpr char16_t kColumnTree = 9;
constexpr char16_t kColumnFiller = 0x3164;  // reserves width in a title, removed from the shown text
constexpr int kColumnTitleMargin = 15;
constexpr int kCellTextInset = 3;  // between a cell's edge and its text, on either side
constexpr int kColumnFormatLeft = 0;
constexpr int kColumnFormatRight = 1;
constexpr int kColumnFormatCentre = 2;
constexpr int kColumnFormatOwnerDraw = 0x8000;

// Single-line text extents in the list's font; layout tests supply fixed sizes.
class ITreeListMeasure {
public:
    virtual ~ITreeListMeasure() = default;
    virtual SIZE MeasureText(const char16_t* text, int length) const = 0;
};

// One header column.
struct CListColumn {
    int itemData = 0;
    int format = 0;  // 0 left, 1 right, 2 centred, 3; plus kColumnFormatOwnerDraw
    int width = 0;
    CWideText title;
    std::vector<CWideText> fits;  // texts the column stays wide enough to show whole
};

// The columns as painting and hit testing see them: item data, format and edges (one more edge
// than columns: 0, then the running sum of the widths), plus the rectangles of the row and cell
// being drawn.
struct CColumnLayout {
    bool hasHeader = false;
    int treeColumn = 0;
    std::vector<int> data;
    std::vector<int> format;
    std::vector<int> edges;
    RECT rowRect{0, 0, 0, 0};
    RECT cellRect{0, 0, 0, 0};
    int Count() const { return static_cast<int>(data.size()); }
};

// Answer of HitTest: the row (null for none), the column's item data (-1 none, -4 beyond the
// columns), the part code and the hit rectangle in content coordinates.
struct CTreeListHit {
    CTreeListRow* row = nullptr;
    int column = -1;
    int part = kHitNowhere;
    RECT rect{0, 0, 0, 0};
};

// Answer of FindRowAtOffset: the row, its parent and index there, its content top and depth.
struct CRowLocation {
    CTreeListRow* row = nullptr;
    CTreeListRow* parent = nullptr;
    int index = -1;
    int top = 0;
    int depth = 0;
};

// Answer of CalcIndent.
struct CRowIndent {
    uint32_t parts = 0;  // part bits of the row, the button slot included when in use
    int width = 0;       // indentation plus parts
    int height = 0;      // the tallest part
    int indent = 0;      // indentation alone
};

// Per-channel move from a towards b by n/d of the difference (unsigned division).
COLORREF BlendColor(COLORREF a, COLORREF b, unsigned n, unsigned d);

class CTreeListCore {
public:
    explicit CTreeListCore(uint32_t style);
    virtual ~CTreeListCore();
    CTreeListCore(const CTreeListCore&) = delete;
    CTreeListCore& operator=(const CTreeListCore&) = delete;

    // ---- Set-up ----------------------------------------------------------------------------
    uint32_t GetStyle() const { return m_style; }
    void SetStyle(uint32_t style) { m_style = style; }
    // Switches on shared behaviours of the derived lists (kVariant...).
    void EnableVariants(uint32_t variants) { m_variants |= variants; }
    uint32_t GetVariants() const { return m_variants; }
    // The measurer of row and title texts; not owned. Without one texts measure 0 x 0.
    void SetMeasure(const ITreeListMeasure* measure) { m_measure = measure; }
    const ITreeListMeasure* GetMeasure() const { return m_measure; }
    // For lists whose owner keeps the rows in one array as well: Shift ranges follow the order of
    // that array instead of the tree (null: the tree's order). Not owned.
    void SetCollectionOrder(const CPtrVector* rows) { m_order = rows; }

    // Replaces the root: the old tree is hidden and freed as its ownership says; the new root is
    // marked shown and expanded. Null empties the list.
    void SetRootRow(CTreeListRow* root, int ownership = kOwnDescendants);
    CTreeListRow* GetRootRow() const { return m_root; }
    int GetOwnership() const { return m_ownership; }

    // ---- Row state (the single path for shown, expanded, selected and checked) --------------
    // New flags = (value & mask) | (old & ~mask); returns the old flags.
    uint32_t SetRowState(CTreeListRow* row, uint32_t value, uint32_t mask);
    // SetRowState on every descendant, each child before its own subtree.
    void SetChildrenState(CTreeListRow* row, uint32_t value, uint32_t mask);
    void ToggleExpand(CTreeListRow* row);
    bool ExpandRow(CTreeListRow* row);    // false when already expanded
    bool CollapseRow(CTreeListRow* row);  // false when already collapsed
    void ShowRow(CTreeListRow* row) { SetRowState(row, CTreeListRow::kRowShown, CTreeListRow::kRowShown); }
    void HideRow(CTreeListRow* row) { SetRowState(row, 0, CTreeListRow::kRowShown); }
    // Inserts a row under parent at index (-1: at the end) and shows it when show is set; the
    // caller measures it first. False when the parent's array cannot grow.
    bool InsertRow(CTreeListRow* parent, CTreeListRow* row, int index = -1, bool show = true);
    // Removes every child of row, each with its subtree, from the last child to the first.
    void RemoveSubtree(CTreeListRow* row);
    // Suspends repaints of row changes during bulk changes (nests); the last Resume relays out.
    void SuspendRedraw() { --m_redrawSuspend; }
    void ResumeRedraw();
    bool IsRedrawSuspended() const { return m_redrawSuspend < 0 || m_bulk > 0; }

    // ---- Sizes ------------------------------------------------------------------------------
    // Measures every descendant of row (each child, then its subtree); displayed rows measured
    // this way are summed into the layout again.
    void MeasureSubtree(CTreeListRow* row);
    // Recounts displayed children and sums subtree heights and widths of the whole tree from the
    // rows' own sizes (after sizes changed behind the bookkeeping).
    void RebuildSizes();
    // Extent of a row: 0 when not displayed, else its height plus its subtree height when expanded.
    static int RowExtent(const CTreeListRow* row);
    // Width the root needs: its width, or its subtree width when larger.
    int GetRootDisplayWidth() const;
    // Content size: the total column width with a header, else the root's display width; the
    // height of all displayed rows.
    int GetContentWidth() const;
    int GetContentHeight() const;

    // ---- Positions and hit testing ----------------------------------------------------------
    // 1 visible; 0 not displayed (or not in this list); -1 an ancestor is collapsed.
    int IsRowVisible(const CTreeListRow* row) const;
    // Depth (a top-level row has 1) and client top; returns IsRowVisible and top 0x80000000
    // when the row is not visible.
    int GetRowPosition(CTreeListRow* row, int* depth, int* top);
    // Row rectangle in client coordinates (left and right of the visible content); returns the
    // visibility as GetRowPosition.
    int GetRowRect(CTreeListRow* row, RECT* rect, int* depth = nullptr);
    // The displayed row whose range holds content offset y below parent (null parent: the root).
    bool FindRowAtOffset(CTreeListRow* parent, int y, CRowLocation* out);
    // The row at client y, or null.
    CTreeListRow* RowFromY(int y);
    CTreeListHit HitTest(int x, int y);
    CRowIndent CalcIndent(const CTreeListRow* row, int depth = 0);
    static int RowDepth(const CTreeListRow* row);

    // Pre-order over visible rows; null gives the first (last) visible row, null past either end.
    CTreeListRow* GetNextVisibleRow(const CTreeListRow* row) const;
    CTreeListRow* GetPrevVisibleRow(const CTreeListRow* row) const;
    // 0 same row, negative when a comes first in pre-order (an ancestor before its descendants).
    int CompareRowOrder(const CTreeListRow* a, const CTreeListRow* b) const;
    // The row after row in pre-order within top's subtree (every row, displayed or not).
    static CTreeListRow* NextRowInTree(const CTreeListRow* row, const CTreeListRow* top);
    // Displayed children, or unloaded ones with TLS_UNLOADEDBUTTONS.
    bool HasExpandableChildren(const CTreeListRow* row) const;

    // ---- Layout and scrolling ---------------------------------------------------------------
    // Lays out scroll bars and the view; scrolls to the focus row unless noScroll.
    void RecalcLayout(bool noScroll);
    // Visible content rectangle (left/top = scroll position, size of the row area) and the row
    // area's insets inside the client rectangle.
    virtual void GetVisibleArea(RECT* content, RECT* insets);
    // Client rectangle of the row area (below the header).
    virtual RECT GetRowAreaRect();
    RECT GetClientRect() const;
    const RECT& GetView() const { return m_view; }
    const RECT& GetInsets() const { return m_insets; }
    int GetScrollX() const { return m_view.left; }
    int GetScrollY() const { return m_view.top; }
    bool IsVScrollShown() const { return m_vBar; }
    bool IsHScrollShown() const { return m_hBar; }
    struct ScrollInfo {
        int min = 0;
        int max = 0;
        int page = 0;
        int pos = 0;
    };
    const ScrollInfo& GetScrollInfo(bool vertical) const { return vertical ? m_vInfo : m_hInfo; }
    // A scroll-bar code (kScroll...) with the tracking position for the thumb codes.
    void OnScroll(bool vertical, int code, int trackPos);
    // A wheel message at a client point: deltas accumulate until a notch (120) is reached.
    bool OnMouseWheel(int delta, unsigned keyFlags, int x, int y);
    // Fits the stretch column to the row area (null: GetRowAreaRect) as if no vertical bar stood
    // there; a width the fit set then gives the shown bar its width back, as far as the columns
    // pass the bar's edge and the column's minimum allows. Returns whether the width changed.
    bool FitStretchColumn(const RECT* area);

    // ---- Columns ----------------------------------------------------------------------------
    struct ColumnSpec {
        const char16_t* title;
        int data = -1;  // -1: the column index
        // Cell texts of a fixed format the column must show whole.
        std::vector<CWideText> fits = {};
    };
    // Replaces the columns from titles with leading layout codes; nothing without a header.
    // A column is as wide as its title, and at least as wide as its widest fit text in the
    // list's font; both get the title margin. Returns the column count.
    int SetColumns(bool ownerDrawDefault, const std::vector<ColumnSpec>& columns);
    // Widens the columns narrower than their widest fit text (after the list's font changed).
    void FitColumnsToCellTexts();
    // Column count and total width.
    int GetColumnCount(int* totalWidth = nullptr) const;
    int FindColumn(int itemData) const;
    int GetColumnWidth(int index) const;
    void SetColumnWidth(int index, int width);
    int GetColumnData(int index) const;
    int GetColumnFormat(int index) const;
    const CListColumn* GetColumn(int index) const;
    bool HasHeader() const { return m_hasHeader; }
    CColumnLayout GetColumnLayout();
    int GetStretchColumn() const { return m_stretchColumn; }
    int GetStretchMinWidth() const { return m_stretchMinWidth; }
    // Columns were resized by the user: every row is measured again and laid out.
    void OnColumnsResized();

    // ---- Selection and focus ----------------------------------------------------------------
    void SelectAll(bool select, CTreeListRow* except);
    // The all-or-nothing toggle of Ctrl+A and the check column's header: every visible row
    // unless every top-level row is selected, then none (and no anchor). A single-selection list
    // keeps its one selected row (or selects the focus row when none is).
    void ToggleSelectAll();
    // Appends the selected rows in the order they were selected, up to maximum (negative: all).
    int GetSelectedRows(CPtrVector* rows, int maximum = -1) const;
    int GetSelectedCount() const { return m_selCount; }
    // Selected rows among the root's displayed children (what the all-or-nothing toggle and the
    // check-all icon compare with the root's displayed-child count).
    int GetSelectedTopLevelCount() const;
    CTreeListRow* GetSelectionHead() const { return m_selHead; }
    // The focus row, made reachable (see the implementation).
    CTreeListRow* GetFocusRow();
    CTreeListRow* PeekFocusRow() const { return m_focus; }
    CTreeListRow* GetAnchorRow() const { return m_anchor; }
    void SetAnchorRow(CTreeListRow* row) { m_anchor = row; }
    CTreeListRow* GetTrackedRow() const { return m_tracked; }
    void SetTrackedRow(CTreeListRow* row) { m_tracked = row; }
    void NotifyFocusChanged(unsigned message, CTreeListRow* oldRow, CTreeListRow* newRow);
    // Runs a command on the selected rows (see the implementation); returns the collected count.
    int CommandOnCheckedRows(unsigned command, CCmdUI* cmdUI, CPtrVector* rows);

    // ---- Input ------------------------------------------------------------------------------
    // A key press; true when consumed.
    bool OnKeyDown(unsigned message, int vk, unsigned keyFlags);
    // Whether the list handles a key at all (for shortcut overrides); keys with Alt are left to
    // the window's shortcuts.
    virtual bool HandlesKey(int vk, unsigned keyFlags) const;
    // Wheel accumulation state, for tests.
    int GetWheelRemainder() const { return m_wheelRest; }

    // ---- Repaints ---------------------------------------------------------------------------
    void InvalidateRow(CTreeListRow* row);

    // ---- Layout metrics ---------------------------------------------------------------------
    SIZE m_iconSize{16, 16};
    SIZE m_partSize{20, 20};
    SIZE m_buttonSize{20, 20};
    RECT m_partMargin{2, 2, 2, 2};
    RECT m_checkInsets{4, 4, 4, 4};
    RECT m_textInsets{4, 2, 4, 2};
    RECT m_buttonInsets{4, 4, 4, 4};
    int m_signInset = 2;
    int m_lineStepY = 20;
    int m_lineStepX = 40;

    // Context menu of the row area (shown by the widget): owner window and target are set by the
    // owner; flags 2 = right button.
    unsigned m_menuId = 0;
    int m_subMenu = 0;
    unsigned m_menuFlags = 0;
    unsigned m_menuMessage = 0;

    // ---- Slots (virtual operations with their default behaviour) ----------------------------
    virtual uint32_t GetItemParts(CTreeListRow* row);
    virtual SIZE GetPartSize(uint32_t part);
    // Measures and stores the row's width and height; clears the parent's offset cache.
    virtual void MeasureRow(CTreeListRow* row);
    // Measures a row again and updates the layout around it.
    virtual void RefreshRow(CTreeListRow* row);
    virtual CWideText GetCellText(CTreeListRow* row, int itemData);
    // Size of a cell's content as MeasureRow sees it (the measuring form of DrawCellText).
    virtual SIZE MeasureCellText(CTreeListRow* row, int itemData);
    virtual int CanChangeFocus(unsigned message, unsigned keyFlags, CTreeListRow* oldRow, CTreeListRow* newRow);
    virtual void UpdateLayout();
    virtual void OnFocusChanged(unsigned message, CTreeListRow* oldRow, CTreeListRow* newRow);
    virtual bool OnMouseMessage(unsigned message, unsigned keyFlags, int x, int y);
    virtual bool IsToggleClick(unsigned message, CTreeListRow* row, int column, int part, const RECT& rect,
                               unsigned keyFlags, int x, int y);
    virtual bool OnRowMouse(unsigned message, CTreeListRow* row, int column, int part, const RECT& rect,
                            unsigned keyFlags, int x, int y);
    virtual void PreRowMouse(CTreeListRow* row, int column, int part, const RECT& rect, unsigned message, int x,
                             int y);
    virtual bool OnWheel(CTreeListRow* row, int column, int part, const RECT& rect, int delta, unsigned keyFlags,
                         int x, int y);
    virtual void OnRowStateChanged(CTreeListRow* row, uint32_t oldFlags, uint32_t newFlags);
    // A row with unloaded children is expanded: fill them; 0 or more clears the unloaded flag.
    virtual int OnExpandRow(CTreeListRow* row, uint32_t newFlags);
    virtual bool SetCheckRecursive(CTreeListRow* row, uint32_t flags, int depth);
    // Hides, detaches and frees a row with its subtree (index in its parent, or -1 to find it).
    virtual void RemoveRow(CTreeListRow* row, int index);
    // Forgets the row (and its subtree) as focus, anchor and tracked row, then deletes it when
    // the list owns it.
    virtual void FreeRow(CTreeListRow* row);
    virtual CTreeListRow* SetFocusRow(CTreeListRow* row);
    virtual void ExtendSelection(CTreeListRow* oldFocus, unsigned message, unsigned keyFlags, CTreeListRow* newRow);
    virtual int MoveFocus(unsigned message, unsigned keyFlags, CTreeListRow* newRow, bool noScroll);
    virtual int GetHeaderHeight() { return m_headerHeight; }
    virtual bool GetShrinkStretchColumn() { return m_shrinkStretch; }
    virtual void SetShrinkStretchColumn(bool shrink) { m_shrinkStretch = shrink; }
    virtual int GetTreeColumn() { return m_treeColumn; }
    virtual void SetTreeColumn(int itemData) { m_treeColumn = itemData; }
    virtual bool CreateHeader() { return false; }
    virtual bool LayoutHeader() { return m_hasHeader; }
    virtual void SelectRow(CTreeListRow* root, CTreeListRow* row, bool select);
    virtual bool FilterRowsForCommand(unsigned command, CCmdUI* cmdUI, CPtrVector* rows);
    virtual bool CanApplyCommand(unsigned command, CCmdUI* cmdUI, CTreeListRow* row);
    virtual void ApplyCommand(unsigned command, CTreeListRow* row);
    virtual void ApplyCommandToRows(unsigned command, CPtrVector* rows);
    // Keyboard handling before the framework (the Ctrl+A variant, then the navigation keys).
    virtual bool PreTranslateKeyDown(unsigned message, int vk, unsigned keyFlags);
    // Width of a header title in the header's font; 0 without a header.
    virtual int GetHeaderTextWidth(const char16_t* text);
    // Width of a cell text in the list's font.
    virtual int GetCellTextWidth(const char16_t* text);

protected:
    // ---- What the window underneath supplies ------------------------------------------------
    virtual bool HasWindow() const { return false; }
    // Size inside the border, scroll bars included.
    virtual SIZE GetInteriorSize() const { return SIZE{0, 0}; }
    // Thickness of the vertical (cx) and horizontal (cy) scroll bars.
    virtual SIZE GetScrollBarSize() const { return SIZE{17, 17}; }
    // Null: the whole window.
    virtual void InvalidateClient(const RECT* rect) { (void)rect; }
    virtual void OnScrollBarsChanged() {}
    virtual void OnHeaderChanged() {}
    virtual void TakeKeyboardFocus() {}
    virtual bool HasKeyboardFocus() const { return false; }

    // Header window exists (set by CreateHeader of the widget).
    void SetHeaderExists(bool exists) { m_hasHeader = exists; }

    uint32_t m_style;
    int m_headerHeight = 20;
    int m_layoutGuard = 0;

private:
    friend class CTreeListInvariantProbe;

    void AddExtentUpward(CTreeListRow* row, int sign, int amount);
    void AdjustSubtreeHeights(CTreeListRow* row, int delta);
    void AdjustSubtreeHeightsOfRow(CTreeListRow* row, int delta);
    void TakeWidthChain(CTreeListRow* from, void* chainOut) const;
    void FixWidthChain(const void* chainIn, bool firstGone);
    static void FreeRowOwned(CTreeListRow* row, int ownership);
    static bool TabRectEqual(const RECT& a, const RECT& b);
    void InvalidateFromContentTop(int contentTop);
    void RecomputeAllWidths();
    void EnsureWidths();
    static int WidthContribution(const CTreeListRow* row);
    static int RescanSubtreeWidth(const CTreeListRow* row);
    void SelectOne(CTreeListRow* row, bool select);
    void UnlinkSelected(CTreeListRow* row);
    void DeselectEverything();
    void HideSubtreeBottomUp(CTreeListRow* row);
    void BeginBulk() { ++m_bulk; }
    void EndBulk();
    bool InSubtree(const CTreeListRow* top, const CTreeListRow* row) const;
    int ContentTopOf(CTreeListRow* row, int* depth);
    int NearestVisibleTop(CTreeListRow* row);
    void SetScrollBars(bool vertical, bool horizontal);
    void LayOutOnce(bool noScroll);
    void ScrollTo(int left, int top);
    int MaxTop() const;
    int MaxLeft() const;
    void ExtendInOrder(CTreeListRow* anchor, CTreeListRow* oldFocus, CTreeListRow* newRow);
    CTreeListRow* PageTarget(bool down);

    CTreeListRow* m_root = nullptr;
    int m_ownership = kOwnDescendants;
    CTreeListRow* m_focus = nullptr;
    CTreeListRow* m_anchor = nullptr;
    CTreeListRow* m_tracked = nullptr;
    uint32_t m_variants = 0;
    int m_redrawSuspend = 0;
    int m_bulk = 0;
    bool m_widthsDirty = false;
    bool m_bulkRepaint = false;
    const ITreeListMeasure* m_measure = nullptr;
    const CPtrVector* m_order = nullptr;

    // Selection ring: head, count.
    CTreeListRow* m_selHead = nullptr;
    int m_selCount = 0;

    RECT m_view{0, 0, 0, 0};
    RECT m_insets{0, 0, 0, 0};
    bool m_vBar = false;
    bool m_hBar = false;
    ScrollInfo m_vInfo;
    ScrollInfo m_hInfo;
    int m_wheelRest = 0;
    bool m_wheelRestShift = false;

    bool m_hasHeader = false;
    std::vector<CListColumn> m_columns;
    bool m_shrinkStretch = false;
    int m_treeColumn = 0;
    int m_stretchColumn = -1;
    int m_stretchMinWidth = 0;
    // Whether the stretch column's width was set by the fit (not by the user), and the part of it
    // given to the vertical bar.
    bool m_stretchFitted = false;
    int m_stretchBarShare = 0;
};
