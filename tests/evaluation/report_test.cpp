/*
 * Exercises the report writer through its public functions: the marker table and scanner, the
 * escaping and sanitizing output forms, report file names, template loop errors, site figures,
 * page, item and data loops, file handling around planted links and stale images, the MakeReport
 * command, the embedded templates and scaled report images. A fixture fills a page collection with
 * scored pages. Its Run builds a CReport over the scored pages, collects item rows and writes a
 * BOM-prefixed template into a fresh folder for each test, after which output and error text are
 * read back from the kept report. A test host records dialog calls and supplies a fixed day, and
 * CScriptedUiSeam scripts message-box answers and records shell opens.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "evaluation/pagemodel.h"
#include "evaluation/report.h"
#include "evaluation/reportimage.h"
#include "foundation/bitmap.h"
#include "foundation/encoding.h"

#include <lodepng.h>
#include "foundation/files.h"
#include "foundation/options.h"
#include "support/scripted_ui.h"
#include "support/test_env.h"

namespace {

// Converts wide text to UTF-8 so that wide results can be compared with narrow literals and the
// byte strings the report writes.
std::string U8(const char16_t* text)
{
    std::string out;
    AppendUtf8(out, text);
    return out;
}

// Overload for CWideText; it goes through the raw pointer from Get, so both forms share one
// conversion.
std::string U8(const CWideText& text)
{
    return U8(text.Get());
}

// Reads the whole file as bytes. A file that cannot be opened reads as an empty string, which the
// failed-run check below relies on by asserting the earlier file is not empty.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// stat follows symbolic links, so a link whose target is gone counts as absent here; tests that
// must see the link itself use lstat instead.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The program's side of a report run, with what the tests need to see.
class CTestReportHost final : public IReportHost {
public:
    // Hands back the field, so a test can change target, second or opinion before a run and see
    // the report use them.
    CWideText GetTargetName() override { return target; }
    CWideText GetSecondText() override { return second; }
    CWideText GetOpinion() override { return opinion; }
    // Each setter call counts in changes, so a test can prove that a cancelled name dialog changed
    // nothing.
    void SetTargetName(const char16_t* name) override { target = name; ++changes; }
    void SetOpinion(const char16_t* text) override { opinion = text; ++changes; }
    CWideText GetVersionText() override { return u"2.1"; }
    // The opinion comes back as proposed.
    int RunNameDialog(unsigned kind, CWideText& name, CWideText& /*opinion*/) override
    {
        // Every call records the report kind and the name proposed to the user, for example the
        // host name MakeReport proposes when the target is empty.
        dialogKinds.push_back(kind);
        proposedNames.push_back(name.Get());
        // An empty newName leaves the proposal as it is; the answer comes from dialogAnswer, so
        // IDCANCEL makes the command stop.
        if (!newName.IsEmpty())
            name = newName;
        return dialogAnswer;
    }
    // Counts each showing. An empty deskFolder behaves as a cancelled desk and returns false;
    // otherwise the chosen folder is stored in the global report folder, as a user's choice would
    // be.
    bool ShowSettingsDesk() override
    {
        ++desks;
        if (deskFolder.IsEmpty())
            return false;
        g_ReportFolder = deskFolder;
        return true;
    }
    // A fixed day keeps the names from ReportFileName predictable, matching the prefix the
    // file-name tests expect.
    void GetToday(int* y, int* m, int* d) override
    {
        *y = 2026;
        *m = 3;
        *d = 9;
    }

    // Default target name; MakeReport tests empty it to make the name dialog appear.
    CWideText target{u"Test Org"};
    CWideText second{u"second"};
    // Empty until a test sets it; the markup test puts script text here to check it is escaped.
    CWideText opinion;
    // Name the dialog returns when not empty.
    CWideText newName;
    // Empty means the settings desk is cancelled.
    CWideText deskFolder;
    // What RunNameDialog returns; IDOK lets the command go on.
    int dialogAnswer = IDOK;
    // Number of SetTargetName and SetOpinion calls.
    int changes = 0;
    // Number of times the settings desk was shown.
    int desks = 0;
    // Kinds passed to RunNameDialog, one per call, in call order.
    std::vector<unsigned> dialogKinds;
    // Names proposed to the dialog, one per call, before any replacement.
    std::vector<std::u16string> proposedNames;
};

// The result JSON of a page with sections of findings; each finding a seltype and its cells.
struct Finding {
    // Written as the single character '0' plus the value, so only 0 to 9 make valid JSON; the
    // tests use 2 for the records the data loops write and 0 or 1 for others.
    int selType;
    // Comma-joined Cell objects, already JSON-escaped by the caller, as in the backslash-quoted
    // attributes below.
    std::u16string cells;  // "contents" array elements
    // Written as a JSON true or false.
    bool hidden = false;
};

// No escaping happens here: Cell(u"Title", u"T1") gives {"col":"Title","data":"T1"}, and any quote
// inside data must already be escaped.
std::u16string Cell(const std::u16string& col, const std::u16string& data)
{
    return u"{\"col\":\"" + col + u"\",\"data\":\"" + data + u"\"}";
}

// Builds the result JSON the page record reads, with an empty Scores string and QEval 2 in every
// section; the sections keep the order given.
std::u16string ResultJson(const std::vector<std::pair<std::u16string, std::vector<Finding>>>& sections)
{
    std::u16string s = u"{\"Version\":\"1.0\",\"Scores\":\"\",\"Sections\":[";
    bool firstSection = true;
    for (const auto& [id, findings] : sections) {
        // A comma goes before every section but the first, and likewise before every record but
        // the first, so an empty list gives an empty Sections array.
        if (!firstSection)
            s += u",";
        firstSection = false;
        s += u"{\"SectID\":\"" + id + u"\",\"QEval\":2,\"RECs\":[";
        for (size_t i = 0; i < findings.size(); ++i) {
            if (i)
                s += u",";
            s += u"{\"hidden\":" + std::u16string(findings[i].hidden ? u"true" : u"false") + u",\"seltype\":" +
                 std::u16string(1, char16_t(u'0' + findings[i].selType)) + u",\"contents\":[" + findings[i].cells +
                 u"]}";
        }
        s += u"]}";
    }
    return s + u"]}";
}

// Only year, month, day and hour are set, the rest stay zero; the hour lets two checks on one day
// differ, as in the date-range test with 9 and 18.
CDateTimeValue Day(int year, int month, int day, int hour = 10)
{
    SYSTEMTIME st {};
    st.wYear = uint16_t(year);
    st.wMonth = uint16_t(month);
    st.wDay = uint16_t(day);
    st.wHour = uint16_t(hour);
    CDateTimeValue v;
    v.FromSystemTime(st, true);
    return v;
}

// Pages of a project, owned by the collection.
class CReportFixture : public ::testing::Test {
protected:
    // The new page is handed to the collection, which owns it. A null scores string leaves the
    // page unchecked, which the command test uses; an empty json leaves the page without result
    // records.
    CPageRecord* AddPage(const char16_t* address, const char16_t* title, const char16_t* scores,
                         const std::u16string& json = u"")
    {
        auto* page = new CPageRecord(&project, address, true);
        page->m_title = title;
        if (scores)
            page->SetScores(kNoWorkView, nullptr, scores);
        // The record takes its own CWideText from the pointer, so the temporary u16string may go
        // away afterwards.
        page->m_resultJson = json.c_str();
        // Every page gets the same check day, so the date range shows one day unless a test
        // overrides it.
        page->m_checkTime = Day(2026, 3, 2);
        pages.AddPage(page);
        return page;
    }

    // The capture is owned by the page's capture list. Its image bytes start with the PNG
    // signature byte but are no valid PNG, and the image writer stores bytes that are no PNG as
    // they are.
    static CPageCapture* AddCapture(CPageRecord* page, const char16_t* key, int selection, const char16_t* text)
    {
        auto* capture = new CPageCapture(page, key);
        capture->m_selection = selection;
        capture->m_description = text;
        static const char kPng[] = "\x89PNG fake";
        // sizeof counts the terminating zero, so one is subtracted to store only the visible
        // bytes.
        capture->m_image.Append(kPng, sizeof kPng - 1);
        capture->m_width = 40;
        capture->m_height = 30;
        page->m_itemCaptures.Add(capture);
        return capture;
    }

