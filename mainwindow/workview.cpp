#include "mainwindow/workview.h"

#include <QChildEvent>
#include <QDockWidget>
#include <QWebEngineView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QToolBar>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "browser/checkerapp.h"
#include "browser/htmlsync.h"
#include "browser/offscreenwnd.h"
#include "browser/picker.h"
#include "browser/recenturllist.h"
#include "browser/workviewclient.h"
#include "evaluation/resultdoc.h"
#include "evaluation/resultmarks.h"
#include "evaluation/textformats.h"
#include "controls/addressbox.h"
#include "controls/splitter.h"
#include "controls/toolbar.h"
#include "evaluation/pagemodel.h"
#include "foundation/bitmap.h"
#include "foundation/clock.h"
#include "foundation/options.h"
#include "foundation/uiseam.h"
#include "foundation/urlcheck.h"
#include "mainwindow/evalpane.h"
#include "mainwindow/framecommands.h"
#include "mainwindow/framerules.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/menus.h"
#include "mainwindow/evalpane.h"
#include "browser/htmlsync.h"
#include "platform/formfields.h"
#include "projects/captures.h"
#include "projects/pagelist.h"
#include "projects/urlmgrview.h"
#include "platform/askdlg.h"
#include "platform/ddx.h"
#include "platform/msgbox.h"
#include "platform/web/webbrowser.h"

namespace {

constexpr unsigned kWvCmdPageInfo = 5120;
constexpr unsigned kWvCmdNoActionFirst = 5401;
constexpr unsigned kWvCmdNoActionLast = 5425;

QString QStr(const char16_t* text) { return QString::fromUtf16(text ? text : u""); }

CWideText Wide(const QString& text)
{
    CWideText out;
    out.Assign(reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()));
    return out;
}

CWideText LoadText(unsigned id)
{
    CWideText text;
    text.LoadString(nullptr, id);
    return text;
}

// A stored or shown text without its leading marker ('.' or '*').
const char16_t* WithoutMarker(const CWideText& text) { return text.IsEmpty() ? text.Get() : text.Get() + 1; }

CWideText Trimmed(const CWideText& text)
{
    CWideText out(text);
    out.TrimLeft();
    out.TrimRight();
    return out;
}

// The Hangul filler that shows nothing in a label.
constexpr char16_t kLabelFiller[] = u"\u3164";
// Zoom levels end at +-10.
constexpr double kZoomStep = 0.1;
constexpr double kZoomLimit = 10.0;
// What the toolbar keeps free at its right end, and the narrowest address box.
constexpr int kToolbarSlack = 8;
constexpr int kMinAddressBoxWidth = 60;
// Light grey of the thumbnails' margins and of a capture that does not decode.
const QColor kThumbGrey(192, 192, 192);

}  // namespace

// ---- The view's menus -------------------------------------------------------------------------

void RegisterWorkViewMenus()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // The address drop-down fills its one sub-menu each time it opens.
    // The menu resource is shared with the lists' context menus: only its own sub-menu is set.
    RegisterSubMenuResource(kWvWorkViewMenuId, 0, MenuPopup(u"URL Combo Addrs", {}));
}

// ---- CStaticFullSize --------------------------------------------------------------------------

CStaticFullSize::CStaticFullSize(QWidget* parent, const char* name, int id) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(name));
    SetControlId(this, id);
}

void CStaticFullSize::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow())
            widget->setGeometry(rect());
    }
    update();
}

void CStaticFullSize::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    if (event->type() != QEvent::ChildPolished)
        return;
    auto* widget = qobject_cast<QWidget*>(event->child());
    if (widget && !widget->isWindow())
        widget->setGeometry(rect());
}

// ---- CWorkThumbButton -------------------------------------------------------------------------

CWorkThumbButton::CWorkThumbButton(CWorkView* view, QWidget* parent) : QWidget(parent), m_view(view)
{
    SetControlId(this, CUrlInfoPane::kScreenshot);
    setFocusPolicy(Qt::NoFocus);  // the focus stays where it was
}

QSize CWorkThumbButton::ThumbnailBox() const { return ThumbnailDeviceBox(*this, rect().adjusted(1, 1, -1, -1)); }

void CWorkThumbButton::Refresh(bool force)
{
    CPageRecord* page = m_view ? m_view->GetPage() : nullptr;
    CPageCapture* capture = page ? &page->m_pageCapture : nullptr;
    const QSize box = ThumbnailBox();
    if (!force && !m_stale && !m_thumbnail.IsStale(capture, box))
        return;
    // Nothing is read or decoded for a button that is not shown.
    if (!isVisible() || box.isEmpty()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    // A capture of an opened project is read from the file the first time it is shown.
    m_thumbnail.Make(capture, box, nullptr);
    update();
}

void CWorkThumbButton::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_stale)
        Refresh(false);
}

void CWorkThumbButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Refresh(false);
}

void CWorkThumbButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect().adjusted(1, 1, -1, -1);
    painter.fillRect(rect(), kThumbGrey);
    const QImage& image = m_thumbnail.GetImage();
    if (!image.isNull()) {
        const RECT outer{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
        RECT fitted{0, 0, 0, 0};
        FitRectAspect(outer, image.width(), image.height(), &fitted, nullptr);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top),
                          image);
    } else {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, QStr(LoadText(kWvStrNoCapture)));
    }
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CWorkThumbButton::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

// ---- CUrlInfoPane -----------------------------------------------------------------------------

CUrlInfoPane::CUrlInfoPane(CWorkView* view, QWidget* parent)
    : QWidget(parent),
      m_name(new CColoredEdit(this)),
      m_description(new CMultiLineEdit(this)),
      m_nameButton(new QPushButton(QStringLiteral("변경"), this)),
      m_descriptionButton(new QPushButton(QStringLiteral("저장"), this)),
      m_nameLabel(new QLabel(QStringLiteral("페이지 명"), this)),
      m_descriptionLabel(new QLabel(QStringLiteral("페이지 설명"), this)),
      m_screenshot(new CWorkThumbButton(view, this))
{
    setObjectName(QStringLiteral("URLInfo"));
    SetControlId(this, kWvUrlInfoPaneId);
    SetControlId(m_nameLabel, kNameLabel);
    SetControlId(m_name, kNameEdit);
    SetControlId(m_nameButton, kNameButton);
    SetControlId(m_descriptionLabel, kDescriptionLabel);
    SetControlId(m_description, kDescriptionEdit);
    SetControlId(m_descriptionButton, kDescriptionButton);
    QFont bold = font();
    bold.setPointSize(9);
    bold.setBold(true);
    m_nameLabel->setFont(bold);
    m_descriptionLabel->setFont(bold);
    SetControlLabel(m_nameLabel, m_name);
    SetControlLabel(m_descriptionLabel, m_description);
    // Tab goes row by row: each field, then its button.
    setTabOrder(m_name, m_nameButton);
    setTabOrder(m_nameButton, m_description);
    setTabOrder(m_description, m_descriptionButton);
    SetEditEditable(m_name, false);
    SetDescriptionEditable(false);
    ConnectCommandButton(m_nameButton, view);
    ConnectCommandButton(m_descriptionButton, view);
    setFixedHeight(kHeight);
}

void CUrlInfoPane::SetDescriptionEditable(bool editable)
{
    m_description->setReadOnly(!editable);
    QPalette palette = m_description->palette();
    palette.setColor(QPalette::Base, editable ? QColor(255, 255, 255) : QColor(0xC0, 0xC0, 0xC0));
    palette.setColor(QPalette::Text, QColor(0, 0, 0));
    m_description->setPalette(palette);
}

bool CUrlInfoPane::IsDescriptionEditable() const { return !m_description->isReadOnly(); }

void CUrlInfoPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Edits stretch across; buttons and the screenshot keep to the right.
    const int w = width();
    const int h = height();
    const int shotWidth = std::max(40, (h - 4) * 4 / 3);
    const int buttonWidth = 56;
    const int labelWidth = 80;
    const int row = (h - 6) / 2;
    m_screenshot->setGeometry(w - shotWidth - 2, 2, shotWidth, h - 4);
    const int buttonLeft = w - shotWidth - 6 - buttonWidth;
    const int editLeft = labelWidth + 6;
    const int editWidth = std::max(10, buttonLeft - 4 - editLeft);
    m_nameLabel->setGeometry(4, 2, labelWidth, row);
    m_name->setGeometry(editLeft, 2, editWidth, row);
    m_nameButton->setGeometry(buttonLeft, 2, buttonWidth, row);
    m_descriptionLabel->setGeometry(4, 4 + row, labelWidth, row);
    m_description->setGeometry(editLeft, 4 + row, editWidth, row);
    m_descriptionButton->setGeometry(buttonLeft, 4 + row, buttonWidth, row);
}

// ---- Source requests ------------------------------------------------------------------------------

// One request for the page source: the view (cleared when the view goes first) and the page
// address at the time of the request. While it lives the view's pending request points to it.
// A request the view stopped waiting for still gives its page the source if it comes for the
// same document while the page has none (a big page on a busy machine writes it out slowly).
class CWorkView::CSourceRequest final {
public:
    CSourceRequest(CWorkView* view, const CWideText& address, uint64_t document)
        : m_view(view), m_address(address), m_document(document)
    {
        m_view->m_sourceRequest = this;
    }
    ~CSourceRequest() { Detach(); }
    CSourceRequest(const CSourceRequest&) = delete;
    CSourceRequest& operator=(const CSourceRequest&) = delete;

    void Detach()
    {
        if (m_view && m_view->m_sourceRequest == this)
            m_view->m_sourceRequest = nullptr;
        m_view = nullptr;
    }

    // The view no longer waits; a late answer may still be taken.
    void GiveUp()
    {
        m_late = m_view;
        Detach();
    }

    void Visit(const QString& html)
    {
        CWorkView* view = m_view;
        Detach();
        if (!view) {
            TakeLate(html);
            return;
        }
        if (!view->m_client) {
            view->ShowSource(WithoutMarker(LoadText(kWvStrSourceFailed)));
            return;
        }
        CPageRecord* page = view->GetPage();
        if (!page || page->m_address.Compare(m_address) != 0)
            return;  // the user went elsewhere meanwhile
        MakeStoredSource(reinterpret_cast<const char16_t*>(html.utf16()), int(html.size()), page->m_pageSource);
        if (CompareWideNoCase(page->m_address, u"about:blank") == 0)
            view->ShowSource(u"");
        else
            view->ShowSource(WithoutMarker(page->m_pageSource));
    }

private:
    void TakeLate(const QString& html)
    {
        CWorkView* view = m_late;
        CPageRecord* page = view ? view->GetPage() : nullptr;
        if (!page || html.isEmpty() || view->m_sourceRequest || !view->m_client ||
            view->m_client->GetDocumentCount() != m_document || page->m_address.Compare(m_address) != 0 ||
            !page->m_pageSource.IsEmpty())
            return;
        view->m_sourceGivenUp.Empty();
        MakeStoredSource(reinterpret_cast<const char16_t*>(html.utf16()), int(html.size()), page->m_pageSource);
        view->ShowSource(WithoutMarker(page->m_pageSource));
    }

    CWorkView* m_view;
    CWideText m_address;
    uint64_t m_document;
    QPointer<CWorkView> m_late;
};

// ---- CWorkView: life --------------------------------------------------------------------------

