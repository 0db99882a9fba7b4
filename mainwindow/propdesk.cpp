/*
 * Implements the modal settings desk, which shows one button row per page on its left and the
 * chosen page on its right, along with three pages: application options, check items, and a
 * report's target name and opinion. The desk keeps the rows, and each page is reparented to it. A
 * page reports a bad field through ReportError, which fills the desk's error state; LeavePage and
 * DispatchCommand reset that state, dispatch a command to a page, then read it back. A repeating
 * timer switches the shown page when the list's focus row changes, and refuses the switch while
 * the current page does not allow OK. ShowOptionsDesk and ShowProjectSettingsDesk fill the pages,
 * run the desk, and copy the values back only when it ends with OK.
 */
#include "mainwindow/propdesk.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "evaluation/itemrows.h"
#include "foundation/filedlg.h"
#include "foundation/files.h"
#include "foundation/options.h"
#include "foundation/resource.h"
#include "foundation/uiseam.h"
#include "foundation/urlcheck.h"
#include "mainwindow/mainframe.h"
#include "platform/ddx.h"
#include "platform/formfields.h"
#include "platform/registry/keystore.h"

#if __has_include("projects/siivlist.h")
#include "projects/siivlist.h"
// When this header is present, the check-item page builds a real list. Without it, the page shows
// a plain placeholder of the same size.
#define KST_HAVE_SIIV_LIST 1
#endif

namespace {

CWideText Text(unsigned id)
{
    // A missing string gives empty text, never a null pointer.
    const char16_t* text = FindStringResource(nullptr, id);
    return CWideText(text ? text : u"");
}

QString Q(const char16_t* text) { return QString::fromUtf16(text ? text : u""); }

// Hands over QString's UTF-16 buffer, which Qt keeps zero-terminated.
CWideText Wide(const QString& text) { return CWideText(reinterpret_cast<const char16_t*>(text.utf16())); }

// The file that holds the user's settings.
std::string SettingsFilePath() { return KstGetRootFilePath(HKEY_CURRENT_USER); }

CWideText Trimmed(const CWideText& text)
{
    CWideText out(text);
    out.TrimLeft();
    out.TrimRight();
    return out;
}

QColor Rgb(int r, int g, int b) { return QColor(r, g, b); }

CPropDesk::ModalRunner& Runner()
{
    // One runner is shared by every desk. SetModalRunner replaces it, and while it is empty
    // DoModal falls back on QDialog::exec.
    static CPropDesk::ModalRunner runner;
    return runner;
}

// Tags the widget with a control id and returns it, so that creating and tagging fit in one
// expression.
template <class W>
W* WithId(W* widget, unsigned id)
{
    SetControlId(widget, int(id));
    return widget;
}

}  // namespace

// ---- CPropList ----------------------------------------------------------------------------------

CPropList::CPropList(QWidget* parent) : CTreeListWnd(TLS_FLAT | TLS_FULLROWSELECT | TLS_ROWCLICKS, parent) {}

// The rows belong to the desk (Build attaches them with kOwnNothing), so the list lets go of them
// before it is destroyed.
CPropList::~CPropList() { SetRootRow(nullptr); }

void CPropList::MeasureRow(CTreeListRow* row)
{
    const QFontMetrics metrics(font());
    // Font height plus 14 gives padding around the label: a 16 px font makes a 30 px row, and the
    // width is the label's advance plus 16.
    row->m_height = metrics.height() + 14;
    row->m_width = metrics.horizontalAdvance(Q(row->m_label.Get())) + 16;
}

void CPropList::DrawRow(QPainter& dc, CTreeListRow* row, int, int top, uint32_t, CColumnLayout&)
{
    // Each row is drawn as a rounded button that fills the list's inner width, or the row's
    // measured width when that is wider. The button is inset 2 px on each side; the selected row
    // is drawn blue and the others yellow.
    const int width = std::max(this->width() - 2 * kBorder, row->m_width);
    const QRect cell(0, top, width, row->m_height);
    const QRect button = cell.adjusted(2, 2, -2, -2);
    const bool selected = (row->m_flags & CTreeListRow::kRowSelected) != 0;
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, true);
    dc.setPen(selected ? Rgb(49, 106, 197) : Rgb(247, 255, 196));
    dc.setBrush(selected ? Rgb(207, 221, 243) : Rgb(248, 250, 201));
    dc.drawRoundedRect(button, 4, 2);
    dc.setPen(selected ? QColor(Qt::black) : Rgb(64, 64, 64));
    dc.drawText(button, Qt::AlignCenter, Q(row->m_label.Get()));
    dc.restore();
}

