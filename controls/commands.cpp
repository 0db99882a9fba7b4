/*
 * Maps numeric command ids onto Qt menus, actions, toolbars and buttons, and routes them to
 * ICommandTarget objects. Menus are described as templates registered under a resource id and
 * built into QMenu trees, where each action carries its id in a dynamic property. Before a menu
 * shows, an update pass offers each command item to the target through a CCmdUI object, so the
 * target can enable, check or retitle it. Running a command first probes its enabled state the
 * same way, then calls OnCmdMsg with no CCmdUI. Popup menus go through a replaceable tracker, and
 * a chosen command is posted to run later on the event loop.
 */
#include "controls/commands.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolBar>
#include <QVariant>

#include <map>

#include "platform/ddx.h"
#include "platform/qtwindowtext.h"

namespace {

// Dynamic property names: the first holds each action's command id, the second marks a menu
// already connected by WireMenu so it is not connected twice.
const char kCommandIdProperty[] = "kstCmdId";
const char kMenuWiredProperty[] = "kstCmdWired";

// A null pointer gives an empty string.
QString ToQString(const char16_t* text) { return QString::fromUtf16(text ? text : u""); }

QString ToQString(const std::u16string& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

// A function-local static is built on first use, so registration from other files' static objects
// does not depend on the order in which files are set up.
std::map<unsigned, CMenuTemplate>& MenuRegistry()
{
    static std::map<unsigned, CMenuTemplate> registry;
    return registry;
}

// Flags only turn things off or on: an action is never re-enabled or unchecked here, and
// MF_CHECKED also makes the action checkable.
void ApplyItemFlags(QAction* action, unsigned flags)
{
    if (flags & (MF_GRAYED | MF_DISABLED))
        action->setEnabled(false);
    if (flags & MF_CHECKED) {
        action->setCheckable(true);
        action->setChecked(true);
    }
}

// Holder is a QMenu or a QMenuBar. A popup item gets a new QMenu parented to parent, so it is
// deleted with it, and is filled by recursing through BuildMenu. Id 0 with empty text, which is
// what MenuSeparator gives, makes a separator; id 0 with text makes an action that update passes
// skip.
template <typename Holder>
void AddTemplateItems(Holder* holder, QWidget* parent, const CMenuTemplate& items)
{
    for (const CMenuTemplateItem& item : items) {
        if (item.popup) {
            auto* sub = new QMenu(parent);
            sub->setTitle(ToQString(item.text));
            BuildMenu(sub, item.items);
            ApplyItemFlags(holder->addMenu(sub), item.flags);
        } else if (item.id == 0 && item.text.empty()) {
            holder->addSeparator();
        } else {
            QAction* action = holder->addAction(ToQString(item.text));
            SetActionCommandId(action, item.id);
            ApplyItemFlags(action, item.flags);
        }
    }
}

// The pass over one menu: command items are offered to the target; with recurse, sub-menus are
// updated as well and removed when left empty.
void UpdateMenuPass(ICommandTarget* target, CMenu* menu, bool recurse)
{
    if (!target || !menu || menu->IsNull())
        return;
    // One state object serves every item; its per-item fields are reset before each call.
    CMenuCmdUI state(menu);
    int count = menu->GetMenuItemCount();
    for (int index = 0; index < count; ++index) {
        // GetMenuItemID gives 0 for separators and id-less actions, and kMenuSubMenuId both for
        // sub-menus and for a position past the end.
        const unsigned id = menu->GetMenuItemID(index);
        if (id == 0)
            continue;
        unsigned handled = 0;
        if (id == kMenuSubMenuId) {
            // WireMenu runs non-recursive passes, because each sub-menu gets its own pass when it
            // opens.
            if (!recurse)
                continue;
            CMenu sub = menu->GetSubMenu(index);
            if (!sub.IsNull()) {
                UpdateMenuPass(target, &sub, true);
                // A sub-menu that its own pass emptied is removed, so no empty popup is shown.
                if (sub.GetMenuItemCount() == 0)
                    menu->DeleteMenu(unsigned(index), MF_BYPOSITION);
            }
        } else {
            state.m_nID = id;
            state.m_nIndex = unsigned(index);
            state.m_nIndexMax = unsigned(count);
            state.m_bEnableChanged = false;
            state.m_bContinueRouting = false;
            // The handler may insert or remove items, which is why the count is read again below.
            target->OnCmdMsg(id, &state);
            handled = id;
        }
        // Example: items A, B, C, D; at index 1 the handler for B removes B. now is 3, index
        // becomes 0, item 0 is A, not B, so the loop's increment moves to index 1, which is C.
        // Removing item 0 gives -1, which the increment brings back to 0.
        const int now = menu->GetMenuItemCount();
        if (now < count) {
            // Items went away: step back by the difference, then past copies of the command just
            // handled, so that the next position is the first item not yet seen.
            index -= count - now;
            if (index < -1)
                index = -1;
            while (handled != 0 && index >= 0 && index < now && menu->GetMenuItemID(index) == handled)
                ++index;
        }
        // When items were added, the larger count lets the loop reach them.
        count = now;
    }
}

// The object whose life bounds a connection or a posted call made for target.
QObject* ContextFor(ICommandTarget* target, QObject* fallback)
{
    // A target that is also a QObject bounds the connection, so it ends when the target is
    // destroyed; otherwise the fallback does.
    if (auto* object = dynamic_cast<QObject*>(target))
        return object;
    return fallback;
}

// Only this menu is connected now; its sub-menus are connected the first time it shows, and the
// property keeps repeated showings or repeated wiring from adding connections.
void WireMenu(QMenu* menu, ICommandTarget* target, QObject* context)
{
    if (!menu || menu->property(kMenuWiredProperty).toBool())
        return;
    menu->setProperty(kMenuWiredProperty, true);
    // The lambda keeps a raw target pointer; the context object ends the connection when it is
    // destroyed.
    QObject::connect(menu, &QMenu::aboutToShow, context, [menu, target, context]() {
        CMenu handle(menu);
        UpdateMenuPass(target, &handle, false);
        for (QAction* action : menu->actions())
            WireMenu(action->menu(), target, context);
    });
}

// The default tracker shifts the point by the menu's size hint: with TPM_RIGHTALIGN, a width of
// 200 and x 500, the left edge goes to 300. exec blocks until an item is chosen or the menu is
// dismissed, and gives the chosen action or null.
class CExecMenuTracker final : public IPopupMenuTracker {
public:
    QAction* Track(QMenu* menu, const QPoint& screenPoint, unsigned flags, QWidget*) override
    {
        if (!menu || menu->actions().isEmpty())
            return nullptr;
        const QSize size = menu->sizeHint();
        QPoint at = screenPoint;
        if (flags & TPM_RIGHTALIGN)
            at.rx() -= size.width();
        else if (flags & TPM_CENTERALIGN)
            at.rx() -= size.width() / 2;
        if (flags & TPM_BOTTOMALIGN)
            at.ry() -= size.height();
        else if (flags & TPM_VCENTERALIGN)
            at.ry() -= size.height() / 2;
        return menu->exec(at);
    }
};

CExecMenuTracker g_ExecTracker;
// Never null: SetPopupMenuTracker puts the default back when given null.
IPopupMenuTracker* g_Tracker = &g_ExecTracker;

// The nearest command target up from owner wins over the one passed in. The call is queued,
// capturing only the id, so it runs after tracking returns and after the menu wrapper has gone,
// and it is bound to the context object's life.
void PostCommand(QWidget* owner, ICommandTarget* target, unsigned id)
{
    ICommandTarget* destination = FindCommandTarget(owner);
    if (!destination)
        destination = target;
    if (!destination)
        return;
    QObject* context = ContextFor(destination, owner);
    if (!context)
        context = qApp;
    QMetaObject::invokeMethod(context, [destination, id]() { RunCommand(destination, id); }, Qt::QueuedConnection);
}

}  // namespace

// ---- Command targets ------------------------------------------------------------------------

bool ICommandTarget::OnControlNotify(unsigned id, int code, QWidget*)
{
    // Only clicks become commands; every other code is reported as not handled.
    if (code != BN_CLICKED)
        return false;
    return RunCommand(this, id);
}

intptr_t ICommandTarget::OnPopupMenuNotify(unsigned, CMenu*, CPopupMenuRequest*) { return 0; }

bool RunCommand(ICommandTarget* target, unsigned id)
{
    // If the update handler disables the command, true is returned without running it, so the
    // command still counts as handled. A null CCmdUI then asks the target to run it.
    if (!target || id == 0)
        return false;
    CCmdUIProbe probe(id);
    target->OnCmdMsg(id, &probe);
    if (!probe.IsEnabled())
        return true;
    return target->OnCmdMsg(id, nullptr);
}

void CCommandMap::On(unsigned first, unsigned last, CommandFn command, UpdateFn update)
{
    // The range is inclusive at both ends; entries are searched in the order they were added.
    m_entries.push_back(Entry{first, last, std::move(command), std::move(update)});
}

bool CCommandMap::Dispatch(unsigned id, CCmdUI* cmdUI) const
{
    // The first entry covering the id that has the needed callback wins. With On(100, 110, cmd,
    // nullptr) and then On(105, 105, nullptr, upd), an update for 105 goes to upd, while running
    // 105 goes to cmd.
    for (const Entry& entry : m_entries) {
        if (id < entry.first || id > entry.last)
            continue;
        if (cmdUI && entry.update) {
            entry.update(id, cmdUI);
            return true;
        }
        if (!cmdUI && entry.command) {
            entry.command(id);
            return true;
        }
    }
    return false;
}

ICommandTarget* CommandTargetOf(QWidget* window) { return dynamic_cast<ICommandTarget*>(window); }

ICommandTarget* FindCommandTarget(QWidget* window)
{
    // The window itself is checked before its parents.
    for (QWidget* w = window; w; w = w->parentWidget()) {
        if (ICommandTarget* target = CommandTargetOf(w))
            return target;
    }
    return nullptr;
}

// ---- Menus ----------------------------------------------------------------------------------

CMenuTemplateItem MenuItem(unsigned id, const char16_t* text, unsigned flags)
{
    CMenuTemplateItem item;
    item.id = id;
    item.text = text ? text : u"";
    item.flags = flags;
    return item;
}

// A default item has id 0, empty text and no popup, which AddTemplateItems turns into a separator.
CMenuTemplateItem MenuSeparator() { return CMenuTemplateItem{}; }

CMenuTemplateItem MenuPopup(const char16_t* text, std::vector<CMenuTemplateItem> items)
{
    CMenuTemplateItem item;
    item.text = text ? text : u"";
    item.popup = true;
    item.items = std::move(items);
    return item;
}

void RegisterMenuResource(unsigned resourceId, CMenuTemplate menu) { MenuRegistry()[resourceId] = std::move(menu); }

// Missing positions are padded with empty popups: registering position 2 into an empty menu first
// adds two at 0 and 1. The item is forced to be a popup, and a negative position is ignored.
void RegisterSubMenuResource(unsigned resourceId, int position, CMenuTemplateItem popup)
{
    if (position < 0)
        return;
    CMenuTemplate& menu = MenuRegistry()[resourceId];
    while (int(menu.size()) <= position)
        menu.push_back(MenuPopup(u"", {}));
    popup.popup = true;
    menu[size_t(position)] = std::move(popup);
}

// The pointer stays valid across later registrations, since map nodes do not move, but its
// contents change if the same id is registered again.
const CMenuTemplate* FindMenuResource(unsigned resourceId)
{
    auto& registry = MenuRegistry();
    auto it = registry.find(resourceId);
    return it == registry.end() ? nullptr : &it->second;
}

void SetActionCommandId(QAction* action, unsigned id)
{
    if (action)
        action->setProperty(kCommandIdProperty, id);
}

unsigned ActionCommandId(const QAction* action)
{
    // Separators, null actions and actions without the property all give 0.
    if (!action || action->isSeparator())
        return 0;
    const QVariant id = action->property(kCommandIdProperty);
    return id.isValid() ? id.toUInt() : 0;
}

void BuildMenu(QMenu* menu, const CMenuTemplate& items)
{
    if (menu)
        AddTemplateItems(menu, menu, items);
}

void BuildMenuBar(QMenuBar* bar, const CMenuTemplate& items)
{
    if (bar)
        AddTemplateItems(bar, bar, items);
}

// Only a menu this wrapper made with LoadMenu or CreatePopupMenu is deleted.
CMenu::~CMenu() { DestroyMenu(); }

CMenu::CMenu(CMenu&& other) noexcept : m_menu(other.m_menu), m_owned(other.m_owned)
{
    other.m_menu = nullptr;
    other.m_owned = false;
}

CMenu& CMenu::operator=(CMenu&& other) noexcept
{
    if (this != &other) {
        DestroyMenu();
        m_menu = other.m_menu;
        m_owned = other.m_owned;
        other.m_menu = nullptr;
        other.m_owned = false;
    }
    return *this;
}

// The previous menu is released first, so on failure the wrapper is left empty.
bool CMenu::LoadMenu(unsigned resourceId)
{
    DestroyMenu();
    const CMenuTemplate* description = FindMenuResource(resourceId);
    if (!description)
        return false;
    m_menu = new QMenu();
    m_owned = true;
    BuildMenu(m_menu, *description);
    return true;
}

bool CMenu::CreatePopupMenu()
{
    DestroyMenu();
    m_menu = new QMenu();
    m_owned = true;
    return true;
}

bool CMenu::DestroyMenu()
{
    if (!m_menu)
        return false;
    if (m_owned)
        delete m_menu;
    m_menu = nullptr;
    m_owned = false;
    return true;
}

QMenu* CMenu::Detach()
{
    QMenu* menu = m_menu;
    m_menu = nullptr;
    m_owned = false;
    return menu;
}

// -1 means no menu, which keeps it apart from an empty menu's 0.
int CMenu::GetMenuItemCount() const { return m_menu ? int(m_menu->actions().size()) : -1; }

QAction* CMenu::GetItemAction(int pos) const
{
    if (!m_menu || pos < 0)
        return nullptr;
    const QList<QAction*> actions = m_menu->actions();
    return pos < actions.size() ? actions[pos] : nullptr;
}

unsigned CMenu::GetMenuItemID(int pos) const
{
    QAction* action = GetItemAction(pos);
    if (!action || action->menu())
        return kMenuSubMenuId;
    return ActionCommandId(action);
}

// Gives a null wrapper when pos is out of range or holds no sub-menu.
CMenu CMenu::GetSubMenu(int pos) const
{
    QAction* action = GetItemAction(pos);
    return CMenu(action ? action->menu() : nullptr);
}

bool CMenu::AppendMenu(unsigned flags, unsigned id, const char16_t* text)
{
    return InsertMenu(-1, flags, id, text);
}

// A pos of -1 or past the end gives a null action, and insertAction with null appends. Popups are
// refused here and go through InsertSubMenu. The action is parented to the menu, so DeleteMenu
// deletes it.
bool CMenu::InsertMenu(int pos, unsigned flags, unsigned id, const char16_t* text)
{
    if (!m_menu || (flags & MF_POPUP))
        return false;
    auto* action = new QAction(m_menu);
    if (flags & MF_SEPARATOR) {
        action->setSeparator(true);
    } else {
        QString shown = ToQString(text);
        if (flags & MF_OWNERDRAW) {
            // Addresses and names: an '&' in them is text, not an access key.
            shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
            // This mark tells GetMenuString and SetMenuString to undo and redo the doubling: "a&b"
            // is shown from "a&&b" and read back as "a&b".
            action->setProperty("kstLiteralText", true);
        }
        action->setText(shown);
        SetActionCommandId(action, id);
        ApplyItemFlags(action, flags);
    }
    m_menu->insertAction(GetItemAction(pos), action);
    return true;
}

bool CMenu::AppendSubMenu(CMenu&& subMenu, const char16_t* text, unsigned flags)
{
    return InsertSubMenu(-1, std::move(subMenu), text, flags);
}

// Detach takes the QMenu out of subMenu, so subMenu will not delete it. Reparenting passes the
// window flags because setParent without them resets a widget's window flags, which would stop it
// being a popup.
bool CMenu::InsertSubMenu(int pos, CMenu&& subMenu, const char16_t* text, unsigned flags)
{
    if (!m_menu || subMenu.IsNull())
        return false;
    QMenu* sub = subMenu.Detach();
    if (sub->parentWidget() != m_menu)
        sub->setParent(m_menu, sub->windowFlags());
    sub->setTitle(ToQString(text));
    QAction* action = m_menu->insertMenu(GetItemAction(pos), sub);
    ApplyItemFlags(action, flags);
    return true;
}

// By position only this level is searched; by command the search goes depth-first into sub-menus,
// the first match wins, and holder is set to the menu that directly holds the item.
QAction* CMenu::FindItem(unsigned item, unsigned flags, QMenu** holder) const
{
    if (!m_menu)
        return nullptr;
    if (flags & MF_BYPOSITION) {
        if (holder)
            *holder = m_menu;
        return GetItemAction(int(item));
    }
    for (QAction* action : m_menu->actions()) {
        if (QMenu* sub = action->menu()) {
            CMenu inner(sub);
            if (QAction* found = inner.FindItem(item, flags, holder))
                return found;
        } else if (!action->isSeparator() && ActionCommandId(action) == item) {
            if (holder)
                *holder = m_menu;
            return action;
        }
    }
    return nullptr;
}

// The sub-menu or action is deleted only when holder is its parent; an item owned elsewhere is
// just taken out.
bool CMenu::DeleteMenu(unsigned item, unsigned flags)
{
    QMenu* holder = nullptr;
    QAction* action = FindItem(item, flags, &holder);
    if (!action)
        return false;
    if (QMenu* sub = action->menu()) {
        holder->removeAction(action);
        if (sub->parent() == holder)
            delete sub;
        return true;
    }
    holder->removeAction(action);
    if (action->parent() == holder)
        delete action;
    return true;
}

// kMenuNoItem when no item is found; otherwise MF_ bits, where 0 means enabled, unchecked and
// plain.
unsigned CMenu::GetMenuState(unsigned item, unsigned flags) const
{
    QAction* action = FindItem(item, flags);
    if (!action)
        return kMenuNoItem;
    unsigned state = 0;
    if (!action->isEnabled())
        state |= MF_GRAYED;
    if (action->isCheckable() && action->isChecked())
        state |= MF_CHECKED;
    if (action->isSeparator())
        state |= MF_SEPARATOR;
    if (action->menu())
        state |= MF_POPUP;
    return state;
}

unsigned CMenu::EnableMenuItem(unsigned item, unsigned flags)
{
    QAction* action = FindItem(item, flags);
    if (!action)
        return kMenuNoItem;
    const unsigned previous = action->isEnabled() ? MF_ENABLED : MF_GRAYED;
    // Any flags without the grayed or disabled bits enable the item.
    action->setEnabled((flags & (MF_GRAYED | MF_DISABLED)) == 0);
    return previous;
}

unsigned CMenu::CheckMenuItem(unsigned item, unsigned flags)
{
    QAction* action = FindItem(item, flags);
    if (!action)
        return kMenuNoItem;
    const unsigned previous = action->isCheckable() && action->isChecked() ? MF_CHECKED : MF_UNCHECKED;
    const bool check = (flags & MF_CHECKED) != 0;
    // Unchecking also makes the action non-checkable, so GetMenuState reports it as unchecked.
    action->setCheckable(check);
    action->setChecked(check);
    return previous;
}

CWideText CMenu::GetMenuString(unsigned item, unsigned flags) const
{
    QAction* action = FindItem(item, flags);
    if (!action)
        return CWideText();
    QString text = action->text();
    // Only literal-text items have their doubled '&' undone; other texts come back with their
    // access-key markers.
    if (action->property("kstLiteralText").toBool())
        text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    CWideText result;
    result.Assign(reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()));
    return result;
}

