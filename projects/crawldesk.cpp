/*
 * Builds the crawl window: a top-level desk that holds one step view at a time over a crawl
 * session the desk owns. The rules step takes start addresses and crawl settings. The collect step
 * runs a CCrawlRunner ticked by the view's 500 ms timer. The save step hands the checked entries
 * to a modal batch-save dialog. A view that asks for a step change or a close posts the request to
 * the desk with a zero-delay timer, so the desk replaces or closes the view outside the view's own
 * handler. Session and machine events come back through the view into the list, and layout and
 * progress repaints are gathered into 16 ms frames.
 */
#include "projects/crawldesk.h"

#include <algorithm>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/labeledprogress.h"
#include "foundation/resource.h"
#include "platform/ddx.h"
#include "platform/formfields.h"
#include "platform/msgbox.h"
#include "projects/crawlrunner.h"
#include "projects/urllistsavedlg.h"

namespace {

// Loads a string resource into a QString.
QString Str(unsigned id)
{
    CWideText text;
    text.LoadString(nullptr, id);
    return QString::fromUtf16(text.Get());
}

QString Qs(const CWideText& text) { return QString::fromUtf16(text.Get()); }

// Tells whether an entry earlier in the session takes a number in column 3. Each step numbers a
// different set of rows.
bool CountsInNumbering(const CCrawlEntry& e, int step)
{
    const bool shown = (e.m_flags & CTreeListRow::kRowShown) != 0;
    // The collecting step numbers the rows it shows: the rules still waiting and the entry in
    // progress each take a number of their own, an entry that is no page to collect none.
    if (step == kCrawlStepCollect)
        return shown && !IsCrawlStatusUncollected(e.m_status);
    if (step == kCrawlStepRules)
        return e.m_status == kCrawlStatusNone;
    // In the save step (any step value other than rules or collect), exclude rules and entries
    // that never finished take no number.
    if (e.IsExcludeRule() || e.m_doneTick == 0)
        return false;
    // While the save runs, a row handed over keeps its place until the save ends.
    return e.m_status == kCrawlStatusNone ||
           (shown && (e.m_status == kCrawlStatusSaved || e.m_status == kCrawlStatusRemoved));
}

// What the page-name cell says of an entry that is no page to collect, else null.
unsigned UncollectedTextId(const CCrawlEntry& e)
{
    // A load failure with a positive error code shows the code; zero or less means no answer came.
    switch (e.m_status) {
    case kCrawlStatusLoadFailed: return e.m_loadError > 0 ? kCrawlStrFailedStatus : kCrawlStrFailedNoAnswer;
    case kCrawlStatusNotHtml: return kCrawlStrNotHtml;
    case kCrawlStatusMoved: return kCrawlStrMoved;
    default: return 0;
    }
}

}  // namespace

// ---- cells -----------------------------------------------------------------------------------

std::vector<int> CrawlListColumns(int step)
{
    // Every column id returned here has a case in CrawlCellText below, so a new column needs one
    // there as well.
    switch (step) {
    case kCrawlStepRules: return {1, 3, 4, 6, 7};
    case kCrawlStepCollect: return {3, 5, 6};
    default: return {1, 3, 5, 6, 18, 19, 20, 21, 22};
    }
}

CWideText CrawlCellText(const CCrawlSession& session, const CCrawlEntry* entry, int column, int step, bool checked)
{
    CWideText text;
    if (!entry)
        return text;
    switch (column) {
    // A check mark for a checked row and an empty box otherwise.
    case 1: text.Set(checked ? u"\u221A" : u"\u25A1"); break;
    case 3: {
        // The number is one more than the count of earlier entries that CountsInNumbering accepts.
        // For example, with entries A, B, C where only A counts, C gets 2. An entry that is not in
        // the session shows "?".
        int number = -1;
        int before = 0;
        for (int i = 0; i < session.GetEntryCount(); ++i) {
            const CCrawlEntry* e = session.GetEntry(i);
            if (e == entry) {
                number = before + 1;
                break;
            }
            if (CountsInNumbering(*e, step))
                ++before;
        }
        if (number < 0)
            text.Set(u"?");
        else if (IsCrawlStatusUncollected(entry->m_status))
            text.Set(u"-");  // no collected page's number for what was not collected
        else
            text.Format(u"%d", number);
        break;
    }
    case 4:
        // Each kind in this range takes string 4020 + kind − 1, so the kinds and these strings
        // must stay in the same order. Any other kind leaves the cell empty.
        if (entry->m_kind >= kCrawlCollectTree && entry->m_kind <= kCrawlExcludePage)
            text.LoadString(nullptr, 4020 + unsigned(entry->m_kind - 1));
        break;
    case 5:
        // An entry that was not collected shows the reason instead of its title. Only the status
        // text takes the error code as an argument.
        if (const unsigned id = UncollectedTextId(*entry); id == kCrawlStrFailedStatus)
            text.FormatResource(nullptr, id, entry->m_loadError);
        else if (id != 0)
            text.LoadString(nullptr, id);
        else
            text.Set(entry->m_title.Get());
        break;
    case 6: text = ReaderCrawlAddress(entry->m_address.Get()); break;
    case 7:
        // Tree kinds share one string and page kinds another. Other kinds leave the cell empty.
        if (entry->m_kind == kCrawlCollectTree || entry->m_kind == kCrawlExcludeTree)
            text.LoadString(nullptr, 4024);
        else if (entry->m_kind == kCrawlCollectPage || entry->m_kind == kCrawlExcludePage)
            text.LoadString(nullptr, 4025);
        break;
    case 18: text.Set(entry->m_docType.Get()); break;
    case 19: text.Set(entry->m_contentType.Get()); break;
    case 20: text.Format(u"%d", entry->m_imageCount); break;
    case 21: text.Format(u"%d", entry->m_tableCount); break;
    case 22: text.Format(u"%d", entry->m_labelCount); break;
    default: break;
    }
    return text;
}

