/*
 * Builds toolbar items that host child windows, plus the size and placement arithmetic they use.
 * CToolBarHostButton is a QWidgetAction: for each toolbar showing it, createWidget makes a
 * CToolBarHostWidget and asks the subclass for the hosted window, and the button keeps the text in
 * m_contents so it survives widget deletion and is copied between buttons. Subclasses supply the
 * size, the window rectangle, the painting and the text access: CMFCToolBarSpace hosts a text
 * label with a context menu, and CMFCToolBarCWndBoxButton hosts an address box whose typed text
 * spreads to every copy of the same command through a static list. CToolbarLabel draws either its
 * text or one shared check icon.
 */
#include "controls/toolbar.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QToolBar>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/ddx.h"

namespace {

// Width and height are clamped at 0, so an inverted rectangle becomes an empty QRect.
QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, std::max(0, RectWidth(r)), std::max(0, RectHeight(r))); }

// A null pointer becomes an empty string.
QString ToQString(const char16_t* text) { return QString::fromUtf16(text ? text : u""); }

CWideText FromQString(const QString& text)
{
    CWideText result;
    // The explicit size copies exactly the QString's UTF-16 units.
    result.Assign(reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()));
    return result;
}

// Every address-box button alive, for passing typed text between copies.
std::vector<CMFCToolBarCWndBoxButton*>& BoxButtons()
{
    // Box buttons add themselves in their constructor and remove themselves in their destructor,
    // so only live buttons are listed.
    static std::vector<CMFCToolBarCWndBoxButton*> buttons;
    return buttons;
}

struct CLabelLook {
    QPixmap checkIcon;
    std::unique_ptr<QFont> font;
};

CLabelLook& LabelLook()
{
    // One look shared by every label, set through CToolbarLabel's static setters.
    static CLabelLook look;
    return look;
}

// The height of a window caption: the box is one caption tall, and never lower than its edit
// field needs.
int CaptionHeight(const QWidget& widget)
{
    const int caption = widget.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &widget);
    // A throwaway edit in the widget's font gives the height its field asks for.
    QLineEdit probe;
    probe.setFont(widget.font());
    return std::max(caption, probe.sizeHint().height());
}

// The label of a work view's toolbar.
class CToolbarLabelWidget final : public QWidget {
public:
    CToolbarLabelWidget(CToolbarLabel* label, QToolBar* toolBar) : QWidget(toolBar), m_label(label), m_toolBar(toolBar)
    {
        // Any change of the action, its text included, repaints the label.
        connect(label, &QAction::changed, this, [this]() { update(); });
    }

    QSize sizeHint() const override
    {
        const SIZE size = ToolBarDefaultButtonSize(m_toolBar);
        // A fixed 40 px wide, as tall as a default button.
        return QSize(40, size.cy);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_label)
            return;
        const CWideText text = m_label->GetLabelText();
        QPainter painter(this);
        // Empty text draws nothing, the check text draws the icon, anything else is drawn as text.
        switch (ToolbarLabelContent(text.Get())) {
        case CToolbarLabelContent::None:
            return;
        case CToolbarLabelContent::Icon: {
            const QPixmap& icon = CToolbarLabel::CheckIcon();
            if (!icon.isNull()) {
                // The icon is drawn 16 x 16, centred.
                const QRect target((width() - 16) / 2, (height() - 16) / 2, 16, 16);
                painter.drawPixmap(target, icon);
            }
            return;
        }
        case CToolbarLabelContent::Text:
            break;
        }
        // Drawn in the enabled look whatever the button's state.
        const CLabelLook& look = LabelLook();
        // With a label font the fixed label colour is used; otherwise the widget font with the
        // active window text colour, so a disabled action still looks enabled.
        if (look.font) {
            painter.setFont(*look.font);
            painter.setPen(ColorFromRef(CToolbarLabel::kTextColor));
        } else {
            painter.setFont(font());
            painter.setPen(palette().color(QPalette::Active, QPalette::WindowText));
        }
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, QString::fromUtf16(text.Get()));
    }

private:
    QPointer<CToolbarLabel> m_label;
    QPointer<QToolBar> m_toolBar;
};

}  // namespace

// ---- Sizes and placements -------------------------------------------------------------------

