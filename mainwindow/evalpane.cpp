/*
 * Builds the evaluation side pane: a dock widget holding a toolbar of display-aid toggles, a panel
 * of check buttons and radios with score and count labels, and a result browser with a covering
 * notice while results are on their way. Updates and clicks both arrive through OnCmdMsg, where a
 * null CCmdUI means run the command. Toggles go to the current view; check commands go to the
 * panel, which forwards them to the active work view or the saved-page list. A thin divider shows
 * or hides the pane, and CNonClickButton paints its own raised or sunken face.
 */
#include "mainwindow/evalpane.h"

#include <algorithm>

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include "browser/htmlsync.h"
#include "controls/toolbar.h"
#include "foundation/uiseam.h"
#include "mainwindow/checkrunner.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/menus.h"
#include "mainwindow/workview.h"
#include "platform/ddx.h"

namespace {

// A null text becomes an empty string.
QString ToQString(const char16_t* text) { return QString::fromUtf16(text ? text : u""); }

// The short texts of the display aids (their commands' tooltips).
struct CToggleText {
    unsigned id;
    const char16_t* caption;
    const char16_t* tooltip;
};
// The order here is also the toolbar's button order.
const CToggleText kToggleTexts[] = {
    {kCheckCmdToggleStyle, u"CSS", u"웹 페이지의 스타일시트(CSS)를 적용/해제 할 수 있습니다."},
    {kCheckCmdToggleColor, u"흑백", u"웹 페이지의 화면색상을 컬러/흑백으로 할 수 있습니다."},
    {kCheckCmdDivideBlocks, u"구분선", u"웹 페이지를 구성하는 요소(div, section 등)의 구분선을 보이기/감추기 할 수 있습니다."},
    {kCheckCmdToggleBackground, u"배경이미지", u"웹 페이지에 사용된 배경이미지를 보이기/감추기 할 수 있습니다."},
};

const CToggleText* FindToggle(unsigned id)
{
    for (const CToggleText& toggle : kToggleTexts) {
        if (toggle.id == id)
            return &toggle;
    }
    return nullptr;
}

// Both tests assume contiguous ids, which GetButton and GetRadio rely on when they index their
// arrays by the id minus the first id.
bool IsCheckButton(unsigned id) { return id >= kEvalCheckPage && id <= kEvalSaveOnly; }
bool IsCheckRadio(unsigned id) { return id >= kEvalRadioCheckAndSave && id <= kEvalRadioSaveOnly; }

// A work view tab whose page exists and is not saved.
bool IsLivePageTab(const CWorkTabInfo& tab)
{
    if (tab.kind != kTabKindWorkView || !tab.window)
        return false;
    const CPageRecord* page = static_cast<CWorkViewBase*>(tab.window)->GetPage();
    return page && !page->m_saved;
}

// The flag of a display aid in a view: 1 while the aid is off (the page as it is).
int ToggleFlagOf(const CWorkViewBase* view, unsigned id)
{
    // Views that are not CWorkView report 1, so their toggles show unchecked.
    const auto* workView = dynamic_cast<const CWorkView*>(view);
    if (!workView)
        return 1;
    switch (id) {
    case kCheckCmdToggleStyle: return workView->m_toggleStyle;
    case kCheckCmdToggleColor: return workView->m_toggleColor;
    case kCheckCmdDivideBlocks: return workView->m_toggleBlocks;
    case kCheckCmdToggleBackground: return workView->m_toggleBackground;
    default: return 1;
    }
}

}  // namespace

// ---- CEvalToolBar ----------------------------------------------------------------------------

CEvalToolBar::CEvalToolBar(QWidget* parent) : QToolBar(parent)
{
    setMovable(false);
    setFloatable(false);
    // Nothing is erased behind the buttons.
    setAttribute(Qt::WA_NoSystemBackground, true);
    // A button under the mouse: light blue with a blue frame; checked or pressed ones keep the
    // style's sunken frame.
    setStyleSheet(QStringLiteral("QToolButton:hover { background-color: #C2E1FF; border: 1px solid #0000FF; }"
                                 "QToolButton:hover:checked, QToolButton:hover:pressed "
                                 "{ background-color: #C2E1FF; border: 1px inset palette(dark); }"));
}

