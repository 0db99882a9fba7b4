// The colour picker and the area capture: the magnifier and the result texts as pure functions
// over images, and the pick run in a real page's off-screen window.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <QWebEngineView>
#include <cstdlib>

#include "browser/htmlsync.h"
#include "browser/offscreenwnd.h"
#include "browser/picker.h"
#include "foundation/bitmap.h"
#include "workview_fixture.h"

namespace {

// A page whose pixel (x, y) tells its place: red x, green y, blue 0x7F.
QImage PlacePage(int width, int height)
{
    // ARGB32 keeps each pixel as one 32-bit word 0xAARRGGBB, which At reads; the & 0xFF repeats
    // the pattern every 256 pixels.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, 0x7F));
    return image;
}

// Reads the raw 32-bit word of pixel x in row y with no bounds check, so callers pass only points
// inside the image.
uint32_t At(const QImage& image, int x, int y) { return reinterpret_cast<const uint32_t*>(image.constScanLine(y))[x]; }

// Glyph rows of the label's characters, top row first.
struct Glyph {
    char ch;
    // Each byte is one row of the glyph; column c is lit when bit 0x80 >> c is set.
    uint8_t rows[8];
};
// The characters a "#rrggbb" label needs: '#', digits and a to f.
const Glyph kLabelGlyphs[] = {
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A, 0x00}}, {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E, 0x00}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E, 0x00}}, {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F, 0x00}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E, 0x00}}, {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02, 0x00}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E, 0x00}}, {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E, 0x00}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x04, 0x04, 0x04, 0x00}}, {'8', {0x1E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E, 0x00}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C, 0x00}}, {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F, 0x00}},
    {'b', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E, 0x00}}, {'c', {0x00, 0x00, 0x0E, 0x11, 0x10, 0x11, 0x0E, 0x00}},
    {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F, 0x00}}, {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E, 0x00}},
    {'f', {0x02, 0x05, 0x04, 0x0E, 0x04, 0x04, 0x04, 0x00}},
};

// Linear search; a character not in the table gives null and draws no lit pixel.
const Glyph* FindGlyph(char ch)
{
    for (const Glyph& g : kLabelGlyphs)
        if (g.ch == ch)
            return &g;
    return nullptr;
}

// The magnifier as its rules give it, pixel by pixel, independently of the drawing code.
uint32_t ExpectedMagnifierPixel(const QImage& page, const QRegion& unpainted, QPoint point, const char* label,
                                int x, int y)
{
    // The top 144 rows are the zoom, 6 output pixels per page pixel, so 32 by 24 page pixels with
    // the point at column 16, row 12; e.g. point (60, 40) puts page (44, 28) at output (0, 0) and
    // page (60, 40) at output (96..101, 72..77).
    if (y < 144) {
        const QPoint source(point.x() - 16 + x / 6, point.y() - 12 + y / 6);
        uint32_t value = 0;
        // A source off the page or in the unpainted region stays 0, black.
        if (page.rect().contains(source) && !unpainted.contains(source))
            value = At(page, source.x(), source.y());
        // Columns 95 and 102 lie just outside the point's cell 96..101; they are inverted, as are
        // rows 71 and 78 beside 72..77, and where both meet the pixel is inverted twice and keeps
        // its value.
        if (x == 95 || x == 102)
            value = ~value;
        if (y == 71 || y == 78)
            value = ~value;
        return value;
    }
    // The label band is rows 147 to 162, each glyph row drawn 2 high, starting at x 12.
    if (y < 147 || y > 162 || x < 12)
        return 0;
    // Each character is 24 pixels wide, 8 glyph columns of 3 pixels each.
    const int index = (x - 12) / 24;
    if (index >= int(std::strlen(label)))
        return 0;
    const Glyph* glyph = FindGlyph(label[index]);
    const int column = ((x - 12) % 24) / 3;
    const int row = (y - 147) / 2;
    // A lit glyph pixel is 0x0000FFFF; everything else in the band is 0.
    return glyph && (glyph->rows[row] & (0x80 >> column)) ? 0x0000FFFFu : 0u;
}

}  // namespace