bool IsCrawlRowShownInStep(const CCrawlEntry& entry, int step)
{
    // Rules step: rule rows only. Collect step: collecting rules always, plus pending entries that
    // have finished. Save step: the same pending, finished entries, minus exclude rules.
    switch (step) {
    case kCrawlStepRules: return entry.IsRule();
    case kCrawlStepCollect:
        if (entry.m_kind == kCrawlCollectTree || entry.m_kind == kCrawlCollectPage)
            return true;
        return entry.m_status == kCrawlStatusNone && entry.m_doneTick != 0;
    default:
        return entry.m_status == kCrawlStatusNone && !entry.IsExcludeRule() && entry.m_doneTick != 0;
    }
}

void SetCrawlSymbol(QPushButton* button, char16_t symbol)
{
    // The symbol is kept as a widget property, so the icon is replaced only when the symbol
    // changes. This matters because UpdateButtons calls here on every tick.
    if (button->property(kCrawlSymbolProperty).toInt() == int(symbol))
        return;
    button->setProperty(kCrawlSymbolProperty, int(symbol));
    // Any symbol other than pause or stop shows the play icon.
    const QStyle::StandardPixmap pixmap = symbol == kCrawlPauseSymbol  ? QStyle::SP_MediaPause
                                          : symbol == kCrawlStopSymbol ? QStyle::SP_MediaStop
                                                                       : QStyle::SP_MediaPlay;
    button->setIcon(button->style()->standardIcon(pixmap));
}

// ---- the step view ---------------------------------------------------------------------------

CURLCrawlView::CURLCrawlView(int step, CCrawlDesk* desk, CCrawlSession* session, ICrawlDeskHost* host)
    : CDialogView(desk), m_step(step), m_desk(desk), m_session(session), m_host(host)
{
    // A copy of the settings. They reach the host only through SetCrawlSettings when the rules
    // step moves on.
    m_settings = host->GetCrawlSettings();
}

CURLCrawlView::~CURLCrawlView()
{
    // The timer is stopped and the runner dropped before anything else, so no tick or machine
    // callback reaches a view being destroyed. The session's pointer is cleared only while it
    // still names this view.
    if (m_timer)
        m_timer->stop();
    m_runner.reset();
    if (m_session->m_view == this)
        m_session->m_view = nullptr;
}

CWideText CURLCrawlView::GetTooltipText(int id) const
{
    return CDialogView::GetTooltipText(int(CrawlTooltipStringId(m_step, id)));
}

CCrawlMachine* CURLCrawlView::GetMachine() const { return m_runner ? &m_runner->Machine() : nullptr; }

bool CURLCrawlView::Setup()
{
    // Rows for the step, from the last entry to the first.
    for (int i = m_session->GetEntryCount() - 1; i >= 0; --i) {
        CCrawlEntry* e = m_session->GetEntry(i);
        if (m_step == kCrawlStepRules) {
            // The backward walk keeps the indexes not yet visited valid when a found entry is
            // removed. Opening the rules step drops every found entry and resets each rule to not
            // started.
            if (e->m_kind == kCrawlFound) {
                m_session->RemoveEntries(i, 1);
                continue;
            }
            e->m_startTick = e->m_doneTick = 0;
            e->m_status = kCrawlStatusNone;
        } else if (m_step == kCrawlStepCollect && (e->m_kind == kCrawlCollectTree || e->m_kind == kCrawlCollectPage)) {
            e->m_status = kCrawlStatusNone;
            e->m_doneTick = 0;
        }
        if (IsCrawlRowShownInStep(*e, m_step))
            e->m_flags |= CTreeListRow::kRowShown;
        else
            e->m_flags &= ~CTreeListRow::kRowShown;
        // Selection is cleared on every entry, shown or not.
        e->m_flags &= ~CTreeListRow::kRowSelected;
    }
    // From here on the session reports its changes to this view. This is set before the list
    // exists, so the handlers check m_list.
    m_session->m_view = this;
    BuildControls();
    if (m_step == kCrawlStepCollect) {
        m_runner = std::make_unique<CCrawlRunner>(m_host->GetHtmlSyncOwner(), this, m_session, &m_settings, this);
        // A failed runner makes Setup return false, and ShowStep then deletes this view. The
        // desk's close is therefore posted, and it runs only if the desk still exists.
        if (!m_runner->Create()) {
            m_runner.reset();
            if (m_desk)
                QTimer::singleShot(0, m_desk.data(), [desk = m_desk]() {
                    if (desk)
                        desk->OnCommand(kCrawlCmdClose);
                });
            return false;
        }
        // The crawl browser stays shown (a hidden page is throttled) under a backdrop that hides it.
        m_backdrop = new QWidget(this);
        m_backdrop->setAutoFillBackground(true);
        // Backdrop and browser host both fill the view and are lowered beneath the controls.
        // resizeEvent keeps them at the view's size.
        m_backdrop->setGeometry(rect());
        m_backdrop->lower();
        m_runner->GetHost()->setGeometry(rect());
        m_runner->GetHost()->lower();
        UpdateProgress();
    }
    CreateTooltips();
    // Every 500 ms the timer shows the view (first tick only), follows the page pane, refreshes
    // the buttons and ticks the runner. So the view stays hidden until the first tick.
    m_timer = new QTimer(this);
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, [this]() { OnTimerTick(); });
    m_timer->start();
    return true;
}

