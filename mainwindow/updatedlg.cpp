/*
 * Builds the About dialog, the yes/no question about an update offer, and a frameless splash
 * window that drives a CUpdateWorker, plus the start-up check and the update command that use
 * them. The splash window owns the worker, the worker's HTTP transport, and the UI callbacks the
 * worker calls: AskOffer, SetStatusText and ShowUpdateNotice. A 250 ms timer calls Tick until the
 * worker reports it has finished. RunStartupUpdateCheck copies the worker's reply, setup path and
 * outcome into LastUpdateReply, LastSetupPath and LastUpdateOutcome, and ShowStoredUpdateOffer
 * reads them later. AskUpdateOffer goes through a replaceable asker, so the offer question can be
 * answered without the dialog.
 */
#include "mainwindow/updatedlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include "browser/checkerapp.h"
#include "browser/htmlsync.h"
#include "mainwindow/aboutpages.h"
#include "mainwindow/mainframe.h"
#include "platform/ddx.h"
#include "platform/msgbox.h"
#include "platform/uifont.h"

namespace {

// String ids.
constexpr unsigned kVersionLine = 4151;        // "Kestrane, 버전 %s"
// Three consecutive ids, one per About tab, loaded as kAboutTabFirst + 0, + 1 and + 2.
constexpr unsigned kAboutTabFirst = 4156;      // 4156..4158
constexpr unsigned kReplyUnavailable = 4334;   // check the connection
constexpr unsigned kUpToDate = 4347;           // "Kestrane, 버전 %s\n\n..."
constexpr unsigned kUpdateNotice = 4396;       // version, address, saved file
constexpr unsigned kDownloadFailed = 4397;
constexpr unsigned kNoService = 4398;          // "Kestrane, 버전 %s\n\n업데이트 서비스가 설정되어 ..."
constexpr unsigned kServiceRefused = 4401;     // the service address is not HTTPS
constexpr unsigned kCheckFailed = 4399;        // "Kestrane, 버전 %s\n\n새 버전이 있는지 확인하지 못했습니다..."
constexpr unsigned kSetupTooLarge = 4400;      // version, offered MiB, largest MiB, address
constexpr unsigned kSetupNotHttps = 4402;      // version, the setup's address

// A null pointer is read as empty text.
QString Q(const char16_t* text) { return QString::fromUtf16(text ? text : u""); }

// Loads a string resource by id through CWideText and converts it to a QString.
QString LoadQ(unsigned id)
{
    CWideText text;
    text.LoadString(nullptr, id);
    return Q(text.Get());
}

// A function-local static holds the installed asker. It stays empty until SetUpdateOfferAsker is
// called, and while it is empty AskUpdateOffer falls back to CUpdateInfoDlg.
UpdateOfferAsker& OfferAsker()
{
    static UpdateOfferAsker asker;
    return asker;
}

}  // namespace

// ---- About ----------------------------------------------------------------------------------

CAboutDlg::CAboutDlg(CMainFrame* frame, int mode) : QDialog(frame), m_frame(frame), m_mode(mode) {}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::InitDialog()
{
    // Builds the widgets only once, so calling DoModal again does not add a second set of tabs and
    // views.
    if (m_initialized)
        return;
    m_initialized = true;
    QFont font;
    CreateUiFont(&font, 9, false);
    setFont(font);
    setWindowTitle(QStringLiteral("Kestrane 정보"));
    setWindowIcon(QApplication::windowIcon());
    resize(ScaleForDpi(560, ScreenLogicalDpi()), ScaleForDpi(460, ScreenLogicalDpi()));

    auto* layout = new QVBoxLayout(this);
    CWideText version;
    version.FormatResource(nullptr, kVersionLine, g_VersionText.Get());
    auto* versionLine = new QLabel(Q(version.Get()), this);
    SetControlId(versionLine, 1200);
    layout->addWidget(versionLine);

    m_tabs = new QTabBar(this);
    SetControlId(m_tabs, 1204);
    // The tab bar and the stack are both indexed 0..2, so a tab index selects the view at the same
    // stack index.
    for (unsigned i = 0; i < 3; ++i)
        m_tabs->addTab(LoadQ(kAboutTabFirst + i));
    layout->addWidget(m_tabs);

    // Only the selected tab's view is shown.
    auto* area = new QWidget(this);
    m_stack = new QStackedLayout(area);
    m_stack->setContentsMargins(1, 1, 1, 1);
    // Each view is created and loaded with its page's HTML bytes before it joins the stack.
    // m_views keeps the views in the same order for GetView.
    for (int i = 0; i < 3; ++i) {
        auto* view = new CHTMLSync(m_frame, area);
        SetControlId(view, 1205 + i);
        view->setFocusPolicy(Qt::TabFocus);
        view->Create();
        const CAboutPage page = GetAboutPage(i);
        view->LoadHTMLBytes(page.html, int(page.length), false);
        m_stack->addWidget(view);
        m_views[i] = view;
    }
    layout->addWidget(area, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("닫기"), this);
    SetControlId(close, IDCANCEL);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // Connected only after the tabs are added, because adding the first tab emits currentChanged
    // before m_stack holds any view.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { SelectTab(index); });
    // An m_mode outside 0..2, such as -1, opens the first tab.
    SelectTab(m_mode >= 0 && m_mode < 3 ? m_mode : 0);
}