CWideText CEvalToolBar::TooltipOf(unsigned id)
{
    // The display aids use their own tooltip texts; every other id falls back to ToolbarTooltip.
    if (const CToggleText* toggle = FindToggle(id))
        return CWideText(toggle->tooltip);
    return ToolbarTooltip(id);
}

QAction* CEvalToolBar::AddCommand(unsigned id, const char16_t* text)
{
    QAction* action = AddToolBarCommand(this, id, text);
    // The tooltip is set only when the action was made.
    if (action)
        action->setToolTip(ToQString(TooltipOf(id)));
    return action;
}

QAction* CEvalToolBar::FindCommand(unsigned id) const
{
    // The first action with that command id is returned.
    for (QAction* action : actions()) {
        if (ActionCommandId(action) == id)
            return action;
    }
    return nullptr;
}

// ---- CEvalPaneDlg ----------------------------------------------------------------------------

CEvalPaneDlg::CEvalPaneDlg(CEvalPane* owner, QWidget* parent) : QWidget(parent), m_owner(owner), m_layout(this)
{
    setObjectName(QStringLiteral("EvalPaneDlg"));
    SetControlId(this, int(kEvalPanelId));
    static const char16_t* const kButtonTexts[] = {u"페이지 검사", u"페이지 검사 및 저장", u"페이지 검사만",
                                                   u"페이지 저장만"};
    static const char16_t* const kRadioTexts[] = {u"검사 및 저장", u"검사만", u"저장만"};
    // Button i gets id kEvalCheckPage + i, so the four button ids must follow one another; the
    // radios work the same way from kEvalRadioCheckAndSave.
    for (int i = 0; i < 4; ++i) {
        m_buttons[i] = new QPushButton(ToQString(kButtonTexts[i]), this);
        SetControlId(m_buttons[i], int(kEvalCheckPage + i));
        ConnectCommandButton(m_buttons[i], this);
    }
    for (int i = 0; i < 3; ++i) {
        m_radios[i] = new QRadioButton(ToQString(kRadioTexts[i]), this);
        SetControlId(m_radios[i], int(kEvalRadioCheckAndSave + i));
        ConnectCommandButton(m_radios[i], this);
    }
    m_score = new QLabel(QStringLiteral("N/A"), this);
    m_count = new QLabel(QStringLiteral("-/-"), this);
    SetControlId(m_score, int(kEvalScoreLabel));
    SetControlId(m_count, int(kEvalCountLabel));
    m_score->setAlignment(Qt::AlignCenter);
    m_count->setAlignment(Qt::AlignCenter);

    // 1000 takes the full height at the left; 1001 to 1003 share the upper left place with the
    // radios below; the labels stretch at the right.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    // The first button spans both rows of column 0.
    grid->addWidget(m_buttons[0], 0, 0, 2, 1);
    for (int i = 1; i < 4; ++i)
        grid->addWidget(m_buttons[i], 0, 0, 1, 1);
    auto* radios = new QHBoxLayout();
    radios->setSpacing(4);
    for (QRadioButton* radio : m_radios)
        radios->addWidget(radio);
    grid->addLayout(radios, 1, 0);
    grid->addWidget(m_score, 0, 1);
    grid->addWidget(m_count, 1, 1);
    grid->setColumnStretch(1, 1);

    // Only the button of the check-and-save radio is shown at first, with that radio checked.
    m_buttons[0]->hide();
    m_buttons[2]->hide();
    m_buttons[3]->hide();
    m_radios[0]->setChecked(true);

    // The label's original font is kept so the destructor can restore it.
    m_previousFont = m_score->font();
    m_boldFont = m_previousFont;
    m_boldFont.setBold(true);
    // The pixel size is the label's hinted height plus 8, but at least 14: a hint of 17 gives 25.
    m_boldFont.setPixelSize(std::max(14, m_score->sizeHint().height() + 8));
    m_score->setFont(m_boldFont);
    m_layout.Add(m_score, false, false, true, false);
    m_layout.Add(m_count, false, false, true, false);
    // Set after the bold font, so the taller score label counts toward the minimum.
    setMinimumHeight(sizeHint().height());
}