// ---- CPropPage ----------------------------------------------------------------------------------

CPropPage::CPropPage(unsigned templateId, QWidget* parent) : QWidget(parent), m_templateId(templateId) {}

CPropPage::~CPropPage() = default;

void CPropPage::OnCancelPage()
{
    if (m_desk) {
        // Queued, so the cancel runs after the current event handler returns. The QPointer makes
        // the call do nothing if the desk has been destroyed in the meantime.
        QPointer<CPropDesk> desk(m_desk);
        QMetaObject::invokeMethod(
            m_desk, [desk] { if (desk) RunCommand(desk, IDCANCEL); }, Qt::QueuedConnection);
    }
}

void CPropPage::ReportError(QWidget* control, const CWideText& text)
{
    if (m_desk)
        m_desk->ReportError(control, text);
}

void CPropPage::keyPressEvent(QKeyEvent* e)
{
    // Enter and Esc inside a page go to the desk.
    if (m_desk && (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        // Escape becomes IDCANCEL and Return or Enter becomes IDOK. Both are queued to the desk's
        // full DispatchCommand, and the event is accepted so that it goes no further.
        const unsigned id = e->key() == Qt::Key_Escape ? IDCANCEL : IDOK;
        QPointer<CPropDesk> desk(m_desk);
        QMetaObject::invokeMethod(
            m_desk, [desk, id] { if (desk) desk->DispatchCommand(id, nullptr); }, Qt::QueuedConnection);
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void CPropPage::closeEvent(QCloseEvent* e)
{
    // Closing a page is turned into cancelling the whole desk; the page itself stays.
    e->ignore();
    OnCancelPage();
}

// ---- CPropDesk ----------------------------------------------------------------------------------

CPropDesk::CPropDesk(QWidget* parent, const char16_t* title, unsigned mode)
    : QDialog(parent), m_parent(parent), m_mode(mode)
{
    setWindowTitle(Q(title));
    setObjectName(QStringLiteral("PropDesk"));
    if (parent)
        setWindowIcon(parent->window()->windowIcon());
    // The root row must be shown and expanded for Build's SetChildrenState to show the page rows
    // under it.
    m_root.m_flags |= CTreeListRow::kRowShown | CTreeListRow::kRowExpanded;
}

CPropDesk::~CPropDesk()
{
    // The timer stops first, so OnPageSwitchTimer cannot run on a desk that is being torn down.
    if (m_timer)
        m_timer->stop();
    // The list forgets the rows before they go.
    if (m_list)
        m_list->SetRootRow(nullptr);
    m_root.DestroyBase();
    m_entries.clear();
}

void CPropDesk::SetModalRunner(ModalRunner runner) { Runner() = std::move(runner); }

bool CPropDesk::AddPage(CPropPage* page, const char16_t* title)
{
    if (!page)
        return false;
    auto* entry = new CPropEntry(this, page, title);
    // If the row cannot be appended, the entry is deleted and the page is left unparented. Pages
    // must be added before Build, because Build initialises and lays out only the entries present
    // at that time.
    if (!m_root.AppendChild(entry)) {
        delete entry;
        return false;
    }
    page->setParent(this);
    page->SetDesk(this);
    page->hide();
    m_entries.push_back(entry);
    return true;
}

bool CPropDesk::Build()
{
    // Runs once; DoModal calls it every time. SetResetHidden must therefore come before DoModal to
    // take effect.
    if (m_built)
        return true;
    m_built = true;

    auto* outer = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    outer->addLayout(body, 1);

    m_list = new CPropList(this);
    m_list->setObjectName(QStringLiteral("ATree"));
    m_list->Create(this, RECT{0, 0, 120, 200}, 1);
    m_list->SetGridColour(0x00D0D0D0);
    m_list->setFixedWidth(120);
    // The column of page buttons has no label of its own: it is named by what it chooses.
    m_list->setAccessibleName(QStringLiteral("설정 페이지"));
    body->addWidget(m_list);

    m_pageArea = new QWidget(this);
    auto* pages = new QGridLayout(m_pageArea);
    pages->setContentsMargins(0, 0, 0, 0);
    // Calls each page's OnInitPage in the order the pages were added. All pages share grid cell
    // 0,0, and only the one ShowPage makes visible is seen.
    for (CPropEntry* entry : m_entries) {
        entry->m_page->OnInitPage();
        pages->addWidget(entry->m_page, 0, 0);
        entry->m_page->hide();
    }
    body->addWidget(m_pageArea, 1);

    auto* buttons = new QHBoxLayout;
    m_reset = WithId(new QPushButton(QStringLiteral("초기화"), this), kDeskResetId);
    m_ok = WithId(new QPushButton(QStringLiteral("확인"), this), IDOK);
    m_cancel = WithId(new QPushButton(QStringLiteral("취소"), this), IDCANCEL);
    m_ok->setDefault(true);
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    outer->addLayout(buttons);
    m_reset->setVisible(!m_hideReset);
    // The buttons carry command ids, so that a click takes the same path through DispatchCommand
    // as Enter and Escape.
    for (QPushButton* button : {m_reset, m_ok, m_cancel})
        ConnectCommandButton(button, this);

    m_list->SetRootRow(&m_root, kOwnNothing);
    m_list->MeasureSubtree(&m_root);
    m_list->SetChildrenState(&m_root, CTreeListRow::kRowShown, CTreeListRow::kRowShown);
    m_list->RecalcLayout(false);
    m_list->StartLayoutTimer();
    // The first page added is shown, and its row gets focus, so the timer's first tick finds the
    // focus row equal to m_current and does not switch.
    if (!m_entries.empty()) {
        ShowPage(m_entries.front());
        SelectRowOf(m_entries.front());
    }

    adjustSize();
    if (m_parent) {
        const QRect area = m_parent->frameGeometry();
        // Centres the desk on the parent's frame, after adjustSize has fixed its size.
        move(area.center() - rect().center());
    }
    setCursor(Qt::ArrowCursor);

    m_timer = new QTimer(this);
    m_timer->setInterval(kDeskTimerMs);
    connect(m_timer, &QTimer::timeout, this, &CPropDesk::OnPageSwitchTimer);
    m_timer->start();
    return true;
}

int CPropDesk::DoModal()
{
    if (!Build())
        return IDCANCEL;
    int result = 0;
    // With a runner set, the desk is shown modelessly and the runner supplies the result in place
    // of exec.
    if (Runner()) {
        show();
        result = Runner()(this);
        hide();
    } else {
        result = exec();
    }
    if (m_timer)
        m_timer->stop();
    // Every result other than IDOK counts as cancel, including the 0 that exec returns when it
    // ends without done(IDOK).
    return result == IDOK ? IDOK : IDCANCEL;
}

int CPropDesk::GetCurrentIndex() const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i] == m_current)
            return int(i);
    }
    // -1 when no page is current or the current entry is not in the list.
    return -1;
}