void CURLCrawlView::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    // Each button is named crawl<id>, and UpdateButtons finds the move and copy buttons by that
    // name. A click dispatches its command, except the add button: there Ctrl held adds an exclude
    // rule.
    auto button = [this](unsigned id, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QStringLiteral("crawl%1").arg(id));
        SetControlId(b, int(id));
        connect(b, &QPushButton::clicked, this, [this, id]() {
            const bool ctrl = QApplication::keyboardModifiers() & Qt::ControlModifier;
            if (id == kCrawlCmdAddRule)
                AddStartUrl(ctrl);
            else
                DispatchCommand(id);
        });
        return b;
    };
    // m_buttons slots are 0 add, 1 play, 2 stop, 3 delete, 4 next or save, 5 close. UpdateButtons
    // walks them against its kIds table in this order.
    if (m_step == kCrawlStepRules) {
        auto* target = new QGroupBox(
            QStringLiteral("대상 페이지 ('https' 페이지의 경우 'https://'를 포함한 전체 주소를 입력해 주십시오.)"), this);
        SetControlId(target, 1560);
        auto* row = new QHBoxLayout(target);
        auto* label = new QLabel(QStringLiteral("주소"), target);
        SetControlId(label, 1561);
        row->addWidget(label);
        m_address = new QLineEdit(target);
        SetControlId(m_address, 1562);
        SetControlLabel(label, m_address);
        row->addWidget(m_address, 1);
        m_buttons[0] = button(kCrawlCmdAddRule, QStringLiteral("등록"));
        row->addWidget(m_buttons[0]);
        layout->addWidget(target);
    } else if (m_step == kCrawlStepCollect) {
        auto* row = new QHBoxLayout;
        m_progress = new CLabeledProgress(this);
        m_progress->setMinimumHeight(22);
        SetControlId(m_progress, 1591);
        row->addWidget(m_progress, 1);
        // The symbol font's play, pause and stop glyphs are drawn as the style's media icons.
        m_buttons[1] = button(kCrawlCmdPlay, QString());
        SetCrawlSymbol(m_buttons[1], kCrawlPlaySymbol);
        m_buttons[2] = button(kCrawlCmdStop, QString());
        SetCrawlSymbol(m_buttons[2], kCrawlStopSymbol);
        row->addWidget(m_buttons[1]);
        row->addWidget(m_buttons[2]);
        layout->addLayout(row);
    } else {
        auto* title = new QLabel(QStringLiteral("페이지 자동수집이 완료 되었습니다."), this);
        QFont f = title->font();
        f.setPointSize(11);
        f.setBold(true);
        title->setFont(f);
        layout->addWidget(title);
        layout->addWidget(new QLabel(
            QStringLiteral("웹접근성 검사대상 페이지를 선택하신 후, 하단의 \"선택 저장\" 버튼을 눌러 주십시오."), this));
    }
    m_list = new CCrawlList(m_step, m_session, this);
    // No label of its own beside it: named by the desk's title.
    m_list->setAccessibleName(Str(4100));
    // The page pane gets stretch 1, so it takes the height the other rows leave.
    layout->addLayout(m_page.Build(this, m_step, m_session, m_list, m_host->GetHtmlSyncOwner()), 1);
    if (m_step == kCrawlStepRules) {
        auto* group = new QGroupBox(QStringLiteral("수집 설정"), this);
        SetControlId(group, 1570);
        auto* g = new QGridLayout(group);
        static const char16_t* kLabels[4] = {u"수집 페이지 수", u"응답 제한(초)", u"수집 깊이", u"동일 게시판 수"};
        static const char16_t* kHints[4] = {u"기본 50 페이지(무제한: 0)", u"기본 60 초(무제한: 0)",
                                            u"기본 4 단계(무제한: 0)", u"기본 5 페이지(무제한: 0)"};
        static const int kEditIds[4] = {1572, 1577, 1581, 1585};
        static const int kHintIds[4] = {1574, 1579, 1583, 1587};
        static const int kMax[4] = {1000, 60, 50, 1000};
        const int values[4] = {m_settings.pageCap, m_settings.responseLimitSec, m_settings.depthLimit,
                               m_settings.sameBoardLimit};
        // The four settings sit in a two-by-two grid, each using three columns (label, spin box,
        // hint). For example, i = 3 goes to row 1, columns 3 to 5. Every range starts at 0 and
        // stops at kMax.
        for (int i = 0; i < 4; ++i) {
            const int r = i / 2;
            const int c = (i % 2) * 3;
            auto* label = new QLabel(QString::fromUtf16(kLabels[i]), group);
            g->addWidget(label, r, c);
            m_spins[i] = new QSpinBox(group);
            SetControlLabel(label, m_spins[i]);
            SetControlId(m_spins[i], kEditIds[i]);
            m_spins[i]->setRange(0, kMax[i]);
            m_spins[i]->setValue(values[i]);
            g->addWidget(m_spins[i], r, c + 1);
            auto* hint = new QLabel(QString::fromUtf16(kHints[i]), group);
            SetControlId(hint, kHintIds[i]);
            g->addWidget(hint, r, c + 2);
        }
        // The hint columns take the spare width.
        g->setColumnStretch(2, 1);
        g->setColumnStretch(5, 1);
        layout->addWidget(group);
    }
    auto* bottom = new QHBoxLayout;
    if (m_step != kCrawlStepCollect) {
        bottom->addWidget(m_buttons[3] = button(kCrawlCmdDelete, QStringLiteral("삭 제")));
        bottom->addWidget(button(kCrawlListCmdMoveUp, QStringLiteral("↑   이동")));
        bottom->addWidget(button(kCrawlListCmdMoveDown, QStringLiteral("↓   이동")));
        bottom->addWidget(button(kCrawlListCmdCopy, QStringLiteral("페이지 주소 복사")));
        // The copy button is created hidden. findChild in UpdateButtons still finds it.
        bottom->itemAt(bottom->count() - 1)->widget()->hide();
    }
    bottom->addStretch(1);
    if (m_step == kCrawlStepRules)
        m_buttons[4] = button(kCrawlCmdNext, QStringLiteral("수집 단계로"));
    else if (m_step == kCrawlStepCollect)
        m_buttons[4] = button(kCrawlCmdNext, QStringLiteral("저장 단계로"));
    else
        m_buttons[4] = button(kCrawlCmdSave, QStringLiteral("선택 저장"));
    m_buttons[4]->setDefault(true);
    bottom->addWidget(m_buttons[4]);
    bottom->addWidget(m_buttons[5] = button(kCrawlCmdClose, QStringLiteral("닫기")));
    layout->addLayout(bottom);
    // The list's own commands go through the same dispatcher, and its add action goes through
    // AddStartUrl.
    AttachCrawlListCommands(
        this, m_list, m_address, m_host->GetFrameWindow(),
        [this](unsigned id, bool* enabled) { return DispatchCommand(id, enabled); },
        [this](bool exclude) { AddStartUrl(exclude); });
}

