/*
 * Keeps a registry of live dialog views and gives each view tooltips taken from its controls' ids.
 * AddRemoveTools scans the child widgets and records a tool (control plus text) for each id that
 * HasTooltip accepts and whose text is not empty, then installs the view as event filter on that
 * control. ReactivateTooltips sets or clears the controls' tooltips from the current delay, and
 * eventFilter swallows tooltip events while the view is inactive, refreshing first when the delay
 * has changed. CreateTooltips must come before the rest; ApplyTooltipSettingsToAll reaches every
 * created view through the registry.
 */
#include "projects/dialogview.h"

#include <QAbstractButton>

#include <algorithm>
#include <QEvent>

#include "foundation/options.h"
#include "platform/ddx.h"

namespace {

// A function-local static, so the registry exists before any view is constructed; the constructor
// adds each view and the destructor removes it.
std::vector<CDialogView*>& LiveViews()
{
    static std::vector<CDialogView*> views;
    return views;
}

}  // namespace

CDialogView::CDialogView(QWidget* parent) : QWidget(parent) { LiveViews().push_back(this); }

CDialogView::~CDialogView()
{
    auto& views = LiveViews();
    // Erase-remove takes out every occurrence of this view, so ApplyTooltipSettingsToAll never
    // reaches a destroyed view.
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

int CDialogView::GetTooltipDelay() { return CurrentTooltipDelay(); }

void CDialogView::ApplyTooltipSettingsToAll()
{
    // Iterates over a copy, so a view built or destroyed during a reactivation cannot invalidate
    // the loop.
    const std::vector<CDialogView*> views = LiveViews();
    for (CDialogView* view : views)
        if (view->m_created)
            view->ReactivateTooltips();
}

CWideText CDialogView::GetTooltipText(int id) const
{
    CWideText text;
    // Ids of 0 and below load nothing; the empty text is read by AddRemoveTools as no tooltip.
    if (id > 0)
        text.LoadString(nullptr, unsigned(id));
    return text;
}

void CDialogView::AddRemoveTools(bool add)
{
    // Undoes the previous tools first. The tooltip is cleared only while it is still the text this
    // view set, and the QPointer reads as null once a control is deleted.
    for (const CTool& tool : m_tools) {
        if (!tool.control)
            continue;
        tool.control->removeEventFilter(this);
        if (tool.control->toolTip() == tool.text)
            tool.control->setToolTip(QString());
    }
    m_tools.clear();
    if (!add)
        return;
    // findChildren searches recursively, so nested controls count; child top-level windows are
    // skipped.
    const QList<QWidget*> controls = findChildren<QWidget*>();
    for (QWidget* control : controls) {
        if (control->isWindow())
            continue;
        const int id = ControlId(control);
        if (!HasTooltip(id))
            continue;
        const CWideText text = GetTooltipText(id);
        if (text.IsEmpty())
            continue;
        m_tools.push_back(CTool{control, QString::fromUtf16(text.Get(), text.GetLength())});
        control->installEventFilter(this);
        // A button that shows only a symbol is named by its tool text for screen readers.
        auto* button = qobject_cast<QAbstractButton*>(control);
        if (button && button->text().isEmpty() && button->accessibleName().isEmpty())
            button->setAccessibleName(m_tools.back().text);
    }
}

void CDialogView::CreateTooltips()
{
    // Set before ReactivateTooltips, which activates only a created view.
    m_created = true;
    AddRemoveTools(true);
    ReactivateTooltips();
}

void CDialogView::DestroyTooltips()
{
    AddRemoveTools(false);
    m_created = false;
    m_active = false;
}

void CDialogView::ReactivateTooltips()
{
    // The stored delay lets eventFilter notice a later mode change; with kTooltipDelayOff the view
    // turns inactive and every tool's tooltip is cleared.
    m_appliedDelay = GetTooltipDelay();
    m_active = m_created && WantsTooltips() && m_appliedDelay != kTooltipDelayOff;
    for (const CTool& tool : m_tools)
        if (tool.control)
            tool.control->setToolTip(m_active ? tool.text : QString());
}

bool CDialogView::eventFilter(QObject* watched, QEvent* event)
{
    const auto isTool = [this, watched]() {
        return std::any_of(m_tools.begin(), m_tools.end(),
                           [watched](const CTool& tool) { return tool.control == watched; });
    };
    if (event->type() == QEvent::ToolTip && isTool()) {
        // The mode may have changed since the tools were set up.
        if (GetTooltipDelay() != m_appliedDelay)
            ReactivateTooltips();
        // Returning true eats the event, so Qt shows no tooltip for the control.
        if (!m_active)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
