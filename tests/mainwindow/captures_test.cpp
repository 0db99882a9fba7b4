// Captures in the work view: the result page's capture and pick commands, the capture properties
// prompt, the capture section refresh in the real result browser, the area capture dragged over
// a real page and the automatic capture of a saved page.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/htmlsync.h"
#include "browser/offscreenwnd.h"
#include "browser/picker.h"
#include "browser/workviewclient.h"
#include "evaluation/pagemodel.h"
#include "foundation/bitmap.h"
#include "mainwindow/checkrunner.h"
#include "browser/checkerapp.h"
#include "mainwindow/evalpane.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/workspace.h"
#include "mainwindow/workview.h"
#include "platform/web/webbrowser.h"
#include "projects/captures.h"
#include "projects/projectdoc.h"
#include "support/event_wait.h"
#include "support/fake_clock.h"
#include "support/local_http_server.h"
#include "support/scripted_ui.h"

namespace {

// Copies a QString's UTF-16 units into a CWideText without conversion.
CWideText W(const QString& text)
{
    CWideText out;
    out.Assign(reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()));
    return out;
}

// Turns a CWideText into UTF-8 so gtest can compare and print it against narrow literals.
std::string N(const CWideText& text) { return QString::fromUtf16(text.Get(), text.GetLength()).toStdString(); }

// A page of the pixels the tests look at: a red block at the top-left, white elsewhere.
const QByteArray kRedPage = QByteArrayLiteral(
    "<html><head><title>R</title></head><body style='margin:0;background:#fff'>"
    "<div style='width:300px;height:200px;background:#ff0000'></div></body></html>");
// Colour bands below the magnifier's corner (from y 200, 60 px each): black, #767676, #777777,
// #959595; white above them.
const QByteArray kColourPage = QByteArrayLiteral(
    "<html><head><title>C</title></head><body style='margin:0;background:#fff'>"
    "<div style='height:200px'></div>"
    "<div style='height:60px;background:#000000'></div>"
    "<div style='height:60px;background:#767676'></div>"
    "<div style='height:60px;background:#777777'></div>"
    "<div style='height:60px;background:#959595'></div></body></html>");
// An empty white page; the automatic capture test uses it to reach the wait for white pages.
const QByteArray kWhitePage =
    QByteArrayLiteral("<html><head><title>W</title></head><body style='margin:0;background:#fff'></body></html>");

// Records the result page's calls in place of its script.
const char16_t kRecordingResultPage[] =
    u"<html><body><script>window.__calls = [];"
    u"function NewKSA_Do1st(a, b, word, serial, list, again) {"
    u" window.__calls.push(word + '|' + serial + '|' + list + '|' + again); }"
    u"</script></body></html>";

