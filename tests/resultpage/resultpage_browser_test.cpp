// The result page in the real engine: built from a result document, rendered by its own script,
// answering clicks with "KSAInfos:" queries.
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "browser/htmlsync.h"
#include "evaluation/itemrows.h"
#include "evaluation/resultmarks.h"
#include "evaluation/resultpage.h"
#include "support/local_http_server.h"
#include "web/webtest.h"

namespace {

// Sections of every kind: a group with a failing and a hidden passing image, capture sections,
// a title with a character reference, links with every mark, a table structure.
const char kSampleJson[] = R"j({"Version":"1.0","Scores":"/altText:2:1:0:1:-1","Sections":[)j"
    R"j({"SectID":"altText","QEval":2,"RECs":[)j"
      R"j({"hidden":false,"validStatus":"fail","seltype":2,"xspath":"*h html>body>img","contents":[)j"
        R"j({"col":"Hidden","data":""},{"col":"Preview","data":"<img alt=\"\" src=\"http://tests/pic.png\">"},)j"
        R"j({"col":"Element","data":"img"},{"col":"Contents","data":"alt 미정의"}]},)j"
      R"j({"hidden":true,"validStatus":"pass","seltype":0,"xspath":"*h html>body>img:nth-of-type(2)","contents":[)j"
        R"j({"col":"Hidden","data":""},{"col":"Preview","data":""},{"col":"Element","data":"img"},)j"
        R"j({"col":"Contents","data":"로고"}]}]},)j"
    R"j({"SectID":"altTextBG","QEval":-1,"RECs":[]},{"SectID":"altTextEmbed","QEval":-1,"RECs":[]},)j"
    R"j({"SectID":"subtitle","QEval":-1,"RECs":[]},{"SectID":"contrast","QEval":-1,"RECs":[]},)j"
    R"j({"SectID":"focusMove","QEval":-1,"RECs":[]},{"SectID":"focusMoveCap","QEval":-1,"RECs":[]},)j"
    R"j({"SectID":"pageTitle","QEval":0,"RECs":[{"hidden":false,"validStatus":"pass","seltype":0,"xspath":"*h body",)j"
      R"j("contents":[{"col":"Title","data":"제목 &amp; 부제"}]}]},)j"
    R"j({"SectID":"frame","QEval":-1,"RECs":[]},{"SectID":"blockTitle","QEval":-1,"RECs":[]},)j"
    R"j({"SectID":"linkText","QEval":1,"RECs":[)j"
      R"j({"hidden":false,"validStatus":"pass","seltype":0,"xspath":"*h a:nth-of-type(1)","contents":[{"col":"Hidden","data":""},{"col":"Element","data":"a"},{"col":"Contents","data":"홈"}]},)j"
      R"j({"hidden":false,"validStatus":"warning","seltype":1,"xspath":"*h a:nth-of-type(2)","contents":[{"col":"Hidden","data":""},{"col":"Element","data":"a"},{"col":"Contents","data":"-"}]},)j"
      R"j({"hidden":false,"validStatus":"pass","seltype":0,"xspath":"*h a:nth-of-type(3)","contents":[{"col":"Hidden","data":""},{"col":"Element","data":"a"},{"col":"Contents","data":"소개"}]},)j"
      R"j({"hidden":false,"validStatus":"","seltype":-1,"xspath":"*h a:nth-of-type(4)","contents":[{"col":"Hidden","data":""},{"col":"Element","data":"a"},{"col":"Contents","data":"더보기"}]}]},)j"
    R"j({"SectID":"table","QEval":1,"RECs":[{"hidden":false,"validStatus":"warning","seltype":1,"xspath":"*h table","contents":[)j"
      R"j({"col":"Hidden","data":""},{"col":"Structure","data":"caption: 없음, summary: 없음<table><thead><tr><th>요소</th>)j"
      R"j(<th>유무</th><th>제목셀 정보 (scope 속성값)</th></tr></thead><tbody><tr><td>thead</td><td>X</td><td>-</td></tr>)j"
      R"j(<tr><td>tfoot</td><td>X</td><td>-</td></tr><tr><td>tbody</td><td>O</td><td><ul><li>이름(col)</li></ul></td></tr>)j"
      R"j(</tbody></table>"}]}]},)j"
    R"j({"SectID":"grayscale","QEval":-1,"RECs":[]},{"SectID":"h1h6","QEval":-1,"RECs":[]}]})j";

// Page values that try to become markup or script.
const char kHostileJson[] = R"j({"Version":"1.0","Scores":"/x","Sections":[)j"
    R"j({"SectID":"altText","QEval":2,"RECs":[{"hidden":false,"validStatus":"fail","seltype":2,)j"
      R"j("xspath":"</script><script>window.pwned=6</script>","contents":[{"col":"Hidden","data":""},)j"
      R"j({"col":"Preview","data":"<img src=x onerror=\"window.pwned=1\"><script>window.pwned=2</script><svg onload=\"window.pwned=3\"></svg><img src=\"javascript:window.pwned=7\">"},)j"
      R"j({"col":"Element","data":"<b onclick=\"window.pwned=8\">img</b>"},)j"
      R"j({"col":"Contents","data":"<img src=x onerror=\"window.pwned=1\">"}]}]},)j"
    R"j({"SectID":"table","QEval":2,"RECs":[{"hidden":false,"validStatus":"fail","seltype":2,"xspath":"*h table","contents":[)j"
      R"j({"col":"Hidden","data":""},{"col":"Structure","data":"<table><tr><td style=\"position:fixed;background-image:url(javascript:x)\">)j"
      R"j(<a href=\"javascript:window.pwned=4\">a</a><iframe src=\"javascript:parent.pwned=5\"></iframe>cell</td></tr></table>"}]}]}]})j";

std::u16string Utf16(const char* utf8) { return QString::fromUtf8(utf8).toStdU16String(); }

class ResultPageBrowser : public WebTest {
protected:
    void SetUp() override
    {
        WebTest::SetUp();
        rows.BuildChildren();
        handler = &AddHandler([](const CFunctionQueryHandler::CSeen&, const CQueryCallbackRef& cb) {
            cb->Success(QString());
            return true;
        });
    }

    // Builds the page's result page and shows it; true once its script has built the results.
    bool Show(CPageRecord& page, const char* json)
    {
        CResultPageContext context;
        context.itemSettings = &rows;
        context.cuts = &cuts;
        CWideText html;
        const std::u16string text = Utf16(json);
        if (!BuildResultPage(page, false, text.c_str(), context, html))
            return false;
        browser = Open(QString(), true);
        if (!browser || !WaitLoaded(client, 0))
            return false;
        browser->LoadString(QString::fromUtf16(html.Get()), QStringLiteral("http://tests/HTMLSync"));
        return WaitForJs(browser, QStringLiteral("document.readyState === 'complete' && "
                                                 "document.getElementById('kst-result').childElementCount > 0"),
                         0);
    }