TEST(Picker, MagnifierPixelsFollowZoomCrossHairAndLabel)
{
    const QImage page = PlacePage(120, 90);
    struct Case {
        QPoint point;
        uint32_t colour;
        const char* label;
        QRegion unpainted;
    };
    // The colour holds red in its lowest byte, so 0x00563412 is labelled "#123456" and 0x000000FF
    // "#ff0000".
    const Case cases[] = {
        {QPoint(60, 40), 0x00563412u, "#123456", QRegion()},                 // all inside
        {QPoint(3, 2), 0x00FFFFFFu, "#ffffff", QRegion()},                   // near the corner: black off the page
        {QPoint(118, 88), 0x000000FFu, "#ff0000", QRegion()},                // near the far corner
        {QPoint(60, 40), 0x00efcdabu, "#abcdef", QRegion(50, 30, 10, 10)},  // unpainted stays black
    };
    for (const Case& c : cases) {
        // Starts null; the check below expects DrawMagnifier to make it 192 by 174.
        QImage out;
        DrawMagnifier(&page, c.unpainted, c.point, c.colour, out);
        ASSERT_EQ(out.size(), QSize(192, 174));
        // At most five wrong pixels per case are reported, so a broken drawing does not flood the
        // output.
        int wrong = 0;
        for (int y = 0; y < 174 && wrong < 5; ++y) {
            for (int x = 0; x < 192 && wrong < 5; ++x) {
                const uint32_t expected = ExpectedMagnifierPixel(page, c.unpainted, c.point, c.label, x, y);
                if (At(out, x, y) != expected) {
                    ++wrong;
                    ADD_FAILURE() << c.label << " at " << x << "," << y << ": " << std::hex << At(out, x, y)
                                  << " expected " << expected;
                }
            }
        }
    }
    // Without a page buffer only the cross-hair and the label are drawn.
    QImage empty;
    // With no page every zoom pixel starts at 0, so only the inverted lines show: (95, 0) turns
    // 0xFFFFFFFF, and (95, 71) is inverted twice back to 0.
    DrawMagnifier(nullptr, QRegion(), QPoint(5, 5), 0, empty);
    EXPECT_EQ(At(empty, 0, 0), 0u);
    EXPECT_EQ(At(empty, 95, 0), 0xFFFFFFFFu);
    EXPECT_EQ(At(empty, 95, 71), 0u);  // inverted twice
}

TEST(Picker, ColourTextsAndTheResultPageCall)
{
    struct Case {
        int mode;
        uint32_t colour;
        const char* text;
        const char* script;
    };
    // Mode 1 or 2 picks 'contrast1' or 'contrast2'; the colour is low-byte red, so 0x00030201
    // gives "#010203".
    const Case cases[] = {
        {1, 0x00FFFFFFu, "#ffffff", "NEWKSA_contrast(this, this.document, 'contrast1', 0, '#ffffff', '0');"},
        {2, 0x000000FFu, "#ff0000", "NEWKSA_contrast(this, this.document, 'contrast2', 0, '#ff0000', '0');"},
        {1, 0x00030201u, "#010203", "NEWKSA_contrast(this, this.document, 'contrast1', 0, '#010203', '0');"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatPickedColour(c.colour).toStdString(), c.text);
        EXPECT_EQ(ContrastPickScript(c.mode, c.colour).toStdString(), c.script);
    }
    // Texts of the call stay inside their quotes.
    EXPECT_EQ(ResultPageCall(kResultEntryRefresh, QStringLiteral("a'b"), 7, QStringLiteral("c\\d\r\ne\u2028'")).toStdString(),
              "NewKSA_Do1st(this, this.document, 'a\\'b', 7, 'c\\\\d\\r\\ne\\u2028\\'', '7');");
    uint32_t colour = 0;
    const QImage page = PlacePage(10, 10);
    // Pixel (3, 4) of PlacePage is qRgb(3, 4, 0x7F); the sample comes back as 0x007F0403, red in
    // the lowest byte and no alpha.
    EXPECT_TRUE(SamplePageColour(&page, QRegion(), QPoint(3, 4), &colour));
    EXPECT_EQ(colour, 0x007F0403u);
    // x 10 is one past the 10-pixel-wide page.
    EXPECT_FALSE(SamplePageColour(&page, QRegion(), QPoint(10, 4), &colour));
    // (3, 4) lies in the unpainted 5 by 5 block at the corner, so there is no colour.
    EXPECT_FALSE(SamplePageColour(&page, QRegion(0, 0, 5, 5), QPoint(3, 4), &colour));
    EXPECT_FALSE(SamplePageColour(nullptr, QRegion(), QPoint(3, 4), &colour));
}