// Serves as both the enabled query and the action. With enabled given, it only works out on and
// stores it. With null, it also acts when on. Returns true for the commands handled here.
bool CURLCrawlView::DispatchCommand(unsigned id, bool* enabled)
{
    CCrawlMachine* machine = GetMachine();
    const bool query = enabled != nullptr;
    bool on = false;
    switch (id) {
    case kCrawlCmdClose:
        on = true;
        // Close is always enabled. The desk asks its question on a later turn of the event loop,
        // not inside this click.
        if (!query && m_desk)
            QTimer::singleShot(0, m_desk.data(), [desk = m_desk]() {
                if (desk)
                    desk->OnCommand(kCrawlCmdClose);
            });
        break;
    case kCrawlCmdDelete:
        on = m_step != kCrawlStepCollect && m_list && !m_list->GetCheckedEntries().empty();
        if (!query && on)
            DeleteChecked();
        break;
    case kCrawlCmdSave:
        on = m_step == kCrawlStepSave && m_list && !m_list->GetCheckedEntries().empty();
        if (!query && on)
            SaveSelected();
        break;
    case kCrawlCmdPlay:
        on = machine && machine->UpdatePlayButton();
        if (!query && machine) {
            machine->OnPlayCommand();
            UpdateButtons();
        }
        break;
    case kCrawlCmdStop:
        on = machine && machine->IsStopEnabled() && !machine->IsHeld();
        // A stop request runs when the button would be enabled, or when the machine is idle.
        if (!query && machine && (on || machine->GetState() == kCrawlIdle))
            AskStop();
        break;
    case kCrawlCmdNext:
        if (m_step == kCrawlStepRules) {
            on = m_session->CountCollected() > 0;
            if (!query && on) {
                // The spin boxes are read and checked before the host gets the settings. An
                // invalid set shows the check's message and stays on this step.
                ReadSettings();
                const char16_t* message = nullptr;
                if (CheckCrawlSettings(m_settings, &message) != kCrawlSettingsValid) {
                    MsgBoxText(m_host->GetFrameWindow(), message, nullptr, MB_OK | MB_ICONINFORMATION);
                    break;
                }
                m_host->SetCrawlSettings(m_settings);
                if (m_desk)
                    QTimer::singleShot(0, m_desk.data(), [desk = m_desk]() {
                        if (desk)
                            desk->OnCommand(kCrawlCmdNext);
                    });
            }
        } else if (m_step == kCrawlStepCollect) {
            // Collecting moves on only once the machine has finished.
            on = machine && machine->GetState() == kCrawlFinished;
            if (!query && on && m_desk)
                QTimer::singleShot(0, m_desk.data(), [desk = m_desk]() {
                    if (desk)
                        desk->OnCommand(kCrawlCmdNext);
                });
        }
        break;
    case kCrawlCmdOpenInBrowser:
        on = CrawlFocusEntry(m_session, m_list) != nullptr;
        if (!query && on)
            OpenCrawlAddress(CrawlFocusEntry(m_session, m_list));
        break;
    // Any other id, enabled pointer included, goes to the list's command handler.
    default: return RunCrawlListCommand(m_list, id, enabled, m_host->GetFrameWindow());
    }
    if (enabled)
        *enabled = on;
    return true;
}

void CURLCrawlView::OnTimerTick()
{
    // The view is shown at the first timeout, so about 500 ms after Setup.
    if (m_firstTick) {
        m_firstTick = false;
        show();
    }
    m_page.Follow();
    UpdateButtons();
    if (m_runner)
        m_runner->Tick();
}

