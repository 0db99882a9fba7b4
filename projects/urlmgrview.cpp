/*
 * A saved-pages list view and the page check dialog it starts. The view shows the project's saved
 * pages in a list with command buttons, a details box with the focused page's title, address and
 * description, and a thumbnail of its capture. A repeating timer drives it: each tick follows the
 * list's focus row, stores what was typed for the page being left, refills the details, opens the
 * page in a work view once, shows it in the pane and refreshes button states. Buttons, the context
 * menu, Alt+Up/Down and Ctrl+C all go through DispatchCommand, which either reports a command's
 * enabled state to a probe or runs it. The check dialog takes up the checked pages one tick at a
 * time, snapshots each, waits for its check and capture to settle, and restores the snapshots if
 * the run is stopped.
 */
#include "projects/urlmgrview.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "controls/addressbox.h"
#include "evaluation/pagemodel.h"
#include "evaluation/resultmarks.h"
#include "foundation/clock.h"
#include "foundation/bitmap.h"
#include "foundation/uiseam.h"
#include "foundation/urlcheck.h"
#include "platform/controllayout.h"
#include "platform/ddx.h"
#include "platform/formfields.h"
#include "platform/msgbox.h"
#include "projects/captures.h"
#include "projects/listcommands.h"
#include "projects/pagelist.h"
#include "projects/savedpageshost.h"
#include "projects/urllistsavedlg.h"

namespace {

// Loads the string resource with this id; messages and labels in this file come from the resource
// table through it.
CWideText Str(unsigned id)
{
    CWideText text;
    text.LoadString(nullptr, id);
    return text;
}

// A null pointer becomes an empty string, so a CWideText's Get() can be passed without a check.
QString Q(const char16_t* text) { return QString::fromUtf16(text != nullptr ? text : u""); }

// QString holds UTF-16 code units of the same size as char16_t, so its buffer is read directly as
// the wide text.
CWideText W(const QString& text)
{
    CWideText out;
    out.Set(reinterpret_cast<const char16_t*>(text.utf16()));
    return out;
}

// Edits are compared with stored values after trimming, so spaces typed at either end do not count
// as a change.
CWideText Trimmed(const QString& text) { return W(text.trimmed()); }

// Grey background of a read-only one-line edit; SetEditReadOnly gives the plain-text edit the same
// grey through its palette.
constexpr COLORREF kReadOnlyColour = 0x00C0C0C0;
constexpr unsigned kListMenuId = 704;

// Registers sub-menu 1 of menu kListMenuId; it runs on each view's construction.
void RegisterListMenu()
{
    // The menu resource is shared with the work view and the crawl lists: only this sub-menu.
    RegisterSubMenuResource(kListMenuId, 1,
                            MenuPopup(u"저장된 페이지 목록 컨텍스트 메뉴",
                                      {MenuItem(kCmdUrlOpenCurrentWeb, u"웹브라우저에서 보기(&E)"), MenuSeparator(),
                                       MenuItem(kCmdUrlDelete, u"선택 삭제"), MenuItem(kCmdUrlMoveUp, u"위로 이동"),
                                       MenuItem(kCmdUrlMoveDown, u"아래로 이동"), MenuSeparator(),
                                       MenuItem(kCmdUrlCopy, u"페이지 주소 복사"),
                                       MenuItem(kCmdUrlBatchSave, u"페이지 일괄 저장"),
                                       MenuItem(kCmdUrlCheck, u"선택된 페이지 검사")}));
}
// White background of a writable one-line edit.
constexpr COLORREF kWritableColour = 0x00FFFFFF;

}  // namespace

// ---- Thumbnail -----------------------------------------------------------------------------------

CScrThumbButton::CScrThumbButton(QWidget* parent) : QAbstractButton(parent)
{
    // The button is only a picture: it takes no focus, lets mouse events pass to what lies beneath
    // and cannot be clicked.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setEnabled(false);
}

// The page is remembered even when no thumbnail is made, so showEvent can make it later. The
// thumbnail is rebuilt only when marked stale or when m_thumbnail reports the capture or box
// changed.
void CScrThumbButton::Refresh(CPageRecord* page)
{
    m_page = page;
    CPageCapture* capture = page != nullptr ? &page->m_pageCapture : nullptr;
    const QSize box = ThumbnailDeviceBox(*this, rect());
    if (!m_stale && !m_thumbnail.IsStale(capture, box))
        return;
    // Nothing is read or decoded for a button that is not shown.
    if (!isVisible() || box.isEmpty()) {
        // Marked stale so the next showEvent or Refresh makes it even if the capture has not
        // changed.
        m_stale = true;
        return;
    }
    m_stale = false;
    // m_load is the loader the view sets, which reads the capture image on demand.
    m_thumbnail.Make(capture, box, m_load);
    update();
}

// A Refresh skipped while the button was hidden is done now.
void CScrThumbButton::showEvent(QShowEvent* e)
{
    QAbstractButton::showEvent(e);
    if (m_stale)
        Refresh(m_page);
}

// A new size gives a new box; Refresh lets the thumbnail decide whether that needs a rebuild.
void CScrThumbButton::resizeEvent(QResizeEvent* e)
{
    QAbstractButton::resizeEvent(e);
    Refresh(m_page);
}

