// Pages as real sites serve them, with real browsers: a part that never answers (a CSS picture, a
// web font, an async script, a frame of the same site or of another host) or a script that
// gives the page another address while it loads. A page whose own address answered is checked
// and saved on every road (F7, F8, a batch save, the list's page check, its saved copy's F7)
// after a bounded wait; the same page answered 404 is never scored; nothing of the page is taken
// away or stopped, so a frame that answers late shows when it comes.
#include "support/event_wait.h"
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "browser/checkerapp.h"
#include "browser/workviewclient.h"
#include "controls/addressbox.h"
#include "controls/commands.h"
#include "evaluation/pagemodel.h"
#include "foundation/files.h"
#include "foundation/options.h"
#include "mainwindow/checkrunner.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/savedlisttab.h"
#include "mainwindow/workspace.h"
#include "mainwindow/workview.h"
#include "platform/web/webbrowser.h"
#include "projects/pagelist.h"
#include "projects/urllistsavedlg.h"
#include "projects/urlmgrview.h"
#include "support/local_http_server.h"
#include "support/scripted_ui.h"
#include "support/test_env.h"

namespace {

constexpr int kWaitMs = 60000;

QString Q(const CWideText& text) { return QString::fromUtf16(text.Get()); }

CWideText W(const QString& text)
{
    CWideText out;
    out.Assign(reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()));
    return out;
}

// What a page holds besides its text.
enum class EKind {
    CssPicture,     // a CSS background picture that never answers
    Font,           // a web font that never answers
    AsyncScript,    // an async script that never answers
    Frame,          // a frame of the same site that never answers
    OtherHostFrame, // a frame of another host that never answers
    RewritePath,    // its script sends it to another path as it loads, as a router does
    DropQuery,      // its script drops its query as it loads
    Policy,         // a web font that never answers, and a policy that forbids connections
    Sandbox,        // served as a sandbox (no dialogs, an origin of its own), a web font that never answers
    SandboxEnds,    // served as a sandbox, every part answers
};

struct CKind {
    EKind kind;
    const char* name;
    bool neverEnds;  // a part of it never answers
};

const CKind kKinds[] = {
    {EKind::CssPicture, "css", true},         {EKind::Font, "font", true},
    {EKind::AsyncScript, "async", true},      {EKind::Frame, "frame", true},
    {EKind::OtherHostFrame, "otherframe", true}, {EKind::RewritePath, "router", false},
    {EKind::DropQuery, "query", false},       {EKind::Policy, "policy", true},
    {EKind::Sandbox, "sandbox", true},        {EKind::SandboxEnds, "sandboxends", false},
};

class PageAnswerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallWorkViewFactory();
        m_savedScanDelay = g_ScanDelayMs;
        m_savedMaxViews = g_MaxWorkViews;
        m_savedGoWorkView = g_CheckGoWorkView;
        g_ScanDelayMs = 500;
        g_MaxWorkViews = 40;
        g_CheckGoWorkView = 1;
        frame = std::make_unique<CMainFrame>(nullptr);
        ASSERT_TRUE(frame->Create());
        frame->SetQuitOnClose(false);
        frame->resize(1200, 800);
        frame->GetCheckItemRoot().BuildChildren();
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(other.Start());
        other.PutSilent(QStringLiteral("/never-frame.html"));
    }
    void TearDown() override
    {
        frame.reset();
        QCoreApplication::processEvents();
        CMainFrame::SetWorkViewFactory(nullptr);
        g_ScanDelayMs = m_savedScanDelay;
        g_MaxWorkViews = m_savedMaxViews;
        g_CheckGoWorkView = m_savedGoWorkView;
    }

    // The page of kind under folder, answered with status; its address as a user opens it. Its
    // pictures, fonts and scripts that never answer come from a host of its own (the engine
    // opens only a few connections to one host at a time).
    QString PutPage(const QString& folder, const CKind& kind, int status = 200)
    {
        parts.push_back(std::make_unique<CLocalHttpServer>());
        CLocalHttpServer& held = *parts.back();
        EXPECT_TRUE(held.Start());
        const QByteArray partBase = held.Url(folder).toUtf8();
        QByteArray head, body;
        switch (kind.kind) {
        case EKind::CssPicture:
            body = "<div style=\"width:40px;height:40px;background:url(" + partBase + "never.png)\"></div>";
            break;
        case EKind::Font:
        case EKind::Policy:
        case EKind::Sandbox:
            head = "<style>@font-face { font-family: Never; src: url(" + partBase + "never.woff) format('woff'); }"
                   " p { font-family: Never, sans-serif; }</style>";
            break;
        case EKind::AsyncScript:
            head = "<script async src=\"" + partBase + "never.js\"></script>";
            break;
        case EKind::Frame:
            body = "<iframe title=\"frame\" src=\"never-frame.html\"></iframe>";
            break;
        case EKind::OtherHostFrame:
            body = "<iframe title=\"frame\" src=\"http://localhost:" + QByteArray::number(other.Port()) +
                   "/never-frame.html\"></iframe>";
            break;
        case EKind::RewritePath:
            head = "<script>history.replaceState(null, '', 'main');</script>";
            break;
        case EKind::DropQuery:
            head = "<script>history.replaceState(null, '', location.pathname);</script>";
            break;
        case EKind::SandboxEnds:
            break;
        }
        const QByteArray page = "<html lang=\"ko\"><head><title>" + QByteArray(kind.name) + " " +
                                QByteArray::number(status) + "</title>" + head + "</head><body><h1>Page</h1>" +
                                body + "<p>text</p><img src=\"pic.png\" width=\"20\" height=\"20\"></body></html>";
        QByteArray type = "text/html; charset=utf-8";
        if (kind.kind == EKind::Policy)
            type += "\r\nContent-Security-Policy: connect-src 'none'";
        if (kind.kind == EKind::Sandbox || kind.kind == EKind::SandboxEnds)
            type += "\r\nContent-Security-Policy: sandbox allow-scripts allow-forms";
        for (const char* path : {"index.html", "main"}) {
            if (status == 200)
                server.Put(folder + QLatin1String(path), page, type);
            else
                server.PutError(folder + QLatin1String(path), status, page, type);
        }
        for (const char* part : {"never.png", "never.woff", "never.js"})
            held.PutSilent(folder + QLatin1String(part));
        server.PutSilent(folder + QStringLiteral("never-frame.html"));
        const QString address = server.Url(folder + QStringLiteral("index.html"));
        return kind.kind == EKind::DropQuery ? address + QStringLiteral("?utm_source=mail") : address;
    }

    CPageRecord* SavedPage(const QString& address)
    {
        CPageCollection& pages = frame->GetPages();
        const int index = pages.FindByUrl(reinterpret_cast<const char16_t*>(address.utf16()), 1);
        return index >= 0 ? pages.GetPage(index) : nullptr;
    }

    static bool Settled(ISavedPagesHost& host, CPageRecord* page)
    {
        return page->m_checkState != kPageStateLoading && !host.IsPageViewBusy(page);
    }

    // The parts that never answer are still asked for: nothing took them away.
    void ExpectPartsStillHeld(const QString& folder, const CKind& kind, size_t partsIndex)
    {
        const CLocalHttpServer& held = *parts.at(partsIndex);
        if (!kind.neverEnds)
            return;
        const char* part = kind.kind == EKind::CssPicture                                  ? "never.png"
                           : kind.kind == EKind::Font || kind.kind == EKind::Policy ||
                                   kind.kind == EKind::Sandbox
                               ? "never.woff"
                           : kind.kind == EKind::AsyncScript    ? "never.js"
                           : kind.kind == EKind::Frame          ? "never-frame.html"
                                                                : nullptr;
        if (part)
            EXPECT_GE((kind.kind == EKind::Frame ? server : held).OpenRequests(folder + QLatin1String(part)), 1)
                << "the part's request was ended";
        else
            EXPECT_GE(other.OpenRequests(QStringLiteral("/never-frame.html")), 1) << "the frame's request was ended";
    }

    CScriptedUiSeam ui;
    CLocalHttpServer server;
    CLocalHttpServer other;  // another host: its frames are out of the page's reach
    std::vector<std::unique_ptr<CLocalHttpServer>> parts;  // by page, in the order put
    std::unique_ptr<CMainFrame> frame;
    int m_savedScanDelay = 0;
    int m_savedMaxViews = 0;
    int m_savedGoWorkView = 0;
};

}  // namespace

