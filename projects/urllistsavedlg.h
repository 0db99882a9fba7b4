// The address-list save dialog: addresses typed or pasted as text become saved pages of the
// project, one per timer tick, each opened in a work view that loads and checks it.
#pragma once

#include <QDialog>

#include <memory>
#include <vector>

#include "projects/batchsave.h"
#include "projects/stoppablerun.h"

class ISavedPagesHost;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// At the end of a batch save: says how many of its pages were saved but not checked (none:
// nothing is shown).
void ShowFailedChecks(QWidget* mainFrame, const CBatchRunCounts& counts, QWidget* owner);
// A close of the main window while a batch save runs: asks whether to stop it, naming the pages
// still waiting to be saved (none: the run only waits for its saved pages to settle). True on
// yes.
bool AskStopBatchForClose(QWidget* mainFrame, QWidget* owner, int pending);
constexpr unsigned kStrStopBatchToClose = 4484;     // "%d" pages waiting
constexpr unsigned kStrStopSettlingToClose = 4485;

// The batch machine's questions answered through the saved-pages host.
class CSavedPagesBatchHost final : public IBatchSaveHost {
public:
    explicit CSavedPagesBatchHost(ISavedPagesHost* host) : m_host(host) {}
    int CountOpenWorkViews() override;
    void CloseLeastUsedWorkView() override;
    int CountSavedPages() override;
    int GetSavedPageLimit() override;
    bool HasSavedPage(const char16_t* address, CWideText (*form)(const char16_t*)) override;
    bool OpenSavedPage(CPageRecord* page) override;
    std::vector<CBatchPageState> GetOpenPageStates() override;
    bool GetPageState(const CPageRecord* page, CBatchPageState& state) override;
    void ShowLimitReached(int limit) override;
    CPageRecord* NewSavedPage(const char16_t* address, const char16_t* title) override;

    bool WasLimitShown() const { return m_limitShown; }

private:
    CBatchPageState StateOf(const CPageRecord* page);

    ISavedPagesHost* m_host;
    bool m_limitShown = false;
};

class CUrlListSaveDlg final : public QDialog, public IStoppableRun {
    Q_OBJECT

public:
    static constexpr int kTimerMs = 250;

    CUrlListSaveDlg(ISavedPagesHost* host, QWidget* parent = nullptr);
    ~CUrlListSaveDlg() override;

    QPlainTextEdit* GetEdit() const { return m_edit; }
    QPushButton* GetSaveButton() const { return m_save; }
    // Button 1: parses the text, reports the address errors and starts the run.
    void OnSave();
    // One timer tick (tests may run it by hand).
    void OnTick();
    bool IsSaveEnabled() const;
    int GetPendingCount() const { return m_machine.GetPendingCount(); }
    bool IsStarted() const { return m_machine.IsStarted(); }
    // The run is over and the dialog ended.
    bool IsDone() const { return m_done; }
    void reject() override;

    // ---- IStoppableRun ----
    QWidget* GetRunWindow() override { return this; }
    bool IsRunUnderway() const override { return m_machine.IsStarted() && !m_done; }
    // Asks whether to stop the save for the program's close; yes drops the waiting pages, as
    // 취소 does, and ends the dialog at once.
    bool AskStopForClose() override;

private:
    void UpdateTitle();

    ISavedPagesHost* m_host;
    CSavedPagesBatchHost m_batchHost;
    CBatchSaveMachine m_machine;
    QLabel* m_label = nullptr;
    QPlainTextEdit* m_edit = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_timer = nullptr;
    bool m_done = false;
};