// Builds a real main frame and a local HTTP server that serves the three pages. It fakes the clock
// and the UI seam. It replaces the capture properties prompt with one that counts calls, records
// the capture's width, and answers with promptText and promptAnswer.
class CapturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake clock starts well above zero, so a recorded tick such as m_firstWhiteTick is
        // never 0, which the tests read as not yet set.
        clock.SetMonotonicMs(5000000);
        // Installed before the frame is created and removed in TearDown only after the frame has
        // been destroyed.
        InstallWorkViewFactory();
        frame = std::make_unique<CMainFrame>(nullptr);
        ASSERT_TRUE(frame->Create());
        frame->SetQuitOnClose(false);
        frame->GetCheckItemRoot().BuildChildren();
        // Shown, as the user sees it: the active tab's page is drawn.
        frame->OnFrameStartup();
        // The scan delay is a global shared with later tests, so it is saved, set to 0 here, and
        // restored in TearDown.
        m_savedScanDelay = g_ScanDelayMs;
        g_ScanDelayMs = 0;
        ASSERT_TRUE(server.Start());
        server.Put(QStringLiteral("/red.html"), kRedPage);
        server.Put(QStringLiteral("/white.html"), kWhitePage);
        server.Put(QStringLiteral("/colours.html"), kColourPage);
        // The prompt edits the description through its reference argument, and its return value
        // decides whether the new capture is kept.
        SetCapturePropsPrompt([this](QWidget*, CPageCapture& capture, CWideText& description) {
            ++prompts;
            promptedWidth = capture.m_width;
            description = promptText;
            return promptAnswer;
        });
    }
    void TearDown() override
    {
        // The pick is cancelled before the frame is destroyed, so the pick globals start clear in
        // the next test.
        CancelPick();
        SetCapturePropsPrompt(nullptr);
        frame.reset();
        // Events still queued for the destroyed frame's windows run before the factory and scan
        // delay are restored.
        QCoreApplication::processEvents();
        CMainFrame::SetWorkViewFactory(nullptr);
        g_ScanDelayMs = m_savedScanDelay;
    }

    // Opens the server page as a new page record of the project in a work view, optionally
    // activating its tab. It waits up to 30 s until the browser exists and has stopped loading.
    // The watch timer is stopped so only the tests drive watch ticks, and the page is marked
    // ready.
    CWorkView* Open(bool saved, const QString& path, bool activate = true)
    {
        auto* page = new CPageRecord(&frame->GetProject(), W(server.Url(path)), saved);
        auto* view = dynamic_cast<CWorkView*>(frame->OpenPageInWorkView(page, 0, false, activate));
        EXPECT_NE(view, nullptr);
        if (!view)
            return nullptr;
        view->StopPageWatchTimer();
        EXPECT_TRUE(KstWaitUntil([&] { return view->GetClient()->GetBrowser() && !view->GetClient()->IsLoading(); },
                                 30000));
        page->m_checkState = kPageStateReady;
        return view;
    }

    // The engine has drawn the page at the view's present size (the red block shows).
    static bool WaitDrawn(CWorkView* view)
    {
        return KstWaitUntil(
            [&] {
                const QImage pixels = view->GetOffscreenWindow()->GrabPagePixelsNow();
                return !pixels.isNull() && QColor(pixels.pixel(20, 20)) == QColor(255, 0, 0);
            },
            30000);
    }

    CWebBrowser* ResultBrowser() { return frame->GetEvalPaneWindow()->GetResultBrowser()->GetBrowser(); }

    // The pane shows view's page in a result page that records its calls.
    void ShowRecordingResultPage(CWorkView* view)
    {
        frame->SetPaneView(view);
        frame->GetPaneResultBrowser()->LoadHtmlText(kRecordingResultPage);
        ASSERT_TRUE(KstWaitUntil([&] { return !ResultCalls().isValid() || ResultCalls().toString() == ""; }, 30000));
        ASSERT_TRUE(KstWaitUntil([&] { return ResultCalls().isValid(); }, 30000));
    }
    // The recorded calls joined by newlines (invalid before the page runs).
    QVariant ResultCalls()
    {
        bool done = false;
        QVariant value;
        // The script yields undefined while __calls is missing, which arrives as an invalid
        // QVariant. Waiting for the callback makes the read behave as a synchronous call.
        ResultBrowser()->EvaluateJavaScript(QStringLiteral("window.__calls ? window.__calls.join('\\n') : undefined"),
                                            [&](const QVariant& v) {
                                                value = v;
                                                done = true;
                                            },
                                            0);
        KstWaitUntil([&] { return done; }, 30000);
        return value;
    }
    // Waits until at least count calls are recorded, each call being one line of the joined text.
    bool WaitCalls(int count)
    {
        return KstWaitUntil(
            [&] {
                const QVariant calls = ResultCalls();
                return calls.isValid() && !calls.toString().isEmpty() &&
                       calls.toString().split(QLatin1Char('\n')).size() >= count;
            },
            30000);
    }

    // Appends a capture for the item key straight to the page's item captures and sets its number
    // by hand, bypassing the prompt and any archive entry.
    static CPageCapture* AddCapture(CPageRecord* page, const char16_t* key, uint32_t number,
                                    const char16_t* description = u"")
    {
        auto* capture = new CPageCapture(page, key);
        capture->m_captureId = number;
        capture->m_description = description;
        // A one-pixel picture, so that the capture list holds it.
        const unsigned char rgb[3] = {255, 0, 0};
        EncodePngRgb24(rgb, 1, 1, capture->m_image);
        capture->m_width = capture->m_height = 1;
        page->m_itemCaptures.Add(capture);
        return capture;
    }

    // Declared before frame, the fake clock, scripted seam and server are built before it and
    // outlive it.
    CFakeClock clock;
    CScriptedUiSeam ui;
    CLocalHttpServer server;
    std::unique_ptr<CMainFrame> frame;
    int prompts = 0;
    int m_savedScanDelay = 0;
    int promptedWidth = 0;
    int promptAnswer = IDOK;
    // The description the prompt hands back; the area test expects it on the kept capture.
    CWideText promptText{u"설명"};
};

// The render widget is the view's focus proxy, and mouse input for picks and drags is sent to it.
QWidget* RenderWidget(CWorkView* view) { return view->GetBrowser()->GetView()->focusProxy(); }

}  // namespace

