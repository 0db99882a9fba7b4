/*
 * Builds the page side of a crawl step view and keeps it in step with the crawl list's focus row.
 * Build lays out the list and, in the rules and save steps, a preview browser, plus in the save
 * step a grid of read-only detail fields; it also stores the session and list. Follow is called
 * again and again. It compares the current focus entry with the one shown last, and only on a
 * change does it refill the details and load the preview. CrawlFocusEntry decides which row counts
 * as the focus, and OpenCrawlAddress hands that entry's address to the shell.
 */
#include "projects/crawlpageview.h"

#include <iterator>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "browser/htmlsync.h"
#include "controls/addressbox.h"
#include "foundation/uiseam.h"
#include "platform/ddx.h"
#include "platform/formfields.h"
#include "projects/crawldesk.h"
#include "projects/pagelist.h"

namespace {

constexpr char kBlankPage[] = "about:blank";

QString Q(const char16_t* text) { return QString::fromUtf16(text); }

}  // namespace

// For the next command, the rules and collect steps each get a string of their own. Any other
// positive id is its own string id, and a zero or negative id gives 0.
unsigned CrawlTooltipStringId(int step, int id)
{
    if (id == int(kCrawlCmdNext)) {
        if (step == kCrawlStepRules)
            return 4106;
        if (step == kCrawlStepCollect)
            return 4107;
    }
    return id > 0 ? unsigned(id) : 0;
}

CCrawlEntry* CrawlFocusEntry(CCrawlSession* session, CCrawlList* list)
{
    if (!session || !list)
        return nullptr;
    CTreeListRow* row = list->PeekFocusRow();
    // A row counts only when it is a child of this session and carries the shown flag, so a hidden
    // row or a row outside the session gives null.
    if (!row || session->IndexOfChild(row) < 0 || !(row->m_flags & CTreeListRow::kRowShown))
        return nullptr;
    return static_cast<CCrawlEntry*>(row);
}

bool OpenCrawlAddress(const CCrawlEntry* entry)
{
    // Crawl addresses are http or https by the rules that admit them; nothing else is handed
    // to the shell, whatever the list holds.
    if (!entry || !IsWebPageAddress(entry->m_address.Get()))
        return false;
    return UiSeam().ShellOpen(entry->m_address.Get());
}