CWorkView::CWorkView(CMainFrame* frame, CPageRecord* page, int mode)
    : CWorkViewBase(frame, page, mode), m_client(std::make_unique<CWorkViewClient>(this))
{
    setObjectName(QStringLiteral("WorkView"));
    m_watchTimer.setInterval(kPageWatchPeriodMs);
    connect(&m_watchTimer, &QTimer::timeout, this, [this]() { OnPageWatchTimer(); });
}

CWorkView::~CWorkView()
{
    m_watchTimer.stop();
    if (m_checkAfterLoad && m_frame && !m_frame->IsClosed())
        DropKeptCheck(kCrStrKeptCheckClosed);
    ClearPick();
    if (m_sourceRequest)
        m_sourceRequest->Detach();
    if (m_client) {
        m_client->CloseBrowser();
        m_client->SetOsrHandler(nullptr);
        m_client->SetHost(nullptr);
        m_client.reset();
    }
    // The windows that reach back into the view go while it is still whole.
    delete m_splitter;
    m_splitter = nullptr;
    delete m_infoPane;
    m_infoPane = nullptr;
}

bool CWorkView::CreateView(QWidget* parent, const RECT& area, unsigned id)
{
    if (m_created || !CWorkViewBase::CreateView(parent, area, id))
        return false;
    RegisterWorkViewMenus();
    const bool saved = m_mode == kPageModeSaved;
    if (!CreateToolbar())
        return false;
    if (saved && !CreateInfoPane())
        return false;

    int w = width();
    int h = height();
    if (w <= 0 || h <= 0) {
        w = 800;
        h = 600;
        resize(w, h);
    }
    const int dpi = m_frame ? std::max(96, m_frame->GetScreenDpi()) : 96;
    m_splitter = new CSSplitter();
    m_topPane = new CStaticFullSize(m_splitter, "TopBrowser", kWvTopPaneId);
    m_bottomPane = new CStaticFullSize(m_splitter, "BotDevTools", kWvBottomPaneId);
    m_topPane->setGeometry(0, 0, w, std::max(0, h - kWvDevToolsReserve * dpi / 96));
    m_bottomPane->setGeometry(0, 0, w, h);
    if (!m_splitter->Create(WS_CHILD | WS_VISIBLE | CSSplitter::kStackedPanes, this, m_topPane, m_bottomPane,
                            kWvSplitterId, RECT{0, 0, w, h}, 0, 0)) {
        delete m_splitter;
        m_splitter = nullptr;
        return false;
    }
    m_splitter->HideBottomPane();

    // The browser goes in the off-screen window inside the top pane.
    m_client->SetMainHwnd(m_topPane);
    m_offscreen = new CWorkViewOffscreenWnd(this, m_topPane);
    m_offscreen->setGeometry(m_topPane->rect());
    m_client->SetOsrHandler(m_offscreen);

    CPageRecord* page = GetPage();
    if (!page)
        page = m_pageHint;
    if (page) {
        // A page that is ready or failed keeps its state, unless it is to be checked.
        if (m_checkAfterLoad || page->m_checkState == kPageStateNew || page->m_checkState == kPageStateLoading)
            ResetForLoading(page);
        m_client->CreateBrowser(QStr(page->m_address));
        if (page->m_pageSource.IsEmpty())
            page->m_pageSource = LoadText(kWvStrNoSource);
        ShowSource(WithoutMarker(page->m_pageSource));
    }

    // The view's keys are in the frame's keyboard table, which hands them to the active view.
    m_created = true;
    m_watchTimer.start();
    LayoutToolbar();
    return true;
}

bool CWorkView::CreateToolbar()
{
    const bool saved = m_mode == kPageModeSaved;
    const unsigned boxId = saved ? kWvCmdSavedAddress : kWvCmdLiveAddress;
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(saved ? QStringLiteral("713") : QStringLiteral("712"));
    SetControlId(m_toolBar, int(saved ? kWvSavedToolbarId : kWvLiveToolbarId));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(24, 24));
    m_toolBar->setStyleSheet(QStringLiteral("QToolBar { border: 0px; }"));

    struct {
        unsigned id;
        QStyle::StandardPixmap icon;
    } const buttons[] = {{kWvCmdBack, QStyle::SP_ArrowBack},
                         {kWvCmdForward, QStyle::SP_ArrowForward},
                         {kWvCmdReload, QStyle::SP_BrowserReload}};
    for (const auto& b : buttons) {
        QAction* action = AddToolBarCommand(m_toolBar, b.id, CommandShortText(b.id));
        if (action)
            action->setIcon(style()->standardIcon(b.icon));
    }
    AddToolBarCommand(m_toolBar, boxId, u"");

    // The address box takes the placeholder's place, the label goes in front of it.
    m_addressButton = new CMFCToolBarCWndBoxButton(boxId, -1, saved ? kWvSavedAddressBoxStyle : kWvLiveAddressBoxStyle,
                                                   kWvAddressBoxWidth, m_toolBar);
    // Named for screen readers as the saved-page list's column names the address.
    m_addressButton->SetAccessibleText(QStringLiteral("페이지 주소"));
    if (ReplaceToolBarButton(m_toolBar, boxId, m_addressButton) < 0)
        return false;
    m_label = new CToolbarLabel(saved ? kWvCmdSavedLabel : kWvCmdLiveLabel, u"", m_toolBar);
    InsertToolBarButton(m_toolBar, m_label, 3);
    ConnectToolBarCommands(m_toolBar, this);

    CBrowseButton* box = GetAddressBox();
    if (!box || !box->GetEdit())
        return false;
    // Each view's box keeps its own text: what is typed in one page's box never shows in another.
    QObject::disconnect(box->GetEdit(), &QLineEdit::textChanged, m_addressButton, nullptr);
    box->show();
    return true;
}

bool CWorkView::CreateInfoPane()
{
    m_infoPane = new CUrlInfoPane(this, this);
    m_infoPane->setVisible(g_ShowWorkViewTool != 0);
    if (const CPageRecord* page = m_pageHint) {
        m_infoPane->GetNameEdit()->setText(QStr(page->m_title));
        m_infoPane->GetDescriptionEdit()->setPlainText(QStr(page->m_description));
    }
    m_infoPane->GetScreenshot()->Refresh(true);
    return true;
}

// ---- Layout -----------------------------------------------------------------------------------

void CWorkView::LayoutToolbar()
{
    if (!m_created || !m_toolBar || !m_splitter || !m_addressButton || !GetPage())
        return;
    if (m_mode == kPageModeSaved && !m_infoPane)
        return;
    const int w = width();
    const int h = height();
    // The box takes what the other buttons leave of the client width.
    int others = 0;
    int count = 0;
    for (QAction* action : m_toolBar->actions()) {
        QWidget* button = action == m_addressButton ? nullptr : m_toolBar->widgetForAction(action);
        if (button && action->isVisible()) {
            others += button->sizeHint().width();
            ++count;
        }
    }
    if (const QLayout* layout = m_toolBar->layout()) {
        const QMargins margins = layout->contentsMargins();
        others += margins.left() + margins.right() + layout->spacing() * count;
    }
    const QMargins margins = m_toolBar->contentsMargins();
    others += margins.left() + margins.right() + kToolbarSlack;
    const int boxWidth = std::max(kMinAddressBoxWidth, w - others);
    if (boxWidth != m_addressButton->GetWidth())
        m_addressButton->SetWidth(boxWidth);
    const int toolHeight = m_toolBar->sizeHint().height();
    m_toolBar->setGeometry(0, 0, w, toolHeight);
    m_toolBar->update();
    int top = toolHeight;
    if (m_infoPane) {
        if (g_ShowWorkViewTool != 0) {
            m_infoPane->setGeometry(0, top, w, CUrlInfoPane::kHeight);
            m_infoPane->show();
            top += CUrlInfoPane::kHeight;
        } else {
            m_infoPane->hide();
        }
    }
    m_splitter->setGeometry(0, top, w, std::max(0, h - top));
    update();
}

void CWorkView::RecalcLayout()
{
    if (m_inLayout)
        return;
    m_inLayout = true;
    LayoutToolbar();
    m_inLayout = false;
}

void CWorkView::resizeEvent(QResizeEvent* event)
{
    CWorkViewBase::resizeEvent(event);
    if (!isMinimized())
        RecalcLayout();
}

void CWorkView::SetBrowserHidden(bool hidden)
{
    CWorkViewBase::SetBrowserHidden(hidden);
    if (m_offscreen)
        m_offscreen->SetHidden(hidden);
}

// ---- Page watch -------------------------------------------------------------------------------

uint32_t CWorkView::ScanDelayMs() { return g_ScanDelayMs < 0 ? 0u : uint32_t(g_ScanDelayMs); }

bool CWorkView::OnPageWatchTimer()
{
    CPageRecord* page = nullptr;
    auto gather = [&](CPageWatchInput& in, CPageWatchPage& state, bool& checkAfterLoad) {
        page = GetPage();
        in.now = GetTickCount();
        in.hasClient = m_client != nullptr;
        in.hasBrowser = m_client && m_client->GetBrowser();
        in.hasPage = page != nullptr;
        in.saved = page && page->m_saved;
        in.isLoading = m_client && m_client->IsLoading();
        in.scanDelayMs = ScanDelayMs();
        in.offscreenWindowExists = m_client && m_client->GetOsrHandler();
        in.pickInThisView = IsPickInThisView();
        in.thumbWindowExists = m_infoPane && m_infoPane->GetScreenshot();
        in.documentStatus = m_client ? m_client->GetDocumentStatus() : 0;
        in.errorStatusFails = page && page->m_saved && !page->m_errorAnswerIsPage;
        in.documentLoadError = m_client ? m_client->GetDocumentLoadError() : 0;
        in.answerKnown = !m_client || m_client->GetDocumentAnswer().IsKnown();
        if (page) {
            state.checkState = page->m_checkState;
            state.loadResult = page->m_loadResult;
            state.loadErrorCode = page->m_loadErrorCode;
            state.loadStartTick = page->m_loadStartTick;
            state.loadEndTick = page->m_loadEndTick;
            state.sourcePresent = page->m_pageSource.Get()[0] == u'.';
            state.captureHasImage = page->m_pageCapture.HasImage();
        }
        checkAfterLoad = m_checkAfterLoad != 0;
    };
    auto apply = [&](unsigned actions, const CPageWatchPage& state, bool checkAfterLoad) {
        bool refusalChanged = false;
        if (page) {
            refusalChanged = page->m_checkState != state.checkState && (page->m_checkState < 0 || state.checkState < 0);
            page->m_checkState = state.checkState;
            page->m_loadResult = state.loadResult;
            page->m_loadErrorCode = state.loadErrorCode;
            page->m_loadStartTick = state.loadStartTick;
            page->m_loadEndTick = state.loadEndTick;
        }
        // Said first: a word about the check asked for, said below, goes over it.
        SayFailedLoad(false);
        // A check after loading that the page can no longer have.
        const bool dropped = m_checkAfterLoad && !checkAfterLoad && !(actions & kWatchStartCheck);
        m_checkAfterLoad = checkAfterLoad ? 1 : 0;
        if (refusalChanged)
            ShowStateInPane();
        if (dropped)
            DropKeptCheck(kCrStrKeptCheckDropped);
        ApplyWatchActions(actions);
    };
    const QPointer<CWorkView> self(this);
    const bool ran = m_watch.Run(gather, apply);
    if (self && ran) {
        // A run ends with its document (OnNewDocument), not with a load: a step inside the
        // document or a load that brings none leaves it running.
        ExpireCheckRuns();
        if (self)
            ExpireShownCheck();
    }
    if (self)
        ExpireSourceRequest();
    return ran;
}

