// Command routing outside the menu bar: command targets, menus built from descriptions, the
// update pass that enables, checks and prunes menu items, toolbar buttons and dialog controls
// through the same update handlers, and the popup-menu helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QList>

#include "foundation/cmdui.h"
#include "foundation/geometry.h"
#include "foundation/text.h"

class QAbstractButton;
class QAction;
class QMenu;
class QMenuBar;
class QObject;
class QPoint;
class QToolBar;
class QWidget;
class CMenu;

// ---- Menu item and popup tracking flags ---------------------------------------------------

constexpr unsigned MF_BYCOMMAND = 0x0000;
constexpr unsigned MF_BYPOSITION = 0x0400;
constexpr unsigned MF_STRING = 0x0000;
constexpr unsigned MF_ENABLED = 0x0000;
constexpr unsigned MF_GRAYED = 0x0001;
constexpr unsigned MF_DISABLED = 0x0002;
constexpr unsigned MF_UNCHECKED = 0x0000;
constexpr unsigned MF_CHECKED = 0x0008;
constexpr unsigned MF_POPUP = 0x0010;
// The item's text is shown as it is: '&' marks no access key.
constexpr unsigned MF_OWNERDRAW = 0x0100;
constexpr unsigned MF_RADIOCHECK = 0x0200;
constexpr unsigned MF_SEPARATOR = 0x0800;

constexpr unsigned TPM_LEFTBUTTON = 0x0000;
constexpr unsigned TPM_RIGHTBUTTON = 0x0002;
constexpr unsigned TPM_LEFTALIGN = 0x0000;
constexpr unsigned TPM_CENTERALIGN = 0x0004;
constexpr unsigned TPM_RIGHTALIGN = 0x0008;
constexpr unsigned TPM_TOPALIGN = 0x0000;
constexpr unsigned TPM_VCENTERALIGN = 0x0010;
constexpr unsigned TPM_BOTTOMALIGN = 0x0020;
constexpr unsigned TPM_NONOTIFY = 0x0080;
constexpr unsigned TPM_RETURNCMD = 0x0100;

// The item id a menu reports for a sub-menu and for a position that holds no item.
constexpr unsigned kMenuSubMenuId = 0xFFFFFFFFu;
// Answer of the state queries for an item that is not there.
constexpr unsigned kMenuNoItem = 0xFFFFFFFFu;

// Window styles the controls take from their creators.
constexpr unsigned WS_CHILD = 0x40000000u;
constexpr unsigned WS_VISIBLE = 0x10000000u;
constexpr unsigned WS_DISABLED = 0x08000000u;
constexpr unsigned WS_CLIPSIBLINGS = 0x04000000u;
constexpr unsigned WS_CLIPCHILDREN = 0x02000000u;
constexpr unsigned WS_TABSTOP = 0x00010000u;

// Notification code of a clicked button (and of Enter in the address box).
constexpr int BN_CLICKED = 0;

// ---- Command targets ------------------------------------------------------------------------

// What a popup-menu helper hands to the owner's notification handler before showing a menu.
struct CPopupMenuRequest {
    CMenu* popupMenu = nullptr;  // the menu that will be shown (the sub-menu when one was chosen)
    unsigned menuId = 0;         // the menu resource
    int subMenuPos = -1;         // negative: the whole menu
    unsigned trackFlags = 0;     // TPM_ flags
    POINT* point = nullptr;      // the screen point where the menu opens
    void* data = nullptr;        // the caller's own value
};

// A window that serves commands. One dispatch routine takes the id and an optional command-UI
// object: with one it answers the command's state, without one it runs the command.
class ICommandTarget {
public:
    virtual ~ICommandTarget() = default;

