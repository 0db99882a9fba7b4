// Cells of a report in the real engine: page markup a crafted project puts in a cell, cleaned as
// the report writer cleans it, makes the cell (and the report around it) no larger than a page's
// worth, however its sizes nest or stand side by side.
#include <QString>

#include <string>

#include "evaluation/report.h"
#include "web/webtest.h"

namespace {

std::u16string Repeat(const std::u16string& text, int times)
{
    std::u16string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

class ReportCellBrowser : public WebTest {
protected:
    // The cleaned markup in the first cell of a report-like table; the cell's and the document's
    // size once laid out, [width, height, scroll width, scroll height].
    QVariantList Measure(const std::u16string& markup)
    {
        std::string cell;
        AppendSanitizedMarkup(cell, markup.c_str(), int(markup.size()));
        const QString page = QStringLiteral(
            "<!DOCTYPE html><html><head><style>"
            "table { border-collapse: collapse; width: 100%; }"
            "td { border: 1px solid #8a8a8a; padding: 1.2mm 1.6mm; vertical-align: middle; word-break: break-all; }"
            "</style></head><body><table><tr><td id='c'>%1</td><td>next</td></tr></table></body></html>")
                                 .arg(QString::fromUtf8(cell.c_str()));
        if (!browser) {
            browser = Open(QString(), true);
            if (!browser || !WaitLoaded(client, 0))
                return {};
        }
        const int before = client.loadEnds;
        browser->LoadString(page, QStringLiteral("http://tests/report"));
        if (!WaitLoaded(client, before) || !WaitForJs(browser, QStringLiteral("document.getElementById('c')"), 0))
            return {};
        return Eval(browser,
                    QStringLiteral("(() => { const r = document.getElementById('c').getBoundingClientRect();"
                                   " const d = document.documentElement;"
                                   " return [r.width, r.height, d.scrollWidth, d.scrollHeight]; })()"),
                    0)
            .toList();
    }

    CWebBrowser* browser = nullptr;
};

}  // namespace

TEST_F(ReportCellBrowser, CraftedCellsStayWithinAPage)
{
    // What the sizes of a cell's elements may add up to, plus the cell's own text and frame.
    constexpr double kBound = 4000 + 600;
    struct Case {
        const char* name;
        std::u16string markup;
    };
    const Case cases[] = {
        {"nested paddings and borders",
         Repeat(u"<div style=\"padding:100px;border:20px solid red\">", 300) + u"x" + Repeat(u"</div>", 300)},
        {"nested padding sides", Repeat(u"<span style=\"display:inline-block;padding:100px 100px 0 0\">", 300) + u"x"},
        {"a length of vertical-align", u"a<span style=\"vertical-align:100000px\">b</span>"},
        {"a percentage of vertical-align", u"a<span style=\"font-size:48px;vertical-align:9999%\">b</span>"},
        {"nested vertical-align", Repeat(u"<span style=\"vertical-align:2000px\">b", 100)},
        {"line height and margins", u"<div style=\"line-height:5000px;margin:5000px;margin-top:99999px\">x</div>"},
        {"boxes one below the other", Repeat(u"<div style=\"height:2000px;min-height:2000px\"></div>", 100)},
        {"boxes side by side",
         u"<div style=\"display:flex\">" + Repeat(u"<div style=\"min-width:2000px\">x</div>", 50) + u"</div>"},
        {"percentages of a tall box",
         u"<div style=\"height:2000px\">" + Repeat(u"<div style=\"height:100%\"></div>", 100) + u"</div>"},
        {"sized attributes", Repeat(u"<table width=\"2000\" height=\"2000\"><tr><td>x</td></tr></table>", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantList size = Measure(c.markup);
        ASSERT_EQ(size.size(), 4);
        EXPECT_LE(size[0].toDouble(), kBound) << "cell width";
        EXPECT_LE(size[1].toDouble(), kBound) << "cell height";
        EXPECT_LE(size[2].toDouble(), kBound) << "report width";
        EXPECT_LE(size[3].toDouble(), kBound) << "report height";
    }
}