void CWorkView::ApplyWatchActions(unsigned actions)
{
    const QPointer<CWorkView> self(this);
    if (actions & kWatchInjectPreCheck)
        InjectPreCheck();
    if ((actions & kWatchRepaint) && m_offscreen)
        m_offscreen->Invalidate();
    if (actions & kWatchStartCheck)
        StartCheckAfterLoad();
    if (!self)
        return;
    if (actions & kWatchRequestSource)
        RequestSource(false);
    if (actions & kWatchTakeAutoCapture)
        TakeAutoCapture();
    if (actions & kWatchClearPick)
        ClearPick();
    if ((actions & kWatchRefreshThumb) && m_infoPane)
        m_infoPane->GetScreenshot()->Refresh(false);
    ShowPartsWait();
    // The buttons follow the page's state on every tick.
    UpdateToolbarState();
    UpdateInfoPaneState();
}

bool CWorkView::StartCheckAfterLoad()
{
    const unsigned id = m_checkAfterLoadCommand;
    CCmdUIProbe probe{id};
    DoCheckCommand(id, &probe, nullptr);
    if (!probe.IsEnabled()) {
        DropKeptCheck(kCrStrKeptCheckDropped);
        return false;
    }
    if (m_checkAfterLoadAsked && m_frame && IsKeptCheckTextShown())
        m_frame->PushStatusText(nullptr, false);
    m_checkAfterLoadCommand = kCheckCmdCheck;
    m_checkAfterLoadAsked = false;
    const QPointer<CWorkView> self(this);
    const uint32_t before = m_lastEvalSerial;
    DoCheckCommand(id, nullptr, nullptr);
    return self && m_lastEvalSerial != before;
}

void CWorkView::KeepCheckUntilReady(unsigned id)
{
    m_checkAfterLoad = 1;
    m_checkAfterLoadCommand = id;
    m_checkAfterLoadAsked = true;
    // About the check asked for, whichever document it will run on.
    ShowPageStatus(LoadText(m_client && m_client->IsWaitingForParts() ? kCrStrWaitingForParts : kCrStrCheckKept),
                   false);
}

bool CWorkView::IsKeptCheckTextShown() const
{
    const CWideText& shown = g_StatusTextStack.Shown();
    return shown.Compare(LoadText(kCrStrCheckKept)) == 0 || shown.Compare(LoadText(kCrStrWaitingForParts)) == 0;
}

void CWorkView::ShowPartsWait()
{
    // Once the page's own document is in, the kept check waits only for the rest of it.
    if (m_checkAfterLoad && m_checkAfterLoadAsked && m_frame && m_client && m_client->IsWaitingForParts() &&
        g_StatusTextStack.Shown().Compare(LoadText(kCrStrCheckKept)) == 0)
        ShowPageStatus(LoadText(kCrStrWaitingForParts), false);
}

void CWorkView::DropKeptCheck(unsigned textId)
{
    m_checkAfterLoadCommand = kCheckCmdCheck;
    if (!std::exchange(m_checkAfterLoadAsked, false) || !m_frame)
        return;
    // A view that closes leaves its word to be read on whatever is shown next.
    if (textId == kCrStrKeptCheckClosed)
        m_frame->PushStatusTextId(textId, true);
    else
        ShowPageStatus(LoadText(textId), true);
}

void CWorkView::ShowPageStatus(const CWideText& text, bool ofDocument)
{
    if (m_frame)
        m_frame->PushPageStatusText(GetPage(), ofDocument ? DocumentNumber() : 0, text);
}

uint64_t CWorkView::DocumentNumber() const { return (m_client ? m_client->GetDocumentCount() : 0) + 1; }

void CWorkView::OnShownInPane() { SayFailedLoad(true); }

void CWorkView::SayFailedLoad(bool shownNow)
{
    CPageRecord* page = GetPage();
    if (!page || !page->m_saved || !m_client || !m_frame || m_client->IsLoading())
        return;
    CPageWatchInput held;
    held.documentStatus = m_client->GetDocumentStatus();
    held.documentLoadError = m_client->GetDocumentLoadError();
    held.errorStatusFails = !page->m_errorAnswerIsPage;
    const int32_t failed = FailedDocumentCode(held);
    if (failed == 0)
        return;
    const uint64_t document = DocumentNumber();
    if (!shownNow && (m_failedLoadSaid == document || !IsPageInPane()))
        return;
    m_failedLoadSaid = document;
    CWideText text;
    if (failed > 0)
        text.FormatResource(nullptr, kCrStrAddressFailed, int(failed));
    else
        text = LoadText(kCrStrAddressSilent);
    // The pane shows the result stored before, not one of what the address gives now (a page
    // that could not be checked shows why instead).
    if (page->m_checkState >= 0 && !page->m_resultJson.IsEmpty()) {
        text.Append(u" ");
        text.Append(LoadText(kCrStrStoredResultShown));
    }
    ShowPageStatus(text, true);
}

namespace {

// A new capture's number is a new entry of the project's archive (the lowest free id), so that
// capture numbers are unique within the project.
void GiveArchiveEntry(CMainFrame* frame, CPageCapture* capture)
{
    if (!frame || !capture || capture->m_archiveEntry)
        return;
    if (CPackEntry* entry = frame->GetProject().GetArchive().NewEntry(0)) {
        capture->m_archiveEntry = entry;
        capture->m_captureId = entry->id;
    }
}

}  // namespace

void CWorkView::TakeAutoCapture()
{
    CPageRecord* page = GetPage();
    if (m_autoCapturePending || !m_offscreen || !page || !page->m_saved || page->m_pageCapture.HasImage())
        return;
    // The page's pixels come once the engine has drawn a frame (a hidden view is shown for it).
    m_autoCapturePending = true;
    const QPointer<CWorkView> self(this);
    m_offscreen->GrabPagePixels([self](const QImage& pixels) {
        if (!self)
            return;
        self->m_autoCapturePending = false;
        self->StoreAutoCapture(pixels);
    });
}

void CWorkView::StoreAutoCapture(const QImage& pixels)
{
    CPageRecord* page = GetPage();
    if (!page || !page->m_saved || page->m_pageCapture.HasImage() || !m_offscreen || !m_frame)
        return;
    const EAutoCapture result = StorePageAutoCapture(m_offscreen, page, pixels, m_offscreen->GetAnimationFrame() >= 0,
                                                     GetTickCount());
    if (result != EAutoCapture::kStored)
        return;
    GiveArchiveEntry(m_frame, &page->m_pageCapture);
    m_frame->GetProject().MarkPageModified(page, true);
    if (!IsActiveTab())
        m_offscreen->SetHidden(true);
    if (m_infoPane)
        m_infoPane->GetScreenshot()->Refresh(false);
}

bool CWorkView::IsPickInThisView() const
{
    return g_PickView.Get() == static_cast<const IWorkViewHost*>(this);
}

void CWorkView::ClearPick()
{
    if (IsPickInThisView())
        CancelPick();
}

bool CWorkView::InjectPreCheck() { return RunCheckWord("PreCheck", u"", 0); }

void CWorkView::ResetForLoading(CPageRecord* page)
{
    if (page)
        page->ResetForLoad();
}

void CWorkView::ShowStateInPane()
{
    CPageRecord* page = GetPage();
    if (!page || !m_frame)
        return;
    if (IsPageInPane())
        m_frame->ShowPageResults(page, this);
}

bool CWorkView::IsPageInPane() const
{
    // A page in the background leaves the pane alone.
    const CWorkViewBase* paneView = m_frame ? m_frame->GetPaneView() : nullptr;
    return m_frame && (paneView == this || (!paneView && IsActiveTab()));
}

void CWorkView::SetToggles()
{
    m_toggleStyle = 1;
    m_toggleColor = 1;
    m_toggleBlocks = 1;
    m_toggleBackground = 1;
}

// ---- Page source ------------------------------------------------------------------------------

void CWorkView::RequestSource(bool force)
{
    CPageRecord* page = GetPage();
    if (!page || m_sourceRequest)
        return;
    if (!force && page->m_pageSource.Get()[0] == u'.')
        return;
    if (!force && !m_sourceGivenUp.IsEmpty() && page->m_address.Compare(m_sourceGivenUp) == 0)
        return;  // this page did not answer: only the user asks again
    m_sourceGivenUp.Empty();
    CWebBrowser* browser = GetBrowser();
    if (!browser || browser->IsClosing() || !browser->HasLiveRenderer())
        return;
    const CWideText fetching = LoadText(kWvStrFetchingSource);
    if (page->m_pageSource.Compare(fetching) != 0) {
        page->m_pageSource = fetching;
        ShowSource(WithoutMarker(fetching));
    }
    auto request = std::make_shared<CSourceRequest>(this, page->m_address, m_client ? m_client->GetDocumentCount() : 0);
    m_sourceRequestTick = GetTickCount();
    browser->GetSource([request](const QString& html) { request->Visit(html); });
}

bool CWorkView::ExpireSourceRequest()
{
    if (!m_sourceRequest)
        return false;
    const uint32_t now = GetTickCount();
    if (m_runs.GetCount() > 0) {
        // The renderer answers once the check has run: the time limit starts after it.
        m_sourceRequestTick = now;
        return false;
    }
    if (uint32_t(now - m_sourceRequestTick) <= kWvSourceRequestTimeoutMs)
        return false;
    // The view is idle again; a late source is kept only while the page has none.
    m_sourceRequest->GiveUp();
    CPageRecord* page = GetPage();
    if (!page)
        return true;
    m_sourceGivenUp = page->m_address;
    // The failure is shown, never kept as the page's source: the page stays without one.
    page->m_pageSource.Empty();
    ShowSource(WithoutMarker(LoadText(kWvStrSourceFailed)));
    return true;
}

// ---- A page that answers nothing ---------------------------------------------------------------

void CWorkView::ProbePage(uint32_t now)
{
    if (m_client)
        m_client->ProbePage(now);
}

bool CWorkView::IsPageStuck(uint32_t now, uint32_t waitMs) const
{
    // Without a client nothing answers and nothing runs.
    return m_client ? m_client->IsPageStuck(now, waitMs) : true;
}

void CWorkView::OnCheckRunStarted(const char16_t* callback)
{
    m_runs.MarkBegun(QString::fromUtf16(callback ? callback : u"").toStdString());
}

bool CWorkView::IsCheckRunning() { return m_runs.HasBegunRun(GetTickCount(), kCheckReplyTimeoutMs); }

void CWorkView::OnAwaitedDocumentGivenUp()
{
    // The check was kept for the page asked for, not for the one still shown.
    if (std::exchange(m_checkAfterLoad, 0))
        DropKeptCheck(kCrStrKeptCheckDropped);
}

void CWorkView::OnNewDocument()
{
    // Nothing of the document before answers any more.
    m_runs.Clear();
    CPageRecord* page = GetPage();
    // Nor does what the status bar said about it.
    if (m_frame && page)
        m_frame->OnPageDocument(page, DocumentNumber());
    if (!page || page->m_saved || m_mode == kPageModeSaved)
        return;  // a saved page keeps its stored result
    m_shownCheck = CShownCheck();
    const bool hadResult = page->HasScores() || !page->m_resultJson.IsEmpty();
    // A refusal of the check (an empty page, a frameset) was about that document too.
    const bool statusChanges = hadResult || page->m_checkState < 0;
    ResetForLoading(page);
    if (!statusChanges || !m_frame)
        return;
    page->FreeResultDocument();
    page->m_resultJson.Empty();
    // The pane says so when it shows this page.
    if (IsPageInPane())
        page->ShowStatusIn(m_frame->GetPaneResultBrowser());
    page->SetScores(GetViewId(), m_frame, nullptr);
}