    // True when the target has a handler for the command (with cmdUI: an update handler).
    virtual bool OnCmdMsg(unsigned id, CCmdUI* cmdUI) = 0;
    // A control's notification (a click, Enter, a drop-down request). By default a click runs
    // the command when its state allows.
    virtual bool OnControlNotify(unsigned id, int code, QWidget* source);
    // A popup-menu helper's notification before it shows a menu; a non-zero answer keeps the
    // menu from appearing.
    virtual intptr_t OnPopupMenuNotify(unsigned message, CMenu* popup, CPopupMenuRequest* request);
};

// Runs a command the way the frame does: the update handler is asked first and a disabled
// command is not run. Returns whether the target had a handler (a disabled command counts).
bool RunCommand(ICommandTarget* target, unsigned id);

// A table of handlers for a dispatch routine: command ids or ranges with a command handler, an
// update handler or both. The first entry whose range holds the id and that has the needed
// handler answers.
class CCommandMap {
public:
    using CommandFn = std::function<void(unsigned id)>;
    using UpdateFn = std::function<void(unsigned id, CCmdUI* cmdUI)>;

    void On(unsigned first, unsigned last, CommandFn command, UpdateFn update = {});
    void On(unsigned id, CommandFn command, UpdateFn update = {}) { On(id, id, std::move(command), std::move(update)); }
    void OnUpdate(unsigned first, unsigned last, UpdateFn update) { On(first, last, {}, std::move(update)); }

    bool Dispatch(unsigned id, CCmdUI* cmdUI) const;

private:
    struct Entry {
        unsigned first;
        unsigned last;
        CommandFn command;
        UpdateFn update;
    };
    std::vector<Entry> m_entries;
};

// A command target over a dispatch routine.
class CDispatchTarget final : public ICommandTarget {
public:
    using DispatchFn = std::function<bool(unsigned id, CCmdUI* cmdUI)>;
    explicit CDispatchTarget(DispatchFn dispatch) : m_dispatch(std::move(dispatch)) {}
    bool OnCmdMsg(unsigned id, CCmdUI* cmdUI) override { return m_dispatch && m_dispatch(id, cmdUI); }

private:
    DispatchFn m_dispatch;
};

// The command target of a widget (the widget itself, when it is one), or null.
ICommandTarget* CommandTargetOf(QWidget* window);
// The nearest command target among window and its ancestors, or null.
ICommandTarget* FindCommandTarget(QWidget* window);

// ---- Menus ----------------------------------------------------------------------------------

// One item of a menu description: a command (id and text), a separator, or a sub-menu.
struct CMenuTemplateItem {
    unsigned id = 0;
    std::u16string text;
    unsigned flags = 0;  // MF_GRAYED, MF_CHECKED as the menu starts
    bool popup = false;
    std::vector<CMenuTemplateItem> items;
};
using CMenuTemplate = std::vector<CMenuTemplateItem>;

CMenuTemplateItem MenuItem(unsigned id, const char16_t* text, unsigned flags = 0);
CMenuTemplateItem MenuSeparator();
CMenuTemplateItem MenuPopup(const char16_t* text, std::vector<CMenuTemplateItem> items);

// The program's menu resources: descriptions registered at start under their ids.
void RegisterMenuResource(unsigned resourceId, CMenuTemplate menu);
// Sets the sub-menu at one position of a menu resource that several windows share, each its own
// sub-menu: positions before it that nobody set yet hold empty sub-menus, the others stay.
void RegisterSubMenuResource(unsigned resourceId, int position, CMenuTemplateItem popup);
const CMenuTemplate* FindMenuResource(unsigned resourceId);

// A command id carried by an action (menu item or toolbar button); 0 when none.
void SetActionCommandId(QAction* action, unsigned id);
unsigned ActionCommandId(const QAction* action);

