// The crawl desk: a window of its own with three steps on one crawl session — the rules and
// settings (2140), the collecting (2141, the hidden crawl browser driven by the crawl machine)
// and the choice of the pages to save (2142, the selected-pages save). The main frame opens it
// and serves it through ICrawlDeskHost; nothing here knows the frame.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "controls/listheader.h"
#include "controls/treelist.h"
#include "projects/batchsave.h"
#include "projects/crawlbatch.h"
#include "projects/crawlentry.h"
#include "projects/crawllist.h"
#include "projects/crawlmachine.h"
#include "projects/crawlpageview.h"
#include "projects/dialogview.h"
#include "projects/stoppablerun.h"

class CCrawlRunner;
class CLabeledProgress;
class IHtmlSyncOwner;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

// Step ids.
constexpr int kCrawlStepRules = 2140;
constexpr int kCrawlStepCollect = 2141;
constexpr int kCrawlStepSave = 2142;

// Commands of the desk and its step views.
constexpr unsigned kCrawlCmdClose = 2;
constexpr unsigned kCrawlCmdDelete = 1502;
constexpr unsigned kCrawlCmdSave = 1507;
constexpr unsigned kCrawlCmdAddRule = 1565;
constexpr unsigned kCrawlCmdPlay = 1592;
constexpr unsigned kCrawlCmdStop = 1593;
constexpr unsigned kCrawlCmdBack = 1608;
constexpr unsigned kCrawlCmdNext = 1609;

// The play, pause or stop symbol of a button of the collecting step, kept in this property and
// drawn as an icon.
constexpr const char* kCrawlSymbolProperty = "crawlSymbol";
void SetCrawlSymbol(QPushButton* button, char16_t symbol);

// What the desk needs of the main frame.
class ICrawlDeskHost {
public:
    virtual ~ICrawlDeskHost() = default;
    // Owner of the hosts the desk creates (the frame's crawl hooks reach the desk through it).
    virtual IHtmlSyncOwner* GetHtmlSyncOwner() = 0;
    virtual QWidget* GetFrameWindow() = 0;
    // The crawl settings kept for the program's lifetime.
    virtual CCrawlSettings GetCrawlSettings() = 0;
    virtual void SetCrawlSettings(const CCrawlSettings& settings) = 0;
    // The batch save's view of the project; null when pages cannot be saved now.
    virtual IBatchSaveHost* GetBatchSaveHost() = 0;
    // The frame's batch counter (raised while a batch dialog runs) and its status text (null:
    // pop).
    virtual void BeginBatch() = 0;
    virtual void EndBatch() = 0;
    virtual void PushStatusText(const char16_t* text) = 0;
};

// The crawl list's columns in a step, by item data.
std::vector<int> CrawlListColumns(int step);
// A cell of the crawl list in a step: entry, column item data, checked state.
CWideText CrawlCellText(const CCrawlSession& session, const CCrawlEntry* entry, int column, int step, bool checked);
// Whether an entry's row is shown when a step view starts (entries found in earlier runs are
// taken out of the session in step 2140 before this is asked).
bool IsCrawlRowShownInStep(const CCrawlEntry& entry, int step);

class CCrawlDesk;
class CBatchSaveDlg;

class CURLCrawlView final : public CDialogView, public ICrawlSessionView, public ICrawlMachineEvents {
public:
    CURLCrawlView(int step, CCrawlDesk* desk, CCrawlSession* session, ICrawlDeskHost* host);
    ~CURLCrawlView() override;

    // False when the view could not be set up (the crawl browser failed).
    bool Setup();
    int GetStep() const { return m_step; }
    CCrawlList* GetList() const { return m_list; }
    CCrawlMachine* GetMachine() const;
    CLabeledProgress* GetProgressBar() const { return m_progress; }
    const CCrawlPageView& GetPageView() const { return m_page; }
    CWideText GetTooltipText(int id) const override;

    // Runs a command, or with state answers whether it is enabled.
    bool DispatchCommand(unsigned id, bool* enabled = nullptr);
    // One tick of the view's timer (every 500 ms).
    void OnTimerTick();
    void UpdateProgress();
    void ReportFinished(int collected);
    // Adds the address edit's text as a rule (exclude: Ctrl held).
    void AddStartUrl(bool exclude);
    // The keyboard focus as the step opens: the address edit (2140) or the list.
    void FocusFirstControl();
    // The selected-pages save dialog while it runs (for those who answer it), else null.
    CBatchSaveDlg* GetSaveDialog() const { return m_saveDialog; }

