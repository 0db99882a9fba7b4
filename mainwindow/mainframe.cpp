/*
 * The program's main window. It builds the menu bar, toolbar, status bar, the evaluation dock pane
 * and the tabbed workspace, and it opens each page of the project's collection in a work view tab.
 * Commands go one of two ways: page commands go to the active tab, and every other command goes to
 * a map built in the constructor. A periodic timer refreshes the title and the bars, and it closes
 * the least used saved-page views. The call order is constructor, then Create, then PostStartup,
 * whose queued continuation first shows the frame. Closing runs in stages: the save question
 * first, then a wait for busy views that a timer retries, and finally giving up.
 */
#include "mainwindow/mainframe.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "browser/checkerapp.h"
#include "browser/htmlsync.h"
#include "browser/recenturllist.h"
#include "controls/toolbar.h"
#include "foundation/clock.h"
#include "foundation/filedlg.h"
#include "foundation/files.h"
#include "foundation/options.h"
#include "foundation/profile.h"
#include "foundation/resource.h"
#include "foundation/statustext.h"
#include "foundation/urlcheck.h"
#include "mainwindow/evalpane.h"
#include "mainwindow/finddlg.h"
#include "mainwindow/framecommands.h"
#include "mainwindow/frameicons.h"
#include "mainwindow/menus.h"
#include "mainwindow/savedlisttab.h"
#include "mainwindow/updatedlg.h"
#include "mainwindow/workview.h"
#include "platform/closerequest.h"
#include "platform/uifont.h"
#include "projects/guidepopup.h"
#include "projects/pagelist.h"
#include "projects/reportdlgs.h"
#include "projects/stoppablerun.h"
#include "projects/urlmgrview.h"

namespace {

// The one frame that GetMainFrame returns. The constructor sets it, and the destructor clears it
// only while it still points at the frame being destroyed.
CMainFrame* g_MainFrame = nullptr;

// A function-local static, so the factory exists on first use whatever the order of static
// initialisation. While it is empty, OpenPageInWorkView builds a plain CWorkViewBase.
CMainFrame::WorkViewFactory& ViewFactory()
{
    static CMainFrame::WorkViewFactory factory;
    return factory;
}

// Loads a string resource into a fresh CWideText. Create checks the title it gets back for
// emptiness before using it.
CWideText LoadText(unsigned id)
{
    CWideText text;
    text.LoadString(nullptr, id);
    return text;
}

// A null pointer becomes an empty QString, so fromUtf16 never receives null.
QString ToQString(const char16_t* text) { return QString::fromUtf16(text ? text : u""); }

// A case-insensitive prefix test on the first 7 or 8 characters, so both schemes match whatever
// their case. Null gives false. It filters recent entries so that only web addresses enter a live
// view's history.
bool IsHttpAddress(const char16_t* address)
{
    return address && (CompareWideNoCaseN(address, u"http://", 7) == 0 || CompareWideNoCaseN(address, u"https://", 8) == 0);
}

// Strings of the frame.
constexpr unsigned kNewProjectTitleSuffix = 4185;
constexpr unsigned kDropRefused = 4190;
constexpr unsigned kCloseBusy = 4191;
constexpr unsigned kEvalPaneCaption = 156;
constexpr unsigned kCheckAndSaveCount = 4336;
constexpr unsigned kSaveOnlyCount = 4338;
constexpr unsigned kAllPagesText = 4339;
constexpr unsigned kPagePosText = 4340;
constexpr unsigned kPageCountText = 4341;
constexpr unsigned kAllCapturesText = 4342;
constexpr unsigned kPageCapturesText = 4343;
constexpr unsigned kManualPath = 4344;
constexpr unsigned kManualMissing = 4345;

// The wake-up delay of tooltips follows the frame's tooltip mode; with tooltips off none shows.
int g_TooltipDelay = kTooltipDelaySystem;

// Wraps the base style of the current look and overrides only the tooltip wake-up delay hint.
// Every other hint, and the delay itself whenever g_TooltipDelay is negative, comes from the base
// style.
class CTooltipStyle final : public QProxyStyle {
public:
    explicit CTooltipStyle(const QString& base) : QProxyStyle(base) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // A negative g_TooltipDelay leaves the base style's own delay in force.
        if (hint == SH_ToolTip_WakeUpDelay && g_TooltipDelay >= 0)
            return g_TooltipDelay;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Installed once on the application by ApplyTooltipSettingsToAll. It returns true to swallow every
// ToolTip event while the mode is off, so no widget shows a tooltip. All other events pass on.
class CTooltipGate final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        return event->type() == QEvent::ToolTip && g_TooltipDelay == kTooltipDelayOff;
    }
};

// Page commands that go to the active work view.
bool IsPageCommand(unsigned id)
{
    // The ranges are inclusive. Every id accepted here skips m_commands and goes through
    // RoutePageCommand, so adding an id here takes it away from the command map.
    return (id >= 1000 && id <= 1003) || (id >= 5000 && id <= 5004) || id == 5110 || id == 5111 || id == 5120 ||
           id == 5400 || id == 12321 || (id >= 32709 && id <= 32711);
}

}  // namespace

// Null before the frame is constructed and after it is destroyed.
CMainFrame* GetMainFrame() { return g_MainFrame; }

// ---- The project's host ---------------------------------------------------------------------

// What the project document asks of the frame: pages, messages, status texts and page views.
class CMainFrame::CProjectHostImpl final : public CProjectHost {
public:
    // Holds a raw pointer to the frame. The frame owns this object through m_projectHost, so the
    // pointer stays valid for the object's whole life.
    explicit CProjectHostImpl(CMainFrame* frame) : m_frame(frame) {}

    CPageCollection& GetProjectPages() override { return *m_frame->m_pages; }
    const CCheckItemRow* GetProjectItemRows() const override { return &m_frame->m_itemRoot; }
    QWidget* GetDialogOwner() override { return m_frame; }
    int ProjectMessage(const CWideText& text, const CWideText& caption, unsigned style) override
    {
        // An empty caption becomes a null CTextOrId instead of an empty text.
        return m_frame->MsgBoxText(text, caption.IsEmpty() ? CTextOrId(nullptr) : CTextOrId(caption.Get()), style);
    }
    void PushProjectStatus(unsigned textId) override
    {
        // A zero id pushes a null text instead of loading a string for id 0.
        if (textId != 0)
            m_frame->PushStatusTextId(textId, false);
        else
            m_frame->PushStatusText(nullptr, false);
    }
    void ClosePageViews(CPageRecord* page) override
    {
        CWorkSpace& workspace = m_frame->GetWorkSpace();
        int sourceIndex = -1;
        // Repeats until no source tab shows the page, so every source tab of the page closes. Each
        // tab forgets the page before its tab is closed.
        while (CSourceViewTab* source = m_frame->FindSourceView(page, &sourceIndex)) {
            source->ForgetPage();
            workspace.CloseTab(source);
        }
        if (CWorkViewBase* view = WorkViewOf(page)) {
            // Saved pages stay in the collection while their tab closes; the view lets go first.
            page->m_workView = kNoWorkView;
            // When the workspace refuses to close the tab, the view is still removed, by a
            // deferred delete from the event loop.
            if (!workspace.CloseTab(view))
                view->deleteLater();
        }
        page->m_workView = kNoWorkView;
        // If the frame's current page was this one, it is cleared. The false argument means no use
        // stamp is taken.
        if (m_frame->GetCurrentPage() == page)
            m_frame->SetCurrentPage(nullptr, false);
    }
    void PageRemoved(const char16_t* address) override
    {
        // Rerunning MarkDuplicateUrl on the removed address recounts the saved pages that still
        // have it. For example, if two saved pages shared the address and one is removed, the one
        // left loses its duplicate flag.
        m_frame->MarkPageListDirty();
        if (address != nullptr)
            m_frame->MarkDuplicateUrl(address);
    }
    void PageLoaded(CPageRecord* page) override
    {
        m_frame->MarkPageListDirty();
        m_frame->MeasurePageRow(page);
    }
    // After a project load, every live (unsaved) page that has a view returns to the home address,
    // unless the load is part of a save-to-close. The first such view is activated. The pane's
    // counts are then refreshed and its check-and-save radio is selected. After File Open, the
    // saved-page list comes to the front.
    void ProjectLoaded(unsigned command, bool complete) override
    {
        (void)complete;
        CPageCollection& pages = *m_frame->m_pages;
        CWorkViewBase* liveView = nullptr;
        for (int i = 0; i < pages.GetPageCount(); ++i) {
            CPageRecord* page = pages.GetPage(i);
            if (page->m_saved)
                continue;
            CWorkViewBase* view = WorkViewOf(page);
            if (view == nullptr)
                continue;
            if (liveView == nullptr)
                liveView = view;
            // During a save-to-close no view navigates, so the close does not wait on fresh page
            // loads.
            if (!m_frame->m_savingToClose)
                view->GoHome(g_HomeUrl);
        }
        if (liveView != nullptr && !m_frame->m_savingToClose)
            m_frame->GetWorkSpace().ActivateView(liveView);
        m_frame->UpdateEvalButtonCounts();
        if (m_frame->m_evalPane)
            if (CEvalPaneDlg* panel = m_frame->m_evalPane->GetCheckPanel())
                if (QRadioButton* radio = panel->GetRadio(kEvalRadioCheckAndSave))
                    radio->setChecked(true);
        if (command == kCmdFileOpen && m_frame->m_savedList)
            m_frame->GetWorkSpace().ActivateView(m_frame->m_savedList);
        m_frame->ApplyTooltipSettingsToAll();
    }
    // Opens inactive views, with no check after load, for the saved pages among the first count
    // entries of the collection that have no view yet. Nothing opens during a save-to-close.
    void OpenFirstPageViews(int count) override
    {
        if (m_frame->m_savingToClose)
            return;
        CPageCollection& pages = *m_frame->m_pages;
        for (int i = 0; i < pages.GetPageCount() && i < count; ++i) {
            CPageRecord* page = pages.GetPage(i);
            if (page->m_saved && WorkViewOf(page) == nullptr)
                m_frame->OpenPageInWorkView(page, kPageModeSaved, false, false);
        }
    }
    // First looks for an exact match on address and saved state, scanning forward. Failing that,
    // it takes the last page with the address, whatever its state. For example, with the address
    // on live page 0 and saved page 3, saved=false picks page 0. If the address is on page 3 only,
    // the first pass finds nothing when saved=false and the second pass picks page 3. With no
    // target, the current view is activated again.
    void ReactivatePage(const CWideText& address, bool saved) override
    {
        if (m_frame->m_savingToClose)
            return;
        CPageCollection& pages = *m_frame->m_pages;
        CPageRecord* target = nullptr;
        for (int i = 0; i < pages.GetPageCount() && !address.IsEmpty(); ++i) {
            CPageRecord* page = pages.GetPage(i);
            if (page->m_address.Compare(address) == 0 && bool(page->m_saved) == saved) {
                target = page;
                break;
            }
        }
        if (target == nullptr && !address.IsEmpty()) {
            for (int i = pages.GetPageCount() - 1; i >= 0 && !target; --i)
                if (pages.GetPage(i)->m_address.Compare(address) == 0)
                    target = pages.GetPage(i);
        }
        CWorkViewBase* view = target ? WorkViewOf(target) : nullptr;
        if (target != nullptr && view == nullptr)
            view = m_frame->OpenPageInWorkView(target, 0, false, false);
        if (view != nullptr)
            m_frame->GetWorkSpace().ActivateView(view);
        else if (QWidget* current = m_frame->GetWorkSpace().GetActiveView())
            m_frame->GetWorkSpace().ActivateView(current);
    }
    // Succeeds only when the active tab is a work view that has a page. Otherwise it returns false
    // and leaves both outputs untouched.
    bool GetCurrentTabPage(CWideText* address, bool* saved) override
    {
        auto* view = dynamic_cast<CWorkViewBase*>(m_frame->GetWorkSpace().GetActiveView());
        CPageRecord* page = view ? view->GetPage() : nullptr;
        if (page == nullptr)
            return false;
        *address = page->m_address;
        *saved = page->m_saved != 0;
        return true;
    }
    // The URL manager view forgets the page before the page list detaches its row. The result is
    // false when there is no saved-page list.
    bool DetachPageRow(CPageRecord* page) override
    {
        if (CURLMgrView* view = m_frame->GetUrlMgrView())
            view->ForgetPage(page);
        CPageList* list = m_frame->GetPageList();
        return list != nullptr && list->DetachPage(page);
    }
    void CommitDescriptionEdit() override
    {
        if (CURLMgrView* view = m_frame->GetUrlMgrView())
            view->StorePendingEdits();
    }

private:
    CMainFrame* m_frame;
};