// The live road: the user types the address and presses F7 while it loads, then F8. The page is
// scored, saved, and its saved copy checks itself; the status bar never says the answer is not
// known.
class PageAnswerLiveTest : public PageAnswerTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(PageAnswerLiveTest, CheckedWithF7AndSavedWithF8_whateverItsPartsAndScriptDo)
{
    const QString unknown = QString::fromUtf16(FindStringResource(nullptr, kCrStrAnswerUnknown));
    ASSERT_FALSE(unknown.isEmpty());
    const CKind& kind = kKinds[GetParam()];
    {
        const QString folder = QStringLiteral("/live/");
        const QString address = PutPage(folder, kind);
        server.Put(QStringLiteral("/start.html"), "<html><head><title>Start</title></head><body>start</body></html>");
        auto* live = new CPageRecord(&frame->GetProject(), W(server.Url(QStringLiteral("/start.html"))), false);
        auto* view = dynamic_cast<CWorkView*>(frame->OpenPageInWorkView(live, 0, false, true));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(KstWaitUntil([&] { return live->m_checkState == kPageStateReady; }, kWaitMs));
        QLineEdit* edit = view->GetAddressBox()->GetEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, address);
        QTest::keyClick(edit, Qt::Key_Return);
        ASSERT_TRUE(KstWaitUntil([&] { return server.RequestLog().contains(QStringLiteral("GET ") + folder + QStringLiteral("index.html")) || server.RequestLog().contains(QStringLiteral("GET ") + folder + QStringLiteral("index.html?utm_source=mail")); }, kWaitMs));
        EXPECT_TRUE(RunCommand(frame.get(), kCheckCmdCheckOnly));  // F7, kept while it loads
        ASSERT_TRUE(KstWaitUntil([&] { return live->HasScores() && view->GetPendingRuns().GetCount() == 0; }, kWaitMs))
            << "not checked; state " << live->m_checkState << ", loading " << view->GetClient()->IsLoading()
            << ", status bar \"" << Q(g_StatusTextStack.Shown()).toStdString() << "\"";
        ExpectPartsStillHeld(folder, kind, parts.size() - 1);
        const QString savedAddress = Q(live->m_address);
        EXPECT_TRUE(RunCommand(frame.get(), kCheckCmdCheckAndSave));  // F8
        EXPECT_NE(Q(g_StatusTextStack.Shown()), unknown);
        CPageRecord* saved = nullptr;
        ASSERT_TRUE(KstWaitUntil([&] { return (saved = SavedPage(savedAddress)) != nullptr; }, 5000))
            << "not saved; status bar \"" << Q(g_StatusTextStack.Shown()).toStdString() << "\"";
        ASSERT_TRUE(KstWaitUntil([&] { return saved->HasScores() && saved->m_checkState == kPageStateReady; }, kWaitMs))
            << "the saved copy is not checked; state " << saved->m_checkState;
        EXPECT_EQ(saved->m_errorAnswerIsPage, 0);
        ExpectPartsStillHeld(folder, kind, parts.size() - 1);
        EXPECT_NE(Q(g_StatusTextStack.Shown()), unknown);
        ASSERT_TRUE(KstWaitUntil([&] { return frame->AllWorkViewsIdle(false); }, kWaitMs));
        if (CWorkViewBase* savedView = WorkViewOf(saved))
            frame->GetWorkSpace().CloseTab(savedView);
        frame->GetWorkSpace().CloseTab(view);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PageAnswerLiveTest, ::testing::Range(size_t(0), std::size(kKinds)),
                         [](const ::testing::TestParamInfo<size_t>& info) { return std::string(kKinds[info.param].name); });

