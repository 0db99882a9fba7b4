/*
 * Builds result pages from a result JSON and checks what they hold: fixed HTML around the style
 * sheet, the show list, the escaped JSON, the capture function and the script, all under a content
 * policy whose nonce changes with each page. The ResultPage fixture builds its item rows before
 * each test and hands them to BuildResultPage through a CResultPageContext. The other tests drive
 * the pieces directly: the capture lists and their loader, the JSON escaper, the image sources the
 * policy names and their limits, and the long cells that are cut out of the page's copy of the
 * JSON and put back from its reply.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "evaluation/catalogue.h"
#include "evaluation/itemrows.h"
#include "evaluation/resultpage.h"
#include "evaluation/resultpolicy.h"

namespace {

// Copies the characters up to the terminator into a std::u16string, so gtest can compare and print
// them.
std::u16string Str(const CWideText& text) { return text.Get(); }

// Goes through std::string. The digits are ASCII, so widening each char gives the same text: 1003
// becomes u"1003".
std::u16string Number(int value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// Counts overlapping hits, because each search restarts one past the last hit: "aaa" holds "aa"
// twice.
size_t CountOf(const std::u16string& text, const std::u16string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

const char16_t kSampleJson[] =
    u"{\"Version\":\"1.0\",\"Scores\":\"/altText:1:0:0:1:-1/subtitle:0:0:0:0:-1\",\"Sections\":["
    u"{\"SectID\":\"altText\",\"QEval\":2,\"RECs\":[{\"hidden\":false,\"validStatus\":\"fail\",\"seltype\":2,"
    u"\"xspath\":\"*abc html>body>img\",\"contents\":[{\"col\":\"Hidden\",\"data\":\"\"},"
    u"{\"col\":\"Preview\",\"data\":\"<img alt=\\\"\\\" src=\\\"http://a/b.png\\\">\"},"
    u"{\"col\":\"Element\",\"data\":\"img\"},{\"col\":\"Contents\",\"data\":\"alt 미정의\"}]}]},"
    u"{\"SectID\":\"subtitle\",\"QEval\":-1,\"RECs\":[]}]}";

// Adds a capture with PNG bytes (any bytes do: the list only carries their Base64 text).
CPageCapture* AddCapture(CPageRecord& page, const char16_t* key, uint32_t id, const char16_t* description,
                         std::vector<uint8_t> bytes, int32_t selection = -1)
{
    // The page's capture list takes the raw pointer through Add, and the test never deletes it.
    // Width 40 and height 30 come back as the first two fields of every expected cell "40/30/...".
    auto* capture = new CPageCapture(&page, key);
    capture->m_width = 40;
    capture->m_height = 30;
    capture->m_captureId = id;
    capture->m_description = description;
    capture->m_selection = selection;
    capture->m_image.Append(bytes.data(), static_cast<int>(bytes.size()));
    page.m_itemCaptures.Add(capture);
    return capture;
}

// Stands in for the loader that FormatCaptureList asks for the bytes of a capture that has none.
// Each call is counted, and only the capture numbered loadable gets a byte, so the other empty
// captures stay empty and are skipped.
class CountingLoader final : public ICaptureImageLoader {
public:
    bool LoadImage(CPageCapture& capture) override
    {
        ++calls;
        // Adds the single byte 0xFF, which Base64 writes as "/w==", only when the capture is still
        // empty and its number matches.
        if (capture.m_image.GetCount() == 0 && capture.m_captureId == loadable)
        {
            const uint8_t byte = 0xFF;
            capture.m_image.Append(&byte, 1);
        }
        // Reports whether the capture now has bytes, so a capture that already had bytes also
        // counts as loaded.
        return capture.m_image.GetCount() > 0;
    }
    uint32_t loadable = 0;
    int calls = 0;
};

// Builds the capture function the page should hold. Each catalogue entry with m_manualOnly set
// gets, in catalogue order, one var and one RawRefreshCapItem call. The subtitle entry gets the
// given list and every other entry gets the empty ":imgs=0;". It dereferences g_CheckItems, so the
// catalogue must already be loaded.
std::u16string ExpectedCaptureFunction(const std::u16string& subtitleList)
{
    std::u16string text = u"function RefreshCapItems() {\r\n";
    const CCheckItemCatalogue& catalogue = *g_CheckItems;
    for (int i = 0; i < catalogue.GetCount(); ++i) {
        const CCheckItem* entry = catalogue.GetAt(i);
        if (!entry->m_manualOnly)
            continue;
        const std::u16string key = entry->SectID.Get();
        const std::u16string list = key == u"subtitle" ? subtitleList : u":imgs=0;";
        text += u"var imgs_" + key + u" = \"" + list + u"\";\r\nRawRefreshCapItem(document, \"" + key + u"\", imgs_" +
                key + u");\r\n";
    }
    return text + u"}\r\n";
}

// The nonce of a result page's content policy.
std::u16string NonceOf(const std::u16string& html)
{
    // Takes the characters after "'nonce-" (7 characters) up to the next quote. With no nonce in
    // the text it returns an empty string, which fails the size checks below.
    const size_t at = html.find(u"'nonce-");
    if (at == std::u16string::npos)
        return std::u16string();
    return html.substr(at + 7, html.find(u'\'', at + 7) - at - 7);
}

// The token of a result page's placeholders.
std::u16string CutTokenOf(const std::u16string& html)
{
    // Takes the text between the opening of the KstCutToken assignment and its closing double
    // quote. It is empty when the page has no such line.
    const std::u16string open = u"var KstCutToken = \"";
    const size_t at = html.find(open);
    if (at == std::u16string::npos)
        return std::u16string();
    return html.substr(at + open.size(), html.find(u'"', at + open.size()) - at - open.size());
}

class ResultPage : public ::testing::Test {
protected:
    // Rebuilding the rows before each test starts every row shown again, so a test that sets
    // m_hidden changes only its own pages.
    void SetUp() override { m_rows.BuildChildren(); }

    // Uses EXPECT_TRUE rather than ASSERT, so a failed build still returns whatever html holds and
    // the caller's checks report the difference.
    std::u16string Build(CPageRecord& page, const char16_t* json, bool reparse = false)
    {
        CResultPageContext context;
        context.itemSettings = &m_rows;
        CWideText html;
        EXPECT_TRUE(BuildResultPage(page, reparse, json, context, html));
        return Str(html);
    }

    CCheckItemRow m_rows;
};

}  // namespace

// ---- The page text --------------------------------------------------------------------------

TEST_F(ResultPage, Build_joinsTheFixedPiecesAroundSheetShowListJsonCapturesAndScript)
{
    // The two states differ only in the value written for bIsCachedPage.
    for (bool saved : {false, true}) {
        SCOPED_TRACE(saved);
        CPageRecord page(nullptr, u"http://a/", saved);
        const std::u16string html = Build(page, kSampleJson);

        std::u16string shows;
        // With no row hidden, each of the 24 rows shows as 1, joined by commas.
        for (int i = 0; i < 24; ++i)
            shows += i ? u",1" : u"1";
        const std::u16string nonce = NonceOf(html);
        // The nonce and the cut token are random, so the expected text takes both from the built
        // page and only their length of 32 is fixed.
        EXPECT_EQ(nonce.size(), 32u);
        EXPECT_EQ(CutTokenOf(html).size(), 32u);
        const std::u16string script = u"<script nonce=\"" + nonce + u"\" type=\"text/javascript\">";
        // The policy's img-src lists data: and the sample's one Preview image. The same nonce
        // opens each of the four script elements. The capture function holds only empty lists,
        // because the page has no captures.
        const std::u16string expected =
            u"<!DOCTYPE html>\r\n<html lang=\"ko\"><head><title>Kestrane!</title>\r\n<meta http-equiv=\"content-type\" "
            u"content=\"text/html; charset=utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
            u"'none'; script-src 'nonce-" + nonce + u"'; style-src 'unsafe-inline'; img-src data: http://a/b.png; "
            u"base-uri 'none'; form-action 'none'\"><style>" +
            Str(GetResultStyleSheet()) + u"</style>\r\n" + script + u"\r\nvar bIsCachedPage = " +
            (saved ? u"true" : u"false") + u";\r\nvar KstSHOWs=[" + shows + u"];\r\nvar KstCutToken = \"" +
            CutTokenOf(html) + u"\";\r\n</script>\r\n" + script + u"\r\nvar KstResult=" +
            // The JSON with its one "<" written as \u003c.
            std::u16string(u"{\"Version\":\"1.0\",\"Scores\":\"/altText:1:0:0:1:-1/subtitle:0:0:0:0:-1\",\"Sections\":[") +
            u"{\"SectID\":\"altText\",\"QEval\":2,\"RECs\":[{\"hidden\":false,\"validStatus\":\"fail\",\"seltype\":2,"
            u"\"xspath\":\"*abc html>body>img\",\"contents\":[{\"col\":\"Hidden\",\"data\":\"\"},"
            u"{\"col\":\"Preview\",\"data\":\"\\u003cimg alt=\\\"\\\" src=\\\"http://a/b.png\\\">\"},"
            u"{\"col\":\"Element\",\"data\":\"img\"},{\"col\":\"Contents\",\"data\":\"alt 미정의\"}]}]},"
            u"{\"SectID\":\"subtitle\",\"QEval\":-1,\"RECs\":[]}]}" +
            u";\r\n</script></head><body><div id=\"kst-result\"><!--div id=\"leftmenu\"></div--> </div></body>\r\n" +
            script + u"\r\n" + ExpectedCaptureFunction(u":imgs=0;") + u"\r\n</script>\r\n" + script + u"\r\n" +
            Str(GetResultScript()) + u"\r\n</script></html>";
        EXPECT_EQ(html, expected);
    }
    // Every page has a nonce of its own.
    CPageRecord page(nullptr, u"http://a/", false);
    // Two builds of the same page give different nonces.
    EXPECT_NE(NonceOf(Build(page, kSampleJson)), NonceOf(Build(page, kSampleJson)));
}

TEST_F(ResultPage, Resources_sheetAndScriptAreEmbeddedAndCannotCloseTheirElements)
{
    const std::u16string style = Str(GetResultStyleSheet());
    const std::u16string script = Str(GetResultScript());
    // These lower bounds only check that the embedded resources are really there.
    ASSERT_GT(style.size(), 1000u);
    ASSERT_GT(script.size(), 10000u);
    // The marks' custom properties must be declared before the #kst-result rules.
    EXPECT_NE(style.find(u"--kst-warning"), std::u16string::npos);  // the marks' variables come first
    EXPECT_LT(style.find(u"--kst-warning"), style.find(u"#kst-result"));
    EXPECT_NE(script.find(u"var KstMarkImages"), std::u16string::npos);
    for (const char16_t* name : {u"function RawRefreshCapItem(", u"function NewKSA_Do1st(",
                                 u"function NEWKSA_contrast(", u"function NEWKSA_putScore(", u"function changeImg("})
        EXPECT_NE(script.find(name), std::u16string::npos) << std::string(name, name + 8);
    // Neither resource holds "</", so once embedded neither can end its own style or script
    // element. The script also holds no "<!--".
    EXPECT_EQ(style.find(u"</"), std::u16string::npos);
    EXPECT_EQ(script.find(u"</"), std::u16string::npos);
    EXPECT_EQ(script.find(u"<!--"), std::u16string::npos);
    // Neither resource starts with a byte-order mark.
    EXPECT_NE(style[0], 0xFEFF);
    EXPECT_NE(script[0], 0xFEFF);
}

TEST_F(ResultPage, ShowList_writesZeroForHiddenRowsInRowOrder)
{
    // Hides two rows. In row order they are rows 2 and 20, which the expected list below writes as
    // 0.
    m_rows.FindItem(u"subtitle")->m_hidden = 1;
    m_rows.FindItem(u"table")->m_hidden = 1;
    CPageRecord page(nullptr, u"http://a/", false);
    const std::u16string html = Build(page, kSampleJson);
    std::u16string shows;
    for (int item = 1; item <= 24; ++item)
        shows += std::u16string(item > 1 ? u"," : u"") + (item == 2 || item == 20 ? u"0" : u"1");
    EXPECT_NE(html.find(u"var KstSHOWs=[" + shows + u"];"), std::u16string::npos);
}

TEST_F(ResultPage, StatusText_standsAloneForANegativeStateOrAnEmptyJson)
{
    CPageRecord frameset(nullptr, u"http://a/", true);
    frameset.m_checkState = kPageStateFrameset;
    // A frameset state makes the whole reply the page's status text, whatever the JSON holds.
    EXPECT_EQ(Build(frameset, kSampleJson), Str(frameset.GetStatusText()));
    EXPECT_NE(Build(frameset, kSampleJson).find(u"frameset"), std::u16string::npos);

    CPageRecord fresh(nullptr, u"http://a/", false);
    // A page without a negative state but with an empty or null JSON also gets only its status
    // text.
    EXPECT_EQ(Build(fresh, u""), Str(fresh.GetStatusText()));
    EXPECT_EQ(Build(fresh, nullptr), Str(fresh.GetStatusText()));
}

TEST_F(ResultPage, Reparse_appliesTheScoreTextAndClearsItForARefusal)
{
    CPageRecord page(nullptr, u"http://a/", true);
    // Without a re-parse the page takes no scores from the JSON, so its count stays 0.
    Build(page, kSampleJson, false);
    EXPECT_EQ(page.GetScoreCount(), 0);  // without re-parse the scores stay

    // A re-parse takes one score per section in the score text: two here, altText first.
    Build(page, kSampleJson, true);
    ASSERT_EQ(page.GetScoreCount(), 2);
    EXPECT_EQ(Str(page.GetScore(0)->SectID), u"altText");
    EXPECT_EQ(page.GetScore(0)->Fails, 1);

    // "/-1" cuts to "-1": the scores are cleared; the page (state 0) is still built.
    const std::u16string html = Build(page, u"{\"Version\":\"1.0\",\"Scores\":\"/-1\",\"Sections\":[]}", true);
    EXPECT_EQ(page.GetScoreCount(), 0);
    // The text still starts with the page's doctype, so a refused score text does not stop the
    // page being built.
    EXPECT_EQ(html.rfind(u"<!DOCTYPE html>", 0), 0u);

    // No markers: nothing is applied.
    Build(page, kSampleJson, true);
    // Differs from the refusal above only in the space before "Scores". The markers are then not
    // found, and the two scores from the previous build stay.
    Build(page, u"{\"Version\":\"1.0\", \"Scores\":\"/-1\",\"Sections\":[]}", true);
    EXPECT_EQ(page.GetScoreCount(), 2);
}

// ---- Captures -------------------------------------------------------------------------------

TEST(CaptureList, ListsTheItemsCapturesWithTheirCellsAndPictures)
{
    CPageRecord page(nullptr, u"http://a/", true);
    AddCapture(page, u"subtitle", 5, u"", {1, 2, 3}, 2);         // AQID
    AddCapture(page, u"contrast", 6, u"x", {1, 2, 3});           // another item
    AddCapture(page, u"Subtitle", 7, u"x", {1, 2, 3});           // keys compare case-sensitively
    AddCapture(page, u"subtitle", 8, u"?>?" u"?>?", {0xFB, 0xFF});   // description Pz4/Pz4/, picture +/8=
    AddCapture(page, u"subtitle", 9, u"no bytes", {});          // skipped: nothing to show

    CTextArray parts;
    // The parts come in this order: the count, then a cell part and a data part for each capture
    // kept.
    ASSERT_TRUE(AppendCaptureList(page, parts, u"subtitle"));
    std::vector<std::u16string> got;
    for (const CWideText& part : parts)
        got.push_back(part.Get());
    // Captures are numbered img0, img1 among those kept, so capture 8 becomes img1. A cell starts
    // with width, height and capture number and ends with the selection and the encoded
    // description.
    const std::vector<std::u16string> expected = {
        u":imgs=2;",
        u":img0=40/30/5/4/2/;:img0data=", u"AQID;",
        u":img1=40/30/8/4/-1/Pz4_Pz4_;:img1data=", u"+/8=;",
    };
    EXPECT_EQ(got, expected);

    CWideText joined;
    // FormatCaptureList gives the same parts joined into one text.
    ASSERT_TRUE(FormatCaptureList(page, u"subtitle", joined));
    std::u16string all;
    for (const auto& part : expected)
        all += part;
    EXPECT_EQ(Str(joined), all);
    // Only characters that need no escaping inside a quoted script string.
    for (char16_t c : all)
        EXPECT_TRUE((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                    std::u16string(u":;=/+_-").find(c) != std::u16string::npos)
            << int(c);
}

TEST(CaptureList, LoadsBytesThroughTheLoaderAndSkipsWhatCannotBeHad)
{
    CPageRecord page(nullptr, u"http://a/", true);
    // Captures 3 and 4 of blink have no bytes, and the loader gives bytes only to 4, so 3 is
    // skipped. The h1h6 capture belongs to another item.
    AddCapture(page, u"blink", 3, u"", {});
    AddCapture(page, u"blink", 4, u"", {});
    AddCapture(page, u"h1h6", 5, u"", {});
    CountingLoader loader;
    loader.loadable = 4;
    CWideText list;
    ASSERT_TRUE(FormatCaptureList(page, u"blink", list, &loader));
    // The one capture that could be loaded is numbered img0, and its single 0xFF byte appears as
    // "/w==".
    EXPECT_EQ(Str(list), u":imgs=1;:img0=40/30/4/4/-1/;:img0data=/w==;");
    // The loader is called once for each empty capture of the requested item, and never for other
    // items.
    EXPECT_EQ(loader.calls, 2);  // the other item's capture is not loaded

    // An item with no captures still succeeds and gives the empty list.
    ASSERT_TRUE(FormatCaptureList(page, u"webappkst", list, &loader));
    EXPECT_EQ(Str(list), u":imgs=0;");
}

TEST_F(ResultPage, CaptureFunction_holdsOneListPerManualItemInCatalogueOrder)
{
    CPageRecord page(nullptr, u"http://a/", true);
    // Selection 0 shows up as the fifth field of the subtitle cell in the page's function.
    AddCapture(page, u"subtitle", 11, u"", {1, 2, 3}, 0);
    const std::u16string html = Build(page, kSampleJson);
    const std::u16string function = ExpectedCaptureFunction(u":imgs=1;:img0=40/30/11/4/0/;:img0data=AQID;");
    EXPECT_NE(html.find(u"<script nonce=\"" + NonceOf(html) + u"\" type=\"text/javascript\">\r\n" + function +
                        u"\r\n</script>"),
              std::u16string::npos);
    // The expectation holds the catalogue to 18 manual-only items, each with one refresh call.
    EXPECT_EQ(CountOf(function, u"RawRefreshCapItem(document"), 18u);
}

// ---- The JSON inside the script element -----------------------------------------------------

TEST(ResultJson, EscapesWhatCouldEndTheScriptElementAndKeepsTheValue)
{
    struct Case {
        const char16_t* json;
        const char16_t* escaped;
    };
    const Case cases[] = {
        {u"{\"a\":\"</script><script>alert(1)</script>\"}",
         u"{\"a\":\"\\u003c/script>\\u003cscript>alert(1)\\u003c/script>\"}"},
        {u"{\"a\":\"<!-- x\"}", u"{\"a\":\"\\u003c!-- x\"}"},
        {u"[\"\u2028\",\"\u2029\"]", u"[\"\\u2028\",\"\\u2029\"]"},
        // A backslash before "<" is an escaped backslash of its own.
        {u"[\"\\\\<\"]", u"[\"\\\\\\u003c\"]"},
        // "/" stays, so the score cut still finds its markers.
        {u"{\"Version\":\"1.0\",\"Scores\":\"/a:1:1:0:0:-1\",\"Sections\":[]}",
         u"{\"Version\":\"1.0\",\"Scores\":\"/a:1:1:0:0:-1\",\"Sections\":[]}"},
        {u" 12 ", u" 12 "},
        // The escape of an unpaired surrogate is valid for the page's script.
        {u"{\"a\":\"\\uD800\",\"b\":\"\\uDC00\"}", u"{\"a\":\"\\uD800\",\"b\":\"\\uDC00\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.json, c.json + 6));
        CWideText out;
        ASSERT_TRUE(EscapeResultJsonForScript(c.json, out));
        EXPECT_EQ(Str(out), c.escaped);
    }
}

TEST(ResultJson, ATextThatIsNoJsonValueIsNeverRunAsScript)
{
    // Each text either is not one JSON value or has something after one, so the escaper writes
    // null instead of passing any of it into the script.
    for (const char16_t* hostile : {
             u"1;alert(1)",
             u"{\"a\":1}</script><script>alert(1)</script>",
             u"{\"a\":1};fetch('http://x/')",
             u"{\"a\":\"\u2028\"} //",
             u"[1,2",
             u"{a:1}",
             u"{\"a\":\"raw\ncontrol\"}",
         }) {
        CWideText out;
        ASSERT_TRUE(EscapeResultJsonForScript(hostile, out));
        EXPECT_EQ(Str(out), u"null");
    }
    // Nesting deep enough to exhaust a recursive parser is checked without recursion.
    std::u16string deep(200000, u'[');
    deep += std::u16string(200000, u']');
    CWideText out;
    ASSERT_TRUE(EscapeResultJsonForScript(deep.c_str(), out));
    EXPECT_EQ(Str(out).size(), deep.size());
}

TEST_F(ResultPage, HostileJson_cannotCloseTheScriptElementOfThePage)
{
    CPageRecord page(nullptr, u"http://a/", true);
    for (const char16_t* json : {
             u"{\"Version\":\"1.0\",\"Scores\":\"/x\",\"Sections\":[{\"SectID\":\"</script><img src=x onerror=alert(1)>\"}]}",
             u"{\"Version\":\"1.0\"}</script><script>alert(1)</script>",
             u"{\"Version\":\"<!--<script>\"}",
         }) {
        // The page's own script elements are four opens and four closes, and its one comment is
        // the one around the left menu. A JSON that does not parse is written as null, so its text
        // never reaches the page.
        const std::u16string html = Build(page, json);
        // Only the page's own closing tags and its one comment.
        EXPECT_EQ(CountOf(html, u"</script"), 4u);
        EXPECT_EQ(CountOf(html, u"<script"), 4u);
        EXPECT_EQ(CountOf(html, u"<!--"), 1u);
        EXPECT_EQ(html.find(u"<img src=x"), std::u16string::npos);
    }
}

// ---- The page's content policy --------------------------------------------------------------

TEST(ResultPolicy, ImageAddressesBecomeExactSourcesOrNone)
{
    struct Case {
        const char16_t* address;
        const char16_t* source;  // nullptr: no source names it
    };
    // Sources are normalised: the scheme and host are lowercased, a default or zero-padded port is
    // dropped, the user info, query and fragment go, backslashes become slashes, tabs and line
    // breaks are removed, and dot segments are resolved without climbing above the root. Only http
    // and https addresses of a plain host that name a file get a source.
    const Case cases[] = {
        {u"http://a/b.png", u"http://a/b.png"},
        {u"  HTTPS://Img.Example.COM:443/x/y.png?v=1#f \n", u"https://img.example.com/x/y.png"},
        {u"http://a:8080/b.png", u"http://a:8080/b.png"},
        {u"http://a:080/b.png", u"http://a/b.png"},
        {u"http://user:pw@a/b.png", u"http://a/b.png"},
        {u"http:\\\\a\\dir\\b.png", u"http://a/dir/b.png"},
        {u"http://a/x/./y/../b.png", u"http://a/x/b.png"},
        {u"http://a/x/%2e%2E/b.png", u"http://a/b.png"},
        {u"http://a/../../b.png", u"http://a/b.png"},
        {u"http://a/b\tc\r\n.png", u"http://a/bc.png"},
        // What would end a source or a directive, and everything outside the plain set, is
        // percent-encoded; escapes already there stay.
        {u"http://a/a b;c,d'e\"f<g>.png", u"http://a/a%20b%3Bc%2Cd%27e%22f%3Cg%3E.png"},
        {u"http://a/%41%zz&x.png", u"http://a/%41%25zz%26x.png"},
        {u"http://a/이미지.png", u"http://a/%EC%9D%B4%EB%AF%B8%EC%A7%80.png"},
        {u"http://a/\xD800x.png", u"http://a/%EF%BF%BDx.png"},
        // Nothing a policy could name exactly.
        {u"data:image/png;base64,AAAA", nullptr},
        {u"javascript:alert(1)", nullptr},
        {u"ftp://a/b.png", nullptr},
        {u"b.png", nullptr},
        {u"http://a/", nullptr},
        {u"http://a", nullptr},
        {u"http://a/dir/", nullptr},
        {u"http://a/dir/..", nullptr},
        {u"http://[::1]/b.png", nullptr},
        {u"http://이미지.kr/b.png", nullptr},
        {u"http://a b/c.png", nullptr},
        {u"http://a;script-src */c.png", nullptr},
        {u"http://a:99999/b.png", nullptr},
        {u"http://a:8x/b.png", nullptr},
        {u"http://.a/b.png", nullptr},
        {u"http://a..b/c.png", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address, c.address + std::char_traits<char16_t>::length(c.address)));
        std::u16string source;
        // On success the source is written to the given string. When no source can name the
        // address, only the returned false is checked.
        const bool named = ImageSourceExpression(c.address, std::char_traits<char16_t>::length(c.address), &source);
        EXPECT_EQ(named, c.source != nullptr);
        if (c.source) {
            EXPECT_EQ(source, c.source);
        }
    }
}

