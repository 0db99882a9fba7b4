// A work view: one page tab of the workspace. It shows one page record in a browser rendered
// for an off-screen window, under a toolbar with the address box, with a page-information pane
// for saved pages and a DevTools pane below the page. Its 500 ms timer watches the page (see
// pagewatch.h): it waits for loading to end, makes the page ready, starts the check asked for
// at opening, fetches the page source for the source view and takes a saved page's capture.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "browser/htmlsyncowner.h"
#include "browser/workviewhost.h"
#include "controls/commands.h"
#include "mainwindow/checkrunner.h"
#include "mainwindow/pagewatch.h"
#include "mainwindow/workspace.h"
#include "mainwindow/workviewparts.h"
#include "projects/captures.h"

class CBrowseButton;
struct CKsaInfosFields;
class CColoredEdit;
class CMFCToolBarCWndBoxButton;
class CSSplitter;
class CToolbarLabel;
class CWorkView;
class CWorkViewClient;
class CWorkViewOffscreenWnd;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolBar;

// A plain window that keeps each child window filling its client area.
class CStaticFullSize final : public QWidget {
    Q_OBJECT

public:
    CStaticFullSize(QWidget* parent, const char* name, int id);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A child window added later fills the area too.
    void childEvent(QChildEvent* event) override;
};

// The screenshot button of the page-information pane: the page's automatic capture, fitted in
// the button's rectangle, or "캡쳐된 이미지가 없습니다." without one. The thumbnail is decoded
// once at the size it is shown and kept; a hidden button makes it when it is shown.
class CWorkThumbButton final : public QWidget {
    Q_OBJECT

public:
    CWorkThumbButton(CWorkView* view, QWidget* parent);
    // Makes the thumbnail again when the capture changed or the button's size did (or when
    // forced) and repaints; a hidden button only notes that it must. Capture bytes that the
    // loaded budget gave back are not read again for a thumbnail already made from them.
    void Refresh(bool force);
    const QImage& GetImage() const { return m_thumbnail.GetImage(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The thumbnail's size in device pixels: the button less its border.
    QSize ThumbnailBox() const;

    CWorkView* m_view;
    CCaptureThumbnail m_thumbnail;
    // A refresh was left for the button to be shown.
    bool m_stale = true;
};

// The page-information pane of a saved page's view: page name and description with their
// buttons, and the screenshot.
class CUrlInfoPane final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 64;
    // Controls.
    static constexpr int kNameLabel = 1112;
    static constexpr int kNameEdit = 1113;
    static constexpr int kNameButton = 1114;
    static constexpr int kDescriptionLabel = 1120;
    static constexpr int kDescriptionEdit = 1121;
    static constexpr int kDescriptionButton = 1122;
    static constexpr int kScreenshot = 1132;

    CUrlInfoPane(CWorkView* view, QWidget* parent);

    CColoredEdit* GetNameEdit() const { return m_name; }
    QPlainTextEdit* GetDescriptionEdit() const { return m_description; }
    QPushButton* GetNameButton() const { return m_nameButton; }
    QPushButton* GetDescriptionButton() const { return m_descriptionButton; }
    CWorkThumbButton* GetScreenshot() const { return m_screenshot; }
    // Editable: white; otherwise read-only and grey.
    void SetDescriptionEditable(bool editable);
    bool IsDescriptionEditable() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CColoredEdit* m_name;
    QPlainTextEdit* m_description;
    QPushButton* m_nameButton;
    QPushButton* m_descriptionButton;
    QLabel* m_nameLabel;
    QLabel* m_descriptionLabel;
    CWorkThumbButton* m_screenshot;
};

class CWorkView : public CWorkViewBase, public IWorkViewHost, public ICommandTarget, public IKsaInfosTarget {
    Q_OBJECT

public:
    // mode: kPageModeLive or kPageModeSaved.
    CWorkView(CMainFrame* frame, CPageRecord* page, int mode);
    ~CWorkView() override;