void CWorkView::StopCheck()
{
    m_checkAfterLoad = 0;
    m_checkAfterLoadCommand = kCheckCmdCheck;
    m_checkAfterLoadAsked = false;
    m_marksAnswer = 0;
    m_keepMarks = true;
    // A late reply or result page finds no run waiting for it.
    m_runs.Clear();
    m_shownCheck = CShownCheck();
    if (CWebBrowser* browser = GetBrowser(); browser && m_client && m_client->IsLoading())
        browser->StopLoad();
    if (m_frame)
        m_frame->UpdateResultComing();
}

void CWorkView::GiveUpPage()
{
    if (m_client)
        m_client->EndStuckRenderer();
    // No reply, source or check will come from it.
    m_runs.Clear();
    if (m_sourceRequest)
        m_sourceRequest->Detach();
    if (std::exchange(m_checkAfterLoad, 0))
        DropKeptCheck(kCrStrKeptCheckDropped);
}

void CWorkView::ShowSource(const char16_t* text)
{
    CPageRecord* page = GetPage();
    if (!page || !m_frame)
        return;
    if (CSourceViewTab* source = m_frame->FindSourceView(page, nullptr))
        source->SetText(text, true);
}

// ---- Addresses --------------------------------------------------------------------------------

void CWorkView::AddUrlHistory(const char16_t* address, bool alsoToRecent)
{
    // Every view of an unsaved page keeps a history, a validator's too.
    if (m_mode == kPageModeSaved || !m_history.Add(address))
        return;
    if (alsoToRecent)
        AddRecentUrl(address);
}

void CWorkView::AddRecentUrl(const char16_t* address)
{
    // A validator's own addresses (the service with the checked page in its query) are not the
    // user's: they stay out of the list kept between runs.
    if (m_mode == int(kCmdHtmlValidator) || m_mode == int(kCmdCssValidator))
        return;
    if (CRecentUrlList* recent = m_frame ? m_frame->GetRecentUrlList() : nullptr)
        recent->Add(address, u"");
}

CBrowseButton* CWorkView::GetAddressBox() const
{
    return m_addressButton ? m_addressButton->GetBrowseButton() : nullptr;
}

bool CWorkView::HasAddressBox()
{
    const CBrowseButton* box = GetAddressBox();
    return box && box->GetEdit();
}

CWideText CWorkView::GetAddressText() const
{
    const CBrowseButton* box = GetAddressBox();
    return box && box->GetEdit() ? Wide(box->GetEdit()->text()) : CWideText();
}

void CWorkView::SetAddressText(const char16_t* text)
{
    // An address the user is typing is not replaced by the page's: the box follows the page again
    // once the typed address was entered.
    const CBrowseButton* box = GetAddressBox();
    const QLineEdit* edit = box ? box->GetEdit() : nullptr;
    if (edit && edit->hasFocus() && edit->isModified())
        return;
    ShowAddressText(text);
}

void CWorkView::ShowAddressText(const char16_t* text)
{
    if (m_addressButton)
        m_addressButton->SetContents(text);
    if (CBrowseButton* box = GetAddressBox(); box && box->GetEdit())
        box->GetEdit()->setModified(false);
}

void CWorkView::EnterAddress()
{
    CPageRecord* page = GetPage();
    if (!page || m_mode == kPageModeSaved || !m_client)
        return;
    CWideText text = GetAddressText();
    // Entered: the address of the page it brings takes its place.
    if (CBrowseButton* box = GetAddressBox(); box && box->GetEdit())
        box->GetEdit()->setModified(false);
    ResetForLoading(page);
    const ETypedAddress what = PrepareTypedAddress(text, [this](CWideText& address) {
        return m_frame ? m_frame->CheckUrl(address, true, 2, true, false)
                       : CheckWebAddress(address, true, 2, true, false);
    });
    switch (what) {
    case ETypedAddress::NotWeb:
        ::MsgBox(m_frame, kWvStrNotWebAddress, nullptr, MB_OK, this);
        return;
    case ETypedAddress::Malformed:
        ::MsgBox(m_frame, kWvStrBadAddress, nullptr, MB_OK | MB_ICONINFORMATION, this);
        return;
    case ETypedAddress::Nothing:
        return;
    case ETypedAddress::Load:
        break;
    }
    page->ShowResult(false);
    m_client->LoadUrl(QStr(text));
}

void CWorkView::ShowAddressDropDown()
{
    CBrowseButton* box = GetAddressBox();
    if (!box)
        return;
    m_addressBoxRect = RECT{0, 0, 0, 0};
    const QPoint topLeft = box->mapToGlobal(QPoint(0, 0));
    RECT screen{topLeft.x(), topLeft.y(), topLeft.x() + box->width(), topLeft.y() + box->height()};
    const POINT at{screen.left, screen.bottom + 1};
    ShowPopupMenu(this, this, kWvWorkViewMenuId, 0, TPM_LEFTBUTTON, &at, WM_RECENT_URL_MENU, &screen);
}

intptr_t CWorkView::OnPopupMenuNotify(unsigned message, CMenu* popup, CPopupMenuRequest* request)
{
    if (message != WM_RECENT_URL_MENU || !popup || popup->IsNull())
        return 0;
    if (request && request->data)
        m_addressBoxRect = *static_cast<const RECT*>(request->data);
    while (popup->GetMenuItemCount() > 0)
        popup->DeleteMenu(0, MF_BYPOSITION);
    const int boxWidth = m_addressBoxRect.right - m_addressBoxRect.left;
    popup->GetSafeHmenu()->setMinimumWidth(std::max(kWvDropDownMinWidth, boxWidth));

    if (m_mode != kPageModeSaved) {
        int added = 0;
        for (int i = 0; i < m_history.GetCount(); ++i) {
            if (m_history.GetAt(i).IsEmpty())
                continue;
            popup->AppendMenu(MF_STRING | MF_OWNERDRAW, kWvCmdDropDownFirst + unsigned(i), m_history.GetAt(i));
            ++added;
        }
        return added == 0 ? -1 : 0;
    }
    m_dropDownPages.clear();
    if (!m_frame)
        return -1;
    const CPageCollection& pages = m_frame->GetPages();
    for (int i = 0; i < pages.GetPageCount(); ++i) {
        CPageRecord* page = pages.GetPage(i);
        if (!page || !page->m_saved)
            continue;
        if (int(m_dropDownPages.size()) == kWvDropDownSavedMax) {
            popup->AppendMenu(MF_STRING, kCmdSavedList, LoadText(kWvStrSavedListMore));
            break;
        }
        m_dropDownPages.push_back(page);
        const unsigned number = unsigned(m_dropDownPages.size());
        popup->AppendMenu(MF_STRING | MF_OWNERDRAW, kWvCmdDropDownFirst + number - 1,
                          FormatSavedPageItem(number, page->m_address, page->m_title));
    }
    return m_dropDownPages.empty() ? -1 : 0;
}

void CWorkView::OpenDropDownItem(int index)
{
    CPageRecord* page = GetPage();
    if (!page || !m_frame)
        return;
    if (m_mode == kPageModeSaved) {
        if (index < 0 || index >= int(m_dropDownPages.size()))
            return;
        CPageRecord* target = m_dropDownPages[size_t(index)];
        if (m_frame->GetPages().IndexOfChild(target) < 0)
            return;  // no longer in the collection
        CWorkViewBase* view = WorkViewOf(target);
        if (!view)
            view = m_frame->OpenPageInWorkView(target, 0, false, false);
        if (view)
            m_frame->GetWorkSpace().ActivateView(view);
        return;
    }
    const CWideText& address = m_history.GetAt(index);
    if (address.IsEmpty() || !m_client)
        return;
    ResetForLoading(page);
    page->ShowResult(false);
    m_client->LoadUrl(QStr(address));
}

void CWorkView::LoadOwnAddress(const char16_t* address)
{
    CPageRecord* page = GetPage();
    if (!page || !m_client)
        return;
    ResetForLoading(page);
    ShowAddressText(address);
    page->ShowResult(false);
    m_client->LoadTestPage(QStr(address));
}

void CWorkView::GoHome(const char16_t* address)
{
    CPageRecord* page = GetPage();
    if (!page || !address || !m_client)
        return;
    ResetForLoading(page);
    page->m_checkState = kPageStateLoading;
    ShowAddressText(address);
    page->ShowResult(false);
    m_client->LoadUrl(QStr(address));
}

void CWorkView::OpenPopupPage(const char16_t* address)
{
    if (!GetPage() || !m_frame || !address || !*address)
        return;
    auto* page = new CPageRecord(&m_frame->GetProject(), address, false);
    m_frame->OpenPageInWorkView(page, 0, false, false);
    if (m_frame->GetPages().IndexOfChild(page) < 0)
        delete page;  // the collection did not take it
}

// ---- Reload -----------------------------------------------------------------------------------

void CWorkView::ReloadPage(bool resetFailed)
{
    CPageRecord* page = GetPage();
    if (!m_client || !m_client->GetBrowser() || m_client->IsLoading())
        return;
    const bool refused = page && resetFailed && page->m_checkState < 0;
    if (refused)
        ResetForLoading(page);
    SetToggles();
    if (page)
        page->ShowResult(false);
    // The pane and the page's row no longer say why the page cannot be checked.
    if (refused && page->m_saved) {
        ShowStateInPane();
        if (m_frame)
            m_frame->RedrawPageRow(page);
    }
    // A first load stopped before the page came left no document to reload. A saved page is
    // loaded from its own address: after a step inside its document (a fragment, a pushed or
    // replaced entry) the engine would reload the address the step showed, which is not the
    // page's and which its navigation lock refuses.
    const QString shown = m_client->GetBrowser()->GetURL();
    if (page && !page->m_address.IsEmpty() && (shown.isEmpty() || (page->m_saved && shown != QStr(page->m_address))))
        m_client->LoadUrl(QStr(page->m_address));
    else
        m_client->Reload();
}

// ---- Commands ---------------------------------------------------------------------------------

bool CWorkView::OnControlNotify(unsigned id, int code, QWidget* source)
{
    if (id == kWvCmdLiveAddress || id == kWvCmdSavedAddress) {
        if (code == kBrowseNotifyDropDown) {
            ShowAddressDropDown();
            return true;
        }
        if (code == kBrowseNotifyEnter)
            return RunCommand(this, id);
        return false;
    }
    return ICommandTarget::OnControlNotify(id, code, source);
}