// ---- The evaluation pane's result browser ----------------------------------------------------

// What the page model shows in the pane: kept as the last text and loaded into the pane's browser.
class CMainFrame::CPaneResultBrowser final : public IResultBrowser {
public:
    // Keeps the result text on the frame and loads it into the pane's browser. The frame owns this
    // object through m_paneResult.
    explicit CPaneResultBrowser(CMainFrame* frame) : m_frame(frame) {}
    void LoadHtmlText(const char16_t* html) override
    {
        // Null HTML loads as empty text.
        CWideText text(html ? html : u"");
        TakeHtmlText(std::move(text));
    }
    void TakeHtmlText(CWideText&& html) override
    {
        m_frame->m_paneResultText = std::move(html);
        // Zero means no result page is awaited. ShowPageResults sets it again, after this call,
        // when the new text is a result page still to load.
        m_frame->m_paneResultPage = 0;  // what was on its way is replaced
        // The page is built for the view the pane shows now: its commands go there, whatever
        // the pane shows when they arrive.
        const CWorkViewBase* view = m_frame->m_paneView.data();
        // The tag is the view's id, or 0 when the pane shows no view. GetKsaInfosTargetFor later
        // turns the id back into a view, so the id is looked up again when commands arrive instead
        // of being kept as a pointer.
        m_frame->m_paneResultTag = view ? intptr_t(view->GetViewId()) : 0;
        if (CEvalPane* pane = m_frame->m_evalPane)
            if (CHTMLSync* browser = pane->GetResultBrowser()) {
                browser->SetLoadTag(m_frame->m_paneResultTag);
                browser->LoadHTML(m_frame->m_paneResultText, false);
                // A result page still loading for a check is replaced: its wait is over.
                m_frame->OnHostPageEnded(browser, 0, true);
            }
    }

private:
    CMainFrame* m_frame;
};

// ---- Construction and creation ---------------------------------------------------------------

CMainFrame::CMainFrame(CCheckerApp* app)
    : m_app(app),
      m_recentUrls(app ? &app->GetRecentUrlList() : nullptr),
      m_projectHost(std::make_unique<CProjectHostImpl>(this)),
      m_project(std::make_unique<CProjectDocument>(m_projectHost.get())),
      m_pages(std::make_unique<CPageCollection>(this, m_project.get())),
      m_paneResult(std::make_unique<CPaneResultBrowser>(this))
{
    // Each owned object takes the one built before it: the host goes to the project document, and
    // the document goes to the page collection.
    g_MainFrame = this;
    m_itemRoot.m_flags |= CTreeListRow::kRowShown | CTreeListRow::kRowExpanded;
    setObjectName(QStringLiteral("MainFrame"));
    m_workspace = new CWorkSpace(this);
    // The stored look is read from the profile. A value outside kLookFirst..kLookLast falls back
    // to kLookDefault.
    if (CProfile* profile = GetAppProfile())
        m_applicationLook = unsigned(profile->GetInt(u"", u"ApplicationLook", int(kLookDefault)));
    if (m_applicationLook < kLookFirst || m_applicationLook > kLookLast)
        m_applicationLook = kLookDefault;
    // For looks 215 to 218, the same value is also kept in m_office2007Style, which
    // InstallLookStyle passes to LookPalette.
    if (m_applicationLook >= 215 && m_applicationLook <= 218)
        m_office2007Style = m_applicationLook;
    // The menus and the command map are ready before Create, so dispatch works as soon as the bars
    // are built.
    RegisterMainFrameMenus();
    BuildCommandMap();
}

CMainFrame::~CMainFrame()
{
    // Views reach the frame and the pages while they go, so they go first.
    m_closeAttempt.Reset();
    // m_crawlDesk is a guarded pointer, so a desk that has already gone yields a delete of null.
    delete m_crawlDesk.data();
    delete m_workspace;
    // Set to null so that any call reached during the teardown that follows sees no workspace;
    // OpenPageInWorkView and FindSourceView both test for it.
    m_workspace = nullptr;
    m_pages.reset();
    // The result browser reports to the frame, so the pane goes while the frame is whole.
    delete m_evalPane;
    m_evalPane = nullptr;
    if (g_MainFrame == this)
        g_MainFrame = nullptr;
}

void CMainFrame::SetWorkViewFactory(WorkViewFactory factory) { ViewFactory() = std::move(factory); }

bool CMainFrame::Create()
{
    // A second call fails without changing anything. Any later step that fails also returns false
    // and leaves m_created unset.
    if (m_created)
        return false;
    m_itemRoot.BuildChildren();
    LoadOptions();

    m_title = LoadText(kAppTitleStringId);
    // An empty title resource falls back to a built-in title.
    if (m_title.IsEmpty())
        m_title = u"Kestrane";
    setWindowTitle(ToQString(m_title));
    m_titleNew = m_title;
    // m_titleNew is the title followed by the new-project suffix string.
    m_titleNew.Append(LoadText(kNewProjectTitleSuffix));

    LoadFrameIcons();
    // The program icon, also for every dialog and window that sets none of its own.
    setWindowIcon(QIcon(FrameIcon(kIconFrame)));
    QApplication::setWindowIcon(windowIcon());
    // The look stored by the last run.
    InstallLookStyle();
    const int dpi = GetScreenDpi();
    // The minimum size scales with the screen's logical DPI. At 144 DPI it is 1200 by 900, and
    // because GetScreenDpi never returns less than 96, it is never below 800 by 600.
    setMinimumSize(MulDiv(800, dpi, 96), MulDiv(600, dpi, 96));
    if (!CreateBars() || !CreateEvalPane())
        return false;
    ApplyCommandPrompts(menuBar());
    ApplyCommandPrompts(m_toolBar);

    // Three timers: the periodic frame timer, the single-shot close retry, and the repeating
    // close-after-run timer, which runs only while a stopped run's close is pending.
    m_frameTimer = new QTimer(this);
    m_frameTimer->setInterval(kFrameTimerMs);
    connect(m_frameTimer, &QTimer::timeout, this, &CMainFrame::OnFrameTimer);
    m_frameTimer->start();
    m_closeRetryTimer = new QTimer(this);
    m_closeRetryTimer->setSingleShot(true);
    connect(m_closeRetryTimer, &QTimer::timeout, this, &CMainFrame::RetryClose);
    m_closeAfterRunTimer = new QTimer(this);
    m_closeAfterRunTimer->setInterval(kCloseRetryMs);
    // Polls until the stopped run's window and every modal widget are gone, then stops itself and
    // closes the frame unless it has already closed.
    connect(m_closeAfterRunTimer, &QTimer::timeout, this, [this] {
        // The stopped run's dialog ends its own loop first; the close comes after it.
        if ((m_stoppedRunWindow && m_stoppedRunWindow->isVisible()) || QApplication::activeModalWidget() != nullptr)
            return;
        m_closeAfterRunTimer->stop();
        if (!m_closed)
            close();
    });
    // Requests to close the frame while it is blocked come to OnBlockedCloseRequest.
    m_blockedCloseWatcher = std::make_unique<CBlockedCloseWatcher>(this, [this] { OnBlockedCloseRequest(); });

    // The workspace starts at least 800 by 600 even if the frame is still smaller.
    const RECT rect{0, 0, std::max(width(), 800), std::max(height(), 600)};
    if (!m_workspace->Create(this, rect, kWorkSpaceId))
        return false;
    // The workspace with the divider that hides and shows the evaluation pane at its right.
    auto* centre = new QWidget(this);
    centre->setObjectName(QStringLiteral("WorkArea"));
    auto* row = new QHBoxLayout(centre);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_workspace, 1);
    m_paneDivider = new CKSTPaneDivider(this, centre);
    row->addWidget(m_paneDivider);
    // The divider repaints whenever the dock is shown or hidden, so it follows the pane's state.
    connect(m_evalPane, &QDockWidget::visibilityChanged, m_paneDivider, [divider = m_paneDivider] { divider->update(); });
    setCentralWidget(centre);

    ApplyTooltipSettingsToAll();
    setAcceptDrops(true);
    InstallAccelerators();
    // The event filter on the application lets eventFilter see the session's Quit event. A session
    // that asks to end is cancelled when the save question is cancelled.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The desktop first asks whether the session may end (the save question), and ends it
        // later, or not at all when another program refuses: the pages close only then.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            if (!CommitSessionData(manager.allowsInteraction()))
                manager.cancel();
        });
        app->installEventFilter(this);
    }
    // Set only after every step has succeeded.
    m_created = true;
    UpdateTitle();
    return true;
}