int CAboutDlg::DoModal()
{
    InitDialog();
    return exec();
}

void CAboutDlg::SelectTab(int index)
{
    // Out-of-range indices are ignored, and so is any call before InitDialog has built the tab
    // bar.
    if (index < 0 || index > 2 || !m_tabs)
        return;
    // Skipping an unchanged index avoids setting the bar again when this is called from the bar's
    // own currentChanged signal.
    if (m_tabs->currentIndex() != index)
        m_tabs->setCurrentIndex(index);
    m_stack->setCurrentIndex(index);
}

int CAboutDlg::GetSelectedTab() const { return m_tabs ? m_tabs->currentIndex() : -1; }

CHTMLSync* CAboutDlg::GetView(int index) const { return index >= 0 && index < 3 ? m_views[index] : nullptr; }

// ---- Update question --------------------------------------------------------------------------

CUpdateInfoDlg::CUpdateInfoDlg(CMainFrame* frame) : QDialog(frame), m_frame(frame) {}

CUpdateInfoDlg::~CUpdateInfoDlg() = default;

void CUpdateInfoDlg::InitDialog()
{
    if (m_initialized)
        return;
    m_initialized = true;
    QFont font;
    CreateUiFont(&font, 9, false);
    setFont(font);
    setWindowTitle(QStringLiteral("Kestrane 업데이트 정보"));
    setWindowIcon(QApplication::windowIcon());
    resize(ScaleForDpi(520, ScreenLogicalDpi()), ScaleForDpi(420, ScreenLogicalDpi()));

    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("Kestrane! 새 버전이 확인 되었습니다.\n다운로드 후 버전 업데이트를 하시겠습니까?"), this);
    SetControlId(text, 1320);
    layout->addWidget(text);

    // The maker's history page, shown as an outside page: its scripts get no query functions,
    // it stays on the maker's site, opens no windows and keeps a store of its own.
    m_view = new CHTMLSync(m_frame, this);
    SetControlId(m_view, 1322);
    const QString history = MakerHistoryAddress();
    m_view->SetSiteViewer(true);
    m_view->SetOwnSite(history);
    m_view->SetStartUrl(history.isEmpty() ? QStringLiteral("about:blank") : history);
    m_view->Create();
    layout->addWidget(m_view, 1);

    m_postpone = new QCheckBox(QStringLiteral("일주일 동안 이 창을 표시하지 않음"), this);
    SetControlId(m_postpone, 1323);
    layout->addWidget(m_postpone);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* yes = new QPushButton(QStringLiteral("예(Y)"), this);
    SetControlId(yes, IDYES);
    yes->setDefault(true);
    auto* no = new QPushButton(QStringLiteral("아니오(N)"), this);
    SetControlId(no, IDNO);
    connect(yes, &QPushButton::clicked, this, [this] { done(IDYES); });
    connect(no, &QPushButton::clicked, this, [this] { done(IDNO); });
    buttons->addWidget(yes);
    buttons->addWidget(no);
    layout->addLayout(buttons);
}

