// Captures in a project: bytes loaded lazily from a real project file through the page model,
// the blank-page rule of the automatic capture, the capture section refresh script and the
// capture properties dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>

#include "browser/offscreenwnd.h"
#include "evaluation/resultpage.h"
#include "foundation/bitmap.h"
#include "foundation/uiseam.h"
#include "project_support.h"
#include "projects/captures.h"

namespace {

std::string Text(const CWideText& text) { return QString::fromUtf16(text.Get(), text.GetLength()).toStdString(); }

QImage Solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

}  // namespace

TEST(Captures, LoadImageReadsTheBytesOfAnOpenedProjectFileOnDemand)
{
    const std::vector<uint8_t> red = MakePng(5, 4, 0xFF0000);
    const std::vector<uint8_t> blue = MakePng(3, 2, 0x0000FF);
    const std::string path = NewTestFolder("captures") + "lazy.kst";
    {
        CTestProject written;
        CPageRecord* page = written.AddPage(u"http://a.example/");
        SetImage(page->m_pageCapture, red, 5, 4);
        AddItemCapture(page, u"subtitle", &blue, u"파랑", 1);
        int detail = 0;
        ASSERT_EQ(written.doc.WriteFile(W(path), &detail), kWriteOk);
    }
    CTestProject read;
    ASSERT_EQ(read.doc.Open(W(path), false), kPackOk);
    ASSERT_EQ(read.Count(), 1);
    CPageRecord* page = read.Page(0);
    ASSERT_EQ(page->m_itemCaptures.GetCount(), 1);
    CPageCapture* item = page->m_itemCaptures.GetAt(0);
    EXPECT_TRUE(page->m_pageCapture.HasImage());
    EXPECT_EQ(page->m_pageCapture.m_image.GetCount(), 0);
    EXPECT_EQ(item->m_image.GetCount(), 0);

    // Through the capture itself, as the result page and the reports reach it.
    ASSERT_TRUE(page->m_pageCapture.LoadImage());
    EXPECT_EQ(std::vector<uint8_t>(page->m_pageCapture.m_image.GetData(),
                                   page->m_pageCapture.m_image.GetData() + page->m_pageCapture.m_image.GetCount()),
              red);
    EXPECT_TRUE(page->m_pageCapture.IsLinked());

    // The capture list of the item loads and lists it.
    CWideText list;
    ASSERT_TRUE(FormatCaptureList(*page, u"subtitle", list));
    EXPECT_EQ(Text(list).rfind(":imgs=1;:img0=2/3/" + std::to_string(item->GetNumber()) + "/", 0), 0u)
        << Text(list).substr(0, 60) << " number " << item->GetNumber();
    EXPECT_EQ(item->m_image.GetCount(), int(blue.size()));

    // Deleting the item capture takes it out of the ring; the page capture stays.
    EXPECT_EQ(page->m_itemCaptures.DeleteAt(0), 1);
    EXPECT_EQ(read.doc.m_loadedCaptures, &page->m_pageCapture);
    EXPECT_EQ(page->m_pageCapture.m_next, &page->m_pageCapture);

    // A scaled file for a report, from the loaded bytes.
    const std::string scaled = NewTestFolder("captures") + "scaled.png";
    ASSERT_TRUE(page->m_pageCapture.WritePngFile(W(scaled), 60));
    unsigned char* bgra = nullptr;
    unsigned w = 0, h = 0;
    CMappedFile file;
    ASSERT_TRUE(file.Open(W(scaled), 0));
    ASSERT_EQ(DecodeCapturePng(&bgra, &w, &h, file.GetData(), size_t(file.GetSize())), 0);
    EXPECT_EQ(w, 3u);  // (60 x 5 + 50) / 100
    EXPECT_EQ(h, 2u);  // (60 x 4 + 50) / 100
    EXPECT_EQ(reinterpret_cast<uint32_t*>(bgra)[0] & 0xFFFFFFu, 0xFF0000u);
    std::free(bgra);
}

TEST(Captures, BlankPageWaitsSevenAndAHalfSecondsFromItsFirstWhiteFinding)
{
    const QImage white = Solid(8, 6, 0x00FFFFFFu);  // alpha is not looked at
    QImage dot = Solid(8, 6, 0xFFFFFFFFu);
    dot.setPixel(7, 5, 0xFFFFFFFEu);
    struct Step {
        const QImage* buffer;
        uint32_t now;
        bool blank;
    };
    // The first finding at 0xFFFFF000, so the wait crosses the 32-bit wrap.
    const Step steps[] = {
        {&white, 0xFFFFF000u, true},                // first white finding: the tick is kept
        {&dot, 0xFFFFF100u, false},                 // one other pixel: at once
        {&white, 0xFFFFF000u + 7500u, true},        // 7,500 ms: still waiting
        {&white, 0xFFFFF000u + 7501u, false},       // later: a white page is captured
        {&white, 0xFFFFF000u + 100000u, false},     // the tick is never reset
    };
    uint32_t first = 0;
    for (const Step& s : steps)
        EXPECT_EQ(IsPageBufferBlank(*s.buffer, first, s.now), s.blank) << std::hex << s.now;
    EXPECT_EQ(first, 0xFFFFF000u);
}

