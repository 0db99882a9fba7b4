// The display aids and the highlight of a finding.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstdlib>
#include <functional>

#include "script_harness.h"

namespace {

const char kFocusText[] = "FocusToKstResults:";

// Every element's style attribute (or null), in document order, as JSON.
const char kStyleSnapshot[] =
    "JSON.stringify(Array.prototype.map.call(document.getElementsByTagName('*'), "
    "function (e) { return e.getAttribute('style'); }))";
// Every element's computed background image, in document order, as JSON.
const char kBackgroundSnapshot[] =
    "JSON.stringify(Array.prototype.map.call(document.getElementsByTagName('*'), "
    "function (e) { return getComputedStyle(e).backgroundImage; }))";

QString Str(const char* s) { return QString::fromUtf8(s); }

CCheckScriptHarness* OpenAids()
{
    CCheckScriptHarness* h = SharedHarness();
    if (!h)
        return nullptr;
    h->ServeFixture(QStringLiteral("alt.css"));
    if (!h->OpenFixture(QStringLiteral("aids.html")))
        return nullptr;
    return h;
}

// The element's top edge in the main window's view, for an element of the page or of a frame.
QString ViewTopOf(const QString& id, const QString& frameId = QString())
{
    if (frameId.isEmpty())
        return QStringLiteral("document.getElementById('%1').getBoundingClientRect().top").arg(id);
    return QStringLiteral("(function () { var f = document.getElementById('%1');"
                          "return f.getBoundingClientRect().top + f.clientTop + "
                          "f.contentDocument.getElementById('%2').getBoundingClientRect().top; })()")
        .arg(frameId, id);
}

}  // namespace

TEST(CheckScriptDisplay, ToggleStyle_offThenOnRestoresEveryInlineStyleByteForByte)
{
    CCheckScriptHarness* h = OpenAids();
    ASSERT_NE(h, nullptr);
    const QString before = h->Js(Str(kStyleSnapshot), 0).toString();
    const QString plainColor = QStringLiteral("getComputedStyle(document.getElementById('plain')).color");
    EXPECT_EQ(h->Js(plainColor, 0).toString(), QStringLiteral("rgb(255, 0, 0)"));

    EXPECT_TRUE(h->Run(QStringLiteral("ToggleStyle"), QStringLiteral("styleoff")).isEmpty());
    EXPECT_EQ(h->Js(QStringLiteral("document.querySelectorAll('[style]').length"), 0).toInt(), 0);
    EXPECT_EQ(h->Js(QStringLiteral("document.getElementById('styled').getAttribute('data-NewKSA-inline-style')"), 0)
                  .toString(),
              QStringLiteral("color:blue;  font-weight : bold ;"));
    EXPECT_EQ(h->Js(plainColor, 0).toString(), QStringLiteral("rgb(0, 0, 0)"));
    // A second "off" keeps what was parked.
    EXPECT_TRUE(h->Run(QStringLiteral("ToggleStyle"), QStringLiteral("styleoff")).isEmpty());

    EXPECT_TRUE(h->Run(QStringLiteral("ToggleStyle"), QString()).isEmpty());
    EXPECT_EQ(h->Js(Str(kStyleSnapshot), 0).toString(), before);
    EXPECT_EQ(h->Js(QStringLiteral("document.querySelectorAll('[data-NewKSA-inline-style]').length"), 0).toInt(), 0);
    // The page's own sheet is back; the alternate one (green) stays off.
    EXPECT_EQ(h->Js(plainColor, 0).toString(), QStringLiteral("rgb(255, 0, 0)"));
}

TEST(CheckScriptDisplay, ToggleBW_grayOnFiltersTheRootAndOffClearsIt)
{
    CCheckScriptHarness* h = OpenAids();
    ASSERT_NE(h, nullptr);
    const QString filter = QStringLiteral("document.documentElement.style.getPropertyValue('filter')");
    EXPECT_TRUE(h->Run(QStringLiteral("ToggleB&W"), QStringLiteral("togray")).isEmpty());
    const QString on = h->Js(filter, 0).toString();
    EXPECT_TRUE(on.startsWith(QLatin1String("url(\"data:image/svg+xml;utf8,"))) << on.toStdString();
    EXPECT_TRUE(on.contains(QLatin1String("0.3333 0.3333 0.3333 0 0 0.3333 0.3333 0.3333 0 0 0.3333 0.3333 0.3333 0 0 0 0 0 1 0")));
    EXPECT_TRUE(h->Run(QStringLiteral("ToggleB&W"), QStringLiteral("tocolor")).isEmpty());
    EXPECT_EQ(h->Js(filter, 0).toString(), QString());
    EXPECT_EQ(h->Js(QStringLiteral("getComputedStyle(document.documentElement).filter"), 0).toString(),
              QStringLiteral("none"));
}

