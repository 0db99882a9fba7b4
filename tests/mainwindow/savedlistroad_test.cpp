// Batch save with real browsers: three local addresses pasted into the address-list dialog of
// the saved-page list become saved pages, each loaded and checked in its work view, listed with
// their scores.
#include "support/browser_eval.h"
#include "support/event_wait.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <initializer_list>
#include <memory>

#include "browser/checkerapp.h"
#include "controls/commands.h"
#include "evaluation/report.h"
#include "browser/htmlsync.h"
#include "browser/workviewclient.h"
#include "evaluation/pagemodel.h"
#include "foundation/files.h"
#include "foundation/options.h"
#include "foundation/packarchive.h"
#include "projects/projectdoc.h"
#include "mainwindow/evalpane.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/savedlisttab.h"
#include "mainwindow/workview.h"
#include "mainwindow/workspace.h"
#include "controls/tabctrl.h"
#include "mainwindow/workviewparts.h"
#include "mainwindow/checkrunner.h"
#include "platform/web/webbrowser_p.h"
#include "projects/captures.h"
#include "projects/crawldesk.h"
#include "projects/crawlmachine.h"
#include "projects/crawllist.h"
#include "projects/pagelist.h"
#include "projects/reportdlgs.h"
#include "projects/urllistsavedlg.h"
#include "projects/urlmgrview.h"
#include "platform/web/webbrowser.h"
#include "support/local_http_server.h"
#include "support/modal_answer.h"
#include "support/scripted_ui.h"
#include "support/test_env.h"

namespace {

QByteArray Page(const char* title)
{
    return QByteArray("<html lang=\"ko\"><head><title>") + title +
           "</title></head><body><h1>Page</h1><img src=\"a.png\" width=\"20\" height=\"20\">"
           "<form><input type=\"text\" name=\"q\"></form></body></html>";
}

// While set, the work views' result pages never finish loading (their script never returns).
bool g_stuckResultPages = false;

QByteArray ErrorPage(int status)
{
    return QByteArrayLiteral("<html lang=\"ko\"><head><title>Error response</title></head><body><h1>Error "
                             "response</h1><p>Error code: ") +
           QByteArray::number(status) + "</p><img src=\"x.png\"></body></html>";
}

// A page whose one picture sits on a path that never answers, answered with status.
QByteArray HeldPicturePage(int status)
{
    return QByteArrayLiteral("<html lang=\"ko\"><head><title>Held ") + QByteArray::number(status) +
           "</title></head><body><h1>Page</h1><img src=\"/never.png\" alt=\"never\"></body></html>";
}

class CStuckResultView final : public CWorkView {
public:
    using CWorkView::CWorkView;
    bool BuildResultPage(CWideText& html) override
    {
        if (!g_stuckResultPages)
            return CWorkView::BuildResultPage(html);
        html = u"<html><body><script>for (;;) {}</script></body></html>";
        return true;
    }
};

class SavedListRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallWorkViewFactory();
        m_savedScanDelay = g_ScanDelayMs;
        m_savedMaxViews = g_MaxWorkViews;
        m_savedGoWorkView = g_CheckGoWorkView;
        g_ScanDelayMs = 500;
        g_MaxWorkViews = 20;
        g_CheckGoWorkView = 1;
        frame = std::make_unique<CMainFrame>(nullptr);
        ASSERT_TRUE(frame->Create());
        frame->SetQuitOnClose(false);
        frame->resize(1200, 800);
        frame->GetCheckItemRoot().BuildChildren();
        frame->CreateSavedListTab();
        ASSERT_TRUE(server.Start());
        server.Put(QStringLiteral("/one.html"), Page("One"));
        server.Put(QStringLiteral("/two.html"), Page("Two"));
        server.Put(QStringLiteral("/three.html"), Page("Three"));
    }
    void TearDown() override
    {
        frame.reset();
        QCoreApplication::processEvents();
        CMainFrame::SetWorkViewFactory(nullptr);
        g_ScanDelayMs = m_savedScanDelay;
        g_MaxWorkViews = m_savedMaxViews;
        g_CheckGoWorkView = m_savedGoWorkView;
        g_stuckResultPages = false;
    }

    // A saved page is settled once it is out of loading and its view is not busy.
    static bool Settled(ISavedPagesHost& host, CPageRecord* page)
    {
        return page->m_checkState != kPageStateLoading && !host.IsPageViewBusy(page);
    }
    // The list's 페이지 검사 over one selected page, to its end; a page it leaves unchecked is
    // told at the end, as the batch save tells it.
    void CheckFromList(ISavedPagesHost& host, CPageList* list, CPageRecord* page, bool leftUnchecked = false)
    {
        list->SetRowState(page, CTreeListRow::kRowSelected, CTreeListRow::kRowSelected);
        const size_t told = ui.MessageBoxes().size();
        if (leftUnchecked)
            ui.AnswerMessageBox(IDOK);
        CPageCheckDlg check(&host, {page});
        check.SetPageList(list);
        ASSERT_TRUE(KstWaitUntil(
            [&] {
                check.OnTick();
                return check.GetEndedCount() >= 1;
            },
            60000));
        ASSERT_EQ(ui.MessageBoxes().size(), told + (leftUnchecked ? 1 : 0));
        if (leftUnchecked) {
            EXPECT_EQ(ui.MessageBoxes().back().text.rfind(u"페이지 검사를 마쳤으나 1 개의 페이지는 검사하지 못했습니다.", 0), 0u)
                << Utf8ForTest(ui.MessageBoxes().back().text);
        }
    }
    // Opens the page from the list (unless its view is open), lets it settle and reloads it.
    static void OpenAndReload(ISavedPagesHost& host, CPageRecord* page, CWorkView** opened)
    {
        if (!host.HasWorkView(page)) {
            ASSERT_TRUE(host.OpenPageInWorkView(page, false, true));
        }
        host.ActivatePageView(page);
        auto* view = dynamic_cast<CWorkView*>(WorkViewOf(page));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(KstWaitUntil([&] { return !view->GetClient()->IsLoading() && Settled(host, page); }, 60000));
        ASSERT_TRUE(RunCommand(view, kWvCmdReload));
        *opened = view;
    }

    // The detailed report, written into its own folder under the test root: the user takes the
    // name it offers and answers the notice of the pages left out.
    void WriteDetailedReport(const char* name)
    {
        const CWideText savedFolder = g_ReportFolder;
        g_ReportFolder = WidePath(TestRoot() + "/" + name + "/");
        AnswerDialog<CReportNameDlg>([](CReportNameDlg& dialog) { dialog.OnOK(); });
        ui.AnswerMessageBox(IDOK);
        frame->DispatchCommand(kReportDetailed, nullptr);
        g_ReportFolder = savedFolder;
    }

    // The rows of those items in the detailed report of the project, written into a folder of
    // its own under the test root (one the process has not written into: the name offered is the
    // day's, and a report of that name would be asked about): the user takes the name it offers.
    std::string DetailedReportRows(std::initializer_list<int> items)
    {
        static int reports = 0;
        const CWideText savedFolder = g_ReportFolder;
        g_ReportFolder = WidePath(TestRoot() + "/keep-report-" + std::to_string(++reports) + "/");
        AnswerDialog<CReportNameDlg>([](CReportNameDlg& dialog) { dialog.OnOK(); });
        const size_t opened = ui.ShellOpens().size();
        frame->DispatchCommand(kReportDetailed, nullptr);
        g_ReportFolder = savedFolder;
        if (ui.ShellOpens().size() != opened + 1)
            return "no report";
        QFile file(QString::fromStdString(NativePath(ui.ShellOpens().back().c_str())));
        if (!file.open(QIODevice::ReadOnly))
            return "unreadable report";
        const std::string html = file.readAll().toStdString();
        const size_t table = html.find("3. 검사 항목별 결과");
        std::string out;
        for (const int item : items) {
            const size_t cell = html.find("<td class=\"c\">" + std::to_string(item) + "</td>", table);
            if (table == std::string::npos || cell == std::string::npos)
                return out + "no item " + std::to_string(item);
            const size_t start = html.rfind("<tr", cell);
            out += html.substr(start, html.find("</tr>", cell) - start);
        }
        return out;
    }
    // Every number the program shows of the page: the pane's labels (while it shows the page),
    // the list's 항목수 and 점수 cells, the stored scores and the detailed report's rows of those
    // items.
    std::string PageNumbers(CPageRecord* counted, bool withPane, std::initializer_list<int> items)
    {
        CEvalPane* pane = frame->GetEvalPaneWindow();
        CPageList* list = frame->GetPageList();
        std::string out = withPane ? pane->GetCheckPanel()->GetScoreLabel()->text().toStdString() + " | " +
                                         pane->GetCheckPanel()->GetCountLabel()->text().toStdString() + " | "
                                   : std::string();
        out += "list " + Utf8ForTest(list->GetCellText(counted, kPageColItems).Get()) + " " +
               Utf8ForTest(list->GetCellText(counted, kPageColScore).Get()) + " | scores";
        for (int i = 0; i < counted->GetScoreCount(); ++i) {
            const CItemScore* score = counted->GetScore(i);
            if (score->Alls > 0)
                out += " " + Utf8ForTest(score->SectID.Get()) + ":" + std::to_string(score->Alls) + ":" +
                       std::to_string(score->Passes) + ":" + std::to_string(score->Warnings) + ":" +
                       std::to_string(score->Fails);
        }
        return out + " | report " + DetailedReportRows(items);
    }
    // The pane shows the page of the list's focus row, its result page loaded.
    bool ShownInPane(ISavedPagesHost& host, CPageRecord* page)
    {
        frame->GetPageList()->SetFocusRow(page);
        CEvalPane* pane = frame->GetEvalPaneWindow();
        return KstWaitUntil([&] { return host.IsPageInPane(page) && !pane->IsResultComingShown(); }, 60000);
    }
    // Runs code in the pane's result page and gives its value.
    QVariant InResultPage(const QString& code)
    {
        return KstEvalInBrowser(frame->GetEvalPaneWindow()->GetResultBrowser()->GetBrowser(), code);
    }

    // The project saved under the test root, closed and opened again, its views idle.
    void SaveAndReopen(const char* name)
    {
        const std::string path = TestRoot() + "/" + name;
        DeleteFilePath(WidePath(path.c_str()));
        ui.AnswerFileDialog(std::u16string(WidePath(path.c_str()).Get()).c_str());
        ASSERT_EQ(frame->GetProject().QuerySave(true, false), 1);
        frame->GetProject().OnFileCommand(kCmdFileNew, nullptr);
        ASSERT_EQ(frame->GetProject().Open(WidePath(path.c_str()), true), kPackOk);
        ASSERT_TRUE(KstWaitUntil([&] { return frame->AllWorkViewsIdle(false); }, 60000));
    }

    CScriptedUiSeam ui;
    CLocalHttpServer server;
    std::unique_ptr<CMainFrame> frame;
    int m_savedScanDelay = 0;
    int m_savedMaxViews = 0;
    int m_savedGoWorkView = 0;
};

