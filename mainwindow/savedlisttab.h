// The saved-page list tab of the workspace: the saved-page list view of projects/ with the main
// frame behind its host interface.
#pragma once

#include "mainwindow/evalpane.h"
#include "mainwindow/workspace.h"
#include "projects/savedpageshost.h"

class CMainFrame;
class CURLMgrView;
class CPageList;

// The frame's answers to the saved-page lists and their dialogs.
class CFrameSavedPagesHost final : public ISavedPagesHost {
public:
    // Keeps the frame pointer as given and never deletes it: the class declares no destructor. The
    // overrides below are defined elsewhere and reach the frame through m_frame.
    explicit CFrameSavedPagesHost(CMainFrame* frame) : m_frame(frame) {}

    QWidget* GetHostWindow() override;
    CPageCollection& GetPages() override;
    void MarkPageModified(CPageRecord* page, bool value) override;
    void RemovePage(CPageRecord* page) override;
    void MarkDuplicateUrl(const char16_t* address) override;
    void RenumberSavedTabs() override;
    void SaveOptions() override;
    bool LoadCaptureImage(CPageCapture* capture) override;
    bool HasWorkView(const CPageRecord* page) override;
    bool OpenPageInWorkView(CPageRecord* page, bool checkAfterLoad, bool activate) override;
    int CountOpenWorkViews() override;
    bool CloseLeastUsedWorkView(CPageRecord* keep) override;
    void SetCurrentPage(CPageRecord* page, bool stamp) override;
    bool IsPageInPane(const CPageRecord* page) override;
    void ShowPageInPane(CPageRecord* page) override;
    void ActivatePageView(CPageRecord* page) override;
    void SetPageViewTitle(CPageRecord* page, const char16_t* title) override;
    void SetPageViewDescription(CPageRecord* page, const char16_t* description) override;
    bool IsPageViewBusy(const CPageRecord* page) override;
    bool IsPageViewLoadedAndCaptured(const CPageRecord* page) override;
    bool RecheckPage(CPageRecord* page) override;
    void SetPageMarksAnswer(CPageRecord* page, int answer) override;
    void StopPageCheck(CPageRecord* page) override;
    bool IsPageCaptureDue(const CPageRecord* page) override;
    bool IsListViewCurrent() override;
    void BeginBatch() override;
    void EndBatch() override;
    void PushStatusText(const char16_t* text) override;
    void UpdateSavedCounts() override;
    void ShowReportSettings() override;
    const CCheckItemRow* GetItemSettings() override;

private:
    CMainFrame* m_frame;
    // Starts false for every new host. None of the members defined in this header reads or writes
    // it.
    bool m_shownNone = false;
};

// A saved-page list tab that also answers the page-selection questions of IEvalPageSelection, so
// code that takes that interface can work on this tab's list.
class CSavedListTab final : public CSavedPageListTab, public IEvalPageSelection {
    Q_OBJECT

public:
    CSavedListTab(CMainFrame* frame, QWidget* parent);
    ~CSavedListTab() override;

    // Returns m_view as stored. This is nullptr until something outside this header assigns it, so
    // callers must handle null.
    CURLMgrView* GetView() const { return m_view; }
    CPageList* GetPageList() const;
    // Returns a reference into the tab itself. m_host is held by value, so the reference is valid
    // only while this tab exists.
    CFrameSavedPagesHost& GetHost() { return m_host; }

    int GetSelectedPageCount() const override;
    CPageRecord* GetCurrentListPage() const override;
    // The saved page of the list's focus row, or null.
    CPageRecord* GetFocusPage() const;
    void CheckSelectedPages() override;

private:
    // Built together with the tab and destroyed with it, so the host and the tab share one
    // lifetime.
    CFrameSavedPagesHost m_host;
    CURLMgrView* m_view = nullptr;
};
