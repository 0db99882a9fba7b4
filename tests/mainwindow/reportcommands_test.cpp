// The report commands of the main frame on a reopened project: the name dialog, the four reports
// written into the report folder and opened, and the earlier-reports list that shows them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "evaluation/report.h"
#include "foundation/files.h"
#include "foundation/options.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/workview.h"
#include "mainwindow/framerules.h"
#include "projects/guidepopup.h"
#include "projects/projectdoc.h"
#include "projects/reportdlgs.h"
#include "support/fake_clock.h"
#include "support/modal_answer.h"
#include "support/scripted_ui.h"
#include "support/test_env.h"

namespace {

// A work view whose address history is never recorded; the factory in the first test makes the
// frame build these.
class CNoBrowserView final : public CWorkViewBase {
public:
    using CWorkViewBase::CWorkViewBase;
    void AddUrlHistory(const char16_t*, bool) override {}
};

// A project host that only hands out its own page collection, so a CProjectDocument can be filled
// and written without a frame.
class CFileHost final : public CProjectHost {
public:
    // The collection starts with no project; WriteTwoPageProject sets its m_project once the
    // document exists.
    CFileHost() : pages(nullptr, nullptr) {}
    CPageCollection& GetProjectPages() override { return pages; }
    CPageCollection pages;
};

// A project file with two checked pages.
std::string WriteTwoPageProject()
{
    const std::string path = TestRoot() + "/reports-two.kst";
    // Removing any file left by an earlier run makes WriteFile start from nothing.
    DeleteFilePath(WidePath(path));
    CFileHost host;
    CProjectDocument doc(&host);
    // The collection needs the document and the document needs the host, so this link is made
    // after both exist.
    host.pages.m_project = &doc;
    doc.m_targetName = u"두 페이지";
    for (const char16_t* address : {u"https://two.example/", u"https://two.example/b"}) {
        auto* page = new CPageRecord(&doc, address, true);
        page->m_title = u"제목";
        page->SetScores(kNoWorkView, nullptr, u"/altText:2:1:0:1:2/pageTitle:1:1:0:0:0");
        host.pages.AddPage(page);
    }
    int detail = 0;
    EXPECT_EQ(doc.WriteFile(WidePath(path), &detail), kWriteOk);
    // The pages are removed once written; the file alone carries them into the test, which opens
    // it in the frame.
    doc.RemoveAllPages();
    return path;
}

}  // namespace

TEST(ReportCommands, reportsOfAReopenedProjectAreWrittenAndListed)
{
    CFakeClock clock;
    CScriptedUiSeam ui;
    // Every view the frame builds here is a CNoBrowserView; the factory is cleared at the end so
    // later tests get the usual views.
    CMainFrame::SetWorkViewFactory([](CMainFrame* frame, CPageRecord* page, int mode) -> CWorkViewBase* {
        return new CNoBrowserView(frame, page, mode);
    });
    auto frame = std::make_unique<CMainFrame>(nullptr);
    frame->SetQuitOnClose(false);
    ASSERT_TRUE(frame->Create());
    ASSERT_EQ(frame->GetProject().Open(WidePath(WriteTwoPageProject()), false), kPackOk);
    const std::string folder = TestRoot() + "/frame-reports/";
    // All four reports go into this folder, which ListReportNames counts below.
    g_ReportFolder = WidePath(folder);

    // Taken before the reports, so the count afterwards shows each status text pushed during
    // generation was popped again.
    const int statusTexts = g_StatusTextStack.GetCount();
    for (unsigned command : {kReportDetailed, kReportSelfDiagnosis, kReportSummary, kReportPerPage}) {
        // The answer is registered before the dispatch that shows the name dialog, and takes the
        // offered name.
        AnswerDialog<CReportNameDlg>([](CReportNameDlg& dialog) { dialog.OnOK(); });
        frame->DispatchCommand(command, nullptr);
    }
    ASSERT_EQ(ui.ShellOpens().size(), 4u);
    EXPECT_EQ(g_StatusTextStack.GetCount(), statusTexts);  // "보고서 생성중..." went again
    for (const std::u16string& opened : ui.ShellOpens())
        EXPECT_TRUE(FileExists(opened.c_str())) << NativePath(opened.c_str());
    EXPECT_EQ(ListReportNames(WidePath(folder)).size(), 4);

    int listed = 0;
    // The answer counts the list's rows while the dialog is up, then opens one report, which is
    // the fifth shell open.
    AnswerDialog<CReportListDlg>([&listed](CReportListDlg& dialog) {
        listed = dialog.GetList()->count();
        dialog.OnOpen();
    });
    frame->DispatchCommand(kCmdReportList, nullptr);
    EXPECT_EQ(listed, 4);
    EXPECT_EQ(ui.ShellOpens().size(), 5u);

    // The frame goes first, while the factory that built its views is still set.
    frame.reset();
    CMainFrame::SetWorkViewFactory({});
}

// The result page's guideline links reach the viewer through the frame: one viewer, reused.
TEST(ReportCommands, guideLinksOpenOneViewer)
{
    CFakeClock clock;
    CScriptedUiSeam ui;
    auto frame = std::make_unique<CMainFrame>(nullptr);
    frame->SetQuitOnClose(false);
    ASSERT_TRUE(frame->Create());
    ASSERT_TRUE(frame->ShowGuide(15));
    ASSERT_EQ(g_GuidePopups.size(), 1u);
    CGuidePopupDlg* viewer = g_GuidePopups[0];
    EXPECT_EQ(viewer->GetItem(), 15u);
    // A second item goes to the same popup: its item changes and no viewer is added.
    ASSERT_TRUE(frame->ShowGuide(3));
    ASSERT_EQ(g_GuidePopups.size(), 1u);
    EXPECT_EQ(viewer->GetItem(), 3u);
    EXPECT_TRUE(viewer->isVisible());
    frame.reset();  // the viewer goes with its frame
    EXPECT_TRUE(g_GuidePopups.empty());
}
