// The update check without windows: the reply fields, the request, the address rule, the
// postponement on the program's clock, and the worker's state machine over real HTTPS against a
// scripted local TLS server whose test certificate only this process trusts (no update, an error
// text, offers asked and not, verified and broken downloads, a dead port, a server that never
// answers); plain http is refused everywhere, redirects included.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "foundation/profile.h"
#include "foundation/uiseam.h"
#include "mainwindow/updatecheck.h"
#include "support/event_wait.h"
#include "support/fake_clock.h"
#include "support/local_http_server.h"

namespace {

// Turns a wide text into UTF-8 so gtest can compare it with string literals and print it.
std::string U8(const CWideText& text) { return QString::fromUtf16(text.Get()).toStdString(); }

// Wraps the fields between the begin and end markers with page text on both sides, because the
// parser reads only what lies between the markers.
QByteArray Reply(const char* fields)
{
    return QByteArray("<html><body>header text\n@@@upinfo@@@begin@@@") + fields +
           "@@@upinfo@@@end@@@\n</body></html>";
}

// Sixteen digest bytes passed as the running program's digest to the request builder and the
// worker.
const uint8_t kExeMd5[kMd5DigestBytes] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                          0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};

// 2026-12-14 00:00 UTC.
constexpr int64_t kToday = 1796947200000LL;
// One day in milliseconds, the step by which the fake clock is moved across day numbers.
constexpr int64_t kDayMs = 86400000LL;

TEST(UpdateReply, FieldsBetweenTheMarkers)
{
    CUpdateReply reply;
    // Fields may be split by '&', "&amp;", "<br>" or "<br/>", names match in any case, and values
    // are URL-decoded. Spaces around " 120 " are trimmed, "%26nbsp;" becomes an entity that turns
    // into a space, "<p>" in the title becomes a space, "<p/>" and a tab in msg become CRLF, and
    // "junk" without '=' is ignored.
    ASSERT_TRUE(ParseUpdateReply(u"x@@@upinfo@@@begin@@@RET=7<br/>vers=16843533<br>sizes= 120 &amp;"
                                 u"md5s=0123456789ABCDEF0123456789abcdef&uurls=https%3A%2F%2Fdl.example%2Fs.exe"
                                 u"&msgtitle=New%26nbsp;version<p>now&msg=line+one<p/>line%20two\tend"
                                 u"&ret=0&junk&vers==5@@@upinfo@@@end@@@ y",
                                 reply));
    EXPECT_EQ(reply.ret, 7);  // the first of two counts, names in any case
    EXPECT_EQ(reply.vers, 16843533u);
    EXPECT_EQ(reply.sizes, 120);
    EXPECT_EQ(U8(reply.md5s), "0123456789ABCDEF0123456789abcdef");
    EXPECT_EQ(U8(reply.uurls), "https://dl.example/s.exe");
    EXPECT_EQ(U8(reply.msgtitle), "New version now");
    EXPECT_EQ(U8(reply.msg), "line one\r\nline two\r\nend");
    EXPECT_TRUE(reply.IsCompleteOffer());

    // A four-byte md5s is not a 32-digit digest, so this reply parses but is no complete offer.
    ASSERT_TRUE(ParseUpdateReply(u"@@@upinfo@@@begin@@@vers==5&sizes=1&md5s=short&uurls=u@@@upinfo@@@end@@@", reply));
    EXPECT_EQ(reply.vers, 5u);  // a leading '=' of a value is dropped
    EXPECT_FALSE(reply.IsCompleteOffer());
}

TEST(UpdateReply, MissingOrReversedMarkersLeaveTheFields)
{
    CUpdateReply reply;
    reply.ret = 3;
    EXPECT_FALSE(ParseUpdateReply(u"ret=0 without markers", reply));
    EXPECT_FALSE(ParseUpdateReply(u"@@@upinfo@@@end@@@ret=0@@@upinfo@@@begin@@@", reply));
    // A failed parse leaves ret at the 3 set before, whether the markers are missing or in reverse
    // order.
    EXPECT_EQ(reply.ret, 3);
}

