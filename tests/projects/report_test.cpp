// Reports of a real project document: the golden report checked by its structure and by the
// browser engine's picture of it, a hostile project, the report list and the name dialogs, and
// the guideline viewer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QTcpServer>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <fstream>
#include <functional>
#include <memory>

#include "browser/htmlsync.h"
#include "evaluation/catalogue.h"
#include "evaluation/report.h"
#include "foundation/options.h"
#include "platform/uifont.h"
#include "platform/web/webbrowser.h"
#include "project_support.h"
#include "projects/guidepopup.h"
#include "projects/reportdlgs.h"
#include "support/event_wait.h"
#include "support/local_http_server.h"
#include "support/scripted_ui.h"

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string Cell(const std::u16string& col, const std::u16string& data)
{
    return u"{\"col\":\"" + col + u"\",\"data\":\"" + data + u"\"}";
}

std::u16string Section(const std::u16string& id, const std::u16string& recs)
{
    return u"{\"SectID\":\"" + id + u"\",\"QEval\":2,\"RECs\":[" + recs + u"]}";
}

std::u16string Record(int selType, const std::u16string& cells)
{
    return u"{\"hidden\":false,\"seltype\":" + std::u16string(1, char16_t(u'0' + selType)) + u",\"contents\":[" +
           cells + u"]}";
}

std::u16string Json(const std::u16string& sections)
{
    return u"{\"Version\":\"1.0\",\"Scores\":\"\",\"Sections\":[" + sections + u"]}";
}

CDateTimeValue Day(int year, int month, int day)
{
    SYSTEMTIME st {};
    st.wYear = uint16_t(year);
    st.wMonth = uint16_t(month);
    st.wDay = uint16_t(day);
    st.wHour = 11;
    CDateTimeValue v;
    v.FromSystemTime(st, true);
    return v;
}

// A report host over the test project whose name dialog says OK without a window.
struct CHostFixture {
    explicit CHostFixture(CTestProject& project) : host(project.doc, nullptr)
    {
        host.m_runDialog = [](CReportNameDlg& dialog) {
            dialog.UpdateCommandStates();
            dialog.OnOK();
            return dialog.result();
        };
    }
    CProjectReportHost host;
};

// The two-page project of the golden report.
void FillGoldenProject(CTestProject& p)
{
    p.doc.m_targetName = u"한국 기관";
    p.doc.m_opinion = u"대체 텍스트가 빠진 이미지가 있습니다.\n개선이 필요합니다.";
    CPageRecord* first = p.AddPage(u"https://www.example.org/");
    first->m_title = u"첫 페이지";
    first->m_checkTime = Day(2026, 3, 2);
    first->m_description = u"메인 화면";
    first->SetScores(kNoWorkView, nullptr, u"/altText:3:2:0:1:2/pageTitle:1:1:0:0:0/subtitle:1:0:0:1:2");
    first->m_resultJson = Json(Section(u"altText", Record(2, Cell(u"Element", u"img") + u"," +
                                                                 Cell(u"Contents", u"alt 미정의")) +
                                                       u"," + Record(0, Cell(u"Element", u"img"))))
                              .c_str();
    SetImage(first->m_pageCapture, MakePng(300, 150, 0x00C000), 300, 150);
    const std::vector<uint8_t> blue = MakePng(60, 30, 0x0000FF);
    AddItemCapture(first, u"subtitle", &blue, u"자막 없음", 2);
    CPageRecord* second = p.AddPage(u"https://www.example.org/about");
    second->m_title = u"소개";
    second->m_checkTime = Day(2026, 3, 3);
    second->SetScores(kNoWorkView, nullptr, u"/altText:2:2:0:0:0/pageTitle:1:1:0:0:0");
    second->m_resultJson = Json(Section(u"altText", Record(0, Cell(u"Element", u"img")))).c_str();
    SetImage(second->m_pageCapture, MakePng(90, 60, 0x00C000), 90, 60);
}

// One browser showing a report file.
class CReportView {
public:
    CReportView()
    {
        m_host = std::make_unique<QWidget>();
        m_host->resize(1000, 700);
        m_sync = new CHTMLSync(nullptr, m_host.get());
        m_sync->setGeometry(m_host->rect());
        m_sync->Create();
        // The report opens in the user's own browser, which shows a local page with the pictures
        // beside it; the program's own browsers give local pages no other local file.
        if (CWebBrowser* b = m_sync->GetBrowser())
            b->GetPage()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        m_host->show();
    }
    bool Load(const std::string& path)
    {
        CWebBrowser* b = m_sync->GetBrowser();
        if (!b)
            return false;
        // The end of this file's load: the browser's start page may still be loading on a busy
        // machine, and its end (cut short by this load) says nothing about the report.
        const QString file = QUrl::fromLocalFile(QString::fromStdString(path)).toLocalFile();
        bool finished = false;
        bool ok = false;
        const QMetaObject::Connection connection = QObject::connect(
            b->GetPage(), &QWebEnginePage::loadingChanged, m_host.get(), [&](const QWebEngineLoadingInfo& info) {
                if (!info.url().isLocalFile() || info.url().toLocalFile() != file ||
                    info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                    return;
                finished = true;
                ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
            });
        b->LoadURL(QUrl::fromLocalFile(file).toString());
        // A crafted report of many megabytes lays out for tens of seconds on a busy machine.
        KstWaitUntil([&] { return finished; }, 300000);
        QObject::disconnect(connection);
        return finished && ok;
    }
    QVariant Eval(const QString& code)
    {
        QVariant value;
        bool done = false;
        m_sync->GetBrowser()->EvaluateJavaScript(code, [&](const QVariant& v) {
            value = v;
            done = true;
        }, 1);
        KstWaitUntil([&] { return done; }, 60000);
        return value;
    }
    QImage Grab() { return m_sync->GetBrowser()->GrabPixelsNow(); }

private:
    std::unique_ptr<QWidget> m_host;
    CHTMLSync* m_sync = nullptr;
};

// Writes a report of the project and shows it in the view.
::testing::AssertionResult WriteAndShowReport(CTestProject& p, unsigned kind, CReportView& view)
{
    CHostFixture fixture(p);
    CScriptedUiSeam ui;
    if (!MakeReport(p.Pages(), kind, fixture.host))
        return ::testing::AssertionFailure() << "no report of kind " << kind;
    if (ui.ShellOpens().size() != 1u)
        return ::testing::AssertionFailure() << ui.ShellOpens().size() << " files opened";
    if (!view.Load(N(ui.ShellOpens()[0].c_str())))
        return ::testing::AssertionFailure() << "the report did not load";
    return ::testing::AssertionSuccess();
}

class ReportProjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = NewTestFolder("reports");
        g_ReportFolder = W(m_folder + "out/");
    }
    std::string m_folder;
};

}  // namespace