// What the user sees: with grey scale on, a pure red block is drawn with each channel a third of
// the red (the colour matrix), and red again once it is off. The filter is an SVG document of
// its own that the engine loads after the style change, so the picture is taken again until
// it shows the change (or a deadline passes).
TEST(CheckScriptDisplay, ToggleBW_drawsThePageInGreyAndInColourAgain)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->Serve(QStringLiteral("/grey.html"),
             "<!DOCTYPE html><html><body style='margin:0;background:#fff'>"
             "<div style='width:200px;height:200px;background:rgb(255,0,0)'></div><p>Text</p></body></html>");
    ASSERT_TRUE(h->Open(h->Url(QStringLiteral("/grey.html"))));
    const auto isGrey = [](const QColor& c) {
        return std::abs(c.red() - 85) <= 3 && std::abs(c.green() - 85) <= 3 && std::abs(c.blue() - 85) <= 3;
    };
    const auto isRed = [](const QColor& c) { return c == QColor(255, 0, 0); };
    const auto colourOnceDrawn = [&](const std::function<bool(const QColor&)>& drawn) {
        QColor colour;
        QElapsedTimer clock;
        clock.start();
        do {
            const QImage image = h->Browser()->GrabPixelsNow();
            colour = image.isNull() ? QColor() : image.pixelColor(QPoint(100, 100) * image.devicePixelRatio());
        } while (!drawn(colour) && clock.elapsed() < 10000);
        return colour;
    };
    EXPECT_EQ(colourOnceDrawn(isRed), QColor(255, 0, 0));

    h->Run(QStringLiteral("ToggleB&W"), QStringLiteral("togray"));
    const QColor grey = colourOnceDrawn(isGrey);
    EXPECT_TRUE(isGrey(grey)) << grey.name().toStdString();

    h->Run(QStringLiteral("ToggleB&W"), QStringLiteral("tocolor"));
    EXPECT_EQ(colourOnceDrawn(isRed), QColor(255, 0, 0));
}

TEST(CheckScriptDisplay, DivideDivs_addsTheOutlineStyleAndTwiceLeavesNone)
{
    CCheckScriptHarness* h = OpenAids();
    ASSERT_NE(h, nullptr);
    const QString count = QStringLiteral("document.querySelectorAll('head > style[id=\"Kestrane-DivideDivs\"]').length");
    EXPECT_TRUE(h->Run(QStringLiteral("DivideDivs"), QStringLiteral("Divide")).isEmpty());
    EXPECT_EQ(h->Js(count, 0).toInt(), 1);
    EXPECT_EQ(h->Js(QStringLiteral("document.getElementById('Kestrane-DivideDivs').textContent"), 0).toString(),
              QStringLiteral("address, blockquote, h1, h2, h3, h4, h5, h6, p, pre { outline: 1px solid #b94a48 !important; }\r\n"
                             "dd, dl, dt, ol, ul { outline: 1px solid #468847 !important; }\r\n"
                             "div, form, table { outline: 1px solid #3a87ad !important; }"));
    EXPECT_EQ(h->Js(QStringLiteral("getComputedStyle(document.querySelector('address')).outlineColor"), 0).toString(),
              QStringLiteral("rgb(185, 74, 72)"));
    EXPECT_TRUE(h->Run(QStringLiteral("DivideDivs"), QString()).isEmpty());
    EXPECT_EQ(h->Js(QStringLiteral("document.querySelectorAll('[id=\"Kestrane-DivideDivs\"]').length"), 0).toInt(), 0);
}

TEST(CheckScriptDisplay, ToggleBkImgs_parksTheInlineImageAndRestoresIt)
{
    CCheckScriptHarness* h = OpenAids();
    ASSERT_NE(h, nullptr);
    const QString images = h->Js(Str(kBackgroundSnapshot), 0).toString();
    EXPECT_TRUE(images.contains(QLatin1String("sheet-bg.png")));

    EXPECT_TRUE(h->Run(QStringLiteral("ToggleBkImgs"), QStringLiteral("bgimgoff")).isEmpty());
    const QString off = h->Js(Str(kBackgroundSnapshot), 0).toString();
    EXPECT_FALSE(off.contains(QLatin1String(".png")));
    const QString parked = QStringLiteral("document.getElementById('%1').getAttribute('data-org-bkgnd2')");
    EXPECT_EQ(h->Js(parked.arg(QStringLiteral("inlineBg")), 0).toString(), QStringLiteral("url(\"inline-bg.png\")"));
    EXPECT_EQ(h->Js(parked.arg(QStringLiteral("bothBg")), 0).toString(), QStringLiteral("url(\"both.png\")"));
    EXPECT_EQ(h->Js(parked.arg(QStringLiteral("sheetBg")), 0).toString(), QString());
    EXPECT_FALSE(h->Js(QStringLiteral("document.getElementById('plain').hasAttribute('data-org-bkgnd2')"), 0).toBool());

    EXPECT_TRUE(h->Run(QStringLiteral("ToggleBkImgs"), QString()).isEmpty());
    EXPECT_EQ(h->Js(Str(kBackgroundSnapshot), 0).toString(), images);
    EXPECT_EQ(h->Js(QStringLiteral("document.querySelectorAll('[data-org-bkgnd2]').length"), 0).toInt(), 0);
    EXPECT_FALSE(h->Js(QStringLiteral("document.getElementById('sheetBg').hasAttribute('style')"), 0).toBool());
    EXPECT_EQ(h->Js(QStringLiteral("document.getElementById('inlineBg').style.cssText"), 0).toString(),
              QStringLiteral("background-image: url(\"inline-bg.png\"); color: green;"));
    // Elements that had no image keep their style attribute as it was.
    EXPECT_EQ(h->Js(QStringLiteral("document.getElementById('styled').getAttribute('style')"), 0).toString(),
              QStringLiteral("color:blue;  font-weight : bold ;"));
}