void CPropDesk::ShowPage(CPropEntry* entry)
{
    // The old page is hidden only when it differs, so showing the current page again does nothing
    // visible.
    if (m_current && m_current != entry)
        m_current->m_page->hide();
    m_current = entry;
    if (entry)
        entry->m_page->show();
}

void CPropDesk::SelectRowOf(CPropEntry* entry)
{
    // Moves only the list's focus. The shown page changes on the timer's next tick, and only if
    // the current page lets go.
    if (m_list && entry && m_list->PeekFocusRow() != entry)
        m_list->MoveFocus(kMsgKeyDown, 0, entry, false);
}

void CPropDesk::ChoosePage(int index)
{
    // An index out of range is ignored.
    if (index >= 0 && index < GetPageCount())
        SelectRowOf(m_entries[size_t(index)]);
}

bool CPropDesk::LeavePage(unsigned id, CPropEntry* entry)
{
    // Clears the error state before asking, so an error left from an earlier page cannot block
    // this one.
    m_errorFlag = 0;
    m_errorControl = nullptr;
    m_errorText.Empty();
    if (!entry)
        return true;
    // The probe asks the page whether command id is enabled, without running it. A page refuses by
    // disabling the command or by calling ReportError. A null entry always lets go.
    CCmdUIProbe probe(id);
    entry->m_page->DispatchCommand(id, &probe);
    return probe.IsEnabled() && m_errorFlag != -1;
}

void CPropDesk::ReportError(QWidget* control, const CWideText& text)
{
    // -1 is the only value LeavePage and DispatchCommand treat as failure. The control and text
    // are kept so that the failing page can be shown with its message and its field focused.
    m_errorFlag = -1;
    m_errorControl = control;
    m_errorText = text;
}

