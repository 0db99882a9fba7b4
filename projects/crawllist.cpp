/*
 * Builds the crawl steps' entry list, its header and the list commands the step views reach by
 * menu and keys. CCrawlList shows the session's entries as rows it does not own, and uses the
 * rows' selection as their check marks. CCrawlHeaderCtrl draws the check icon from every session
 * entry and keeps one sort mark per column. RunCrawlListCommand and CCrawlViewKeys turn menu items
 * and keys into the move, copy and delete operations on the checked entries.
 * AttachCrawlListCommands must run after the list exists: it registers the menus, points the
 * list's menu at itself and installs the key filter.
 */
#include "projects/crawllist.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPolygon>

#include "controls/commands.h"
#include "controls/titletip.h"
#include "platform/msgbox.h"
#include "projects/crawldesk.h"
#include "projects/listcommands.h"
#include "projects/pagelist.h"

namespace {

// Column titles with their layout codes.
std::u16string ColumnTitle(int column)
{
    // Maps a column's item data to its string resource id and a layout-code prefix; a column not
    // in the table gets an empty title.
    static const struct {
        int column;
        unsigned id;
        const char16_t* codes;
    } kTitles[] = {
        {1, 4050, u"\x02"},  {3, 4051, u"\x02"},  {4, 4052, u"\x02"},  {5, 4053, u"\x01"},
        {6, 4054, u"\x09\x06\x01"}, {7, 4055, u"\x02"}, {18, 4056, u"\x02"}, {19, 4057, u"\x02"},
        {20, 4058, u"\x02"}, {21, 4059, u"\x02"}, {22, 4060, u"\x02"},
    };
    for (const auto& t : kTitles) {
        if (t.column == column) {
            CWideText text;
            text.LoadString(nullptr, t.id);
            // The layout codes go in front of the loaded text, so the header sees them at the
            // start of each title.
            return std::u16string(t.codes) + text.Get();
        }
    }
    return std::u16string();
}

bool IsChecked(const CTreeListRow* row) { return (row->m_flags & CTreeListRow::kRowSelected) != 0; }

}  // namespace

// ---- menus -----------------------------------------------------------------------------------

int CrawlListSubMenu(int step)
{
    // Only the rules and collect steps have their own sub-menus; any other step, the save step
    // included, gets sub-menu 5.
    switch (step) {
    case kCrawlStepRules: return 3;
    case kCrawlStepCollect: return 4;
    default: return 5;
    }
}

void RegisterCrawlListMenus()
{
    // Sub-menus 3 and 5 share these items; only sub-menu 5 adds the page-registration item after a
    // separator.
    auto listItems = [](bool registerPages) {
        std::vector<CMenuTemplateItem> items = {
            MenuItem(kCrawlListCmdOpenWeb, u"웹브라우저에서 보기(&E)"), MenuSeparator(),
            MenuItem(kCrawlListCmdDelete, u"선택 삭제"),        MenuItem(kCrawlListCmdMoveUp, u"위로 이동"),
            MenuItem(kCrawlListCmdMoveDown, u"아래로 이동"),    MenuSeparator(),
            MenuItem(kCrawlListCmdCopy, u"페이지 주소 복사"),
        };
        if (registerPages) {
            items.push_back(MenuSeparator());
            items.push_back(MenuItem(kCrawlListCmdRegisterPages, u"검사 페이지 일괄등록"));
        }
        return items;
    };
    RegisterSubMenuResource(kCrawlListMenuId, 3, MenuPopup(u"Crawl - Reg", listItems(false)));
    RegisterSubMenuResource(kCrawlListMenuId, 4,
                            MenuPopup(u"Crawl - Scan", {MenuItem(kCrawlListCmdOpenWeb, u"웹브라우저에서 보기(&E)")}));
    RegisterSubMenuResource(kCrawlListMenuId, 5, MenuPopup(u"Crawl - Reg", listItems(true)));
}

// ---- the header ------------------------------------------------------------------------------

CCrawlHeaderCtrl::CCrawlHeaderCtrl(CCrawlList* list) : CListHeaderCtrl(list), m_crawlList(list) {}