TEST(UpdateRequest, AddsVersionAndDigest)
{
    // The version is appended in decimal and the 16 digest bytes as 32 lowercase hex digits, both
    // after the query already in the address.
    EXPECT_EQ(U8(BuildUpdateRequest(u"https://up.example/check?p=kst", 16843532, kExeMd5)),
              "https://up.example/check?p=kst&ver=16843532&md5=0123456789abcdeffedcba9876543210");
}

TEST(UpdateRequest, OnlyHttpsIsReached)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    // Only the https scheme, in any case, passes. Plain http is refused even for loopback names
    // and addresses, user info is refused even over https, and an empty address is refused.
    const Case cases[] = {
        {"https://up.example/check", true},    {"HTTPS://up.example/", true},
        {"https://127.0.0.1:8443/u", true},    {"http://127.0.0.1:8080/u", false},
        {"http://localhost/u", false},         {"http://[::1]/u", false},
        {"http://up.example/check", false},    {"http://127.0.0.1.example/u", false},
        {"file:///tmp/setup.exe", false},      {"ftp://up.example/s", false},
        {"https://user:pw@up.example/", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUpdateAddressAllowed(QUrl(QString::fromUtf8(c.url))), c.allowed) << c.url;
}

TEST(UpdateRequest, MakerHistoryPageOnlyOverHttps)
{
    struct Case {
        const char16_t* site;
        const char* address;
    };
    const Case cases[] = {
        {u"https://maker.example", "https://maker.example/KST/AboutHistory.html"},
        {u"https://maker.example/", "https://maker.example/KST/AboutHistory.html"},
        {u"http://maker.example", ""},
        {u"http://127.0.0.1:8080", ""},
        {u"", ""},
    };
    // The maker site is read from the settings profile. A trailing slash does not double the one
    // before "KST", and any non-https or empty site gives an empty address.
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    for (const Case& c : cases) {
        profile.WriteString(u"Opts", u"MakerSite", c.site);
        EXPECT_EQ(MakerHistoryAddress().toStdString(), c.address);
    }
    // MakerSite is written with a null value after the cases, so the last case's site is not left
    // behind.
    profile.WriteString(u"Opts", u"MakerSite", nullptr);
}

// ---- Postponement ------------------------------------------------------------------------------

class PostponeTest : public ::testing::Test {
protected:
    // The clock stands at 10:00 on the test day, away from midnight, and any stored postponement
    // is cleared before and after each test.
    void SetUp() override
    {
        m_clock.SetWallUtcMs(kToday + 10 * 3600000LL);
        ClearPostpone();
        m_offer.md5s = u"0123456789abcdef0123456789abcdef";
    }
    void TearDown() override { ClearPostpone(); }

    CFakeClock m_clock;
    CUpdateReply m_offer;
};

TEST_F(PostponeTest, LastsSevenDayNumbersForTheSameDigest)
{
    // -1 means not postponed. An active postponement returns 7 in every case below.
    EXPECT_EQ(IsUpdatePostponed(m_offer), -1);
    ASSERT_TRUE(PostponeUpdate(m_offer));
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    // The postponement is stored under Cert/NoUpdate as "digest=day number", with the digest as
    // the offer gave it.
    EXPECT_EQ(U8(profile.GetString(u"Cert", u"NoUpdate", u"")),
              "0123456789abcdef0123456789abcdef=" + std::to_string(TodayDayNumber()));

    struct Case {
        int days;
        const char16_t* md5s;
        int expected;
    };
    // Days are counted from the postponing day: offsets 0, 2 and 6 are still postponed and 7 is
    // not. The digest is compared regardless of case, and a different digest is not postponed at
    // all.
    const Case cases[] = {
        {0, u"0123456789ABCDEF0123456789ABCDEF", 7},  // same day, digest in capitals
        {2, u"0123456789abcdef0123456789abcdef", 7},
        {6, u"0123456789abcdef0123456789abcdef", 7},
        {7, u"0123456789abcdef0123456789abcdef", -1},
        {2, u"ffffffffffffffffffffffffffffffff", -1},  // a new digest is asked at once
    };
    // Each case offsets from the same start, so the days do not add up from case to case.
    const int64_t start = m_clock.WallUtcMs();
    for (const Case& c : cases) {
        m_clock.SetWallUtcMs(start + c.days * kDayMs);
        CUpdateReply offer = m_offer;
        offer.md5s = c.md5s;
        EXPECT_EQ(IsUpdatePostponed(offer), c.expected) << c.days << " days";
    }
}

