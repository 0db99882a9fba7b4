/*
 * Stores, decodes and shows page captures. StorePageAutoCapture turns an offscreen browser's
 * buffer into PNG bytes on the page record, unless the buffer has been all white for no longer
 * than a grace period. DecodeCaptureImage and DecodeCaptureThumbnail turn the stored bytes back
 * into QImages, falling back to a grey box of the stored shape. CCaptureThumbnail keeps one
 * thumbnail and remakes it only when a key built from the capture's identity, bytes, size and box
 * changes. CCapItemView and CCapturePropsDlg show one capture with its editable description, and
 * RunCapturePropsDialog runs a replaceable prompt instead of the dialog when one is set.
 */
#include "projects/captures.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "browser/htmlsync.h"
#include "browser/offscreenwnd.h"
#include "browser/picker.h"
#include "evaluation/catalogue.h"
#include "evaluation/resultpage.h"
#include "foundation/bitmap.h"
#include "foundation/uiseam.h"
#include "platform/formfields.h"

namespace {

// Both helpers copy UTF-16 code units as they are, with no re-encoding.
QString Q(const CWideText& text) { return QString::fromUtf16(text.Get(), text.GetLength()); }

CWideText W(const QString& text)
{
    CWideText out;
    out.Assign(reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()));
    return out;
}

}  // namespace

bool IsPageBufferBlank(const QImage& buffer, uint32_t& firstWhiteTick, uint32_t now)
{
    // Converted so each pixel is one 32-bit word; alpha is masked off below, so only colour
    // decides.
    const QImage pixels = buffer.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if ((line[x] & 0x00FFFFFFu) != 0x00FFFFFFu)
                return false;
        }
    }
    // A firstWhiteTick of 0 means no white frame has been seen yet, so this one starts the wait.
    if (firstWhiteTick == 0) {
        firstWhiteTick = now;
        return true;
    }
    // Wrapping subtraction; the page counts as blank while the white has lasted no more than
    // kBlankPageWaitMs, after which an all-white page is stored like any other.
    return uint32_t(now - firstWhiteTick) <= kBlankPageWaitMs;
}

EAutoCapture StorePageAutoCapture(COffscreenBrowserWnd* window, CPageRecord* page, const QImage& buffer,
                                  bool animationShown, uint32_t now)
{
    // A running animation or an empty buffer means there is nothing to store yet, and the page's
    // capture is left unchanged.
    if (!window || !page || animationShown || buffer.isNull() || buffer.width() <= 0 || buffer.height() <= 0)
        return EAutoCapture::kNotReady;
    if (IsPageBufferBlank(buffer, window->m_firstWhiteTick, now))
        return EAutoCapture::kBlank;
    CByteBuffer png;
    // On an encoding failure the page's previous capture is left untouched.
    if (!EncodeAreaPng(buffer, buffer.rect(), png))
        return EAutoCapture::kFailed;
    CPageCapture& capture = page->m_pageCapture;
    capture.m_width = buffer.width();
    capture.m_height = buffer.height();
    capture.m_image = std::move(png);
    if (CPageCapture** ring = capture.GetProjectRing())
        capture.Unlink(*ring);  // new bytes of its own, not the archive's
    capture.TakeNewArchiveEntry();
    return EAutoCapture::kStored;
}

bool IsCaptureItemKey(const char16_t* key, int length)
{
    if (!key || length == 0)
        return false;
    CWideText text;
    text.Assign(key, length);
    if (text.IsEmpty())
        return false;
    const CCheckItem* item = g_CheckItems->FindByKey(text);
    // A capture item is a manual-only check item, found by the key, whose SectID equals the key
    // itself.
    return item && item->m_manualOnly && item->SectID.Compare(text) == 0;
}

bool ComposeCaptureRefreshScript(CPageRecord& page, const char16_t* key, uint32_t serial, QString& out)
{
    out.clear();
    // On every false return, out stays empty.
    if (!IsCaptureItemKey(key))
        return false;
    CWideText list;
    if (!FormatCaptureList(page, key, list))
        return false;
    // The entry name is "refresh_", then the key, then "s"; e.g. key "abc" gives "refresh_abcs".
    out = ResultPageCall(kResultEntryRefresh, QStringLiteral("refresh_%1s").arg(QString::fromUtf16(key)), serial,
                         Q(list));
    return true;
}