SIZE ToolBarSpaceSize(bool horizontal, bool hasText, SIZE textSize, int width, SIZE defaultSize)
{
    // Vertical toolbars give the default button size.
    if (!horizontal)
        return defaultSize;
    if (!hasText)
        return SIZE{width, defaultSize.cy};
    // E.g. text 50 x 14, width 40, default 23 x 23: max(58, 40) = 58 wide, max(18, 23) = 23 tall.
    return SIZE{std::max(textSize.cx + 8, width), std::max(textSize.cy + 4, defaultSize.cy)};
}

RECT ToolBarSpaceWindowRect(const RECT& button)
{
    // The hosted window sits 3 px in from the sides and 1 px from top and bottom.
    return RECT{button.left + 3, button.top + 1, button.right - 3, button.bottom - 1};
}

SIZE CWndBoxButtonSize(bool invisible, bool horizontal, bool textBelow, bool hasText, int width, SIZE defaultSize,
                       int textHeight)
{
    if (invisible)
        return SIZE{0, 0};
    if (!horizontal)
        return defaultSize;
    // Only a horizontal button with text below the icon grows by the text height.
    if (!textBelow || !hasText)
        return SIZE{width, defaultSize.cy};
    return SIZE{width, defaultSize.cy + textHeight};
}

RECT CWndBoxWindowRect(const RECT& button, int textHeight, int captionHeight)
{
    // E.g. button height 40, text 12, caption 20: (40 - 12 - 20) / 2 = 4, so the box starts 4 px
    // down; the max keeps it from rising above the button when space is short.
    const int top = button.top + std::max(0, (RectHeight(button) - textHeight - captionHeight) / 2);
    return RECT{button.left + 3, top, button.right - 3, top + captionHeight};
}

RECT CWndBoxInvalidateRect(const RECT& button, bool textBelow, bool horizontal, bool hasText, SIZE textSize)
{
    if (!textBelow || !horizontal || !hasText)
        return button;
    const int sum = button.left + button.right;
    return RECT{(sum - textSize.cx) / 2, button.top, (sum + textSize.cx) / 2, button.top + button.bottom + textSize.cy};
}

CToolbarLabelContent ToolbarLabelContent(const char16_t* text)
{
    if (!text || !*text)
        return CToolbarLabelContent::None;
    // The check text is told apart by comparing the string content, not the pointer.
    if (CompareWide(text, kToolbarLabelCheck) == 0)
        return CToolbarLabelContent::Icon;
    return CToolbarLabelContent::Text;
}

// ---- Toolbar helpers ------------------------------------------------------------------------

void InsertToolBarButton(QToolBar* toolBar, QAction* button, int index)
{
    if (!toolBar || !button)
        return;
    const QList<QAction*> actions = toolBar->actions();
    // An index out of range passes nullptr, which appends the button at the end.
    toolBar->insertAction(index >= 0 && index < actions.size() ? actions[index] : nullptr, button);
}

int ReplaceToolBarButton(QToolBar* toolBar, unsigned commandId, QAction* button)
{
    if (!toolBar || !button)
        return -1;
    const QList<QAction*> actions = toolBar->actions();
    for (int i = 0; i < actions.size(); ++i) {
        // The button itself is skipped; it goes in before the old action, which is then removed,
        // so it takes the old index that is returned.
        if (ActionCommandId(actions[i]) == commandId && actions[i] != button) {
            toolBar->insertAction(actions[i], button);
            toolBar->removeAction(actions[i]);
            return i;
        }
    }
    return -1;
}

QAction* AddToolBarCommand(QToolBar* toolBar, unsigned commandId, const char16_t* text)
{
    if (!toolBar)
        return nullptr;
    QAction* action = toolBar->addAction(ToQString(text));
    SetActionCommandId(action, commandId);
    return action;
}

SIZE ToolBarDefaultButtonSize(const QToolBar* toolBar)
{
    const QSize icon = toolBar ? toolBar->iconSize() : QSize(16, 16);
    // Icon size plus 7; with no toolbar 16 x 16 gives 23 x 23.
    return SIZE{icon.width() + 7, icon.height() + 7};
}

// ---- Host button ----------------------------------------------------------------------------

CToolBarHostButton::CToolBarHostButton(unsigned commandId, unsigned style, int width, QObject* parent)
    : QWidgetAction(parent), m_commandId(commandId), m_style(style), m_width(width != 0 ? width : 150)
{
    // The command id is stored on the action too, so lookups by command find it; a width of 0 has
    // already become 150.
    SetActionCommandId(this, commandId);
}