TEST(ResultPolicy, PreviewMarkupGivesItsImageAndStyleAddresses)
{
    struct Case {
        const char16_t* markup;
        std::vector<std::u16string> addresses;
    };
    // Addresses come from img src attributes of any case and any quoting, and from the url() forms
    // of a style. Entities and CSS escapes are decoded. Text inside alt values, comments and
    // gradients gives no address. An unterminated attribute is still taken to the end of the
    // markup.
    const Case cases[] = {
        {u"<img alt=\"\" src=\"http://a/b.png?x=1&amp;y=&quot;2&quot;\">", {u"http://a/b.png?x=1&y=\"2\""}},
        {u"<IMG SRC='http://a/1.png' alt=x><img src=http://a/2.png>", {u"http://a/1.png", u"http://a/2.png"}},
        {u"<img alt=\"src=http://a/no.png\" src=\"http://a/&#x41;&#66;.png\">", {u"http://a/AB.png"}},
        {u"<span style=\"background-image: url(&quot;http://a/b\\&quot;.png&quot;), url('http://a/c.png'), "
         u"url( http://a/d.png ), url(&quot;http://a/\\31 e.png&quot;); width: 10px\"></span>",
         {u"http://a/b\".png", u"http://a/c.png", u"http://a/d.png", u"http://a/1e.png"}},
        {u"<span style=\"background-image: linear-gradient(red, blue)\"></span>", {}},
        {u"</img><!-- <img src=\"http://a/x.png\"> -->text", {}},
        {u"<img src=\"http://a/open", {u"http://a/open"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.markup, c.markup + 20));
        std::vector<std::u16string> addresses;
        AppendPreviewAddresses(c.markup, std::char_traits<char16_t>::length(c.markup), &addresses);
        EXPECT_EQ(addresses, c.addresses);
    }
}