TEST_F(ReportProjectTest, goldenReportIsCompleteAndRendersWithItsImagesOffline)
{
    // The checked site, counting what a reader of the report would ask of it.
    CLocalHttpServer site;
    ASSERT_TRUE(site.Start());
    site.Put(QStringLiteral("/pic.png"), QByteArray(), "image/png");
    CTestProject p;
    FillGoldenProject(p);
    const std::u16string picture = site.Url(QStringLiteral("/pic.png")).toStdU16String();
    CPageRecord* first = p.Page(0);
    first->SetScores(kNoWorkView, nullptr,
                     u"/altText:3:2:0:1:2/altTextBG:1:0:0:1:2/pageTitle:1:1:0:0:0/subtitle:1:0:0:1:2");
    first->m_resultJson =
        Json(Section(u"altText", Record(2, Cell(u"Preview", u"<img alt=\\\"\\\" src=\\\"" + picture + u"\\\">") + u"," +
                                               Cell(u"Element", u"img") + u"," + Cell(u"Contents", u"alt 미정의"))) +
             u"," +
             Section(u"altTextBG", Record(2, Cell(u"Preview", u"<span style=\\\"background-image: url(&quot;" + picture +
                                                                 u"&quot;); width: 20px; height: 20px\\\"></span>") +
                                                 u"," + Cell(u"Contents", u"bg"))))
            .c_str();
    CHostFixture fixture(p);
    CScriptedUiSeam ui;
    ASSERT_TRUE(MakeReport(p.Pages(), kReportDetailed, fixture.host));
    ASSERT_EQ(ui.ShellOpens().size(), 1u);
    const std::string path = N(ui.ShellOpens()[0].c_str());
    EXPECT_EQ(path.substr(0, m_folder.size() + 4), m_folder + "out/");
    const std::string html = ReadAll(path);

    // Structure: two page blocks, the item rows, the figures, every image beside the report.
    auto count = [&html](const std::string& what) {
        size_t n = 0;
        for (size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("<div class=\"pageblock\">"), 2u);
    EXPECT_EQ(count("<tr class=\""), 24u);
    EXPECT_EQ(html.find("&&"), std::string::npos);
    EXPECT_NE(html.find("2026&#xb144; 03&#xc6d4; 02&#xc77c; ~ 2026&#xb144; 03&#xc6d4; 03&#xc77c;"), std::string::npos);
    EXPECT_NE(html.find("www.example.org(2)"), std::string::npos);
    EXPECT_NE(html.find("<br/>"), std::string::npos);  // the opinion's line break
    const std::string base = path.substr(0, path.size() - 5);
    const std::string files = base + "_files/";
    const QString baseName = QString::fromStdString(base.substr(base.rfind('/') + 1));
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(QFile::exists(QString::fromStdString(files + std::to_string(n) + ".png"))) << n;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(files + "3.png")));
    // 33 percent of 300 x 150.
    EXPECT_EQ(QImage(QString::fromStdString(files + "0.png")).size(), QSize(99, 50));
    // The second page passes every item it has: the all-passed paragraph once.
    EXPECT_EQ(count("* \xEC\x9C\x84 \xEB\x8C\x80\xEC\x83\x81"), 1u);

    // In the browser engine: no script, every image loads, the capture shows in green.
    CReportView view;
    ASSERT_TRUE(view.Load(path));
    EXPECT_EQ(view.Eval(QStringLiteral("document.scripts.length")).toInt(), 0);
    EXPECT_EQ(view.Eval(QStringLiteral("document.images.length")).toInt(), 3);
    // Everything the report loads is a file beside it: no font, script or picture from a network.
    EXPECT_TRUE(view.Eval(QStringLiteral("performance.getEntriesByType('resource')"
                                         ".every(e => e.name.startsWith('file:'))"))
                    .toBool());
    ASSERT_TRUE(KstWaitUntil(
        [&] {
            return view.Eval(QStringLiteral("Array.from(document.images).every(i => i.complete && i.naturalWidth > 0)"))
                .toBool();
        },
        10000));
    // Every picture comes from the report's own folder; the site's pictures are their addresses.
    EXPECT_TRUE(view.Eval(QStringLiteral("Array.from(document.images).every(i => i.src.startsWith('file:') && "
                                         "i.src.includes('_files/'))"))
                    .toBool());
    EXPECT_EQ(view.Eval(QStringLiteral("Array.from(document.querySelectorAll('.remote-img'))"
                                       ".filter(e => e.textContent === '%1').length")
                            .arg(QString::fromStdU16String(picture)))
                  .toInt(),
              2);
    EXPECT_EQ(site.RequestCount(), 0) << site.RequestLog().join(QLatin1Char(' ')).toStdString();
    const QString rectJson = view
                                 .Eval(QStringLiteral("(() => { const i = document.querySelector('.capture img');"
                                                      "i.scrollIntoView(); const r = i.getBoundingClientRect();"
                                                      "return JSON.stringify({x: r.x + r.width / 2, y: r.y + r.height / 2,"
                                                      "w: r.width}); })()"))
                                 .toString();
    const QJsonObject rect = QJsonDocument::fromJson(rectJson.toUtf8()).object();
    ASSERT_GT(rect.value(QStringLiteral("w")).toDouble(), 10.0) << rectJson.toStdString();
    // The scroll reaches the screen with a later frame: grab until it shows.
    QColor pixel;
    auto greenAtCentre = [&] {
        const QImage image = view.Grab();
        if (image.isNull())
            return false;
        const qreal ratio = image.devicePixelRatio();
        pixel = image.pixelColor(int(rect.value(QStringLiteral("x")).toDouble() * ratio),
                                 int(rect.value(QStringLiteral("y")).toDouble() * ratio));
        return pixel.red() < 40 && pixel.green() > 150 && pixel.blue() < 40;
    };
    EXPECT_TRUE(KstWaitUntil(greenAtCentre, 10000)) << pixel.name().toStdString();
    (void)baseName;

    // The finding cells sit in their bounded boxes and show whole: no box scrolls, and every cell
    // lies where it would without the boxes.
    EXPECT_EQ(view.Eval(QStringLiteral(
                            "(() => { const boxes = Array.from(document.querySelectorAll('table.findings > tbody > tr > td > .cellbox'));"
                            "const cells = Array.from(document.querySelectorAll('table.findings > tbody > tr > td'));"
                            "const rects = () => cells.map(c => { const r = c.getBoundingClientRect();"
                            "  return [r.x, r.y, r.width, r.height].join(); }).join(';');"
                            "const whole = boxes.every(b => b.scrollWidth <= b.clientWidth && b.scrollHeight <= b.clientHeight);"
                            "const boxed = rects(); boxes.forEach(b => b.style.display = 'contents');"
                            "const bare = rects(); boxes.forEach(b => b.style.display = '');"
                            "return boxes.length + '|' + whole + '|' + (boxed === bare); })()"))
                  .toString()
                  .toStdString(),
              "6|true|true");
}