void CURLCrawlView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_backdrop)
        m_backdrop->setGeometry(rect());
    if (m_runner && m_runner->GetHost())
        m_runner->GetHost()->setGeometry(rect());
}

void CURLCrawlView::UpdateButtons()
{
    // kIds lines up with m_buttons. Slot 0 is enabled by a non-blank address instead. Slot 4 is
    // settled again after the loop, by step.
    static const unsigned kIds[6] = {kCrawlCmdAddRule, kCrawlCmdPlay, kCrawlCmdStop, kCrawlCmdDelete, 0, kCrawlCmdClose};
    for (int i = 0; i < 6; ++i) {
        QPushButton* b = m_buttons[i];
        if (!b)
            continue;
        bool on = true;
        if (i == 0)
            on = m_address && !m_address->text().trimmed().isEmpty();
        else
            DispatchCommand(kIds[i], &on);
        b->setEnabled(on);
    }
    if (m_buttons[4]) {
        bool on = false;
        DispatchCommand(m_step == kCrawlStepSave ? kCrawlCmdSave : kCrawlCmdNext, &on);
        m_buttons[4]->setEnabled(on);
    }
    for (unsigned id : {kCrawlListCmdMoveUp, kCrawlListCmdMoveDown, kCrawlListCmdCopy}) {
        if (auto* b = findChild<QPushButton*>(QStringLiteral("crawl%1").arg(id))) {
            bool on = false;
            DispatchCommand(id, &on);
            b->setEnabled(on);
        }
    }
    // The play button's icon follows the machine's play or pause symbol.
    if (CCrawlMachine* machine = GetMachine(); machine && m_buttons[1])
        SetCrawlSymbol(m_buttons[1], machine->GetPlaySymbol());
}

void CURLCrawlView::ReadSettings()
{
    // Only the rules step builds the spin boxes. Elsewhere the settings stay as copied.
    if (!m_spins[0])
        return;
    m_settings.pageCap = m_spins[0]->value();
    m_settings.responseLimitSec = m_spins[1]->value();
    m_settings.depthLimit = m_spins[2]->value();
    m_settings.sameBoardLimit = m_spins[3]->value();
}

void CURLCrawlView::AskStop()
{
    CCrawlMachine* machine = GetMachine();
    if (!machine || machine->IsHeld())
        return;
    // The crawl stands still while the question is open: neither the entry in progress nor the
    // crawl's end can come in between.
    machine->SetHeld(true);
    QPointer<CURLCrawlView> self(this);
    const int answer = MsgBoxId(m_host->GetFrameWindow(), kCrawlStrStopQuestion, nullptr, MB_YESNO | MB_ICONQUESTION);
    // The view may have gone with its desk while the question was open.
    if (!self || GetMachine() != machine)
        return;
    machine->SetHeld(false);
    if (answer == IDYES)
        machine->Stop();
    // Ticks at once so the stop or the release takes effect without waiting for the timer.
    // m_runner exists here because GetMachine still returned the same machine.
    m_runner->Tick();
}

void CURLCrawlView::UpdateProgress()
{
    CCrawlMachine* machine = GetMachine();
    if (!m_progress || !machine)
        return;
    const CCrawlProgress p = machine->GetProgress();
    // Each of these messages paints the bar at once: the fixed ones go once, the position only
    // when it moved; the text is drawn with the next paint.
    if (!m_progressStyled) {
        m_progress->SendMessage(PBM_SETSHOWTEXT, 0);
        m_progress->SendMessage(PBM_SETTEXTMODE, 1);
        m_progressStyled = true;
    }
    // The range is sent on every update. For example, 12 of 50 sets range 0..50 and position 12.
    m_progress->SendMessage(PBM_SETRANGE32, 0, p.total);
    if (m_progress->SendMessage(PBM_GETPOS) != p.done)
        m_progress->SendMessage(PBM_SETPOS, uintptr_t(p.done));
    m_progress->SetWindowText(p.text.Get());
    m_progress->update();
}

void CURLCrawlView::ReportFinished(int collected)
{
    CWideText text;
    // Entries are loaded in session order, so every failed one lies before the stop point.
    const int failed = m_session->CountFailed();
    if (failed > 0)
        text.FormatResource(nullptr, kCrawlStrFinishedFailed, collected, failed);
    else
        text.FormatResource(nullptr, kCrawlStrFinished, collected);
    // Shown from a posted call (OnCrawlFinished), never inside a machine tick.
    MsgBoxText(m_host->GetFrameWindow(), text.Get(), nullptr, MB_OK | MB_ICONINFORMATION);
}

void CURLCrawlView::AddStartUrl(bool exclude)
{
    if (!m_address)
        return;
    // A blank or all-space address does nothing. The session decides acceptance, any message, and
    // which entry to show.
    const QString typed = m_address->text().trimmed();
    if (typed.isEmpty())
        return;
    const CCrawlStartResult r =
        m_session->AddStartUrl(exclude, reinterpret_cast<const char16_t*>(typed.utf16()));
    if (r.messageId)
        MsgBoxId(m_host->GetFrameWindow(), r.messageId, nullptr, MB_OK | MB_ICONINFORMATION);
    if (r.accepted)
        m_address->clear();
    // The entry the session returns becomes the only selected and focused row, and the layout is
    // recomputed.
    if (r.entry && m_list) {
        m_list->SelectAll(false, nullptr);
        m_list->ShowRow(r.entry);
        m_list->SelectRow(m_session, r.entry, true);
        m_list->SetFocusRow(r.entry);
        m_list->RecalcLayout(false);
    }
    // Focus goes back to the address field for the next address.
    m_address->setFocus();
}