// A menu handle over a QMenu. A menu loaded or created through the handle is owned by it and
// destroyed with it; a handle made from an existing QMenu only refers to it. Sub-menus belong
// to the menu that holds them.
class CMenu {
public:
    CMenu() = default;
    explicit CMenu(QMenu* menu) : m_menu(menu) {}
    ~CMenu();
    CMenu(CMenu&& other) noexcept;
    CMenu& operator=(CMenu&& other) noexcept;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // Builds the menu of a registered description; false (and no menu) when there is none.
    bool LoadMenu(unsigned resourceId);
    bool CreatePopupMenu();
    // Destroys an owned menu and forgets the menu either way.
    bool DestroyMenu();
    // Gives up ownership and returns the menu.
    QMenu* Detach();

    QMenu* GetSafeHmenu() const { return m_menu; }
    bool IsNull() const { return m_menu == nullptr; }

    // Item count; -1 without a menu.
    int GetMenuItemCount() const;
    // 0 for a separator, kMenuSubMenuId for a sub-menu or a position without an item.
    unsigned GetMenuItemID(int pos) const;
    // The sub-menu at pos, as a handle that refers to it (null when the item is none).
    CMenu GetSubMenu(int pos) const;
    QAction* GetItemAction(int pos) const;

    bool AppendMenu(unsigned flags, unsigned id = 0, const char16_t* text = nullptr);
    // Inserts before pos (by position; past the end appends).
    bool InsertMenu(int pos, unsigned flags, unsigned id = 0, const char16_t* text = nullptr);
    // Appends or inserts a sub-menu, which this menu then holds.
    bool AppendSubMenu(CMenu&& subMenu, const char16_t* text, unsigned flags = 0);
    bool InsertSubMenu(int pos, CMenu&& subMenu, const char16_t* text, unsigned flags = 0);
    // Removes an item (a sub-menu is destroyed with it). By command the first item of that id,
    // sub-menus included, is taken.
    bool DeleteMenu(unsigned item, unsigned flags);

    // The item's former state (MF_GRAYED or MF_ENABLED; MF_CHECKED or MF_UNCHECKED), or
    // kMenuNoItem when there is no such item.
    unsigned EnableMenuItem(unsigned item, unsigned flags);
    unsigned CheckMenuItem(unsigned item, unsigned flags);
    // MF_GRAYED, MF_CHECKED, MF_SEPARATOR and MF_POPUP bits; kMenuNoItem without the item.
    unsigned GetMenuState(unsigned item, unsigned flags) const;
    CWideText GetMenuString(unsigned item, unsigned flags) const;
    bool SetMenuString(unsigned item, unsigned flags, const char16_t* text);

private:
    QAction* FindItem(unsigned item, unsigned flags, QMenu** holder = nullptr) const;

    QMenu* m_menu = nullptr;
    bool m_owned = false;
};

// Fills a QMenu (or a menu bar) from a description; the items carry their command ids.
void BuildMenu(QMenu* menu, const CMenuTemplate& items);
void BuildMenuBar(QMenuBar* bar, const CMenuTemplate& items);

// ---- Command-UI objects for menu items, actions and controls --------------------------------

// An action: a toolbar button or a menu-bar entry. Text changes are passed on unless the action
// keeps its own text (toolbar buttons).
class CActionCmdUI : public CCmdUI {
public:
    CActionCmdUI(unsigned id, QAction* action, bool takesText = true);

    void Enable(bool on = true) override;
    void SetCheck(int check = 1) override;
    void SetRadio(bool on = true) override;
    void SetText(const char16_t* text) override;

protected:
    virtual QAction* Action() const { return m_action; }

private:
    QAction* m_action;
    bool m_takesText;
};

// An item of a menu under an update pass. Handlers may add or remove items of m_pMenu; the
// state calls reach the item at m_nIndex while it still carries m_nID.
class CMenuCmdUI final : public CActionCmdUI {
public:
    explicit CMenuCmdUI(CMenu* menu) : CActionCmdUI(0, nullptr), m_pMenu(menu) {}
    CMenu* m_pMenu;

protected:
    QAction* Action() const override;
};

// The menu of a menu-item update, else null.
CMenu* CmdUIMenu(CCmdUI* cmdUI);