namespace {

// A text as the inside of a JSON string.
std::u16string JsonText(const std::u16string& text)
{
    std::u16string out;
    for (char16_t c : text) {
        if (c == u'\n') {
            out += u"\\n";
            continue;
        }
        if (c == u'"' || c == u'\\')
            out.push_back(u'\\');
        out.push_back(c);
    }
    return out;
}

std::u16string Repeat(const std::u16string& text, int times)
{
    std::u16string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

}  // namespace

// However a crafted project's cells are made up, every finding cell of the report stays within the
// box the report's own style sheet gives it: no taller than 100 mm, no wider than the column its
// table gives it, which asks for 75 mm at most, so that every row stays within the page.
TEST_F(ReportProjectTest, craftedCellsStayWithinTheBoxOfTheReportsStyle)
{
    const std::u16string longWord = Repeat(u"W", 10000);
    const std::u16string words = Repeat(u"\uAC00\uB098\uB2E4 ", 2000);
    struct Route {
        const char* name;
        std::u16string markup;
    };
    const Route routes[] = {
        {"white-space nowrap", u"<span style=\"white-space:nowrap\">" + words + u"</span>"},
        {"white-space pre", u"<div style=\"white-space:pre\">" + words + u"\n\n" + Repeat(u"x\n", 2000) + u"</div>"},
        {"word-break keep-all", u"<div style=\"word-break:keep-all\">" + Repeat(u"\uAC00\uB098\uB2E4", 3000) + u"</div>"},
        {"a pre element", u"<pre>" + words + u"</pre>"},
        {"em, ex and ch at a large font",
         u"<div style=\"font-size:48px\"><div style=\"width:100em;height:100ex;min-width:300ch;padding:50ex\">x</div></div>"},
        {"nested lists", Repeat(u"<ul><li>", 300) + u"x"},
        {"thick borders", Repeat(u"<div style=\"border:20px solid red;border-style:solid\">", 300) + u"x"},
        {"a long word", longWord},
        {"nested paddings", Repeat(u"<span style=\"display:inline-block;padding:100px 100px 0 0\">", 300) + u"x"},
        {"vertical-align", Repeat(u"<span style=\"vertical-align:2000px\">b", 100)},
        {"line height and margins", u"<div style=\"line-height:5000px;margin:5000px;margin-top:99999px\">x</div>"},
        {"boxes one below the other", Repeat(u"<div style=\"height:2000px;min-height:2000px\"></div>", 100)},
        {"boxes side by side",
         u"<div style=\"display:flex\">" + Repeat(u"<div style=\"min-width:2000px\">x</div>", 50) + u"</div>"},
        {"sized attributes", Repeat(u"<table width=\"2000\" height=\"2000\"><tr><td>x</td></tr></table>", 10)},
        {"a wide table", u"<table><tr>" + Repeat(u"<td style=\"white-space:nowrap\">column</td>", 500) + u"</tr></table>"},
    };
    // Each route in the markup cells (preview, contents, structure) of a finding of its own, a long
    // word in the plain cells.
    std::u16string altRecords;
    std::u16string tableRecords;
    for (const Route& route : routes) {
        const std::u16string markup = JsonText(route.markup);
        if (!altRecords.empty()) {
            altRecords += u",";
            tableRecords += u",";
        }
        altRecords += Record(2, Cell(u"Preview", markup) + u"," + Cell(u"Element", longWord) + u"," +
                                    Cell(u"Contents", markup));
        tableRecords += Record(2, Cell(u"Structure", markup));
    }
    CTestProject p;
    p.doc.m_targetName = u"crafted";
    CPageRecord* page = p.AddPage(u"https://www.example.org/");
    page->m_title = u"crafted";
    page->SetScores(kNoWorkView, nullptr, u"/altText:15:0:0:15:2/table:15:0:0:15:2/pageTitle:1:0:0:1:2/subtitle:1:0:0:1:2");
    page->m_resultJson = Json(Section(u"altText", altRecords) + u"," + Section(u"table", tableRecords) + u"," +
                              Section(u"pageTitle", Record(2, Cell(u"Title", longWord))))
                             .c_str();
    SetImage(page->m_pageCapture, MakePng(30, 30), 30, 30);
    const std::vector<uint8_t> picture = MakePng(20, 20);
    AddItemCapture(page, u"subtitle", &picture, longWord.c_str(), 2);
    CReportView view;
    ASSERT_TRUE(WriteAndShowReport(p, kReportDetailed, view));

    // Every cell of every finding row: its column heading and row, the cell's width, height and
    // width inside its padding, its box's width and height, whether it has one, and the page's width.
    const QJsonDocument cells = QJsonDocument::fromJson(
        view.Eval(QStringLiteral(
                      "JSON.stringify(Array.from(document.querySelectorAll('table.findings > tbody > tr > td')).map(td => {"
                      "  const r = td.getBoundingClientRect(); const box = td.querySelector(':scope > .cellbox');"
                      "  const b = box ? box.getBoundingClientRect() : {width: 0, height: 0};"
                      "  const s = getComputedStyle(td);"
                      "  const inner = td.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);"
                      "  return [td.closest('table').tHead.rows[0].cells[td.cellIndex].textContent,"
                      "          td.parentElement.sectionRowIndex, r.width, r.height, inner, b.width, b.height,"
                      "          !!box, document.body.clientWidth]; }))"))
            .toString()
            .toUtf8());
    ASSERT_TRUE(cells.isArray());
    constexpr double kPxPerMm = 96 / 25.4;
    constexpr double kFrameDown = 2 * 1.2 * kPxPerMm + 2;  // the cell's padding and border
    int boxes = 0;
    for (const QJsonValue& cell : cells.array()) {
        const QJsonArray c = cell.toArray();
        const std::string where = c[0].toString().toStdString() + " row " + std::to_string(c[1].toInt());
        const int row = c[1].toInt();
        SCOPED_TRACE(where + (row < int(std::size(routes)) ? std::string(" (") + routes[row].name + ")" : ""));
        EXPECT_LE(c[2].toDouble(), c[8].toDouble()) << "cell width";
        EXPECT_LE(c[3].toDouble(), 100 * kPxPerMm + kFrameDown) << "cell height";
        EXPECT_LE(c[5].toDouble(), c[4].toDouble() + 0.5) << "box width";
        EXPECT_LE(c[6].toDouble(), 100 * kPxPerMm + 0.5) << "box height";
        boxes += c[7].toBool() ? 1 : 0;
    }
    // Preview, element and contents of each route, its structure, the title and the capture's note.
    EXPECT_EQ(boxes, 4 * int(std::size(routes)) + 2);
    // Two boxes in a row leave the findings tables within the report's page.
    EXPECT_TRUE(view.Eval(QStringLiteral("Array.from(document.querySelectorAll('table.findings')).every(t =>"
                                         " t.getBoundingClientRect().width <= document.body.clientWidth + 0.5)"))
                    .toBool());
}

TEST_F(ReportProjectTest, hostileProjectStaysInItsFolderAndRunsNothing)
{
    CTestProject p;
    p.doc.m_targetName = u"../../x\"<b>";
    p.doc.m_opinion = u"</div><script>alert(1)</script>";
    CPageRecord* page = p.AddPage(u"http://evil.example/a\"onmouseover=\"alert(2)'b");
    page->m_title = u"</script><script>alert(3)</script>";
    page->m_description = u"<img src=x onerror=alert(4)>";
    page->SetScores(kNoWorkView, nullptr, u"/altText:1:0:0:1:2/table:1:0:0:1:2");
    page->m_resultJson =
        Json(Section(u"altText", Record(2, Cell(u"Preview", u"<img src=x onerror=alert(5)></td><script>alert(6)</script>") +
                                              u"," +
                                              Cell(u"Contents", u"</td></tr></table></div><div style=\\\"position:fixed;"
                                                                u"top:0;left:0;width:100%;height:100%;z-index:99;"
                                                                u"background:red\\\">over</div>"))) +
             u"," +
             Section(u"table", Record(2, Cell(u"Structure", u"<svg onload=alert(7)></svg><b>caption</b></td><td>x"
                                                            u"<span style=\\\"position:absolute;top:0\\\">y</span>"))))
            .c_str();
    SetImage(page->m_pageCapture, MakePng(30, 30), 30, 30);
    CHostFixture fixture(p);
    for (unsigned kind : {kReportDetailed, kReportSelfDiagnosis, kReportSummary, kReportPerPage}) {
        CScriptedUiSeam ui;
        ASSERT_TRUE(MakeReport(p.Pages(), kind, fixture.host)) << kind;
        ASSERT_EQ(ui.ShellOpens().size(), 1u);
        const std::string path = N(ui.ShellOpens()[0].c_str());
        EXPECT_EQ(path.rfind('/'), m_folder.size() + 3) << path;  // directly in the report folder
        const std::string html = ReadAll(path);
        // Page texts show as text: no element of theirs, no handler attribute.
        for (const char* bad : {"<script", "<img src=x", "<svg", "onmouseover=\""})
            EXPECT_EQ(html.find(bad), std::string::npos) << kind << " " << bad;
        if (kind == kReportDetailed) {
            CReportView view;
            ASSERT_TRUE(view.Load(path));
            EXPECT_EQ(view.Eval(QStringLiteral("document.scripts.length")).toInt(), 0);
            EXPECT_EQ(view.Eval(QStringLiteral("document.querySelectorAll('[onerror],[onload],[onmouseover]').length"))
                          .toInt(),
                      0);
            // Nothing is laid over the report, and every finding row keeps the cells of its table.
            EXPECT_EQ(view.Eval(QStringLiteral("Array.from(document.querySelectorAll('body *')).filter(e => "
                                               "getComputedStyle(e).position !== 'static').length"))
                          .toInt(),
                      0);
            EXPECT_TRUE(view.Eval(QStringLiteral("(() => { const rows = document.querySelectorAll('table.findings > tbody > tr');"
                                                 "return rows.length > 0 && Array.from(rows).every(tr => tr.cells.length === "
                                                 "tr.closest('table').tHead.rows[0].cells.length); })()"))
                            .toBool());
            EXPECT_EQ(view.Eval(QStringLiteral("document.querySelectorAll('.pageblock').length")).toInt(), 1);
            // The cells are there, as inert text and tags.
            EXPECT_TRUE(view.Eval(QStringLiteral("document.body.innerText.includes('over') && "
                                                 "document.body.innerText.includes('caption')"))
                            .toBool());
        }
    }
}

// ---- Earlier reports -------------------------------------------------------------------------------------

TEST_F(ReportProjectTest, reportsOfAReopenedProjectAreListedAndOpened)
{
    const std::string file = m_folder + "two.kst";
    {
        CTestProject p;
        FillGoldenProject(p);
        CScriptedUiSeam ui;
        ASSERT_EQ(p.doc.SafeSave(W(file), true), 1);
    }
    CTestProject reopened;
    {
        CScriptedUiSeam ui;
        ASSERT_EQ(reopened.doc.Open(W(file), false), kPackOk);
    }
    ASSERT_EQ(reopened.Count(), 2);
    CHostFixture fixture(reopened);
    for (unsigned kind : {kReportDetailed, kReportSelfDiagnosis, kReportSummary, kReportPerPage}) {
        CScriptedUiSeam ui;
        ASSERT_TRUE(MakeReport(reopened.Pages(), kind, fixture.host)) << kind;
    }
    // The images of the reopened project were read from its file.
    EXPECT_EQ(QDir(QString::fromStdString(m_folder + "out")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

    CScriptedUiSeam ui;
    int shown = 0;
    EXPECT_EQ(ShowReportList(nullptr, {}, [&](CReportListDlg& dialog) {
                  shown = dialog.GetList()->count();
                  EXPECT_EQ(dialog.GetList()->currentRow(), 0);
                  dialog.OnOpen();
                  return dialog.result();
              }),
              1);
    EXPECT_EQ(shown, 4);
    ASSERT_EQ(ui.ShellOpens().size(), 1u);
    EXPECT_TRUE(QFile::exists(QString::fromStdU16String(ui.ShellOpens()[0])));
}

TEST_F(ReportProjectTest, reportListNamesAndButtons)
{
    const std::string out = m_folder + "out/";
    MakeDirectoryChain(W(out));
    for (const char* name : {"b.html", "A.html", "x.y.html", "X.HTML", "note.txt"})
        std::ofstream(out + name) << "x";
    QDir().mkpath(QString::fromStdString(out + "c.html"));
    EXPECT_EQ(ListReportNames(W(out)), QStringList({"A", "X", "b", "x.y"}));
    {
        // A report named with capitals opens as it is named.
        g_ReportFolder = W(out);
        CScriptedUiSeam ui;
        CReportListDlg dialog(nullptr);
        dialog.Reload();
        dialog.GetList()->setCurrentRow(1);
        dialog.OnOpen();
        ASSERT_EQ(ui.ShellOpens().size(), 1u);
        EXPECT_EQ(N(ui.ShellOpens()[0].c_str()), out + "X.HTML");
        EXPECT_EQ(dialog.result(), IDOK);
    }

    const std::string empty = m_folder + "empty/";
    MakeDirectoryChain(W(empty));
    g_ReportFolder = W(empty);
    CScriptedUiSeam ui;
    CReportListDlg dialog(nullptr);
    dialog.Reload();
    EXPECT_EQ(dialog.GetList()->count(), 0);
    EXPECT_FALSE(dialog.GetOpenButton()->isEnabled());
    EXPECT_TRUE(dialog.GetFolderButton()->isEnabled());
    EXPECT_EQ(dialog.GetPathEdit()->text().toStdString(), empty);
    dialog.OnOpenFolder();
    ASSERT_EQ(ui.ShellOpens().size(), 1u);
    EXPECT_EQ(N(ui.ShellOpens()[0].c_str()), empty);

    // Without a report folder the settings desk comes first; cancelled, no list.
    g_ReportFolder.Empty();
    int desks = 0;
    EXPECT_EQ(ShowReportList(nullptr, [&] { return ++desks, false; }), 2);
    EXPECT_EQ(desks, 1);
}

TEST(ReportNameDialog, lengthsOfNameAndOpinion)
{
    CDetailReportDlg dialog(nullptr);
    dialog.m_targetName = u"기관";
    dialog.UpdateCommandStates();
    EXPECT_EQ(dialog.GetTargetEdit()->text(), QStringLiteral("기관"));
    dialog.GetTargetEdit()->clear();
    QTest::keyClicks(dialog.GetTargetEdit(), QString(26, QLatin1Char('x')));
    EXPECT_EQ(dialog.GetTargetEdit()->text().size(), 25);  // the 26th cannot be typed
    dialog.GetTargetEdit()->clear();
    dialog.GetOpinionEdit()->setPlainText(QString(4097, QLatin1Char('o')));
    dialog.UpdateCommandStates();
    EXPECT_FALSE(dialog.GetOkButton()->isEnabled());
    dialog.OnOK();
    EXPECT_NE(dialog.result(), IDOK);
    dialog.GetOpinionEdit()->setPlainText(QStringLiteral("줄1\n줄2"));
    dialog.UpdateCommandStates();
    EXPECT_TRUE(dialog.GetOkButton()->isEnabled());
    dialog.OnOK();  // an empty name is accepted
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_TRUE(dialog.m_targetName.IsEmpty());
    EXPECT_EQ(std::u16string(dialog.m_opinionText.Get()), u"줄1\n줄2");

    CSelfReportDlg self(nullptr);
    self.UpdateCommandStates();
    EXPECT_EQ(self.GetOpinionEdit(), nullptr);
}

TEST(ReportNameDialog, aPastedNameKeepsWhatFitsOfItsBeginning)
{
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");  // 30 characters
    const QString full = alphabet.left(25);
    const QString longHost = QStringLiteral("www.a-very-long-host-name.example.org");  // 37, proposed
    const QString smile = QString::fromUtf16(u"\U0001F600");
    struct Case {
        QString before;
        int selectFrom;  // the selection the paste replaces; the cursor alone when length is 0
        int selectLength;
        QString pasted;
        QString expected;
    } cases[] = {
        {QString(), 0, 0, alphabet, full},
        {QStringLiteral("기관"), 2, 0, alphabet, QStringLiteral("기관") + alphabet.left(23)},
        {QStringLiteral("기관"), 0, 0, alphabet, alphabet.left(23) + QStringLiteral("기관")},
        {full, 0, 25, alphabet, full},
        {full, 25, 0, QStringLiteral("z"), full},
        {full.left(20), 10, 5, alphabet, full.left(10) + alphabet.left(10) + full.mid(15, 5)},
        {QString(), 0, 0, QString(24, QLatin1Char('a')) + smile + QStringLiteral("b"), QString(24, QLatin1Char('a'))},
        // A proposed name longer than the limit does not grow, and keeps what fits in its length.
        {longHost, 32, 5, QStringLiteral("12345678"), longHost.left(32) + QStringLiteral("12345")},
    };
    for (const Case& c : cases) {
        CReportNameDlg dialog(nullptr, false);
        dialog.m_targetName = reinterpret_cast<const char16_t*>(c.before.utf16());
        dialog.UpdateCommandStates();
        QLineEdit* edit = dialog.GetTargetEdit();
        ASSERT_EQ(edit->text(), c.before);
        if (c.selectLength > 0)
            edit->setSelection(c.selectFrom, c.selectLength);
        else
            edit->setCursorPosition(c.selectFrom);
        QApplication::clipboard()->setText(c.pasted);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit->text(), c.expected) << c.before.toStdString() << " + " << c.pasted.toStdString();
    }
}

TEST(ReportNameDialog, aLongProposedNameStaysAndOkTellsTheLimit)
{
    const QString host = QStringLiteral("www.a-very-long-host-name.example.org");  // 37 characters
    for (bool withOpinion : {false, true}) {
        CReportNameDlg dialog(nullptr, withOpinion);
        dialog.m_targetName = reinterpret_cast<const char16_t*>(host.utf16());
        dialog.UpdateCommandStates();
        EXPECT_EQ(dialog.GetTargetEdit()->text(), host);  // not cut
        QTest::keyClick(dialog.GetTargetEdit(), Qt::Key_End);
        QTest::keyClicks(dialog.GetTargetEdit(), QStringLiteral("z"));
        EXPECT_EQ(dialog.GetTargetEdit()->text(), host);  // it cannot grow
        {
            CScriptedUiSeam ui;
            ui.AnswerMessageBox(IDOK);
            dialog.OnOK();
            EXPECT_NE(dialog.result(), IDOK);
            ASSERT_EQ(ui.MessageBoxes().size(), 1u);
            EXPECT_EQ(ui.MessageBoxes()[0].text, u"[대상 페이지명]은 최소 1, 최대 25 글자수의 제한이 있습니다.");
        }
        EXPECT_EQ(dialog.GetTargetEdit()->text(), host);
        // Shortened by the user to 25, it is taken.
        QTest::keyClick(dialog.GetTargetEdit(), Qt::Key_End);
        for (int i = 0; i < host.size() - 25; ++i)
            QTest::keyClick(dialog.GetTargetEdit(), Qt::Key_Backspace);
        CScriptedUiSeam ui;
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), IDOK);
        EXPECT_TRUE(ui.MessageBoxes().empty());
        EXPECT_EQ(QString::fromUtf16(dialog.m_targetName.Get()), host.left(25));
    }
}