bool CMenu::SetMenuString(unsigned item, unsigned flags, const char16_t* text)
{
    QAction* action = FindItem(item, flags);
    if (!action)
        return false;
    QString shown = ToQString(text);
    if (action->property("kstLiteralText").toBool())
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    action->setText(shown);
    return true;
}

// ---- Command-UI objects ---------------------------------------------------------------------

CActionCmdUI::CActionCmdUI(unsigned id, QAction* action, bool takesText)
    : CCmdUI(id), m_action(action), m_takesText(takesText)
{
}

void CActionCmdUI::Enable(bool on)
{
    // Marks that an update handler spoke for this command, even when there is no action to change.
    m_bEnableChanged = true;
    if (QAction* action = Action())
        action->setEnabled(on);
}

void CActionCmdUI::SetCheck(int check)
{
    if (QAction* action = Action()) {
        action->setCheckable(check != 0);
        action->setChecked(check != 0);
    }
}

void CActionCmdUI::SetRadio(bool on) { SetCheck(on ? 1 : 0); }

void CActionCmdUI::SetText(const char16_t* text)
{
    QAction* action = Action();
    // Only when made with takesText; toolbar updates pass false, so their button texts stay as
    // they are.
    if (action && m_takesText)
        action->setText(ToQString(text));
}

