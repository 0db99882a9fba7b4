// Two drawing helpers of the lists: CBufferedDC collects one paint pass in an off-screen picture
// and copies it to the target in one block; CListHeaderCtrl is the flat header above a
// tree-list's rows, with an optional check-all icon column.
#pragma once

#include <cstdint>
#include <memory>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "controls/treelist_core.h"

class QPainter;
class CTreeListWnd;

// The colours of the lists, read from a widget's palette (system colour indexes of the Windows
// look); the one place where the lists pick colours.
enum TreeListSysColor : int {
    kColorWindow = 5,
    kColorWindowText = 8,
    kColorHighlight = 13,
    kColorHighlightText = 14,
    kColorBtnFace = 15,
    kColorBtnText = 18,
    kColorInfoText = 23,
    kColorInfoBk = 24,
};
COLORREF ListSysColor(const QWidget& widget, int index);
QColor ListQColor(COLORREF colour);
COLORREF ListColorRef(const QColor& colour);
// The one conversion from the lists' rectangles (right and bottom excluded) to Qt's.
QRect ListQRect(const RECT& r);
RECT ListRect(const QRect& r);

// One paint pass in a picture of the rectangle, copied to the target at the same place when
// flushed or destroyed. Drawing to a printer goes straight to the target.
class CBufferedDC final {
public:
    // rect in the target's coordinates; null: the target's clip box, else the owner's rectangle.
    CBufferedDC(QPainter* target, const RECT* rect, const QWidget* owner = nullptr);
    ~CBufferedDC();
    CBufferedDC(const CBufferedDC&) = delete;
    CBufferedDC& operator=(const CBufferedDC&) = delete;

    // The painter to draw with, in the target's coordinates.
    QPainter& Dc();
    bool IsMemory() const { return m_memory; }
    const RECT& GetRect() const { return m_rect; }
    // Copies the picture to the target once.
    void Flush();

private:
    QPainter* m_target;
    RECT m_rect{0, 0, 0, 0};
    QImage m_bitmap;
    std::unique_ptr<QPainter> m_mem;
    bool m_memory = false;
    bool m_flushed = false;
};

// The header of a tree-list. It shows the list's columns (their widths and titles are kept by
// the list), lets the user drag column edges, and draws a check-all icon in a check column.
class CListHeaderCtrl : public QWidget {
    Q_OBJECT

public:
    explicit CListHeaderCtrl(CTreeListWnd* list);
    ~CListHeaderCtrl() override;

    CTreeListWnd* GetList() const { return m_list; }
    // The last column takes the free width (FitColumns).
    bool m_stretchLastColumn = false;

    // Overridable answers; the defaults are those of the check-mark lists.
    virtual bool IsCheckColumn(int itemData);
    // Draws the check-all icon of a check column: none, some or every row selected.
    virtual void DrawCheckIcon(QPainter& dc, int index, const RECT& rect);
    // The rows the icon stands for (the root's displayed children) and how many are selected.
    virtual int GetCount();
    virtual int GetSelectedCount();
    virtual int GetColumnData(int index);
    virtual void SetAllChecked(bool select);

    // Grows the last column to the free width (column: the one just resized, with its width).
    void FitColumns(int column, int width);
    // Item rectangle of a column in header coordinates; empty for a bad index.
    RECT GetItemRect(int index) const;
    int GetItemCount() const;
    // The 16 x 16 square of a check column's icon.
    RECT GetCheckIconRect(int index) const;

protected:
    virtual void DrawItem(QPainter& dc, int index, const RECT& rect);
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    int DividerAt(int x) const;
    int ItemAt(int x) const;

    CTreeListWnd* m_list;
    int m_tracking = -1;
    int m_pressedItem = -1;
    int m_trackStartX = 0;
    int m_trackStartWidth = 0;
};