bool CWorkView::DispatchCommand(unsigned id, CCmdUI* cmdUI)
{
    CPageRecord* page = GetPage();
    CWebBrowser* browser = GetBrowser();
    const bool saved = m_mode == kPageModeSaved;
    const bool loading = m_client && m_client->IsLoading();

    switch (id) {
    case kWvCmdBack:
    case kWvCmdForward: {
        const bool back = id == kWvCmdBack;
        if (saved) {
            const int index = page && m_frame ? m_frame->GetPages().IndexOfChild(page) : -1;
            if (cmdUI) {
                cmdUI->Enable(index >= 0);
                return true;
            }
            if (index < 0)
                return true;
            const CPageCollection& pages = m_frame->GetPages();
            const int step = back ? -1 : 1;
            for (int i = index + step; i >= 0 && i < pages.GetPageCount(); i += step) {
                CPageRecord* other = pages.GetPage(i);
                if (other && other->m_saved) {
                    m_frame->SelectPage(id, other, false, 0);
                    return true;
                }
            }
            MessageBox(LoadText(back ? kWvStrFirstSavedPage : kWvStrLastSavedPage), nullptr, MB_OK);
            return true;
        }
        const bool can = browser && m_client && (back ? m_client->CanGoBack() : m_client->CanGoForward());
        if (cmdUI) {
            cmdUI->Enable(can);
            return true;
        }
        // As a typed address: a page stuck in its script does not keep the step from coming.
        if (can)
            back ? m_client->GoBack() : m_client->GoForward();
        return true;
    }
    case kWvCmdReload:
        if (cmdUI)
            cmdUI->Enable(browser && !loading);
        else
            ReloadPage(true);
        return true;
    case kWvCmdStop:
        if (cmdUI)
            cmdUI->Enable(browser && loading);
        else if (browser && loading)
            browser->StopLoad();
        return true;
    case kWvCmdLiveAddress:
        if (cmdUI)
            cmdUI->Enable(true);
        else if (!saved)
            EnterAddress();
        return true;
    case kWvCmdSavedAddress:
        if (cmdUI)
            cmdUI->Enable(true);
        return true;
    case kWvCmdLiveLabel:
        if (cmdUI) {
            bool alsoSaved = false;
            if (page && m_frame)
                alsoSaved = m_frame->GetPages().FindByUrl(page->m_address, 1) >= 0;
            cmdUI->SetText(alsoSaved ? kToolbarLabelCheck : kLabelFiller);
        }
        return true;
    case kWvCmdSavedLabel:
        if (cmdUI) {
            CWideText text;
            const int index = page && m_frame ? m_frame->GetPages().SavedIndexOf(page) : -1;
            if (index >= 0)
                text.Format(u"%u", unsigned(index + 1));
            cmdUI->SetText(text);
        }
        return true;
    case kWvCmdShowDevTools:
    case kWvCmdHideDevTools: {
        const bool shown = IsDevToolsPaneShown();
        if (cmdUI) {
            cmdUI->Enable(true);
            cmdUI->SetCheck(id == kWvCmdShowDevTools ? shown : !shown);
            return true;
        }
        if (!m_client)
            return true;
        if (shown)
            m_client->CloseDevTools();
        else
            m_client->ShowDevTools(QPoint(-1, -1));
        return true;
    }
    case kWvCmdOpenInShell:
        if (cmdUI)
            cmdUI->Enable(page && IsHttpOrHttpsAddress(page->m_address));
        else if (page && IsHttpOrHttpsAddress(page->m_address))
            UiSeam().ShellOpen(page->m_address);
        return true;
    case kWvCmdRetakeCapture:
        if (cmdUI) {
            cmdUI->Enable(true);
            return true;
        }
        if (!browser || !page)
            return true;
        // The page watch takes the capture anew.
        if (!page->m_pageCapture.IsEmpty())
            m_frame->GetProject().MarkPageModified(page, true);
        if (CPageCapture** ring = page->m_pageCapture.GetProjectRing())
            page->m_pageCapture.Unlink(*ring);
        page->m_pageCapture.Clear();
        if (m_offscreen)
            m_offscreen->Invalidate();
        if (m_infoPane)
            m_infoPane->GetScreenshot()->Refresh(false);
        return true;
    case kWvCmdTestPages:
    case kWvCmdTestRequest:
        if (cmdUI)
            cmdUI->Enable(browser != nullptr);
        else if (browser && page && m_client)
            LoadOwnAddress(id == kWvCmdTestPages ? kWvTestPagesAddress : kWvTestRequestAddress);
        return true;
    case kWvCmdZoomIn:
    case kWvCmdZoomOut:
    case kWvCmdZoomReset: {
        if (cmdUI) {
            cmdUI->Enable(browser != nullptr);
            return true;
        }
        if (!browser)
            return true;
        double level = browser->GetZoomLevel();
        if (id == kWvCmdZoomOut && level > -kZoomLimit)
            level -= kZoomStep;
        else if (id == kWvCmdZoomIn && level < kZoomLimit)
            level += kZoomStep;
        else if (id == kWvCmdZoomReset)
            level = 0.0;
        browser->SetZoomLevel(level);
        return true;
    }
    case kCmdSavedList:
        if (cmdUI)
            cmdUI->Enable(true);
        else if (m_frame)
            m_frame->GetWorkSpace().ActivateTabOfKind(kTabKindSavedList);
        return true;
    case kWvCmdPageInfo:
        if (cmdUI) {
            cmdUI->Enable(saved);
            cmdUI->SetCheck(g_ShowWorkViewTool != 0 ? 1 : 0);
        } else if (saved) {
            TogglePageInfoPanes();
        }
        return true;
    case CUrlInfoPane::kNameButton:
    case CUrlInfoPane::kDescriptionButton:
    case CUrlInfoPane::kScreenshot:
        if (!cmdUI) {
            OnInfoPaneCommand(id);
            return true;
        }
        if (id == CUrlInfoPane::kScreenshot) {
            cmdUI->Enable(true);
            return true;
        }
        if (m_infoPane && page) {
            const CWideText typed = id == CUrlInfoPane::kNameButton
                                        ? Trimmed(Wide(m_infoPane->GetNameEdit()->text()))
                                        : Trimmed(Wide(m_infoPane->GetDescriptionEdit()->toPlainText()));
            // The description edit gives line breaks back in its own form.
            const CWideText stored = id == CUrlInfoPane::kNameButton
                                         ? page->m_title
                                         : Trimmed(Wide(PlainEditForm(QStr(page->m_description))));
            cmdUI->Enable(typed.Compare(stored) != 0);
        } else {
            cmdUI->Enable(false);
        }
        return true;
    default:
        break;
    }
    if (IsCheckRunnerCommand(id)) {
        DoCheckCommand(id, cmdUI, nullptr);
        return true;
    }
    if (id >= kWvCmdNoActionFirst && id <= kWvCmdNoActionLast) {
        if (cmdUI)
            cmdUI->Enable(false);
        return true;
    }
    if (id >= kWvCmdDropDownFirst && id <= kWvCmdDropDownLast) {
        if (cmdUI)
            cmdUI->Enable(true);
        else
            OpenDropDownItem(int(id - kWvCmdDropDownFirst));
        return true;
    }
    return false;
}

void CWorkView::TogglePageInfoPanes()
{
    g_ShowWorkViewTool = g_ShowWorkViewTool != 0 ? 0 : 1;
    if (!m_frame)
        return;
    CPageCollection& pages = m_frame->GetPages();
    for (int i = 0; i < pages.GetPageCount(); ++i) {
        CPageRecord* page = pages.GetPage(i);
        auto* view = page && page->m_saved ? dynamic_cast<CWorkView*>(WorkViewOf(page)) : nullptr;
        if (view && view->m_infoPane)
            view->RecalcLayout();
    }
    m_frame->SaveOptions();
}

void CWorkView::OnInfoPaneCommand(unsigned id)
{
    CPageRecord* page = GetPage();
    if (!m_infoPane || !page || id == CUrlInfoPane::kScreenshot)
        return;
    if (id == CUrlInfoPane::kNameButton) {
        CColoredEdit* edit = m_infoPane->GetNameEdit();
        if (edit->isReadOnly()) {
            SetEditEditable(edit, true);
            return;
        }
        SetEditEditable(edit, false);
        page->m_title = Trimmed(Wide(edit->text()));
        page->m_titleUnconfirmed = 0;  // the user's own
        edit->setFocus();
    } else {
        QPlainTextEdit* edit = m_infoPane->GetDescriptionEdit();
        if (edit->isReadOnly()) {
            m_infoPane->SetDescriptionEditable(true);
            return;
        }
        m_infoPane->SetDescriptionEditable(false);
        page->m_description = Trimmed(Wide(edit->toPlainText()));
        edit->setFocus();
    }
    if (m_frame) {
        m_frame->RedrawPageRow(page);
        // The saved-page list shows the new text too, so that its own store (and the save
        // question, which commits it) does not put the old one back.
        CURLMgrView* list = m_frame->GetUrlMgrView();
        if (list && list->GetCurrentPage() == page) {
            if (id == CUrlInfoPane::kNameButton)
                list->GetTitleEdit()->setText(QStr(page->m_title));
            else
                list->GetDescriptionEdit()->setPlainText(QStr(page->m_description));
        }
        m_frame->GetProject().MarkPageModified(page, true);
    }
}

void CWorkView::UpdateToolbarState()
{
    if (!m_toolBar)
        return;
    UpdateToolBarButtons(this, m_toolBar);
    if (m_label) {
        struct CTextCatcher final : CCmdUI {
            CWideText text;
            bool set = false;
            void SetText(const char16_t* value) override
            {
                text = value;
                set = true;
            }
        } catcher;
        catcher.m_nID = m_label->GetCommandId();
        DispatchCommand(m_label->GetCommandId(), &catcher);
        if (catcher.set && catcher.text.Compare(m_label->GetLabelText()) != 0)
            m_label->SetLabelText(catcher.text);
    }
}

void CWorkView::UpdateInfoPaneState()
{
    if (!m_infoPane)
        return;
    const bool hasPage = GetPage() != nullptr;
    // The edits are editable while there is a page; a button only while its edit differs.
    if (m_infoPane->GetNameEdit()->isReadOnly() == hasPage)
        SetEditEditable(m_infoPane->GetNameEdit(), hasPage);
    if (m_infoPane->IsDescriptionEditable() != hasPage)
        m_infoPane->SetDescriptionEditable(hasPage);
    const unsigned ids[] = {CUrlInfoPane::kNameButton, CUrlInfoPane::kDescriptionButton, CUrlInfoPane::kScreenshot};
    RunControlUpdates(m_infoPane, this, ids, 3);
}

// ---- IWorkViewHost ----------------------------------------------------------------------------

CWebBrowser* CWorkView::GetBrowser() { return m_client ? m_client->GetBrowser() : nullptr; }

CWorkViewOffscreenWnd* CWorkView::GetOffscreenWindow() const { return m_offscreen.data(); }

bool CWorkView::IsBatchActive() { return m_frame && m_frame->IsBatchActive(); }

CPageRowState CWorkView::HidePageRow(CPageRecord*, bool) { return CPageRowState(); }

void CWorkView::RestorePageRow(CPageRecord* page, const CPageRowState&, bool)
{
    if (page && m_frame && m_frame->GetSavedListView())
        m_frame->MeasurePageRow(page);
}

void CWorkView::SetPageNameField(const char16_t* name)
{
    if (m_infoPane)
        m_infoPane->GetNameEdit()->setText(QStr(name));
}

void CWorkView::SetTabTitle(const char16_t* text)
{
    if (m_frame)
        m_frame->GetWorkSpace().SetTabCaption(this, text);
}

bool CWorkView::IsCommandEnabled(int commandId)
{
    CCmdUIProbe probe{unsigned(commandId)};
    return DispatchCommand(unsigned(commandId), &probe) && probe.IsEnabled();
}

void CWorkView::ExecuteCommand(int commandId) { RunCommand(this, unsigned(commandId)); }

bool CWorkView::IsDevToolsPaneShown() { return m_splitter && !m_splitter->IsBottomPaneHidden(); }

int CWorkView::GetDevToolsPaneHeight()
{
    if (!m_splitter)
        return 0;
    const RECT& bottom = m_splitter->GetBottomRect();
    return bottom.bottom - bottom.top;
}