QAction* CMenuCmdUI::Action() const
{
    // The action is used only while the item at m_nIndex still carries m_nID, so a handler that
    // moved or removed items does not change a different item.
    if (!m_pMenu || m_pMenu->GetMenuItemID(int(m_nIndex)) != m_nID)
        return nullptr;
    return m_pMenu->GetItemAction(int(m_nIndex));
}

CMenu* CmdUIMenu(CCmdUI* cmdUI)
{
    // Null for any command-UI object that is not a menu item's.
    auto* menuState = dynamic_cast<CMenuCmdUI*>(cmdUI);
    return menuState ? menuState->m_pMenu : nullptr;
}

void CControlCmdUI::Enable(bool on)
{
    m_bEnableChanged = true;
    if (m_pOther)
        m_pOther->setEnabled(on);  // a focused control gives the focus to the next one
}

void CControlCmdUI::SetCheck(int check)
{
    // Controls that are not buttons ignore checks. A tristate box maps 0 to unchecked, 1 to
    // checked and any other value to partly checked; other buttons change only if checkable.
    auto* button = qobject_cast<QAbstractButton*>(m_pOther);
    if (!button)
        return;
    auto* box = qobject_cast<QCheckBox*>(button);
    if (box && box->isTristate()) {
        box->setCheckState(check == 0 ? Qt::Unchecked : check == 1 ? Qt::Checked : Qt::PartiallyChecked);
        return;
    }
    if (button->isCheckable())
        button->setChecked(check != 0);
}