CToolBarHostButton::~CToolBarHostButton() = default;

void CToolBarHostButton::SetWidth(int width)
{
    m_width = width;
    // Every widget made for this action relayouts, so the new width reaches each toolbar.
    for (QWidget* widget : createdWidgets()) {
        if (auto* host = qobject_cast<CToolBarHostWidget*>(widget))
            host->Relayout();
    }
}

void CToolBarHostButton::SetContents(const char16_t* text)
{
    const char16_t* value = text ? text : u"";
    // Equal text returns early, so no window is written needlessly.
    if (m_contents.Compare(value) == 0)
        return;
    m_contents = value;
    // The flag tells OnWindowTextChanged to ignore the text changes these writes raise.
    m_settingText = true;
    for (QWidget* widget : createdWidgets()) {
        auto* host = qobject_cast<CToolBarHostWidget*>(widget);
        if (host && host->HostedWindow())
            SetHostedText(host->HostedWindow(), value);
    }
    m_settingText = false;
}

QWidget* CToolBarHostButton::GetHostedWindow() const
{
    // The first created widget that has a hosted window answers.
    for (QWidget* widget : createdWidgets()) {
        auto* host = qobject_cast<CToolBarHostWidget*>(widget);
        if (host && host->HostedWindow())
            return host->HostedWindow();
    }
    return nullptr;
}

void CToolBarHostButton::CopyFrom(const CToolBarHostButton& other)
{
    m_width = other.m_width;
    m_style = other.m_style;
    setText(other.text());
    SetContents(other.m_contents.Get());
}

void CToolBarHostButton::SetContentsFromWindow(QWidget* window)
{
    // A null window leaves the stored contents as they are.
    if (window)
        m_contents = HostedText(window);
}

QWidget* CToolBarHostButton::createWidget(QWidget* parent)
{
    auto* toolBar = qobject_cast<QToolBar*>(parent);
    if (!toolBar)
        return nullptr;
    auto* host = new CToolBarHostWidget(toolBar, this);
    if (QWidget* window = CreateHostedWindow(host)) {
        host->SetHostedWindow(window);
        // A tooltip equal to the button text is dropped, so the caption is not repeated as a tip.
        window->setToolTip(toolTip() == text() ? QString() : toolTip());
        const CWideText present = HostedText(window);
        // Text already in the new window wins; otherwise the stored contents are pushed into it
        // under the echo guard.
        if (present.GetLength() != 0) {
            m_contents = present;
        } else {
            m_settingText = true;
            SetHostedText(window, m_contents.Get());
            m_settingText = false;
        }
    }
    // Runs even when no window was made, so the host still takes its size.
    host->Relayout();
    return host;
}

void CToolBarHostButton::deleteWidget(QWidget* widget)
{
    // The window's text is saved before the widget goes, so the next createWidget restores it.
    if (auto* host = qobject_cast<CToolBarHostWidget*>(widget))
        SetContentsFromWindow(host->HostedWindow());
    QWidgetAction::deleteWidget(widget);
}

// ---- Host widget ----------------------------------------------------------------------------

CToolBarHostWidget::CToolBarHostWidget(QToolBar* toolBar, CToolBarHostButton* button)
    : QWidget(toolBar), m_toolBar(toolBar), m_button(button)
{
    // A change of orientation, icon size or button style changes the hosted size and placement, so
    // each one relayouts.
    connect(toolBar, &QToolBar::orientationChanged, this, [this]() { Relayout(); });
    connect(toolBar, &QToolBar::iconSizeChanged, this, [this]() { Relayout(); });
    connect(toolBar, &QToolBar::toolButtonStyleChanged, this, [this]() { Relayout(); });
}

void CToolBarHostWidget::SetHostedWindow(QWidget* window) { m_window = window; }

// Without a toolbar the host counts as horizontal.
bool CToolBarHostWidget::IsHorizontal() const { return !m_toolBar || m_toolBar->orientation() == Qt::Horizontal; }

QSize CToolBarHostWidget::sizeHint() const
{
    if (!m_button)
        return QSize(0, 0);
    const SIZE size = m_button->CalculateSize(*this, IsHorizontal());
    return QSize(size.cx, size.cy);
}