namespace {

// The largest size of the picture's aspect that fits box, never larger than the picture.
QSize FittedSize(const QSize& picture, const QSize& box)
{
    // Shrinks or keeps the size but never enlarges, and expandedTo keeps the result at least 1 x
    // 1; e.g. a 1000x500 picture in a 200x200 box gives 200x100, while 100x50 stays 100x50.
    return picture.scaled(box, Qt::KeepAspectRatio).boundedTo(picture).expandedTo(QSize(1, 1));
}

// Light grey of the stored shape (4 x 3 without one) within box.
QImage GreyPicture(const CPageCapture& capture, const QSize& box)
{
    // A zero or negative stored size falls back to 4 x 3, so the grey box still has a shape.
    const QSize shape(capture.m_width > 0 ? capture.m_width : 4, capture.m_height > 0 ? capture.m_height : 3);
    QImage grey(FittedSize(shape, box), QImage::Format_RGB32);
    grey.fill(QColor(0xC0, 0xC0, 0xC0));
    return grey;
}

}  // namespace

QImage DecodeCaptureImage(const CPageCapture& capture)
{
    const CByteBuffer& bytes = capture.m_image;
    if (bytes.IsEmpty())
        return QImage();
    unsigned char* bgra = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    // 0 is success; bgra is also checked, so a success with no block goes to the grey fallback.
    if (DecodeCapturePng(&bgra, &width, &height, bytes.GetData(), size_t(bytes.GetCount())) == 0 && bgra) {
        // B, G, R, A rows are ARGB32 words: made opaque in place, the decoder's block becomes the
        // picture's (no copy of it), freed with it.
        const size_t pixels = size_t(width) * size_t(height);
        // Format_RGB32 expects every alpha byte to be 0xFF, so the fourth byte of each pixel is
        // overwritten.
        for (size_t i = 0; i < pixels; ++i)
            bgra[4 * i + 3] = 0xFF;
        return QImage(bgra, int(width), int(height), int(width) * 4, QImage::Format_RGB32,
                      [](void* block) { std::free(block); }, bgra);
    }
    // Decoding failed: any block the decoder left is freed (freeing null does nothing).
    std::free(bgra);
    // Grey of the stored shape, never larger than a thumbnail.
    constexpr int kGreySide = 256;
    return GreyPicture(capture, QSize(kGreySide, kGreySide));
}

QImage DecodeCaptureThumbnail(const CPageCapture& capture, const QSize& box)
{
    const CByteBuffer& bytes = capture.m_image;
    if (bytes.IsEmpty() || box.isEmpty())
        return QImage();
    unsigned width = 0;
    unsigned height = 0;
    // The loader's caps first: a picture over them is not decoded here either.
    if (IsUsableCapturePng(bytes.GetData(), size_t(bytes.GetCount())) &&
        ReadPngSize(bytes.GetData(), size_t(bytes.GetCount()), &width, &height)) {
        // Decoded straight at the fitted size, so a large capture is never held at full size just
        // for a thumbnail.
        const QSize target = FittedSize(QSize(int(width), int(height)), box);
        std::vector<uint32_t> pixels;
        if (DecodeCapturePngScaled(bytes.GetData(), size_t(bytes.GetCount()), unsigned(target.width()),
                                   unsigned(target.height()), pixels) == 0) {
            QImage image(target, QImage::Format_RGB32);
            for (int y = 0; y < target.height(); ++y)
                std::memcpy(image.scanLine(y), pixels.data() + size_t(y) * size_t(target.width()),
                            size_t(target.width()) * 4);
            return image;
        }
    }
    // Bytes that are unreadable, over the caps or fail to decode give a grey box of the stored
    // shape fitted to the box.
    return GreyPicture(capture, box);
}

QSize ThumbnailDeviceBox(const QWidget& widget, const QRect& area)
{
    if (area.isEmpty())
        return QSize();
    // The box is in device pixels, so the thumbnail stays sharp on high-density screens; e.g. a
    // 100x60 area at ratio 1.5 gives 150x90.
    const qreal ratio = widget.devicePixelRatioF();
    return QSize(qMax(1, qRound(area.width() * ratio)), qMax(1, qRound(area.height() * ratio)));
}

// ---- CCaptureThumbnail ----

bool CCaptureThumbnail::Key::operator==(const Key& other) const
{
    return capture == other.capture && entry == other.entry && id == other.id && bytes == other.bytes &&
           count == other.count && width == other.width && height == other.height && box == other.box;
}

CCaptureThumbnail::Key CCaptureThumbnail::KeyOf(const CPageCapture* capture, const QSize& box)
{
    Key key;
    key.box = box;
    if (capture == nullptr)
        return key;
    // A null capture is keyed by the box alone, so two null captures with the same box match.
    key.capture = capture;
    // Bytes read from an archive entry are the entry's: given back and read again they are the
    // same picture. Bytes without an entry are known by themselves.
    key.entry = capture->m_archiveEntry;
    if (key.entry == nullptr) {
        key.bytes = capture->m_image.GetData();
        key.count = size_t(capture->m_image.GetCount());
    }
    key.id = capture->m_captureId;
    key.width = capture->m_width;
    key.height = capture->m_height;
    return key;
}

