// The program's own tab control: a strip of tabs along the top edge that scrolls with two buttons
// when the tabs do not fit, and below it the window of the selected tab. The owner hears of
// insertions, deletions and clicks through CTabCtrlNotify; the look comes from CTabCtrlStyle.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include "controls/tabctrl_focus.h"
#include "controls/tabctrl_layout.h"
#include "platform/uifont.h"

class QPainter;
class QTimer;
class TabCtrl;

// Hit-test request and answer of TabCtrl::HitTest.
struct TCHITTESTINFO {
    POINT pt;
    unsigned flags;
};
constexpr unsigned TCHT_NOWHERE = 1;
constexpr unsigned TCHT_ONITEM = 6;

// One tab: its window (a child of the control, may be null) and the fields of the layout.
struct CTabCtrlItem : CTabItemBase {
    QPointer<QWidget> window;
};

// The owner's listener; every operation does nothing unless overridden.
class CTabCtrlNotify {
public:
    virtual ~CTabCtrlNotify() = default;
    virtual void OnInsertingTab(TabCtrl*, QWidget*, const char16_t*, int) {}
    virtual void OnTabInserted(TabCtrl*, CTabCtrlItem*) {}
    virtual void OnDeletingTab(TabCtrl*, CTabCtrlItem*) {}
    virtual void OnTabSelected(TabCtrl*, CTabCtrlItem*) {}
    // Screen coordinates follow the tab.
    virtual void OnTabPressed(TabCtrl*, CTabCtrlItem*, int, int) {}
    virtual void OnTabDblClick(TabCtrl*, CTabCtrlItem*, int, int) {}
    // The tab is null outside every tab.
    virtual void OnTabRButtonDown(TabCtrl*, CTabCtrlItem*, int, int) {}
    virtual void OnTabRButtonUp(TabCtrl*, CTabCtrlItem*, int, int) {}
};

// The tooltip of the strip: tools the owner adds over rectangles of the control. The control's
// own answers (scroll buttons, cut-off captions) do not occupy a tool id, so the owner numbers its
// tools freely.
class CTabToolTipCtrl final {
public:
    // Adds a tool or replaces the one with the same id.
    bool AddTool(unsigned id, const RECT& rect, const char16_t* text);
    bool DelTool(unsigned id);
    bool SetToolRect(unsigned id, const RECT& rect);
    bool GetToolText(unsigned id, CWideText* text) const;
    int GetToolCount() const { return int(m_Tools.size()); }
    // The latest added tool under a point with a text, or 0.
    unsigned ToolAt(POINT pt, RECT* rect = nullptr) const;
    void Activate(bool active) { m_Active = active; }
    bool IsActive() const { return m_Active; }
    // Hides the tip shown now.
    void Pop();

private:
    struct Tool {
        unsigned id;
        RECT rect;
        CWideText text;
    };
    std::vector<Tool> m_Tools;
    bool m_Active = true;
};

// The look: drawing operations and layout metrics. The base class is the program's own look.
// Colours are the system colours of the control's palette, read at each paint.
class CTabCtrlStyle {
public:
    enum SysColor : int {
        COLOR_HIGHLIGHT = 13,
        COLOR_APPWORKSPACE = 12,
        COLOR_WINDOW = 5,
        COLOR_BTNFACE = 15,
        COLOR_BTNSHADOW = 16,
        COLOR_GRAYTEXT = 17,
        COLOR_BTNTEXT = 18,
        COLOR_3DDKSHADOW = 21,
    };

    virtual ~CTabCtrlStyle() = default;
    // The static instance installed by the program.
    static const CTabCtrlStyle& Default();
    static COLORREF GetSysColor(const QWidget& control, int index);

    virtual CTabLayoutMetrics Metrics() const { return CTabLayoutMetrics(); }

