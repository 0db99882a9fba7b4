// The About dialog and the dialogs of the update check: the splash window that runs the check
// at start-up (CUpdateWorkerDlg), the question about an offer (CUpdateInfoDlg), and the frame's
// operations that use them.
#pragma once

#include <functional>

#include <QDialog>
#include <QPointer>

#include "mainwindow/updatecheck.h"

class CHTMLSync;
class CMainFrame;
class QCheckBox;
class QPushButton;
class QStackedLayout;
class QTabBar;
class QTimer;

// ---- About ----------------------------------------------------------------------------------

class CAboutDlg final : public QDialog {
    Q_OBJECT

public:
    // mode: the tab to open on (-1 none: the first; 1 the shortcut keys).
    CAboutDlg(CMainFrame* frame, int mode);
    ~CAboutDlg() override;

    void InitDialog();
    int DoModal();
    void SelectTab(int index);
    int GetSelectedTab() const;
    // The page view of a tab (ids 1205..1207 in order).
    CHTMLSync* GetView(int index) const;

private:
    CMainFrame* m_frame;
    int m_mode;
    QTabBar* m_tabs = nullptr;
    QStackedLayout* m_stack = nullptr;
    CHTMLSync* m_views[3] = {};
    bool m_initialized = false;
};

// ---- Update question --------------------------------------------------------------------------

class CUpdateInfoDlg final : public QDialog {
    Q_OBJECT

public:
    explicit CUpdateInfoDlg(CMainFrame* frame);
    ~CUpdateInfoDlg() override;

    void InitDialog();
    // IDYES or IDNO (closing the window answers no).
    int DoModal();
    bool IsPostponeChecked() const;
    CHTMLSync* GetView() const { return m_view; }

protected:
    void reject() override;

private:
    CMainFrame* m_frame;
    CHTMLSync* m_view = nullptr;
    QCheckBox* m_postpone = nullptr;
    bool m_initialized = false;
};

// Asks about an offer: IDYES or IDNO, the "for a week" box into *postpone. The program runs
// CUpdateInfoDlg; tests install their own answer.
using UpdateOfferAsker = std::function<int(CMainFrame* frame, const CUpdateReply& reply, bool* postpone)>;
void SetUpdateOfferAsker(UpdateOfferAsker asker);
int AskUpdateOffer(CMainFrame* frame, const CUpdateReply& reply, bool* postpone);

// ---- The splash window of the check -----------------------------------------------------------

class CUpdateWorkerDlg final : public QDialog, public IUpdateWorkerUi {
    Q_OBJECT

public:
    explicit CUpdateWorkerDlg(CMainFrame* frame);
    ~CUpdateWorkerDlg() override;

    // Runs the check with the service address of the settings: 2 failure, 6 otherwise (an
    // empty address ends at once without a window).
    int DoModal();
    // Fetches and checks the setup of an offer the user accepted from the update command.
    int DoModalDownload(const CUpdateReply& offer);
    const CUpdateWorker& GetWorker() const { return m_worker; }

    // IUpdateWorkerUi
    int AskOffer(const CUpdateReply& reply, bool* postpone) override;
    void SetStatusText(const char16_t* text) override;
    void ShowUpdateNotice(const CUpdateReply& reply, const CWideText& address, const CWideText& path) override;

protected:
    // Esc or the skip button: the check ends, the program goes on.
    void reject() override;

private:
    // Shows the splash window and runs the worker until it ends.
    int RunWindow();
    void OnTimer();

    CMainFrame* m_frame;
    CUpdateHttpTransport m_transport;
    CUpdateWorker m_worker;
    QPushButton* m_status = nullptr;
    QTimer* m_timer = nullptr;
    bool m_inTick = false;
};

// The start-up check: runs the splash window, keeps its reply and outcome for the update command
// and shows what went wrong (a setup too large once for each version offered; else the reply's
// message, else message 4334 or 4397). Returns the worker's result.
int RunStartupUpdateCheck(CMainFrame* frame);
// The update command: the stored offer asked again (one too large is refused, saying why), else
// what the last check found: up to date, no update service set, or no answer. "예" fetches and
// checks the setup (unless the start-up check already did) and tells where the file is.
void ShowStoredUpdateOffer(CMainFrame* frame);