void CPropDesk::OnPageSwitchTimer()
{
    if (!m_built)
        return;
    // Every row under the root is a CPropEntry, because AddPage is the only place that appends
    // rows.
    auto* focus = static_cast<CPropEntry*>(m_list->PeekFocusRow());
    if (focus && focus != m_current) {
        // If the current page refuses IDOK, the focus is put back on its row, so the user stays on
        // the invalid page.
        if (!LeavePage(IDOK, m_current))
            SelectRowOf(m_current);
        else
            ShowPage(focus);
    }
    if (m_current)
        UpdateChildControlsThrough(m_current->m_page, m_current->m_page, nullptr, 0);
    const unsigned ids[] = {IDOK, IDCANCEL, kDeskResetId};
    RunControlUpdates(this, this, ids, 3);
}

bool CPropDesk::DispatchCommand(unsigned id, CCmdUI* cmdUI)
{
    if (id == kDeskResetId) {
        // Reset is always enabled. When run, it resets every page, not only the one shown.
        if (cmdUI) {
            cmdUI->Enable(true);
            return true;
        }
        for (CPropEntry* entry : m_entries)
            entry->m_page->ResetToDefaults();
        return true;
    }
    if (id != IDOK && id != IDCANCEL)
        return false;
    // Cancel asks the page about cancelling, which every page allows: an invalid field never
    // keeps the desk from closing.
    if (cmdUI) {
        cmdUI->Enable(LeavePage(id, m_current));
        return true;
    }
    if (!LeavePage(id, m_current))
        return true;
    // On a full run, the current page is asked first, then the rest in the order added. With three
    // pages and the second current, the order is 2, 1, 3. The first page that reports an error is
    // shown with its message, and the desk stays open.
    std::vector<CPropEntry*> order;
    if (m_current)
        order.push_back(m_current);
    for (CPropEntry* entry : m_entries) {
        if (entry != m_current)
            order.push_back(entry);
    }
    for (CPropEntry* entry : order) {
        m_errorFlag = 0;
        m_errorControl = nullptr;
        m_errorText.Empty();
        entry->m_page->DispatchCommand(id, nullptr);
        if (m_errorFlag != -1)
            continue;
        ShowPage(entry);
        SelectRowOf(entry);
        // Held by QPointer because the message box runs an event loop, in which the control could
        // be deleted.
        const QPointer<QWidget> control = m_errorControl;
        if (!m_errorText.IsEmpty())
            UiSeam().MessageBox(this, m_errorText, nullptr, MB_OK);
        if (control) {
            control->setFocus();
            UiSeam().SetFocusWindow(control);
        }
        return true;
    }
    // The commit runs only for OK and only after every page has passed. A non-empty failure text
    // keeps the desk open with the focus on OK.
    if (id == IDOK && m_commit) {
        const CWideText failure = m_commit();
        if (!failure.IsEmpty()) {
            UiSeam().MessageBox(this, failure, nullptr, MB_OK | MB_ICONERROR);
            if (m_ok) {
                m_ok->setFocus();
                UiSeam().SetFocusWindow(m_ok);
            }
            return true;
        }
    }
    // The id becomes the dialog's result, which DoModal maps to IDOK or IDCANCEL.
    QDialog::done(int(id));
    return true;
}

// Escape and the window's close button reach reject, so they take the same validating path as the
// cancel button.
void CPropDesk::reject() { DispatchCommand(IDCANCEL, nullptr); }

void CPropDesk::accept() { DispatchCommand(IDOK, nullptr); }

// ---- COptsPP_AppSettings ------------------------------------------------------------------------

COptsPP_AppSettings::COptsPP_AppSettings(CMainFrame* frame, QWidget* parent) : CPropPage(2210, parent), m_frame(frame)
{
}