TEST_F(ReportProjectTest, aLongHostNameIsNotStoredCut)
{
    CTestProject p;
    CPageRecord* page = p.AddPage(u"https://www.a-very-long-host-name.example.org/");
    page->SetScores(kNoWorkView, nullptr, u"/altText:1:1:0:0:0");
    CProjectReportHost host(p.doc, nullptr);
    host.m_runDialog = [](CReportNameDlg& dialog) {
        dialog.UpdateCommandStates();
        dialog.OnOK();
        return dialog.result();
    };
    CScriptedUiSeam ui;
    ui.AnswerMessageBox(IDOK);
    EXPECT_FALSE(MakeReport(p.Pages(), kReportSummary, host));
    EXPECT_TRUE(p.doc.m_targetName.IsEmpty());
    EXPECT_FALSE(p.doc.IsModified());
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_TRUE(ui.ShellOpens().empty());
}

// ---- Guideline viewer -----------------------------------------------------------------------------------

class GuideViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_app.WriteString(kGuideSettingSection, nullptr, nullptr);
        m_app.WriteString(u"Window Layout", u"Pop Guide", nullptr);
        SetAppProfile(&m_app);
        GuidePlacement().Reset();
        m_frame.setGeometry(100, 80, 1600, 1000);
    }
    void TearDown() override
    {
        for (CGuidePopupDlg* popup : std::vector<CGuidePopupDlg*>(g_GuidePopups))
            delete popup;
        m_app.WriteString(kGuideSettingSection, nullptr, nullptr);
        SetAppProfile(nullptr);
    }
    CProfile m_app{kSettingsKeyPath, HKEY_CURRENT_USER, false};
    QWidget m_frame;
};