// Whatever a page holds, the sources stay within their limits: an address too long gets none (as
// the images a policy cannot name), and past the budget no image gets one; the images of
// ordinary pages are all named.
TEST(ResultPolicy, SourcesStayWithinTheirLimitsWhateverThePageHolds)
{
    const auto img = [](const std::u16string& address) { return u"<img alt=\"\" src=\"" + address + u"\">"; };
    // 270,000 syllables make an address far past any limit.
    const std::u16string hangul(270000, u'\uAC00');
    struct Case {
        const char* what;
        std::vector<std::u16string> cells;
        size_t named;             // sources taken
        bool full;                // the budget was reached
        std::u16string firstSource;  // the first source (empty: none expected)
    };
    std::vector<Case> cases;
    cases.push_back({"an address of 270,000 syllables, then an ordinary one",
                     {img(u"http://a/" + hangul) + img(u"http://a/b.png")}, 1, false, u"http://a/b.png"});
    // 700 syllables are 6,300 characters percent-encoded: under the address limit, over the source limit.
    cases.push_back({"a source over its limit", {img(u"http://a/" + std::u16string(700, u'\uAC00') + u".png")}, 0, false, u""});
    const std::u16string longQuery = u"http://a/q.png?" + std::u16string(kPreviewAddressMaxChars - 15, u'x');
    cases.push_back({"a long query within the address limit", {img(longQuery)}, 1, false, u"http://a/q.png"});
    cases.push_back({"a query past the address limit", {img(longQuery + u"yy")}, 0, false, u""});
    cases.push_back({"a style address past the address limit",
                     {u"<span style=\"background-image: url(&quot;http://a/" + std::u16string(kPreviewAddressMaxChars, u'c') +
                      u".png&quot;), url(&quot;http://a/d.png&quot;)\"></span>"},
                     1, false, u"http://a/d.png"});
    // Past the count limit, exactly kPreviewSourcesMaxCount sources are taken, the first being
    // image 0, and the set reports itself full.
    Case many{"more images than the count allows", {}, kPreviewSourcesMaxCount, true, u"http://a/0.png"};
    for (size_t i = 0; i < kPreviewSourcesMaxCount + 500; ++i)
        many.cells.push_back(img(u"http://a/" + Number(i) + u".png"));
    cases.push_back(many);
    // Sources of 2,003 characters (and a separator): the characters run out first.
    Case wide{"more characters than the budget allows", {}, kPreviewSourcesMaxChars / 2004, true, u""};
    for (int i = 0; i < 300; ++i)
        wide.cells.push_back(img(u"http://a/" + std::u16string(1986, u'p') + Number(1000 + i) + u".png"));
    cases.push_back(wide);
    // An ordinary page: 400 images of a shop's image server, 120 to 200 characters each.
    Case ordinary{"an ordinary page", {}, 400, false, u""};
    for (int i = 0; i < 400; ++i)
        ordinary.cells.push_back(img(u"https://image.shop.example.co.kr/goods/2024/05/" +
                                     std::u16string(size_t(60 + i % 80), u'g') + Number(i) + u".jpg?w=240"));
    cases.push_back(ordinary);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPreviewSources sources;
        for (const std::u16string& cell : c.cells)
            sources.AddCell(u"altText", cell);
        EXPECT_EQ(sources.Get().size(), c.named);
        EXPECT_EQ(sources.IsFull(), c.full);
        // GetChars counts every source's characters plus one separator each, and never goes over
        // kPreviewSourcesMaxChars.
        EXPECT_LE(sources.GetChars(), kPreviewSourcesMaxChars);
        size_t chars = 0;
        for (const std::u16string& source : sources.Get()) {
            EXPECT_LE(source.size(), kPreviewSourceMaxChars);
            chars += source.size() + 1;
        }
        EXPECT_EQ(chars, sources.GetChars());
        if (!c.firstSource.empty() && !sources.Get().empty()) {
            const std::u16string& first = sources.Get().front();
            // Prints at most 40 characters of the first source when it differs.
            EXPECT_TRUE(first == c.firstSource) << std::string(first.begin(), first.begin() + std::min<size_t>(first.size(), 40));
        }
    }
}