TEST(Picker, AreaDragsInBothDirectionsGiveTheSameClippedPicture)
{
    const QImage page = PlacePage(100, 80);
    struct Case {
        QPoint from, to;
        QRect clipped;
    };
    // Corners may come in any order; e.g. (90, 70) to (150, -30) spans x 90..150, y -30..70, and
    // clipping to 100 by 80 leaves QRect(90, 0, 10, 70).
    const Case cases[] = {
        {QPoint(10, 20), QPoint(40, 50), QRect(10, 20, 30, 30)},
        {QPoint(40, 50), QPoint(10, 20), QRect(10, 20, 30, 30)},   // bottom-right to top-left
        {QPoint(40, 20), QPoint(10, 50), QRect(10, 20, 30, 30)},   // the other diagonal
        {QPoint(90, 70), QPoint(150, -30), QRect(90, 0, 10, 70)},  // ends outside the page
        {QPoint(10, 10), QPoint(10, 40), QRect()},                 // no width
        {QPoint(120, 10), QPoint(140, 40), QRect()},               // beside the page
    };
    for (const Case& c : cases) {
        const QRect area = ClipArea(NormaliseArea(c.from, c.to), page.size());
        EXPECT_EQ(area, c.clipped) << c.from.x() << "," << c.from.y();
        CByteBuffer png;
        // EncodeAreaPng is expected to fail exactly when the clipped area is empty, and it gets
        // the unclipped area so it clips by itself.
        EXPECT_EQ(EncodeAreaPng(page, NormaliseArea(c.from, c.to), png), !c.clipped.isEmpty());
        if (c.clipped.isEmpty())
            continue;
        unsigned char* bgra = nullptr;
        unsigned w = 0, h = 0;
        // 0 means decoded; the buffer is released with std::free once the checks are done.
        ASSERT_EQ(DecodeCapturePng(&bgra, &w, &h, png.GetData(), size_t(png.GetCount())), 0);
        EXPECT_EQ(int(w), c.clipped.width());
        EXPECT_EQ(int(h), c.clipped.height());
        // The picture's first and last pixels are the page's at the area's corners.
        const auto* pixels = reinterpret_cast<const uint32_t*>(bgra);
        // Only the low 24 bits are compared, so alpha does not matter.
        EXPECT_EQ(pixels[0] & 0xFFFFFFu, At(page, c.clipped.left(), c.clipped.top()) & 0xFFFFFFu);
        // The last pixel, index w*h-1, is the bottom-right, which QRect::right() and bottom() give
        // inclusively.
        EXPECT_EQ(pixels[size_t(w) * h - 1] & 0xFFFFFFu, At(page, c.clipped.right(), c.clipped.bottom()) & 0xFFFFFFu);
        std::free(bgra);
    }
}

// ---- In a real page ---------------------------------------------------------------------------