// The two aids turned off and on in any order: while background images are off none is shown,
// and once both aids are on again the page looks as before, with nothing left parked.
TEST(CheckScriptDisplay, ToggleStyleAndBkImgs_anyOrderRestoresWhatEachTookAway)
{
    const QString look = QStringLiteral(
        "JSON.stringify(Array.prototype.map.call(document.getElementsByTagName('*'), function (e) {"
        "var cs = getComputedStyle(e); return [cs.backgroundImage, cs.color, cs.fontWeight].join(' '); }))");
    const QString parked = QStringLiteral("document.querySelectorAll('[data-org-bkgnd2],[data-NewKSA-inline-style]').length");
    // b/B: background images off/on, s/S: styles off/on.
    for (const char* steps : {"bsBS", "bsSB", "sbBS", "sbSB", "bssSB", "bbsBS", "sbsSSB"}) {
        SCOPED_TRACE(steps);
        CCheckScriptHarness* h = OpenAids();
        ASSERT_NE(h, nullptr);
        const QString before = h->Js(look, 0).toString();
        ASSERT_TRUE(before.contains(QLatin1String("sheet-bg.png")));
        bool imagesOff = false, stylesOff = false;
        for (const char* c = steps; *c; ++c) {
            SCOPED_TRACE(*c);
            if (*c == 'b' || *c == 'B') {
                imagesOff = *c == 'b';
                h->Run(QStringLiteral("ToggleBkImgs"), imagesOff ? QStringLiteral("bgimgoff") : QString());
            } else {
                stylesOff = *c == 's';
                h->Run(QStringLiteral("ToggleStyle"), stylesOff ? QStringLiteral("styleoff") : QString());
            }
            const QString now = h->Js(look, 0).toString();
            if (imagesOff) {
                EXPECT_FALSE(now.contains(QLatin1String(".png"))) << now.toStdString();
            } else if (!stylesOff) {
                EXPECT_EQ(now, before);
            }
        }
        EXPECT_EQ(h->Js(parked, 0).toInt(), 0);
    }
}

TEST(CheckScriptDisplay, Highlight_marksScrollsAndMarksAgainOnTheSamePath)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->ServeFixture(QStringLiteral("highlight_frame.html"));
    ASSERT_TRUE(h->OpenFixture(QStringLiteral("highlight.html")));
    const QString prefix = PathPrefix(h->Url(QStringLiteral("/highlight.html")));
    const QString path = prefix + QStringLiteral("h3[id=\"inner\"]");

    EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), path), QStringList{Str(kFocusText)});
    const QString box = QStringLiteral(
        "(function () { var b = document.querySelectorAll('div#NewKSAFocusRect'); if (b.length !== 1) return 'count ' + b.length;"
        "var e = document.getElementById('inner'); var r = e.getBoundingClientRect(); var s = b[0].getBoundingClientRect();"
        "return [b[0].getAttribute('data-TrXSPath'), b[0].parentNode === document.documentElement,"
        "Math.round(s.left - r.left), Math.round(s.top - r.top), Math.round(s.width - r.width), Math.round(s.height - r.height)].join(); })()");
    // Box at the offset minus 2 px, content 4 px larger than the element, inside a 2 px border.
    EXPECT_EQ(h->Js(box).toString(), QStringLiteral("h3[id=\"inner\"],true,-2,-2,8,8"));
    ASSERT_TRUE(h->WaitForJs(QStringLiteral("!window.kstscanner.dolm_lastINTERVAL")));
    EXPECT_EQ(h->Js(ViewTopOf(QStringLiteral("inner")), 0).toInt(), 2);

    // The same finding again: marked again, and the view scrolls to it.
    h->Js(QStringLiteral("window.scrollTo(0, 0); true"), 0);
    EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), path), QStringList{Str(kFocusText)});
    EXPECT_EQ(h->Js(box).toString(), QStringLiteral("h3[id=\"inner\"],true,-2,-2,8,8"));
    ASSERT_TRUE(h->WaitForJs(QStringLiteral("!window.kstscanner.dolm_lastINTERVAL")));
    EXPECT_EQ(h->Js(ViewTopOf(QStringLiteral("inner")), 0).toInt(), 2);
}