CEvalPaneDlg::~CEvalPaneDlg()
{
    if (m_score)
        m_score->setFont(m_previousFont);
}

QPushButton* CEvalPaneDlg::GetButton(unsigned id) const
{
    return IsCheckButton(id) ? m_buttons[id - kEvalCheckPage] : nullptr;
}

QRadioButton* CEvalPaneDlg::GetRadio(unsigned id) const
{
    return IsCheckRadio(id) ? m_radios[id - kEvalRadioCheckAndSave] : nullptr;
}

void CEvalPaneDlg::SetLabelText(QLabel* label, const char16_t* text)
{
    if (!label)
        return;
    const QString wanted = ToQString(text);
    if (label->text() != wanted)
        label->setText(wanted);
}

void CEvalPaneDlg::SetButtonCounts(const char16_t* checkAndSave, const char16_t* saveOnly)
{
    // A null text keeps that button's current caption.
    if (checkAndSave)
        m_buttons[1]->setText(ToQString(checkAndSave));
    if (saveOnly)
        m_buttons[3]->setText(ToQString(saveOnly));
}

// The check-page button is visible only when the active tab is not a live page, so this tells
// which layout is showing.
bool CEvalPaneDlg::IsOneButtonLayout() const { return !m_buttons[0]->isHidden(); }

unsigned CEvalPaneDlg::CheckedRadioButton() const
{
    if (m_radios[1]->isChecked())
        return kEvalCheckOnly;
    if (m_radios[2]->isChecked())
        return kEvalSaveOnly;
    // When neither of the other radios is checked, check-and-save is assumed.
    return kEvalCheckAndSave;
}

bool CEvalPaneDlg::OnCmdMsg(unsigned id, CCmdUI* cmdUI) { return DispatchCheckCommand(id, cmdUI); }

void CEvalPaneDlg::UpdateControls()
{
    static const unsigned kIds[] = {kEvalCheckPage, kEvalCheckAndSave, kEvalCheckOnly, kEvalSaveOnly,
                                    kEvalRadioCheckAndSave, kEvalRadioCheckOnly, kEvalRadioSaveOnly};
    RunControlUpdates(this, this, kIds, int(std::size(kIds)));
}

