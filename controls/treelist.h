// CTreeListWnd: the program's own owner-drawn tree-list window, the base of the saved-page,
// check-item, crawl and settings lists.
//
// The bookkeeping, layout, selection and input logic live in CTreeListCore (treelist_core.h);
// this class adds the window: painting, measuring in the list's font, the header, scroll bars,
// the context menu, the layout timer and the translation of Qt's input into the core's messages.
//
// How a derived list is built:
//   - construct with its style flags (TLS_...), EnableVariants for the shared behaviours it
//     wants (Ctrl+A, check column, header repaint on focus changes, flat header), and
//     SetCollectionOrder when its owner keeps the rows in an array of its own;
//   - return its CListHeaderCtrl from GetHeaderCtrl, then CreateHeader and SetColumns with
//     titles carrying layout codes (kColumnTree, kColumnStretch, ...);
//   - SetRootRow, MeasureSubtree, SetChildrenState(root, kRowShown, kRowShown), RecalcLayout;
//     add rows later with InsertRow (after MeasureRow) and take them out with RemoveRow;
//   - override the slots it needs: GetCellText for its columns, DrawCellText together with
//     MeasureCellText for cells that are not plain text, GetItemParts / GetPartIcon for icon
//     parts, CanChangeFocus, OnFocusChanged, OnRowMouse or OnMouseMessage (UpdateTitleTip for
//     cut-off cells), CanApplyCommand / ApplyCommand for commands on the selection
//     (CommandOnCheckedRows), OnExpandRow for rows loaded lazily, OnRowStateChanged to follow
//     flag changes, FreeRow to forget a row before it is deleted;
//   - read the selection with GetSelectedRows / GetSelectedCount (the ring is kept by the list,
//     in the order rows were selected), the focus with GetFocusRow, positions with GetRowRect.
//
// A derived list may keep its CListHeaderCtrl as a member (it leaves its parent when it goes)
// and should call SetRootRow(nullptr) in its own destructor when its FreeRow or
// OnRowStateChanged must see the rows go: the base destructor drops the root with the base
// behaviour only.
//
// Row ownership: with kOwnDescendants or kOwnTree the list deletes rows, always children before
// their parent, so a derived row's destructor finds its children gone and must not touch them.
// RemoveRow takes a subtree out bottom-up; focus, anchor and tracked row inside it are cleared.
//
// The shared behaviours of the derived lists are switched on with EnableVariants:
//   kVariantCtrlA              Ctrl+A selects every visible row, or none when every top-level
//                              row is selected (single-selection lists keep their one row);
//   kVariantCheckColumn        the column with item data 1 shows check marks for the selection
//                              and a click there toggles the row; the header shows a check-all
//                              icon there (CListHeaderCtrl);
//   kVariantFocusHeaderRepaint focus and selection changes repaint the header;
//   kVariantFlatHeader         the header is drawn flat (it always is here).
// Shift ranges follow SetCollectionOrder's array when one is set, the tree's order otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include <QFont>
#include <QFontMetrics>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "controls/listheader.h"
#include "controls/treelist_core.h"

class QPainter;
class QScrollBar;
class QTimer;
class ICommandTarget;
class CTitleTip;

class CTreeListWnd : public QWidget, public CTreeListCore {
    Q_OBJECT

public:
    static constexpr int kBorder = 1;         // the window's border, around the client area
    static constexpr int kLayoutTimerMs = 750;
    static constexpr COLORREF kGridColour = 0x00C0C0C0;

    explicit CTreeListWnd(uint32_t style, QWidget* parent = nullptr);
    ~CTreeListWnd() override;

    // Places the window in parent over rect (parent coordinates) with a control id; the window
    // text is "ATree" and it takes its parent's font.
    bool Create(QWidget* parent, const RECT& rect, unsigned id = 1);
    unsigned GetDlgCtrlID() const { return m_id; }

    // The font the list draws and measures with (the widget's font).
    void SetListFont(const QFont& font, bool redraw = true);

    // The grid pen's colour (style TLS_GRIDLINES).
    void SetGridColour(COLORREF colour) { m_gridColour = colour; }
    COLORREF GetGridColour() const { return m_gridColour; }

    // Re-runs the layout every 750 ms (owners start it after filling the list).
    void StartLayoutTimer();
    void KillLayoutTimer();
    bool IsLayoutTimerActive() const;

    // The 16 x 16 check-mark pictures of the check column and of the lists' check-all icons
    // (selected, not selected, mixed); the main frame supplies them. Without them the marks are
    // drawn as boxes.
    static void SetCheckMarkIcons(const QPixmap& checked, const QPixmap& unchecked, const QPixmap& mixed);
    // The picture of a state (1 checked, 0 unchecked, -1 mixed); null when none was supplied.
    static const QPixmap& CheckStateIcon(int state);

    // Context menu of the rows: shown by the button-down handlers when the row logic did not
    // take the click (m_menuFlags 2: right button, else left button).
    QPointer<QWidget> m_menuOwner;
    ICommandTarget* m_menuTarget = nullptr;

