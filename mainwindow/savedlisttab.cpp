/*
 * Adapts the main frame to the saved-page list view: CFrameSavedPagesHost forwards each request to
 * the frame, its project or its workspace, or to the work view that WorkViewOf finds for a page.
 * The list view gets this host from CSavedListTab, which builds that view as its only child and
 * answers list queries through it. The host keeps one flag of its own, m_shownNone, which
 * ShowPageInPane uses to skip repeating the empty-pane text. Page methods that need a view do
 * nothing when the page has none. Some also do nothing when the view is not a CWorkView, or they
 * return false.
 */
#include "mainwindow/savedlisttab.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "mainwindow/mainframe.h"
#include "browser/htmlsync.h"
#include "foundation/statustext.h"
#include "mainwindow/workview.h"
#include "projects/pagelist.h"
#include "projects/urlmgrview.h"

// ---- Host ----------------------------------------------------------------------------------------

QWidget* CFrameSavedPagesHost::GetHostWindow() { return m_frame; }

CPageCollection& CFrameSavedPagesHost::GetPages() { return m_frame->GetPages(); }

void CFrameSavedPagesHost::MarkPageModified(CPageRecord* page, bool value)
{
    m_frame->GetProject().MarkPageModified(page, value);
}

void CFrameSavedPagesHost::RemovePage(CPageRecord* page) { m_frame->GetProject().RemovePage(page); }

void CFrameSavedPagesHost::MarkDuplicateUrl(const char16_t* address) { m_frame->MarkDuplicateUrl(address); }

void CFrameSavedPagesHost::RenumberSavedTabs() { m_frame->GetWorkSpace().RenumberSavedTabs(); }

void CFrameSavedPagesHost::SaveOptions() { m_frame->SaveOptions(); }

bool CFrameSavedPagesHost::LoadCaptureImage(CPageCapture* capture)
{
    return m_frame->GetProject().LoadCaptureImage(capture);
}

bool CFrameSavedPagesHost::HasWorkView(const CPageRecord* page) { return WorkViewOf(page) != nullptr; }

// The result is only whether the frame returned a view; the view itself is dropped.
bool CFrameSavedPagesHost::OpenPageInWorkView(CPageRecord* page, bool checkAfterLoad, bool activate)
{
    return m_frame->OpenPageInWorkView(page, 0, checkAfterLoad, activate) != nullptr;
}

int CFrameSavedPagesHost::CountOpenWorkViews() { return m_frame->CountOpenWorkViews(); }

bool CFrameSavedPagesHost::CloseLeastUsedWorkView(CPageRecord* keep)
{
    // keep is passed through to the frame; true means the frame returned a closed view.
    return m_frame->CloseLeastUsedWorkView(-1, 0, 0, keep) != nullptr;
}

void CFrameSavedPagesHost::SetCurrentPage(CPageRecord* page, bool stamp) { m_frame->SetCurrentPage(page, stamp); }

bool CFrameSavedPagesHost::IsPageInPane(const CPageRecord* page)
{
    CWorkViewBase* view = WorkViewOf(page);
    return view != nullptr && m_frame->GetPaneView() == view;
}

void CFrameSavedPagesHost::ShowPageInPane(CPageRecord* page)
{
    if (page == nullptr) {
        // Only once: the pane keeps the text until something else is shown.
        if (m_shownNone && m_frame->GetPaneView() == nullptr)
            return;
        // The order is: scores cleared, pane emptied, frame told. The no-result text is then
        // loaded only if the pane still has a result browser.
        m_shownNone = true;
        m_frame->UpdateScoreLabels(nullptr);
        m_frame->SetPaneView(nullptr);
        m_frame->OnPageShown(nullptr);
        if (IResultBrowser* browser = m_frame->GetPaneResultBrowser())
            browser->LoadHtmlText(::GetStatusText(kIdsNoResultText));
        return;
    }
    // Clearing the flag lets the next null call show the no-result text again.
    m_shownNone = false;
    m_frame->UpdateScoreLabels(page);
    m_frame->ShowPageResults(page, WorkViewOf(page));
}

void CFrameSavedPagesHost::ActivatePageView(CPageRecord* page)
{
    if (CWorkViewBase* view = WorkViewOf(page))
        m_frame->GetWorkSpace().ActivateView(view);
}

void CFrameSavedPagesHost::SetPageViewTitle(CPageRecord* page, const char16_t* title)
{
    if (CWorkViewBase* view = WorkViewOf(page))
        view->setWindowTitle(QString::fromUtf16(title != nullptr ? title : u""));
    // Renumbering runs even when the page has no view, so tab numbers stay current either way.
    m_frame->GetWorkSpace().RenumberSavedTabs();
}

void CFrameSavedPagesHost::SetPageViewDescription(CPageRecord* page, const char16_t* description)
{
    // Only a CWorkView with an info pane takes the description; other views and pages without a
    // view are skipped silently. A null description becomes empty text.
    auto* view = dynamic_cast<CWorkView*>(WorkViewOf(page));
    if (view == nullptr || view->GetInfoPane() == nullptr)
        return;
    view->GetInfoPane()->GetDescriptionEdit()->setPlainText(QString::fromUtf16(description != nullptr ? description : u""));
}

