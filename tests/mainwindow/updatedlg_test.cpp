// The update check as the program runs it: the main frame's start-up with the service address
// pointing at a scripted local TLS server (no update, an error text, an offer postponed and the
// same-day restart, a verified and a broken download, an offer too large, a missing page, a dead
// port, a silent server skipped by the user); the main window appears every time. Also the
// update command and what it says after each kind of check, the update question with its
// history view, the About dialog with its in-memory pages and the find command on a source tab.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include "browser/checkerapp.h"
#include "browser/htmlsync.h"
#include "controls/commands.h"
#include "foundation/cmdui.h"
#include "foundation/profile.h"
#include "mainwindow/finddlg.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/updatedlg.h"
#include "platform/ddx.h"
#include "platform/web/webbrowser.h"
#include "platform/web/webengine.h"
#include "support/event_wait.h"
#include "support/local_http_server.h"
#include "support/scripted_ui.h"

#include <Qsci/qsciscintillabase.h>

namespace {

std::string U8(const std::u16string& text) { return Utf8ForTest(text); }
std::string U8(const CWideText& text) { return Utf8ForTest(text.Get()); }

QByteArray Reply(const QByteArray& fields)
{
    return "<html><body>\n@@@upinfo@@@begin@@@" + fields + "@@@upinfo@@@end@@@\n</body></html>";
}

void SetServiceAddress(const QString& address)
{
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    profile.WriteString(u"Opts", u"UpdateURL", reinterpret_cast<const char16_t*>(address.utf16()));
}

class UpdateStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CMainFrame::SetWorkViewFactory([](CMainFrame* frame, CPageRecord* page, int mode) -> CWorkViewBase* {
            return new CWorkViewBase(frame, page, mode);
        });
        ClearPostpone();
        ForgetSizeRefusal();
        LastUpdateReply().Clear();
        LastUpdateOutcome() = EUpdateOutcome::kNotChecked;
        ASSERT_TRUE(m_server.Start());
        m_setup = QByteArray(3000, 'K') + "setup";
        m_server.Put(QStringLiteral("/setup.exe"), m_setup, "application/octet-stream");
        SetUpdateOfferAsker([this](CMainFrame*, const CUpdateReply&, bool* postpone) {
            ++m_asked;
            *postpone = m_postpone;
            return m_answer;
        });
    }
    void TearDown() override
    {
        SetUpdateOfferAsker({});
        SetServiceAddress(QString());
        ClearPostpone();
        ForgetSizeRefusal();
        LastUpdateReply().Clear();
        LastUpdateOutcome() = EUpdateOutcome::kNotChecked;
        LastSetupPath().Empty();
        CMainFrame::SetWorkViewFactory({});
    }

    // An offer of the setup; version 2.1.3.0 and this server's setup address unless given.
    QByteArray Offer(int ret, int64_t sizeDelta = 0, uint32_t version = 33620736, QByteArray address = {})
    {
        const QByteArray md5 = QCryptographicHash::hash(m_setup, QCryptographicHash::Md5).toHex();
        if (address.isEmpty())
            address = m_server.Url(QStringLiteral("/setup.exe")).toUtf8();
        return Reply("ret=" + QByteArray::number(ret) + "&vers=" + QByteArray::number(version) + "&sizes=" +
                     QByteArray::number(qint64(m_setup.size()) + sizeDelta) + "&md5s=" + md5 + "&uurls=" + address);
    }

    // A frame through its start-up; true when it ended with the frame shown.
    bool StartFrame(const std::function<void()>& whileChecking = {})
    {
        auto frame = std::make_unique<CMainFrame>(nullptr);
        frame->SetQuitOnClose(false);
        if (!frame->Create())
            return false;
        QTimer poll;
        if (whileChecking) {
            QObject::connect(&poll, &QTimer::timeout, [&] { whileChecking(); });
            poll.start(10);
        }
        frame->OnFrameStartup();
        poll.stop();
        return frame->IsStartupShown() && frame->isVisible();
    }

    static void ForgetSizeRefusal()
    {
        CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
        profile.WriteString(u"Cert", u"TooLargeSetup", nullptr);
    }

    CScriptedUiSeam m_ui;
    CTestTlsTrust m_trust;
    CLocalHttpServer m_server{true};
    QByteArray m_setup;
    int m_asked = 0;
    int m_answer = IDNO;
    bool m_postpone = false;
};