// Without an image, or with an empty rect, the button shows a grey fill with resource text 4192
// wrapped inside a 4-pixel inset.
void CScrThumbButton::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    const QRect all = rect();
    const QImage& image = m_thumbnail.GetImage();
    if (image.isNull() || all.isEmpty()) {
        dc.fillRect(all, QColor(192, 192, 192));
        dc.setPen(Qt::black);
        dc.setFont(font());
        dc.drawText(all.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, Q(Str(4192).Get()));
        return;
    }
    RECT outer{0, 0, all.width(), all.height()};
    RECT fitted{0, 0, 0, 0};
    RECT margins{0, 0, 0, 0};
    // fitted receives a rectangle inside the button that keeps the image's width-to-height ratio.
    FitRectAspect(outer, image.width(), image.height(), &fitted, &margins);
    // The grey fill shows around the fitted image where its ratio differs from the button's.
    dc.fillRect(all, QColor(192, 192, 192));
    dc.setRenderHint(QPainter::SmoothPixmapTransform);
    dc.drawImage(QRect(fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top), image);
}

// ---- View ----------------------------------------------------------------------------------------

CURLMgrView::CURLMgrView(ISavedPagesHost* host, QWidget* parent) : CDialogView(parent), m_host(host)
{
    // Built top to bottom: title label, page list, button row, wrap row, then the details box and
    // the screen box side by side.
    auto* outer = new QVBoxLayout(this);
    auto* title = new QLabel(Q(Str(4184).Get()), this);
    outer->addWidget(title);

    m_list = new CPageList(host, this);
    m_list->setObjectName(QStringLiteral("ATree"));
    m_list->SetGridColour(0x00D0D0D0);
    SetControlLabel(title, m_list);
    outer->addWidget(m_list, 1);

    // Each button carries its command id; a click runs the command only if it is enabled now, so a
    // state left over since the last UpdateControls runs nothing. m_buttons is what UpdateControls
    // and GetButton walk.
    auto addButton = [this](unsigned id, const char16_t* text, QBoxLayout* into) {
        auto* b = new QPushButton(Q(text), this);
        b->setProperty("kstChildId", id);
        SetControlId(b, int(id));
        connect(b, &QPushButton::clicked, this, [this, id] {
            if (IsCommandEnabled(id))
                DispatchCommand(id, nullptr);
        });
        m_buttons.emplace_back(id, b);
        into->addWidget(b);
        LetButtonShrinkToText(b);
        return b;
    };
    auto* row = new QHBoxLayout;
    m_buttonRow = row;
    for (const auto& [id, text] : {std::pair{kCmdUrlDelete, u"삭 제"}, {kCmdUrlMoveUp, u"↑   이동"},
                                   {kCmdUrlMoveDown, u"↓   이동"}, {kCmdUrlCopy, u"페이지 주소 복사"}})
        m_rowButtons.push_back(addButton(id, text, row));
    // The stretch pushes the right-hand group to the row's right edge.
    row->addStretch(1);
    // These two are kept in m_rightButtons, the ones moved when the row wraps, and in
    // m_rowButtons, whose widths decide the wrap.
    for (const auto& [id, text] : {std::pair{kCmdUrlBatchSave, u"페이지 일괄저장"}, {kCmdUrlCheck, u"페이지 검사"}}) {
        m_rightButtons.push_back(addButton(id, text, row));
        m_rowButtons.push_back(m_rightButtons.back());
    }
    outer->addLayout(row);
    // Where the right-hand buttons go when the view is too narrow for one row.
    m_wrapRow = new QHBoxLayout;
    // The stretch comes first, so buttons moved here sit at the right.
    m_wrapRow->addStretch(1);
    outer->addLayout(m_wrapRow);

    auto* details = new QHBoxLayout;
    auto* info = new QGroupBox(QStringLiteral("페이지 정보"), this);
    auto* grid = new QGridLayout(info);
    m_titleEdit = new CColoredEdit(info);
    m_addressEdit = new CColoredEdit(info);
    m_descriptionEdit = new CMultiLineEdit(info);
    m_descriptionEdit->setMaximumHeight(90);
    m_createdLabel = new QLabel(info);
    m_createdLabel->setAlignment(Qt::AlignCenter);
    m_createdLabel->hide();
    auto label = [info](const char16_t* text, QWidget* buddy) {
        auto* shown = new QLabel(Q(text), info);
        SetControlLabel(shown, buddy);
        return shown;
    };
    grid->addWidget(label(u"제목", m_titleEdit), 0, 0);
    grid->addWidget(m_titleEdit, 0, 1);
    auto* titleRow = new QHBoxLayout;
    grid->addLayout(titleRow, 0, 2);
    addButton(kCmdUrlStoreTitle, u"변경", titleRow);
    grid->addWidget(m_createdLabel, 1, 1);
    grid->addWidget(label(u"주소", m_addressEdit), 2, 0);
    grid->addWidget(m_addressEdit, 2, 1);
    auto* webRow = new QHBoxLayout;
    grid->addLayout(webRow, 2, 2);
    addButton(kCmdUrlOpenWeb, u"웹", webRow);
    grid->addWidget(label(u"설명", m_descriptionEdit), 3, 0);
    grid->addWidget(m_descriptionEdit, 3, 1);
    auto* descRow = new QHBoxLayout;
    grid->addLayout(descRow, 3, 2);
    addButton(kCmdUrlStoreDescription, u"저장", descRow);
    // Tab goes row by row: each field, then its button.
    QWidget* order[] = {m_titleEdit, GetButton(kCmdUrlStoreTitle), m_addressEdit, GetButton(kCmdUrlOpenWeb),
                        m_descriptionEdit, GetButton(kCmdUrlStoreDescription)};
    // Links each widget to the next: five setTabOrder calls for six widgets.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    details->addWidget(info, 1);

    auto* screen = new QGroupBox(QStringLiteral("페이지 화면"), this);
    auto* screenLayout = new QVBoxLayout(screen);
    m_thumb = new CScrThumbButton(screen);
    m_thumb->setMinimumSize(160, 120);
    // The image is read from the host only when not yet in memory and the capture has one; the
    // return says whether an image is now there to draw.
    m_thumb->SetLoader([this](CPageCapture& capture) {
        if (capture.m_image.IsEmpty() && capture.HasImage() && m_host != nullptr)
            m_host->LoadCaptureImage(&capture);
        return !capture.m_image.IsEmpty();
    });
    screenLayout->addWidget(m_thumb);
    details->addWidget(screen);
    outer->addLayout(details, 0);

    // Kept in m_buttons, so UpdateControls and GetButton see it, but not in m_rowButtons, so
    // ArrangeButtonRows leaves it out of the width.
    QPushButton* opinion = addButton(kCmdUrlOpinion, u" 전체 페이지 종합의견...", row);
    opinion->hide();

    // Control ids, by which the base gives the tooltips.
    const std::pair<QWidget*, int> ids[] = {{title, 1100},         {info, 1110},         {m_titleEdit, 1113},
                                            {m_createdLabel, 1115}, {m_addressEdit, 1118}, {m_descriptionEdit, 1121},
                                            {screen, 1130},        {m_thumb, 1132}};
    for (const auto& id : ids)
        SetControlId(id.first, id.second);

    // All three edits start read-only; UpdateControls makes title and description writable once a
    // page is current. The address edit stays read-only.
    SetEditReadOnly(m_titleEdit, true);
    SetEditReadOnly(m_addressEdit, true);
    SetEditReadOnly(m_descriptionEdit, true);

    // Without a host the list gets no collection; most methods here return early on a null host.
    if (host != nullptr) {
        m_list->AttachCollection(&host->GetPages());
        m_list->SetupColumns();
    }
    m_list->m_menuOwner = this;
    m_list->m_menuTarget = this;
    RegisterListMenu();
    m_list->m_menuId = kListMenuId;
    m_list->m_subMenu = 1;
    m_list->m_menuFlags = 2;
    // The list is watched for the shortcut keys, the view itself for resizes and keys.
    m_list->installEventFilter(this);
    installEventFilter(this);
    m_list->StartLayoutTimer();

    // Button states are set before the timer starts, so the view does not show stale states until
    // the first tick.
    UpdateControls();
    CreateTooltips();
    m_timer = new QTimer(this);
    m_timer->setInterval(kTimerMs);
    connect(m_timer, &QTimer::timeout, this, &CURLMgrView::OnTimer);
    m_timer->start();
}