bool CEvalPaneDlg::DispatchCheckCommand(unsigned id, CCmdUI* cmdUI)
{
    // A non-null cmdUI asks for the control's state; null means the control was clicked and the
    // command should run.
    if (!IsCheckButton(id) && !IsCheckRadio(id))
        return false;
    CMainFrame* frame = m_owner ? m_owner->GetMainFrame() : nullptr;
    // Without a frame every control is disabled and a click does nothing.
    if (!frame) {
        if (cmdUI)
            cmdUI->Enable(false);
        return true;
    }
    const CWorkTabInfo tab(&frame->GetWorkSpace(), -1);

    if (cmdUI) {
        // Visibility follows the active tab: a live page offers the three choices, any other tab
        // the one check button.
        const bool live = IsLivePageTab(tab);
        const unsigned shown = CheckedRadioButton();
        if (QWidget* control = IsCheckButton(id) ? static_cast<QWidget*>(GetButton(id)) : GetRadio(id)) {
            bool visible = false;
            if (id == kEvalCheckPage)
                visible = !live;
            else if (IsCheckRadio(id))
                visible = live;
            else
                visible = live && id == shown;
            // setVisible is called only when the visibility actually differs.
            if (control->isHidden() == visible)
                control->setVisible(visible);
        }
        // Radios are enabled whenever a frame exists; choosing one needs no page.
        if (IsCheckRadio(id)) {
            cmdUI->Enable(true);
            return true;
        }
    } else if (IsCheckRadio(id)) {
        // A clicked radio needs no dispatch; the next update pass shows the button that matches
        // it.
        return true;  // the radio checks itself
    }

    if (tab.kind == kTabKindWorkView && tab.window) {
        auto* view = static_cast<CWorkViewBase*>(tab.window);
        // A command the view does not handle is shown disabled.
        if (!view->DispatchCommand(id, cmdUI) && cmdUI)
            cmdUI->Enable(false);
        return true;
    }
    if (tab.kind == kTabKindSavedList) {
        auto* list = dynamic_cast<IEvalPageSelection*>(tab.window);
        const int selected = list ? list->GetSelectedPageCount() : 0;
        // With two or more list rows selected, every check control is enabled and a click checks
        // all selected pages. list is non-null here, since a null list gives a count of 0.
        if (selected >= 2) {
            if (cmdUI)
                cmdUI->Enable(true);
            else
                list->CheckSelectedPages();
            return true;
        }
        CPageRecord* page = list ? list->GetCurrentListPage() : nullptr;
        if (!page) {
            if (cmdUI)
                cmdUI->Enable(false);
            else
                frame->MsgBoxId(kIdsSelectSavedPage, CTextOrId(nullptr), MB_OK);
            return true;
        }
        // A saved page already open in a view is dispatched to that view.
        if (CWorkViewBase* view = WorkViewOf(page)) {
            if (!view->DispatchCommand(id, cmdUI) && cmdUI)
                cmdUI->Enable(false);
            return true;
        }
        if (cmdUI) {
            // A page the check refused shows why in the pane; it is offered no check beside it.
            const bool refused = page->m_checkState < 0 && page->m_checkState != kPageStateCheckFailed;
            cmdUI->Enable(id == kEvalCheckPage && !refused);
        } else if (id == kEvalCheckPage) {
            // A new view is still loading and drops commands: it checks the page once loaded.
            frame->OpenPageInWorkView(page, 0, true, false);
        }
        return true;
    }
    // Any other tab kind disables the control.
    if (cmdUI)
        cmdUI->Enable(false);
    return true;
}

void CEvalPaneDlg::UpdateToggleState(unsigned id, CCmdUI* cmdUI)
{
    if (!cmdUI)
        return;
    CWorkViewBase* view = m_owner ? m_owner->GetCurrentView() : nullptr;
    // A toggle shows checked when the view's flag is 0, that is, while the aid is on.
    cmdUI->Enable(view != nullptr);
    cmdUI->SetCheck(view && ToggleFlagOf(view, id) == 0 ? 1 : 0);
}

// ---- CEvalPane -------------------------------------------------------------------------------

CEvalPane::CEvalPane(CMainFrame* frame, const QString& title, QWidget* parent)
    : QDockWidget(title, parent), m_frame(frame)
{
    setObjectName(QStringLiteral("EvalPane"));
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    setFocusPolicy(Qt::StrongFocus);
}

CEvalPane::~CEvalPane()
{
    // The browser goes before the frame it reports to.
    if (m_browser)
        m_browser->Destroy();
}

