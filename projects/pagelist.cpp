/*
 * Draws and drives the saved-page list. CPageList shows the frame's page collection as rows
 * without owning them, shows only the saved pages, and computes the text of each column's cells.
 * Clicks, shift-selection, block moves and deletes become row-state changes or calls on the
 * ISavedPagesHost. The selected flag doubles as the checked state; the header's tri-state box asks
 * the list for its counts and shares DrawListCheckIcon with it. Batches of changes run between
 * SuspendRedraw and ResumeRedraw and end with a relayout and a header repaint.
 */
#include "projects/pagelist.h"

#include <QPainter>

#include <algorithm>

#include "controls/titletip.h"
#include "evaluation/pagemodel.h"
#include "foundation/options.h"
#include "foundation/statustext.h"
#include "platform/askdlg.h"
#include "platform/msgbox.h"
#include "projects/savedpageshost.h"

namespace {

CWideText Str(unsigned id)
{
    CWideText text;
    text.LoadString(nullptr, id);
    return text;
}

// Null for rows that are not page records.
CPageRecord* PageOf(CTreeListRow* row) { return dynamic_cast<CPageRecord*>(row); }

// The widest texts a column of fixed-format cells shows: the formats with each digit in every
// place (the widest digit depends on the font), and fixed texts.
std::vector<CWideText> FixedCellTexts(int column)
{
    std::vector<CWideText> texts;
    const CWideText timeFormat = Str(4354);
    // With a count of 24, the loop runs once and items is 11, so the candidates run from "0/0" to
    // "99/99".
    int items = 1;  // 1, 11, 111, ... with as many places as the item count
    for (int n = kCheckItemTopLevel; n >= 10; n /= 10)
        items = items * 10 + 1;
    for (int d = 0; d <= 9; ++d) {
        CWideText text;
        // Multiplying d by 1111 or 11 fills every place with digit d, so each digit's width is
        // measured.
        if (column == kPageColCheckTime)
            text.Format(timeFormat.Get(), d * 1111, d * 11, d * 11, d * 11, d * 11, d * 11);
        else if (column == kPageColItems)
            text.Format(u"%d/%d", d * items, d * items);
        else if (column == kPageColScore)
            text.Format(u"%.1f", d * 11.1);
        else
            break;
        texts.push_back(text);
    }
    // "100.0" has one more place than the 0 to 99.9 candidates.
    if (column == kPageColScore)
        texts.push_back(CWideText(u"100.0"));
    if (column == kPageColCheckTime) {
        for (unsigned id = 4030; id <= 4035; ++id)
            texts.push_back(Str(id));
    }
    return texts;
}

}  // namespace

bool IsWebPageAddress(const char16_t* address)
{
    if (address == nullptr)
        return false;
    return CompareWideNoCaseN(address, u"http://", 7) == 0 || CompareWideNoCaseN(address, u"https://", 8) == 0;
}

// 1 when all rows are checked, 0 when none is, and -1 when some are checked or there are no rows.
// For example, 5 rows with 2 checked gives -1.
int HeaderCheckState(int count, int selected)
{
    if (count <= 0)
        return -1;
    if (selected >= count)
        return 1;
    return selected <= 0 ? 0 : -1;
}

void DrawListCheckIcon(QPainter& dc, int x, int y, int state)
{
    // Uses the tree list's icon when it has one. Otherwise it draws a 14-pixel frame with a tick
    // for checked, or a filled square for states below 0.
    const QPixmap& icon = CTreeListWnd::CheckStateIcon(state);
    if (!icon.isNull()) {
        dc.drawPixmap(QRect(x, y, 16, 16), icon);
        return;
    }
    const QColor frame(0x40, 0x40, 0x40);
    const QColor mark(0x80, 0x80, 0x80);
    dc.fillRect(QRect(x + 1, y + 1, 14, 14), Qt::white);
    dc.fillRect(QRect(x + 1, y + 1, 14, 1), frame);
    dc.fillRect(QRect(x + 1, y + 14, 14, 1), frame);
    dc.fillRect(QRect(x + 1, y + 1, 1, 14), frame);
    dc.fillRect(QRect(x + 14, y + 1, 1, 14), frame);
    if (state > 0) {
        for (int i = 0; i < 3; ++i)
            dc.fillRect(QRect(x + 4 + i, y + 7 + i, 1, 2), mark);
        for (int i = 0; i < 5; ++i)
            dc.fillRect(QRect(x + 7 + i, y + 9 - i, 1, 2), mark);
    } else if (state < 0) {
        dc.fillRect(QRect(x + 5, y + 5, 6, 6), mark);
    }
}