TEST_F(UpdateStartupTest, EveryOutcomeEndsWithTheMainWindowShown)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString deadPort = QStringLiteral("https://127.0.0.1:%1/check?p=kst").arg(closed.serverPort());
    closed.close();

    struct Case {
        const char* name;
        QByteArray body;    // empty: no page
        QString service;    // empty: the local server
        const char* box;    // the one message expected ("" none), by its start
        unsigned icon;
        int answer;         // to the offer's question (0: not asked)
    };
    const int64_t tooLarge = kMaxSetupBytes + 1 - m_setup.size();
    const Case cases[] = {
        {"no update", Reply("ret=0"), {}, "", 0, 0},
        {"an error text", Reply("ret=5&msg=서비스 점검중<p>나중에"), {}, "서비스 점검중\r\n나중에", MB_ICONERROR, 0},
        {"reply page missing", {}, {}, "인터넷 연결이 정상적인지", MB_ICONERROR, 0},
        {"dead port", {}, deadPort, "인터넷 연결이 정상적인지", MB_ICONERROR, 0},
        {"broken download", Offer(7, 1), {}, "새 버전의 설치 프로그램을 받지 못했거나", MB_ICONERROR, IDYES},
        {"verified download is announced", Offer(7), {}, "Kestrane 새 버전 2.13을(를) 받았습니다.", MB_ICONINFORMATION,
         IDYES},
        {"an offer declined is not fetched", Offer(8), {}, "", 0, IDNO},
        {"an offer over 512 MiB says why", Offer(7, tooLarge), {},
         "Kestrane 새 버전 2.13의 설치 프로그램은 크기가 513 MiB로, 받을 수 있는 최대 크기 512 MiB보다 커서 받지 "
         "않았습니다.",
         MB_ICONWARNING, 0},
        {"no service address", {}, QStringLiteral(" "), "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.Put(QStringLiteral("/check"), c.body.isEmpty() ? QByteArray() : c.body);
        if (c.body.isEmpty())
            m_server.Clear(), m_server.Put(QStringLiteral("/setup.exe"), m_setup, "application/octet-stream");
        SetServiceAddress(c.service.isEmpty() ? m_server.Url(QStringLiteral("/check?p=kst")) : c.service.trimmed());
        const size_t before = m_ui.MessageBoxes().size();
        if (*c.box)
            m_ui.AnswerMessageBox(IDOK);
        m_asked = 0;
        m_answer = c.answer;
        const int requests = m_server.RequestCount();
        EXPECT_TRUE(StartFrame());
        EXPECT_EQ(m_asked, c.answer != 0 ? 1 : 0);
        if (c.answer == IDNO) {
            EXPECT_EQ(m_server.RequestCount(), requests + 1) << "only the reply page";
            EXPECT_TRUE(LastSetupPath().IsEmpty());
        }
        ASSERT_EQ(m_ui.MessageBoxes().size(), before + (*c.box ? 1 : 0));
        if (*c.box) {
            const auto& box = m_ui.MessageBoxes().back();
            EXPECT_EQ(U8(box.text).rfind(c.box, 0), 0u) << U8(box.text);
            EXPECT_EQ(box.type & MB_ICONMASK, c.icon);
        }
    }
    // The announcement names the address of the new version.
    bool announced = false;
    for (const auto& box : m_ui.MessageBoxes()) {
        if (U8(box.text).find("받았습니다") != std::string::npos) {
            announced = true;
            EXPECT_NE(U8(box.text).find(m_server.Url(QStringLiteral("/setup.exe")).toStdString()), std::string::npos);
        }
    }
    EXPECT_TRUE(announced);
}

TEST_F(UpdateStartupTest, PostponedOfferIsNotAskedAtARestartTheSameDay)
{
    m_server.Put(QStringLiteral("/check"), Offer(1));
    SetServiceAddress(m_server.Url(QStringLiteral("/check?p=kst")));
    m_answer = IDNO;
    m_postpone = true;
    EXPECT_TRUE(StartFrame());
    EXPECT_EQ(m_asked, 1);
    EXPECT_TRUE(LastUpdateReply().IsCompleteOffer());

    EXPECT_TRUE(StartFrame());
    EXPECT_EQ(m_asked, 1);
    EXPECT_TRUE(m_ui.MessageBoxes().empty());
}