class PickerTest : public WorkViewTest {
protected:
    // The pick state lives in globals such as g_PickView and g_PickMode, so a pick a failed test
    // left running is cancelled before the fixture ends.
    void TearDown() override
    {
        CancelPick();
        WorkViewTest::TearDown();
    }
    // A page: red block at the top-left, white elsewhere.
    bool OpenRedBlock()
    {
        // Opens a blank page, then loads the markup under a page address on the test host.
        if (!Open(QStringLiteral("about:blank"), false))
            return false;
        Browser()->LoadString(QStringLiteral("<html><body style='margin:0;background:#fff'>"
                                             "<div style='width:200px;height:150px;background:#f00'></div>"
                                             "<select id='s' style='position:absolute;left:300px;top:300px'>"
                                             "<option>one</option><option>two</option><option>three</option>"
                                             "</select><div id='ready'></div></body></html>"),
                              QStringLiteral("http://tests/pick_page.html"));
        // The ready div is the last element of the body, so with readyState complete the whole
        // page is there.
        return WaitFor([&] {
            return Eval(QStringLiteral("document.readyState === 'complete' && !!document.getElementById('ready')"))
                .toBool();
        });
    }
    // Mouse and key events go to the view's focus proxy, the widget that receives them.
    QWidget* Render() { return Browser()->GetView()->focusProxy(); }
    bool WaitBuffer()
    {
        // The buffer counts as ready only when no request is pending and an image is there.
        return WaitFor([&] { return !m_osr->IsPageBufferPending() && !m_osr->GetPageBuffer().isNull(); });
    }
    void Move(QPoint at)
    {
        // No button is held, so this is a plain hover; during a colour pick it moves g_PickPoint.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), Render()->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Render(), &move);
    }
};

TEST_F(PickerTest, ColourPickClick_sendsThePixelsColourAndEndsThePick)
{
    ASSERT_TRUE(OpenRedBlock());
    struct Case {
        int which;
        QPoint at;
        const char* script;
    };
    const Case cases[] = {
        {1, QPoint(50, 50), "NEWKSA_contrast(this, this.document, 'contrast1', 0, '#ff0000', '0');"},
        {2, QPoint(400, 100), "NEWKSA_contrast(this, this.document, 'contrast2', 0, '#ffffff', '0');"},
    };
    // Each case starts a new pick, since the click of the one before ended it; the host's scripts
    // add up to 2 at the end.
    for (const Case& c : cases) {
        ASSERT_TRUE(StartColourPick(&m_host, m_osr, c.which));
        EXPECT_TRUE(IsPickWindow(m_osr));
        EXPECT_EQ(Render()->cursor().shape(), Qt::CrossCursor);
        // Before the page's pixels are here a click gives no colour and the pick goes on.
        ASSERT_TRUE(m_osr->IsPageBufferPending());
        QTest::mousePress(Render(), Qt::LeftButton, {}, c.at);
        QTest::mouseRelease(Render(), Qt::LeftButton, {}, c.at);
        EXPECT_EQ(g_PickMode, c.which);
        ASSERT_TRUE(WaitBuffer());
        Move(c.at);
        EXPECT_EQ(g_PickPoint, c.at);
        // The press alone sends the colour and ends the pick; the release below comes after the
        // end.
        QTest::mousePress(Render(), Qt::LeftButton, {}, c.at);
        ASSERT_FALSE(m_host.resultScripts.isEmpty());
        EXPECT_EQ(m_host.resultScripts.last().toStdString(), c.script);
        EXPECT_EQ(m_host.resultScriptUrls.last(), QStringLiteral("http://dolm/kstScript_contrast.js"));
        EXPECT_EQ(g_PickView.Get(), nullptr);
        EXPECT_EQ(g_PickMode, kPickNone);
        EXPECT_NE(Render()->cursor().shape(), Qt::CrossCursor);
        QTest::mouseRelease(Render(), Qt::LeftButton, {}, c.at);
    }
    EXPECT_EQ(m_host.resultScripts.size(), 2);
}

