// Cells of a real check in the written report: the frame and longdesc rows the check script
// gives as markup go through the detailed template and show as links and text, never as tags.
#include <gtest/gtest.h>

#include <QUrl>

#include "evaluation/pagemodel.h"
#include "evaluation/report.h"
#include "foundation/files.h"
#include "foundation/uiseam.h"
#include "script_harness.h"
#include "support/test_env.h"

namespace {

class CCellsReportHost final : public IReportHost {
public:
    CWideText GetTargetName() override { return CWideText(u"cells"); }
    CWideText GetSecondText() override { return CWideText(); }
    CWideText GetOpinion() override { return CWideText(); }
    void SetTargetName(const char16_t*) override {}
    void SetOpinion(const char16_t*) override {}
    CWideText GetVersionText() override { return CWideText(u"2.1"); }
    int RunNameDialog(unsigned, CWideText&, CWideText&) override { return IDOK; }
    bool ShowSettingsDesk() override { return false; }
};

const char16_t* U16(const QString& s)
{
    return reinterpret_cast<const char16_t*>(s.utf16());
}

}  // namespace

TEST(CheckScriptReport, FrameAndLongdescCellsShowAsLinksAndText)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    const QString inner = h->Url(QStringLiteral("/inner.html"));
    h->Serve(QStringLiteral("/inner.html"), "<!DOCTYPE html><title>inner</title><p>inner</p>");
    h->Serve(QStringLiteral("/cells.html"),
             QStringLiteral("<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>Cells</title></head>"
                            "<body><iframe src=\"inner.html\"></iframe><iframe src=\"%1\"></iframe>"
                            "<img src=\"pic.png\" longdesc=\"docs/chart.html\"></body></html>")
                 .arg(inner)
                 .toUtf8());
    const QString pageUrl = h->Url(QStringLiteral("/cells.html"));
    ASSERT_TRUE(h->Open(pageUrl));
    const CCheckReply reply = h->Evaluate();
    ASSERT_TRUE(reply.valid);
    CResultDocPtr doc = ParseResult(reply.json);
    ASSERT_TRUE(doc);
    // The cells as the script sends them: markup.
    const CResultValue* frames = SectionOf(doc.get(), "frame");
    ASSERT_NE(frames, nullptr);
    ASSERT_TRUE(ColumnText(GetResultArrayAt(FindArrayMember(frames, u"RECs"), 1), "Contents").startsWith(QStringLiteral("<a href=")));

    CPageProject project;
    CPageCollection pages{nullptr, &project};
    auto* page = new CPageRecord(&project, U16(pageUrl), true);
    page->m_title = u"Cells";
    page->SetScores(kNoWorkView, nullptr, U16(ValueText(doc->GetScores())));
    page->m_resultJson = U16(reply.json);
    pages.AddPage(page);
    CCellsReportHost host;
    CReport report(kReportDetailed, &host);
    report.AddPage(page);
    report.AddHost(u"127.0.0.1");
    report.CollectItemRows();
    CWideText folder = WidePath(TestRoot() + "/report-cells/");
    MakeDirectoryChain(folder);
    CWideText path(folder);
    path.Append(u"cells.html");
    ASSERT_TRUE(report.WriteTo(path)) << QString::fromUtf16(report.GetErrorText().Get()).toStdString();
    const std::string out = report.GetOutput();

    // An http(s) address is a link; a relative one stays its text; the longdesc link leads to its
    // absolute address.
    EXPECT_NE(out.find("<td><div class=\"cellbox\"><a href=\"" + inner.toStdString() +
                       "\" target=\"_blank\" rel=\"noopener noreferrer\">" + inner.toStdString() + "</a></div></td>"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("<td><div class=\"cellbox\">inner.html</div></td>"), std::string::npos);
    EXPECT_NE(out.find("<a target=\"_blank\" href=\"" + h->Url(QStringLiteral("/docs/chart.html")).toStdString() +
                       "\" rel=\"noopener noreferrer\">longdesc link</a>"),
              std::string::npos);
    EXPECT_EQ(out.find("&lt;a "), std::string::npos);
    EXPECT_EQ(out.find("&lt;/a&gt;"), std::string::npos);

    // In the engine: no tag shows as text, the link of the frame row leads to its frame.
    ASSERT_TRUE(h->Open(QUrl::fromLocalFile(QString::fromStdString(NativePath(path))).toString()));
    EXPECT_EQ(h->Js(QStringLiteral("/<\\/?[a-z]+[ >]/i.test(document.body.innerText)"), 0).toBool(), false);
    EXPECT_EQ(h->Js(QStringLiteral("Array.from(document.links).filter(a => a.href === '%1').length").arg(inner), 0).toInt(),
              1);
}