TEST_F(CapturesTest, PickCommands_startThePickInTheirViewAndBringItsTabToTheFront)
{
    CWorkView* back = Open(true, QStringLiteral("/red.html"), false);
    CWorkView* front = Open(false, QStringLiteral("/white.html"), true);
    ASSERT_TRUE(back && front);
    ASSERT_EQ(frame->GetWorkSpace().GetActiveView(), front);

    // Result page messages are tab-separated, with the command name first and the remaining fields
    // here left as 0, 0, 'cb' and empty. An area pick for 'subtitle' brings the back view to the
    // front and arms it there.
    EXPECT_TRUE(back->OnResultPageMessage(u"btn_cap_subtitle\t0\t0\tcb\t\t"));
    EXPECT_EQ(frame->GetWorkSpace().GetActiveView(), back);
    EXPECT_EQ(g_PickView.Get(), static_cast<IWorkViewHost*>(back));
    EXPECT_EQ(g_PickMode, kPickAreaArmed);
    EXPECT_EQ(N(g_PickItemKey), "subtitle");

    // A new pick replaces the running one.
    EXPECT_TRUE(front->OnResultPageMessage(u"btn_contrast2\t0\t0\tcb\t\t"));
    EXPECT_EQ(g_PickView.Get(), static_cast<IWorkViewHost*>(front));
    EXPECT_EQ(g_PickMode, kPickColour2);
    EXPECT_EQ(frame->GetWorkSpace().GetActiveView(), front);
    CancelPick();

    // Keys outside the catalogue's capture items never start a pick.
    for (const char16_t* command : {u"btn_cap_pageTitle\t0\t0\tcb\t\t", u"btn_cap_Subtitle\t0\t0\tcb\t\t",
                                    u"btn_cap_subtitle');alert(1);//\t0\t0\tcb\t\t", u"btn_cap_\t0\t0\tcb\t\t"}) {
        EXPECT_TRUE(front->OnResultPageMessage(command));
        EXPECT_EQ(g_PickView.Get(), nullptr) << QString::fromUtf16(command).toStdString();
    }

    // The view's end ends its pick.
    EXPECT_TRUE(back->OnResultPageMessage(u"btn_contrast1\t0\t0\tcb\t\t"));
    ASSERT_EQ(g_PickView.Get(), static_cast<IWorkViewHost*>(back));
    const QPointer<CWorkView> gone(back);
    frame->GetProject().RemovePage(back->GetPage());
    // Deferred deletes are only posted, so they are flushed inside the loop until the guarded
    // pointer clears.
    ASSERT_TRUE(KstWaitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone.isNull();
    }, 30000));
    EXPECT_EQ(g_PickView.Get(), nullptr);
}

