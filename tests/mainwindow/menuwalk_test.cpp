// A walk over the whole menu tree and the toolbar of the real main window with real work views:
// every item that is enabled is triggered, on an empty project and on one with two saved pages.
// Every question the program asks is answered through the scripted seam, decided from the
// program's state before each item; dialogs that run their own loop are closed as they appear.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>

#include "foundation/options.h"
#include "foundation/profile.h"
#include "mainwindow/framecommands.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/propdesk.h"
#include "mainwindow/updatecheck.h"
#include "mainwindow/workview.h"
#include "projects/pagelist.h"
#include "support/event_wait.h"
#include "support/local_http_server.h"
#include "support/scripted_ui.h"

namespace {

CWideText W(const QString& text) { return CWideText(reinterpret_cast<const char16_t*>(text.utf16())); }

class MenuWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedOptions = g_Options;
        g_HomeUrl = u"about:blank";
        g_WorkspacePageMode = kPageModeLive;
        // Validators on a closed local port: nothing leaves the machine.
        CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
        profile.WriteString(u"Opts", u"HtmlValidatorURL", u"https://127.0.0.1:9");
        profile.WriteString(u"Opts", u"CssValidatorURL", u"https://127.0.0.1:9");
        profile.WriteString(u"Opts", u"UpdateURL", nullptr);
        profile.WriteString(u"Opts", u"MakerSite", nullptr);
        InstallWorkViewFactory();
        m_frame = std::make_unique<CMainFrame>(nullptr);
        m_frame->SetQuitOnClose(false);
        ASSERT_TRUE(m_frame->Create());
        m_frame->OnFrameStartup();
        ASSERT_TRUE(m_server.Start());
        m_server.Put(QStringLiteral("/one.html"), QByteArrayLiteral("<html><title>One</title><body>one</body></html>"));
        m_server.Put(QStringLiteral("/two.html"), QByteArrayLiteral("<html><title>Two</title><body>two</body></html>"));