bool CMainFrame::CreateBars()
{
    // Menu bar.
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));
    BuildMenuBar(bar, MainFrameMenuTemplate());
    ConnectMenuBarCommands(bar, this);

    // Toolbar: text buttons with the commands' short texts, and the four labels.
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolBar->setIconSize(QSize(kFrameToolbarImageSize, kFrameToolbarImageSize));
    // Each layout slot becomes one of three things: a text label when it has a label string, a
    // separator when its id is 0, or an icon button for the command with its tooltip.
    for (const CToolbarSlot& slot : MainToolbarLayout()) {
        if (slot.labelStringId != 0) {
            auto* label = new CMFCToolBarSpace(kToolbarLabelCommand, -1, 0x80, 30, LoadText(slot.labelStringId),
                                               m_toolBar);
            m_toolBar->addAction(label);
        } else if (slot.id == 0) {
            m_toolBar->addSeparator();
        } else {
            QAction* action = AddToolBarCommand(m_toolBar, slot.id, ToolbarCaption(slot.id));
            action->setToolTip(ToQString(ToolbarTooltip(slot.id)));
            action->setIcon(QIcon(DrawToolbarImage(slot.id)));
        }
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    ConnectToolBarCommands(m_toolBar, this);

    // Status bar: the first pane and the indicators.
    QStatusBar* status = statusBar();
    status->setObjectName(QStringLiteral("StatusBar"));
    m_firstPane = new QLabel(status);
    m_firstPane->setObjectName(QStringLiteral("StatusPane0"));
    // Page titles and addresses pass through here: never taken for markup.
    m_firstPane->setTextFormat(Qt::PlainText);
    status->addWidget(m_firstPane, 1);
    // Builds the indicator panes for view kind 0. Later changes of tab kind rebuild them through
    // the same call.
    SetStatusIndicators(0);

    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    return true;
}

bool CMainFrame::CreateEvalPane()
{
    m_evalPane = new CEvalPane(this, ToQString(LoadText(kEvalPaneCaption)), this);
    m_evalPane->setMinimumWidth(GetEvalPaneWidth());
    // The dock is added before the pane's own Create runs, and a failed Create makes Create of the
    // frame fail too.
    addDockWidget(Qt::RightDockWidgetArea, m_evalPane);
    if (!m_evalPane->Create())
        return false;
    // Until a page is shown, the pane's kept text is the no-result status text.
    m_paneResultText = GetStatusText(kIdsNoResultText);
    UpdateEvalButtonCounts();
    return true;
}

QDockWidget* CMainFrame::GetEvalPane() const { return m_evalPane; }

void CMainFrame::InstallAccelerators()
{
    // One shortcut per key: the work views' keys are served here and reach the active view.
    for (const CAcceleratorEntry& entry : FrameShortcutTable()) {
        // Key and modifiers form one key sequence. Each shortcut is window-scoped and runs its
        // command id through RunCommand with the frame.
        auto* shortcut = new QShortcut(QKeySequence(entry.key | entry.modifiers), this);
        shortcut->setContext(Qt::WindowShortcut);
        const unsigned id = entry.id;
        connect(shortcut, &QShortcut::activated, this, [this, id] { RunCommand(this, id); });
    }
}

void CMainFrame::PostStartup()
{
    // Queued, so OnFrameStartup runs after the current event has been handled. The guarded pointer
    // skips the call if the frame has been destroyed by then.
    QMetaObject::invokeMethod(this, [self = QPointer<CMainFrame>(this)] {
        if (self)
            self->OnFrameStartup();
    }, Qt::QueuedConnection);
}

void CMainFrame::setVisible(bool visible)
{
    // Hidden until the start-up continuation shows the frame.
    if (visible && !m_startupShown)
        return;
    QMainWindow::setVisible(visible);
}

void CMainFrame::CreateSavedListTab()
{
    // Runs once: an existing list tab is left as it is.
    if (m_savedList)
        return;
    auto* list = new CSavedListTab(this, &m_workspace->GetTabStrip());
    list->setProperty("kstChildId", kWorkSpaceId);
    // Inserted as the first tab. If the insert fails, the list is deleted and m_savedList stays
    // empty.
    if (!m_workspace->InsertTab(0, LoadText(kSavedListCaption), list)) {
        delete list;
        return;
    }
    m_savedList = list;
    m_workspace->ActivateView(list);
}

RECT CMainFrame::DesktopWorkArea() const
{
    // Prefers GetWorkArea. When that is empty, the screen's available geometry is used, converted
    // to a RECT whose right and bottom are left plus width and top plus height. With no screen at
    // all, the result is an empty rectangle.
    RECT area = GetWorkArea();
    if (RectWidth(area) > 0 && RectHeight(area) > 0)
        return area;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return RECT{0, 0, 0, 0};
    const QRect available = screen->availableGeometry();
    return RECT{available.left(), available.top(), available.left() + available.width(),
                available.top() + available.height()};
}

void CMainFrame::PlaceByDefault()
{
    // A frame that was given a place or a size keeps it; the maximized state comes on top of
    // this rectangle, which is also where a restore goes.
    if (testAttribute(Qt::WA_Resized) || testAttribute(Qt::WA_Moved))
        return;
    const RECT r = DefaultWindowRect(DesktopWorkArea(), minimumWidth(), minimumHeight());
    if (RectWidth(r) > 0 && RectHeight(r) > 0)
        setGeometry(r.left, r.top, RectWidth(r), RectHeight(r));
}

void CMainFrame::OnFrameStartup()
{
    // Runs at most once, and never after the frame has closed.
    if (m_startupShown || m_closed)
        return;
    update();
    CreateSavedListTab();
    // The update check runs while the frame is hidden; whatever it ends with, the frame is shown.
    RunStartupUpdateCheck(this);
    if (m_closed)
        return;
    PlaceByDefault();
    setWindowState(windowState() | Qt::WindowMaximized);
    m_crawlPageCap = 50;
    // Set before show(), because the setVisible override ignores any show until this flag is true.
    m_startupShown = true;
    show();
    // Tooltip settings are applied again after showing and again after the start page opens, so
    // the widgets created by each step get the current mode.
    ApplyTooltipSettingsToAll();
    OpenStartPage();
    // Opening the start page adds a page to the collection, so the project is marked unmodified
    // afterwards.
    m_project->SetModified(false);
    ApplyTooltipSettingsToAll();
    if (g_PendingOpenFiles.GetCount() > 0) {
        // Only the last file waiting to be opened is opened. The others are dropped together with
        // the list.
        const CWideText last = g_PendingOpenFiles.GetData()[g_PendingOpenFiles.GetCount() - 1];
        g_PendingOpenFiles.RemoveAll();
        m_project->Open(last, true);
    }
}

// ---- Pages and views -------------------------------------------------------------------------

bool CMainFrame::HasPage(const CPageRecord* page) const { return page && m_pages->IndexOfChild(page) >= 0; }

CPageRecord* CMainFrame::FirstLivePage() const
{
    for (int i = 0; i < m_pages->GetPageCount(); ++i) {
        if (!m_pages->GetPage(i)->m_saved)
            return m_pages->GetPage(i);
    }
    return nullptr;
}

CWorkViewBase* CMainFrame::OpenStartPage()
{
    // The page is not in the collection yet. If OpenPageInWorkView fails before adding it, nothing
    // owns it, so it is deleted here.
    auto* page = new CPageRecord(m_project.get(), g_HomeUrl, false);
    CWorkViewBase* view = OpenPageInWorkView(page, kPageModeLive, false, true);
    if (!HasPage(page))
        delete page;
    return view;
}

CWorkViewBase* CMainFrame::OpenPageInWorkView(CPageRecord* page, int mode, bool checkAfterLoad, bool activate)
{
    if (!page || !m_workspace)
        return nullptr;
    // Mode 0 means the page's own state chooses: saved mode for a saved page, live mode otherwise.
    if (mode == 0)
        mode = page->m_saved ? kPageModeSaved : kPageModeLive;
    // A saved page's address may come from a project file: only a web address (or the blank
    // page) is ever loaded.
    if (page->m_saved && page->m_address.Compare(u"about:blank") != 0) {
        // The check runs on a copy, so the page's stored address is never rewritten. Any result
        // other than kAddressAccepted opens no view.
        CWideText checked = page->m_address;
        if (CheckUrl(checked, false, 2, false, false) != kAddressAccepted)
            return nullptr;
    }
    m_workspace->RememberCurrentTab();
    const RECT rect = m_workspace->GetTabWindowRect();

    // The installed factory builds the view when there is one; otherwise a plain CWorkViewBase is
    // built.
    CWorkViewBase* view = ViewFactory() ? ViewFactory()(this, page, mode) : new CWorkViewBase(this, page, mode);
    if (!view)
        return nullptr;
    view->m_checkAfterLoad = checkAfterLoad ? 1 : 0;

    // A page new to the collection is added before its view is created. If the add fails, the view
    // is deleted and null is returned, so the caller still owns the page.
    if (!HasPage(page)) {
        if (!m_pages->AddPage(page)) {
            delete view;
            return nullptr;
        }
        MarkPageListDirty();
        RedrawPageRow(page);
    }
    // The page learns its view id before CreateView runs, and the id is reset to kNoWorkView if
    // CreateView fails.
    page->m_workView = view->GetViewId();

    const unsigned id = GetFreeChildId();
    if (!view->CreateView(&m_workspace->GetTabStrip(), rect, id)) {
        page->m_workView = kNoWorkView;
        delete view;
        return nullptr;
    }
    view->setProperty("kstChildId", id);

    CWideText caption;
    if (page->m_saved) {
        // A saved tab's caption is its one-based position among the saved pages followed by its
        // title; the third saved page titled Home reads "3 Home".
        caption.Format(u"%u %s", unsigned(m_pages->SavedIndexOf(page) + 1), page->GetShownTitle().Get());
        UpdateEvalButtonCounts();
    } else {
        caption = LoadText(kLivePageCaption);
        if (CRecentUrlList* recent = GetRecentUrlList()) {
            // The recent list is walked from the last entry to the first, and only web addresses
            // are added to the live view's history.
            for (int i = recent->GetSize() - 1; i >= 0; --i) {
                const CWideText& entry = recent->GetEntry(i);
                if (IsHttpAddress(entry))
                    view->AddUrlHistory(entry, false);
            }
        }
    }

    int sourceIndex = -1;
    FindSourceView(page, &sourceIndex);
    // The tab goes at the page's source tab's index when that index is above 0, and otherwise at
    // index 0.
    m_workspace->InsertTab(sourceIndex > 0 ? sourceIndex : 0, caption, view);

    if (activate) {
        m_workspace->ActivateView(view);
    } else if ((page->m_saved ? kPageModeSaved : kPageModeLive) != g_WorkspacePageMode) {
        m_workspace->SetTabInactive(view, true);
    }
    return view;
}

