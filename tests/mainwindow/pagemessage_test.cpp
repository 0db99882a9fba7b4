// The check runner and the page-message handler of a work view inside a main frame: the script
// texts the view runs are captured instead of run, the replies are fed to the handler by hand.
#include "support/browser_eval.h"
#include "support/event_wait.h"
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QVariant>
#include <QCryptographicHash>
#include <QWebEnginePage>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/htmlsync.h"
#include "browser/workviewclient.h"
#include "evaluation/pagemodel.h"
#include "foundation/options.h"
#include "mainwindow/checkrunner.h"
#include "evaluation/resultdoc.h"
#include "evaluation/resultmarks.h"
#include "evaluation/report.h"
#include "evaluation/itemrows.h"
#include "foundation/files.h"
#include "support/test_env.h"
#include "mainwindow/evalpane.h"
#include "mainwindow/framerules.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/workview.h"
#include "platform/web/webbrowser.h"
#include "projects/pagelist.h"
#include "support/fake_clock.h"
#include "support/local_http_server.h"
#include "support/scripted_ui.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000)
{
    return KstWaitUntil(done, timeoutMs);
}

CWideText W(const QString& text)
{
    CWideText out;
    out.Assign(reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()));
    return out;
}

std::u16string U(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string Narrow(const char16_t* text) { return QString::fromUtf16(text ? text : u"").toStdString(); }

// A view that records the script texts instead of running them, and can stand in a result page.
class CCapturingWorkView final : public CWorkView {
public:
    using CWorkView::CWorkView;
    std::vector<std::string> scripts;
    bool buildResult = true;
    bool runForReal = false;
    bool InjectPreCheckForTest() { return InjectPreCheck(); }

    std::u16string resultHtml = u"<p>result</p>";
    bool realBuild = false;  // builds the page's real result page
    bool BuildResultPage(CWideText& html) override
    {
        if (realBuild)
            return CWorkView::BuildResultPage(html);
        if (!buildResult)
            return false;
        html = resultHtml.c_str();
        return true;
    }
    // The call line of the last script: the text after the script.
    std::string LastCall() const
    {
        if (scripts.empty())
            return std::string();
        const std::string& text = scripts.back();
        const size_t at = text.rfind("\n\nNewKSA_Do1st(");
        return at == std::string::npos ? std::string() : text.substr(at + 2);
    }

protected:
    void RunScript(const std::string& text) override
    {
        scripts.push_back(text);
        if (runForReal)
            CWorkView::RunScript(text);
    }
    bool StartCheckAfterLoad() override { return startChecks && CWorkView::StartCheckAfterLoad(); }

public:
    bool startChecks = false;
    bool StartCheckForTest() { return CWorkView::StartCheckAfterLoad(); }
};

// The three quoted arguments and the serial of a call line.
struct CCallParts {
    std::string word;
    std::string serial;
    std::string parameter;
    std::string callback;
};

CCallParts ParseCall(const std::string& call)
{
    CCallParts parts;
    const std::string head = "NewKSA_Do1st(this, this.document, '";
    if (call.rfind(head, 0) != 0)
        return parts;
    size_t at = head.size();
    const size_t wordEnd = call.find("', ", at);
    parts.word = call.substr(at, wordEnd - at);
    at = wordEnd + 3;
    const size_t serialEnd = call.find(", '", at);
    parts.serial = call.substr(at, serialEnd - at);
    at = serialEnd + 3;
    const size_t last = call.rfind("', '");
    parts.parameter = call.substr(at, last - at);
    at = last + 4;
    parts.callback = call.substr(at, call.size() - 3 - at);  // "');"
    return parts;
}

class PageMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CMainFrame::SetWorkViewFactory([](CMainFrame* frame, CPageRecord* page, int mode) -> CWorkViewBase* {
            return new CCapturingWorkView(frame, page, mode);
        });
        clock.SetMonotonicMs(9000000);
        m_savedIFrame = g_CheckIFrame;
        m_savedGoWorkView = g_CheckGoWorkView;
        m_savedMaxViews = g_MaxWorkViews;
        g_CheckIFrame = 0;
        g_CheckGoWorkView = 0;
        frame = std::make_unique<CMainFrame>(nullptr);
        ASSERT_TRUE(frame->Create());
        frame->SetQuitOnClose(false);
        frame->GetCheckItemRoot().BuildChildren();
        ASSERT_TRUE(server.Start());
        server.Put(QStringLiteral("/p.html"), QByteArrayLiteral("<html><head><title>P</title></head><body>p</body></html>"));
    }
    void TearDown() override
    {
        frame.reset();
        QCoreApplication::processEvents();
        CMainFrame::SetWorkViewFactory(nullptr);
        SetFramesetChooser(nullptr);
        g_CheckIFrame = m_savedIFrame;
        g_CheckGoWorkView = m_savedGoWorkView;
        g_MaxWorkViews = m_savedMaxViews;
    }

    // A ready page in a loaded view.
    CCapturingWorkView* Open(bool saved, bool activate = true, const QString& path = QStringLiteral("/p.html"))
    {
        auto* page = new CPageRecord(&frame->GetProject(), W(server.Url(path)), saved);
        auto* view = dynamic_cast<CCapturingWorkView*>(frame->OpenPageInWorkView(page, 0, false, activate));
        EXPECT_NE(view, nullptr);
        if (!view)
            return nullptr;
        view->StopPageWatchTimer();
        EXPECT_TRUE(WaitFor([&] { return view->GetClient()->GetBrowser() && !view->GetClient()->IsLoading(); }));
        page->m_checkState = kPageStateReady;
        view->scripts.clear();
        return view;
    }

    // The reply the check script sends for the view's last run.
    static std::u16string ReplyFor(const CCapturingWorkView* view, const std::u16string& json)
    {
        const CCallParts call = ParseCall(view->LastCall());
        return U(call.word) + u"\t" + U(call.serial) + u"\t\t" + U(call.callback) + u"\t" + json + u"\t";
    }

    CFakeClock clock;
    CScriptedUiSeam ui;
    CLocalHttpServer server;
    std::unique_ptr<CMainFrame> frame;
    int m_savedIFrame = 0;
    int m_savedGoWorkView = 0;
    int m_savedMaxViews = 0;
};

// A report run without dialogs.
class CQuietReportHost final : public IReportHost {
public:
    CWideText GetTargetName() override { return CWideText(u"marks"); }
    CWideText GetSecondText() override { return CWideText(); }
    CWideText GetOpinion() override { return CWideText(); }
    void SetTargetName(const char16_t*) override {}
    void SetOpinion(const char16_t*) override {}
    CWideText GetVersionText() override { return CWideText(u"2.1"); }
    int RunNameDialog(unsigned, CWideText&, CWideText&) override { return IDOK; }
    bool ShowSettingsDesk() override { return false; }
};

// The row of an item in the table of items of the page's detailed report, written under the test
// root with that name.
std::string DetailedReportItemRow(CQuietReportHost& host, const CCheckItemRow& settings, CPageRecord* page,
                                  int item, const std::string& name)
{
    CReport report(kReportDetailed, &host);
    report.SetItemSettings(&settings);
    report.AddPage(page);
    report.AddHost(u"127.0.0.1");
    report.CollectItemRows();
    const std::string folder = TestRoot() + "/" + name + "/";
    MakeDirectoryChain(WidePath(folder.c_str()));
    if (!report.WriteTo(WidePath((folder + "report.html").c_str())))
        return "not written: " + Narrow(report.GetErrorText().Get());
    const std::string& out = report.GetOutput();
    const size_t table = out.find("3. 검사 항목별 결과");
    const size_t cell = out.find("<td class=\"c\">" + std::to_string(item) + "</td>", table);
    if (table == std::string::npos || cell == std::string::npos)
        return "no row";
    const size_t start = out.rfind("<tr", cell);
    return out.substr(start, out.find("</tr>", cell) - start);
}

const char16_t kJson[] =
    u"{\"Version\":\"1.0\",\"Scores\":\"/altText:4:3:0:1:0/pageTitle:1:1:0:0:0\",\"Sections\":[]}";

}  // namespace

TEST_F(PageMessageTest, CheckWords_followCheckIFrameAndCarrySerialAndSettings)
{
    CCapturingWorkView* live = Open(false);
    ASSERT_NE(live, nullptr);
    struct Case {
        unsigned id;
        int frames;
        const char* word;
    };
    const Case cases[] = {{1000, 0, "Eval"}, {1000, 1, "Eval*"}, {1002, 1, "Eval*"}, {5004, 0, "Eval&Regist"},
                          {5004, 1, "Eval&Regist*"}};
    for (const Case& c : cases) {
        g_CheckIFrame = c.frames;
        const uint32_t serial = g_EvalSerial;
        live->DoCheckCommand(c.id, nullptr, nullptr);
        const CCallParts call = ParseCall(live->LastCall());
        EXPECT_EQ(call.word, c.word) << c.id;
        EXPECT_EQ(call.serial, std::to_string(serial));
        EXPECT_EQ(call.callback.rfind(std::to_string(serial) + ".", 0), 0u);
        EXPECT_EQ(call.parameter.rfind(":altText=-1,0;", 0), 0u) << call.parameter;
        EXPECT_EQ(g_EvalSerial, serial + 1);
    }
    CCapturingWorkView* saved = Open(true);
    ASSERT_NE(saved, nullptr);
    g_CheckIFrame = 1;
    for (const unsigned id : {1000u, 1001u}) {
        saved->DoCheckCommand(id, nullptr, nullptr);
        EXPECT_EQ(ParseCall(saved->LastCall()).word, "Eval*") << id;
    }
}