// A batch save of every kind answered 200 and of every page with a part that never answers
// answered 404, then the list's page check over all of them: the first are checked both times,
// the others stay failed loads, never scored.
TEST_F(PageAnswerTest, BatchAndListCheck_scoreEveryPageThatAnswered_andNoErrorAnswer)
{
    frame->CreateSavedListTab();
    auto* tab = qobject_cast<CSavedListTab*>(frame->GetSavedListView());
    ASSERT_NE(tab, nullptr);
    ISavedPagesHost& host = tab->GetHost();
    CPageList* list = frame->GetPageList();
    ASSERT_NE(list, nullptr);
    struct CRow {
        const CKind* kind;
        int status;
        QString address;
    };
    // (A view in the background lays nothing out: whether its fonts and CSS pictures are asked
    // for is the engine's choice, so only the live road looks at the parts' requests.)
    std::vector<CRow> rows;
    int n = 0;
    for (const CKind& kind : kKinds) {
        for (const int status : {200, 404}) {
            if (status == 404 && !kind.neverEnds)
                continue;
            const QString folder = QStringLiteral("/batch%1/").arg(++n);
            rows.push_back({&kind, status, PutPage(folder, kind, status)});
        }
    }
    QString text;
    for (const CRow& row : rows)
        text += row.address + QLatin1Char('\n');
    CUrlListSaveDlg dialog(&host, frame.get());
    dialog.GetEdit()->setPlainText(text);
    ui.AnswerMessageBox(IDOK);  // the end message: the pages answered 404
    dialog.OnSave();
    ASSERT_TRUE(KstWaitUntil([&] { return dialog.IsDone(); }, 300000));
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    const long failed = std::count_if(rows.begin(), rows.end(), [](const CRow& row) { return row.status != 200; });
    const QString said = QString::number(failed) + QStringLiteral(" 개의 페이지는 저장되었으나 검사하지 못했습니다.");
    EXPECT_EQ(ui.MessageBoxes()[0].text.rfind(reinterpret_cast<const char16_t*>(said.utf16()), 0), 0u)
        << Utf8ForTest(ui.MessageBoxes()[0].text);
    std::vector<CPageRecord*> pages;
    for (const CRow& row : rows) {
        SCOPED_TRACE(std::string(row.kind->name) + " " + std::to_string(row.status));
        CPageRecord* page = SavedPage(row.address);
        ASSERT_NE(page, nullptr);
        pages.push_back(page);
        ASSERT_TRUE(KstWaitUntil([&] { return Settled(host, page); }, kWaitMs));
        if (row.status == 200) {
            EXPECT_TRUE(page->HasScores());
            EXPECT_EQ(page->m_checkState, kPageStateReady);
        } else {
            EXPECT_FALSE(page->HasScores());
            EXPECT_EQ(page->m_checkState, kPageStateLoadError);
            EXPECT_EQ(page->m_loadErrorCode, 404);
            EXPECT_EQ(std::u16string(list->GetCellText(page, kPageColCheckTime).Get()), u"미검사 : Page Error");
        }
    }

    // The list's page check over all of them.
    for (CPageRecord* page : pages) {
        list->SetRowState(page, CTreeListRow::kRowSelected, CTreeListRow::kRowSelected);
        page->m_resultJson.Empty();
    }
    ui.AnswerMessageBox(IDOK);  // its end message: the pages answered 404
    {
        CPageCheckDlg check(&host, pages);
        check.SetPageList(list);
        ASSERT_TRUE(KstWaitUntil(
            [&] {
                check.OnTick();
                return check.GetEndedCount() >= int(pages.size());
            },
            300000));
    }
    ASSERT_TRUE(KstWaitUntil([&] { return ui.MessageBoxes().size() == 2u; }, 5000));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(std::string(rows[i].kind->name) + " " + std::to_string(rows[i].status) + " (list)");
        CPageRecord* page = pages[i];
        ASSERT_TRUE(KstWaitUntil([&] { return Settled(host, page); }, kWaitMs));
        if (rows[i].status == 200) {
            EXPECT_EQ(page->m_checkState, kPageStateReady);
            EXPECT_FALSE(page->m_resultJson.IsEmpty()) << "not checked again";
        } else {
            EXPECT_FALSE(page->HasScores());
            EXPECT_EQ(page->m_checkState, kPageStateLoadError);
            EXPECT_EQ(page->m_loadErrorCode, 404);
        }
    }
}