int CCrawlHeaderCtrl::GetCheckIconState() const
{
    // Every entry counts, shown or not: hidden entries are never checked.
    const CCrawlSession* session = m_crawlList->GetSession();
    // With no session the count is 0, and HeaderCheckState decides the icon for zero entries.
    const int count = session != nullptr ? session->GetEntryCount() : 0;
    int checked = 0;
    for (int i = 0; i < count; ++i)
        if (IsChecked(session->GetEntry(i)))
            ++checked;
    return HeaderCheckState(count, checked);
}

void CCrawlHeaderCtrl::DrawCheckIcon(QPainter& dc, int index, const RECT&)
{
    const RECT icon = GetCheckIconRect(index);
    DrawListCheckIcon(dc, icon.left, icon.top, GetCheckIconState());
}

unsigned CCrawlHeaderCtrl::GetSortFlags(int itemData) const
{
    const auto it = m_sortFlags.find(itemData);
    return it != m_sortFlags.end() ? it->second : 0;
}

void CCrawlHeaderCtrl::SetSortFlags(int itemData, unsigned flags)
{
    // Only the two sort bits are kept; a value with neither removes the column's entry, so
    // GetSortFlags falls back to 0 for it.
    flags &= kHeaderSortUp | kHeaderSortDown;
    if (flags == 0)
        m_sortFlags.erase(itemData);
    else
        m_sortFlags[itemData] = flags;
    update();
}

void CCrawlHeaderCtrl::DrawItem(QPainter& dc, int index, const RECT& rect)
{
    CListHeaderCtrl::DrawItem(dc, index, rect);
    const unsigned flags = GetSortFlags(GetColumnData(index));
    // Items narrower than 24 pixels get no arrow, so the triangle never covers the title of a
    // narrow column.
    if (flags == 0 || RectWidth(rect) < 24)
        return;
    // A small triangle at the right end: point up for ascending, down for descending.
    const int cx = rect.right - 10;
    // Example: a rect from x 100 to 200 and y 0 to 20 gives cx 190 and cy 10, and an ascending
    // arrow of (186,12), (194,12), (190,8).
    const int cy = rect.top + RectHeight(rect) / 2;
    QPolygon arrow;
    if (flags & kHeaderSortUp)
        arrow << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 2);
    else
        arrow << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 2);
    // save and restore keep the antialiasing, pen and brush from leaking into later header
    // drawing.
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing);
    dc.setPen(Qt::NoPen);
    dc.setBrush(ListQColor(ListSysColor(*this, kColorBtnText)));
    dc.drawPolygon(arrow);
    dc.restore();
}

// ---- the list --------------------------------------------------------------------------------

CCrawlList::CCrawlList(int step, CCrawlSession* session, QWidget* parent)
    : CTreeListWnd(kStyle, parent), m_step(step), m_session(session), m_tip(std::make_unique<CTitleTip>())
{
    // The check column exists only outside the collect step, which is why the header notify and
    // the list commands ignore that step.
    EnableVariants(kVariantCtrlA | kVariantFocusHeaderRepaint | kVariantFlatHeader |
                   (step != kCrawlStepCollect ? kVariantCheckColumn : 0));
    m_header = std::make_unique<CCrawlHeaderCtrl>(this);
    SetGridColour(0xD0D0D0);
    Create(parent, RECT{0, 0, 400, 300}, 1501);
    m_tip->Create(this);
    CreateHeader();
    // The titles are all built before any ColumnSpec takes c_str() from them, and they outlive
    // SetColumns; appending after taking the pointers could move the strings.
    std::vector<std::u16string> titles;
    const std::vector<int> columns = CrawlListColumns(step);
    for (int column : columns)
        titles.push_back(ColumnTitle(column));
    std::vector<ColumnSpec> specs;
    for (size_t i = 0; i < columns.size(); ++i)
        specs.push_back(ColumnSpec{titles[i].c_str(), columns[i]});
    SetColumns(true, specs);
    // The page-name column shows the starting (descending) mark; the rules step has none.
    if (step != kCrawlStepCollect)
        SetSortMark(m_sortColumn, m_ascending);
    // kOwnNothing leaves the entries the session's; FreeRow below is the one place the list
    // deletes a row.
    SetRootRow(session, kOwnNothing);
    // Shift ranges follow the session's order.
    SetCollectionOrder(session != nullptr ? &session->m_children : nullptr);
    if (session != nullptr) {
        // Sizes are measured before RecalcLayout, which needs them to place the rows.
        MeasureSubtree(session);
        // The step view set the shown flags behind the bookkeeping: count them again.
        RebuildSizes();
    }
    RecalcLayout(false);
}