QLayout* CCrawlPageView::Build(QWidget* view, int step, CCrawlSession* session, CCrawlList* list,
                               IHtmlSyncOwner* owner)
{
    m_step = step;
    m_session = session;
    m_list = list;
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(list, 2);
    // Other steps get the list alone. m_preview and m_address then stay null, and Follow returns
    // at once.
    if (step != kCrawlStepRules && step != kCrawlStepSave)
        return row;

    auto* side = new QVBoxLayout;
    side->setContentsMargins(0, 0, 0, 0);
    if (step == kCrawlStepSave) {
        auto* group = new QGroupBox(QStringLiteral("페이지 정보"), view);
        SetControlId(group, kCrawlDetailsGroup);
        auto* grid = new QGridLayout(group);
        static const struct {
            int label;
            const char16_t* text;
            int edit;
        } kRows[] = {
            {1530, u"페이지 주소", kCrawlDetailAddress},   {1525, u"페이지 명", kCrawlDetailTitle},
            {1536, u"DocType", kCrawlDetailDocType},         {1538, u"ContentType", kCrawlDetailContentType},
            {1540, u"이미지 수", kCrawlDetailImages},        {1542, u"테이블 수", kCrawlDetailTables},
            {1544, u"레이블 수", kCrawlDetailLabels},
        };
        // Counts only the plain edits, since the address edit is kept apart. m_details therefore
        // holds title, doc type, content type and the three counts at 0 to 5, the order
        // FillDetails writes them in.
        int next = 0;
        for (int i = 0; i < int(std::size(kRows)); ++i) {
            auto* label = new QLabel(Q(kRows[i].text), group);
            SetControlId(label, kRows[i].label);
            QLineEdit* edit = nullptr;
            if (kRows[i].edit == kCrawlDetailAddress) {
                m_address = new CColoredEdit(group);
                SetEditEditable(m_address, false);
                edit = m_address;
            } else {
                edit = new QLineEdit(group);
                edit->setReadOnly(true);
                m_details[next++] = edit;
            }
            SetControlId(edit, kRows[i].edit);
            SetControlLabel(label, edit);
            // Address and title over the whole width, the rest two to a row.
            const int gridRow = i < 2 ? i : 2 + (i - 2) / 2;
            const int gridColumn = i < 2 ? 0 : ((i - 2) % 2) * 2;
            grid->addWidget(label, gridRow, gridColumn);
            grid->addWidget(edit, gridRow, gridColumn + 1, 1, i < 2 ? 3 : 1);
        }
        side->addWidget(group);
    }

    auto* group = new QGroupBox(QStringLiteral("페이지 화면"), view);
    SetControlId(group, kCrawlPreviewGroup);
    auto* inner = new QVBoxLayout(group);
    m_preview = new CHTMLSync(owner, group);
    SetControlId(m_preview, kCrawlPreviewBrowser);
    m_preview->SetIsolated(true);
    // Busy for good: the page opens no popup and shows no dialog.
    m_preview->SetBusyCount(1);
    m_preview->SetStartUrl(QString::fromLatin1(kBlankPage));
    m_preview->setMinimumSize(320, 200);
    m_preview->Create();
    inner->addWidget(m_preview, 1);
    // The zoom choices are not offered.
    static const struct {
        int id;
        const char16_t* text;
    } kZooms[] = {{1555, u"100%"}, {1556, u"75%"}, {1557, u"50%"}};
    for (const auto& zoom : kZooms) {
        // Each button is still made with its control id, but it is hidden at once.
        auto* radio = new QRadioButton(Q(zoom.text), group);
        SetControlId(radio, zoom.id);
        radio->hide();
    }
    side->addWidget(group, 1);
    row->addLayout(side, 1);
    return row;
}

CHTMLSync* CCrawlPageView::GetPreview() const { return m_preview.data(); }

void CCrawlPageView::Follow()
{
    if (!m_preview && !m_address)
        return;
    // The entry shown last may have left the session meanwhile (its pointer is only compared):
    // then whatever the focus is now is a change.
    const bool gone = m_shown && (!m_session || m_session->IndexOfChild(m_shown) < 0);
    CCrawlEntry* focus = CrawlFocusEntry(m_session, m_list);
    // An unchanged focus whose entry is still in the session returns here. This way the preview
    // loads once per change rather than on every tick.
    if (focus == m_shown && !gone)
        return;
    m_shown = focus;
    FillDetails(focus);
    if (m_preview)
        m_preview->LoadURLGuarded(focus ? Q(focus->m_address.Get()) : QString::fromLatin1(kBlankPage));
}

void CCrawlPageView::FillDetails(const CCrawlEntry* entry)
{
    // The detail edits exist only in the save step, where Build makes them together with
    // m_address. That is why this one check is enough before all six m_details are written.
    if (!m_address)
        return;
    if (!entry) {
        m_address->clear();
        for (QLineEdit* edit : m_details)
            if (edit)
                edit->clear();
        return;
    }
    m_address->setText(Q(ReaderCrawlAddress(entry->m_address.Get()).Get()));
    m_details[0]->setText(Q(entry->m_title.Get()));
    m_details[1]->setText(Q(entry->m_docType.Get()));
    m_details[2]->setText(Q(entry->m_contentType.Get()));
    const int counts[3] = {entry->m_imageCount, entry->m_tableCount, entry->m_labelCount};
    for (int i = 0; i < 3; ++i) {
        CWideText number;
        number.Format(u"%d", counts[i]);
        m_details[3 + i]->setText(Q(number.Get()));
    }
    // Puts the cursor back at the start, so a long address shows its beginning rather than its
    // end.
    m_address->setCursorPosition(0);
}