    // A report of the kind over every page with scores, written with the template.
    bool Run(unsigned kind, const std::string& body, CReport** keep = nullptr)
    {
        // Each call replaces the previous report, so Out and Error always speak of the last run.
        report = std::make_unique<CReport>(kind, &host);
        // Pages without scores are left out here, as the command leaves out unchecked pages.
        for (int i = 0; i < pages.GetPageCount(); ++i)
            if (pages.GetPage(i)->HasScores())
                report->AddPage(pages.GetPage(i));
        report->AddHost(u"example.com");
        // Item rows must be collected before writing; without them the loops have no rows to walk.
        report->CollectItemRows();
        // Lets a test reach the report's catalogue after the run and write again with other
        // figures.
        if (keep)
            *keep = report.get();
        // A UTF-8 byte order mark is put in front; the embedded templates are passed from their
        // fourth byte in the tests below, so each template reaches WriteTo with exactly one mark.
        const std::string text = "\xEF\xBB\xBF" + body;
        return report->WriteTo(Path(u"r.html"), text.data(), text.size());
    }

    // folder always ends in a slash, so a file name can be appended directly.
    CWideText Path(const char16_t* name) const
    {
        CWideText p(folder);
        p.Append(name);
        return p;
    }

    void SetUp() override
    {
        // The counter gives every test its own folder, so files and planted links of one test
        // never meet another.
        static int serial = 0;
        // MakeDirectoryChain creates the missing parents as well.
        folder.Format(u"%s/reports%d/", WidePath(TestRoot()).Get(), ++serial);
        MakeDirectoryChain(folder);
    }

    // Only valid after Run has made a report; a failed run still leaves its partial output, which
    // the error table checks.
    std::string Out() const { return report->GetOutput(); }
    std::string Error() const { return U8(report->GetErrorText()); }

    CPageProject project;
    // The collection is built over the fixture's project; pages added by AddPage belong to it.
    CPageCollection pages{nullptr, &project};
    CTestReportHost host;
    // Kept across runs so that tests may inspect the last report.
    std::unique_ptr<CReport> report;
    CWideText folder;
};

}  // namespace

// ---- Marker table and scanner ------------------------------------------------------------------

TEST(ReportMarkers, tableHoldsTheHundredRowsWithTheirCodes)
{
    // row is the index into the marker table and code the value stored there; the two part after
    // row 20.
    struct Case {
        int row;
        const char* name;
        int code;
    };
    // Codes are not row numbers: row 20 has code 20 but row 21 has 22 and row 24 has 21, so both
    // name and code are pinned at sampled rows through to the last row, 99.
    const Case cases[] = {{0, "kstrpt_loop_begin", 0}, {20, "numpages_plus1", 20}, {21, "loop_pgi_idx", 22},
                          {23, "loop_pgi_url", 24},     {24, "loop_sect", 21},     {25, "loop_class", 22},
                          {46, "page_all_oks", 43},     {47, "case_altText", 45},  {77, "case_capItem__", 75},
                          {78, "case_end__", 76},       {79, "data_loop_begin", 77}, {99, "data_loop_end", 97}};
    for (const Case& c : cases) {
        EXPECT_STREQ(g_ReportMarkers[c.row].name, c.name);
        EXPECT_EQ(g_ReportMarkers[c.row].code, c.code) << c.name;
    }
}

TEST(ReportMarkers, matchNeedsTheSemicolonAndIgnoresCase)
{
    struct Case {
        const char* text;
        int code;  // -1: no marker
    };
    // A marker needs its semicolon and matches in any case. Text after the semicolon does not
    // matter, so "case_altTextBG;x" gives 46, while "case_altText;" gives 45 and a longer unknown
    // name matches nothing.
    const Case cases[] = {{"KSTRPT_LOOP_BEGIN;", 0}, {"kstrpt_loop_begin", -1},       {"case_altTextBG;x", 46},
                          {"case_altText;", 45},      {"case_altTextEmbedX;", -1},     {"loop_PGI_idx;", 22},
                          {"nope;", -1},              {"data_loop_index;", 79}};
    for (const Case& c : cases) {
        // The matcher takes a length, so the text need not end where the marker does.
        const CReportMarker* m = MatchReportMarker(c.text, std::strlen(c.text));
        EXPECT_EQ(m ? m->code : -1, c.code) << c.text;
    }
    int length = 0;
    // The first "&&loop_no " has no semicolon and is passed over; the page loop end starts at the
    // second "&&", index 11.
    const char* text = "a&&loop_no &&Kstpgi_Loop_End; b";
    EXPECT_EQ(FindTemplateMarker(text, kMkPageLoopEnd, &length), text + 11);
    // The length covers the two ampersands, the 15 letters of the name and the semicolon: 2 + 15 +
    // 1 = 18.
    EXPECT_EQ(length, 18);
    // A marker absent from the text gives null.
    EXPECT_EQ(FindTemplateMarker(text, kMkItemLoopEnd, &length), nullptr);
}

// ---- Output forms --------------------------------------------------------------------------------

TEST(ReportForms, escapedUtf8AndCommentForms)
{
    std::string out;
    // Markup characters become named entities, control characters a decimal reference such as
    // &#1;, and every other non-ASCII character one hex reference for its whole code point, so a
    // surrogate pair gives a single reference.
    AppendEscaped(out, u"a<b>\"'&\x01 한\U0001F600");
    EXPECT_EQ(out, "a&lt;b&gt;&quot;&#39;&amp;&#1; &#xd55c;&#x1f600;");

    out.clear();
    // Supplementary characters become one four-byte UTF-8 sequence, not two encoded surrogates.
    AppendUtf8(out, u"한\U0001F600");
    EXPECT_EQ(out, "\xED\x95\x9C\xF0\x9F\x98\x80");

    out.clear();
    // Both CRLF and a lone LF become one <br/>. Markup is escaped, but unlike AppendEscaped
    // non-ASCII text stays as raw UTF-8.
    AppendComment(out, u"line1\r\nline2\n<b>bold</b> & 끝");
    EXPECT_EQ(out, "line1<br/>line2<br/>&lt;b&gt;bold&lt;/b&gt; &amp; \xEB\x81\x9D");

    out.clear();
    // Empty input appends nothing in either form.
    AppendEscaped(out, u"");
    AppendComment(out, u"");
    EXPECT_EQ(out, "");
}

TEST(ReportForms, hrefsAndImagePathsCannotLeaveTheirAttribute)
{
    struct Case {
        const char16_t* address;
        const char* expected;
    };
    // Ampersands become &amp; and quotes, apostrophes, spaces and angle brackets are
    // percent-encoded, so no value can close the attribute. A scheme other than http or https
    // gives "#", and the scheme test ignores case.
    const Case cases[] = {
        {u"http://a.b/x?q=1&r=\"2\"", "http://a.b/x?q=1&amp;r=%222%22"},
        {u"https://a.b/'onmouseover='x' <s>", "https://a.b/%27onmouseover=%27x%27%20%3cs%3e"},
        {u"javascript:alert(1)", "#"},
        {u"HTTP://a.b/한", "HTTP://a.b/&#xd55c;"},
    };
    for (const Case& c : cases) {
        std::string out;
        AppendHref(out, c.address);
        EXPECT_EQ(out, c.expected) << c.expected;
    }
    std::string src;
    // Quote, space and each UTF-8 byte of non-ASCII characters are percent-encoded with upper-case
    // hex, while slashes, dots and underscores stay.
    AppendRelativeSrc(src, u"20260309_a' b_보고서_files/0.png");
    EXPECT_EQ(src, "20260309_a%27%20b_%EB%B3%B4%EA%B3%A0%EC%84%9C_files/0.png");
}