CURLMgrView::~CURLMgrView() = default;

// Linear search over the buttons addButton made; null for any other id.
QPushButton* CURLMgrView::GetButton(unsigned id) const
{
    for (const auto& b : m_buttons)
        if (b.first == id)
            return b.second;
    return nullptr;
}

// One-line edits are coloured with SetBkColor, the plain-text edit through its palette's Base
// colour; any other widget is only repainted.
void CURLMgrView::SetEditReadOnly(QWidget* edit, bool readOnly)
{
    if (auto* line = qobject_cast<CColoredEdit*>(edit)) {
        line->setReadOnly(readOnly);
        line->SetBkColor(readOnly ? kReadOnlyColour : kWritableColour);
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(edit)) {
        text->setReadOnly(readOnly);
        QPalette palette = text->palette();
        palette.setColor(QPalette::Base, readOnly ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::white));
        text->setPalette(palette);
    }
    if (edit != nullptr)
        edit->update();
}

// Clears every pointer that could hold the page, so none is left pointing at a deleted page; the
// details are emptied only when it was the current page.
void CURLMgrView::ForgetPage(CPageRecord* page)
{
    if (page != nullptr && page == m_current) {
        m_current = nullptr;
        FillDetails(nullptr);
    }
    if (page == m_lastFocus)
        m_lastFocus = nullptr;
    if (page == m_openRefused)
        m_openRefused = nullptr;
    if (page == m_paneShown)
        m_paneShown = nullptr;
    if (m_thumb != nullptr)
        m_thumb->Refresh(m_current);
}

// Records m_titleShown, the page's title at filling, and m_titleFilled, the edit's text as the
// edit gives it back; IsTitleEditUntouched compares with both. The created line is filled only for
// a date value, in long style with pattern 4353, inside resource 4200.
void CURLMgrView::FillDetails(CPageRecord* page)
{
    if (page != nullptr) {
        m_titleEdit->setText(Q(page->m_title.Get()));
        m_titleShown = page->m_title;
        m_titleFilled = m_titleEdit->text();
        CWideText created;
        if (page->m_created.Kind() == CDateTimeValue::KindDate) {
            CWideText when;
            page->m_created.Format(&when, kDateStyleLong, Str(4353).Get());
            created.FormatResource(nullptr, 4200, when.Get());
        }
        m_createdLabel->setText(Q(created.Get()));
        m_addressEdit->setText(Q(page->m_address.Get()));
        m_descriptionEdit->setPlainText(Q(page->m_description.Get()));
    } else {
        m_titleEdit->clear();
        m_titleShown.Empty();
        m_titleFilled.clear();
        m_createdLabel->clear();
        m_addressEdit->clear();
        m_descriptionEdit->clear();
    }
    // Both edits go back to read-only; UpdateControls on the same tick makes them writable again
    // when a page is current.
    SetEditReadOnly(m_titleEdit, true);
    SetEditReadOnly(m_descriptionEdit, true);
}

// Untouched means the text is exactly as filled, or its trimmed form equals the title shown, so
// spaces added at the ends still count as untouched.
bool CURLMgrView::IsTitleEditUntouched() const
{
    const QString typed = m_titleEdit->text();
    return typed == m_titleFilled || Trimmed(typed).Compare(m_titleShown) == 0;
}