TEST_F(SavedListRoadTest, PastedAddresses_areSavedLoadedAndCheckedOnePerTick)
{
    auto* tab = qobject_cast<CSavedListTab*>(frame->GetSavedListView());
    ASSERT_NE(tab, nullptr);
    CPageList* list = frame->GetPageList();
    ASSERT_NE(list, nullptr);

    CUrlListSaveDlg dialog(&tab->GetHost(), frame.get());
    const QString text = QStringLiteral("첫째\t%1\n둘째\t%2\n셋째\t%3\n")
                             .arg(server.Url(QStringLiteral("/one.html")), server.Url(QStringLiteral("/two.html")),
                                  server.Url(QStringLiteral("/three.html")));
    dialog.GetEdit()->setPlainText(text);
    dialog.OnSave();
    EXPECT_TRUE(ui.MessageBoxes().empty());
    EXPECT_EQ(dialog.GetPendingCount(), 3);
    ASSERT_TRUE(KstWaitUntil([&] { return dialog.IsDone(); }, 120000));

    CPageCollection& pages = frame->GetPages();
    ASSERT_EQ(pages.CountSaved(), 3);
    EXPECT_EQ(list->CountSavedPages(), 3);
    ASSERT_TRUE(KstWaitUntil(
        [&] {
            for (int i = 0; i < pages.GetPageCount(); ++i)
                if (pages.GetPage(i)->m_saved && !pages.GetPage(i)->HasScores())
                    return false;
            return true;
        },
        60000));
    const char16_t* titles[] = {u"첫째", u"둘째", u"셋째"};
    int n = 0;
    for (int i = 0; i < pages.GetPageCount(); ++i) {
        CPageRecord* page = pages.GetPage(i);
        if (!page->m_saved)
            continue;
        EXPECT_EQ(page->m_checkState, kPageStateReady);
        EXPECT_EQ(std::u16string(page->m_title.Get()), titles[n]);
        CWideText number;
        number.Format(u"%d", n + 1);
        EXPECT_EQ(std::u16string(list->GetCellText(page, kPageColNumber).Get()), std::u16string(number.Get()));
        EXPECT_NE(std::u16string(list->GetCellText(page, kPageColScore).Get()), u"-");
        ++n;
    }
    EXPECT_LE(frame->CountOpenWorkViews(), 10);

    // The project saved and opened again holds the three pages with their titles and scores.
    std::vector<std::u16string> addresses;
    std::vector<std::u16string> scoreTexts;
    for (int i = 0; i < pages.GetPageCount(); ++i) {
        CPageRecord* page = pages.GetPage(i);
        if (!page->m_saved)
            continue;
        addresses.push_back(page->m_address.Get());
        scoreTexts.push_back(list->GetCellText(page, kPageColScore).Get());
    }
    const std::string path = TestRoot() + "/batch.kst";
    DeleteFilePath(WidePath(path.c_str()));
    ui.AnswerFileDialog(std::u16string(WidePath(path.c_str()).Get()).c_str());
    ASSERT_EQ(frame->GetProject().QuerySave(true, false), 1);
    frame->GetProject().OnFileCommand(kCmdFileNew, nullptr);
    EXPECT_EQ(pages.CountSaved(), 0);
    EXPECT_EQ(list->CountSavedPages(), 0);
    ASSERT_EQ(frame->GetProject().Open(WidePath(path.c_str()), true), kPackOk);
    ASSERT_EQ(pages.CountSaved(), 3);
    EXPECT_EQ(list->CountSavedPages(), 3);
    n = 0;
    for (int i = 0; i < pages.GetPageCount(); ++i) {
        CPageRecord* page = pages.GetPage(i);
        if (!page->m_saved)
            continue;
        EXPECT_EQ(std::u16string(page->m_address.Get()), addresses[size_t(n)]);
        EXPECT_EQ(std::u16string(page->m_title.Get()), titles[n]);
        EXPECT_TRUE(page->HasScores());
        EXPECT_EQ(std::u16string(list->GetCellText(page, kPageColScore).Get()), scoreTexts[size_t(n)]);
        ++n;
    }
    // Views opened by the reopening settle before the list's next step.
    ASSERT_TRUE(KstWaitUntil([&] { return frame->AllWorkViewsIdle(false); }, 60000));

    // Deleting the first from the list closes its view and renumbers the others.
    CPageRecord* first = nullptr;
    for (int i = 0; i < pages.GetPageCount() && !first; ++i)
        if (pages.GetPage(i)->m_saved)
            first = pages.GetPage(i);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(WorkViewOf(first), nullptr);
    QPointer<CWorkViewBase> firstView = WorkViewOf(first);
    list->SetRowState(first, CTreeListRow::kRowSelected, CTreeListRow::kRowSelected);
    frame->GetProject().SetModified(false);
    ui.AnswerMessageBox(IDYES);
    EXPECT_TRUE(tab->GetView()->DispatchCommand(kCmdUrlDelete, nullptr));
    EXPECT_EQ(pages.CountSaved(), 2);
    EXPECT_EQ(list->CountSavedPages(), 2);
    EXPECT_EQ(list->GetSelectedCount(), 0);
    EXPECT_TRUE(frame->GetProject().IsModified());
    EXPECT_TRUE(KstWaitUntil([&] { return firstView.isNull(); }, 10000));
    for (int i = 0; i < pages.GetPageCount(); ++i)
        if (pages.GetPage(i)->m_saved) {
            EXPECT_EQ(std::u16string(list->GetCellText(pages.GetPage(i), kPageColNumber).Get()),
                      pages.GetPage(i)->m_title.Compare(u"둘째") == 0 ? u"1" : u"2");
        }
}