CCrawlList::~CCrawlList()
{
    // The rows stay the session's, hidden and unchecked: detaching the root does both through the
    // list's own bookkeeping (clearing the flags by hand would leave the selection ring behind).
    SetCollectionOrder(nullptr);
    // The collection order is dropped before the root, so nothing is left pointing at the
    // session's children while the root is detached.
    SetRootRow(nullptr);
}

CCrawlEntry* CCrawlList::EntryOf(CTreeListRow* row) const
{
    // Only direct children of the session count as entries; the session row itself and deeper rows
    // give null.
    if (row == nullptr || m_session == nullptr || row == m_session || row->m_parent != m_session)
        return nullptr;
    return static_cast<CCrawlEntry*>(row);
}

CWideText CCrawlList::GetCellText(CTreeListRow* row, int itemData)
{
    auto* entry = static_cast<CCrawlEntry*>(row);
    return CrawlCellText(*m_session, entry, itemData, m_step, IsChecked(row));
}

std::vector<CCrawlEntry*> CCrawlList::GetCheckedEntries()
{
    std::vector<CCrawlEntry*> out;
    for (int i = 0; m_session != nullptr && i < m_session->GetEntryCount(); ++i) {
        CCrawlEntry* e = m_session->GetEntry(i);
        // Entries that are not shown are skipped even when checked, unlike the header icon, which
        // counts every entry.
        if ((e->m_flags & CTreeListRow::kRowShown) && IsChecked(e))
            out.push_back(e);
    }
    return out;
}

void CCrawlList::CheckAll()
{
    SelectAll(true, nullptr);
    RepaintHeader();
}

// ---- mouse -----------------------------------------------------------------------------------

bool CCrawlList::OnRowMouse(unsigned message, CTreeListRow* row, int column, int part, const RECT& rect,
                            unsigned keyFlags, int x, int y)
{
    switch (message) {
    // Returning true here keeps mouse moves and double clicks from the base class; a button press
    // still reaches it after the flip below.
    case kMsgMouseMove:
        // The whole text of the cell under the mouse; nothing else happens on a move.
        if (row != nullptr)
            UpdateTitleTip(m_tip.get(), x, y);
        return true;
    case kMsgLButtonDblClk:
        return true;
    case kMsgLButtonDown:
        if (CCrawlEntry* entry = EntryOf(row)) {
            if (column == kCrawlColumnKind || column == kCrawlColumnSubPages) {
                // A press on the kind column flips the collect kind and one on the sub-pages
                // column flips the sub-pages kind; other columns leave the entry alone.
                entry->m_kind = column == kCrawlColumnKind ? CCrawlEntry::FlipCollectKind(entry->m_kind)
                                                           : CCrawlEntry::FlipSubPagesKind(entry->m_kind);
                InvalidateRow(entry);
            }
        }
        break;
    default:
        break;
    }
    return CTreeListWnd::OnRowMouse(message, row, column, part, rect, keyFlags, x, y);
}

void CCrawlList::FreeRow(CTreeListRow* row)
{
    // The base class cleans up its bookkeeping first, while the row is still valid, and only then
    // is the row deleted.
    CTreeListWnd::FreeRow(row);
    // The list owns no row, but a row it takes out of the session it frees itself.
    if (row != nullptr && row != GetRootRow() && row != m_session)
        delete row;
}

void CCrawlList::ForgetEntry(CCrawlEntry* entry)
{
    if (entry == nullptr)
        return;
    HideRow(entry);
    // The base forgets focus, anchor and tracked row; it deletes nothing of a list owning none.
    CTreeListCore::FreeRow(entry);
    RepaintHeader();
}

// ---- header ----------------------------------------------------------------------------------

void CCrawlList::OnHeaderItemClick(int index, int itemData)
{
    (void)itemData;
    OnHeaderNotify(1, kHeaderItemClickW, index, 0);
}