TEST_F(PageMessageTest, Toggle_firstPressOffThenOn_andBackgroundNoKeepsTheFlag)
{
    CCapturingWorkView* view = Open(false);
    ASSERT_NE(view, nullptr);
    view->DoCheckCommand(kCheckCmdToggleStyle, nullptr, nullptr);
    EXPECT_EQ(ParseCall(view->LastCall()).word, "ToggleStyle");
    EXPECT_EQ(ParseCall(view->LastCall()).parameter, "styleoff");
    view->DoCheckCommand(kCheckCmdToggleStyle, nullptr, nullptr);
    EXPECT_EQ(ParseCall(view->LastCall()).parameter, "");

    // A view in a background tab asks first; No sends nothing and keeps the flag.
    CCapturingWorkView* back = Open(false, false);
    ASSERT_NE(back, nullptr);
    frame->GetWorkSpace().ActivateView(view);
    ui.AnswerAsk(IDNO);
    back->DoCheckCommand(kCheckCmdToggleStyle, nullptr, nullptr);
    EXPECT_TRUE(back->scripts.empty());
    EXPECT_EQ(back->m_toggleStyle, 1);
    ui.AnswerAsk(IDYES, true);
    back->DoCheckCommand(kCheckCmdToggleStyle, nullptr, nullptr);
    EXPECT_EQ(ParseCall(back->LastCall()).parameter, "styleoff");
    EXPECT_EQ(frame->GetWorkSpace().GetActiveView(), back);
    EXPECT_EQ(g_CheckGoWorkView, 1) << "the ticked box";
    ASSERT_EQ(ui.Asks().size(), 2u);
    EXPECT_EQ(Narrow(ui.Asks()[0].text.Get()), "작업 화면으로 이동하시겠습니까?");
}

// A saved page reopened under another address than at its check (a session token added by a
// redirect): its findings of the main document are still marked, those of a frame are not
// looked for in the page.
TEST_F(PageMessageTest, Highlight_ofASavedPageReopenedUnderAnotherAddressFindsItsMainDocument)
{
    server.Put(QStringLiteral("/tok.html"), QByteArrayLiteral("<html><head><title>T</title></head><body><h1 id=\"t\">T</h1></body></html>"));
    CCapturingWorkView* view = Open(true, true, QStringLiteral("/tok.html"));
    ASSERT_NE(view, nullptr);
    view->runForReal = true;
    auto digestOf = [](const QString& url) {
        return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
    };
    const QString then = digestOf(server.Url(QStringLiteral("/tok.html?session=1234")));
    const QString frameDigest = digestOf(server.Url(QStringLiteral("/frame.html")));
    view->GetPage()->m_resultJson =
        W(QStringLiteral("{\"Version\":\"1.0\",\"Scores\":\"/pageTitle:1:1:0:0:-1\",\"Sections\":[{\"SectID\":\"pageTitle\","
                         "\"QEval\":0,\"RECs\":[{\"hidden\":false,\"validStatus\":\"pass\",\"seltype\":0,\"xspath\":\"*%1html>body\","
                         "\"contents\":[]}]}]}").arg(then));
    auto marks = [&] {
        int count = -1;
        view->GetClient()->GetBrowser()->EvaluateJavaScript(
            QStringLiteral("document.querySelectorAll('#NewKSAFocusRect').length"),
            [&](const QVariant& v) { count = v.toInt(); }, 0);
        EXPECT_TRUE(WaitFor([&] { return count >= 0; }));
        return count;
    };
    IKsaInfosTarget* target = view;
    const QString heading = QStringLiteral("html>body>h1");
    const QString frameFinding = QLatin1Char('*') + frameDigest + heading;
    target->RunCheckCommandText(kCheckCmdHighlight, reinterpret_cast<const char16_t*>(frameFinding.utf16()),
                                int(frameFinding.size()));
    EXPECT_EQ(ParseCall(view->LastCall()).parameter, frameFinding.toStdString());
    const QString mainFinding = QLatin1Char('*') + then + heading;
    target->RunCheckCommandText(kCheckCmdHighlight, reinterpret_cast<const char16_t*>(mainFinding.utf16()),
                                int(mainFinding.size()));
    EXPECT_EQ(ParseCall(view->LastCall()).parameter, heading.toStdString());
    // Had the frame's finding been marked in the page, the same path would now have taken it off.
    EXPECT_TRUE(WaitFor([&] { return marks() == 1; }));
}