// The result of the page of 110 images with addresses of many syllables: its policy stays a few
// hundred characters and names the one ordinary image.
TEST_F(ResultPage, Policy_ofLongPreviewAddressesStaysSmall)
{
    // Builds 111 records. The first 110 have addresses of 27,000 syllables, each after one digit,
    // and the last is the only ordinary address.
    std::u16string json = u"{\"Version\":\"1.0\",\"Scores\":\"/altText:111:0:0:111:-1\",\"Sections\":[{\"SectID\":\"altText\","
                          u"\"QEval\":2,\"RECs\":[";
    const std::u16string syllables(27000, u'\uAC00');
    for (int i = 0; i <= 110; ++i) {
        const std::u16string address = i == 110 ? u"http://a/b.png" : u"http://a/" + std::u16string(1, char16_t(u'0' + i % 10)) + syllables;
        json += std::u16string(i ? u"," : u"") + u"{\"hidden\":false,\"validStatus\":\"fail\",\"seltype\":2,\"xspath\":\"\","
                u"\"contents\":[{\"col\":\"Preview\",\"data\":\"<img alt=\\\"\\\" src=\\\"" + address + u"\\\">\"}]}";
    }
    json += u"]}]}";
    CPageRecord page(nullptr, u"http://a/", false);
    const std::u16string html = Build(page, json.c_str());
    // 34 is the length of the text searched for, so the substring starts right after the policy's
    // opening quote.
    const size_t open = html.find(u"Content-Security-Policy\" content=\"");
    ASSERT_NE(open, std::u16string::npos);
    const size_t close = html.find(u'"', open + 34);
    const std::u16string policy = html.substr(open + 34, close - open - 34);
    EXPECT_LT(policy.size(), 300u);
    // None of the long addresses gets a source, so the policy lists only data: and the ordinary
    // image.
    EXPECT_NE(policy.find(u"img-src data: http://a/b.png;"), std::u16string::npos);
}