void CControlCmdUI::SetRadio(bool on) { SetCheck(on ? 1 : 0); }

void CControlCmdUI::SetText(const char16_t* text)
{
    if (!m_pOther)
        return;
    CQtWindowText window(m_pOther);
    const QString wanted = ToQString(text);
    const int length = window.GetTextLength();
    // The text is read only when the lengths match, and an equal text is not set again, so an
    // unchanged control is left alone.
    if (length == wanted.size()) {
        std::u16string current(size_t(length) + 1, u'\0');
        window.GetText(current.data(), length + 1);
        current.resize(size_t(length));
        if (current == wanted.toStdU16String())
            return;
    }
    window.SetText(text ? text : u"");
}

// ---- Update passes --------------------------------------------------------------------------

void UpdatePopupMenuItems(ICommandTarget* target, CMenu* menu) { UpdateMenuPass(target, menu, true); }

void RunControlUpdates(QWidget* window, ICommandTarget* target, const unsigned* ids, int count)
{
    // Ids with no matching child control are skipped; a count of 0 or less does nothing.
    if (!window || !target || !ids)
        return;
    for (int i = 0; i < count; ++i) {
        QWidget* control = FindControl(window, int(ids[i]));
        if (!control)
            continue;
        CControlCmdUI state(ids[i], control);
        target->OnCmdMsg(ids[i], &state);
    }
}