    QVariant Js(const QString& code) { return Eval(browser, code, 0); }
    QString Text(const QString& code) { return Js(code).toString(); }

    // Runs a click and waits for the query it sends; the request, or an empty text when none came.
    QString ClickAndTake(const QString& code)
    {
        const size_t before = handler->seen.size();
        Js(code);
        if (!WaitUntil([&] { return handler->seen.size() > before; }))
            return QString();
        return handler->seen[before].request;
    }

    // Runs code, then sends a marker of its own: the marker must be the next query, so the code
    // sent nothing (queries arrive in the order they were made).
    void ExpectNothingSent(const QString& code)
    {
        EXPECT_EQ(ClickAndTake(code + QStringLiteral(";\ncefQuery({request: 'KSAInfos:end'})")),
                  QStringLiteral("KSAInfos:end"))
            << code.toStdString();
    }

    // The JSON object of a "putScore" / "getScore" request.
    static QJsonObject ScoreJson(const QString& request, const QString& command)
    {
        const QString head = QStringLiteral("KSAInfos:") + command + QStringLiteral("\t0\t0\t\t");
        EXPECT_TRUE(request.startsWith(head)) << request.left(60).toStdString();
        EXPECT_TRUE(request.endsWith(QLatin1Char('\t')));
        return QJsonDocument::fromJson(request.mid(head.size(), request.size() - head.size() - 1).toUtf8()).object();
    }

    static QJsonArray RecordsOf(const QJsonObject& result, const QString& sectId)
    {
        for (const QJsonValue& section : result.value(QStringLiteral("Sections")).toArray())
            if (section.toObject().value(QStringLiteral("SectID")).toString() == sectId)
                return section.toObject().value(QStringLiteral("RECs")).toArray();
        return QJsonArray();
    }

    CCheckItemRow rows;
    CResultPageCuts cuts;  // what the page shown last left out
    CFunctionQueryHandler* handler = nullptr;
    CWebBrowser* browser = nullptr;
};

const QString kRecordRows = QStringLiteral("document.querySelectorAll('table[data-sectid=\"%1\"] > tbody > tr')");

// The red, green and blue of every opaque colour "rgb(r, g, b)" or "rgba(r, g, b, a)" in a
// computed value (a colour, or the stops of a gradient).
std::vector<std::vector<int>> OpaqueColours(const QString& computed)
{
    std::vector<std::vector<int>> out;
    const QRegularExpression colour(QStringLiteral("rgba?\\((\\d+), (\\d+), (\\d+)(, ([0-9.]+))?\\)"));
    for (auto it = colour.globalMatch(computed); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!m.hasCaptured(5) || m.captured(5).toDouble() >= 1)
            out.push_back({m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()});
    }
    return out;
}

