// The evaluation driver: reply framing, the result JSON and its score text, item settings,
// refusals, guarded sections, the page's root class, texts and isolation from the page.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "evaluation/textformats.h"
#include "platform/web/webbrowser_p.h"
#include "script_harness.h"

namespace {

const char* const kSections[][2] = {
    {"altText", "input[type=image],img,area"}, {"altTextBG", "body *"},
    {"altTextEmbed", "object,embed,video,audio,canvas,svg"}, {"subtitle", ""}, {"grayscale", ""},
    {"clearInst", ""}, {"contrast", ""}, {"bgsound", ""}, {"consepa", ""}, {"kbdFocus", ""}, {"focusMove", "*"},
    {"focusMoveCap", ""}, {"usrcontrol", ""}, {"autorefresh", ""}, {"pauseplay", ""}, {"blink", ""},
    {"skipNav", "a[href^=\"#\"]"}, {"skipNavCap", ""}, {"pageTitle", "body"}, {"frame", "iframe"},
    {"blockTitle", "h1,h2,h3,h4,h5,h6"}, {"linkText", "a,area"}, {"pageLang", "html"},
    {"unintendedFunction", "a,area,input,button"}, {"unintendedFunctionCap", ""}, {"h1h6", ""},
    {"table", "table"}, {"label", "input,textarea,select"}, {"errcorrection", ""}, {"markuperr", "*[id]"},
    {"markuperrCap", ""}, {"webappkst", ""}};

const char16_t* U16(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

int SelTypeField(const CResultValue* value)
{
    int t = -9;
    return GetRecordSelType(value, &t) ? t : -9;
}

// The score text recomputed from the records and the sections' QEval.
QString ScoresFromRecords(const CResultDocument* doc)
{
    QString text;
    const CResultValue* sections = doc->GetSections();
    for (int i = 0; i < GetResultArraySize(sections); ++i) {
        const CResultValue* s = GetResultArrayAt(sections, i);
        const QString id = ValueText(FindStringMember(s, u"SectID"));
        const CResultValue* recs = FindArrayMember(s, u"RECs");
        int counts[3] = {0, 0, 0};
        for (int r = 0; r < GetResultArraySize(recs); ++r) {
            const int t = SelTypeField(GetResultArrayAt(recs, r));
            if (t >= 0 && t <= 2)
                ++counts[t];
        }
        int sel = -1;
        GetSectionQEval(s, &sel);
        if (id == QLatin1String("altText") || id == QLatin1String("subtitle") || id == QLatin1String("table") ||
            id == QLatin1String("label") || sel < 0)
            sel = -1;
        text += QStringLiteral("/%1:%2:%3:%4:%5:%6")
                    .arg(id)
                    .arg(GetResultArraySize(recs))
                    .arg(counts[0])
                    .arg(counts[1])
                    .arg(counts[2])
                    .arg(sel);
    }
    return text;
}

QString ScoreCut(const QString& json)
{
    CWideText cut;
    if (!CutScoreText(U16(json), &cut))
        return QStringLiteral("<none>");
    return QString(reinterpret_cast<const QChar*>(cut.Get()), cut.GetLength());
}

const CResultValue* Records(const CResultDocument* doc, const char* section)
{
    return FindSectionRecords(doc, U16(QString::fromLatin1(section)));
}

QString FirstColumn(const CResultDocument* doc, const char* section, const char* column)
{
    return ColumnText(GetResultArrayAt(Records(doc, section), 0), column);
}

int SectionQEval(const CResultDocument* doc, const char* section)
{
    int q = -9;
    GetSectionQEval(SectionOf(doc, section), &q);
    return q;
}

}  // namespace

TEST(CheckScriptDriver, EveryFixture_repliesWith32SectionsPathsToTheirElementsAndTheHostsScoreCut)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    const QStringList files = QDir(QStringLiteral(KST_SCRIPT_FIXTURES)).entryList({QStringLiteral("*.html")});
    ASSERT_GE(files.size(), 15);
    for (const QString& f : files)
        h->ServeFixture(f);
    h->ServeFixture(QStringLiteral("alt.css"));
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(h->Open(h->Url(QLatin1Char('/') + file)));
        const QString param = ItemSettings();
        const QStringList sent = h->Run(QStringLiteral("Eval*"), param);
        ASSERT_EQ(sent.size(), 1);
        const QString& raw = sent[0];
        EXPECT_EQ(raw.count(QLatin1Char('\t')), 5);
        EXPECT_TRUE(raw.endsWith(QLatin1Char('\t')));
        const CCheckReply reply = ParseCheckReply(raw);
        ASSERT_TRUE(reply.valid);
        const QString serial = QString::number(h->LastSerial());
        EXPECT_EQ(reply.command, QStringLiteral("Eval*"));
        EXPECT_EQ(reply.index, serial);
        EXPECT_EQ(reply.parameter, QString());
        EXPECT_EQ(reply.callback, serial);
        EXPECT_TRUE(reply.json.startsWith(QLatin1String("{\"Version\":\"1.0\",\"Scores\":\"/")));