TEST(ReportForms, pageMarkupKeepsLayoutTagsAndDropsEverythingThatRunsLoadsOrBreaksOut)
{
    struct Case {
        const char16_t* html;
        const char* expected;
    };
    // Each case gives input markup and the exact sanitized output; attribute order and the spacing
    // inside style values are part of the expected text.
    const Case cases[] = {
        // Pictures of the page are never loaded: their text alternative and address instead.
        {u"<img alt=\"\" src=\"http://x/a.png?a=1&amp;b=2\">", "<span class=\"remote-img\">http://x/a.png?a=1&amp;b=2</span>"},
        {u"<img alt=\"Logo\" src=\"https://x/l.png\">", "<span class=\"remote-img\">Logo https://x/l.png</span>"},
        {u"<img src=\"data:image/png;base64,AAAA\">", "<span class=\"remote-img\">data:image/png</span>"},
        {u"<img src=x onerror=alert(1)>", "<span class=\"remote-img\">x</span>"},
        {u"<span style=\"background-image: url(&quot;http://x/bg.png&quot;); width: 10px; max-width: 100px\"></span>",
         "<span><span class=\"remote-img\">http://x/bg.png</span></span>"},
        {u"<script>alert(1)</script>ok", "ok"},
        // Closing tags of the report's own table stay inert: only what the cell opened closes.
        {u"</td></tr></table><script>x</script>", ""},
        {u"<b>x</td></tr></table><div>y", "<b>x<div>y</div></b>"},
        {u"<td>a</td><tr><td>b</td></tr>", "ab"},
        {u"<table><tr><td>c</td></tr></table>", "<table><tr><td>c</td></tr></table>"},
        {u"<ul><li>a</li><td>b</td></ul>", "<ul><li>a</li>b</ul>"},
        {u"<p>a<div>b</div></p>", "<p>a</p><div>b</div>"},
        // Nothing positions, moves or covers: those declarations go, the rest stays.
        {u"<div style=\"position:fixed;top:0;left:0;width:100%;height:100%;z-index:9;color:red\">o</div>",
         "<div style=\"color: red\">o</div>"},
        {u"<span style=\"margin-top:-500px;transform:translate(0,-9px);box-shadow:0 0 0 9999px red;color:red\">t</span>",
         "<span style=\"color: red\">t</span>"},
        {u"<span style=\"background-image:url(javascript:x)\">t</span>", "<span><span class=\"remote-img\">javascript:x</span>t</span>"},
        {u"<span style=\"color:red\" class=\"cellbox\">t</span>", "<span style=\"color: red\">t</span>"},
        // The report's style sheet sizes the cell: no length of the page's boxes, fonts, paddings or
        // borders stays, in styles or attributes; what draws without a length does.
        {u"<div style=\"width:99999px;height:50%;min-width:1px;max-height:9in;font-size:900px\">o</div>", "<div>o</div>"},
        {u"<div style=\"padding:5px;padding-left:9em;border:900px solid red;border-top:1px solid;border-width:1px;"
         u"border-style:dotted;border-color:rgb(1, 2, 3);white-space:nowrap;word-break:keep-all\">p</div>",
         "<div style=\"border-style: dotted; border-color: rgb(1, 2, 3); white-space: nowrap; word-break: keep-all\">p</div>"},
        {u"<table width=\"99999\" height=\"50%\"><tr><td width=\"300%\" colspan=\"2\">c</td></tr></table>",
         "<table><tr><td colspan=\"2\">c</td></tr></table>"},
        // The browser keeps the first of two style attributes, even when nothing of it stays.
        {u"<b style=\"width:1px\" style=\"color:red\">b</b>", "<b>b</b>"},
        // Nothing lifts or drops a line by a length of its own: vertical-align keeps its keywords only.
        {u"<span style=\"vertical-align:2000px\">a</span><sub style=\"vertical-align:-50%\">b</sub>"
         u"<span style=\"vertical-align:9em;vertical-align:text-top\">c</span>",
         "<span>a</span><sub>b</sub><span style=\"vertical-align: text-top\">c</span>"},
        {u"<div style=\"line-height:5000px;margin:900px;margin-bottom:9in;color:red\">x</div>",
         "<div style=\"color: red\">x</div>"},
        // Links: http(s) only, else their text.
        {u"<a href=\"javascript:x\">l</a>", "l"},
        {u"<a href=\"frame.html\" target=\"_blank\">frame.html</a>", "frame.html"},
        {u"<a href=\"http://a/f.html\" target=\"_blank\">f</a>",
         "<a href=\"http://a/f.html\" target=\"_blank\" rel=\"noopener noreferrer\">f</a>"},
        {u"<div title='a\"b'>c</div>", "<div title=\"a&quot;b\">c</div>"},
        {u"<iframe src=\"http://x\"></iframe><!-- c --><b>b</b>", "<b>b</b>"},
        {u"caption: 없음, <b>x</b> 1 < 2", "caption: &#xc5c6;&#xc74c;, <b>x</b> 1 &lt; 2"},
    };
    for (const Case& c : cases) {
        std::string out;
        // Each case starts from an empty string, so the output holds only what that input yields.
        AppendSanitizedMarkup(out, c.html);
        EXPECT_EQ(out, c.expected);
    }
    struct CellCase {
        const char16_t* text;
        const char* expected;
    };
    // The first case shows the text escaped and a "[__...__]" span struck out; the second shows
    // that a closer before any opener stays literal and an opener with no closer strikes to the
    // end.
    const CellCase cells[] = {
        {u"<img> [__old__] new", "&lt;img&gt; <span style='color:#777!important;text-decoration:line-through'>old</span> new"},
        {u"a__] b [__c", "a__] b <span style='color:#777!important;text-decoration:line-through'>c</span>"},
    };
    for (const CellCase& c : cells) {
        std::string cell;
        // The cell form escapes the text first and only then adds the strike-out spans, so no
        // markup from the text survives.
        AppendFindingCell(cell, c.text);
        EXPECT_EQ(cell, c.expected);
    }
}

// Escaping that runs out of memory never hands the text back unescaped; the report's own form
// streams and needs no second copy. Checked in a child whose address space is capped.
TEST(ReportForms, escapingNeverPassesRawTextWhenMemoryRunsOut)
{
    // The address-space cap is set in a child, so the test process keeps its own limits; the child
    // reports each outcome by exit code.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Sixteen million '<' characters; each escapes to the four bytes "&lt;", so the streamed
        // form needs 64 MiB.
        const size_t count = size_t(16) << 20;
        std::u16string big(count, u'<');
        std::string out;
        // The output is reserved before the cap, so AppendEscaped can fill it without allocating
        // again.
        out.reserve(count * 4 + 16);
        long pages = 0;
        // The first field of statm is the current virtual size in pages, which the cap is measured
        // from.
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1)
            _exit(10);
        std::fclose(statm);
        struct rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        // The cap leaves 48 MiB above the current size. A full escaped wide copy would need 16M ×
        // 4 characters × 2 bytes = 128 MiB, so HtmlEscape cannot finish and has to report failure.
        limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (48u << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(11);
        CWideText escaped;
        const char16_t* result = HtmlEscape(escaped, big.c_str());
        // Getting the input pointer back would mean the unescaped text is used; exit code 12 tells
        // that case apart.
        if (result == big.c_str())
            _exit(12);  // the raw text
        if (result != nullptr)
            _exit(13);
        AppendEscaped(out, big.c_str());
        // Exactly four bytes per input character and no '<' left proves every character was
        // escaped.
        if (out.size() != count * 4 || out.find('<') != std::string::npos)
            _exit(14);
        // _exit leaves the child without running test-framework or atexit cleanup inherited from
        // the parent.
        _exit(0);
    }
    int status = 0;
    // A child ended by a signal, for example when an allocation failure is not caught, fails with
    // the message below rather than with an exit code.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ReportFiles, namesMadeFromTheTargetStayInTheFolder)
{
    struct Case {
        const char16_t* target;
        const char* expected;
    };
    const Case cases[] = {
        {u"기관", "20260309_\xEA\xB8\xB0\xEA\xB4\x80_\xEC\x9B\xB9\xEC\xA0\x91\xEA\xB7\xBC\xEC\x84\xB1\xEC\x83\x81\xEC\x84\xB8"
                  "\xEB\xB3\xB4\xEA\xB3\xA0\xEC\x84\x9C.html"},
        {u"../../etc/x", "20260309_____etc_x_"},
        {u"a\\b:c*d?e\"f<g>h|i", "20260309_a_b_c_d_e_f_g_h_i_"},
        {u"..", "20260309__"},
    };
    for (const Case& c : cases) {
        const std::string name = U8(ReportFileName(kReportDetailed, 2026, 3, 9, c.target));
        // Only the prefix is compared, since the rest is the title of the report kind; the checks
        // after it hold for every case.
        EXPECT_EQ(name.compare(0, std::strlen(c.expected), c.expected), 0) << name;
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_EQ(name.find(".."), std::string::npos);
    }
    // The per-page kind gives the same date-and-target prefix with its own title.
    EXPECT_EQ(U8(ReportFileName(kReportPerPage, 2026, 12, 1, u"x")),
              "20261201_x_\xED\x8E\x98\xEC\x9D\xB4\xEC\xA7\x80\xEB\xB3\x84\xEB\xB3\xB4\xEA\xB3\xA0\xEC\x84\x9C.html");
    // An unknown kind such as 12 gives an empty name.
    EXPECT_TRUE(ReportFileName(12, 2026, 1, 1, u"x").IsEmpty());
}