// The policy names the Preview images of altText and altTextBG, each once, whatever the order
// of the members; images elsewhere in the result (a table structure, a text cell) are not named.
TEST_F(ResultPage, Policy_namesThePreviewImagesOfTheResultOnly)
{
    // Here "data" comes before "col", and "RECs" before "SectID", so the policy must not depend on
    // the order of members.
    const char16_t* json =
        u"{\"Version\":\"1.0\",\"Scores\":\"/x\",\"Sections\":["
        u"{\"RECs\":[{\"contents\":[{\"data\":\"<img alt=\\\"\\\" src=\\\"http://a/1.png\\\">\",\"col\":\"Preview\"},"
        u"{\"col\":\"Contents\",\"data\":\"<img src=\\\"http://a/text.png\\\">\"}]},"
        u"{\"contents\":[{\"col\":\"Preview\",\"data\":\"<img alt=\\\"\\\" src=\\\"http://a/1.png\\\">\"}]}],"
        u"\"SectID\":\"altText\"},"
        u"{\"SectID\":\"altTextBG\",\"RECs\":[{\"contents\":[{\"col\":\"Preview\",\"data\":\"<span style=\\\""
        u"background-image: url(&quot;http://b/2.png&quot;)\\\"></span>\"}]}]},"
        u"{\"SectID\":\"table\",\"RECs\":[{\"contents\":[{\"col\":\"Structure\",\"data\":\"<img src=\\\"http://a/t.png\\\">\"},"
        u"{\"col\":\"Preview\",\"data\":\"<img src=\\\"http://a/t2.png\\\">\"}]}]}]}";
    CPageRecord page(nullptr, u"http://a/", false);
    const std::u16string html = Build(page, json);
    // 1.png appears in two records but is named once. The images of the Contents cell and of the
    // table section's cells are not named.
    EXPECT_NE(html.find(u"; img-src data: http://a/1.png http://b/2.png; base-uri"), std::u16string::npos);
    // A text that is no JSON names no image.
    const std::u16string broken = Build(page, u"{\"Sections\":[{\"SectID\":\"altText\",\"RECs\":[{\"contents\":"
                                              u"[{\"col\":\"Preview\",\"data\":\"<img src=\\\"http://a/1.png\\\">\"}]}]}]");
    EXPECT_NE(broken.find(u"; img-src data:; base-uri"), std::u16string::npos);
}