void CURLMgrView::SyncTitleEdit()
{
    if (m_current == nullptr || m_current->m_title.Compare(m_titleShown) == 0)
        return;
    // The page's title changed since the edit was filled (its first title arrived, say): an edit
    // the user has not touched takes it, one with the user's own text keeps that.
    if (IsTitleEditUntouched()) {
        m_titleEdit->setText(Q(m_current->m_title.Get()));
        m_titleFilled = m_titleEdit->text();
    }
    // Always updated, so the next title change is measured against this one.
    m_titleShown = m_current->m_title;
}

// Null unless the focus row is a saved page still in the host's collection.
CPageRecord* CURLMgrView::GetFocusPage() const
{
    if (m_host == nullptr)
        return nullptr;
    auto* focus = dynamic_cast<CPageRecord*>(m_list->PeekFocusRow());
    if (focus == nullptr || !focus->m_saved || m_host->GetPages().IndexOfChild(focus) < 0)
        return nullptr;
    return focus;
}

void CURLMgrView::OnTimer()
{
    // m_inTimer makes a tick that starts while another is still running return at once.
    if (m_inTimer || m_host == nullptr)
        return;
    m_inTimer = true;
    CPageCollection& pages = m_host->GetPages();
    // A current page deleted meanwhile is dropped.
    if (m_current != nullptr && pages.IndexOfChild(m_current) < 0)
        m_current = nullptr;
    CPageRecord* focus = dynamic_cast<CPageRecord*>(m_list->PeekFocusRow());
    if (focus != nullptr && (pages.IndexOfChild(focus) < 0 || !focus->m_saved))
        focus = nullptr;
    // m_firstTick forces the first fill even when focus and m_lastFocus are both null;
    // m_openRefused is cleared so the newly focused page gets its one try to open.
    if (focus != m_lastFocus || m_firstTick) {
        m_firstTick = false;
        m_lastFocus = focus;
        m_openRefused = nullptr;
        // What was typed for the page being left goes into that page before the edits change.
        StorePendingEdits();
        FillDetails(focus);
        // The row of the page being left is repainted.
        if (m_current != nullptr)
            m_list->InvalidateRow(m_current);
        m_current = focus;
    }
    // Runs every tick so a title that arrives for the current page reaches an untouched edit.
    SyncTitleEdit();
    // A page whose view cannot be opened is tried once, and the focus stays where it is.
    if (m_host->IsListViewCurrent() && m_current != nullptr && !m_host->HasWorkView(m_current) &&
        m_current != m_openRefused) {
        // Only web addresses are opened; after a successful open the keyboard focus is put back on
        // the list.
        if (IsWebPageAddress(m_current->m_address) && m_host->OpenPageInWorkView(m_current, false, false))
            m_list->setFocus();
        else
            m_openRefused = m_current;
    }
    ShowCurrentPageInPane();
    UpdateControls();
    // The capture's bytes are read only when its thumbnail is made.
    m_thumb->Refresh(m_current);
    m_inTimer = false;
}

// The pane is driven only while the list view is current; m_paneShown is cleared otherwise, so the
// page is shown again on return.
void CURLMgrView::ShowCurrentPageInPane()
{
    if (m_host == nullptr || !m_host->IsListViewCurrent()) {
        m_paneShown = nullptr;
        return;
    }
    if (m_current == nullptr) {
        m_host->ShowPageInPane(nullptr);
        m_paneShown = nullptr;
        return;
    }
    // Shown once per page, and again when its view came or the pane moved away.
    const bool hasView = m_host->HasWorkView(m_current);
    // For example, a page shown before its work view existed is shown again once its view appears
    // and the pane is not showing it.
    if (m_paneShown != m_current || (hasView && !m_host->IsPageInPane(m_current))) {
        m_host->ShowPageInPane(m_current);
        m_paneShown = m_current;
    }
}

// The read-only state is changed only when it differs, so a tick does not repaint the edits each
// time.
void CURLMgrView::UpdateControls()
{
    for (const auto& b : m_buttons)
        b.second->setEnabled(IsCommandEnabled(b.first));
    const bool current = m_current != nullptr;
    if (current && m_titleEdit->isReadOnly())
        SetEditReadOnly(m_titleEdit, false);
    if (current && m_descriptionEdit->isReadOnly())
        SetEditReadOnly(m_descriptionEdit, false);
    if (!current) {
        if (!m_titleEdit->isReadOnly())
            SetEditReadOnly(m_titleEdit, true);
        if (!m_descriptionEdit->isReadOnly())
            SetEditReadOnly(m_descriptionEdit, true);
    }
}

// An unknown id, or a view without a host, gives false because DispatchCommand returns false.
bool CURLMgrView::IsCommandEnabled(unsigned id)
{
    CCmdUIProbe probe(id);
    if (!DispatchCommand(id, &probe))
        return false;
    return probe.IsEnabled();
}

// One address per line, in the order GetCheckedPages gives.
CWideText CURLMgrView::CheckedAddresses() const
{
    std::vector<CPageRecord*> pages;
    m_list->GetCheckedPages(&pages);
    std::vector<const CWideText*> lines;
    for (const CPageRecord* page : pages)
        lines.push_back(&page->m_address);
    return JoinLines(lines);
}

// tell is false for the quiet copy of Ctrl+C; message 4095 appears only after a successful copy.
bool CURLMgrView::CopyAddresses(bool tell)
{
    if (!CopyTextToClipboard(CheckedAddresses()))
        return false;
    if (tell)
        MsgBox(m_host->GetHostWindow(), Str(4095).Get(), nullptr, MB_OK | MB_ICONINFORMATION, this);
    return true;
}