// ---- Loops and errors -----------------------------------------------------------------------------

TEST_F(CReportFixture, templateFormErrors)
{
    // One scored page with one item, so item and page loops have rows to walk.
    AddPage(u"http://example.com/", u"p1", u"/altText:2:1:0:1:2");
    struct Case {
        const char* body;
        const char* error;  // empty: success
        const char* outputHas;
    };
    // error holds a substring of the error text such as "(1)" or "(-3)", and outputHas a substring
    // of what was written before the run stopped; an empty outputHas always matches.
    const Case cases[] = {
        {"no loops", "\xEB\xB3\xB4\xEA\xB3\xA0\xEC\x84\x9C \xED\x85\x9C\xED\x94\x8C\xEB\xA6\xBF \xED\x98\x95\xEC\x8B\x9D "
                     "\xEC\x98\xA4\xEB\xA5\x98(1)", ""},
        {"a&&kstrpt_loop_begin;b", "(1)", ""},
        {"A&&kstpgi_loop_begin;[&&page_no;]&&kstpgi_loop_end;Z", "(1)", "A[1]"},
        {"A&&KSTRPT_LOOP_BEGIN;&&loop_no;,&&kstrpt_loop_end;Z", "", "A1,2,3,"},
        {"A&&kstrpt_loop_begin&&kstrpt_loop_begin;x&&kstrpt_loop_end;", "", "A&&kstrpt_loop_begin"},
        {"&&kstrpt_loop_end; &&kstrpt_loop_begin;x&&kstrpt_loop_end;", "(1)", ""},
        {"&&loop_sect;&&kstrpt_loop_begin;&&kstrpt_loop_end;", "(-2)", ""},
        {"&&kstrpt_loop_begin;&&data_loop_begin;&&kstrpt_loop_end;", "(-3)", ""},
        {"&&kstpgi_loop_end;&&kstrpt_loop_begin;&&kstrpt_loop_end;", "(-2)", ""},
        {"&&nomarker; && &&&url_count;&&kstrpt_loop_begin;&&kstrpt_loop_end;", "", "&&nomarker; && &1"},
        // Item markers inside a case piece and its data loop speak of the loop's row.
        {"&&kstpgi_loop_begin;&&kstrpt_loop_begin;&&case_altText;(&&loop_no;)&&data_loop_begin;[&&loop_no;:&&data_loop_index;]"
         "&&data_loop_end;&&case_end__;&&kstrpt_loop_end;&&kstpgi_loop_end;&&kstrpt_loop_begin;&&kstrpt_loop_end;",
         "", "(1)[1:1]"},
        {"&&kstpgi_loop_begin;&&kstrpt_loop_begin;&&case_altText;&&data_loop_begin;&&loop_value;&&data_loop_end;"
         "&&case_end__;&&kstrpt_loop_end;&&kstpgi_loop_end;&&kstrpt_loop_begin;&&kstrpt_loop_end;",
         "(-3)", ""},
    };
    for (const Case& c : cases) {
        const bool ok = Run(kReportDetailed, c.body);
        // A run succeeds exactly when the case expects no error.
        EXPECT_EQ(ok, *c.error == 0) << c.body;
        if (*c.error) {
            EXPECT_NE(Error().find(c.error), std::string::npos) << c.body << " -> " << Error();
        }
        EXPECT_NE(Out().find(c.outputHas), std::string::npos) << c.body << " -> " << Out();
    }
    // A failed run leaves the file of an earlier one as it was.
    const std::string before = ReadFile(NativePath(Path(u"r.html")));
    ASSERT_FALSE(before.empty());
    EXPECT_FALSE(Run(kReportDetailed, "x"));
    EXPECT_EQ(ReadFile(NativePath(Path(u"r.html"))), before);
}

TEST_F(CReportFixture, itemLoopMarkersWorkInTheSummaryAndPerPageOnesStopIt)
{
    // altText has 1 of 4 failing, 25 percent, which the comment below treats as above the 5
    // percent line.
    AddPage(u"http://example.com/", u"p1", u"/altText:4:3:0:1:2/table:2:2:0:0:0");
    ASSERT_TRUE(Run(kReportSummary, "&&kstrpt_loop_begin;[&&loop_no;:&&loop_class;:&&loop_evalpass;]&&kstrpt_loop_end;"));
    EXPECT_NE(Out().find("[1:sky:X]"), std::string::npos);    // 1 of 4 failing: above 5 percent
    EXPECT_NE(Out().find("[2:sky dimmed:-]"), std::string::npos);
    EXPECT_NE(Out().find("[20:sky:O]"), std::string::npos);
    EXPECT_NE(Out().find("[15::O]"), std::string::npos);       // always applies, no data

    // loop_value belongs to the per-page form, so using it in a summary stops the run with (-3).
    EXPECT_FALSE(Run(kReportSummary, "&&kstrpt_loop_begin;&&loop_value;&&kstrpt_loop_end;"));
    EXPECT_NE(Error().find("(-3)"), std::string::npos);
}

// ---- Site figures -----------------------------------------------------------------------------------

TEST_F(CReportFixture, siteFiguresAverageTheRatesAndNameTheWeakestItem)
{
    AddPage(u"http://example.com/", u"p1", u"/altText:10:8:0:2:2/subtitle:10:7:0:3:2");
    CReport* r = nullptr;
    // Run once to get the report, then leave one always-applying entry (pageTitle) without data.
    Run(kReportSummary, "&&kstrpt_loop_begin;&&kstrpt_loop_end;", &r);
    CCheckItemCatalogue& cat = r->GetCatalogue();
    // Every always-applying item passed the page; leave only pageTitle applying, without data.
    for (int i = 0; i < cat.GetCount(); ++i) {
        CCheckItem* e = cat.GetAt(i);
        if (CompareWide(e->SectID, u"altText") == 0 || CompareWide(e->SectID, u"subtitle") == 0)
            continue;
        if (CompareWide(e->SectID, u"pageTitle") != 0)
            e->m_alwaysApplies = 0;
        e->Reset();
        e->m_pagesCounted = e->m_pagesPassed = e->m_pagesFailed = 0;
    }
    // altText 8 of 10: 80.0; subtitle 7 of 10: 70.0; pageTitle 100 for lack of data.
    const std::string t = "\xEF\xBB\xBF&&okrate;|&&eval_level;|&&eval_type;|&&eval_min;|&&eval_mintype;&&kstrpt_loop_begin;&&kstrpt_loop_end;";
    // Writing again with the kept report uses the changed catalogue without collecting rows anew.
    ASSERT_TRUE(r->WriteTo(Path(u"f.html"), t.data(), t.size()));
    std::string subtitle;
    // The item's name is escaped the same way the report writes it, so the expected text needs no
    // literal copy of it.
    AppendEscaped(subtitle, cat.FindByKey(u"subtitle")->m_name);
    // The mean of 80.0, 70.0 and 100.0 is 250 / 3 = 83.3; the weakest item is subtitle, written
    // with its rate of 70.0 percent.
    EXPECT_EQ(r->GetOutput(), "83.3|&#xbcf4;&#xd1b5;(75%&#xc774;&#xc0c1;)|eval_normal|" + subtitle + "(70.0%)|eval_poor");
}