void RunOwnControlUpdates(QWidget* window, const unsigned* ids, int count)
{
    RunControlUpdates(window, CommandTargetOf(window), ids, count);
}

namespace {

bool IsExcluded(unsigned id, const unsigned* excluded, int count)
{
    for (int i = 0; excluded && i < count; ++i) {
        if (excluded[i] == id)
            return true;
    }
    return false;
}

void UpdateChildrenOf(QWidget* window, ICommandTarget* target, const unsigned* excluded, int count)
{
    // Only direct children are taken; separate top-level windows are skipped.
    const QList<QWidget*> children = window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (child->isWindow())
            continue;
        const int id = ControlId(child);
        // A child without an id (0, -1 or 0xFFFF) is treated as a container and searched in; a
        // child with an id is updated but not descended into.
        if (id == 0 || id == -1 || id == 0xFFFF) {
            UpdateChildrenOf(child, target, excluded, count);
            continue;
        }
        if (IsExcluded(unsigned(id), excluded, count))
            continue;
        CControlCmdUI state(unsigned(id), child);
        target->OnCmdMsg(unsigned(id), &state);
    }
}

}  // namespace

void UpdateChildControlsThrough(QWidget* window, ICommandTarget* target, const unsigned* excluded, int count)
{
    if (window && target)
        UpdateChildrenOf(window, target, excluded, count);
}