    virtual bool TabOrderLeftToRight() const { return true; }
    virtual void BeforePaint(QPainter&, const TabCtrl&) const {}
    virtual void DrawBorder(QPainter&, const TabCtrl&) const {}
    virtual void DrawStripBackground(QPainter& dc, const TabCtrl& ctrl, const RECT& strip) const;
    virtual void DrawTab(QPainter& dc, const TabCtrl& ctrl, const CTabCtrlItem& tab, bool selected) const;
    virtual void DrawCloseButton(QPainter&, const TabCtrl&) const {}
    virtual void DrawMenuButton(QPainter&, const TabCtrl&) const {}
    virtual void DrawScrollLeft(QPainter& dc, const TabCtrl& ctrl, const RECT& rect, bool hot, bool pressed) const;
    virtual void DrawScrollRight(QPainter& dc, const TabCtrl& ctrl, const RECT& rect, bool hot, bool pressed) const;
    virtual void DrawWindowArea(QPainter& dc, const TabCtrl& ctrl, const RECT& area) const;
    virtual void AfterPaint(QPainter&, const TabCtrl&) const {}

protected:
    void DrawScrollButton(QPainter& dc, const TabCtrl& ctrl, const RECT& rect, bool hot, bool pressed,
                          int glyph) const;
    void DrawCaption(QPainter& dc, const TabCtrl& ctrl, const CTabCtrlItem& tab, bool selected) const;
};

// One paint pass in an off-screen picture of the client area, copied to the control at the end;
// without a picture it draws straight to the control.
class CTabCtrlMemDC final {
public:
    CTabCtrlMemDC(QPainter* paintDC, const RECT& client, double pixelRatio);
    ~CTabCtrlMemDC();
    CTabCtrlMemDC(const CTabCtrlMemDC&) = delete;
    CTabCtrlMemDC& operator=(const CTabCtrlMemDC&) = delete;

    QPainter& Dc() { return m_Buffered ? *m_MemDC : *m_PaintDC; }
    bool IsBuffered() const { return m_Buffered; }

private:
    QPainter* m_PaintDC;
    RECT m_Client;
    QImage m_Bitmap;
    std::unique_ptr<QPainter> m_MemDC;
    bool m_Buffered = false;
};

// Window style bit honoured by TabCtrl::Create: show the control at once.
constexpr uint32_t kTabCtrlStyleVisible = 0x10000000;

class TabCtrl : public QWidget, public IFocusHookListener {
    Q_OBJECT

public:
    // Timer ids of the scroll buttons and their intervals.
    enum : int {
        kTimerScrollLeftDelay = 1,
        kTimerScrollLeftRepeat = 2,
        kTimerScrollRightDelay = 3,
        kTimerScrollRightRepeat = 4
    };
    static constexpr int kScrollDelayMs = 300;
    static constexpr int kScrollRepeatMs = 20;

    TabCtrl();
    ~TabCtrl() override;

    // Configuration, before Create.
    void InstallStyle(const CTabCtrlStyle* style);
    void SetNotify(CTabCtrlNotify* notify) { m_Notify = notify; }
    CTabCtrlNotify* GetNotify() const { return m_Notify; }
    void SetTrackFocus(bool track);
    bool IsTrackingFocus() const { return m_TrackFocus; }
    bool SetNormalFont(const LOGFONTW& font);
    bool SetNormalFont(const QFont& font);
    QFont GetNormalFont() const;
    QFont GetSelectedFont() const;
    // Copies the scroll-button glyphs: equal images side by side, pixels of the mask colour
    // transparent. Null clears them (true); a picture that has no whole glyph leaves none (false).
    bool SetImageList(const QImage* glyphs, int iconWidth, int iconHeight, COLORREF maskColour = 0x00FF00FF);
    bool HasImages() const { return !m_Glyphs.isNull(); }
    const QImage& GetGlyphs() const { return m_Glyphs; }
    SIZE GetGlyphSize() const { return m_GlyphSize; }
    void SetWidthSample(int which, const char16_t* text) { m_Layout.SetWidthSample(which, text); }
    void SetScrollTips(const char16_t* left, const char16_t* right);
    const char16_t* GetScrollLeftTip() const { return m_ScrollLeftTip; }
    const char16_t* GetScrollRightTip() const { return m_ScrollRightTip; }