int CCrawlList::OnHeaderNotify(int controlId, int code, int index, int button)
{
    // Only left clicks (button 0) on header control 1 with either click code count, and only with
    // a session outside the collect step; everything else is ignored and returns 0.
    if (m_step == kCrawlStepCollect || controlId != 1 || (code != kHeaderItemClickA && code != kHeaderItemClickW) ||
        button != 0 || m_session == nullptr)
        return 0;
    const int column = GetColumnData(index);
    if (column < 0)
        return 0;
    if (column == kCheckColumnData) {
        CTreeListRow* root = GetRootRow();
        const int shown = root != nullptr ? root->m_shownChildCount : 0;
        // Example: with 5 shown rows and 3 checked, all are checked; with 5 of 5 checked, every
        // check is cleared. The click then goes on to sort by the check column as well.
        SelectAll(GetSelectedCount() != shown, nullptr);
        RepaintHeader();
        update();
    }
    // Clicking the sorted column again flips the direction; any other column starts ascending.
    const bool ascending = column == m_sortColumn ? !m_ascending : true;
    SetSortMark(column, ascending);
    RepaintHeader();
    // The session is reordered, not just the view, so RecalcLayout must recompute the row offsets
    // from the new order.
    m_session->SortEntries(column, ascending);
    RecalcLayout(true);
    update();
    return 0;
}

void CCrawlList::SetSortMark(int column, bool ascending)
{
    // Without a header window only the stored column and direction change, so a later click still
    // toggles from them.
    if (GetHeaderIfWindow() != nullptr) {
        // The previous column loses its mark first, so at most one column shows an arrow; a
        // negative column has no mark to clear.
        if (m_sortColumn != column && m_sortColumn >= 0)
            m_header->SetSortFlags(m_sortColumn, 0);
        if (FindColumn(column) >= 0)
            m_header->SetSortFlags(column, ascending ? kHeaderSortUp : kHeaderSortDown);
    }
    m_sortColumn = column;
    m_ascending = ascending;
}

// ---- commands --------------------------------------------------------------------------------

void CCrawlList::ApplyCommandToRows(unsigned command, CPtrVector* rows)
{
    if (command != kCrawlListCmdDelete) {
        CTreeListWnd::ApplyCommandToRows(command, rows);
        return;
    }
    // A null or empty row set does nothing and asks nothing.
    if (rows == nullptr || rows->GetCount() == 0)
        return;
    // The rows leave the selection ring as they go: work on a copy.
    std::vector<CTreeListRow*> targets;
    for (int i = 0; i < rows->GetCount(); ++i)
        targets.push_back(rows->GetAt<CTreeListRow>(i));
    CWideText question;
    // The question resource gets the number of rows about to be deleted, taken from the copy.
    question.FormatResource(nullptr, 4040, int(targets.size()));
    if (MsgBox(m_frame, question.Get(), nullptr, MB_YESNO | MB_ICONQUESTION, window()) != IDYES)
        return;
    // Redraw is suspended while the rows are hidden one at a time, so the list repaints once at
    // the end.
    SuspendRedraw();
    for (CTreeListRow* row : targets)
        ApplyCommand(command, row);
    ResumeRedraw();
    RecalcLayout(true);
    update();
    RepaintHeader();
}

void CCrawlList::ApplyCommand(unsigned command, CTreeListRow* row)
{
    CCrawlEntry* entry = EntryOf(row);
    if (command != kCrawlListCmdDelete || entry == nullptr)
        return;
    // The focus and the check are cleared before the row is hidden or removed, so the list keeps
    // no reference to a row the session may delete.
    if (PeekFocusRow() == entry)
        SetFocusRow(nullptr);
    if (IsChecked(entry))
        SetRowState(entry, 0, CTreeListRow::kRowSelected);
    entry->m_status = kCrawlStatusRemoved;
    if (entry->m_flags & CTreeListRow::kRowShown)
        HideRow(entry);
    // Rules go for good; a page of the save step stays in the session, hidden and removed.
    if (m_step == kCrawlStepRules) {
        ForgetEntry(entry);
        m_session->RemoveEntry(entry);
        // Only the rules step marks the session changed here, because only there does the entry
        // leave the session.
        m_session->m_changed = 1;
    }
}