// A child control: buttons take checks, every control takes enabling and text.
class CControlCmdUI final : public CCmdUI {
public:
    CControlCmdUI(unsigned id, QWidget* control) : CCmdUI(id, control) {}

    void Enable(bool on = true) override;
    void SetCheck(int check = 1) override;
    void SetRadio(bool on = true) override;
    void SetText(const char16_t* text) override;
};

// ---- Update passes --------------------------------------------------------------------------

// The update pass over a menu and its sub-menus: each command item is offered to the target;
// items without an update handler keep their state; a sub-menu left empty is removed.
void UpdatePopupMenuItems(ICommandTarget* target, CMenu* menu);

// Offers each listed control of window (found by control id) to the target; ids without a
// control are passed over. The "own" form uses the window as its own target.
void RunControlUpdates(QWidget* window, ICommandTarget* target, const unsigned* ids, int count);
void RunOwnControlUpdates(QWidget* window, const unsigned* ids, int count);
// Offers every child control of window except the excluded ids; children with the id 0 or -1
// (labels, frames) are never offered. Child widgets without an id that hold controls (group
// boxes, frames) are walked too, since those controls belong to the window.
void UpdateChildControlsThrough(QWidget* window, ICommandTarget* target, const unsigned* excluded, int count);
void UpdateChildControls(QWidget* window, const unsigned* excluded, int count);

// Offers each action that carries a command id (separators and widgets without one are passed
// over).
void UpdateActions(ICommandTarget* target, const QList<QAction*>& actions, bool takeText);
void UpdateToolBarButtons(ICommandTarget* target, QToolBar* toolBar);

// ---- Wiring widgets to a target --------------------------------------------------------------

// Triggered toolbar buttons run their commands through the target.
void ConnectToolBarCommands(QToolBar* toolBar, ICommandTarget* target);
// Menu bar: every menu is updated through the target as it opens (its own items; its sub-menus
// when they open) and chosen items run their commands.
void ConnectMenuBarCommands(QMenuBar* bar, ICommandTarget* target);
// A button's click reaches the target as a control notification of its control id.
void ConnectCommandButton(QAbstractButton* button, ICommandTarget* target);
// Posts a control notification to the nearest command target above source (its parent first).
void PostControlNotify(QWidget* source, unsigned id, int code);

// ---- Popup menus ----------------------------------------------------------------------------

// Shows a menu at a screen point and answers the chosen item (null when none). Tests install a
// scripted one; the default one runs the menu.
class IPopupMenuTracker {
public:
    virtual ~IPopupMenuTracker() = default;
    virtual QAction* Track(QMenu* menu, const QPoint& screenPoint, unsigned flags, QWidget* owner) = 0;
};
// Installs a tracker (null restores the default); returns the previous one.
IPopupMenuTracker* SetPopupMenuTracker(IPopupMenuTracker* tracker);

// Loads menu resource menuId, takes its sub-menu at subMenuPos (negative: the whole menu),
// lets the target fill or veto it through message (with a target and a non-zero message),
// updates and tracks it. Returns the tracking result, or 0 when nothing was shown.
intptr_t ShowPopupMenu(QWidget* owner, ICommandTarget* target, unsigned menuId, int subMenuPos, unsigned trackFlags,
                       const POINT* point, unsigned message, void* data);
intptr_t ShowContextMenu(QWidget* owner, ICommandTarget* target, unsigned menuId, int subMenuPos,
                         unsigned trackFlags, const POINT* point, unsigned message);
// Updates the popup through the target (when given) and tracks it at point (null: the cursor).
// With TPM_RETURNCMD the chosen id (0 for none) is returned; otherwise the chosen command is
// posted to the owner, the nearest command target at or above it (without one, to the target),
// and the result is 1. 0 without a menu.
intptr_t TrackUpdatedPopupMenu(QWidget* owner, ICommandTarget* target, CMenu* popup, unsigned trackFlags,
                               const POINT* point);