TEST_F(CapturesTest, CaptureCommands_editAndDeleteOnlyTheNamedCaptureAndRefreshItsSection)
{
    CWorkView* view = Open(true, QStringLiteral("/red.html"));
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    // Capture 7 belongs to subtitle and 8 to grayscale, so a message pairing a key with the
    // other's number must do nothing.
    AddCapture(page, u"subtitle", 7, u"원래");
    AddCapture(page, u"grayscale", 8);
    ShowRecordingResultPage(view);
    // Cleared so that the checks below see only modifications made by the commands.
    frame->GetProject().SetModified(false);

    // No capture 9 of subtitle, and 8 belongs to another item: nothing happens.
    EXPECT_TRUE(view->OnResultPageMessage(u"CapItem_subtitle\t0\t9\tcb\t\t"));
    EXPECT_TRUE(view->OnResultPageMessage(u"del_CapItem_subtitle\t0\t8\tcb\t\t"));
    EXPECT_TRUE(view->OnResultPageMessage(u"del_CapItem_bogus\t0\t7\tcb\t\t"));
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(ui.MessageBoxes().empty());
    EXPECT_EQ(page->m_itemCaptures.GetCount(), 2);

    // The same description again changes nothing.
    promptText = u"원래";
    EXPECT_TRUE(view->OnResultPageMessage(u"CapItem_subtitle\t0\t7\tcb\t\t"));
    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(frame->GetProject().IsModified());

    // A new description is kept, the project is modified and the section refreshed.
    promptText = u"새 설명/슬래시";
    const uint32_t serial = g_EvalSerial;
    EXPECT_TRUE(view->OnResultPageMessage(u"CapItem_subtitle\t0\t7\tcb\t\t"));
    EXPECT_EQ(N(page->m_itemCaptures.GetAt(0)->m_description), "새 설명/슬래시");
    EXPECT_TRUE(frame->GetProject().IsModified());
    // The view's serial equals the global read before the command, and the global has moved on by
    // one. The serial is therefore taken first and the global incremented after.
    EXPECT_EQ(view->m_lastRefreshSerial, serial);
    EXPECT_EQ(g_EvalSerial, serial + 1);
    ASSERT_TRUE(WaitCalls(1));
    const QStringList first = ResultCalls().toString().split(QLatin1Char('|'));
    ASSERT_EQ(first.size(), 4) << first.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(first[0].toStdString(), "refresh_subtitles");
    EXPECT_EQ(first[1].toStdString(), std::to_string(serial));
    // The recorded call carries the item's refresh word, the serial twice and the section's list,
    // which here begins with one image.
    EXPECT_TRUE(first[2].startsWith(QStringLiteral(":imgs=1;:img0=1/1/7/"))) << first[2].toStdString();
    EXPECT_EQ(first[3].toStdString(), std::to_string(serial));

    // Deleting asks first; No keeps the capture.
    ui.AnswerMessageBox(IDNO);
    // The scripted seam answers the confirmation box; IDNO must keep both captures and take no
    // serial.
    EXPECT_TRUE(view->OnResultPageMessage(u"del_CapItem_subtitle\t0\t7\tcb\t\t"));
    EXPECT_EQ(page->m_itemCaptures.GetCount(), 2);
    EXPECT_EQ(view->m_lastRefreshSerial, serial);  // nothing refreshed
    ui.AnswerMessageBox(IDYES);
    frame->GetProject().SetModified(false);
    EXPECT_TRUE(view->OnResultPageMessage(u"del_CapItem_subtitle\t0\t7\tcb\t\t"));
    ASSERT_EQ(page->m_itemCaptures.GetCount(), 1);
    // The remaining capture is the grayscale one, numbered 8.
    EXPECT_EQ(page->m_itemCaptures.GetAt(0)->GetNumber(), 8u);
    EXPECT_TRUE(frame->GetProject().IsModified());
    // A serial of its own (other views take serials meanwhile: the start tab's pre-check).
    const uint32_t second = view->m_lastRefreshSerial;
    EXPECT_GT(second, serial);
    ASSERT_TRUE(WaitCalls(2));
    const QStringList calls = ResultCalls().toString().split(QLatin1Char('\n'));
    EXPECT_EQ(calls.size(), 2) << calls.join(QLatin1Char('\n')).toStdString();
    // After deletion the list reports zero images, and both serial fields carry the view's new
    // serial.
    EXPECT_EQ(calls.last().toStdString(), QStringLiteral("refresh_subtitles|%1|:imgs=0;|%1").arg(second).toStdString());
    EXPECT_EQ(ui.MessageBoxes().back().text, u"선택한 캡쳐 이미지 데이터를 삭제하시겠습니까?");
}

TEST_F(CapturesTest, RefreshCaptureSection_sendsNothingForAnotherPageOrAForeignKey)
{
    CWorkView* view = Open(true, QStringLiteral("/red.html"));
    CWorkView* other = Open(true, QStringLiteral("/white.html"));
    ASSERT_TRUE(view && other);
    ShowRecordingResultPage(view);
    const uint32_t serial = g_EvalSerial;
    // The pane shows another view's page; a key outside the catalogue; an empty key.
    EXPECT_FALSE(other->RefreshCaptureSection(other->GetPage(), u"subtitle"));
    // A key holding quotes and script is refused like any other key outside the catalogue.
    EXPECT_FALSE(view->RefreshCaptureSection(view->GetPage(), u"x', 1, '', '1'); alert(1); //"));
    EXPECT_FALSE(view->RefreshCaptureSection(view->GetPage(), u""));
    // A page other than the one the pane shows is refused, even by the view that the pane shows.
    EXPECT_FALSE(view->RefreshCaptureSection(other->GetPage(), u"subtitle"));
    EXPECT_EQ(g_EvalSerial, serial);  // no serial taken
    // Only the pane's own page with a catalogue key sends, and exactly one call arrives.
    EXPECT_TRUE(view->RefreshCaptureSection(view->GetPage(), u"subtitle"));
    ASSERT_TRUE(WaitCalls(1));
    EXPECT_EQ(ResultCalls().toString().split(QLatin1Char('\n')).size(), 1);
}

