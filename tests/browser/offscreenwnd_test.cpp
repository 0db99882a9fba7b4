// The off-screen window of a work view: loading animation, Shift gesture, sideways wheel, hidden
// state and page pixels.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTest>
#include <QWebEngineView>
#include <QWheelEvent>

#include "browser/offscreenwnd.h"
#include "workview_fixture.h"

TEST(LoadingAnimation, advancesOneFramePer100msWhileLoading)
{
    // The constructor takes the frame count; Advance returns the frame index to show, or -1 when
    // nothing is shown.
    CLoadingAnimation animation(12);
    EXPECT_EQ(animation.Advance(false, 1000), -1);  // not loading: nothing shown
    EXPECT_EQ(animation.Advance(true, 1000), 0);    // loading starts at frame 0
    struct Step {
        uint32_t now;
        int frame;
    };
    // The time base moves only by whole 100 ms steps, so the remainder carries over: at 1420 the
    // next step is due at 1500, not 1520.
    const Step steps[] = {
        {1099, 0}, {1100, 1}, {1150, 1}, {1420, 4},  // 320 ms after 1100: three frames, 20 ms kept
        {1500, 5}, {2700, 5},                        // 1200 ms: twelve frames, round the ring
        {2799, 5}, {2800, 6},
    };
    for (const Step& s : steps)
        EXPECT_EQ(animation.Advance(true, s.now), s.frame) << s.now;
    EXPECT_EQ(animation.Advance(false, 2900), -1);  // loading ended
    EXPECT_EQ(animation.Advance(true, 3000), 0);

    // Across the wrap of the tick counter.
    CLoadingAnimation wrapped(12);
    // Ticks are 32-bit milliseconds; the expected frame 1 requires the elapsed time to be measured
    // across the wrap rather than read as a backward jump.
    EXPECT_EQ(wrapped.Advance(true, 0xFFFFFFF0u), 0);
    EXPECT_EQ(wrapped.Advance(true, 0x00000060u), 1);  // 0x70 = 112 ms later

    // With zero frames there is nothing to cycle through, so even a loading page gets -1.
    CLoadingAnimation none(0);
    EXPECT_EQ(none.Advance(true, 5), -1);
}