// Only saved pages take part in the positions; a page counts as checked by its kRowSelected flag.
// A negative target means the block cannot move.
bool CURLMgrView::MovePages(bool up)
{
    CPageCollection& pages = m_host->GetPages();
    std::vector<CPageRecord*> saved;
    std::vector<bool> checked;
    for (int i = 0; i < pages.GetPageCount(); ++i) {
        CPageRecord* page = pages.GetPage(i);
        if (!page->m_saved)
            continue;
        saved.push_back(page);
        checked.push_back((page->m_flags & CTreeListRow::kRowSelected) != 0);
    }
    const int target = FindMoveTarget(checked, up);
    if (target < 0)
        return false;
    // The edits turn read-only during the move; the next tick's UpdateControls makes them writable
    // again.
    SetEditReadOnly(m_titleEdit, true);
    SetEditReadOnly(m_descriptionEdit, true);
    std::vector<CPageRecord*> block;
    for (size_t i = 0; i < saved.size(); ++i)
        if (checked[i])
            block.push_back(saved[i]);
    // The checked pages move as one block next to saved[target]; the last argument is true when
    // moving down.
    m_list->MoveBlock(block, saved[size_t(target)], !up);
    // The order of the saved pages is part of the project.
    m_host->MarkPageModified(block.front(), true);
    // Tabs are renumbered after the new order is in place.
    m_host->RenumberSavedTabs();
    return true;
}

// A press on a read-only edit only makes it writable; the next press stores. An unchanged trimmed
// title stores nothing.
void CURLMgrView::StoreTitle()
{
    if (m_current == nullptr)
        return;
    if (m_titleEdit->isReadOnly()) {
        SetEditReadOnly(m_titleEdit, false);
        return;
    }
    // A title that arrived since the last tick is not overwritten by the text it replaced.
    SyncTitleEdit();
    const CWideText title = Trimmed(m_titleEdit->text());
    if (title.Compare(m_current->m_title) == 0)
        return;
    PutTitle(title);
    m_titleEdit->setFocus();
}

// Requires a current page. The edit's bookkeeping is reset, so the stored text now counts as
// untouched, then the row, the work view and the modified mark follow.
void CURLMgrView::PutTitle(const CWideText& title)
{
    m_current->m_title = title;
    m_current->m_titleUnconfirmed = 0;  // the user's own
    m_titleShown = title;
    m_titleFilled = m_titleEdit->text();
    m_list->InvalidateRow(m_current);
    m_host->SetPageViewTitle(m_current, title);
    m_host->MarkPageModified(m_current, true);
}

// True when anything was stored; a page no longer in the collection gets nothing.
bool CURLMgrView::StorePendingEdits()
{
    if (m_current == nullptr || m_host->GetPages().IndexOfChild(m_current) < 0)
        return false;
    bool stored = false;
    SyncTitleEdit();
    // Only the user's own text: an edit still holding the title it was filled with stays as is.
    if (!IsTitleEditUntouched()) {
        const CWideText title = Trimmed(m_titleEdit->text());
        if (title.Compare(m_current->m_title) != 0) {
            PutTitle(title);
            stored = true;
        }
    }
    // The description goes through the same path as its 저장 button.
    if (OnDescriptionEdit(nullptr))
        stored = true;
    return stored;
}

// With a probe it only sets the enabled state and returns true; without one it returns whether a
// description was stored.
bool CURLMgrView::OnDescriptionEdit(CCmdUI* cmdUI)
{
    // The edit gives line breaks and no-break spaces back in its own form: the page's text is
    // compared in that form.
    auto changed = [this](const CWideText& typed) {
        return typed.Compare(Trimmed(PlainEditForm(Q(m_current->m_description.Get())))) != 0;
    };
    if (cmdUI != nullptr) {
        cmdUI->Enable(m_current != nullptr && changed(Trimmed(m_descriptionEdit->toPlainText())));
        return true;
    }
    if (m_current == nullptr)
        return false;
    const CWideText text = Trimmed(m_descriptionEdit->toPlainText());
    // An unchanged description is not stored and does not mark the project.
    if (!changed(text))
        return false;
    m_current->m_description = text;
    m_list->InvalidateRow(m_current);
    m_host->SetPageViewDescription(m_current, text);
    m_host->MarkPageModified(m_current, true);
    return true;
}

void CURLMgrView::OpenInWebBrowser(const CWideText& address)
{
    // Only what parses as an http or https address goes to the desktop.
    CWideText checked = address;
    // The check runs on a copy, since CheckWebAddress takes its text by reference; the address as
    // given is what opens. A refused address shows message 4199.
    if (!IsWebPageAddress(address) ||
        CheckWebAddress(checked, false, kNoDefaultScheme, false, false) != kAddressAccepted) {
        MsgBox(m_host->GetHostWindow(), Str(4199).Get(), nullptr, MB_OK | MB_ICONINFORMATION, this);
        return;
    }
    UiSeam().ShellOpen(address);
}

// The inner scope ends the dialog before the status text is popped and the batch ends; rows and
// counts are then synced to the pages the dialog added.
void CURLMgrView::RunBatchSave()
{
    m_host->BeginBatch();
    m_host->PushStatusText(Str(4067).Get());
    {
        CUrlListSaveDlg dialog(m_host, this);
        dialog.exec();
    }
    m_host->PushStatusText(nullptr);
    m_host->EndBatch();
    m_list->SyncAllRows();
    m_host->UpdateSavedCounts();
}