void COptsPP_AppSettings::OnInitPage()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(new QLabel(QStringLiteral("프로그램의 일반적인 사항을 설정합니다."), this));

    // Each setting lives in its own group box, with a horizontal row layout for its controls.
    auto group = [this, layout](unsigned id, const char* title) {
        auto* box = WithId(new QGroupBox(QString::fromUtf8(title), this), id);
        layout->addWidget(box);
        auto* row = new QHBoxLayout(box);
        return std::make_pair(box, row);
    };

    auto [folderBox, folderRow] = group(22301, "보고서 폴더 지정");
    m_folderEdit = WithId(new QLineEdit(folderBox), 22302);
    m_folderEdit->setReadOnly(true);
    auto* browse = WithId(new QPushButton(QStringLiteral("..."), folderBox), 22303);
    auto* open = WithId(new QPushButton(QStringLiteral("열기..."), folderBox), 22304);
    folderRow->addWidget(m_folderEdit, 1);
    folderRow->addWidget(browse);
    folderRow->addWidget(open);
    ConnectCommandButton(browse, this);
    ConnectCommandButton(open, this);

    auto [homeBox, homeRow] = group(22305, "기본 페이지 설정");
    m_homeEdit = WithId(new QLineEdit(homeBox), 22306);
    homeRow->addWidget(m_homeEdit);

    auto [tipBox, tipRow] = group(22307, "툴팁 설정");
    m_tooltips = WithId(new QComboBox(tipBox), 22308);
    // Seven consecutive string ids, one for each item. The index is what Exchange clamps to 0..6
    // and ShowOptionsDesk maps to a tooltip command.
    for (unsigned i = 0; i < 7; ++i)
        m_tooltips->addItem(Q(Text(kStrTooltipFirst + i)));
    tipRow->addWidget(m_tooltips);

    auto [checkBox, checkRow] = group(22309, "검사 설정");
    m_iframe = WithId(new QCheckBox(QStringLiteral("iframe 영역 검사하기"), checkBox), 22310);
    checkRow->addWidget(m_iframe);

    auto [askBox, askRow] = group(22311, "대화상자 알림 설정");
    m_dontAskBox = WithId(new QCheckBox(QStringLiteral("작업화면 이동시 묻지 않기"), askBox), 22312);
    askRow->addWidget(m_dontAskBox);

    auto [maxBox, maxRow] = group(22313, "최대 저장 페이지 제한");
    m_maxEdit = WithId(new QLineEdit(maxBox), 22314);
    // A numeric edit: digits only.
    m_maxEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_maxEdit));
    auto* spin = WithId(new QWidget(maxBox), 22315);
    auto* spinLayout = new QVBoxLayout(spin);
    spinLayout->setContentsMargins(0, 0, 0, 0);
    spinLayout->setSpacing(0);
    auto* up = new QToolButton(spin);
    auto* down = new QToolButton(spin);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    // Arrows only: named for screen readers by the group and what they do.
    up->setAccessibleName(QStringLiteral("최대 저장 페이지 제한 증가"));
    down->setAccessibleName(QStringLiteral("최대 저장 페이지 제한 감소"));
    spinLayout->addWidget(up);
    spinLayout->addWidget(down);
    // Text that is not a number counts as kMinWorkViewLimit before the step. The result is clamped
    // to the limits, so at the maximum the up arrow leaves the value unchanged.
    auto step = [this](int delta) {
        bool ok = false;
        int value = m_maxEdit->text().toInt(&ok);
        if (!ok)
            value = kMinWorkViewLimit;
        value = std::clamp(value + delta, kMinWorkViewLimit, kMaxWorkViewLimit);
        m_maxEdit->setText(QString::number(value));
    };
    connect(up, &QToolButton::clicked, this, [step] { step(1); });
    connect(down, &QToolButton::clicked, this, [step] { step(-1); });
    maxRow->addWidget(m_maxEdit);
    maxRow->addWidget(spin);
    maxRow->addWidget(WithId(new QLabel(QStringLiteral("기본 %1 페이지(최대:%2)").arg(kDefaultWorkViewLimit).arg(kMaxWorkViewLimit), maxBox), 22316));
    maxRow->addStretch(1);
    layout->addStretch(1);

    // Fills the widgets from the members, which ShowOptionsDesk sets before DoModal calls Build.
    Exchange(false, false);
}

bool COptsPP_AppSettings::Exchange(bool save, bool focusOnFail)
{
    // Before OnInitPage has created the widgets, there is nothing to exchange, and this counts as
    // success.
    if (!m_maxEdit)
        return true;
    if (!save) {
        // Text is set only when it differs, so a reload does not disturb an edit whose text is
        // already right.
        if (Wide(m_folderEdit->text()).Compare(m_reportFolder) != 0)
            m_folderEdit->setText(Q(m_reportFolder));
        if (Wide(m_homeEdit->text()).Compare(m_homeUrl) != 0)
            m_homeEdit->setText(Q(m_homeUrl));
        m_tooltips->setCurrentIndex(std::clamp(m_tooltipIndex, 0, 6));
        m_iframe->setChecked(m_checkIFrame != 0);
        m_dontAskBox->setChecked(m_dontAsk != 0);
        const QString max = QString::number(m_maxPages);
        if (m_maxEdit->text() != max)
            m_maxEdit->setText(max);
        return true;
    }
    // Every field is stored before the number is parsed. An empty or unparsable maximum returns
    // false and leaves m_maxPages as it was.
    m_reportFolder = Wide(m_folderEdit->text());
    m_homeUrl = Wide(m_homeEdit->text());
    m_tooltipIndex = m_tooltips->currentIndex();
    m_checkIFrame = m_iframe->isChecked() ? 1 : 0;
    m_dontAsk = m_dontAskBox->isChecked() ? 1 : 0;
    int value = 0;
    const CWideText maxText = Wide(m_maxEdit->text());
    if (!ScanFormattedNumber(maxText, u"%d", &value)) {
        if (focusOnFail)
            m_maxEdit->setFocus();
        return false;
    }
    m_maxPages = value;
    return true;
}