        CResultDocPtr doc = ParseResult(reply.json);
        ASSERT_TRUE(doc);
        const CResultValue* sections = doc->GetSections();
        ASSERT_EQ(GetResultArraySize(sections), 32);
        const QString scores = ValueText(doc->GetScores());
        EXPECT_EQ(scores, ScoresFromRecords(doc.get()));
        EXPECT_EQ(ScoreCut(reply.json), scores.mid(1));

        QStringList docUrls{h->Url(QLatin1Char('/') + file)};
        const QJsonArray frames = QJsonDocument::fromJson(
            h->Js(QStringLiteral("JSON.stringify(Array.prototype.map.call(document.getElementsByTagName('iframe'), "
                                 "function (f) { return f.src; }))"))
                .toString()
                .toUtf8()).array();
        QStringList frameUrls;
        for (const auto& f : frames)
            frameUrls.push_back(f.toString());
        docUrls += FrameKeys(frameUrls);

        for (int i = 0; i < 32; ++i) {
            const CResultValue* s = GetResultArrayAt(sections, i);
            EXPECT_EQ(ValueText(FindStringMember(s, u"SectID")), QLatin1String(kSections[i][0]));
            const CResultValue* recs = FindArrayMember(s, u"RECs");
            ASSERT_NE(recs, nullptr);
            if (!kSections[i][1][0]) {
                EXPECT_EQ(GetResultArraySize(recs), 0) << kSections[i][0];
                continue;
            }
            const std::vector<CResolvedPath> paths =
                ResolvePaths(*h, recs, docUrls, QString::fromLatin1(kSections[i][1]));
            for (size_t r = 0; r < paths.size(); ++r) {
                EXPECT_EQ(paths[r].count, 1) << kSections[i][0] << " record " << r;
                EXPECT_TRUE(paths[r].matchesSelector) << kSections[i][0] << " record " << r;
            }
        }

        // Cells that the result page takes as markup carry no markup of the page.
        QJsonArray markup;
        const char* htmlCells[][2] = {{"altText", "Preview"}, {"altText", "Contents"}, {"altTextBG", "Preview"},
                                      {"table", "Structure"}, {"frame", "Contents"}};
        for (const auto& c : htmlCells) {
            const CResultValue* recs = Records(doc.get(), c[0]);
            for (int r = 0; r < GetResultArraySize(recs); ++r)
                markup.append(ColumnText(GetResultArrayAt(recs, r), c[1]));
        }
        const QString bad = h->Js(QStringLiteral(R"JS(
(function (cells) {
  var doc = document.implementation.createHTMLDocument('');
  var bad = [];
  cells.forEach(function (html, i) {
    var t = doc.createElement('template');
    t.innerHTML = html;
    var all = t.content.querySelectorAll('*');
    for (var k = 0; k < all.length; k++) {
      var el = all[k];
      var ok = ['IMG', 'SPAN', 'A', 'TABLE', 'THEAD', 'TBODY', 'TR', 'TH', 'TD', 'UL', 'LI'].indexOf(el.tagName) >= 0;
      for (var a = 0; a < el.attributes.length; a++)
        if (/^on/i.test(el.attributes[a].name)) ok = false;
      if (!ok) { bad.push(i + ':' + el.tagName); break; }
    }
  });
  return bad.join(',');
})(%1)
)JS").arg(QString::fromUtf8(QJsonDocument(markup).toJson(QJsonDocument::Compact))))
                                .toString();
        EXPECT_EQ(bad, QString());
    }
}

TEST(CheckScriptDriver, MarkupOfThePage_staysTextInsideCells)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(h->OpenFixture(QStringLiteral("altText.html")));
    CResultDocPtr doc = ParseResult(h->Evaluate().json);
    ASSERT_TRUE(doc);
    const QString origin = h->Url(QString());
    const CResultValue* recs = Records(doc.get(), "altText");
    QStringList previews;
    for (int r = 0; r < GetResultArraySize(recs); ++r)
        previews << ColumnText(GetResultArrayAt(recs, r), "Preview");
    EXPECT_TRUE(previews.contains(QStringLiteral("<img alt=\"\" src=\"%1/x&quot;><script>alert(1)</script>.png\">")
                                      .arg(origin)));

    ASSERT_TRUE(h->OpenFixture(QStringLiteral("table.html")));
    doc = ParseResult(h->Evaluate().json);
    ASSERT_TRUE(doc);
    recs = Records(doc.get(), "table");
    ASSERT_EQ(GetResultArraySize(recs), 6);
    EXPECT_TRUE(ColumnText(GetResultArrayAt(recs, 5), "Structure")
                    .startsWith(QStringLiteral("caption: &lt;img src=x onerror=alert(1)&gt; &amp; more, summary: 없음<table>")));

    ASSERT_TRUE(h->OpenFixture(QStringLiteral("altTextBG.html")));
    doc = ParseResult(h->Evaluate().json);
    ASSERT_TRUE(doc);
    recs = Records(doc.get(), "altTextBG");
    const QString last = ColumnText(GetResultArrayAt(recs, GetResultArraySize(recs) - 1), "Preview");
    EXPECT_TRUE(last.startsWith(QStringLiteral("<span style=\"background-image: url(&quot;%1/q%22%3E%3Cb%20onmouseover=alert(1)%3E.png&quot;);")
                                    .arg(origin)))
        << last.toStdString();
    EXPECT_TRUE(last.endsWith(QLatin1String("\"></span>")));
}