TEST_F(CapturesTest, AreaCaptureDraggedOverThePage_isKeptWithItsDescriptionOrDroppedOnCancel)
{
    CWorkView* view = Open(true, QStringLiteral("/red.html"));
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    ShowRecordingResultPage(view);
    CWorkViewOffscreenWnd* window = view->GetOffscreenWindow();
    QWidget* render = RenderWidget(view);
    ASSERT_TRUE(WaitDrawn(view));

    // Cancel runs first, so the only capture left at the end comes from the OK pass.
    for (int answer : {IDCANCEL, IDOK}) {
        promptAnswer = answer;
        frame->GetProject().SetModified(false);
        ASSERT_TRUE(view->OnResultPageMessage(u"btn_cap_subtitle\t0\t0\tcb\t\t"));
        // Mouse input is sent only once the page buffer is no longer pending.
        ASSERT_TRUE(KstWaitUntil([&] { return !window->IsPageBufferPending(); }, 30000));
        QTest::mousePress(render, Qt::LeftButton, {}, QPoint(150, 120));
        // The drag goes up and left from (150,120) to (40,60), so the rectangle is 110 wide and 60
        // high whichever corner it starts from.
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 60), render->mapToGlobal(QPointF(40, 60)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(render, &move);
        QTest::mouseRelease(render, Qt::LeftButton, {}, QPoint(40, 60));
        // The prompt sees the width on both passes, before its answer decides whether the capture
        // stays.
        EXPECT_EQ(promptedWidth, 110);
        if (answer == IDCANCEL) {
            EXPECT_EQ(page->m_itemCaptures.GetCount(), 0);
            EXPECT_FALSE(frame->GetProject().IsModified());
        }
    }
    ASSERT_EQ(page->m_itemCaptures.GetCount(), 1);
    CPageCapture* capture = page->m_itemCaptures.GetAt(0);
    EXPECT_EQ(N(capture->m_key), "subtitle");
    EXPECT_EQ(N(capture->m_description), "설명");
    EXPECT_EQ(capture->m_width, 110);
    EXPECT_EQ(capture->m_height, 60);
    // Its number is a new entry of the project's archive.
    ASSERT_NE(capture->m_archiveEntry, nullptr);
    EXPECT_EQ(capture->GetNumber(), capture->m_archiveEntry->id);
    EXPECT_EQ(frame->GetProject().GetArchive().FindEntry(capture->GetNumber()), capture->m_archiveEntry);
    EXPECT_TRUE(frame->GetProject().IsModified());
    // The image is stored as PNG; decoding to BGRA and masking out alpha checks that the top-left
    // pixel is the page's red.
    unsigned char* bgra = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(DecodeCapturePng(&bgra, &w, &h, capture->m_image.GetData(), size_t(capture->m_image.GetCount())), 0);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(bgra)[0] & 0xFFFFFFu, 0xFF0000u);
    // The decoded pixels belong to the caller and are released with std::free.
    std::free(bgra);
    ASSERT_TRUE(WaitCalls(1));
    EXPECT_TRUE(ResultCalls().toString().startsWith(QStringLiteral("refresh_subtitles|")));
}