TEST_F(PostponeTest, MalformedValueIsDeleted)
{
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    // A value without '=' or with two of them is not only ignored but deleted, so reading it
    // afterwards returns the "gone" default.
    for (const char16_t* bad : {u"0123456789abcdef0123456789abcdef", u"a=1=2"}) {
        profile.WriteString(u"Cert", u"NoUpdate", bad);
        EXPECT_EQ(IsUpdatePostponed(m_offer), -1);
        EXPECT_EQ(U8(profile.GetString(u"Cert", u"NoUpdate", u"gone")), "gone");
    }
    profile.WriteString(u"Cert", u"NoUpdate", u"0123456789abcdef0123456789abcdef=0");
    EXPECT_EQ(IsUpdatePostponed(m_offer), -1);  // day 0 never postpones
}

// ---- The worker over HTTP ------------------------------------------------------------------------

class CScriptedWorkerUi final : public IUpdateWorkerUi {
public:
    // Each question pops the next scripted (button, postpone tick) pair and logs the offer's
    // digest. An unscripted question fails the test and is answered IDNO.
    int AskOffer(const CUpdateReply& reply, bool* postpone) override
    {
        asked.push_back(U8(reply.md5s));
        EXPECT_FALSE(answers.empty()) << "unexpected question";
        if (answers.empty())
            return IDNO;
        const auto answer = answers.front();
        answers.pop_front();
        *postpone = answer.second;
        return answer.first;
    }
    void SetStatusText(const char16_t* text) override { statuses.push_back(U8(text)); }
    void ShowUpdateNotice(const CUpdateReply&, const CWideText& address, const CWideText& path) override
    {
        notices.push_back({U8(address), U8(path)});
    }

    // Scripted answers in the order the worker asks. Each is a dialog button and whether the
    // postpone box is ticked.
    std::deque<std::pair<int, bool>> answers;
    std::vector<std::string> asked;
    std::vector<std::string> statuses;
    std::vector<std::pair<std::string, std::string>> notices;
};

class UpdateWorkerTest : public ::testing::Test {
protected:
    // The clock stands at 09:00. The setup body is 5005 bytes served as binary, and any setup file
    // left at the offered version's path is removed so it cannot pass as a new download.
    void SetUp() override
    {
        m_clock.SetWallUtcMs(kToday + 9 * 3600000LL);
        ClearPostpone();
        ASSERT_TRUE(m_server.Start());
        m_setup = QByteArray(5000, 'S') + "setup";
        m_server.Put(QStringLiteral("/setup.exe"), m_setup, "application/octet-stream");
        QFile::remove(QString::fromUtf16(CUpdateWorker::SetupPathFor(kOfferedVersion).Get()));
    }
    void TearDown() override { ClearPostpone(); }

    static constexpr uint32_t kOfferedVersion = 0x02010300;  // 2.1.3.0

    // The offer's size is the setup's length plus sizeDelta, and its digest is that of the real
    // body. For example, sizeDelta 1 announces 5006 bytes while the server sends 5005, so the
    // download fails its check.
    QByteArray Offer(int ret, const char* path = "/setup.exe", int64_t sizeDelta = 0)
    {
        const QByteArray md5 = QCryptographicHash::hash(m_setup, QCryptographicHash::Md5).toHex();
        return Reply(QByteArray("ret=" + QByteArray::number(ret) + "&vers=" + QByteArray::number(kOfferedVersion) +
                                "&sizes=" + QByteArray::number(qint64(m_setup.size()) + sizeDelta) + "&md5s=" + md5 +
                                "&uurls=" + m_server.Url(QString::fromUtf8(path)).toUtf8())
                         .constData());
    }
    // Runs a worker on the service until it ends; false when it did not end in time.
    bool Run(CUpdateWorker& worker, const QString& service)
    {
        // Start sends the request for version 16843532. Tick returns false once the worker has
        // ended, and the wait gives it up to 20 seconds.
        worker.Start(reinterpret_cast<const char16_t*>(service.utf16()), 16843532, kExeMd5);
        return KstWaitUntil([&] { return !worker.Tick(); }, 20000);
    }