// Counts pages with item captures or result marks, and asks once whether to keep them; cancel or
// closing the box ends here. With no such page IDYES is passed on.
void CURLMgrView::RunPageCheck()
{
    std::vector<CPageRecord*> pages;
    m_list->GetCheckedPages(&pages);
    if (pages.empty())
        return;
    // The user's marks and captures are kept or dropped as the user says, once for the run.
    int withMarks = 0;
    for (const CPageRecord* page : pages)
        if (page->m_itemCaptures.GetCount() > 0 ||
            CountResultMarks(page->m_resultJson.Get(), page->m_resultJson.GetLength()) > 0)
            ++withMarks;
    int answer = IDYES;
    if (withMarks > 0) {
        CWideText question;
        question.FormatResource(nullptr, kStrKeepMarksOfPages, withMarks);
        // Enter keeps them: a day's work is dropped only when the user says so.
        answer = MsgBox(m_host->GetHostWindow(), question.Get(), nullptr,
                        MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON1, this);
        // The answer goes to the dialog; IDNO makes each snapshot drop the marks.
        if (answer != IDYES && answer != IDNO)
            return;
    }
    m_host->BeginBatch();
    m_host->PushStatusText(Str(4066).Get());
    {
        CPageCheckDlg dialog(m_host, pages, this);
        dialog.SetPageList(m_list);
        dialog.SetMarksAnswer(answer);
        dialog.exec();
    }
    m_host->PushStatusText(nullptr);
    m_host->EndBatch();
}

// Each case either reports to the probe or runs the command; false for an unknown id or a missing
// host.
bool CURLMgrView::DispatchCommand(unsigned id, CCmdUI* cmdUI)
{
    if (m_host == nullptr)
        return false;
    auto checkedExists = [this] { return m_list->CountCheckedPages() > 0; };
    switch (id) {
    case kCmdUrlDelete:
        if (cmdUI != nullptr) {
            cmdUI->Enable(checkedExists());
            return true;
        }
        m_list->CommandOnCheckedRows(kCmdPageDelete, nullptr, nullptr);
        // Checked after the delete so the details and pointers let go of a deleted current page.
        if (m_current != nullptr && m_host->GetPages().IndexOfChild(m_current) < 0)
            ForgetPage(m_current);
        m_host->UpdateSavedCounts();
        return true;
    case kCmdUrlMoveUp:
    case kCmdUrlMoveDown: {
        const bool up = id == kCmdUrlMoveUp;
        if (cmdUI != nullptr) {
            // The same saved-only list as MovePages, so the enabled state matches what the move
            // does.
            std::vector<bool> checked;
            CPageCollection& pages = m_host->GetPages();
            for (int i = 0; i < pages.GetPageCount(); ++i)
                if (pages.GetPage(i)->m_saved)
                    checked.push_back((pages.GetPage(i)->m_flags & CTreeListRow::kRowSelected) != 0);
            cmdUI->Enable(CanMoveChecked(checked, up));
            return true;
        }
        MovePages(up);
        return true;
    }
    case kCmdUrlCopy:
    case kCmdUrlCopyQuiet:
        if (cmdUI != nullptr) {
            cmdUI->Enable(checkedExists());
            return true;
        }
        CopyAddresses(id == kCmdUrlCopy);
        return true;
    case kCmdUrlBatchSave:
        if (cmdUI != nullptr) {
            cmdUI->Enable(true);
            return true;
        }
        RunBatchSave();
        return true;
    case kCmdUrlCheck:
        if (cmdUI != nullptr) {
            cmdUI->Enable(checkedExists());
            return true;
        }
        RunPageCheck();
        return true;
    case kCmdUrlStoreTitle:
        if (cmdUI != nullptr) {
            // A title that arrived since the last tick does not make the old text a change.
            cmdUI->Enable(m_current != nullptr && Trimmed(m_titleEdit->text()).Compare(m_current->m_title) != 0 &&
                          (m_current->m_title.Compare(m_titleShown) == 0 || !IsTitleEditUntouched()));
            return true;
        }
        StoreTitle();
        return true;
    case kCmdUrlStoreDescription:
        // Returns OnDescriptionEdit's answer, which is true when a probe is given.
        if (cmdUI != nullptr)
            return OnDescriptionEdit(cmdUI);
        OnDescriptionEdit(nullptr);
        m_descriptionEdit->setFocus();
        return true;
    case kCmdUrlOpenWeb:
    case kCmdUrlOpenCurrentWeb:
        if (cmdUI != nullptr) {
            cmdUI->Enable(m_current != nullptr);
            return true;
        }
        if (m_current != nullptr)
            OpenInWebBrowser(id == kCmdUrlOpenWeb ? W(m_addressEdit->text()) : m_current->m_address);
        return true;
    case kCmdUrlOpinion:
        if (cmdUI != nullptr) {
            cmdUI->Enable(true);
            return true;
        }
        m_host->ShowReportSettings();
        return true;
    default:
        return false;
    }
}

// Needed width is the visible row buttons' minimum widths plus spacing between them and the
// layout's side margins. For six buttons of 80, spacing 6 and margins 9 each: 480 + 30 + 18 = 528,
// so a width of 500 wraps. Buttons move only when the wrap state changes.
void CURLMgrView::ArrangeButtonRows(int width)
{
    if (!m_buttonRow || !m_wrapRow)
        return;
    int need = 0;
    int shown = 0;
    for (const QPushButton* b : m_rowButtons) {
        if (b->isHidden())
            continue;
        need += std::max(b->minimumWidth(), 0);
        ++shown;
    }
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    need += std::max(0, shown - 1) * std::max(m_buttonRow->spacing(), 0) + margins.left() + margins.right();
    const bool wrap = width < need;
    if (wrap == m_buttonsWrapped)
        return;
    m_buttonsWrapped = wrap;
    QBoxLayout* from = wrap ? m_buttonRow : m_wrapRow;
    QBoxLayout* to = wrap ? m_wrapRow : m_buttonRow;
    for (QPushButton* b : m_rightButtons) {
        from->removeWidget(b);
        to->addWidget(b);
    }
}