// The WCAG 2 contrast ratio of two opaque colours.
double ContrastRatio(const std::vector<int>& a, const std::vector<int>& b)
{
    const auto luminance = [](const std::vector<int>& rgb) {
        const double weights[] = {0.2126, 0.7152, 0.0722};
        double sum = 0;
        for (int i = 0; i < 3; ++i) {
            const double c = rgb[size_t(i)] / 255.0;
            sum += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return sum;
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

TEST_F(ResultPageBrowser, LivePage_rendersRowsMarksGroupsAndTheHiddenItemsNote)
{
    rows.FindItem(u"contrast")->m_hidden = 1;
    CPageRecord page(nullptr, u"http://a/", false);
    ASSERT_TRUE(Show(page, kSampleJson));

    // The group of item 1 fails through its first member.
    EXPECT_EQ(Text("document.querySelector('div.kstFrames[data-mainsectid=altText] > h2').textContent"),
              QStringLiteral("\u00a01. 적절한 대체 텍스트 제공"));
    EXPECT_TRUE(Js("document.querySelector('div.kstFrames[data-mainsectid=altText] > h2').classList.contains('fail')")
                    .toBool());
    EXPECT_EQ(Text("document.querySelector('div.kstSection[data-sectid=altText] > h2').textContent"),
              QStringLiteral("적절한 대체 텍스트 제공(이미지) (2)"));

    // Rows: status classes, the hidden mark through the style sheet, one plain mark on a live page.
    const QString altRows = kRecordRows.arg(QStringLiteral("altText"));
    EXPECT_EQ(Js(altRows + ".length").toInt(), 2);
    EXPECT_EQ(Text(altRows + "[0].className"), QStringLiteral("fail"));
    EXPECT_EQ(Text(altRows + "[1].className"), QStringLiteral("pass hidden_el"));
    EXPECT_EQ(Text("getComputedStyle(" + altRows + "[1].cells[1], '::after').content"), QStringLiteral("\"O\""));
    EXPECT_EQ(Text(altRows + "[0].cells[4].textContent"), QStringLiteral("alt 미정의"));
    EXPECT_EQ(Js(altRows + "[0].querySelectorAll('td:last-child img').length").toInt(), 1);
    EXPECT_EQ(Js(altRows + "[0].querySelectorAll('td:last-child a').length").toInt(), 0);
    EXPECT_EQ(Text(altRows + "[0].querySelector('td:last-child img').src"),
              Text("KstMarkImages['X_s.png']"));
    // The preview image stays; every other picture is a local data address.
    EXPECT_EQ(Text(altRows + "[0].cells[2].querySelector('img').getAttribute('src')"),
              QStringLiteral("http://tests/pic.png"));
    EXPECT_EQ(Js("[...document.querySelectorAll('#kst-result img')].filter(i => !i.src.startsWith('data:image/png;base64,')).length")
                  .toInt(),
              1);

    // A seltype outside 0..2 shows as a warning; a character reference reads as its character.
    const QString linkRows = kRecordRows.arg(QStringLiteral("linkText"));
    EXPECT_EQ(Text(linkRows + "[3].className"), QStringLiteral("warning"));
    EXPECT_EQ(Text("KstResult.Sections[10].RECs[3].seltype"), QStringLiteral("1"));
    EXPECT_EQ(Text(kRecordRows.arg(QStringLiteral("pageTitle")) + "[0].cells[1].textContent"),
              QStringLiteral("제목 & 부제"));

    // The table structure is rebuilt as elements.
    EXPECT_EQ(Js(kRecordRows.arg(QStringLiteral("table")) + "[0].cells[2].querySelectorAll(':scope > table > tbody > tr').length")
                  .toInt(),
              3);
    EXPECT_TRUE(Text(kRecordRows.arg(QStringLiteral("table")) + "[0].cells[2].textContent").startsWith("caption: 없음"));

    // Empty sections: the "no data" row where the item has one, no unfolding on a live page.
    EXPECT_TRUE(Js("document.querySelector('div.kstFrames[data-sectid=subtitle] > h2').classList.contains('noentries')")
                    .toBool());
    EXPECT_EQ(Text("document.querySelector('table[data-sectid=blockTitle] p.comment').textContent"),
              QStringLiteral("자동 검출내용(Data) 없음"));
    EXPECT_EQ(Js("document.querySelectorAll('table[data-sectid=subtitle] p.comment').length").toInt(), 0);

    // Hidden item 5: its block is not shown and the note names it.
    EXPECT_EQ(Text("getComputedStyle(document.querySelector('div.kstFrames[data-sectid=contrast]')).display"),
              QStringLiteral("none"));
    EXPECT_EQ(Text("document.querySelector('h3.kst_hiddens').textContent"),
              QStringLiteral("검사항목 중 '감추기' 설정된 항목(5)이 있습니다."));
    // The page's font is the installed Nanum Gothic.
    EXPECT_TRUE(Text("getComputedStyle(document.getElementById('kst-result')).fontFamily").contains("Nanum Gothic"));
    Js("document.fonts.load('12px \"Nanum Gothic\"', '가').then(faces => { window.fontState = faces.map(f => f.status).join(); },"
       " () => { window.fontState = 'failed'; })");
    ASSERT_TRUE(WaitForJs(browser, QStringLiteral("window.fontState !== undefined"), 0));
    EXPECT_EQ(Text("window.fontState"), QStringLiteral("loaded"));
}

TEST_F(ResultPageBrowser, Clicks_sendTheirKsaInfosQueries)
{
    CPageRecord page(nullptr, u"http://a/", false);
    ASSERT_TRUE(Show(page, kSampleJson));

    // A record row asks the host to highlight its element.
    EXPECT_EQ(ClickAndTake(kRecordRows.arg(QStringLiteral("linkText")) + "[1].click()"),
              QStringLiteral("KSAInfos:Tr&data-XSPath\t0\t*h a:nth-of-type(2)\t--cb--\t..."));
    // The page title's row points at nothing; the example link sends the item and does not fold.
    const QString titleGroup = QStringLiteral("document.querySelector('div.kstFrames[data-mainsectid=pageTitle] > h2')");
    EXPECT_EQ(ClickAndTake(kRecordRows.arg(QStringLiteral("pageTitle")) + "[0].click();" + titleGroup +
                           ".querySelector('a.second').click()"),
              QStringLiteral("KSAInfos:pop_guide\t0\t\t\t15\t"));
    EXPECT_TRUE(Js(titleGroup + ".classList.contains('folded')").toBool());
    // Tool buttons send their ids.
    EXPECT_EQ(ClickAndTake("document.getElementById('btn_cap_subtitle').click()"),
              QStringLiteral("KSAInfos:btn_cap_subtitle\t0\t\t\t"));
    EXPECT_EQ(ClickAndTake("document.getElementById('btn_contrast2').click()"),
              QStringLiteral("KSAInfos:btn_contrast2\t0\t\t\t"));
    EXPECT_EQ(ClickAndTake("document.getElementById('btn_togglestyle').click()"),
              QStringLiteral("KSAInfos:btn_togglestyle\t0\t\t\t"));

    // Headings fold and unfold; an empty one on a live page stays folded.
    const QString member = QStringLiteral("document.querySelector('div.kstSection[data-sectid=altText] > h2')");
    Js(member + ".click()");
    EXPECT_FALSE(Js(member + ".classList.contains('folded')").toBool());
    EXPECT_EQ(Text(member + ".querySelector('img.arrow').src"), Text("KstMarkImages['arrow_u.png']"));
    const QString empty = QStringLiteral("document.querySelector('div.kstSection[data-sectid=altTextBG] > h2')");
    Js(empty + ".click()");
    EXPECT_TRUE(Js(empty + ".classList.contains('folded')").toBool());
    // Marks on a live page change nothing.
    EXPECT_EQ(ClickAndTake(kRecordRows.arg(QStringLiteral("altText")) + "[0].querySelector('td:last-child img').click()"),
              QStringLiteral("KSAInfos:Tr&data-XSPath\t0\t*h html>body>img\t--cb--\t..."));
}

TEST_F(ResultPageBrowser, SavedPage_markChangeSendsTheWholeResultWithPutScore)
{
    CPageRecord page(nullptr, u"http://a/", true);
    ASSERT_TRUE(Show(page, kSampleJson));
    const QString linkRows = kRecordRows.arg(QStringLiteral("linkText"));
    EXPECT_EQ(Js(linkRows + "[2].querySelectorAll('td:last-child a').length").toInt(), 3);

    const QString request = ClickAndTake(linkRows + "[2].querySelector('a img.blaX').click()");
    ASSERT_TRUE(request.startsWith("KSAInfos:putScore\t0\t0\t\t{\"Version\":\"1.0\",\"Scores\":\"/"))
        << request.left(80).toStdString();
    const QJsonObject result = ScoreJson(request, QStringLiteral("putScore"));
    EXPECT_EQ(result.keys().size(), 3);
    const QJsonArray links = RecordsOf(result, QStringLiteral("linkText"));
    ASSERT_EQ(links.size(), 4);
    EXPECT_EQ(links[2].toObject().value("seltype").toInt(-9), 2);
    EXPECT_EQ(links[3].toObject().value("seltype").toInt(-9), 1);  // was -1: sent back as a warning
    const QString scores = result.value("Scores").toString();
    EXPECT_TRUE(scores.contains("/linkText:4:1:2:1:-1")) << scores.toStdString();
    for (const QString& segment : scores.split('/', Qt::SkipEmptyParts))
        EXPECT_TRUE(segment.endsWith(":-1")) << segment.toStdString();

    // The row and its section heading follow the mark.
    EXPECT_EQ(Text(linkRows + "[2].className"), QStringLiteral("fail"));
    EXPECT_TRUE(Js("document.querySelector('div.kstFrames[data-sectid=linkText] > h2').classList.contains('fail')")
                    .toBool());
    EXPECT_EQ(Text(linkRows + "[2].querySelector('img.blaX').src"), Text("KstMarkImages['X_s.png']"));
    EXPECT_EQ(Text(linkRows + "[2].querySelector('img.blaO').src"), Text("KstMarkImages['O_g.png']"));
}

TEST_F(ResultPageBrowser, Captures_showTheirPicturesAndSendNumbersWithoutPictureData)
{
    CPageRecord page(nullptr, u"http://a/", true);
    const uint8_t png[] = {1, 2, 3};
    for (auto [key, id, description, selection] :
         {std::make_tuple(u"subtitle", 21u, u"?>?" u"?>?", 2), std::make_tuple(u"focusMoveCap", 22u, u"설명", 0)}) {
        auto* capture = new CPageCapture(&page, key);
        capture->m_width = 40;
        capture->m_height = 30;
        capture->m_captureId = id;
        capture->m_description = description;
        capture->m_selection = selection;
        capture->m_image.Append(png, 3);
        page.m_itemCaptures.Add(capture);
    }
    ASSERT_TRUE(Show(page, kSampleJson));

    const QString picture = QStringLiteral("document.querySelector('#subtitleimgtable img.kst_capture')");
    EXPECT_EQ(Text(picture + ".title"), QStringLiteral("?>?" "?>?"));  // a Base64 form with two "/"
    EXPECT_EQ(Text(picture + ".src"), QStringLiteral("data:image/png;base64,AQID"));
    EXPECT_EQ(Text("document.querySelector('#focusMoveCapimgtable img.kst_capture').title"), QStringLiteral("설명"));
    EXPECT_EQ(ClickAndTake("document.querySelector('#subtitleimgtable button.kst_del').click()"),
              QStringLiteral("KSAInfos:del_CapItem_subtitle\t0\t21\t\t"));
    EXPECT_EQ(ClickAndTake(picture + ".click()"), QStringLiteral("KSAInfos:CapItem_subtitle\t0\t21\t\t"));

    // A mark change sends every capture section without its pictures, the marks as numbers.
    QJsonObject result = ScoreJson(ClickAndTake("document.querySelector('#subtitleimgtable img.blaO').click()"),
                                   QStringLiteral("putScore"));
    for (const char* sectId : {"subtitle", "focusMoveCap"}) {
        const QJsonArray records = RecordsOf(result, QString::fromLatin1(sectId));
        ASSERT_EQ(records.size(), 1) << sectId;
        const QJsonObject record = records[0].toObject();
        EXPECT_TRUE(record.value("seltype").isDouble()) << sectId;
        const QJsonArray contents = record.value("contents").toArray();
        EXPECT_EQ(contents[0].toObject().value("col").toString(), QStringLiteral("Remove"));
        EXPECT_EQ(contents[0].toObject().value("data").toString(), QString()) << sectId;
    }
    EXPECT_EQ(RecordsOf(result, "subtitle")[0].toObject().value("seltype").toInt(-9), 0);
    EXPECT_EQ(RecordsOf(result, "subtitle")[0].toObject().value("contents").toArray()[1].toObject().value("data").toString(),
              QStringLiteral("40/30/21/4/2/Pz4_Pz4_"));
    // The page keeps its pictures.
    EXPECT_EQ(Text(picture + ".src"), QStringLiteral("data:image/png;base64,AQID"));

    // The host refreshes one section: it is rebuilt and the result goes back with getScore.
    const QString refresh = QStringLiteral("NewKSA_Do1st(this, this.document, 'refresh_focusMoveCaps', 7, '%1', '7')");
    result = ScoreJson(ClickAndTake(refresh.arg(":imgs=1;:img0=40/30/23/4/1/;:img0data=AQID;")),
                       QStringLiteral("getScore"));
    ASSERT_EQ(RecordsOf(result, "focusMoveCap").size(), 1);
    EXPECT_TRUE(RecordsOf(result, "focusMoveCap")[0].toObject().value("seltype").isDouble());
    EXPECT_EQ(RecordsOf(result, "focusMoveCap")[0].toObject().value("seltype").toInt(-9), 1);
    EXPECT_EQ(Text("document.querySelector('#focusMoveCapimgtable button.kst_del') && "
                   "document.querySelector('#focusMoveCapimgtable img.kst_capture').src"),
              QStringLiteral("data:image/png;base64,AQID"));

    ScoreJson(ClickAndTake(refresh.arg(":imgs=0;")), QStringLiteral("getScore"));
    const QString heading = QStringLiteral("document.querySelector('div.kstSection[data-sectid=focusMoveCap] > h2')");
    EXPECT_TRUE(Text(heading + ".querySelector('.itemcount').textContent").contains("(0)"));
    EXPECT_TRUE(Js(heading + ".classList.contains('noitems')").toBool());
    EXPECT_TRUE(Js("document.querySelector('div.kstFrames[data-mainsectid=focusMove] > h2').classList.contains('noitems')")
                    .toBool());
    EXPECT_EQ(Js("document.querySelectorAll('#focusMoveCapimgtable').length").toInt(), 1);

    // Other command words and sections that take no captures do nothing.
    ExpectNothingSent("NewKSA_Do1st(this, this.document, 'refresh_altTexts', 8, ':imgs=0;', '8');"
                      "NewKSA_Do1st(this, this.document, 'reload_subtitles', 9, ':imgs=0;', '9')");
}

// A re-check that keeps the captures gives their sections the records and scores that the result
// page shows for them and sends back with its next score: marked, not marked yet (△), with and
// without a description, in a hidden item too.
TEST_F(ResultPageBrowser, Captures_keptByARecheckAreTheRecordsThePageSends)
{
    rows.FindItem(u"h1h6")->m_hidden = 1;
    CPageRecord page(nullptr, u"http://a/", true);
    const uint8_t png[] = {1, 2, 3, 4};
    for (auto [key, id, description, selection] :
         {std::make_tuple(u"contrast", 31u, u"", 2), std::make_tuple(u"contrast", 32u, u"?>?" u"설명", 1),
          std::make_tuple(u"subtitle", 33u, u"", -1), std::make_tuple(u"h1h6", 34u, u"", 0)}) {
        auto* capture = new CPageCapture(&page, key);
        capture->m_width = 40;
        capture->m_height = 30;
        capture->m_captureId = id;
        capture->m_description = description;
        capture->m_selection = selection;
        capture->m_image.Append(png, 4);
        page.m_itemCaptures.Add(capture);
    }
    // The check's result, with a score segment for each capture section as the check gives it.
    std::u16string fresh = Utf16(kSampleJson);
    const std::u16string scores = u"/altText:2:1:0:1:-1";
    fresh.replace(fresh.find(scores), scores.size(),
                  scores + u"/subtitle:0:0:0:0:-1/contrast:0:0:0:0:-1/grayscale:0:0:0:0:-1/h1h6:0:0:0:0:-1");
    CWideText json;
    json.Assign(fresh.c_str(), int(fresh.size()));
    ASSERT_EQ(PutCaptureRecords(page, json), 4);
    const QJsonObject kept = QJsonDocument::fromJson(QString::fromUtf16(json.Get()).toUtf8()).object();
    ASSERT_FALSE(kept.isEmpty());

    ASSERT_TRUE(Show(page, kSampleJson));
    const QJsonObject sent = ScoreJson(ClickAndTake("NEWKSA_putScore('getScore')"), QStringLiteral("getScore"));
    // The counts of a section's score segment.
    const auto counts = [](const QJsonObject& result, const QString& id) {
        for (const QString& segment : result.value("Scores").toString().split('/', Qt::SkipEmptyParts))
            if (segment.section(':', 0, 0) == id)
                return segment.section(':', 0, 4);
        return QString();
    };
    for (const char* sectId : {"subtitle", "contrast", "h1h6", "grayscale"}) {
        const QString id = QString::fromLatin1(sectId);
        EXPECT_EQ(counts(kept, id), counts(sent, id));
        EXPECT_EQ(RecordsOf(kept, id), RecordsOf(sent, id)) << sectId << "\nkept: "
            << QJsonDocument(RecordsOf(kept, id)).toJson(QJsonDocument::Compact).toStdString()
            << "\nsent: " << QJsonDocument(RecordsOf(sent, id)).toJson(QJsonDocument::Compact).toStdString();
    }
    EXPECT_EQ(counts(kept, "contrast"), QStringLiteral("contrast:2:0:1:1"));
}

TEST_F(ResultPageBrowser, Contrast_failsARatioJustBelowItsLevel)
{
    CPageRecord page(nullptr, u"http://a/", false);
    ASSERT_TRUE(Show(page, kSampleJson));
    // The tool opens with the ratio of the pair it shows, black on white.
    EXPECT_EQ(Text("document.getElementById('span_contrast3_value').textContent"), QStringLiteral("21.0 : 1"));
    EXPECT_EQ(Text("document.getElementById('td_contrast_level0').textContent"), QStringLiteral("준수"));
    EXPECT_EQ(Text("document.getElementById('td_contrast_level1').textContent"), QStringLiteral("준수"));

    struct Case {
        const char* command;
        const char* colour;
        const char* shown;
        const char* normal;  // 4.5 : 1
        const char* large;   // 3 : 1
    };
    const Case cases[] = {
        {"contrast1", "#777777", "4.4 : 1", "미준수", "준수"},  // 4.48 : 1 is not 4.5 : 1
        {"contrast1", "#767676", "4.5 : 1", "준수", "준수"},    // 4.54 : 1
        {"contrast1", "#949494", "3.0 : 1", "미준수", "준수"},  // 3.03 : 1
        {"contrast1", "#959595", "2.9 : 1", "미준수", "미준수"},  // 2.99 : 1
        {"contrast1", "#000000", "21.0 : 1", "준수", "준수"},
        {"contrast2", "#000000", "1.0 : 1", "미준수", "미준수"},  // the same colour on both sides
        {"contrast1", "#ffffff", "21.0 : 1", "준수", "준수"},    // white on black
        {"contrast2", "#767676", "4.5 : 1", "준수", "준수"},    // the lighter colour may be either
        {"contrast2", "red", "4.5 : 1", "준수", "준수"},        // not a colour text: ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.colour);
        // In the host's own call.
        Js(ResultPageCall(kResultEntryContrast, QString::fromLatin1(c.command), 0, QString::fromLatin1(c.colour)));
        EXPECT_EQ(Text("document.getElementById('span_contrast3_value').textContent"), QString::fromUtf8(c.shown));
        EXPECT_EQ(Text("document.getElementById('td_contrast_level0').textContent"), QString::fromUtf8(c.normal));
        EXPECT_EQ(Text("document.getElementById('td_contrast_level1').textContent"), QString::fromUtf8(c.large));
    }
    EXPECT_EQ(Text("document.getElementById('span_contrast1_value').textContent"), QStringLiteral("#ffffff"));
    EXPECT_EQ(Text("document.getElementById('span_contrast2_color').getAttribute('style')"),
              QStringLiteral("background-color:#767676"));
}

// The headings are 12 px text: in every state the page gives them, their text reads at 4.5:1 or
// more on their own background, and pass, warning and fail read in colours of their own.
TEST_F(ResultPageBrowser, Headings_readInEveryStateAndTellTheirStatusApart)
{
    CPageRecord page(nullptr, u"http://a/", false);
    ASSERT_TRUE(Show(page, kSampleJson));
    const char* const headings[] = {
        "div.kstFrames[data-mainsectid=altText] > h2",  // a group
        "div.kstFrames[data-sectid=linkText] > h2",     // a top item
        "div.kstSection[data-sectid=altText] > h2",     // a group member
    };
    for (const char* heading : headings) {
        const QString h = QStringLiteral("document.querySelector('%1')").arg(QLatin1String(heading));
        ASSERT_TRUE(Js(h + " !== null").toBool()) << heading;
        // A capture section of a live page refreshed empty carries both.
        for (const char* empty : {"", "noentries", "noitems", "noentries noitems"}) {
            std::vector<std::vector<int>> texts;
            for (const char* status : {"pass", "warning", "fail"}) {
                const QString classes = QStringLiteral("folded %1 %2").arg(QLatin1String(empty), QLatin1String(status));
                SCOPED_TRACE(std::string(heading) + " " + classes.toStdString());
                Js(h + ".className = '" + classes + "'");
                const QString text = Text("getComputedStyle(" + h + ").color");
                const QString back = Text("getComputedStyle(" + h + ").backgroundColor");
                const std::vector<std::vector<int>> texts1 = OpaqueColours(text), backs = OpaqueColours(back);
                ASSERT_EQ(texts1.size(), 1u) << text.toStdString();
                ASSERT_EQ(backs.size(), 1u) << back.toStdString();
                const std::vector<int>& textRgb = texts1[0];
                const std::vector<int>& backRgb = backs[0];
                EXPECT_GE(ContrastRatio(textRgb, backRgb), 4.5) << text.toStdString() << " on " << back.toStdString();
                for (const std::vector<int>& other : texts)
                    EXPECT_NE(textRgb, other) << text.toStdString();
                texts.push_back(textRgb);
            }
        }
    }
}

// Record rows keep their colours; their text, hidden elements' included, reads at 4.5:1 or more on
// every stop of the row's background, and so does the note of an empty table.
TEST_F(ResultPageBrowser, RowTexts_readOnEveryRowColour)
{
    CPageRecord page(nullptr, u"http://a/", false);
    ASSERT_TRUE(Show(page, kSampleJson));
    const QString cell = kRecordRows.arg(QStringLiteral("altText")) + "[0].cells[4]";
    const QString note = QStringLiteral("document.querySelector('table[data-sectid=blockTitle] p.comment')");
    ASSERT_TRUE(Js(cell + " !== undefined && " + note + " !== null").toBool());
    const auto expectReadable = [&](const QString& element, const QString& backdrop) {
        const std::vector<std::vector<int>> text = OpaqueColours(Text("getComputedStyle(" + element + ").color"));
        const std::vector<std::vector<int>> backs =
            OpaqueColours(Text("getComputedStyle(" + backdrop + ").backgroundColor + ' ' + getComputedStyle(" +
                               backdrop + ").backgroundImage"));
        ASSERT_EQ(text.size(), 1u);
        ASSERT_FALSE(backs.empty());
        for (const std::vector<int>& back : backs)
            EXPECT_GE(ContrastRatio(text[0], back), 4.5)
                << text[0][0] << "," << text[0][1] << "," << text[0][2] << " on " << back[0] << "," << back[1] << ","
                << back[2];
    };
    for (const char* status : {"pass", "warning", "fail"}) {
        for (const char* hidden : {"", " hidden_el"}) {
            SCOPED_TRACE(std::string(status) + hidden);
            Js(kRecordRows.arg(QStringLiteral("altText")) + "[0].className = '" + status + hidden + "'");
            expectReadable(cell, cell);
        }
    }
    expectReadable(note, "document.querySelector('table[data-sectid=blockTitle]')");
}

TEST_F(ResultPageBrowser, HostileValues_showAsTextAndRunNothing)
{
    CPageRecord page(nullptr, u"http://a/", true);
    ASSERT_TRUE(Show(page, kHostileJson));
    const QString altRow = kRecordRows.arg(QStringLiteral("altText")) + "[0]";
    ASSERT_EQ(Js(kRecordRows.arg(QStringLiteral("altText")) + ".length").toInt(), 1);

    // Text cells hold the markup as text.
    EXPECT_EQ(Text(altRow + ".cells[4].textContent"), QStringLiteral("<img src=x onerror=\"window.pwned=1\">"));
    EXPECT_EQ(Text(altRow + ".cells[3].textContent"), QStringLiteral("<b onclick=\"window.pwned=8\">img</b>"));
    EXPECT_EQ(Js(altRow + ".cells[3].children.length + " + altRow + ".cells[4].children.length").toInt(), 0);
    // The preview keeps harmless images only, without handlers or script addresses.
    const QString preview = altRow + ".cells[2]";
    EXPECT_EQ(Js(preview + ".querySelectorAll('script,svg,iframe,a,[onerror],[onload],[onclick]').length").toInt(), 0);
    EXPECT_EQ(Js(preview + ".querySelectorAll('img').length").toInt(), 2);
    EXPECT_EQ(Js("[..." + preview + ".querySelectorAll('img')].filter(i => i.hasAttribute('src')).length").toInt(), 0);
    // The structure keeps its table, loses the link, frame and unsafe style.
    const QString structure = kRecordRows.arg(QStringLiteral("table")) + "[0].cells[2]";
    EXPECT_EQ(Js(structure + ".querySelectorAll('a,iframe,[style]').length").toInt(), 0);
    EXPECT_EQ(Js(structure + ".querySelectorAll('table td').length").toInt(), 1);
    EXPECT_TRUE(Text(structure + ".textContent").endsWith("cell"));
    // The selector path that tried to close the script element is data, sent back as it came.
    EXPECT_EQ(ClickAndTake(altRow + ".click()"),
              QStringLiteral("KSAInfos:Tr&data-XSPath\t0\t</script><script>window.pwned=6</script>\t--cb--\t..."));
    EXPECT_EQ(Js("typeof window.pwned").toString(), QStringLiteral("undefined"));
    EXPECT_EQ(Js("document.scripts.length").toInt(), 4);
}

// A slip in the page's escaping lets markup into it: whatever it holds runs nothing and loads
// nothing, while the page's own script builds the results and the preview images show.
TEST_F(ResultPageBrowser, Policy_markupThatSlipsInRunsAndLoadsNothingButThePreviewsShow)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    QImage pixels(4, 3, QImage::Format_RGB32);
    pixels.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(pixels.save(&buffer, "PNG"));
    for (const char* path : {"/pic.png", "/bg.png", "/structure.png", "/slipped.png", "/styled.png"})
        server.Put(QString::fromLatin1(path), png, QByteArrayLiteral("image/png"));
    const QByteArray origin = server.Url(QString()).toUtf8();

    // The result: an image preview, a background preview and a table structure with an image.
    const QByteArray json =
        R"j({"Version":"1.0","Scores":"/x","Sections":[{"SectID":"altText","QEval":2,"RECs":[{"hidden":false,)j"
        R"j("validStatus":"fail","seltype":2,"xspath":"*h html>body>img","contents":[{"col":"Hidden","data":""},)j"
        R"j({"col":"Preview","data":"<img alt=\"\" src=\")j" + origin + R"j(/pic.png\">"},)j"
        R"j({"col":"Element","data":"img"},{"col":"Contents","data":"alt"}]}]},)j"
        R"j({"SectID":"altTextBG","QEval":-1,"RECs":[{"hidden":false,"validStatus":"","seltype":1,"xspath":"*h div",)j"
        R"j("contents":[{"col":"Hidden","data":""},{"col":"Preview","data":"<span style=\"background-image: )j"
        R"j(url(&quot;)j" + origin + R"j(/bg.png&quot;); width: 20px; height: 20px; display: inline-block;\"></span>"},)j"
        R"j({"col":"Contents","data":"bg"}]}]},)j"
        R"j({"SectID":"table","QEval":2,"RECs":[{"hidden":false,"validStatus":"fail","seltype":2,"xspath":"*h table",)j"
        R"j("contents":[{"col":"Hidden","data":""},{"col":"Structure","data":"<table><tr><td><img src=\")j" + origin +
        R"j(/structure.png\">cell</td></tr></table>"}]}]}]})j";
    CPageRecord page(nullptr, u"http://a/", false);
    CResultPageContext context;
    context.itemSettings = &rows;
    CWideText built;
    const std::u16string text = Utf16(json.constData());
    ASSERT_TRUE(BuildResultPage(page, false, text.c_str(), context, built));
    QString html = QString::fromUtf16(built.Get());
    // The slip: markup in the body, before the page's own scripts.
    const QString slipped = QStringLiteral(
        "<script>window.pwned = 1;</script><img src=\"data:,\" onerror=\"window.pwned = 2\">"
        "<img src=\"%1/slipped.png\" onload=\"window.pwned = 3\"><div style=\"background-image: url(%1/styled.png); "
        "width: 9px; height: 9px\"></div><iframe srcdoc=\"<script>parent.pwned = 4</script>\"></iframe>"
        "<object data=\"%1/slipped.png\"></object><link rel=\"stylesheet\" href=\"%1/slipped.css\">")
                                .arg(QString::fromUtf8(origin));
    ASSERT_TRUE(html.contains(QStringLiteral("<div id=\"kst-result\">")));
    html.replace(QStringLiteral("<div id=\"kst-result\">"), slipped + QStringLiteral("<div id=\"kst-result\">"));

    browser = Open(QString(), true);
    ASSERT_TRUE(browser && WaitLoaded(client, 0));
    browser->LoadString(html, QStringLiteral("http://tests/HTMLSync"));
    ASSERT_TRUE(WaitForJs(browser, QStringLiteral("document.readyState === 'complete' && "
                                                  "document.getElementById('kst-result').childElementCount > 0 && "
                                                  "KstPendingRows.length === 0"),
                          0));
    // Every section unfolded, so that the background preview is drawn.
    Js("document.querySelectorAll('h2.folded').forEach(h => h.classList.remove('folded'))");
    const QString previewImg = kRecordRows.arg(QStringLiteral("altText")) + "[0].cells[2].querySelector('img')";
    ASSERT_TRUE(WaitForJs(browser, previewImg + ".complete && " + previewImg + ".naturalWidth === 4", 0));
    ASSERT_TRUE(WaitUntil([&] { return server.RequestLog().contains(QStringLiteral("GET /bg.png")); }));
    // The page's own script still answers clicks with its queries.
    EXPECT_EQ(ClickAndTake(kRecordRows.arg(QStringLiteral("altText")) + "[0].click()"),
              QStringLiteral("KSAInfos:Tr&data-XSPath\t0\t*h html>body>img\t--cb--\t..."));
    // A moment for anything slipped in to load or run.
    QTest::qWait(500);
    EXPECT_EQ(Js("typeof window.pwned").toString(), QStringLiteral("undefined"));
    EXPECT_EQ(server.RequestLog().filter(QStringLiteral("slipped")), QStringList());
    EXPECT_EQ(server.RequestLog().filter(QStringLiteral("styled")), QStringList());
    // The structure's image is markup of the page too, never a preview: not loaded.
    EXPECT_EQ(Js(kRecordRows.arg(QStringLiteral("table")) + "[0].cells[2].querySelectorAll('img').length").toInt(), 1);
    EXPECT_EQ(server.RequestLog().filter(QStringLiteral("structure")), QStringList());
}