TEST(CheckScriptDriver, ItemSettings_hiddenSectionsSendNothingAndKeepTheirSelection)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(h->OpenFixture(QStringLiteral("linkText.html")));
    const CCheckReply reply = h->Evaluate(
        QStringLiteral("Eval"),
        ItemSettings({QStringLiteral("altText=1,1"), QStringLiteral("linkText=2,1"), QStringLiteral("frame=2,0"),
                      QStringLiteral("table=1,0"), QStringLiteral("subtitle=0,0"), QStringLiteral("blockTitle=7,1")}));
    CResultDocPtr doc = ParseResult(reply.json);
    ASSERT_TRUE(doc);
    EXPECT_EQ(GetResultArraySize(Records(doc.get(), "altText")), 0);
    EXPECT_EQ(SectionQEval(doc.get(), "altText"), 1);
    EXPECT_EQ(GetResultArraySize(Records(doc.get(), "linkText")), 0);
    EXPECT_EQ(SectionQEval(doc.get(), "linkText"), 2);
    EXPECT_EQ(SectionQEval(doc.get(), "frame"), 2);
    EXPECT_EQ(SectionQEval(doc.get(), "table"), 1);
    EXPECT_EQ(SectionQEval(doc.get(), "subtitle"), 0);
    EXPECT_EQ(SectionQEval(doc.get(), "blockTitle"), -1);
    const QString scores = ValueText(doc->GetScores());
    for (const char* segment : {"/altText:0:0:0:0:-1/", "/linkText:0:0:0:0:2/", "/frame:0:0:0:0:2/",
                                "/table:0:0:0:0:-1/", "/subtitle:0:0:0:0:-1/", "/blockTitle:0:0:0:0:-1/",
                                "/pageTitle:1:1:0:0:0/"})
        EXPECT_TRUE(scores.contains(QLatin1String(segment))) << segment << " in " << scores.toStdString();

    // PreCheck: the host sends no settings at all.
    const CCheckReply pre = h->Evaluate(QStringLiteral("PreCheck"), QString());
    CResultDocPtr preDoc = ParseResult(pre.json);
    ASSERT_TRUE(preDoc);
    EXPECT_EQ(pre.command, QStringLiteral("PreCheck"));
    EXPECT_EQ(GetResultArraySize(Records(preDoc.get(), "linkText")), 6);
    EXPECT_EQ(SectionQEval(preDoc.get(), "linkText"), 1);
    EXPECT_EQ(SectionQEval(preDoc.get(), "subtitle"), -1);
}

TEST(CheckScriptDriver, Commands_evaluationWordsEchoAndStarredOnesIncludeFrames)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->ServeFixture(QStringLiteral("frame_inner.html"));
    h->ServeFixture(QStringLiteral("frame_inner2.html"));
    ASSERT_TRUE(h->OpenFixture(QStringLiteral("frame.html")));
    struct {
        const char* word;
        int headings;
    } cases[] = {{"Eval", 0}, {"Eval*", 2}, {"Eval&Regist", 0}, {"Eval&Regist*", 2}, {"PreCheck", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const CCheckReply reply = h->Evaluate(QLatin1String(c.word));
        ASSERT_TRUE(reply.valid);
        EXPECT_EQ(reply.command, QLatin1String(c.word));
        CResultDocPtr doc = ParseResult(reply.json);
        ASSERT_TRUE(doc);
        EXPECT_EQ(GetResultArraySize(Records(doc.get(), "blockTitle")), c.headings);
        // The frame section lists the page's own iframes either way.
        EXPECT_EQ(GetResultArraySize(Records(doc.get(), "frame")), 6);
    }
}

TEST(CheckScriptDriver, Refusal_framesetPageAnswersWithItsFrameAddresses)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->Serve(QStringLiteral("/frameset.html"),
             "<!DOCTYPE html><html><head><title>Frames</title></head><frameset cols=\"50%,25%,25%\">"
             "<frame src=\"left.html\"><frame src=\"sub/right.html\"><frame></frameset></html>");
    h->Serve(QStringLiteral("/left.html"), "<html><body>L</body></html>");
    h->Serve(QStringLiteral("/sub/right.html"), "<html><body>R</body></html>");
    ASSERT_TRUE(h->Open(h->Url(QStringLiteral("/frameset.html"))));
    const QString param = ItemSettings();
    const CCheckReply reply = h->Evaluate(QStringLiteral("Eval"), param);
    ASSERT_TRUE(reply.valid);
    EXPECT_EQ(reply.parameter, param);
    EXPECT_EQ(reply.json, QStringLiteral("{\"Version\":\"1.0\",\"Scores\":\"/-2\",\"Sections\":[],\"URLs\":\"%1\\t%2\"}")
                              .arg(h->Url(QStringLiteral("/left.html")), h->Url(QStringLiteral("/sub/right.html"))));
    EXPECT_EQ(ScoreCut(reply.json), QStringLiteral("-2"));
    CTextArray urls;
    EXPECT_EQ(CutFrameList(U16(reply.json), -1, &urls), 2);
    int32_t state = 0;
    EXPECT_TRUE(ReadScoreRefusal(U16(QStringLiteral("-2")), 2, &state));
    EXPECT_EQ(state, kRefusalFrameset);
    EXPECT_TRUE(ParseResult(reply.json));
}