// A saved page whose script gives it another address: opened from the list, reloaded and
// checked with F7, as its saved copy is.
TEST_F(PageAnswerTest, SavedCopyThatRewritesItsAddress_isCheckedWithF7)
{
    frame->CreateSavedListTab();
    auto* tab = qobject_cast<CSavedListTab*>(frame->GetSavedListView());
    ASSERT_NE(tab, nullptr);
    ISavedPagesHost& host = tab->GetHost();
    const QString unknown = QString::fromUtf16(FindStringResource(nullptr, kCrStrAnswerUnknown));
    int n = 0;
    for (const CKind& kind : kKinds) {
        if (kind.kind != EKind::RewritePath && kind.kind != EKind::DropQuery && kind.kind != EKind::Font)
            continue;
        SCOPED_TRACE(kind.name);
        const QString address = PutPage(QStringLiteral("/copy%1/").arg(++n), kind);
        auto* page = new CPageRecord(&frame->GetProject(), W(address), true);
        ASSERT_TRUE(frame->GetPages().AddPage(page));
        ASSERT_TRUE(host.OpenPageInWorkView(page, false, true));
        auto* view = dynamic_cast<CWorkView*>(WorkViewOf(page));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(KstWaitUntil([&] { return Settled(host, page); }, kWaitMs)) << "state " << page->m_checkState;
        ASSERT_EQ(page->m_checkState, kPageStateReady);
        ASSERT_TRUE(RunCommand(view, kWvCmdReload));
        EXPECT_TRUE(RunCommand(frame.get(), kCheckCmdCheckOnly));  // F7, kept while it loads
        ASSERT_TRUE(KstWaitUntil([&] { return page->HasScores() && Settled(host, page); }, kWaitMs))
            << "not checked; state " << page->m_checkState << ", status bar \""
            << Q(g_StatusTextStack.Shown()).toStdString() << "\"";
        EXPECT_EQ(page->m_checkState, kPageStateReady);
        EXPECT_NE(Q(g_StatusTextStack.Shown()), unknown);
        frame->GetWorkSpace().CloseTab(view);
    }
}

// A frame of the same site that answers after seconds shows its content: nothing stopped it
// while the page waited.
TEST_F(PageAnswerTest, FrameThatAnswersLate_showsItsContent)
{
    server.Put(QStringLiteral("/late/index.html"),
               "<html lang=\"ko\"><head><title>Late frame</title></head><body><h1>Page</h1>"
               "<iframe id=\"f\" title=\"late\" src=\"frame.html\"></iframe></body></html>");
    server.PutLate(QStringLiteral("/late/frame.html"), "<html><body><p id=\"late\">late content</p></body></html>",
                   int(CWorkViewClient::kPartsWaitMs) + 3000);
    auto* live = new CPageRecord(&frame->GetProject(), W(server.Url(QStringLiteral("/late/index.html"))), false);
    auto* view = dynamic_cast<CWorkView*>(frame->OpenPageInWorkView(live, 0, false, true));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(RunCommand(frame.get(), kCheckCmdCheckOnly));
    ASSERT_TRUE(KstWaitUntil([&] { return live->HasScores(); }, kWaitMs));
    QString shown;
    ASSERT_TRUE(KstWaitUntil(
        [&] {
            bool done = false;
            view->GetBrowser()->EvaluateJavaScript(
                QStringLiteral("(function () { try { var p = document.getElementById('f').contentDocument"
                               ".getElementById('late'); return p ? p.textContent : ''; } catch (e) { return ''; } })()"),
                [&](const QVariant& v) {
                    shown = v.toString();
                    done = true;
                },
                0);
            KstWaitUntil([&] { return done; }, 5000);
            return shown == QStringLiteral("late content");
        },
        kWaitMs))
        << "the late frame stays blank";
    EXPECT_TRUE(KstWaitUntil([&] { return !view->GetClient()->IsLoading(); }, kWaitMs));
    EXPECT_EQ(view->GetClient()->GetDocumentStatus(), 200);
    EXPECT_FALSE(view->GetClient()->GetDocumentAnswer().asked) << "the engine's own end tells the answer";
}

