/*
 * Implements the batch save of typed page addresses: the dialog parses the edit's text into items,
 * hands them to a CBatchSaveMachine and drives it from a timer until the machine reports Done. The
 * machine reaches the project only through CSavedPagesBatchHost, which turns its questions into
 * calls on the ISavedPagesHost for pages, work views, the modified flag and messages. The dialog
 * is registered as a stoppable run for its lifetime, so a main-window close can be routed to
 * AskStopForClose. Cancel and that close both drop pending items with DropPending before the
 * dialog ends.
 */
#include "projects/urllistsavedlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "evaluation/pagemodel.h"
#include "foundation/datetime.h"
#include "foundation/options.h"
#include "foundation/uiseam.h"
#include "platform/formfields.h"
#include "platform/msgbox.h"
#include "projects/savedpageshost.h"

namespace {

CWideText Str(unsigned id)
{
    CWideText text;
    text.LoadString(nullptr, id);
    return text;
}

// Null becomes an empty QString.
QString Q(const char16_t* text) { return QString::fromUtf16(text != nullptr ? text : u""); }

}  // namespace

void ShowFailedChecks(QWidget* mainFrame, const CBatchRunCounts& counts, QWidget* owner)
{
    // Nothing is shown when no check failed; otherwise string 4194 is formatted with the failed
    // count.
    if (counts.failed <= 0)
        return;
    CWideText text;
    text.FormatResource(nullptr, 4194, counts.failed);
    MsgBox(mainFrame, text.Get(), nullptr, MB_OK | MB_ICONINFORMATION, owner);
}

bool AskStopBatchForClose(QWidget* mainFrame, QWidget* owner, int pending)
{
    // With items pending, the question names their count; with none, the settling text is asked.
    // No is the default button, and only Yes returns true.
    CWideText text;
    if (pending > 0)
        text.FormatResource(nullptr, kStrStopBatchToClose, pending);
    else
        text.LoadString(nullptr, kStrStopSettlingToClose);
    return MsgBox(mainFrame, text.Get(), nullptr, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, owner) == IDYES;
}

// ---- Host adapter --------------------------------------------------------------------------------

int CSavedPagesBatchHost::CountOpenWorkViews() { return m_host->CountOpenWorkViews(); }

// Null as the page to spare leaves every closable view open to being closed.
void CSavedPagesBatchHost::CloseLeastUsedWorkView() { m_host->CloseLeastUsedWorkView(nullptr); }

int CSavedPagesBatchHost::CountSavedPages() { return m_host->GetPages().CountSaved(); }

int CSavedPagesBatchHost::GetSavedPageLimit() { return g_MaxWorkViews; }

bool CSavedPagesBatchHost::HasSavedPage(const char16_t* address, CWideText (*form)(const char16_t*))
{
    // A non-negative index from FindByUrl means a saved page of the address already exists.
    return m_host->GetPages().FindByUrl(address, 1, form) >= 0;
}

bool CSavedPagesBatchHost::OpenSavedPage(CPageRecord* page)
{
    // A page counts as opened when a work view was made or, failing that, when it already has a
    // parent; the view checks after its load and is not activated.
    const bool opened = m_host->OpenPageInWorkView(page, true, false) || page->m_parent != nullptr;
    // A page the batch saved changes the project at once, not only once it is checked: a close
    // in between asks before it goes.
    if (opened)
        m_host->MarkPageModified(page, true);
    return opened;
}

CBatchPageState CSavedPagesBatchHost::StateOf(const CPageRecord* page)
{
    CBatchPageState state;
    state.hasView = m_host->HasWorkView(page);
    // busy and loadedAndCaptured are only asked of the host when the page has a view.
    state.busy = state.hasView && m_host->IsPageViewBusy(page);
    state.hasResult = !page->m_resultJson.IsEmpty();
    state.loadedAndCaptured = state.hasView && m_host->IsPageViewLoadedAndCaptured(page);
    state.captureHasImage = page->m_pageCapture.HasImage();
    state.loadStartTick = page->m_loadStartTick;
    state.checkState = page->m_checkState;
    return state;
}