        // The desks close with Cancel; any other dialog is closed as soon as it runs.
        CPropDesk::SetModalRunner([this](CPropDesk* desk) {
            ++m_desks;
            desk->DispatchCommand(IDCANCEL, nullptr);
            return desk->result();
        });
        QObject::connect(&m_closer, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++m_closedDialogs;
                dialog->reject();
            }
        });
        m_closer.start(10);
    }
    void TearDown() override
    {
        m_closer.stop();
        CPropDesk::SetModalRunner(nullptr);
        m_frame.reset();
        QCoreApplication::processEvents();
        CMainFrame::SetWorkViewFactory(nullptr);
        CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
        profile.WriteString(u"Opts", u"HtmlValidatorURL", nullptr);
        profile.WriteString(u"Opts", u"CssValidatorURL", nullptr);
        g_Options = m_savedOptions;
        SaveOptions(g_Options);
    }

    void AddSavedPage(const QString& path)
    {
        auto* page = new CPageRecord(&m_frame->GetProject(), W(m_server.Url(path)), true);
        ASSERT_NE(m_frame->OpenPageInWorkView(page, 0, false, false), nullptr);
    }

    // The questions an item will ask, from the program's state before it runs.
    void PrepareAnswers(unsigned id)
    {
        const bool modified = m_frame->GetProject().IsModified();
        switch (id) {
        case 57601:
        case 57604:
            m_ui.CancelFileDialog();
            break;
        case 57600:
        case 57603:
        case 57665:
            if (modified)
                m_ui.AnswerMessageBox(IDCANCEL);
            break;
        case 5504:  // no update offer: what the last check found
            m_ui.AnswerMessageBox(IDOK);
            break;
        case kCmdHtmlValidator:
        case kCmdCssValidator: {
            const CWorkTabInfo info(&m_frame->GetWorkSpace(), -1);
            const CPageRecord* page =
                info.kind == kTabKindWorkView ? static_cast<CWorkViewBase*>(info.window)->GetPage() : nullptr;
            if (page && !IsWebPageAddress(page->m_address))
                m_ui.AnswerMessageBox(IDOK);
            break;
        }
        case 33787:
        case 33788:
        case 33789:
        case 33790: {
            // Without a checked saved page the report says so instead of asking for a name.
            bool checked = false;
            for (int i = 0; i < m_frame->GetPages().GetPageCount(); ++i) {
                CWideText host;
                checked = checked || m_frame->GetPages().GetPage(i)->GetCheckedHost(host) == 1;
            }
            if (!checked)
                m_ui.AnswerMessageBox(IDOK);
            break;
        }
        default:
            break;
        }
    }

    void Trigger(QAction* action)
    {
        const unsigned id = ActionCommandId(action);
        if (id == 0 || !action->isEnabled() || action->menu())
            return;
        PrepareAnswers(id);
        action->trigger();
        QCoreApplication::processEvents();
        m_triggered.insert(id);
        ASSERT_FALSE(m_frame->IsClosed()) << "closed by " << id;
    }

    void WalkMenu(QMenu* menu, const std::set<unsigned>& later)
    {
        emit menu->aboutToShow();  // the update pass, as when the menu opens
        const QList<QAction*> actions = menu->actions();
        for (QAction* action : actions) {
            if (action->menu()) {
                WalkMenu(action->menu(), later);
                continue;
            }
            if (later.count(ActionCommandId(action)) == 0)
                Trigger(action);
            if (HasFatalFailure())
                return;
        }
    }

    QAction* FindAction(QMenu* menu, unsigned id)
    {
        emit menu->aboutToShow();
        for (QAction* action : menu->actions()) {
            if (action->menu()) {
                if (QAction* found = FindAction(action->menu(), id))
                    return found;
            } else if (ActionCommandId(action) == id) {
                return action;
            }
        }
        return nullptr;
    }

    void Walk()
    {
        // Starting a new project and leaving come last.
        const std::set<unsigned> later = {57600, 57665};
        for (QAction* top : m_frame->menuBar()->actions()) {
            ASSERT_NE(top->menu(), nullptr);
            WalkMenu(top->menu(), later);
            if (HasFatalFailure())
                return;
        }
        m_frame->UpdateCommandUi();
        for (QAction* action : m_frame->GetToolBar()->actions()) {
            if (later.count(ActionCommandId(action)) == 0)
                Trigger(action);
            if (HasFatalFailure())
                return;
            m_frame->UpdateCommandUi();
        }
        for (unsigned id : later) {
            for (QAction* top : m_frame->menuBar()->actions()) {
                if (QAction* action = FindAction(top->menu(), id)) {
                    PrepareAnswers(id);
                    action->trigger();
                    QCoreApplication::processEvents();
                    m_triggered.insert(id);
                    break;
                }
            }
        }
    }

    COptions m_savedOptions;
    CScriptedUiSeam m_ui;
    CLocalHttpServer m_server;
    std::unique_ptr<CMainFrame> m_frame;
    QTimer m_closer;
    int m_desks = 0;
    int m_closedDialogs = 0;
    std::set<unsigned> m_triggered;
};

TEST_F(MenuWalkTest, everyItemOnAnEmptyProject)
{
    Walk();
    // The desks, the dialogs and the always-enabled commands were reached.
    for (unsigned id : {33791u, 33784u, 57664u, 5502u, 5504u, 2001u, 2002u, 2003u, 33785u, 59392u, 134u, 215u, 219u})
        EXPECT_EQ(m_triggered.count(id), 1u) << id;
    // Without a manual beside the program and without a maker's site these stay greyed.
    for (unsigned id : {5501u, 2004u})
        EXPECT_EQ(m_triggered.count(id), 0u) << id;
    EXPECT_GE(m_desks, 2);
    EXPECT_GE(m_closedDialogs, 2);
}

TEST_F(MenuWalkTest, everyItemOnAProjectWithTwoSavedPages)
{
    AddSavedPage(QStringLiteral("/one.html"));
    AddSavedPage(QStringLiteral("/two.html"));
    ASSERT_EQ(m_frame->GetSavedPageCount(), 2);
    Walk();
    for (unsigned id : {33782u, 33781u, 5100u, 33791u, 33784u, 33787u, 33788u})
        EXPECT_EQ(m_triggered.count(id), 1u) << id;
}

}  // namespace