TEST_F(ResultPageBrowser, InvalidJson_buildsAnEmptyPageWithoutRunningIt)
{
    CPageRecord page(nullptr, u"http://a/", true);
    CResultPageContext context;
    CWideText html;
    ASSERT_TRUE(BuildResultPage(page, false, u"{\"Version\":\"1.0\"};window.pwned=1;({})", context, html));
    browser = Open(QString(), true);
    ASSERT_TRUE(WaitLoaded(client, 0));
    browser->LoadString(QString::fromUtf16(html.Get()), QStringLiteral("http://tests/HTMLSync"));
    ASSERT_TRUE(WaitForJs(browser, QStringLiteral("document.readyState === 'complete' && "
                                                  "typeof RawRefreshCapItem === 'function'"), 0));
    EXPECT_EQ(Js("KstResult === null").toBool(), true);
    EXPECT_EQ(Js("typeof window.pwned").toString(), QStringLiteral("undefined"));
    // The capture sections have no blocks: refreshing them does nothing.
    ExpectNothingSent("NewKSA_Do1st(this, this.document, 'refresh_subtitles', 1, ':imgs=0;', '1')");
}

namespace {

// A result with more link rows than the page builds before it is first shown; the marks cycle
// through 0, 1 and 2, and the last record has a mark out of range.
std::string ManyLinksJson(int count)
{
    std::string json = R"j({"Version":"1.0","Scores":"/linkText","Sections":[{"SectID":"linkText","QEval":1,"RECs":[)j";
    for (int i = 0; i < count; ++i) {
        const int selType = i == count - 1 ? 7 : i % 3;
        json += (i ? "," : "") + std::string(R"j({"hidden":false,"seltype":)j") + std::to_string(selType) +
                R"j(,"xspath":"*h a:nth-of-type()j" + std::to_string(i + 1) +
                R"j()","contents":[{"col":"Hidden","data":""},{"col":"Element","data":"a"},{"col":"Contents","data":"링크 )j" +
                std::to_string(i + 1) + R"j("}]})j";
    }
    return json + "]}]}";
}