    // ---- Window ----
    // Makes the toolbar, the address box, the page-information pane (saved pages), the splitter
    // with its panes, the off-screen window and the browser; starts the page watch.
    bool CreateView(QWidget* parent, const RECT& rect, unsigned id) override;
    void SetBrowserHidden(bool hidden) override;
    // Widens the address box to the client width and places toolbar, pane and splitter.
    void LayoutToolbar() override;
    // LayoutToolbar, guarded against re-entry.
    void RecalcLayout();

    // ---- Page source ----
    // Asks the browser for the page source: nothing without a page or while a request is
    // pending; without force a stored source counts as present.
    void RequestSource(bool force) override;
    bool IsSourceRequestPending() const override { return m_sourceRequest != nullptr; }

    // ---- Addresses ----
    void AddUrlHistory(const char16_t* address, bool alsoToRecent) override;
    const CUrlHistory& GetUrlHistory() const { return m_history; }
    // The address box's text.
    CWideText GetAddressText() const;

    // ---- Commands ----
    bool DispatchCommand(unsigned id, CCmdUI* cmdUI) override;
    // 5120: the page-information pane of every saved page's view shown or hidden.
    void TogglePageInfoPanes();
    bool OnCmdMsg(unsigned id, CCmdUI* cmdUI) override { return DispatchCommand(id, cmdUI); }
    bool OnControlNotify(unsigned id, int code, QWidget* source) override;
    intptr_t OnPopupMenuNotify(unsigned message, CMenu* popup, CPopupMenuRequest* request) override;
    // Loads the text of the address box (Enter in a live page's box).
    void EnterAddress();
    // Loads one of the program's own pages (the browser test pages) in place of the page.
    void LoadOwnAddress(const char16_t* address);
    // Opens the address drop-down under the address box.
    void ShowAddressDropDown();
    // Reload: with resetFailed a page in a negative state is reset for loading first.
    void ReloadPage(bool resetFailed);
    // The pages listed by the last drop-down of a saved page.
    const std::vector<CPageRecord*>& GetDropDownPages() const { return m_dropDownPages; }

    // ---- Page watch ----
    // One tick of the 500 ms timer; false when it came while another tick ran.
    bool OnPageWatchTimer();
    // The scan delay of saved pages the watch uses.
    static uint32_t ScanDelayMs();
    // Stops the timer (tests then tick by hand).
    void StopPageWatchTimer() { m_watchTimer.stop(); }
    // Gives up a source request older than kWvSourceRequestTimeoutMs (every tick does), counted
    // from the last reply of a check when one was running; true when one was given up. The page
    // is then left without a source and not asked again by itself until a check replies.
    bool ExpireSourceRequest();

    // ---- A page stuck in its own script ----
    // The client's probes and rule (CWorkViewClient::ProbePage, IsPageStuck), which the leave
    // watch asks too.
    void ProbePage(uint32_t now) override;
    bool IsPageStuck(uint32_t now, uint32_t waitMs) const override;
    void GiveUpPage() override;

    // ---- Parts ----
    CWorkViewClient* GetClient() const { return m_client.get(); }
    CWorkViewOffscreenWnd* GetOffscreenWindow() const;
    CBrowseButton* GetAddressBox() const;
    QToolBar* GetToolBar() const { return m_toolBar; }
    CSSplitter* GetSplitter() const { return m_splitter; }
    CUrlInfoPane* GetInfoPane() const { return m_infoPane; }
    QWidget* GetTopPane() const { return m_topPane; }
    QWidget* GetBottomPane() const { return m_bottomPane; }