// An area has no box of its own: the mark and the scroll go to the image that uses its map.
TEST(CheckScriptDisplay, Highlight_areaIsShownByTheImageOfItsMap)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->ServeFixture(QStringLiteral("highlight_frame.html"));
    ASSERT_TRUE(h->OpenFixture(QStringLiteral("highlight.html")));
    const QString prefix = PathPrefix(h->Url(QStringLiteral("/highlight.html")));
    EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), prefix + QStringLiteral("area[id=\"spot\"]")),
              QStringList{Str(kFocusText)});
    const QString box = QStringLiteral(
        "(function () { var b = document.getElementById('NewKSAFocusRect'); if (!b) return 'none';"
        "var r = document.getElementById('mapImg').getBoundingClientRect(); var s = b.getBoundingClientRect();"
        "return [b.getAttribute('data-TrXSPath'), Math.round(s.left - r.left), Math.round(s.top - r.top),"
        "Math.round(s.width - r.width), Math.round(s.height - r.height)].join(); })()");
    EXPECT_EQ(h->Js(box, 0).toString(), QStringLiteral("area[id=\"spot\"],-2,-2,8,8"));
    ASSERT_TRUE(h->WaitForJs(QStringLiteral("!window.kstscanner.dolm_lastINTERVAL")));
    EXPECT_EQ(h->Js(ViewTopOf(QStringLiteral("mapImg")), 0).toInt(), 2);
    EXPECT_TRUE(h->Client().m_alerts.isEmpty());
}

TEST(CheckScriptDisplay, Highlight_anotherPathMovesTheMark)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->ServeFixture(QStringLiteral("highlight_frame.html"));
    ASSERT_TRUE(h->OpenFixture(QStringLiteral("highlight.html")));
    const QString prefix = PathPrefix(h->Url(QStringLiteral("/highlight.html")));
    h->Run(QStringLiteral("Tr&data-XSPath"), prefix + QStringLiteral("h2[id=\"target\"]"));
    EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), prefix + QStringLiteral("h5[id=\"other\"]")),
              QStringList{Str(kFocusText)});
    EXPECT_EQ(h->Js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#NewKSAFocusRect'),"
                                   "function (b) { return b.getAttribute('data-TrXSPath'); }).join('|')"),
                    0)
                  .toString(),
              QStringLiteral("h5[id=\"other\"]"));
}

TEST(CheckScriptDisplay, Highlight_hiddenTargetAlertsAndDrawsNothing)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->ServeFixture(QStringLiteral("highlight_frame.html"));
    ASSERT_TRUE(h->OpenFixture(QStringLiteral("highlight.html")));
    const QString prefix = PathPrefix(h->Url(QStringLiteral("/highlight.html")));
    EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), prefix + QStringLiteral("h4[id=\"hiddenTarget\"]")),
              QStringList{Str(kFocusText)});
    EXPECT_EQ(h->Client().m_alerts,
              QStringList{QStringLiteral("웹 페이지 화면에서 위치정보가 보이지 않으실 경우(숨김처리), [웹 접근성 검사] 상단의 "
                                         "스타일시트(CSS) 적용/해제 버튼을 이용하여 주십시오.")});
    EXPECT_EQ(h->Js(QStringLiteral("document.querySelectorAll('#NewKSAFocusRect').length"), 0).toInt(), 0);
}

// An element that carries the path in data-XSPath-origin is the target, before the element the
// path would select.
TEST(CheckScriptDisplay, Highlight_elementCarryingThePathWinsOverTheSelector)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->ServeFixture(QStringLiteral("highlight_frame.html"));
    ASSERT_TRUE(h->OpenFixture(QStringLiteral("highlight.html")));
    const QString prefix = PathPrefix(h->Url(QStringLiteral("/highlight.html")));
    h->Js(QStringLiteral("document.getElementById('other').setAttribute('data-XSPath-origin', 'h2[id=\"target\"]'); true"), 0);
    EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), prefix + QStringLiteral("h2[id=\"target\"]")),
              QStringList{Str(kFocusText)});
    const QString offsetFrom = QStringLiteral(
        "(function () { var b = document.getElementById('NewKSAFocusRect'); if (!b) return 'none';"
        "var r = document.getElementById('%1').getBoundingClientRect(); var s = b.getBoundingClientRect();"
        "return Math.round(s.left - r.left) + ',' + Math.round(s.top - r.top); })()");
    EXPECT_EQ(h->Js(offsetFrom.arg(QStringLiteral("other")), 0).toString(), QStringLiteral("-2,-2"));
}