TEST(CheckScriptDriver, Refusal_documentWithoutRootAnswersEmptyPage)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->Serve(QStringLiteral("/empty.html"), "<html><body>soon gone</body></html>");
    ASSERT_TRUE(h->Open(h->Url(QStringLiteral("/empty.html"))));
    h->Js(QStringLiteral("document.removeChild(document.documentElement); true"), 0);
    const CCheckReply reply = h->Evaluate(QStringLiteral("Eval"), QStringLiteral(":altText=-1,0;"));
    ASSERT_TRUE(reply.valid);
    EXPECT_EQ(reply.parameter, QStringLiteral(":altText=-1,0;"));
    EXPECT_EQ(reply.json, QString::fromUtf16(kEmptyPageResultJson));
    EXPECT_EQ(ScoreCut(reply.json), QStringLiteral("-1"));
}

TEST(CheckScriptDriver, RootClass_isMarkedDuringTheRunAndRestoredExactly)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    struct {
        const char* open;
        const char* during;
        const char* after;  // nullptr: no class attribute
    } cases[] = {{"<html>", " kst-included", nullptr},
                 {"<html class=\"a  b\">", "a  b kst-included", "a  b"},
                 {"<html class=\"\">", " kst-included", ""}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open);
        const QString path = QStringLiteral("/class%1.html").arg(++n);
        h->Serve(path, QByteArray(c.open) + "<body><h1>x</h1></body></html>");
        ASSERT_TRUE(h->Open(h->Url(path)));
        // Watch the class while the sections read the page.
        h->Js(QStringLiteral("window.__seen = []; window.__qsa = Document.prototype.querySelectorAll;"
                             "Document.prototype.querySelectorAll = function (s) {"
                             "  window.__seen.push(document.documentElement.getAttribute('class'));"
                             "  return window.__qsa.call(this, s); }; true"));
        ASSERT_TRUE(h->Evaluate().valid);
        h->Js(QStringLiteral("Document.prototype.querySelectorAll = window.__qsa; true"));
        EXPECT_EQ(h->Js(QStringLiteral("window.__seen.indexOf(%1) >= 0")
                            .arg(QString::fromUtf8(QJsonDocument(QJsonArray{QString::fromUtf8(c.during)})
                                                       .toJson(QJsonDocument::Compact)) +
                                 QStringLiteral("[0]")))
                      .toBool(),
                  true);
        const QVariant after = h->Js(QStringLiteral("document.documentElement.getAttribute('class')"), 0);
        if (c.after)
            EXPECT_EQ(after.toString(), QString::fromUtf8(c.after));
        else
            EXPECT_FALSE(h->Js(QStringLiteral("document.documentElement.hasAttribute('class')"), 0).toBool());
    }
}

// An evaluation that throws, in one section or in the run that builds them, answers with the
// failure and no sections, so that no half-filled result passes for a clean one.
TEST(CheckScriptDriver, Guard_anEvaluationThatThrowsAnswersWithTheFailureAndNoSections)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->Serve(QStringLiteral("/guard.html"),
             "<!DOCTYPE html><html lang=\"en\"><head><title>Guard</title></head><body>"
             "<table><tr><td>x</td></tr></table><h1>Head</h1><img src=\"a.png\"></body></html>");
    ASSERT_TRUE(h->Open(h->Url(QStringLiteral("/guard.html"))));
    // Each breaks a reader in the script's world only (the page itself is untouched).
    struct Case {
        const char* name;
        const char* command;
        const char* breakIt;
        const char* mendIt;
    };
    const Case cases[] = {
        {"one section", "Eval",
         "window.__qsa = Document.prototype.querySelectorAll;"
         "Document.prototype.querySelectorAll = function (s) {"
         "  if (s === 'table') throw new Error('broken table reader');"
         "  return window.__qsa.call(this, s); }; true",
         "Document.prototype.querySelectorAll = window.__qsa; true"},
        {"the run", "Eval*", "window.__map = window.Map; window.Map = function () { throw new Error('no maps'); }; true",
         "window.Map = window.__map; true"},
        // The first pass, which reads every element's style before any rule.
        {"the scan", "Eval",
         "window.__gcs = window.getComputedStyle;"
         "window.getComputedStyle = function () { throw new Error('no styles'); }; true",
         "window.getComputedStyle = window.__gcs; true"},
    };
    const QString settings = ItemSettings({QStringLiteral("table=2,0")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h->Js(QString::fromLatin1(c.breakIt));
        const CCheckReply reply = h->Evaluate(QLatin1String(c.command), settings);
        h->Js(QString::fromLatin1(c.mendIt));
        ASSERT_TRUE(reply.valid);
        EXPECT_EQ(reply.command, QLatin1String(c.command));
        EXPECT_EQ(reply.parameter, settings);
        EXPECT_EQ(reply.json, QStringLiteral("{\"Version\":\"1.0\",\"Scores\":\"/-6\",\"Sections\":[]}"));
        EXPECT_EQ(ScoreCut(reply.json), QStringLiteral("-6"));
        EXPECT_FALSE(h->Js(QStringLiteral("document.documentElement.hasAttribute('class')"), 0).toBool());
    }
    // Mended, the first page is checked in full again.
    ASSERT_TRUE(h->Open(h->Url(QStringLiteral("/guard.html"))));
    const CCheckReply reply = h->Evaluate(QStringLiteral("Eval"), settings);
    ASSERT_TRUE(reply.valid);
    CResultDocPtr doc = ParseResult(reply.json);
    ASSERT_TRUE(doc);
    EXPECT_EQ(GetResultArraySize(doc->GetSections()), 32);
    EXPECT_EQ(GetResultArraySize(Records(doc.get(), "table")), 1);
}

