// The saved-page list view: the page list, the details of the current page (title, address,
// description, creation time) with their store buttons, the page's automatic capture as a
// thumbnail, and the commands on the checked pages (delete, move, copy, batch save, check).
// It reaches the main window through ISavedPagesHost only.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>

#include "controls/commands.h"
#include "evaluation/pagesnapshot.h"
#include "foundation/uiseam.h"
#include "foundation/text.h"
#include "projects/captures.h"
#include "projects/dialogview.h"
#include "projects/listcommands.h"
#include "projects/stoppablerun.h"

class CColoredEdit;
class QProgressBar;
class CPageList;
class CPageRecord;
class ISavedPagesHost;
class QLabel;
class QPlainTextEdit;
class QBoxLayout;
class QPushButton;
class QTimer;

// Command ids of the view.
constexpr unsigned kCmdUrlDelete = 1102;
constexpr unsigned kCmdUrlMoveUp = 1103;
constexpr unsigned kCmdUrlMoveDown = 1104;
constexpr unsigned kCmdUrlCopy = 1105;
constexpr unsigned kCmdUrlBatchSave = 1106;
constexpr unsigned kCmdUrlCheck = 1107;
constexpr unsigned kCmdUrlCopyQuiet = 1108;

// The question before a page check over pages with the user's marks or captures ("%d" pages).
constexpr unsigned kStrKeepMarksOfPages = 4219;
// The end of a list re-check that left pages unchecked: the count, then one line per group.
constexpr unsigned kStrCheckEndUnchecked = 4480;  // "%d" pages
constexpr unsigned kStrCheckEndRetry = 4481;      // "%d" pages another try may check
constexpr unsigned kStrCheckEndNoRetry = 4482;    // "%d" pages no try changes
// A close of the main window while the list re-check runs.
constexpr unsigned kStrStopCheckToClose = 4483;

// Says, once the re-check's progress is gone, how many pages it left unchecked and why: those
// another try may check and those no try changes (nothing is shown when both are 0).
void ShowPageCheckEnd(QWidget* mainFrame, int retry, int noRetry);
constexpr unsigned kCmdUrlStoreTitle = 1114;
constexpr unsigned kCmdUrlOpenWeb = 1119;
constexpr unsigned kCmdUrlStoreDescription = 1122;
constexpr unsigned kCmdUrlOpinion = 1140;
constexpr unsigned kCmdUrlOpenCurrentWeb = 5400;