    // ---- IWorkViewHost ----
    CWebBrowser* GetBrowser() override;
    using CWorkViewBase::GetPage;
    CPageRecord* GetPage() override { return CWorkViewBase::GetPage(); }
    bool IsBatchActive() override;
    void SetAddressReceived() override { m_addressReceived = 1; }
    void SetTitleReceived() override { m_titleReceived = 1; }
    bool HasAddressBox() override;
    // The page's address in the box, unless the user is typing another there.
    void SetAddressText(const char16_t* text) override;
    void GoHome(const char16_t* address) override;
    CPageRowState HidePageRow(CPageRecord* page, bool withFocus) override;
    void RestorePageRow(CPageRecord* page, const CPageRowState& state, bool showAgain) override;
    void SetPageNameField(const char16_t* name) override;
    void SetTabTitle(const char16_t* text) override;
    void AddRecentUrl(const char16_t* address) override;
    void OpenPopupPage(const char16_t* address) override;
    bool IsCommandEnabled(int commandId) override;
    void ExecuteCommand(int commandId) override;
    bool IsDevToolsPaneShown() override;
    int GetDevToolsPaneHeight() override;
    QWidget* ShowDevToolsPane(int height) override;
    void HideDevToolsPane() override;
    // Activates the view's tab while the box is shown, then goes back to the tab that was
    // active when it still exists and this view is still the active one.
    int MessageBox(const char16_t* text, const char16_t* caption, unsigned style) override;
    bool IsActiveTab() const override;
    // A "KSAInfos:" text from the view's own page: only the replies of the check script's
    // runs this view is waiting for are taken.
    bool OnPageMessage(const char16_t* text) override;
    // The start mark of a run this view waits for.
    void OnCheckRunStarted(const char16_t* callback) override;
    // A run the page began waits for its reply inside kCheckReplyTimeoutMs.
    bool IsCheckRunning() override;
    // A live page's result belongs to the document it was made of: a new one drops it, the
    // record and the pane say so, and the page settles again (its pre-check comes anew).
    void OnNewDocument() override;
    void OnAwaitedDocumentGivenUp() override;
    void ShowObjectInfos(const std::vector<CWideText>& items) override;
    void FocusResultBrowser() override;
    // A word of the page's own document (a popup it was not let open).
    void ShowStatusText(const char16_t* text) override;
    // A saved page whose address fails now says so (SayFailedLoad).
    void OnShownInPane() override;
    bool RunInResultPage(const char16_t* code, const char16_t* scriptUrl) override;
    // Asks for the new capture's description (CCapturePropsDlg): OK appends it to the page's
    // item captures, marks the project modified and refreshes the item's capture section;
    // Cancel deletes it. A capture of a page the view no longer shows is deleted.
    void AddUserCapture(CPageCapture* capture, const char16_t* key) override;

    // ---- Captures ----
    // Sends the capture list of one item to the result page: only while the pane's result
    // browser has a valid main frame and shows this page, and only for a capture item key.
    // Takes a new serial; false when nothing was sent.
    bool RefreshCaptureSection(CPageRecord* page, const char16_t* key);
    // The serial of the last capture refresh.
    uint32_t m_lastRefreshSerial = 0;
    // True while the automatic capture waits for the page's pixels.
    bool IsAutoCapturePending() const { return m_autoCapturePending; }

    // ---- Check runner ----
    // With a command-UI only enables or disables; without runs the command. parameter: the
    // highlight's selector path (command 143); other commands build their own.
    void DoCheckCommand(unsigned id, CCmdUI* cmdUI, const char16_t* parameter, int parameterLength = -1);
    // ---- IKsaInfosTarget (the result page's queries) ----
    void RunCheckCommand(unsigned commandId, const char* parameter) override;
    void RunCheckCommandText(unsigned commandId, const char16_t* parameter, int length) override;
    // A "KSAInfos:" text from the result browser: its buttons, marks and captures.
    bool OnResultPageMessage(const char16_t* text, int pageNumber = 0) override;
    // The runs that wait for their reply.
    const CCheckRunLedger& GetPendingRuns() const { return m_runs; }
    // Tells the user when a run got no reply in time (the page keeps its result); the number
    // of runs given up.
    int ExpireCheckRuns();
    // A check runs until its reply came and, when the pane shows its result, until its result
    // page loaded (or failed to).
    bool IsCheckUnderway() const { return m_runs.GetCount() > 0 || m_shownCheck.pageNumber != 0; }
    // The number of the result browser's page that the check waiting for it shows (0: none).
    int GetShownCheckPage() const { return m_shownCheck.pageNumber; }
    // Looked at on the view's timer: a result page shown and done loading ends its check (its
    // load's end may go unreported); one that did not load in time fails it (its renderer is
    // ended); true when a check failed.
    bool ExpireShownCheck();
    // The end of the result page a check waits for: loaded, the check is done; failed (or its
    // renderer ended) while it is still the browser's latest page, the check failed and the
    // page takes back the result it had before. A page replaced by a later one ends the wait.
    void OnResultPageEnded(int pageNumber, bool loaded, int latestPage) override;
    bool IsResultPageComing() const override { return m_shownCheck.pageNumber != 0; }