void CMainFrame::SelectPage(unsigned, CPageRecord* page, bool post, intptr_t wParam)
{
    if (!page)
        return;
    // A page without a view gets one first. With post set, the rest is done later by
    // OnOpenPageRecord.
    if (page->m_workView == kNoWorkView) {
        OpenPageInWorkView(page, 0, false, false);
        if (post) {
            QMetaObject::invokeMethod(this, [self = QPointer<CMainFrame>(this), page, wParam] {
                if (self)
                    self->OnOpenPageRecord(page, wParam);
            }, Qt::QueuedConnection);
            return;
        }
    }
    if (CWorkViewBase* view = WorkViewOf(page)) {
        // When the pane already shows this view, the labels and pane results are left alone and
        // the view is only activated.
        if (view != m_paneView.data()) {
            UpdateScoreLabels(page);
            ShowPageResults(page, view);
        }
        m_workspace->ActivateView(view);
        view->update();
        return;
    }
    // Reached when no view could be opened: the labels still follow the page, the pane stops
    // showing any view, and the page's status goes into the pane's browser.
    UpdateScoreLabels(page);
    m_paneView = nullptr;
    OnPageShown(page);
    page->ShowStatusIn(GetPaneResultBrowser());
}

void CMainFrame::OnOpenPageRecord(CPageRecord* page, intptr_t wParam)
{
    // The page may have gone while the call waited.
    if (HasPage(page))
        SelectPage(0, page, false, wParam);
}

void CMainFrame::ShowPageResults(CPageRecord* page, CWorkViewBase* view)
{
    // Set first, so the TakeHtmlText call below records this view's id as the load tag.
    m_paneView = view;
    IResultBrowser* browser = GetPaneResultBrowser();
    if (!page || !browser)
        return;
    // What the status bar says about the page left goes with it.
    OnPageShown(page);
    CWideText html;
    // A result page is built only when the page has result JSON and the view manages to build it.
    // Otherwise the page's status text goes to the pane.
    if (view && !page->m_resultJson.IsEmpty() && view->BuildResultPage(html)) {
        browser->LoadHtmlText(html);
        const CHTMLSync* host = m_evalPane ? m_evalPane->GetResultBrowser() : nullptr;
        const int number = host ? host->GetLastPageNumber() : 0;
        // The number is the browser's last page number, read after the load started, so it is this
        // result page's number.
        view->KeepShownResultPageCuts(number);
        // A result page (not a status text) is on its way until it has loaded.
        if (page->m_checkState >= 0)
            m_paneResultPage = number;
    } else
        page->ShowStatusIn(browser);
    // The labels go with what the pane shows.
    UpdateScoreLabels(page);
    UpdateResultComing();
    if (view)
        view->OnShownInPane();
}

// Matches on view id by a linear scan of the collection. Null for anything that is not a work
// view.
CPageRecord* CMainFrame::FindPageOfView(const QWidget* view) const
{
    const auto* workView = dynamic_cast<const CWorkViewBase*>(view);
    if (!workView || !m_pages)
        return nullptr;
    const WorkViewId id = workView->GetViewId();
    for (int i = 0; i < m_pages->GetPageCount(); ++i) {
        if (m_pages->GetPage(i)->m_workView == id)
            return m_pages->GetPage(i);
    }
    return nullptr;
}

// Returns the first source tab showing the page. tabIndex is -1 when none is found.
CSourceViewTab* CMainFrame::FindSourceView(const CPageRecord* page, int* tabIndex) const
{
    if (tabIndex)
        *tabIndex = -1;
    if (!page || !m_workspace)
        return nullptr;
    for (int i = 0; i < m_workspace->GetTabCount(); ++i) {
        auto* source = dynamic_cast<CSourceViewTab*>(m_workspace->GetTabWindow(i));
        if (source && source->GetPage() == page) {
            if (tabIndex)
                *tabIndex = i;
            return source;
        }
    }
    return nullptr;
}

unsigned CMainFrame::GetFreeChildId() const
{
    // Returns the smallest id from kFirstTabWindowId upward that no child of the tab strip holds
    // in its kstChildId property. If kFirst, kFirst+1 and kFirst+3 are taken, the result is
    // kFirst+2.
    std::vector<unsigned> used;
    if (m_workspace) {
        for (QObject* child : m_workspace->GetTabStrip().children()) {
            const QVariant id = child->property("kstChildId");
            if (id.isValid())
                used.push_back(id.toUInt());
        }
    }
    unsigned id = kFirstTabWindowId;
    while (std::find(used.begin(), used.end(), id) != used.end())
        ++id;
    return id;
}

// Counts only saved pages with an open view. Live views are never counted against
// kMaxOpenSavedViews.
int CMainFrame::CountOpenWorkViews() const
{
    int count = 0;
    for (int i = 0; i < m_pages->GetPageCount(); ++i) {
        const CPageRecord* page = m_pages->GetPage(i);
        if (page->m_saved && page->m_workView != kNoWorkView)
            ++count;
    }
    return count;
}

int CMainFrame::GetSavedPageCount() const { return m_pages->CountSaved(); }

int CMainFrame::CountCaptures(const CPageRecord* page) const
{
    // With a page given, a live page counts 0. With null, the captures of every saved page are
    // summed.
    if (page)
        return page->m_saved ? page->m_itemCaptures.GetCount() : 0;
    int count = 0;
    for (int i = 0; i < m_pages->GetPageCount(); ++i) {
        const CPageRecord* saved = m_pages->GetPage(i);
        if (saved->m_saved)
            count += saved->m_itemCaptures.GetCount();
    }
    return count;
}

// Only saved pages that have a view are candidates. For each, ChooseLeastUsed gets the use stamp,
// creation tick, whether it is busy, whether it is done, and whether it is the page to keep. The
// two unnamed int parameters are ignored.
CPageRecord* CMainFrame::CloseLeastUsedWorkView(int mode, int, int, CPageRecord* keep)
{
    std::vector<CWorkViewUse> uses;
    std::vector<CPageRecord*> pages;
    for (int i = 0; i < m_pages->GetPageCount(); ++i) {
        CPageRecord* page = m_pages->GetPage(i);
        CWorkViewBase* view = page->m_saved ? WorkViewOf(page) : nullptr;
        if (!view)
            continue;
        CWorkViewUse use;
        use.useStamp = view->m_useStamp;
        // A view whose check runs (its answer or its result page still to come) is busy too:
        // closing it would lose the check.
        const auto* work = dynamic_cast<const CWorkView*>(view);
        use.busy = view->IsBusy() || (work != nullptr && work->IsCheckUnderway());
        use.keep = page == keep;
        use.done = view->IsPageDone();
        use.creationTick = view->m_creationTick;
        uses.push_back(use);
        pages.push_back(page);
    }
    const CLeastUsedChoice choice = ChooseLeastUsed(uses, GetTickCount());
    // Any mode other than -1 only reports the oldest candidate's page and closes nothing.
    if (mode != -1)
        return choice.oldest >= 0 ? pages[size_t(choice.oldest)] : nullptr;
    // Mode -1 closes a view only when more than kMaxOpenSavedViews saved views are open and the
    // choice found a closable one.
    if (int(uses.size()) <= kMaxOpenSavedViews || choice.closable < 0)
        return nullptr;
    CPageRecord* page = pages[size_t(choice.closable)];
    CWorkViewBase* view = WorkViewOf(page);
    if (view && !m_workspace->CloseTab(view))
        view->deleteLater();
    // The page stays in the collection; only its view is let go.
    page->m_workView = kNoWorkView;
    return page;
}

void CMainFrame::SetCurrentPage(CPageRecord* page, bool stamp)
{
    m_currentPage = page;
    // A stamp gives the view a fresh use number, so CloseLeastUsedWorkView treats it as the most
    // recently used.
    if (stamp) {
        if (CWorkViewBase* view = WorkViewOf(page))
            view->m_useStamp = TakeUseNumber();
    }
}

// A page that has since left the collection gives null instead of a stale pointer.
CPageRecord* CMainFrame::GetCurrentPage() const { return HasPage(m_currentPage) ? m_currentPage : nullptr; }

int CMainFrame::CloseIdleViews(bool onlyWhenAllIdle, bool forQuit)
{
    // For a quit, a view counts as busy when it holds the close; otherwise, when it is busy at
    // all.
    const auto busyView = [forQuit](const CWorkViewBase* view) {
        return view && (forQuit ? view->HoldsClose() : view->IsBusy());
    };
    int busy = 0;
    for (int i = m_pages->GetPageCount() - 1; i >= 0; --i) {
        if (busyView(WorkViewOf(m_pages->GetPage(i))))
            ++busy;
    }
    // Busy views are counted before anything closes. With onlyWhenAllIdle set, a single busy view
    // leaves every view open.
    if (busy > 0 && onlyWhenAllIdle)
        return busy;
    // Walks backwards because closing a live page's tab removes the page from the collection. The
    // index test skips positions past the end if the collection shrank by more than one.
    for (int i = m_pages->GetPageCount() - 1; i >= 0; --i) {
        if (i >= m_pages->GetPageCount())
            continue;
        CPageRecord* page = m_pages->GetPage(i);
        CWorkViewBase* view = WorkViewOf(page);
        if (!view || busyView(view))
            continue;
        const bool saved = page->m_saved != 0;
        if (!m_workspace->CloseTab(view)) {
            view->deleteLater();
            page->m_workView = kNoWorkView;
        } else if (saved) {
            // A live page left the project with its tab; a saved page only forgets its view.
            page->m_workView = kNoWorkView;
        }
    }
    // The busy count from before the closing, not after it.
    return busy;
}

bool CMainFrame::AllWorkViewsIdle(bool close)
{
    // Idleness is decided before anything closes, so a close that cannot finish loses no view.
    if (!close) {
        // Without close, this only asks: every view with a page must be idle.
        for (int i = m_pages->GetPageCount() - 1; i >= 0; --i) {
            if (const CWorkViewBase* view = WorkViewOf(m_pages->GetPage(i)); view && view->IsBusy())
                return false;
        }
        return true;
    }
    return CloseIdleViews(true) == 0;
}

// ---- Title, tooltips, status -----------------------------------------------------------------

void CMainFrame::UpdateTitle()
{
    setWindowTitle(ToQString(FormatFrameTitle(m_project->IsModified(), m_project->GetName())));
}

bool CMainFrame::SetTooltipMode(unsigned mode)
{
    // A command id outside the tooltip command range becomes kTooltipModeDefault. The options are
    // saved before the mode is applied, and the result of the save is returned.
    m_tooltipMode = (mode >= kTooltipCommandFirst && mode <= kTooltipCommandLast) ? mode : kTooltipModeDefault;
    const bool saved = SaveOptions();
    ApplyTooltipSettingsToAll();
    return saved;
}

void CMainFrame::RestoreTooltipMode(unsigned mode)
{
    m_tooltipMode = (mode >= kTooltipCommandFirst && mode <= kTooltipCommandLast) ? mode : kTooltipModeDefault;
    // Like SetTooltipMode, but the mode is only written into g_Options; the options are not saved.
    g_Options.m_tooltipCommand = m_tooltipMode;
    ApplyTooltipSettingsToAll();
}

