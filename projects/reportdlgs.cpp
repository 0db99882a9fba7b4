/*
 * Builds the report dialogs and the link between report code and the open project. CReportNameDlg
 * asks for a target page name and, for the detailed report, an overall opinion. The CGrowthLimit
 * validator keeps the name from growing past its limit while typing. CReportListDlg lists the
 * .html reports in g_ReportFolder through ListReportNames, keeping file names in the same row
 * order as the shown names. ShowReportList sends the user to the settings desk until a folder is
 * set. CProjectReportHost reads project fields, writes them back and marks the project modified,
 * and runs the name dialog.
 */
#include "projects/reportdlgs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QValidator>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "browser/checkerapp.h"
#include "foundation/files.h"
#include "foundation/options.h"
#include "foundation/uiseam.h"
#include "platform/ddx.h"
#include "platform/formfields.h"
#include "platform/uifont.h"
#include "projects/projectdoc.h"

namespace {

// Turns a UTF-16 text into a QString; used to show the report folder in the path edit.
QString Q(const char16_t* text)
{
    return QString::fromUtf16(text);
}

}  // namespace

// Keeps an edit from making a text longer than the limit; shorter edits of a longer text pass.
// What an insertion brings beyond the limit is cut from its end, so a pasted text keeps its first
// characters, as typing would. The edit's own text already holds the edit when it is validated:
// the accepted length is kept.
class CGrowthLimit final : public QValidator {
public:
    // m_accepted starts at the edit's current length. The textChanged connection then sets it to
    // the length of each text the edit takes on, so validate sees the length of the previous text.
    CGrowthLimit(int limit, QLineEdit* edit) : QValidator(edit), m_limit(limit), m_accepted(int(edit->text().size()))
    {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_accepted = int(text.size()); });
    }
    // A text about to be set from the dialog's data counts as accepted.
    void Accept(int length) { m_accepted = length; }
    State validate(QString& input, int& cursor) const override
    {
        // A text already over the limit may shrink but not grow. With limit 25 and an accepted
        // length of 30, 30 is allowed; after a deletion to 28, textChanged lowers the bound to 28.
        const int allowed = std::max(m_limit, m_accepted);
        const int excess = int(input.size()) - allowed;
        if (excess <= 0)
            return Acceptable;
        // The inserted text ends at the cursor and is at least as long as the growth.
        int cut = cursor - excess;
        // If the growth cannot be a span ending at the cursor, the edit is rejected whole and the
        // text stays as it was.
        if (cut < 0 || cursor > input.size())
            return Invalid;
        // A character is never split from its second half.
        if (cut > 0 && input[cut - 1].isHighSurrogate())
            --cut;
        input.remove(cut, cursor - cut);
        cursor = cut;
        return Acceptable;
    }

private:
    int m_limit;
    int m_accepted;
};

namespace {

// Both dialogs use a 9-point UI font and the application's icon.
void SetDialogLook(QDialog* dialog)
{
    QFont font;
    CreateUiFont(&font, 9, false);
    dialog->setFont(font);
    dialog->setWindowIcon(QApplication::windowIcon());
}

}  // namespace

// ---- Name dialogs ---------------------------------------------------------------------------------