// Pasted addresses that the server answers with an error page, or that no server answers: the
// batch save takes each as a failed load ("미검사 : Page Error"), neither checked nor scored, and
// its end message counts them; the good page beside them is checked.
TEST_F(SavedListRoadTest, PastedAddresses_answeredWithAnErrorAreFailedLoads)
{
    auto* tab = qobject_cast<CSavedListTab*>(frame->GetSavedListView());
    ASSERT_NE(tab, nullptr);
    CPageList* list = frame->GetPageList();
    ASSERT_NE(list, nullptr);
    server.PutError(QStringLiteral("/gone.html"), 404, ErrorPage(404));
    server.PutError(QStringLiteral("/broken.html"), 500, ErrorPage(500));
    QTcpServer nobody;
    ASSERT_TRUE(nobody.listen(QHostAddress::LocalHost, 0));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(nobody.serverPort());
    nobody.close();
    const struct Row {
        QString address;
        bool checked;
    } rows[] = {
        {server.Url(QStringLiteral("/one.html")), true},
        {server.Url(QStringLiteral("/gone.html")), false},
        {server.Url(QStringLiteral("/broken.html")), false},
        {refused, false},
    };
    QString text;
    for (const Row& row : rows)
        text += row.address + QLatin1Char('\n');
    CUrlListSaveDlg dialog(&tab->GetHost(), frame.get());
    dialog.GetEdit()->setPlainText(text);
    ui.AnswerMessageBox(IDOK);  // the end message
    dialog.OnSave();
    ASSERT_TRUE(KstWaitUntil([&] { return dialog.IsDone(); }, 120000));
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text.rfind(u"3 개의 페이지는 저장되었으나 검사하지 못했습니다.", 0), 0u)
        << Utf8ForTest(ui.MessageBoxes()[0].text);

    CPageCollection& pages = frame->GetPages();
    ASSERT_EQ(pages.CountSaved(), 4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address.toStdString());
        const int index = pages.FindByUrl(reinterpret_cast<const char16_t*>(row.address.utf16()), 1);
        ASSERT_GE(index, 0);
        CPageRecord* page = pages.GetPage(index);
        if (row.checked) {
            ASSERT_TRUE(KstWaitUntil([&] { return page->HasScores(); }, 60000));
            EXPECT_EQ(page->m_checkState, kPageStateReady);
            EXPECT_NE(std::u16string(list->GetCellText(page, kPageColScore).Get()), u"-");
        } else {
            EXPECT_EQ(page->m_checkState, kPageStateLoadError);
            EXPECT_FALSE(page->HasScores());
            EXPECT_EQ(std::u16string(list->GetCellText(page, kPageColCheckTime).Get()), u"미검사 : Page Error");
            EXPECT_EQ(std::u16string(list->GetCellText(page, kPageColScore).Get()), u"-");
        }
    }
}