int CUpdateInfoDlg::DoModal()
{
    InitDialog();
    // Any exec code other than IDYES is turned into IDNO, so callers only ever see these two
    // values.
    const int answer = exec();
    return answer == IDYES ? IDYES : IDNO;
}

bool CUpdateInfoDlg::IsPostponeChecked() const { return m_postpone && m_postpone->isChecked(); }

// Esc and the window's close button both go through reject, so they end the dialog exactly as the
// no button does.
void CUpdateInfoDlg::reject() { done(IDNO); }

void SetUpdateOfferAsker(UpdateOfferAsker asker) { OfferAsker() = std::move(asker); }

int AskUpdateOffer(CMainFrame* frame, const CUpdateReply& reply, bool* postpone)
{
    // An installed asker replaces the dialog entirely; the dialog is then never built.
    if (OfferAsker())
        return OfferAsker()(frame, reply, postpone);
    CUpdateInfoDlg dlg(frame);
    const int answer = dlg.DoModal();
    *postpone = dlg.IsPostponeChecked();
    return answer;
}

// ---- Splash window ------------------------------------------------------------------------------

CUpdateWorkerDlg::CUpdateWorkerDlg(CMainFrame* frame)
    : QDialog(frame, Qt::FramelessWindowHint | Qt::Dialog), m_frame(frame), m_worker(m_transport, *this)
{
}

CUpdateWorkerDlg::~CUpdateWorkerDlg() = default;

int CUpdateWorkerDlg::DoModal()
{
    // If the worker finishes during Start (for example because the address is empty), RunWindow
    // returns without ever showing the window.
    const CWideText service = GetUpdateServiceAddress();
    m_worker.Start(service, g_ModuleVersion, g_ExeMd5);
    return RunWindow();
}

int CUpdateWorkerDlg::DoModalDownload(const CUpdateReply& offer)
{
    m_worker.StartDownload(offer);
    return RunWindow();
}

int CUpdateWorkerDlg::RunWindow()
{
    // The worker is already done, so no widgets are created and its result is returned as it is.
    if (m_worker.IsDone())
        return m_worker.GetResult();

    QFont font;
    CreateUiFont(&font, 12, false);
    setFont(font);
    setWindowIcon(QApplication::windowIcon());
    const int dpi = ScreenLogicalDpi();
    // The splash size is 420 x 120, scaled for the screen's logical DPI.
    setFixedSize(ScaleForDpi(420, dpi), ScaleForDpi(120, dpi));
    auto* layout = new QVBoxLayout(this);
    // A flat button that cannot take focus serves as the status line, and SetStatusText replaces
    // its text.
    m_status = new QPushButton(QStringLiteral("실행중..."), this);
    SetControlId(m_status, 109);
    m_status->setFlat(true);
    m_status->setFocusPolicy(Qt::NoFocus);
    m_status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_status, 1);
    auto* skip = new QPushButton(QStringLiteral("건너뛰기"), this);
    SetControlId(skip, IDCANCEL);
    connect(skip, &QPushButton::clicked, this, [this] { reject(); });
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(skip);
    layout->addLayout(row);
    // Centres the window in the primary screen's available area, when a primary screen exists.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_timer->start(250);
    // The zero-delay single shot gives the worker its first tick as soon as exec starts its event
    // loop, instead of after the first 250 ms.
    QTimer::singleShot(0, this, [this] { OnTimer(); });
    exec();
    m_timer->stop();
    // A zero result from the worker is reported as kUpdateNothing. The dialog's own exec code is
    // not used.
    return m_worker.GetResult() != 0 ? m_worker.GetResult() : kUpdateNothing;
}

void CUpdateWorkerDlg::OnTimer()
{
    // A question or notice open inside a tick holds the machine where it is.
    if (m_inTick)
        return;
    // The flag is held across Tick because a question or notice shown inside Tick runs its own
    // event loop, and timer ticks from that loop would otherwise re-enter the worker.
    m_inTick = true;
    const bool running = m_worker.Tick();
    m_inTick = false;
    // done is only called while the window is shown, so a tick that comes after the window has
    // closed does not end it a second time.
    if (!running && isVisible())
        done(m_worker.GetResult());
}

