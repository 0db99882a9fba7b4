// The report dialogs: the target-name dialogs asked before a report is written, the list of
// reports already written, and the report host that joins the report writer to the project.
#pragma once

#include <functional>

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include "evaluation/report.h"
#include "foundation/text.h"

class CProjectDocument;
class CGrowthLimit;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// Control ids of the dialogs.
constexpr int IDC_REPORT_TARGET = 20100;
constexpr int IDC_REPORT_OPINION_NOTE = 20102;
constexpr int IDC_REPORT_OPINION = 20103;
constexpr int IDC_REPORT_LIST_PATH = 22451;
constexpr int IDC_REPORT_LIST = 22453;
constexpr int IDC_REPORT_LIST_FOLDER = 22454;

constexpr int kReportTargetMaxChars = 25;
// "[대상 페이지명]은 최소 1, 최대 25 글자수의 제한이 있습니다."
constexpr unsigned kIdsTargetNameLength = 4311;
constexpr int kReportOpinionMaxChars = 4096;

// The name dialog: the target name, and with an opinion box the overall opinion.
class CReportNameDlg : public QDialog {
public:
    // withOpinion: the detailed dialog (2205), else the self-diagnosis one (2204).
    CReportNameDlg(QWidget* owner, bool withOpinion);

    // Moves the texts between the members and the controls; false (focus on the bad edit) when
    // a text is too long.
    bool UpdateData(bool save);
    // Whether "확인" may be pressed: the controls' data passes the exchange.
    bool CanAccept();
    // "확인": exchanges and ends with OK when it succeeds.
    void OnOK();
    // Refreshes the buttons' states (the 250 ms timer).
    void UpdateCommandStates();
    int DoModal();

    QLineEdit* GetTargetEdit() const { return m_target; }
    QPlainTextEdit* GetOpinionEdit() const { return m_opinion; }
    QPushButton* GetOkButton() const { return m_ok; }

    CWideText m_targetName;
    CWideText m_opinionText;

private:
    bool m_withOpinion;
    QLineEdit* m_target = nullptr;
    CGrowthLimit* m_targetLimit = nullptr;
    QPlainTextEdit* m_opinion = nullptr;
    QPushButton* m_ok = nullptr;
    QTimer* m_timer = nullptr;
    bool m_loaded = false;
};

class CSelfReportDlg final : public CReportNameDlg {
public:
    explicit CSelfReportDlg(QWidget* owner) : CReportNameDlg(owner, false) {}
};

class CDetailReportDlg final : public CReportNameDlg {
public:
    explicit CDetailReportDlg(QWidget* owner) : CReportNameDlg(owner, true) {}
};

// The reports of a folder: the names of its "*.html" files (not folders) without their last
// extension, sorted by UTF-16 code units; fileNames gets their file names in the same order.
QStringList ListReportNames(const char16_t* folder, QStringList* fileNames = nullptr);

// "웹접근성 검사결과 보기": the reports of the report folder; opens one, or the folder.
class CReportListDlg final : public QDialog {
public:
    explicit CReportListDlg(QWidget* owner);

    // Fills the path and the list from the report folder.
    void Reload();
    // "열기" (and a double click): opens the selected report and ends with OK.
    void OnOpen();
    // "폴더 열기...": opens the folder.
    void OnOpenFolder();
    void UpdateCommandStates();
    int DoModal();

    QListWidget* GetList() const { return m_list; }
    QLineEdit* GetPathEdit() const { return m_path; }
    QPushButton* GetOpenButton() const { return m_open; }
    QPushButton* GetFolderButton() const { return m_folderButton; }

private:
    CWideText m_folder;
    QStringList m_names;
    QStringList m_files;
    QLineEdit* m_path = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_folderButton = nullptr;
    QTimer* m_timer = nullptr;
};

// The report list of the main frame: the settings desk while the folder is empty (2 when it is
// cancelled), then the dialog (1). run shows a made dialog (tests answer it themselves).
int ShowReportList(QWidget* owner, const std::function<bool()>& showSettingsDesk,
                   const std::function<int(CReportListDlg&)>& run = {});

// The report writer's host over the project document; the frame supplies the rest.
class CProjectReportHost final : public IReportHost {
public:
    CProjectReportHost(CProjectDocument& project, QWidget* owner) : m_project(project), m_owner(owner) {}

    CWideText GetTargetName() override;
    CWideText GetSecondText() override;
    CWideText GetOpinion() override;
    void SetTargetName(const char16_t* name) override;
    void SetOpinion(const char16_t* opinion) override;
    // The program's version text; "2.1" before start-up has read it.
    CWideText GetVersionText() override;
    bool LoadCaptureImage(CPageCapture& capture) override;
    void CommitDescriptionEdit() override;
    int RunNameDialog(unsigned kind, CWideText& name, CWideText& opinion) override;
    bool ShowSettingsDesk() override { return m_showSettingsDesk ? m_showSettingsDesk() : false; }
    void PushStatusText(const char16_t* text) override
    {
        if (m_pushStatus)
            m_pushStatus(text);
    }
    void PopStatusText() override
    {
        if (m_popStatus)
            m_popStatus();
    }
    QWidget* GetOwnerWindow() override { return m_owner; }
    const CCheckItemRow* GetItemSettings() override { return m_itemSettings; }

    std::function<bool()> m_showSettingsDesk;
    std::function<void(const char16_t*)> m_pushStatus;
    std::function<void()> m_popStatus;
    // Runs a made name dialog; by default DoModal.
    std::function<int(CReportNameDlg&)> m_runDialog;
    const CCheckItemRow* m_itemSettings = nullptr;

private:
    CProjectDocument& m_project;
    QPointer<QWidget> m_owner;
};