// Pages of a batch save that failed to load, tried again on each road a user has: the list's
// page check, a reload in the page's view followed by the pane's page check, F7 or F8. While the
// address still answers with an error, or not at all (a refused connection, a name that does not
// resolve, a port the engine blocks), the page stays a failed load (twice over), without scores
// and out of the detailed report, and the pane offers no check beside its "cannot check" text;
// once the address answers, the page is checked. Also a page whose first load was stopped, and
// a page that answers 403 and then loads its real content by itself. A picture of the answer
// that never comes changes none of it: the page is judged by its own answer.
TEST_F(SavedListRoadTest, FailedLoads_triedAgainStayFailedWhileTheAddressAnswersAnError)
{
    auto* tab = qobject_cast<CSavedListTab*>(frame->GetSavedListView());
    ASSERT_NE(tab, nullptr);
    CPageList* list = frame->GetPageList();
    ASSERT_NE(list, nullptr);
    ISavedPagesHost& host = tab->GetHost();
    CEvalPaneDlg* panel = frame->GetEvalPaneWindow()->GetCheckPanel();
    ASSERT_NE(panel, nullptr);
    enum class Road { ListCheck, ReloadThenPane, ReloadThenF7, ReloadThenF8 };
    enum class First { Error, Stopped, Challenge, NoAnswer };
    QTcpServer nobody;
    ASSERT_TRUE(nobody.listen(QHostAddress::LocalHost, 0));
    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(nobody.serverPort());
    nobody.close();
    const struct Row {
        QString path;  // on the test server, or a whole address
        First first;
        Road road;
        int statusNow;  // the answer of the address when tried again (negative: the load's error)
        bool heldFirst = false;  // the first answer has a picture that never comes
        bool heldNow = false;    // so has the answer when tried again
    } rows[] = {
        {"/list.html", First::Error, Road::ListCheck, 404},
        {"/pane.html", First::Error, Road::ReloadThenPane, 404},
        {"/f7.html", First::Error, Road::ReloadThenF7, 404},
        {"/f8.html", First::Error, Road::ReloadThenF8, 404},
        {"/back.html", First::Error, Road::ListCheck, 200},
        {"/backpane.html", First::Error, Road::ReloadThenPane, 200},
        {"/held.html", First::Error, Road::ListCheck, 404, true, true},
        {"/heldf7.html", First::Error, Road::ReloadThenF7, 404, true, true},
        {"/heldback.html", First::Error, Road::ListCheck, 200, false, true},
        {"/heldbackf7.html", First::Error, Road::ReloadThenF7, 200, false, true},
        {"/stopped.html", First::Stopped, Road::ListCheck, 404},
        {"/challenge.html", First::Challenge, Road::ListCheck, 0},
        {refused + "/list.html", First::NoAnswer, Road::ListCheck, kNetErrConnectionRefused},
        {refused + "/f7.html", First::NoAnswer, Road::ReloadThenF7, kNetErrConnectionRefused},
        {"http://nohost.invalid/list.html", First::NoAnswer, Road::ListCheck, kNetErrNameNotResolved},
        {"http://nohost.invalid/f7.html", First::NoAnswer, Road::ReloadThenF7, kNetErrNameNotResolved},
        {"http://127.0.0.1:1/list.html", First::NoAnswer, Road::ListCheck, kNetErrUnsafePort},
        {"http://127.0.0.1:1/f7.html", First::NoAnswer, Road::ReloadThenF7, kNetErrUnsafePort},
    };
    server.PutSilent(QStringLiteral("/never.png"));
    auto addressOf = [&](const QString& path) { return path.startsWith('/') ? server.Url(path) : path; };
    QString text;
    for (const Row& row : rows) {
        const QString& path = row.path;
        if (row.first == First::Error)
            server.PutError(path, 404, row.heldFirst ? HeldPicturePage(404) : ErrorPage(404));
        else if (row.first == First::Stopped)
            server.PutStalled(path);
        else if (row.first == First::Challenge)
            server.PutErrorThen(path, 403,
                                "<html><head><title>Wait</title></head><body>"
                                "<script>setTimeout(function () { location.reload(); }, 50);</script></body></html>",
                                Page("Challenge"));
        text += addressOf(path) + QLatin1Char('\n');
    }
    text += server.Url(QStringLiteral("/one.html")) + QLatin1Char('\n');
    CPageCollection& pages = frame->GetPages();
    auto pageOf = [&](const QString& path) -> CPageRecord* {
        const QString address = addressOf(path);
        const int index = pages.FindByUrl(reinterpret_cast<const char16_t*>(address.utf16()), 1);
        return index >= 0 ? pages.GetPage(index) : nullptr;
    };
    CUrlListSaveDlg dialog(&host, frame.get());
    dialog.GetEdit()->setPlainText(text);
    ui.AnswerMessageBox(IDOK);  // the end message
    // Long enough for the challenge page's own reload on a loaded machine, as the real delay is.
    g_ScanDelayMs = 3000;
    dialog.OnSave();
    bool stopped = false;
    ASSERT_TRUE(KstWaitUntil(
        [&] {
            // The user stops the first load of the stalled page once its server was asked.
            CPageRecord* page = stopped ? nullptr : pageOf("/stopped.html");
            auto* view = page ? dynamic_cast<CWorkView*>(WorkViewOf(page)) : nullptr;
            if (view && view->GetBrowser() && view->GetBrowser()->IsLoading() &&
                server.RequestLog().contains(QStringLiteral("GET /stopped.html")))
                stopped = RunCommand(view, kWvCmdStop);
            return dialog.IsDone();
        },
        120000));
    EXPECT_TRUE(stopped);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    ASSERT_TRUE(KstWaitUntil([&] { return frame->AllWorkViewsIdle(false); }, 60000));
    g_ScanDelayMs = 500;

    const std::u16string cannotCheck = u"페이지 주소가 잘못 되었거나, 기타 오류로 검사를 수행할 수 없습니다.";
    auto settled = [&](CPageRecord* page) { return Settled(host, page); };
    std::vector<CPageRecord*> failed;
    std::vector<CPageRecord*> checked;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        CPageRecord* page = pageOf(row.path);
        ASSERT_NE(page, nullptr);
        if (row.first == First::Challenge) {
            // The batch itself checks the content that replaced the error answer.
            EXPECT_TRUE(KstWaitUntil([&] { return page->HasScores() && settled(page); }, 60000));
            EXPECT_EQ(page->m_checkState, kPageStateReady);
            checked.push_back(page);
            continue;
        }
        const QString& path = row.path;
        if (row.first == First::Error) {
            // The batch took the error answer as a failed load.
            EXPECT_EQ(page->m_checkState, kPageStateLoadError);
            EXPECT_EQ(page->m_loadErrorCode, 404);
            EXPECT_FALSE(page->HasScores());
        }
        if (row.heldNow) {
            // Its view shows the first answer when the address answers anew.
            if (!host.HasWorkView(page)) {
                ASSERT_TRUE(host.OpenPageInWorkView(page, false, true));
            }
            auto* view = dynamic_cast<CWorkView*>(WorkViewOf(page));
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(KstWaitUntil([&] { return !view->GetClient()->IsLoading() && settled(page); }, 60000));
            EXPECT_EQ(page->m_checkState, kPageStateLoadError);
        }
        if (row.first != First::NoAnswer) {
            if (row.statusNow >= 400)
                server.PutError(path, row.statusNow, row.heldNow ? HeldPicturePage(row.statusNow) : ErrorPage(row.statusNow));
            else if (row.heldNow)
                server.Put(path, HeldPicturePage(row.statusNow));
            else
                server.Put(path, Page("Back"));
        }
        const bool fails = row.statusNow >= 400 || row.statusNow < 0;
        for (int attempt = 0; attempt < (fails ? 2 : 1); ++attempt) {
            SCOPED_TRACE(attempt);
            if (row.road == Road::ListCheck) {
                ASSERT_NO_FATAL_FAILURE(CheckFromList(host, list, page, fails));
            } else {
                // Opened from the list, reloaded, then checked in its view.
                CWorkView* view = nullptr;
                ASSERT_NO_FATAL_FAILURE(OpenAndReload(host, page, &view));
                ASSERT_TRUE(KstWaitUntil([&] { return settled(page); }, 60000));
                if (row.road == Road::ReloadThenPane) {
                    panel->UpdateControls();
                    QPushButton* button = panel->GetButton(kEvalCheckPage);
                    const std::u16string paneText = frame->GetPaneResultText().Get();
                    EXPECT_EQ(button->isEnabled(), !fails);
                    EXPECT_EQ(paneText == cannotCheck, fails) << Utf8ForTest(paneText);
                    button->click();
                } else {
                    RunCommand(frame.get(), row.road == Road::ReloadThenF7 ? kCheckCmdCheckOnly : kCheckCmdCheckAndSave);
                }
                if (!fails) {
                    ASSERT_TRUE(KstWaitUntil([&] { return page->HasScores() && settled(page); }, 60000));
                }
            }
            if (fails) {
                EXPECT_EQ(page->m_checkState, kPageStateLoadError);
                EXPECT_EQ(page->m_loadErrorCode, row.statusNow);
                EXPECT_FALSE(page->HasScores());
                EXPECT_EQ(std::u16string(list->GetCellText(page, kPageColCheckTime).Get()), u"미검사 : Page Error");
                EXPECT_EQ(std::u16string(list->GetCellText(page, kPageColScore).Get()), u"-");
            } else {
                EXPECT_EQ(page->m_checkState, kPageStateReady);
                EXPECT_TRUE(page->HasScores());
                EXPECT_NE(std::u16string(list->GetCellText(page, kPageColScore).Get()), u"-");
            }
        }
        (fails ? failed : checked).push_back(page);
    }
    CPageRecord* one = pageOf("/one.html");
    ASSERT_NE(one, nullptr);
    ASSERT_TRUE(one->HasScores());
    checked.push_back(one);

    // The detailed report lists the checked pages and none of the failed ones.
    const size_t told = ui.MessageBoxes().size();
    WriteDetailedReport("failed-loads-report");  // the pages left out are told
    ASSERT_EQ(ui.MessageBoxes().size(), told + 1);
    EXPECT_EQ(ui.MessageBoxes().back().text.rfind(std::u16string(QString::number(failed.size()).toStdU16String()) +
                                                      u" 개의 검사 완료되지 않은 페이지는",
                                                  0),
              0u)
        << Utf8ForTest(ui.MessageBoxes().back().text);
    ASSERT_EQ(ui.ShellOpens().size(), 1u);
    QFile report(QString::fromStdString(NativePath(ui.ShellOpens()[0].c_str())));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(report.readAll());
    for (CPageRecord* page : checked)
        EXPECT_TRUE(html.contains(QString::fromUtf16(page->m_address.Get()))) << Utf8ForTest(page->m_address.Get());
    for (CPageRecord* page : failed)
        EXPECT_FALSE(html.contains(QString::fromUtf16(page->m_address.Get()))) << Utf8ForTest(page->m_address.Get());
    EXPECT_TRUE(html.contains(QStringLiteral("%1 페이지").arg(checked.size())));

    // A live view of an error page saved on purpose is checked as it came: custom error pages
    // are audited too.
    server.PutError(QStringLiteral("/custom.html"), 404, ErrorPage(404));
    auto* live = new CPageRecord(&frame->GetProject(),
                                 WidePath(server.Url(QStringLiteral("/custom.html")).toUtf8().constData()), false);
    auto* liveView = dynamic_cast<CWorkView*>(frame->OpenPageInWorkView(live, 0, false, true));
    ASSERT_NE(liveView, nullptr);
    ASSERT_TRUE(KstWaitUntil([&] { return live->m_checkState == kPageStateReady; }, 60000));
    EXPECT_TRUE(liveView->DispatchCommand(kCheckCmdCheckAndSave, nullptr));
    CPageRecord* custom = nullptr;
    ASSERT_TRUE(KstWaitUntil([&] { return (custom = pageOf("/custom.html")) && custom->HasScores() && settled(custom); },
                             60000));
    EXPECT_EQ(custom->m_checkState, kPageStateReady);
}

