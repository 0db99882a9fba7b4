// The rules of the automatic sections, one fixture page and one table of cases per section.
// Each case names an element by its data-case attribute; the record made from it is found
// through its selector path, which must select exactly that element.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <map>

#include "script_harness.h"

namespace {

// One expected column value of a record: col is the column name handed to ColumnText, data the
// text it must equal once every "@O@" has been replaced with the server origin.
struct CCell {
    const char* col;
    const char* data;  // "@O@" stands for the page server's origin
};

// Marker for CCase::hidden that skips the IsRecordHidden check entirely; the cases that use it are
// svg-side elements (svgOutline, grad1, grad2), where the test does not pin down whether the
// record counts as hidden.
constexpr int kAnyHidden = -1;

// Expected outcome for the element whose data-case attribute equals name. Only the columns listed
// in cells are compared, so an empty list checks just status, selType and hidden. A status of ""
// is a real expectation (validStatus must be empty), unlike nullptr.
struct CCase {
    const char* name;
    const char* status;  // nullptr: the element makes no record
    int hidden;          // 0, 1 or kAnyHidden
    std::vector<CCell> cells;
};

// One fixture page plus the section to read from its result. Every record's path must select an
// element matching selector, and cases lists what each data-case element must produce.
struct CRuleFixture {
    const char* file;
    const char* section;
    const char* selector;
    std::vector<CCase> cases;
    // Passed to Evaluate. The Frame test shows the difference: with "Eval*" the headings inside
    // same-origin frames give records, with the default "Eval" they give none.
    const char* command = "Eval";
    // Each file is served and its address appended to the documents that record paths are resolved
    // against, after the main page's address.
    std::vector<const char*> frames = {};  // fixture files of frames that hold records
};

// Expected value of GetRecordSelType for a status text: "fail" gives 2, "pass" gives 0, and
// anything else gives 1, including "warning" and the empty status of the listing-only sections.
int SelTypeOf(const QString& status)
{
    if (status == QLatin1String("fail"))
        return 2;
    if (status == QLatin1String("pass"))
        return 0;
    return 1;
}

// Serves the frame files, opens the fixture and runs the command, then resolves every record's
// path in the page and its frames. The records are indexed by data-case name, each listed case is
// checked against its record, and finally any record of an unlisted case is reported. Records
// whose element has no data-case only have to satisfy the path rules.
void CheckRuleFixture(const CRuleFixture& f)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    // The main page's address goes first, so frame addresses follow it in the order of f.frames.
    QStringList docUrls{h->Url(QLatin1Char('/') + QLatin1String(f.file))};
    // Frame files are served before the page is opened, so the iframes the page loads can already
    // be fetched.
    for (const char* frame : f.frames) {
        h->ServeFixture(QLatin1String(frame));
        docUrls.push_back(h->Url(QLatin1Char('/') + QLatin1String(frame)));
    }
    ASSERT_TRUE(h->OpenFixture(QLatin1String(f.file))) << f.file;
    // f.command chooses the evaluation; it is "Eval" unless the fixture sets another.
    const CCheckReply reply = h->Evaluate(QLatin1String(f.command));
    ASSERT_TRUE(reply.valid) << f.file;
    CResultDocPtr doc = ParseResult(reply.json);
    ASSERT_TRUE(doc) << f.file;
    // FindSectionRecords takes UTF-16, so the Latin-1 section name is widened; the temporary
    // QString lives to the end of the full expression, which covers the call that uses its
    // pointer.
    const CResultValue* records = FindSectionRecords(doc.get(), reinterpret_cast<const char16_t*>(
                                                                     QString::fromLatin1(f.section).utf16()));
    ASSERT_NE(records, nullptr) << f.section;
    // Each resolved entry gives, for one record, how many elements its path selects, whether that
    // element matches f.selector, and its data-case name.
    const std::vector<CResolvedPath> paths = ResolvePaths(*h, records, docUrls, QLatin1String(f.selector));
    // One resolved entry per record, so index i below names the same record in paths and in
    // records.
    ASSERT_EQ(static_cast<int>(paths.size()), GetResultArraySize(records));

    std::map<QString, const CResultValue*> byCase;
    for (size_t i = 0; i < paths.size(); ++i) {
        const CResultValue* rec = GetResultArrayAt(records, static_cast<int>(i));
        const QString path = ValueText(FindStringMember(rec, u"xspath"));
        // A path must select exactly one element, and that element must be one the section's
        // selector covers.
        EXPECT_EQ(paths[i].count, 1) << f.section << " " << path.toStdString();
        EXPECT_TRUE(paths[i].matchesSelector) << f.section << " " << path.toStdString();
        // Elements without data-case are checked only by the two path rules above.
        if (paths[i].caseName.isEmpty())
            continue;
        // Two records carrying the same case name fail here; the later record then replaces the
        // earlier one in the map.
        EXPECT_EQ(byCase.count(paths[i].caseName), 0u) << "two records for " << paths[i].caseName.toStdString();
        byCase[paths[i].caseName] = rec;
    }