void CUpdateWorkerDlg::reject()
{
    // RunWindow returns the worker's result, not this done code, so what a skip returns depends on
    // the worker's state after Skip.
    m_worker.Skip();
    done(kUpdateNothing);
}

int CUpdateWorkerDlg::AskOffer(const CUpdateReply& reply, bool* postpone)
{
    return AskUpdateOffer(m_frame, reply, postpone);
}

void CUpdateWorkerDlg::SetStatusText(const char16_t* text)
{
    if (m_status)
        m_status->setText(Q(text));
}

namespace {

// Why an offer is not fetched: its setup is larger than the program takes.
void ShowSetupTooLarge(CMainFrame* frame, const CUpdateReply& reply)
{
    CWideText version;
    version.FormatVersion(reply.vers, 1);
    // Rounds the byte size up to whole MiB. For example, 5,242,881 bytes gives (5,242,881 +
    // 1,048,575) >> 20 = 6.
    const unsigned offeredMiB = unsigned((reply.sizes + (int64_t(1) << 20) - 1) >> 20);
    CWideText text;
    text.FormatResource(nullptr, kSetupTooLarge, version.Get(), offeredMiB, unsigned(kMaxSetupBytes >> 20),
                        reply.uurls.Get());
    MsgBox(frame, text, nullptr, MB_OK | MB_ICONWARNING);
}

// Why an offer is not fetched: its setup's address is not HTTPS.
void ShowSetupAddressRefused(CMainFrame* frame, const CUpdateReply& reply)
{
    CWideText version;
    version.FormatVersion(reply.vers, 1);
    CWideText text;
    text.FormatResource(nullptr, kSetupNotHttps, version.Get(), reply.uurls.Get());
    MsgBox(frame, text, nullptr, MB_OK | MB_ICONWARNING);
}

// Where the new version is and where its checked setup was saved.
void ShowNoticeOfSetup(CMainFrame* frame, QWidget* owner, const CUpdateReply& reply, const CWideText& address,
                       const CWideText& path)
{
    CWideText version;
    version.FormatVersion(reply.vers, 1);
    CWideText text;
    text.FormatResource(nullptr, kUpdateNotice, version.Get(), address.Get(), path.Get());
    // Through the frame when there is one. In both cases the box is owned by the given window,
    // which is the splash window for the worker or null from the update command.
    if (frame)
        frame->MsgBox(text, nullptr, MB_OK | MB_ICONINFORMATION, owner);
    else
        MsgBox(nullptr, text, nullptr, MB_OK | MB_ICONINFORMATION, owner);
}

}  // namespace

void CUpdateWorkerDlg::ShowUpdateNotice(const CUpdateReply& reply, const CWideText& address, const CWideText& path)
{
    ShowNoticeOfSetup(m_frame, this, reply, address, path);
}

int RunStartupUpdateCheck(CMainFrame* frame)
{
    int result = kUpdateNothing;
    bool unavailable = false;
    bool downloadFailed = false;
    bool tooLarge = false;
    bool addressRefused = false;
    {
        // The dialog lives only in this block: everything needed later is copied out first, and
        // the message boxes below appear after the splash window and its worker are gone.
        CUpdateWorkerDlg dlg(frame);
        result = dlg.DoModal();
        const CUpdateWorker& worker = dlg.GetWorker();
        LastUpdateReply() = worker.GetReply();
        unavailable = worker.IsReplyUnavailable();
        downloadFailed = worker.IsDownloadFailed();
        tooLarge = worker.IsOfferTooLarge();
        addressRefused = worker.IsOfferAddressRefused();
        LastSetupPath() = worker.GetSetupPath();
        // The order of tests decides the outcome. A missing service comes before a refused one,
        // and a complete offer is recorded as kOffer before up-to-date is considered. Anything
        // else is kFailed.
        LastUpdateOutcome() = worker.IsServiceMissing()          ? EUpdateOutcome::kNoService
                              : worker.IsServiceRefused()        ? EUpdateOutcome::kRefused
                              : worker.GetReply().IsCompleteOffer() ? EUpdateOutcome::kOffer
                              : worker.IsUpToDate()               ? EUpdateOutcome::kUpToDate
                                                                  : EUpdateOutcome::kFailed;
    }
    // Messages appear only for a failed run. A size or address refusal comes first, then the
    // reply's own message, then an unavailable reply, then a failed download.
    if (result == kUpdateFailed) {
        const CUpdateReply& reply = LastUpdateReply();
        if (tooLarge || addressRefused) {
            // Told once for each version offered, not at every start.
            if (!IsSizeRefusalTold(reply)) {
                if (tooLarge)
                    ShowSetupTooLarge(frame, reply);
                else
                    ShowSetupAddressRefused(frame, reply);
                // Recorded for this reply, so a later start with the same offer shows nothing.
                RememberSizeRefusal(reply);
            }
        } else if (!reply.msg.IsEmpty())
            MsgBox(frame, reply.msg, nullptr, MB_OK | MB_ICONERROR);
        else if (unavailable)
            MsgBoxId(frame, kReplyUnavailable, nullptr, MB_OK | MB_ICONERROR);
        else if (downloadFailed)
            MsgBoxId(frame, kDownloadFailed, nullptr, MB_OK | MB_ICONERROR);
    }
    return result;
}