void CMainFrame::ApplyTooltipSettingsToAll()
{
    // The look style and the tooltip gate are installed once per process, on the first call made
    // while a QApplication exists. The delay is recomputed on every call.
    static bool installed = false;
    if (!installed && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        installed = true;
        InstallLookStyle();
        QCoreApplication::instance()->installEventFilter(new CTooltipGate());
    }
    g_TooltipDelay = GetTooltipDelay();
    CDialogView::ApplyTooltipSettingsToAll();
}

void CMainFrame::InstallLookStyle()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // The look's style under the proxy that times the tooltips.
    QApplication::setStyle(new CTooltipStyle(LookStyleName(m_applicationLook)));
    QApplication::setPalette(LookPalette(m_applicationLook, m_office2007Style));
}

void CMainFrame::PushStatusText(const char16_t* text, bool replace)
{
    // Every push updates the first status pane straight away.
    g_StatusTextStack.Push(text, replace);
    ShowFirstStatusPane();
}

void CMainFrame::PushStatusTextId(unsigned id, bool replace) { PushStatusText(LoadText(id), replace); }

void CMainFrame::PushPageStatusText(const CPageRecord* page, uint64_t document, const char16_t* text)
{
    // Always a replacing push, tagged with the page and document number. OnPageShown and
    // OnPageDocument later pass the same page to the stack, which decides whether the shown text
    // changes.
    g_StatusTextStack.Push(text, true, CStatusTextOwner{page, document});
    ShowFirstStatusPane();
}

void CMainFrame::OnPageShown(const CPageRecord* page)
{
    if (g_StatusTextStack.ShowingPage(page))
        ShowFirstStatusPane();
}

void CMainFrame::OnPageDocument(const CPageRecord* page, uint64_t document)
{
    if (g_StatusTextStack.NewDocument(page, document))
        ShowFirstStatusPane();
}

void CMainFrame::ShowFirstStatusPane()
{
    if (m_firstPane) {
        m_firstPane->setText(ToQString(g_StatusTextStack.Shown()));
        m_firstPane->repaint();
    }
}

void CMainFrame::SetStatusIndicators(int viewKind)
{
    // A source view tab keeps the indicators of the tab before it.
    if (viewKind == kTabKindSourceView)
        return;
    const std::vector<unsigned> set = StatusIndicatorsFor(viewKind);
    // An unchanged set rebuilds nothing. Otherwise every old label is removed and deleted, and a
    // label is made for each nonzero id.
    if (set == m_indicators)
        return;
    m_indicators = set;
    QStatusBar* status = statusBar();
    for (auto& pane : m_indicatorPanes) {
        status->removeWidget(pane.second);
        delete pane.second;
    }
    m_indicatorPanes.clear();
    for (unsigned id : m_indicators) {
        if (id == 0)
            continue;
        auto* label = new QLabel(status);
        label->setObjectName(QStringLiteral("StatusPane%1").arg(id));
        label->setTextFormat(Qt::PlainText);
        // The pane is as wide as its sample text.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(ToQString(LoadText(id))));
        status->addPermanentWidget(label);
        m_indicatorPanes.emplace_back(id, label);
    }
    UpdateStatusPanes();
}

CWideText CMainFrame::GetStatusPaneText(unsigned paneId) const
{
    CWideText text;
    const int saved = m_pages->CountSaved();
    const CPageRecord* page = nullptr;
    bool viewActive = false;
    if (m_workspace) {
        CWorkTabInfo info(m_workspace, -1);
        if (info.kind == kTabKindWorkView) {
            viewActive = true;
            // Work and source tabs both give the page the pane text refers to. Any other tab
            // leaves page null and viewActive false.
            page = static_cast<CWorkViewBase*>(info.window)->GetPage();
        } else if (info.kind == kTabKindSourceView) {
            viewActive = true;
            page = static_cast<CSourceViewTab*>(info.window)->GetPage();
        }
    }
    switch (paneId) {
    case 0: text = g_StatusTextStack.Shown(); break;
    case kPaneAllPages: text.FormatResource(nullptr, kAllPagesText, saved); break;
    case kPanePagePos:
        // With five saved pages and the tab's page at saved index 2, the text is formatted with 3
        // and 5. With no page, only the saved count is used.
        if (page)
            text.FormatResource(nullptr, kPagePosText, m_pages->SavedIndexOf(page) + 1, saved);
        else
            text.FormatResource(nullptr, kPageCountText, saved);
        break;
    case kPaneAllCaptures: text.FormatResource(nullptr, kAllCapturesText, CountCaptures(nullptr)); break;
    case kPanePageCaptures:
        // In a work or source tab, the count is that page's captures, which is 0 for a live page
        // or no page. In any other tab, it is the project's total.
        text.FormatResource(nullptr, kPageCapturesText, viewActive ? (page ? CountCaptures(page) : 0)
                                                                   : CountCaptures(nullptr));
        break;
    default: break;
    }
    return text;
}

void CMainFrame::UpdateStatusPanes()
{
    for (auto& pane : m_indicatorPanes)
        pane.second->setText(ToQString(GetStatusPaneText(pane.first)));
}

// ---- Screen and evaluation pane -----------------------------------------------------------------

int CMainFrame::GetScreenDpi() const { return std::max(ScreenLogicalDpi(), 96); }

// 440 pixels at 96 DPI, scaled: 660 at 144 DPI.
int CMainFrame::GetEvalPaneWidth() const { return MulDiv(440, GetScreenDpi(), 96); }

void CMainFrame::UpdateEvalButtonCounts()
{
    CEvalPaneDlg* panel = m_evalPane ? m_evalPane->GetCheckPanel() : nullptr;
    if (!panel || !m_pages)
        return;
    const int saved = m_pages->CountSaved();
    CWideText checkAndSave;
    CWideText saveOnly;
    checkAndSave.FormatResource(nullptr, kCheckAndSaveCount, saved);
    // In the one-button layout, no save-only text is formatted, and null goes to the panel.
    if (!panel->IsOneButtonLayout())
        saveOnly.FormatResource(nullptr, kSaveOnlyCount, saved);
    panel->SetButtonCounts(checkAndSave, saveOnly.IsEmpty() ? nullptr : saveOnly.Get());
}

void CMainFrame::MarkDuplicateUrl(const char16_t* address)
{
    if (!address || !address[0])
        return;
    // Counts the saved pages with exactly this address. Two or more mark all of them as
    // duplicates. With three sharing an address, all three are flagged; the flag clears only when
    // one is left.
    int same = 0;
    for (int i = 0; i < m_pages->GetPageCount(); ++i) {
        const CPageRecord* page = m_pages->GetPage(i);
        if (page->m_saved && page->m_address.Compare(address) == 0)
            ++same;
    }
    const uint8_t flag = same >= 2 ? 1 : 0;
    for (int i = 0; i < m_pages->GetPageCount(); ++i) {
        CPageRecord* page = m_pages->GetPage(i);
        // Only rows whose flag actually changes are updated and redrawn.
        if (!page->m_saved || page->m_address.Compare(address) != 0 || page->m_duplicate == flag)
            continue;
        page->m_duplicate = flag;
        RedrawPageRow(page);
    }
}

// Null when there is no evaluation pane, even though the object exists.
IResultBrowser* CMainFrame::GetPaneResultBrowser() { return m_evalPane ? m_paneResult.get() : nullptr; }

// Null once the frame has closed.
QWidget* CMainFrame::GetFrameWindow() { return m_closed ? nullptr : this; }

bool CMainFrame::IsResultBrowser(const CHTMLSync* host)
{
    return host && m_evalPane && m_evalPane->GetResultBrowser() == host;
}

IKsaInfosTarget* CMainFrame::GetKsaInfosTarget()
{
    // Prefers the view the pane shows, then the active tab if it is a work view. The result is
    // null when the view does not implement IKsaInfosTarget.
    CWorkViewBase* view = m_paneView.data();
    if (!view && m_workspace) {
        const CWorkTabInfo tab(m_workspace, -1);
        if (tab.kind == kTabKindWorkView)
            view = static_cast<CWorkViewBase*>(tab.window);
    }
    return dynamic_cast<IKsaInfosTarget*>(view);
}

IKsaInfosTarget* CMainFrame::GetKsaInfosTargetFor(intptr_t tag)
{
    // A view id: the view goes with its page's tab, and its page never changes.
    if (tag <= 0 || m_closed)
        return nullptr;
    return dynamic_cast<IKsaInfosTarget*>(FindWorkView(WorkViewId(tag)));
}

void CMainFrame::OnHostPageEnded(CHTMLSync* host, int pageNumber, bool loaded)
{
    if (m_closed || !IsResultBrowser(host) || !m_pages)
        return;
    // The views whose check waits for its result page to show.
    std::vector<QPointer<CWorkViewBase>> views;
    for (int i = 0; i < m_pages->GetPageCount(); ++i)
        if (CWorkViewBase* view = WorkViewOf(m_pages->GetPage(i)))
            views.emplace_back(view);
    for (const QPointer<CWorkViewBase>& view : views)
        if (view && IsResultBrowser(host))
            view->OnResultPageEnded(pageNumber, loaded, host->GetLastPageNumber());
    // The awaited result page has ended, so the score labels shown while it loaded are replaced by
    // the page's own.
    if (m_paneResultPage != 0 && pageNumber == m_paneResultPage) {
        m_paneResultPage = 0;
        RefreshScoreLabels();
    }
    UpdateResultComing();
}

bool CMainFrame::ShowGuide(unsigned item)
{
    return ShowGuideViewer(this, this, item);
}

bool CMainFrame::IsViewInPane(WorkViewId view) const
{
    if (view == kNoWorkView)
        return false;
    // The pane's view counts, and so does the active work view.
    if (m_paneView && m_paneView->GetViewId() == view)
        return true;
    const auto* active = m_workspace ? dynamic_cast<CWorkViewBase*>(m_workspace->GetActiveView()) : nullptr;
    return active && active->GetViewId() == view;
}

bool CMainFrame::IsResultComing(const CPageRecord* page) const
{
    const CWorkViewBase* view = page ? WorkViewOf(page) : nullptr;
    // True while the view waits for its result page, or while the pane awaits a result page for
    // this view.
    return view && (view->IsResultPageComing() || (view == m_paneView.data() && m_paneResultPage != 0));
}