// Saved pages whose address answered when they were saved and answers 404 now: the list's page
// check, or F7 after a reload in the page's view, makes each a failed load that keeps its stored
// result out of the list's score and the reports, also after the project was saved and opened
// again. A page saved on purpose from a live view that showed an error answer is checked as it
// comes, after a reopen too.
TEST_F(SavedListRoadTest, SavedPages_whoseAddressAnswersAnErrorNowAreFailedLoads)
{
    auto* tab = qobject_cast<CSavedListTab*>(frame->GetSavedListView());
    ASSERT_NE(tab, nullptr);
    CPageList* list = frame->GetPageList();
    ISavedPagesHost& host = tab->GetHost();
    enum class Saved { F8FromLive, Batch };
    enum class Road { ListCheck, ReloadThenF7 };
    const struct Row {
        const char* path;
        Saved saved;
        int statusSaved;  // the answer when it was saved
        bool reopen;      // tried again after the project was saved and opened
        Road road;
        bool fails;
    } rows[] = {
        {"/f8.html", Saved::F8FromLive, 200, false, Road::ListCheck, true},
        {"/f8view.html", Saved::F8FromLive, 200, false, Road::ReloadThenF7, true},
        {"/batch.html", Saved::Batch, 200, true, Road::ListCheck, true},
        {"/custom.html", Saved::F8FromLive, 404, true, Road::ListCheck, false},
    };
    CPageCollection& pages = frame->GetPages();
    auto pageOf = [&](const char* path) -> CPageRecord* {
        const QString address = server.Url(QString::fromLatin1(path));
        const int index = pages.FindByUrl(reinterpret_cast<const char16_t*>(address.utf16()), 1);
        return index >= 0 ? pages.GetPage(index) : nullptr;
    };
    auto settled = [&](CPageRecord* page) { return Settled(host, page); };
    QString batch;
    for (const Row& row : rows) {
        const QString path = QString::fromLatin1(row.path);
        if (row.statusSaved >= 400)
            server.PutError(path, row.statusSaved, ErrorPage(row.statusSaved));
        else
            server.Put(path, Page("Saved"));
        if (row.saved == Saved::Batch) {
            batch += server.Url(path) + QLatin1Char('\n');
            continue;
        }
        auto* live = new CPageRecord(&frame->GetProject(), WidePath(server.Url(path).toUtf8().constData()), false);
        auto* liveView = dynamic_cast<CWorkView*>(frame->OpenPageInWorkView(live, 0, false, true));
        ASSERT_NE(liveView, nullptr);
        ASSERT_TRUE(KstWaitUntil([&] { return live->m_checkState == kPageStateReady; }, 60000));
        EXPECT_TRUE(liveView->DispatchCommand(kCheckCmdCheckAndSave, nullptr));
    }
    CUrlListSaveDlg dialog(&host, frame.get());
    dialog.GetEdit()->setPlainText(batch);
    dialog.OnSave();
    ASSERT_TRUE(KstWaitUntil([&] { return dialog.IsDone(); }, 120000));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        CPageRecord* page = nullptr;
        ASSERT_TRUE(KstWaitUntil([&] { return (page = pageOf(row.path)) && page->HasScores() && settled(page); }, 60000));
        EXPECT_EQ(page->m_checkState, kPageStateReady);
    }
    ASSERT_TRUE(KstWaitUntil([&] { return frame->AllWorkViewsIdle(false); }, 60000));

    for (const bool reopened : {false, true}) {
        if (reopened) {
            ASSERT_NO_FATAL_FAILURE(SaveAndReopen("answers-now.kst"));
        }
        for (const Row& row : rows) {
            if (row.reopen != reopened)
                continue;
            SCOPED_TRACE(row.path);
            CPageRecord* page = pageOf(row.path);
            ASSERT_NE(page, nullptr);
            ASSERT_TRUE(page->HasScores());
            server.PutError(QString::fromLatin1(row.path), 404, ErrorPage(404));
            if (row.road == Road::ListCheck) {
                ASSERT_NO_FATAL_FAILURE(CheckFromList(host, list, page, row.fails));
            } else {
                CWorkView* view = nullptr;
                ASSERT_NO_FATAL_FAILURE(OpenAndReload(host, page, &view));
                ASSERT_TRUE(KstWaitUntil(
                    [&] { return view->GetClient()->GetDocumentStatus() == 404 && !view->GetClient()->IsLoading(); },
                    60000));
                RunCommand(frame.get(), kCheckCmdCheckOnly);
            }
            ASSERT_TRUE(KstWaitUntil([&] { return settled(page); }, 60000));
            // A stored result stays stored; a failed load keeps it out of the list's score.
            EXPECT_TRUE(page->HasScores());
            if (row.fails) {
                EXPECT_EQ(page->m_checkState, kPageStateLoadError);
                EXPECT_EQ(page->m_loadErrorCode, 404);
                EXPECT_EQ(std::u16string(list->GetCellText(page, kPageColCheckTime).Get()), u"미검사 : Page Error");
                EXPECT_EQ(std::u16string(list->GetCellText(page, kPageColScore).Get()), u"-");
            } else {
                EXPECT_EQ(page->m_checkState, kPageStateReady);
                EXPECT_NE(std::u16string(list->GetCellText(page, kPageColScore).Get()), u"-");
            }
        }
    }
}

// Titles of batch-saved pages: one taken from an error answer gives way to the page's own title
// when the page is first checked (after the project was saved and opened again); a typed title
// stays. A page without a title of its own (its address never answered, or its document has
// none) shows its address where the title goes: in the list, its tab and the report.
TEST_F(SavedListRoadTest, Titles_followThePagesOwnDocument)
{
    auto* tab = qobject_cast<CSavedListTab*>(frame->GetSavedListView());
    ASSERT_NE(tab, nullptr);
    CPageList* list = frame->GetPageList();
    ISavedPagesHost& host = tab->GetHost();
    QTcpServer nobody;
    ASSERT_TRUE(nobody.listen(QHostAddress::LocalHost, 0));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/never.html").arg(nobody.serverPort());
    nobody.close();
    const QByteArray untitled = "<html lang=\"ko\"><body><h1>Page</h1></body></html>";
    const struct Row {
        QString path;       // on the test server, or a whole address
        const char* typed;  // the title typed in the address list
        int statusSaved;    // the answer when saved (0: none)
        const char16_t* title;  // the page's title after the check; null: its address stands there
    } rows[] = {
        {"/t404.html", nullptr, 404, u"Back"},
        {"/t500.html", nullptr, 500, u"Back"},
        {"/typed.html", "내 제목", 404, u"내 제목"},
        {"/untitled.html", nullptr, 200, nullptr},
        {refused, nullptr, 0, nullptr},
    };
    auto addressOf = [&](const QString& path) { return path.startsWith('/') ? server.Url(path) : path; };
    CPageCollection& pages = frame->GetPages();
    auto pageOf = [&](const QString& path) -> CPageRecord* {
        const QString address = addressOf(path);
        const int index = pages.FindByUrl(reinterpret_cast<const char16_t*>(address.utf16()), 1);
        return index >= 0 ? pages.GetPage(index) : nullptr;
    };
    auto tabCaption = [&](CPageRecord* page) {
        const CWorkSpace& workspace = frame->GetWorkSpace();
        const int index = workspace.IndexOfWindow(WorkViewOf(page));
        CTabCtrlItem* item = index >= 0 ? workspace.GetTabStrip().GetItem(index) : nullptr;
        return item ? std::u16string(item->caption.Get()) : std::u16string(u"(no tab)");
    };
    QString text;
    for (const Row& row : rows) {
        if (row.path.startsWith('/')) {
            if (row.statusSaved >= 400)
                server.PutError(row.path, row.statusSaved, ErrorPage(row.statusSaved));
            else
                server.Put(row.path, untitled);
        }
        text += addressOf(row.path);
        if (row.typed)
            text += QLatin1Char('\t') + QString::fromUtf8(row.typed);
        text += QLatin1Char('\n');
    }
    CUrlListSaveDlg dialog(&host, frame.get());
    dialog.GetEdit()->setPlainText(text);
    ui.AnswerMessageBox(IDOK);  // the end message
    dialog.OnSave();
    ASSERT_TRUE(KstWaitUntil([&] { return dialog.IsDone(); }, 120000));
    ASSERT_TRUE(KstWaitUntil([&] { return frame->AllWorkViewsIdle(false); }, 60000));

    ASSERT_NO_FATAL_FAILURE(SaveAndReopen("titles.kst"));

    std::vector<CPageRecord*> checked;
    for (const Row& row : rows) {
        CPageRecord* page = pageOf(row.path);
        ASSERT_NE(page, nullptr);
        if (row.path.startsWith('/')) {
            if (row.statusSaved >= 400)
                server.Put(row.path, Page("Back"));
            checked.push_back(page);
        }
        list->SetRowState(page, CTreeListRow::kRowSelected, CTreeListRow::kRowSelected);
    }
    CPageCheckDlg check(&host, checked);
    check.SetPageList(list);
    ASSERT_TRUE(KstWaitUntil(
        [&] {
            check.OnTick();
            return check.GetEndedCount() >= int(checked.size());
        },
        120000));
    CPageRecord* never = pageOf(refused);
    if (!host.HasWorkView(never)) {
        ASSERT_TRUE(host.OpenPageInWorkView(never, false, true));
    }
    ASSERT_TRUE(KstWaitUntil([&] { return frame->AllWorkViewsIdle(false); }, 60000));

    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        CPageRecord* page = pageOf(row.path);
        const std::u16string address = page->m_address.Get();
        const std::u16string shown = row.title ? row.title : address;
        EXPECT_EQ(std::u16string(page->m_title.Get()), row.title ? row.title : u"");
        EXPECT_EQ(std::u16string(list->GetCellText(page, kPageColTitle).Get()), shown);
        const int number = pages.SavedIndexOf(page) + 1;
        EXPECT_EQ(tabCaption(page), QString::number(number).toStdU16String() + u" " + shown);
    }

    // The detailed report names each checked page by what stands in its list row.
    WriteDetailedReport("titles-report");  // the page left out is told
    ASSERT_EQ(ui.ShellOpens().size(), 1u);
    QFile report(QString::fromStdString(NativePath(ui.ShellOpens()[0].c_str())));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(report.readAll());
    auto escaped = [](const QString& text) {
        QString out;
        for (const QChar c : text)
            out += c.unicode() < 0x80 ? QString(c) : QStringLiteral("&#x%1;").arg(c.unicode(), 0, 16);
        return out;
    };
    for (CPageRecord* page : checked) {
        const QString cell = QStringLiteral("<td>%1</td><td>%2</td>")
                                 .arg(escaped(QString::fromUtf16(page->GetShownTitle().Get())),
                                      QString::fromUtf16(page->m_address.Get()));
        EXPECT_TRUE(html.contains(cell)) << cell.toStdString();
    }
}