std::vector<CBatchPageState> CSavedPagesBatchHost::GetOpenPageStates()
{
    std::vector<CBatchPageState> states;
    CPageCollection& pages = m_host->GetPages();
    for (int i = 0; i < pages.GetPageCount(); ++i) {
        CPageRecord* page = pages.GetPage(i);
        // Only saved pages that hold a work view are reported.
        if (page->m_saved && m_host->HasWorkView(page))
            states.push_back(StateOf(page));
    }
    return states;
}

bool CSavedPagesBatchHost::GetPageState(const CPageRecord* page, CBatchPageState& state)
{
    // A page the collection no longer holds gives false and leaves state untouched, so StateOf
    // only reads pages still in the collection.
    if (page == nullptr || m_host->GetPages().IndexOfChild(page) < 0)
        return false;
    state = StateOf(page);
    return true;
}

void CSavedPagesBatchHost::ShowLimitReached(int limit)
{
    m_limitShown = true;
    CWideText text;
    text.FormatResource(nullptr, 4074, limit);
    MsgBox(m_host->GetHostWindow(), text.Get(), nullptr, MB_OK | MB_ICONINFORMATION);
}

CPageRecord* CSavedPagesBatchHost::NewSavedPage(const char16_t* address, const char16_t* title)
{
    CPageCollection& pages = m_host->GetPages();
    // The page is made with the collection's project and the saved flag set, gets a title only
    // when one is given, and is stamped with the current local time.
    auto* page = new CPageRecord(pages.m_project, address, true);
    if (title != nullptr)
        page->m_title = title;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    page->m_created.FromSystemTime(now, true);
    return page;
}

// ---- Dialog --------------------------------------------------------------------------------------

CUrlListSaveDlg::CUrlListSaveDlg(ISavedPagesHost* host, QWidget* parent)
    : QDialog(parent), m_host(host), m_batchHost(host), m_machine(&m_batchHost)
{
    // The machine is built on the address of m_batchHost, so m_batchHost must be declared before
    // m_machine for the initialisation order to hold.
    setWindowTitle(QStringLiteral("페이지 일괄 저장"));
    auto* layout = new QVBoxLayout(this);
    m_label = new QLabel(QStringLiteral("저장할 페이지 정보(&C)\n페이지 주소를 입력하여 주십시오. 주소는 'http://' 또는 "
                                        "'https://' 포함한 전체 주소를 입력하여야 합니다."),
                         this);
    m_edit = new CMultiLineEdit(this);
    SetControlLabel(m_label, m_edit);
    layout->addWidget(m_label);
    layout->addWidget(m_edit, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_save = new QPushButton(QStringLiteral("저장"), this);
    m_cancel = new QPushButton(QStringLiteral("취소"), this);
    buttons->addWidget(m_save);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_save, &QPushButton::clicked, this, &CUrlListSaveDlg::OnSave);
    connect(m_cancel, &QPushButton::clicked, this, &CUrlListSaveDlg::reject);
    // Save follows every edit of the text; it starts disabled because the edit starts empty.
    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] { m_save->setEnabled(IsSaveEnabled()); });
    m_save->setEnabled(false);
    resize(560, 360);

    // The timer runs from construction, but OnTick does nothing until the machine has started.
    m_timer = new QTimer(this);
    m_timer->setInterval(kTimerMs);
    connect(m_timer, &QTimer::timeout, this, &CUrlListSaveDlg::OnTick);
    m_timer->start();
    // Registered here and unregistered in the destructor, so the registry holds the dialog only
    // while it exists.
    RegisterStoppableRun(this);
}

CUrlListSaveDlg::~CUrlListSaveDlg() { UnregisterStoppableRun(this); }