// A reply longer than the host takes is refused before the host reads it; the script then
// answers with the failure, short or held alike.
TEST(CheckScriptDriver, Guard_aReplyTooLongForTheHostAnswersWithTheFailure)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    struct Case {
        const char* name;
        int images;
        int maxChars;
    };
    const Case cases[] = {
        {"sent whole", 40, 8000},
        {"held", 400, 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray page = "<!DOCTYPE html><html lang=\"ko\"><head><title>Many</title></head><body>";
        for (int i = 0; i < c.images; ++i)
            page += "<p><img src=\"i" + QByteArray::number(i) + ".png\"></p>";
        const QString path = QStringLiteral("/many%1.html").arg(c.images);
        h->Serve(path, page + "</body></html>");
        ASSERT_TRUE(h->Open(h->Url(path)));
        const CCheckReply full = h->Evaluate();
        ASSERT_TRUE(full.valid);
        ASSERT_GT(full.json.size(), c.maxChars);
        EXPECT_EQ(ScoreCut(full.json).left(7), QStringLiteral("altText"));

        HeldTakeKnobs().maxChars = c.maxChars;
        const int before = h->Client().m_requests.size();
        // The failure follows the refusal: it comes after the command's own probe.
        h->Run(QStringLiteral("Eval"), ItemSettings());
        QStringList replies;
        WaitUntil([&] {
            replies = h->Client().m_requests.mid(before).filter(QRegularExpression(QStringLiteral("^KSAInfos:")));
            return !replies.isEmpty();
        }, 30000);
        HeldTakeKnobs() = CHeldTakeKnobs();
        // The long reply never reached the host's handlers: the failure is all they saw.
        ASSERT_EQ(replies.size(), 1);
        const CCheckReply refused = ParseCheckReply(replies[0]);
        ASSERT_TRUE(refused.valid);
        EXPECT_EQ(refused.command, QStringLiteral("Eval"));
        EXPECT_EQ(refused.json, QStringLiteral("{\"Version\":\"1.0\",\"Scores\":\"/-6\",\"Sections\":[]}"));
        EXPECT_EQ(refused.parameter, ItemSettings());
    }
}

TEST(CheckScriptDriver, KstResultElement_pageIsCheckedAndLeftUnchanged)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->Serve(QStringLiteral("/kstresult.html"),
             "<!DOCTYPE html><html lang=\"en\" class=\"page\"><head><title>Own</title></head><body>"
             "<div id=\"kst-result\"><h1>Result-like</h1></div></body></html>");
    ASSERT_TRUE(h->Open(h->Url(QStringLiteral("/kstresult.html"))));
    const QString before = h->Js(QStringLiteral("document.documentElement.outerHTML"), 0).toString();
    const CCheckReply reply = h->Evaluate();
    ASSERT_TRUE(reply.valid);
    CResultDocPtr doc = ParseResult(reply.json);
    ASSERT_TRUE(doc);
    EXPECT_EQ(FirstColumn(doc.get(), "blockTitle", "Contents"), QStringLiteral("Result-like"));
    EXPECT_EQ(h->Js(QStringLiteral("document.documentElement.outerHTML"), 0).toString(), before);
}

TEST(CheckScriptDriver, Texts_quotesKoreanEmojiTabsAndLineBreaksRoundTrip)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(h->OpenFixture(QStringLiteral("texts.html")));
    const QStringList sent = h->Run(QStringLiteral("Eval"), ItemSettings());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].count(QLatin1Char('\t')), 5);
    const CCheckReply reply = ParseCheckReply(sent[0]);
    CResultDocPtr doc = ParseResult(reply.json);
    ASSERT_TRUE(doc);
    const CResultValue* recs = Records(doc.get(), "blockTitle");
    ASSERT_EQ(GetResultArraySize(recs), 2);
    EXPECT_EQ(ColumnText(GetResultArrayAt(recs, 0), "Contents"),
              QStringLiteral("\"double\" 'single' back\\slash 한국어 😀 tab\there\nline two"));
    // A NUL survives as a character; a lone surrogate, which no JSON reader takes, becomes U+FFFD.
    const QString scripted = ColumnText(GetResultArrayAt(recs, 1), "Contents");
    EXPECT_EQ(scripted, QString::fromUtf16(u"cr\rlf\r\nnul") + QChar(0) + QString::fromUtf16(u"end lone\uFFFDx"));
}