    // The origin is the server URL with an empty path, substituted for "@O@". For example,
    // "@O@/pics/a.png" becomes that origin followed by "/pics/a.png".
    const QString origin = h->Url(QString());
    for (const CCase& c : f.cases) {
        SCOPED_TRACE(std::string(f.section) + " / " + c.name);
        auto it = byCase.find(QLatin1String(c.name));
        // A null status means the element must make no record at all.
        if (!c.status) {
            EXPECT_TRUE(it == byCase.end()) << "unexpected record";
            continue;
        }
        // ASSERT leaves CheckRuleFixture, so one missing record skips the remaining cases and the
        // unlisted-record check.
        ASSERT_TRUE(it != byCase.end()) << "no record";
        const CResultValue* rec = it->second;
        const QString status = QString::fromUtf8(c.status);
        EXPECT_EQ(ValueText(FindStringMember(rec, u"validStatus")), status);
        // -9 lies outside the 0..2 that SelTypeOf returns, so a GetRecordSelType that leaves the
        // value unwritten cannot match by chance.
        int selType = -9;
        EXPECT_TRUE(GetRecordSelType(rec, &selType));
        EXPECT_EQ(selType, SelTypeOf(status));
        // hidden 1 expects a hidden record and 0 a shown one; kAnyHidden skips the check.
        if (c.hidden != kAnyHidden) {
            EXPECT_EQ(IsRecordHidden(rec), c.hidden == 1);
        }
        // An empty data string asserts the cell is empty; it does not skip the column.
        for (const CCell& cell : c.cells) {
            QString want = QString::fromUtf8(cell.data);
            want.replace(QLatin1String("@O@"), origin);
            EXPECT_EQ(ColumnText(rec, cell.col), want) << "column " << cell.col;
        }
    }
    // Reverse check: every case name that produced a record must appear in f.cases, so new records
    // in a fixture cannot go unnoticed.
    for (const auto& entry : byCase) {
        bool listed = false;
        for (const CCase& c : f.cases)
            listed = listed || entry.first == QLatin1String(c.name);
        EXPECT_TRUE(listed) << "record of an unlisted case " << entry.first.toStdString();
    }
}

// The columns a section sends, in order, from the first record of a fixture's section.
QStringList ColumnsOf(const CResultValue* rec)
{
    // Reads the record's "contents" array and collects each entry's "col" member, keeping the
    // array's order.
    QStringList cols;
    const CResultValue* contents = FindArrayMember(rec, u"contents");
    for (int i = 0; i < GetResultArraySize(contents); ++i)
        cols.push_back(ValueText(FindStringMember(GetResultArrayAt(contents, i), u"col")));
    return cols;
}

}  // namespace

// textInput shows an input that is not an image makes no record. The area cases show an area has
// an empty Preview and takes its hidden state from its map's image: areaHiddenMap and areaNoImage
// are hidden. The "미정의" text is the script's fixed Contents for a missing alt.
TEST(CheckScriptRules, AltText_missingAltFailsEmptyAltWarnsTextPasses)
{
    CheckRuleFixture({"altText.html", "altText", "input[type=image],img,area",
        {
            {"noAlt", "fail", 0, {{"Hidden", ""}, {"Preview", "<img alt=\"\" src=\"@O@/pics/a.png\">"},
                                  {"Element", "img"}, {"Contents", "alt 미정의"}}},
            {"emptyAlt", "warning", 0, {{"Preview", "<img alt=\"\" src=\"@O@/pics/b.png\">"},
                                        {"Contents", "alt alt=\"\""}}},
            {"withAlt", "pass", 0, {{"Contents", "alt Company logo"}}},
            // Blanks alone are no alternative: as an empty alt.
            {"blankAlt", "warning", 0, {{"Contents", "alt alt=\"\""}}},
            {"longdesc", "pass", 0, {{"Preview", "<img alt=\"\" src=\"@O@/pics/d.png\">"},
                                     {"Contents", "alt Chart <a target=\"_blank\" href=\"@O@/docs/chart.html\">longdesc link</a>"}}},
            {"injectSrc", "pass", 0, {}},
            {"imageInput", "pass", 0, {{"Preview", "<img alt=\"\" src=\"@O@/go.png\">"}, {"Element", "input"},
                                       {"Contents", "alt Search"}}},
            {"textInput", nullptr, 0, {}},
            {"hiddenImg", "pass", 1, {{"Contents", "alt h"}}},
            // An area has no preview and is shown or hidden with the image that uses its map.
            {"areaNoAlt", "fail", 0, {{"Preview", ""}, {"Element", "area"}, {"Contents", "alt 미정의"}}},
            {"areaAlt", "pass", 0, {{"Preview", ""}, {"Contents", "alt B"}}},
            {"areaHiddenMap", "pass", 1, {}},
            {"areaNoImage", "pass", 1, {}},
        }});
}

