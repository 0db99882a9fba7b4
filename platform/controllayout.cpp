/*
 * Places dialog controls in two ways: anchoring them to a resizable owner, and widening a fixed
 * template dialog so every control's text fits. Rectangles are kept in the owner's client
 * coordinates, and ControlRectInOwner and MoveControlInOwner convert through any intermediate
 * parent. CControlLayout records each control's rectangle and the owner's reference rectangle when
 * a control is added or Capture runs. OnSize then shifts or stretches each control by the owner's
 * size change from that recorded start. TextNeedOfControl measures the width each kind of control
 * needs for its text. FitControlsToText and LetButtonShrinkToText use that width to open columns
 * or to set button minimums.
 */
#include "platform/controllayout.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/ddx.h"

namespace {

// One axis of the target: [a, b) shifted, stretched or kept.
void Anchor(int& a, int& b, int d, bool move, bool size)
{
    // Example with a 10, b 50 and d 20: a move gives 30 and 70, a stretch gives 10 and 70, and
    // both flags or neither leave 10 and 50.
    if (move && !size) {
        a += d;
        b += d;
    } else if (size && !move) {
        b += d;
    }
}

// The text as shown: "&&" is one '&', a single '&' marks the mnemonic and is not drawn.
QString ShownText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    // Examples: "A&&B" gives "A&B", and "&File" gives "File". A trailing '&' has nothing after it,
    // so it is kept.
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown.append(text[i]);
    }
    return shown;
}

