/*
 * Builds the address box, a widget that joins a coloured line edit to a browse button drawn at one
 * of its sides. LayoutBrowseButton cuts the widget's rectangle into button, caption and edit
 * parts. Relayout applies those parts after setup, on resize, on a font change and on a new
 * caption. SetUp runs once, from Create or on the first show, and makes the edit, which sends its
 * Enter and focus events through eventFilter. A mouse click or Space on the button, and Enter, go
 * out through PostNotify. The look of the button's frame comes from BrowseButtonFrame, painted
 * with palette colours mapped by SysColor.
 */
#include "controls/addressbox.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

#include "controls/commands.h"
#include "platform/ddx.h"

namespace {

// A rectangle with right below left, or bottom above top, becomes empty instead of negative.
QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, std::max(0, RectWidth(r)), std::max(0, RectHeight(r))); }

bool Contains(const RECT& r, const QPoint& pt)
{
    // Half-open: the right and bottom edges are outside.
    return pt.x() >= r.left && pt.x() < r.right && pt.y() >= r.top && pt.y() < r.bottom;
}

bool IsEnterKey(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

// A frame of one pixel: top and left edges in one colour, right and bottom in the other.
void Draw3dRect(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // The top and left edges stop one pixel short, so the bottom-right colour owns both far
    // corners.
    painter.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    painter.fillRect(QRect(r.left() + r.width() - 1, r.top(), 1, r.height()), bottomRight);
    painter.fillRect(QRect(r.left(), r.top() + r.height() - 1, r.width(), 1), bottomRight);
}

}  // namespace

// ---- Coloured edit --------------------------------------------------------------------------

QColor ColorFromRef(COLORREF colour)
{
    // The low byte is red, then green, then blue; 0x0000FFFF gives (255, 255, 0).
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

CColoredEdit::CColoredEdit(QWidget* parent) : QLineEdit(parent) {}

void CColoredEdit::SetTextColor(COLORREF colour)
{
    m_textColor = colour;
    ApplyColors();
}

void CColoredEdit::SetBkColor(COLORREF colour)
{
    m_bkColor = colour;
    m_hasBrush = true;
    ApplyColors();
}

void CColoredEdit::ApplyColors()
{
    // Until a background is set, no colour reaches the palette, so SetTextColor alone changes
    // nothing shown.
    if (m_hasBrush) {
        QPalette colours = palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            colours.setColor(group, QPalette::Text, ColorFromRef(m_textColor));
            colours.setColor(group, QPalette::Base, ColorFromRef(m_bkColor));
        }
        // Disabled text keeps the palette's own colour; only the disabled background follows
        // m_bkColor.
        colours.setColor(QPalette::Disabled, QPalette::Base, ColorFromRef(m_bkColor));
        setPalette(colours);
    }
    update();
}

void SetEditEditable(CColoredEdit* edit, bool editable)
{
    if (!edit)
        return;
    edit->setReadOnly(!editable);
    edit->SetTextColor(0);
    // Black text on white when editable, on (192, 192, 192) when read-only.
    edit->SetBkColor(editable ? 0xFFFFFF : 0xC0C0C0);
}

QString PlainEditForm(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        switch (c) {
        case u'\r':
            // A CR LF pair gives one line break, and a lone CR gives one too.
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            out.append(u'\n');
            break;
        // Line and paragraph separators, and the two code points U+FDD0 and U+FDD1, also become
        // line breaks.
        case 0x2028:
        case 0x2029:
        case 0xFDD0:
        case 0xFDD1:
            out.append(u'\n');
            break;
        case 0x00A0:
            out.append(u' ');
            break;
        default:
            out.append(QChar(c));
            break;
        }
    }
    return out;
}

// ---- Layout and look ------------------------------------------------------------------------