// Previews resolve src against the page's base element into absolute addresses. data: and
// scheme-relative addresses are kept exactly as written.
TEST(CheckScriptRules, AltText_previewAddressesFollowTheBaseElement)
{
    CheckRuleFixture({"altTextBase.html", "altText", "img",
        {
            {"parent", "pass", 0, {{"Preview", "<img alt=\"\" src=\"@O@/base/up.png\">"}}},
            {"root", "pass", 0, {{"Preview", "<img alt=\"\" src=\"@O@/root.png\">"}}},
            {"relative", "pass", 0, {{"Preview", "<img alt=\"\" src=\"@O@/base/dir/sub/x.png\">"}}},
            {"dataUrl", "pass", 0, {{"Preview", "<img alt=\"\" src=\"data:image/png;base64,iVBORw0KGgo=\">"}}},
            {"schemeRelative", "pass", 0, {{"Preview", "<img alt=\"\" src=\"//cdn.example.test/y.png\">"}}},
        }});
}

// Listing-only section: every record has status "", so SelTypeOf gives 1. noBg and body make no
// record.
TEST(CheckScriptRules, AltTextBG_elementsWithBackgroundImagesAreListedWithoutJudgement)
{
    // Expected longText cell: 99 'a' followed by "...", 102 characters in all. This shows the cut
    // stopped one unit short of 100, as the case comment requires at a surrogate pair.
    const std::string cut(99, 'a');
    const std::string longText = cut + "...";
    CheckRuleFixture({"altTextBG.html", "altTextBG", "body *",
        {
            {"inlineBg", "", 0, {{"Hidden", ""},
                {"Preview", "<span style=\"background-image: url(&quot;@O@/pics/bg.png&quot;); background-position: 0% 0%; "
                            "background-repeat: repeat; width: 50px; height: 20px; max-width: 100px; max-height: 200px; "
                            "display: inline-block; overflow: hidden;\"></span>"},
                {"Contents", "Banner [__[secret]__]"}}},
            {"bigBg", "", 0, {
                {"Preview", "<span style=\"background-image: url(&quot;@O@/big.png&quot;); background-position: 0% 0%; "
                            "background-repeat: repeat; width: 300px; height: 400px; max-width: 100px; max-height: 200px; "
                            "background-size: cover; display: inline-block; overflow: hidden;\"></span>"},
                {"Contents", "Big"}}},
            {"gradient", "", 0, {{"Contents", "Gradient"}}},
            {"noBg", nullptr, 0, {}},
            {"body", nullptr, 0, {}},
            // Cut at 100 units, but never inside a surrogate pair.
            {"longText", "", 0, {{"Contents", longText.c_str()}}},
            {"injectUrl", "", 0, {{"Contents", "Inject"}}},
        }});
}

// The selector also covers video, audio, canvas and svg, so any record for them would still pass
// the path rules. The cases require only the outer object and the embed to give records, with
// Element shown in angle brackets.
TEST(CheckScriptRules, AltTextEmbed_listsOuterObjectsAndEmbedsOnly)
{
    CheckRuleFixture({"altTextEmbed.html", "altTextEmbed", "object,embed,video,audio,canvas,svg",
        {
            {"object", "", 0, {{"Hidden", ""}, {"Element", "<object>"}}},
            {"nestedEmbed", nullptr, 0, {}},
            {"embed", "", 0, {{"Element", "<embed>"}}},
            {"video", nullptr, 0, {}},
            {"canvas", nullptr, 0, {}},
            {"svg", nullptr, 0, {}},
        }});
}

// outlineZero, outlineNone and outlinePt all report "outline:0", while outlineShown makes no
// record. otherClick shows that a click handler without blur is not listed.
TEST(CheckScriptRules, FocusMove_blurHandlersAndZeroOutlinesFail)
{
    CheckRuleFixture({"focusMove.html", "focusMove", "*",
        {
            {"blurFocus", "fail", 0, {{"Hidden", ""}, {"ErrorType", "blur()"}, {"Contents", "Blur on focus"}}},
            {"blurClick", "fail", 0, {{"ErrorType", "blur()"}, {"Contents", "Blur on click"}}},
            {"outlineZero", "fail", 0, {{"ErrorType", "outline:0"}}},
            {"outlineNone", "fail", 0, {{"ErrorType", "outline:0"}}},
            {"outlinePt", "fail", 0, {{"ErrorType", "outline:0"}}},
            {"outlineShown", nullptr, 0, {}},
            {"otherClick", nullptr, 0, {}},
            {"hiddenBlur", "fail", 1, {{"Contents", "Hidden"}}},
            // Only the inline attribute's text is read, never the page's function objects.
            {"scriptHandler", nullptr, 0, {}},
            {"svgOutline", "fail", kAnyHidden, {{"ErrorType", "outline:0"}, {"Contents", ""}}},
        }});
}