const QString kLinkRows = QStringLiteral("document.querySelectorAll('table[data-sectid=linkText] > tbody > tr')");
const QString kLinkHeading = QStringLiteral("document.querySelector('div.kstFrames[data-sectid=linkText] > h2')");
// The row numbers of the link table, joined, and whether they run 1..n in order.
const QString kLinkOrder = QStringLiteral(
    "(function () { var rows = [...%1]; return rows.length + ':' +"
    " rows.every(function (r, i) { return r.getAttribute('data-rowno') === String(i + 1) &&"
    " r.cells[3].textContent === '링크 ' + (i + 1); }); })()").arg(kLinkRows);

}  // namespace

TEST_F(ResultPageBrowser, ManyRows_areAllBuiltInOrderAfterTheFirstPaint)
{
    CPageRecord page(nullptr, u"http://a/", false);
    const std::string json = ManyLinksJson(400);
    ASSERT_TRUE(Show(page, json.c_str()));
    ASSERT_TRUE(WaitForJs(browser, QStringLiteral("KstPendingRows.length === 0"), 0));
    EXPECT_EQ(Text(kLinkOrder), QStringLiteral("400:true"));
    EXPECT_EQ(Text(kLinkRows + "[399].className"), QStringLiteral("warning"));
    EXPECT_EQ(ClickAndTake(kLinkRows + "[399].click()"),
              QStringLiteral("KSAInfos:Tr&data-XSPath\t0\t*h a:nth-of-type(400)\t--cb--\t..."));
}