void CURLCrawlView::DeleteChecked()
{
    m_list->CommandOnCheckedRows(kCrawlCmdDelete, nullptr, nullptr);
}

void CURLCrawlView::SaveSelected()
{
    const std::vector<CCrawlEntry*> entries = m_list->GetCheckedEntries();
    if (entries.empty())
        return;
    IBatchSaveHost* batch = m_host->GetBatchSaveHost();
    if (!batch)
        return;
    CWideText intro;
    intro.FormatResource(nullptr, kCrawlStrSaveIntro, int(entries.size()));
    MsgBoxText(m_host->GetFrameWindow(), intro.Get(), nullptr, MB_OK | MB_ICONINFORMATION);
    const int before = batch->CountSavedPages();
    // The run starts when the user presses "저장"; meanwhile the frame counts a batch (the work
    // views show no dialogs of their own) and says what is going on.
    ICrawlDeskHost* host = m_host;
    host->BeginBatch();
    CWideText status;
    status.LoadString(nullptr, kCrawlStrSaveStatus);
    host->PushStatusText(status.Get());
    QPointer<CURLCrawlView> self(this);
    // The dialog is a child of this view and is held through QPointer, since it goes with the view
    // if the view is deleted during exec. The duplicate count is read before the dialog is
    // deleted.
    QPointer<CBatchSaveDlg> dialog = new CBatchSaveDlg(this, batch, entries, this);
    m_saveDialog = dialog;
    const int result = dialog->exec();
    const int duplicates = dialog ? dialog->GetDuplicateCount() : 0;
    delete dialog.data();
    host->PushStatusText(nullptr);
    host->EndBatch();
    // The desk may have gone (and the dialog with it) while the dialog was open.
    if (!self || result != QDialog::Accepted)
        return;
    // Saved pages are the host's count after the run minus before. For example, 10 before and 13
    // after gives 3.
    const int saved = batch->CountSavedPages() - before;
    MsgBoxText(m_host->GetFrameWindow(), CrawlSaveResultText(int(entries.size()), saved, duplicates).Get(), nullptr,
               MB_OK | MB_ICONINFORMATION);
    // Saved entries leave the list of pages still to save.
    for (CCrawlEntry* e : entries)
        if (e->m_status != kCrawlStatusNone)
            m_list->HideRow(e);
    m_list->RecalcLayout(false);
    m_list->update();
}

void CURLCrawlView::FocusFirstControl()
{
    // The rules step starts in the address field, the others in the list.
    if (m_step == kCrawlStepRules && m_address)
        m_address->setFocus();
    else if (m_list)
        m_list->setFocus();
    else
        setFocus();
}

// ---- ICrawlSessionView ----

void CURLCrawlView::OnCrawlEntryAdded(CCrawlEntry* entry)
{
    if (!m_list)
        return;
    // A found entry of the collecting step is measured and shown when its turn comes; a row
    // of the rules step is measured before it is shown, so that its height is summed into the
    // layout.
    if (m_step != kCrawlStepRules)
        return;
    // Measured before ShowRow, so the row's height counts in the next layout.
    m_list->MeasureRow(entry);
    m_list->ShowRow(entry);
    ScheduleFrame(false, true);
}

void CURLCrawlView::OnCrawlEntriesRemoving(int index, int count)
{
    if (!m_list)
        return;
    // Called before the removal, so each entry in the range can still be reached by index. The
    // bound stops at the session's end.
    for (int i = index; i < index + count && i < m_session->GetEntryCount(); ++i)
        m_list->ForgetEntry(m_session->GetEntry(i));
}

void CURLCrawlView::OnCrawlListChanged()
{
    if (m_list) {
        m_list->RecalcLayout(false);
        m_list->update();
    }
}

void CURLCrawlView::OnCrawlEntryChanged(CCrawlEntry* entry, bool show)
{
    if (!m_list)
        return;
    if (show)
        m_list->ShowRow(entry);
    m_list->InvalidateRow(entry);
}

void CURLCrawlView::OnCrawlProgress() { ScheduleFrame(true, false); }

void CURLCrawlView::ScheduleFrame(bool progress, bool layout)
{
    // Requests gather: flags only accumulate, and one single-shot 16 ms timer, made on first use,
    // serves them all. A request while it is pending starts nothing new.
    m_progressDue = m_progressDue || progress;
    m_layoutDue = m_layoutDue || layout;
    if (!m_frameTimer) {
        m_frameTimer = new QTimer(this);
        m_frameTimer->setSingleShot(true);
        m_frameTimer->setInterval(16);
        connect(m_frameTimer, &QTimer::timeout, this, [this]() { OnFrame(); });
    }
    if (!m_frameTimer->isActive())
        m_frameTimer->start();
}

void CURLCrawlView::OnFrame()
{
    // Layout first, then progress. Both flags are cleared together afterwards.
    if (m_layoutDue && m_list) {
        m_list->RecalcLayout(true);
        m_list->update();
    }
    if (m_progressDue)
        UpdateProgress();
    m_layoutDue = m_progressDue = false;
}

// ---- ICrawlMachineEvents ----