CBrowseButtonLayout LayoutBrowseButton(const RECT& client, SIZE captionSize, unsigned style)
{
    CBrowseButtonLayout layout{};
    layout.button = client;
    // The caption width has a floor of 16, plus 11: a 30-pixel caption gives 41 and a 10-pixel one
    // gives 27. When that is not less than the client width, the button takes the whole client and
    // the edit is left zero wide.
    const int buttonWidth = std::max(captionSize.cx, 16) + 11;
    if (buttonWidth < RectWidth(client)) {
        if (style & kBrowseButtonLeft)
            layout.button.right = client.left + buttonWidth;
        else
            layout.button.left = client.right - buttonWidth;
    }

    // Inset by 2 pixels for the frame rings. The caption is centred in that room and cut down to
    // it. For a 41-wide button at 59 and a 30-wide caption, the room is 37 and the caption starts
    // at 64.
    const RECT inner{layout.button.left + 2, layout.button.top + 2, layout.button.right - 2, layout.button.bottom - 2};
    const int roomX = std::max(0, RectWidth(inner));
    const int roomY = std::max(0, RectHeight(inner));
    const int cx = std::min(std::max(0, captionSize.cx), roomX);
    const int cy = std::min(std::max(0, captionSize.cy), roomY);
    layout.caption.left = inner.left + (roomX - cx) / 2;
    layout.caption.top = inner.top + (roomY - cy) / 2;
    layout.caption.right = layout.caption.left + cx;
    layout.caption.bottom = layout.caption.top + cy;

    if (style & kBrowseButtonLeft)
        layout.edit = RECT{layout.button.right, client.top, client.right, client.bottom};
    else
        layout.edit = RECT{client.left, client.top, layout.button.left, client.bottom};
    return layout;
}

CBrowseButtonFrame BrowseButtonFrame(unsigned style, bool pressed, bool hovered)
{
    CBrowseButtonFrame frame;
    // A flat button has no frame while idle, a sunken ring while pressed and a raised ring while
    // hovered.
    if (style & kBrowseFlat) {
        if (pressed) {
            frame.rings = 1;
            frame.outerTopLeft = CSysColor::DkShadow3D;
            frame.outerBottomRight = CSysColor::BtnHighlight;
        } else if (hovered) {
            frame.rings = 1;
            frame.outerTopLeft = CSysColor::BtnHighlight;
            frame.outerBottomRight = CSysColor::BtnShadow;
        }
        return frame;
    }
    // A standard button always has two rings; pressing darkens the top-left of both.
    frame.rings = 2;
    frame.outerTopLeft = pressed ? CSysColor::DkShadow3D : CSysColor::BtnHighlight;
    frame.outerBottomRight = CSysColor::DkShadow3D;
    frame.innerTopLeft = pressed ? CSysColor::BtnShadow : CSysColor::Light3D;
    frame.innerBottomRight = CSysColor::BtnShadow;
    return frame;
}

int BrowseCaptionPasses(bool enabled, CCaptionPass passes[2])
{
    if (enabled) {
        passes[0] = CCaptionPass{0, 0, CSysColor::BtnText};
        return 1;
    }
    // Disabled text is drawn twice: highlight one pixel down and right, then shadow on top, for an
    // etched look.
    passes[0] = CCaptionPass{1, 1, CSysColor::BtnHighlight};
    passes[1] = CCaptionPass{0, 0, CSysColor::BtnShadow};
    return 2;
}

// ---- Browse button --------------------------------------------------------------------------

