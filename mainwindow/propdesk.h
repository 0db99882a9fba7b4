// The settings desk: a dialog with a column of page buttons (CPropList), the page area and the
// buttons "초기화", "확인" and "취소". Pages validate themselves when they are left or the desk
// is closed with "확인"; "취소" always closes. Two desks are built from it: the options desk
// (application settings and check items) and the project-settings desk (the report page).
#pragma once

#include <functional>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "controls/commands.h"
#include "controls/treelist.h"
#include "foundation/options.h"
#include "foundation/text.h"
#include "foundation/treerow.h"

class CCheckItemRow;
class CMainFrame;
class CPropDesk;
class CPropPage;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// Control ids of the desk.
constexpr unsigned kDeskResetId = 22502;
constexpr unsigned kDeskListPosId = 22500;
constexpr unsigned kDeskPagesPosId = 22501;
constexpr int kDeskTimerMs = 250;

// String ids of the desks and pages.
constexpr unsigned kStrProjectSettings = 4160;
constexpr unsigned kStrReportPage = 4161;
constexpr unsigned kStrOptions = 4162;
constexpr unsigned kStrGeneralPage = 4163;
constexpr unsigned kStrCheckItemsPage = 4164;
constexpr unsigned kStrTooltipFirst = 4300;
constexpr unsigned kStrTargetNameLength = 4311;
constexpr unsigned kStrHomeAddressAgain = 4312;
constexpr unsigned kStrReportFolderFailed = 4960;
constexpr unsigned kStrSettingsNotWritten = 4961;

// A page entry: one row of the page-button list.
class CPropEntry final : public CTreeListRow {
public:
    CPropEntry(CPropDesk* desk, CPropPage* page, const char16_t* title)
        : CTreeListRow(title), m_desk(desk), m_page(page)
    {
    }
    CPropDesk* m_desk;
    CPropPage* m_page;  // not owned (the desk's child window)
};

// The page-button list: each row a rounded button, the selected one highlighted.
class CPropList final : public CTreeListWnd {
    Q_OBJECT

public:
    explicit CPropList(QWidget* parent = nullptr);
    ~CPropList() override;

    void MeasureRow(CTreeListRow* row) override;
    void DrawRow(QPainter& dc, CTreeListRow* row, int depth, int top, uint32_t posFlags,
                 CColumnLayout& columns) override;
};

// A page: a child dialog of the desk.
class CPropPage : public QWidget, public ICommandTarget {
    Q_OBJECT

public:
    CPropPage(unsigned templateId, QWidget* parent = nullptr);
    ~CPropPage() override;

    unsigned GetTemplateId() const { return m_templateId; }
    CPropDesk* GetDesk() const { return m_desk; }
    void SetDesk(CPropDesk* desk) { m_desk = desk; }

    // Builds the page's controls (once, when the desk creates the page).
    virtual void OnInitPage() {}
    // "초기화": the page's defaults back in its controls.
    virtual void ResetToDefaults() {}
    // Closing the page: cancel posted to the desk.
    virtual void OnCancelPage();
    // Commands and their state: 1 ("확인" and leaving the page) and 2 ("취소").
    virtual bool DispatchCommand(unsigned id, CCmdUI* cmdUI) = 0;
    bool OnCmdMsg(unsigned id, CCmdUI* cmdUI) override { return DispatchCommand(id, cmdUI); }

    intptr_t m_value = 0;

protected:
    // An error of the last command: the desk shows text (when not empty) and focuses control.
    void ReportError(QWidget* control, const CWideText& text);
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    unsigned m_templateId;
    CPropDesk* m_desk = nullptr;
};

class CPropDesk : public QDialog, public ICommandTarget {
    Q_OBJECT

public:
    CPropDesk(QWidget* parent, const char16_t* title, unsigned mode);
    ~CPropDesk() override;

    // Appends a page (the desk's child from now on) with the title of its button.
    bool AddPage(CPropPage* page, const char16_t* title);
    void SetResetHidden(bool hidden) { m_hideReset = hidden; }
    unsigned GetMode() const { return m_mode; }

    // Builds the window (pages, list, buttons) and runs it modally; 1 with "확인", else 2.
    int DoModal();
    // Runs a desk in place of the modal loop: the desk is built and shown; the answer is the
    // desk's result. Tests install one; null restores the modal loop.
    using ModalRunner = std::function<int(CPropDesk* desk)>;
    static void SetModalRunner(ModalRunner runner);

    // The current page accepts the command (its state enabled, no error reported).
    bool LeavePage(unsigned id, CPropEntry* entry);
    // 1, 2 and 22502 with their state.
    bool DispatchCommand(unsigned id, CCmdUI* cmdUI);
    bool OnCmdMsg(unsigned id, CCmdUI* cmdUI) override { return DispatchCommand(id, cmdUI); }
    // A page's error report.
    void ReportError(QWidget* control, const CWideText& text);
    // Runs when every page accepted "확인", before the desk ends: a message it returns (not
    // empty) is shown and the desk stays open.
    using CommitFunction = std::function<CWideText()>;
    void SetCommit(CommitFunction commit) { m_commit = std::move(commit); }