TEST_F(GuideViewerTest, addressComesFromTheSetting)
{
    const struct {
        const char16_t* setting;  // null: none
        const char* address;      // "" none
        const char* refused;      // the setting named as refused, "" none
    } cases[] = {
        {nullptr, "", ""},
        {u"  ", "", ""},
        {u"https://guide.example/", "https://guide.example/KST/KWCAG2.1/KWCAG2.1.html", ""},
        {u" HTTPS://guide.example:8443// ", "HTTPS://guide.example:8443/KST/KWCAG2.1/KWCAG2.1.html", ""},
        {u"http://guide.example", "", "http://guide.example"},
        {u"https://", "", "https://"},
        {u"guide.example", "", "guide.example"},
        {u"javascript:alert(1)//", "", "javascript:alert(1)//"},
        {u"file:///etc/hostname", "", "file:///etc/hostname"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? N(c.setting) : "(none)");
        m_app.WriteString(kGuideSettingSection, kGuideSettingValue, c.setting);
        CWideText refused(u"left over");
        EXPECT_EQ(N(GuideAddress(0, &refused)), c.address);
        EXPECT_EQ(N(refused), c.refused);
    }
    m_app.WriteString(kGuideSettingSection, kGuideSettingValue, u"https://guide.example/");
    EXPECT_EQ(N(GuideAddress(15)), "https://guide.example/KST/KWCAG2.1/KWCAG2.1.html?goto=15");
    const std::string page = N(BuildGuidePage(15));
    EXPECT_NE(page.find("class=\"sel\" id=\"item15\""), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

// An http site is refused: the viewer says so once, naming the setting, asks nothing of that
// site and shows the items' own page.
TEST_F(GuideViewerTest, anHttpSiteIsRefusedWithAMessageNamingIt)
{
    CLocalHttpServer plain;
    ASSERT_TRUE(plain.Start());
    plain.Put(QString::fromUtf16(kGuidePath), "<!DOCTYPE html><title>plain</title>");
    const QString site = plain.Url(QString());
    m_app.WriteString(kGuideSettingSection, kGuideSettingValue, reinterpret_cast<const char16_t*>(site.utf16()));
    CScriptedUiSeam ui;
    ui.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ShowGuideViewer(nullptr, &m_frame, 3));
    ASSERT_EQ(g_GuidePopups.size(), 1u);
    CGuidePopupDlg* popup = g_GuidePopups[0];
    ASSERT_TRUE(KstWaitUntil([&] { return ui.MessageBoxes().size() == 1; }, 20000));
    const std::string text = N(ui.MessageBoxes()[0].text.c_str());
    EXPECT_NE(text.find("\"" + site.toStdString() + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("GuideSite"), std::string::npos) << text;
    EXPECT_EQ(ui.MessageBoxes()[0].type & MB_ICONMASK, unsigned(MB_ICONWARNING));
    EXPECT_TRUE(popup->IsShowingOwnPage());
    CWebBrowser* browser = popup->GetBrowser()->GetBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->GetOwnSite().isEmpty());
    ASSERT_TRUE(KstWaitUntil([&] { return browser->GetTitle() == QLatin1String("KWCAG 2.1"); }, 20000));

    // The next item: the same setting is not told again.
    ASSERT_TRUE(ShowGuideViewer(nullptr, &m_frame, 15));
    ASSERT_TRUE(KstWaitUntil([&] { return popup->GetItem() == 15u && !browser->IsLoading(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(plain.RequestCount(), 0);
}

TEST_F(GuideViewerTest, oneViewerIsReusedAndFallsBackToItsOwnPageOffline)
{
    // A site that refuses connections: its page does not load.
    m_app.WriteString(kGuideSettingSection, kGuideSettingValue, u"https://127.0.0.1:9");
    ASSERT_TRUE(ShowGuideViewer(nullptr, &m_frame, 15));
    ASSERT_EQ(g_GuidePopups.size(), 1u);
    CGuidePopupDlg* popup = g_GuidePopups[0];
    ASSERT_TRUE(KstWaitUntil([&] { return popup->IsShowingOwnPage(); }, 20000));
    EXPECT_EQ(popup->GetItem(), 15u);

    // First use: 1280 x 600 at 96 dots per inch, centred on the frame.
    const int dpi = std::max(96, ScreenLogicalDpi());
    EXPECT_EQ(popup->size(), QSize(1280 * dpi / 96, 600 * dpi / 96));
    EXPECT_EQ(popup->geometry().center().x() / 4, m_frame.frameGeometry().center().x() / 4);

    // Without a site: straight to the page; the same window.
    m_app.WriteString(kGuideSettingSection, kGuideSettingValue, nullptr);
    ASSERT_TRUE(ShowGuideViewer(nullptr, &m_frame, 3));
    EXPECT_EQ(g_GuidePopups.size(), 1u);
    EXPECT_EQ(popup->GetItem(), 3u);
    EXPECT_TRUE(popup->IsShowingOwnPage());

    // Moved and closed, the next viewer opens at the same place, also after a restart.
    popup->setGeometry(50, 60, 700, 500);
    popup->close();
    KstWaitUntil([] { return g_GuidePopups.empty(); }, 5000);
    EXPECT_TRUE(g_GuidePopups.empty());
    GuidePlacement().Load(u"Window Layout", u"Pop Guide", false);
    ASSERT_TRUE(ShowGuideViewer(nullptr, &m_frame, 1));
    ASSERT_EQ(g_GuidePopups.size(), 1u);
    EXPECT_EQ(g_GuidePopups[0]->geometry(), QRect(50, 60, 700, 500));
}

// A new viewer takes the keyboard; Enter and Escape close it wherever its focus is, and its
// place is kept as on any close.
TEST_F(GuideViewerTest, enterAndEscapeCloseItFromTheWebViewAndTheWindow)
{
    enum Where { kWebView, kWindow, kAsOpened };
    const struct {
        const char* name;
        Where where;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"Escape in the web view", kWebView, Qt::Key_Escape, Qt::NoModifier},
        {"Enter in the web view", kWebView, Qt::Key_Return, Qt::NoModifier},
        {"keypad Enter in the web view", kWebView, Qt::Key_Enter, Qt::KeypadModifier},
        {"Escape on the window", kWindow, Qt::Key_Escape, Qt::NoModifier},
        {"Enter on the window", kWindow, Qt::Key_Return, Qt::NoModifier},
        {"Enter to the window as it opened", kAsOpened, Qt::Key_Return, Qt::NoModifier},
    };
    int shift = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ShowGuideViewer(nullptr, &m_frame, 3));
        ASSERT_EQ(g_GuidePopups.size(), 1u);
        QPointer<CGuidePopupDlg> popup = g_GuidePopups[0];
        CWebBrowser* browser = popup->GetBrowser()->GetBrowser();
        ASSERT_NE(browser, nullptr);
        ASSERT_TRUE(KstWaitUntil([&] { return browser->GetTitle() == QLatin1String("KWCAG 2.1"); }, 20000));
        EXPECT_TRUE(KstWaitUntil([&] { return QApplication::activeWindow() == popup; }, 5000));
        const QRect place(50 + shift, 60, 700, 500);
        shift += 10;
        popup->setGeometry(place);
        if (c.where == kAsOpened) {
            // Through the window system, to wherever the window's focus is.
            QTest::keyClick(popup->windowHandle(), c.key, c.modifiers);
        } else {
            QWidget* target = popup;
            if (c.where == kWebView) {
                QWebEngineView* view = browser->GetView();
                target = view->focusProxy() ? view->focusProxy() : view;
            }
            target->setFocus();
            QTest::keyClick(target, c.key, c.modifiers);
        }
        if (!KstWaitUntil([&] { return !popup; }, 5000)) {
            ADD_FAILURE() << "still open";
            delete popup.data();
            continue;
        }
        EXPECT_TRUE(g_GuidePopups.empty());
        GuidePlacement().Load(u"Window Layout", u"Pop Guide", false);
        ASSERT_TRUE(ShowGuideViewer(nullptr, &m_frame, 1));
        ASSERT_EQ(g_GuidePopups.size(), 1u);
        EXPECT_EQ(g_GuidePopups[0]->geometry(), place);
        delete g_GuidePopups[0];
    }
    // Another key leaves it open.
    ASSERT_TRUE(ShowGuideViewer(nullptr, &m_frame, 3));
    QPointer<CGuidePopupDlg> popup = g_GuidePopups[0];
    QTest::keyClick(popup.data(), Qt::Key_Space);
    QTest::keyClick(popup.data(), Qt::Key_Escape, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(popup && popup->HasWindow());
}

TEST_F(GuideViewerTest, aReachableSiteIsShownNotTheOwnPage)
{
    CLocalHttpServer site(true);
    ASSERT_TRUE(site.Start());
    site.Put(QString::fromUtf16(kGuidePath), "<!DOCTYPE html><title>guide site</title><p>KWCAG</p>");
    // A site that takes the connection and never answers: its load is still running when the
    // next item is asked for, and is cut short by it.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    auto setSite = [&](const QString& url) {
        m_app.WriteString(kGuideSettingSection, kGuideSettingValue, reinterpret_cast<const char16_t*>(url.utf16()));
    };
    setSite(QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort()));
    ASSERT_TRUE(ShowGuideViewer(nullptr, &m_frame, 3));
    ASSERT_EQ(g_GuidePopups.size(), 1u);
    CGuidePopupDlg* popup = g_GuidePopups[0];
    CWebBrowser* browser = popup->GetBrowser()->GetBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(KstWaitUntil([&] { return browser->IsLoading() && silent.hasPendingConnections(); }, 20000));

    setSite(site.Url(QString()));
    ASSERT_TRUE(ShowGuideViewer(nullptr, &m_frame, 15));
    ASSERT_TRUE(KstWaitUntil(
        [&] {
            return site.RequestCount() > 0 && !browser->IsLoading() &&
                   browser->GetView()->url().toString().startsWith(site.Url(QString()));
        },
        20000));
    EXPECT_TRUE(site.RequestLog().contains(QStringLiteral("GET %1?goto=15").arg(QString::fromUtf16(kGuidePath))))
        << site.RequestLog().join(QLatin1Char(' ')).toStdString();
    // The cut-short load says nothing about the site that is shown.
    EXPECT_FALSE(popup->IsShowingOwnPage());
    EXPECT_EQ(browser->GetView()->title(), QStringLiteral("guide site"));
    EXPECT_EQ(popup->GetItem(), 15u);
}

namespace {

// A script's value in a browser's page (main world); invalid when it did not answer in time.
QVariant EvalIn(CWebBrowser* browser, const QString& code)
{
    bool done = false;
    QVariant value;
    browser->EvaluateJavaScript(code, [&](const QVariant& v) {
        value = v;
        done = true;
    }, 0);
    KstWaitUntil([&] { return done; }, 10000);
    return value;
}

}  // namespace

// The viewer is a window onto its own site: a link, a script or a redirect to another site (or to
// the program's test pages) is refused while its own pages are followed; window.open opens nothing;
// a cookie of the work views' store is not in the viewer's.
TEST_F(GuideViewerTest, staysOnItsSiteOpensNoWindowsAndKeepsItsOwnStore)
{
    CLocalHttpServer site(true);
    CLocalHttpServer other(true);
    ASSERT_TRUE(site.Start());
    ASSERT_TRUE(other.Start());
    const QString away = other.Url(QStringLiteral("/away.html"));
    site.Put(QString::fromUtf16(kGuidePath),
             "<!DOCTYPE html><title>guide</title><body><a id='out' href='" + away.toUtf8() +
                 "'>out</a><a id='next' href='/KST/next.html'>next</a></body>");
    site.Put(QStringLiteral("/KST/next.html"), "<!DOCTYPE html><title>next</title><body>next</body>");
    site.PutRedirect(QStringLiteral("/KST/moved.html"), away.toUtf8());
    site.Put(QStringLiteral("/cookie.html"), "<!DOCTYPE html><script>document.cookie = 'work=1; path=/';</script>"
                                             "<title>set</title>");
    other.Put(QStringLiteral("/away.html"), "<!DOCTYPE html><title>away</title>");

    // A browser of the work views' store sets a cookie for the site.
    CHTMLSync work(nullptr, &m_frame);
    work.SetStartUrl(site.Url(QStringLiteral("/cookie.html")));
    work.Create();
    ASSERT_NE(work.GetBrowser(), nullptr);
    ASSERT_TRUE(KstWaitUntil([&] { return work.GetBrowser()->GetTitle() == QLatin1String("set"); }, 20000));
    // (other tests of this process may have left cookies of their own for this host)
    ASSERT_TRUE(EvalIn(work.GetBrowser(), QStringLiteral("document.cookie")).toString().contains(QStringLiteral("work=1")));

    m_app.WriteString(kGuideSettingSection, kGuideSettingValue,
                      reinterpret_cast<const char16_t*>(site.Url(QString()).utf16()));
    ASSERT_TRUE(ShowGuideViewer(nullptr, &m_frame, 3));
    ASSERT_EQ(g_GuidePopups.size(), 1u);
    CGuidePopupDlg* popup = g_GuidePopups[0];
    CWebBrowser* browser = popup->GetBrowser()->GetBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(KstWaitUntil([&] { return browser->GetTitle() == QLatin1String("guide"); }, 20000));
    EXPECT_FALSE(EvalIn(browser, QStringLiteral("document.cookie")).toString().contains(QStringLiteral("work=1")));

    const struct {
        const char* what;
        QString script;
        QString refused;  // the address refused
    } cases[] = {
        {"a link to another site", QStringLiteral("document.getElementById('out').click()"), away},
        {"a script to another site", QStringLiteral("location.href = '%1'").arg(away), away},
        {"a script to the program's test pages", QStringLiteral("location.href = 'http://tests/HTMLSync'"),
         QStringLiteral("http://tests/HTMLSync")},
        {"a redirect of its own page to another site", QStringLiteral("location.href = '/KST/moved.html'"), away},
    };
    int refused = browser->GetRefusedNavigationCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(KstWaitUntil([&] { return browser->GetTitle() == QLatin1String("guide"); }, 20000));
        EvalIn(browser, c.script + QStringLiteral("; true"));
        ASSERT_TRUE(KstWaitUntil([&] { return browser->GetRefusedNavigationCount() > refused; }, 20000));
        refused = browser->GetRefusedNavigationCount();
        EXPECT_EQ(browser->GetLastRefusedNavigation(), c.refused);
        if (browser->GetTitle() != QLatin1String("guide"))
            popup->ShowItem(3);  // a refused redirect ends that load
    }
    EXPECT_EQ(other.RequestCount(), 0);

    // No window opens, of its own site or another.
    const int popupRequests = site.RequestCount();
    EvalIn(browser, QStringLiteral("window.open('/KST/next.html'); window.open('%1'); true").arg(away));
    KstWaitUntil([&] { return popup->GetBrowser()->GetClient()->GetPopupCount() > 0; }, 1500);
    EXPECT_EQ(popup->GetBrowser()->GetClient()->GetPopupCount(), 0);
    EXPECT_EQ(site.RequestCount(), popupRequests);
    EXPECT_EQ(other.RequestCount(), 0);

    // Its own site's pages are followed.
    EvalIn(browser, QStringLiteral("document.getElementById('next').click(); true"));
    EXPECT_TRUE(KstWaitUntil([&] { return browser->GetTitle() == QLatin1String("next"); }, 20000));
    EXPECT_EQ(browser->GetRefusedNavigationCount(), refused);
}