    // Makes the control a child of parent over rect (parent coordinates); false without a parent
    // or when the control exists already.
    bool Create(QWidget* parent, uint32_t style, const RECT& rect, unsigned id);
    bool IsCreated() const { return m_Created; }
    unsigned GetDlgCtrlID() const { return m_Id; }
    // Takes every tab down (listener told, windows hidden) and ends focus tracking.
    void DestroyWindow();

    // Tabs.
    int InsertItem(int index, QWidget* window, const char16_t* caption, int image);
    void DeleteItem(int index);
    void SetCurSel(int index);
    void SetItemText(CTabCtrlItem* tab, const char16_t* caption);
    void SetItemInactive(CTabCtrlItem* tab, bool inactive);
    int GetItemCount() const { return int(m_Items.size()); }
    CTabCtrlItem* GetItem(int index) const;
    int IndexOf(const CTabCtrlItem* tab) const;
    int GetCurSel() const { return IndexOf(m_Selected); }
    CTabCtrlItem* GetSelectedItem() const { return m_Selected; }
    CTabCtrlItem* GetNextItem(const CTabCtrlItem* tab) const;
    CTabCtrlItem* GetPrevItem(const CTabCtrlItem* tab) const;
    bool GetItemRect(int index, RECT* rect) const;
    RECT GetWindowArea() const { return m_Layout.GetWindowArea(); }
    CTabToolTipCtrl* GetToolTips() const { return m_ToolTip.get(); }
    int HitTest(TCHITTESTINFO* info) const;

    void Update(bool redraw);
    void RecalcLayout(bool repaint);

    // Input state.
    TabElement GetHotElement() const { return m_Hot; }
    CTabCtrlItem* GetHotTab() const { return m_HotTab; }
    TabElement GetPressedButton() const { return m_Pressed; }
    bool IsActive() const { return m_Active; }
    int GetScrollStep() const { return m_ScrollStep; }
    const CTabStripLayout& GetLayout() const { return m_Layout; }
    // The tooltip answer for the hot element (empty when there is none).
    const char16_t* GetTooltipText();
    // The tooltip text at a client point: scroll buttons first, then the owner's tools, then the
    // control's own answer over the strip. Sets *rect to the area the text belongs to.
    const char16_t* TooltipTextAt(POINT pt, RECT* rect);

    void OnFocusHook(bool active, QWidget* window) override;

protected:
    // After every layout of the strip (tabs added, closed, selected, scrolled, resized): the tab
    // rectangles are new.
    virtual void OnLayoutChanged() {}
    // Scroll-repeat timers; a test may run them by hand.
    virtual void SetTimer(int id, int ms);
    virtual void KillTimer(int id);
    virtual void OnTimer(int id);
    // The mouse capture went to another window.
    void OnCaptureChanged();

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    class CMeasure;

    CTabItemList Bases() const;
    void UpdateHover(POINT pt);
    void Press(POINT pt, POINT screen);
    void ReleaseScrollButton();
    void FocusSelectedWindow();
    void PlaceTabWindow(QWidget* window, bool repaint);
    void TakeDownTab(CTabCtrlItem* tab);
    void Paint(QPainter& dc);

    const CTabCtrlStyle* m_Style = nullptr;
    CTabStripLayout m_Layout;
    CTabCtrlNotify* m_Notify = nullptr;
    std::vector<std::unique_ptr<CTabCtrlItem>> m_Items;
    CTabCtrlItem* m_Selected = nullptr;
    TabElement m_Hot = TabElement::None;
    CTabCtrlItem* m_HotTab = nullptr;
    TabElement m_Pressed = TabElement::None;
    bool m_HasCapture = false;
    bool m_TrackFocus = false;
    bool m_Active = false;
    bool m_Created = false;
    unsigned m_Id = 0;
    int m_ScrollStep = 15;
    std::optional<QFont> m_NormalFont;
    std::optional<QFont> m_SelectedFont;
    QImage m_Glyphs;
    SIZE m_GlyphSize{0, 0};
    CWideText m_ScrollLeftTip;
    CWideText m_ScrollRightTip;
    CWideText m_TipScratch;
    std::unique_ptr<CTabToolTipCtrl> m_ToolTip;
    RECT m_OwnToolRect{0, 0, 0, 0};
    std::array<QTimer*, 4> m_Timers{};
};
