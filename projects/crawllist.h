// The crawl list: one row per entry of the crawl session, in the session's order, with the
// columns of the step that shows it. The check marks are the rows' selection; in the rules and
// save steps the header sorts the session and checks all rows, and the list's commands delete,
// move and copy the checked entries. In the rules step a click on a rule's kind cells flips it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QObject>

#include "controls/commands.h"
#include "controls/listheader.h"
#include "controls/treelist.h"
#include "projects/crawlentry.h"

class CCrawlList;
class CTitleTip;
class QLineEdit;

// Commands of the crawl list and its step view's menu.
constexpr unsigned kCrawlListCmdDelete = 1502;
constexpr unsigned kCrawlListCmdMoveUp = 1503;
constexpr unsigned kCrawlListCmdMoveDown = 1504;
constexpr unsigned kCrawlListCmdCopy = 1505;        // copy the addresses, then say so
constexpr unsigned kCrawlListCmdRegisterPages = 1506;
constexpr unsigned kCrawlListCmdCopyQuiet = 1508;   // copy the addresses (Ctrl+C)
constexpr unsigned kCrawlListCmdOpenWeb = 5400;

// The menu resource of the lists' context menus and the crawl steps' sub-menus in it.
constexpr unsigned kCrawlListMenuId = 704;
// Sub-menu of a step: 3 rules, 4 collecting, 5 save.
int CrawlListSubMenu(int step);
// Registers the crawl steps' sub-menus of the menu resource.
void RegisterCrawlListMenus();

// Header notifications the list takes, and the header items' sort marks.
constexpr int kHeaderNotifyClick = -2;
constexpr int kHeaderItemClickA = -302;
constexpr int kHeaderItemClickW = -322;
constexpr unsigned kHeaderSortDown = 0x200;
constexpr unsigned kHeaderSortUp = 0x400;

// The crawl list's header: the check column's icon over every entry of the session, shown or
// not, and the sort mark of the column the session was last sorted by.
class CCrawlHeaderCtrl final : public CListHeaderCtrl {
    Q_OBJECT

public:
    explicit CCrawlHeaderCtrl(CCrawlList* list);

    bool IsCheckColumn(int itemData) override { return itemData == kCheckColumnData; }
    void DrawCheckIcon(QPainter& dc, int index, const RECT& rect) override;
    // The check icon's state: 1 every entry checked, 0 none, -1 some (or no entry at all).
    int GetCheckIconState() const;

    // Sort flags (kHeaderSortUp, kHeaderSortDown) of the item of a column, by item data.
    unsigned GetSortFlags(int itemData) const;
    void SetSortFlags(int itemData, unsigned flags);

protected:
    void DrawItem(QPainter& dc, int index, const RECT& rect) override;

private:
    CCrawlList* m_crawlList;
    std::map<int, unsigned> m_sortFlags;
};

// A step view's dispatch routine: runs a command, or with enabled answers its state; false when
// the view has no such command.
using CrawlCommandSink = std::function<bool(unsigned id, bool* enabled)>;

// The list is the command target of its context menu: the chosen items and their states go to
// the step view's dispatch routine.
class CCrawlList final : public CTreeListWnd, public ICommandTarget {
    Q_OBJECT

public:
    static constexpr uint32_t kStyle = 0xE1400;

    CCrawlList(int step, CCrawlSession* session, QWidget* parent);
    ~CCrawlList() override;

    int GetStep() const { return m_step; }
    CCrawlSession* GetSession() const { return m_session; }
    // The main window, over which the list asks its questions (may be null).
    void SetFrameWindow(QWidget* frame) { m_frame = frame; }

    // The checked (selected) entries in the session's order.
    std::vector<CCrawlEntry*> GetCheckedEntries();
    void CheckAll();

    // A click on a header item (control id 1; a notification code; the item's index; the mouse
    // button, 0 = left). Steps 2140 and 2142 only: the check column first checks every shown row
    // (or clears every check when all are checked), then the session is sorted by the column,
    // the other way round when it is the sorted column already, else ascending. Returns 0.
    int OnHeaderNotify(int controlId, int code, int index, int button);
    // Marks the column (item data) as sorted in the header, without sorting.
    void SetSortMark(int column, bool ascending);
    int GetSortColumn() const { return m_sortColumn; }
    bool IsSortAscending() const { return m_ascending; }

    // Moves the checked shown rows as one block up or down among the shown rows (hidden rows
    // stay where they are); false when nothing moved.
    bool CanMoveChecked(bool up);
    bool MoveChecked(bool up);
    // The addresses of the checked entries in the session's order, joined by "\r\n".
    CWideText CheckedAddresses();

    // An entry is about to leave the session: it is hidden and no longer the focus, anchor or
    // tracked row. The session deletes it.
    void ForgetEntry(CCrawlEntry* entry);

    // The step view's dispatch routine, which the context menu's items reach.
    void SetCommandSink(CrawlCommandSink sink) { m_sink = std::move(sink); }
    bool OnCmdMsg(unsigned id, CCmdUI* cmdUI) override;

    CTitleTip* GetTitleTip() const { return m_tip.get(); }
    CCrawlHeaderCtrl* GetCrawlHeader() const { return m_header.get(); }

    // ---- Slots ----
    CListHeaderCtrl* GetHeaderCtrl() override { return m_header.get(); }
    CWideText GetCellText(CTreeListRow* row, int itemData) override;
    bool OnRowMouse(unsigned message, CTreeListRow* row, int column, int part, const RECT& rect, unsigned keyFlags,
                    int x, int y) override;
    void FreeRow(CTreeListRow* row) override;
    void OnHeaderItemClick(int index, int itemData) override;
    void ApplyCommand(unsigned command, CTreeListRow* row) override;
    void ApplyCommandToRows(unsigned command, CPtrVector* rows) override;

private:
    CCrawlEntry* EntryOf(CTreeListRow* row) const;

    int m_step;
    CCrawlSession* m_session;
    QWidget* m_frame = nullptr;
    CrawlCommandSink m_sink;
    int m_sortColumn = kCrawlColumnTitle;
    bool m_ascending = false;
    std::unique_ptr<CTitleTip> m_tip;
    std::unique_ptr<CCrawlHeaderCtrl> m_header;
};

// The list commands of a step view (1503, 1504, 1505, 1506, 1508) on its list: runs one, or
// with enabled answers its state; false for other ids. Questions and notes go over frame.
bool RunCrawlListCommand(CCrawlList* list, unsigned id, bool* enabled, QWidget* frame);

// The keys of a step view, ahead of its children and of any shortcut: Enter in the address edit
// (Alt not held) adds the typed rule (exclude with Ctrl), Alt+Up and Alt+Down move the checked
// rows, Ctrl+C in the list copies their addresses.
class CCrawlViewKeys final : public QObject {
    Q_OBJECT

public:
    CCrawlViewKeys(QWidget* view, CCrawlList* list, QLineEdit* address, CrawlCommandSink sink,
                   std::function<void(bool exclude)> addStartUrl);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CCrawlList* m_list;
    QLineEdit* m_address;
    CrawlCommandSink m_sink;
    std::function<void(bool)> m_addStartUrl;
};

// Hooks a step view's list up: the step's context menu, commands to the view's dispatch routine
// (sink), the view's keys, and the frame for the list's questions.
void AttachCrawlListCommands(QWidget* view, CCrawlList* list, QLineEdit* address, QWidget* frame,
                             CrawlCommandSink sink, std::function<void(bool exclude)> addStartUrl);