void ShowStoredUpdateOffer(CMainFrame* frame)
{
    const CUpdateReply& reply = LastUpdateReply();
    // A stored offer that is over kMaxSetupBytes, or whose address is not allowed, is explained
    // and never asked about.
    if (reply.IsCompleteOffer() && reply.sizes > kMaxSetupBytes) {
        ShowSetupTooLarge(frame, reply);
        return;
    }
    if (reply.IsCompleteOffer() && !IsOfferAddressAllowed(reply)) {
        ShowSetupAddressRefused(frame, reply);
        return;
    }
    if (reply.IsCompleteOffer()) {
        bool postpone = false;
        if (AskUpdateOffer(frame, reply, &postpone) != IDYES)
            return;
        // Accepting the offer clears the stored postpone.
        ClearPostpone();
        // A setup checked at start-up is still where it was saved: only where it is is told.
        const CWideText checked = LastSetupPath();
        // The saved path is used only if the file still exists; otherwise the setup is fetched
        // again.
        if (!checked.IsEmpty() && QFileInfo::exists(Q(checked.Get()))) {
            ShowNoticeOfSetup(frame, nullptr, reply, reply.uurls, checked);
            return;
        }
        const CUpdateReply offer = reply;
        CUpdateWorkerDlg dlg(frame);
        const int result = dlg.DoModalDownload(offer);
        // Stores the new path, so a later command finds the saved setup and only tells the user
        // where it is.
        LastSetupPath() = dlg.GetWorker().GetSetupPath();
        if (result == kUpdateFailed)
            MsgBoxId(frame, kDownloadFailed, nullptr, MB_OK | MB_ICONERROR);
        return;
    }
    // Up to date only when the service said so; otherwise why it is not known.
    const EUpdateOutcome outcome = LastUpdateOutcome();
    // When no check has run (kNotChecked), the current settings decide. An empty service address
    // counts as no service, and an address that IsUpdateAddressAllowed rejects counts as refused.
    const bool noService = outcome == EUpdateOutcome::kNoService ||
                           (outcome == EUpdateOutcome::kNotChecked && GetUpdateServiceAddress().IsEmpty());
    const bool refused = outcome == EUpdateOutcome::kRefused ||
                         (outcome == EUpdateOutcome::kNotChecked && !noService &&
                          !IsUpdateAddressAllowed(QUrl(Q(GetUpdateServiceAddress().Get()))));
    // For example, kNotChecked with a non-empty, allowed address matches none of the first three
    // cases and shows kCheckFailed.
    const unsigned id = outcome == EUpdateOutcome::kUpToDate ? kUpToDate
                        : noService                          ? kNoService
                        : refused                            ? kServiceRefused
                                                             : kCheckFailed;
    CWideText text;
    // Only the refused message takes the service address as a second argument.
    if (id == kServiceRefused)
        text.FormatResource(nullptr, id, g_VersionText.Get(), GetUpdateServiceAddress().Get());
    else
        text.FormatResource(nullptr, id, g_VersionText.Get());
    MsgBox(frame, text, nullptr, MB_OK | (id == kUpToDate ? MB_ICONINFORMATION : MB_ICONWARNING));
}