bool CFrameSavedPagesHost::IsPageViewBusy(const CPageRecord* page)
{
    CWorkViewBase* view = WorkViewOf(page);
    if (view == nullptr)
        return false;
    // A busy view counts first; the running-check test applies only to a CWorkView.
    if (view->IsBusy())
        return true;
    // A check started after the load is running until its answer came and its result page
    // showed (or their waits ran out).
    const auto* work = dynamic_cast<const CWorkView*>(view);
    return work != nullptr && work->IsCheckUnderway();
}

bool CFrameSavedPagesHost::IsPageViewLoadedAndCaptured(const CPageRecord* page)
{
    CWorkViewBase* view = WorkViewOf(page);
    return view != nullptr && view->IsPageDone();
}

bool CFrameSavedPagesHost::RecheckPage(CPageRecord* page)
{
    auto* view = dynamic_cast<CWorkView*>(WorkViewOf(page));
    if (view == nullptr)
        return false;
    // The flag is set before ReloadPage, which is the last step here.
    view->m_checkAfterLoad = 1;
    // The stored result stays until the check's reply replaces it: a load that fails keeps it.
    page->ResetForLoad();
    // The page is marked modified before the reload, so it is flagged even if the load then fails.
    m_frame->GetProject().MarkPageModified(page, true);
    int tabIndex = -1;
    if (CSourceViewTab* source = m_frame->FindSourceView(page, &tabIndex)) {
        CWideText note;
        note.LoadString(nullptr, 4180);
        // A leading '*' in the loaded string is dropped, so "*abc" shows as "abc".
        source->SetText(note.Get()[0] == u'*' ? note.Get() + 1 : note.Get(), true);
    }
    view->ReloadPage(false);
    return true;
}

void CFrameSavedPagesHost::SetPageMarksAnswer(CPageRecord* page, int answer)
{
    if (auto* view = dynamic_cast<CWorkView*>(WorkViewOf(page)))
        view->m_marksAnswer = answer;
}

void CFrameSavedPagesHost::StopPageCheck(CPageRecord* page)
{
    if (auto* view = dynamic_cast<CWorkView*>(WorkViewOf(page)))
        view->StopCheck();
}

bool CFrameSavedPagesHost::IsPageCaptureDue(const CPageRecord* page)
{
    // A page that loaded takes its capture on its view's timer; a failed load takes none.
    const int state = page->m_checkState;
    const bool loaded = state == kPageStateReady || state == kPageStateCheckFailed || state == kPageStateEmpty ||
                        state == kPageStateFrameset;
    // Example: a saved page in the ready state with an open view and no capture image gives true.
    // The same page gives false once its capture has an image, or once its view is closed.
    return page->m_saved && loaded && !page->m_pageCapture.HasImage() && WorkViewOf(page) != nullptr;
}

bool CFrameSavedPagesHost::IsListViewCurrent()
{
    const CWorkTabInfo tab(&m_frame->GetWorkSpace(), -1);
    // True only when the tab that CWorkTabInfo reports for -1 is the saved-list tab.
    return tab.kind == kTabKindSavedList;
}

void CFrameSavedPagesHost::BeginBatch() { m_frame->BeginBatch(); }

void CFrameSavedPagesHost::EndBatch() { m_frame->EndBatch(); }

void CFrameSavedPagesHost::PushStatusText(const char16_t* text) { m_frame->PushStatusText(text, false); }

void CFrameSavedPagesHost::UpdateSavedCounts() { m_frame->UpdateEvalButtonCounts(); }

// Sends id 33792, the same mode under which the report page puts focus on its opinion edit.
void CFrameSavedPagesHost::ShowReportSettings() { m_frame->DispatchCommand(33792, nullptr); }

const CCheckItemRow* CFrameSavedPagesHost::GetItemSettings() { return &m_frame->GetCheckItemRoot(); }

// ---- Tab -----------------------------------------------------------------------------------------

CSavedListTab::CSavedListTab(CMainFrame* frame, QWidget* parent) : CSavedPageListTab(parent), m_host(frame)
{
    auto* layout = new QVBoxLayout(this);
    // Zero margins let the list view fill the whole tab.
    layout->setContentsMargins(0, 0, 0, 0);
    // The view gets the tab's own host member by address, so both refer to the same frame.
    m_view = new CURLMgrView(&m_host, this);
    layout->addWidget(m_view);
}

CSavedListTab::~CSavedListTab() = default;

// Each accessor below guards against a missing view, giving null or 0.
CPageList* CSavedListTab::GetPageList() const { return m_view != nullptr ? m_view->GetPageList() : nullptr; }

// The count is of the list's checked pages.
int CSavedListTab::GetSelectedPageCount() const { return GetPageList() != nullptr ? GetPageList()->CountCheckedPages() : 0; }

CPageRecord* CSavedListTab::GetCurrentListPage() const { return m_view != nullptr ? m_view->GetCurrentPage() : nullptr; }

CPageRecord* CSavedListTab::GetFocusPage() const { return m_view != nullptr ? m_view->GetFocusPage() : nullptr; }

void CSavedListTab::CheckSelectedPages()
{
    // Runs the view's check command as if it had been issued, with no command-state object.
    if (m_view != nullptr)
        m_view->DispatchCommand(kCmdUrlCheck, nullptr);
}