// A saved page with a frame, reopened under another address than at its check: a finding of the
// page whose path equals that of the frame's marked finding moves the mark into the page, with
// the title item shown and hidden at the check, and with the frame item hidden too.
TEST_F(PageMessageTest, Highlight_ofAReopenedSavedPageMarksThePageAfterTheSamePathInItsFrame)
{
    server.Put(QStringLiteral("/framed.html"),
               QByteArrayLiteral("<html><head><title>F</title></head><body><h1>Page</h1>"
                                 "<iframe src=\"inner.html\" title=\"inner\"></iframe></body></html>"));
    server.Put(QStringLiteral("/inner.html"), QByteArrayLiteral("<html><head><title>I</title></head><body><h1>Inner</h1></body></html>"));
    auto digestOf = [](const QString& url) {
        return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
    };
    const QString then = digestOf(server.Url(QStringLiteral("/framed.html?session=1234")));
    const QString frameDigest = digestOf(server.Url(QStringLiteral("/inner.html")));
    const QString heading = QStringLiteral("html>body>h1");
    const QString record = QStringLiteral("{\"hidden\":false,\"validStatus\":\"pass\",\"seltype\":0,\"xspath\":\"*%1%2\",\"contents\":[]}");
    const QString blockTitle = QStringLiteral("{\"SectID\":\"blockTitle\",\"QEval\":0,\"RECs\":[%1,%2]}")
                                   .arg(record.arg(then, heading), record.arg(frameDigest, heading));
    const QString frameRecord = record.arg(then, QStringLiteral("html>body>iframe"));
    const QString frameFirst = QStringLiteral("{\"SectID\":\"altText\",\"QEval\":0,\"RECs\":[%1]}")
                                   .arg(record.arg(frameDigest, QStringLiteral("html>body>img")));
    struct Case {
        const char* what;
        QString pageTitle;
        QString frameRecords;
        QString before;  // sections before the title's
        QString after;   // members after the sections
    };
    const Case cases[] = {
        {"title item shown", record.arg(then, QStringLiteral("html>body")), frameRecord, QString(), QString()},
        {"title item hidden", QString(), frameRecord, QString(), QString()},
        // Both hidden and a frame's finding listed first: the result names its page.
        {"title and frame items hidden", QString(), QString(), frameFirst + QLatin1Char(','),
         QStringLiteral(",\"PageDigest\":\"%1\"").arg(then)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCapturingWorkView* view = Open(true, true, QStringLiteral("/framed.html"));
        ASSERT_NE(view, nullptr);
        view->runForReal = true;
        const QString frameSection = QStringLiteral("{\"SectID\":\"frame\",\"QEval\":0,\"RECs\":[%1]}").arg(c.frameRecords);
        view->GetPage()->m_resultJson =
            W(QStringLiteral("{\"Version\":\"1.0\",\"Scores\":\"/pageTitle:1:1:0:0:-1\",\"Sections\":[%1{\"SectID\":\"pageTitle\","
                             "\"QEval\":0,\"RECs\":[%2]},%3,%4]%5}")
                  .arg(c.before, c.pageTitle, frameSection, blockTitle, c.after));
        CWebBrowser* browser = view->GetClient()->GetBrowser();
        auto marks = [&] {
            QString out;
            bool done = false;
            browser->EvaluateJavaScript(
                QStringLiteral("(function () { var f = document.querySelector('iframe').contentDocument;"
                               "return document.querySelectorAll('#NewKSAFocusRect').length + ',' +"
                               "f.querySelectorAll('#NewKSAFocusRect').length; })()"),
                [&](const QVariant& v) {
                    out = v.toString();
                    done = true;
                },
                0);
            EXPECT_TRUE(WaitFor([&] { return done; }));
            return out;
        };
        ASSERT_TRUE(WaitFor([&] { return marks() == QLatin1String("0,0"); }));
        IKsaInfosTarget* target = view;
        for (const QString& finding : {QLatin1Char('*') + frameDigest + heading, QLatin1Char('*') + then + heading}) {
            target->RunCheckCommandText(kCheckCmdHighlight, reinterpret_cast<const char16_t*>(finding.utf16()),
                                        int(finding.size()));
            const bool inPage = finding.contains(then);
            EXPECT_EQ(ParseCall(view->LastCall()).parameter, (inPage ? heading : finding).toStdString());
            const QString want = inPage ? QStringLiteral("1,0") : QStringLiteral("0,1");
            EXPECT_TRUE(WaitFor([&] { return marks() == want; })) << marks().toStdString();
        }
    }
}

TEST_F(PageMessageTest, Highlight_keepsNonAsciiPathsAndEscapesThem)
{
    CCapturingWorkView* view = Open(false);
    ASSERT_NE(view, nullptr);
    IKsaInfosTarget* target = view;
    const std::u16string path = u"div#본문 > p[title='a\u2028b']";
    target->RunCheckCommandText(kCheckCmdHighlight, path.data(), int(path.size()));
    const CCallParts call = ParseCall(view->LastCall());
    EXPECT_EQ(call.word, "Tr&data-XSPath");
    EXPECT_EQ(call.parameter, "div#\xEB\xB3\xB8\xEB\xAC\xB8 > p[title=\\'a\\u2028b\\']");
    // The result page cannot run any other command through this road.
    view->scripts.clear();
    target->RunCheckCommandText(kCheckCmdCheck, u"", 0);
    EXPECT_TRUE(view->scripts.empty());
}

TEST_F(PageMessageTest, EvalReply_withTheRunTokenSetsScoresAndJson_forgedOrReplayedChangesNothing)
{
    CCapturingWorkView* view = Open(false);
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
    const CCallParts call = ParseCall(view->LastCall());
    const std::u16string reply = ReplyFor(view, kJson);

    // Forged: the serial alone, another serial, the result page's road, a missing final TAB.
    const std::u16string forged[] = {
        u"Eval\t" + U(call.serial) + u"\t\t" + U(call.serial) + u"\t" + kJson + u"\t",
        u"Eval\t" + U(call.serial) + u"\t\t" + U(call.callback) + u"x\t" + kJson + u"\t",
        u"Eval*\t" + U(call.serial) + u"\t\t" + U(call.callback) + u"\t" + kJson + u"\t",
        u"Eval\t" + U(call.serial) + u"\t\t" + U(call.callback) + u"\t" + kJson,
    };
    for (const std::u16string& text : forged) {
        EXPECT_TRUE(view->OnPageMessage(text.c_str()));
        EXPECT_FALSE(page->HasScores()) << Narrow(text.c_str()).substr(0, 40);
        EXPECT_TRUE(page->m_resultJson.IsEmpty());
    }
    EXPECT_TRUE(view->OnResultPageMessage(reply.c_str()));
    EXPECT_FALSE(page->HasScores()) << "an evaluation reply through the result browser";

    EXPECT_TRUE(view->OnPageMessage(reply.c_str()));
    ASSERT_NE(page->FindScore(u"altText"), nullptr);
    EXPECT_EQ(page->FindScore(u"altText")->Fails, 1);
    ASSERT_NE(page->FindScore(u"pageTitle"), nullptr);
    EXPECT_EQ(Narrow(page->m_resultJson.Get()), Narrow(kJson));
    EXPECT_EQ(frame->GetPaneView(), view) << "shown: the view's tab is active";
    EXPECT_EQ(view->GetPendingRuns().GetCount(), 0);

    // A replay of the same reply with other scores is refused.
    std::u16string replay = reply;
    replay.replace(replay.find(u"altText:4:3:0:1"), 15, u"altText:9:0:0:9");
    EXPECT_TRUE(view->OnPageMessage(replay.c_str()));
    EXPECT_EQ(page->FindScore(u"altText")->Fails, 1);
}

TEST_F(PageMessageTest, EvalReply_refusalSetsTheStateAndClearsScores)
{
    CCapturingWorkView* view = Open(false);
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    page->SetScores(view->GetViewId(), frame.get(), u"altText:1:1:0:0:0");
    view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
    EXPECT_TRUE(view->OnPageMessage(ReplyFor(view, u"{\"Version\":\"1.0\",\"Scores\":\"/-1\",\"Sections\":[]}").c_str()));
    EXPECT_EQ(page->m_checkState, kPageStateEmpty);
    EXPECT_FALSE(page->HasScores());
    EXPECT_TRUE(page->m_resultJson.IsEmpty());
    EXPECT_EQ(page->m_loadStartTick, 0u);
}

// A check that failed in the script, or whose result names no section, stores nothing: the
// page keeps its result and scores, says that the check failed, and a later check takes over.
TEST_F(PageMessageTest, EvalReply_thatFailedKeepsThePreviousResultAndShowsTheFailure)
{
    const char16_t* const failures[] = {
        u"{\"Version\":\"1.0\",\"Scores\":\"/-6\",\"Sections\":[]}",
        u"{\"Version\":\"1.0\",\"Scores\":\"\",\"Sections\":[]}",
        u"{\"Version\":\"1.0\",\"Sections\":[]}",
    };
    CCapturingWorkView* view = Open(true);
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    for (const char16_t* failure : failures) {
        SCOPED_TRACE(Narrow(failure));
        page->m_checkState = kPageStateReady;
        view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
        ASSERT_TRUE(view->OnPageMessage(ReplyFor(view, kJson).c_str()));
        const CDateTimeValue checked = page->m_checkTime;
        frame->GetProject().SetModified(false);
        g_StatusTextStack.Clear();

        view->resultHtml = u"<p>second</p>";
        view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
        ASSERT_TRUE(view->OnPageMessage(ReplyFor(view, failure).c_str()));
        EXPECT_EQ(view->GetPendingRuns().GetCount(), 0);
        EXPECT_EQ(page->m_checkState, kPageStateCheckFailed);
        EXPECT_EQ(Narrow(page->m_resultJson.Get()), Narrow(kJson));
        ASSERT_NE(page->FindScore(u"altText"), nullptr);
        EXPECT_EQ(page->FindScore(u"altText")->Fails, 1);
        EXPECT_EQ(page->m_checkTime.Compare(checked), 0);
        EXPECT_FALSE(frame->GetProject().IsModified());
        EXPECT_EQ(Narrow(g_StatusTextStack.Top().Get()), "처리중 오류 발생 페이지(재시도 필요)");
        EXPECT_EQ(Narrow(page->GetStatusText().Get()), "처리중 오류 발생 페이지(재시도 필요)");

        // Checked again at once: the new result takes over.
        CCheckEnableInput in;
        EXPECT_TRUE(IsCheckCommandEnabled(kCheckCmdCheck, [&] {
            in.hasBrowser = in.hasPage = in.mainFrameValid = true;
            in.savedPage = true;
            in.pageState = page->m_checkState;
            in.address = page->m_address.Get();
            return in;
        }()));
        const std::u16string other = u"{\"Version\":\"1.0\",\"Scores\":\"/altText:2:2:0:0:0\",\"Sections\":[]}";
        view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
        ASSERT_TRUE(view->OnPageMessage(ReplyFor(view, other).c_str()));
        EXPECT_EQ(page->m_checkState, kPageStateReady);
        EXPECT_EQ(page->FindScore(u"altText")->Fails, 0);
        EXPECT_EQ(Narrow(page->m_resultJson.Get()), Narrow(other.c_str()));
    }
}

// A check whose reply came is over only when its result page shows: a result page that cannot
// be made, whose load fails or is stopped, whose renderer ends or that does not load within its
// wait makes it a failed check, and the page takes back the result it had; one that loads, or
// that the user replaces with another page of the pane, ends it as a result.
TEST_F(PageMessageTest, EvalReply_whoseResultPageCannotShowIsAFailedCheckThatKeepsTheLastResult)
{
    // Its parser never gets past the script: the page never loads by itself.
    const std::u16string stuck = u"<html><body><script>for (;;) {}</script></body></html>";
    struct Case {
        const char* what;
        bool build;
        std::u16string html;
        std::function<void(CHTMLSync* results, CCapturingWorkView* view)> after;
        bool fails;
    };
    CFakeClock& fake = clock;
    std::unique_ptr<CMainFrame>& owner = frame;
    // The cases that end the result browser's renderer come last: the engine may take its time
    // to load the pane's next page in a new one.
    const Case cases[] = {
        {"cannot be built", false, u"", nullptr, true},
        // As the host's client reports a failed load of the page (before the page could load).
        {"its load fails", true, u"<p>second</p>", [&owner](CHTMLSync* results, CCapturingWorkView*) {
             owner->OnHostPageEnded(results, results->GetLastPageNumber() - 1, false);
             owner->OnHostPageEnded(results, results->GetLastPageNumber(), false);
         }, true},
        {"it loads", true, u"<p>second</p>", nullptr, false},
        {"it loads slowly", true, u"<script>var t = Date.now() + 1500; while (Date.now() < t) {}</script><p>second</p>",
         [](CHTMLSync*, CCapturingWorkView*) {}, false},
        {"the pane shows another page meanwhile", true, stuck, [&owner](CHTMLSync*, CCapturingWorkView* view) {
             owner->GetPaneResultBrowser()->LoadHtmlText(u"<p>other</p>");
             EXPECT_FALSE(view->IsCheckUnderway());
         }, false},
        {"its renderer ends", true, stuck, [](CHTMLSync* results, CCapturingWorkView*) {
             ASSERT_TRUE(results->GetBrowser()->EndRenderer());
         }, true},
        {"it does not load within its wait", true, stuck, [&fake](CHTMLSync*, CCapturingWorkView* view) {
             fake.Advance(kResultPageTimeoutMs - 1);
             EXPECT_FALSE(view->ExpireShownCheck());
             fake.Advance(2);
             EXPECT_TRUE(view->ExpireShownCheck());
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCapturingWorkView* view = Open(false);
        ASSERT_NE(view, nullptr);
        CPageRecord* page = view->GetPage();
        CHTMLSync* results = frame->GetEvalPaneWindow()->GetResultBrowser();
        ASSERT_NE(results, nullptr);
        view->resultHtml = u"<p>first</p>";
        view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
        ASSERT_TRUE(view->OnPageMessage(ReplyFor(view, kJson).c_str()));
        // The view's timer is stopped: its look at the result page is made here.
        ASSERT_TRUE(WaitFor([&] { return !view->ExpireShownCheck() && !view->IsCheckUnderway(); }));
        ASSERT_EQ(page->m_checkState, kPageStateReady);
        const CDateTimeValue checked = page->m_checkTime;
        clock.Advance(60000);
        g_StatusTextStack.Clear();

        const std::u16string other = u"{\"Version\":\"1.0\",\"Scores\":\"/altText:2:2:0:0:0\",\"Sections\":[]}";
        view->buildResult = c.build;
        view->resultHtml = c.html;
        view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
        ASSERT_TRUE(view->OnPageMessage(ReplyFor(view, other).c_str()));
        EXPECT_EQ(view->GetPendingRuns().GetCount(), 0);
        CEvalPane* pane = frame->GetEvalPaneWindow();
        if (c.after) {
            EXPECT_TRUE(view->IsCheckUnderway()) << "until its result page shows";
            // Meanwhile the findings area says the result is coming, and no score stands
            // without its findings.
            EXPECT_TRUE(pane->IsResultComingShown());
            EXPECT_EQ(pane->GetResultComingLabel()->text().toStdString(), "검사 결과를 불러오는 중입니다.");
            EXPECT_EQ(pane->GetCheckPanel()->GetScoreLabel()->text().toStdString(), "점수 -");
            EXPECT_EQ(pane->GetCheckPanel()->GetCountLabel()->text().toStdString(), "-");
            c.after(results, view);
        }
        ASSERT_TRUE(WaitFor([&] { return (view->ExpireShownCheck() || true) && !view->IsCheckUnderway(); }));
        // The labels show the score of the result the page holds now (none after a failed
        // check), and nothing is coming.
        CWideText score;
        FormatPageScore(*page, &frame->GetCheckItemRoot(), score, nullptr, nullptr);
        EXPECT_EQ(pane->GetCheckPanel()->GetScoreLabel()->text().toStdString(), "점수 " + Narrow(score.Get()));
        EXPECT_FALSE(pane->IsResultComingShown());
        if (c.fails) {
            EXPECT_EQ(page->m_checkState, kPageStateCheckFailed);
            EXPECT_EQ(Narrow(page->m_resultJson.Get()), Narrow(kJson));
            ASSERT_NE(page->FindScore(u"altText"), nullptr);
            EXPECT_EQ(page->FindScore(u"altText")->Fails, 1);
            EXPECT_EQ(page->m_checkTime.Compare(checked), 0);
            EXPECT_EQ(Narrow(g_StatusTextStack.Top().Get()), "처리중 오류 발생 페이지(재시도 필요)");
            EXPECT_EQ(Narrow(frame->GetPaneResultText().Get()), "처리중 오류 발생 페이지(재시도 필요)");
        } else {
            EXPECT_EQ(page->m_checkState, kPageStateReady);
            EXPECT_EQ(Narrow(page->m_resultJson.Get()), Narrow(other.c_str()));
            EXPECT_EQ(page->FindScore(u"altText")->Fails, 0);
            EXPECT_NE(page->m_checkTime.Compare(checked), 0);
        }
        view->buildResult = true;
    }
}

TEST_F(PageMessageTest, RegisterReply_storesButLeavesThePane_andBackgroundViewsDoNotTakeIt)
{
    CCapturingWorkView* view = Open(false);
    CCapturingWorkView* other = Open(false);
    ASSERT_TRUE(view && other);
    frame->SetPaneView(other);
    view->DoCheckCommand(kCheckCmdRegister, nullptr, nullptr);
    std::u16string reply = ReplyFor(view, kJson);
    ASSERT_TRUE(view->OnPageMessage(reply.c_str()));
    EXPECT_EQ(Narrow(view->GetPage()->m_resultJson.Get()), Narrow(kJson));
    EXPECT_EQ(frame->GetPaneView(), other);

    // "Eval" for a view whose tab is in the background, another view's tab active.
    frame->GetWorkSpace().ActivateView(other);
    view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
    reply = ReplyFor(view, kJson);
    ASSERT_TRUE(view->OnPageMessage(reply.c_str()));
    EXPECT_TRUE(view->GetPage()->HasScores());
    EXPECT_EQ(frame->GetPaneView(), other);
}

TEST_F(PageMessageTest, PreCheckFrameset_offersUniqueWebAddresses_chosenOneLoads_cancelKeepsState)
{
    CCapturingWorkView* view = Open(false);
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    const QString a = server.Url(QStringLiteral("/a.html"));
    const QString b = server.Url(QStringLiteral("/p.html"));
    server.Put(QStringLiteral("/a.html"), QByteArrayLiteral("<html><body>a</body></html>"));
    const std::u16string json = u"{\"Version\":\"1.0\",\"Scores\":\"/-2\",\"Sections\":[],\"URLs\":\"" +
                                std::u16string(W(a).Get()) + u"\\t" + W(b).Get() + u"\\t" + W(a).Get() +
                                u"\\tjavascript:alert(1)\"}";
    std::vector<std::string> offered;
    int answer = -1;
    SetFramesetChooser([&](QWidget*, const CTextArray& list) {
        offered.clear();
        for (const CWideText& address : list)
            offered.push_back(Narrow(address.Get()));
        return answer;
    });

    // Cancel.
    ASSERT_TRUE(view->InjectPreCheckForTest());
    EXPECT_TRUE(view->OnPageMessage(ReplyFor(view, json).c_str()));
    EXPECT_EQ(offered, (std::vector<std::string>{a.toStdString(), b.toStdString()}));
    EXPECT_EQ(page->m_checkState, kPageStateFrameset);

    // The second address.
    answer = 1;
    ASSERT_TRUE(view->InjectPreCheckForTest());
    EXPECT_TRUE(view->OnPageMessage(ReplyFor(view, json).c_str()));
    EXPECT_EQ(page->m_checkState, kPageStateLoading);
    EXPECT_EQ(Narrow(view->GetAddressText().Get()), b.toStdString());
    EXPECT_TRUE(view->GetClient()->IsLoading());
}

// The copy of the result that a shown result page gives back with putScore is stored with its
// left-out cells put back: only a placeholder of that page's own token is one, whatever pages
// were built or shown since; that token where the page put none refuses the copy, and the user
// is told.
TEST_F(PageMessageTest, PutScore_putsTheSendingPagesCellsBack_refusesOnlyItsForgedPlaceholdersAndSaysSo)
{
    CCapturingWorkView* view = Open(true);
    ASSERT_NE(view, nullptr);
    view->realBuild = true;
    CPageRecord* page = view->GetPage();
    CHTMLSync* results = frame->GetEvalPaneWindow() ? frame->GetEvalPaneWindow()->GetResultBrowser() : nullptr;
    ASSERT_NE(results, nullptr);
    const std::u16string cell = u"<img alt=\\\"\\\" src=\\\"http://a/" + std::u16string(20000, u'\uAC00') + u"\\\">";
    const std::u16string shapedTitle = u"<!--kst-cut:" + std::u16string(32, u'0') + u":0-->";
    const auto result = [&](const std::u16string& seltype, const std::u16string& data, const std::u16string& title) {
        return u"{\"Version\":\"1.0\",\"Scores\":\"/altText:1:0:0:1:-1/pageTitle:1:0:0:1:-1\",\"Sections\":["
               u"{\"SectID\":\"altText\",\"RECs\":[{\"seltype\":" + seltype +
               u",\"contents\":[{\"col\":\"Preview\",\"data\":\"" + data +
               u"\"},{\"col\":\"Contents\",\"data\":\"alt 없음\"}]}]},{\"SectID\":\"pageTitle\",\"RECs\":[{\"seltype\":-1,"
               u"\"contents\":[{\"col\":\"Contents\",\"data\":\"" + title + u"\"}]}]}]}";
    };
    const auto holder = [](const std::u16string& token, int n) {
        return u"[생략]<!--kst-cut:" + token + u":" + std::u16string(1, char16_t(u'0' + n)) + u"-->";
    };
    struct Case {
        const char* name;
        std::u16string title;
        int showsAfter;   // result pages of the view shown after the one that sends
        bool buildAfter;  // a result page built and not shown after it
        int number;       // the cell its placeholder names
        bool stored;
    };
    const Case cases[] = {
        {"a page title shaped like a placeholder", shapedTitle, 0, false, 0, true},
        {"a second page built but not shown", u"제목", 0, true, 0, true},
        {"the page shown before the last one", shapedTitle, 1, true, 0, true},
        {"a forged placeholder: no such cell", u"제목", 0, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string stored = result(u"-1", cell, c.title);
        page->m_resultJson = stored.c_str();
        frame->ShowPageResults(page, view);
        const int sender = results->GetLastPageNumber();
        ASSERT_NE(sender, 0);
        const CResultPageCuts* cuts = view->FindShownResultPageCuts(sender);
        ASSERT_TRUE(cuts != nullptr && cuts->cells.size() == 1);
        const std::u16string token = cuts->token;
        for (int i = 0; i < c.showsAfter; ++i) {
            frame->ShowPageResults(page, view);
            ASSERT_NE(results->GetLastPageNumber(), sender);
        }
        CWideText html;
        if (c.buildAfter) {
            ASSERT_TRUE(view->ComposeResultPage(false, page->m_resultJson.Get(), html));
        }
        const size_t told = ui.MessageBoxes().size();
        if (!c.stored)
            ui.AnswerMessageBox(IDOK);
        const std::u16string reply = u"putScore\t0\t0\tcb\t" + result(u"2", holder(token, c.number), c.title) + u"\t";
        EXPECT_TRUE(results->OnKsaInfos(reply.c_str(), sender));
        EXPECT_TRUE(std::u16string(page->m_resultJson.Get()) == (c.stored ? result(u"2", cell, c.title) : stored));
        ASSERT_EQ(ui.MessageBoxes().size(), told + (c.stored ? 0 : 1));
        if (!c.stored) {
            EXPECT_NE(ui.MessageBoxes().back().text.find(u"저장하지 못했습니다"), std::u16string::npos);
        }
    }
}

TEST_F(PageMessageTest, ResultPageCommands_onlyFromTheResultBrowser_putScoreMarksCaptures)
{
    CCapturingWorkView* view = Open(true);
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    // Two captures of a manual item: numbers 7 and 8.
    const CCheckItem* manual = nullptr;
    for (int i = 0; i < g_CheckItems->GetCount() && !manual; ++i)
        if (g_CheckItems->GetAt(i)->m_manualOnly)
            manual = g_CheckItems->GetAt(i);
    ASSERT_NE(manual, nullptr);
    for (uint32_t number : {7u, 8u}) {
        auto* capture = new CPageCapture(page, manual->SectID);
        capture->m_captureId = number;
        page->m_itemCaptures.Add(capture);
    }
    const std::u16string key = manual->SectID.Get();
    const std::u16string json = u"{\"Version\":\"1.0\",\"Scores\":\"/" + key +
                                u":1:0:0:1:2\",\"Sections\":[{\"SectID\":\"" + key +
                                u"\",\"RECs\":[{\"seltype\":2,\"contents\":[{\"col\":\"Contents\",\"data\":\"1/1/7/0/2/\"}]},"
                                u"{\"seltype\":1,\"contents\":[{\"col\":\"Contents\",\"data\":\"1/1/8/0\"}]}]}]}";
    const std::u16string putScore = u"putScore\t0\t0\tcb\t" + json + u"\t";

    // From the checked page: refused.
    EXPECT_TRUE(view->OnPageMessage(putScore.c_str()));
    EXPECT_TRUE(page->m_resultJson.IsEmpty());
    EXPECT_EQ(page->m_itemCaptures.GetAt(0)->m_selection, -1);

    EXPECT_TRUE(view->OnResultPageMessage(putScore.c_str()));
    EXPECT_EQ(page->m_itemCaptures.GetAt(0)->m_selection, 2) << "five parts, number 7";
    EXPECT_EQ(page->m_itemCaptures.GetAt(1)->m_selection, -1) << "four parts";
    EXPECT_EQ(Narrow(page->m_resultJson.Get()), Narrow(json.c_str()));
    EXPECT_TRUE(frame->GetProject().IsModified());
    EXPECT_EQ(page->m_parsedResult, nullptr);

    // Buttons from the checked page do nothing; from the result page they toggle.
    EXPECT_TRUE(view->OnPageMessage(u"btn_grayscale\t0\t0\tcb\t\t"));
    EXPECT_TRUE(view->scripts.empty());
    EXPECT_TRUE(view->OnResultPageMessage(u"btn_Grayscale\t0\t0\tcb\t\t"));
    EXPECT_TRUE(view->scripts.empty()) << "letter case counts";
    EXPECT_TRUE(view->OnResultPageMessage(u"btn_grayscale\t0\t0\tcb\t\t"));
    EXPECT_EQ(ParseCall(view->LastCall()).word, "ToggleB&W");
    EXPECT_EQ(ParseCall(view->LastCall()).parameter, "togray");

    // Deleting a capture: only a manual item's key and an existing number, after Yes. A capture
    // stored under a key that is no manual item's is never offered for deletion (no question).
    ASSERT_NE(frame->GetPaneResultBrowser(), nullptr);
    const CCheckItem* automatic = g_CheckItems->FindByKey(u"pageTitle");
    ASSERT_TRUE(automatic && !automatic->m_manualOnly);
    auto* stray = new CPageCapture(page, automatic->SectID);
    stray->m_captureId = 5;
    page->m_itemCaptures.Add(stray);
    EXPECT_TRUE(view->OnResultPageMessage(u"del_CapItem_pageTitle\t0\t5\tcb\t\t"));
    EXPECT_TRUE(view->OnResultPageMessage((u"del_CapItem_" + key + u"\t0\t9\tcb\t\t").c_str()));
    EXPECT_EQ(page->m_itemCaptures.GetCount(), 3);
    EXPECT_TRUE(ui.MessageBoxes().empty());
    ui.AnswerMessageBox(IDYES);
    EXPECT_TRUE(view->OnResultPageMessage((u"del_CapItem_" + key + u"\t0\t8\tcb\t\t").c_str()));
    ASSERT_EQ(page->m_itemCaptures.GetCount(), 2);
    EXPECT_EQ(page->m_itemCaptures.GetAt(0)->GetNumber(), 7u);
    EXPECT_EQ(page->m_itemCaptures.GetAt(1)->GetNumber(), 5u);
}

TEST_F(PageMessageTest, CaptureButtons_bringTheirViewToTheFront_onlyForAManualItemKey)
{
    CCapturingWorkView* view = Open(true);
    CCapturingWorkView* other = Open(false);
    ASSERT_TRUE(view && other);
    const CCheckItem* manual = nullptr;
    for (int i = 0; i < g_CheckItems->GetCount() && !manual; ++i)
        if (g_CheckItems->GetAt(i)->m_manualOnly)
            manual = g_CheckItems->GetAt(i);
    ASSERT_NE(manual, nullptr);
    const std::u16string key = manual->SectID.Get();
    struct Case {
        std::u16string command;
        bool activates;
    } cases[] = {
        {u"btn_cap_pageTitle", false},  // an item the script checks by itself
        {u"btn_cap_", false},
        {u"btn_cap_" + key + u"x", false},
        {u"btn_cap_" + key, true},
        {u"btn_contrast1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.command.c_str()));
        frame->GetWorkSpace().ActivateView(other);
        ASSERT_EQ(frame->GetWorkSpace().GetActiveView(), other);
        EXPECT_TRUE(view->OnResultPageMessage((c.command + u"\t0\t0\tcb\t\t").c_str()));
        EXPECT_EQ(frame->GetWorkSpace().GetActiveView(), c.activates ? static_cast<QWidget*>(view) : other);
    }
}

TEST_F(PageMessageTest, ResultPageCommands_reachTheRecordTheResultPageWasBuiltFor)
{
    CCapturingWorkView* first = Open(true);
    CCapturingWorkView* second = Open(true);
    ASSERT_TRUE(first && second);
    CHTMLSync* results = frame->GetEvalPaneWindow() ? frame->GetEvalPaneWindow()->GetResultBrowser() : nullptr;
    ASSERT_TRUE(results && results->GetBrowser());
    auto eval = [&](const QString& code) {
        bool done = false;
        QVariant value;
        results->GetBrowser()->EvaluateJavaScript(code, [&](const QVariant& v) {
            value = v;
            done = true;
        }, 0);
        EXPECT_TRUE(WaitFor([&] { return done; }));
        return value.toString();
    };
    auto shows = [&](const char* name) {
        return WaitFor([&] {
            return eval(QStringLiteral("document.readyState === 'complete' && document.body ? "
                                       "(document.body.dataset.page || '') : ''")) == QLatin1String(name);
        });
    };
    const std::u16string page =
        u"<body data-page=\"%\"><script>function send(json) { cefQuery({request: "
        u"'KSAInfos:putScore\\t0\\t0\\tcb\\t' + json + '\\t'}); }</script></body>";
    auto named = [&](const char16_t* name) {
        std::u16string html = page;
        html.replace(html.find(u'%'), 1, name);
        return html;
    };
    first->resultHtml = named(u"first");
    second->resultHtml = named(u"second");
    first->GetPage()->m_resultJson = u"{}";
    second->GetPage()->m_resultJson = u"{}";

    frame->ShowPageResults(first->GetPage(), first);
    ASSERT_TRUE(shows("first"));
    frame->ShowPageResults(second->GetPage(), second);
    ASSERT_TRUE(shows("second"));

    // The first page's result page again, through the result browser's history, while the pane
    // belongs to the second: a score edited there is the first page's.
    results->GetBrowser()->GoBack();
    ASSERT_TRUE(shows("first"));
    eval(QStringLiteral("send('{\"Version\":\"first\"}')"));
    ASSERT_TRUE(WaitFor([&] { return first->GetPage()->m_resultJson.Compare(u"{\"Version\":\"first\"}") == 0; }));
    EXPECT_EQ(second->GetPage()->m_resultJson.Compare(u"{}"), 0);

    // Once the first page's view is gone its old result page reaches nobody.
    const intptr_t firstTag = intptr_t(first->GetViewId());
    ASSERT_NE(frame->GetKsaInfosTargetFor(firstTag), nullptr);
    frame->GetWorkSpace().CloseTab(first);
    EXPECT_TRUE(WaitFor([&] { return frame->GetKsaInfosTargetFor(firstTag) == nullptr; }));
}

TEST_F(PageMessageTest, CheckOfAPageWhoseRendererEnded_tellsTheUserAtOnce)
{
    CCapturingWorkView* view = Open(false);
    ASSERT_NE(view, nullptr);
    // Nothing reloads the page by itself: it is at the startup address.
    view->GetClient()->SetStartupUrl(server.Url(QStringLiteral("/")));
    CWebBrowser* browser = view->GetClient()->GetBrowser();
    const qint64 pid = browser->GetPage()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] { return !browser->HasLiveRenderer(); }));

    CCmdUIProbe probe{kCheckCmdCheck};
    view->DoCheckCommand(kCheckCmdCheck, &probe, nullptr);
    EXPECT_TRUE(probe.IsEnabled()) << "enabled, so that a click can report the problem";
    ui.AnswerMessageBox(IDOK);
    view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(QString::fromStdU16String(ui.MessageBoxes()[0].text),
              QStringLiteral("웹페이지에 문제가 있습니다\n웹페이지를 다시 로드 하십시오..."));
    EXPECT_TRUE(view->scripts.empty()) << "no run waits for a reply that cannot come";

    // A new load brings a renderer back.
    view->GetClient()->Reload();
    ASSERT_TRUE(WaitFor([&] { return !view->GetClient()->IsLoading() && browser->HasLiveRenderer(); }));
}

TEST_F(PageMessageTest, NoReply_keepsThePreviousResultAndTellsTheUser)
{
    CCapturingWorkView* view = Open(false);
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
    ASSERT_TRUE(view->OnPageMessage(ReplyFor(view, kJson).c_str()));
    g_StatusTextStack.Clear();

    view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
    EXPECT_EQ(Narrow(page->m_resultJson.Get()), Narrow(kJson)) << "kept while the run waits";
    EXPECT_TRUE(page->HasScores());
    clock.SetMonotonicMs(9000000 + kCheckReplyTimeoutMs - 1);
    EXPECT_EQ(view->ExpireCheckRuns(), 0);
    clock.SetMonotonicMs(9000000 + kCheckReplyTimeoutMs + 10);
    EXPECT_EQ(view->ExpireCheckRuns(), 1);
    EXPECT_EQ(Narrow(g_StatusTextStack.Top().Get()), "검사 결과를 받지 못했습니다. 페이지의 이전 결과를 그대로 둡니다.");
    EXPECT_EQ(Narrow(page->m_resultJson.Get()), Narrow(kJson));
    EXPECT_TRUE(page->HasScores());
    // The check failed: the list and a batch see it so, and nothing of it was stored.
    EXPECT_EQ(page->m_checkState, kPageStateCheckFailed);
}

TEST_F(PageMessageTest, CaptureQuestion_noRemovesCapturesBeforeTheRun_cancelStops)
{
    CCapturingWorkView* view = Open(true);
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    for (int i = 0; i < 2; ++i)
        page->m_itemCaptures.Add(new CPageCapture(page, u"altText"));
    ui.AnswerMessageBox(IDCANCEL);
    view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
    EXPECT_TRUE(view->scripts.empty());
    EXPECT_EQ(page->m_itemCaptures.GetCount(), 2);
    ui.AnswerMessageBox(IDNO);
    view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
    EXPECT_EQ(page->m_itemCaptures.GetCount(), 0);
    EXPECT_EQ(view->scripts.size(), 1u);
    ASSERT_EQ(ui.MessageBoxes().size(), 2u);
    EXPECT_NE(ui.MessageBoxes()[0].text.find(u"직접 캡쳐한 이미지가 2 개"), std::u16string::npos);
}

// A re-check of a saved page asks before it drops the user's marks or captures: Yes keeps the
// captures with their judgements and carries the marks of findings found again on the same
// element into the new result, No drops both, Cancel runs nothing; Enter keeps marks and captures
// (4218) and captures alone (4211): dropping them is always a deliberate answer. An answer given for the run of the list's page check is taken
// without asking. What is kept reads as before the re-check: the pane's labels, the list's cells,
// the stored scores and the detailed report's items 1 and 5 (a capture of contrast with a picture).
// A step inside the page's document before the re-check (a followed "#" link, location.hash, a
// pushed or replaced history entry) changes none of it, nor does a stored result that named the
// page by the address such a step showed: those rows check a real page for real, its item 1 rows
// marked O by hand in the result page.
TEST_F(PageMessageTest, MarksQuestion_keepsOrDropsTheMarksAndCapturesAsAnswered)
{
    frame->CreateSavedListTab();
    CEvalPane* pane = frame->GetEvalPaneWindow();
    ASSERT_NE(pane, nullptr);
    // The stored result before the re-check: altText marked O by hand, or failing as the check
    // finds it, and the contrast capture's record as the result page stored it.
    const auto stored = [](bool marked, int captureMark) {
        std::u16string scores = marked ? u"/altText:1:1:0:0:-1" : u"/altText:1:0:0:1:-1";
        std::u16string json = u"{\"Version\":\"1.0\",\"Scores\":\"";
        std::u16string sections =
            u"\",\"Sections\":[{\"SectID\":\"altText\",\"QEval\":0,\"RECs\":[{\"hidden\":false,\"validStatus\":\"" +
            std::u16string(marked ? u"pass\",\"seltype\":0" : u"fail\",\"seltype\":2") +
            u",\"xspath\":\"a\",\"contents\":[]" + (marked ? u",\"marked\":true" : u"") + u"}]}";
        if (captureMark >= 0) {
            const std::u16string mark(1, char16_t(u'0' + captureMark));
            scores += captureMark == 1 ? u"/contrast:1:0:1:0:-1" : u"/contrast:1:0:0:1:-1";
            sections += u",{\"SectID\":\"contrast\",\"QEval\":-1,\"RECs\":[{\"hidden\":false,\"validStatus\":\"" +
                        std::u16string(captureMark == 1 ? u"warning" : u"fail") + u"\",\"seltype\":" + mark +
                        u",\"xspath\":\"\",\"contents\":[{\"col\":\"Remove\",\"data\":\"\"},{\"col\":\"Contents\","
                        u"\"data\":\"1/1/7/4/" + mark + u"/\"}]}]}";
        }
        return std::make_pair(json + scores + sections + u"]}", scores);
    };
    const std::u16string fresh =
        u"{\"Version\":\"1.0\",\"Scores\":\"/altText:1:0:0:1:2/contrast:0:0:0:0:-1\",\"Sections\":[{\"SectID\":"
        u"\"altText\",\"QEval\":2,\"RECs\":[{\"hidden\":false,\"validStatus\":\"fail\",\"seltype\":2,\"xspath\":"
        u"\"a\",\"contents\":[]}]},{\"SectID\":\"contrast\",\"QEval\":-1,\"RECs\":[]}]}";
    // Every number the program shows of the page.
    CQuietReportHost reportHost;
    int reports = 0;
    const auto numbers = [&](CPageRecord* page) {
        std::string out = pane->GetCheckPanel()->GetScoreLabel()->text().toStdString() + " | " +
                          pane->GetCheckPanel()->GetCountLabel()->text().toStdString() + " | list " +
                          Narrow(frame->GetPageList()->GetCellText(page, kPageColItems).Get()) + " " +
                          Narrow(frame->GetPageList()->GetCellText(page, kPageColScore).Get()) + " | scores";
        for (int i = 0; i < page->GetScoreCount(); ++i) {
            const CItemScore* score = page->GetScore(i);
            if (score->Alls > 0)
                out += " " + Narrow(score->SectID.Get()) + ":" + std::to_string(score->Alls) + ":" +
                       std::to_string(score->Passes) + ":" + std::to_string(score->Warnings) + ":" +
                       std::to_string(score->Fails);
        }
        ++reports;
        return out + " | report " +
               DetailedReportItemRow(reportHost, frame->GetCheckItemRoot(), page, 1,
                                     "marks-question-" + std::to_string(reports) + "-1") +
               " " +
               DetailedReportItemRow(reportHost, frame->GetCheckItemRoot(), page, 5,
                                     "marks-question-" + std::to_string(reports) + "-5");
    };
    const auto settled = [&] { return WaitFor([&] { return !pane->IsResultComingShown(); }); };
    // The page of the rows with a step: three pictures without a text (item 1 fails three times)
    // and a link to its own main part.
    server.Put(QStringLiteral("/steps.html"),
               QByteArrayLiteral("<html lang=\"ko\"><head><title>Steps</title></head><body>"
                                 "<a href=\"#main\">skip</a><img src=\"a.png\"><img src=\"b.png\"><img src=\"c.png\">"
                                 "<main id=\"main\"><h1>Main</h1><p>text</p></main></body></html>"));
    CWebBrowser* results = pane->GetResultBrowser()->GetBrowser();
    const auto inResults = [&](const QString& code) { return KstEvalInBrowser(results, code); };
    // The view's check for real, to its result page.
    const auto checkedForReal = [&](CCapturingWorkView* view) {
        return WaitFor([&] { return view->GetPendingRuns().GetCount() == 0; }) && settled();
    };
    // The saved copy's own check, then its three item 1 rows marked O by hand.
    const auto checkAndMarkByHand = [&](CCapturingWorkView* view) {
        CPageRecord* page = view->GetPage();
        view->realBuild = true;
        view->runForReal = true;
        view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
        ASSERT_TRUE(checkedForReal(view));
        ASSERT_NE(page->FindScore(u"altText"), nullptr);
        ASSERT_EQ(page->FindScore(u"altText")->Fails, 3);
        for (int i = 0; i < 3; ++i) {
            const QString mark =
                QStringLiteral("document.querySelectorAll('table[data-sectid=\"altText\"] > tbody > tr')[%1]"
                               ".querySelector('a[data-mark=\"0\"]')")
                    .arg(i);
            ASSERT_TRUE(WaitFor([&] { return inResults("!!" + mark).toBool(); }));
            inResults(mark + ".click()");
            ASSERT_TRUE(WaitFor([&] { return page->FindScore(u"altText")->Passes == i + 1; }));
        }
        ASSERT_EQ(CountResultMarks(page->m_resultJson.Get()), 3);
    };
    const auto address = [](CCapturingWorkView* view) { return view->GetClient()->GetBrowser()->GetURL(); };
    const struct {
        const char* name;
        bool marked;      // the stored result holds a mark
        int captures;     // of subtitle, without a picture
        int captureMark;  // of a contrast capture with a picture; -1: none
        int preset;       // the list's answer, 0: none
        int answer;       // to the question, 0: none asked
        const char16_t* question;
        unsigned defaultButton;
        bool runs;
        int capturesAfter;
        int passes;  // of altText after the reply
        // A step inside the document of the real page, run by the page's own script, and the
        // end of the address it shows then; none: the stored result above, the reply by hand.
        const char* step = nullptr;
        const char* stepShows = nullptr;
        // The real page's marked result as a check made under that address stored it (a check
        // made after a step, by a program that named the page by the address shown).
        const char* storedUnder = nullptr;
    } rows[] = {
        {"marks, keep", true, 0, -1, 0, IDYES, u"검사결과(O/△/X)가 1 개, 직접 캡쳐한 이미지가 0 개", MB_DEFBUTTON1, true, 0, 1},
        {"marks and captures, drop", true, 2, -1, 0, IDNO, u"검사결과(O/△/X)가 1 개, 직접 캡쳐한 이미지가 2 개",
         MB_DEFBUTTON1, true, 0, 0},
        {"marks and captures, keep", true, 2, -1, 0, IDYES, u"검사결과(O/△/X)가 1 개, 직접 캡쳐한 이미지가 2 개",
         MB_DEFBUTTON1, true, 2, 1},
        {"marks, stop", true, 2, -1, 0, IDCANCEL, u"검사결과(O/△/X)가 1 개", MB_DEFBUTTON1, false, 2, 1},
        {"the list's keep", true, 2, -1, IDYES, 0, nullptr, 0, true, 2, 1},
        {"the list's drop", true, 0, -1, IDNO, 0, nullptr, 0, true, 0, 0},
        {"an X capture, keep", false, 0, 2, 0, IDYES, u"직접 캡쳐한 이미지가 1 개 있습니다", MB_DEFBUTTON1, true, 1, 0},
        {"marks and a △ capture, keep", true, 0, 1, 0, IDYES, u"검사결과(O/△/X)가 1 개, 직접 캡쳐한 이미지가 1 개",
         MB_DEFBUTTON1, true, 1, 1},
        {"the list's keep of an X capture", false, 1, 2, IDYES, 0, nullptr, 0, true, 2, 0},
        {"an X capture, drop", false, 0, 2, 0, IDNO, u"직접 캡쳐한 이미지가 1 개 있습니다", MB_DEFBUTTON1, true, 0, 0},
        {"marks and a capture after a followed # link, keep", true, 1, -1, 0, IDYES,
         u"검사결과(O/△/X)가 3 개, 직접 캡쳐한 이미지가 1 개", MB_DEFBUTTON1, true, 1, 3,
         "document.querySelector('a[href=\"#main\"]').click()", "/steps.html#main"},
        {"marks after location.hash, keep", true, 0, -1, 0, IDYES, u"검사결과(O/△/X)가 3 개", MB_DEFBUTTON1, true, 0, 3,
         "location.hash = 'main'", "/steps.html#main"},
        {"marks after a pushed entry of the same document, keep", true, 0, -1, 0, IDYES, u"검사결과(O/△/X)가 3 개",
         MB_DEFBUTTON1, true, 0, 3, "history.pushState({}, '', 'moved.html')", "/moved.html"},
        {"marks after a replaced entry of the same document, keep", true, 0, -1, 0, IDYES, u"검사결과(O/△/X)가 3 개",
         MB_DEFBUTTON1, true, 0, 3, "history.replaceState({}, '', '?part=2')", "/steps.html?part=2"},
        {"the list's keep after a pushed entry", true, 0, -1, IDYES, 0, nullptr, 0, true, 0, 3,
         "history.pushState({}, '', 'moved.html')", "/moved.html"},
        {"marks after a followed # link, drop", true, 0, -1, 0, IDNO, u"검사결과(O/△/X)가 3 개", MB_DEFBUTTON1, true, 0,
         0, "document.querySelector('a[href=\"#main\"]').click()", "/steps.html#main"},
        {"marks stored under the address a # link showed, keep", true, 0, -1, 0, IDYES, u"검사결과(O/△/X)가 3 개",
         MB_DEFBUTTON1, true, 0, 3, nullptr, nullptr, "/steps.html#main"},
        {"marks stored under the address a pushed entry showed, after another step, keep", true, 0, -1, 0, IDYES,
         u"검사결과(O/△/X)가 3 개", MB_DEFBUTTON1, true, 0, 3, "history.replaceState({}, '', '?part=2')",
         "/steps.html?part=2", "/moved.html"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const bool real = row.step || row.storedUnder;
        CCapturingWorkView* view = Open(true, true, real ? QStringLiteral("/steps.html") : QStringLiteral("/p.html"));
        ASSERT_NE(view, nullptr);
        CPageRecord* page = view->GetPage();
        if (real) {
            ASSERT_NO_FATAL_FAILURE(checkAndMarkByHand(view));
        }
        if (row.storedUnder) {
            const auto digest = [](const QString& address) {
                return QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Md5).toHex());
            };
            const QString own = digest(QString::fromUtf16(page->m_address.Get()));
            QString json = QString::fromUtf16(page->m_resultJson.Get());
            ASSERT_TRUE(json.contains(own));
            json.replace(own, digest(server.Url(QString::fromUtf8(row.storedUnder))));
            page->m_resultJson = W(json);
        } else if (!real) {
            const auto before = stored(row.marked, row.captureMark);
            page->m_resultJson.Assign(before.first.c_str(), int(before.first.size()));
            page->SetScores(kNoWorkView, nullptr, before.second.c_str());
        }
        for (int i = 0; i < row.captures; ++i)
            page->m_itemCaptures.Add(new CPageCapture(page, u"subtitle"));
        if (row.captureMark >= 0) {
            auto* capture = new CPageCapture(page, u"contrast");
            capture->m_captureId = 7;
            capture->m_width = 1;
            capture->m_height = 1;
            capture->m_selection = row.captureMark;
            capture->m_image.Append("PNG", 3);
            page->m_itemCaptures.Add(capture);
        }
        frame->ShowPageResults(page, view);
        ASSERT_TRUE(settled());
        const std::string numbersBefore = numbers(page);
        if (row.step) {
            view->GetClient()->GetBrowser()->ExecuteJavaScriptInWorld(QString::fromUtf8(row.step), 0);
            ASSERT_TRUE(WaitFor([&] {
                return address(view).endsWith(QString::fromUtf8(row.stepShows)) && !view->GetClient()->IsLoading();
            })) << address(view).toStdString();
        }

        view->scripts.clear();
        view->m_marksAnswer = row.preset;
        const size_t asked = ui.MessageBoxes().size();
        if (row.answer != 0)
            ui.AnswerMessageBox(row.answer);
        view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
        ASSERT_EQ(ui.MessageBoxes().size(), asked + (row.question ? 1 : 0));
        if (row.question) {
            EXPECT_NE(ui.MessageBoxes().back().text.find(row.question), std::u16string::npos);
            EXPECT_EQ(ui.MessageBoxes().back().type & MB_DEFMASK, row.defaultButton);
        }
        EXPECT_EQ(view->scripts.size(), row.runs ? 1u : 0u);
        EXPECT_EQ(page->m_itemCaptures.GetCount(), row.capturesAfter);
        if (row.runs && real) {
            ASSERT_TRUE(checkedForReal(view));
        } else if (row.runs) {
            EXPECT_TRUE(view->OnPageMessage(ReplyFor(view, fresh).c_str()));
            ASSERT_TRUE(settled());
        }
        ASSERT_NE(page->FindScore(u"altText"), nullptr);
        EXPECT_EQ(page->FindScore(u"altText")->Passes, row.passes);
        EXPECT_EQ(CountResultMarks(page->m_resultJson.Get()), row.passes);
        EXPECT_EQ(view->m_marksAnswer, 0) << "an answer serves one check";
        // What is kept counts as before; what is dropped does not.
        const bool kept = (row.preset ? row.preset : row.answer) != IDNO;
        const std::string numbersAfter = numbers(page);
        EXPECT_EQ(numbersAfter == numbersBefore, kept) << "before: " << numbersBefore << "\nafter: " << numbersAfter;
        if (row.captureMark >= 0) {
            EXPECT_NE(numbersBefore.find(row.captureMark == 1 ? " contrast:1:0:1:0" : " contrast:1:0:0:1"),
                      std::string::npos)
                << numbersBefore;
        }
    }
}

TEST_F(PageMessageTest, CheckAndSave_refusesFramesetPages_andSavesAReadyPage)
{
    CCapturingWorkView* view = Open(false);
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    g_MaxWorkViews = 20;
    page->m_checkState = kPageStateFrameset;
    ui.AnswerMessageBox(IDOK);
    view->DoCheckCommand(kCheckCmdSaveOnly, nullptr, nullptr);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_NE(ui.MessageBoxes()[0].text.find(u"사유: frameset 페이지"), std::u16string::npos);
    EXPECT_EQ(frame->GetPages().CountSaved(), 0);

    page->m_checkState = kPageStateReady;
    view->DoCheckCommand(kCheckCmdSaveOnly, nullptr, nullptr);
    EXPECT_EQ(frame->GetPages().CountSaved(), 1);
    EXPECT_TRUE(view->scripts.empty()) << "save only runs nothing in this view";
    // The same address again asks; No saves nothing.
    ui.AnswerMessageBox(IDNO);
    view->DoCheckCommand(kCheckCmdSaveOnly, nullptr, nullptr);
    EXPECT_EQ(frame->GetPages().CountSaved(), 1);
}

TEST_F(PageMessageTest, RealScript_checksALocalPageAndItsScoresLandInThePageRecord)
{
    server.Put(QStringLiteral("/img.html"),
               QByteArrayLiteral("<html lang=\"ko\"><head><title>\xEC\x8B\x9C\xED\x97\x98</title></head><body>"
                                 "<img src=\"a.png\"><img src=\"b.png\" alt=\"b\"></body></html>"));
    CCapturingWorkView* view = Open(false, true, QStringLiteral("/img.html"));
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    view->runForReal = true;
    view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
    ASSERT_TRUE(WaitFor([&] { return page->HasScores(); }));
    EXPECT_EQ(view->GetPendingRuns().GetCount(), 0);
    const CItemScore* alt = page->FindScore(u"altText");
    ASSERT_NE(alt, nullptr);
    EXPECT_GE(alt->Alls, 2);
    EXPECT_GE(alt->Fails, 1);
    EXPECT_NE(page->FindScore(u"pageTitle"), nullptr);
    EXPECT_FALSE(page->m_resultJson.IsEmpty());
    EXPECT_EQ(page->m_checkState, kPageStateReady);
}

TEST_F(PageMessageTest, CheckAndSave_refusals)
{
    CCapturingWorkView* view = Open(false);
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    const CWideText address = page->m_address;
    struct Case {
        const char* what;
        const char16_t* address;
        int state;
        int limit;
        const char16_t* message;
    };
    const Case cases[] = {
        {"not web", u"ftp://a.example/", kPageStateReady, 20, u"http://와 https://외의 주소는 저장하실 수 없습니다."},
        {"malformed", u"http://", kPageStateReady, 20, u"대상 URL의 형식에 오류가 있습니다."},
        {"limit", nullptr, kPageStateReady, 1, u"페이지 저장 수는 1개로 제한 됩니다."},
        {"empty page", nullptr, kPageStateEmpty, 20, u"사유: 빈 페이지"},
        {"timed out", nullptr, kPageStateTimedOut, 20, u"사유: 처리중 오류 발생 페이지(재시도 필요)"},
    };
    // One saved page exists for the limit case.
    frame->GetPages().AddPage(new CPageRecord(&frame->GetProject(), u"http://other.example/", true));
    for (const Case& c : cases) {
        page->m_address = c.address ? CWideText(c.address) : address;
        page->m_checkState = c.state;
        g_MaxWorkViews = c.limit;
        ui.AnswerMessageBox(IDOK);
        // Save only is asked for directly: the enable pass would refuse some of these.
        view->DoCheckCommand(kCheckCmdSaveOnly, nullptr, nullptr);
        ASSERT_FALSE(ui.MessageBoxes().empty()) << c.what;
        EXPECT_NE(ui.MessageBoxes().back().text.find(c.message), std::u16string::npos) << c.what;
        EXPECT_EQ(frame->GetPages().CountSaved(), 1) << c.what;
    }
    EXPECT_EQ(ui.MessageBoxes().size(), 5u);
}

TEST_F(PageMessageTest, StartCheckAfterLoad_runsTheChecksOfAReadyPageOnly)
{
    CCapturingWorkView* view = Open(true);
    ASSERT_NE(view, nullptr);
    view->m_checkAfterLoad = 1;
    view->GetPage()->m_checkState = kPageStateLoading;
    EXPECT_FALSE(view->StartCheckForTest());
    EXPECT_TRUE(view->scripts.empty());
    view->GetPage()->m_checkState = kPageStateReady;
    EXPECT_TRUE(view->StartCheckForTest());
    EXPECT_EQ(ParseCall(view->LastCall()).word, "Eval");
    EXPECT_EQ(view->m_checkAfterLoad, 0);
    EXPECT_EQ(view->GetPendingRuns().GetCount(), 1);
}

TEST_F(PageMessageTest, CheckAndSave_checksTheLivePageAndOpensTheSavedCopyToCheckItself)
{
    CCapturingWorkView* view = Open(false);
    ASSERT_NE(view, nullptr);
    g_MaxWorkViews = 20;
    view->DoCheckCommand(kCheckCmdCheckAndSave, nullptr, nullptr);
    ASSERT_EQ(view->scripts.size(), 1u);
    EXPECT_EQ(ParseCall(view->LastCall()).word, "Eval");
    ASSERT_EQ(frame->GetPages().CountSaved(), 1);
    CPageRecord* copy = nullptr;
    for (int i = 0; i < frame->GetPages().GetPageCount(); ++i)
        if (frame->GetPages().GetPage(i)->m_saved)
            copy = frame->GetPages().GetPage(i);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Narrow(copy->m_address.Get()), Narrow(view->GetPage()->m_address.Get()));
    CWorkViewBase* copyView = WorkViewOf(copy);
    ASSERT_NE(copyView, nullptr);
    EXPECT_EQ(copyView->m_checkAfterLoad, 1);
    EXPECT_TRUE(frame->GetProject().IsModified());
}