void CToolBarHostWidget::Relayout()
{
    updateGeometry();
    if (!m_window || !m_button)
        return;
    if (!IsHorizontal()) {
        // Vertical toolbars hide the hosted window and keep only the button.
        m_window->hide();
        return;
    }
    // The rectangle is in the host's own coordinates, from 0,0 to its size.
    m_window->setGeometry(ToQRect(m_button->HostedWindowRect(*this, RECT{0, 0, width(), height()})));
    m_window->show();
    update();
}

void CToolBarHostWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Relayout();
}

void CToolBarHostWidget::paintEvent(QPaintEvent*)
{
    if (!m_button)
        return;
    QPainter painter(this);
    m_button->DrawButton(painter, *this);
}

// ---- Text label of the main toolbar ---------------------------------------------------------

CMFCToolBarSpace::CMFCToolBarSpace(unsigned commandId, int, unsigned style, int width, const char16_t* text,
                                   QObject* parent)
    : CToolBarHostButton(commandId, style | WS_CHILD, width, parent)
{
    // The caption is both the action text and the stored contents that the label window shows.
    setText(ToQString(text));
    SetContents(text);
}

void CMFCToolBarSpace::CopyFrom(const CMFCToolBarSpace& other)
{
    CToolBarHostButton::CopyFrom(other);
    // The context menu id is copied after the base, which copies width, style, text and contents.
    m_contextMenuId = other.m_contextMenuId;
}

SIZE CMFCToolBarSpace::CalculateSize(const CToolBarHostWidget& host, bool horizontal) const
{
    const SIZE defaultSize = ToolBarDefaultButtonSize(host.ToolBar());
    const QString label = text();
    SIZE textSize{0, 0};
    if (!label.isEmpty()) {
        // An empty rectangle with no flags measures the label at its natural size.
        const QRect measured = host.fontMetrics().boundingRect(QRect(0, 0, 0, 0), 0, label);
        textSize = SIZE{measured.width(), measured.height()};
    }
    return ToolBarSpaceSize(horizontal, !label.isEmpty(), textSize, GetWidth(), defaultSize);
}

RECT CMFCToolBarSpace::HostedWindowRect(const CToolBarHostWidget&, const RECT& button) const
{
    return ToolBarSpaceWindowRect(button);
}

QWidget* CMFCToolBarSpace::CreateHostedWindow(CToolBarHostWidget* host)
{
    auto* label = new CToolBarLabelWnd(this, host);
    // The label gets the command id as its control id.
    SetControlId(label, int(GetCommandId()));
    label->SetText(text());
    return label;
}

CWideText CMFCToolBarSpace::HostedText(QWidget* window) const
{
    auto* label = qobject_cast<CToolBarLabelWnd*>(window);
    // A window that is not a label gives empty text.
    return label ? FromQString(label->Text()) : CWideText();
}

void CMFCToolBarSpace::SetHostedText(QWidget* window, const char16_t* value)
{
    if (auto* label = qobject_cast<CToolBarLabelWnd*>(window))
        label->SetText(ToQString(value));
}

CToolBarLabelWnd::CToolBarLabelWnd(CMFCToolBarSpace* button, QWidget* parent) : QWidget(parent), m_button(button) {}

void CToolBarLabelWnd::SetText(const QString& text)
{
    // Equal text skips the repaint.
    if (m_text == text)
        return;
    m_text = text;
    update();
}