void UpdateChildControls(QWidget* window, const unsigned* excluded, int count)
{
    UpdateChildControlsThrough(window, CommandTargetOf(window), excluded, count);
}

void UpdateActions(ICommandTarget* target, const QList<QAction*>& actions, bool takeText)
{
    if (!target)
        return;
    for (QAction* action : actions) {
        const unsigned id = ActionCommandId(action);
        // Actions without a command id are skipped.
        if (id == 0)
            continue;
        CActionCmdUI state(id, action, takeText);
        target->OnCmdMsg(id, &state);
    }
}

void UpdateToolBarButtons(ICommandTarget* target, QToolBar* toolBar)
{
    if (toolBar)
        UpdateActions(target, toolBar->actions(), false);
}

// ---- Wiring ---------------------------------------------------------------------------------

void ConnectToolBarCommands(QToolBar* toolBar, ICommandTarget* target)
{
    if (!toolBar || !target)
        return;
    // actionTriggered fires for the toolbar's own actions; the id is read at trigger time.
    QObject::connect(toolBar, &QToolBar::actionTriggered, ContextFor(target, toolBar), [target](QAction* action) {
        if (const unsigned id = ActionCommandId(action))
            RunCommand(target, id);
    });
}

void ConnectMenuBarCommands(QMenuBar* bar, ICommandTarget* target)
{
    if (!bar || !target)
        return;
    QObject* context = ContextFor(target, bar);
    // Only the menus the bar holds now are wired; menus added later are not.
    for (QAction* action : bar->actions())
        WireMenu(action->menu(), target, context);
    // QMenuBar::triggered also reports actions chosen in its menus, so one connection runs every
    // menu command.
    QObject::connect(bar, &QMenuBar::triggered, context, [target](QAction* action) {
        if (const unsigned id = ActionCommandId(action))
            RunCommand(target, id);
    });
}

