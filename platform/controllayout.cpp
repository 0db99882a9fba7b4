#include "platform/controllayout.h"

#include "platform/ddx.h"

namespace {

// One axis of the target: [a, b) shifted, stretched or kept.
void Anchor(int& a, int& b, int d, bool move, bool size)
{
    if (move && !size) {
        a += d;
        b += d;
    } else if (size && !move) {
        b += d;
    }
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
    item->id = ControlId(control);
    item->moveX = moveX;
    item->moveY = moveY;
    item->sizeX = sizeX;
    item->sizeY = sizeY;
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
    item->initial = item->current = control ? ControlRectInOwner(m_owner.data(), control) : RECT{0, 0, 0, 0};
    return true;
}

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
    const int dx = width - RectWidth(m_reference);
    const int dy = height - RectHeight(m_reference);
    for (CControlLayoutItem& item : m_items) {
        if (!item.moveX && !item.moveY && !item.sizeX && !item.sizeY)
            continue;
        QWidget* control = ControlOf(item);
        if (!control)
            continue;
        const RECT target = LayoutTargetRect(item.initial, dx, dy, item.moveX, item.moveY, item.sizeX, item.sizeY);
        item.current = target;
        if (SameRect(ControlRectInOwner(m_owner.data(), control), target))
            continue;
        // Qt applies geometry changes together at the next paint; the control is repainted whole.
        MoveControlInOwner(m_owner.data(), control, target);
        control->update();
    }
}