namespace {

// The result JSON of a built page as its script reads it (the "<" escapes undone, as the page's
// own JSON text has them).
std::u16string PageJsonOf(const std::u16string& html)
{
    // The JSON sits between this opening and the semicolon that closes the head's second script. A
    // page without either gives an empty string.
    const std::u16string open = u"\r\nvar KstResult=";
    const size_t start = html.find(open);
    const size_t end = html.find(u";\r\n</script></head>", start);
    if (start == std::u16string::npos || end == std::u16string::npos)
        return std::u16string();
    std::u16string json = html.substr(start + open.size(), end - start - open.size());
    // The search resumes at the replaced position, because the "<" put there cannot start another
    // escape.
    for (size_t at = json.find(u"\\u003c"); at != std::u16string::npos; at = json.find(u"\\u003c", at))
        json.replace(at, 6, u"<");
    return json;
}

}  // namespace

// Long cells go whole into the page's copy of the result while their total lasts: inline
// pictures of any size among them. A Preview cell that shows no picture, and a picture past the
// total, stand as the left-out text; a text past it as its start and an ellipsis. The page's copy
// given back holds every cell whole again.
TEST_F(ResultPage, LongCells_goWholeWithinThePagesTotalAndComeBackWithItsReply)
{
    // A kWhole cell stands in the page's copy as it is. A kSaid cell becomes the left-out text
    // followed by a placeholder. A kCut cell becomes its first head characters, an ellipsis and a
    // placeholder.
    enum EShown { kWhole, kSaid, kCut };
    struct Cell {
        std::u16string col;
        std::u16string data;  // as the JSON holds it
        EShown shown;
        size_t head = 0;  // cut: the characters of data shown
    };
    struct Case {
        const char* name;
        std::vector<Cell> cells;
        const char16_t* sectId;
        bool colFirst;
    };
    // The data holds JSON-escaped quotes, because the cell is written straight into the JSON text.
    // 16,384 and 1,398,104 Base64 characters are the 12 KB and 1 MB pictures of the first case.
    const auto inlinePicture = [](size_t base64Chars) {
        return u"<img alt=\\\"오시는 길 지도\\\" src=\\\"data:image/png;base64," + std::u16string(base64Chars, u'Q') +
               u"\\\">";
    };
    // Its address is too long for the policy to name, so the Preview shows no picture and stands
    // as the left-out text.
    const std::u16string refused = u"<img alt=\\\"\\\" src=\\\"http://a/" + std::u16string(27000, u'\uAC00') + u"\\\">";
    const std::u16string longAlt = u"<img alt=\\\"" + std::u16string(30000, u'\uB098') + u"\\\" src=\\\"http://a/c.png\\\">";
    const std::u16string title = std::u16string(20000, u'\uD0C0') + u"\\\"\\\\\\n";
    const std::u16string shortCell = u"<img alt=\\\"\\\" src=\\\"http://a/b.png\\\">";
    // The first cell of the "past the total" case is 20,000 characters under this total. After it,
    // only that much room is left, so the long texts that follow are cut and the picture is said.
    const size_t total = kResultPageLongCellsMaxChars;
    // Where the start of a cut text ends: before an escape, an escaped and a plain surrogate pair
    // that do not fit whole; a lone escaped half is an escape of its own.
    const size_t head = kLongCellHeadChars;
    const std::u16string tail(20000, u'f');
    // The six-character escape would start at head-1 and end past head, so the start stops at
    // head-1.
    const std::u16string escape = std::u16string(head - 1, u'e') + u"\\u00e9" + tail;
    // The twelve-character escaped pair starts at head-6 and cannot fit whole, so the cut falls
    // before it.
    const std::u16string escapedPair = std::u16string(head - 6, u'p') + u"\\ud83d\\ude00" + tail;
    // The two code units of the pair would end at head+1, so the start ends at head-1 and does not
    // split the pair.
    const std::u16string plainPair = std::u16string(head - 1, u'r') + u"\U0001F600" + tail;
    // The lone escaped half (6) and "ab" (2) fit, ending at head-4. The next six-character escape
    // would end at head+2, so the start stops at head-4.
    const std::u16string loneHalf = std::u16string(head - 12, u'h') + u"\\ud83dab\\u0041" + tail;
    const Case cases[] = {
        {"inline pictures of 12 KB and 1 MB are shown",
         {{u"Preview", inlinePicture(16384), kWhole}, {u"Preview", inlinePicture(1398104), kWhole},
          {u"Contents", u"alt 있음", kWhole}},
         u"altText", true},
        {"a refused address over the limit is left out and said, a short cell stays",
         {{u"Preview", refused, kSaid}, {u"Preview", shortCell, kWhole}}, u"altTextBG", true},
        {"data before its col", {{u"Preview", refused, kSaid}, {u"Preview", inlinePicture(20000), kWhole}},
         u"altText", false},
        {"long alt and title texts go whole",
         {{u"Preview", longAlt, kWhole}, {u"Contents", title, kWhole}, {u"Contents", longAlt, kWhole}}, u"altText",
         true},
        {"past the total: texts cut, a picture said",
         {{u"Contents", std::u16string(total - 20000, u'a'), kWhole}, {u"Contents", escape, kCut, head - 1},
          {u"Contents", escapedPair, kCut, head - 6}, {u"Contents", plainPair, kCut, head - 1},
          {u"Contents", loneHalf, kCut, head - 4}, {u"Preview", inlinePicture(17000), kSaid},
          {u"Contents", u"짧은 대체 텍스트", kWhole}},
         u"altText", true},
        {"a page text shaped like a placeholder stays",
         {{u"Contents", u"<!--kst-cut:1:0-->", kWhole}, {u"Preview", u"<!--kst-cut:1:0-->", kWhole}}, u"altText",
         true},
    };
    CWideText leftOut;
    // The left-out text is read from string resource kIdsPictureLeftOut, and the test needs it to
    // be non-empty.
    leftOut.LoadString(nullptr, kIdsPictureLeftOut);
    ASSERT_FALSE(leftOut.IsEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string records;
        for (const Cell& cell : c.cells) {
            const std::u16string col = u"\"col\":\"" + cell.col + u"\"";
            const std::u16string data = u"\"data\":\"" + cell.data + u"\"";
            records += std::u16string(records.empty() ? u"" : u",") + u"{\"hidden\":false,\"seltype\":2,\"contents\":[{" +
                       (c.colFirst ? col + u"," + data : data + u"," + col) + u"}]}";
        }
        const std::u16string json = u"{\"Version\":\"1.0\",\"Scores\":\"/x\",\"Sections\":[{\"SectID\":\"" +
                                    std::u16string(c.sectId) + u"\",\"RECs\":[" + records + u"]}]}";
        CPageRecord page(nullptr, u"http://a/", false);
        CResultPageCuts cuts;
        CResultPageContext context;
        context.itemSettings = &m_rows;
        context.cuts = &cuts;
        CWideText built;
        ASSERT_TRUE(BuildResultPage(page, false, json.c_str(), context, built));
        const std::u16string html = Str(built);
        const std::u16string pageJson = PageJsonOf(html);
        ASSERT_EQ(cuts.token.size(), 32u);
        EXPECT_EQ(CutTokenOf(html), cuts.token);
        size_t n = 0;
        for (const Cell& cell : c.cells) {
            // A placeholder stands just before its cell's closing quote, numbered in the order the
            // cuts were made, starting at 0.
            const std::u16string mark = u"<!--kst-cut:" + cuts.token + u":" + Number(int(n)) + u"-->\"";
            switch (cell.shown) {
            case kWhole:
                EXPECT_NE(pageJson.find(u"\"" + cell.data + u"\""), std::u16string::npos) << cell.data.size();
                break;
            case kSaid:
                EXPECT_NE(pageJson.find(u"\"" + Str(leftOut) + mark), std::u16string::npos);
                ++n;
                break;
            case kCut:
                // The start of the text: whole characters, no escape cut in two.
                EXPECT_NE(pageJson.find(u"\"" + cell.data.substr(0, cell.head) + u"\u2026" + mark), std::u16string::npos)
                    << n;
                ++n;
                break;
            }
        }
        // One stored cell is kept for each placeholder, and each placeholder appears once in the
        // page.
        ASSERT_EQ(cuts.cells.size(), n);
        EXPECT_EQ(CountOf(html, u"kst-cut:" + cuts.token + u":"), n);
        // Each occurrence of b.png in the JSON appears twice in the page: once in the policy and
        // once in the page's JSON.
        EXPECT_EQ(CountOf(html, u"http://a/b.png"), CountOf(json, u"http://a/b.png") * 2);
        CWideText reply;
        reply.Set(pageJson.c_str());
        // Putting the stored cells back in place of their placeholders must give back exactly the
        // JSON the page was built from.
        ASSERT_TRUE(RestoreResultPageCuts(cuts, reply));
        EXPECT_TRUE(Str(reply) == json);
    }
}

