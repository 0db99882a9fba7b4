// A window split into a top and a bottom pane by a horizontal bar the user drags. The bottom
// pane can be hidden (the top pane then takes the whole area) and shown again at its former
// height. The pane arithmetic is widget-free (CSplitterLayout); CSSplitter moves the windows.
#pragma once

#include <QPointer>
#include <QWidget>

#include "controls/commands.h"
#include "foundation/geometry.h"

// The panes' rectangles in the splitter's client coordinates and the bar between them.
class CSplitterLayout {
public:
    static constexpr int kBarThickness = 6;

    // The client rectangle the placements work in; nothing is re-placed.
    void SetClient(const RECT& client) { m_client = client; }
    void SetMinimums(int minTop, int minBottom);
    // Fresh panes: the bottom pane has no height; unless it is hidden the bar goes to 3 pixels
    // above the bottom edge, otherwise the top pane takes the whole client area.
    void SetUpPanes();
    // The bar at y: the hit rectangle twice as high as the gap, the panes around the gap.
    void SetBarPosHorz(int y);
    // Re-places the panes for the client size: the bottom pane keeps its height within the
    // minimums; hidden, the top pane takes the whole client area.
    void RecalcLayout();
    // False when the pane was already hidden. The bar can no longer be hit; the bottom
    // rectangle keeps its last value.
    bool HideBottomPane();
    // Shows the pane at the height of its last rectangle (the set height when that is empty).
    void ShowBottomPane();
    // A drag position kept inside the minimums (the top minimum wins when both cannot hold).
    int ClampBarY(int y) const;
    bool HitsBar(POINT pt) const;
    // The band drawn while dragging, in the coordinates of the splitter's parent: as wide as
    // the tracking rectangle (screen), one gap high, at the bar's gap moved with the drag.
    RECT TrackingBand(const RECT& trackRect, POINT parentOrigin) const;

    const RECT& Client() const { return m_client; }
    const RECT& TopRect() const { return m_top; }
    const RECT& BottomRect() const { return m_bottom; }
    const RECT& BarRect() const { return m_bar; }
    bool IsBottomHidden() const { return m_hidden; }
    void SetBottomHidden(bool hidden) { m_hidden = hidden; }
    int BottomPaneHeight() const { return m_bottomHeight; }
    void SetBottomPaneHeight(int height) { m_bottomHeight = height; }
    int MinTop() const { return m_minTop; }
    int MinBottom() const { return m_minBottom; }

private:
    RECT m_client{0, 0, 0, 0};
    RECT m_top{0, 0, 0, 0};
    RECT m_bottom{0, 0, 0, 0};
    RECT m_bar{0, 0, 0, 0};
    int m_minTop = 0;
    int m_minBottom = 0;
    int m_bottomHeight = 0;
    bool m_hidden = false;
};

class CSSplitter final : public QWidget {
    Q_OBJECT

public:
    // Layout flag of Create's first argument: panes one above the other.
    static constexpr unsigned kStackedPanes = 2;

    // The window exists once Create has succeeded.
    CSSplitter();
    ~CSSplitter() override;

    // Creates the splitter as a child of parent (styleAndFlags: window styles, WS_VISIBLE shows
    // it, plus the layout flag) over rect with control id; with kStackedPanes the panes are set
    // up. False, and nothing set up, when the window cannot be made: no parent, or already made.
    bool Create(unsigned styleAndFlags, QWidget* parent, QWidget* topPane, QWidget* bottomPane, int id,
                const RECT& rect, int minTop, int minBottom);
    bool IsCreated() const { return m_created; }
    int GetId() const { return m_id; }

    void SetBarPosHorz(int y);
    void RecalcLayout();
    void HideBottomPane();
    void ShowBottomPane();

    bool IsBottomPaneHidden() const { return m_layout.IsBottomHidden(); }
    const RECT& GetBottomRect() const { return m_layout.BottomRect(); }
    const RECT& GetTopRect() const { return m_layout.TopRect(); }
    const RECT& GetBarRect() const { return m_layout.BarRect(); }
    int GetBottomPaneHeight() const { return m_layout.BottomPaneHeight(); }
    void SetBottomPaneHeight(int height) { m_layout.SetBottomPaneHeight(height); }
    bool IsTracking() const { return m_tracking; }
    // The band shown over the panes while dragging (null when none was shown yet).
    QWidget* TrackingBandWindow() const { return m_band; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    RECT ClientRect() const;
    void MovePane(QWidget* pane, const RECT& rect);
    void ApplyPanes(bool bottomToo);
    void DrawBand();
    void EraseBand();
    void CancelTracking();

    CSplitterLayout m_layout;
    QPointer<QWidget> m_topPane;
    QPointer<QWidget> m_bottomPane;
    QPointer<QWidget> m_focusBefore;
    QPointer<QWidget> m_band;
    int m_id = 0;
    bool m_created = false;
    bool m_pressed = false;
    bool m_tracking = false;
    int m_pressY = 0;
    int m_lastY = 0;
    RECT m_trackRect{0, 0, 0, 0};
};