// The No column skips 6, between encoded (5) and hiddenLink (7), so the numbering counts at least
// one link that makes no record. Position 20 still gets a record and twentyFirst does not.
TEST(CheckScriptRules, SkipNav_connectedFragmentLinksAmongTheFirstTwentyPass)
{
    CheckRuleFixture({"skipNav.html", "skipNav", "a[href^=\"#\"]",
        {
            {"byId", "pass", 0, {{"Hidden", ""}, {"No", "1번째 링크"}, {"Contents", "(#main) 본문 바로가기"},
                                 {"Connected", "O"}}},
            {"byName", "pass", 0, {{"No", "2번째 링크"}, {"Contents", "(#nav) 메뉴 바로가기"}, {"Connected", "O"}}},
            {"missing", "fail", 0, {{"No", "3번째 링크"}, {"Contents", "(#footer) 하단 바로 가기"}, {"Connected", "X"}}},
            {"bare", "fail", 0, {{"No", "4번째 링크"}, {"Contents", "(#) 콘텐츠"}, {"Connected", "X"}}},
            {"encoded", "pass", 0, {{"No", "5번째 링크"}, {"Contents", "(#%EB%B3%B8%EB%AC%B8) 본문으로"},
                                    {"Connected", "O"}}},
            {"noWord", nullptr, 0, {}},
            {"hiddenLink", "pass", 1, {{"No", "7번째 링크"}, {"Contents", "(#main) 내용 보기"}}},
            {"twentieth", "pass", 0, {{"No", "20번째 링크"}}},
            {"twentyFirst", nullptr, 0, {}},
        }});
}

TEST(CheckScriptRules, Frame_titledFramesPassAndFrameDocumentsAreChecked)
{
    // Contents arrive as link markup for a src, or as the fixed "src 없음" text when there is none.
    // A blank title fails just like a missing one.
    CRuleFixture frames{"frame.html", "frame", "iframe",
        {
            {"titled", "pass", 0, {{"Hidden", ""}, {"Element", "iframe"}, {"Title", "Advert"},
                                   {"Contents", "<a href=\"frame_inner.html\" target=\"_blank\">frame_inner.html</a>"}}},
            {"untitled", "fail", 0, {{"Title", "title 없음"},
                                     {"Contents", "<a href=\"frame_inner2.html\" target=\"_blank\">frame_inner2.html</a>"}}},
            {"emptyTitleNoSrc", "fail", 0, {{"Title", "title 없음"}, {"Contents", "src 없음"}}},
            {"blankTitle", "fail", 0, {{"Title", "title 없음"}, {"Contents", "src 없음"}}},
            {"selfFrame", "pass", 0, {{"Title", "Self"}}},
            {"crossOrigin", "pass", 0, {{"Title", "Other"}}},
        }};
    // With "Eval*" the frame documents are evaluated too; the frame section itself is checked
    // under that command.
    frames.command = "Eval*";
    // Both inner files are served and become documents for path resolution, because records from
    // inside them must resolve there.
    frames.frames = {"frame_inner.html", "frame_inner2.html"};
    CheckRuleFixture(frames);

    // Headings of the two same-origin frames; the cross-origin one and the page's own address
    // are not searched.
    CRuleFixture headings{"frame.html", "blockTitle", "h1,h2,h3,h4,h5,h6",
        {
            {"innerHeading", "", 0, {{"Element", "h2"}, {"Contents", "Inside the frame"}}},
            {"inner2Heading", "", 0, {{"Element", "h3"}}},
        }};
    // Same command and frames as above, so inner headings give records in blockTitle with status
    // "".
    headings.command = "Eval*";
    headings.frames = {"frame_inner.html", "frame_inner2.html"};
    CheckRuleFixture(headings);

    // Same page and frames under the default "Eval" command: both inner headings must then make no
    // record.
    CRuleFixture mainOnly{"frame.html", "blockTitle", "h1,h2,h3,h4,h5,h6",
        {
            {"innerHeading", nullptr, 0, {}},
            {"inner2Heading", nullptr, 0, {}},
        }};
    // The frames stay listed so they are still served, and the page loads the same way as in the
    // two runs before.
    mainOnly.frames = {"frame_inner.html", "frame_inner2.html"};
    CheckRuleFixture(mainOnly);
}

// Headings are listed without judgement. The hidden ones still give records, flagged hidden;
// hiddenSelf's text comes wrapped in "[__[" and "]__]".
TEST(CheckScriptRules, BlockTitle_headingsAreListedWithTheirText)
{
    CheckRuleFixture({"blockTitle.html", "blockTitle", "h1,h2,h3,h4,h5,h6",
        {
            {"h1", "", 0, {{"Hidden", ""}, {"Element", "h1"}, {"Contents", "Main title"}}},
            {"h2", "", 0, {{"Element", "h2"}, {"Contents", "Second"}}},
            {"h3", "", 0, {{"Element", "h3"}, {"Contents", "Third"}}},
            {"h4", "", 0, {{"Element", "h4"}}},
            {"h5", "", 0, {{"Element", "h5"}}},
            {"h6", "", 0, {{"Element", "h6"}, {"Contents", "Sixth"}}},
            {"hiddenH2", "", 1, {{"Contents", "Hidden"}}},
            {"hiddenSelf", "", 1, {{"Contents", "[__[Gone]__]"}}},
        }});
}

