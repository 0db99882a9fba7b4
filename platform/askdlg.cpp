/*
 * Asks a yes/no or yes/no/cancel question with a "don't ask again" check box. DoModal hands the
 * message, caption, button set and box state to the UI seam and stores the box state it reports
 * back. RunDialog instead builds and runs this Qt dialog. InitDialog lays out a 96-DPI template
 * scaled to the screen, grows it to fit the message and centres it. Every button, Esc and the
 * close button go through OnButton, which saves the box into m_dontAskAgain before ending with the
 * button id.
 */
#include "platform/askdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

#include "foundation/geometry.h"
#include "foundation/profile.h"
#include "foundation/uiseam.h"
#include "platform/controllayout.h"
#include "platform/ddx.h"
#include "platform/uifont.h"

namespace {

// The template at 96 DPI, in client pixels.
constexpr int kClientWidth = 372;
constexpr int kClientHeight = 112;
constexpr QRect kIconRect(12, 12, 32, 32);
constexpr QRect kMessageRect(56, 12, 304, 40);
constexpr QRect kCheckBoxRect(12, 80, 150, 20);
constexpr QRect kYesRect(174, 78, 58, 24);
constexpr QRect kNoRect(238, 78, 58, 24);
constexpr QRect kCancelRect(302, 78, 58, 24);

// Position and size are each scaled on their own by ScaleForDpi.
QRect Scaled(const QRect& r, int dpi)
{
    return QRect(ScaleForDpi(r.x(), dpi), ScaleForDpi(r.y(), dpi), ScaleForDpi(r.width(), dpi),
                 ScaleForDpi(r.height(), dpi));
}

QString Q(const CWideText& text) { return QString::fromUtf16(text.Get()); }

}  // namespace

CAskDlg::CAskDlg(QWidget* owner) : QDialog(owner), m_owner(owner) {}

QSize CAskDlg::TemplateSize(int dpi) { return QSize(ScaleForDpi(kClientWidth, dpi), ScaleForDpi(kClientHeight, dpi)); }

int CAskDlg::DoModal()
{
    CAskRequest request;
    request.owner = m_owner;
    request.text = m_message;
    request.caption = m_caption;
    // Only kModeYesNo gets two buttons; any other mode gets three.
    request.buttons = m_mode == kModeYesNo ? MB_YESNO : MB_YESNOCANCEL;
    request.checkBoxLabel = m_checkBoxLabel;
    request.checkBoxState = m_dontAskAgain != 0;
    // The seam writes the final box state through this pointer; it is stored back as 0 or 1.
    bool dontAskAgain = request.checkBoxState;
    const int answer = UiSeam().AskDialog(request, &dontAskAgain);
    m_dontAskAgain = dontAskAgain ? 1 : 0;
    return answer;
}

int CAskDlg::RunDialog()
{
    InitDialog();
    int answer = exec();
    // Any other result is mapped to No in yes/no mode and Cancel otherwise, so callers only ever
    // see these three ids.
    if (answer != IDYES && answer != IDNO && answer != IDCANCEL)
        answer = m_mode == kModeYesNo ? IDNO : IDCANCEL;
    return answer;
}