    // The four page toggles (style sheet on, colour on, blocks undivided, background images
    // on): 1 after construction and after every reload.
    uint8_t m_toggleStyle = 1;
    uint8_t m_toggleColor = 1;
    uint8_t m_toggleBlocks = 1;
    uint8_t m_toggleBackground = 1;
    // The serial of the view's last check-script run.
    uint32_t m_lastEvalSerial = 0;
    // The command the check after loading runs, and whether the user asked for it while the page
    // loaded or settled (it then ends in its result or in a word of the status bar).
    unsigned m_checkAfterLoadCommand = kCheckCmdCheck;
    bool m_checkAfterLoadAsked = false;
    // The answer (IDYES keep, IDNO drop) that the next check of a saved page takes for the user's
    // marks and captures instead of asking; 0: it asks when there are any.
    int m_marksAnswer = 0;
    // The check under way carries the user's marks over to its result (findings found again on
    // the same element); cleared only when the user chose to drop them.
    bool m_keepMarks = true;
    // Gives up a re-check: no check after loading, no reply or result page of a run taken; the
    // load is stopped.
    void StopCheck();

protected:
    // ---- Steps the check runner and the captures fill in ----
    // Starts the check of a ready page after loading; false when it could not start. The watch
    // clears the check-after-load flag with the attempt either way.
    virtual bool StartCheckAfterLoad();
    // Takes the saved page's automatic capture.
    virtual void TakeAutoCapture();
    // A colour pick or area capture runs in this view; ClearPick forgets it.
    virtual bool IsPickInThisView() const;
    virtual void ClearPick();
    // Stores the automatic capture from the page's pixels (StorePageAutoCapture).
    void StoreAutoCapture(const QImage& pixels);
    // Runs the "PreCheck" command of the check script in the page; false when the program has
    // no check script or the page has no browser.
    virtual bool InjectPreCheck();
    // Runs a composed text in the page's main frame.
    virtual void RunScript(const std::string& text);
    // Takes the serial, composes the call and runs it; false without a script or a browser.
    bool RunCheckWord(const char* word, const char16_t* parameter, int parameterLength);
    // The handler behind both roads.
    bool HandlePageMessage(const char16_t* text, bool fromResultPage, int pageNumber);

    void resizeEvent(QResizeEvent* event) override;

private:
    // The address of a load the program asked for, in the box whatever was typed there.
    void ShowAddressText(const char16_t* text);
    class CSourceRequest;
    friend class CSourceRequest;

    bool CreateToolbar();
    bool CreateInfoPane();
    void ApplyWatchActions(unsigned actions);
    // The page is reset for loading: state 1, ticks 0, load result cleared.
    static void ResetForLoading(CPageRecord* page);
    // The pane, when it shows this page, shows the page's result or why it has none.
    void ShowStateInPane();
    // The pane shows this view's page.
    bool IsPageInPane() const;
    void SetToggles();
    void ShowSource(const char16_t* text);
    void StoreSource(const QString& address, const QString& html);
    void UpdateToolbarState();
    void UpdateInfoPaneState();
    void OnInfoPaneCommand(unsigned id);
    void OpenDropDownItem(int index);