bool CEvalPane::Create()
{
    // Create may run only once; a second call returns false and builds nothing.
    if (m_body)
        return false;
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The result browser: the page's own scripts report through the query functions.
    m_browser = new CHTMLSync(m_frame, m_body);
    m_browser->setObjectName(QStringLiteral("ResultBrowser"));
    SetControlId(m_browser, int(kEvalResultBrowserId));
    m_browser->SetTrustedPage(true);
    m_browser->SetStartUrl(QStringLiteral("about:blank"));

    // The toolbar: two blank buttons the pane does not serve, a separator, the display aids.
    m_toolBar = new CEvalToolBar(m_body);
    m_toolBar->setObjectName(QStringLiteral("EvalToolBar"));
    SetControlId(m_toolBar, int(kEvalPaneToolBarId));
    m_toolBar->setIconSize(QSize(24, 24));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Ids 144 and 143 get actions, but they are kept hidden.
    QAction* blank = m_toolBar->AddCommand(144, u"");
    QAction* blank2 = m_toolBar->AddCommand(143, u"");
    if (blank)
        blank->setVisible(false);
    if (blank2)
        blank2->setVisible(false);
    m_toolBar->addSeparator();
    for (const CToggleText& toggle : kToggleTexts)
        m_toolBar->AddCommand(toggle.id, toggle.caption);
    // Toolbar clicks come back through this pane's OnCmdMsg.
    ConnectToolBarCommands(m_toolBar, this);

    m_panel = new CEvalPaneDlg(this, m_body);

    column->addWidget(m_toolBar);
    column->addWidget(m_panel);
    auto* browserBox = new QVBoxLayout();
    browserBox->setContentsMargins(1, 1, 1, 1);
    browserBox->addWidget(m_browser, 1);
    column->addLayout(browserBox, 1);
    setWidget(m_body);

    // Stands above the browser, covering it, while a result page is on its way.
    m_coming = new QLabel(m_browser);
    m_coming->setObjectName(QStringLiteral("ResultComing"));
    CWideText comingText;
    comingText.LoadString(nullptr, kIdsResultComing);
    m_coming->setText(ToQString(comingText));
    m_coming->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_coming->setMargin(8);
    QFont comingFont = m_coming->font();
    comingFont.setPixelSize(16);  // as the status texts the browser shows
    m_coming->setFont(comingFont);
    m_coming->setAutoFillBackground(true);
    QPalette comingColors = m_coming->palette();
    comingColors.setColor(QPalette::Window, Qt::white);
    comingColors.setColor(QPalette::WindowText, Qt::black);
    m_coming->setPalette(comingColors);
    m_coming->hide();
    m_browser->installEventFilter(this);

    m_browser->show();
    if (!m_browser->Create())
        return false;
    // If the browser cannot be created the pane reports failure. Otherwise the button counts are
    // updated, and success means either the empty HTML load works or GetBrowser returns null.
    if (m_frame)
        m_frame->UpdateEvalButtonCounts();
    // The "no results" text until a page's results come.
    return m_browser->LoadHTML(u"", false) || m_browser->GetBrowser() == nullptr;
}

CWorkViewBase* CEvalPane::GetCurrentView() const { return m_frame ? m_frame->GetPaneView() : nullptr; }

void CEvalPane::OnPageToggle(unsigned id)
{
    // Without a current view, a toggle click is dropped.
    if (CWorkViewBase* view = GetCurrentView())
        view->DispatchCommand(id, nullptr);
}

bool CEvalPane::OnCmdMsg(unsigned id, CCmdUI* cmdUI)
{
    // Toggles are answered here, not by the panel: updates ask the panel for the state, and clicks
    // go straight to the current view.
    if (IsPageToggleCommand(id)) {
        if (cmdUI) {
            if (m_panel)
                m_panel->UpdateToggleState(id, cmdUI);
        } else {
            OnPageToggle(id);
        }
        return true;
    }
    // Everything else belongs to the panel; the result is false when there is no panel or the id
    // is not a check control.
    return m_panel && m_panel->DispatchCheckCommand(id, cmdUI);
}

void CEvalPane::UpdateCommandUi()
{
    if (m_toolBar)
        UpdateToolBarButtons(this, m_toolBar);
    if (m_panel)
        m_panel->UpdateControls();
}

void CEvalPane::ShowResultComing(bool coming)
{
    // Returns early when the notice is already in the requested state: shown while coming is true,
    // or hidden while it is false.
    if (!m_coming || m_coming->isHidden() != coming)
        return;
    if (coming) {
        // Resized and raised before it is shown, so it covers the whole browser.
        m_coming->setGeometry(m_browser->rect());
        m_coming->raise();
    }
    m_coming->setVisible(coming);
}

bool CEvalPane::IsResultComingShown() const { return m_coming && !m_coming->isHidden(); }

bool CEvalPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_browser && m_coming && event->type() == QEvent::Resize)
        m_coming->setGeometry(m_browser->rect());
    // The event is passed on, so the browser still handles its resize.
    return QDockWidget::eventFilter(watched, event);
}

void CEvalPane::focusInEvent(QFocusEvent* event)
{
    QDockWidget::focusInEvent(event);
    // Focus given to the pane moves to the result browser, keeping the same reason.
    if (m_browser)
        m_browser->setFocus(event->reason());
}