TEST(CheckScriptDisplay, Highlight_pathWithoutTargetIsReportedAsNotFound)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->ServeFixture(QStringLiteral("highlight_frame.html"));
    ASSERT_TRUE(h->OpenFixture(QStringLiteral("highlight.html")));
    const QString prefix = PathPrefix(h->Url(QStringLiteral("/highlight.html")));
    // A digest that names neither the page nor one of its frames finds nothing, though the page
    // holds what the rest of the path selects.
    const QString elsewhere = PathPrefix(QStringLiteral("http://elsewhere.test/")) + QStringLiteral("h2[id=\"target\"]");
    for (const QString& path : {QString(), prefix, prefix + QStringLiteral("div["), prefix + QStringLiteral("h1#none"),
                                QStringLiteral("*0123"), QStringLiteral("html>body>nothing"), elsewhere}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), path), QStringList{Str(kFocusText)});
        EXPECT_EQ(h->Js(QStringLiteral("document.querySelectorAll('#NewKSAFocusRect').length"), 0).toInt(), 0);
    }
    EXPECT_TRUE(h->Client().m_alerts.isEmpty());
    // A path without the frame prefix is looked for in the page.
    EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), QStringLiteral("h5[id=\"other\"]")), QStringList{Str(kFocusText)});
    EXPECT_EQ(h->Js(QStringLiteral("document.querySelectorAll('#NewKSAFocusRect').length"), 0).toInt(), 1);
}

TEST(CheckScriptDisplay, Highlight_findingInAFrameIsMarkedThereAndScrolledIntoView)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->ServeFixture(QStringLiteral("highlight_frame.html"));
    ASSERT_TRUE(h->OpenFixture(QStringLiteral("highlight.html")));
    const QString path = PathPrefix(h->Url(QStringLiteral("/highlight_frame.html"))) + QStringLiteral("h2[id=\"deepInFrame\"]");
    EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), path), QStringList{Str(kFocusText)});
    EXPECT_EQ(h->Js(QStringLiteral("document.getElementById('frm').contentDocument.querySelectorAll('#NewKSAFocusRect').length")).toInt(), 1);
    EXPECT_EQ(h->Js(QStringLiteral("document.querySelectorAll('#NewKSAFocusRect').length")).toInt(), 0);
    ASSERT_TRUE(h->WaitForJs(QStringLiteral("!window.kstscanner.dolm_lastINTERVAL")));
    EXPECT_EQ(h->Js(ViewTopOf(QStringLiteral("deepInFrame"), QStringLiteral("frm"))).toInt(), 2);

    // Pointing at it again marks it again inside the frame.
    EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), path), QStringList{Str(kFocusText)});
    EXPECT_EQ(h->Js(QStringLiteral("document.getElementById('frm').contentDocument.querySelectorAll('#NewKSAFocusRect').length")).toInt(), 1);
}

// A finding of a frame that is gone is not looked for in the page, which holds an element of
// the same path; the page's own findings are still found after its address changed its fragment.
TEST(CheckScriptDisplay, Highlight_findingOfARemovedFrameIsNotFoundInThePage)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->ServeFixture(QStringLiteral("highlight_frame.html"));
    ASSERT_TRUE(h->OpenFixture(QStringLiteral("highlight.html")));
    const QString framePrefix = PathPrefix(h->Url(QStringLiteral("/highlight_frame.html")));
    const QString page = h->Url(QStringLiteral("/highlight.html"));
    const QString marks = QStringLiteral("document.querySelectorAll('#NewKSAFocusRect').length");
    h->Js(QStringLiteral("location.hash = '#first'; true"), 0);
    ASSERT_TRUE(h->WaitForJs(QStringLiteral("location.hash === '#first'")));
    ASSERT_TRUE(h->Evaluate(QStringLiteral("Eval*")).valid);
    h->Js(QStringLiteral("document.getElementById('frm').remove(); true"), 0);
    EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), framePrefix + QStringLiteral("html>body>h2")),
              QStringList{Str(kFocusText)});
    EXPECT_EQ(h->Js(marks, 0).toInt(), 0);

    // The page's address at the evaluation and without its fragment both name the page.
    h->Js(QStringLiteral("location.hash = '#second'; true"), 0);
    ASSERT_TRUE(h->WaitForJs(QStringLiteral("location.hash === '#second'")));
    const QString heading = QStringLiteral("html>body>h2");
    const QString box = QStringLiteral("(function () { var b = document.querySelectorAll('#NewKSAFocusRect');"
                                       "return b.length === 1 ? b[0].getAttribute('data-TrXSPath') : 'count ' + b.length; })()");
    EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), PathPrefix(page + QStringLiteral("#first")) + heading),
              QStringList{Str(kFocusText)});
    EXPECT_EQ(h->Js(box, 0).toString(), heading);
    EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), PathPrefix(page) + QStringLiteral("h5[id=\"other\"]")),
              QStringList{Str(kFocusText)});
    EXPECT_EQ(h->Js(box, 0).toString(), QStringLiteral("h5[id=\"other\"]"));
}