CReportNameDlg::CReportNameDlg(QWidget* owner, bool withOpinion) : QDialog(owner), m_withOpinion(withOpinion)
{
    SetDialogLook(this);
    // withOpinion picks the title and the layout: a grouped name edit plus an opinion box and a
    // larger size, or a single labelled row for the name.
    setWindowTitle(withOpinion ? QStringLiteral("웹접근성 상세보고서") : QStringLiteral("웹접근성 자가진단보고서"));
    auto* layout = new QVBoxLayout(this);
    m_target = new QLineEdit(this);
    // The control IDs are how UpdateData's DdxText calls find these widgets.
    SetControlId(m_target, IDC_REPORT_TARGET);
    if (withOpinion) {
        auto* group = new QGroupBox(QStringLiteral("대상 페이지명"), this);
        (new QVBoxLayout(group))->addWidget(m_target);
        layout->addWidget(group);
        auto* opinionGroup = new QGroupBox(QStringLiteral("종합 의견"), this);
        auto* opinionLayout = new QVBoxLayout(opinionGroup);
        auto* note = new QLabel(QStringLiteral("대상 페이지에 대한 웹접근성 종합의견(수준)을 작성할 수 있습니다.\n"
                                               "※ 작성된 의견은 웹접근성 상세보고서의 '결과요약' 영역에 기재됩니다."),
                                opinionGroup);
        note->setWordWrap(true);
        SetControlId(note, IDC_REPORT_OPINION_NOTE);
        // m_opinion exists only in the opinion layout; CanAccept treats a null m_opinion as the
        // layout without one.
        m_opinion = new CMultiLineEdit(opinionGroup);
        m_opinion->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        SetControlId(m_opinion, IDC_REPORT_OPINION);
        opinionLayout->addWidget(note);
        opinionLayout->addWidget(m_opinion, 1);
        layout->addWidget(opinionGroup, 1);
        resize(ScaleForDpi(480, ScreenLogicalDpi()), ScaleForDpi(420, ScreenLogicalDpi()));
    } else {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(QStringLiteral("대상 페이지명"), this);
        SetControlLabel(label, m_target);
        row->addWidget(label);
        row->addWidget(m_target, 1);
        layout->addLayout(row);
    }
    // No 26th character can be typed, yet a longer proposed name stays as it is until the user
    // shortens it (QLineEdit's own limit would cut it without a word).
    m_targetLimit = new CGrowthLimit(kReportTargetMaxChars, m_target);
    // The validator is a child of m_target, so the edit owns it.
    m_target->setValidator(m_targetLimit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("확인"), this);
    m_ok->setDefault(true);
    SetControlId(m_ok, IDOK);
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    SetControlId(cancel, IDCANCEL);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
    // The timer is not started here; UpdateCommandStates starts it after the first load.
    m_timer = new QTimer(this);
    m_timer->setInterval(250);
    connect(m_timer, &QTimer::timeout, this, [this] { UpdateCommandStates(); });
}

bool CReportNameDlg::UpdateData(bool save)
{
    CDataExchange dx(this, save);
    if (!save)
        m_targetLimit->Accept(m_targetName.GetLength());
    DdxText(dx, IDC_REPORT_TARGET, m_targetName);
    // A name that is too long stops the save before the opinion is exchanged. OnOK then keeps the
    // dialog open.
    if (save && m_targetName.GetLength() > kReportTargetMaxChars) {
        // As the settings desk does: the text stays, the limit is told, the edit gets the focus.
        CWideText text;
        text.LoadString(nullptr, kIdsTargetNameLength);
        UiSeam().MessageBox(this, text, nullptr, MB_OK | MB_ICONWARNING);
        m_target->setFocus();
        m_target->selectAll();
        return false;
    }
    if (m_withOpinion) {
        DdxText(dx, IDC_REPORT_OPINION, m_opinionText);
        DdvTextLength(dx, m_opinionText, 0, kReportOpinionMaxChars);
    }
    // An opinion over kReportOpinionMaxChars fails through dx rather than through a message here.
    return !dx.m_bFail;
}

// Without an opinion box, OK stays enabled.
bool CReportNameDlg::CanAccept()
{
    // The name's length is checked when "확인" is pressed, with its message.
    return !m_opinion || m_opinion->toPlainText().size() <= kReportOpinionMaxChars;
}

void CReportNameDlg::OnOK()
{
    if (UpdateData(true))
        done(IDOK);
}

void CReportNameDlg::UpdateCommandStates()
{
    // The first call, from DoModal before exec, fills the controls once and starts the timer.
    // Later calls from the timer only refresh OK.
    if (!m_loaded) {
        UpdateData(false);
        m_loaded = true;
        m_timer->start();
    }
    m_ok->setEnabled(CanAccept());
}

int CReportNameDlg::DoModal()
{
    UpdateCommandStates();
    return exec();
}

// ---- Report list ------------------------------------------------------------------------------------