// noHref and emptyHref make no record. An empty link warns with "-" as Contents, and a link whose
// text is all in the wrapped form warns only when that text is empty.
TEST(CheckScriptRules, LinkText_linksWithoutTextWarn)
{
    CheckRuleFixture({"linkText.html", "linkText", "a,area",
        {
            {"plain", "pass", 0, {{"Hidden", ""}, {"Element", "a"}, {"Contents", "Go"}}},
            {"imageTitle", "pass", 0, {{"Contents", "Picture (title: tip)"}}},
            {"emptyHidden", "warning", 0, {{"Contents", "[__[]__]"}}},
            {"hiddenText", "pass", 0, {{"Contents", "[__[Skip]__]"}}},
            {"empty", "warning", 0, {{"Contents", "-"}}},
            {"noHref", nullptr, 0, {}},
            {"emptyHref", nullptr, 0, {}},
            {"area", "pass", 0, {{"Element", "area"}, {"Contents", "Region"}}},
        }});
}

// silent fails with an empty TitleAttribute cell. Opening a window with a notice passes, while
// titled only warns. Elements that do not open a window, such as noOpen and div, make no record.
TEST(CheckScriptRules, UnintendedFunction_newWindowsNeedANotice)
{
    CheckRuleFixture({"unintendedFunction.html", "unintendedFunction", "a,area,input,button",
        {
            {"titled", "warning", 0, {{"Hidden", ""}, {"Event", "window.open"}, {"Contents", "Help"},
                                      {"TitleAttribute", "opens a window"}}},
            {"targetBlank", "pass", 0, {{"TitleAttribute", "target=\"_blank\""}}},
            {"korean", "pass", 0, {{"Contents", "도움말 (새창)"}, {"TitleAttribute", "has notice"}}},
            {"english", "pass", 0, {{"TitleAttribute", "has notice"}}},
            // No notice: the cell stays empty.
            {"silent", "fail", 0, {{"Contents", "Help"}, {"TitleAttribute", ""}}},
            {"button", "pass", 0, {{"Contents", "팝업 열기"}, {"TitleAttribute", "has notice"}}},
            {"input", "pass", 0, {{"Contents", "Open new window"}, {"TitleAttribute", "has notice"}}},
            {"noOpen", nullptr, 0, {}},
            {"div", nullptr, 0, {}},
        }});
}

// Only the complete table's Structure cell is compared in full: a caption/summary line followed by
// a table of thead, tfoot and tbody rows. The other cases check status alone.
TEST(CheckScriptRules, Table_captionAndScopedHeadersPass)
{
    CheckRuleFixture({"table.html", "table", "table",
        {
            {"complete", "pass", 0, {{"Hidden", ""},
                {"Structure", "caption: Prices, summary: 없음<table><thead><tr><th>요소</th><th>유무</th>"
                              "<th>제목셀 정보 (scope 속성값)</th></tr></thead><tbody><tr><td>thead</td><td>O</td>"
                              "<td><ul><li>Name(col)</li></ul></td></tr><tr><td>tfoot</td><td>X</td><td>-</td></tr>"
                              "<tr><td>tbody</td><td>O</td><td><ul><li>Row(row)</li></ul></td></tr></tbody></table>"}}},
            {"missingScope", "warning", 0, {}},
            {"layout", "warning", 0, {}},
            {"summaryOnly", "fail", 0, {}},
            {"headersNoCaption", "fail", 0, {}},
            {"injectCaption", "fail", 0, {}},
        }});
}

// Submit, hidden, button, image and reset inputs make no record. A title of blanks alone ("   ")
// still fails. The TitleAttribute cell is "-" when there is no title.
TEST(CheckScriptRules, Label_fieldsNeedALabelOrATitle)
{
    CheckRuleFixture({"label.html", "label", "input,textarea,select",
        {
            {"forLabel", "pass", 0, {{"Hidden", ""}, {"Element", "input"}, {"FormType", "text"},
                                     {"LabelConnection", "Name"}, {"TitleAttribute", "-"}}},
            {"wrapped", "pass", 0, {{"FormType", "email"}, {"LabelConnection", "Email"}}},
            {"blankTitle", "fail", 0, {{"LabelConnection", "X"}, {"TitleAttribute", "   "}}},
            {"titled", "pass", 0, {{"FormType", "search"}, {"LabelConnection", "X"}, {"TitleAttribute", "Search"}}},
            // A label without "for" does not name a field without an id.
            {"noIdNoLabel", "fail", 0, {{"FormType", "text"}, {"LabelConnection", "X"}}},
            {"textarea", "pass", 0, {{"Element", "textarea"}, {"FormType", "-"}, {"LabelConnection", "Notes"}}},
            {"select", "fail", 0, {{"Element", "select"}, {"LabelConnection", "X"}}},
            {"hiddenLabel", "pass", 0, {{"LabelConnection", "[__[Hidden label]__]"}}},
            {"submit", nullptr, 0, {}},
            {"hidden", nullptr, 0, {}},
            {"button", nullptr, 0, {}},
            {"image", nullptr, 0, {}},
            {"reset", nullptr, 0, {}},
        }});
}

