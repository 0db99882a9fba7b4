// Two small windows for text that does not fit where it belongs: CTitleTip shows the whole text
// of a cut-off list cell while the mouse rests on it; CTopTipTreeCtrl is a tree control whose
// tooltips stay above other topmost windows.
#pragma once

#include <QPointer>
#include <QTreeWidget>
#include <QWidget>

#include "foundation/geometry.h"
#include "foundation/text.h"

class CTitleTip : public QWidget {
    Q_OBJECT

public:
    CTitleTip();
    ~CTitleTip() override;

    // Stores the owner (the list that feeds the tip).
    virtual bool Create(QWidget* owner);
    QWidget* GetOwner() const { return m_owner; }

    // Shows text over the cell (owner client coordinates) at the offsets, when the text does not
    // fit (at least the cell width minus 2) or when forced. Nothing while the tip is up, nor for
    // the cell and text it last showed.
    void Show(const RECT& cell, const char16_t* text, int xOffset, int yOffset, bool force);
    // Releases the mouse and hides.
    void Dismiss();

    const RECT& GetCellRect() const { return m_cell; }
    const CWideText& GetText() const { return m_text; }
    int GetShowCount() const { return m_shows; }

protected:
    // While the tip is up it holds the mouse: each button event goes on to the owner as the same
    // event at the same screen point (a double click stays one).
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* TargetAt(const QPoint& global) const;
    // Posts a copy of a button event to the owner at the same screen point.
    void Forward(QMouseEvent* e);

    RECT m_cell{0, 0, 0, 0};  // screen coordinates
    CWideText m_text;
    QPointer<QWidget> m_owner;
    int m_textWidth = 0;
    int m_textHeight = 0;
    int m_shows = 0;
    bool m_doubleClicked = false;  // until the release that ends the double click
};

// A tree control whose tooltip window is raised above other topmost windows each time it shows.
class CTopTipTreeCtrl : public QTreeWidget {
    Q_OBJECT

public:
    using QTreeWidget::QTreeWidget;

protected:
    bool viewportEvent(QEvent* e) override;
};