QStringList ListReportNames(const char16_t* folder, QStringList* fileNames)
{
    // Each pair holds the display name and the file name, so they can be sorted together.
    std::vector<std::pair<QString, QString>> reports;  // name, file name
    const std::string native = NativePath(folder);
    DIR* dir = ::opendir(native.c_str());
    if (dir) {
        while (dirent* entry = ::readdir(dir)) {
            const QString name = QString::fromUtf8(entry->d_name);
            // Only names ending in ".html" in any case are kept. The display name drops the last
            // extension, so "Main.HTML" shows as "Main" but opens as "Main.HTML".
            if (!name.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive))
                continue;
            std::string full = native;
            // A separator is added only when the folder does not already end with one.
            if (!full.empty() && full.back() != '/')
                full += '/';
            full += entry->d_name;
            struct stat st {};
            // Entries that cannot be stat'ed, and directories with an .html name, are skipped.
            if (::stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
                continue;
            reports.emplace_back(name.left(name.lastIndexOf(QLatin1Char('.'))), name);
        }
        ::closedir(dir);
    }
    // By UTF-16 code units.
    std::stable_sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) {
        // Code-unit order puts "B" (0x42) before "a" (0x61). The stable sort keeps readdir order
        // for equal names such as "a.html" and "a.HTML".
        return std::lexicographical_compare(a.first.utf16(), a.first.utf16() + a.first.size(), b.first.utf16(),
                                            b.first.utf16() + b.first.size());
    });
    QStringList names;
    for (const auto& [name, file] : reports) {
        names.push_back(name);
        // fileNames is appended to, not cleared, so callers clear it first as Reload does. Index i
        // of both lists refers to the same report.
        if (fileNames)
            fileNames->push_back(file);
    }
    return names;
}

CReportListDlg::CReportListDlg(QWidget* owner) : QDialog(owner)
{
    SetDialogLook(this);
    setWindowTitle(QStringLiteral("웹접근성 검사결과 보기"));
    auto* layout = new QVBoxLayout(this);
    auto* pathRow = new QHBoxLayout;
    auto* pathLabel = new QLabel(QStringLiteral("경로"), this);
    pathRow->addWidget(pathLabel);
    m_path = new QLineEdit(this);
    SetControlLabel(pathLabel, m_path);
    m_path->setReadOnly(true);
    SetControlId(m_path, IDC_REPORT_LIST_PATH);
    pathRow->addWidget(m_path, 1);
    layout->addLayout(pathRow);
    auto* label = new QLabel(QStringLiteral("최근 생성된 보고서 목록(&L)"), this);
    layout->addWidget(label);
    m_list = new QListWidget(this);
    SetControlId(m_list, IDC_REPORT_LIST);
    SetControlLabel(label, m_list);
    layout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    m_folderButton = new QPushButton(QStringLiteral("폴더 열기..."), this);
    SetControlId(m_folderButton, IDC_REPORT_LIST_FOLDER);
    m_open = new QPushButton(QStringLiteral("열기"), this);
    m_open->setDefault(true);
    SetControlId(m_open, IDOK);
    auto* close = new QPushButton(QStringLiteral("닫기"), this);
    SetControlId(close, IDCANCEL);
    buttons->addWidget(m_folderButton);
    buttons->addStretch(1);
    buttons->addWidget(m_open);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(ScaleForDpi(460, ScreenLogicalDpi()), ScaleForDpi(360, ScreenLogicalDpi()));

    connect(m_open, &QPushButton::clicked, this, [this] { OnOpen(); });
    connect(m_folderButton, &QPushButton::clicked, this, [this] { OnOpenFolder(); });
    connect(close, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnOpen(); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { UpdateCommandStates(); });
    m_timer = new QTimer(this);
    m_timer->setInterval(250);
    connect(m_timer, &QTimer::timeout, this, [this] { UpdateCommandStates(); });
}

void CReportListDlg::Reload()
{
    // Each reload reads the folder anew and rebuilds both lists. The first row is selected and
    // focused only when there are reports.
    m_folder = g_ReportFolder;
    m_files.clear();
    m_names = ListReportNames(m_folder, &m_files);
    m_path->setText(Q(m_folder));
    m_list->clear();
    m_list->addItems(m_names);
    if (!m_names.isEmpty()) {
        m_list->setFocus();
        m_list->setCurrentRow(0);
    }
    UpdateCommandStates();
}