// Each element that shares an id fails, three of them for tri. Contents is the lower-cased tag, a
// colon and the id as written, so the escaped ids show their raw quote.
TEST(CheckScriptRules, MarkupErr_everyElementOfARepeatedIdFails)
{
    CheckRuleFixture({"markuperr.html", "markuperr", "*[id]",
        {
            {"dupDiv", "fail", 0, {{"ErrType", "중복선언된 ID값"}, {"Contents", "div:dup"}}},
            {"dupSpan", "fail", 0, {{"Contents", "span:dup"}}},
            {"unique", nullptr, 0, {}},
            {"tri1", "fail", 0, {{"Contents", "li:tri"}}},
            {"tri2", "fail", 0, {{"Contents", "li:tri"}}},
            {"tri3", "fail", 0, {{"Contents", "li:tri"}}},
            {"grad1", "fail", kAnyHidden, {{"Contents", "lineargradient:g"}}},
            {"grad2", "fail", kAnyHidden, {{"Contents", "lineargradient:g"}}},
            {"escapedId", "fail", 0, {{"Contents", "div:a.b:c\"d"}}},
            {"escapedTwin", "fail", 0, {{"Contents", "div:a.b:c\"d"}}},
        }});
}

// Compares exact path tails instead of using CheckRuleFixture. Id steps appear only for ids unique
// in the page and are written with CSS escapes (a leading digit becomes "\31 "). foreignObject
// keeps its case. Shared ids fall back to nth-of-type steps.
TEST(CheckScriptRules, Paths_idStepsOnlyForUniqueEscapedIdsAndNamesKeepTheirCase)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(h->OpenFixture(QStringLiteral("paths.html")));
    const CCheckReply reply = h->Evaluate();
    // reply.valid is not asserted here; a failed evaluation shows up through ParseResult instead.
    CResultDocPtr doc = ParseResult(reply.json);
    ASSERT_TRUE(doc);
    const CResultValue* records = FindSectionRecords(doc.get(), u"blockTitle");
    const QString url = h->Url(QStringLiteral("/paths.html"));
    // Only the page itself is searched, so every path must resolve in its document.
    const std::vector<CResolvedPath> paths = ResolvePaths(*h, records, {url}, QStringLiteral("h1,h2,h3,h4,h5,h6"));
    const std::map<QString, QString> expected = {
        {"underEscapedId", "div[id=\"a\\.b\\ c\"]>h2"},
        {"underDigitId", "div[id=\"\\31 st\"]>h3"},
        {"firstOfTwo", "html>body>section:nth-of-type(1)>h2:nth-of-type(1)"},
        {"secondOfTwo", "html>body>section:nth-of-type(1)>h2:nth-of-type(2)"},
        {"sharedId1", "html>body>h5:nth-of-type(1)"},
        {"sharedId2", "html>body>h5:nth-of-type(2)"},
        {"underSharedId", "html>body>div:nth-of-type(3)>h6"},
        {"ownId", "h6[id=\"q\\\"uote\\\\back\"]"},
        {"inForeign", "html>body>svg>foreignObject>h1"},
    };
    std::map<QString, QString> got;
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(paths[i].count, 1);
        const QString path = ValueText(FindStringMember(GetResultArrayAt(records, static_cast<int>(i)), u"xspath"));
        EXPECT_TRUE(path.startsWith(PathPrefix(url))) << path.toStdString();
        // mid(33) drops the first 33 units, taken as the length of the page's path prefix; a
        // prefix of any other length would shift every compared tail.
        got[paths[i].caseName] = path.mid(33);
    }
    // operator[] inserts an empty string for a missing case, so an absent record fails as a
    // mismatch against its expected path.
    for (const auto& e : expected)
        EXPECT_EQ(got[e.first], e.second) << e.first.toStdString();
    // deep's path is not pinned down; only that it got a record.
    EXPECT_TRUE(got.count(QStringLiteral("deep")));
}