CBrowseButton::CBrowseButton(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

CBrowseButton::~CBrowseButton() = default;

QString CBrowseButton::ToolTipText() { return QStringLiteral("Browse"); }

void CBrowseButton::SetAccessibleText(const QString& name)
{
    setAccessibleName(name);
    if (m_edit)
        m_edit->setAccessibleName(name);
}

bool CBrowseButton::Create(const RECT& rect, QWidget* parent, unsigned id, unsigned style)
{
    // The button is created only once, and only with a parent.
    if (m_created || !parent)
        return false;
    m_created = true;
    if (parentWidget() != parent)
        setParent(parent);
    m_id = id;
    m_style = style;
    SetControlId(this, int(id));
    setGeometry(ToQRect(rect));
    SetUp();
    show();
    return true;
}

void CBrowseButton::SetUp()
{
    // Called from both Create and showEvent; the flag keeps the edit from being made twice.
    if (m_setUp)
        return;
    m_setUp = true;
    // Without a caption set by SetText, the window title becomes the caption and is then cleared.
    if (m_caption.GetLength() == 0) {
        const QString title = windowTitle();
        m_caption.Assign(reinterpret_cast<const char16_t*>(title.utf16()), int(title.size()));
    }
    setWindowTitle(QString());
    CreateEdit();
    Relayout();
}

void CBrowseButton::CreateEdit()
{
    QString saved;
    // A second call keeps the old edit's text in the new edit.
    if (m_edit) {
        saved = m_edit->text();
        delete m_edit.data();
    }
    auto* edit = new CColoredEdit(this);
    SetControlId(edit, kBrowseEditId);
    edit->setAccessibleName(accessibleName());
    edit->setTextMargins(1, 0, 1, 0);
    // Not editable: read-only, with (255, 255, 0) text on black.
    if (!(m_style & kBrowseEditable)) {
        edit->setReadOnly(true);
        edit->SetTextColor(0x0000FFFF);
        edit->SetBkColor(0);
    }
    edit->setText(saved);
    // eventFilter sees the edit's keys and focus changes.
    edit->installEventFilter(this);
    m_edit = edit;
    // Focus given to the control goes to the edit.
    setFocusProxy(edit);
    edit->setGeometry(ToQRect(m_layout.edit));
    edit->show();
}

void CBrowseButton::SetText(const char16_t* caption)
{
    m_caption = caption ? caption : u"";
    // Before setup the caption is only stored, and SetUp lays it out.
    if (m_setUp) {
        Relayout();
        update();
    }
}

void CBrowseButton::Relayout()
{
    const QFontMetrics metrics(font());
    const QString caption = QString::fromUtf16(m_caption.Get());
    const SIZE captionSize{metrics.horizontalAdvance(caption), metrics.height()};
    m_layout = LayoutBrowseButton(RECT{0, 0, width(), height()}, captionSize, m_style);
    if (m_edit)
        m_edit->setGeometry(ToQRect(m_layout.edit));
    update();
}

QColor CBrowseButton::SysColor(CSysColor colour) const
{
    const QPalette& colours = palette();
    // CSysColor::None, or any other value, gives an invalid QColor.
    switch (colour) {
    case CSysColor::BtnFace:
        return colours.color(QPalette::Button);
    case CSysColor::BtnText:
        return colours.color(QPalette::Active, QPalette::ButtonText);
    case CSysColor::BtnHighlight:
        return colours.color(QPalette::Light);
    case CSysColor::BtnShadow:
        return colours.color(QPalette::Dark);
    case CSysColor::Light3D:
        return colours.color(QPalette::Midlight);
    case CSysColor::DkShadow3D:
        return colours.color(QPalette::Shadow);
    case CSysColor::None:
        break;
    }
    return QColor();
}

void CBrowseButton::PostNotify(int code)
{
    // The signal is queued, so the guard skips it if the widget is deleted before it runs.
    // PostControlNotify is called right away.
    QPointer<CBrowseButton> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, code]() {
            if (self)
                emit self->notified(self->m_id, code);
        },
        Qt::QueuedConnection);
    PostControlNotify(this, m_id, code);
}

void CBrowseButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect button = ToQRect(m_layout.button);
    painter.fillRect(button, SysColor(CSysColor::BtnFace));

    const CBrowseButtonFrame frame = BrowseButtonFrame(m_style, m_pressed, m_hovered);
    if (frame.rings >= 1)
        Draw3dRect(painter, button, SysColor(frame.outerTopLeft), SysColor(frame.outerBottomRight));
    if (frame.rings >= 2)
        Draw3dRect(painter, button.adjusted(1, 1, -1, -1), SysColor(frame.innerTopLeft),
                   SysColor(frame.innerBottomRight));

    QRect caption = ToQRect(m_layout.caption);
    if (m_caption.GetLength() == 0 || caption.isEmpty())
        return;
    // The caption moves one pixel down and right while pressed, after the frame is drawn.
    if (m_pressed)
        caption.translate(1, 1);
    // The caption's own area is cleared to the button face before the text passes.
    painter.fillRect(caption, SysColor(CSysColor::BtnFace));
    painter.setClipRect(caption);
    painter.setFont(font());
    const QString text = QString::fromUtf16(m_caption.Get());
    CCaptionPass passes[2];
    const int count = BrowseCaptionPasses(isEnabled(), passes);
    for (int i = 0; i < count; ++i) {
        painter.setPen(SysColor(passes[i].colour));
        painter.drawText(caption.translated(passes[i].dx, passes[i].dy),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
}

void CBrowseButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_setUp)
        Relayout();
}