// The widest line of a text.
int LinesWidth(const QFontMetrics& metrics, const QString& text)
{
    // Each '\n'-separated line is measured; an empty text gives 0.
    int width = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        width = std::max(width, metrics.horizontalAdvance(line));
    return width;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

RECT LayoutTargetRect(const RECT& initial, int dx, int dy, bool moveX, bool moveY, bool sizeX, bool sizeY)
{
    RECT r = initial;
    Anchor(r.left, r.right, dx, moveX, sizeX);
    Anchor(r.top, r.bottom, dy, moveY, sizeY);
    return r;
}

RECT ControlRectInOwner(const QWidget* owner, const QWidget* control)
{
    // geometry() is relative to the direct parent, so it is mapped only for a deeper descendant of
    // the owner. The right and bottom edges are exclusive, as left plus width.
    QRect g = control->geometry();
    const QWidget* parent = control->parentWidget();
    if (owner && parent && parent != owner && owner->isAncestorOf(control))
        g.moveTopLeft(parent->mapTo(owner, g.topLeft()));
    return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void MoveControlInOwner(const QWidget* owner, QWidget* control, const RECT& rect)
{
    QPoint topLeft(rect.left, rect.top);
    const QWidget* parent = control->parentWidget();
    if (owner && parent && parent != owner && owner->isAncestorOf(control))
        topLeft = parent->mapFrom(owner, topLeft);
    control->setGeometry(topLeft.x(), topLeft.y(), RectWidth(rect), RectHeight(rect));
}

QWidget* CControlLayout::ControlOf(const CControlLayoutItem& item) const
{
    // QPointer becomes null when the widget is destroyed. The lookup then falls back to the id,
    // and items without an id yield null.
    if (item.control)
        return item.control.data();
    return m_owner && item.id != 0 ? FindControl(m_owner.data(), item.id) : nullptr;
}

bool CControlLayout::Add(QWidget* control, bool moveX, bool moveY, bool sizeX, bool sizeY)
{
    if (!control)
        return false;
    CControlLayoutItem* item = m_items.Grow(1);
    if (!item)
        return false;
    item->control = control;
    // The id is kept so that a control destroyed and rebuilt with the same id is found again.
    item->id = ControlId(control);
    item->moveX = moveX;
    item->moveY = moveY;
    item->sizeX = sizeX;
    item->sizeY = sizeY;
    // Without an owner the rectangles stay zero until Capture reads them.
    item->initial = item->current = m_owner ? ControlRectInOwner(m_owner.data(), control) : RECT{0, 0, 0, 0};
    return true;
}

bool CControlLayout::Add(int id, bool moveX, bool moveY, bool sizeX, bool sizeY)
{
    if (!m_owner || id == 0)
        return false;
    CControlLayoutItem* item = m_items.Grow(1);
    if (!item)
        return false;
    item->id = id;
    item->moveX = moveX;
    item->moveY = moveY;
    item->sizeX = sizeX;
    item->sizeY = sizeY;
    QWidget* control = FindControl(m_owner.data(), id);
    // An id not yet present gets a zero rectangle; Capture fills it in once the control exists.
    item->initial = item->current = control ? ControlRectInOwner(m_owner.data(), control) : RECT{0, 0, 0, 0};
    return true;
}

// Call Capture after the controls are placed at the reference size. OnSize measures its dx and dy
// from m_reference, so a stale reference offsets every control.
void CControlLayout::Capture(const RECT* reference)
{
    if (reference)
        m_reference = *reference;
    else if (m_owner)
        m_reference = RECT{0, 0, m_owner->width(), m_owner->height()};
    else
        m_reference = RECT{0, 0, 0, 0};
    for (CControlLayoutItem& item : m_items) {
        QWidget* control = ControlOf(item);
        if (control)
            item.initial = item.current = ControlRectInOwner(m_owner.data(), control);
    }
}

void CControlLayout::OnSize(int sizeType, int width, int height)
{
    if (sizeType == SIZE_MINIMIZED)
        return;
    // Example: a reference of 0,0,400,300 and a new size of 500 by 280 give dx 100 and dy -20.
    const int dx = width - RectWidth(m_reference);
    const int dy = height - RectHeight(m_reference);
    for (CControlLayoutItem& item : m_items) {
        // Items with no flags never move, so they are not looked up.
        if (!item.moveX && !item.moveY && !item.sizeX && !item.sizeY)
            continue;
        QWidget* control = ControlOf(item);
        if (!control)
            continue;
        const RECT target = LayoutTargetRect(item.initial, dx, dy, item.moveX, item.moveY, item.sizeX, item.sizeY);
        item.current = target;
        // current records the target even when the control is already there. Only a real change
        // calls setGeometry and update.
        if (SameRect(ControlRectInOwner(m_owner.data(), control), target))
            continue;
        // Qt applies geometry changes together at the next paint; the control is repainted whole.
        MoveControlInOwner(m_owner.data(), control, target);
        control->update();
    }
}

int TextNeedOfControl(const QWidget* control)
{
    if (!control)
        return -1;
    const QFontMetrics metrics(control->font());
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        // A word-wrapping label has no single width its text needs, so it reports -1 like an empty
        // one.
        if (label->text().isEmpty() || label->wordWrap())
            return -1;
        // Rich text and pictures measure themselves.
        if (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(label->text()))
            return label->sizeHint().width();
        const QMargins m = label->contentsMargins();
        // A negative indent counts as none here.
        const int indent = label->indent() > 0 ? label->indent() : 0;
        // A label shows its mnemonic mark only when it has a buddy.
        const QString text = label->buddy() ? ShownText(label->text()) : label->text();
        return LinesWidth(metrics, text) + 2 * label->margin() + indent + m.left() + m.right();
    }
    if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        if (button->text().isEmpty())
            return -1;
        QStyleOptionButton option;
        option.initFrom(button);
        // Example: text 60 wide, no icon, a button margin of 6 and a frame of 2 give 60 + 12 + 4 =
        // 76.
        int width = LinesWidth(metrics, ShownText(button->text()));
        if (!button->icon().isNull())
            width += button->iconSize().width() + 4;
        width += 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
        width += 2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
        return width;
    }
    if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control)) {
        const auto* button = static_cast<const QAbstractButton*>(control);
        // For these controls sizeHint already includes the indicator and the spacing before the
        // text.
        return button->text().isEmpty() ? -1 : button->sizeHint().width();
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(control)) {
        if (group->title().isEmpty())
            return -1;
        // The title sits inside the frame, indented by about a character on each side.
        return metrics.horizontalAdvance(ShownText(group->title())) + 2 * metrics.averageCharWidth() + 4;
    }
    return -1;
}