// Pages whose load never ends and whose address answers an error when asked again: a form's
// result page (its address answers a GET with 405) and a one-time link (a second request answers
// 410). The view asks nothing; F8 pressed once the wait for the parts is over saves each without
// a word about the answer, and the saved copy, whose own load answers the error, is a failed load
// that is never scored. Each address is asked at most once for each load: the view's, the copy's
// and the copy's own ask.
TEST_F(PageAnswerTest, FormResultAndOneTimeLink_savedWithF8_andTheirCopiesErrorAnswersNeverScored)
{
    const QString unknown = QString::fromUtf16(FindStringResource(nullptr, kCrStrAnswerUnknown));
    frame->CreateSavedListTab();
    CPageList* list = frame->GetPageList();
    ASSERT_NE(list, nullptr);
    parts.push_back(std::make_unique<CLocalHttpServer>());
    CLocalHttpServer& held = *parts.back();
    ASSERT_TRUE(held.Start());
    held.PutSilent(QStringLiteral("/never.woff"));
    const QByteArray page = "<html lang=\"ko\"><head><title>Result</title><style>@font-face { font-family: Never; "
                            "src: url(" + held.Url(QStringLiteral("/never.woff")).toUtf8() +
                            ") format('woff'); } p { font-family: Never; }</style></head><body><h1>Result</h1>"
                            "<p>text</p></body></html>";
    server.Put(QStringLiteral("/form/index.html"),
               "<html lang=\"ko\"><head><title>Form</title></head><body><form method=\"post\" "
               "action=\"result.html\"><input name=\"q\" value=\"1\" title=\"q\"></form></body></html>");
    server.PutPostOnly(QStringLiteral("/form/result.html"), page);
    // Its error page holds the font too: the copy's own load never ends either.
    server.PutOnceThenError(QStringLiteral("/once/index.html"), page, 410, page);
    struct {
        const char* name;
        const char* typed;   // the address the user opens
        const char* result;  // the address of the page saved
        int copyStatus;      // what the copy's own load answers
    } rows[] = {
        {"form", "/form/index.html", "/form/result.html", 405},
        {"onetime", "/once/index.html", "/once/index.html", 410},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString result = QString::fromLatin1(row.result);
        auto* live = new CPageRecord(&frame->GetProject(), W(server.Url(QString::fromLatin1(row.typed))), false);
        auto* view = dynamic_cast<CWorkView*>(frame->OpenPageInWorkView(live, 0, false, true));
        ASSERT_NE(view, nullptr);
        if (QLatin1String(row.name) == QLatin1String("form")) {
            ASSERT_TRUE(KstWaitUntil([&] { return !view->GetClient()->IsLoading(); }, kWaitMs));
            view->GetBrowser()->ExecuteJavaScript(QStringLiteral("document.forms[0].submit();"), QString(), 1);
            ASSERT_TRUE(KstWaitUntil([&] { return server.Requests(QStringLiteral("POST"), result) == 1; }, kWaitMs));
        }
        ASSERT_TRUE(KstWaitUntil([&] { return view->GetBrowser()->GetURL() == server.Url(result); }, kWaitMs));
        // Past the wait for its parts (an ask of the view's would have answered by then).
        ASSERT_TRUE(KstWaitUntil([&] { return !view->GetClient()->IsLoading(); }, kWaitMs));
        KstWaitUntil([] { return false; }, 3000);
        EXPECT_TRUE(view->GetBrowser()->IsLoading()) << "the font answered";
        EXPECT_FALSE(view->GetClient()->GetDocumentAnswer().IsKnown());
        EXPECT_EQ(server.Requests(QStringLiteral("GET"), result), row.copyStatus == 405 ? 0 : 1)
            << "the view asked the address again";

        EXPECT_TRUE(RunCommand(frame.get(), kCheckCmdCheckAndSave));  // F8
        EXPECT_NE(Q(g_StatusTextStack.Shown()), unknown);
        CPageRecord* saved = nullptr;
        ASSERT_TRUE(KstWaitUntil([&] { return (saved = SavedPage(server.Url(result))) != nullptr; }, 5000))
            << "not saved; status bar \"" << Q(g_StatusTextStack.Shown()).toStdString() << "\"";
        EXPECT_EQ(saved->m_errorAnswerIsPage, 0);
        ASSERT_TRUE(KstWaitUntil([&] { return saved->m_checkState != kPageStateLoading && frame->AllWorkViewsIdle(false); },
                                 kWaitMs))
            << "state " << saved->m_checkState;
        EXPECT_EQ(saved->m_checkState, kPageStateLoadError);
        EXPECT_EQ(saved->m_loadErrorCode, row.copyStatus);
        EXPECT_FALSE(saved->HasScores()) << "an error answer of the copy's own load was scored";
        EXPECT_EQ(std::u16string(list->GetCellText(saved, kPageColCheckTime).Get()), u"미검사 : Page Error");
        // The live view's load, the copy's load and the copy's ask.
        EXPECT_LE(server.Requests(QStringLiteral("GET"), result), row.copyStatus == 405 ? 2 : 3)
            << server.RequestLog().join(QLatin1Char(',')).toStdString();
        if (CWorkViewBase* savedView = WorkViewOf(saved))
            frame->GetWorkSpace().CloseTab(savedView);
        frame->GetWorkSpace().CloseTab(view);
    }
}