// Alt+Up/Down is consumed even when the move is disabled; Ctrl+C is taken only from the list and
// copies without a message.
bool CURLMgrView::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == this && e->type() == QEvent::Resize)
        ArrangeButtonRows(static_cast<QResizeEvent*>(e)->size().width());
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if ((key->modifiers() & Qt::AltModifier) && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            const unsigned id = key->key() == Qt::Key_Up ? kCmdUrlMoveUp : kCmdUrlMoveDown;
            if (IsCommandEnabled(id))
                DispatchCommand(id, nullptr);
            return true;
        }
        if (watched == m_list && (key->modifiers() & Qt::ControlModifier) && key->key() == Qt::Key_C) {
            if (IsCommandEnabled(kCmdUrlCopyQuiet))
                DispatchCommand(kCmdUrlCopyQuiet, nullptr);
            return true;
        }
    }
    return CDialogView::eventFilter(watched, e);
}

// ---- Page check ----------------------------------------------------------------------------------

void ShowPageCheckEnd(QWidget* mainFrame, int retry, int noRetry)
{
    // Nothing is shown when no page was left unchecked. For retry 2 and noRetry 1 the total 3 goes
    // into kStrCheckEndUnchecked, followed by the retry part with 2 and the no-retry part with 1.
    if (retry + noRetry <= 0)
        return;
    CWideText text;
    text.FormatResource(nullptr, kStrCheckEndUnchecked, retry + noRetry);
    CWideText group;
    if (retry > 0) {
        group.FormatResource(nullptr, kStrCheckEndRetry, retry);
        text.Append(group);
    }
    if (noRetry > 0) {
        group.FormatResource(nullptr, kStrCheckEndNoRetry, noRetry);
        text.Append(group);
    }
    MsgBox(mainFrame, text.Get(), nullptr, MB_OK | MB_ICONINFORMATION);
}

// The progress runs from 0 to the page count; 취소 goes through reject, which asks first.
// Registering lets a close of the main window ask this run to stop.
CPageCheckDlg::CPageCheckDlg(ISavedPagesHost* host, std::vector<CPageRecord*> pages, QWidget* parent)
    : QDialog(parent), m_host(host), m_pages(std::move(pages))
{
    setWindowTitle(QStringLiteral("페이지 검사"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("검사 진행율"), this), 0, 0);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, int(m_pages.size()));
    m_progress->setValue(0);
    layout->addWidget(m_progress, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("URL"), this), 1, 0);
    m_address = new QLabel(Q(Str(4197).Get()), this);
    m_address->setTextFormat(Qt::PlainText);  // the pages' addresses
    layout->addWidget(m_address, 1, 1);
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    layout->addWidget(cancel, 2, 1, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, &CPageCheckDlg::reject);
    m_timer = new QTimer(this);
    m_timer->setInterval(kTimerMs);
    connect(m_timer, &QTimer::timeout, this, &CPageCheckDlg::OnTick);
    m_timer->start();
    RegisterStoppableRun(this);
}

// m_busy stops ticks while one runs or while a question is up; m_over after the run ends. The
// Release guard clears m_busy on every return.
void CPageCheckDlg::OnTick()
{
    if (m_busy || m_over || m_host == nullptr)
        return;
    m_busy = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{m_busy};
    const int count = int(m_pages.size());
    CPageCollection& pages = m_host->GetPages();
    // Pages under way whose check ended (or that were deleted meanwhile) are let go.
    for (size_t i = 0; i < m_underway.size();) {
        CPageRecord* page = m_pages[size_t(m_underway[i])];
        if (pages.IndexOfChild(page) >= 0 && !IsPageDone(m_underway[i])) {
            ++i;
            continue;
        }
        const int index = m_underway[i];
        // The entry is erased in place, so i is not advanced.
        m_underway.erase(m_underway.begin() + std::ptrdiff_t(i));
        EndPage(index);
    }
    // At most one page is taken up per tick, and only while fewer than kMaxUnderway are under way.
    if (m_next < count && int(m_underway.size()) < kMaxUnderway)
        StartNext();
    ShowProgress();
    if (m_next >= count && m_underway.empty()) {
        m_timer->stop();
        m_over = true;
        // The progress goes first; then the pages left unchecked are counted, by why.
        QDialog::reject();
        ShowPageCheckEnd(m_host->GetHostWindow(), GetRetryCount(), GetNoRetryCount());
    }
}

// A deleted page is skipped and counted ended. With 11 or more work views the least used one is
// closed and the page waits for a later tick. A page without a view is opened without advancing
// m_next, so a later tick finds its view and takes it up.
void CPageCheckDlg::StartNext()
{
    CPageRecord* page = m_pages[size_t(m_next)];
    // A page deleted meanwhile is passed over.
    if (m_host->GetPages().IndexOfChild(page) < 0) {
        ++m_next;
        ++m_ended;
        return;
    }
    if (m_host->CountOpenWorkViews() >= 11) {
        m_host->CloseLeastUsedWorkView(page);
        return;
    }
    if (!m_host->HasWorkView(page)) {
        // A page whose address cannot be opened (from a file) is an error; the next one goes on.
        // An opened page is taken up on a later tick.
        if (!IsWebPageAddress(page->m_address)) {
            ++m_errors;
            ++m_unchecked;
            ++m_noRetry;
            ++m_next;
            ++m_ended;
            return;
        }
        // The snapshot is taken before opening, so a failed open can restore it; the failure
        // counts as an error and an unchecked page without retry.
        TakeSnapshot(m_next);
        if (!m_host->OpenPageInWorkView(page, true, false)) {
            if (auto found = m_snapshots.find(m_next); found != m_snapshots.end()) {
                found->second->Restore();
                m_snapshots.erase(found);
            }
            ++m_errors;
            ++m_unchecked;
            ++m_noRetry;
            ++m_next;
            ++m_ended;
            return;
        }
        m_host->SetPageMarksAnswer(page, m_marksAnswer);
        return;
    }
    // TakeSnapshot does nothing when one exists, so a snapshot taken before opening is kept.
    TakeSnapshot(m_next);
    m_host->SetPageMarksAnswer(page, m_marksAnswer);
    m_underway.push_back(m_next++);
    m_address->setText(Q(page->m_address.Get()));
    // A page whose check is running already is only waited for.
    if (page->m_checkState != kPageStateLoading)
        m_host->RecheckPage(page);
}

