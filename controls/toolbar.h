// Toolbar buttons that host a window: a text label for the main toolbar (CMFCToolBarSpace), a
// short text or check mark in a work view's toolbar (CToolbarLabel), and the work view's address
// box (CMFCToolBarCWndBoxButton). The window is made when the button joins a toolbar, laid out
// with the button, hidden in a vertical toolbar, and its text outlives it. Sizes and placements
// are widget-free functions.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QToolBar>
#include <QWidgetAction>

#include "controls/addressbox.h"
#include "controls/commands.h"
#include "foundation/geometry.h"
#include "foundation/text.h"

// ---- Sizes and placements -------------------------------------------------------------------

// A text label's size: vertical, the toolbar's default size; horizontal, at least its width
// by the default height, widened and heightened around a measured text (+8, +4).
SIZE ToolBarSpaceSize(bool horizontal, bool hasText, SIZE textSize, int width, SIZE defaultSize);
// Where a label window sits in its button: 3 pixels in from the sides, 1 from top and bottom.
RECT ToolBarSpaceWindowRect(const RECT& button);
// A hosted-box button's size: 0 x 0 when invisible; vertical, the default size; horizontal, its
// width by the default height, plus the text height when the text goes below the box.
SIZE CWndBoxButtonSize(bool invisible, bool horizontal, bool textBelow, bool hasText, int width, SIZE defaultSize,
                       int textHeight);
// The box in its button: 3 pixels in from the sides, captionHeight tall, centred in what the
// text below leaves (never above the button's top).
RECT CWndBoxWindowRect(const RECT& button, int textHeight, int captionHeight);
// The part to repaint: with the text below, a text-wide band centred in the button; otherwise
// the button.
RECT CWndBoxInvalidateRect(const RECT& button, bool textBelow, bool horizontal, bool hasText, SIZE textSize);

// What a work view's label shows for a text.
enum class CToolbarLabelContent { None, Icon, Text };
CToolbarLabelContent ToolbarLabelContent(const char16_t* text);

// The check mark that a label's text "√" stands for.
inline constexpr char16_t kToolbarLabelCheck[] = u"√";
// The caption of the address box's button part.
inline constexpr char16_t kAddressBoxCaption[] = u"▼";

// ---- Toolbar helpers ------------------------------------------------------------------------

// Inserts a button before the button at index (separators count); past the end appends.
void InsertToolBarButton(QToolBar* toolBar, QAction* button, int index);
// Puts button in the place of the first button with that command id; its former index, or -1.
int ReplaceToolBarButton(QToolBar* toolBar, unsigned commandId, QAction* button);
// A plain command button.
QAction* AddToolBarCommand(QToolBar* toolBar, unsigned commandId, const char16_t* text);
// The toolbar's default button size: its image size plus 7 each way.
SIZE ToolBarDefaultButtonSize(const QToolBar* toolBar);

// ---- Buttons --------------------------------------------------------------------------------

class CToolBarHostWidget;

// The common part of the buttons that host a window: the command id, the width the user or the
// owner gives, the window style, and the text kept while no window exists.
class CToolBarHostButton : public QWidgetAction {
    Q_OBJECT

public:
    CToolBarHostButton(unsigned commandId, unsigned style, int width, QObject* parent);
    ~CToolBarHostButton() override;

    unsigned GetCommandId() const { return m_commandId; }
    unsigned GetStyle() const { return m_style; }
    int GetWidth() const { return m_width; }
    // A new width (the owner stretching the button); the windows follow.
    void SetWidth(int width);
    // The text of the hosted window, kept while it does not exist.
    const CWideText& GetContents() const { return m_contents; }
    // Stores a changed text and sets it into the windows without echoing back.
    virtual void SetContents(const char16_t* text);
    // The first hosted window, or null.
    QWidget* GetHostedWindow() const;
    // Copies width, style and text of another button.
    void CopyFrom(const CToolBarHostButton& other);

    // Used by the host widget.
    virtual SIZE CalculateSize(const CToolBarHostWidget& host, bool horizontal) const = 0;
    virtual RECT HostedWindowRect(const CToolBarHostWidget& host, const RECT& button) const = 0;
    virtual void DrawButton(QPainter&, const CToolBarHostWidget&) const {}

protected:
    QWidget* createWidget(QWidget* parent) override;
    void deleteWidget(QWidget* widget) override;
    // Makes the hosted window inside host; null when it cannot be made.
    virtual QWidget* CreateHostedWindow(CToolBarHostWidget* host) = 0;
    virtual CWideText HostedText(QWidget* window) const = 0;
    virtual void SetHostedText(QWidget* window, const char16_t* text) = 0;

    void SetContentsFromWindow(QWidget* window);
    bool m_settingText = false;

private:
    unsigned m_commandId;
    unsigned m_style;
    int m_width;
    CWideText m_contents;
};

