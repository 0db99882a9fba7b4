// A work view's browser side without the main window: a fake IWorkViewHost that records what
// the client asks of it, and a fixture that opens a page the way a work view does.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <set>
#include <vector>

#include "browser/offscreenwnd.h"
#include "browser/workviewclient.h"
#include "browser/workviewhost.h"
#include "browser_env.h"
#include "evaluation/pagemodel.h"
#include "foundation/uiseam.h"

// Turns a null pointer into a null QString instead of reading from it; a non-null text is
// converted from UTF-16.
inline QString Q(const char16_t* text) { return text ? QString::fromUtf16(text) : QString(); }

// Fake host: tests set the public fields before a call to choose its answers, and each call the
// client makes is counted or recorded in a public list for later checks.
class CFakeWorkViewHost final : public IWorkViewHost {
public:
    // The arguments of one MessageBox call, kept in the order the client made the calls.
    struct CMessageBoxCall {
        QString text;
        QString caption;
        unsigned style;
    };

    // Stays null until Open links it, so GetBrowser returns null for a client built without Open.
    CWorkViewClient* client = nullptr;
    // Set by MakePage; a test may set it to null to check what the client does without a page
    // record.
    CPageRecord* page = nullptr;
    bool batchActive = false;
    bool hasAddressBox = true;
    bool devToolsShown = false;
    int devToolsHeight = 0;
    QWidget* devToolsPane = nullptr;
    std::set<int> enabledCommands;
    bool pageMessageResult = true;

    int addressReceived = 0;
    int titleReceived = 0;
    int toolbarLayouts = 0;
    QStringList addressTexts;
    QStringList tabTitles;
    QStringList pageNames;
    QStringList history;        // AddUrlHistory with alsoToRecent
    QStringList recent;         // AddRecentUrl
    QStringList popups;         // OpenPopupPage
    std::vector<int> commands;  // ExecuteCommand
    std::vector<int> shownPaneHeights;
    int paneHides = 0;
    std::vector<CMessageBoxCall> messageBoxes;
    QStringList pageMessages;
    std::vector<QStringList> objectInfos;
    int resultFocus = 0;
    int rowsHidden = 0;
    int rowsRestored = 0;
    std::vector<bool> rowShowAgain;

    // Asks the client for its browser, so the host's browser and the fixture's Browser() are the
    // same object.
    CWebBrowser* GetBrowser() override { return client ? client->GetBrowser() : nullptr; }
    CPageRecord* GetPage() override { return page; }
    bool IsBatchActive() override { return batchActive; }
    bool activeTab = true;
    bool IsActiveTab() const override { return activeTab; }
    void SetAddressReceived() override { ++addressReceived; }
    void SetTitleReceived() override { ++titleReceived; }
    void LayoutToolbar() override { ++toolbarLayouts; }
    bool HasAddressBox() override { return hasAddressBox; }
    void SetAddressText(const char16_t* text) override { addressTexts << Q(text); }
    // Always reports the row as selected, and keeps focus only when asked to; tests compare
    // rowsHidden with rowsRestored to check that each hide is paired with a restore.
    CPageRowState HidePageRow(CPageRecord*, bool withFocus) override
    {
        ++rowsHidden;
        CPageRowState state;
        state.selected = true;
        state.focusSaved = withFocus;
        return state;
    }
    void RestorePageRow(CPageRecord*, const CPageRowState&, bool showAgain) override
    {
        // rowShowAgain.back() holds the flag of the latest restore.
        ++rowsRestored;
        rowShowAgain.push_back(showAgain);
    }
    void SetPageNameField(const char16_t* name) override { pageNames << Q(name); }
    void SetTabTitle(const char16_t* text) override { tabTitles << Q(text); }
    void AddUrlHistory(const char16_t* address, bool alsoToRecent) override
    {
        // Only calls with alsoToRecent are recorded; a call with false leaves no trace at all.
        if (alsoToRecent)
            history << Q(address);
    }
    void AddRecentUrl(const char16_t* address) override { recent << Q(address); }
    void OpenPopupPage(const char16_t* address) override { popups << Q(address); }
    // An empty set means every command counts as disabled.
    bool IsCommandEnabled(int commandId) override { return enabledCommands.count(commandId) > 0; }
    void ExecuteCommand(int commandId) override { commands.push_back(commandId); }
    bool IsDevToolsPaneShown() override { return devToolsShown; }
    int GetDevToolsPaneHeight() override { return devToolsHeight; }
    // Records the height and marks the pane shown; the widget it returns is null unless a test
    // sets devToolsPane.
    QWidget* ShowDevToolsPane(int height) override
    {
        shownPaneHeights.push_back(height);
        devToolsShown = true;
        return devToolsPane;
    }
    void HideDevToolsPane() override
    {
        ++paneHides;
        devToolsShown = false;
    }
    int messageBoxAnswer = IDOK;
    bool messageBoxThroughSeam = false;  // the UI seam answers (as the view's boxes are)
    // Each call is recorded first. With messageBoxThroughSeam the installed UI seam decides the
    // answer (with a null owner); otherwise messageBoxAnswer is returned, IDOK unless changed.
    int MessageBox(const char16_t* text, const char16_t* caption, unsigned style) override
    {
        messageBoxes.push_back({Q(text), Q(caption), style});
        if (messageBoxThroughSeam)
            return UiSeam().MessageBox(nullptr, text, caption, style);
        return messageBoxAnswer;
    }
    bool OnPageMessage(const char16_t* text) override
    {
        pageMessages << Q(text);
        return pageMessageResult;
    }
    void ShowObjectInfos(const std::vector<CWideText>& items) override
    {
        QStringList texts;
        for (const CWideText& item : items)
            texts << Q(item.Get());
        objectInfos.push_back(texts);
    }
    void FocusResultBrowser() override { ++resultFocus; }
    void ShowStatusText(const char16_t* text) override { statusTexts << Q(text); }
    QStringList statusTexts;
    bool RunInResultPage(const char16_t* code, const char16_t* scriptUrl) override
    {
        resultScripts << Q(code);
        resultScriptUrls << Q(scriptUrl);
        return resultPageValid;
    }
    // The host takes ownership of each capture, and it is freed when the host is destroyed.
    void AddUserCapture(CPageCapture* capture, const char16_t* key) override
    {
        captureKeys << Q(key);
        captures.emplace_back(capture);
    }