TEST(CheckScriptDriver, Isolation_pageScriptsNeitherSeeNorSteerTheScript)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->Serve(QStringLiteral("/isolated.html"),
             "<!DOCTYPE html><html lang=\"en\"><head><title>Isolated</title><script>"
             "var md5 = 'page md5'; var i18n = { get: function () { return 'PAGE'; } }; var Kst = 'page Kst';"
             "Element.prototype.getAttribute = function () { return 'hijacked'; };"
             "JSON.stringify = function () { return 'hijacked'; };"
             "</script></head><body><img src=\"a.png\"><p lang=\"x\">p</p></body></html>");
    ASSERT_TRUE(h->Open(h->Url(QStringLiteral("/isolated.html"))));
    const CCheckReply reply = h->Evaluate();
    ASSERT_TRUE(reply.valid);
    CResultDocPtr doc = ParseResult(reply.json);
    ASSERT_TRUE(doc);
    EXPECT_EQ(FirstColumn(doc.get(), "altText", "Contents"), QStringLiteral("alt 미정의"));
    EXPECT_EQ(h->Js(QStringLiteral("md5 + '|' + i18n.get('none') + '|' + Kst + '|' + typeof NewKSA_Do1st + '|' + "
                                   "typeof kstscanner + '|' + typeof cefQuery"),
                    0)
                  .toString(),
              QStringLiteral("page md5|PAGE|page Kst|undefined|undefined|undefined"));
}

TEST(CheckScriptDriver, Commands_unknownWordChangesNothingAndSendsNothing)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->ServeFixture(QStringLiteral("alt.css"));
    ASSERT_TRUE(h->OpenFixture(QStringLiteral("aids.html")));
    const QString before = h->Js(QStringLiteral("document.documentElement.outerHTML"), 0).toString();
    for (const char* word : {"Bogus", "eval", "togglestyle", ""}) {
        EXPECT_TRUE(h->Run(QLatin1String(word), QStringLiteral("styleoff")).isEmpty()) << word;
        EXPECT_EQ(h->Js(QStringLiteral("document.documentElement.outerHTML"), 0).toString(), before) << word;
    }
}

// A frame the page names like the script's namespace shows through the window under that name;
// the script keeps its own object, so every command still answers and the page's name still
// gives the page its frame.
TEST(CheckScriptDriver, Namespace_framesNamedLikeItChangeNothing)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->ServeFixture(QStringLiteral("frame_inner.html"));
    const QString other = h->OtherServer().Url(QStringLiteral("/frame_inner.html"));
    struct {
        const char* what;
        QString frame;
    } cases[] = {
        {"cross-origin", QStringLiteral("<iframe name=\"kstscanner\" src=\"%1\"></iframe>").arg(other)},
        {"same origin", QStringLiteral("<iframe name=\"kstscanner\" src=\"frame_inner.html\"></iframe>")},
        {"element id", QStringLiteral("<p id=\"kstscanner\">p</p>")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = QStringLiteral("/named%1.html").arg(++n);
        h->Serve(path, "<!DOCTYPE html><html lang=\"en\"><head><title>Named</title></head><body>" + c.frame.toUtf8() +
                           "<h2 id=\"target\">Target</h2></body></html>");
        ASSERT_TRUE(h->Open(h->Url(path)));
        for (int round = 0; round < 2; ++round) {
            const CCheckReply reply = h->Evaluate();
            ASSERT_TRUE(reply.valid) << "round " << round;
            CResultDocPtr doc = ParseResult(reply.json);
            ASSERT_TRUE(doc);
            EXPECT_EQ(FirstColumn(doc.get(), "blockTitle", "Contents"), QStringLiteral("Target"));
        }
        EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), PathPrefix(h->Url(path)) + QStringLiteral("h2[id=\"target\"]")),
                  QStringList{QStringLiteral("FocusToKstResults:")});
        EXPECT_EQ(h->Js(QStringLiteral("document.querySelectorAll('#NewKSAFocusRect').length"), 0).toInt(), 1);
        const QString pageSees = c.frame.startsWith(QLatin1String("<iframe")) ? QStringLiteral("window.kstscanner === window.frames[0]")
                                                                            : QStringLiteral("window.kstscanner === document.getElementById('kstscanner')");
        EXPECT_TRUE(h->Js(pageSees, 0).toBool());
    }
}