namespace {

// Encodes a 4x3 image of one colour as PNG bytes, used below as resource payloads.
QByteArray Png(QColor color)
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

TEST(LoadingAnimation, framesAreTheNumberedPicturesFromOne_untilTheFirstMissing)
{
    // Green is half transparent, which tests that alpha survives the conversion to the
    // premultiplied format; pixelColor reports the colour unpremultiplied, so it can be compared
    // with the original.
    const QByteArray red = Png(Qt::red), green = Png(QColor(0, 255, 0, 128)), blue = Png(Qt::blue);
    auto entry = [](const char16_t* name, const QByteArray& png) {
        // The entry points into the QByteArray's storage, so the arrays must outlive the module
        // and the load call.
        return CResourceEntry{name, u"PNG", reinterpret_cast<const unsigned char*>(png.constData()),
                              static_cast<uint32_t>(png.size()), 0};
    };
    const CResourceEntry entries[] = {
        entry(u"ajax-loader_frame_0000.png", red),  // numbering starts at 1
        entry(u"ajax-loader_frame_0001.png", green),
        entry(u"ajax-loader_frame_0002.png", blue),
        entry(u"ajax-loader_frame_0004.png", red),  // behind a gap
    };
    const CResourceModule module{"frames", entries, std::size(entries)};
    const std::vector<QImage> frames = LoadLoadingAnimationFrames(&module);
    // Only the 0001 and 0002 pictures load: 0000 is ignored because numbering starts at 1, and
    // 0004 is never reached because 0003 is missing.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].size(), QSize(4, 3));
    EXPECT_EQ(frames[0].format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(frames[0].pixelColor(1, 1), QColor(0, 255, 0, 128));
    EXPECT_EQ(frames[1].pixelColor(1, 1), QColor(Qt::blue));
}

TEST(LoadingAnimation, withoutPicturesTwelveDrawnFramesTurn)
{
    const CResourceModule empty{"empty", nullptr, 0};
    const std::vector<QImage> frames = LoadLoadingAnimationFrames(&empty);
    // With no pictures at all, twelve frames are drawn instead.
    ASSERT_EQ(frames.size(), 12u);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const QImage& frame = frames[i];
        ASSERT_FALSE(frame.isNull());
        EXPECT_TRUE(frame.hasAlphaChannel());
        EXPECT_EQ(frame.pixelColor(0, 0).alpha(), 0) << "the page shows around the spinner";
        // At least one of the two points must be covered by a spoke in every frame.
        EXPECT_EQ(frame.pixelColor(16, 2).alpha() > 0 || frame.pixelColor(16, 29).alpha() > 0, true)
            << "spokes are drawn";
        // The modulo also compares the last frame with the first, so the turn has no repeated step
        // anywhere around the ring.
        EXPECT_NE(frame, frames[(i + 1) % frames.size()]) << "each frame differs from the next";
    }
}

class OffscreenWndTest : public WorkViewTest {
protected:
    // A live page of the given body under the pseudo host.
    bool OpenBody(const QString& body)
    {
        // The page is first opened as about:blank, then replaced by the string loaded under a
        // pseudo URL; the body given must contain an element with id 'ready', or the wait fails.
        if (!Open(QStringLiteral("about:blank"), false))
            return false;
        Browser()->LoadString(QStringLiteral("<html><body style='margin:0'>") + body +
                                  QStringLiteral("</body></html>"),
                              QStringLiteral("http://tests/osr_page.html"));
        return WaitFor([&] {
            return Eval(QStringLiteral("document.readyState === 'complete' && !!document.getElementById('ready')"))
                .toBool();
        });
    }
    // The view's focus proxy is the widget that takes mouse and wheel input, so the tests send
    // their events there.
    QWidget* RenderWidget() { return Browser()->GetView()->focusProxy(); }
};

TEST_F(OffscreenWndTest, ShiftClick_neverReachesThePage)
{
    ASSERT_TRUE(OpenBody(QStringLiteral(
        "<a id='link' href='binding.html' style='display:block;width:400px;height:200px'>link</a>"
        "<div id='ready' style='height:200px'></div>"
        "<script>window.__downs = 0; document.addEventListener('mousedown', function() { window.__downs++; });"
        "</script>")));
    QWidget* target = RenderWidget();
    ASSERT_NE(target, nullptr);
    // The click carries Shift, so the gesture starts on press and ends on release, leaving it
    // inactive here.
    QTest::mouseClick(target, Qt::LeftButton, Qt::ShiftModifier, QPoint(50, 50));
    EXPECT_FALSE(m_osr->IsShiftGestureActive());
    // A plain click below the link comes after it in the page's input queue.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(50, 300));
    ASSERT_TRUE(WaitFor([&] { return Eval(QStringLiteral("window.__downs")).toInt() >= 1; }));
    EXPECT_EQ(Eval(QStringLiteral("window.__downs")).toInt(), 1);
    EXPECT_TRUE(m_host.popups.isEmpty());
    EXPECT_EQ(Browser()->GetURL(), QStringLiteral("http://tests/osr_page.html"));
}

TEST_F(OffscreenWndTest, ShiftGesture_consumesItsMovesAndQueuesOneRenderPass)
{
    ASSERT_TRUE(OpenBody(QStringLiteral("<div id='ready' style='height:2000px'></div>"
                                        "<script>window.__moves = 0; document.addEventListener('mousemove',"
                                        " function() { window.__moves++; });</script>")));
    QWidget* target = RenderWidget();
    // Pressing with Shift starts the gesture and queues a render pass at once.
    QTest::mousePress(target, Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 10));
    EXPECT_TRUE(m_osr->IsShiftGestureActive());
    EXPECT_TRUE(m_osr->IsRenderPending());
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 40), target->mapToGlobal(QPointF(40, 40)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_FALSE(m_osr->IsShiftGestureActive());
    // After the release the queued pass runs and the pending flag clears.
    ASSERT_TRUE(WaitFor([&] { return !m_osr->IsRenderPending(); }));
    // A move after the gesture reaches the page again.
    QMouseEvent after(QEvent::MouseMove, QPointF(60, 60), target->mapToGlobal(QPointF(60, 60)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &after);
    ASSERT_TRUE(WaitFor([&] { return Eval(QStringLiteral("window.__moves")).toInt() >= 1; }));
    // Exactly one move means the move made during the gesture never reached the page.
    EXPECT_EQ(Eval(QStringLiteral("window.__moves")).toInt(), 1);
}

TEST_F(OffscreenWndTest, ShiftWheel_scrollsSideways)
{
    ASSERT_TRUE(OpenBody(QStringLiteral("<div id='ready' style='width:5000px;height:5000px'></div>")));
    QWidget* target = RenderWidget();
    const QPointF at(100, 100);
    // A wheel that comes before the page's first frame is dropped by the engine: sent again until
    // one takes effect.
    bool scrolled = false;
    for (int attempt = 0; attempt < 10 && !scrolled; ++attempt) {
        // A vertical delta of -120 with Shift must turn into horizontal scrolling, so scrollX
        // grows while scrollY stays 0.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ShiftModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &wheel);
        scrolled = WaitFor([&] { return Eval(QStringLiteral("window.scrollX")).toInt() > 0; }, 1000);
    }
    ASSERT_TRUE(scrolled);
    EXPECT_EQ(Eval(QStringLiteral("window.scrollY")).toInt(), 0);
}

TEST_F(OffscreenWndTest, HiddenState_changesOnlyOnChangeAndPixelsStillCome)
{
    ASSERT_TRUE(OpenBody(QStringLiteral("<div id='ready' style='width:100%;height:480px;background:#ff0000'></div>")));
    QWebEngineView* view = Browser()->GetView();
    // Hiding the window hides the view as well.
    m_osr->SetHidden(true);
    EXPECT_TRUE(m_osr->IsHiddenState());
    EXPECT_FALSE(view->isVisible());
    // The same state again leaves the view alone.
    view->show();
    m_osr->SetHidden(true);
    EXPECT_TRUE(view->isVisible());
    view->hide();

    // Pixels can be grabbed while hidden; the centre lies inside the 480 px red block, and the
    // view is hidden again afterwards.
    const QImage pixels = m_osr->GrabPagePixelsNow();
    ASSERT_FALSE(pixels.isNull());
    EXPECT_EQ(QColor(pixels.pixel(pixels.width() / 2, pixels.height() / 2)), QColor(255, 0, 0));
    EXPECT_FALSE(view->isVisible());  // hidden again after the grab

    m_osr->SetHidden(false);
    EXPECT_TRUE(view->isVisible());
}

TEST_F(OffscreenWndTest, ClosingTheBrowser_takesTheWindowAlong)
{
    ASSERT_TRUE(Open(QStringLiteral("http://tests/other_tests.html"), false));
    EXPECT_EQ(m_osr->objectName(), QStringLiteral("Kestrane-OSR-WIDGET"));
    // CloseBrowser clears the browser, the handler and the loading state at once, while the window
    // itself goes away later through the event loop.
    m_client->CloseBrowser();
    EXPECT_EQ(m_client->GetBrowser(), nullptr);
    EXPECT_EQ(m_client->GetOsrHandler(), nullptr);
    EXPECT_FALSE(m_client->IsLoading());
    ASSERT_TRUE(WaitFor([&] { return m_osr.isNull(); }));
}

TEST_F(OffscreenWndTest, DestroyingTheWindow_closesTheBrowserFirst)
{
    ASSERT_TRUE(Open(QStringLiteral("http://tests/other_tests.html"), false));
    m_client->LoadUrl(QStringLiteral("http://tests/binding.html"));
    // Deleting the window while a load is in flight closes the browser during destruction;
    // processEvents then runs any queued work with the window already gone.
    delete m_osr.data();
    EXPECT_EQ(m_client->GetBrowser(), nullptr);
    EXPECT_EQ(m_client->GetOsrHandler(), nullptr);
    EXPECT_FALSE(m_client->IsLoading());
    QCoreApplication::processEvents();
}

TEST_F(OffscreenWndTest, LeavingAPageWithAnUnloadQuestion_asksTheUser)
{
    ASSERT_TRUE(OpenBody(QStringLiteral(
        "<div id='ready' style='height:400px'></div>"
        "<script>window.__downs = 0; document.addEventListener('mousedown', function() { window.__downs++; });"
        "window.addEventListener('beforeunload', function(e) { e.preventDefault(); e.returnValue = 'stay'; "
        "return 'stay'; });</script>")));
    const QString start = Browser()->GetURL();
    // The question is only asked after the user has used the page.
    QTest::mouseClick(RenderWidget(), Qt::LeftButton, {}, QPoint(50, 50));
    ASSERT_TRUE(WaitFor([&] { return Eval(QStringLiteral("window.__downs")).toInt() == 1; }));

    // "Stay": the page and its state stay, and the view does not wait for a load.
    m_host.messageBoxAnswer = IDCANCEL;
    m_client->LoadUrl(QStringLiteral("http://tests/binding.html"));
    ASSERT_TRUE(WaitFor([&] { return m_host.messageBoxes.size() == 1; }));
    EXPECT_EQ(m_host.messageBoxes[0].text,
              QStringLiteral("이 페이지에서 나가시겠습니까?\n변경사항이 저장되지 않을 수 있습니다."));
    // Only the button type bits of the style are compared, which must be OK and Cancel.
    EXPECT_EQ(m_host.messageBoxes[0].style & MB_TYPEMASK, MB_OKCANCEL);
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(Browser()->GetURL(), start);
    EXPECT_EQ(Eval(QStringLiteral("window.__downs")).toInt(), 1);

    // "Leave": the new page loads.
    m_host.messageBoxAnswer = IDOK;
    m_client->LoadUrl(QStringLiteral("http://tests/binding.html"));
    ASSERT_TRUE(WaitFor([&] { return m_host.messageBoxes.size() == 2; }));
    ASSERT_TRUE(WaitLoaded());
    EXPECT_TRUE(WaitFor([&] { return Browser()->GetURL() == QStringLiteral("http://tests/binding.html"); }, 5000));
}