void CAskDlg::InitDialog()
{
    // A second RunDialog reuses the controls instead of building them again.
    if (m_initialized)
        return;
    m_initialized = true;
    const int dpi = ScreenLogicalDpi();

    QFont font;
    CreateUiFont(&font, 9, false);
    setFont(font);
    setWindowTitle(m_caption.IsEmpty() ? QStringLiteral("Kestrane") : Q(m_caption));
    const QIcon appIcon = QApplication::windowIcon();
    setWindowIcon(appIcon);

    auto* icon = new QLabel(this);
    const QRect iconRect = Scaled(kIconRect, dpi);
    // Uses the style's question icon when the application has no icon.
    const QIcon shown = appIcon.isNull() ? style()->standardIcon(QStyle::SP_MessageBoxQuestion) : appIcon;
    icon->setPixmap(shown.pixmap(iconRect.size()));
    icon->setGeometry(iconRect);

    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Without wrapping, the text's natural size measured below decides how far the dialog grows.
    m_text->setWordWrap(false);
    SetControlId(m_text, IDC_ASK_MESSAGE);

    auto makeButton = [this](const char16_t* label, int id) {
        auto* button = new QPushButton(QString::fromUtf16(label), this);
        SetControlId(button, id);
        connect(button, &QPushButton::clicked, this, [this, id] { OnButton(id); });
        return button;
    };
    m_yes = makeButton(u"예", IDYES);
    m_no = makeButton(u"아니오", IDNO);
    m_cancel = makeButton(u"취소", IDCANCEL);
    // Yes is the default button, so Enter answers yes.
    m_yes->setDefault(true);
    m_box = new QCheckBox(m_checkBoxLabel.IsEmpty() ? QStringLiteral("다시 묻지 않기") : Q(m_checkBoxLabel), this);
    SetControlId(m_box, IDC_ASK_DONT_ASK);

    QRect message = Scaled(kMessageRect, dpi);
    QRect yes = Scaled(kYesRect, dpi);
    QRect no = Scaled(kNoRect, dpi);
    QRect cancel = Scaled(kCancelRect, dpi);
    QRect box = Scaled(kCheckBoxRect, dpi);
    QRect client(0, 0, ScaleForDpi(kClientWidth, dpi), ScaleForDpi(kClientHeight, dpi));

    // Without Cancel, Yes and No take the places further right.
    int shift = 0;
    if (m_mode == kModeYesNo) {
        m_cancel->hide();
        // The gap between the right edges of Cancel and No; at 96 DPI this is 360 - 296 = 64,
        // moving Yes to 238 and No to 302.
        shift = (cancel.x() + cancel.width()) - (no.x() + no.width());
    }

    const QString text = Q(m_message);
    m_text->setText(text);
    const QRect needed =
        QFontMetrics(font).boundingRect(QRect(0, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    const int dx = std::max(0, needed.width() - message.width());
    const int dy = std::max(0, needed.height() - message.height());
    // Also taken in yes/no mode when nothing grows, so the shift still applies.
    if (dx > 0 || dy > 0 || m_mode == kModeYesNo) {
        message.adjust(0, 0, dx, dy);
        yes.translate(dx + shift, dy);
        no.translate(dx + shift, dy);
        if (m_mode != kModeYesNo)
            cancel.translate(dx, dy);
        // The check box only moves down, keeping its left edge.
        box.translate(0, dy);
        // The dialog grows around its old centre; it is centred on the owner below in any case.
        client.adjust(-dx / 2, -dy / 2, dx - dx / 2, dy - dy / 2);
    }
    m_text->setGeometry(message);
    m_yes->setGeometry(yes);
    m_no->setGeometry(no);
    // Cancel gets a place even when hidden in yes/no mode.
    m_cancel->setGeometry(cancel);
    m_box->setGeometry(box);
    setFixedSize(client.size());
    // A long box text pushes the buttons right.
    FitControlsToText(this, ScaleForDpi(6, dpi));

    // Loads m_dontAskAgain into the check box.
    UpdateData(false);
    CenterOnOwner();
}

void CAskDlg::CenterOnOwner()
{
    QRect area;
    // Uses the owner's top-level frame, or else the primary screen's free area; with neither, the
    // dialog stays where it is.
    if (m_owner)
        area = m_owner->window()->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    else
        return;
    // Right and bottom are left + width and top + height, one past the last pixel.
    RECT outer{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
    RECT placed;
    CenterRectInRect(&outer, width(), height(), &placed);
    move(placed.left, placed.top);
}

bool CAskDlg::UpdateData(bool save)
{
    CDataExchange dx(this, save);
    DdxCheckBox(dx, IDC_ASK_DONT_ASK, m_dontAskAgain);
    // False when the exchange fails; OnButton then keeps the dialog open.
    return !dx.m_bFail;
}

void CAskDlg::OnButton(int id)
{
    if (!UpdateData(true))
        return;
    // In yes/no mode a cancel (Esc or close) answers No.
    done(id == IDCANCEL && m_mode == kModeYesNo ? IDNO : id);
}

// Esc and the window's close button act as the Cancel button.
void CAskDlg::reject() { OnButton(IDCANCEL); }