TEST_F(CReportFixture, selfDiagnosisLeavesOutItemsThatDoNotAlwaysApply)
{
    // subtitle fails on all 10, so its rate is 0 percent.
    AddPage(u"http://example.com/", u"p1", u"/altText:10:10:0:0:0/subtitle:10:0:0:10:2");
    ASSERT_TRUE(Run(kReportSelfDiagnosis,
                    "&&okrate;|&&eval_min;&&kstrpt_loop_begin;[&&loop_no;:&&loop_pass;:&&loop_evalpt;:&&loop_class;]&&kstrpt_loop_end;"));
    EXPECT_EQ(Out().substr(0, 8), "100.0|-[");  // subtitle's 0 percent is not counted
    EXPECT_NE(Out().find("[2:-:-:sky dimmed]"), std::string::npos);
    EXPECT_NE(Out().find("[1:10:100.0:sky]"), std::string::npos);
    EXPECT_NE(Out().find("[15:1:100.0:]"), std::string::npos);  // passed the page by applying

    ASSERT_TRUE(Run(kReportSummary, "&&okrate;|&&eval_level;&&kstrpt_loop_begin;&&kstrpt_loop_end;"));
    // The summary counts subtitle: six items at 100 and one at 0 give 600 / 7 = 85.7.
    EXPECT_EQ(Out().substr(0, 6), "85.7|&");  // 100 (6 always-applying items) and subtitle's 0
}

TEST_F(CReportFixture, dateRangeForOneAndTwoDays)
{
    CPageRecord* a = AddPage(u"http://example.com/a", u"a", u"/altText:1:1:0:0:0");
    CPageRecord* b = AddPage(u"http://example.com/b", u"b", u"/altText:1:1:0:0:0");
    const std::string t = "&&date_range;&&kstrpt_loop_begin;&&kstrpt_loop_end;";
    // Two checks on the same day at different hours give one date.
    a->m_checkTime = Day(2026, 3, 2, 9);
    b->m_checkTime = Day(2026, 3, 2, 18);
    ASSERT_TRUE(Run(kReportDetailed, t));
    EXPECT_EQ(Out(), "2026&#xb144; 03&#xc6d4; 02&#xc77c;");
    // b is now the earlier day although it was added second, and the range is still written
    // earlier day first.
    b->m_checkTime = Day(2026, 2, 28, 9);
    ASSERT_TRUE(Run(kReportDetailed, t));
    EXPECT_EQ(Out(), "2026&#xb144; 02&#xc6d4; 28&#xc77c; ~ 2026&#xb144; 03&#xc6d4; 02&#xc77c;");
    // With no check times nothing is written for the marker.
    a->m_checkTime.Empty();
    b->m_checkTime.Empty();
    ASSERT_TRUE(Run(kReportDetailed, t));
    EXPECT_EQ(Out(), "");
}

// ---- Page loops, cases and data loops -----------------------------------------------------------------

TEST_F(CReportFixture, pageLoopWritesItemBodiesOnlyWhereTheItemFails)
{
    // altText has one failing record with a struck-out part and markup in Contents, and one
    // passing record; pageTitle and frame fail; blockTitle has only a record of seltype 1.
    const std::u16string json1 = ResultJson({
        {u"altText", {{2, Cell(u"Element", u"[__old__]<x>") + u"," +
                              Cell(u"Contents", u"alt x &amp; y <a target=\\\"_blank\\\" href=\\\"http://example.com/d.html\\\">longdesc link</a>")},
                       {0, Cell(u"Element", u"ok")}}},
        {u"pageTitle", {{2, Cell(u"Title", u"T1")}}},
        {u"frame", {{2, Cell(u"Title", u"F1")}}},
        {u"blockTitle", {{1, Cell(u"Contents", u"warn only")}}},
    });
    CPageRecord* p1 = AddPage(u"http://example.com/1", u"one",
                              u"/altText:2:1:0:1:2/pageTitle:1:0:0:1:2/frame:1:0:0:1:2/blockTitle:1:0:1:0:1", json1);
    // The description goes through the comment form: line break to <br/>, markup escaped.
    p1->m_description = u"line\n<b>bold</b>";
    // The second page passes every item it has, so its page piece should hold no item rows.
    AddPage(u"http://example.com/2", u"two", u"/altText:1:1:0:0:0/pageTitle:1:1:0:0:0",
            ResultJson({{u"altText", {{0, Cell(u"Element", u"img")}}}}));

    // Each case piece writes a letter and its records; subtitle has no score, so its piece must
    // never appear, nor must the text after case_end__.
    const std::string body =
        "&&kstpgi_loop_begin;<P&&page_no;:&&page_capmain_capcomment;>"
        "&&kstrpt_loop_begin;{&&loop_no;"
        "&&case_altText;A(&&data_loop_count;)&&data_loop_begin;[&&data_loop_index;:&&data_loop_Element;:&&data_loop_Contents;:&&data_loop_validStatus;]&&data_loop_end;/A"
        "&&case_pageTitle;T&&data_loop_begin;[&&data_loop_Title;]&&data_loop_end;"
        "&&case_frame;F&&data_loop_begin;[&&data_loop_Title;]&&data_loop_end;"
        "&&case_blockTitle;B&&data_loop_begin;[x]&&data_loop_end;"
        "&&case_subtitle;NEVER"
        "&&case_end__;NOT WRITTEN&&kstrpt_loop_end;}&&page_all_oks;</P>&&kstpgi_loop_end;"
        "&&kstrpt_loop_begin;&&kstrpt_loop_end;";
    ASSERT_TRUE(Run(kReportDetailed, body)) << Error();
    const std::string out = Out();
    // The output is split at the second page so each page's part can be checked on its own.
    const size_t page2 = out.find("<P2:");
    ASSERT_NE(page2, std::string::npos);
    const std::string first = out.substr(0, page2);
    const std::string second = out.substr(page2);
    EXPECT_NE(first.find("<P1:line<br/>&lt;b&gt;bold&lt;/b&gt;>"), std::string::npos) << first;
    // Plain cells are text with their struck-out parts; the Contents of altText is the script's
    // markup: escaped text and its longdesc link. Each in the box the report's style sheet bounds.
    EXPECT_NE(first.find("{1A(1)[1:<div class=\"cellbox\"><span style='color:#777!important;text-decoration:line-through'>"
                         "old</span>&lt;x&gt;</div>:<div class=\"cellbox\">alt x &amp; y <a target=\"_blank\" "
                         "href=\"http://example.com/d.html\" rel=\"noopener noreferrer\">longdesc link</a></div>:"
                         "<span class=vs_x>X</span>]/A"),
              std::string::npos)
        << first;
    // pageTitle's row also holds its sub-items frame and blockTitle; blockTitle has no failing record.
    EXPECT_NE(first.find("{15T[<div class=\"cellbox\">T1</div>]F[<div class=\"cellbox\">F1</div>]}"), std::string::npos)
        << first;
    // blockTitle's record is not failing, so its data loop writes nothing.
    EXPECT_EQ(first.find("[x]"), std::string::npos);
    EXPECT_EQ(out.find("NEVER"), std::string::npos);
    EXPECT_EQ(out.find("NOT WRITTEN"), std::string::npos);
    // page 1 did not pass everything, so the all-passed text is missing from its part.
    EXPECT_EQ(first.find("\xEC\x9C\x84 \xEB\x8C\x80\xEC\x83\x81"), std::string::npos);  // not all passed
    // No item row at all is written for the passing page.
    EXPECT_EQ(second.find("{"), std::string::npos) << second;
    EXPECT_NE(second.find("* \xEC\x9C\x84 \xEB\x8C\x80\xEC\x83\x81"), std::string::npos) << second;
}