// A page the user looks at and leaves unchecked is asked for once, whatever its parts hold.
TEST_F(PageAnswerTest, PageViewedAndLeftUnchecked_isRequestedOnce)
{
    const QString address = PutPage(QStringLiteral("/viewed/"), kKinds[1]);  // a font that never answers
    server.Put(QStringLiteral("/start.html"), "<html><head><title>Start</title></head><body>start</body></html>");
    auto* live = new CPageRecord(&frame->GetProject(), W(address), false);
    auto* view = dynamic_cast<CWorkView*>(frame->OpenPageInWorkView(live, 0, false, true));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(KstWaitUntil([&] { return live->m_checkState == kPageStateReady && !view->GetClient()->IsLoading(); },
                             kWaitMs));
    KstWaitUntil([] { return false; }, 3000);
    view->GetClient()->LoadUrl(server.Url(QStringLiteral("/start.html")));
    ASSERT_TRUE(KstWaitUntil([&] { return server.Requests(QStringLiteral("GET"), QStringLiteral("/start.html")) == 1; },
                             kWaitMs));
    EXPECT_EQ(server.Requests(QStringLiteral("GET"), QStringLiteral("/viewed/index.html")), 1);
}

// A batch of pages of one host whose font and script of that host never answer: the engine's
// connections to the host are all held (the first three pages take the six it opens), and every
// page is still judged by its answer and checked: a saved copy checked lets go of what it holds.
TEST_F(PageAnswerTest, BatchOfPagesOfAHostThatHoldsItsConnections_checksEveryPage)
{
    frame->CreateSavedListTab();
    auto* tab = qobject_cast<CSavedListTab*>(frame->GetSavedListView());
    ASSERT_NE(tab, nullptr);
    ISavedPagesHost& host = tab->GetHost();
    QString text;
    QStringList addresses;
    for (int i = 1; i <= 5; ++i) {
        const QString folder = QStringLiteral("/held%1/").arg(i);
        server.Put(folder + QStringLiteral("index.html"),
                   "<html lang=\"ko\"><head><title>Held " + QByteArray::number(i) +
                       "</title><style>@font-face { font-family: Never; src: url(never.woff) format('woff'); } "
                       "p { font-family: Never; }</style><script async src=\"never.js\"></script></head><body><h1>Page</h1>"
                       "<p>text</p></body></html>");
        server.PutSilent(folder + QStringLiteral("never.woff"));
        server.PutSilent(folder + QStringLiteral("never.js"));
        addresses << server.Url(folder + QStringLiteral("index.html"));
        text += addresses.back() + QLatin1Char('\n');
    }
    CUrlListSaveDlg dialog(&host, frame.get());
    dialog.GetEdit()->setPlainText(text);
    dialog.OnSave();
    ASSERT_TRUE(KstWaitUntil([&] { return dialog.IsDone(); }, 300000));
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        CPageRecord* page = SavedPage(address);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(KstWaitUntil([&] { return Settled(host, page); }, kWaitMs));
        EXPECT_EQ(page->m_checkState, kPageStateReady);
        EXPECT_TRUE(page->HasScores());
    }
    EXPECT_TRUE(ui.MessageBoxes().empty()) << Utf8ForTest(ui.MessageBoxes().front().text);
}

// A saved copy whose page refreshes itself asks its site nothing more once it has checked itself.
TEST_F(PageAnswerTest, SavedCopyThatRefreshesItself_asksNothingOnceChecked)
{
    server.Put(QStringLiteral("/refresh.html"),
               "<html lang=\"ko\"><head><title>Refresh</title><meta http-equiv=\"refresh\" content=\"5\"></head>"
               "<body><h1>Page</h1><p>text</p></body></html>");
    server.Put(QStringLiteral("/start.html"), "<html><head><title>Start</title></head><body>start</body></html>");
    auto* live = new CPageRecord(&frame->GetProject(), W(server.Url(QStringLiteral("/refresh.html"))), false);
    auto* view = dynamic_cast<CWorkView*>(frame->OpenPageInWorkView(live, 0, false, true));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(KstWaitUntil([&] { return live->m_checkState == kPageStateReady && !view->GetClient()->IsLoading(); },
                             kWaitMs));
    EXPECT_TRUE(RunCommand(frame.get(), kCheckCmdCheckAndSave));  // F8
    CPageRecord* saved = nullptr;
    ASSERT_TRUE(KstWaitUntil([&] { return (saved = SavedPage(server.Url(QStringLiteral("/refresh.html")))) != nullptr; },
                             5000));
    // The user moves on.
    view->GetClient()->LoadUrl(server.Url(QStringLiteral("/start.html")));
    ASSERT_TRUE(KstWaitUntil([&] { return saved->HasScores() && frame->AllWorkViewsIdle(false); }, kWaitMs))
        << "state " << saved->m_checkState << " " << server.RequestLog().join(QLatin1Char(',')).toStdString();
    const int asked = server.Requests(QStringLiteral("GET"), QStringLiteral("/refresh.html"));
    KstWaitUntil([] { return false; }, 12000);
    EXPECT_EQ(server.Requests(QStringLiteral("GET"), QStringLiteral("/refresh.html")), asked)
        << server.RequestLog().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(saved->m_checkState, kPageStateReady);
    EXPECT_TRUE(saved->HasScores());
}