TEST_F(UpdateStartupTest, UserSkipsASilentService)
{
    QTcpServer silent;
    std::vector<QTcpSocket*> sockets;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection())
            sockets.push_back(s);
    });
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    SetServiceAddress(QStringLiteral("https://127.0.0.1:%1/check?p=kst").arg(silent.serverPort()));
    bool skipped = false;
    EXPECT_TRUE(StartFrame([&] {
        // Once the request hangs, the user presses the skip button of the splash window.
        auto* splash = qobject_cast<CUpdateWorkerDlg*>(QApplication::activeModalWidget());
        if (!splash || sockets.empty() || skipped)
            return;
        auto* skip = qobject_cast<QPushButton*>(FindControl(splash, IDCANCEL));
        ASSERT_NE(skip, nullptr);
        skipped = true;
        skip->click();
    }));
    EXPECT_TRUE(skipped);
    EXPECT_TRUE(m_ui.MessageBoxes().empty());

    // Skipped, the check found nothing: the update command does not call the program up to date.
    CMainFrame frame(nullptr);
    frame.SetQuitOnClose(false);
    ASSERT_TRUE(frame.Create());
    m_ui.AnswerMessageBox(IDOK);
    ASSERT_TRUE(RunCommand(&frame, kCmdCheckUpdate));
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_NE(U8(m_ui.MessageBoxes()[0].text).find("새 버전이 있는지 확인하지 못했습니다."), std::string::npos);
}