    // ---- ICrawlSessionView ----
    void OnCrawlEntryAdded(CCrawlEntry* entry) override;
    void OnCrawlEntriesRemoving(int index, int count) override;
    void OnCrawlListChanged() override;
    void OnCrawlEntryChanged(CCrawlEntry* entry, bool show) override;
    void OnCrawlProgress() override;

    // ---- ICrawlMachineEvents ----
    void OnCrawlEntryStarted(CCrawlEntry* entry) override;
    void OnCrawlEntryUpdated(CCrawlEntry* entry) override;
    void OnCrawlProgressChanged() override;
    void OnCrawlFinished(int collected) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildControls();
    void UpdateButtons();
    void ReadSettings();
    void SaveSelected();
    void DeleteChecked();
    void AskStop();
    // The progress and the list's layout are drawn at most once a frame, however many entries
    // come in between.
    void ScheduleFrame(bool progress, bool layout);
    void OnFrame();

    int m_step;
    QPointer<CCrawlDesk> m_desk;
    CCrawlSession* m_session;
    ICrawlDeskHost* m_host;
    CCrawlSettings m_settings;
    CCrawlList* m_list = nullptr;
    QLineEdit* m_address = nullptr;
    QSpinBox* m_spins[4] = {};
    CLabeledProgress* m_progress = nullptr;
    QPushButton* m_buttons[8] = {};
    QTimer* m_timer = nullptr;
    QWidget* m_backdrop = nullptr;
    std::unique_ptr<CCrawlRunner> m_runner;
    bool m_firstTick = true;
    CCrawlPageView m_page;
    QTimer* m_frameTimer = nullptr;
    bool m_progressDue = false;
    bool m_progressStyled = false;
    bool m_layoutDue = false;
    QPointer<CBatchSaveDlg> m_saveDialog;
};

class CCrawlDesk final : public QWidget {
public:
    explicit CCrawlDesk(ICrawlDeskHost* host);
    ~CCrawlDesk() override;

    // Shows the first step; false when its view could not be made (then the desk is to go).
    bool Open();
    int GetStep() const;
    CURLCrawlView* GetView() const { return m_view; }
    CCrawlSession& Session() { return m_session; }
    // Commands the step views post (1609, 1608, 2, 1507).
    void OnCommand(unsigned id);
    // The desk collects (its collecting step has not finished) or holds collected pages that
    // are not saved: closing it loses them.
    bool HoldsUnsavedWork() const;
    // Collected pages not saved (handed to the batch save, or deleted, they are no longer so).
    int CountUnsavedPages() const;
    // The question of the desk's 닫기 in its current step.
    CWideText CloseQuestion() const;
    // The main window is to close: with work that closing loses, the desk comes to the front and
    // asks its question; false when the user keeps it (nothing changes then).
    bool AskToCloseWithFrame();
    // The program ends: the desk closes without a question (the frame's close asked it, or the
    // session's end allows none).
    void CloseWithFrame() { CloseAsked(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The window's own close button asks as 닫기 does when closing loses work.
    void closeEvent(QCloseEvent* event) override;

private:
    bool ShowStep(int step);
    // Closes the desk without a question (one was asked, or none is due).
    void CloseAsked();

    ICrawlDeskHost* m_host;
    CCrawlSession m_session;
    CURLCrawlView* m_view = nullptr;
    bool m_closeAsked = false;
};

// The selected-pages save: one crawl entry per tick through the batch machine, modal.
class CBatchSaveDlg final : public QDialog, public IStoppableRun {
public:
    CBatchSaveDlg(QWidget* parent, IBatchSaveHost* host, const std::vector<CCrawlEntry*>& entries,
                  ICrawlSessionView* view);
    ~CBatchSaveDlg() override;
    int GetDuplicateCount() const { return m_counts.duplicates; }
    // Button "저장": starts the run.
    void Start();
    bool IsStarted() const { return m_machine.IsStarted(); }
    QPushButton* GetSaveButton() const { return m_saveButton; }

    // ---- IStoppableRun ----
    QWidget* GetRunWindow() override { return this; }
    bool IsRunUnderway() const override { return m_machine.IsStarted() && !m_ended; }
    // Asks whether to stop the save for the program's close; yes drops the waiting entries, as
    // 취소 does, and ends the dialog at once (not saved entries stay in the desk's list).
    bool AskStopForClose() override;

protected:
    void reject() override;

private:
    void OnTick();

    CBatchSaveMachine m_machine;
    CCrawlBatchCounts m_counts;
    int m_total;
    QLabel* m_label = nullptr;
    QPushButton* m_saveButton = nullptr;
    QTimer* m_timer = nullptr;
    bool m_ended = false;
};