// A capture's mark, set by the result page (a new capture shows the △ mark) or by the user (X),
// gives the page one score: the pane's labels equal the saved-page list's cells, and stay the
// same after a tab switch shows the page again from what is stored.
TEST_F(PageMessageTest, CaptureMarks_giveThePaneTheListsScore)
{
    frame->resize(1000, 700);
    frame->CreateSavedListTab();
    CEvalPane* pane = frame->GetEvalPaneWindow();
    CWebBrowser* results = pane->GetResultBrowser()->GetBrowser();
    const auto js = [&](const QString& code) {
        bool done = false;
        QVariant value;
        results->EvaluateJavaScript(code, [&](const QVariant& v) {
            value = v;
            done = true;
        }, 0);
        EXPECT_TRUE(WaitFor([&] { return done; })) << code.toStdString();
        return value;
    };
    const auto shown = [&] {
        return WaitFor([&] {
            return !pane->IsResultComingShown() &&
                   js(QStringLiteral("!!document.querySelector('table[data-sectid=\"contrast\"]')")).toBool();
        }, 60000);
    };
    // What the pane holds when it does not show the page.
    const auto paneState = [&] {
        return std::string(pane->IsResultComingShown() ? "coming; " : "") +
               js(QStringLiteral("document.readyState + ' ' + document.title + ' ' + "
                                 "(document.body ? document.body.textContent.length : -1)"))
                   .toString()
                   .toStdString() +
               "; text " + std::to_string(frame->GetPaneResultText().GetLength());
    };
    const auto labels = [&] {
        return pane->GetCheckPanel()->GetScoreLabel()->text().toStdString() + " | " +
               pane->GetCheckPanel()->GetCountLabel()->text().toStdString();
    };
    const auto listLabels = [&](CPageRecord* page) {
        CPageList* list = frame->GetPageList();
        const std::string items = Narrow(list->GetCellText(page, kPageColItems).Get());
        const size_t slash = items.find('/');
        EXPECT_NE(slash, std::string::npos) << items;
        return "점수 " + Narrow(list->GetCellText(page, kPageColScore).Get()) + " | " + items.substr(slash + 1) +
               "개 중 " + items.substr(0, slash) + "개 항목의 점수";
    };
    const auto record = [](int selType, const char* text) {
        return "{\"hidden\":false,\"validStatus\":\"\",\"seltype\":" + std::to_string(selType) +
               ",\"xspath\":\"*h img\",\"contents\":[{\"col\":\"Element\",\"data\":\"img\"},"
               "{\"col\":\"Contents\",\"data\":\"" + text + "\"}]}";
    };
    const std::string json = "{\"Version\":\"1.0\",\"Scores\":\"/altText:4:3:0:1:-1/pageTitle:1:1:0:0:-1/contrast:0:0:0:0:-1\","
                             "\"Sections\":[{\"SectID\":\"altText\",\"QEval\":2,\"RECs\":[" +
                             record(0, "a") + "," + record(0, "b") + "," + record(0, "c") + "," + record(2, "d") +
                             "]},{\"SectID\":\"pageTitle\",\"QEval\":0,\"RECs\":[" + record(0, "t") +
                             "]},{\"SectID\":\"contrast\",\"QEval\":-1,\"RECs\":[]}]}";
    const std::u16string markedJson = U(json);
    struct Case {
        const char* what;
        const char* mark;  // the mark clicked on the capture's row, or none
        int selType;       // the capture's selection afterwards
        const char* score;
    };
    // altText 3 of 4 (75), pageTitle 1 of 1 and the four other items that always apply (100):
    // 95.8 before; contrast passes with △, fails with X.
    const Case cases[] = {
        {"a new capture: the page shows it △", nullptr, 1, "점수 96.4 | 24개 중 3개 항목의 점수"},
        {"a capture marked X", "2", 2, "점수 82.1 | 24개 중 3개 항목의 점수"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCapturingWorkView* view = Open(true, false);
        ASSERT_NE(view, nullptr);
        view->realBuild = true;
        CPageRecord* page = view->GetPage();
        page->m_resultJson = markedJson.c_str();
        frame->SelectPage(0, page, false, 0);
        ASSERT_TRUE(shown()) << paneState();
        EXPECT_EQ(labels(), "점수 95.8 | 24개 중 2개 항목의 점수");

        auto* capture = new CPageCapture(page, u"contrast");
        capture->m_captureId = 7;
        capture->m_width = 1;
        capture->m_height = 1;
        capture->m_image.Append("PNG", 3);
        page->m_itemCaptures.Add(capture);
        ASSERT_TRUE(view->RefreshCaptureSection(page, u"contrast"));
        ASSERT_TRUE(WaitFor([&] { return page->FindScore(u"contrast") && page->FindScore(u"contrast")->Alls == 1; }));
        if (c.mark) {
            js(QStringLiteral("document.querySelector('table[data-sectid=\"contrast\"] a[data-mark=\"%1\"]').click()")
                   .arg(QLatin1String(c.mark)));
            ASSERT_TRUE(WaitFor([&] { return page->FindScore(u"contrast")->Fails == 1; }));
        }
        EXPECT_EQ(labels(), c.score);
        EXPECT_EQ(labels(), listLabels(page));
        EXPECT_EQ(capture->m_selection, c.selType);

        // Another tab, and back: the page is shown again from its stored result.
        CCapturingWorkView* other = Open(false);
        ASSERT_NE(other, nullptr);
        frame->GetWorkSpace().ActivateView(view);
        ASSERT_TRUE(shown()) << paneState();
        EXPECT_EQ(labels(), c.score);
        EXPECT_EQ(labels(), listLabels(page));
    }
}

// A mark the user clicks on a finding in the result page of a saved page is stored as set by hand:
// the stored result holds that record with the mark and "marked", and the next check asks before
// it drops it.
TEST_F(PageMessageTest, ResultPageMark_isStoredAsMarkedAndAskedAboutOnTheNextCheck)
{
    frame->resize(1000, 700);
    CEvalPane* pane = frame->GetEvalPaneWindow();
    CWebBrowser* results = pane->GetResultBrowser()->GetBrowser();
    const auto js = [&](const QString& code) {
        bool done = false;
        QVariant value;
        results->EvaluateJavaScript(code, [&](const QVariant& v) {
            value = v;
            done = true;
        }, 0);
        EXPECT_TRUE(WaitFor([&] { return done; })) << code.toStdString();
        return value;
    };
    const auto record = [](int selType, const char* path) {
        return "{\"hidden\":false,\"validStatus\":\"\",\"seltype\":" + std::to_string(selType) + ",\"xspath\":\"" +
               path + "\",\"contents\":[{\"col\":\"Element\",\"data\":\"img\"},{\"col\":\"Contents\",\"data\":\"" +
               path + "\"}]}";
    };
    const std::string json = "{\"Version\":\"1.0\",\"Scores\":\"/altText:2:1:0:1:-1\",\"Sections\":[{\"SectID\":"
                             "\"altText\",\"QEval\":2,\"RECs\":[" + record(0, "a") + "," + record(2, "b") + "]}]}";
    CCapturingWorkView* view = Open(true, false);
    ASSERT_NE(view, nullptr);
    view->realBuild = true;
    CPageRecord* page = view->GetPage();
    page->m_resultJson = U(json).c_str();
    frame->SelectPage(0, page, false, 0);
    const QString failing =
        QStringLiteral("document.querySelectorAll('table[data-sectid=\"altText\"] > tbody > tr')[1]");
    const QString markO = failing + ".querySelector('a[data-mark=\"0\"]')";
    ASSERT_TRUE(WaitFor([&] { return !pane->IsResultComingShown() && js("!!" + failing + " && !!" + markO).toBool(); }));
    EXPECT_EQ(CountResultMarks(page->m_resultJson.Get()), 0);

    js(markO + ".click()");
    // The result page sends its result with the new mark.
    ASSERT_TRUE(WaitFor([&] { return page->FindScore(u"altText") && page->FindScore(u"altText")->Passes == 2; }));
    EXPECT_EQ(CountResultMarks(page->m_resultJson.Get()), 1) << Narrow(page->m_resultJson.Get());
    std::unique_ptr<CResultDocument> stored(CResultDocument::Parse(page->m_resultJson.Get()));
    ASSERT_TRUE(stored);
    const CResultValue* records = FindSectionRecords(stored.get(), u"altText");
    ASSERT_EQ(GetResultArraySize(records), 2);
    for (int i = 0; i < 2; ++i) {
        const CResultValue* marked = FindResultMember(GetResultArrayAt(records, i), kRecordMarkedMember);
        EXPECT_EQ(marked != nullptr && marked->IsTrue(), i == 1) << i;
        int selType = -9;
        EXPECT_TRUE(GetRecordSelType(GetResultArrayAt(records, i), &selType));
        EXPECT_EQ(selType, 0) << i;
    }

    ui.AnswerMessageBox(IDCANCEL);
    view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
    ASSERT_FALSE(ui.MessageBoxes().empty());
    EXPECT_NE(ui.MessageBoxes().back().text.find(u"검사결과(O/△/X)가 1 개"), std::u16string::npos);
    EXPECT_TRUE(view->scripts.empty());
}