// The list's 페이지 검사 of a page with a capture marked △, then X, answered 예 (the default): the
// capture keeps its judgement in every number the program shows of the page, as before the
// re-check: the pane's labels, the list's 항목수 and 점수 cells, the stored scores and the detailed
// report's item 5; the project saved and opened again reads the same.
TEST_F(SavedListRoadTest, PageCheck_answeredYesKeepsTheCapturesAndTheirJudgements)
{
    auto* tab = qobject_cast<CSavedListTab*>(frame->GetSavedListView());
    ASSERT_NE(tab, nullptr);
    CPageList* list = frame->GetPageList();
    ASSERT_NE(list, nullptr);
    ISavedPagesHost& host = tab->GetHost();
    CEvalPane* pane = frame->GetEvalPaneWindow();
    ASSERT_NE(pane, nullptr);
    const CWideText address = WidePath(server.Url(QStringLiteral("/one.html")).toUtf8().constData());
    auto* page = new CPageRecord(&frame->GetProject(), address, true);
    ASSERT_TRUE(host.OpenPageInWorkView(page, true, false));
    list->SyncAllRows();
    ASSERT_TRUE(KstWaitUntil([&] { return page->HasScores() && !host.IsPageViewBusy(page); }, 60000));
    // The page's row has the focus: the pane shows its result page.
    const auto shown = [&](CPageRecord* shownPage) { return ShownInPane(host, shownPage); };
    ASSERT_TRUE(shown(page));
    const auto js = [&](const QString& code) { InResultPage(code); };
    const auto numbers = [&](CPageRecord* counted, bool withPane) { return PageNumbers(counted, withPane, {5}); };
    // The list's page check of the page, answered 예.
    const auto checkFromList = [&] {
        list->SetRowState(page, CTreeListRow::kRowSelected, CTreeListRow::kRowSelected);
        const size_t asked = ui.MessageBoxes().size();
        ui.AnswerMessageBox(IDYES);
        tab->CheckSelectedPages();
        ASSERT_EQ(ui.MessageBoxes().size(), asked + 1);
        EXPECT_NE(ui.MessageBoxes().back().text.find(u"선택된 페이지 중 1 개 페이지"), std::u16string::npos);
        EXPECT_EQ(ui.MessageBoxes().back().type & MB_DEFMASK, MB_DEFBUTTON1) << "Enter keeps them";
        ASSERT_TRUE(KstWaitUntil([&] { return Settled(host, page); }, 60000));
        ASSERT_TRUE(shown(page));
    };

    // A capture of item 5: the result page shows it △.
    const CapturePropsPrompt previousPrompt =
        SetCapturePropsPrompt([](QWidget*, CPageCapture&, CWideText&) { return IDOK; });
    struct CPromptBack {
        CapturePropsPrompt prompt;
        ~CPromptBack() { SetCapturePropsPrompt(std::move(prompt)); }
    } promptBack{previousPrompt};
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    auto* capture = new CPageCapture(page, u"contrast");
    capture->m_width = 20;
    capture->m_height = 10;
    capture->m_image.Append(png.constData(), int(png.size()));
    auto* view = dynamic_cast<CWorkView*>(WorkViewOf(page));
    ASSERT_NE(view, nullptr);
    view->AddUserCapture(capture, u"contrast");
    ASSERT_EQ(page->m_itemCaptures.GetCount(), 1);
    ASSERT_TRUE(KstWaitUntil(
        [&] { return page->FindScore(u"contrast") && page->FindScore(u"contrast")->Warnings == 1; }, 60000));

    for (const int mark : {1, 2}) {
        SCOPED_TRACE(mark == 1 ? "△" : "X");
        if (mark == 2) {
            js(QStringLiteral("document.querySelector('table[data-sectid=\"contrast\"] a[data-mark=\"2\"]').click()"));
            ASSERT_TRUE(KstWaitUntil([&] { return page->FindScore(u"contrast")->Fails == 1; }, 60000));
        }
        const std::string before = numbers(page, true);
        EXPECT_NE(before.find(mark == 1 ? " contrast:1:0:1:0" : " contrast:1:0:0:1"), std::string::npos) << before;
        ASSERT_NO_FATAL_FAILURE(checkFromList());
        EXPECT_EQ(page->m_itemCaptures.GetCount(), 1);
        const std::string after = numbers(page, true);
        EXPECT_EQ(after, before) << "before: " << before << "\nafter: " << after;
        EXPECT_EQ(capture->m_selection, mark);
    }

    // The project file holds what the page shows.
    const std::string stored = numbers(page, false);
    ASSERT_NO_FATAL_FAILURE(SaveAndReopen("keep-captures.kst"));
    CPageRecord* reopened = nullptr;
    for (int i = 0; i < frame->GetPages().GetPageCount() && !reopened; ++i)
        if (frame->GetPages().GetPage(i)->m_saved)
            reopened = frame->GetPages().GetPage(i);
    ASSERT_NE(reopened, nullptr);
    list->SyncAllRows();
    EXPECT_EQ(numbers(reopened, false), stored);
}