TEST_F(ResultPageBrowser, ManyRows_notBuiltYetAreBuiltAtOnceWhenNeeded)
{
    CPageRecord page(nullptr, u"http://a/", true);
    const std::string json = ManyLinksJson(400);
    ASSERT_TRUE(Show(page, json.c_str()));

    // Each check rebuilds the page and asks in the same task, before any later rows could come.
    const QString rebuilt = QStringLiteral("kstBuildPage(); var shown = %1.length; ").arg(kLinkRows);
    EXPECT_LT(Js(rebuilt + "shown").toInt(), 400);
    EXPECT_GT(Js(rebuilt + "KstPendingRows.length").toInt(), 0);
    // Unfolding a section shows all of its rows.
    EXPECT_EQ(Text(rebuilt + kLinkHeading + ".click(); " + kLinkOrder), QStringLiteral("400:true"));
    EXPECT_FALSE(Js(kLinkHeading + ".classList.contains('folded')").toBool());
    // Copying takes the whole page.
    EXPECT_EQ(Text(rebuilt + "document.body.dispatchEvent(new Event('copy', {bubbles: true})); " + kLinkOrder),
              QStringLiteral("400:true"));

    // A score sent while rows are missing counts every record, the late ones read as shown.
    const QJsonObject result =
        ScoreJson(ClickAndTake(rebuilt + "NEWKSA_putScore('putScore')"), QStringLiteral("putScore"));
    const QJsonArray links = RecordsOf(result, QStringLiteral("linkText"));
    ASSERT_EQ(links.size(), 400);
    EXPECT_EQ(links[399].toObject().value("seltype").toInt(-9), 1);
    EXPECT_EQ(links[399].toObject().value("validStatus").toString(), QStringLiteral("warning"));
    EXPECT_TRUE(result.value("Scores").toString().contains("/linkText:400:133:134:133:-1"))
        << result.value("Scores").toString().toStdString();

    // A mark changed on a late row once it is there.
    ASSERT_TRUE(WaitForJs(browser, QStringLiteral("KstPendingRows.length === 0"), 0));
    const QJsonObject marked = ScoreJson(ClickAndTake(kLinkRows + "[398].querySelector('a img.blaO').click()"),
                                         QStringLiteral("putScore"));
    EXPECT_EQ(RecordsOf(marked, QStringLiteral("linkText"))[398].toObject().value("seltype").toInt(-9), 0);
}