// An offer too large is not fetched, and the user is told why once for each version offered
// (not at every start); the update command tells it whenever asked.
// An offer refused before its question, for the size of its setup or for a setup address that is
// not HTTPS, is told once for each version offered; the update command tells it again and asks
// nothing; the setup is never fetched.
TEST_F(UpdateStartupTest, RefusedOfferIsToldOncePerVersion)
{
    const int64_t tooLarge = kMaxSetupBytes + 1 - m_setup.size();
    const QByteArray plainSetup = "http://127.0.0.1:9/setup.exe";
    const std::string setupAddress = m_server.Url(QStringLiteral("/setup.exe")).toStdString();
    struct Case {
        const char* name;
        QByteArray offer;
        QByteArray nextVersion;  // the same refusal for version 2.14
        std::string why;
        std::string whyNext;     // the start of the message for the next version
    };
    const Case cases[] = {
        {"a setup too large", Offer(7, tooLarge), Offer(7, tooLarge, 33620992),
         "Kestrane 새 버전 2.13의 설치 프로그램은 크기가 513 MiB로, 받을 수 있는 최대 크기 512 MiB보다 커서 받지 "
         "않았습니다.\n\n새 버전은 아래 주소에서 받으실 수 있습니다.\n" + setupAddress,
         "Kestrane 새 버전 2.14의 설치 프로그램은 크기가 513 MiB로"},
        {"a setup at a plain http address", Offer(7, 0, 33620736, plainSetup), Offer(1, 0, 33620992, plainSetup),
         "Kestrane 새 버전 2.13의 설치 프로그램 주소가 HTTPS 주소가 아니어서 설치 프로그램을 받지 않았습니다.\n"
         "설치 프로그램 주소: http://127.0.0.1:9/setup.exe",
         "Kestrane 새 버전 2.14의 설치 프로그램 주소가 HTTPS 주소가 아니어서"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetSizeRefusal();
        CScriptedUiSeam ui;  // this case's messages only
        m_asked = 0;
        const int requests = m_server.RequestCount();
        m_server.Put(QStringLiteral("/check"), c.offer);
        SetServiceAddress(m_server.Url(QStringLiteral("/check?p=kst")));
        ui.AnswerMessageBox(IDOK);
        EXPECT_TRUE(StartFrame());
        ASSERT_EQ(ui.MessageBoxes().size(), 1u);
        EXPECT_EQ(U8(ui.MessageBoxes()[0].text), c.why);
        EXPECT_EQ(ui.MessageBoxes()[0].type & MB_ICONMASK, MB_ICONWARNING);

        // The next start, the same offer: nothing is said, nothing fetched.
        EXPECT_TRUE(StartFrame());
        EXPECT_EQ(ui.MessageBoxes().size(), 1u);
        EXPECT_EQ(m_server.RequestCount() - requests, 2) << "the reply page twice, never the setup";

        // Asked for, the update command says why again and asks nothing.
        {
            CMainFrame frame(nullptr);
            frame.SetQuitOnClose(false);
            ASSERT_TRUE(frame.Create());
            ui.AnswerMessageBox(IDOK);
            ASSERT_TRUE(RunCommand(&frame, kCmdCheckUpdate));
            ASSERT_EQ(ui.MessageBoxes().size(), 2u);
            EXPECT_EQ(U8(ui.MessageBoxes()[1].text), c.why);
        }

        // Another version refused is told again.
        m_server.Put(QStringLiteral("/check"), c.nextVersion);
        ui.AnswerMessageBox(IDOK);
        EXPECT_TRUE(StartFrame());
        ASSERT_EQ(ui.MessageBoxes().size(), 3u);
        EXPECT_EQ(U8(ui.MessageBoxes()[2].text).rfind(c.whyNext, 0), 0u) << U8(ui.MessageBoxes()[2].text);
        EXPECT_EQ(m_server.RequestCount() - requests, 3);
        EXPECT_EQ(m_asked, 0);
    }
}

// ---- The update command ------------------------------------------------------------------------

// Without an offer the command says what the last check found: up to date only when the service
// said so; else that no service is set, or that the check did not get an answer.
TEST_F(UpdateStartupTest, UpdateCommandSaysWhatTheLastCheckFound)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString deadPort = QStringLiteral("https://127.0.0.1:%1/check?p=kst").arg(closed.serverPort());
    closed.close();
    const std::string version = "Kestrane, 버전 " + U8(g_VersionText) + "\n\n";
    const std::string upToDate = version + "현재 최신 버전의 Kestrane을 사용하고 있습니다.";
    const std::string noService =
        version + "업데이트 서비스가 설정되어 있지 않아 새 버전이 있는지 확인하지 않았습니다.";
    const std::string failed = version + "새 버전이 있는지 확인하지 못했습니다.";
    const std::string refused = version + "업데이트 서비스 주소가 HTTPS 주소가 아니어서";

    struct Case {
        const char* name;
        bool start;          // the start-up check runs first
        QString service;     // empty: the local server; " ": none
        QByteArray body;
        bool startupBox;     // the start-up check shows a message first
        std::string said;    // the command's message, by its start
        unsigned icon;
    };
    const Case cases[] = {
        {"no check ran, no service set", false, QStringLiteral(" "), {}, false, noService, MB_ICONWARNING},
        {"no service set", true, QStringLiteral(" "), {}, false, noService, MB_ICONWARNING},
        {"the service says no update", true, {}, Reply("ret=0"), false, upToDate, MB_ICONINFORMATION},
        {"the service cannot be reached", true, deadPort, {}, true, failed, MB_ICONWARNING},
        {"the service answers an error", true, {}, Reply("ret=5&msg=점검중"), true, failed, MB_ICONWARNING},
        {"a plain http service", true, m_server.Url(QStringLiteral("/check?p=kst")).replace(QStringLiteral("https:"),
                                                                                           QStringLiteral("http:")),
         {}, false, refused, MB_ICONWARNING},
        {"a plain http service, no check ran", false, QStringLiteral("http://127.0.0.1:9/check"), {}, false, refused,
         MB_ICONWARNING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LastUpdateReply().Clear();
        LastUpdateOutcome() = EUpdateOutcome::kNotChecked;
        m_server.Put(QStringLiteral("/check"), c.body);
        SetServiceAddress(c.service.isEmpty() ? m_server.Url(QStringLiteral("/check?p=kst")) : c.service.trimmed());
        if (c.startupBox)
            m_ui.AnswerMessageBox(IDOK);
        if (c.start) {
            EXPECT_TRUE(StartFrame());
        }
        CMainFrame frame(nullptr);
        frame.SetQuitOnClose(false);
        ASSERT_TRUE(frame.Create());
        const size_t before = m_ui.MessageBoxes().size();
        m_ui.AnswerMessageBox(IDOK);
        ASSERT_TRUE(RunCommand(&frame, kCmdCheckUpdate));
        ASSERT_EQ(m_ui.MessageBoxes().size(), before + 1);
        const std::string said = U8(m_ui.MessageBoxes().back().text);
        EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
        EXPECT_EQ(m_ui.MessageBoxes().back().type & MB_ICONMASK, c.icon);
    }
    EXPECT_EQ(m_asked, 0);
}

TEST_F(UpdateStartupTest, UpdateCommandShowsTheStoredOffer)
{
    CMainFrame frame(nullptr);
    frame.SetQuitOnClose(false);
    ASSERT_TRUE(frame.Create());

    LastUpdateOutcome() = EUpdateOutcome::kUpToDate;
    m_ui.AnswerMessageBox(IDOK);
    ASSERT_TRUE(RunCommand(&frame, kCmdCheckUpdate));
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(U8(m_ui.MessageBoxes()[0].text),
              "Kestrane, 버전 " + U8(g_VersionText) + "\n\n현재 최신 버전의 Kestrane을 사용하고 있습니다.");
    EXPECT_EQ(m_asked, 0);

    CUpdateReply& offer = LastUpdateReply();
    ASSERT_TRUE(ParseUpdateReply(QString::fromUtf8(Offer(1)).toStdU16String().c_str(), offer));
    const QString setupPath = QString::fromUtf16(CUpdateWorker::SetupPathFor(offer.vers).Get());
    QFile::remove(setupPath);
    LastSetupPath().Empty();
    PostponeUpdate(offer);
    m_answer = IDNO;
    ASSERT_TRUE(RunCommand(&frame, kCmdCheckUpdate));
    EXPECT_EQ(m_asked, 1);
    EXPECT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(IsUpdatePostponed(offer), 7);

    // "예": the setup is fetched and checked now, and the user is told where it is; nothing
    // promises an update at the next start.
    m_answer = IDYES;
    m_ui.AnswerMessageBox(IDOK);
    int requests = m_server.RequestCount();
    ASSERT_TRUE(RunCommand(&frame, kCmdCheckUpdate));
    EXPECT_EQ(m_asked, 2);
    EXPECT_EQ(IsUpdatePostponed(offer), -1);  // "예" clears the postponement
    EXPECT_EQ(m_server.RequestCount(), requests + 1);
    ASSERT_EQ(m_ui.MessageBoxes().size(), 2u);
    const std::string notice = U8(m_ui.MessageBoxes()[1].text);
    EXPECT_EQ(notice.rfind("Kestrane 새 버전 2.13을(를) 받았습니다.", 0), 0u) << notice;
    EXPECT_NE(notice.find("받은 파일: " + setupPath.toStdString()), std::string::npos) << notice;
    EXPECT_NE(notice.find(m_server.Url(QStringLiteral("/setup.exe")).toStdString()), std::string::npos) << notice;
    EXPECT_EQ(notice.find("자동업데이트"), std::string::npos);
    EXPECT_EQ(U8(LastSetupPath()), setupPath.toStdString());

    // Again: the file checked before is only pointed at.
    m_ui.AnswerMessageBox(IDOK);
    requests = m_server.RequestCount();
    ASSERT_TRUE(RunCommand(&frame, kCmdCheckUpdate));
    EXPECT_EQ(m_server.RequestCount(), requests);
    ASSERT_EQ(m_ui.MessageBoxes().size(), 3u);
    EXPECT_NE(U8(m_ui.MessageBoxes()[2].text).find("받은 파일: " + setupPath.toStdString()), std::string::npos);

    // A setup that cannot be fetched: the failure is told.
    QFile::remove(setupPath);
    m_server.Clear();
    m_ui.AnswerMessageBox(IDOK);
    ASSERT_TRUE(RunCommand(&frame, kCmdCheckUpdate));
    ASSERT_EQ(m_ui.MessageBoxes().size(), 4u);
    EXPECT_EQ(U8(m_ui.MessageBoxes()[3].text).rfind("새 버전의 설치 프로그램을 받지 못했거나", 0), 0u);
    EXPECT_EQ(m_ui.MessageBoxes()[3].type & MB_ICONMASK, MB_ICONERROR);
}

TEST_F(UpdateStartupTest, UpdateQuestionAnswersWithItsButtonsAndBox)
{
    SetUpdateOfferAsker({});  // the program's own dialog
    CMainFrame frame(nullptr);
    frame.SetQuitOnClose(false);
    ASSERT_TRUE(frame.Create());
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    profile.WriteString(u"Opts", u"MakerSite", u"http://maker.example");

    struct Case {
        const char* name;
        int button;  // 0: Esc
        bool tick;
        int answer;
    };
    const Case cases[] = {
        {"yes with the box", IDYES, true, IDYES},
        {"no", IDNO, false, IDNO},
        {"Esc answers no", 0, true, IDNO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool handled = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<CUpdateInfoDlg*>(QApplication::activeModalWidget());
            if (!dlg || handled)
                return;
            handled = true;
            // A plain http site is never loaded into the view.
            EXPECT_EQ(dlg->GetView()->GetStartUrl().toStdString(), "about:blank");
            if (c.tick)
                qobject_cast<QAbstractButton*>(FindControl(dlg, 1323))->click();
            if (c.button)
                qobject_cast<QPushButton*>(FindControl(dlg, c.button))->click();
            else
                QTest::keyClick(dlg, Qt::Key_Escape);
        });
        poll.start(10);
        bool postpone = false;
        EXPECT_EQ(AskUpdateOffer(&frame, LastUpdateReply(), &postpone), c.answer);
        EXPECT_TRUE(handled);
        EXPECT_EQ(postpone, c.tick);
    }
    profile.WriteString(u"Opts", u"MakerSite", nullptr);
}