// A path without a digest names the page itself (a saved page's own findings come so): a mark
// of the same path in a frame is another finding's, so the page's element is marked, and the
// same path again marks it again.
TEST(CheckScriptDisplay, Highlight_pathOfThePageIsAnotherFindingThanTheSamePathInAFrame)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->ServeFixture(QStringLiteral("highlight_frame.html"));
    ASSERT_TRUE(h->OpenFixture(QStringLiteral("highlight.html")));
    const QString heading = QStringLiteral("html>body>h2");
    const QString inFrame = PathPrefix(h->Url(QStringLiteral("/highlight_frame.html"))) + heading;
    const QString pageMarks = QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#NewKSAFocusRect'),"
                                             "function (b) { return b.getAttribute('data-TrXSPath'); }).join('|')");
    const QString frameMarks =
        QStringLiteral("document.getElementById('frm').contentDocument.querySelectorAll('#NewKSAFocusRect').length");
    struct Step {
        const char* what;
        bool frame;
        const char* page;  // the page's marks after the step
        int inFrame;       // the frame's marks after the step
    };
    const Step steps[] = {
        {"the frame's finding", true, "", 1},
        {"the page's finding of the same path", false, "html>body>h2", 0},
        {"the frame's finding again", true, "", 1},
        {"the page's finding", false, "html>body>h2", 0},
        {"the page's finding again", false, "html>body>h2", 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), step.frame ? inFrame : heading), QStringList{Str(kFocusText)});
        EXPECT_EQ(h->Js(pageMarks, 0).toString(), QLatin1String(step.page));
        EXPECT_EQ(h->Js(frameMarks, 0).toInt(), step.inFrame);
    }
}

TEST(CheckScriptDisplay, Highlight_isDrawnAgainAfterEvaluationsAndDisplayAids)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->ServeFixture(QStringLiteral("highlight_frame.html"));
    ASSERT_TRUE(h->OpenFixture(QStringLiteral("highlight.html")));
    const QString prefix = PathPrefix(h->Url(QStringLiteral("/highlight.html")));
    h->Run(QStringLiteral("Tr&data-XSPath"), prefix + QStringLiteral("h2[id=\"target\"]"));
    const QString marks = QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#NewKSAFocusRect'),"
                                         "function (b) { return b.getAttribute('data-TrXSPath'); }).join('|')");

    const QStringList sent = h->Run(QStringLiteral("Eval"), ItemSettings());
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].startsWith(QLatin1String("KSAInfos:Eval\t")));
    EXPECT_FALSE(sent[0].contains(QLatin1String("NewKSAFocusRect")));
    EXPECT_EQ(sent[1], Str(kFocusText));
    EXPECT_EQ(h->Js(marks, 0).toString(), QStringLiteral("h2[id=\"target\"]"));

    for (const char* cmd : {"ToggleStyle", "ToggleB&W", "DivideDivs", "ToggleBkImgs", "Unknown"}) {
        SCOPED_TRACE(cmd);
        EXPECT_EQ(h->Run(QLatin1String(cmd), QStringLiteral("styleoff")), QStringList{Str(kFocusText)});
        EXPECT_EQ(h->Js(marks, 0).toString(), QStringLiteral("h2[id=\"target\"]"));
    }
    // Styles are off: the mark follows the heading to its new place.
    const QString offset = QStringLiteral(
        "(function () { var b = document.getElementById('NewKSAFocusRect').getBoundingClientRect();"
        "var e = document.getElementById('target').getBoundingClientRect(); return Math.round(b.top - e.top); })()");
    EXPECT_EQ(h->Js(offset, 0).toInt(), -2);
}

namespace {

CCheckScriptHarness* OpenBoxes()
{
    CCheckScriptHarness* h = SharedHarness();
    if (!h)
        return nullptr;
    h->ServeFixture(QStringLiteral("highlight_frame.html"));
    if (!h->OpenFixture(QStringLiteral("highlight_boxes.html")))
        return nullptr;
    return h;
}

// The mark against the element it marks, both as laid out in the window of the element's
// document: its position and how it is positioned, its left and top offsets and how much wider
// and higher it is.
QString MarkAgainst(const QString& elementId, const QString& frameId = QString())
{
    const QString doc = frameId.isEmpty()
                            ? QStringLiteral("document")
                            : QStringLiteral("document.getElementById('%1').contentDocument").arg(frameId);
    return QStringLiteral("(function () { var d = %1; var b = d.querySelectorAll('div#NewKSAFocusRect');"
                          "if (b.length !== 1) return 'count ' + b.length;"
                          "var r = d.getElementById('%2').getBoundingClientRect(); var s = b[0].getBoundingClientRect();"
                          "return [getComputedStyle(b[0]).position, Math.round(s.left - r.left), Math.round(s.top - r.top),"
                          "Math.round(s.width - r.width), Math.round(s.height - r.height)].join(); })()")
        .arg(doc, elementId);
}

}  // namespace