// Only a placeholder of the cuts' own token is a placeholder; that token anywhere else (a
// member name, an unknown number, text after it, a text that is no JSON) refuses the copy whole.
// Anything else that merely looks like one is the page's text.
TEST(ResultJson, RestoringCells_takesOnlyTheCutsOwnPlaceholders)
{
    CResultPageCuts cuts;
    cuts.token = std::u16string(32, u'a');
    // The stored cells are whole JSON strings, quotes included, and a placeholder's number picks
    // which one replaces its string.
    cuts.cells = {u"\"<img src=\\\"http://a/long\\\">\"", u"\"two\""};
    const std::u16string mark = u"<!--kst-cut:" + cuts.token + u":";
    const std::u16string other = u"<!--kst-cut:" + std::u16string(32, u'b') + u":0-->";
    struct Case {
        std::u16string json;
        bool taken;
        std::u16string stored;  // when taken
    };
    // A string that ends with a placeholder, even after other text, is replaced whole by its
    // stored cell. Placeholders of another token, or of none, stay as text. A copy that holds no
    // placeholder is taken unchanged even if it is not JSON. A bad number, text after the
    // placeholder, two placeholders in one string, one used as a member name, or broken JSON
    // around one refuses the copy.
    const Case cases[] = {
        {u"[\"" + mark + u"1-->\",{\"k\":\"[생략]" + mark + u"0-->\"}]", true,
         u"[\"two\",{\"k\":\"<img src=\\\"http://a/long\\\">\"}]"},
        // Written with escapes, it is the same string.
        {u"[\"\\u003c!--kst-cut:" + cuts.token + u":1--\\u003e\"]", true, u"[\"two\"]"},
        {u"[\"" + other + u"\",\"<!--kst-cut:x:0-->\",\"kst-cut:\"]", true,
         u"[\"" + other + u"\",\"<!--kst-cut:x:0-->\",\"kst-cut:\"]"},
        {u"[\"a\"", true, u"[\"a\""},
        {u"[\"" + mark + u"2-->\"]", false, u""},
        {u"[\"" + mark + u"-->\"]", false, u""},
        {u"[\"" + mark + u"0x-->\"]", false, u""},
        {u"[\"" + mark + u"0-->x\"]", false, u""},
        {u"[\"" + mark + u"0-->" + mark + u"1-->\"]", false, u""},
        {u"{\"" + mark + u"0-->\":1}", false, u""},
        {u"[\"" + mark + u"0-->\"", false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.json.begin(), c.json.end()));
        CWideText json;
        json.Set(c.json.c_str());
        EXPECT_EQ(RestoreResultPageCuts(cuts, json), c.taken);
        // A refused copy is left exactly as it was given.
        EXPECT_TRUE(Str(json) == (c.taken ? c.stored : c.json));
    }
    // Cuts of no page know no placeholder; a page whose cells are gone refuses its own.
    CWideText json;
    // Cuts without a token treat even this placeholder as plain text.
    json.Set((u"[\"" + mark + u"0-->\"]").c_str());
    EXPECT_TRUE(RestoreResultPageCuts(CResultPageCuts(), json));
    // With the stored cells gone, index 0 no longer exists, so the same copy is refused.
    cuts.cells.clear();
    EXPECT_FALSE(RestoreResultPageCuts(cuts, json));
}