void CMainFrame::UpdateScoreLabels(CPageRecord* page)
{
    CEvalPaneDlg* panel = m_evalPane ? m_evalPane->GetCheckPanel() : nullptr;
    if (!panel)
        return;
    // Recorded before page may be cleared below, so that RefreshScoreLabels can redo the labels
    // for this page once its result arrives.
    m_labelPage = page;
    // A result's score shows with its findings.
    if (IsResultComing(page))
        page = nullptr;
    // The page's score under the item settings, as the saved-page list and the reports give it.
    CWideText score(u"-");
    int count = 0;
    int considered = 0;
    const bool scored = page && FormatPageScore(*page, &m_itemRoot, score, &count, &considered);
    CWideText label = LoadText(kIdsScoreLabel);
    label.Append(score);
    CEvalPaneDlg::SetLabelText(panel->GetScoreLabel(), label);

    CWideText counts(u"-");
    // The count label shows how many items were considered out of how many; it is formatted only
    // when FormatPageScore succeeded.
    if (scored)
        counts.FormatResource(nullptr, kIdsScoreCountLabel, considered, count);
    CEvalPaneDlg::SetLabelText(panel->GetCountLabel(), counts);
}

void CMainFrame::RefreshScoreLabels()
{
    // The page may have gone since.
    for (int i = 0; m_labelPage && m_pages && i < m_pages->GetPageCount(); ++i)
        if (m_pages->GetPage(i) == m_labelPage) {
            UpdateScoreLabels(m_pages->GetPage(i));
            return;
        }
}

void CMainFrame::UpdateResultComing()
{
    const CWorkViewBase* view = m_paneView.data();
    if (m_evalPane)
        m_evalPane->ShowResultComing(!m_closed && view && (view->IsResultPageComing() || m_paneResultPage != 0));
}

CURLMgrView* CMainFrame::GetUrlMgrView() const
{
    // The guarded pointer gives null once the list tab has gone.
    auto* tab = qobject_cast<CSavedListTab*>(m_savedList.data());
    return tab ? tab->GetView() : nullptr;
}

CPageList* CMainFrame::GetPageList() const
{
    CURLMgrView* view = GetUrlMgrView();
    return view ? view->GetPageList() : nullptr;
}

void CMainFrame::RedrawPageRow(CPageRecord* page)
{
    if (CPageList* list = GetPageList())
        list->InvalidateRow(page);
}

void CMainFrame::MarkPageListDirty()
{
    if (CPageList* list = GetPageList())
        list->SyncAllRows();
}

void CMainFrame::MeasurePageRow(CPageRecord* page)
{
    if (CPageList* list = GetPageList())
        list->SyncRowVisibility(page, false);
}

void CMainFrame::InvalidatePageList()
{
    if (CPageList* list = GetPageList())
        list->update();
}

// ---- Delegates -------------------------------------------------------------------------------

int CMainFrame::CheckUrl(CWideText& address, bool normalise, int defaultScheme, bool dropFragment,
                         bool checkExtension)
{
    return CheckWebAddress(address, normalise, defaultScheme, dropFragment, checkExtension);
}

int CMainFrame::MsgBox(CTextOrId text, CTextOrId caption, unsigned style, QWidget* owner)
{
    return ::MsgBox(this, text, caption, style, owner);
}

int CMainFrame::MsgBoxId(unsigned id, CTextOrId caption, unsigned style) { return ::MsgBoxId(this, id, caption, style); }

int CMainFrame::MsgBoxText(const char16_t* text, CTextOrId caption, unsigned style)
{
    return ::MsgBoxText(this, text, caption, style);
}

void CMainFrame::LoadOptions()
{
    // Item states are passed only when the item tree has items. The stored tooltip command is kept
    // only when it lies in the command range.
    CCheckItemRowStates states(m_itemRoot);
    ::LoadOptions(g_Options, m_itemRoot.GetItemCount() > 0 ? &states : nullptr);
    const unsigned mode = g_Options.m_tooltipCommand;
    m_tooltipMode = (mode >= kTooltipCommandFirst && mode <= kTooltipCommandLast) ? mode : kTooltipModeDefault;
}

bool CMainFrame::SaveOptions()
{
    g_Options.m_tooltipCommand = m_tooltipMode;
    CCheckItemRowStates states(m_itemRoot);
    return ::SaveOptions(g_Options, m_itemRoot.GetItemCount() > 0 ? &states : nullptr);
}

// ---- Dropped files ---------------------------------------------------------------------------

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts any drag that carries URLs. The files are judged only after the drop.
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    std::vector<CWideText> names;
    for (const QUrl& url : event->mimeData()->urls()) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        // A URL that is not a local file still adds an entry, built from an empty path.
        names.emplace_back(reinterpret_cast<const char16_t*>(path.utf16()));
    }
    event->acceptProposedAction();
    // The drop is released before any box shows.
    QMetaObject::invokeMethod(this, [self = QPointer<CMainFrame>(this), names] {
        if (self)
            self->DropFiles(names);
    }, Qt::QueuedConnection);
}

void CMainFrame::DropFiles(const std::vector<CWideText>& names)
{
    // The resolver turns each name into an absolute path and rejects a name that resolves to an
    // empty path.
    const CDroppedFiles dropped = CheckDroppedFiles(names, [](const CWideText& name, CWideText& full) {
        const QString path = QFileInfo(QString::fromUtf16(name.Get())).absoluteFilePath();
        if (path.isEmpty())
            return false;
        full = reinterpret_cast<const char16_t*>(path.utf16());
        return true;
    });
    if (dropped.warn)
        MsgBoxId(kDropRefused, nullptr, MB_OK | MB_ICONWARNING);
    // The project file opens only when the save question is not cancelled (a negative answer means
    // cancelled).
    if (!dropped.projectFile.IsEmpty() && m_project->QuerySave(false, true) >= 0)
        m_project->Open(dropped.projectFile, true);
}

// ---- The timer -------------------------------------------------------------------------------

void CMainFrame::OnFrameTimer()
{
    // A message box shown from here runs the event loop; its ticks do nothing.
    if (m_timerGuard != 0 || m_closed)
        return;
    // The guard is raised for the whole body, so a tick that runs while a message box is open does
    // nothing.
    ++m_timerGuard;
    if (m_project->TakeTitleRequest())
        UpdateTitle();
    // Only runs the close when saved views exceed the limit. The active tab's page is passed as
    // the one to keep.
    if (CountOpenWorkViews() > kMaxOpenSavedViews) {
        CPageRecord* keep = nullptr;
        if (auto* view = dynamic_cast<CWorkViewBase*>(m_workspace->GetActiveView()))
            keep = view->GetPage();
        CloseLeastUsedWorkView(-1, 0, 0, keep);
    }
    // The bars follow the program's state a few times a second.
    if (++m_updateTick >= 5) {
        m_updateTick = 0;
        UpdateCommandUi();
    }
    --m_timerGuard;
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The pane's minimum width is recomputed after every resize.
    if (m_evalPane)
        m_evalPane->setMinimumWidth(GetEvalPaneWidth());
}

// ---- Closing ---------------------------------------------------------------------------------

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // A frame that has already closed accepts the event at once, which lets RetryClose's close()
    // go through.
    if (m_closed || TryClose())
        event->accept();
    else
        event->ignore();
}

bool CMainFrame::TryClose()
{
    if (m_closed)
        return true;
    // The questions are asked only on the first attempt. Timer retries of the same close skip
    // them.
    if (!m_closeAttempt.InProgress()) {
        // The crawl desk's collection goes with the program: its own question comes first.
        if (m_crawlDesk && !m_crawlDesk->AskToCloseWithFrame())
            return false;
        // The flag is raised while QuerySave runs, so the project host callbacks open and activate
        // no views during the save.
        m_savingToClose = true;
        const int answer = m_project->QuerySave(false, true);
        m_savingToClose = false;
        if (answer < 0)
            return false;
        // Both answered: the desk goes now, so nothing asks about it again while the close
        // waits for busy pages or the program ends.
        if (m_crawlDesk)
            m_crawlDesk->CloseWithFrame();
    }
    const uint32_t now = GetTickCount();
    bool idle = true;
    // The close is idle when no view holds it.
    for (int i = m_pages->GetPageCount() - 1; i >= 0 && idle; --i) {
        if (const CWorkViewBase* view = WorkViewOf(m_pages->GetPage(i)); view && view->HoldsClose())
            idle = false;
    }
    // When the close is not idle, the state of the busy pages decides how CCloseAttempt goes on.
    switch (m_closeAttempt.Next(idle, now, idle ? EBusyPages::Answer : BusyPagesState(now))) {
    case CCloseAttempt::Step::Close:
        // CloseIdleViews closes nothing if any view holds the close, so a nonzero result leaves
        // every view open.
        if (CloseIdleViews(true, true) != 0) {
            // A view became busy in between: try again shortly.
            m_closeAttempt.Next(false, GetTickCount());
            m_closeRetryTimer->start(kCloseRetryMs);
            return false;
        }
        FinishClose();
        return true;
    case CCloseAttempt::Step::Retry:
        ProbeBusyViews(now);
        // Retried from a timer, so the views' own timers keep running in between.
        m_closeRetryTimer->start(kCloseRetryMs);
        return false;
    case CCloseAttempt::Step::GiveUpPages:
        // Pages stuck in a script never free their views: they are given up, not waited for.
        GiveUpBusyViews();
        if (CloseIdleViews(true, true) == 0) {
            FinishClose();
            return true;
        }
        [[fallthrough]];
    case CCloseAttempt::Step::GiveUp:
        m_closeRetryTimer->stop();
        MsgBoxId(kCloseBusy, nullptr, MB_OK | MB_ICONWARNING);
        // The program keeps running: it keeps a window too.
        ShowIfNoWindow();
        return false;
    }
    return false;
}

void CMainFrame::ProbeBusyViews(uint32_t now)
{
    for (int i = m_pages->GetPageCount() - 1; i >= 0; --i) {
        // Only views that hold the close are probed.
        if (CWorkViewBase* view = WorkViewOf(m_pages->GetPage(i)); view && view->HoldsClose())
            view->ProbePage(now);
    }
}

EBusyPages CMainFrame::BusyPagesState(uint32_t now) const
{
    bool silentShortly = false;
    for (int i = m_pages->GetPageCount() - 1; i >= 0; --i) {
        const CWorkViewBase* view = WorkViewOf(m_pages->GetPage(i));
        if (!view || !view->HoldsClose())
            continue;
        // A page that answers, waits for the user or runs the program's check may still finish.
        if (!view->IsPageStuck(now, 0))
            return EBusyPages::Answer;
        if (!view->IsPageStuck(now, kUnresponsivePageMs))
            silentShortly = true;
    }
    return silentShortly ? EBusyPages::Silent : EBusyPages::Hung;
}

void CMainFrame::GiveUpBusyViews()
{
    // Gathered into guarded pointers first, because giving up a page may remove views while the
    // loop runs.
    std::vector<QPointer<CWorkViewBase>> busy;
    for (int i = m_pages->GetPageCount() - 1; i >= 0; --i) {
        if (CWorkViewBase* view = WorkViewOf(m_pages->GetPage(i)); view && view->HoldsClose())
            busy.emplace_back(view);
    }
    for (const QPointer<CWorkViewBase>& view : busy) {
        if (view)
            view->GiveUpPage();
    }
}