void CReportListDlg::OnOpen()
{
    const int row = m_list->currentRow();
    // m_files is parallel to the list rows, so a row with no file is ignored.
    if (row < 0 || row >= m_files.size())
        return;
    // The file as it is named on disk, whatever the case of its extension.
    CWideText path(m_folder);
    path.EnsureTrailingSlash();
    // The stored file name is used, not the display name.
    path.Append(reinterpret_cast<const char16_t*>(m_files[row].utf16()));
    UiSeam().ShellOpen(path);
    done(IDOK);
}

void CReportListDlg::OnOpenFolder()
{
    if (!m_folder.IsEmpty())
        UiSeam().ShellOpen(m_folder);
}

void CReportListDlg::UpdateCommandStates()
{
    m_open->setEnabled(m_list->currentRow() >= 0);
    // "Open folder" stays disabled while no report folder is set.
    m_folderButton->setEnabled(!m_folder.IsEmpty());
}

int CReportListDlg::DoModal()
{
    // The list is read before exec, and the timer keeps the buttons current while the dialog is
    // shown.
    Reload();
    m_timer->start();
    return exec();
}

int ShowReportList(QWidget* owner, const std::function<bool()>& showSettingsDesk,
                   const std::function<int(CReportListDlg&)>& run)
{
    // Each pass shows the settings desk. It returns 2 when there is no desk callback or the desk
    // reports false, and loops while the folder is still empty.
    while (g_ReportFolder.IsEmpty()) {
        if (!showSettingsDesk || !showSettingsDesk())
            return 2;
    }
    CReportListDlg dialog(owner);
    // With a run callback the dialog is reloaded and handed over without exec or the timer; either
    // way 1 is returned.
    if (run) {
        dialog.Reload();
        run(dialog);
    } else {
        dialog.DoModal();
    }
    return 1;
}

// ---- The report host over the project ------------------------------------------------------------------

CWideText CProjectReportHost::GetTargetName()
{
    return m_project.m_targetName;
}

CWideText CProjectReportHost::GetSecondText()
{
    return m_project.m_secondText;
}

CWideText CProjectReportHost::GetOpinion()
{
    return m_project.m_opinion;
}

void CProjectReportHost::SetTargetName(const char16_t* name)
{
    // Each setter marks the project modified so the change can be saved.
    m_project.m_targetName = name;
    m_project.SetModified(true);
}

void CProjectReportHost::SetOpinion(const char16_t* opinion)
{
    m_project.m_opinion = opinion;
    m_project.SetModified(true);
}

CWideText CProjectReportHost::GetVersionText()
{
    // An empty g_VersionText falls back to the fixed text "2.1".
    return g_VersionText.IsEmpty() ? CWideText(u"2.1") : g_VersionText;
}

bool CProjectReportHost::LoadCaptureImage(CPageCapture& capture)
{
    return m_project.LoadCaptureImage(&capture);
}

void CProjectReportHost::CommitDescriptionEdit()
{
    // Forwarded only when the project has a host.
    if (CProjectHost* host = m_project.GetHost())
        host->CommitDescriptionEdit();
}

int CProjectReportHost::RunNameDialog(unsigned kind, CWideText& name, CWideText& opinion)
{
    // Every kind other than kReportSelfDiagnosis gets the opinion box.
    CReportNameDlg dialog(m_owner, kind != kReportSelfDiagnosis);
    dialog.m_targetName = name;
    dialog.m_opinionText = opinion;
    // m_runDialog, when set, replaces the modal run. Any answer but IDOK becomes IDCANCEL and
    // leaves name and opinion untouched.
    const int answer = m_runDialog ? m_runDialog(dialog) : dialog.DoModal();
    if (answer != IDOK)
        return IDCANCEL;
    name = dialog.m_targetName;
    opinion = dialog.m_opinionText;
    return IDOK;
}