TEST_F(PickerTest, AreaCapture_bothDirectionsStoreTheSameRedPicture)
{
    ASSERT_TRUE(OpenRedBlock());
    // The same rectangle dragged both ways, well inside the 200 by 150 red block.
    const QPoint corners[][2] = {{QPoint(20, 30), QPoint(120, 90)}, {QPoint(120, 90), QPoint(20, 30)}};
    for (const auto& drag : corners) {
        ASSERT_TRUE(StartAreaPick(&m_host, m_osr, u"subtitle"));
        ASSERT_TRUE(WaitBuffer());
        // Armed means no button is down yet, so a move starts no drag.
        Move(drag[0]);  // armed: a move does nothing
        EXPECT_EQ(g_PickMode, kPickAreaArmed);
        QTest::mousePress(Render(), Qt::LeftButton, {}, drag[0]);
        EXPECT_EQ(g_PickMode, kPickAreaDrag);
        // A move with the left button held, which takes the drag to its other corner.
        QMouseEvent move(QEvent::MouseMove, QPointF(drag[1]), Render()->mapToGlobal(QPointF(drag[1])), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Render(), &move);
        QTest::mouseRelease(Render(), Qt::LeftButton, {}, drag[1]);
        EXPECT_EQ(g_PickView.Get(), nullptr);
    }
    ASSERT_EQ(m_host.captures.size(), 2u);
    EXPECT_EQ(m_host.captureKeys, QStringList({QStringLiteral("subtitle"), QStringLiteral("subtitle")}));
    for (const auto& capture : m_host.captures) {
        EXPECT_EQ(capture->m_owner, m_host.page);
        EXPECT_EQ(capture->m_key.Compare(u"subtitle"), 0);
        // 120 - 20 wide and 90 - 30 high, 6000 pixels in all.
        EXPECT_EQ(capture->m_width, 100);
        EXPECT_EQ(capture->m_height, 60);
        unsigned char* bgra = nullptr;
        unsigned w = 0, h = 0;
        ASSERT_EQ(DecodeCapturePng(&bgra, &w, &h, capture->m_image.GetData(), size_t(capture->m_image.GetCount())),
                  0);
        ASSERT_EQ(w * h, 6000u);
        int notRed = 0;
        uint32_t firstOther = 0;
        for (unsigned i = 0; i < w * h; ++i) {
            const uint32_t pixel = reinterpret_cast<uint32_t*>(bgra)[i] & 0xFFFFFFu;
            // Counts pixels that are not red and keeps the first for the failure message.
            if (pixel != 0xFF0000u && !notRed++)
                firstOther = pixel;
        }
        EXPECT_EQ(notRed, 0) << "capture " << (&capture - m_host.captures.data()) << ", first other pixel #" << std::hex
                             << firstOther;  // red stays red through the PNG
        std::free(bgra);
    }
    // Both directions must give the same PNG bytes, not only the same size.
    EXPECT_EQ(m_host.captures[0]->m_image.GetCount(), m_host.captures[1]->m_image.GetCount());
    EXPECT_EQ(std::memcmp(m_host.captures[0]->m_image.GetData(), m_host.captures[1]->m_image.GetData(),
                          size_t(m_host.captures[0]->m_image.GetCount())),
              0);
    EXPECT_TRUE(m_host.messageBoxes.empty());
}