void COptsPP_AppSettings::ResetToDefaults()
{
    // The members are reset even before the widgets exist, and the widgets then follow through
    // Exchange.
    m_tooltipIndex = 1;
    m_homeUrl = u"about:blank";
    m_checkIFrame = 0;
    m_dontAsk = 0;
    m_maxPages = kDefaultWorkViewLimit;
    if (!m_maxEdit)
        return;
    // The report folder stays as typed.
    m_reportFolder = Wide(m_folderEdit->text());
    Exchange(false, false);
}

bool COptsPP_AppSettings::DispatchCommand(unsigned id, CCmdUI* cmdUI)
{
    switch (id) {
    case IDOK: {
        if (cmdUI) {
            // "확인" stays enabled: a maximum that is no number gets its message when pressed.
            cmdUI->Enable(true);
            return true;
        }
        // A failed parse and a value outside the limits both give the same range message on the
        // maximum's field.
        if (!Exchange(true, true) || m_maxPages < kMinWorkViewLimit || m_maxPages > kMaxWorkViewLimit) {
            CWideText text;
            text.Format(u"[최대 저장 페이지 제한] 입력값의 범위는 %d~%d 입니다.", kMinWorkViewLimit,
                        kMaxWorkViewLimit);
            ReportError(m_maxEdit, text);
            return true;
        }
        // "about:blank" is accepted in any case and stored in lower case. Any other address, once
        // trimmed, must pass the address check with the same arguments whether or not a frame is
        // given.
        CWideText home = Trimmed(m_homeUrl);
        if (home.CompareNoCase(u"about:blank") == 0) {
            home = u"about:blank";
        } else {
            const int result = m_frame ? m_frame->CheckUrl(home, true, 2, false, false)
                                       : CheckWebAddress(home, true, 2, false, false);
            if (result != kAddressAccepted) {
                ReportError(m_homeEdit, Text(kStrHomeAddressAgain));
                return true;
            }
        }
        m_homeUrl = home;
        if (m_homeEdit && Wide(m_homeEdit->text()).Compare(home) != 0)
            m_homeEdit->setText(Q(home));
        // The report folder is made now, so that a folder that cannot be is said on this page.
        if (!m_reportFolder.IsEmpty()) {
            // The stored folder gains a trailing slash. It counts only if it exists as a writable
            // directory after MakeDirectoryChain has run.
            CWideText folder = m_reportFolder;
            folder.EnsureTrailingSlash();
            MakeDirectoryChain(folder);
            const QFileInfo made(Q(folder));
            if (!made.isDir() || !made.isWritable()) {
                CWideText text;
                text.Format(Text(kStrReportFolderFailed).Get(), folder.Get());
                ReportError(m_folderEdit, text);
                return true;
            }
            m_reportFolder = folder;
        }
        return true;
    }
    // Cancel and 22251 are always allowed and do nothing here.
    case IDCANCEL:
    case 22251:
        if (cmdUI)
            cmdUI->Enable(true);
        return true;
    case 22303:
    case 22304: {
        if (cmdUI) {
            cmdUI->Enable(true);
            return true;
        }
        CWideText folder = Wide(m_folderEdit->text());
        // Open hands a non-empty folder to the shell. Browse, and Open with an empty field, both
        // show the folder chooser, and the field changes only when a folder is chosen.
        if (id == 22304 && !folder.IsEmpty()) {
            // The folder goes to the desktop's opener as the object to open.
            UiSeam().ShellOpen(folder);
            return true;
        }
        if (BrowseReportFolder(this, &folder))
            m_folderEdit->setText(Q(folder));
        return true;
    }
    default:
        return false;
    }
}

// ---- CProjsPP_KstEval ---------------------------------------------------------------------------

CProjsPP_KstEval::CProjsPP_KstEval(CCheckItemRow* root, QWidget* parent) : CPropPage(2201, parent), m_root(root) {}