void CURLCrawlView::OnCrawlEntryStarted(CCrawlEntry* entry)
{
    if (!m_list)
        return;
    // A row shown for the first time is measured first, as in OnCrawlEntryAdded.
    if (!(entry->m_flags & CTreeListRow::kRowShown))
        m_list->MeasureRow(entry);
    m_list->ShowRow(entry);
    CTreeListRow* focus = m_list->GetFocusRow();
    // Focus follows the entry in progress, but only when some row already holds focus.
    if (focus && focus != entry)
        m_list->SetFocusRow(entry);
    m_list->RecalcLayout(true);
    m_list->update();
}

void CURLCrawlView::OnCrawlEntryUpdated(CCrawlEntry* entry)
{
    if (m_list)
        m_list->InvalidateRow(entry);
}

void CURLCrawlView::OnCrawlProgressChanged()
{
    UpdateProgress();
    UpdateButtons();
}

void CURLCrawlView::OnCrawlFinished(int collected)
{
    UpdateButtons();
    // Shown after the tick: the message's own loop must not run inside the machine.
    QTimer::singleShot(0, this, [this, collected]() { ReportFinished(collected); });
}

// ---- the desk --------------------------------------------------------------------------------

CCrawlDesk::CCrawlDesk(ICrawlDeskHost* host) : QWidget(host->GetFrameWindow(), Qt::Window), m_host(host)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Str(4100));
    QWidget* frame = host->GetFrameWindow();
    // The size scales from 1280 × 600 at 96 dpi. For example, 144 dpi gives 1920 × 900. Screens
    // below 96 dpi count as 96.
    const qreal dpi = frame && frame->screen() ? std::max<qreal>(96, frame->screen()->logicalDotsPerInchX()) : 96;
    resize(int(1280 * dpi / 96), int(600 * dpi / 96));
    if (frame) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(frame->geometry().center());
        // Centred on the frame, but kept on its screen: a frame smaller than the desk would
        // otherwise put the desk's edges off the screen.
        if (frame->screen()) {
            const QRect work = frame->screen()->availableGeometry();
            r.setSize(r.size().boundedTo(work.size()));
            // std::clamp needs its low bound not above its high one. Bounding the size to the work
            // area first keeps it so.
            r.moveLeft(std::clamp(r.left(), work.left(), work.right() + 1 - r.width()));
            r.moveTop(std::clamp(r.top(), work.top(), work.bottom() + 1 - r.height()));
        }
        resize(r.size());
        move(r.topLeft());
    }
}

CCrawlDesk::~CCrawlDesk()
{
    // Deleted in the destructor body while m_session, which the view's destructor writes to, still
    // exists.
    delete m_view;
    m_view = nullptr;
}

bool CCrawlDesk::Open() { return ShowStep(kCrawlStepRules); }

int CCrawlDesk::GetStep() const { return m_view ? m_view->GetStep() : 0; }

bool CCrawlDesk::ShowStep(int step)
{
    // The old view goes first, so only one view is attached to the session at a time.
    delete m_view;
    m_view = nullptr;
    auto* view = new CURLCrawlView(step, this, &m_session, m_host);
    // After a failed Setup, m_view stays null and GetStep reports 0.
    if (!view->Setup()) {
        delete view;
        return false;
    }
    m_view = view;
    view->setGeometry(rect());
    // Every collected page starts checked; the save waits for the user's "선택 저장", as the
    // step's own text asks, so the click that brought the step does nothing more.
    if (step == kCrawlStepSave && view->GetList())
        view->GetList()->CheckAll();
    view->FocusFirstControl();
    return true;
}