// ---- Header --------------------------------------------------------------------------------------

CPageListHeader::CPageListHeader(CPageList* list) : CListHeaderCtrl(list), m_pageList(list) {}

int CPageListHeader::GetCount() { return m_pageList->CountSavedPages(); }

int CPageListHeader::GetSelectedCount() { return m_pageList->CountCheckedPages(); }

void CPageListHeader::SetAllChecked(bool select) { m_pageList->CheckAll(select); }

void CPageListHeader::DrawCheckIcon(QPainter& dc, int index, const RECT&)
{
    const RECT icon = GetCheckIconRect(index);
    DrawListCheckIcon(dc, icon.left, icon.top, HeaderCheckState(GetCount(), GetSelectedCount()));
}

// ---- List ----------------------------------------------------------------------------------------

CPageList::CPageList(ISavedPagesHost* host, QWidget* parent)
    : CTreeListWnd(kStyle, parent), m_host(host), m_header(new CPageListHeader(this)),
      m_tip(std::make_unique<CTitleTip>())
{
    EnableVariants(kVariantCheckColumn | kVariantCtrlA | kVariantFocusHeaderRepaint);
    m_tip->Create(this);
}

CPageList::~CPageList()
{
    // The collection belongs to the frame.
    SetRootRow(nullptr, kOwnNothing);
}

void CPageList::AttachCollection(CPageCollection* pages)
{
    m_pages = pages;
    // kOwnNothing: the list never deletes the rows, which belong to the frame.
    SetRootRow(pages, kOwnNothing);
    SetCollectionOrder(pages != nullptr ? &pages->m_children : nullptr);
    SyncAllRows();
}

void CPageList::SetupColumns()
{
    if (!HasHeader())
        ToggleHeader();
    // Parallel arrays of title string ids and column data; they must stay the same length and
    // order.
    const unsigned ids[] = {4290, 4291, 4292, 4293, 4294, 4295, 4296, 4297};
    const int data[] = {kPageColCheck,     kPageColNumber, kPageColTitle, kPageColAddress,
                        kPageColCheckTime, kPageColItems,  kPageColScore, kPageColOpen};
    std::vector<CWideText> titles;
    std::vector<ColumnSpec> specs;
    for (size_t i = 0; i < std::size(ids); ++i) {
        CWideText title;
        // Control characters before each title set the column's alignment, and for the address
        // column also its tree and stretch.
        if (ids[i] == 4292) {
            title.Append(std::u16string(1, kColumnLeft).c_str());
        } else if (ids[i] == 4293) {
            const char16_t codes[] = {kColumnTree, kColumnStretch, kColumnLeft, 0};
            title.Append(codes);
        } else {
            title.Append(std::u16string(1, kColumnCentre).c_str());
        }
        title.Append(Str(ids[i]));
        titles.push_back(title);
    }
    for (size_t i = 0; i < titles.size(); ++i)
        specs.push_back(ColumnSpec{titles[i].Get(), data[i], FixedCellTexts(data[i])});
    SetColumns(true, specs);
    if (GetRootRow() != nullptr) {
        MeasureSubtree(GetRootRow());
        RecalcLayout(true);
    }
}

void CPageList::SyncRowVisibility(CPageRecord* page, bool relayout)
{
    // Acts only on pages of the attached collection.
    if (page == nullptr || m_pages == nullptr || page->m_parent != m_pages)
        return;
    // A height of 0 means the row has never been measured.
    if (page->m_height == 0 || relayout)
        MeasureRow(page);
    // A row is shown exactly when its page is saved.
    const uint32_t want = page->m_saved ? CTreeListRow::kRowShown : 0;
    if ((page->m_flags & CTreeListRow::kRowShown) != want)
        SetRowState(page, want, CTreeListRow::kRowShown);
    if (relayout)
        RecalcLayout(true);
    RepaintHeader();
}