TEST(Captures, AutomaticCaptureStoresRgbPngWithANewEntryOnlyWhenReady)
{
    CTestProject project;
    CPageRecord* page = project.AddPage(u"http://a.example/");
    // Another page's capture already has number 1.
    project.AddPage(u"http://b.example/")->m_pageCapture.m_captureId = 1;
    QWidget holder;
    COffscreenBrowserWnd window(nullptr, &holder);
    const QImage red = Solid(30, 20, qRgb(255, 0, 0));
    EXPECT_EQ(StorePageAutoCapture(&window, page, QImage(), false, 1000), EAutoCapture::kNotReady);
    EXPECT_EQ(StorePageAutoCapture(&window, page, red, true, 1000), EAutoCapture::kNotReady);  // animation
    EXPECT_EQ(StorePageAutoCapture(&window, page, Solid(30, 20, qRgb(255, 255, 255)), false, 1000),
              EAutoCapture::kBlank);
    EXPECT_FALSE(page->m_pageCapture.HasImage());
    EXPECT_EQ(StorePageAutoCapture(&window, page, red, false, 1100), EAutoCapture::kStored);
    const CPageCapture& capture = page->m_pageCapture;
    EXPECT_EQ(capture.m_width, 30);
    EXPECT_EQ(capture.m_height, 20);
    unsigned char* bgra = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(DecodeCapturePng(&bgra, &w, &h, capture.m_image.GetData(), size_t(capture.m_image.GetCount())), 0);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(bgra)[599] & 0xFFFFFFu, 0xFF0000u);
    std::free(bgra);
    // The document's archive is the opened file, read lazily: a new capture takes no entry of it
    // but the lowest number no other capture of the project uses.
    EXPECT_EQ(capture.m_archiveEntry, nullptr);
    EXPECT_EQ(capture.GetNumber(), 2u);
}

TEST(Captures, RefreshScriptCarriesTheSerialTwiceAndOnlyCatalogueKeys)
{
    CTestProject project;
    CPageRecord* page = project.AddPage(u"http://a.example/");
    const std::vector<uint8_t> png = MakePng(2, 2);
    AddItemCapture(page, u"subtitle", &png, u"a/b", 0);
    QString script;
    ASSERT_TRUE(ComposeCaptureRefreshScript(*page, u"subtitle", 41, script));
    EXPECT_TRUE(script.startsWith(QStringLiteral("NewKSA_Do1st(this, this.document, 'refresh_subtitles', 41, ':imgs=1;")))
        << script.toStdString();
    EXPECT_TRUE(script.endsWith(QStringLiteral(";', '41');"))) << script.toStdString();
    EXPECT_FALSE(script.mid(0, script.size() - 10).contains(QStringLiteral("a/b")));  // description as base64
    ASSERT_TRUE(ComposeCaptureRefreshScript(*page, u"grayscale", 42, script));
    EXPECT_EQ(script, QStringLiteral("NewKSA_Do1st(this, this.document, 'refresh_grayscales', 42, ':imgs=0;', '42');"));
    for (const char16_t* key : {u"pageTitle", u"subtitle'); alert(1); ('", u"", u"SUBTITLE"}) {
        EXPECT_FALSE(ComposeCaptureRefreshScript(*page, key, 43, script));
        EXPECT_TRUE(script.isEmpty());
    }
}