// A saved copy whose item 1 rows the user marked O by hand, then steps inside its document (its
// own "#" link, location.hash, a pushed or replaced history entry of the same document), each
// followed by a re-check answered 예 on one road: the pane's 페이지 검사, F7 or the list's 페이지
// 검사. Every mark stays, and the pane's labels, the list's cells, the stored scores and the
// detailed report read as before the step; the steps come one after the other, as in a day's
// audit of one page.
TEST_F(SavedListRoadTest, PageCheck_afterStepsInsideThePageKeepsTheMarksOnEveryRoad)
{
    auto* tab = qobject_cast<CSavedListTab*>(frame->GetSavedListView());
    ASSERT_NE(tab, nullptr);
    CPageList* list = frame->GetPageList();
    ASSERT_NE(list, nullptr);
    ISavedPagesHost& host = tab->GetHost();
    CEvalPane* pane = frame->GetEvalPaneWindow();
    ASSERT_NE(pane, nullptr);
    // The frame is shown as at the program's start: the pane's button is pressed on the screen.
    const CWideText home = g_HomeUrl;
    g_HomeUrl = u"about:blank";
    frame->OnFrameStartup();
    g_HomeUrl = home;
    ASSERT_TRUE(frame->isVisible());
    server.Put(QStringLiteral("/steps.html"),
               QByteArrayLiteral("<html lang=\"ko\"><head><title>Steps</title></head><body>"
                                 "<a href=\"#main\">skip</a><img src=\"a.png\"><img src=\"b.png\"><img src=\"c.png\">"
                                 "<main id=\"main\"><h1>Main</h1><p>text</p></main></body></html>"));
    const QString own = server.Url(QStringLiteral("/steps.html"));
    auto* page = new CPageRecord(&frame->GetProject(), WidePath(own.toUtf8().constData()), true);
    ASSERT_TRUE(host.OpenPageInWorkView(page, true, false));
    list->SyncAllRows();
    ASSERT_TRUE(KstWaitUntil([&] { return page->HasScores() && !host.IsPageViewBusy(page); }, 60000));
    auto* view = dynamic_cast<CWorkView*>(WorkViewOf(page));
    ASSERT_NE(view, nullptr);
    frame->GetWorkSpace().ActivateView(frame->GetSavedListView());
    ASSERT_TRUE(ShownInPane(host, page));
    ASSERT_NE(page->FindScore(u"altText"), nullptr);
    ASSERT_EQ(page->FindScore(u"altText")->Fails, 3);
    for (int i = 0; i < 3; ++i) {
        const QString mark = QStringLiteral("document.querySelectorAll('table[data-sectid=\"altText\"] > tbody > tr')[%1]"
                                            ".querySelector('a[data-mark=\"0\"]')")
                                 .arg(i);
        ASSERT_TRUE(KstWaitUntil([&] { return InResultPage("!!" + mark).toBool(); }, 60000));
        InResultPage(mark + ".click()");
        ASSERT_TRUE(KstWaitUntil([&] { return page->FindScore(u"altText")->Passes == i + 1; }, 60000));
    }
    const std::string marked = PageNumbers(page, true, {1});
    EXPECT_NE(marked.find(" altText:3:3:0:0"), std::string::npos) << marked;

    QPushButton* button = pane->GetCheckPanel()->GetButton(kEvalCheckPage);
    ASSERT_NE(button, nullptr);
    enum class Road { PaneButton, F7, List };
    const struct {
        const char* name;
        const char* step;  // run by the page's own script
        const char* shows;  // the end of the address it shows then
        Road road;
    } rows[] = {
        {"its # link, the pane's button", "document.querySelector('a[href=\"#main\"]').click()", "/steps.html#main",
         Road::PaneButton},
        {"a pushed entry, F7", "history.pushState({}, '', 'moved.html')", "/moved.html", Road::F7},
        {"its # link again, the list", "document.querySelector('a[href=\"#main\"]').click()", "/moved.html#main",
         Road::List},
        {"location.hash, F7", "location.hash = 'main'", "/steps.html#main", Road::F7},
        {"a replaced entry, the list", "history.replaceState({}, '', '?part=2')", "/steps.html?part=2", Road::List},
        {"a pushed entry, the pane's button", "history.pushState({}, '', 'moved.html')", "/moved.html",
         Road::PaneButton},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The page is shown by its view's tab, or by the list's row for the list's road.
        if (row.road == Road::List)
            frame->GetWorkSpace().ActivateView(frame->GetSavedListView());
        else
            host.ActivatePageView(page);
        ASSERT_TRUE(ShownInPane(host, page));
        const std::string before = PageNumbers(page, true, {1});
        EXPECT_EQ(before, marked);
        view->GetClient()->GetBrowser()->ExecuteJavaScriptInWorld(QString::fromUtf8(row.step), 0);
        const auto address = [&] { return view->GetClient()->GetBrowser()->GetURL(); };
        ASSERT_TRUE(KstWaitUntil([&] { return address().endsWith(QString::fromUtf8(row.shows)); }, 60000))
            << address().toStdString();
        ASSERT_TRUE(KstWaitUntil([&] { return !view->GetClient()->IsLoading(); }, 60000));

        const size_t asked = ui.MessageBoxes().size();
        ui.AnswerMessageBox(IDYES);
        switch (row.road) {
        case Road::PaneButton:
            // As the frame's timer brings the pane's buttons up to the page's state.
            ASSERT_TRUE(KstWaitUntil(
                [&] {
                    frame->UpdateCommandUi();
                    return button->isVisible() && button->isEnabled();
                },
                60000));
            QTest::mouseClick(button, Qt::LeftButton);
            break;
        case Road::F7:
            EXPECT_TRUE(RunCommand(frame.get(), kCheckCmdCheckOnly));  // as the key's shortcut does
            break;
        case Road::List:
            list->SetRowState(page, CTreeListRow::kRowSelected, CTreeListRow::kRowSelected);
            tab->CheckSelectedPages();
            break;
        }
        ASSERT_EQ(ui.MessageBoxes().size(), asked + 1);
        EXPECT_NE(ui.MessageBoxes().back().text.find(row.road == Road::List ? u"선택된 페이지 중 1 개 페이지"
                                                                            : u"검사결과(O/△/X)가 3 개"),
                  std::u16string::npos)
            << Utf8ForTest(ui.MessageBoxes().back().text);
        EXPECT_EQ(ui.MessageBoxes().back().type & MB_DEFMASK, MB_DEFBUTTON1) << "Enter keeps them";
        ASSERT_TRUE(KstWaitUntil(
            [&] { return Settled(host, page) && view->GetPendingRuns().GetCount() == 0 && !pane->IsResultComingShown(); },
            60000));
        EXPECT_EQ(page->m_checkState, kPageStateReady);
        ASSERT_TRUE(ShownInPane(host, page));
        EXPECT_EQ(PageNumbers(page, true, {1}), before);
    }
}

// A site whose links escape reserved characters, crawled with the crawl desk and saved with its
// selected-pages save: the crawl and the work views of the saved pages request every page as the
// site linked it (";" in a path starts a parameter on many servers, so "/a;b.html" is another
// resource than "/a%3Bb.html").
TEST_F(SavedListRoadTest, CrawledPages_areRequestedAsLinkedByTheCrawlAndByTheirWorkViews)
{
    const QStringList linked = {QStringLiteral("/a%3Bb.html"), QStringLiteral("/c%2Cd%3De.html"),
                                QStringLiteral("/f.html?next=%2Fboard%3Fa%3D1%26b%3D2")};
    server.Put(QStringLiteral("/"), QByteArrayLiteral("<html lang=\"ko\"><head><title>Start</title></head><body>"
                                                      "<a href=\"a%3Bb.html\">a</a><a href=\"c%2Cd%3De.html\">c</a>"
                                                      "<a href=\"f.html?next=%2Fboard%3Fa%3D1%26b%3D2\">f</a></body></html>"));
    server.Put(QStringLiteral("/a%3Bb.html"), Page("A"));
    server.Put(QStringLiteral("/c%2Cd%3De.html"), Page("C"));
    server.Put(QStringLiteral("/f.html"), Page("F"));
    for (int i = 0; i < 3; ++i)  // the end of the crawl, the save's notice and its result
        ui.AnswerMessageBox(IDOK);

    frame->ShowCrawlDesk();
    QPointer<CCrawlDesk> desk(frame->GetCrawlDesk());
    ASSERT_TRUE(desk);
    ASSERT_TRUE(desk->Session().AddStartUrl(false, WidePath(server.Url(QStringLiteral("/")).toUtf8().constData())).entry);
    desk->GetView()->DispatchCommand(kCrawlCmdNext);
    ASSERT_TRUE(KstWaitUntil([&] { return desk && desk->GetStep() == kCrawlStepCollect; }, 5000));
    ASSERT_TRUE(KstWaitUntil(
        [&] { return desk && desk->GetView()->GetMachine() && desk->GetView()->GetMachine()->GetState() == kCrawlFinished; },
        120000));
    desk->GetView()->DispatchCommand(kCrawlCmdNext);
    ASSERT_TRUE(KstWaitUntil([&] { return desk && desk->GetStep() == kCrawlStepSave; }, 5000));
    CURLCrawlView* save = desk->GetView();
    ASSERT_EQ(save->GetList()->GetCheckedEntries().size(), 4u);
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        CBatchSaveDlg* dialog = save->GetSaveDialog();
        if (dialog && dialog->isVisible() && !dialog->IsStarted())
            dialog->Start();
    });
    press.start(20);
    save->DispatchCommand(kCrawlCmdSave);
    press.stop();

    CPageCollection& pages = frame->GetPages();
    ASSERT_EQ(pages.CountSaved(), 4);
    // How each saved page stands, said when one is left without scores.
    auto standing = [&] {
        std::string text;
        for (int i = 0; i < pages.GetPageCount(); ++i) {
            const CPageRecord* page = pages.GetPage(i);
            if (page->m_saved)
                text += QString::fromStdU16String(page->m_address.Get()).toStdString() +
                        ": state " + std::to_string(page->m_checkState) + ", load result " +
                        std::to_string(page->m_loadResult) + ", error " + std::to_string(page->m_loadErrorCode) +
                        (page->HasScores() ? ", scored\n" : ", no scores\n");
        }
        return text;
    };
    ASSERT_TRUE(KstWaitUntil(
        [&] {
            for (int i = 0; i < pages.GetPageCount(); ++i)
                if (pages.GetPage(i)->m_saved && !pages.GetPage(i)->HasScores())
                    return false;
            return true;
        },
        60000))
        << standing();
    // Each linked page: requested by the crawl and by its work view, only ever as linked.
    const QStringList& log = server.RequestLog();
    for (const QString& path : linked)
        EXPECT_GE(log.count(QStringLiteral("GET ") + path), 2) << path.toStdString() << "\n" << log.join(u'\n').toStdString();
    for (const QString& request : log) {
        bool ofThesePages = false;
        for (const char* start : {"GET /a;", "GET /a%", "GET /c,", "GET /c%", "GET /f.html"})
            ofThesePages = ofThesePages || request.startsWith(QLatin1String(start));
        if (ofThesePages) {
            EXPECT_TRUE(linked.contains(request.mid(4))) << request.toStdString();
        }
    }
    for (int i = 0; i < pages.GetPageCount(); ++i)
        if (pages.GetPage(i)->m_saved) {
            EXPECT_EQ(pages.GetPage(i)->m_checkState, kPageStateReady);
        }
}