void CPageList::SyncAllRows()
{
    if (m_pages == nullptr)
        return;
    SuspendRedraw();
    for (int i = 0; i < m_pages->GetPageCount(); ++i) {
        CPageRecord* page = m_pages->GetPage(i);
        if (page->m_height == 0)
            MeasureRow(page);
        const uint32_t want = page->m_saved ? CTreeListRow::kRowShown : 0;
        if ((page->m_flags & CTreeListRow::kRowShown) != want)
            SetRowState(page, want, CTreeListRow::kRowShown);
    }
    ResumeRedraw();
    RecalcLayout(true);
    RepaintHeader();
    update();
}

void CPageList::MoveFocusOffRow(CPageRecord* page)
{
    if (page == nullptr || PeekFocusRow() != page)
        return;
    // The focus goes to the next visible row, which may be null.
    CTreeListRow* next = GetNextVisibleRow(page);
    SetFocusRow(next);
}

void CPageList::MoveBlock(const std::vector<CPageRecord*>& block, CPageRecord* target, bool after)
{
    if (m_pages == nullptr || target == nullptr || block.empty())
        return;
    // Detaching a focused row would hand the focus, and a check, to the row behind it.
    CTreeListRow* focus = PeekFocusRow();
    const bool focusMoves = std::find(block.begin(), block.end(), focus) != block.end();
    if (focusMoves)
        SetFocusRow(nullptr);
    SuspendRedraw();
    // Clears every check, then checks the block again after inserting it, so the block ends up
    // checked.
    SelectAll(false, nullptr);
    for (CPageRecord* page : block)
        DetachPage(page);
    // The block is detached first, so the index counts only the remaining rows. For example, A B C
    // D with block B C, target D and after: D is at 1, at is 2, and the result is A D B C.
    int at = m_pages->IndexOfChild(target) + (after ? 1 : 0);
    for (CPageRecord* page : block) {
        InsertRow(m_pages, page, at++, true);
        SetRowState(page, CTreeListRow::kRowSelected, CTreeListRow::kRowSelected);
    }
    if (focusMoves)
        SetFocusRow(focus);
    ResumeRedraw();
    RecalcLayout(true);
    update();
    RepaintHeader();
}

bool CPageList::DetachPage(CPageRecord* page)
{
    if (page == nullptr || m_pages == nullptr || page->m_parent != m_pages)
        return false;
    MoveFocusOffRow(page);
    // Clears the anchor, so a shift range never starts from a detached row.
    if (m_shiftAnchor == page)
        m_shiftAnchor = nullptr;
    // The list owns none of its rows: RemoveRow takes the row out without deleting it.
    RemoveRow(page, m_pages->IndexOfChild(page));
    RepaintHeader();
    return true;
}

void CPageList::GetCheckedPages(std::vector<CPageRecord*>* pages) const
{
    if (m_pages == nullptr || pages == nullptr)
        return;
    for (int i = 0; i < m_pages->GetPageCount(); ++i) {
        CPageRecord* page = m_pages->GetPage(i);
        // Checked means saved and selected; pages are collected in collection order.
        if (page->m_saved && (page->m_flags & CTreeListRow::kRowSelected) != 0)
            pages->push_back(page);
    }
}

int CPageList::CountCheckedPages() const
{
    std::vector<CPageRecord*> pages;
    GetCheckedPages(&pages);
    return int(pages.size());
}

int CPageList::CountSavedPages() const
{
    CTreeListRow* root = GetRootRow();
    // Counts the root's shown children; shown follows m_saved through SyncRowVisibility and
    // SyncAllRows.
    return root != nullptr ? root->m_shownChildCount : 0;
}

void CPageList::CheckAll(bool check)
{
    SelectAll(check, nullptr);
    m_shiftAnchor = nullptr;
    update();
    RepaintHeader();
}