QWidget* CWorkView::ShowDevToolsPane(int height)
{
    if (!m_splitter)
        return nullptr;
    m_splitter->SetBottomPaneHeight(height);
    m_splitter->ShowBottomPane();
    m_splitter->RecalcLayout();
    return m_bottomPane;
}

void CWorkView::HideDevToolsPane()
{
    if (!m_splitter)
        return;
    m_splitter->HideBottomPane();
    m_splitter->RecalcLayout();
}

bool CWorkView::IsActiveTab() const
{
    return m_frame && m_frame->GetWorkSpace().GetActiveView() == this;
}

int CWorkView::MessageBox(const char16_t* text, const char16_t* caption, unsigned style)
{
    const QPointer<CWorkView> self(this);
    QPointer<QWidget> before;
    bool switched = false;
    if (m_frame && !IsActiveTab()) {
        before = m_frame->GetWorkSpace().GetActiveView();
        m_frame->GetWorkSpace().ActivateView(this);
        switched = true;
    }
    CMainFrame* frame = m_frame;
    const int answer = ::MsgBox(frame, CTextOrId(text), caption ? CTextOrId(caption) : CTextOrId(nullptr), style,
                              self ? static_cast<QWidget*>(self.data()) : nullptr);
    if (switched && self && before && frame->GetWorkSpace().IndexOfWindow(before) >= 0 && self->IsActiveTab())
        frame->GetWorkSpace().ActivateView(before);
    return answer;
}


void CWorkView::ShowObjectInfos(const std::vector<CWideText>&) {}

void CWorkView::FocusResultBrowser()
{
    // The result browser itself (its page takes the keys), not the pane around it.
    CEvalPane* pane = m_frame ? m_frame->GetEvalPaneWindow() : nullptr;
    CHTMLSync* results = pane ? pane->GetResultBrowser() : nullptr;
    CWebBrowser* browser = results ? results->GetBrowser() : nullptr;
    QWidget* view = browser ? browser->GetView() : nullptr;
    if (!view)
        return;
    view->setFocus(Qt::OtherFocusReason);
}

void CWorkView::ShowStatusText(const char16_t* text) { ShowPageStatus(CWideText(text), true); }

void InstallWorkViewFactory()
{
    CMainFrame::SetWorkViewFactory([](CMainFrame* frame, CPageRecord* page, int mode) -> CWorkViewBase* {
        return new CWorkView(frame, page, mode);
    });
}

// ---- Check runner -------------------------------------------------------------------------------

namespace {

CWideText WideFromAscii(const char* text)
{
    CWideText out;
    for (const char* p = text; p && *p; ++p) {
        const char16_t c = char16_t(static_cast<unsigned char>(*p));
        out.Append(&c, 1);
    }
    return out;
}

CTextSpan SpanAfter(const CTextSpan& span, int count)
{
    return span.length >= count ? CTextSpan(span.start + count, span.length - count) : CTextSpan();
}

}  // namespace

void CWorkView::DoCheckCommand(unsigned id, CCmdUI* cmdUI, const char16_t* parameter, int parameterLength)
{
    CPageRecord* page = GetPage();
    CWebBrowser* browser = GetBrowser();
    CCheckEnableInput in;
    in.hasBrowser = browser != nullptr;
    in.hasPage = m_frame && page;
    in.loading = m_client && m_client->IsLoading();
    // A page whose renderer has ended has no main frame to run the check in.
    in.mainFrameValid = browser && !browser->IsClosing() && browser->HasLiveRenderer();
    in.savedPage = page && page->m_saved;
    in.pageState = page ? page->m_checkState : 0;
    in.address = page ? page->m_address.Get() : nullptr;
    if (cmdUI) {
        cmdUI->Enable(IsCheckCommandEnabled(id, in) || IsCheckKeptUntilReady(id, in));
        return;
    }
    if (IsCheckKeptUntilReady(id, in)) {
        KeepCheckUntilReady(id);
        return;
    }
    if (!in.hasBrowser || !in.hasPage || in.loading)
        return;
    if (!in.mainFrameValid) {
        MessageBox(LoadText(kCrStrBadMainFrame), nullptr, MB_OK);
        return;
    }
    const bool saved = page->m_saved != 0;
    if (IsCheckAndSave(id, saved)) {
        RunCheckAndSave(id, page);
        return;
    }
    if (saved && IsPageCheckCommand(id) && RefuseFailedDocument(page))
        return;
    const QPointer<CWorkView> self(this);
    CWideText ownParameter;
    if (id == kCheckCmdHighlight || IsPageToggleCommand(id)) {
        if (!AskToShowView() || !self || !GetPage())
            return;
        if (id == kCheckCmdHighlight) {
            if (parameter)
                ownParameter.Assign(parameter, parameterLength < 0 ? -1 : parameterLength);
            // A saved page's findings of its main document are found whatever the address it
            // was loaded under this time (a redirect that adds a session token, say).
            if ((page = GetPage()) && page->m_saved) {
                CWideText path;
                PathOfOwnResult(page->m_resultJson.Get(), ownParameter.Get(), &path);
                ownParameter = path;
            }
        } else {
            uint8_t* flag = id == kCheckCmdToggleStyle   ? &m_toggleStyle
                            : id == kCheckCmdToggleColor ? &m_toggleColor
                            : id == kCheckCmdDivideBlocks ? &m_toggleBlocks
                                                          : &m_toggleBackground;
            const char16_t* on = id == kCheckCmdToggleStyle   ? u"styleoff"
                                 : id == kCheckCmdToggleColor ? u"togray"
                                 : id == kCheckCmdDivideBlocks ? u"Divide"
                                                               : u"bgimgoff";
            ownParameter = *flag ? on : u"";
            *flag = *flag ? 0 : 1;
        }
    } else if (IsPageCheckCommand(id)) {
        m_checkAfterLoad = 0;
        m_checkAfterLoadCommand = kCheckCmdCheck;
        m_checkAfterLoadAsked = false;
        // The user's marks and captures are kept or dropped as the user says, never in silence.
        bool dropCaptures = false;
        const int presetAnswer = std::exchange(m_marksAnswer, 0);
        const int captures = page->m_itemCaptures.GetCount();
        const int marks = page->m_saved ? CountResultMarks(page->m_resultJson.Get(), page->m_resultJson.GetLength()) : 0;
        int answer = IDYES;
        if (presetAnswer == IDYES || presetAnswer == IDNO) {
            answer = presetAnswer;
        } else if (captures > 0 || marks > 0) {
            CWideText question;
            if (marks > 0)
                question.FormatResource(nullptr, kCrStrKeepMarks, marks, captures);
            else
                question.FormatResource(nullptr, kCrStrKeepCaptures, captures);
            // Enter keeps the marks and captures: a day's work is dropped only when the user says so.
            answer = MessageBox(question, nullptr, MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON1);
            if (!self || !(page = GetPage()))
                return;
            if (answer != IDYES && answer != IDNO)
                return;
        }
        dropCaptures = answer == IDNO && captures > 0;
        m_keepMarks = answer != IDNO;
        CNarrowText settings;
        m_frame->GetCheckItemRoot().FormatItemSettings(settings);
        ownParameter = WideFromAscii(settings.Get());
        if (dropCaptures) {
            DeleteCaptureArray(page->m_itemCaptures);
            m_frame->GetProject().MarkPageModified(page, true);
        }
        // The page keeps its result until the reply replaces it.
    }
    const char* word = CheckCommandWord(id, saved, g_CheckIFrame != 0);
    if (word)
        RunCheckWord(word, ownParameter.Get(), ownParameter.GetLength());
}

bool CWorkView::AskToShowView()
{
    if (!m_frame)
        return false;
    if (IsActiveTab())
        return true;
    if (g_CheckGoWorkView == 0) {
        const QPointer<CWorkView> self(this);
        CMainFrame* frame = m_frame;
        CAskDlg ask(frame);
        const CWideText question = LoadText(kCrStrGoToWorkView);
        ask.SetMessage(question);
        ask.SetMode(CAskDlg::kModeYesNo);
        const int answer = ask.DoModal();
        if (ask.GetDontAskAgain())
            g_CheckGoWorkView = 1;
        frame->SaveOptions();
        if (!self || answer != IDYES)
            return false;
    }
    m_frame->GetWorkSpace().ActivateView(this);
    return true;
}

void CWorkView::RunCheckAndSave(unsigned id, CPageRecord* page)
{
    const QPointer<CWorkView> self(this);
    CMainFrame* frame = m_frame;
    CWideText address = page->m_address;
    const int check = frame->CheckUrl(address, false, kNoDefaultScheme, false, false);
    if (check == kAddressBadScheme) {
        frame->MsgBoxId(kCrStrNotWebAddress, nullptr, MB_OK);
        return;
    }
    if (check != kAddressAccepted) {
        if (!page->m_address.IsEmpty())
            frame->MsgBoxId(kCrStrBadAddress, nullptr, MB_OK | MB_ICONINFORMATION);
        return;
    }
    CPageCollection& pages = frame->GetPages();
    const int limit = g_MaxWorkViews;
    if (limit > 0 && pages.CountSaved() >= limit) {
        CWideText text;
        text.FormatResource(nullptr, kCrStrSaveLimit, limit);
        frame->MsgBoxText(text, nullptr, MB_OK);
        return;
    }
    if (page->m_checkState < 0) {
        const unsigned reasonId = page->m_checkState == kPageStateEmpty      ? kCrStrReasonEmpty
                                  : page->m_checkState == kPageStateFrameset ? kCrStrReasonFrameset
                                                                             : kCrStrReasonError;
        const CWideText reason = LoadText(reasonId);
        CWideText text;
        text.FormatResource(nullptr, kCrStrUnsupported, reason.Get());
        frame->MsgBoxText(text, nullptr, MB_OK);
        return;
    }
    bool duplicate = false;
    for (int i = 0; i < pages.GetPageCount() && !duplicate; ++i) {
        const CPageRecord* other = pages.GetPage(i);
        duplicate = other && other->m_saved && other->m_address.Compare(page->m_address) == 0;
    }
    if (duplicate) {
        CWideText question;
        question.FormatResource(nullptr, kCrStrAlreadySaved, page->m_address.Get());
        const int answer = MessageBox(question, nullptr, MB_YESNO | MB_ICONQUESTION);
        if (!self || !(page = GetPage()) || answer != IDYES)
            return;
    }
    // The document shown may have changed while the question was up.
    const CDocumentAnswer shown = m_client ? m_client->GetDocumentAnswer() : CDocumentAnswer();
    auto* record = new CPageRecord(&frame->GetProject(), page->m_address, true);
    // Saved from an error answer the engine told for the document shown: that answer is the page
    // the user audits. Saved while the answer is not known, the copy is judged by its own load.
    record->m_errorAnswerIsPage =
        shown.kind == CDocumentAnswer::kHttp && !shown.asked && shown.code >= 400 ? 1 : 0;
    if (!pages.AddPage(record)) {
        delete record;
        return;
    }
    frame->MeasurePageRow(record);
    frame->MarkPageListDirty();
    frame->UpdateEvalButtonCounts();
    frame->GetProject().MarkPageModified(record, true);
    if (id == kCheckCmdCheckAndSave) {
        DoCheckCommand(kCheckCmdCheckOnly, nullptr, nullptr);
        if (!self || pages.IndexOfChild(record) < 0)
            return;
    }
    frame->OpenPageInWorkView(record, 0, id == kCheckCmdCheckAndSave, false);
}