// The maker's history page is shown in a site viewer: the maker's site and the program's pages
// only, no windows, no boxes, a store of its own (not the work views').
TEST_F(UpdateStartupTest, UpdateQuestionShowsTheHistoryInASiteViewer)
{
    CMainFrame frame(nullptr);
    frame.SetQuitOnClose(false);
    ASSERT_TRUE(frame.Create());
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString site = QStringLiteral("https://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    profile.WriteString(u"Opts", u"MakerSite", reinterpret_cast<const char16_t*>(site.utf16()));

    CUpdateInfoDlg dlg(&frame);
    dlg.InitDialog();
    dlg.show();
    CHTMLSync* view = dlg.GetView();
    EXPECT_EQ(view->GetStartUrl(), site + QStringLiteral("/KST/AboutHistory.html"));
    EXPECT_TRUE(view->IsSiteViewer());
    CWebBrowser* browser = view->GetBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->GetOwnSite(), QUrl(site));
    EXPECT_EQ(browser->GetPage()->profile(), WebEngineViewerProfile());
    EXPECT_NE(browser->GetPage()->profile(), WebEngineProfile());

    // From a page the program shows in it, another site and new windows are refused.
    ASSERT_TRUE(KstWaitUntil([&] { return !browser->IsLoading(); }, 20000));
    view->LoadHTML(u"<title>history</title>", false);
    ASSERT_TRUE(KstWaitUntil([&] { return browser->GetTitle() == QLatin1String("history"); }, 20000));
    browser->ExecuteJavaScript(QStringLiteral("window.open('%1/x.html'); location.href = 'https://elsewhere.example/';")
                                   .arg(site));
    ASSERT_TRUE(KstWaitUntil([&] { return browser->GetRefusedNavigationCount() > 0; }, 20000));
    EXPECT_EQ(browser->GetLastRefusedNavigation(), QStringLiteral("https://elsewhere.example/"));
    KstWaitUntil([&] { return view->GetClient()->GetPopupCount() > 0; }, 1500);
    EXPECT_EQ(view->GetClient()->GetPopupCount(), 0);
    EXPECT_EQ(browser->GetTitle(), QStringLiteral("history"));

    // Its page's boxes are answered at once as cancelled; none reaches the user.
    const size_t boxes = m_ui.MessageBoxes().size();
    browser->ExecuteJavaScriptInWorld(QStringLiteral("setTimeout(function () { alert('a');"
                                                     " document.title = [confirm('c'), prompt('p', 'd')].join(); }, 0);"),
                                      0);
    ASSERT_TRUE(KstWaitUntil([&] { return browser->GetTitle() == QLatin1String("false,"); }, 20000));
    EXPECT_EQ(m_ui.MessageBoxes().size(), boxes);
    EXPECT_TRUE(m_ui.TextPrompts().empty());
    profile.WriteString(u"Opts", u"MakerSite", nullptr);
}

