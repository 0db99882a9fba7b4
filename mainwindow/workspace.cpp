/*
 * Runs the tabbed work area of the main frame. CWorkSpace owns a tab strip (CWorkSpaceTab) and the
 * vector m_windows, whose index i always matches strip item i. Work views register in a file-level
 * map under a numeric id, so a page record can refer to its view by id (m_workView) and find it
 * with FindWorkView. SwitchToTab applies the page mode, shows the chosen window, hides the
 * browsers of other views, and refreshes the frame's pane, score labels and title. RemoveTab
 * selects a neighbouring tab first, then removes the window and its item together and drops an
 * unsaved live page from the project.
 */
#include "mainwindow/workspace.h"

#include <unordered_map>

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "controls/commands.h"
#include "evaluation/resultpage.h"
#include "foundation/clock.h"
#include "foundation/resource.h"
#include "foundation/statustext.h"
#include "mainwindow/mainframe.h"
#include "platform/uifont.h"
#include "projects/pagelist.h"
#include "projects/urlmgrview.h"

// The page mode shared by all workspaces. ApplyPageMode changes it and marks the tabs whose page
// is in the other mode as inactive.
int g_WorkspacePageMode = kPageModeLive;

namespace {

// ---- Work view registry ----

std::unordered_map<WorkViewId, CWorkViewBase*>& ViewRegistry()
{
    // Maps view ids to live views. The CWorkViewBase constructor adds each entry and its
    // destructor removes it, so any view found here has not yet been destroyed.
    static std::unordered_map<WorkViewId, CWorkViewBase*> views;
    return views;
}

// The id for the next view. It wraps back to 1 when it reaches kNoWorkView, so no view is ever
// given that value.
WorkViewId g_NextViewId = 1;

// The strip's button glyphs: seven 14 x 14 glyphs side by side, black on magenta; the scroll
// arrows are glyphs 3 to 6 (left, left disabled, right, right disabled).
QImage MakeTabButtonGlyphs()
{
    constexpr int kSize = 14;
    // The image is 98 x 14 (seven glyphs of 14 px) and is filled with magenta first. Every pixel
    // left undrawn keeps the colour that the strip is given as its transparent key.
    QImage image(kSize * 7, kSize, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    // The strip paints every glyph in one colour: a disabled arrow differs by its shape (an
    // outline), not by a colour of its own.
    auto arrow = [&](int glyph, bool left, bool filled) {
        // Glyph n starts at x = 14 * n. For example, glyph 5's right arrow has its tip at (80, 7).
        const int x0 = glyph * kSize;
        QPolygon shape;
        if (left)
            shape << QPoint(x0 + 4, 7) << QPoint(x0 + 9, 2) << QPoint(x0 + 9, 12);
        else
            shape << QPoint(x0 + 10, 7) << QPoint(x0 + 5, 2) << QPoint(x0 + 5, 12);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(filled ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
        painter.drawPolygon(shape);
    };
    // Glyph 0 closes, 1 and 2 open a menu; the strip shows neither.
    painter.setPen(QPen(Qt::black, 2));
    // Two 2-px diagonals form the cross of glyph 0.
    painter.drawLine(3, 3, 10, 10);
    painter.drawLine(10, 3, 3, 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // A down-pointing triangle in each of glyphs 1 and 2. In glyph 1 it spans x 17..25.
    for (int glyph : {1, 2}) {
        QPolygon down;
        down << QPoint(glyph * kSize + 3, 6) << QPoint(glyph * kSize + 11, 6) << QPoint(glyph * kSize + 7, 10);
        painter.drawPolygon(down);
    }
    // Covers x 31..39 and y 3..4 of the image.
    painter.fillRect(2 * kSize + 3, 3, 9, 2, Qt::black);  // the bar over the second triangle
    arrow(3, true, true);
    arrow(4, true, false);
    arrow(5, false, true);
    arrow(6, false, false);
    painter.end();
    return image;
}

}  // namespace

// Asks the window for its kind through IWorkTabWindow; any other widget, or null, gives
// kTabKindNone.
int WorkTabKindOf(const QWidget* window)
{
    const auto* tab = dynamic_cast<const IWorkTabWindow*>(window);
    return tab ? tab->GetWorkTabKind() : kTabKindNone;
}

// ---- CWorkViewBase ---------------------------------------------------------------------------

CWorkViewBase::CWorkViewBase(CMainFrame* frame, CPageRecord* page, int mode)
    : m_frame(frame), m_pageHint(page), m_mode(mode), m_viewId(g_NextViewId++)
{
    // Checked after the increment, so the value this view took is never kNoWorkView.
    if (g_NextViewId == kNoWorkView)
        g_NextViewId = 1;
    if (m_frame)
        m_useStamp = m_frame->TakeUseNumber();
    // Registered at construction, so FindWorkView can resolve the id straight away.
    ViewRegistry()[m_viewId] = this;
    // Closing the view does not delete it; RemoveTab deletes tab windows with deleteLater.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

CWorkViewBase::~CWorkViewBase()
{
    // Unregisters first, so FindWorkView no longer returns this view while the cleanup below runs.
    ViewRegistry().erase(m_viewId);
    if (!m_frame)
        return;
    CPageRecord* page = m_frame->FindPageOfView(this);
    // If the frame's pane shows this view, the pane is cleared and the page's status goes to the
    // pane's result browser instead.
    if (m_frame->GetPaneView() == this) {
        m_frame->SetPaneView(nullptr);
        if (page)
            page->ShowStatusIn(m_frame->GetPaneResultBrowser());
    }
    // Clears the page's reference so it does not keep an id that no longer resolves.
    if (page)
        page->m_workView = kNoWorkView;
}

bool CWorkViewBase::CreateView(QWidget* parent, const RECT& rect, unsigned id)
{
    if (!parent)
        return false;
    setParent(parent);
    // Width and height are right − left and bottom − top. The view stays hidden until tab layout
    // makes it visible.
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    hide();
    m_controlId = id;
    m_creationTick = GetTickCount();
    return true;
}

void CWorkViewBase::SetBrowserHidden(bool hidden) { m_browserHidden = hidden; }

// The base versions of these hooks do nothing.
void CWorkViewBase::RequestSource(bool) {}

void CWorkViewBase::AddUrlHistory(const char16_t*, bool) {}

bool CWorkViewBase::BuildResultPage(CWideText& html)
{
    CPageRecord* page = GetPage();
    if (!page)
        return false;
    // The stored JSON is read again (in place: it may be long), so the scores follow it.
    return ComposeResultPage(true, page->m_resultJson.Get(), html);
}

bool CWorkViewBase::ComposeResultPage(bool reparse, const char16_t* json, CWideText& html)
{
    // Empties the output first, so a failure leaves no stale page behind.
    html.Empty();
    CPageRecord* page = GetPage();
    if (!page || !m_frame)
        return false;
    CResultPageContext context;
    context.itemSettings = &m_frame->GetCheckItemRoot();
    context.view = m_viewId;
    context.frame = m_frame;
    context.cuts = &m_builtCuts;
    // The cuts made while building go into m_builtCuts for KeepShownResultPageCuts. Success also
    // requires a non-empty page.
    return ::BuildResultPage(*page, reparse, json ? json : u"", context, html) && !html.IsEmpty();
}

void CWorkViewBase::KeepShownResultPageCuts(int pageNumber)
{
    // The built cuts are moved out and m_builtCuts is cleared in every case, so one build is never
    // kept twice.
    CResultPageCuts cuts = std::move(m_builtCuts);
    m_builtCuts.Clear();
    // Page number 0 discards the cuts, and this is why the lookup never finds 0.
    if (pageNumber == 0)
        return;
    // As many pages as the result browser routes queries of; cells only for the newest.
    constexpr size_t kKeptPages = 16;
    constexpr size_t kPagesWithCells = 2;
    // At most 16 pages are kept, and the oldest is dropped first.
    if (m_shownCuts.size() >= kKeptPages)
        m_shownCuts.erase(m_shownCuts.begin());
    m_shownCuts.emplace_back(pageNumber, std::move(cuts));
    // Only the two newest entries keep their cells. For example, with pages 1..3 kept, adding page
    // 4 clears index 4 − 2 − 1 = 1 (page 2); page 1 lost its cells when page 3 was added.
    if (m_shownCuts.size() > kPagesWithCells)
        m_shownCuts[m_shownCuts.size() - kPagesWithCells - 1].second.cells.clear();
}

// A linear search over at most 16 entries; the first match is returned.
const CResultPageCuts* CWorkViewBase::FindShownResultPageCuts(int pageNumber) const
{
    if (pageNumber == 0)
        return nullptr;
    for (const auto& [number, cuts] : m_shownCuts)
        if (number == pageNumber)
            return &cuts;
    return nullptr;
}

bool CWorkViewBase::DispatchCommand(unsigned, CCmdUI*) { return false; }

CPageRecord* CWorkViewBase::GetPage() const { return m_frame ? m_frame->FindPageOfView(this) : nullptr; }

// A page is done only when its source, title, address and a captured image are all present.
bool CWorkViewBase::IsPageDone() const
{
    const CPageRecord* page = GetPage();
    return page && !page->m_pageSource.IsEmpty() && m_titleReceived && m_addressReceived &&
           page->m_pageCapture.HasImage();
}

CWorkViewBase* FindWorkView(WorkViewId id)
{
    if (id == kNoWorkView)
        return nullptr;
    const auto found = ViewRegistry().find(id);
    return found == ViewRegistry().end() ? nullptr : found->second;
}

CWorkViewBase* WorkViewOf(const CPageRecord* page) { return page ? FindWorkView(page->m_workView) : nullptr; }

// ---- The source view and the saved-page list's tab window -----------------------------------

CSourceViewTab::CSourceViewTab(CMainFrame* frame, CPageRecord* page, QWidget* parent)
    : CWndSCINTILLA(frame, parent), m_frame(frame), m_page(page)
{
    // HTML highlighting and a margin for six-digit line numbers.
    Create(parent, RECT{0, 0, 100, 100}, 0, true, 6);
}

// Keeps its own copy of the text in m_text and passes that buffer on; read-only maps to 1,
// otherwise -1 is passed.
void CSourceViewTab::SetText(const char16_t* text, bool readOnly)
{
    m_text = text ? text : u"";
    CWndSCINTILLA::SetText(m_text.Get(), -1, readOnly ? 1 : -1);
}

// The tab's window; the saved-page list view fills it (see CSavedListTab).
CSavedPageListTab::CSavedPageListTab(QWidget* parent) : QWidget(parent) {}

// ---- CWorkTabInfo ----------------------------------------------------------------------------

CWorkTabInfo::CWorkTabInfo(const CWorkSpace* workspace, int index)
{
    // Filled from the workspace's GetTabInfo; with a null workspace the fields keep their
    // defaults.
    if (workspace)
        workspace->GetTabInfo(this, index);
}

// ---- CWorkSpaceTab ----------------------------------------------------------------------------

CWorkSpaceTab::CWorkSpaceTab(CWorkSpace* owner) : m_owner(owner) {}

void CWorkSpaceTab::LayoutTabWindows()
{
    // The window area is inset by 1 px on the left, right and bottom, and a width or height below
    // zero is clamped to 0.
    const RECT area = TabRect::Deflate(GetWindowArea(), RECT{1, 0, 1, 1});
    const QRect target(area.left, area.top, std::max(0L + area.right - area.left, 0L),
                       std::max(0L + area.bottom - area.top, 0L));
    const int current = m_owner->GetCurrentIndex();
    for (int i = 0; i < m_owner->GetTabCount(); ++i) {
        QWidget* window = m_owner->GetTabWindow(i);
        if (!window)
            continue;
        QRect place = target;
        // A window parented elsewhere gets the same spot, mapped through global coordinates into
        // its own parent.
        if (window->parentWidget() && window->parentWidget() != this)
            place.moveTopLeft(window->parentWidget()->mapFromGlobal(mapToGlobal(target.topLeft())));
        window->setGeometry(place);
        // Only the current tab's window is visible.
        window->setVisible(i == current);
    }
}

void CWorkSpaceTab::RebuildTabTools()
{
    CTabToolTipCtrl* tips = GetToolTips();
    if (!tips)
        return;
    // The tips are switched off while the rebuild runs and switched back on at the end.
    tips->Pop();
    tips->Activate(false);
    // Removes every tool, counting down from GetToolCount to 1.
    for (int id = tips->GetToolCount(); id >= 1; --id)
        tips->DelTool(unsigned(id));
    unsigned next = 1;
    // Walks the items from last to first and gives ids from 1, adding a tool only for an item that
    // has a rect and a non-empty tooltip.
    for (int i = GetItemCount() - 1; i >= 0; --i) {
        RECT rect;
        if (!GetItemRect(i, &rect))
            continue;
        CWideText text;
        if (m_owner->GetTabTooltip(i, &text) && !text.IsEmpty())
            tips->AddTool(next++, rect, text);
    }
    tips->Activate(true);
}

void CWorkSpaceTab::resizeEvent(QResizeEvent* e)
{
    // The base class runs first so the item rects are current before the windows and tips are
    // rebuilt from them.
    TabCtrl::resizeEvent(e);
    LayoutTabWindows();
    RebuildTabTools();
}

void CWorkSpaceTab::mouseDoubleClickEvent(QMouseEvent* e)
{
    TabCtrl::mouseDoubleClickEvent(e);
    // Only the left button reaches the workspace, and only after the strip has handled the click
    // itself.
    if (e->button() == Qt::LeftButton) {
        const QPoint p = e->position().toPoint();
        m_owner->OnStripDoubleClick(POINT{p.x(), p.y()});
    }
}

void CWorkSpaceTab::mousePressEvent(QMouseEvent* e)
{
    TabCtrl::mousePressEvent(e);
    if (e->button() == Qt::RightButton) {
        const QPoint p = e->position().toPoint();
        const QPoint g = e->globalPosition().toPoint();
        m_owner->OnStripRightButton(POINT{p.x(), p.y()}, POINT{g.x(), g.y()});
    }
}

// The tab menu comes from the right button; the context-menu event is taken without action.
void CWorkSpaceTab::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

// ---- CWorkSpace -----------------------------------------------------------------------------

CWorkSpace::CWorkSpace(CMainFrame* frame) : m_frame(frame), m_strip(this)
{
    // The width samples come from four consecutive string ids, starting at kTabWidthSampleFirst.
    for (int i = 0; i < 4; ++i)
        m_samples[i].LoadString(nullptr, kTabWidthSampleFirst + unsigned(i));
    const QImage glyphs = MakeTabButtonGlyphs();
    // 14 × 14 cells with magenta as the transparent key, matching the fill in MakeTabButtonGlyphs.
    m_strip.SetImageList(&glyphs, 14, 14, 0x00FF00FF);
    for (int i = 0; i < 4; ++i)
        m_strip.SetWidthSample(i, m_samples[i]);
    m_strip.SetNotify(this);
    m_strip.SetTrackFocus(true);
}

CWorkSpace::~CWorkSpace()
{
    // The strip stops notifying this workspace before the windows are deleted, so no handler runs
    // on a half-destroyed workspace.
    m_strip.SetNotify(nullptr);
    // Tab windows go before the strip they live in; their destructors still reach the frame.
    for (QPointer<QWidget>& window : m_windows)
        delete window.data();
    m_windows.clear();
}

bool CWorkSpace::Create(QWidget* parent, const RECT& rect, unsigned id)
{
    // Fails on a second call or a null parent.
    if (m_created || !parent)
        return false;
    setParent(parent);
    setObjectName(QStringLiteral("WorkSpace"));
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    m_strip.InstallStyle(&CTabCtrlStyle::Default());
    // The strip fills the whole workspace.
    const RECT client{0, 0, width(), height()};
    if (!CreateTabStrip(client, id))
        return false;
    m_created = true;
    m_strip.Update(true);
    PlaceStrip();
    // Tabs inserted before Create get their first one shown here; OnTabsChanged then runs once in
    // either case.
    if (GetTabCount() > 0)
        SwitchToTab(0);
    OnTabsChanged();
    show();
    return true;
}

bool CWorkSpace::CreateTabStrip(const RECT& rect, unsigned id)
{
    CreateUiFont(&m_uiFont, 8, false, &m_uiFontHeight);
    if (!m_strip.Create(this, WS_CLIPCHILDREN | kTabCtrlStyleVisible, rect, id))
        return false;
    m_strip.SetNormalFont(m_uiFont);
    return true;
}

void CWorkSpace::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    PlaceStrip();
}

void CWorkSpace::PlaceStrip()
{
    if (!m_strip.IsCreated())
        return;
    m_strip.setGeometry(0, 0, width(), height());
    m_strip.show();
    m_strip.Update(true);
    m_strip.LayoutTabWindows();
}

QWidget* CWorkSpace::GetTabWindow(int index) const
{
    if (index < 0 || index >= GetTabCount())
        return nullptr;
    return m_windows[size_t(index)].data();
}

int CWorkSpace::IndexOfWindow(const QWidget* window) const
{
    if (!window)
        return -1;
    for (int i = 0; i < GetTabCount(); ++i)
        if (m_windows[size_t(i)].data() == window)
            return i;
    return -1;
}

RECT CWorkSpace::GetTabWindowRect() const
{
    return TabRect::Deflate(m_strip.GetWindowArea(), RECT{1, 0, 1, 1});
}

bool CWorkSpace::InsertTab(int index, const char16_t* caption, QWidget* window)
{
    const int count = GetTabCount();
    // An index above the count fails.
    if (index > count)
        return false;
    // 0 or less appends; the strip appends for -1.
    const int place = (index <= 0 || index >= count) ? count : index;
    m_strip.InsertItem(place == count ? -1 : place, window, caption, -1);
    // Inserted at the same place as the strip item, so the two sequences stay parallel.
    m_windows.insert(m_windows.begin() + place, QPointer<QWidget>(window));
    // TabIndexAfterInsert adjusts m_current for the shift.
    m_current = TabIndexAfterInsert(m_current, place);
    m_strip.Update(true);
    if (m_strip.IsCreated())
        m_strip.LayoutTabWindows();
    return true;
}

int CWorkSpace::GetTabInfo(CWorkTabInfo* info, int index) const
{
    CWorkTabInfo none;
    // A negative index means the strip's current selection.
    if (index < 0)
        index = m_strip.GetCurSel();
    QWidget* window = GetTabWindow(index);
    const int kind = window ? WorkTabKindOf(window) : kTabKindNone;
    // A missing window or an unknown kind resets *info and reports kTabKindNone.
    if (!window || kind == kTabKindNone) {
        if (info)
            *info = none;
        return kTabKindNone;
    }
    if (info) {
        info->kind = kind;
        info->index = index;
        info->window = window;
    }
    return kind;
}

int CWorkSpace::FindTabOfKind(CWorkTabInfo* info, int kind, int after) const
{
    // An `after` of -1 starts at 0; otherwise the search begins just past it, so passing back the
    // previous result walks every tab of a kind.
    for (int i = after < 0 ? 0 : after + 1; i < GetTabCount(); ++i) {
        CWorkTabInfo found;
        if (GetTabInfo(&found, i) == kind) {
            if (info)
                *info = found;
            return i;
        }
    }
    return -1;
}

bool CWorkSpace::CloseTabAt(int index)
{
    QWidget* window = GetTabWindow(index);
    return window ? RemoveTab(window, index) : false;
}

bool CWorkSpace::CloseTab(QWidget* window)
{
    const int index = IndexOfWindow(window);
    return index >= 0 ? RemoveTab(window, index) : false;
}

CPageRecord* CWorkSpace::PageOfTabWindow(QWidget* window) const
{
    if (auto* view = dynamic_cast<CWorkViewBase*>(window))
        return view->GetPage();
    if (auto* source = dynamic_cast<CSourceViewTab*>(window))
        return source->GetPage();
    return nullptr;
}

bool CWorkSpace::RemoveTab(QWidget* window, int index)
{
    // The window and the index must agree: the window has to be the one at that index.
    if (!window || index < 0 || index >= GetTabCount() || GetTabWindow(index) != window)
        return false;
    CWorkTabInfo info;
    GetTabInfo(&info, index);

    // When the selected tab is closing, the next tab (or else the previous one) is selected while
    // the window still exists. -1 is selected if it was the only tab.
    if (m_strip.GetCurSel() == index) {
        CTabCtrlItem* item = m_strip.GetItem(index);
        CTabCtrlItem* next = m_strip.GetNextItem(item);
        if (!next)
            next = m_strip.GetPrevItem(item);
        SelectTab(next ? m_strip.IndexOf(next) : -1);
    }

    // Only work views have a page whose state changes below.
    CPageRecord* page = nullptr;
    auto* view = dynamic_cast<CWorkViewBase*>(window);
    if (view)
        page = view->GetPage();

    // The window and its item are removed at the same index, which keeps m_windows parallel to the
    // strip.
    window->hide();
    m_windows.erase(m_windows.begin() + index);
    m_strip.DeleteItem(index);
    // A removed tab before the current one shifts m_current down; removing the current tab leaves
    // no current tab.
    if (index < m_current)
        --m_current;
    else if (index == m_current)
        m_current = -1;
    // If the frame's pane shows this view, the pane is cleared and the page's status goes to the
    // result browser.
    if (view && m_frame && m_frame->GetPaneView() == view) {
        m_frame->SetPaneView(nullptr);
        if (page)
            page->ShowStatusIn(m_frame->GetPaneResultBrowser());
    }
    // The window may be the one whose input led here: it goes once that input is done.
    window->deleteLater();

    if (page)
        page->m_workView = kNoWorkView;
    m_strip.Update(true);
    OnTabsChanged();
    // An unsaved page from the frame's live collection is removed from the project once its tab is
    // gone.
    if (page && !page->m_saved && m_frame && page->GetCollection() == &m_frame->GetPages())
        m_frame->GetProject().RemovePage(page);
    return true;
}

// Each of the three known kinds has its own tooltip id; any other kind has no tooltip.
bool CWorkSpace::GetTabTooltip(int index, CWideText* text) const
{
    unsigned id = 0;
    switch (GetTabInfo(nullptr, index)) {
    case kTabKindSavedList: id = kTabTipSavedList; break;
    case kTabKindWorkView: id = kTabTipWorkView; break;
    case kTabKindSourceView: id = kTabTipSourceView; break;
    default: return false;
    }
    if (text)
        text->LoadString(nullptr, id);
    return true;
}

void CWorkSpace::ApplyPageMode(int mode)
{
    // The same mode returns at once and touches no tab.
    if (mode == g_WorkspacePageMode)
        return;
    g_WorkspacePageMode = mode;
    bool touched = false;
    for (int i = 0; i < GetTabCount(); ++i) {
        QWidget* window = GetTabWindow(i);
        const int kind = WorkTabKindOf(window);
        if (kind != kTabKindWorkView && kind != kTabKindSourceView)
            continue;
        CPageRecord* page = PageOfTabWindow(window);
        if (!page)
            continue;
        // A tab is inactive when its page's mode (saved or live) differs from the new mode. The
        // strip is redrawn only if some tab was checked.
        const int pageMode = page->m_saved ? kPageModeSaved : kPageModeLive;
        m_strip.SetItemInactive(m_strip.GetItem(i), pageMode != mode);
        touched = true;
    }
    if (touched)
        m_strip.Update(true);
}

void CWorkSpace::SwitchToTab(int index)
{
    // Nothing happens when the index is already current, or when MapTabIndex maps both indices to
    // the same value.
    if (index == m_current || (index >= 0 && m_current >= 0 && MapTabIndex(index) == MapTabIndex(m_current)))
        return;
    const CWorkTabInfo from(this, m_current);
    CWorkTabInfo to(this, index);
    // CanSwitchTab may refuse, and then the rest of the method runs again for the current tab.
    if (!CanSwitchTab(from, to)) {
        index = m_current;
        to = from;
    }

    QWidget* window = GetTabWindow(index);
    // Switching to a work or source tab applies that page's mode first.
    if (to.kind == kTabKindWorkView || to.kind == kTabKindSourceView) {
        if (CPageRecord* page = PageOfTabWindow(window))
            ApplyPageMode(page->m_saved ? kPageModeSaved : kPageModeLive);
    }

    m_strip.SetCurSel(index);
    m_current = index;
    PlaceStrip();

    // Each work view except the chosen one has its browser hidden.
    for (int i = 0; i < GetTabCount(); ++i) {
        auto* view = dynamic_cast<CWorkViewBase*>(GetTabWindow(i));
        if (!view)
            continue;
        bool hidden = i != index;
        const CPageRecord* page = view->GetPage();
        // A saved page keeps rendering until its capture is taken.
        if (page && page->m_saved && !page->m_pageCapture.HasImage())
            hidden = false;
        view->SetBrowserHidden(hidden);
    }

    if (!window)
        return;
    window->show();
    if (auto* view = dynamic_cast<CWorkViewBase*>(window)) {
        const CPageRecord* page = view->GetPage();
        // The frame's indicators are 2 for a saved page, 1 for a live page and 0 for the saved
        // list.
        if (m_frame)
            m_frame->SetStatusIndicators(page && page->m_saved ? 2 : 1);
        view->LayoutToolbar();
    } else if (WorkTabKindOf(window) == kTabKindSavedList) {
        if (m_frame)
            m_frame->SetStatusIndicators(0);
    } else {
        window->update();
    }
    window->setFocus(Qt::OtherFocusReason);
    OnActiveViewChanged(window);
}

void CWorkSpace::SelectTab(int index)
{
    m_strip.SetCurSel(index);
    SwitchToTab(index);
}

void CWorkSpace::ActivateView(QWidget* window) { SelectTab(IndexOfWindow(window)); }

void CWorkSpace::ActivateTabOfKind(int kind)
{
    const int index = FindTabOfKind(nullptr, kind, -1);
    if (index >= 0)
        SelectTab(index);
}

QWidget* CWorkSpace::GetActiveView(int* index) const
{
    CWorkTabInfo info;
    GetTabInfo(&info, m_current);
    if (index)
        *index = info.index;
    return info.window;
}

void CWorkSpace::OnActiveViewChanged(QWidget* view)
{
    // Acts only when the workspace sits inside the frame's window.
    if (!m_frame || window() != m_frame)
        return;
    if (auto* workView = dynamic_cast<CWorkViewBase*>(view)) {
        if (CPageRecord* page = workView->GetPage()) {
            m_frame->UpdateScoreLabels(page);
            if (m_frame->GetPaneView() != workView)
                m_frame->ShowPageResults(page, workView);
        }
    } else if (WorkTabKindOf(view) == kTabKindSavedList) {
        // The pane leaves the page of the tab left at once for the list's own.
        if (CURLMgrView* list = m_frame->GetUrlMgrView())
            list->ShowCurrentPageInPane();
    }
    m_frame->UpdateTitle();
}

bool CWorkSpace::CanSwitchTab(const CWorkTabInfo&, const CWorkTabInfo&) { return true; }

void CWorkSpace::ShowTabMenu(int, QWidget*, int x, int y)
{
    const POINT point{x, y};
    ShowContextMenu(m_frame, m_frame, kTabMenuId, 0, TPM_RIGHTBUTTON, &point, 0);
}

void CWorkSpace::RenumberSavedTabs()
{
    for (int i = 0; i < GetTabCount(); ++i) {
        auto* view = dynamic_cast<CWorkViewBase*>(GetTabWindow(i));
        CPageRecord* page = view ? view->GetPage() : nullptr;
        if (!page)
            continue;
        CWideText caption;
        if (page->m_saved) {
            const CPageCollection* pages = page->GetCollection();
            // A saved page gets its 1-based position among saved pages before its shown title; for
            // example, saved index 2 gives "3 " plus the title. A live page uses its title, or the
            // kLivePageCaption text when the title is empty.
            caption.Format(u"%u %s", unsigned((pages ? pages->SavedIndexOf(page) : 0) + 1),
                           page->GetShownTitle().Get());
        } else if (!page->m_title.IsEmpty()) {
            caption = page->m_title;
        } else {
            caption.LoadString(nullptr, kLivePageCaption);
        }
        m_strip.SetItemText(m_strip.GetItem(i), caption);
    }
    m_strip.Update(true);
}

void CWorkSpace::SetTabCaption(QWidget* window, const char16_t* caption)
{
    const int index = IndexOfWindow(window);
    if (index < 0)
        return;
    m_strip.SetItemText(m_strip.GetItem(index), caption);
    m_strip.Update(true);
}

void CWorkSpace::SetTabInactive(QWidget* window, bool inactive)
{
    const int index = IndexOfWindow(window);
    if (index < 0)
        return;
    m_strip.SetItemInactive(m_strip.GetItem(index), inactive);
    m_strip.Update(true);
}

void CWorkSpace::OnTabSelected(TabCtrl*, CTabCtrlItem*) { SwitchToTab(m_strip.GetCurSel()); }

void CWorkSpace::OnStripDoubleClick(POINT client)
{
    TCHITTESTINFO hit{client, 0};
    const int index = m_strip.HitTest(&hit);
    // Only a double click on the selected tab does anything.
    if (index < 0 || index != m_strip.GetCurSel())
        return;
    QWidget* window = GetTabWindow(index);
    switch (WorkTabKindOf(window)) {
    case kTabKindWorkView: {
        auto* view = dynamic_cast<CWorkViewBase*>(window);
        const CPageRecord* page = view ? view->GetPage() : nullptr;
        if (page && !page->m_saved && m_frame) {
            // A live page's tab is not closed when at most one live page (page count minus saved
            // count) remains.
            const CPageCollection& pages = m_frame->GetPages();
            // The last live page is never closed.
            if (pages.GetPageCount() - pages.CountSaved() <= 1)
                return;
        }
        CloseTab(window);
        break;
    }
    case kTabKindSourceView: {
        auto* source = dynamic_cast<CSourceViewTab*>(window);
        CPageRecord* page = source ? source->GetPage() : nullptr;
        CWorkViewBase* view = WorkViewOf(page);
        if (!page || !view)
            return;
        // The page source is replaced by the loading status text, which is shown read-only until
        // the work view sends the source again.
        page->m_pageSource = GetStatusText(kStatusSourceLoading);
        // For a non-empty status text, the pointer starts one character in.
        source->SetText(page->m_pageSource.Get() + (page->m_pageSource.IsEmpty() ? 0 : 1), true);
        view->RequestSource(true);
        break;
    }
    default:
        break;
    }
}

void CWorkSpace::OnStripRightButton(POINT client, POINT screen)
{
    TCHITTESTINFO hit{client, 0};
    const int index = m_strip.HitTest(&hit);
    if (index < 0)
        return;
    // A right click selects the hit tab first.
    if (index != m_strip.GetCurSel())
        SelectTab(index);
    // The menu appears only if that selection took effect; when CanSwitchTab refuses, the strip
    // keeps the old selection and no menu is shown.
    if (index == m_strip.GetCurSel())
        ShowTabMenu(index, GetTabWindow(index), screen.x, screen.y);
}