void CToolBarLabelWnd::paintEvent(QPaintEvent*)
{
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(Qt::black);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

void CToolBarLabelWnd::contextMenuEvent(QContextMenuEvent* event)
{
    // Only the low 16 bits are the menu id; 0 or a menu that fails to load falls back to the
    // default handling.
    const unsigned menuId = m_button ? (m_button->GetContextMenuId() & 0xFFFF) : 0;
    CMenu menu;
    if (menuId == 0 || !menu.LoadMenu(menuId)) {
        QWidget::contextMenuEvent(event);
        return;
    }
    // The first submenu of the loaded menu is the popup shown.
    CMenu popup = menu.GetSubMenu(0);
    if (popup.IsNull()) {
        QWidget::contextMenuEvent(event);
        return;
    }
    // The label's parent is the host widget, whose parent is the toolbar.
    QWidget* owner = parentWidget() ? parentWidget()->parentWidget() : nullptr;  // the toolbar
    const POINT at{event->globalPos().x(), event->globalPos().y()};
    // The popup is centred on the click point.
    TrackUpdatedPopupMenu(owner, nullptr, &popup, TPM_CENTERALIGN, &at);
    event->accept();
}

// ---- Label of a work view's toolbar ---------------------------------------------------------

CToolbarLabel::CToolbarLabel(unsigned commandId, const char16_t* text, QObject* parent)
    : QWidgetAction(parent), m_commandId(commandId)
{
    SetActionCommandId(this, commandId);
    // The label text lives in the action's text; GetLabelText reads it back.
    setText(ToQString(text));
}

void CToolbarLabel::SetLabelText(const char16_t* text) { setText(ToQString(text)); }

CWideText CToolbarLabel::GetLabelText() const { return FromQString(text()); }

// The icon is shared by every label.
void CToolbarLabel::SetCheckIcon(const QPixmap& icon) { LabelLook().checkIcon = icon; }

const QPixmap& CToolbarLabel::CheckIcon() { return LabelLook().checkIcon; }

void CToolbarLabel::SetLabelFont(const QFont* font)
{
    // A copy of the font is kept; null drops it, and labels fall back to their widget font.
    LabelLook().font = font ? std::make_unique<QFont>(*font) : nullptr;
}

QWidget* CToolbarLabel::createWidget(QWidget* parent)
{
    auto* toolBar = qobject_cast<QToolBar*>(parent);
    // Only a toolbar parent gets a label widget; elsewhere the action makes none.
    if (!toolBar)
        return nullptr;
    return new CToolbarLabelWidget(this, toolBar);
}

// ---- Address box button ---------------------------------------------------------------------

CMFCToolBarCWndBoxButton::CMFCToolBarCWndBoxButton(unsigned commandId, int, unsigned style, int width,
                                                   QObject* parent)
    : CToolBarHostButton(commandId, style | WS_CHILD | WS_VISIBLE, width, parent)
{
    // Listed so typed text can reach the other buttons of the same command.
    BoxButtons().push_back(this);
}

CMFCToolBarCWndBoxButton::~CMFCToolBarCWndBoxButton()
{
    auto& buttons = BoxButtons();
    // Erase-remove drops this button wherever it stands in the list.
    buttons.erase(std::remove(buttons.begin(), buttons.end(), this), buttons.end());
}

CBrowseButton* CMFCToolBarCWndBoxButton::GetBrowseButton() const
{
    // Null when there is no hosted window or it is not a browse box.
    return qobject_cast<CBrowseButton*>(GetHostedWindow());
}

void CMFCToolBarCWndBoxButton::CopyFrom(const CMFCToolBarCWndBoxButton& other)
{
    CToolBarHostButton::CopyFrom(other);
    // Goes through the setter, so boxes already shown get the name too.
    SetAccessibleText(other.m_accessibleText);
}

void CMFCToolBarCWndBoxButton::SetAccessibleText(const QString& name)
{
    m_accessibleText = name;
    for (QWidget* widget : createdWidgets()) {
        auto* host = qobject_cast<CToolBarHostWidget*>(widget);
        if (auto* box = host ? qobject_cast<CBrowseButton*>(host->HostedWindow()) : nullptr)
            box->SetAccessibleText(name);
    }
}

bool CMFCToolBarCWndBoxButton::TextBelow(const CToolBarHostWidget& host) const
{
    // Text is below only in the text-under-icon button style.
    return host.ToolBar() && host.ToolBar()->toolButtonStyle() == Qt::ToolButtonTextUnderIcon;
}

SIZE CMFCToolBarCWndBoxButton::TextSize(const CToolBarHostWidget& host) const
{
    const QString label = text();
    if (label.isEmpty())
        return SIZE{0, 0};
    // The text is wrapped at the button width and centred.
    const QRect measured = host.fontMetrics().boundingRect(QRect(0, 0, GetWidth(), 0),
                                                           Qt::TextWordWrap | Qt::AlignHCenter, label);
    return SIZE{measured.width(), measured.height()};
}

SIZE CMFCToolBarCWndBoxButton::CalculateSize(const CToolBarHostWidget& host, bool horizontal) const
{
    const bool textBelow = TextBelow(host);
    const bool hasText = !text().isEmpty();
    // Text height counts only when it is below the icon and present.
    const int textHeight = textBelow && hasText ? TextSize(host).cy : 0;
    const SIZE defaultSize = ToolBarDefaultButtonSize(host.ToolBar());
    return CWndBoxButtonSize(false, horizontal, textBelow, hasText, GetWidth(), defaultSize, textHeight);
}

RECT CMFCToolBarCWndBoxButton::HostedWindowRect(const CToolBarHostWidget& host, const RECT& button) const
{
    const int textHeight = TextBelow(host) && !text().isEmpty() ? TextSize(host).cy : 0;
    // The box is one caption tall, placed above any text.
    return CWndBoxWindowRect(button, textHeight, CaptionHeight(host));
}

void CMFCToolBarCWndBoxButton::DrawButton(QPainter& painter, const CToolBarHostWidget& host) const
{
    QWidget* window = host.HostedWindow();
    // Only the caption under a visible box is drawn, and only in a horizontal text-under-icon
    // toolbar.
    if (!window || !window->isVisible() || !TextBelow(host) || !host.IsHorizontal() || text().isEmpty())
        return;
    // The area runs from just below the box to the bottom of the host.
    const QRect area(0, window->geometry().bottom() + 1, host.width(), host.height() - window->geometry().bottom() - 1);
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(host.palette().color(group, QPalette::ButtonText));
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, text());
}