// A form's controls shadow the form's own members by their names, and named images, forms and
// frames shadow the document's. A page whose login form, hidden form, images and frame carry
// the names of the members the script reads gets the result, the highlights and the display
// aids of the same page with neutral names: nothing fails, no finding is dropped.
TEST(CheckScriptDriver, Names_controlsAndElementsNamedLikeMembersChangeNothing)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    const QByteArray page =
        "<!DOCTYPE html><html lang=\"ko\"><head><title>Login</title></head><body>"
        "<a href=\"#main\">본문 바로가기</a><img name=\"@N@\" src=\"logo.png\" alt=\"Logo\">"
        // The login form: its controls shadow its members; it holds findings and is one.
        "<form name=\"@N@\" id=\"login\" action=\"login\" onfocus=\"this.blur()\" "
        "style=\"outline:0;background-image:url(bg.png)\"><h2>Sign in</h2>"
        "<label for=\"user\">User</label><input id=\"user\" name=\"@N@\" type=\"text\">"
        "<label>Password <input id=\"pw\" name=\"pw\" type=\"password\"></label>"
        "<input type=\"submit\" value=\"Go\"><input type=\"hidden\" name=\"@N@\" title=\"token\" value=\"x\">"
        "<a href=\"#x\" onclick=\"window.open('a.html')\">Open</a>"
        "<table summary=\"s\"><caption>T</caption><tr><th>h</th></tr></table>"
        "<span id=\"dup\">a</span><span id=\"dup\">b</span><object name=\"@N@\" data=\"none.bin\"></object></form>"
        // A form with a blanked outline and a control of that name.
        "<form style=\"outline-width:0\"><button name=\"@N@\" type=\"button\">B</button></form>"
        // A hidden form: its elements are listed as hidden.
        "<form id=\"hidden\" style=\"display:none\"><input name=\"@N@\" title=\"Hidden field\">"
        "<img src=\"h.png\" alt=\"\"><a href=\"h.html\">Hidden link</a></form>"
        "<div id=\"main\"><h1>Main</h1><p>Text <a href=\"x.html\">link</a></p></div>"
        "<iframe name=\"@N@\" src=\"@FRAME@\" title=\"Frame\"></iframe></body></html>";
    const QByteArray frame =
        "<!DOCTYPE html><html lang=\"en\"><head><title>Inner</title></head><body><img name=\"@N@\" src=\"i.png\">"
        "<form name=\"@N@\" onclick=\"this.blur()\"><label>Search <input name=\"@N@\"></label>"
        "<h3>Inner</h3></form></body></html>";
    // Element members the script reads of any element (a form's controls shadow them), then
    // document members (named images, forms, frames and objects shadow them in the page's own
    // world; the engine keeps them out of the script's world, which these rows hold to), then
    // names of members the script does not use.
    const char* const names[] = {
        "getAttribute", "hasAttribute", "setAttribute", "removeAttribute", "contains", "closest",
        "getBoundingClientRect", "localName", "namespaceURI", "tagName", "nodeName", "nodeType", "parentNode",
        "parentElement", "firstChild", "nextSibling", "firstElementChild", "nextElementSibling", "textContent",
        "innerText", "ownerDocument", "style", "scrollTop", "scrollHeight", "clientHeight", "clientTop",
        "appendChild", "removeChild",
        "querySelectorAll", "querySelector", "getElementsByTagName", "getElementById", "getElementsByName", "body",
        "head", "title", "defaultView", "documentElement", "doctype", "URL", "styleSheets", "createElementNS",
        "createTextNode",
        "id", "name", "className", "children", "childNodes", "attributes", "matches", "shadowRoot", "forms",
        "images", "links", "location", "elements", "form", "type", "value", "length"};
    // outerHTML of the page's root, read past any name the page gives.
    const QString rootHtml = QStringLiteral(
        "Object.getOwnPropertyDescriptor(Element.prototype, 'outerHTML').get.call("
        "Object.getOwnPropertyDescriptor(Document.prototype, 'documentElement').get.call(document))");
    const QString marks = QStringLiteral(
        "(function () { var q = Document.prototype.querySelectorAll, f = q.call(document, 'iframe')[0];"
        "  return q.call(document, '#NewKSAFocusRect').length + ',' +"
        "      q.call(f.contentDocument, '#NewKSAFocusRect').length; })()");
    struct COutcome {
        QString json;
        QString styleOff;
        QString marks;
        bool restored = false;
    };
    int n = 0;
    auto run = [&](const QString& name) {
        COutcome out;
        const QString path = QStringLiteral("/named/%1.html").arg(++n);
        const QString framePath = QStringLiteral("/named/%1-frame.html").arg(n);
        QByteArray body = page;
        body.replace("@N@", name.toUtf8()).replace("@FRAME@", framePath.toUtf8());
        h->Serve(path, body);
        h->Serve(framePath, QByteArray(frame).replace("@N@", name.toUtf8()));
        if (!h->Open(h->Url(path)))
            return out;
        const CCheckReply reply = h->Evaluate(QStringLiteral("Eval*"));
        out.json = reply.json;
        // The addresses and their digests differ from page to page; the names show in no cell.
        const QString pageDigest = PathPrefix(h->Url(path)).mid(1);
        const QString frameDigest = PathPrefix(h->Url(framePath)).mid(1);
        out.json.replace(pageDigest, QStringLiteral("PAGE")).replace(frameDigest, QStringLiteral("FRAME"));
        out.json.replace(h->Url(path), QStringLiteral("PAGE")).replace(h->Url(framePath), QStringLiteral("FRAME"));
        out.json.replace(framePath, QStringLiteral("FRAME"));
        // A finding in the login form and one in the frame's form are marked.
        h->Run(QStringLiteral("Tr&data-XSPath"), PathPrefix(h->Url(path)) + QStringLiteral("input[id=\"user\"]"));
        out.marks = h->Js(marks, 0).toString();
        h->Run(QStringLiteral("Tr&data-XSPath"), PathPrefix(h->Url(framePath)) + QStringLiteral("html>body>form>label>input"));
        out.marks += QLatin1Char(' ') + h->Js(marks, 0).toString();
        const QString before = h->Js(rootHtml, 0).toString();
        h->Run(QStringLiteral("ToggleStyle"), QStringLiteral("styleoff"));
        h->Run(QStringLiteral("ToggleBkImgs"), QStringLiteral("bgimgoff"));
        out.styleOff = h->Js(rootHtml, 0).toString();
        out.styleOff.replace(QLatin1String("name=\"") + name + QLatin1Char('"'), QStringLiteral("name=\"N\""));
        out.styleOff.replace(framePath, QStringLiteral("FRAME"));
        h->Run(QStringLiteral("ToggleBkImgs"), QString());
        h->Run(QStringLiteral("ToggleStyle"), QString());
        out.restored = h->Js(rootHtml, 0).toString() == before;
        return out;
    };
    const COutcome neutral = run(QStringLiteral("neutral"));
    CResultDocPtr doc = ParseResult(neutral.json);
    ASSERT_TRUE(doc);
    // The neutral page's own findings, so that equal results mean these.
    EXPECT_EQ(FirstColumn(doc.get(), "label", "LabelConnection"), QStringLiteral("User"));
    EXPECT_EQ(GetResultArraySize(Records(doc.get(), "focusMove")), 3);
    EXPECT_EQ(FirstColumn(doc.get(), "focusMove", "ErrorType"), QStringLiteral("blur()"));
    EXPECT_EQ(GetResultArraySize(Records(doc.get(), "markuperr")), 2);
    EXPECT_EQ(ColumnText(GetResultArrayAt(Records(doc.get(), "label"), 2), "TitleAttribute"), QStringLiteral("Hidden field"));
    EXPECT_TRUE(IsRecordHidden(GetResultArrayAt(Records(doc.get(), "label"), 2)));
    EXPECT_TRUE(neutral.json.contains(QLatin1String("\"PageDigest\":\"PAGE\"")));
    EXPECT_EQ(neutral.marks, QStringLiteral("1,0 0,1"));
    EXPECT_TRUE(neutral.styleOff.contains(QLatin1String("data-newksa-inline-style=\"outline:0;")));
    EXPECT_TRUE(neutral.restored);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const COutcome named = run(QLatin1String(name));
        EXPECT_EQ(named.json.toStdString(), neutral.json.toStdString());
        EXPECT_EQ(named.marks, neutral.marks);
        EXPECT_EQ(named.styleOff.toStdString(), neutral.styleOff.toStdString());
        EXPECT_TRUE(named.restored);
    }
}