// The batch check over a saved page that no longer lets the check script through: the dialog
// waits for the check's answer, counts the failure as an error, keeps the page's mark, and the
// page's row says that the check failed instead of the old check's time and score.
TEST_F(SavedListRoadTest, PageCheck_ofAPageWhoseCheckFailsIsAnErrorShownInItsRow)
{
    auto* tab = qobject_cast<CSavedListTab*>(frame->GetSavedListView());
    ASSERT_NE(tab, nullptr);
    CPageList* list = frame->GetPageList();
    ASSERT_NE(list, nullptr);
    ISavedPagesHost& host = tab->GetHost();
    auto* page = new CPageRecord(&frame->GetProject(), WidePath(server.Url(QStringLiteral("/one.html")).toUtf8().constData()), true);
    ASSERT_TRUE(host.OpenPageInWorkView(page, true, false));
    list->SyncAllRows();
    ASSERT_TRUE(KstWaitUntil([&] { return page->HasScores() && !host.IsPageViewBusy(page); }, 60000));
    const std::u16string score = list->GetCellText(page, kPageColScore).Get();
    ASSERT_NE(score, u"-");

    // A page whose findings make a reply longer than the host takes fails its check. Its pictures
    // ask the server for nothing: five hundred requests would hold its load past the saved
    // page's load limit on a busy machine.
    QByteArray many = "<html lang=\"ko\"><head><title>One</title></head><body>";
    for (int i = 0; i < 500; ++i)
        many += "<p><img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=#i" + QByteArray::number(i) + "\"></p>";
    server.Put(QStringLiteral("/one.html"), many + "</body></html>");
    HeldTakeKnobs().maxChars = 50000;
    struct CKnobsBack {
        ~CKnobsBack() { HeldTakeKnobs() = CHeldTakeKnobs(); }
    } knobsBack;
    list->SetRowState(page, CTreeListRow::kRowSelected, CTreeListRow::kRowSelected);
    CPageCheckDlg dialog(&host, {page});
    dialog.SetPageList(list);
    ui.AnswerMessageBox(IDOK);  // the run's end: the page was not checked
    // Looked at far more often than its own timer does, so that no moment of the check is missed.
    ASSERT_TRUE(KstWaitUntil(
        [&] {
            dialog.OnTick();
            return dialog.GetEndedCount() >= 1;
        },
        60000));
    EXPECT_EQ(page->m_checkState, kPageStateCheckFailed);
    EXPECT_EQ(dialog.GetErrorCount(), 1);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text.rfind(u"페이지 검사를 마쳤으나 1 개의 페이지는 검사하지 못했습니다.", 0), 0u);
    EXPECT_EQ(list->GetSelectedCount(), 1);
    EXPECT_EQ(std::u16string(list->GetCellText(page, kPageColCheckTime).Get()), u"처리중 오류 발생 페이지(재시도 필요)");
    EXPECT_EQ(std::u16string(list->GetCellText(page, kPageColScore).Get()), u"-");
}

// The batch check of a saved page whose check replies but whose result page cannot show (its
// renderer ends while it loads): the dialog waits for the result page, the check failed, the
// dialog counts it as an error, and the page keeps the result of its last good check.
TEST_F(SavedListRoadTest, PageCheck_whoseResultPageCannotShowIsAnErrorAndKeepsTheLastResult)
{
    CMainFrame::SetWorkViewFactory([](CMainFrame* owner, CPageRecord* record, int mode) -> CWorkViewBase* {
        return new CStuckResultView(owner, record, mode);
    });
    auto* tab = qobject_cast<CSavedListTab*>(frame->GetSavedListView());
    ASSERT_NE(tab, nullptr);
    CPageList* list = frame->GetPageList();
    ASSERT_NE(list, nullptr);
    ISavedPagesHost& host = tab->GetHost();
    auto* page = new CPageRecord(&frame->GetProject(), WidePath(server.Url(QStringLiteral("/one.html")).toUtf8().constData()), true);
    ASSERT_TRUE(host.OpenPageInWorkView(page, true, false));
    list->SyncAllRows();
    ASSERT_TRUE(KstWaitUntil([&] { return page->HasScores() && !host.IsPageViewBusy(page); }, 60000));
    const std::u16string json = page->m_resultJson.Get();
    ASSERT_FALSE(json.empty());

    // The page has changed since: a check that succeeded would store another result.
    server.Put(QStringLiteral("/one.html"), Page("Changed"));
    g_stuckResultPages = true;
    auto* view = dynamic_cast<CWorkView*>(WorkViewOf(page));
    ASSERT_NE(view, nullptr);
    CHTMLSync* results = frame->GetEvalPaneWindow()->GetResultBrowser();
    ASSERT_NE(results, nullptr);
    // The page's row has the focus, so the list keeps the page in the pane: with no row in focus
    // the list's timer would put its own text there, in place of the result page the test ends.
    list->SetFocusRow(page);
    list->SetRowState(page, CTreeListRow::kRowSelected, CTreeListRow::kRowSelected);
    ASSERT_TRUE(KstWaitUntil([&] { return host.IsPageInPane(page); }, 60000));
    CPageCheckDlg dialog(&host, {page});
    dialog.SetPageList(list);
    ui.AnswerMessageBox(IDOK);  // the run's end: the page was not checked
    bool ended = false;
    ASSERT_TRUE(KstWaitUntil(
        [&] {
            dialog.OnTick();
            if (!ended && view->GetShownCheckPage() != 0) {
                EXPECT_EQ(dialog.GetUnderwayCount(), 1) << "the dialog waits for the result page";
                ended = results->GetBrowser()->EndRenderer();
            }
            return dialog.GetEndedCount() >= 1;
        },
        120000));
    EXPECT_TRUE(ended);
    EXPECT_EQ(page->m_checkState, kPageStateCheckFailed);
    EXPECT_EQ(dialog.GetErrorCount(), 1);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text.rfind(u"페이지 검사를 마쳤으나 1 개의 페이지는 검사하지 못했습니다.", 0), 0u);
    EXPECT_TRUE(std::u16string(page->m_resultJson.Get()) == json);
    EXPECT_EQ(std::u16string(list->GetCellText(page, kPageColCheckTime).Get()), u"처리중 오류 발생 페이지(재시도 필요)");
    EXPECT_TRUE(std::u16string(frame->GetPaneResultText().Get()) == u"처리중 오류 발생 페이지(재시도 필요)");
    EXPECT_EQ(std::u16string(list->GetCellText(page, kPageColScore).Get()), u"-");
}

}  // namespace