    std::unique_ptr<CWorkViewClient> m_client;
    CSourceRequest* m_sourceRequest = nullptr;
    uint32_t m_sourceRequestTick = 0;
    // The address whose source request timed out: not asked again until forced.
    CWideText m_sourceGivenUp;
    RECT m_addressBoxRect{0, 0, 0, 0};
    std::vector<CPageRecord*> m_dropDownPages;
    CUrlHistory m_history;
    QToolBar* m_toolBar = nullptr;
    CMFCToolBarCWndBoxButton* m_addressButton = nullptr;
    CToolbarLabel* m_label = nullptr;
    CUrlInfoPane* m_infoPane = nullptr;
    CSSplitter* m_splitter = nullptr;
    CStaticFullSize* m_topPane = nullptr;
    CStaticFullSize* m_bottomPane = nullptr;
    QPointer<CWorkViewOffscreenWnd> m_offscreen;
    QTimer m_watchTimer;
    CPageWatch m_watch;
    bool m_created = false;
    bool m_inLayout = false;
    CCheckRunLedger m_runs;
    bool m_autoCapturePending = false;
    // The result a check replaced (JSON, score text, check time and state), given back when the
    // check fails after its reply.
    struct CPriorResult {
        CWideText json;
        CWideText scores;
        CDateTimeValue checkTime;
        int32_t state = 0;
    };
    // A check whose result page the pane is loading.
    struct CShownCheck {
        int pageNumber = 0;  // the result browser's page; 0: none
        uint32_t startTick = 0;
        int mode = 0;
        CPriorResult prior;
    };
    CShownCheck m_shownCheck;

    void RunCheckAndSave(unsigned id, CPageRecord* page);
    // A check asked for before the page is ready runs once it is (the check after loading).
    void KeepCheckUntilReady(unsigned id);
    // The check after loading will not run: a check the user asked for says so (textId).
    void DropKeptCheck(unsigned textId);
    // A status text about the view's page (ofDocument: about the document it holds now).
    void ShowPageStatus(const CWideText& text, bool ofDocument);
    // The document the view holds now, numbered from 1.
    uint64_t DocumentNumber() const;
    // A saved page whose address answered with an error or not at all now, while the pane shows
    // it: the status bar says so, and that the result shown is the stored one. Said once for a
    // document, and again whenever the pane is given the page (shownNow).
    void SayFailedLoad(bool shownNow);
    uint64_t m_failedLoadSaid = 0;  // the document whose failed load was said (0: none)
    // The status bar says that a check the user asked for waits (for the page, or only for its
    // pictures and other parts once its document is in).
    bool IsKeptCheckTextShown() const;
    void ShowPartsWait();
    bool AskToShowView();
    // pageNumber: the result browser's page that sent a result page's command (0: unknown).
    void HandleScoreMessage(CPageRecord* page, const CKsaInfosFields& fields, int pageNumber);
    void HandleButtonMessage(CPageRecord* page, const CKsaInfosFields& fields);
    // An evaluation that failed in the script: the state, the pane and the status bar say so.
    void ShowCheckFailure(CPageRecord* page, int mode);
    // A check of a saved page whose view holds a failed load's document (no answer, or an error
    // answer that does not stand for the page) makes the page a failed load instead. True then.
    bool RefuseFailedDocument(CPageRecord* page);
    // A check or save on a document whose answer is not known: refused, said with the document,
    // and the answer asked for again.
    void RefuseUnknownAnswer();
    // The checked document's title becomes the saved page's own.
    void ConfirmPageTitle(CPageRecord* page);
    // What the page holds of its result, before a check replaces it.
    static CPriorResult KeepPriorResult(const CPageRecord* page);
    // The page takes its prior result back (the JSON moved in).
    void RestorePriorResult(CPageRecord* page, CPriorResult& prior);
    // The check whose result page is shown failed after all.
    void FailShownCheck();
    // The result page the check waited for shows: its scores go to the labels with it.
    void EndShownCheck();
};

// The view's menus (the address drop-down's "URL Combo Addrs"), registered once.
void RegisterWorkViewMenus();
// Makes the main frame open pages in CWorkView windows.
void InstallWorkViewFactory();