bool CCrawlList::CanMoveChecked(bool up)
{
    // The flags follow the displayed entries in session order; hidden entries take no part in the
    // move check.
    std::vector<bool> checked;
    for (int i = 0; m_session != nullptr && i < m_session->GetEntryCount(); ++i) {
        const CCrawlEntry* e = m_session->GetEntry(i);
        if (e->IsDisplayed())
            checked.push_back(IsChecked(e));
    }
    return ::CanMoveChecked(checked, up);
}

bool CCrawlList::MoveChecked(bool up)
{
    if (m_session == nullptr)
        return false;
    const int count = m_session->GetEntryCount();
    std::vector<CCrawlEntry*> shown;
    std::vector<bool> checked;
    // block is indexed by session position, covering hidden entries too, while checked is indexed
    // by displayed position; the two index spaces meet through IndexOfChild below.
    std::vector<bool> block(size_t(count), false);
    for (int i = 0; i < count; ++i) {
        CCrawlEntry* e = m_session->GetEntry(i);
        if (!e->IsDisplayed())
            continue;
        shown.push_back(e);
        checked.push_back(IsChecked(e));
        block[size_t(i)] = IsChecked(e);
    }
    // FindMoveTarget returns a position among the displayed rows, or a negative value when the
    // block cannot move.
    const int target = FindMoveTarget(checked, up);
    if (target < 0)
        return false;
    const std::vector<int> order = BlockMovedOrder(block, m_session->IndexOfChild(shown[size_t(target)]), up);
    std::vector<CCrawlEntry*> moved;
    std::vector<void*> rows;
    // order lists session positions in their new order; the rows list is the whole new child
    // order, and moved keeps the checked ones to check again.
    for (int index : order) {
        rows.push_back(m_session->GetEntry(index));
        if (block[size_t(index)])
            moved.push_back(m_session->GetEntry(index));
    }
    SuspendRedraw();
    // Every check is cleared before the child array is rewritten and then put back on the moved
    // rows, so the block stays checked at its new place.
    SelectAll(false, nullptr);
    void** data = m_session->m_children.GetData();
    for (size_t i = 0; i < rows.size(); ++i)
        data[i] = rows[i];
    // Writing the child array directly bypasses the session's bookkeeping, so the cached row
    // offsets and lookups are marked stale by hand.
    m_session->m_flags &= ~CTreeListRow::kRowOffsetsValid;
    m_session->InvalidateLookups();
    for (CCrawlEntry* e : moved)
        SetRowState(e, CTreeListRow::kRowSelected, CTreeListRow::kRowSelected);
    ResumeRedraw();
    RecalcLayout(true);
    update();
    RepaintHeader();
    return true;
}

CWideText CCrawlList::CheckedAddresses()
{
    const std::vector<CCrawlEntry*> entries = GetCheckedEntries();
    std::vector<const CWideText*> lines;
    // The lines point at the entries' own addresses, which stay alive in the session while
    // JoinLines runs.
    for (const CCrawlEntry* e : entries)
        lines.push_back(&e->m_address);
    return JoinLines(lines);
}

// ---- the step view's list commands, context menu and keys ------------------------------------

bool CCrawlList::OnCmdMsg(unsigned id, CCmdUI* cmdUI)
{
    // Without a sink the list handles no command, so the menu falls through to other targets.
    if (!m_sink)
        return false;
    // A null cmdUI means the item was chosen, so the command runs; otherwise the sink is only
    // asked for the item's state.
    if (cmdUI == nullptr)
        return m_sink(id, nullptr);
    bool on = false;
    if (!m_sink(id, &on))
        return false;
    cmdUI->Enable(on);
    return true;
}