// A long preview cell that shows no picture is left out of the page's copy: its cell says so, in a
// markup column and in a text column alike, and its row stays whole; the copy the page sends back
// after a mark holds it again once the host puts it back.
TEST_F(ResultPageBrowser, LongPreviewCell_isSaidLeftOutAndComesBackWithTheScore)
{
    CPageRecord page(nullptr, u"http://a/", true);
    std::string address = "http://a/";
    for (int i = 0; i < 17000; ++i)
        address += "\xEA\xB0\x80";  // U+AC00
    const std::string json =
        "{\"Version\":\"1.0\",\"Scores\":\"/altText:2:0:0:2:-1\",\"Sections\":[{\"SectID\":\"altText\",\"QEval\":2,"
        "\"RECs\":[{\"hidden\":false,\"validStatus\":\"fail\",\"seltype\":-1,\"xspath\":\"*h img\",\"contents\":["
        "{\"col\":\"Hidden\",\"data\":\"\"},{\"col\":\"Preview\",\"data\":\"<img alt=\\\"\\\" src=\\\"" + address + "\\\">\"},"
        "{\"col\":\"Element\",\"data\":\"IMG\"},{\"col\":\"Contents\",\"data\":\"alt 없음\"}]},"
        "{\"hidden\":false,\"validStatus\":\"fail\",\"seltype\":-1,\"xspath\":\"*h img:nth-of-type(2)\",\"contents\":["
        "{\"col\":\"Hidden\",\"data\":\"\"},{\"col\":\"Preview\",\"data\":\"<img alt=\\\"\\\" src=\\\"http://a/b.png\\\">\"},"
        "{\"col\":\"Element\",\"data\":\"IMG\"},{\"col\":\"Contents\",\"data\":\"alt 없음\"}]},"
        "{\"hidden\":false,\"validStatus\":\"fail\",\"seltype\":-1,\"xspath\":\"*h img:nth-of-type(3)\",\"contents\":["
        "{\"col\":\"Preview\",\"data\":\"<img alt=\\\"\\\" src=\\\"" + address + "\\\">\"}]},"
        "{\"hidden\":false,\"validStatus\":\"fail\",\"seltype\":-1,\"xspath\":\"*h img:nth-of-type(4)\",\"contents\":["
        "{\"col\":\"Hidden\",\"data\":\"\"},{\"col\":\"Preview\",\"data\":\"<img alt=\\\"지도\\\" "
        "src=\\\"data:image/png;base64," + std::string(20000, 'Q') + "\\\">\"}]}]}]}";
    ASSERT_TRUE(Show(page, json.c_str()));
    ASSERT_EQ(cuts.cells.size(), 2u);
    CWideText said;
    said.LoadString(nullptr, kIdsPictureLeftOut);
    const QString saidText = QString::fromUtf16(said.Get());
    ASSERT_FALSE(saidText.isEmpty());
    const QString altRows = kRecordRows.arg(QStringLiteral("altText"));
    EXPECT_EQ(Js(altRows + ".length").toInt(), 4);
    // A long inline picture is shown.
    EXPECT_EQ(Js(altRows + "[3].querySelectorAll('img[src^=\"data:image/png;base64,QQQQ\"]').length").toInt(), 1);
    EXPECT_EQ(Js(altRows + "[0].querySelectorAll('img[src^=\"http://a/\"]').length").toInt(), 0);
    for (const char* row : {"[0]", "[2]"}) {
        EXPECT_FALSE(Text(altRows + row + ".innerHTML").contains(QStringLiteral("kst-cut"))) << row;
        EXPECT_TRUE(Text(altRows + row + ".textContent").contains(saidText)) << row;
    }
    EXPECT_TRUE(Text(altRows + "[0].textContent").contains(QStringLiteral("alt 없음")));
    EXPECT_EQ(Js(altRows + "[1].querySelectorAll('img[src=\"http://a/b.png\"]').length").toInt(), 1);

    const QString request = ClickAndTake(altRows + "[0].querySelector('a img.blaO').click()");
    const QString head = QStringLiteral("KSAInfos:putScore\t0\t0\t\t");
    ASSERT_TRUE(request.startsWith(head)) << request.left(60).toStdString();
    const QString sent = request.mid(head.size(), request.size() - head.size() - 1);
    EXPECT_LT(sent.size(), 25000) << "the left-out cells are not sent";
    CWideText back;
    back.Assign(reinterpret_cast<const char16_t*>(sent.utf16()), int(sent.size()));
    ASSERT_TRUE(RestoreResultPageCuts(cuts, back));
    const QString stored = QString::fromUtf16(back.Get());
    EXPECT_FALSE(stored.contains(QStringLiteral("kst-cut")));
    const QJsonObject result = QJsonDocument::fromJson(stored.toUtf8()).object();
    const QJsonArray records = RecordsOf(result, QStringLiteral("altText"));
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[0].toObject().value("seltype").toInt(-9), 0);
    EXPECT_EQ(records[0].toObject().value("contents").toArray()[1].toObject().value("data").toString(),
              QStringLiteral("<img alt=\"\" src=\"%1\">").arg(QString::fromStdString(address)));
}