// A step inside the page's document (its own "#" link, location.hash, a pushed or a replaced
// history entry) leaves its findings named as they were: the paths of the page's findings and
// the result's PageDigest name the page by the address its document came with, and the frame's
// findings the frame by its own.
TEST(CheckScriptDriver, Paths_nameThePageByTheAddressItsDocumentCameWith)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->Serve(QStringLiteral("/steps/page.html"),
             "<!DOCTYPE html><html lang=\"ko\"><head><title>Steps</title></head><body><a href=\"#main\">skip</a>"
             "<img src=\"a.png\"><main id=\"main\"><img src=\"b.png\"></main>"
             "<iframe src=\"frame.html\" title=\"Frame\"></iframe></body></html>");
    h->Serve(QStringLiteral("/steps/frame.html"),
             "<!DOCTYPE html><html lang=\"ko\"><head><title>Frame</title></head><body><img src=\"c.png\"></body></html>");
    const QString address = h->Url(QStringLiteral("/steps/page.html"));
    ASSERT_TRUE(h->Open(address));
    ASSERT_TRUE(h->WaitForJs(QStringLiteral("!!document.querySelector('iframe').contentDocument.querySelector('img')")));
    const QString page = PathPrefix(address);
    const QString frame = PathPrefix(h->Url(QStringLiteral("/steps/frame.html")));
    // The documents the result's paths name, and the one it names the page by.
    const auto named = [&] {
        const CCheckReply reply = h->Evaluate(QStringLiteral("Eval*"));
        EXPECT_TRUE(reply.valid);
        QStringList prefixes;
        QRegularExpressionMatchIterator paths =
            QRegularExpression(QStringLiteral("\"xspath\":\"(\\*[0-9a-f]{32})")).globalMatch(reply.json);
        while (paths.hasNext()) {
            const QString prefix = paths.next().captured(1);
            if (!prefixes.contains(prefix))
                prefixes.push_back(prefix);
        }
        prefixes.sort();
        const QRegularExpressionMatch digest =
            QRegularExpression(QStringLiteral("\"PageDigest\":\"([0-9a-f]{32})\"")).match(reply.json);
        return prefixes.join(QLatin1Char(' ')) + QStringLiteral(" | page *") + digest.captured(1);
    };
    QStringList both{page, frame};
    both.sort();
    const QString expected = both.join(QLatin1Char(' ')) + QStringLiteral(" | page ") + page;
    EXPECT_EQ(named(), expected);
    const struct {
        const char* name;
        const char* step;
        const char* shows;  // the end of the address shown after it
    } steps[] = {
        {"its # link", "document.querySelector('a').click(); true", "/steps/page.html#main"},
        {"location.hash", "location.hash = 'top'; true", "/steps/page.html#top"},
        {"a pushed entry", "history.pushState({}, '', 'moved.html'); true", "/steps/moved.html"},
        {"a replaced entry", "history.replaceState({}, '', '?part=2'); true", "/steps/moved.html?part=2"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        h->Js(QString::fromUtf8(s.step), 0);
        ASSERT_TRUE(h->WaitForJs(QStringLiteral("location.href.endsWith('%1')").arg(QLatin1String(s.shows))));
        EXPECT_EQ(named(), expected);
    }
}
