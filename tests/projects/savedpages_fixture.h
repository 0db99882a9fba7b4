// A host for the saved-page lists over a real page collection: it removes pages the way the
// main frame does (the list lets go of the row, then the page is deleted) and records what the
// lists ask of the frame.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "evaluation/pagemodel.h"
#include "foundation/text.h"
#include "foundation/urlcheck.h"
#include "projects/pagelist.h"
#include "projects/savedpageshost.h"

class CListHost final : public ISavedPagesHost, public CPageProject {
public:
    CListHost() : pages(nullptr, this) {}
    ~CListHost() override
    {
        // Pages are freed by the collection (its children).
    }

    CPageRecord* Add(const char16_t* address, bool saved, const char16_t* title = u"")
    {
        auto* page = new CPageRecord(this, address, saved);
        page->m_title = title;
        pages.AddPage(page);
        if (list != nullptr)
            list->SyncRowVisibility(page, false);
        return page;
    }

    QWidget* GetHostWindow() override { return nullptr; }
    CPageCollection& GetPages() override { return pages; }
    void MarkPageModified(CPageRecord*, bool value) override { modified = value; }
    void RemovePage(CPageRecord* page) override
    {
        if (list == nullptr || !list->DetachPage(page))
            return;
        removed.push_back(page->m_address.Get());
        delete page;
    }
    void MarkDuplicateUrl(const char16_t* address) override
    {
        int same = 0;
        for (int i = 0; i < pages.GetPageCount(); ++i)
            if (pages.GetPage(i)->m_saved && pages.GetPage(i)->m_address.Compare(address) == 0)
                ++same;
        for (int i = 0; i < pages.GetPageCount(); ++i)
            if (pages.GetPage(i)->m_saved && pages.GetPage(i)->m_address.Compare(address) == 0)
                pages.GetPage(i)->m_duplicate = same >= 2 ? 1 : 0;
    }
    void RenumberSavedTabs() override { ++renumbered; }
    void SaveOptions() override {}
    bool HasWorkView(const CPageRecord* page) override
    {
        return std::find(views.begin(), views.end(), page) != views.end();
    }
    bool OpenPageInWorkView(CPageRecord* page, bool checkAfterLoad, bool) override
    {
        ++openAttempts;
        // As the frame: a saved page's address (it may come from a file) must pass the check.
        CWideText checked = page->m_address;
        if (page->m_saved && checked.Compare(u"about:blank") != 0 &&
            CheckWebAddress(checked, false, 2, false, false) != kAddressAccepted)
            return false;
        if (page->m_parent == nullptr && !pages.AddPage(page))
            return false;
        if (list != nullptr)
            list->SyncRowVisibility(page, false);
        views.push_back(page);
        if (checkAfterLoad)
            page->m_checkState = kPageStateLoading;
        return true;
    }
    int CountOpenWorkViews() override { return int(views.size()); }
    bool CloseLeastUsedWorkView(CPageRecord* keep) override
    {
        for (auto it = views.begin(); it != views.end(); ++it)
            if (*it != keep) {
                views.erase(it);
                ++closed;
                return true;
            }
        return false;
    }
    void SetCurrentPage(CPageRecord* page, bool) override { current = page; }
    bool IsPageInPane(const CPageRecord* page) override { return page != nullptr && page == inPane; }
    void ShowPageInPane(CPageRecord* page) override { inPane = page; }
    void ActivatePageView(CPageRecord* page) override { activated = page; }
    void SetPageViewTitle(CPageRecord*, const char16_t*) override {}
    void SetPageViewDescription(CPageRecord*, const char16_t*) override {}
    bool IsPageViewBusy(const CPageRecord* page) override { return page->m_checkState == kPageStateLoading; }
    bool IsPageViewLoadedAndCaptured(const CPageRecord* page) override { return page->m_checkState == kPageStateReady; }
    bool RecheckPage(CPageRecord* page) override
    {
        if (!HasWorkView(page))
            return false;
        if (!rechecksEndAtOnce)
            page->m_checkState = kPageStateLoading;
        ++rechecks;
        return true;
    }
    void SetPageMarksAnswer(CPageRecord* page, int answer) override
    {
        marksAnswers[page] = answer;
        if (answer != 0)
            answersGiven.push_back(answer);
    }
    void StopPageCheck(CPageRecord* page) override
    {
        stopped.push_back(page);
        if (page->m_checkState == kPageStateLoading)
            page->m_checkState = kPageStateReady;
    }
    bool IsPageCaptureDue(const CPageRecord* page) override
    {
        return capturesDue && page->m_checkState == kPageStateReady && !page->m_pageCapture.HasImage();
    }
    bool IsListViewCurrent() override { return listCurrent; }
    void BeginBatch() override { ++batch; }
    void EndBatch() override { --batch; }
    void PushStatusText(const char16_t*) override {}
    void UpdateSavedCounts() override {}
    void ShowReportSettings() override {}
    // Capture bytes come from entryBytes as from a project file; each read is counted.
    bool LoadCaptureImage(CPageCapture* capture) override { return CPageProject::LoadCaptureImage(capture); }
    bool ReadCaptureEntry(const CPackEntry* entry, CByteBuffer& out) override
    {
        ++entryReads;
        const auto found = entryBytes.find(entry);
        if (found == entryBytes.end())
            return false;
        out.Append(found->second.data(), int(found->second.size()));
        return true;
    }

    CPageCollection pages;
    CPageList* list = nullptr;
    bool modified = false;
    bool listCurrent = false;
    int renumbered = 0;
    int closed = 0;
    int rechecks = 0;
    int openAttempts = 0;
    int batch = 0;
    std::vector<std::u16string> removed;
    std::map<const CPackEntry*, std::string> entryBytes;
    int entryReads = 0;
    std::vector<CPageRecord*> views;
    // The views take their pages' captures: a page that loaded waits for its capture.
    bool capturesDue = false;
    std::map<const CPageRecord*, int> marksAnswers;
    std::vector<int> answersGiven;
    // A re-check ends at once (the page stays ready).
    bool rechecksEndAtOnce = false;
    std::vector<CPageRecord*> stopped;
    CPageRecord* current = nullptr;
    CPageRecord* inPane = nullptr;
    CPageRecord* activated = nullptr;
};