TEST(Captures, PropertiesDialogShowsThePictureAndHandsBackTheEditedDescription)
{
    CTestProject project;
    CPageRecord* page = project.AddPage(u"http://a.example/");
    const std::vector<uint8_t> png = MakePng(40, 20, 0x00FF00);
    CPageCapture capture(page, u"subtitle");
    SetImage(capture, png, 40, 20);
    capture.m_description = u"처음";

    struct Case {
        bool ok;
        const char* typed;
        int result;
        const char* description;
    };
    const Case cases[] = {{true, "고친 설명", IDOK, "고친 설명"}, {false, "버릴 설명", IDCANCEL, "처음"}};
    for (const Case& c : cases) {
        // The dialog runs modally; its buttons are pressed once it shows.
        QTimer::singleShot(0, [&c]() {
            auto* dialog = dynamic_cast<CCapturePropsDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("캡쳐 이미지 속성"));
            ASSERT_TRUE(dialog->GetCaptureView()->HasPicture());
            EXPECT_EQ(dialog->GetCaptureView()->GetImage().size(), QSize(40, 20));
            EXPECT_EQ(QColor(dialog->GetCaptureView()->GetImage().pixel(5, 5)), QColor(0, 255, 0));
            EXPECT_EQ(dialog->GetDescriptionEdit()->toPlainText(), QStringLiteral("처음"));
            dialog->GetDescriptionEdit()->setPlainText(QString::fromUtf8(c.typed));
            auto* box = dialog->findChild<QDialogButtonBox*>();
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* button : box->buttons())
                if (button->text() == (c.ok ? QStringLiteral("확인") : QStringLiteral("취소")))
                    button->click();
        });
        CWideText description;
        EXPECT_EQ(RunCapturePropsDialog(nullptr, capture, description), c.result);
        if (c.ok) {
            EXPECT_EQ(Text(description), c.description);
        }
        EXPECT_EQ(Text(capture.m_description), "처음");  // the caller decides what to keep
    }
    // The picture's own size, whatever the capture's stored numbers say; a picture larger than
    // the loader takes is not decoded: a small grey of its shape.
    const std::vector<uint8_t> wide = MakePng(20000, 1);
    const struct {
        const std::vector<uint8_t>* png;
        int storedWidth, storedHeight;
        QSize shown;
        bool grey;
    } sizes[] = {
        {&png, 40, 20, QSize(40, 20), false},      {&png, 90000, 90000, QSize(40, 20), false},
        {&png, 0, 0, QSize(40, 20), false},        {&png, -5, 3, QSize(40, 20), false},
        {&wide, 20000, 1, QSize(256, 1), true},    {&wide, 0, 0, QSize(4, 3), true},
    };
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.storedWidth);
        CPageCapture stored(page, u"subtitle");
        SetImage(stored, *c.png, c.storedWidth, c.storedHeight);
        CCapItemView shown;
        shown.SetCapture(&stored);
        ASSERT_TRUE(shown.HasPicture());
        EXPECT_EQ(shown.GetImage().size(), c.shown);
        EXPECT_EQ(QColor(shown.GetImage().pixel(0, 0)), c.grey ? QColor(192, 192, 192) : QColor(0, 255, 0));
        shown.grab();
    }
    // A capture whose bytes do not decode shows grey.
    CCapItemView view;
    CPageCapture broken(page, u"subtitle");
    const uint8_t junk[] = {1, 2, 3};
    broken.m_image.Append(junk, 3);
    broken.m_width = broken.m_height = 4;
    view.SetCapture(&broken);
    ASSERT_TRUE(view.HasPicture());
    EXPECT_EQ(QColor(view.GetImage().pixel(1, 1)), QColor(192, 192, 192));
}

// A thumbnail is the picture's mean at the size that fits its box (aspect kept, never enlarged);
// what the loader refuses or cannot decode is grey of the stored shape within the box.
TEST(Captures, ThumbnailFitsItsBoxAndIsGreyForWhatDoesNotDecode)
{
    CTestProject project;
    CPageRecord* page = project.AddPage(u"http://a.example/");
    const std::vector<uint8_t> png = MakePng(40, 20, 0x00FF00);
    const std::vector<uint8_t> wide = MakePng(20000, 1);
    const std::vector<uint8_t> junk = {1, 2, 3};
    const std::vector<uint8_t> none;
    const struct {
        const char* name;
        const std::vector<uint8_t>* bytes;
        int storedWidth, storedHeight;
        QSize box;
        QSize shown;  // empty: no picture
        bool grey;
    } cases[] = {
        {"scaled down", &png, 40, 20, QSize(10, 10), QSize(10, 5), false},
        {"narrow box", &png, 40, 20, QSize(8, 100), QSize(8, 4), false},
        {"never enlarged", &png, 40, 20, QSize(100, 100), QSize(40, 20), false},
        {"stored size not trusted", &png, 90000, 5, QSize(10, 10), QSize(10, 5), false},
        {"over the loader's cap", &wide, 20000, 1, QSize(80, 60), QSize(80, 1), true},
        {"no PNG", &junk, 4, 4, QSize(80, 60), QSize(4, 4), true},
        {"no bytes", &none, 40, 20, QSize(80, 60), QSize(), false},
        {"no box", &png, 40, 20, QSize(0, 60), QSize(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPageCapture capture(page, nullptr);
        SetImage(capture, *c.bytes, c.storedWidth, c.storedHeight);
        const QImage thumbnail = DecodeCaptureThumbnail(capture, c.box);
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(thumbnail.isNull());
            continue;
        }
        ASSERT_FALSE(thumbnail.isNull());
        EXPECT_EQ(thumbnail.size(), c.shown);
        EXPECT_EQ(QColor(thumbnail.pixel(thumbnail.width() - 1, thumbnail.height() - 1)),
                  c.grey ? QColor(192, 192, 192) : QColor(0, 255, 0));
    }
}