CWideText CPageList::GetCellText(CTreeListRow* row, int itemData)
{
    CWideText text;
    CPageRecord* page = PageOf(row);
    if (page == nullptr)
        return text;
    switch (itemData) {
    case kPageColCheck:
        text.Set((page->m_flags & CTreeListRow::kRowSelected) != 0 ? u"\u221A" : u"\u25A1");
        break;
    case kPageColNumber: {
        // The 1-based position among saved pages: for pages saved, unsaved, saved, the third shows
        // 2. Unsaved or missing pages show "?".
        int number = 0;
        bool found = false;
        if (m_pages != nullptr) {
            for (int i = 0; i < m_pages->GetPageCount(); ++i) {
                const CPageRecord* other = m_pages->GetPage(i);
                if (other->m_saved)
                    ++number;
                if (other == page) {
                    found = true;
                    break;
                }
            }
        }
        if (found && page->m_saved)
            text.Format(u"%d", number);
        else
            text.Set(u"?");
        break;
    }
    case kPageColTitle:
        text = page->GetShownTitle();
        break;
    case kPageColAddress:
        if (page->m_duplicate)
            text.FormatResource(nullptr, 4266, page->m_address.Get());
        else
            text = page->m_address;
        break;
    case kPageColCreated:
        if (page->m_created.Kind() == CDateTimeValue::KindDate)
            page->m_created.Format(&text, kDateStyleLong, Str(4353).Get());
        break;
    case kPageColCheckTime:
        // States from kPageStateEmpty down to kPageStateLoadError map to consecutive string ids:
        // kPageStateEmpty gives 4031, and the state one below it gives 4032.
        if (page->m_checkState <= kPageStateEmpty && page->m_checkState >= kPageStateLoadError)
            text = Str(4031u + unsigned(kPageStateEmpty - page->m_checkState));
        else if (page->m_checkState == kPageStateCheckFailed)
            text = Str(kStatusCheckFailed);  // the last check failed: its time and scores are not this one's
        else if (page->m_checkTime.Kind() == CDateTimeValue::KindDate)
            page->m_checkTime.Format(&text, kDateStylePadded, Str(4354).Get());
        else
            text = Str(4030);
        break;
    case kPageColItems: {
        int count = 0;
        int considered = 0;
        CWideText score;
        // "-" when FormatPageScore gives no score; otherwise the count over the items considered.
        if (FormatPageScore(*page, m_host != nullptr ? m_host->GetItemSettings() : nullptr, score, &count, &considered))
            text.Format(u"%d/%d", count, considered);
        else
            text.Set(u"-");
        break;
    }
    case kPageColScore:
        FormatPageScore(*page, m_host != nullptr ? m_host->GetItemSettings() : nullptr, text, nullptr, nullptr);
        break;
    case kPageColJudgedRate:
        page->FormatJudgedRate(&text);
        break;
    case kPageColItemPassRate:
        page->FormatItemPassRate(&text);
        break;
    case kPageColOtherPassRate:
        page->FormatOtherPassRate(&text);
        break;
    case kPageColOpen:
        text = Str(4028);
        break;
    default:
        break;
    }
    return text;
}

bool CPageList::OnRowMouse(unsigned message, CTreeListRow* row, int column, int part, const RECT& rect,
                           unsigned keyFlags, int x, int y)
{
    // Mouse moves only update the title tip and are not consumed.
    if (message == kMsgMouseMove) {
        UpdateTitleTip(m_tip.get(), x, y);
        return false;
    }
    CPageRecord* page = PageOf(row);
    // A double-click on a saved page opens it, bypassing the base class.
    if (message == kMsgLButtonDblClk && page != nullptr && page->m_saved) {
        OpenPage(page, true);
        return true;
    }
    // The base class handles the click first, updating the selection; a press in the Open column
    // then opens the page.
    const bool handled = CTreeListWnd::OnRowMouse(message, row, column, part, rect, keyFlags, x, y);
    if (message == kMsgLButtonDown && column == kPageColOpen && page != nullptr && page->m_saved)
        OpenPage(page, true);
    return handled;
}