TEST_F(PickerTest, AreaCapture_withoutAreaOrPixelsIsRefusedWithTheMessage)
{
    ASSERT_TRUE(OpenRedBlock());
    ASSERT_TRUE(StartAreaPick(&m_host, m_osr, u"subtitle"));
    ASSERT_TRUE(WaitBuffer());
    // Press and release at one point make an area with no size, which is refused with the fixed
    // message box.
    QTest::mousePress(Render(), Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseRelease(Render(), Qt::LeftButton, {}, QPoint(40, 40));  // no area
    ASSERT_EQ(m_host.messageBoxes.size(), 1u);
    EXPECT_EQ(m_host.messageBoxes[0].text,
              QStringLiteral("이미지 캡쳐할 데이터 영역/내용이 부족합니다.\n\n잠시후 재시도 하시기 바랍니다."));
    EXPECT_EQ(m_host.messageBoxes[0].style, MB_OK);
    EXPECT_TRUE(m_host.captures.empty());
}

TEST_F(PickerTest, EscapeDuringADrag_endsThePickWithoutCaptureOrOverlay)
{
    ASSERT_TRUE(OpenRedBlock());
    ASSERT_TRUE(StartAreaPick(&m_host, m_osr, u"subtitle"));
    ASSERT_TRUE(WaitBuffer());
    QTest::mousePress(Render(), Qt::LeftButton, {}, QPoint(10, 10));
    // During a drag the overlay is shown over the page.
    EXPECT_TRUE(m_osr->GetOverlay()->isVisible());
    QTest::keyClick(Render(), Qt::Key_Escape);
    EXPECT_EQ(g_PickView.Get(), nullptr);
    EXPECT_EQ(g_PickMode, kPickNone);
    EXPECT_FALSE(m_osr->GetOverlay()->isVisible());  // nothing inverted is left over the page
    // This release comes after the pick ended, so it must make no capture and no message.
    QTest::mouseRelease(Render(), Qt::LeftButton, {}, QPoint(90, 90));
    EXPECT_TRUE(m_host.captures.empty());
    EXPECT_TRUE(m_host.messageBoxes.empty());
}

TEST_F(PickerTest, DestroyedWindow_clearsThePickView)
{
    ASSERT_TRUE(OpenRedBlock());
    ASSERT_TRUE(StartColourPick(&m_host, m_osr, 1));
    EXPECT_EQ(g_PickView.Get(), &m_host);
    // Deleting the off-screen window clears the pick view that pointed at the host.
    delete m_osr.data();
    EXPECT_EQ(g_PickView.Get(), nullptr);
    EXPECT_FALSE(IsPickWindow(nullptr));

    // A view that is a QObject: its end clears the pick even while its window lives on.
    class CObjectHost final : public QObject, public IWorkViewHost {
    public:
        // Each override gives an empty answer; only the QObject base matters here, since deleting
        // it is expected to clear the pick.
        CWebBrowser* GetBrowser() override { return nullptr; }
        CPageRecord* GetPage() override { return nullptr; }
        bool IsBatchActive() override { return false; }
        void SetAddressReceived() override {}
        void SetTitleReceived() override {}
        void LayoutToolbar() override {}
        bool HasAddressBox() override { return false; }
        void SetAddressText(const char16_t*) override {}
        CPageRowState HidePageRow(CPageRecord*, bool) override { return {}; }
        void RestorePageRow(CPageRecord*, const CPageRowState&, bool) override {}
        void SetPageNameField(const char16_t*) override {}
        void SetTabTitle(const char16_t*) override {}
        void AddUrlHistory(const char16_t*, bool) override {}
        void AddRecentUrl(const char16_t*) override {}
        void OpenPopupPage(const char16_t*) override {}
        bool IsCommandEnabled(int) override { return false; }
        void ExecuteCommand(int) override {}
        bool IsDevToolsPaneShown() override { return false; }
        int GetDevToolsPaneHeight() override { return 0; }
        QWidget* ShowDevToolsPane(int) override { return nullptr; }
        void HideDevToolsPane() override {}
        int MessageBox(const char16_t*, const char16_t*, unsigned) override { return 0; }
        bool OnPageMessage(const char16_t*) override { return false; }
        void ShowObjectInfos(const std::vector<CWideText>&) override {}
        void FocusResultBrowser() override {}
        void ShowStatusText(const char16_t*) override {}
    };
    auto* host = new CObjectHost;
    QWidget holder;
    // The window is a child of holder, which deletes it at the end of the test, so it outlives the
    // host deleted below.
    auto* window = new CWorkViewOffscreenWnd(host, &holder);
    ASSERT_TRUE(StartAreaPick(host, window, u"subtitle"));
    EXPECT_EQ(g_PickView.Get(), host);
    delete host;
    EXPECT_EQ(g_PickView.Get(), nullptr);
}

TEST_F(PickerTest, SelectPopup_doesNotReplaceThePagePixels)
{
    ASSERT_TRUE(OpenRedBlock());
    const QSize viewSize = Browser()->GetView()->size();
    // Open the list of the select element.
    QTest::mouseClick(Render(), Qt::LeftButton, {}, QPoint(310, 308));
    // The select's list shows as a popup widget.
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    ASSERT_TRUE(StartColourPick(&m_host, m_osr, 1));
    ASSERT_TRUE(WaitBuffer());
    const QImage& buffer = m_osr->GetPageBuffer();
    // The buffer stays the size of the view, not of the popup.
    EXPECT_EQ(buffer.size(), viewSize);
    // (50, 50) lies inside the red block and (600, 20) in the white beyond it.
    EXPECT_EQ(QColor(buffer.pixel(50, 50)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(buffer.pixel(600, 20)), QColor(255, 255, 255));
    // The popup is closed so it does not stay open after the test.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}