namespace {

// Working copy of a child. rect changes only here until the final pass applies it, and need is -1
// when the text imposes nothing.
struct FitBox {
    QWidget* control;
    QRect rect;
    int need;
};

// Opens a column of the given width at x: boxes from x on move right, boxes across it widen.
void OpenColumn(std::vector<FitBox>& boxes, int x, int width)
{
    // Example with x 100 and width 20: a box at left 120 moves to 140. A box at left 50 and width
    // 60 widens to 80. A box at left 50 and width 40, ending at 90, stays. A box ending exactly at
    // x also widens.
    for (FitBox& box : boxes) {
        if (box.rect.left() >= x)
            box.rect.translate(width, 0);
        else if (box.rect.left() + box.rect.width() >= x)
            box.rect.setWidth(box.rect.width() + width);
    }
}

// QRect's bottom() is top + height - 1, so adding 1 makes it exclusive. Rectangles that only touch
// vertically are not on the same row.
bool RowsOverlap(const QRect& a, const QRect& b) { return a.top() < b.bottom() + 1 && b.top() < a.bottom() + 1; }

}  // namespace

int FitControlsToText(QWidget* dialog, int gap)
{
    // Only a dialog without a layout is fitted. Only its direct, visible, non-window children take
    // part.
    if (!dialog || dialog->layout())
        return 0;
    std::vector<FitBox> boxes;
    for (QObject* child : dialog->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (!control || control->isWindow() || control->isHidden())
            continue;
        boxes.push_back(FitBox{control, control->geometry(), TextNeedOfControl(control)});
    }
    int grown = 0;
    // Each opening settles one control against one neighbour; the count of pairs bounds the work.
    const size_t limit = boxes.size() * boxes.size() + 1;
    // Each round opens at most one column and then rescans every box, because opening a column
    // moves the others.
    for (size_t round = 0; round < limit; ++round) {
        bool opened = false;
        for (const FitBox& box : boxes) {
            if (box.need < 0)
                continue;
            const int wantRight = box.rect.left() + box.need;
            // The nearest neighbour to the right on the same row that the text would run into.
            int neighbour = INT_MAX;
            for (const FitBox& other : boxes) {
                // A group box's own controls are no neighbours of its title.
                if (&other == &box || other.rect.left() <= box.rect.left() || !RowsOverlap(box.rect, other.rect) ||
                    box.rect.contains(other.rect))
                    continue;
                if (other.rect.left() < wantRight + gap)
                    neighbour = std::min(neighbour, other.rect.left());
            }
            const int right = box.rect.left() + box.rect.width();
            int at = -1;
            int width = 0;
            // Example with a box at left 10, width 50, need 80 and gap 6, so wantRight is 90. A
            // neighbour at 40 lies inside the box: open at 40, 56 wide. With no neighbour before
            // 96: open at 60, 30 wide. A neighbour at 70: open at 70, 26 wide. In the second case,
            // a neighbour further right moves too and is checked again next round.
            if (neighbour != INT_MAX && neighbour < right) {
                // The template laid a neighbour over this control: the text ends before it.
                at = neighbour;
                width = wantRight + gap - neighbour;
            } else if (box.need > box.rect.width()) {
                // The control widens, and its neighbours move with its right edge.
                at = right;
                width = box.need - box.rect.width();
            } else if (neighbour != INT_MAX) {
                at = neighbour;
                width = wantRight + gap - neighbour;
            }
            if (at >= 0) {
                OpenColumn(boxes, at, width);
                grown += width;
                opened = true;
                break;
            }
        }
        if (!opened)
            break;
    }
    // When nothing grew, no geometry is touched.
    if (grown == 0)
        return 0;
    for (const FitBox& box : boxes) {
        if (box.control->geometry() != box.rect)
            box.control->setGeometry(box.rect);
    }
    // resize is clamped by the minimum and maximum sizes, so a fixed-size dialog must have both
    // changed through setFixedSize.
    const bool fixed = dialog->minimumSize() == dialog->maximumSize();
    const QSize size(dialog->width() + grown, dialog->height());
    if (fixed)
        dialog->setFixedSize(size);
    else
        dialog->resize(size);
    return grown;
}

void LetButtonShrinkToText(QPushButton* button)
{
    if (!button)
        return;
    const int need = TextNeedOfControl(button);
    if (need < 0)
        return;
    QSizePolicy policy = button->sizePolicy();
    // Preferred lets a layout give the button less than its size hint, down to the minimum width
    // set next.
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    button->setSizePolicy(policy);
    button->setMinimumWidth(need);
}