// The widget a hosting button puts into a toolbar: the button's rectangle, holding the window.
class CToolBarHostWidget final : public QWidget {
    Q_OBJECT

public:
    CToolBarHostWidget(QToolBar* toolBar, CToolBarHostButton* button);

    QWidget* HostedWindow() const { return m_window; }
    void SetHostedWindow(QWidget* window);
    QToolBar* ToolBar() const { return m_toolBar; }
    bool IsHorizontal() const;
    // Re-measures and re-places the window.
    void Relayout();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QToolBar> m_toolBar;
    QPointer<CToolBarHostButton> m_button;
    QPointer<QWidget> m_window;
};

// A text label in the main toolbar. Width 150 unless given; the window style gains WS_CHILD.
class CMFCToolBarSpace final : public CToolBarHostButton {
    Q_OBJECT

public:
    explicit CMFCToolBarSpace(unsigned commandId = 0, int image = -1, unsigned style = 0x80, int width = 0,
                              const char16_t* text = nullptr, QObject* parent = nullptr);

    // The context menu of the label: the first sub-menu of that menu resource (low 16 bits).
    void SetContextMenuId(unsigned menuId) { m_contextMenuId = menuId; }
    unsigned GetContextMenuId() const { return m_contextMenuId; }
    void CopyFrom(const CMFCToolBarSpace& other);

    SIZE CalculateSize(const CToolBarHostWidget& host, bool horizontal) const override;
    RECT HostedWindowRect(const CToolBarHostWidget& host, const RECT& button) const override;

protected:
    QWidget* CreateHostedWindow(CToolBarHostWidget* host) override;
    CWideText HostedText(QWidget* window) const override;
    void SetHostedText(QWidget* window, const char16_t* text) override;

private:
    unsigned m_contextMenuId = 0;
};

// The label window of CMFCToolBarSpace: its text centred, black, on the toolbar's background.
class CToolBarLabelWnd final : public QWidget {
    Q_OBJECT

public:
    CToolBarLabelWnd(CMFCToolBarSpace* button, QWidget* parent);
    QString Text() const { return m_text; }
    void SetText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<CMFCToolBarSpace> m_button;
    QString m_text;
};

// A work view's label: 40 pixels wide, never drawn disabled; the text "√" shows the check icon.
class CToolbarLabel final : public QWidgetAction {
    Q_OBJECT

public:
    explicit CToolbarLabel(unsigned commandId = 0, const char16_t* text = nullptr, QObject* parent = nullptr);

    void SetLabelText(const char16_t* text);
    CWideText GetLabelText() const;
    unsigned GetCommandId() const { return m_commandId; }

    // Set by the main frame: the check icon (16 x 16) and the font of the labels' texts.
    static void SetCheckIcon(const QPixmap& icon);
    static const QPixmap& CheckIcon();
    static void SetLabelFont(const QFont* font);
    // The colour of label texts in the main frame's font (0x00994001).
    static constexpr COLORREF kTextColor = 0x00994001;

protected:
    QWidget* createWidget(QWidget* parent) override;

private:
    unsigned m_commandId;
};

// The address box in a work view's toolbar: a CBrowseButton with the caption "▼", the
// toolbar's font and the button's command id as control id. Typing in one copy passes the text
// to every other box button of the same command id.
class CMFCToolBarCWndBoxButton final : public CToolBarHostButton {
    Q_OBJECT

public:
    explicit CMFCToolBarCWndBoxButton(unsigned commandId = 0, int image = -1, unsigned style = 0x50000080,
                                      int width = 0, QObject* parent = nullptr);
    ~CMFCToolBarCWndBoxButton() override;

    // The hosted address box (the first when several toolbars hold the button), or null.
    CBrowseButton* GetBrowseButton() const;
    void CopyFrom(const CMFCToolBarCWndBoxButton& other);
    // The name screen readers give every hosted box, also those made later.
    void SetAccessibleText(const QString& name);

    SIZE CalculateSize(const CToolBarHostWidget& host, bool horizontal) const override;
    RECT HostedWindowRect(const CToolBarHostWidget& host, const RECT& button) const override;
    void DrawButton(QPainter& painter, const CToolBarHostWidget& host) const override;

protected:
    QWidget* CreateHostedWindow(CToolBarHostWidget* host) override;
    CWideText HostedText(QWidget* window) const override;
    void SetHostedText(QWidget* window, const char16_t* text) override;

private:
    void OnWindowTextChanged(QWidget* window);
    bool TextBelow(const CToolBarHostWidget& host) const;
    SIZE TextSize(const CToolBarHostWidget& host) const;

    QString m_accessibleText;
};

// Whether a toolbar button is an address-box button.
bool IsToolBarCWndBoxButton(const QAction* button);