// A path longer than the limit (4096 units) is cut to the shortest tail of its steps that still
// finds its element first in the document; when no tail within the limit does, the finding
// is kept with an empty path (no place to show). Ordinary paths stay whole.
TEST(CheckScriptRules, Paths_longerThanTheLimitAreCutToTailsThatStillFindTheirElements)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    // Name of 200 characters: 'x' plus 199 'y'. Thirty such steps make 6,000 units, above the 4096
    // limit.
    const QByteArray name = "x" + QByteArray(199, 'y');
    h->Serve(QStringLiteral("/longpaths.html"),
             "<!DOCTYPE html><html lang=\"en\"><head><title>Long paths</title></head><body>"
             "<h1 data-case=\"short\">Short</h1><h2 data-case=\"earlier\">Earlier</h2>"
             "<h5 data-case=\"longId\" id=\"" + QByteArray(5000, 'i') + "\">Long id</h5><div class=\"box\"></div>"
             "<script>"
             "function chain(parent, depth, tag) { for (var i = 0; i < depth; i++) {"
             "  var e = document.createElement(tag); parent.appendChild(e); parent = e; } return parent; }"
             "function heading(parent, tag, name) { var h = document.createElement(tag);"
             "  h.setAttribute('data-case', name); h.textContent = name; parent.appendChild(h); }"
             "var box = document.querySelector('.box');"
             // 30 elements with 200-character names: 6,000 units of path.
             "var a = chain(box, 30, '" + name + "');"
             "heading(a, 'h2', 'deepAfterAnother'); heading(a, 'h4', 'deepOnlyOfItsKind');"
             // Two chains of 1,100 divisions alike: no tail within the limit tells the second one's
             // heading from the first one's.
             "heading(chain(box, 1100, 'div'), 'h3', 'firstTwin'); heading(chain(box, 1100, 'div'), 'h3', 'secondTwin');"
             "</script></body></html>");
    ASSERT_TRUE(h->Open(h->Url(QStringLiteral("/longpaths.html"))));
    const CCheckReply reply = h->Evaluate();
    ASSERT_TRUE(reply.valid);
    // Whole paths would not fit: the 5,000-unit id, two 6,000-unit chains and two chains of 1,100
    // "div>" steps (about 4,400 each) exceed 20,000 together, so this bound holds only if they are
    // cut.
    EXPECT_LT(reply.json.size(), 20000);
    CResultDocPtr doc = ParseResult(reply.json);
    ASSERT_TRUE(doc);
    const CResultValue* records = FindSectionRecords(doc.get(), u"blockTitle");
    // Seven headings in all: three written in the markup and four added by the script.
    ASSERT_EQ(GetResultArraySize(records), 7);
    const QString url = h->Url(QStringLiteral("/longpaths.html"));
    // longId's id step is over the limit, so its path is just "h5". deepAfterAnother needs its
    // parent step, because a bare "h2" would find earlier first. firstTwin's "h3" finds it first,
    // while secondTwin has no tail that does and gets an empty path.
    const std::map<QString, QString> expected = {
        {"short", "html>body>h1"},
        {"earlier", "html>body>h2"},
        {"longId", "h5"},
        {"deepAfterAnother", QString::fromLatin1(name) + ">h2"},
        {"deepOnlyOfItsKind", "h4"},
        {"firstTwin", "h3"},
        {"secondTwin", ""},
    };
    // The records come in document order; each path's first match is its own element.
    const char* order[] = {"short", "earlier", "longId", "deepAfterAnother", "deepOnlyOfItsKind", "firstTwin",
                           "secondTwin"};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(order[i]);
        const CResultValue* rec = GetResultArrayAt(records, i);
        const QString path = ValueText(FindStringMember(rec, u"xspath"));
        const QString want = expected.at(QLatin1String(order[i]));
        // A record without a place to show has no path at all (its row in the result page is
        // not clickable).
        EXPECT_EQ(path, want.isEmpty() ? QString() : PathPrefix(url) + want);
        if (path.isEmpty())
            continue;
        // The tail is written as a one-element JSON array and indexed with [0], which turns it
        // into a valid script string even with quotes or backslashes. querySelector returns the
        // first match, so its data-case must be the record's own case.
        const QString first = h->Js(QStringLiteral("(function (p) { var e = document.querySelector(p);"
                                                   " return e ? e.getAttribute('data-case') : ''; })(%1)")
                                        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{path.mid(33)}).toJson(
                                                 QJsonDocument::Compact)) +
                                             QStringLiteral("[0]")))
                                  .toString();
        EXPECT_EQ(first, QLatin1String(order[i]));
    }
}

// Doubled symbols fail while single ones pass. An entity in the title is decoded before the check,
// so "&lt;&lt;" fails as "<<". An empty title fails with the fixed "페이지 제목 없음" cell.
TEST(CheckScriptRules, PageTitle_doubledSymbolsOrNoTitleFail)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    struct {
        const char* title;
        const char* status;
        const char* cell;
    } cases[] = {
        {"Shop :: Home", "fail", "Shop :: Home"},
        {"Shop : Home", "pass", "Shop : Home"},
        {"", "fail", "페이지 제목 없음"},
        {"Best ★★ deals", "fail", "Best ★★ deals"},
        {"News - Today", "pass", "News - Today"},
        {"News -- Today", "fail", "News -- Today"},
        {"Call ☎☎ now", "fail", "Call ☎☎ now"},
        {"Say &lt;&lt;hi", "fail", "Say <<hi"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case gets its own address, /title1.html through /title8.html, because n is
        // increased before use.
        const QString path = QStringLiteral("/title%1.html").arg(++n);
        h->Serve(path, QByteArray("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>") + c.title +
                           "</title></head><body><p>x</p></body></html>");
        ASSERT_TRUE(h->Open(h->Url(path)));
        CResultDocPtr doc = ParseResult(h->Evaluate().json);
        ASSERT_TRUE(doc);
        const CResultValue* records = FindSectionRecords(doc.get(), u"pageTitle");
        ASSERT_EQ(GetResultArraySize(records), 1);
        const CResultValue* rec = GetResultArrayAt(records, 0);
        EXPECT_EQ(ValueText(FindStringMember(rec, u"validStatus")), QString::fromUtf8(c.status));
        EXPECT_EQ(ColumnText(rec, "Title"), QString::fromUtf8(c.cell));
        // The record carries the Title column alone, and its path is the body element's.
        EXPECT_EQ(ColumnsOf(rec), QStringList{QStringLiteral("Title")});
        EXPECT_EQ(ValueText(FindStringMember(rec, u"xspath")), PathPrefix(h->Url(path)) + QStringLiteral("html>body"));
    }
}