QWidget* CMFCToolBarCWndBoxButton::CreateHostedWindow(CToolBarHostWidget* host)
{
    auto* box = new CBrowseButton();
    box->SetText(kAddressBoxCaption);
    box->SetAccessibleText(m_accessibleText);
    // A first area from the default height with no text; Relayout places the box properly
    // afterwards.
    const RECT area = CWndBoxWindowRect(RECT{0, 0, GetWidth(), ToolBarDefaultButtonSize(host->ToolBar()).cy}, 0,
                                        CaptionHeight(*host));
    // On failure the box is deleted and null returned, so createWidget leaves the host empty.
    if (!box->Create(area, host, GetCommandId(), GetStyle())) {
        delete box;
        return nullptr;
    }
    // The guarded pointer turns a signal that arrives after the box is gone into a no-op.
    QPointer<QWidget> window(box);
    connect(box->GetEdit(), &QLineEdit::textChanged, this, [this, window]() {
        if (window)
            OnWindowTextChanged(window);
    });
    return box;
}

CWideText CMFCToolBarCWndBoxButton::HostedText(QWidget* window) const
{
    auto* box = qobject_cast<CBrowseButton*>(window);
    return box && box->GetEdit() ? FromQString(box->GetEdit()->text()) : CWideText();
}

void CMFCToolBarCWndBoxButton::SetHostedText(QWidget* window, const char16_t* value)
{
    auto* box = qobject_cast<CBrowseButton*>(window);
    // Writing only different text keeps an equal value from raising textChanged again.
    if (box && box->GetEdit() && box->GetEdit()->text() != ToQString(value))
        box->GetEdit()->setText(ToQString(value));
}

void CMFCToolBarCWndBoxButton::OnWindowTextChanged(QWidget* window)
{
    if (m_settingText)
        return;  // set by SetContents: no echo
    // The typed text is read once and used for this button and every other.
    const CWideText typed = HostedText(window);
    SetContentsFromWindow(window);
    // The same button in other toolbars, then the other buttons of this command.
    m_settingText = true;
    // Writing to the sibling boxes raises textChanged in them, which the guard turns away.
    for (QWidget* widget : createdWidgets()) {
        auto* host = qobject_cast<CToolBarHostWidget*>(widget);
        if (host && host->HostedWindow() && host->HostedWindow() != window)
            SetHostedText(host->HostedWindow(), typed.Get());
    }
    m_settingText = false;
    // A copy of the list is walked, so buttons made or destroyed during the calls do not disturb
    // the loop.
    const std::vector<CMFCToolBarCWndBoxButton*> buttons = BoxButtons();
    for (CMFCToolBarCWndBoxButton* other : buttons) {
        if (other != this && other->GetCommandId() == GetCommandId())
            other->SetContents(typed.Get());
    }
}

bool IsToolBarCWndBoxButton(const QAction* button)
{
    // True only for address-box buttons, whatever other action type is passed.
    return qobject_cast<const CMFCToolBarCWndBoxButton*>(button) != nullptr;
}
