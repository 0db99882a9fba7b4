// The frame's commands of the desks, the validators, the maker's pages, the looks and the edit
// routing.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "foundation/profile.h"
#include "foundation/uiseam.h"
#include "controls/treelist.h"
#include "mainwindow/checkrunner.h"
#include "mainwindow/evalpane.h"
#include "mainwindow/framecommands.h"
#include "mainwindow/savedlisttab.h"
#include "projects/pagelist.h"
#include "projects/urlmgrview.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/propdesk.h"
#include "platform/web/webbrowser.h"
#include "platform/windowhelpers.h"

void CMainFrame::BuildMoreCommands()
{
    // The enabler for commands that are available whenever the frame routes them.
    auto always = [](unsigned, CCmdUI* ui) { ui->Enable(true); };

    // The options desk and the project's report settings.
    m_commands.On(kCmdOptions, [this](unsigned id) { ShowOptionsDesk(this, id); }, always);
    // Both settings commands lead to ShowProjectSettings, which hands the command id on to the
    // desk.
    m_commands.On(
        kCmdProjectSettings, [this](unsigned id) { ShowProjectSettings(id); }, always);
    m_commands.On(
        kCmdProjectOpinion, [this](unsigned id) { ShowProjectSettings(id); }, always);

    // The batch save of the saved-page list.
    m_commands.On(
        kCmdBatchSave,
        [this](unsigned) {
            // The saved-page list tab is activated first. The batch save itself is queued, so it
            // runs from the event loop after this handler returns. The guarded pointer is tested
            // again inside the lambda because the view may be gone by then.
            m_workspace->ActivateTabOfKind(kTabKindSavedList);
            auto* tab = qobject_cast<CSavedListTab*>(m_savedList.data());
            QPointer<CURLMgrView> view(tab ? tab->GetView() : nullptr);
            if (view)
                QMetaObject::invokeMethod(
                    view, [view] { if (view) RunCommand(view, kCmdUrlBatchSave); }, Qt::QueuedConnection);
        },
        always);

    // The guide, the maker's pages: enabled only while the maker's site is set.
    m_commands.On(kCmdGuide, [this](unsigned) { ShowGuide(0); }, always);
    struct CMakerPage {
        unsigned id;
        const char16_t* path;
        const char16_t* query;
    };
    // Each entry pairs a command with a path and query on the maker's site. The struct is captured
    // by value, and its text pointers are string literals that live for the whole program.
    for (const CMakerPage& page : {CMakerPage{kCmdInquiry, u"/board/bbs/write.php", u"bo_table=m33"},
                                   CMakerPage{kCmdProductPage, u"/Kestrane.asp", u"from=app"}}) {
        m_commands.On(
            page.id,
            [page](unsigned) {
                // The address is built anew on every run and every update, so a change of the
                // maker's site counts at once. An empty address means nothing opens.
                const CWideText address = MakerPageAddress(page.path, page.query);
                if (!address.IsEmpty())
                    UiSeam().ShellOpen(address);
            },
            [page](unsigned, CCmdUI* ui) { ui->Enable(!MakerPageAddress(page.path, page.query).IsEmpty()); });
    }

    // The validators: a work view that is not a validator's own.
    m_commands.On(
        kCmdHtmlValidator, kCmdCssValidator, [this](unsigned id) { RunValidator(id); },
        [this](unsigned, CCmdUI* ui) {
            // Only the active tab counts. RunValidator gives OpenPageInWorkView the validator's
            // command id as mode, so a view whose mode equals either validator id is a validator's
            // own result and cannot be validated again.
            const CWorkTabInfo info(m_workspace, -1);
            bool enable = false;
            if (info.kind == kTabKindWorkView) {
                const int mode = static_cast<CWorkViewBase*>(info.window)->GetMode();
                enable = mode != int(kCmdHtmlValidator) && mode != int(kCmdCssValidator);
            }
            ui->Enable(enable);
        });

    // The looks.
    m_commands.On(
        kLookFirst, kLookLast, [this](unsigned id) { OnApplicationLook(id); },
        [this](unsigned id, CCmdUI* ui) {
            // SetRadio marks the look in use: with m_applicationLook 205, only id 205 shows as
            // chosen.
            ui->Enable(true);
            ui->SetRadio(id == m_applicationLook);
        });

    // Edit commands follow the keyboard focus.
    for (unsigned id : {ID_EDIT_CLEAR, ID_EDIT_COPY, ID_EDIT_CUT, ID_EDIT_PASTE, ID_EDIT_SELECT_ALL}) {
        // One function serves both roles: a null CCmdUI runs the command, and a non-null one only
        // sets its state.
        m_commands.On(
            id, [this](unsigned cmd) { RouteEditCommand(cmd, nullptr); },
            [this](unsigned cmd, CCmdUI* ui) { RouteEditCommand(cmd, ui); });
    }
}

// Runs the check with a null cmdUI and otherwise only sets its state. It always returns true, so
// the command counts as handled here whatever the outcome.
bool CMainFrame::RouteSavedListCheck(CCmdUI* cmdUI, QWidget* window)
{
    auto* list = dynamic_cast<IEvalPageSelection*>(window);
    if (!list) {
        if (cmdUI)
            cmdUI->Enable(false);
        return true;
    }
    // Two or more selected pages go to the list's own check.
    if (list->GetSelectedPageCount() >= 2) {
        if (cmdUI)
            cmdUI->Enable(true);
        else
            list->CheckSelectedPages();
        return true;
    }
    CPageRecord* page = list->GetCurrentListPage();
    if (!page)
        return true;  // nothing to check; the state stays as it was
    // A page that already has a view leaves the check to that view. When the view does not handle
    // it, the item is disabled.
    if (CWorkViewBase* view = WorkViewOf(page)) {
        if (!view->DispatchCommand(kCheckCmdCheck, cmdUI) && cmdUI)
            cmdUI->Enable(false);
        return true;
    }
    // Without a view, the page opens in a saved-page view (mode 0) that is not activated, with
    // checkAfterLoad set.
    if (cmdUI)
        cmdUI->Enable(true);
    else
        OpenPageInWorkView(page, 0, true, false);  // the new view checks the page once loaded
    return true;
}