void CMainFrame::OnBlockedCloseRequest()
{
    // Nothing happens while a close is already waiting for a run to stop.
    if (m_closed || IsCloseAfterRunPending())
        return;
    QWidget* modal = QApplication::activeModalWidget();
    IStoppableRun* run = FindStoppableRun(modal);
    // Acts only when the modal widget runs a stoppable run that is underway and the user agrees to
    // stop it. The timer then closes the frame once the window has gone.
    if (run == nullptr || !run->IsRunUnderway() || !run->AskStopForClose())
        return;
    m_stoppedRunWindow = modal;
    m_closeAfterRunTimer->start();
}

bool CMainFrame::IsCloseAfterRunPending() const { return m_closeAfterRunTimer && m_closeAfterRunTimer->isActive(); }

bool CMainFrame::IsCloseRetryScheduled() const { return m_closeRetryTimer && m_closeRetryTimer->isActive(); }

void CMainFrame::RetryClose()
{
    // Only retries a close that is still in progress.
    if (m_closed || !m_closeAttempt.InProgress())
        return;
    // When TryClose succeeds, close() goes through closeEvent, which accepts it because
    // FinishClose has set m_closed.
    if (TryClose())
        close();
}

void CMainFrame::FinishClose()
{
    // Stops the retry timer and resets the attempt before the pages are removed. m_closed is set
    // only after the pages are gone, and frameClosed is emitted after the timer stops.
    m_closeRetryTimer->stop();
    m_closeAttempt.Reset();
    if (m_crawlDesk)
        m_crawlDesk->CloseWithFrame();
    m_project->RemoveAllPages();
    m_closed = true;
    if (m_frameTimer)
        m_frameTimer->stop();
    emit frameClosed();
    if (m_quitOnClose)
        EndEventLoop();
}

void CMainFrame::EndEventLoop()
{
    // The other windows get their close first; one that refuses it keeps no program whose
    // frame has closed.
    QCoreApplication::quit();
    QCoreApplication::exit(0);
}

void CMainFrame::ShowIfNoWindow()
{
    // Shows the frame only after start-up has shown it once and while it is still open.
    if (m_startupShown && !m_closed && !isVisible())
        show();
}

void CMainFrame::OnCrawlDeskClosed()
{
    // When the frame closed first, the desk's close may still have been holding the event loop.
    if (m_closed) {
        if (m_quitOnClose)
            EndEventLoop();
        return;
    }
    // The desk was the last window shown: its close is the program's close (the project's
    // question, then the end); a close that does not end shows the frame again.
    if (!m_startupShown || m_crawlDesk || isVisible())
        return;
    // A close that fails, and does not wait on a retry, shows the frame again.
    if (!close() && !m_closeAttempt.InProgress())
        ShowIfNoWindow();
}

bool CMainFrame::QueryEndSession()
{
    if (m_crawlDesk && !m_crawlDesk->AskToCloseWithFrame())
        return false;
    // The same questions as the first step of TryClose, asked with save-to-close raised. A
    // negative answer refuses the end of the session.
    m_savingToClose = true;
    const int answer = m_project->QuerySave(false, true);
    m_savingToClose = false;
    return answer >= 0;
}

bool CMainFrame::CommitSessionData(bool allowsInteraction)
{
    if (m_closed)
        return true;
    // Without interaction, no question is asked and the data counts as committed.
    if (allowsInteraction && !QueryEndSession())
        return false;
    m_sessionCommitted = true;
    return true;
}

bool CMainFrame::OnSessionQuit()
{
    // Acts only after the session was committed and while the frame is still open.
    if (!m_sessionCommitted || m_closed)
        return false;
    // The session ends: the save question was answered when it was asked to end.
    EndSession(kSessionEndWaitMs);
    if (m_quitOnClose)
        EndEventLoop();
    return true;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The session manager ends the program with a quit request to the application.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
        OnSessionQuit();
    return QMainWindow::eventFilter(watched, event);
}

bool CMainFrame::EndSession(uint32_t maxWaitMs)
{
    // The desk's question came with the session's (or none may be asked now).
    if (m_crawlDesk)
        m_crawlDesk->CloseWithFrame();
    // The project is marked unmodified, so nothing asks to save as the session ends.
    m_project->SetModified(false);
    const uint32_t start = GetTickCount();
    int busy = CloseIdleViews(false, true);
    // Waits in 10 ms turns of a local event loop until no view holds the close or the time is used
    // up. The unsigned difference stays correct when the tick count wraps.
    while (busy > 0 && uint32_t(GetTickCount() - start) < maxWaitMs) {
        // Events keep flowing while the busy views finish.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
        busy = CloseIdleViews(false, true);
    }
    m_project->RemoveAllPages();
    m_closeAttempt.Reset();
    m_closed = true;
    if (m_frameTimer)
        m_frameTimer->stop();
    emit frameClosed();
    // True only when every view closed within the wait.
    return busy == 0;
}

// ---- Commands --------------------------------------------------------------------------------

bool CMainFrame::OnCmdMsg(unsigned id, CCmdUI* cmdUI) { return DispatchCommand(id, cmdUI); }

bool CMainFrame::DispatchCommand(unsigned id, CCmdUI* cmdUI)
{
    // Page commands never reach the command map.
    if (IsPageCommand(id))
        return RoutePageCommand(id, cmdUI);
    return m_commands.Dispatch(id, cmdUI);
}

CWorkViewBase* CMainFrame::ActiveWorkView() const
{
    return m_workspace ? dynamic_cast<CWorkViewBase*>(m_workspace->GetActiveView()) : nullptr;
}

bool CMainFrame::RoutePageCommand(unsigned id, CCmdUI* cmdUI)
{
    const CWorkTabInfo info(m_workspace, -1);
    // Always returns true, so a page command never falls through to m_commands. A command the work
    // view does not handle is disabled.
    if (info.kind == kTabKindWorkView) {
        auto* view = dynamic_cast<CWorkViewBase*>(info.window);
        if (view && view->DispatchCommand(id, cmdUI))
            return true;
        if (cmdUI)
            cmdUI->Enable(false);
        return true;
    }
    if (info.kind == kTabKindSavedList) {
        // The lowest page ids, up to 1002, go to the saved-list check route. The other page ids
        // are handled here without doing anything.
        if (id <= 1002)
            return RouteSavedListCheck(cmdUI, info.window);
        // The display aids are not for the list.
        if (cmdUI && (id == 5110 || id == 5111 || id == 5120))
            cmdUI->Enable(false);
        return true;
    }
    if (cmdUI)
        cmdUI->Enable(false);
    return true;
}