namespace {

// Runs act once, on the first event of the program after ready() holds, before that event is
// delivered.
class CFirstEventAfter final : public QObject {
public:
    CFirstEventAfter(std::function<bool()> ready, std::function<void()> act)
        : m_ready(std::move(ready)), m_act(std::move(act))
    {
        qApp->installEventFilter(this);
    }
    ~CFirstEventAfter() override { qApp->removeEventFilter(this); }
    bool HasActed() const { return m_acted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_acted && m_ready()) {
            m_acted = true;
            m_act();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> m_ready;
    std::function<void()> m_act;
    bool m_acted = false;
};

}  // namespace

// The site's start page may move to its "www." host within https: the viewer shows it and then
// holds that host; a start page that redirects elsewhere is refused and the items' own page shows.
TEST_F(GuideViewerTest, theStartPageRedirectToItsWwwHostIsFollowed)
{
    CLocalHttpServer site(true);
    ASSERT_TRUE(site.Start());
    const QString guide = QStringLiteral("https://guide.kst-test:%1").arg(site.Port());
    const QString www = QStringLiteral("https://www.guide.kst-test:%1").arg(site.Port());
    const QString moved = QStringLiteral("/KST/moved.html");
    const QString away = QStringLiteral("https://away.kst-test:%1").arg(site.Port()) + moved;
    site.PutRedirect(QString::fromUtf16(kGuidePath), (www + moved).toUtf8());
    site.Put(moved, "<!DOCTYPE html><title>moved</title>");
    m_app.WriteString(kGuideSettingSection, kGuideSettingValue, reinterpret_cast<const char16_t*>(guide.utf16()));
    ASSERT_TRUE(ShowGuideViewer(nullptr, &m_frame, 3));
    ASSERT_EQ(g_GuidePopups.size(), 1u);
    CGuidePopupDlg* popup = g_GuidePopups[0];
    CWebBrowser* browser = popup->GetBrowser()->GetBrowser();
    ASSERT_NE(browser, nullptr);

    // The next item is asked for once the engine has ended the moved page's load and before the
    // viewer hears of that end (the engine tells of it a moment later): that end says nothing
    // about the next item's load. Elsewhere: refused, and the viewer falls back to its own page.
    QString shownUrl;
    QString ownSite;
    int refusedBefore = -1;
    bool ownPageBefore = true;
    CFirstEventAfter nextItem(
        [&] { return browser->GetTitle() == QLatin1String("moved") && !browser->GetPage()->isLoading(); },
        [&] {
            shownUrl = browser->GetURL();
            ownSite = browser->GetOwnSite().toString();
            refusedBefore = browser->GetRefusedNavigationCount();
            ownPageBefore = popup->IsShowingOwnPage();
            site.PutRedirect(QString::fromUtf16(kGuidePath), away.toUtf8());
            ShowGuideViewer(nullptr, &m_frame, 4);
        });
    ASSERT_TRUE(KstWaitUntil([&] { return nextItem.HasActed(); }, 60000));
    EXPECT_EQ(shownUrl, www + moved);
    EXPECT_EQ(ownSite, www);
    EXPECT_EQ(refusedBefore, 0);
    EXPECT_FALSE(ownPageBefore);

    ASSERT_TRUE(KstWaitUntil([&] { return browser->GetRefusedNavigationCount() == 1; }, 60000));
    EXPECT_EQ(browser->GetLastRefusedNavigation(), away);
    EXPECT_TRUE(KstWaitUntil([&] { return popup->IsShowingOwnPage(); }, 60000));
    EXPECT_EQ(popup->GetItem(), 4u);
}

// No page of the guideline site can hold the program in a box: its alerts, questions and prompts
// are answered at once as cancelled, none reaches the user, and a page that alerts without end
// leaves the program running and the viewer closable.
TEST_F(GuideViewerTest, thePagesDialogsAreAnsweredAtOnceWithoutABox)
{
    CLocalHttpServer site(true);
    ASSERT_TRUE(site.Start());
    site.Put(QString::fromUtf16(kGuidePath),
             "<!DOCTYPE html><title>guide</title><script>"
             "function ask() { for (var i = 0; i < 500; ++i) alert('경고 ' + i);"
             "  document.title = [confirm('나갈까요?'), prompt('이름', '기본')].join(); }"
             "function endless() { for (;;) alert('again'); }</script>");
    m_app.WriteString(kGuideSettingSection, kGuideSettingValue,
                      reinterpret_cast<const char16_t*>(site.Url(QString()).utf16()));
    CScriptedUiSeam ui;  // any box or prompt asked for fails the test
    ASSERT_TRUE(ShowGuideViewer(nullptr, &m_frame, 3));
    ASSERT_EQ(g_GuidePopups.size(), 1u);
    CGuidePopupDlg* popup = g_GuidePopups[0];
    CWebBrowser* browser = popup->GetBrowser()->GetBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(KstWaitUntil([&] { return browser->GetTitle() == QLatin1String("guide"); }, 20000));

    browser->ExecuteJavaScriptInWorld(QStringLiteral("setTimeout(ask, 0);"), 0);
    ASSERT_TRUE(KstWaitUntil([&] { return browser->GetTitle() == QLatin1String("false,"); }, 20000));
    EXPECT_TRUE(ui.MessageBoxes().empty());
    EXPECT_TRUE(ui.TextPrompts().empty());

    browser->ExecuteJavaScriptInWorld(QStringLiteral("setTimeout(endless, 0);"), 0);
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    EXPECT_TRUE(KstWaitUntil([&] { return ticks >= 20; }, 20000));
    popup->close();
    EXPECT_TRUE(KstWaitUntil([] { return g_GuidePopups.empty(); }, 20000));
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

TEST_F(GuideViewerTest, placementIsKeptWhenTheProgramQuitsWithTheViewerOpen)
{
    auto* frame = new QWidget;
    frame->setGeometry(100, 80, 1600, 1000);
    ASSERT_TRUE(ShowGuideViewer(nullptr, frame, 2));
    ASSERT_EQ(g_GuidePopups.size(), 1u);
    g_GuidePopups[0]->setGeometry(70, 90, 640, 480);
    // Quitting destroys the frame and the open viewer with it.
    delete frame;
    EXPECT_TRUE(g_GuidePopups.empty());
    GuidePlacement().Reset();
    GuidePlacement().Load(u"Window Layout", u"Pop Guide", false);
    ASSERT_TRUE(ShowGuideViewer(nullptr, &m_frame, 1));
    ASSERT_EQ(g_GuidePopups.size(), 1u);
    EXPECT_TRUE(g_GuidePopups[0]->isVisible());
    EXPECT_EQ(g_GuidePopups[0]->geometry(), QRect(70, 90, 640, 480));
}

// ---- The per-page report ----------------------------------------------------------------------------------

TEST_F(ReportProjectTest, perPageTableLinesEveryFifthColumnAndNamesItsRowsAsTheCatalogue)
{
    CTestProject p;
    p.doc.m_targetName = u"per page";
    for (int i = 0; i < 6; ++i) {
        CPageRecord* page = p.AddPage(reinterpret_cast<const char16_t*>(
            QStringLiteral("https://www.example.org/%1").arg(i).utf16()));
        page->m_title = u"page";
        page->SetScores(kNoWorkView, nullptr, u"/altText:2:1:0:1:2/label:1:1:0:0:0");
    }
    CReportView view;
    ASSERT_TRUE(WriteAndShowReport(p, kReportPerPage, view));
    // The fifth page column ends with a heavier line on its right; rows keep their own bottom line.
    const QString fifth = view.Eval(QStringLiteral(
                                       "(() => { const c = document.querySelector('table.perpage tbody tr').cells[5];"
                                       "const s = getComputedStyle(c); return c.className + '|' + s.borderRightWidth + '|' +"
                                       "s.borderBottomWidth; })()"))
                              .toString();
    EXPECT_EQ(fifth, QStringLiteral("bline|2px|1px"));
    // The row labels are the catalogue's item names, by the table's places.
    const QStringList labels =
        view.Eval(QStringLiteral("Array.from(document.querySelectorAll('table.perpage tbody td.name'))"
                                 ".map(td => td.textContent).join('\\n')"))
            .toString()
            .split(QLatin1Char('\n'));
    const CCheckItemCatalogue& catalogue = *g_CheckItems;
    ASSERT_EQ(labels.size(), catalogue.GetTopLevelCount());
    for (int i = 0; i < catalogue.GetTopLevelCount(); ++i) {
        const CCheckItem* item = catalogue.GetTopLevelAt(i);
        const QString name = QStringLiteral("%1. %2").arg(item->m_number).arg(QString::fromUtf16(item->m_name.Get()));
        EXPECT_TRUE(labels[i] == name || labels[i].startsWith(name + QLatin1String(" ("))) << labels[i].toStdString();
    }
}