// ---- About -----------------------------------------------------------------------------------------

TEST_F(UpdateStartupTest, AboutShowsOneInMemoryPagePerTab)
{
    CMainFrame frame(nullptr);
    frame.SetQuitOnClose(false);
    ASSERT_TRUE(frame.Create());
    const char* titles[] = {"변경 이력", "단축키 정보", "공개SW 사용정보"};

    struct Case {
        int mode;
        int tab;
    };
    for (const Case& c : {Case{-1, 0}, Case{1, 1}}) {
        CAboutDlg dlg(&frame, c.mode);
        dlg.InitDialog();
        dlg.show();
        EXPECT_EQ(dlg.GetSelectedTab(), c.tab);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(dlg.GetView(i)->isVisible(), i == c.tab) << "mode " << c.mode << " view " << i;
        auto* version = qobject_cast<QLabel*>(FindControl(&dlg, 1200));
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->text().toStdString(), "Kestrane, 버전 " + U8(g_VersionText));
    }

    CAboutDlg dlg(&frame, -1);
    dlg.InitDialog();
    dlg.show();
    for (int i = 0; i < 3; ++i) {
        dlg.SelectTab(i);
        EXPECT_TRUE(dlg.GetView(i)->isVisible());
        EXPECT_FALSE(dlg.GetView((i + 1) % 3)->isVisible());
        CWebBrowser* browser = dlg.GetView(i)->GetBrowser();
        ASSERT_NE(browser, nullptr);
        EXPECT_TRUE(KstWaitUntil([&] { return browser->GetTitle() == QString::fromUtf8(titles[i]); }, 20000))
            << titles[i] << " got " << browser->GetTitle().toStdString();
    }
}