void CCrawlDesk::OnCommand(unsigned id)
{
    const int step = GetStep();
    switch (id) {
    case kCrawlCmdNext:
        if (step == kCrawlStepRules) {
            // Every entry's start and finish ticks are cleared, so the collection starts fresh.
            for (int i = 0; i < m_session.GetEntryCount(); ++i)
                m_session.GetEntry(i)->m_startTick = m_session.GetEntry(i)->m_doneTick = 0;
            // A step that cannot be built closes the desk without the unsaved-work question.
            if (!ShowStep(kCrawlStepCollect))
                CloseAsked();
        } else if (step == kCrawlStepCollect) {
            if (!ShowStep(kCrawlStepSave))
                CloseAsked();
        }
        break;
    case kCrawlCmdBack:
        if (step == kCrawlStepSave && !ShowStep(kCrawlStepCollect))
            CloseAsked();
        break;
    // The desk closes without asking.
    case kCrawlCmdSave: CloseAsked(); break;
    case kCrawlCmdClose: {
        if (MsgBoxText(this, CloseQuestion().Get(), nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES) {
            CloseAsked();
        } else if (step == kCrawlStepSave && m_view && m_view->GetList()) {
            // The save starts again with the pages the user had chosen.
            QTimer::singleShot(0, m_view, [view = m_view]() { view->DispatchCommand(kCrawlCmdSave); });
        }
        break;
    }
    default: break;
    }
}

int CCrawlDesk::CountUnsavedPages() const
{
    // Every entry whose IsCollected holds counts, whatever step is shown.
    int collected = 0;
    for (int i = 0; i < m_session.GetEntryCount(); ++i)
        if (m_session.GetEntry(i)->IsCollected())
            ++collected;
    return collected;
}

bool CCrawlDesk::HoldsUnsavedWork() const
{
    // Work is unsaved when any entry is collected, or when the collect step's machine is missing
    // or not yet finished.
    if (CountUnsavedPages() > 0)
        return true;
    if (GetStep() != kCrawlStepCollect)
        return false;
    const CCrawlMachine* machine = m_view ? m_view->GetMachine() : nullptr;
    return machine == nullptr || machine->GetState() != kCrawlFinished;
}

CWideText CCrawlDesk::CloseQuestion() const
{
    CWideText question;
    // Only the save step names the count of collected pages. Zero takes a text without a number.
    if (GetStep() == kCrawlStepSave) {
        const int collected = CountUnsavedPages();
        if (collected > 0)
            question.FormatResource(nullptr, 4104, collected);
        else
            question.LoadString(nullptr, 4103);
    } else {
        question.LoadString(nullptr, 4102);
    }
    return question;
}

bool CCrawlDesk::AskToCloseWithFrame()
{
    if (!HoldsUnsavedWork())
        return true;
    // The question is about this window's pages: it is shown in front.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    return MsgBoxText(this, CloseQuestion().Get(), nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void CCrawlDesk::CloseAsked()
{
    // Lets closeEvent accept without asking again. It is never reset, because WA_DeleteOnClose
    // deletes the desk when it closes.
    m_closeAsked = true;
    close();
}

void CCrawlDesk::closeEvent(QCloseEvent* event)
{
    // A close the desk makes itself (after 닫기, the save, a step view that failed) was asked.
    if (m_closeAsked || !HoldsUnsavedWork() ||
        MsgBoxText(this, CloseQuestion().Get(), nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES)
        event->accept();
    else
        event->ignore();
}

void CCrawlDesk::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_view)
        m_view->setGeometry(rect());
}

// ---- the selected-pages save -----------------------------------------------------------------

CBatchSaveDlg::CBatchSaveDlg(QWidget* parent, IBatchSaveHost* host, const std::vector<CCrawlEntry*>& entries,
                             ICrawlSessionView* view)
    : QDialog(parent), m_machine(host), m_total(int(entries.size()))
{
    setWindowTitle(QStringLiteral("페이지 선택 저장"));
    // The items report duplicates into m_counts and entry changes to view.
    AddCrawlBatchItems(m_machine, entries, &m_counts, view);
    auto* layout = new QVBoxLayout(this);
    CWideText label;
    label.FormatResource(nullptr, 4073, m_total);
    m_label = new QLabel(Qs(label), this);
    m_label->setTextFormat(Qt::PlainText);
    layout->addWidget(m_label);
    auto* row = new QHBoxLayout;
    m_saveButton = new QPushButton(QStringLiteral("저장"), this);
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    row->addStretch(1);
    row->addWidget(m_saveButton);
    row->addWidget(cancel);
    layout->addLayout(row);
    // Nothing is saved before the save button. The timer runs from construction, but OnTick leaves
    // the title alone until Start.
    connect(m_saveButton, &QPushButton::clicked, this, [this]() { Start(); });
    connect(cancel, &QPushButton::clicked, this, [this]() { reject(); });
    m_timer = new QTimer(this);
    m_timer->setInterval(250);
    connect(m_timer, &QTimer::timeout, this, [this]() { OnTick(); });
    m_timer->start();
    // Paired with UnregisterStoppableRun in the destructor.
    RegisterStoppableRun(this);
}

CBatchSaveDlg::~CBatchSaveDlg() { UnregisterStoppableRun(this); }

void CBatchSaveDlg::Start()
{
    // A second press does nothing once the run has started.
    if (m_machine.IsStarted())
        return;
    m_machine.Start();
    m_saveButton->setEnabled(false);
    CWideText title;
    title.FormatResource(nullptr, 4070, m_machine.GetPendingCount());
    setWindowTitle(Qs(title));
}

void CBatchSaveDlg::OnTick()
{
    // GetTickCount is the machine's clock. The title counts pending items while any remain.
    const CBatchSaveMachine::Tick tick = m_machine.OnTick(GetTickCount());
    if (!m_machine.IsStarted())
        return;
    CWideText title;
    if (m_machine.HasPending())
        title.FormatResource(nullptr, 4070, m_machine.GetPendingCount());
    else
        title.LoadString(nullptr, 4071);
    setWindowTitle(Qs(title));
    // The timer stops first, failed checks are shown, then the dialog ends. A cancelled run is
    // rejected, so the view shows no result message.
    if (tick == CBatchSaveMachine::Tick::Done) {
        m_timer->stop();
        m_ended = true;
        ShowFailedChecks(parentWidget(), m_machine.GetRunCounts(), this);
        if (m_machine.IsCancelled())
            QDialog::reject();
        else
            accept();
    }
}

void CBatchSaveDlg::reject()
{
    // Before Start, cancel simply closes. During a run, a yes only drops the pending items, and
    // OnTick ends the dialog at Done. With nothing pending, cancel is ignored.
    if (!m_machine.IsStarted()) {
        QDialog::reject();
        return;
    }
    if (!m_machine.HasPending())
        return;
    if (MsgBoxId(this, 4072, nullptr, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES)
        m_machine.DropPending(true);
}

bool CBatchSaveDlg::AskStopForClose()
{
    // False when no run is underway or the user declines. When the run already ended, only true is
    // returned. Otherwise it drops the pending items, stops the timer and rejects the dialog
    // itself.
    if (!IsRunUnderway())
        return false;
    if (!AskStopBatchForClose(parentWidget(), this, m_machine.GetPendingCount()))
        return false;
    if (m_ended)
        return true;
    m_machine.DropPending(true);
    m_ended = true;
    m_timer->stop();
    QDialog::reject();
    return true;
}
