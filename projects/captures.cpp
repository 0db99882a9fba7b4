#include "projects/captures.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "browser/offscreenwnd.h"
#include "browser/picker.h"
#include "evaluation/catalogue.h"
#include "evaluation/resultpage.h"
#include "foundation/bitmap.h"
#include "foundation/uiseam.h"

namespace {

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
    const QImage pixels = buffer.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if ((line[x] & 0x00FFFFFFu) != 0x00FFFFFFu)
                return false;
        }
    }
    if (firstWhiteTick == 0) {
        firstWhiteTick = now;
        return true;
    }
    return uint32_t(now - firstWhiteTick) <= kBlankPageWaitMs;
}

EAutoCapture StorePageAutoCapture(COffscreenBrowserWnd* window, CPageRecord* page, const QImage& buffer,
                                  bool animationShown, uint32_t now)
{
    if (!window || !page || animationShown || buffer.isNull() || buffer.width() <= 0 || buffer.height() <= 0)
        return EAutoCapture::kNotReady;
    if (IsPageBufferBlank(buffer, window->m_firstWhiteTick, now))
        return EAutoCapture::kBlank;
    CByteBuffer png;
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
    return item && item->m_manualOnly && item->SectID.Compare(text) == 0;
}

bool ComposeCaptureRefreshScript(CPageRecord& page, const char16_t* key, uint32_t serial, QString& out)
{
    out.clear();
    if (!IsCaptureItemKey(key))
        return false;
    CWideText list;
    if (!FormatCaptureList(page, key, list))
        return false;
    out = QStringLiteral("NewKSA_Do1st(this, this.document, 'refresh_%1s', %2, '%3', '%4');")
              .arg(QString::fromUtf16(key))
              .arg(serial)
              .arg(Q(list))
              .arg(serial);
    return true;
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
    m_hasPicture = false;
    // Bytes that are no picture show grey.
    if (capture && (capture->LoadImage() || !capture->m_image.IsEmpty()) && capture->m_width > 0 &&
        capture->m_height > 0) {
        m_image = QImage(capture->m_width, capture->m_height, QImage::Format_ARGB32);
        unsigned char* bgra = nullptr;
        unsigned width = 0;
        unsigned height = 0;
        if (!m_image.isNull() &&
            DecodeCapturePng(&bgra, &width, &height, capture->m_image.GetData(),
                             size_t(capture->m_image.GetCount())) == 0) {
            m_image.fill(0xFFC0C0C0u);
            // No more pixels than the picture holds.
            const int rows = std::min<int>(int(height), m_image.height());
            const int columns = std::min<int>(int(width), m_image.width());
            for (int y = 0; y < rows; ++y)
                std::memcpy(m_image.scanLine(y), bgra + size_t(y) * width * 4, size_t(columns) * 4);
            std::free(bgra);
            // The picture is shown opaque.
            for (int y = 0; y < m_image.height(); ++y) {
                auto* line = reinterpret_cast<uint32_t*>(m_image.scanLine(y));
                for (int x = 0; x < m_image.width(); ++x)
                    line[x] |= 0xFF000000u;
            }
        } else if (!m_image.isNull()) {
            m_image.fill(0xFFC0C0C0u);  // grey: the bytes do not decode
        }
        m_hasPicture = !m_image.isNull();
    }
    update();
}

void CCapItemView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor grey(0xF0, 0xF0, 0xF0);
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
    m_view->setEnabled(false);
    layout->addWidget(m_view, 3);
    layout->addWidget(new QLabel(QStringLiteral("설명"), this));
    m_edit = new QPlainTextEdit(this);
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
    m_description = W(m_edit->toPlainText());
    QDialog::accept();
}

namespace {

CapturePropsPrompt& Prompt()
{
    static CapturePropsPrompt prompt;
    return prompt;
}

}  // namespace

CapturePropsPrompt SetCapturePropsPrompt(CapturePropsPrompt prompt)
{
    CapturePropsPrompt previous = std::move(Prompt());
    Prompt() = std::move(prompt);
    return previous;
}

int RunCapturePropsDialog(QWidget* owner, CPageCapture& capture, CWideText& description)
{
    description = capture.m_description;
    if (Prompt())
        return Prompt()(owner, capture, description);
    CCapturePropsDlg dialog(owner);
    dialog.SetCapture(&capture);
    const int result = dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    if (result == IDOK)
        description = dialog.GetDescription();
    return result;
}