// One snapshot per page index; its second argument is true when the user chose to drop marks.
void CPageCheckDlg::TakeSnapshot(int index)
{
    if (m_snapshots.count(index) == 0)
        m_snapshots[index] = std::make_unique<CPageCheckSnapshot>(m_pages[size_t(index)], m_marksAnswer == IDNO);
}

// A busy or loading page is not done and its capture wait restarts. With a capture due, the first
// call starts the clock and returns false; later calls say done once kCaptureWaitMs has passed.
// Unsigned subtraction spans the tick count's wrap: a start of 0xFFFFFF00 and now 0x00000100 give
// 512.
bool CPageCheckDlg::IsPageDone(int index)
{
    CPageRecord* page = m_pages[size_t(index)];
    if (m_host->IsPageViewBusy(page) || page->m_checkState == kPageStateLoading) {
        m_captureWaitStart.erase(index);
        return false;
    }
    // A run leaves nothing to come: the page's capture is part of what it changes.
    if (!m_host->IsPageCaptureDue(page))
        return true;
    const uint32_t now = GetTickCount();
    const auto [wait, first] = m_captureWaitStart.emplace(index, now);
    return !first && uint32_t(now - wait->second) >= kCaptureWaitMs;
}

// A page still in the collection has its snapshot finished, a deleted one has it forgotten. Its
// marks answer is reset and unchecked outcomes are counted; a failed check keeps the row selected,
// any other clears the selection.
void CPageCheckDlg::EndPage(int index)
{
    ++m_ended;
    CPageRecord* page = m_pages[size_t(index)];
    m_captureWaitStart.erase(index);
    if (auto found = m_snapshots.find(index); found != m_snapshots.end()) {
        if (m_host->GetPages().IndexOfChild(page) >= 0)
            found->second->Finish();
        else
            found->second->Forget();
        m_snapshots.erase(found);
    }
    if (m_host->GetPages().IndexOfChild(page) < 0)
        return;
    m_host->SetPageMarksAnswer(page, 0);
    if (IsUncheckedPageState(page->m_checkState)) {
        ++m_unchecked;
        if (!IsRetryPageState(page->m_checkState))
            ++m_noRetry;
    }
    // A check that failed is an error of the batch: the page keeps its mark for another try.
    if (page->m_checkState == kPageStateCheckFailed)
        ++m_errors;
    else if (m_list)
        m_list->SetRowState(page, 0, CTreeListRow::kRowSelected);
}

// The bar shows pages ended, not pages taken up.
void CPageCheckDlg::ShowProgress()
{
    m_progress->setValue(m_ended);
    const int count = int(m_pages.size());
    // The address of the page taken up last stays while the others go on.
    if (m_underway.empty())
        m_address->setText(Q(Str(m_next < count ? 4197 : 4198).Get()));
}

// Asks only while pages remain; No is the default, and on No the run goes on.
void CPageCheckDlg::reject()
{
    if (m_ended < int(m_pages.size())) {
        // The run holds still while the user answers: what is not ended now stays so.
        m_busy = true;
        struct Release {
            bool& flag;
            ~Release() { flag = false; }
        } release{m_busy};
        const int answer = MsgBox(m_host != nullptr ? m_host->GetHostWindow() : nullptr, Str(4196).Get(), nullptr,
                                  MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, this);
        if (answer != IDYES)
            return;
    }
    StopRun();
}

// An ended run gives true at once; otherwise the same question as 취소, with No as the default.
bool CPageCheckDlg::AskStopForClose()
{
    if (m_over)
        return true;
    {
        // The run holds still while the user answers, as for 취소.
        m_busy = true;
        struct Release {
            bool& flag;
            ~Release() { flag = false; }
        } release{m_busy};
        const int answer = MsgBox(m_host != nullptr ? m_host->GetHostWindow() : nullptr, Str(kStrStopCheckToClose).Get(),
                                  nullptr, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, this);
        if (answer != IDYES)
            return false;
    }
    StopRun();
    return true;
}

// Every snapshot still held belongs to a page taken up or opened and not ended; a page still in
// the collection has its check stopped and its snapshot restored, and the pane is refreshed if it
// shows it.
void CPageCheckDlg::StopRun()
{
    m_timer->stop();
    m_over = true;
    // Every page taken up and not ended is as it was before the run.
    for (auto& [index, snapshot] : m_snapshots) {
        CPageRecord* page = m_pages[size_t(index)];
        if (m_host->GetPages().IndexOfChild(page) < 0) {
            snapshot->Forget();
            continue;
        }
        m_host->StopPageCheck(page);
        snapshot->Restore();
        if (m_host->IsPageInPane(page))
            m_host->ShowPageInPane(page);
    }
    m_snapshots.clear();
    m_underway.clear();
    QDialog::reject();
}

// Snapshots still held when the dialog goes are finished for pages in the collection and forgotten
// otherwise, or when there is no host; after StopRun none remain.
CPageCheckDlg::~CPageCheckDlg()
{
    UnregisterStoppableRun(this);
    for (auto& [index, snapshot] : m_snapshots) {
        if (m_host != nullptr && m_host->GetPages().IndexOfChild(m_pages[size_t(index)]) >= 0)
            snapshot->Finish();
        else
            snapshot->Forget();
    }
}