// A saved page opened only to be looked at (checked in an earlier session) is shown as its site
// sends it: a reload of its own (a challenge page's, say) goes through.
TEST_F(PageAnswerTest, SavedPageOpenedToBeLookedAt_reloadsItselfAsItsSiteAsks)
{
    frame->CreateSavedListTab();
    auto* tab = qobject_cast<CSavedListTab*>(frame->GetSavedListView());
    ASSERT_NE(tab, nullptr);
    server.Put(QStringLiteral("/reloads.html"),
               "<html lang=\"ko\"><head><title>Reloads</title><script>if (!sessionStorage.getItem('once')) {"
               " sessionStorage.setItem('once', '1'); addEventListener('load', function () {"
               " setTimeout(function () { location.reload(); }, 300); }); }</script></head><body><p>text</p></body>"
               "</html>");
    auto* page = new CPageRecord(&frame->GetProject(), W(server.Url(QStringLiteral("/reloads.html"))), true);
    page->m_checkState = kPageStateReady;  // as a project read again holds it
    ASSERT_TRUE(frame->GetPages().AddPage(page));
    ASSERT_TRUE(tab->GetHost().OpenPageInWorkView(page, false, true));
    EXPECT_TRUE(KstWaitUntil(
        [&] { return server.Requests(QStringLiteral("GET"), QStringLiteral("/reloads.html")) == 2; }, kWaitMs))
        << server.RequestLog().join(QLatin1Char(',')).toStdString();
}

// F7 while a slow next page is on its way and the page being left gets its last part meanwhile:
// the check is for the page asked for; it never runs on the page being left, however long the
// next one takes.
TEST_F(PageAnswerTest, CheckKeptForTheNextPage_neverRunsOnThePageBeingLeft)
{
    server.Put(QStringLiteral("/left.html"),
               "<html lang=\"ko\"><head><title>Left</title></head><body><p>left</p>"
               "<img src=\"held.png\" alt=\"held\" width=\"20\" height=\"20\"></body></html>");
    server.PutSilent(QStringLiteral("/held.png"));
    server.PutLate(QStringLiteral("/slow.html"),
                   "<html lang=\"ko\"><head><title>Slow</title></head><body><p>slow</p></body></html>",
                   int(CWorkViewClient::kAwaitDocumentMs) + 6000);
    auto* live = new CPageRecord(&frame->GetProject(), W(server.Url(QStringLiteral("/left.html"))), false);
    auto* view = dynamic_cast<CWorkView*>(frame->OpenPageInWorkView(live, 0, false, true));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(KstWaitUntil(
        [&] { return server.OpenRequests(QStringLiteral("/held.png")) == 1 && view->GetClient()->IsWaitingForParts(); },
        kWaitMs));
    // The user types the slow address while the page still loads its picture, and presses F7.
    view->GetClient()->LoadUrl(server.Url(QStringLiteral("/slow.html")));
    ASSERT_TRUE(KstWaitUntil([&] { return server.RequestLog().contains(QStringLiteral("GET /slow.html")); }, kWaitMs));
    EXPECT_TRUE(RunCommand(frame.get(), kCheckCmdCheckOnly));
    // The page being left ends its load: its picture comes.
    server.Release(QStringLiteral("/held.png"), QByteArray("GIF89a"), "image/gif");
    bool checkedBefore = false;
    ASSERT_TRUE(KstWaitUntil(
        [&] {
            const bool slowShown = view->GetBrowser()->GetURL().endsWith(QStringLiteral("/slow.html"));
            checkedBefore = checkedBefore || (!slowShown && live->HasScores());
            return slowShown;
        },
        kWaitMs));
    EXPECT_FALSE(checkedBefore) << "the check ran on the page being left";
}
