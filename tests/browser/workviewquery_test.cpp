// The work view's query handler: page requests through the real query functions, and the
// object-information split.
#include <gtest/gtest.h>

#include "browser/workviewquery.h"
#include "workview_fixture.h"

namespace {

QStringList Texts(const std::vector<CWideText>& items)
{
    QStringList texts;
    for (const CWideText& item : items)
        texts << Q(item.Get());
    return texts;
}

}  // namespace

TEST(ObjectInfos, itemsEndThreeCharactersBeforeEachMarker)
{
    struct Case {
        const char16_t* text;
        QStringList items;
    };
    const Case cases[] = {
        {u"ObjInfo:abc123ObjInfo:", {"abc"}},
        {u"ObjInfo:one|||ObjInfo:two|||ObjInfo:tail never used", {"one", "two"}},
        {u"lead ObjInfo:x,,,ObjInfo:", {"x"}},
        {u"ObjInfo:abcObjInfo:ab ObjInfo:", {}},  // stretches of three or fewer characters
        {u"ObjInfo:only one marker", {}},
        {u"", {}},
        {u"ObjInfo:\ud55c\uae00---ObjInfo:", {QString::fromUtf16(u"\ud55c\uae00")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Texts(SplitObjectInfos(c.text)), c.items) << QString::fromUtf16(c.text).toStdString();
    EXPECT_TRUE(SplitObjectInfos(nullptr).empty());
}

class WorkViewQueryTest : public WorkViewTest {
protected:
    // Sends request through cefQuery in the world of the host's scripts; the outcome as
    // "ok:<answer>" or "fail:<code>", or empty while none came.
    void Send(const QString& request)
    {
        const QString code = QStringLiteral(
            "window.__out = ''; cefQuery({request: %1, persistent: false,"
            " onSuccess: function(r) { window.__out = 'ok:' + r; },"
            " onFailure: function(c, m) { window.__out = 'fail:' + c; }}); 1");
        QString quoted = request;
        quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
        Eval(code.arg(QLatin1Char('\'') + quoted + QLatin1Char('\'')), World());
    }
    QString Outcome() { return Eval(QStringLiteral("window.__out"), World()).toString(); }
    QString WaitOutcome()
    {
        QString out;
        EXPECT_TRUE(WaitFor([&] { return !(out = Outcome()).isEmpty(); }));
        return out;
    }
    int World() { return static_cast<int>(Browser()->GetScriptWorld()); }
};

TEST_F(WorkViewQueryTest, BindingTest_answersTheTextReversed)
{
    ASSERT_TRUE(Open(QStringLiteral("http://tests/other_tests.html"), false));
    Send(QStringLiteral("BindingTest:abc"));
    EXPECT_EQ(WaitOutcome(), QStringLiteral("ok:cba"));
    Send(QString::fromUtf16(u"BindingTest:x\ud55c\uae00\U0001F600"));
    EXPECT_EQ(WaitOutcome(), QString::fromUtf16(u"ok:\U0001F600\uae00\ud55cx"));
}

TEST_F(WorkViewQueryTest, PageMessages_reachTheView)
{
    ASSERT_TRUE(Open(QStringLiteral("http://tests/other_tests.html"), false));
    // A taken "KSAInfos:" text gets no answer; a refused one fails.
    Send(QStringLiteral("KSAInfos:\tResult\t1"));
    ASSERT_TRUE(WaitFor([&] { return !m_host.pageMessages.isEmpty(); }));
    EXPECT_EQ(m_host.pageMessages, QStringList{QStringLiteral("\tResult\t1")});
    m_host.pageMessageResult = false;
    Send(QStringLiteral("KSAInfos:x"));
    EXPECT_EQ(WaitOutcome(), QStringLiteral("fail:-1"));

    Send(QStringLiteral("ObjInfos:ObjInfo:abc123ObjInfo:"));
    EXPECT_EQ(WaitOutcome(), QStringLiteral("ok:success"));
    ASSERT_EQ(m_host.objectInfos.size(), 1u);
    EXPECT_EQ(m_host.objectInfos[0], QStringList{QStringLiteral("abc")});

    // The focus moves, and the page hears a failure.
    Send(QStringLiteral("FocusToKstResults:"));
    EXPECT_EQ(WaitOutcome(), QStringLiteral("fail:-1"));
    EXPECT_EQ(m_host.resultFocus, 1);

    Send(QStringLiteral("Unknown:"));
    EXPECT_EQ(WaitOutcome(), QStringLiteral("fail:-1"));
}

TEST_F(WorkViewQueryTest, PageMessages_withoutAViewAreRefused)
{
    ASSERT_TRUE(Open(QStringLiteral("http://tests/other_tests.html"), false));
    m_client->SetHost(nullptr);
    Send(QStringLiteral("KSAInfos:x"));
    EXPECT_EQ(WaitOutcome(), QStringLiteral("fail:-1"));
    Send(QStringLiteral("ObjInfos:ObjInfo:abc123ObjInfo:"));
    EXPECT_EQ(WaitOutcome(), QStringLiteral("fail:-1"));
    EXPECT_TRUE(m_host.pageMessages.isEmpty());
    EXPECT_TRUE(m_host.objectInfos.empty());
    m_client->SetHost(&m_host);
}

TEST_F(WorkViewQueryTest, PageOwnScripts_cannotReachTheHost)
{
    // Any page but the program's own test pages.
    ASSERT_TRUE(Open(QStringLiteral("about:blank"), false));
    Browser()->LoadString(QStringLiteral("<body>page</body>"), QStringLiteral("http://example.invalid/"));
    ASSERT_TRUE(WaitFor([&] { return Eval(QStringLiteral("document.body ? document.body.textContent : ''"), 0)
                                         .toString() == QStringLiteral("page"); }));
    EXPECT_EQ(Eval(QStringLiteral("typeof cefQuery"), 0).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(Eval(QStringLiteral("typeof cefQuery"), World()).toString(), QStringLiteral("function"));
}