void CMainFrame::BuildCommandMap()
{
    // Recomputes the active tab's kind at each call, so the update handlers follow tab changes.
    auto activeKind = [this] { return CWorkTabInfo(m_workspace, -1).kind; };

    // Without a report folder the user picks one before a report or the report list.
    auto pickReportFolder = [this] {
        CWideText folder(g_ReportFolder);
        // Returns false when the user cancels. A chosen folder is stored and the options are saved
        // before the report runs.
        if (!BrowseReportFolder(this, &folder))
            return false;
        g_ReportFolder = folder;
        SaveOptions();
        return true;
    };
    m_commands.On(
        kCmdReportList, [this, pickReportFolder](unsigned) { ShowReportList(this, pickReportFolder); },
        [](unsigned, CCmdUI* ui) { ui->Enable(true); });
    // The four reports of the project's saved pages.
    m_commands.On(
        kReportDetailed, kReportPerPage,
        [this, pickReportFolder](unsigned id) {
            CProjectReportHost host(GetProject(), this);
            host.m_itemSettings = &m_itemRoot;
            host.m_showSettingsDesk = pickReportFolder;
            host.m_pushStatus = [this](const char16_t* text) { PushStatusText(text, false); };
            host.m_popStatus = [this] { PushStatusText(nullptr, false); };
            MakeReport(*m_pages, id, host);
        },
        [this](unsigned, CCmdUI* ui) { ui->Enable(m_pages->CountSaved() > 0); });
    m_commands.On(
        kCmdSavedList, [this](unsigned) { m_workspace->ActivateTabOfKind(kTabKindSavedList); },
        [activeKind](unsigned, CCmdUI* ui) {
            ui->Enable(true);
            ui->SetCheck(activeKind() == kTabKindSavedList ? 1 : 0);
        });
    // Each command is enabled when at least one page of its kind exists, and checked when the
    // active view shows a page of that kind.
    m_commands.On(
        kCmdLivePage, kCmdSavedPage, [this](unsigned id) { SwitchLiveSaved(id); },
        [this](unsigned id, CCmdUI* ui) {
            const bool wantSaved = id == kCmdSavedPage;
            bool exists = false;
            for (int i = 0; i < m_pages->GetPageCount() && !exists; ++i)
                exists = (m_pages->GetPage(i)->m_saved != 0) == wantSaved;
            ui->Enable(exists);
            const CWorkViewBase* view = ActiveWorkView();
            const CPageRecord* page = view ? view->GetPage() : nullptr;
            ui->SetCheck(page && (page->m_saved != 0) == wantSaved ? 1 : 0);
        });
    m_commands.On(
        kCmdPaneOrList,
        [this, activeKind](unsigned) {
            // From the saved-page list this goes back to the pane's view, if there is one. From
            // any other tab it goes to the list.
            if (activeKind() == kTabKindSavedList) {
                if (m_paneView)
                    m_workspace->ActivateView(m_paneView.data());
            } else {
                m_workspace->ActivateTabOfKind(kTabKindSavedList);
            }
        },
        [this, activeKind](unsigned, CCmdUI* ui) {
            ui->Enable(activeKind() != kTabKindSavedList || m_paneView != nullptr);
        });
    m_commands.On(
        kCmdSourceTab, [this](unsigned) { OpenSourceTab(); },
        [activeKind](unsigned, CCmdUI* ui) {
            const int kind = activeKind();
            ui->Enable(kind == kTabKindWorkView || kind == kTabKindSourceView);
        });
    m_commands.On(
        kCmdSourceTab2, [this](unsigned) { OpenSourceTab(); },
        [activeKind](unsigned, CCmdUI* ui) {
            const int kind = activeKind();
            ui->Enable(kind == kTabKindWorkView || kind == kTabKindSourceView);
        });
    m_commands.On(
        kCloseTabCommand,
        [this](unsigned) {
            int index = -1;
            m_workspace->GetActiveView(&index);
            m_workspace->CloseTabAt(index);
        },
        [this](unsigned, CCmdUI* ui) {
            const CWorkTabInfo info(m_workspace, -1);
            bool enable = info.kind == kTabKindSourceView;
            if (info.kind == kTabKindWorkView) {
                const CPageRecord* page = static_cast<CWorkViewBase*>(info.window)->GetPage();
                // A source tab can always close. A work view can close when it has no page, shows
                // a saved page, or at least two live pages exist. With one live page and three
                // saved, the live tab's close is disabled.
                enable = !page || page->m_saved || m_pages->GetPageCount() - m_pages->CountSaved() >= 2;
            }
            ui->Enable(enable);
        });

    // Find in the source, About, the stored update offer.
    m_commands.On(
        kCmdFind,
        [this](unsigned) {
            const CWorkTabInfo info(m_workspace, -1);
            if (info.kind != kTabKindSourceView)
                return;
            CFindDlg dlg(static_cast<CSourceViewTab*>(info.window));
            dlg.DoModal();
        },
        [activeKind](unsigned, CCmdUI* ui) { ui->Enable(activeKind() == kTabKindSourceView); });
    m_commands.On(
        kCmdAbout, [this](unsigned) { CAboutDlg(this, -1).DoModal(); },
        [](unsigned, CCmdUI* ui) { ui->Enable(true); });
    m_commands.On(
        kCmdShortcutKeys, [this](unsigned) { CAboutDlg(this, 1).DoModal(); },
        [](unsigned, CCmdUI* ui) { ui->Enable(true); });
    m_commands.On(
        kCmdCheckUpdate, [this](unsigned) { ShowStoredUpdateOffer(this); },
        [](unsigned, CCmdUI* ui) { ui->Enable(true); });

    // Bars and panes.
    m_commands.On(
        kToolBarId, [this](unsigned) { if (m_toolBar) m_toolBar->setVisible(!m_toolBar->isVisible()); },
        [this](unsigned, CCmdUI* ui) { ui->SetCheck(m_toolBar && m_toolBar->isVisible() ? 1 : 0); });
    m_commands.On(
        kEvalPaneId, [this](unsigned) { if (m_evalPane) m_evalPane->setVisible(!m_evalPane->isVisible()); },
        [this](unsigned, CCmdUI* ui) { ui->SetCheck(m_evalPane && m_evalPane->isVisible() ? 1 : 0); });
    m_commands.On(
        kStatusBarId, [this](unsigned) { statusBar()->setVisible(!statusBar()->isVisible()); },
        [this](unsigned, CCmdUI* ui) { ui->SetCheck(statusBar()->isVisible() ? 1 : 0); });
    m_commands.On(kCmdExit, [this](unsigned) { close(); }, [](unsigned, CCmdUI* ui) { ui->Enable(true); });

    // Tooltip modes.
    m_commands.On(
        kTooltipCommandFirst, kTooltipCommandLast, [this](unsigned id) { SetTooltipMode(id); },
        [this](unsigned id, CCmdUI* ui) {
            ui->Enable(true);
            ui->SetCheck(id == m_tooltipMode ? 1 : 0);
        });

    // The manual.
    // The manual, while it is installed.
    m_commands.On(
        5501, [this](unsigned) { OpenManual(); },
        [](unsigned, CCmdUI* ui) { ui->Enable(QFileInfo::exists(QString::fromUtf16(ManualPath().Get()))); });
    m_commands.On(5200, [](unsigned) {}, [](unsigned, CCmdUI* ui) { ui->Enable(true); });

    // Status panes.
    m_commands.OnUpdate(kPaneBusy, kPanePageCaptures, [this](unsigned id, CCmdUI* ui) {
        ui->SetText(GetStatusPaneText(id));
    });

    BuildMoreCommands();
    m_commands.On(
        kCmdCrawlDesk, [this](unsigned) { ShowCrawlDesk(); }, [](unsigned, CCmdUI* ui) { ui->Enable(true); });

    // The project's file commands and its recent files.
    m_commands.On(
        kCmdFileNew, kCmdFileSaveAs, [this](unsigned id) { m_project->OnFileCommand(id, nullptr); },
        [this](unsigned id, CCmdUI* ui) {
            // A file command that OnFileCommand does not handle is disabled.
            if (!m_project->OnFileCommand(id, ui))
                ui->Enable(false);
        });
    m_commands.On(
        kCmdRecentFirst, kCmdRecentLast, [this](unsigned id) { m_project->OnFileCommand(id, nullptr); },
        [this](unsigned id, CCmdUI* ui) {
            // Only the first id's update rebuilds the recent list. Then every id's state comes
            // from the project.
            if (id == kCmdRecentFirst)
                UpdateRecentFileMenu(ui);
            m_project->OnFileCommand(id, ui);
        });
}

void CMainFrame::UpdateRecentFileMenu(CCmdUI* ui)
{
    CMenu* menu = CmdUIMenu(ui);
    if (menu == nullptr)
        return;
    // The items of the list stand where the first one stands, one per file (or the grey label).
    const int at = int(ui->m_nIndex);
    // Each recent id is deleted repeatedly until none is left, so an id that appears several times
    // is fully cleared before the rebuild.
    for (unsigned id = kCmdRecentFirst; id <= kCmdRecentLast; ++id)
        while (menu->DeleteMenu(id, MF_BYCOMMAND)) {
        }
    const std::vector<CWideText>& files = m_project->GetRecentFiles();
    if (files.empty()) {
        // An empty list leaves one greyed placeholder item under the first id.
        menu->InsertMenu(at, MF_STRING | MF_GRAYED, kCmdRecentFirst, u"최근에 사용한 파일");
        return;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        CWideText text;
        // Items are numbered from 1 at the first item's position with consecutive ids: two files
        // give "&1 path" and "&2 path" under the first and second ids.
        text.Format(u"&%d %s", int(i + 1), files[i].Get());
        menu->InsertMenu(at + int(i), MF_STRING, kCmdRecentFirst + unsigned(i), text);
    }
}

void CMainFrame::UpdateCommandUi()
{
    if (m_toolBar)
        UpdateToolBarButtons(this, m_toolBar);
    if (m_evalPane)
        m_evalPane->UpdateCommandUi();
    UpdateStatusPanes();
}

void CMainFrame::SwitchLiveSaved(unsigned id)
{
    CPageRecord* target = nullptr;
    if (id == kCmdLivePage) {
        // The live command targets the first live page in the collection.
        target = FirstLivePage();
    } else {
        CPageRecord* firstSaved = nullptr;
        for (int i = 0; i < m_pages->GetPageCount() && !firstSaved; ++i) {
            if (m_pages->GetPage(i)->m_saved)
                firstSaved = m_pages->GetPage(i);
        }
        CPageRecord* current = GetCurrentPage();
        // The saved command prefers the current page when it is saved. With no current page at
        // all, the first saved page becomes current. In any other case, the first saved page is
        // taken and the current page is left as it is.
        if (current && current->m_saved) {
            target = current;
        } else if (!m_currentPage) {
            target = firstSaved;
            if (target)
                SetCurrentPage(target, true);
        } else {
            target = firstSaved;
        }
    }

    const CWorkViewBase* active = ActiveWorkView();
    const CPageRecord* activePage = active ? active->GetPage() : nullptr;
    // When the active view shows a different live page, FindByUrl with 1 looks up that page's
    // address, and a match becomes the target and the current page.
    if (activePage && !activePage->m_saved && activePage != target) {
        const int index = m_pages->FindByUrl(activePage->m_address, 1);
        if (index >= 0) {
            target = m_pages->GetPage(index);
            SetCurrentPage(target, true);
        }
    } else if (id == kCmdSavedPage) {
        // From the saved-page list: the row the user is on.
        const CWorkTabInfo info(m_workspace, -1);
        const auto* list = info.kind == kTabKindSavedList ? qobject_cast<CSavedListTab*>(info.window) : nullptr;
        // From the saved-page list, the focused row overrides the choice above.
        if (CPageRecord* focused = list ? list->GetFocusPage() : nullptr) {
            target = focused;
            SetCurrentPage(target, true);
        }
    }
    if (!target)
        return;
    CWorkViewBase* view = WorkViewOf(target);
    // A target without a view is opened inactive, then activated.
    if (!view)
        view = OpenPageInWorkView(target, 0, false, false);
    if (view)
        m_workspace->ActivateView(view);
}

void CMainFrame::OpenSourceTab()
{
    const CWorkTabInfo info(m_workspace, -1);
    // From a source tab, this goes back to the page's work view, or reopens the page when the view
    // has gone but the page is still in the collection.
    if (info.kind == kTabKindSourceView) {
        CPageRecord* page = static_cast<CSourceViewTab*>(info.window)->GetPage();
        if (CWorkViewBase* view = WorkViewOf(page))
            m_workspace->ActivateView(view);
        else if (HasPage(page))
            SelectPage(0, page, false, 0);
        return;
    }
    if (info.kind != kTabKindWorkView)
        return;
    CPageRecord* page = static_cast<CWorkViewBase*>(info.window)->GetPage();
    if (!page)
        return;
    // An existing source tab for the page is reused instead of opening a second one.
    if (CSourceViewTab* source = FindSourceView(page, nullptr)) {
        m_workspace->ActivateView(source);
        return;
    }
    m_workspace->RememberCurrentTab();
    const RECT rect = m_workspace->GetTabWindowRect();
    const unsigned id = GetFreeChildId();
    auto* source = new CSourceViewTab(this, page, &m_workspace->GetTabStrip());
    source->setProperty("kstChildId", id);
    // Placed over the tab area and kept hidden until the workspace shows it as a tab.
    source->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    source->hide();
    // An empty source is replaced by a status text, which is kept on the page.
    if (page->m_pageSource.IsEmpty())
        page->m_pageSource = GetStatusText(kStatusSourceEmpty);
    if (page->m_address.CompareNoCase(u"about:blank") == 0)
        source->SetText(u"", true);
    else
        source->SetText(page->m_pageSource.Get() + 1, true);
    // Inserted right after the current work view's tab. If the insert fails, the tab is deleted.
    if (!m_workspace->InsertTab(info.index + 1, LoadText(kSourceTabCaption), source)) {
        delete source;
        return;
    }
    m_workspace->ActivateView(source);
}

CWideText CMainFrame::ManualPath()
{
    // The executable's folder followed directly by the path string, with no separator added
    // between them.
    CWideText path = g_ExeFolder;
    path.Append(LoadText(kManualPath));
    return path;
}

void CMainFrame::OpenManual()
{
    const CWideText path = ManualPath();
    // A missing file gets an error box naming the full path instead of an open attempt.
    if (!QFileInfo::exists(QString::fromUtf16(path.Get()))) {
        CWideText text;
        text.FormatResource(nullptr, kManualMissing, path.Get());
        MsgBox(text, nullptr, MB_OK | MB_ICONERROR);
        return;
    }
    UiSeam().ShellOpen(path);
}