// Which attributes are required follows the doctype. HTML5, HTML 4.01 and an unknown doctype
// without xmlns need lang. XHTML 1.0 needs both xml:lang and lang, and XHTML 1.1 needs xml:lang
// alone. An unknown doctype with xmlns also needs xml:lang. Empty or blank values count as
// missing.
TEST(CheckScriptRules, PageLang_documentTypeDecidesWhichLanguageAttributesAreNeeded)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    const char* xhtml10 = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                          "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";
    const char* xhtml11 = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">";
    const char* html4 = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">";
    const char* other = "<!DOCTYPE html SYSTEM \"http://example.test/my.dtd\">";
    const char* xmlns = " xmlns=\"http://www.w3.org/1999/xhtml\"";
    struct {
        std::string head;
        const char* status;
        const char* tail;
    } cases[] = {
        {std::string("<!DOCTYPE html><html lang=\"ko\">"), "pass", "HTML5, lang=ko"},
        {std::string("<!DOCTYPE html><html>"), "fail", "HTML5, 주언어 없음"},
        // An empty or blank attribute names no language.
        {std::string("<!DOCTYPE html><html lang=\"\">"), "fail", "HTML5, 주언어 없음"},
        {std::string("<!DOCTYPE html><html lang=\"  \">"), "fail", "HTML5, 주언어 없음"},
        {std::string(xhtml10) + "<html" + xmlns + " xml:lang=\" \" lang=\"ko\">", "fail",
         "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd, xml:lang=없음, lang=ko"},
        {std::string(xhtml11) + "<html" + xmlns + " xml:lang=\"\">", "fail",
         "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd, 주언어 없음"},
        {std::string(xhtml10) + "<html" + xmlns + " xml:lang=\"ko\" lang=\"ko\">", "pass",
         "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd, xml:lang=ko, lang=ko"},
        {std::string(xhtml10) + "<html" + xmlns + " lang=\"ko\">", "fail",
         "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd, xml:lang=없음, lang=ko"},
        {std::string(xhtml10) + "<html" + xmlns + " xml:lang=\"ko\">", "fail",
         "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd, xml:lang=ko"},
        {std::string(xhtml11) + "<html" + xmlns + " xml:lang=\"ko\">", "pass",
         "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd, xml:lang=ko"},
        {std::string(html4) + "<html lang=\"en\">", "pass", "http://www.w3.org/TR/html4/strict.dtd, lang=en"},
        {std::string(html4) + "<html>", "fail", "http://www.w3.org/TR/html4/strict.dtd, 주언어 없음"},
        {std::string(other) + "<html lang=\"en\">", "pass", "http://example.test/my.dtd, lang=en"},
        {std::string(other) + "<html" + xmlns + " lang=\"en\">", "fail",
         "http://example.test/my.dtd, xml:lang=없음, lang=en"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        // As with the titles, each case is served at its own address, /lang1.html onward.
        const QString path = QStringLiteral("/lang%1.html").arg(++n);
        h->Serve(path, QByteArray::fromStdString(c.head) +
                           "<head><meta charset=\"utf-8\"/><title>Lang</title></head><body><p>x</p></body></html>");
        ASSERT_TRUE(h->Open(h->Url(path)));
        CResultDocPtr doc = ParseResult(h->Evaluate().json);
        ASSERT_TRUE(doc);
        const CResultValue* records = FindSectionRecords(doc.get(), u"pageLang");
        ASSERT_EQ(GetResultArraySize(records), 1);
        const CResultValue* rec = GetResultArrayAt(records, 0);
        EXPECT_EQ(ValueText(FindStringMember(rec, u"validStatus")), QString::fromUtf8(c.status));
        // The Contents cell is the page address, a CR LF pair, then the doctype's system address
        // (or "HTML5") followed by the language summary.
        EXPECT_EQ(ColumnText(rec, "Contents"), h->Url(path) + QStringLiteral("\r\n") + QString::fromUtf8(c.tail));
        EXPECT_EQ(ColumnsOf(rec), QStringList{QStringLiteral("Contents")});
    }
}