void CBrowseButton::showEvent(QShowEvent* event)
{
    // A control made by a form rather than by Create sets itself up when it first shows.
    SetUp();
    QWidget::showEvent(event);
}

void CBrowseButton::mousePressEvent(QMouseEvent* event)
{
    // Only a left press on the button part counts. It moves the edit's caret to the end and starts
    // a capture that lasts until release.
    if (event->button() == Qt::LeftButton && Contains(m_layout.button, event->position().toPoint())) {
        if (m_edit)
            m_edit->end(false);
        m_capturing = true;
        m_pressed = true;
        m_hovered = true;
    }
    update();
    event->accept();
}

void CBrowseButton::mouseMoveEvent(QMouseEvent* event)
{
    const bool inside = Contains(m_layout.button, event->position().toPoint());
    // Coming back over the button during a capture shows it pressed again. Leaving clears pressed
    // but keeps the capture.
    if (inside && !m_hovered) {
        m_hovered = true;
        if (m_capturing)
            m_pressed = true;
        update(ToQRect(m_layout.button));
    } else if (!inside && m_hovered) {
        m_hovered = false;
        m_pressed = false;
        update(ToQRect(m_layout.button));
    }
    event->accept();
}

void CBrowseButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_capturing) {
        m_capturing = false;
        m_pressed = false;
        update(ToQRect(m_layout.button));
        // Released outside the button, the capture ends with no notification.
        if (Contains(m_layout.button, event->position().toPoint()))
            PostNotify(kBrowseNotifyDropDown);
    }
    event->accept();
}

void CBrowseButton::leaveEvent(QEvent* event)
{
    if (m_hovered || m_pressed) {
        m_hovered = false;
        m_pressed = false;
        update(ToQRect(m_layout.button));
    }
    QWidget::leaveEvent(event);
}

void CBrowseButton::keyPressEvent(QKeyEvent* event)
{
    // Enter on the control itself, as well as in the edit, sends kBrowseNotifyEnter.
    if (IsEnterKey(event)) {
        PostNotify(kBrowseNotifyEnter);
        event->accept();
        return;
    }
    // Auto-repeat is ignored, so holding Space presses only once.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        m_pressed = true;
        update();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CBrowseButton::keyReleaseEvent(QKeyEvent* event)
{
    // As a push button: releasing Space over a pressed button is a click.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && m_pressed) {
        m_pressed = false;
        update();
        PostNotify(BN_CLICKED);
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void CBrowseButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    else if (event->type() == QEvent::FontChange && m_setUp)
        Relayout();
    QWidget::changeEvent(event);
}

bool CBrowseButton::event(QEvent* event)
{
    // The tooltip shows only over the button part; elsewhere the event goes on to QWidget.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (Contains(m_layout.button, help->pos())) {
            QToolTip::showText(help->globalPos(), ToolTipText(), this, ToQRect(m_layout.button));
            return true;
        }
    }
    return QWidget::event(event);
}

bool CBrowseButton::eventFilter(QObject* watched, QEvent* event)
{
    // Only the edit made by CreateEdit is handled here; an older edit's events pass on.
    if (watched != m_edit.data())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        // Enter is consumed here, so the edit never sees it.
        if (IsEnterKey(static_cast<QKeyEvent*>(event))) {
            PostNotify(kBrowseNotifyEnter);
            return true;
        }
        break;
    case QEvent::FocusIn:
        // A focus change from a popup, such as the edit's context menu, neither selects nor
        // clears. The flag keeps each focus to a single select-all.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason && !m_editSelected) {
            // After the click or key that brought the focus has placed the caret.
            QPointer<CBrowseButton> self(this);
            QTimer::singleShot(0, this, [self]() {
                // By then the focus may have gone, or the widget may be gone, so both are checked
                // again.
                if (self && self->m_edit && self->m_edit->hasFocus() && !self->m_editSelected) {
                    self->m_edit->selectAll();
                    self->m_editSelected = true;
                }
            });
        }
        break;
    case QEvent::FocusOut:
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason && m_editSelected) {
            // Moving the caret to the end clears the selection, and resetting the flag lets the
            // next focus select all again.
            m_edit->end(false);
            m_editSelected = false;
        }
        break;
    default:
        break;
    }
    // Every event except the Enter key handled above still reaches the edit.
    return QWidget::eventFilter(watched, event);
}
