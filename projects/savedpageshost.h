// What the saved-page lists, the saved-page list view and the batch dialogs need of the main
// window. projects/ does not know the main window: it implements this interface.
#pragma once

#include <cstdint>

#include "foundation/text.h"

class CCheckItemRow;
class CPageCapture;
class CPageCollection;
class CPageRecord;
class QWidget;

class ISavedPagesHost {
public:
    virtual ~ISavedPagesHost() = default;

    // The window that owns questions and messages (null: none).
    virtual QWidget* GetHostWindow() = 0;
    virtual CPageCollection& GetPages() = 0;
    // A saved page (or none) changed: the project's modified flag becomes value.
    virtual void MarkPageModified(CPageRecord* page, bool value) = 0;
    // Takes a page out of the project: its tabs close, it leaves the collection and is deleted.
    // The page list has already let go of its row.
    virtual void RemovePage(CPageRecord* page) = 0;
    // Marks saved pages of the same address as duplicates (or clears the mark).
    virtual void MarkDuplicateUrl(const char16_t* address) = 0;
    virtual void RenumberSavedTabs() = 0;
    virtual void SaveOptions() = 0;
    // Makes a capture's image bytes present (read from the project file when needed); false when
    // there are none.
    virtual bool LoadCaptureImage(CPageCapture* capture)
    {
        (void)capture;
        return false;
    }

    // ---- Work views of pages ----
    virtual bool HasWorkView(const CPageRecord* page) = 0;
    // Opens a page in a new work view (adding it to the project when it is not yet there);
    // false when no view could be made.
    virtual bool OpenPageInWorkView(CPageRecord* page, bool checkAfterLoad, bool activate) = 0;
    // Saved pages that hold a work view.
    virtual int CountOpenWorkViews() = 0;
    // With more than ten saved-page views open closes the least used closable one, sparing keep.
    virtual bool CloseLeastUsedWorkView(CPageRecord* keep) = 0;
    virtual void SetCurrentPage(CPageRecord* page, bool stamp) = 0;
    // True when the page's work view is the one whose results the evaluation pane shows.
    virtual bool IsPageInPane(const CPageRecord* page) = 0;
    // The evaluation pane shows the page: labels updated, its view remembered (when it has one),
    // its result page or its status text shown. Null: the "no result" text.
    virtual void ShowPageInPane(CPageRecord* page) = 0;
    virtual void ActivatePageView(CPageRecord* page) = 0;
    virtual void SetPageViewTitle(CPageRecord* page, const char16_t* title) = 0;
    virtual void SetPageViewDescription(CPageRecord* page, const char16_t* description) = 0;
    // The view is loading or checking.
    virtual bool IsPageViewBusy(const CPageRecord* page) = 0;
    // The view reports its page loaded and captured.
    virtual bool IsPageViewLoadedAndCaptured(const CPageRecord* page) = 0;
    // Starts a new check of the page in its open view (reload with the check after the load);
    // false when it has no view. The page keeps its result until the new one replaces it.
    virtual bool RecheckPage(CPageRecord* page) = 0;
    // The next check of the page's view takes answer (IDYES keep, IDNO drop) for the user's marks
    // and captures instead of asking; 0 takes the answer back.
    virtual void SetPageMarksAnswer(CPageRecord* page, int answer) = 0;
    // Gives up the check of the page's view: no check after its load, no reply or result page of
    // it taken, its load stopped.
    virtual void StopPageCheck(CPageRecord* page) = 0;
    // The page's view will still take the page's capture (the page loaded and has none).
    virtual bool IsPageCaptureDue(const CPageRecord* page) = 0;

    // ---- The frame ----
    // True while the saved-page list view is the workspace's current tab.
    virtual bool IsListViewCurrent() = 0;
    virtual void BeginBatch() = 0;
    virtual void EndBatch() = 0;
    // A status text (null: pop).
    virtual void PushStatusText(const char16_t* text) = 0;
    // The evaluation pane's saved-page counts.
    virtual void UpdateSavedCounts() = 0;
    // The project-settings desk on its report page.
    virtual void ShowReportSettings() = 0;
    // The check-item settings that pages are scored under (null: every item counts).
    virtual const CCheckItemRow* GetItemSettings() { return nullptr; }
};