// Picks on known pixels of a real page land in the real result page of that page: the swatches and
// values show the colours, the ratio and the levels read right.
TEST_F(CapturesTest, ColourPicks_fillInTheResultPageTool)
{
    CWorkView* view = Open(true, QStringLiteral("/colours.html"));
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    page->m_resultJson = u"{\"Version\":\"1.0\",\"Scores\":\"/contrast:0:0:0:0:-1\","
                         u"\"Sections\":[{\"SectID\":\"contrast\",\"QEval\":-1,\"RECs\":[]}]}";
    frame->ShowPageResults(page, view);
    // Reads one property of a result page element, found by id, as a string, empty when the
    // element is missing. It waits for the script's asynchronous answer.
    const auto text = [&](const char* id, const char* what) {
        bool done = false;
        QString value;
        ResultBrowser()->EvaluateJavaScript(
            QStringLiteral("(function () { var e = document.getElementById('%1'); return e ? String(e.%2) : ''; })()")
                .arg(QLatin1String(id), QLatin1String(what)),
            [&](const QVariant& v) {
                value = v.toString();
                done = true;
            },
            0);
        KstWaitUntil([&] { return done; }, 30000);
        return value.toStdString();
    };
    // The tool opens showing 21.0 : 1, and the colour page must be drawn down to its lowest band
    // before any pick is made.
    ASSERT_TRUE(KstWaitUntil([&] { return text("span_contrast3_value", "textContent") == "21.0 : 1"; }, 30000));
    ASSERT_TRUE(KstWaitUntil(
        [&] {
            const QImage pixels = view->GetOffscreenWindow()->GrabPagePixelsNow();
            return !pixels.isNull() && QColor(pixels.pixel(100, 410)) == QColor(0x95, 0x95, 0x95);
        },
        30000));

    // Arms a pick by its command, waits for the page buffer, clicks once at the point, and checks
    // that the click ended the pick.
    const auto pick = [&](const char16_t* command, QPoint at) {
        ASSERT_TRUE(view->OnResultPageMessage(command));
        ASSERT_TRUE(KstWaitUntil([&] { return !view->GetOffscreenWindow()->IsPageBufferPending(); }, 30000));
        QTest::mousePress(RenderWidget(view), Qt::LeftButton, {}, at);
        QTest::mouseRelease(RenderWidget(view), Qt::LeftButton, {}, at);
        EXPECT_EQ(g_PickView.Get(), nullptr);
    };
    // The bands start at y 200 and are 60 px tall, so y 230, 290, 350 and 410 fall in black,
    // #767676, #777777 and #959595, and y 100 lies in the white above them.
    const QPoint black(100, 230), grey76(100, 290), grey77(100, 350), grey95(100, 410), white(100, 100);
    struct Case {
        QPoint foreground, background;
        const char* fgColour;
        const char* bgColour;
        const char* ratio;
        const char* normal;  // 4.5 : 1
        const char* large;   // 3 : 1
    };
    // The first row changes what the tool opened with, so a pick that never lands fails it.
    const Case cases[] = {
        {grey77, white, "#777777", "#ffffff", "4.4 : 1", "미준수", "준수"},  // 4.48 : 1
        {grey76, white, "#767676", "#ffffff", "4.5 : 1", "준수", "준수"},    // 4.54 : 1
        {white, grey95, "#ffffff", "#959595", "2.9 : 1", "미준수", "미준수"},
        {black, white, "#000000", "#ffffff", "21.0 : 1", "준수", "준수"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fgColour) + " on " + c.bgColour);
        // contrast1 picks the foreground and contrast2 the background, always in that order.
        pick(u"btn_contrast1\t0\t0\tcb\t\t", c.foreground);
        pick(u"btn_contrast2\t0\t0\tcb\t\t", c.background);
        // Both picks must have landed before the two values and the ratio text all match the row.
        EXPECT_TRUE(KstWaitUntil(
            [&] {
                return text("span_contrast1_value", "textContent") == c.fgColour &&
                       text("span_contrast2_value", "textContent") == c.bgColour &&
                       text("span_contrast3_value", "textContent") == c.ratio;
            },
            30000))
            << text("span_contrast1_value", "textContent") << " " << text("span_contrast2_value", "textContent") << " "
            << text("span_contrast3_value", "textContent");
        EXPECT_EQ(text("span_contrast1_color", "getAttribute('style')"), std::string("background-color:") + c.fgColour);
        EXPECT_EQ(text("span_contrast2_color", "getAttribute('style')"), std::string("background-color:") + c.bgColour);
        // level0 holds the verdict for normal text and level1 the one for large text.
        EXPECT_EQ(text("td_contrast_level0", "textContent"), c.normal);
        EXPECT_EQ(text("td_contrast_level1", "textContent"), c.large);
    }
}