TEST_F(CReportFixture, manualItemsListTheirOwnCapturesOnly)
{
    // subtitle fails on the page and altText passes; only subtitle is listed with its captures.
    CPageRecord* page = AddPage(u"http://example.com/1", u"one", u"/subtitle:1:0:0:1:2/altText:1:1:0:0:0",
                                ResultJson({{u"altText", {{0, Cell(u"Element", u"img")}}}}));
    // Failing and without a description: listed, with a placeholder comment in place of the text.
    AddCapture(page, u"subtitle", 2, u"");
    // Passing but described: listed, marked with O.
    AddCapture(page, u"subtitle", 0, u"described");
    AddCapture(page, u"subtitle", 0, u"");  // neither failing nor described
    // Captures of focusMove's manual part, without a score of their own on the page.
    AddCapture(page, u"focusMoveCap", 2, u"other");
    const std::string body =
        "&&kstpgi_loop_begin;&&kstrpt_loop_begin;{&&loop_no;&&case_capItem__;(&&data_loop_count;)"
        "&&data_loop_begin;[&&data_loop_capitem;|&&data_loop_capcomment;|&&data_loop_validStatus;]&&data_loop_end;"
        "&&case_end__;&&kstrpt_loop_end;&&kstpgi_loop_end;&&kstrpt_loop_begin;&&kstrpt_loop_end;";
    ASSERT_TRUE(Run(kReportDetailed, body)) << Error();
    const std::string out = Out();
    EXPECT_EQ(out.find("{9"), std::string::npos) << out;  // focusMove does not fail here
    // The two listed captures get image numbers 0 and 1 in r_files, named after the report file
    // r.html.
    EXPECT_NE(out.find("{2(2)[<img src='r_files/0.png' style='padding:1px;border:1px solid #000000;'>|"
                       "<div class=\"cellbox\">[&#xadf8;&#xb9bc;&#xc5d0; &#xb300;&#xd55c; &#xc8fc;&#xc11d;&#xc774; "
                       "&#xc5c6;&#xc2b5;&#xb2c8;&#xb2e4;]</div>|"
                       "<span class=vs_x>X</span>][<img src='r_files/1.png'"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("|<div class=\"cellbox\">described</div>|<span class=vs_o>O</span>]"), std::string::npos);
    // Only two images were written, so the counter stands at 2.
    EXPECT_EQ(report->GetImageNumber(), 2u);
    EXPECT_TRUE(Exists(NativePath(Path(u"r_files/1.png"))));
    // The staging folder is gone after a successful run.
    EXPECT_FALSE(Exists(NativePath(Path(u"r_files.partial"))));
}

TEST_F(CReportFixture, perPageTableStaysWithinTheTopLevelList)
{
    AddPage(u"http://example.com/1", u"one", u"/altText:4:3:0:1:2/markuperr:1:0:0:1:2");
    AddPage(u"http://example.com/2", u"two", u"/altText:2:2:0:0:0");
    // Two pages give numpages 2 and numpages_plus1 3.
    std::string body = "&&numpages;|&&numpages_plus1;";
    // Thirty loops: more than the 28 the table has; the extra ones find no item and write nothing.
    for (int g = 0; g < 30; ++g)
        body += "<&&kstrpt_loop_begin;&&loop_value;&&loop_bline5th;,&&kstrpt_loop_end;|&&loop_pass;/&&loop_total;/&&loop_pass_rate;>";
    ASSERT_TRUE(Run(kReportPerPage, body)) << Error();
    const std::string out = Out();
    EXPECT_EQ(out.substr(0, 4), "2|3<");
    EXPECT_NE(out.find("<1,2,|//>"), std::string::npos);         // page numbers; no totals yet
    // altText passes 3 of 4 on the first page and 2 of 2 on the second: 5 of 6, 83.3.
    EXPECT_NE(out.find("<3,2,|5/6/83.3>"), std::string::npos);   // altText passes per page, then its sums
    EXPECT_NE(out.find("<4,2,|5/6/83.3>"), std::string::npos);   // altText counted findings
    EXPECT_NE(out.find("<X,-,|1/2/50.0>"), std::string::npos) << out;    // markuperr, rated by pages (place 25)
    EXPECT_NE(out.find("<,,|//>"), std::string::npos);           // past the list: nothing
}

// ---- Hostile projects ----------------------------------------------------------------------------------

TEST_F(CReportFixture, pageTextsCannotInjectScriptOrMarkup)
{
    // The cells carry script, an onerror attribute, a cell-closing tag and an onclick inside a
    // table; all must reach the output inert.
    const std::u16string json = ResultJson({{u"altText",
                                             {{2, Cell(u"Preview", u"<img src=x onerror=alert(1)><script>alert(2)</script>") +
                                                      u"," + Cell(u"Contents", u"</td><script>alert(3)</script>")}}},
                                            {u"table", {{2, Cell(u"Structure", u"<table><tr><td onclick=\\\"x()\\\">c</td></tr></table>")}}}});
    // The address breaks out of its quotes and the title closes a script element.
    AddPage(u"http://example.com/a\"onmouseover=\"alert(4)'x", u"</script><script>alert(5)</script>",
            u"/altText:1:0:0:1:2/table:1:0:0:1:2", json);
    host.target = u"\"><script>alert(6)</script>";
    host.opinion = u"<script>alert(7)</script>";
    // The full embedded detailed template is used from its fourth byte, since Run adds the byte
    // order mark itself.
    ASSERT_TRUE(Run(kReportDetailed, std::string(ReportTemplate(kReportDetailed, nullptr) + 3))) << Error();
    const std::string out = Out();
    for (const char* bad : {"<script", "onerror", "onclick", "onmouseover=\"", "alert(4)'"})
        EXPECT_EQ(out.find(bad), std::string::npos) << bad;
    // The address appears with its quotes and apostrophe percent-encoded, so it stays inside its
    // href.
    EXPECT_NE(out.find("http://example.com/a%22onmouseover=%22alert(4)%27x"), std::string::npos);
}

// ---- Files ---------------------------------------------------------------------------------------------

TEST_F(CReportFixture, firstReportCreatesTheFolderChainAndOpensTheFile)
{
    // A failing item with a page capture whose bytes are no valid PNG; they are stored as they
    // are.
    CPageRecord* page = AddPage(u"http://example.com/", u"p", u"/altText:1:0:0:1:2");
    static const char kPng[] = "\x89PNGpage";
    page->m_pageCapture.m_image.Append(kPng, sizeof kPng - 1);
    // None of these folders exists yet; writing must create the chain.
    g_ReportFolder = Path(u"deep/er/folder/");
    CScriptedUiSeam ui;
    CReport r(kReportDetailed, &host);
    r.AddPage(page);
    r.AddHost(u"example.com");
    r.CollectItemRows();
    // Write names the file from the fixed day and the host's target, under the global folder.
    ASSERT_TRUE(r.Write()) << U8(r.GetErrorText());
    const std::string path = NativePath(r.GetReportPath());
    ASSERT_TRUE(Exists(path));
    ASSERT_EQ(ui.ShellOpens().size(), 1u);
    EXPECT_EQ(NativePath(ui.ShellOpens()[0].c_str()), path);
    const std::string html = ReadFile(path);
    // The written file starts with the UTF-8 byte order mark.
    EXPECT_EQ(html.compare(0, 3, "\xEF\xBB\xBF"), 0);
    EXPECT_EQ(html.find("&&"), std::string::npos);  // every marker replaced
    // The page capture goes to 0.png in the folder named after the report with its ".html" (five
    // characters) replaced by "_files".
    EXPECT_TRUE(Exists(path.substr(0, path.size() - 5) + "_files/0.png"));
}

TEST_F(CReportFixture, linksPlantedAtTheReportsNamesAreReplacedNotFollowed)
{
    CPageRecord* page = AddPage(u"http://example.com/", u"p", u"/subtitle:1:0:0:1:2");
    AddCapture(page, u"subtitle", 2, u"c");
    // A folder outside holds files that must stay untouched.
    const std::string outside = NativePath(Path(u"outside"));
    MakeDirectoryChain(WidePath(outside));
    std::ofstream(outside + "/victim.txt") << "precious";
    std::ofstream(outside + "/1.png") << "precious";
    const std::string html = NativePath(Path(u"r.html"));
    const std::string images = NativePath(Path(u"r_files"));
    // The report file name is a link to a file outside, and the images folder name a link to the
    // outside folder.
    ASSERT_EQ(::symlink((outside + "/victim.txt").c_str(), html.c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), images.c_str()), 0);
    // The staging name points at a folder of numbered pictures.
    const std::string pictures = NativePath(Path(u"pictures"));
    MakeDirectoryChain(WidePath(pictures));
    for (const char* name : {"/0.png", "/1.png", "/2.png"})
        std::ofstream(pictures + name) << "precious";
    const std::string staging = NativePath(Path(u"r_files.partial"));
    // The staging name is a link as well, so deleting its contents would reach the numbered
    // pictures.
    ASSERT_EQ(::symlink(pictures.c_str(), staging.c_str()), 0);
    ASSERT_TRUE(Run(kReportDetailed,
                    "&&kstpgi_loop_begin;&&kstrpt_loop_begin;&&case_capItem__;&&data_loop_begin;&&data_loop_capitem;"
                    "&&data_loop_end;&&case_end__;&&kstrpt_loop_end;&&kstpgi_loop_end;&&kstrpt_loop_begin;&&kstrpt_loop_end;"))
        << Error();
    // Nothing was written or deleted through the links.
    EXPECT_EQ(ReadFile(outside + "/victim.txt"), "precious");
    EXPECT_EQ(ReadFile(outside + "/1.png"), "precious");
    EXPECT_FALSE(Exists(outside + "/0.png"));
    for (const char* name : {"/0.png", "/1.png", "/2.png"})
        EXPECT_EQ(ReadFile(pictures + name), "precious") << name;
    struct stat link {};
    // lstat does not follow links, so it fails only when the link itself is gone.
    EXPECT_NE(::lstat(staging.c_str(), &link), 0) << "the planted link is removed";
    // The report is a new file of its own folder, made with the process's umask.
    struct stat st {};
    ASSERT_EQ(::lstat(html.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // umask has no read-only call, so it is set and put back at once to learn the current value.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A new file made with the default mode 0666 less the umask, not the mode of the link's
    // target.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    ASSERT_EQ(::lstat(images.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(Exists(images + "/0.png"));
}

TEST_F(CReportFixture, rewritingAsksAndRemovesStaleImages)
{
    CPageRecord* page = AddPage(u"http://example.com/", u"p", u"/subtitle:1:0:0:1:2");
    // Three failing captures give 0.png, 1.png and 2.png on the first write.
    for (int i = 0; i < 3; ++i)
        AddCapture(page, u"subtitle", 2, u"c");
    g_ReportFolder = folder;
    // Each write builds a fresh report, as the command would.
    auto write = [&] {
        CReport r(kReportDetailed, &host);
        r.AddPage(page);
        r.CollectItemRows();
        return r.Write();
    };
    // The expected path is derived as the report derives it, from the fixed day and the host's
    // target.
    const std::string html = NativePath(folder) + U8(ReportFileName(kReportDetailed, 2026, 3, 9, host.target));
    const std::string images = html.substr(0, html.size() - 5) + "_files/";
    {
        CScriptedUiSeam ui;
        ASSERT_TRUE(write());
    }
    ASSERT_TRUE(Exists(images + "2.png"));
    // An older report's picture past a gap in the numbers, and a file that is none of them.
    std::ofstream(images + "5.png") << "old";
    std::ofstream(images + "note.txt") << "keep";
    // With one capture fewer the next write makes only 0.png and 1.png, so 2.png becomes stale.
    page->m_itemCaptures.DeleteAt(0);
    {
        CScriptedUiSeam ui;
        // Declining the overwrite question makes Write fail without opening anything or deleting
        // old images.
        ui.AnswerMessageBox(IDNO);
        EXPECT_FALSE(write());
        EXPECT_EQ(ui.MessageBoxes()[0].type, MB_YESNO | MB_ICONQUESTION);
        EXPECT_TRUE(ui.ShellOpens().empty());
    }
    EXPECT_TRUE(Exists(images + "2.png"));
    // The user kept the report to themselves.
    ASSERT_EQ(::chmod(html.c_str(), 0600), 0);
    {
        CScriptedUiSeam ui;
        ui.AnswerMessageBox(IDYES);
        ASSERT_TRUE(write());
    }
    EXPECT_TRUE(Exists(images + "1.png"));
    EXPECT_FALSE(Exists(images + "2.png"));  // stale
    // Stale images are removed even past a gap in the numbers, while files that are not numbered
    // pictures stay.
    EXPECT_FALSE(Exists(images + "5.png"));  // stale past the gap
    EXPECT_TRUE(Exists(images + "note.txt"));
    struct stat st {};
    ASSERT_EQ(::stat(html.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);  // the replaced report keeps its mode
}

TEST_F(CReportFixture, aFileThatCannotBeCreatedShowsItsMessageAndDeletesNothing)
{
    CPageRecord* page = AddPage(u"http://example.com/", u"p", u"/subtitle:1:0:0:1:2");
    AddCapture(page, u"subtitle", 2, u"c");
    g_ReportFolder = folder;
    const std::string html = NativePath(folder) + U8(ReportFileName(kReportDetailed, 2026, 3, 9, host.target));
    const std::string images = html.substr(0, html.size() - 5) + "_files/";
    // An older report whose images go up to 5.png, and a folder in the report file's place.
    MakeDirectoryChain(WidePath(images));
    for (int i = 0; i < 6; ++i)
        std::ofstream(images + std::to_string(i) + ".png") << "old";
    ::mkdir(html.c_str(), 0755);
    CScriptedUiSeam ui;
    // Answers are used in order: yes to the overwrite question, then OK to the failure message.
    ui.AnswerMessageBox(IDYES);  // overwrite?
    ui.AnswerMessageBox(IDOK);   // the failure
    CReport r(kReportDetailed, &host);
    r.AddPage(page);
    r.CollectItemRows();
    EXPECT_FALSE(r.Write());
    ASSERT_EQ(ui.MessageBoxes().size(), 2u);
    // The failure message names the report path.
    EXPECT_NE(U8(ui.MessageBoxes()[1].text.c_str()).find(html), std::string::npos);
    // The failure is found before any old image is deleted.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ReadFile(images + std::to_string(i) + ".png"), "old") << i;
    EXPECT_TRUE(ui.ShellOpens().empty());
}

// ---- The command -----------------------------------------------------------------------------------------

TEST_F(CReportFixture, makeReportMessagesAndTheNameDialog)
{
    g_ReportFolder = folder;
    {
        CScriptedUiSeam ui;
        ui.AnswerMessageBox(IDOK);
        // An empty collection gives a message and no report.
        EXPECT_FALSE(MakeReport(pages, kReportDetailed, host));
        EXPECT_EQ(ui.MessageBoxes()[0].text, u"출력할 항목이 없습니다.");
    }
    // A page without scores counts as unchecked.
    AddPage(u"http://example.com/u", u"unchecked", nullptr);
    {
        CScriptedUiSeam ui;
        ui.AnswerMessageBox(IDOK);
        // With only unchecked pages the command stops with its own message.
        EXPECT_FALSE(MakeReport(pages, kReportDetailed, host));
        EXPECT_EQ(ui.MessageBoxes()[0].text.substr(0, 10), u"검사 완료된 페이지");
    }
    // Three checked pages on a host written with an upper-case letter; the proposal keeps that
    // spelling.
    for (int i = 0; i < 3; ++i)
        AddPage(u"http://Example.com/c", u"c", u"/altText:1:1:0:0:0");
    // An empty target makes the command show the name dialog.
    host.target.Empty();
    host.dialogAnswer = IDCANCEL;
    {
        CScriptedUiSeam ui;
        ui.AnswerMessageBox(IDOK);
        // Cancelling the dialog ends the command after the notice about the one unchecked page,
        // and no setter is called.
        EXPECT_FALSE(MakeReport(pages, kReportSelfDiagnosis, host));
        EXPECT_EQ(ui.MessageBoxes()[0].text, u"1 개의 검사 완료되지 않은 페이지는 보고서 출력결과에서 제외됩니다.");
        EXPECT_EQ(host.proposedNames.back(), u"Example.com");
        EXPECT_EQ(host.changes, 0);
    }
    host.dialogAnswer = IDOK;
    // Accepting the dialog with a new name sets the target, which the written report then shows
    // escaped.
    host.newName = u"기관명";
    {
        CScriptedUiSeam ui;
        ui.AnswerMessageBox(IDOK);
        EXPECT_TRUE(MakeReport(pages, kReportSummary, host));
        EXPECT_EQ(std::u16string(host.target.Get()), u"기관명");
        ASSERT_EQ(ui.ShellOpens().size(), 1u);
        const std::string html = ReadFile(NativePath(ui.ShellOpens()[0].c_str()));
        std::string name;
        AppendEscaped(name, u"기관명");
        EXPECT_NE(html.find(name), std::string::npos);
    }
}

TEST_F(CReportFixture, emptyReportFolderShowsTheSettingsDesk)
{
    AddPage(u"http://example.com/", u"p", u"/altText:1:1:0:0:0");
    // An empty global folder makes Write show the settings desk first.
    g_ReportFolder.Empty();
    CReport r(kReportSummary, &host);
    r.AddPage(pages.GetPage(0));
    r.CollectItemRows();
    // The desk is cancelled because deskFolder is empty, and Write fails without a message box.
    EXPECT_FALSE(r.Write());  // desk cancelled: no message
    EXPECT_EQ(host.desks, 1);
    // Now the desk sets a folder, and the same report writes and opens its file.
    host.deskFolder = Path(u"chosen/");
    CScriptedUiSeam ui;
    EXPECT_TRUE(r.Write());
    EXPECT_EQ(ui.ShellOpens().size(), 1u);
}

// ---- The embedded templates -------------------------------------------------------------------------------

TEST_F(CReportFixture, everyTemplateWritesWithoutLeftoverMarkers)
{
    // One failing record, a failing manual item and its capture, so every template has rows, cases
    // and images to fill.
    const std::u16string json = ResultJson({{u"altText", {{2, Cell(u"Element", u"img")}}}});
    CPageRecord* page = AddPage(u"http://example.com/", u"p", u"/altText:2:1:0:1:2/subtitle:1:0:0:1:2", json);
    AddCapture(page, u"subtitle", 2, u"note");
    for (unsigned kind : {kReportDetailed, kReportSelfDiagnosis, kReportSummary, kReportPerPage}) {
        size_t size = 0;
        // The template comes with its size; its first three bytes are the byte order mark, skipped
        // because Run adds its own.
        const char* text = ReportTemplate(kind, &size);
        ASSERT_NE(text, nullptr);
        ASSERT_TRUE(Run(kind, std::string(text + 3, size - 3))) << kind << " " << Error();
        const std::string out = Out();
        // Each embedded template leaves no marker unreplaced.
        EXPECT_EQ(out.find("&&"), std::string::npos) << kind;
        // Nothing of the template itself comes from the network or runs.
        for (const char* remote : {"http://", "https://", "<script", "@import", "<link", "url("})
            EXPECT_EQ(std::string(text, size).find(remote), std::string::npos) << kind << remote;
    }
}

// ---- Report images ----------------------------------------------------------------------------------------

namespace {

// A picture with edges and gradients in every channel, as PNG of the colour type.
std::vector<uint8_t> TestPng(unsigned w, unsigned h, LodePNGColorType type)
{
    // RGBA has 4 channels, RGB 3 and any other type, here grey, 1.
    const unsigned channels = type == LCT_RGBA ? 4 : type == LCT_RGB ? 3 : 1;
    std::vector<unsigned char> raw(size_t(w) * h * channels);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            for (unsigned c = 0; c < channels; ++c)
                raw[(size_t(y) * w + x) * channels + c] =
                    static_cast<unsigned char>(c == 3 ? 255 : ((x * 7 + y * 3 * (c + 1)) ^ (x / 5 % 2 ? 0x55 : 0)) & 0xFF);
    unsigned char* png = nullptr;
    size_t size = 0;
    // Eight bits per channel; the encoded buffer is copied and then freed with free.
    lodepng_encode_memory(&png, &size, raw.data(), w, h, type, 8);
    std::vector<uint8_t> out(png, png + size);
    std::free(png);
    return out;
}

// Decodes to four bytes per pixel; a decoding failure gives an empty vector and leaves the sizes
// as the decoder set them.
std::vector<unsigned char> Pixels(const CWideText& path, unsigned* w, unsigned* h)
{
    unsigned char* pixels = nullptr;
    if (DecodePngFile(&pixels, w, h, path) != 0)
        return {};
    std::vector<unsigned char> out(pixels, pixels + size_t(*w) * *h * 4);
    std::free(pixels);
    return out;
}

}  // namespace

TEST_F(CReportFixture, reportImagesMatchTheCapturesOwnScaling)
{
    struct Case {
        unsigned w, h;
        int percent;
        LodePNGColorType type;
    };
    // Sizes that do not divide evenly, grey and RGBA input, enlargement at 150 percent and a 2 by
    // 2 picture that shrinks to almost nothing.
    const Case cases[] = {{300, 200, 33, LCT_RGB}, {301, 97, 33, LCT_RGBA}, {64, 64, 50, LCT_GREY},
                          {40, 30, 150, LCT_RGB}, {2, 2, 33, LCT_RGB}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> png = TestPng(c.w, c.h, c.type);
        CPageRecord page(&project, u"http://a/", true);
        CPageCapture capture(&page, nullptr);
        capture.m_image.Append(png.data(), int(png.size()));
        capture.m_width = int(c.w);
        capture.m_height = int(c.h);
        // The capture's own writer is the reference for size and pixels.
        ASSERT_TRUE(capture.WritePngFile(Path(u"ref.png"), c.percent));
        ASSERT_TRUE(WriteScaledPng(png.data(), png.size(), int(c.w), int(c.h), c.percent, Path(u"fast.png")));
        unsigned rw = 0, rh = 0, fw = 0, fh = 0;
        const std::vector<unsigned char> ref = Pixels(Path(u"ref.png"), &rw, &rh);
        const std::vector<unsigned char> fast = Pixels(Path(u"fast.png"), &fw, &fh);
        EXPECT_EQ(fw, rw) << c.w << "x" << c.h;
        EXPECT_EQ(fh, rh);
        // The direct scaler must match the reference in size and in every pixel byte.
        EXPECT_EQ(fast, ref) << c.w << "x" << c.h << " " << c.percent;
    }
    // Bytes that are no PNG are written as they are.
    const char junk[] = "not a png";
    // Nine bytes, the text without its terminating zero; they are stored unchanged because they
    // are no PNG.
    ASSERT_TRUE(WriteScaledPng(reinterpret_cast<const uint8_t*>(junk), 9, 100, 100, 33, Path(u"junk.png")));
    std::string stored;
    {
        std::ifstream in(NativePath(Path(u"junk.png")), std::ios::binary);
        stored.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(stored, "not a png");
}