// A finding inside a scrolled pane: the pane scrolls to it, the mark lies on it and the window
// brings it to the top of the view.
TEST(CheckScriptDisplay, Highlight_findingInAScrolledPaneIsMarkedOnItAndThePaneScrollsToIt)
{
    CCheckScriptHarness* h = OpenBoxes();
    ASSERT_NE(h, nullptr);
    const QString prefix = PathPrefix(h->Url(QStringLiteral("/highlight_boxes.html")));
    EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), prefix + QStringLiteral("h3[id=\"paneTarget\"]")),
              QStringList{Str(kFocusText)});
    ASSERT_TRUE(h->WaitForJs(QStringLiteral("!window.kstscanner.dolm_lastINTERVAL")));
    // 2 px inside the pane's top left corner (inside its 4 px border).
    EXPECT_EQ(h->Js(QStringLiteral("(function () { var p = document.getElementById('pane').getBoundingClientRect();"
                                   "var r = document.getElementById('paneTarget').getBoundingClientRect();"
                                   "return Math.round(r.left - p.left - 4) + ',' + Math.round(r.top - p.top - 4); })()"),
                    0)
                  .toString(),
              QStringLiteral("2,2"));
    EXPECT_EQ(h->Js(MarkAgainst(QStringLiteral("paneTarget")), 0).toString(), QStringLiteral("absolute,-2,-2,8,8"));
    EXPECT_EQ(h->Js(ViewTopOf(QStringLiteral("paneTarget")), 0).toInt(), 2);
}

// A finding inside a position:fixed box: the mark is fixed too, so it stays on the element
// wherever the window scrolls, and the window does not move for it.
TEST(CheckScriptDisplay, Highlight_findingInAFixedBoxIsMarkedOnItWhereverTheWindowScrolls)
{
    CCheckScriptHarness* h = OpenBoxes();
    ASSERT_NE(h, nullptr);
    const QString prefix = PathPrefix(h->Url(QStringLiteral("/highlight_boxes.html")));
    h->Js(QStringLiteral("window.scrollTo(0, 700); true"), 0);
    ASSERT_TRUE(h->WaitForJs(QStringLiteral("window.scrollY === 700")));
    EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), prefix + QStringLiteral("h4[id=\"dockTarget\"]")),
              QStringList{Str(kFocusText)});
    ASSERT_TRUE(h->WaitForJs(QStringLiteral("!window.kstscanner.dolm_lastINTERVAL")));
    EXPECT_EQ(h->Js(QStringLiteral("window.scrollY"), 0).toInt(), 700);
    EXPECT_EQ(h->Js(MarkAgainst(QStringLiteral("dockTarget")), 0).toString(), QStringLiteral("fixed,-2,-2,8,8"));
    h->Js(QStringLiteral("window.scrollTo(0, 1500); true"), 0);
    ASSERT_TRUE(h->WaitForJs(QStringLiteral("window.scrollY === 1500")));
    EXPECT_EQ(h->Js(MarkAgainst(QStringLiteral("dockTarget")), 0).toString(), QStringLiteral("fixed,-2,-2,8,8"));
}

// A page whose fixed header bar (and a table's sticky head) lies over the top of the view: the
// finding goes to the top of the part they leave free, its mark whole in that part, each time
// it is pointed at. A box that reaches past the middle of the view (a side bar) is no header.
TEST(CheckScriptDisplay, Highlight_findingGoesBelowThePagesFixedAndStickyHeaders)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    h->ServeFixture(QStringLiteral("highlight_frame.html"));
    struct Case {
        const char* name;
        const char* setup;  // script run on the page first
        const char* target;
        const char* frame;  // the frame that holds the target, or null
        int top;            // the target's top in the view once scrolled
    };
    const Case cases[] = {
        {"a paragraph under the site's fixed bar", "", "para", nullptr, 62},
        {"a table's header cell under the bar", "", "headCell", nullptr, 62},
        {"a cell under the bar and the table's sticky head", "", "cell", nullptr, 92},
        {"a bar floating a little below the view's top", "document.getElementById('bar').style.top = '12px';", "para",
         nullptr, 74},
        {"an element taller than the free part begins at its top", "", "tall", nullptr, 62},
        {"a finding in a frame under the page's bar", "", "deepInFrame", "frm", 62},
        {"a side bar is no header", "document.getElementById('bar').hidden = true; document.getElementById('side').hidden = false;",
         "para", nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(h->OpenFixture(QStringLiteral("highlight_header.html")));
        h->Js(QLatin1String(c.setup) + QStringLiteral(" true"), 0);
        const QString target = QLatin1String(c.target);
        const QString frame = c.frame ? QLatin1String(c.frame) : QString();
        const QString url = h->Url(c.frame ? QStringLiteral("/highlight_frame.html") : QStringLiteral("/highlight_header.html"));
        const QString path = PathPrefix(url) + QStringLiteral("[id=\"%1\"]").arg(target);
        for (const char* pointing : {"first", "second"}) {
            SCOPED_TRACE(pointing);
            h->Js(QStringLiteral("window.scrollTo(0, 0); true"), 0);
            EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), path), QStringList{Str(kFocusText)});
            ASSERT_TRUE(h->WaitForJs(QStringLiteral("!window.kstscanner.dolm_lastINTERVAL")));
            EXPECT_EQ(h->Js(ViewTopOf(target, frame), 0).toInt(), c.top);
            EXPECT_EQ(h->Js(MarkAgainst(target, frame), 0).toString(), QStringLiteral("absolute,-2,-2,8,8"));
        }
        EXPECT_TRUE(h->Client().m_alerts.isEmpty());
    }
}