bool RunCrawlListCommand(CCrawlList* list, unsigned id, bool* enabled, QWidget* frame)
{
    // A non-null enabled pointer means only the state is wanted and nothing runs.
    const bool query = enabled != nullptr;
    const bool listStep = list != nullptr && list->GetStep() != kCrawlStepCollect;
    bool on = false;
    switch (id) {
    case kCrawlListCmdMoveUp:
    case kCrawlListCmdMoveDown: {
        const bool up = id == kCrawlListCmdMoveUp;
        on = listStep && list->CanMoveChecked(up);
        if (!query && on)
            list->MoveChecked(up);
        break;
    }
    case kCrawlListCmdCopy:
    case kCrawlListCmdCopyQuiet:
        on = listStep && !list->GetCheckedEntries().empty();
        // The note appears only for kCrawlListCmdCopy, and only when the clipboard took the text;
        // the Ctrl+C variant copies silently.
        if (!query && on && CopyTextToClipboard(list->CheckedAddresses()) && id == kCrawlListCmdCopy)
            MsgBox(frame, 4095u, nullptr, MB_OK | MB_ICONINFORMATION, list->window());
        break;
    case kCrawlListCmdRegisterPages:
        // The save step's menu names it, but there is nothing it could run: shown disabled.
        on = false;
        break;
    // Unknown ids return false and leave *enabled untouched, so the caller can pass them on.
    default: return false;
    }
    if (enabled)
        *enabled = on;
    return true;
}

CCrawlViewKeys::CCrawlViewKeys(QWidget* view, CCrawlList* list, QLineEdit* address, CrawlCommandSink sink,
                               std::function<void(bool)> addStartUrl)
    : QObject(view), m_list(list), m_address(address), m_sink(std::move(sink)), m_addStartUrl(std::move(addStartUrl))
{
    // Only the view and the children it has now are watched; widgets created later get no filter.
    view->installEventFilter(this);
    for (QWidget* child : view->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool CCrawlViewKeys::eventFilter(QObject* watched, QEvent* event)
{
    // All events but key presses and shortcut overrides pass through unchanged.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers();
    const bool alt = (mods & Qt::AltModifier) != 0;
    unsigned id = 0;
    bool enter = false;
    // Alt+Up and Alt+Down work in any watched widget, but Ctrl+C works only in the list and Enter
    // only in the address edit.
    if (alt && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down))
        id = key->key() == Qt::Key_Up ? kCrawlListCmdMoveUp : kCrawlListCmdMoveDown;
    else if (m_list != nullptr && watched == m_list && (mods & Qt::ControlModifier) && !alt && key->key() == Qt::Key_C)
        id = kCrawlListCmdCopyQuiet;
    else if (m_address != nullptr && watched == m_address && !alt &&
             (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))
        enter = true;
    if (id == 0 && !enter)
        return QObject::eventFilter(watched, event);
    // The key is the view's: no shortcut takes it, and it goes no further.
    event->accept();
    // On the shortcut override the key is only claimed; the action runs on the KeyPress that
    // follows, so it happens once.
    if (event->type() == QEvent::ShortcutOverride)
        return true;
    if (enter) {
        // An address that is blank after trimming adds nothing, and Ctrl held passes true to the
        // callback.
        if (!m_address->text().trimmed().isEmpty() && m_addStartUrl)
            m_addStartUrl((mods & Qt::ControlModifier) != 0);
    } else if (m_sink) {
        bool on = false;
        // The command runs only when the sink knows it and reports it enabled, matching what the
        // menu would allow.
        if (m_sink(id, &on) && on)
            m_sink(id, nullptr);
    }
    return true;
}

void AttachCrawlListCommands(QWidget* view, CCrawlList* list, QLineEdit* address, QWidget* frame,
                             CrawlCommandSink sink, std::function<void(bool exclude)> addStartUrl)
{
    // Without a view or a list nothing is hooked up and the menus are not registered.
    if (view == nullptr || list == nullptr)
        return;
    list->SetFrameWindow(frame);
    list->SetCommandSink(sink);
    RegisterCrawlListMenus();
    // The list is the menu's owner and target: its relay is the nearest command target.
    list->m_menuOwner = list;
    list->m_menuTarget = list;
    list->m_menuId = kCrawlListMenuId;
    list->m_subMenu = CrawlListSubMenu(list->GetStep());
    list->m_menuFlags = 2;
    // The filter is parented to the view, so Qt deletes it with the view; no other owner is
    // needed.
    new CCrawlViewKeys(view, list, address, std::move(sink), std::move(addStartUrl));
}