void ConnectCommandButton(QAbstractButton* button, ICommandTarget* target)
{
    if (!button || !target)
        return;
    QObject::connect(button, &QAbstractButton::clicked, ContextFor(target, button), [button, target]() {
        // The id is read at click time, so a later change of the control id applies.
        target->OnControlNotify(unsigned(ControlId(button)), BN_CLICKED, button);
    });
}

void PostControlNotify(QWidget* source, unsigned id, int code)
{
    if (!source)
        return;
    // The guard drops the notification when the source is deleted before it is delivered, and the
    // target is looked up from the parent only at delivery.
    QPointer<QWidget> guard(source);
    QMetaObject::invokeMethod(
        source,
        [guard, id, code]() {
            if (!guard)
                return;
            if (ICommandTarget* target = FindCommandTarget(guard->parentWidget()))
                target->OnControlNotify(id, code, guard);
        },
        Qt::QueuedConnection);
}

// ---- Popup menus ----------------------------------------------------------------------------

IPopupMenuTracker* SetPopupMenuTracker(IPopupMenuTracker* tracker)
{
    // Gives the previous custom tracker, or null when the default was in use.
    IPopupMenuTracker* previous = g_Tracker == &g_ExecTracker ? nullptr : g_Tracker;
    g_Tracker = tracker ? tracker : &g_ExecTracker;
    return previous;
}