bool CUrlListSaveDlg::IsSaveEnabled() const
{
    // Save needs text, no pending items and an editable box; the box becomes read-only once a
    // batch starts and is never made editable again, so Save stays off afterwards.
    return !m_edit->toPlainText().isEmpty() && !m_machine.HasPending() && !m_edit->isReadOnly();
}

void CUrlListSaveDlg::OnSave()
{
    if (!IsSaveEnabled())
        return;
    const QString text = m_edit->toPlainText();
    // Each parsed line becomes one machine item, while bad addresses are only reported by their
    // count.
    const CBatchParseResult parsed = ParseBatchAddressText(reinterpret_cast<const char16_t*>(text.utf16()));
    int added = 0;
    for (const CBatchLine& line : parsed.lines) {
        m_machine.AddItem(std::make_unique<CBatchPageItem>(line.address, line.title, line.hasTitle));
        ++added;
    }
    if (parsed.addressErrors > 0) {
        CWideText message;
        // The message is string 4193 followed by string 4195, both formatted with the error count
        // and shown over this dialog.
        message.FormatResource(nullptr, 4193, parsed.addressErrors);
        CWideText detail;
        detail.FormatResource(nullptr, 4195, parsed.addressErrors);
        message.Append(detail);
        MsgBox(m_host->GetHostWindow(), message.Get(), nullptr, MB_OK | MB_ICONINFORMATION, this);
    }
    // The machine starts only when at least one address was valid; with none, the text stays
    // editable so it can be corrected.
    if (added > 0) {
        m_edit->setReadOnly(true);
        m_machine.Start();
        UpdateTitle();
    }
    m_save->setEnabled(IsSaveEnabled());
}

void CUrlListSaveDlg::UpdateTitle()
{
    CWideText title;
    if (m_machine.HasPending())
        title.FormatResource(nullptr, 4070, m_machine.GetPendingCount());
    else
        title = Str(4071);
    setWindowTitle(Q(title.Get()));
}

void CUrlListSaveDlg::OnTick()
{
    if (!m_machine.IsStarted())
        return;
    // Idle ticks change nothing, so the title and the button are refreshed only when the machine
    // reports progress.
    const CBatchSaveMachine::Tick tick = m_machine.OnTick(GetTickCount());
    if (tick == CBatchSaveMachine::Tick::Idle)
        return;
    UpdateTitle();
    m_save->setEnabled(IsSaveEnabled());
    // On Done the timer stops, failed checks are reported, and the dialog ends through
    // QDialog::reject directly, skipping this class's reject and its stop question.
    if (tick == CBatchSaveMachine::Tick::Done) {
        m_done = true;
        m_timer->stop();
        ShowFailedChecks(m_host->GetHostWindow(), m_machine.GetRunCounts(), this);
        QDialog::reject();
    }
}

void CUrlListSaveDlg::reject()
{
    // Cancel with items pending asks first, with No as the default; any answer but Yes keeps the
    // run going and the dialog open.
    if (m_machine.HasPending()) {
        const int answer = MsgBox(m_host->GetHostWindow(), Str(4072).Get(), nullptr,
                                  MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, this);
        if (answer != IDYES)
            return;
        m_machine.DropPending(true);
    }
    m_timer->stop();
    QDialog::reject();
}

bool CUrlListSaveDlg::AskStopForClose()
{
    // A run that is not under way has nothing to stop, so the close is not taken over.
    if (!IsRunUnderway())
        return false;
    if (!AskStopBatchForClose(m_host->GetHostWindow(), this, m_machine.GetPendingCount()))
        return false;
    // The answer may come after the run ended by itself.
    if (m_done)
        return true;
    // Otherwise the pending items are dropped as cancel drops them, and the dialog ends without
    // asking again.
    m_machine.DropPending(true);
    m_done = true;
    m_timer->stop();
    QDialog::reject();
    return true;
}