bool CCaptureThumbnail::IsStale(const CPageCapture* capture, const QSize& box) const
{
    // Stale until the first Make, and afterwards whenever any key part differs, e.g. a new box
    // after a resize.
    return !m_made || !(KeyOf(capture, box) == m_key);
}

void CCaptureThumbnail::Make(CPageCapture* capture, const QSize& box, const Loader& load)
{
    // The key and the made flag are set even when loading fails, so a failed capture is not
    // retried until its key changes.
    m_image = QImage();
    m_made = true;
    m_key = KeyOf(capture, box);
    // A given loader replaces LoadImage; without bytes or with an empty box the image stays null.
    if (capture != nullptr && !box.isEmpty() && (load ? load(*capture) : capture->LoadImage()))
        m_image = DecodeCaptureThumbnail(*capture, box);
}

// ---- CCapItemView ----

CCapItemView::CCapItemView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks fall through to the dialog
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(320, 200);
}

void CCapItemView::SetCapture(CPageCapture* capture)
{
    m_image = QImage();
    if (capture != nullptr) {
        // The bytes are loaded before decoding; failed decoding still gives a grey box, so
        // m_hasPicture is false only with no capture or no bytes.
        capture->LoadImage();
        m_image = DecodeCaptureImage(*capture);
    }
    m_hasPicture = !m_image.isNull();
    update();
}

void CCapItemView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor grey(0xF0, 0xF0, 0xF0);
    // One pixel in from the edge, so the picture never covers the frame, which is drawn last.
    const QRect area = rect().adjusted(1, 1, -1, -1);
    painter.fillRect(rect(), grey);
    if (m_hasPicture) {
        RECT outer{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
        RECT fitted{};
        RECT margins[2];
        FitRectAspect(outer, m_image.width(), m_image.height(), &fitted, margins);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top),
                          m_image);
    }
    // The frame is drawn after the picture, so it stays on top.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- CCapturePropsDlg ----

CCapturePropsDlg::CCapturePropsDlg(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("캡쳐 이미지 속성"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("이미지"), this));
    m_view = new CCapItemView(this);
    // Disabled because the view only shows the capture.
    m_view->setEnabled(false);
    layout->addWidget(m_view, 3);
    auto* label = new QLabel(QStringLiteral("설명"), this);
    layout->addWidget(label);
    m_edit = new CMultiLineEdit(this);
    SetControlLabel(label, m_edit);
    m_edit->setObjectName(QStringLiteral("description"));
    layout->addWidget(m_edit, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("확인"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("취소"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(480, 420);
}

void CCapturePropsDlg::SetCapture(CPageCapture* capture)
{
    m_view->SetCapture(capture);
    SetDescription(capture ? capture->m_description.Get() : u"");
}

void CCapturePropsDlg::SetDescription(const char16_t* text)
{
    m_description.Set(text ? text : u"");
    m_edit->setPlainText(Q(m_description));
}

void CCapturePropsDlg::accept()
{
    // The edit's text is taken only on accept; on cancel m_description keeps what SetDescription
    // gave it.
    m_description = W(m_edit->toPlainText());
    QDialog::accept();
}

namespace {

CapturePropsPrompt& Prompt()
{
    // A function-local static, empty until a prompt is set, so the dialog runs by default.
    static CapturePropsPrompt prompt;
    return prompt;
}

}  // namespace

CapturePropsPrompt SetCapturePropsPrompt(CapturePropsPrompt prompt)
{
    // The old prompt is returned, so a caller can put it back later.
    CapturePropsPrompt previous = std::move(Prompt());
    Prompt() = std::move(prompt);
    return previous;
}

int RunCapturePropsDialog(QWidget* owner, CPageCapture& capture, CWideText& description)
{
    // description starts as the capture's own text; the capture itself is not changed here.
    description = capture.m_description;
    // A set prompt replaces the dialog entirely, and its result is returned as it is.
    if (Prompt())
        return Prompt()(owner, capture, description);
    CCapturePropsDlg dialog(owner);
    dialog.SetCapture(&capture);
    // Accepted maps to IDOK and anything else to IDCANCEL; only IDOK copies the edited text out.
    const int result = dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    if (result == IDOK)
        description = dialog.GetDescription();
    return result;
}