// ---- Find on a source tab ------------------------------------------------------------------------

TEST_F(UpdateStartupTest, FindCommandRunsOnTheActiveSourceTab)
{
    CMainFrame frame(nullptr);
    frame.SetQuitOnClose(false);
    ASSERT_TRUE(frame.Create());
    auto* page = new CPageRecord(&frame.GetProject(), u"https://example.com/", false);
    ASSERT_NE(frame.OpenPageInWorkView(page, 0, false, true), nullptr);
    CCmdUIProbe state(kCmdFind);
    EXPECT_TRUE(frame.DispatchCommand(kCmdFind, &state));
    EXPECT_FALSE(state.IsEnabled());

    page->m_pageSource = u".<html><body>한국어 소스 😀</body></html>";
    ASSERT_TRUE(RunCommand(&frame, kCmdSourceTab));
    CSourceViewTab* source = frame.FindSourceView(page, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(U8(source->CWndSCINTILLA::GetText()), "<html><body>한국어 소스 😀</body></html>");
    CCmdUIProbe enabled(kCmdFind);
    EXPECT_TRUE(frame.DispatchCommand(kCmdFind, &enabled));
    EXPECT_TRUE(enabled.IsEnabled());

    // The modal dialog finds the emoji, then closes with Esc.
    ResetFindState();
    bool done = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<CFindDlg*>(QApplication::activeModalWidget());
        if (!dlg || done)
            return;
        done = true;
        qobject_cast<QLineEdit*>(FindControl(dlg, kFindTextEditId))->setText(QStringLiteral("😀"));
        dlg->DispatchCommand(kFindButtonId);
        qobject_cast<QPushButton*>(FindControl(dlg, kFindCloseId))->click();
    });
    poll.start(10);
    ASSERT_TRUE(RunCommand(&frame, kCmdFind));
    poll.stop();
    EXPECT_TRUE(done);
    const std::string raw = "<html><body>한국어 소스 ";
    EXPECT_EQ(source->Call(QsciScintillaBase::SCI_GETSELECTIONSTART), long(raw.size()));
    EXPECT_EQ(source->Call(QsciScintillaBase::SCI_GETSELECTIONEND), long(raw.size() + 4));
    EXPECT_EQ(U8(RememberedFindState().text), "😀");
    ResetFindState();
}

}  // namespace