intptr_t TrackUpdatedPopupMenu(QWidget* owner, ICommandTarget* target, CMenu* popup, unsigned trackFlags,
                               const POINT* point)
{
    if (!popup || popup->IsNull())
        return 0;
    // Items are updated first, so enabled and checked states match the moment the menu opens.
    if (target)
        UpdatePopupMenuItems(target, popup);
    const QPoint at = point ? QPoint(point->x, point->y) : QCursor::pos();
    QAction* chosen = g_Tracker->Track(popup->GetSafeHmenu(), at, trackFlags, owner);
    const unsigned id = chosen ? ActionCommandId(chosen) : 0;
    // With TPM_RETURNCMD the id, or 0 when dismissed, is returned and nothing runs; otherwise the
    // choice is posted and 1 is returned even when nothing was chosen.
    if (trackFlags & TPM_RETURNCMD)
        return intptr_t(id);
    if (id != 0)
        PostCommand(owner, target, id);
    return 1;
}

intptr_t ShowPopupMenu(QWidget* owner, ICommandTarget* target, unsigned menuId, int subMenuPos, unsigned trackFlags,
                       const POINT* point, unsigned message, void* data)
{
    // The point is fixed once here, so the request and the tracking use the same one;
    // request.point lets the target move it.
    POINT at{0, 0};
    if (point) {
        at = *point;
    } else {
        const QPoint cursor = QCursor::pos();
        at = POINT{cursor.x(), cursor.y()};
    }
    CMenu menu;
    if (!menu.LoadMenu(menuId))
        return 0;
    CMenu subMenu;
    CMenu* popup = &menu;
    // A non-negative position shows that sub-menu instead of the whole menu; a position with no
    // sub-menu shows nothing.
    if (subMenuPos >= 0) {
        subMenu = menu.GetSubMenu(subMenuPos);
        if (subMenu.IsNull())
            return 0;
        popup = &subMenu;
    }
    if (target && message != 0) {
        CPopupMenuRequest request;
        request.popupMenu = popup;
        request.menuId = menuId;
        request.subMenuPos = subMenuPos;
        request.trackFlags = trackFlags;
        request.point = &at;
        request.data = data;
        // A non-zero answer from the target cancels the menu; the target may also change the popup
        // before it is tracked.
        if (target->OnPopupMenuNotify(message, popup, &request) != 0)
            return 0;
    }
    return TrackUpdatedPopupMenu(owner, target, popup, trackFlags, &at);
}

intptr_t ShowContextMenu(QWidget* owner, ICommandTarget* target, unsigned menuId, int subMenuPos,
                         unsigned trackFlags, const POINT* point, unsigned message)
{
    // The same as ShowPopupMenu with no extra data for the target.
    return ShowPopupMenu(owner, target, menuId, subMenuPos, trackFlags, point, message, nullptr);
}