// The thumbnail of the current page's automatic capture, drawn fitted into the button. It is
// decoded once at the size it is shown (device pixels) and kept while the same capture is shown
// at that size; a hidden button makes it when it is shown. Its size comes from the decoded
// picture, never from the stored numbers.
class CScrThumbButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit CScrThumbButton(QWidget* parent = nullptr);
    // Shows the page's capture (none without a page): the thumbnail is made again only when the
    // capture or the button's size changed.
    void Refresh(CPageRecord* page);
    // How capture bytes are made present (read from the project file when needed).
    void SetLoader(CCaptureThumbnail::Loader load) { m_load = std::move(load); }
    const QImage& GetImage() const { return m_thumbnail.GetImage(); }
    bool HasImage() const { return !GetImage().isNull(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    CPageRecord* m_page = nullptr;
    CCaptureThumbnail m_thumbnail;
    CCaptureThumbnail::Loader m_load;
    // A refresh was left for the button to be shown.
    bool m_stale = true;
};

class CURLMgrView final : public CDialogView, public ICommandTarget {
    Q_OBJECT

public:
    static constexpr int kTimerMs = 500;

    explicit CURLMgrView(ISavedPagesHost* host, QWidget* parent = nullptr);
    ~CURLMgrView() override;

    CPageList* GetPageList() const { return m_list; }
    CPageRecord* GetCurrentPage() const { return m_current; }
    // The saved page of the list's focus row as it is now (the timer may not have seen it yet),
    // or null.
    CPageRecord* GetFocusPage() const;
    ISavedPagesHost* GetHost() const { return m_host; }

    // One command: run it (cmdUI null) or answer its state.
    bool DispatchCommand(unsigned id, CCmdUI* cmdUI);
    bool OnCmdMsg(unsigned id, CCmdUI* cmdUI) override { return DispatchCommand(id, cmdUI); }
    bool IsCommandEnabled(unsigned id);

    // The 500 ms tick: details of the focus row, the work view of a selected saved page, the
    // pane, the buttons and the thumbnail. Tests may run it by hand.
    void OnTimer();
    // While the list is the current tab, the pane shows the current page (or says there is
    // none); the tick does this, and the list's activation at once.
    void ShowCurrentPageInPane();
    // Stores a pending description (from the save question as well); true when it was stored.
    bool OnDescriptionEdit(CCmdUI* cmdUI = nullptr);
    // Stores what the user typed in the title and description edits of the current page and
    // has not stored yet (as "변경" and "저장" would); true when anything was stored.
    bool StorePendingEdits();
    // Forgets the current page when it is about to go (the frame calls this before deleting).
    void ForgetPage(CPageRecord* page);

    // The controls, for the frame and tests.
    CColoredEdit* GetTitleEdit() const { return m_titleEdit; }
    CColoredEdit* GetAddressEdit() const { return m_addressEdit; }
    QPlainTextEdit* GetDescriptionEdit() const { return m_descriptionEdit; }
    CScrThumbButton* GetThumbnail() const { return m_thumb; }
    QPushButton* GetButton(unsigned id) const;
    QLabel* GetCreatedLabel() const { return m_createdLabel; }

    // The addresses of the checked pages joined by "\r\n".
    CWideText CheckedAddresses() const;

    // The command buttons' rows: true when the right-hand buttons went to a second row.
    bool AreButtonsWrapped() const { return m_buttonsWrapped; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // One row of command buttons when the width allows it, else the right-hand ones below.
    void ArrangeButtonRows(int width);
    void FillDetails(CPageRecord* page);
    void SetEditReadOnly(QWidget* edit, bool readOnly);
    bool MovePages(bool up);
    bool CopyAddresses(bool tell);
    void StoreTitle();
    void PutTitle(const CWideText& title);
    // Puts a changed title of the current page into an edit the user has not touched.
    void SyncTitleEdit();
    bool IsTitleEditUntouched() const;
    void OpenInWebBrowser(const CWideText& address);
    void RunBatchSave();
    void RunPageCheck();
    void UpdateControls();

    ISavedPagesHost* m_host;
    CPageRecord* m_current = nullptr;
    bool m_firstTick = true;
    CPageList* m_list = nullptr;
    CColoredEdit* m_titleEdit = nullptr;
    CWideText m_titleShown;  // the current page's title as the title edit last took it
    QString m_titleFilled;   // the edit's text just after that
    CColoredEdit* m_addressEdit = nullptr;
    QPlainTextEdit* m_descriptionEdit = nullptr;
    QLabel* m_createdLabel = nullptr;
    CScrThumbButton* m_thumb = nullptr;
    std::vector<std::pair<unsigned, QPushButton*>> m_buttons;
    QBoxLayout* m_buttonRow = nullptr;
    QBoxLayout* m_wrapRow = nullptr;
    std::vector<QPushButton*> m_rowButtons;    // the row's buttons, left to right
    std::vector<QPushButton*> m_rightButtons;  // those that wrap
    bool m_buttonsWrapped = false;
    QTimer* m_timer = nullptr;
    CPageRecord* m_lastFocus = nullptr;
    CPageRecord* m_paneShown = nullptr;
    CPageRecord* m_openRefused = nullptr;  // the current page, when its view could not be opened
    bool m_inTimer = false;
};

// The page-check dialog: checks the given saved pages in their work views, in order, several
// at a time: a page is taken up while the ones before it still wait for their scan delay or
// their check, at most kMaxUnderway at once, and at most ten views are kept open.
class CPageCheckDlg final : public QDialog, public IStoppableRun {
    Q_OBJECT

public:
    static constexpr int kTimerMs = 250;
    static constexpr int kMaxUnderway = 10;

    CPageCheckDlg(ISavedPagesHost* host, std::vector<CPageRecord*> pages, QWidget* parent = nullptr);
    // A page still under way is left as the run made it so far (its old capture given back
    // when it has none).
    ~CPageCheckDlg() override;
    // One tick of the machine; tests may run it by hand.
    void OnTick();
    // Pages taken up so far (their check started or awaited), and those among them not ended.
    int GetStartedCount() const { return m_next; }
    int GetUnderwayCount() const { return int(m_underway.size()); }
    // Pages ended (checked, failed, passed over or deleted).
    int GetEndedCount() const { return m_ended; }
    // Pages that could not be opened or whose check failed, passed over with their check marks
    // kept.
    int GetErrorCount() const { return m_errors; }
    // Pages the run left unchecked: not opened, or ended in a state without a result of this run
    // (a failed load or check, a moved address, an empty or frameset page). A run that ends
    // with any says how many and why, once its progress is gone.
    int GetUncheckedCount() const { return m_unchecked; }
    // Of those, the ones another try may check (a load that failed or timed out, a failed
    // check, a view that did not open) and the ones no try changes (a moved address, an empty
    // or frameset page, an address that cannot be opened).
    int GetRetryCount() const { return m_unchecked - m_noRetry; }
    int GetNoRetryCount() const { return m_noRetry; }
    // The list whose check marks are cleared as the pages are done (optional).
    void SetPageList(CPageList* list) { m_list = list; }
    // What the run does with the user's marks and captures: IDYES keeps them (the default), IDNO
    // drops them.
    void SetMarksAnswer(int answer) { m_marksAnswer = answer; }
    // Cancel: asks while pages are not done; every page taken up and not ended is then as it was
    // before the run.
    void reject() override;

    // ---- IStoppableRun ----
    QWidget* GetRunWindow() override { return this; }
    bool IsRunUnderway() const override { return !m_over; }
    // Asks whether to stop the check for the program's close; yes stops it as 취소 does.
    bool AskStopForClose() override;

    // How long a page that is otherwise done waits for its view to take its capture.
    static constexpr uint32_t kCaptureWaitMs = 20000;

private:
    // Takes up page m_next when there is room: opens its view or starts its check again.
    void StartNext();
    // Ends page index: progress, its mark or an error.
    void EndPage(int index);
    void ShowProgress();
    // Stops the run as 취소 does: every page taken up and not ended is as it was before.
    void StopRun();
    // Keeps what the run may change of page index, once.
    void TakeSnapshot(int index);
    // Page index is done: its check ended and its capture came (or will not come).
    bool IsPageDone(int index);

    ISavedPagesHost* m_host;
    std::vector<CPageRecord*> m_pages;
    int m_next = 0;
    int m_ended = 0;
    std::vector<int> m_underway;
    int m_errors = 0;
    int m_unchecked = 0;
    int m_noRetry = 0;
    bool m_busy = false;
    bool m_over = false;  // every page ended: the run said its last word
    QProgressBar* m_progress = nullptr;
    QLabel* m_address = nullptr;
    QTimer* m_timer = nullptr;
    QPointer<CPageList> m_list;
    int m_marksAnswer = IDYES;
    // What the run may change of the pages taken up and not ended, by index.
    std::map<int, std::unique_ptr<CPageCheckSnapshot>> m_snapshots;
    // When a page's check ended while its capture was still to come, by index.
    std::map<int, uint32_t> m_captureWaitStart;
};