TEST_F(CapturesTest, AutomaticCapture_takesTheDrawnPageAndWaitsOnWhitePages)
{
    // The watch ticks until the page is done loading and its source is stored, then captures.
    const auto tickUntil = [&](CWorkView* view, const std::function<bool()>& done) {
        // A tick is issued only when no automatic capture is pending, and each one advances the
        // fake clock by 1 ms, so ticks never pile up behind a running capture.
        return KstWaitUntil(
            [&] {
                if (done())
                    return true;
                if (!view->IsAutoCapturePending()) {
                    clock.Advance(1);
                    view->OnPageWatchTimer();
                }
                return done();
            },
            30000);
    };
    CWorkView* red = Open(true, QStringLiteral("/red.html"));
    ASSERT_NE(red, nullptr);
    frame->GetProject().SetModified(false);
    ASSERT_TRUE(tickUntil(red, [&] { return red->GetPage()->m_pageCapture.HasImage(); }));
    const CPageCapture& capture = red->GetPage()->m_pageCapture;
    const QSize size = red->GetBrowser()->GetView()->size();
    // The automatic capture takes the page at the browser view's own size.
    EXPECT_EQ(capture.m_width, size.width());
    EXPECT_EQ(capture.m_height, size.height());
    ASSERT_NE(capture.m_archiveEntry, nullptr);
    EXPECT_EQ(capture.GetNumber(), capture.m_archiveEntry->id);
    EXPECT_TRUE(frame->GetProject().IsModified());
    unsigned char* bgra = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(DecodeCapturePng(&bgra, &w, &h, capture.m_image.GetData(), size_t(capture.m_image.GetCount())), 0);
    // Pixel (10,10) lies inside the red block and the bottom-right pixel lies outside it, indexed
    // row by row as y * w + x.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(bgra)[size_t(w) * 10 + 10] & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(bgra)[size_t(w) * (h - 1) + (w - 1)] & 0xFFFFFFu, 0xFFFFFFu);
    std::free(bgra);

    // Retake (F9): the capture is cleared, the project modified, and the watch takes it again.
    frame->GetProject().SetModified(false);
    EXPECT_TRUE(red->DispatchCommand(kWvCmdRetakeCapture, nullptr));
    EXPECT_FALSE(red->GetPage()->m_pageCapture.HasImage());
    EXPECT_TRUE(frame->GetProject().IsModified());
    ASSERT_TRUE(tickUntil(red, [&] { return red->GetPage()->m_pageCapture.HasImage(); }));

    // A white page: blank until 7.5 s after its first white finding.
    CWorkView* white = Open(true, QStringLiteral("/white.html"));
    ASSERT_NE(white, nullptr);
    // Retake on a page without a capture leaves the project as it was.
    frame->GetProject().SetModified(false);
    EXPECT_TRUE(white->DispatchCommand(kWvCmdRetakeCapture, nullptr));
    EXPECT_FALSE(frame->GetProject().IsModified());
    CWorkViewOffscreenWnd* window = white->GetOffscreenWindow();
    // Ticks run until the window has recorded its first white finding and no capture is pending; a
    // white page gives no image yet.
    ASSERT_TRUE(tickUntil(white, [&] { return window->m_firstWhiteTick != 0 && !white->IsAutoCapturePending(); }));
    EXPECT_FALSE(white->GetPage()->m_pageCapture.HasImage());
    const uint32_t first = window->m_firstWhiteTick;
    // At exactly 7500 ms after the first white tick there is still no capture, and one millisecond
    // more produces it, so the wait is strictly longer than 7.5 s.
    clock.SetMonotonicMs(first + 7500);
    white->OnPageWatchTimer();
    ASSERT_TRUE(KstWaitUntil([&] { return !white->IsAutoCapturePending(); }, 30000));
    EXPECT_FALSE(white->GetPage()->m_pageCapture.HasImage());
    EXPECT_EQ(window->m_firstWhiteTick, first);  // never reset
    clock.SetMonotonicMs(first + 7501);
    white->OnPageWatchTimer();
    ASSERT_TRUE(KstWaitUntil([&] { return white->GetPage()->m_pageCapture.HasImage(); }, 30000));
    // The white page's capture gets a number of its own, distinct from the red page's.
    EXPECT_NE(white->GetPage()->m_pageCapture.GetNumber(), capture.GetNumber());
}