    // The page switch and the controls' state (what the 250 ms timer runs).
    void OnPageSwitchTimer();
    // Chooses a page button as a click would (the switch happens on the next timer pass).
    void ChoosePage(int index);

    int GetPageCount() const { return int(m_entries.size()); }
    CPropPage* GetPage(int index) const { return m_entries[size_t(index)]->m_page; }
    CPropPage* GetCurrentPage() const { return m_current ? m_current->m_page : nullptr; }
    int GetCurrentIndex() const;
    CPropList* GetPageList() const { return m_list; }
    QPushButton* GetResetButton() const { return m_reset; }
    QPushButton* GetOkButton() const { return m_ok; }
    QPushButton* GetCancelButton() const { return m_cancel; }
    bool IsBuilt() const { return m_built; }

protected:
    void reject() override;
    void accept() override;

private:
    bool Build();
    void ShowPage(CPropEntry* entry);
    void SelectRowOf(CPropEntry* entry);

    QWidget* m_parent;
    unsigned m_mode;
    CTreeListRow m_root;
    std::vector<CPropEntry*> m_entries;
    CPropEntry* m_current = nullptr;
    int m_errorFlag = 0;
    QPointer<QWidget> m_errorControl;
    CWideText m_errorText;
    bool m_hideReset = false;
    bool m_built = false;
    CPropList* m_list = nullptr;
    QWidget* m_pageArea = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_timer = nullptr;
    CommitFunction m_commit;
};

// ---- Pages ------------------------------------------------------------------------------------

// "일반": report folder, home address, tooltips, iframe check, the work-view question and the
// saved-page limit.
class COptsPP_AppSettings final : public CPropPage {
    Q_OBJECT

public:
    explicit COptsPP_AppSettings(CMainFrame* frame, QWidget* parent = nullptr);

    void OnInitPage() override;
    void ResetToDefaults() override;
    bool DispatchCommand(unsigned id, CCmdUI* cmdUI) override;
    // Controls to values (save) or back; false when the maximum is not a number (with
    // focusOnFail its edit takes the focus).
    bool Exchange(bool save, bool focusOnFail);

    CWideText m_reportFolder;
    CWideText m_homeUrl;
    int m_tooltipIndex = 1;
    int m_checkIFrame = 0;
    int m_dontAsk = 0;
    int m_maxPages = kDefaultWorkViewLimit;

private:
    CMainFrame* m_frame;
    QLineEdit* m_folderEdit = nullptr;
    QLineEdit* m_homeEdit = nullptr;
    QComboBox* m_tooltips = nullptr;
    QCheckBox* m_iframe = nullptr;
    QCheckBox* m_dontAskBox = nullptr;
    QLineEdit* m_maxEdit = nullptr;
};

// "검사항목": the check-item list over the frame's check-item rows.
class CProjsPP_KstEval final : public CPropPage {
    Q_OBJECT

public:
    CProjsPP_KstEval(CCheckItemRow* root, QWidget* parent = nullptr);
    ~CProjsPP_KstEval() override;

    void OnInitPage() override;
    void ResetToDefaults() override;
    bool DispatchCommand(unsigned id, CCmdUI* cmdUI) override;
    QWidget* GetItemList() const { return m_list; }

private:
    CCheckItemRow* m_root;
    QWidget* m_list = nullptr;
};

// "보고서": the target page name and the overall opinion.
class CProjsPP_General final : public CPropPage {
    Q_OBJECT

public:
    explicit CProjsPP_General(QWidget* parent = nullptr);

    void OnInitPage() override;
    bool DispatchCommand(unsigned id, CCmdUI* cmdUI) override;
    bool Exchange(bool save);
    // The opinion edit takes the focus when the page opens (mode 33792).
    void FocusOpinion();

    CWideText m_targetName;
    CWideText m_opinion;

private:
    QLineEdit* m_nameEdit = nullptr;
    QPlainTextEdit* m_opinionEdit = nullptr;
};

// The most characters of the target name and of the opinion.
constexpr int kTargetNameMax = 25;
constexpr int kOpinionMax = 4096;

// ---- The desks ---------------------------------------------------------------------------------

// The options desk; 1 when closed with "확인", else 2.
int ShowOptionsDesk(CMainFrame* frame, unsigned commandId);
// The project's report fields as the project-settings desk edits them.
struct CReportFields {
    CWideText targetName;
    CWideText opinion;
};
// The project-settings desk over the fields; 1 when closed with "확인" (the fields then hold
// the page's values), else 2 (the fields unchanged). initialTarget names the first saved
// page's host for an empty target name.
int ShowProjectSettingsDesk(QWidget* parent, unsigned commandId, CReportFields& fields,
                            const char16_t* initialTarget);