    CFakeClock m_clock;
    // Members are built in declaration order, so the test trust exists before the TLS server and
    // the transport and is destroyed after them.
    CTestTlsTrust m_trust;
    // Built with true, this server is the HTTPS one; the default-built server in the plain-http
    // test serves plain http.
    CLocalHttpServer m_server{true};
    QByteArray m_setup;
    CUpdateHttpTransport m_transport;
    CScriptedWorkerUi m_ui;
};

TEST_F(UpdateWorkerTest, RepliesWithoutADownload)
{
    struct Case {
        const char* name;
        QByteArray body;  // empty: the page is missing (404)
        int result;
        bool unavailable;
        const char* msg;
    };
    // A page without markers counts as no update, an error reply carries its msg with "<p>" turned
    // into CRLF, an incomplete ret 7 offer fails, and a missing page is failed and marked
    // unavailable.
    const Case cases[] = {
        {"no update", Reply("ret=0"), kUpdateNothing, false, ""},
        {"no markers counts as no update", QByteArray("<html>maintenance</html>"), kUpdateNothing, false, ""},
        {"an error text", Reply("ret=3&msg=점검중<p>잠시 후"), kUpdateFailed, false, "점검중\r\n잠시 후"},
        {"an incomplete offer with ret 7", Reply("ret=7&vers=5&sizes=1"), kUpdateFailed, false, ""},
        {"reply page missing", QByteArray(), kUpdateFailed, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first means the 404 case finds no /check left over from an earlier case.
        m_server.Clear();
        if (!c.body.isEmpty())
            m_server.Put(QStringLiteral("/check"), c.body);
        const int before = m_server.RequestCount();
        CUpdateWorker worker(m_transport, m_ui);
        ASSERT_TRUE(Run(worker, m_server.Url(QStringLiteral("/check?p=kst"))));
        EXPECT_EQ(worker.GetResult(), c.result);
        EXPECT_EQ(worker.IsReplyUnavailable(), c.unavailable);
        // Up to date holds only for a reply actually received that says nothing is new.
        EXPECT_EQ(worker.IsUpToDate(), c.result == kUpdateNothing);
        EXPECT_FALSE(worker.IsServiceMissing());
        EXPECT_EQ(U8(worker.GetReply().msg), c.msg);
        EXPECT_EQ(m_server.RequestCount(), before + 1);  // no download was asked for
        EXPECT_TRUE(m_ui.asked.empty());
        EXPECT_TRUE(m_ui.notices.empty());
    }
}

TEST_F(UpdateWorkerTest, DeadPortEndsAsUnavailable)
{
    // Listening on port 0 and closing again yields a local port nobody listens on, so the
    // connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    CUpdateWorker worker(m_transport, m_ui);
    ASSERT_TRUE(Run(worker, QStringLiteral("https://127.0.0.1:%1/check").arg(port)));
    EXPECT_EQ(worker.GetResult(), kUpdateFailed);
    EXPECT_TRUE(worker.IsReplyUnavailable());
}

// Plain http is never taken, not even from this machine: not as the service, not where the
// service or the setup redirects to, not as the setup's address.
TEST_F(UpdateWorkerTest, PlainHttpIsNeverFetched)
{
    CLocalHttpServer plain;
    ASSERT_TRUE(plain.Start());
    plain.Put(QStringLiteral("/check"), Offer(7));
    plain.Put(QStringLiteral("/setup.exe"), m_setup, "application/octet-stream");
    const QByteArray plainSetup = plain.Url(QStringLiteral("/setup.exe")).toUtf8();
    const QByteArray md5 = QCryptographicHash::hash(m_setup, QCryptographicHash::Md5).toHex();
    // Prefix of a complete offer; each reply appends its own setup address after "uurls=".
    const QByteArray offerAt = "ret=7&vers=" + QByteArray::number(kOfferedVersion) +
                               "&sizes=" + QByteArray::number(m_setup.size()) + "&md5s=" + md5 + "&uurls=";
    m_server.PutRedirect(QStringLiteral("/to-plain"), plain.Url(QStringLiteral("/check")).toUtf8());
    m_server.PutRedirect(QStringLiteral("/setup-to-plain.exe"), plainSetup);
    m_server.Put(QStringLiteral("/offer-plain"), Reply((offerAt + plainSetup).constData()));
    m_server.Put(QStringLiteral("/offer-redirected"),
                 Reply((offerAt + m_server.Url(QStringLiteral("/setup-to-plain.exe")).toUtf8()).constData()));

    struct Case {
        const char* name;
        QString service;
        bool refused;  // the service address itself is refused: nothing is asked
        bool replyUnavailable;
        bool downloadFailed;
        bool asked;           // the offer is asked about (and accepted)
        bool addressRefused;  // the offer is refused for its setup's address, unasked
        int tlsRequests;
    };
    // tlsRequests counts requests to the HTTPS server. A refused plain service makes none, a
    // redirected service or a plain setup address costs only the check, and a setup redirected to
    // plain http costs the check and the setup request.
    const Case cases[] = {
        {"a plain service on this machine", plain.Url(QStringLiteral("/check?p=kst")), true, false, false, false, false,
         0},
        {"a plain service elsewhere", QStringLiteral("http://up.example/check"), true, false, false, false, false, 0},
        {"the service redirects to plain http", m_server.Url(QStringLiteral("/to-plain?p=kst")), false, true, false,
         false, false, 1},
        {"the setup at a plain address", m_server.Url(QStringLiteral("/offer-plain?p=kst")), false, false, true, false,
         true, 1},
        {"the setup redirects to plain http", m_server.Url(QStringLiteral("/offer-redirected?p=kst")), false, false,
         true, true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scripted UI is reset per case, and only the case whose offer is accepted gets a yes
        // answer.
        m_ui = CScriptedWorkerUi();
        if (c.asked)
            m_ui.answers = {{IDYES, false}};
        const int before = m_server.RequestCount();
        CUpdateWorker worker(m_transport, m_ui);
        ASSERT_TRUE(Run(worker, c.service));
        // A refused service address ends as nothing to do rather than as a failure.
        EXPECT_EQ(worker.GetResult(), c.refused ? kUpdateNothing : kUpdateFailed);
        EXPECT_EQ(worker.IsServiceRefused(), c.refused);
        EXPECT_EQ(worker.IsReplyUnavailable(), c.replyUnavailable);
        EXPECT_EQ(worker.IsDownloadFailed(), c.downloadFailed);
        EXPECT_EQ(worker.IsOfferAddressRefused(), c.addressRefused);
        EXPECT_EQ(m_ui.asked.size(), c.asked ? 1u : 0u);
        EXPECT_TRUE(m_ui.answers.empty());
        EXPECT_TRUE(m_ui.notices.empty());
        EXPECT_EQ(m_server.RequestCount() - before, c.tlsRequests);
        // The plain server's count is never reset, so it shows that no case at all reached it.
        EXPECT_EQ(plain.RequestCount(), 0);
    }
}

TEST_F(UpdateWorkerTest, EmptyServiceAddressSkipsTheCheck)
{
    CUpdateWorker worker(m_transport, m_ui);
    // An empty service address ends inside Start with no Tick. It is not reported as up to date,
    // because nothing was asked.
    worker.Start(u"", 16843532, kExeMd5);
    EXPECT_TRUE(worker.IsDone());
    EXPECT_EQ(worker.GetResult(), kUpdateNothing);
    EXPECT_TRUE(worker.IsServiceMissing());
    EXPECT_FALSE(worker.IsUpToDate());
    EXPECT_EQ(m_server.RequestCount(), 0);
}

TEST_F(UpdateWorkerTest, OfferIsDownloadedCheckedAndNeverStarted)
{
    // The size delta that makes the offered size one byte over kMaxSetupBytes.
    const int64_t tooLarge = kMaxSetupBytes + 1 - m_setup.size();
    struct Case {
        const char* name;
        int ret;
        std::deque<std::pair<int, bool>> answers;
        const char* path;
        int64_t sizeDelta;
        int result;
        bool downloaded;  // verified and announced
        bool downloadFailed;
        int setupRequests;  // fetches of the setup file
    };
    // Offers with ret 1, 7 and 8 are asked about, and a no means no setup request. A size mismatch
    // or a missing file fails after one setup request, while an over-limit size fails unasked with
    // no request. A verified download still ends with kUpdateNothing.
    const Case cases[] = {
        {"ret 7 asks first; yes", 7, {{IDYES, false}}, "/setup.exe", 0, kUpdateNothing, true, false, 1},
        {"ret 7 asks first; no", 7, {{IDNO, false}}, "/setup.exe", 0, kUpdateNothing, false, false, 0},
        {"ret 8 as well", 8, {{IDNO, false}}, "/setup.exe", 0, kUpdateNothing, false, false, 0},
        {"ret 1 asks; yes", 1, {{IDYES, false}}, "/setup.exe", 0, kUpdateNothing, true, false, 1},
        {"ret 1 asks; no", 1, {{IDNO, false}}, "/setup.exe", 0, kUpdateNothing, false, false, 0},
        {"file one byte shorter than offered", 7, {{IDYES, false}}, "/setup.exe", 1, kUpdateFailed, false, true, 1},
        {"file longer than offered", 7, {{IDYES, false}}, "/setup.exe", -1, kUpdateFailed, false, true, 1},
        {"setup missing on the server", 7, {{IDYES, false}}, "/gone.exe", 0, kUpdateFailed, false, true, 1},
        {"setup over 512 MiB is refused unasked", 7, {}, "/setup.exe", tooLarge, kUpdateFailed, false, true, 0},
        // Exactly 512 MiB is asked about and fetched (this server's file is shorter, so it fails its check).
        {"512 MiB is still fetched", 1, {{IDYES, false}}, "/setup.exe", kMaxSetupBytes - m_setup.size(), kUpdateFailed,
         false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_ui = CScriptedWorkerUi();
        m_ui.answers = c.answers;
        const QString path = QString::fromUtf16(CUpdateWorker::SetupPathFor(kOfferedVersion).Get());
        QFile::remove(path);
        m_server.Put(QStringLiteral("/check"), Offer(c.ret, c.path, c.sizeDelta));
        const int before = m_server.RequestCount();
        CUpdateWorker worker(m_transport, m_ui);
        ASSERT_TRUE(Run(worker, m_server.Url(QStringLiteral("/check?p=kst"))));
        EXPECT_EQ(worker.GetResult(), c.result);
        EXPECT_EQ(worker.IsDownloadFailed(), c.downloadFailed);
        EXPECT_EQ(worker.IsOfferTooLarge(), c.sizeDelta == tooLarge);
        EXPECT_TRUE(m_ui.answers.empty());
        EXPECT_EQ(m_ui.asked.size(), c.answers.size());
        // One request for the check, plus each fetch of the setup.
        EXPECT_EQ(m_server.RequestCount() - before, 1 + c.setupRequests);
        if (c.downloaded) {
            ASSERT_EQ(m_ui.notices.size(), 1u);
            // The notice carries the address the setup came from and the path it was saved to.
            EXPECT_EQ(m_ui.notices[0].first, m_server.Url(QString::fromUtf8(c.path)).toStdString());
            EXPECT_EQ(m_ui.notices[0].second, path.toStdString());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), m_setup);
            // Saved as data: nobody may run it.
            EXPECT_FALSE(file.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
            EXPECT_FALSE(m_ui.statuses.empty());
        } else {
            EXPECT_TRUE(m_ui.notices.empty());
            EXPECT_TRUE(worker.GetSetupPath().IsEmpty());
        }
    }
}

TEST_F(UpdateWorkerTest, AcceptedOfferIsFetchedWithoutAskingAgain)
{
    CUpdateReply offer;
    // The Offer(1) body is parsed directly so StartDownload gets a complete offer without a check
    // request.
    ASSERT_TRUE(ParseUpdateReply(QString::fromUtf8(Offer(1)).toStdU16String().c_str(), offer));
    struct Case {
        const char* name;
        int64_t size;
        const char16_t* address;  // null: the offered one
        int result;
        bool downloaded;
    } cases[] = {
        {"the offered size", offer.sizes, nullptr, kUpdateNothing, true},
        {"over 512 MiB", kMaxSetupBytes + 1, nullptr, kUpdateFailed, false},
        {"a plain http address", offer.sizes, u"http://127.0.0.1:9/setup.exe", kUpdateFailed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_ui = CScriptedWorkerUi();
        const QString path = QString::fromUtf16(CUpdateWorker::SetupPathFor(kOfferedVersion).Get());
        QFile::remove(path);
        CUpdateReply asked = offer;
        asked.sizes = c.size;
        if (c.address)
            asked.uurls = c.address;
        const int before = m_server.RequestCount();
        CUpdateWorker worker(m_transport, m_ui);
        // StartDownload goes straight to the download, so no question is asked and only the setup
        // is requested.
        worker.StartDownload(asked);
        ASSERT_TRUE(KstWaitUntil([&] { return !worker.Tick(); }, 20000));
        EXPECT_EQ(worker.GetResult(), c.result);
        // The address is refused only in the plain http case. The over-limit case fails without
        // counting as an address refusal.
        EXPECT_EQ(worker.IsOfferAddressRefused(), c.address != nullptr);
        EXPECT_TRUE(m_ui.asked.empty());
        EXPECT_EQ(m_server.RequestCount() - before, c.downloaded ? 1 : 0);
        EXPECT_EQ(m_ui.notices.size(), c.downloaded ? 1u : 0u);
        EXPECT_EQ(U8(worker.GetSetupPath()), c.downloaded ? path.toStdString() : "");
    }
}

TEST_F(UpdateWorkerTest, PostponedOfferIsNotAskedAgainTheSameDay)
{
    m_server.Put(QStringLiteral("/check"), Offer(1));
    // Declining with the box ticked postpones the offer's digest.
    m_ui.answers = {{IDNO, true}};
    {
        CUpdateWorker worker(m_transport, m_ui);
        ASSERT_TRUE(Run(worker, m_server.Url(QStringLiteral("/check?p=kst"))));
        EXPECT_EQ(worker.GetResult(), kUpdateNothing);
        EXPECT_EQ(m_ui.asked.size(), 1u);
    }
    // A restart later the same day: the postponed offer is not asked.
    m_clock.SetWallUtcMs(m_clock.WallUtcMs() + 5 * 3600000LL);
    {
        CUpdateWorker worker(m_transport, m_ui);
        ASSERT_TRUE(Run(worker, m_server.Url(QStringLiteral("/check?p=kst"))));
        EXPECT_EQ(worker.GetResult(), kUpdateNothing);
        EXPECT_EQ(m_ui.asked.size(), 1u);
    }
    // A week later it is asked again; an unticked box clears the postponement.
    m_clock.SetWallUtcMs(m_clock.WallUtcMs() + 7 * kDayMs);
    m_ui.answers = {{IDNO, false}};
    {
        CUpdateWorker worker(m_transport, m_ui);
        ASSERT_TRUE(Run(worker, m_server.Url(QStringLiteral("/check?p=kst"))));
        EXPECT_EQ(m_ui.asked.size(), 2u);
    }
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    EXPECT_EQ(U8(profile.GetString(u"Cert", u"NoUpdate", u"none")), "none");
}

// A server that takes connections and never answers.
class CSilentServer {
public:
    // Accepted sockets are kept and never read or written, so a client waits indefinitely. Qt
    // parents them to the server, which deletes them with it.
    bool Start()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection())
                m_sockets.push_back(s);
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    // The address is https, but no TLS handshake is ever answered.
    QString Url(const char* path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path); }
    int Connections() const { return int(m_sockets.size()); }

private:
    QTcpServer m_server;
    std::vector<QTcpSocket*> m_sockets;
};

TEST_F(UpdateWorkerTest, SilentServiceEndsAtTheReplyDeadline)
{
    CSilentServer silent;
    ASSERT_TRUE(silent.Start());
    CUpdateWorker worker(m_transport, m_ui);
    // One Tick must leave the worker in state 2, and a connection must have arrived, before the
    // fake clock moves.
    worker.Start(reinterpret_cast<const char16_t*>(silent.Url("/check").utf16()), 1, kExeMd5);
    worker.Tick();
    ASSERT_EQ(worker.GetState(), 2);
    ASSERT_TRUE(KstWaitUntil([&] { return silent.Connections() > 0; }, 10000));
    // One millisecond short of kUpdateReplyDeadlineMs the worker still runs. Reaching the deadline
    // exactly ends it as failed and unavailable.
    m_clock.Advance(kUpdateReplyDeadlineMs - 1);
    EXPECT_TRUE(worker.Tick());
    m_clock.Advance(1);
    EXPECT_FALSE(worker.Tick());
    EXPECT_EQ(worker.GetResult(), kUpdateFailed);
    EXPECT_TRUE(worker.IsReplyUnavailable());
}

TEST_F(UpdateWorkerTest, StalledDownloadEndsAtItsDeadline)
{
    CSilentServer silent;
    ASSERT_TRUE(silent.Start());
    const QByteArray md5 = QCryptographicHash::hash(m_setup, QCryptographicHash::Md5).toHex();
    // The offer points its setup at the silent server, so the download connects but no byte ever
    // arrives.
    m_server.Put(QStringLiteral("/check"), Reply(QByteArray("ret=7&vers=" + QByteArray::number(kOfferedVersion) +
                                                            "&sizes=10&md5s=" + md5 + "&uurls=" +
                                                            silent.Url("/setup.exe").toUtf8())
                                                     .constData()));
    m_ui.answers = {{IDYES, false}};
    CUpdateWorker worker(m_transport, m_ui);
    worker.Start(reinterpret_cast<const char16_t*>(m_server.Url(QStringLiteral("/check?p=kst")).utf16()), 1, kExeMd5);
    // The worker is ticked until it reports state 8, then the test waits for the setup connection
    // before starting the stall timer.
    ASSERT_TRUE(KstWaitUntil([&] { worker.Tick(); return worker.GetState() == 8; }, 10000));
    ASSERT_TRUE(KstWaitUntil([&] { return silent.Connections() > 0; }, 10000));
    worker.Tick();
    // A full kUpdateDownloadStallMs without data ends the download as failed.
    m_clock.Advance(kUpdateDownloadStallMs);
    EXPECT_FALSE(worker.Tick());
    EXPECT_EQ(worker.GetResult(), kUpdateFailed);
    EXPECT_TRUE(worker.IsDownloadFailed());
}

TEST_F(UpdateWorkerTest, SkipEndsAtOnceWithNothingToDo)
{
    CSilentServer silent;
    ASSERT_TRUE(silent.Start());
    CUpdateWorker worker(m_transport, m_ui);
    worker.Start(reinterpret_cast<const char16_t*>(silent.Url("/check").utf16()), 1, kExeMd5);
    worker.Tick();
    // Skip after the first Tick ends the worker at the next Tick with nothing to do.
    worker.Skip();
    EXPECT_FALSE(worker.Tick());
    EXPECT_EQ(worker.GetResult(), kUpdateNothing);
    EXPECT_EQ(m_transport.RequestState(), kTransferFailed);  // the request was stopped
}

}  // namespace