// ---- CKSTPaneDivider ------------------------------------------------------------------------

CKSTPaneDivider::CKSTPaneDivider(CMainFrame* frame, QWidget* parent) : QWidget(parent), m_frame(frame)
{
    setObjectName(QStringLiteral("PaneDivider"));
    setFixedWidth(kWidth);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover, true);
    setMouseTracking(true);
}

bool CKSTPaneDivider::IsPaneShown() const
{
    const QDockWidget* pane = m_frame ? m_frame->GetEvalPane() : nullptr;
    return pane && !pane->isHidden();
}

// Hovering swaps the two greys between the background and the arrow.
QColor CKSTPaneDivider::BackgroundColor() const { return m_hot ? QColor(0xC0, 0xC0, 0xC0) : QColor(0xF0, 0xF0, 0xF0); }

QColor CKSTPaneDivider::ArrowColor() const
{
    // With the pane hidden, the arrow is black whatever the hover state.
    if (!IsPaneShown())
        return QColor(0, 0, 0);
    return m_hot ? QColor(0xF0, 0xF0, 0xF0) : QColor(0xC0, 0xC0, 0xC0);
}

void CKSTPaneDivider::TogglePane()
{
    QDockWidget* pane = m_frame ? m_frame->GetEvalPane() : nullptr;
    if (!pane)
        return;
    if (pane->isHidden()) {
        // A floating pane is docked again at the right and restored to the frame's stored width.
        if (pane->isFloating())
            pane->setFloating(false);
        m_frame->addDockWidget(Qt::RightDockWidgetArea, pane);
        pane->show();
        m_frame->resizeDocks({pane}, {m_frame->GetEvalPaneWidth()}, Qt::Horizontal);
    } else {
        pane->hide();
    }
    // Repaints so the arrow turns to match the new state.
    update();
}

void CKSTPaneDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), BackgroundColor());
    // The arrow in a square of the divider's width, centred, 2 pixels in from the sides.
    const int side = width();
    // For example, width 10 and height 100 give top 45 and a box from x 2 to 8, y 45 to 55.
    const int top = (height() - side) / 2;
    const QRectF box(2, top, side - 4, side);
    QPolygonF arrow;
    // While the pane is shown the tip points right; while hidden it points left.
    if (IsPaneShown())
        arrow << box.topLeft() << box.bottomLeft() << QPointF(box.right(), box.center().y());
    else
        arrow << box.topRight() << box.bottomRight() << QPointF(box.left(), box.center().y());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ArrowColor());
    painter.drawPolygon(arrow);
}

void CKSTPaneDivider::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // The hover state drives both colours, so the divider is repainted.
    m_hot = true;
    update();
}

void CKSTPaneDivider::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hot = false;
    update();
}

void CKSTPaneDivider::mousePressEvent(QMouseEvent* event)
{
    // Only the left button toggles the pane; other buttons get the default handling.
    if (event->button() == Qt::LeftButton) {
        TogglePane();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// ---- CNonClickButton -------------------------------------------------------------------------

CNonClickButton::CNonClickButton(QWidget* parent) : QPushButton(parent) { setFocusPolicy(Qt::NoFocus); }

void CNonClickButton::SetColors(QColor text, QColor background)
{
    m_text = text;
    m_background = background;
    update();
}

void CNonClickButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, m_background);
    // A sunken edge while pressed, else a raised one.
    const bool down = isDown();
    // Pressed: grey top and left, white bottom and right. Released: white top and left, dark grey
    // bottom and right.
    painter.setPen(down ? QColor(128, 128, 128) : QColor(255, 255, 255));
    painter.drawLine(area.topLeft(), area.topRight());
    painter.drawLine(area.topLeft(), area.bottomLeft());
    painter.setPen(down ? QColor(255, 255, 255) : QColor(64, 64, 64));
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.topRight(), area.bottomRight());
    painter.setPen(m_text);
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text());
    // The focus frame is drawn by the style, 3 pixels inside the edge.
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = area.adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