CProjsPP_KstEval::~CProjsPP_KstEval()
{
#ifdef KST_HAVE_SIIV_LIST
    // m_root is not this page's: ShowOptionsDesk passes the frame's item root. The list lets go of
    // those rows before it goes.
    if (auto* list = qobject_cast<CSIIVList*>(m_list))
        list->SetRootRow(nullptr);
#endif
}

void CProjsPP_KstEval::OnInitPage()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(new QLabel(QStringLiteral("웹접근성 검사 항목을 설정합니다."), this));
    auto* box = WithId(new QGroupBox(QStringLiteral("항목 설정"), this), 22351);
    auto* boxLayout = new QVBoxLayout(box);
    layout->addWidget(box, 1);
#ifdef KST_HAVE_SIIV_LIST
    auto* list = new CSIIVList(box);
    list->Create(box, RECT{0, 0, 300, 300}, 22353);
    list->setObjectName(QStringLiteral("ATree"));
    list->SetupColumns();
    list->SetGridColour(0x00D0D0D0);
    if (m_root)
        list->AttachItems(m_root);
    list->show();
    m_list = list;
#else
    // The check-item list comes with the saved-page lists; until then the page holds its place.
    m_list = new QWidget(box);
    m_list->setObjectName(QStringLiteral("ATree"));
    m_list->setMinimumSize(300, 300);
#endif
    SetControlId(m_list, 22353);
    boxLayout->addWidget(m_list);
}

void CProjsPP_KstEval::ResetToDefaults()
{
    if (!m_root)
        return;
    // Reset shows every check item again and repaints the list.
    for (int i = 0; i < m_root->GetItemCount(); ++i)
        m_root->GetItem(i)->m_hidden = 0;
    if (m_list)
        m_list->update();
}

bool CProjsPP_KstEval::DispatchCommand(unsigned id, CCmdUI* cmdUI)
{
    // Only OK and cancel are handled, and neither is ever refused.
    if (id != IDOK && id != IDCANCEL)
        return false;
    if (cmdUI)
        cmdUI->Enable(true);
    return true;
}

// ---- CProjsPP_General ---------------------------------------------------------------------------

CProjsPP_General::CProjsPP_General(QWidget* parent) : CPropPage(2200, parent) {}

void CProjsPP_General::OnInitPage()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* nameBox = new QGroupBox(QStringLiteral("대상 페이지명"), this);
    auto* nameLayout = new QVBoxLayout(nameBox);
    m_nameEdit = WithId(new QLineEdit(nameBox), 20100);
    nameLayout->addWidget(m_nameEdit);
    layout->addWidget(nameBox);
    auto* note = WithId(new QLabel(QStringLiteral("대상 페이지에 대한 웹접근성 종합의견(수준)을 작성할 수 있습니다.\n"
                                                  "※ 작성된 의견은 웹접근성 상세보고서의 '결과요약' 영역에 "
                                                  "기재됩니다."),
                                   this),
                        20102);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* opinionBox = new QGroupBox(QStringLiteral("종합 의견"), this);
    auto* opinionLayout = new QVBoxLayout(opinionBox);
    m_opinionEdit = WithId(new CMultiLineEdit(opinionBox), 20103);
    opinionLayout->addWidget(m_opinionEdit);
    layout->addWidget(opinionBox, 1);
    Exchange(false);
    // Only when the desk was opened with command 33792 does the opinion edit take the focus.
    if (GetDesk() && GetDesk()->GetMode() == 33792)
        FocusOpinion();
}

void CProjsPP_General::FocusOpinion()
{
    if (m_opinionEdit) {
        m_opinionEdit->setFocus();
        UiSeam().SetFocusWindow(m_opinionEdit);
    }
}

bool CProjsPP_General::Exchange(bool save)
{
    if (!m_nameEdit)
        return true;
    // Load and save never fail, so the OK probe below always enables the button.
    if (!save) {
        m_nameEdit->setText(Q(m_targetName));
        m_opinionEdit->setPlainText(Q(m_opinion));
        return true;
    }
    m_targetName = Wide(m_nameEdit->text());
    m_opinion = Wide(m_opinionEdit->toPlainText());
    return true;
}