// Two frames of one address: the findings of each carry a prefix of their own, and each is
// marked in its own frame.
TEST(CheckScriptDisplay, Highlight_twinFramesOfOneAddressEachMarkTheirOwnFindings)
{
    CCheckScriptHarness* h = OpenBoxes();
    ASSERT_NE(h, nullptr);
    const CCheckReply reply = h->Evaluate(QStringLiteral("Eval*"));
    ASSERT_TRUE(reply.valid);
    CResultDocPtr doc = ParseResult(reply.json);
    ASSERT_TRUE(doc);
    const CResultValue* records = FindSectionRecords(doc.get(), u"blockTitle");
    QStringList inFrames;
    for (int i = 0; i < GetResultArraySize(records); ++i) {
        const CResultValue* record = GetResultArrayAt(records, i);
        if (ColumnText(record, "Contents") == QLatin1String("Deep in the frame"))
            inFrames.push_back(ValueText(FindStringMember(record, u"xspath")));
    }
    const QString frameUrl = h->Url(QStringLiteral("/highlight_frame.html"));
    ASSERT_EQ(inFrames, (QStringList{PathPrefix(frameUrl) + QStringLiteral("h2[id=\"deepInFrame\"]"),
                                     PathPrefix(frameUrl + QStringLiteral("\t1")) + QStringLiteral("h2[id=\"deepInFrame\"]")}));

    const QString count = QStringLiteral("document.getElementById('%1').contentDocument.querySelectorAll('#NewKSAFocusRect').length");
    struct Case {
        int finding;
        const char* marked;
        const char* unmarked;
    };
    for (const Case& c : {Case{1, "twin2", "twin1"}, Case{0, "twin1", "twin2"}}) {
        SCOPED_TRACE(c.marked);
        EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), inFrames[c.finding]), QStringList{Str(kFocusText)});
        EXPECT_EQ(h->Js(count.arg(QLatin1String(c.marked)), 0).toInt(), 1);
        EXPECT_EQ(h->Js(count.arg(QLatin1String(c.unmarked)), 0).toInt(), 0);
        EXPECT_EQ(h->Js(MarkAgainst(QStringLiteral("deepInFrame"), QLatin1String(c.marked)), 0).toString(),
                  QStringLiteral("absolute,-2,-2,8,8"));
        ASSERT_TRUE(h->WaitForJs(QStringLiteral("!window.kstscanner.dolm_lastINTERVAL")));
        EXPECT_EQ(h->Js(ViewTopOf(QStringLiteral("deepInFrame"), QLatin1String(c.marked)), 0).toInt(), 2);
    }
}

// A page that scrolls in its body (the root keeps the window still) scrolls the body to the
// finding; a pane that hides its overflow is scrolled to a finding out of its view and left
// alone for one in view.
TEST(CheckScriptDisplay, Highlight_bodyThatScrollsItselfAndHiddenOverflowPanesScrollToTheFinding)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_NE(h, nullptr);
    const QString prefix = PathPrefix(h->Url(QStringLiteral("/highlight_bodypane.html")));
    const QString done = QStringLiteral("!window.kstscanner.dolm_lastINTERVAL");
    const QString clipOffset = QStringLiteral(
        "(function () { var p = document.getElementById('clip').getBoundingClientRect();"
        "var r = document.getElementById('%1').getBoundingClientRect();"
        "return Math.round(r.left - p.left - 4) + ',' + Math.round(r.top - p.top - 4); })()");
    struct Case {
        const char* id;
        const char* tag;
        const char* inClip;  // the finding's place in the clipped pane, when it is there
        int clipScroll;      // the pane's scroll position after it
    };
    const Case cases[] = {
        {"bodyTarget", "h2", nullptr, 0},
        {"clipTarget", "h3", "2,2", -1},
        {"clipShown", "p", "0,16", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(h->OpenFixture(QStringLiteral("highlight_bodypane.html")));
        const QString path = prefix + QStringLiteral("%1[id=\"%2\"]").arg(QLatin1String(c.tag), QLatin1String(c.id));
        EXPECT_EQ(h->Run(QStringLiteral("Tr&data-XSPath"), path), QStringList{Str(kFocusText)});
        ASSERT_TRUE(h->WaitForJs(done));
        EXPECT_EQ(h->Js(ViewTopOf(QLatin1String(c.id)), 0).toInt(), 2);
        EXPECT_EQ(h->Js(QStringLiteral("window.scrollY"), 0).toInt(), 0);
        EXPECT_EQ(h->Js(MarkAgainst(QLatin1String(c.id)), 0).toString(), QStringLiteral("absolute,-2,-2,8,8"));
        if (c.inClip) {
            EXPECT_EQ(h->Js(clipOffset.arg(QLatin1String(c.id)), 0).toString(), QLatin1String(c.inClip));
        }
        const int clipScroll = h->Js(QStringLiteral("document.getElementById('clip').scrollTop"), 0).toInt();
        if (c.clipScroll >= 0) {
            EXPECT_EQ(clipScroll, c.clipScroll);
        } else {
            EXPECT_GT(clipScroll, 0);
        }
    }
}