bool CWorkView::RunCheckWord(const char* word, const char16_t* parameter, int parameterLength)
{
    size_t size = 0;
    const unsigned char* script = CheckScriptBytes(&size);
    if (!script || !GetBrowser() || !word)
        return false;
    const uint32_t serial = TakeEvalSerial();
    m_lastEvalSerial = serial;
    const std::string callback = MakeRunCallback(serial);
    std::string text;
    if (EvalModeFromNameA(word) != 0 || std::strcmp(word, "PreCheck") == 0) {
        m_runs.Add(serial, word, callback, GetTickCount());
        // A run that waits for its reply says when it begins: until its reply the page is busy
        // with the program's check, not stuck (it answers no probe meanwhile).
        text = "console.debug('" + std::string(kCheckRunStartMark) + callback + "');";
    }
    text += ComposeCheckCall(script, size, word, serial, parameter, parameterLength, callback.c_str());
    RunScript(text);
    return true;
}

void CWorkView::RunScript(const std::string& text)
{
    if (CWebBrowser* browser = GetBrowser())
        browser->ExecuteJavaScript(QString::fromUtf8(text.data(), qsizetype(text.size())),
                                   QString::fromLatin1(kWvCheckScriptUrl), 1);
}

int CWorkView::ExpireCheckRuns()
{
    if (m_runs.GetCount() == 0)
        return 0;
    const uint32_t now = GetTickCount();
    // Probed while a run waits, to tell a page stuck in a script from a slow check at the end.
    ProbePage(now);
    int mode = 0;
    const int expired = m_runs.TakeExpired(now, kCheckReplyTimeoutMs, &mode);
    if (expired == 0 || !m_frame)
        return expired;
    // A check without a reply failed: the page keeps its last good result and says so.
    const QPointer<CWorkView> self(this);
    if (mode != 0)
        if (CPageRecord* page = GetPage())
            ShowCheckFailure(page, mode);
    if (!self)
        return expired;
    // A page stuck in a script holds its renderer busy for good: it is ended, not reloaded. A
    // check past its window no longer counts for the page.
    if (IsPageStuck(now, kWvStuckCheckMs))
        GiveUpPage();
    ShowPageStatus(LoadText(kCrStrNoReply), true);
    return expired;
}

void CWorkView::RunCheckCommand(unsigned commandId, const char* parameter)
{
    // 8-bit callers hand UTF-8.
    const QString text = QString::fromUtf8(parameter ? parameter : "");
    RunCheckCommandText(commandId, reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()));
}

void CWorkView::RunCheckCommandText(unsigned commandId, const char16_t* parameter, int length)
{
    // The result page may only highlight a finding.
    if (commandId == kCheckCmdHighlight)
        DoCheckCommand(commandId, nullptr, parameter ? parameter : u"", parameter ? length : 0);
}

// ---- Captures -------------------------------------------------------------------------------------

namespace {

// The pane's result browser while its main frame is valid, else null.
CWebBrowser* ValidResultBrowser(CMainFrame* frame)
{
    CEvalPane* pane = frame ? frame->GetEvalPaneWindow() : nullptr;
    CHTMLSync* host = pane ? pane->GetResultBrowser() : nullptr;
    CWebBrowser* browser = host ? host->GetBrowser() : nullptr;
    return browser && !browser->IsClosing() ? browser : nullptr;
}

}  // namespace

bool CWorkView::RunInResultPage(const char16_t* code, const char16_t* scriptUrl)
{
    CWebBrowser* browser = ValidResultBrowser(m_frame);
    if (!browser || !code)
        return false;
    browser->ExecuteJavaScript(QString::fromUtf16(code), QString::fromUtf16(scriptUrl ? scriptUrl : u""), 1);
    return true;
}

bool CWorkView::RefreshCaptureSection(CPageRecord* page, const char16_t* key)
{
    // A refresh is for the result page of this view's page only: the pane shows this view's
    // results (or, naming no view, the active tab's).
    if (!page || !key || !key[0] || !m_frame || GetPage() != page || !ValidResultBrowser(m_frame) ||
        !IsCaptureItemKey(key))
        return false;
    const CWorkViewBase* paneView = m_frame->GetPaneView();
    if (paneView != this && (paneView || !IsActiveTab()))
        return false;
    const uint32_t serial = TakeEvalSerial();
    m_lastRefreshSerial = serial;
    QString script;
    if (!ComposeCaptureRefreshScript(*page, key, serial, script))
        return false;
    return RunInResultPage(reinterpret_cast<const char16_t*>(script.utf16()), kCaptureRefreshScriptUrl);
}

void CWorkView::AddUserCapture(CPageCapture* capture, const char16_t* key)
{
    CPageRecord* page = GetPage();
    if (!capture)
        return;
    if (!page || capture->m_owner != page || !m_frame) {
        delete capture;
        return;
    }
    GiveArchiveEntry(m_frame, capture);
    const CWideText itemKey(key ? key : u"");
    const QPointer<CWorkView> self(this);
    CWideText description;
    const int answer = RunCapturePropsDialog(m_frame, *capture, description);
    // The page may have gone while the dialog ran.
    if (!self || answer != IDOK || GetPage() != page) {
        delete capture;
        return;
    }
    capture->m_description = description;
    if (page->m_itemCaptures.Add(capture) < 0) {
        delete capture;
        return;
    }
    m_frame->GetProject().MarkPageModified(page, true);
    RefreshCaptureSection(page, itemKey);
}

// ---- Page message handler -----------------------------------------------------------------------

bool CWorkView::OnPageMessage(const char16_t* text) { return HandlePageMessage(text, false, 0); }

bool CWorkView::OnResultPageMessage(const char16_t* text, int pageNumber)
{
    return HandlePageMessage(text, true, pageNumber);
}

bool CWorkView::HandlePageMessage(const char16_t* text, bool fromResultPage, int pageNumber)
{
    CPageRecord* page = GetPage();
    if (!m_frame || !page)
        return false;
    CKsaInfosFields fields;
    if (!text || !SplitKsaInfos(text, -1, &fields))
        return true;
    const CTextSpan& command = fields.command;
    if (EvalModeFromSpan(command) != 0 || SpanEquals(command, u"PreCheck")) {
        // Only the check script's reply to a run of this view, from its own page.
        if (fromResultPage || !fields.hasData)
            return true;
        if (!m_runs.Take(command, fields.index, fields.callback))
            return true;
        // A source request given up while the check kept the page busy is made again.
        m_sourceGivenUp.Empty();
        HandleScoreMessage(page, fields, 0);
        return true;
    }
    // Everything else is the result page's.
    if (!fromResultPage)
        return true;
    if (SpanEquals(command, u"newScore") || SpanEquals(command, u"getScore") || SpanEquals(command, u"putScore")) {
        if (fields.hasData)
            HandleScoreMessage(page, fields, pageNumber);
        return true;
    }
    HandleButtonMessage(page, fields);
    return true;
}

void CWorkView::HandleScoreMessage(CPageRecord* page, const CKsaInfosFields& fields, int pageNumber)
{
    const CTextSpan& command = fields.command;
    const bool preCheck = SpanEquals(command, u"PreCheck");
    // The result page sends its whole result when a mark changes (putScore) and when a capture
    // section was rebuilt (getScore): the scores it counts are those of that result, so the
    // result is stored with them, or a later look at the page would count another one.
    const bool putScore = SpanEquals(command, u"putScore") || SpanEquals(command, u"getScore");
    const int mode = EvalModeFromSpan(command);
    CWideText json;
    json.Assign(fields.data.start, fields.data.length);
    // The sending result page's copy of the result may not hold every cell whole: they are put
    // back. A copy that holds that page's token where the page put no placeholder is not taken,
    // and the user hears that the marks were not stored.
    if (putScore) {
        const CResultPageCuts* cuts = FindShownResultPageCuts(pageNumber);
        if (cuts != nullptr && !RestoreResultPageCuts(*cuts, json)) {
            MessageBox(LoadText(kCrStrMarksRefused), nullptr, MB_OK | MB_ICONWARNING);
            return;
        }
    }
    CTextArray frames;
    CTextSpan scoreSpan;
    const bool hasScores = FindScoreText(json.Get(), json.GetLength(), &scoreSpan);
    int32_t refusal = 0;
    const bool refused = hasScores && ReadScoreRefusal(scoreSpan.start, scoreSpan.length, &refusal);
    if (!putScore && (refused ? refusal == kRefusalCheckFailed : mode != 0 && scoreSpan.length == 0)) {
        // The script failed, or its result names no section: nothing of it is stored.
        if (mode != 0)
            ShowCheckFailure(page, mode);
        return;
    }
    // What the page holds now, given back when this result cannot be shown. A result page
    // still loading for an earlier check is as good as shown: the new one replaces it.
    CPriorResult prior;
    if (mode != 0) {
        m_shownCheck = CShownCheck();
        prior = KeepPriorResult(page);
        if (hasScores && !refused) {
            // The user's marks of findings found again on the same element stay, unless the user
            // chose to drop them.
            const bool marksCarried =
                page->m_saved && m_keepMarks &&
                CarryResultMarks(page->m_resultJson.Get(), page->m_resultJson.GetLength(), json,
                                 page->m_address.Get()) > 0;
            // The captures the page kept count with their marks, as its result page shows them.
            const bool capturesPut = PutCaptureRecords(*page, json) > 0;
            if (marksCarried || capturesPut)
                FindScoreText(json.Get(), json.GetLength(), &scoreSpan);
        }
    }
    if (hasScores) {
        CWideText scoreText;
        scoreText.Assign(scoreSpan.start, scoreSpan.length);
        int32_t state = 0;
        if (ReadScoreRefusal(scoreSpan.start, scoreSpan.length, &state)) {
            page->m_checkState = state;
            page->m_loadEndTick = 0;
            page->m_loadStartTick = 0;
            scoreText.Empty();
            if (preCheck)
                CutFrameList(json.Get(), json.GetLength(), &frames);
            json.Empty();
        }
        // A check's scores reach the labels with its result page (below).
        if (!preCheck)
            page->SetScores(mode != 0 ? kNoWorkView : GetViewId(), m_frame, scoreText.Get());
    }

    if (putScore) {
        page->FreeResultDocument();
        page->m_resultJson = std::move(json);
        m_frame->GetProject().MarkPageModified(page, true);
        if (page->ParseResultJson()) {
            const CCheckItemCatalogue& catalogue = *g_CheckItems;
            for (int i = 0; i < catalogue.GetCount(); ++i) {
                const CCheckItem* item = catalogue.GetAt(i);
                if (!item || !item->m_manualOnly)
                    continue;
                const CResultValue* records = FindSectionRecords(page->m_parsedResult, item->SectID);
                for (int r = 0; r < GetResultArraySize(records); ++r) {
                    const CResultValue* record = GetResultArrayAt(records, r);
                    int length = 0;
                    const char16_t* contents = FindRecordColumnText(record, u"Contents", &length);
                    int selType = 0;
                    uint32_t number = 0;
                    if (!contents || !FindNumberMember(record, u"seltype") || !GetRecordSelType(record, &selType) ||
                        !ReadCaptureCellNumber(contents, length, &number))
                        continue;
                    const int index = page->m_itemCaptures.Find(item->SectID, number);
                    if (index >= 0)
                        page->m_itemCaptures.GetAt(index)->m_selection = selType;
                }
            }
            page->FreeResultDocument();
        }
    }

    if (mode != 0) {
        if (page->m_checkState == kPageStateCheckFailed)
            page->m_checkState = kPageStateReady;  // checked again, this time in full
        SYSTEMTIME now;
        GetLocalTime(&now);
        page->m_checkTime.FromSystemTime(now, false);
        page->FreeResultDocument();
        prior.json = std::move(page->m_resultJson);
        page->m_resultJson = std::move(json);  // a reply may be long: kept, not copied
        const bool hasResult = !page->m_resultJson.IsEmpty() && page->m_checkState >= 0;
        if (hasResult && page->m_saved && page->m_titleUnconfirmed)
            ConfirmPageTitle(page);
        if (hasResult && page->m_saved && m_client)
            m_client->SavedPageChecked();
        CWideText html;
        const bool built = BuildResultPage(html);
        if (!built && hasResult) {
            // No result page can be made of it: the check failed after all.
            RestorePriorResult(page, prior);
            ShowCheckFailure(page, mode);
            return;
        }
        if (mode <= 2) {
            const CWorkTabInfo active(&m_frame->GetWorkSpace(), -1);
            if (active.window == this || active.kind == kTabKindSavedList) {
                m_frame->SetPaneView(this);
                if (IResultBrowser* browser = m_frame->GetPaneResultBrowser()) {
                    if (built) {
                        browser->TakeHtmlText(std::move(html));
                        // The check ends when its result page has loaded (OnResultPageEnded).
                        CEvalPane* pane = m_frame->GetEvalPaneWindow();
                        const CHTMLSync* host = pane ? pane->GetResultBrowser() : nullptr;
                        const int number = host ? host->GetLastPageNumber() : 0;
                        KeepShownResultPageCuts(number);
                        if (hasResult && number == 0) {
                            RestorePriorResult(page, prior);
                            ShowCheckFailure(page, mode);
                            return;
                        }
                        if (hasResult) {
                            m_shownCheck.pageNumber = number;
                            m_shownCheck.startTick = GetTickCount();
                            m_shownCheck.mode = mode;
                            m_shownCheck.prior = std::move(prior);
                        }
                    } else {
                        page->ShowStatusIn(browser);
                    }
                }
            }
        }
        if (m_frame->IsViewInPane(GetViewId()))
            m_frame->UpdateScoreLabels(page);
        m_frame->UpdateResultComing();
        m_frame->GetProject().MarkPageModified(page, true);
    }

    if (frames.GetCount() > 0) {
        // Only web addresses are offered.
        CTextArray offered;
        for (const CWideText& address : frames) {
            CWideText checked = address;
            if (m_frame->CheckUrl(checked, false, kNoDefaultScheme, false, false) == kAddressAccepted)
                offered.Add(address.Get(), address.GetLength());
        }
        if (offered.GetCount() == 0)
            return;
        const QPointer<CWorkView> self(this);
        const int chosen = ChooseFramesetAddress(m_frame, offered);
        if (!self || !(page = GetPage()) || chosen < 0 || chosen >= offered.GetCount() || !m_client)
            return;
        const CWideText address = offered[chosen];
        ResetForLoading(page);
        ShowAddressText(address);
        page->ShowResult(false);
        m_client->LoadUrl(QStr(address));
    }
}