bool CProjsPP_General::DispatchCommand(unsigned id, CCmdUI* cmdUI)
{
    if (id == IDCANCEL) {
        if (cmdUI)
            cmdUI->Enable(true);
        return true;
    }
    if (id != IDOK)
        return false;
    if (cmdUI) {
        cmdUI->Enable(Exchange(true));
        return true;
    }
    // The typed text is stored before the checks, so a failed OK still leaves the desk with the
    // user's text. The name must be 1 to kTargetNameMax characters, and the opinion at most
    // kOpinionMax.
    Exchange(true);
    const int length = m_targetName.GetLength();
    if (length < 1 || length > kTargetNameMax) {
        ReportError(m_nameEdit, Text(kStrTargetNameLength));
        return true;
    }
    if (m_opinion.GetLength() > kOpinionMax) {
        CWideText text;
        text.Format(u"[종합 의견]은 최대 %d 글자수의 제한이 있습니다.", kOpinionMax);
        ReportError(m_opinionEdit, text);
        return true;
    }
    return true;
}

// ---- The desks ---------------------------------------------------------------------------------

int ShowOptionsDesk(CMainFrame* frame, unsigned commandId)
{
    if (!frame)
        return IDCANCEL;
    // The pages are parented to the desk, so they go with it when this function returns. The
    // commit lambda's app pointer is used only inside DoModal.
    CPropDesk desk(frame, Text(kStrOptions), commandId);
    auto* app = new COptsPP_AppSettings(frame);
    app->m_reportFolder = g_ReportFolder;
    app->m_homeUrl = g_HomeUrl;
    const unsigned mode = frame->GetTooltipMode();
    // A tooltip mode outside the command range falls back to index 1.
    app->m_tooltipIndex = (mode >= kTooltipCommandFirst && mode <= kTooltipCommandLast)
                              ? int(mode - kTooltipCommandFirst)
                              : 1;
    app->m_checkIFrame = g_CheckIFrame;
    app->m_dontAsk = g_CheckGoWorkView;
    app->m_maxPages = g_MaxWorkViews;
    desk.AddPage(app, Text(kStrGeneralPage));
    CCheckItemRow& items = frame->GetCheckItemRoot();
    desk.AddPage(new CProjsPP_KstEval(&items), Text(kStrCheckItemsPage));
    // The items' states are saved before the desk opens, so that a cancel can restore whatever the
    // check-item page changed.
    items.SaveOrRestoreStates(true);

    // The values are stored while the desk is open: a settings file that cannot be written is
    // said there, and the program keeps the values it had.
    desk.SetCommit([frame, app]() -> CWideText {
        // The options and the tooltip mode are captured first. If the settings cannot be written,
        // both are put back and the message names the settings file.
        const COptions before = g_Options;
        const unsigned beforeMode = frame->GetTooltipMode();
        g_ReportFolder = app->m_reportFolder;
        g_HomeUrl = app->m_homeUrl;
        g_CheckIFrame = app->m_checkIFrame;
        g_CheckGoWorkView = app->m_dontAsk;
        g_MaxWorkViews = app->m_maxPages;
        // Saves the options and applies the tooltips everywhere.
        if (frame->SetTooltipMode(kTooltipCommandFirst + unsigned(std::clamp(app->m_tooltipIndex, 0, 6))))
            return CWideText();
        g_Options = before;
        frame->RestoreTooltipMode(beforeMode);
        CWideText text;
        text.Format(Text(kStrSettingsNotWritten).Get(), WidePath(SettingsFilePath()).Get());
        return text;
    });
    if (desk.DoModal() != IDOK) {
        items.SaveOrRestoreStates(false);
        return IDCANCEL;
    }
    // The results are redrawn only when the set of hidden items has changed.
    if (items.IsHiddenChanged()) {
        if (CWorkViewBase* view = frame->GetPaneView())
            frame->ShowPageResults(view->GetPage(), view);
        // The score follows the items shown, in the pane and in the saved-page list.
        frame->RefreshScoreLabels();
        frame->InvalidatePageList();
    }
    return IDOK;
}

int ShowProjectSettingsDesk(QWidget* parent, unsigned commandId, CReportFields& fields,
                            const char16_t* initialTarget)
{
    CPropDesk desk(parent, Text(kStrProjectSettings), commandId);
    desk.SetResetHidden(true);
    auto* page = new CProjsPP_General;
    // The initial target is used only when the fields hold no name yet and a target was given.
    page->m_targetName = fields.targetName.IsEmpty() && initialTarget ? CWideText(initialTarget) : fields.targetName;
    page->m_opinion = fields.opinion;
    desk.AddPage(page, Text(kStrReportPage));
    if (desk.DoModal() != IDOK)
        return IDCANCEL;
    // The fields are written only after OK, so cancelling leaves the caller's values untouched.
    fields.targetName = page->m_targetName;
    fields.opinion = page->m_opinion;
    return IDOK;
}