    // Header helpers.
    CListHeaderCtrl* GetHeaderIfWindow() const;
    // Takes the header away (CreateHeader brings it back).
    void DestroyHeader();
    // Destroys the header when it exists, else creates it; then lays out again.
    void ToggleHeader();
    // Repaints the header window when there is one.
    void RepaintHeader();

    // Shows the title tip for the cell under a client point when its text is cut off: just
    // below the cell, 8 pixels in. Derived lists call it from their mouse-move handling.
    void UpdateTitleTip(CTitleTip* tip, int x, int y);

    // A left click on a header item that the header did not take itself (the check-all icon, a
    // column edge). On the check column's title beside the icon: the all-or-nothing toggle of
    // Ctrl+A. Lists with header commands of their own (sorting) override it.
    virtual void OnHeaderItemClick(int index, int itemData);

    // The selection colour now (focused: highlight; else 3/5 of the way from window colour).
    COLORREF GetSelectionColour() const;

    // ---- Painting slots ---------------------------------------------------------------------
    // Paints the rows of the update rectangle (client coordinates).
    void PaintRows(QPainter& dc, const RECT& update);
    virtual void DrawRow(QPainter& dc, CTreeListRow* row, int depth, int top, uint32_t posFlags,
                         CColumnLayout& columns);
    virtual void DrawTreeParts(QPainter& dc, CTreeListRow* row, int depth, const RECT& slot, const RECT& box,
                               uint32_t posFlags, CColumnLayout& columns);
    // The icon of a part; null for the check box by default. size is the wanted size (in/out).
    virtual QPixmap GetPartIcon(CTreeListRow* row, uint32_t part, uint32_t posFlags, SIZE* size);
    virtual void DrawPart(QPainter& dc, CTreeListRow* row, uint32_t part, const RECT& slot, const RECT& box,
                          uint32_t posFlags, CColumnLayout& columns);
    // Draws one cell text, or with kCellMeasure sets rect to the text's size. clip is the whole
    // cell (the painter's clip cuts it where the list ends). A text that does not fit between the
    // rectangle's start and the cell's end, less the insets, ends in an ellipsis.
    virtual void DrawCellText(QPainter& dc, CTreeListRow* row, RECT& rect, const RECT& clip, uint32_t flags,
                              int itemData, int format);
    SIZE MeasureCellText(CTreeListRow* row, int itemData) override;

    // ---- Header slots -----------------------------------------------------------------------
    // The derived list's header object (null: no header).
    virtual CListHeaderCtrl* GetHeaderCtrl() { return nullptr; }
    bool CreateHeader() override;
    bool LayoutHeader() override;
    int GetHeaderHeight() override;
    int GetHeaderTextWidth(const char16_t* text) override;
    int GetCellTextWidth(const char16_t* text) override;

    // Client point of a widget point and back (the border lies between them).
    static QPoint ToClient(const QPoint& widgetPoint) { return widgetPoint - QPoint(kBorder, kBorder); }
    static QPoint FromClient(const QPoint& clientPoint) { return clientPoint + QPoint(kBorder, kBorder); }
    QScrollBar* VerticalBar() const { return m_vScroll; }
    QScrollBar* HorizontalBar() const { return m_hScroll; }

protected:
    bool HasWindow() const override { return true; }
    SIZE GetInteriorSize() const override;
    SIZE GetScrollBarSize() const override;
    void InvalidateClient(const RECT* rect) override;
    void OnScrollBarsChanged() override;
    void OnHeaderChanged() override;
    void TakeKeyboardFocus() override;
    bool HasKeyboardFocus() const override;

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

    // The context menu at a client point.
    virtual void ShowRowMenu(const QPoint& clientPoint);

private:
    // Row texts in the list's font. Texts of simple characters are summed from cached character
    // advances (kerning left out: a pixel or two), which keeps measuring large lists fast; other
    // texts are shaped whole.
    class CFontMeasure final : public ITreeListMeasure {
    public:
        explicit CFontMeasure(const QFont& font) : m_metrics(font) {}
        void SetFont(const QFont& font);
        SIZE MeasureText(const char16_t* text, int length) const override;

    private:
        QFontMetrics m_metrics;
        mutable std::vector<int> m_advance;  // per UTF-16 unit, -1 until measured
    };

    void DrawCheckMark(QPainter& dc, const RECT& clip, bool checked);
    void OnBarValue(bool vertical, int value);
    void MouseMessage(unsigned message, QMouseEvent* e);

    unsigned m_id = 0;
    COLORREF m_gridColour = kGridColour;
    CFontMeasure m_fontMeasure;
    QScrollBar* m_vScroll = nullptr;
    QScrollBar* m_hScroll = nullptr;
    QTimer* m_layoutTimer = nullptr;
    QPointer<CListHeaderCtrl> m_header;
    bool m_syncingBars = false;
};
