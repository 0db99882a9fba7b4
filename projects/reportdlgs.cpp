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
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "browser/checkerapp.h"
#include "foundation/files.h"
#include "foundation/options.h"
#include "foundation/uiseam.h"
#include "platform/ddx.h"
#include "platform/uifont.h"
#include "projects/projectdoc.h"

namespace {

QString Q(const char16_t* text)
{
    return QString::fromUtf16(text);
}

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
    setWindowTitle(withOpinion ? QStringLiteral("웹접근성 상세보고서") : QStringLiteral("웹접근성 자가진단보고서"));
    auto* layout = new QVBoxLayout(this);
    m_target = new QLineEdit(this);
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
        m_opinion = new QPlainTextEdit(opinionGroup);
        m_opinion->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_opinion->setTabChangesFocus(true);
        SetControlId(m_opinion, IDC_REPORT_OPINION);
        opinionLayout->addWidget(note);
        opinionLayout->addWidget(m_opinion, 1);
        layout->addWidget(opinionGroup, 1);
        resize(ScaleForDpi(480, ScreenLogicalDpi()), ScaleForDpi(420, ScreenLogicalDpi()));
    } else {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("대상 페이지명"), this));
        row->addWidget(m_target, 1);
        layout->addLayout(row);
    }
    m_target->setMaxLength(kReportTargetMaxChars);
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
    m_timer = new QTimer(this);
    m_timer->setInterval(250);
    connect(m_timer, &QTimer::timeout, this, [this] { UpdateCommandStates(); });
}

bool CReportNameDlg::UpdateData(bool save)
{
    CDataExchange dx(this, save);
    DdxText(dx, IDC_REPORT_TARGET, m_targetName);
    DdvTextLength(dx, m_targetName, 0, kReportTargetMaxChars);
    if (m_withOpinion) {
        DdxText(dx, IDC_REPORT_OPINION, m_opinionText);
        DdvTextLength(dx, m_opinionText, 0, kReportOpinionMaxChars);
    }
    return !dx.m_bFail;
}

bool CReportNameDlg::CanAccept()
{
    if (m_target->text().size() > kReportTargetMaxChars)
        return false;
    return !m_opinion || m_opinion->toPlainText().size() <= kReportOpinionMaxChars;
}

void CReportNameDlg::OnOK()
{
    if (UpdateData(true))
        done(IDOK);
}

void CReportNameDlg::UpdateCommandStates()
{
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

QStringList ListReportNames(const char16_t* folder)
{
    QStringList names;
    const std::string native = NativePath(folder);
    DIR* dir = ::opendir(native.c_str());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        const QString name = QString::fromUtf8(entry->d_name);
        if (!name.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive))
            continue;
        std::string full = native;
        if (!full.empty() && full.back() != '/')
            full += '/';
        full += entry->d_name;
        struct stat st {};
        if (::stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        names.push_back(name.left(name.lastIndexOf(QLatin1Char('.'))));
    }
    ::closedir(dir);
    // By UTF-16 code units.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
    });
    return names;
}

CReportListDlg::CReportListDlg(QWidget* owner) : QDialog(owner)
{
    SetDialogLook(this);
    setWindowTitle(QStringLiteral("웹접근성 검사결과 보기"));
    auto* layout = new QVBoxLayout(this);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(QStringLiteral("경로"), this));
    m_path = new QLineEdit(this);
    m_path->setReadOnly(true);
    SetControlId(m_path, IDC_REPORT_LIST_PATH);
    pathRow->addWidget(m_path, 1);
    layout->addLayout(pathRow);
    auto* label = new QLabel(QStringLiteral("최근 생성된 보고서 목록(&L)"), this);
    layout->addWidget(label);
    m_list = new QListWidget(this);
    SetControlId(m_list, IDC_REPORT_LIST);
    label->setBuddy(m_list);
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
    m_folder = g_ReportFolder;
    m_names = ListReportNames(m_folder);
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
    if (row < 0 || row >= m_names.size())
        return;
    CWideText path(m_folder);
    path.EnsureTrailingSlash();
    path.Append(reinterpret_cast<const char16_t*>(m_names[row].utf16()));
    path.Append(u".html");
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
    m_folderButton->setEnabled(!m_folder.IsEmpty());
}

int CReportListDlg::DoModal()
{
    Reload();
    m_timer->start();
    return exec();
}

int ShowReportList(QWidget* owner, const std::function<bool()>& showSettingsDesk,
                   const std::function<int(CReportListDlg&)>& run)
{
    while (g_ReportFolder.IsEmpty()) {
        if (!showSettingsDesk || !showSettingsDesk())
            return 2;
    }
    CReportListDlg dialog(owner);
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
    return g_VersionText.IsEmpty() ? CWideText(u"2.1") : g_VersionText;
}

bool CProjectReportHost::LoadCaptureImage(CPageCapture& capture)
{
    return m_project.LoadCaptureImage(&capture);
}

void CProjectReportHost::CommitDescriptionEdit()
{
    if (CProjectHost* host = m_project.GetHost())
        host->CommitDescriptionEdit();
}

int CProjectReportHost::RunNameDialog(unsigned kind, CWideText& name, CWideText& opinion)
{
    CReportNameDlg dialog(m_owner, kind != kReportSelfDiagnosis);
    dialog.m_targetName = name;
    dialog.m_opinionText = opinion;
    const int answer = m_runDialog ? m_runDialog(dialog) : dialog.DoModal();
    if (answer != IDOK)
        return IDCANCEL;
    name = dialog.m_targetName;
    opinion = dialog.m_opinionText;
    return IDOK;
}