void CMainFrame::ShowProjectSettings(unsigned id)
{
    auto& project = GetProject();
    // The desk edits these copies, so the project changes only when the desk returns IDOK.
    CReportFields fields{project.m_targetName, project.m_opinion};
    // An empty target name starts from the host of the first saved page with results.
    CWideText host;
    // The loop stops at the first page whose GetCheckedHost returns 1. Pages that answer anything
    // else are skipped, and when none answers 1 the host stays empty.
    for (int i = 0; i < m_pages->GetPageCount() && host.IsEmpty(); ++i) {
        CWideText candidate;
        if (m_pages->GetPage(i)->GetCheckedHost(candidate) == 1)
            host = candidate;
    }
    if (ShowProjectSettingsDesk(this, id, fields, host) != IDOK)
        return;
    // Each field is compared on its own, so the project is marked modified only when a value
    // really changed.
    if (fields.targetName.Compare(project.m_targetName) != 0) {
        project.m_targetName = fields.targetName;
        project.SetModified(true);
    }
    if (fields.opinion.Compare(project.m_opinion) != 0) {
        project.m_opinion = fields.opinion;
        project.SetModified(true);
    }
}

void CMainFrame::RunValidator(unsigned id)
{
    // The enabler's checks are repeated here before anything is made: only a work view that is not
    // itself a validator's result is taken.
    const CWorkTabInfo info(m_workspace, -1);
    if (info.kind != kTabKindWorkView)
        return;
    auto* view = static_cast<CWorkViewBase*>(info.window);
    const int mode = view->GetMode();
    if (mode == int(kCmdHtmlValidator) || mode == int(kCmdCssValidator))
        return;
    const CPageRecord* page = view->GetPage();
    const CWideText service = id == kCmdHtmlValidator ? GetHtmlValidatorService() : GetCssValidatorService();
    CWideText address;
    // Without a page, or when BuildValidatorAddress refuses the page's address, an information box
    // shows and nothing opens.
    if (!page || !BuildValidatorAddress(id, service, page->m_address, address)) {
        MsgBoxText(kValidatorSchemeMessage, nullptr, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The new record goes to OpenPageInWorkView with the validator id as mode. If the collection
    // does not hold it afterwards, nothing else owns it, so it is deleted here.
    auto* validatorPage = new CPageRecord(m_project.get(), address, false);
    CWorkViewBase* opened = OpenPageInWorkView(validatorPage, int(id), false, true);
    if (!HasPage(validatorPage))
        delete validatorPage;
    if (opened)
        m_workspace->ActivateView(opened);
}

void CMainFrame::OnApplicationLook(unsigned id)
{
    // Ids outside kLookFirst to kLookLast are ignored.
    if (id < kLookFirst || id > kLookLast)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Ids 215 to 218 are also remembered in m_office2007Style; other looks leave it as it was.
    if (id >= 215 && id <= 218)
        m_office2007Style = id;
    m_applicationLook = id;
    InstallLookStyle();
    update();
    // The choice is written only when a profile exists; without one, the look lasts only for this
    // run.
    if (CProfile* profile = GetAppProfile())
        profile->WriteInt(u"", u"ApplicationLook", int(id));
    QApplication::restoreOverrideCursor();
}

bool CMainFrame::RouteEditCommand(unsigned id, CCmdUI* cmdUI)
{
    // Plain text controls take the command directly through EditControlCommand.
    QWidget* focus = UiSeam().GetFocusWindow();
    if (focus && (qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
                  qobject_cast<QTextEdit*>(focus))) {
        EditControlCommand(focus, id, cmdUI);
        return true;
    }
    // A web page's focused frame: the view above the focus.
    QWebEngineView* web = nullptr;
    // The focus may sit in a child widget of the web view, so the parents are walked up until a
    // QWebEngineView is found.
    for (QWidget* w = focus; w && !web; w = w->parentWidget())
        web = qobject_cast<QWebEngineView*>(w);
    if (!web || !web->page()) {
        if (cmdUI)
            cmdUI->Enable(false);
        return true;
    }
    CWebBrowser* browser = CWebBrowser::FromPage(web->page());
    // While updating, copy, cut, paste and select-all stay enabled on any web page.
    if (cmdUI) {
        // 삭제 has something to remove only where the page holds a selection.
        cmdUI->Enable(id != ID_EDIT_CLEAR || (browser && browser->HasSelection()));
        return true;
    }
    QWebEnginePage::WebAction action = QWebEnginePage::NoWebAction;
    switch (id) {
    case ID_EDIT_COPY:
        action = QWebEnginePage::Copy;
        break;
    case ID_EDIT_CUT:
        action = QWebEnginePage::Cut;
        break;
    case ID_EDIT_PASTE:
        action = QWebEnginePage::Paste;
        break;
    case ID_EDIT_SELECT_ALL:
        action = QWebEnginePage::SelectAll;
        break;
    // Clear has no web action; the browser removes the selection, and nothing happens when the
    // page has no CWebBrowser.
    case ID_EDIT_CLEAR:
        if (browser)
            browser->DeleteSelection();
        return true;
    // Ids other than the five edit commands do nothing.
    default:
        return true;
    }
    web->page()->triggerAction(action);
    return true;
}