// The screenshot of a saved page's view is made once, at the size it is shown, from bytes read
// from the project file: bytes the loaded budget gives back are not read again for it, and a view
// whose tab is not shown reads and decodes nothing until it is. A new capture is shown at once.
TEST_F(CapturesTest, Screenshot_isMadeOnceAtItsShownSizeAndHiddenViewsReadNothing)
{
    // Turns on the work view tool pane for this test and restores the global when the scope ends,
    // even after a failed assertion.
    struct ToolPane {
        int saved = g_ShowWorkViewTool;
        ToolPane() { g_ShowWorkViewTool = 1; }
        ~ToolPane() { g_ShowWorkViewTool = saved; }
    } pane;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    CProjectDocument& project = frame->GetProject();
    // Two saved pages with tall captures (300 x 2000, blue and green), saved and read back.
    for (const unsigned char green : {0, 255}) {
        auto* page = new CPageRecord(&project, W(server.Url(QStringLiteral("/red.html"))), true);
        page->m_checkState = kPageStateReady;
        page->m_pageSource = u".<html></html>";
        // Each pixel gets green 0 and blue 255 on the first page, and green 255 and blue 0 on the
        // second; red stays 0.
        std::vector<unsigned char> rgb(size_t(300) * 2000 * 3);
        for (size_t i = 0; i < rgb.size(); i += 3) {
            rgb[i + 1] = green;
            rgb[i + 2] = green ? 0 : 255;
        }
        ASSERT_TRUE(EncodePngRgb24(rgb.data(), 300, 2000, page->m_pageCapture.m_image));
        page->m_pageCapture.m_width = 300;
        page->m_pageCapture.m_height = 2000;
        ASSERT_TRUE(frame->GetPages().AddPage(page));
    }
    // The project is saved so the captures get archive entries in the file, which the assertion
    // below relies on.
    ASSERT_EQ(project.SafeSave(W(folder.filePath(QStringLiteral("thumbs.kst"))), false), 1);
    std::vector<CWorkView*> views;
    for (int i = 0; i < frame->GetPages().GetPageCount(); ++i) {
        CPageRecord* page = frame->GetPages().GetPage(i);
        // Work views are collected for saved pages only, and their timers are stopped so that
        // ticks come only from tickBoth.
        if (auto* view = page->m_saved ? dynamic_cast<CWorkView*>(WorkViewOf(page)) : nullptr) {
            view->StopPageWatchTimer();
            views.push_back(view);
        }
    }
    ASSERT_EQ(views.size(), 2u);
    CPageCapture& shownCapture = views[0]->GetPage()->m_pageCapture;
    CPageCapture& hiddenCapture = views[1]->GetPage()->m_pageCapture;
    ASSERT_TRUE(shownCapture.m_archiveEntry && hiddenCapture.m_archiveEntry);
    frame->GetWorkSpace().ActivateView(views[0]);
    QCoreApplication::processEvents();
    // Each view's info pane holds a screenshot button; only the active tab's button is visible.
    CWorkThumbButton* shown = views[0]->GetInfoPane()->GetScreenshot();
    CWorkThumbButton* hidden = views[1]->GetInfoPane()->GetScreenshot();
    ASSERT_TRUE(shown->isVisible());
    ASSERT_FALSE(hidden->isVisible());
    auto tickBoth = [&] {
        for (CWorkView* view : views)
            view->OnPageWatchTimer();
    };
    // One tick lets each view make its thumbnail when its button is shown.
    tickBoth();

    // Fitted in the button less its border, the picture's aspect kept.
    const QImage first = shown->GetImage();
    ASSERT_FALSE(first.isNull());
    // The button's 1 px border on each side makes the box 2 px smaller. A 300 by 2000 capture
    // scaled to the box height is height * 300 / 2000 wide, for example 150 px for a 1000 px box.
    const QSize box = shown->size() - QSize(2, 2);
    EXPECT_EQ(first.height(), box.height());
    EXPECT_LE(first.width(), box.width());
    EXPECT_NEAR(first.width(), box.height() * 300 / 2000, 1);
    EXPECT_EQ(QColor(first.pixel(first.width() / 2, first.height() / 2)), QColor(0, 0, 255));
    EXPECT_TRUE(hiddenCapture.m_image.IsEmpty()) << "the hidden view read its capture";
    EXPECT_TRUE(hidden->GetImage().isNull());

    // The budget gives the shown capture's bytes back, as it does for the oldest loaded ones.
    shownCapture.Unlink(project.m_loadedCaptures);
    shownCapture.m_image.Free();
    for (int i = 0; i < 3; ++i)
        tickBoth();
    EXPECT_TRUE(shownCapture.m_image.IsEmpty()) << "read again for a thumbnail already made";
    // An unchanged cache key shows the thumbnail image was not rebuilt.
    EXPECT_EQ(shown->GetImage().cacheKey(), first.cacheKey());
    EXPECT_TRUE(hiddenCapture.m_image.IsEmpty());

    // Its tab shown, the other view makes its thumbnail.
    frame->GetWorkSpace().ActivateView(views[1]);
    QCoreApplication::processEvents();
    ASSERT_TRUE(hidden->isVisible());
    ASSERT_FALSE(hidden->GetImage().isNull());
    EXPECT_EQ(hidden->GetImage().height(), box.height());
    EXPECT_EQ(QColor(hidden->GetImage().pixel(0, box.height() / 2)), QColor(0, 255, 0));

    // A new capture of that page (taken again: a new entry) is shown at the next tick.
    hiddenCapture.Unlink(project.m_loadedCaptures);
    hiddenCapture.Clear();
    const unsigned char red[3] = {255, 0, 0};
    ASSERT_TRUE(EncodePngRgb24(red, 1, 1, hiddenCapture.m_image));
    hiddenCapture.m_width = hiddenCapture.m_height = 1;
    hiddenCapture.TakeNewArchiveEntry();
    views[1]->OnPageWatchTimer();
    ASSERT_EQ(hidden->GetImage().size(), QSize(1, 1));
    EXPECT_EQ(QColor(hidden->GetImage().pixel(0, 0)), QColor(255, 0, 0));
}

TEST(CaptureKeys, onlyTheCatalogueKeysOfHandJudgedItemsPass)
{
    struct Case {
        const char16_t* key;
        bool accepted;
    };
    const Case cases[] = {{u"subtitle", true},  {u"grayscale", true},     {u"Subtitle", false}, {u"pageTitle", false},
                          {u"", false},         {nullptr, false},     {u"subtitle'", false},
                          {u"subtitle');alert(1);//", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsCaptureItemKey(c.key), c.accepted) << (c.key ? QString::fromUtf16(c.key).toStdString() : "null");
    // The length argument limits the comparison, so only the first 8 characters, 'subtitle', are
    // judged.
    EXPECT_TRUE(IsCaptureItemKey(u"subtitleXYZ", 8));
}