    bool resultPageValid = true;
    QStringList resultScripts;
    QStringList resultScriptUrls;
    QStringList captureKeys;
    std::vector<std::unique_ptr<CPageCapture>> captures;
};

// Opens pages in a work view's client and off-screen window, inside a shown pane.
class WorkViewTest : public ::testing::Test {
protected:
    // The pane is shown at 640x480 so that the off-screen window Open places inside it has a real
    // size.
    void SetUp() override
    {
        ASSERT_TRUE(WebEngineIsInitialized());
        m_pane = std::make_unique<QWidget>();
        m_pane->resize(640, 480);
        m_pane->show();
    }
    // The client goes first, while the pane and the page records it uses still exist.
    // processEvents then runs the deletions that were queued.
    void TearDown() override
    {
        m_client.reset();  // closes the browser
        m_pane.reset();
        m_collection.reset();
        QCoreApplication::processEvents();
    }

    // The page record of the view: a saved page is added to a collection as the second saved
    // page (after a first one), so its tab text has number 2.
    CPageRecord* MakePage(const QString& address, bool saved)
    {
        // Each call replaces the collection, which destroys the records of the earlier call;
        // m_host.page is then pointed at the new record.
        m_collection = std::make_unique<CPageCollection>(nullptr, &m_project);
        if (saved)
            m_collection->AddPage(new CPageRecord(&m_project, u"http://tests/first.html", true));
        auto* page = new CPageRecord(&m_project, reinterpret_cast<const char16_t*>(address.utf16()), saved);
        m_collection->AddPage(page);
        // The creation time is cleared so that a test can see whether the client fills it in.
        page->m_created.Empty();
        m_host.page = page;
        return page;
    }

    // Opens address the way a work view does; true once the first load has ended.
    bool Open(const QString& address, bool saved, bool wait = true)
    {
        // The page record and host link must exist before CreateBrowser, and the off-screen window
        // must be set as handler before it, so the first load already reports to both.
        MakePage(address, saved);
        m_client = std::make_unique<CWorkViewClient>(&m_host);
        m_host.client = m_client.get();
        m_osr = new CWorkViewOffscreenWnd(&m_host, m_pane.get());
        m_osr->setGeometry(m_pane->rect());
        m_osr->show();
        m_client->SetMainHwnd(m_pane.get());
        m_client->SetOsrHandler(m_osr);
        if (!m_client->CreateBrowser(address))
            return false;
        // With wait false it returns as soon as the browser exists, while the first load is still
        // going on.
        return !wait || WaitLoaded();
    }

    bool WaitLoaded() { return WaitFor([&] { return !m_client->IsLoading(); }); }

    CWebBrowser* Browser() const { return m_client ? m_client->GetBrowser() : nullptr; }

    // The value of a script in the page's main world.
    QVariant Eval(const QString& code, int world = 0)
    {
        bool done = false;
        QVariant value;
        Browser()->EvaluateJavaScript(code, [&](const QVariant& v) {
            value = v;
            done = true;
        }, world);
        EXPECT_TRUE(WaitFor([&] { return done; })) << code.toStdString();
        return value;
    }

    CPageProject m_project;
    std::unique_ptr<CPageCollection> m_collection;
    CFakeWorkViewHost m_host;
    std::unique_ptr<QWidget> m_pane;
    std::unique_ptr<CWorkViewClient> m_client;
    // A QPointer because the pane owns the window: it becomes null once the pane deletes it.
    QPointer<CWorkViewOffscreenWnd> m_osr;
};