void CWorkView::ConfirmPageTitle(CPageRecord* page)
{
    CWebBrowser* browser = GetBrowser();
    if (!browser)
        return;
    page->m_title = Wide(browser->GetTitle());
    page->m_titleUnconfirmed = 0;
    SetPageNameField(page->m_title);
    m_frame->RedrawPageRow(page);
    m_frame->GetWorkSpace().RenumberSavedTabs();
}

void CWorkView::RefuseUnknownAnswer()
{
    // About this document: its address is asked once a load; a load of its own may tell.
    ShowPageStatus(LoadText(kCrStrAnswerUnknown), true);
}

bool CWorkView::RefuseFailedDocument(CPageRecord* page)
{
    if (m_client && !m_client->GetDocumentAnswer().IsKnown()) {
        // Neither checked nor failed while the answer of its address is not known.
        RefuseUnknownAnswer();
        return true;
    }
    CPageWatchInput held;
    held.documentStatus = m_client ? m_client->GetDocumentStatus() : 0;
    held.documentLoadError = m_client ? m_client->GetDocumentLoadError() : 0;
    held.errorStatusFails = !page->m_errorAnswerIsPage;
    const int32_t failed = FailedDocumentCode(held);
    if (failed == 0)
        return false;
    // The page keeps its stored result; it is a failed load until it is loaded and checked again.
    page->m_checkState = kPageStateLoadError;
    page->m_loadResult = kLoadResultError;
    page->m_loadErrorCode = failed;
    m_frame->RedrawPageRow(page);
    m_frame->GetProject().MarkPageModified(page, true);
    ShowStateInPane();
    ShowPageStatus(LoadText(kCrStrReasonError), true);
    return true;
}

void CWorkView::ShowCheckFailure(CPageRecord* page, int mode)
{
    // The page keeps the result and the scores of its last good check; it says that this one
    // failed until it is checked again.
    page->m_checkState = kPageStateCheckFailed;
    m_frame->RedrawPageRow(page);  // the saved-page list shows the failure in the page's row
    if (m_frame->IsViewInPane(GetViewId()))
        m_frame->UpdateScoreLabels(page);  // no score stands for it now
    if (mode <= 2) {
        const CWorkTabInfo active(&m_frame->GetWorkSpace(), -1);
        if (active.window == this || active.kind == kTabKindSavedList) {
            m_frame->SetPaneView(this);
            page->ShowStatusIn(m_frame->GetPaneResultBrowser());
        }
    }
    ShowPageStatus(LoadText(kCrStrReasonError), true);
}

CWorkView::CPriorResult CWorkView::KeepPriorResult(const CPageRecord* page)
{
    CPriorResult prior;
    page->AppendScoreText(prior.scores);
    prior.checkTime = page->m_checkTime;
    prior.state = page->m_checkState;
    return prior;
}

void CWorkView::RestorePriorResult(CPageRecord* page, CPriorResult& prior)
{
    page->FreeResultDocument();
    page->m_resultJson = std::move(prior.json);
    page->m_checkTime = prior.checkTime;
    page->m_checkState = prior.state;
    page->SetScores(GetViewId(), m_frame, prior.scores.Get());
}

void CWorkView::FailShownCheck()
{
    CShownCheck check = std::move(m_shownCheck);
    m_shownCheck = CShownCheck();
    CPageRecord* page = GetPage();
    if (!page || !m_frame)
        return;
    RestorePriorResult(page, check.prior);
    ShowCheckFailure(page, check.mode);
    m_frame->UpdateResultComing();
}

void CWorkView::EndShownCheck()
{
    m_shownCheck = CShownCheck();
    if (!m_frame)
        return;
    if (CPageRecord* page = GetPage(); page && m_frame->GetPaneView() == this)
        m_frame->UpdateScoreLabels(page);
    m_frame->UpdateResultComing();
}

void CWorkView::OnResultPageEnded(int pageNumber, bool loaded, int latestPage)
{
    const int shown = m_shownCheck.pageNumber;
    if (shown == 0 || (pageNumber != 0 && pageNumber != shown))
        return;
    // Loaded, or replaced by a later page of the pane (the user went on): the check is done.
    if ((loaded && pageNumber == shown) || latestPage != shown) {
        EndShownCheck();
        return;
    }
    FailShownCheck();
}

bool CWorkView::ExpireShownCheck()
{
    if (m_shownCheck.pageNumber == 0)
        return false;
    CEvalPane* pane = m_frame ? m_frame->GetEvalPaneWindow() : nullptr;
    CHTMLSync* host = pane ? pane->GetResultBrowser() : nullptr;
    CWebBrowser* browser = host ? host->GetBrowser() : nullptr;
    // Shown and done loading, whether or not its load's end was heard of.
    if (browser && !browser->IsLoading() && browser->GetShownPageNumber() == m_shownCheck.pageNumber) {
        EndShownCheck();
        return false;
    }
    if (GetTickCount() - m_shownCheck.startTick <= kResultPageTimeoutMs)
        return false;
    // A result page that loads no further holds its renderer: it is ended (the end is reported
    // later, when the check is over already).
    if (browser && host->GetLastPageNumber() == m_shownCheck.pageNumber)
        browser->EndRenderer();
    FailShownCheck();
    return true;
}

void CWorkView::HandleButtonMessage(CPageRecord* page, const CKsaInfosFields& fields)
{
    const CTextSpan& command = fields.command;
    if (SpanEquals(command, u"btn_grayscale")) {
        DoCheckCommand(kCheckCmdToggleColor, nullptr, nullptr);
    } else if (SpanEquals(command, u"btn_togglestyle")) {
        DoCheckCommand(kCheckCmdToggleStyle, nullptr, nullptr);
    } else if (SpanEquals(command, u"btn_dividedivs")) {
        DoCheckCommand(kCheckCmdDivideBlocks, nullptr, nullptr);
    } else if (SpanStartsWith(command, u"del_CapItem_") || SpanStartsWith(command, u"CapItem_")) {
        const bool remove = SpanStartsWith(command, u"del_CapItem_");
        const CTextSpan keySpan = SpanAfter(command, remove ? 12 : 8);
        if (!IsCaptureItemKey(keySpan.start, keySpan.length) || !ValidResultBrowser(m_frame))
            return;
        const int32_t value = ReadDecimalInt(fields.parameter.start, fields.parameter.length);
        if (value < 0)
            return;
        CWideText key;
        key.Assign(keySpan.start, keySpan.length);
        const uint32_t number = uint32_t(value);
        const int found = page->m_itemCaptures.Find(key, number);
        if (found < 0)
            return;
        const QPointer<CWorkView> self(this);
        if (!remove) {
            CPageCapture* capture = page->m_itemCaptures.GetAt(found);
            CWideText description;
            const int answer = RunCapturePropsDialog(m_frame, *capture, description);
            // The capture may have gone while the dialog ran.
            if (!self || answer != IDOK || page->m_itemCaptures.Find(key, number) != found ||
                page->m_itemCaptures.GetAt(found) != capture)
                return;
            if (capture->m_description.Compare(description) == 0)
                return;  // unchanged: the project stays as it was
            capture->m_description = description;
            m_frame->GetProject().MarkPageModified(page, true);
            RefreshCaptureSection(page, capture->m_key);
            return;
        }
        const int answer = MessageBox(LoadText(kCrStrDeleteCapture), nullptr, MB_YESNO | MB_ICONQUESTION);
        if (!self || answer != IDYES)
            return;
        const int index = page->m_itemCaptures.Find(key, number);  // the list may have changed meanwhile
        if (index < 0)
            return;
        page->m_itemCaptures.DeleteAt(index);
        m_frame->GetProject().MarkPageModified(page, true);
        RefreshCaptureSection(page, key);
    } else if (SpanEquals(command, u"btn_contrast1") || SpanEquals(command, u"btn_contrast2") ||
               SpanStartsWith(command, u"btn_cap_")) {
        const bool area = SpanStartsWith(command, u"btn_cap_");
        const CTextSpan keySpan = SpanAfter(command, 8);
        if (area && !IsCaptureItemKey(keySpan.start, keySpan.length))
            return;
        if (!IsActiveTab())
            m_frame->GetWorkSpace().ActivateView(this);
        if (!m_offscreen)
            return;
        if (area) {
            CWideText key;
            key.Assign(keySpan.start, keySpan.length);
            StartAreaPick(this, m_offscreen, key);
        } else {
            StartColourPick(this, m_offscreen, SpanEquals(command, u"btn_contrast1") ? kPickColour1 : kPickColour2);
        }
    }
}