void CPageList::ExtendSelection(CTreeListRow* oldFocus, unsigned message, unsigned keyFlags, CTreeListRow* newRow)
{
    (void)oldFocus;
    (void)message;
    if (newRow == nullptr || m_pages == nullptr)
        return;
    // With shift, multiselect and an anchor still in the collection, every displayed row from the
    // anchor to the new row is checked. Otherwise all checks are cleared and the new row becomes
    // the anchor.
    if ((keyFlags & kKeyShift) != 0 && (GetStyle() & TLS_MULTISELECT) != 0 && m_shiftAnchor != nullptr &&
        m_shiftAnchor->m_parent == m_pages) {
        const int a = m_pages->IndexOfChild(m_shiftAnchor);
        const int n = m_pages->IndexOfChild(newRow);
        if (a >= 0 && n >= 0) {
            for (int i = std::min(a, n); i <= std::max(a, n); ++i) {
                CTreeListRow* r = m_pages->GetChild(i);
                if (r->IsDisplayed())
                    SetRowState(r, CTreeListRow::kRowSelected, CTreeListRow::kRowSelected);
            }
        }
    } else {
        SelectAll(false, nullptr);
        m_shiftAnchor = newRow;
    }
    // In both cases the new row ends up checked and focused.
    SetRowState(newRow, CTreeListRow::kRowSelected, CTreeListRow::kRowSelected);
    SetFocusRow(newRow);
    RepaintHeader();
}

bool CPageList::CanApplyCommand(unsigned command, CCmdUI*, CTreeListRow* row)
{
    const CPageRecord* page = PageOf(row);
    // Only delete is restricted, and only to saved pages.
    return command != kCmdPageDelete || (page != nullptr && page->m_saved);
}

void CPageList::ApplyCommand(unsigned command, CTreeListRow* row)
{
    CPageRecord* page = PageOf(row);
    if (command != kCmdPageDelete || page == nullptr || !page->m_saved || m_host == nullptr)
        return;
    // The address is copied first; the page is not read again after RemovePage.
    const CWideText address = page->m_address;
    m_host->MarkPageModified(page, true);
    m_host->RemovePage(page);
    m_host->MarkDuplicateUrl(address);
}

void CPageList::ApplyCommandToRows(unsigned command, CPtrVector* rows)
{
    if (command != kCmdPageDelete) {
        CTreeListWnd::ApplyCommandToRows(command, rows);
        return;
    }
    // The checked pages in collection order.
    std::vector<CPageRecord*> pages;
    GetCheckedPages(&pages);
    if (pages.empty())
        return;
    CWideText question;
    // Asks once for the whole set, with its count; anything but Yes cancels.
    question.FormatResource(nullptr, 4040, int(pages.size()));
    QWidget* owner = m_host != nullptr ? m_host->GetHostWindow() : nullptr;
    if (MsgBox(owner, question.Get(), nullptr, MB_YESNO | MB_ICONQUESTION, this) != IDYES)
        return;
    (void)rows;
    SuspendRedraw();
    // ApplyCommand checks each page again, so a page that is not saved is skipped.
    for (CPageRecord* page : pages)
        ApplyCommand(command, page);
    ResumeRedraw();
    RecalcLayout(true);
    update();
    RepaintHeader();
    if (m_host != nullptr)
        m_host->RenumberSavedTabs();
}

bool CPageList::OpenPage(CPageRecord* page, bool fromClick)
{
    (void)fromClick;
    if (page == nullptr || m_host == nullptr)
        return false;
    // With the option at 0 the user is asked every time. Choosing not to be asked again sets the
    // option to 1 and saves it, whatever the answer.
    if (g_CheckGoWorkView == 0) {
        CAskDlg ask(m_host->GetHostWindow());
        const CWideText question = Str(4214);
        ask.SetMessage(question);
        ask.SetMode(CAskDlg::kModeYesNo);
        const int answer = ask.DoModal();
        if (ask.GetDontAskAgain()) {
            g_CheckGoWorkView = 1;
            m_host->SaveOptions();
        }
        if (answer != IDYES)
            return false;
    }
    // A page from a file may hold any address; only web pages are opened.
    if (!IsWebPageAddress(page->m_address)) {
        MsgBox(m_host->GetHostWindow(), Str(4199).Get(), nullptr, MB_OK | MB_ICONINFORMATION, this);
        return false;
    }
    m_host->SetCurrentPage(page, true);
    // Opens a work view when there is none; if there is still none, the page is shown in the pane
    // instead.
    if (!m_host->HasWorkView(page))
        m_host->OpenPageInWorkView(page, false, false);
    if (m_host->HasWorkView(page)) {
        if (!m_host->IsPageInPane(page))
            m_host->ShowPageInPane(page);
        m_host->ActivatePageView(page);
    } else {
        m_host->ShowPageInPane(page);
    }
    return true;
}
