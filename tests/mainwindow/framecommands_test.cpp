// The frame's and the work views' commands as a table: enabled state by active tab and page,
// and the effects through the seams (messages, the desktop opener, the store); the validator and
// maker addresses, the one shortcut table and the looks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <Qsci/qsciscintillabase.h>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QPalette>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QTextDocumentFragment>

#include "browser/checkerapp.h"
#include "foundation/options.h"
#include "foundation/profile.h"
#include "foundation/resource.h"
#include "mainwindow/aboutpages.h"
#include "mainwindow/framecommands.h"
#include "mainwindow/evalpane.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/propdesk.h"
#include "mainwindow/savedlisttab.h"
#include "projects/pagelist.h"
#include "projects/urlmgrview.h"
#include "support/event_wait.h"
#include "platform/ddx.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"

namespace {

// UTF-16 to UTF-8 for comparisons and failure messages; a null pointer reads as the empty string,
// so the tables can use nullptr for "no value".
std::string N(const char16_t* text) { return Utf8ForTest(text ? std::u16string(text) : std::u16string()); }

// ---- Addresses ------------------------------------------------------------------------------

TEST(ValidatorAddress, composedInOrderWithTheFormEncodedPage)
{
    // Id 2005 builds the nu checker's address and 2006 the CSS one, each on the given service
    // base. The page is form-encoded: a space becomes "+", reserved characters become lowercase
    // %xx, and non-ASCII text goes as its UTF-8 bytes. Schemes other than http and https, which
    // are compared without case and kept as typed, and any other id fail with an empty result.
    struct Case {
        unsigned id;
        const char16_t* page;
        bool ok;
        const char* expected;
    } cases[] = {
        {2005, u"http://a.kr/x y?q=1&r=가", true,
         "https://v.example/nu/?showsource=yes&showoutline=yes&useragent=Validator.nu%2fLV+https%3a%2f%2fvalidator.w3.org%2fservices"
         "&acceptlanguage=ko&doc=http%3a%2f%2fa.kr%2fx+y%3fq%3d1%26r%3d%ea%b0%80"},
        {2006, u"HTTPS://a.kr/", true,
         "https://v.example/css-validator/validator?uri=HTTPS%3a%2f%2fa.kr%2f&profile=css3&usermedium=all&warning=1"
         "&vextwarning=&lang=ko"},
        {2005, u"about:blank", false, ""},
        {2006, u"ftp://a.kr/", false, ""},
        {2005, u"httpx://a.kr/", false, ""},
        {2007, u"http://a.kr/", false, ""},
    };
    for (const Case& c : cases) {
        // Starts non-empty so the failing cases prove the output is cleared, not just left as it
        // was.
        CWideText out(u"junk");
        EXPECT_EQ(BuildValidatorAddress(c.id, u"https://v.example", c.page, out), c.ok) << N(c.page);
        EXPECT_EQ(N(out), c.expected) << N(c.page);
    }
}

TEST(ValidatorAddress, servicesAreHttpsOnly)
{
    // Every case overwrites HtmlValidatorURL under the settings key; nullptr is the case labelled
    // "missing".
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    struct Case {
        const char16_t* setting;
        const char* html;
    } cases[] = {
        {nullptr, "https://validator.w3.org"},
        {u"https://mirror.example/", "https://mirror.example"},
        {u"http://mirror.example", "https://validator.w3.org"},
        {u"https://user@mirror.example", "https://validator.w3.org"},
        {u"javascript:alert(1)", "https://validator.w3.org"},
    };
    // Only an https address without user info is taken, its trailing "/" dropped; http, user info
    // and other schemes fall back to the default service.
    for (const Case& c : cases) {
        profile.WriteString(u"Opts", u"HtmlValidatorURL", c.setting);
        EXPECT_EQ(N(GetHtmlValidatorService()), c.html) << (c.setting ? N(c.setting) : "missing");
    }
    // Cleared again, so the CSS check below and later tests see no setting.
    profile.WriteString(u"Opts", u"HtmlValidatorURL", nullptr);
    EXPECT_EQ(N(GetCssValidatorService()), "https://jigsaw.w3.org");
}

TEST(MakerPage, onlyUnderAnHttpsSite)
{
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    struct Case {
        const char16_t* site;
        const char* expected;
    } cases[] = {
        {nullptr, ""},
        {u"https://maker.example/", "https://maker.example/board/bbs/write.php?bo_table=m33"},
        {u"http://maker.example", ""},
    };
    // An https site gets the path and query appended without a doubled "/"; no site or an http
    // site gives an empty address.
    for (const Case& c : cases) {
        profile.WriteString(u"Opts", u"MakerSite", c.site);
        EXPECT_EQ(N(MakerPageAddress(u"/board/bbs/write.php", u"bo_table=m33")), c.expected);
    }
    profile.WriteString(u"Opts", u"MakerSite", nullptr);
}

TEST(CommandPrompt, statusTextIsTheEntryBeforeItsLineBreak)
{
    EXPECT_EQ(N(CommandPrompt(2005)), "W3C HTML Validator 검사를 합니다.");
    EXPECT_EQ(N(CommandPrompt(33785)), "프로그램을 통해 저장된 페이지의 목록을 보여주는 관리화면입니다.");
    // An id with no entry gives an empty prompt rather than a failure.
    EXPECT_EQ(N(CommandPrompt(59999)), "");
}

// ---- Keys -----------------------------------------------------------------------------------

TEST(ShortcutTable, eachKeyOnceAndTheViewKeysServedThroughTheFrame)
{
    // Each key and modifier pair is bound once in the frame's table, and the ids the message calls
    // edit keys (57632 to 57643, and 57669 and 57670) are never bound there, so those keys stay
    // with the focused widget.
    const std::vector<CAcceleratorEntry> table = FrameShortcutTable();
    std::set<std::pair<int, int>> keys;
    for (const CAcceleratorEntry& entry : table) {
        EXPECT_TRUE(keys.insert({entry.key, entry.modifiers}).second) << "key " << entry.key << " twice";
        EXPECT_FALSE(entry.id >= 57632 && entry.id <= 57643) << "edit key " << entry.id << " taken from the focus";
        EXPECT_NE(entry.id, 57669u);
        EXPECT_NE(entry.id, 57670u);
    }
    // Every key of the views reaches the same command through the frame.
    for (const CAcceleratorEntry& view : WorkViewAccelerators()) {
        bool found = false;
        for (const CAcceleratorEntry& entry : table) {
            if (entry.key == view.key && entry.modifiers == view.modifiers) {
                EXPECT_EQ(entry.id, view.id) << "key " << view.key;
                found = true;
            }
        }
        EXPECT_TRUE(found) << "view key " << view.key << " missing";
    }
    // The frame's odd pair stays as its table says.
    for (const CAcceleratorEntry& entry : table) {
        // F3 without modifiers must run 33781 and F2 33785, the pairing the help page below also
        // lists.
        if (entry.key == Qt::Key_F3 && entry.modifiers == 0) {
            EXPECT_EQ(entry.id, 33781u);
        }
        if (entry.key == Qt::Key_F2 && entry.modifiers == 0) {
            EXPECT_EQ(entry.id, 33785u);
        }
    }
}

TEST(ShortcutPage, rowsAreTheFrameKeyTableWithTheCommandsTexts)
{
    // About page 1 lists the keys; its html is UTF-8 of the given length.
    const CAboutPage page = GetAboutPage(1);
    const QString html = QString::fromUtf8(page.html, int(page.length));
    // Each row: the keys joined by ", " and the command's text.
    std::map<std::string, std::string> textOfKey;
    // Rows with plain cells only; their texts then pass through fromHtml so entities decode and
    // keys compare as plain text.
    const QRegularExpression rowPattern(QStringLiteral("<tr><td>([^<]*)</td><td>([^<]*)</td></tr>"));
    for (auto it = rowPattern.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch row = it.next();
        const QString text = QTextDocumentFragment::fromHtml(row.captured(2)).toPlainText();
        // One row can name several keys for one command, joined by ", "; a key listed in two rows
        // fails the emplace.
        for (const QString& key : QTextDocumentFragment::fromHtml(row.captured(1)).toPlainText().split(QStringLiteral(", "))) {
            EXPECT_TRUE(textOfKey.emplace(key.toStdString(), text.toStdString()).second) << key.toStdString() << " twice";
        }
    }
    // Every key the frame serves, and the keys only the work views have, is listed with its
    // command's text, and nothing else is.
    std::set<std::string> served;
    // The frame's and the views' keys together; a key in both appears twice here but once in
    // served, which is a set.
    std::vector<CAcceleratorEntry> keys = MainFrameAccelerators();
    keys.insert(keys.end(), WorkViewAccelerators().begin(), WorkViewAccelerators().end());
    for (const CAcceleratorEntry& entry : keys) {
        const std::string key = N(AcceleratorKeyText(entry));
        // A key whose command is not served must be absent from the page.
        if (!IsServedAccelerator(entry.id)) {
            EXPECT_EQ(textOfKey.count(key), 0u) << key;
            continue;
        }
        served.insert(key);
        // ASSERT, because the operator[] lookup below would otherwise insert an empty entry and
        // hide the miss.
        ASSERT_EQ(textOfKey.count(key), 1u) << key;
        EXPECT_FALSE(CommandShortText(entry.id).IsEmpty()) << entry.id;
        EXPECT_EQ(textOfKey[key], N(CommandShortText(entry.id))) << key;
    }
    // Every row's key matched a served key, so the page lists nothing extra.
    EXPECT_EQ(textOfKey.size(), served.size());
    // The check keys as the user reads them.
    struct Case {
        const char* key;
        const char* text;
    } cases[] = {
        {"F6", "페이지 저장만"}, {"F7", "페이지 검사만"}, {"F8", "페이지 검사 및 저장"},
        {"F3", "실제 페이지 보기"}, {"F2", "저장된 페이지 목록"}, {"F4", "작업화면 보기"},
        {"Ctrl+Num +", "확대"}, {"Alt+←", "뒤로"}, {"Alt+T", "HTML Validator 검사"}, {"Alt+C", "W3C CSS Validator 검사"},
    };
    // Spot checks of how the page writes keys, for example "Ctrl+Num +" and "Alt+←".
    for (const Case& c : cases)
        EXPECT_EQ(textOfKey[c.key], c.text) << c.key;
}

// ---- The frame's command table ----------------------------------------------------------------

class CPlainView final : public CWorkViewBase {
public:
    using CWorkViewBase::CWorkViewBase;
};

// Which tab is active before an enabled-state probe; None leaves the new frame as created.
enum class Tab { None, SavedList, LiveBlank, LiveWeb, SavedWeb, Validator, Source };

class FrameCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pages open live unless a test says otherwise, and every view the frame makes is a
        // CPlainView, which adds nothing to CWorkViewBase.
        g_WorkspacePageMode = kPageModeLive;
        CMainFrame::SetWorkViewFactory([](CMainFrame* frame, CPageRecord* page, int mode) -> CWorkViewBase* {
            return new CPlainView(frame, page, mode);
        });
        m_frame = std::make_unique<CMainFrame>(nullptr);
        m_frame->SetQuitOnClose(false);
        // A fatal failure skips the test body, since every test needs the frame.
        ASSERT_TRUE(m_frame->Create());
    }
    void TearDown() override
    {
        m_frame.reset();
        // Cleared so a factory set by a test does not outlive it.
        CMainFrame::SetWorkViewFactory({});
    }

    CWorkSpace& Workspace() { return m_frame->GetWorkSpace(); }
    CPageRecord* Open(const char16_t* address, bool saved, int mode = 0)
    {
        // The page is made for the frame's project and handed to OpenPageInWorkView; its view is
        // then activated so commands see that tab as the active one.
        auto* page = new CPageRecord(&m_frame->GetProject(), address, saved);
        CWorkViewBase* view = m_frame->OpenPageInWorkView(page, mode, false, true);
        EXPECT_NE(view, nullptr);
        Workspace().ActivateView(view);
        return page;
    }
    void Arrange(Tab tab)
    {
        switch (tab) {
        case Tab::None:
            break;
        case Tab::SavedList: {
            auto* list = new CSavedPageListTab(&Workspace().GetTabStrip());
            ASSERT_TRUE(Workspace().InsertTab(0, u"저장된 페이지 목록", list));
            Workspace().ActivateTabOfKind(kTabKindSavedList);
            break;
        }
        case Tab::LiveBlank:
            Open(u"about:blank", false);
            break;
        case Tab::LiveWeb:
            Open(u"http://a.kr/", false);
            break;
        case Tab::SavedWeb:
            Open(u"https://a.kr/s", true);
            break;
        case Tab::Validator:
            // A live page in mode 2005 on a validator address, as the HTML validator command opens
            // it.
            Open(u"https://validator.w3.org/nu/?doc=x", false, 2005);
            break;
        case Tab::Source:
            Open(u"http://a.kr/", false);
            // 5100 on the live page opens its source; the assertion checks that the active tab
            // (-1) became a source view.
            ASSERT_TRUE(RunCommand(m_frame.get(), 5100));
            ASSERT_EQ(CWorkTabInfo(&Workspace(), -1).kind, kTabKindSourceView);
            break;
        }
    }
    // Asks for the command's enabled state by dispatching with a probe; the same dispatch with
    // nullptr runs the command instead, the convention CCheckingView below follows.
    bool Enabled(unsigned id)
    {
        CCmdUIProbe probe(id);
        m_frame->DispatchCommand(id, &probe);
        return probe.IsEnabled();
    }

    CFakeClock m_clock;
    CScriptedUiSeam m_ui;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(FrameCommandsTest, enabledStateByActiveTab)
{
    struct Case {
        unsigned id;
        Tab tab;
        bool enabled;
    } cases[] = {
        {2005, Tab::None, false},       {2005, Tab::SavedList, false}, {2005, Tab::LiveWeb, true},
        {2006, Tab::LiveBlank, true},   {2006, Tab::SavedWeb, true},   {2005, Tab::Validator, false},
        {2006, Tab::Validator, false},  {2005, Tab::Source, false},    {5100, Tab::LiveWeb, true},
        {5100, Tab::SavedList, false},  {5102, Tab::Source, true},     {6002, Tab::Source, true},
        {6002, Tab::LiveWeb, false},    {6001, Tab::LiveWeb, false},   {6001, Tab::SavedWeb, true},
        {6001, Tab::Source, true},      {33791, Tab::None, true},      {2001, Tab::None, true},
        {2004, Tab::None, false},       {57671, Tab::None, false},     {215, Tab::None, true},
        {5501, Tab::None, false},       {2100, Tab::SavedList, false}, {2100, Tab::LiveWeb, true},
        {2100, Tab::Source, true},      {216, Tab::Source, true},
        {219, Tab::LiveWeb, true},      {1000, Tab::None, false},      {1003, Tab::Source, false},
        {32709, Tab::Source, false},    {5120, Tab::SavedList, false}, {5110, Tab::SavedList, false},
        {33785, Tab::None, true},       {33782, Tab::LiveWeb, false},  {33782, Tab::SavedWeb, true},
        {33781, Tab::SavedWeb, false},  {33781, Tab::LiveBlank, true},
    };
    // Each case starts from a new frame, because Arrange only adds tabs and earlier ones would
    // change what is active.
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Arrange(c.tab);
        EXPECT_EQ(Enabled(c.id), c.enabled) << "id " << c.id << " tab " << int(c.tab);
    }
}

// A saved-page list that reports a chosen selection.
class CFakeSavedList final : public CSavedPageListTab, public IEvalPageSelection {
public:
    using CSavedPageListTab::CSavedPageListTab;
    // Return the test's chosen values; the frame reads them to choose between the current page's
    // view and the list's own check.
    int GetSelectedPageCount() const override { return selected; }
    CPageRecord* GetCurrentListPage() const override { return current; }
    // Counts runs of the list's batch check instead of checking anything.
    void CheckSelectedPages() override { ++batchChecks; }
    int selected = 0;
    CPageRecord* current = nullptr;
    int batchChecks = 0;
};

// A view that answers the check command and counts its runs.
class CCheckingView final : public CWorkViewBase {
public:
    using CWorkViewBase::CWorkViewBase;
    // Only id 1000 is handled: with a cmdUI it reports ready as its enabled state, without one it
    // counts a run; true tells the caller the command was taken.
    bool DispatchCommand(unsigned id, CCmdUI* cmdUI) override
    {
        if (id != 1000)
            return false;
        if (cmdUI)
            cmdUI->Enable(ready);
        else
            ++checks;
        return true;
    }
    bool ready = true;
    int checks = 0;
};

TEST_F(FrameCommandsTest, checksFromTheSavedListGoToItsCurrentPageOrItsSelection)
{
    CMainFrame::SetWorkViewFactory([](CMainFrame* frame, CPageRecord* page, int mode) -> CWorkViewBase* {
        return new CCheckingView(frame, page, mode);
    });
    auto* list = new CFakeSavedList(&Workspace().GetTabStrip());
    ASSERT_TRUE(Workspace().InsertTab(0, u"저장된 페이지 목록", list));
    CPageRecord* withView = Open(u"https://a.kr/1", true);
    auto* view = dynamic_cast<CCheckingView*>(WorkViewOf(withView));
    ASSERT_NE(view, nullptr);
    // Added to the page list without a view, for the case where running the command must open one.
    auto* withoutView = new CPageRecord(&m_frame->GetProject(), u"https://a.kr/2", true);
    ASSERT_TRUE(m_frame->GetPages().AddPage(withoutView));
    Workspace().ActivateTabOfKind(kTabKindSavedList);

    // No current page: the state is left as it was and nothing runs.
    CCmdUIProbe untouched(1001);
    // current is still null, so the probe must come back with Enable never called.
    m_frame->DispatchCommand(1001, &untouched);
    EXPECT_FALSE(untouched.WasEnableCalled());

    // One row: the current page's view answers as its 1000, for 1001 and 1002 too.
    list->current = withView;
    list->selected = 1;
    // ready is flipped between probes so the answer is seen to come from the view: off gives a
    // disabled 1002, on an enabled 1001.
    view->ready = false;
    EXPECT_FALSE(Enabled(1002));
    view->ready = true;
    EXPECT_TRUE(Enabled(1001));
    EXPECT_TRUE(RunCommand(m_frame.get(), 1001));
    // Running 1001 ran the view's own 1000, once.
    EXPECT_EQ(view->checks, 1);

    // A current page without a view: enabled, and the command opens one.
    list->current = withoutView;
    EXPECT_TRUE(Enabled(1000));
    EXPECT_TRUE(RunCommand(m_frame.get(), 1000));
    EXPECT_NE(WorkViewOf(withoutView), nullptr);

    // Two or more rows: the list's own check of its selection.
    list->selected = 2;
    view->ready = false;
    // With two rows 1000 stays enabled although the view is not ready, since the list's check is
    // used instead.
    EXPECT_TRUE(Enabled(1000));
    EXPECT_TRUE(RunCommand(m_frame.get(), 1002));
    EXPECT_EQ(list->batchChecks, 1);
    // The view's count is still 1: the batch check did not go through it.
    EXPECT_EQ(view->checks, 1);
}

TEST_F(FrameCommandsTest, savedPageSwitchFromTheListTakesItsFocusRow)
{
    m_frame->CreateSavedListTab();
    auto* list = qobject_cast<CSavedListTab*>(m_frame->GetSavedListView());
    ASSERT_NE(list, nullptr);
    CPageRecord* first = Open(u"https://a.kr/1", true);
    CPageRecord* second = Open(u"https://a.kr/2", true);
    CPageRecord* live = Open(u"https://a.kr/live", false);
    struct Case {
        unsigned id;
        CPageRecord* focus;
        CPageRecord* expected;  // the page of the active view afterwards
        CPageRecord* current;   // the frame's current saved page afterwards
    } cases[] = {
        {33782, second, second, second},  // the row the user picked
        {33782, first, first, first},
        {33782, nullptr, first, first},   // no focus row: the current saved page
        {33781, second, live, first},     // the live page is not taken from the list
    };
    for (const Case& c : cases) {
        // Each case starts with first as the current saved page and the list tab active, so only
        // the focus row differs between cases.
        m_frame->SetCurrentPage(first, false);
        list->GetPageList()->SetFocusRow(c.focus);
        Workspace().ActivateTabOfKind(kTabKindSavedList);
        ASSERT_TRUE(Enabled(c.id));
        EXPECT_TRUE(RunCommand(m_frame.get(), c.id));
        auto* active = dynamic_cast<CWorkViewBase*>(Workspace().GetActiveView());
        ASSERT_NE(active, nullptr) << c.id;
        EXPECT_EQ(active->GetPage(), c.expected) << c.id << " focus " << (c.focus ? N(c.focus->m_address) : "none");
        EXPECT_EQ(m_frame->GetCurrentPage(), c.current) << c.id;
    }
}

TEST_F(FrameCommandsTest, paneOrListSwitchesBetweenTheListAndThePanesView)
{
    // On the list with no view in the evaluation pane: disabled, and nothing moves.
    m_frame->CreateSavedListTab();
    ASSERT_EQ(CWorkTabInfo(&Workspace(), -1).kind, kTabKindSavedList);
    EXPECT_FALSE(Enabled(2100));
    // Run with nullptr although disabled: the frame takes the command, returning true, yet the
    // active tab stays the list.
    EXPECT_TRUE(m_frame->DispatchCommand(2100, nullptr));
    EXPECT_EQ(CWorkTabInfo(&Workspace(), -1).kind, kTabKindSavedList);

    // From a work view: to the list.
    CPageRecord* page = Open(u"https://a.kr/1", true);
    CWorkViewBase* view = WorkViewOf(page);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(Enabled(2100));
    EXPECT_TRUE(RunCommand(m_frame.get(), 2100));
    EXPECT_EQ(CWorkTabInfo(&Workspace(), -1).kind, kTabKindSavedList);
    // From the list, with the page's view in the pane (the list's current page): back to that
    // view.
    m_frame->SelectPage(0, page, false, 0);
    m_frame->GetPageList()->SetFocusRow(page);
    m_frame->GetUrlMgrView()->OnTimer();
    Workspace().ActivateTabOfKind(kTabKindSavedList);
    EXPECT_TRUE(Enabled(2100));
    EXPECT_TRUE(RunCommand(m_frame.get(), 2100));
    // Back to the very view opened earlier, not a new one.
    EXPECT_EQ(Workspace().GetActiveView(), view);
}

TEST_F(FrameCommandsTest, reportsNeedASavedPage)
{
    // With no saved page open 33787 and 33790 are off while 33786 is on; opening a saved page
    // enables 33788.
    EXPECT_FALSE(Enabled(33787));
    EXPECT_FALSE(Enabled(33790));
    EXPECT_TRUE(Enabled(33786));
    Open(u"https://a.kr/s", true);
    EXPECT_TRUE(Enabled(33788));
}

TEST_F(FrameCommandsTest, validatorOpensItsOwnViewAndRefusesOtherSchemes)
{
    Arrange(Tab::LiveBlank);
    // Queued for the refusal box that 2005 on about:blank shows.
    m_ui.AnswerMessageBox(IDOK);
    const int pages = m_frame->GetPages().GetPageCount();
    EXPECT_TRUE(RunCommand(m_frame.get(), 2005));
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(N(m_ui.MessageBoxes()[0].text.c_str()), N(kValidatorSchemeMessage));
    // Refused before any page was added.
    EXPECT_EQ(m_frame->GetPages().GetPageCount(), pages);

    Open(u"http://a.kr/p q", false);
    // The new view's page must carry exactly the address BuildValidatorAddress builds from the CSS
    // service, space encoded, over https and not saved.
    EXPECT_TRUE(RunCommand(m_frame.get(), 2006));
    auto* view = dynamic_cast<CWorkViewBase*>(Workspace().GetActiveView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetMode(), 2006);
    CWideText expected;
    ASSERT_TRUE(BuildValidatorAddress(2006, GetCssValidatorService(), u"http://a.kr/p q", expected));
    EXPECT_EQ(N(view->GetPage()->m_address), N(expected));
    EXPECT_EQ(N(view->GetPage()->m_address).rfind("https://", 0), 0u);
    EXPECT_FALSE(view->GetPage()->m_saved);
    // From the validator's view neither validator runs.
    EXPECT_FALSE(Enabled(2005));
    EXPECT_FALSE(Enabled(2006));
    // Two live pages now: the validator's tab may be closed.
    EXPECT_TRUE(Enabled(6001));
}

TEST_F(FrameCommandsTest, makerPagesAndManualAreEnabledOnlyWithSomethingToOpen)
{
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    struct Case {
        const char16_t* site;  // null: no setting
        bool enabled;
    } cases[] = {
        {nullptr, false}, {u"", false}, {u"http://maker.example", false}, {u"https://maker.example", true},
    };
    // Enabled only for an https site: null, empty and http settings all disable 2004 and 57671
    // alike.
    for (const Case& c : cases) {
        profile.WriteString(u"Opts", u"MakerSite", c.site);
        EXPECT_EQ(Enabled(2004), c.enabled) << (c.site ? N(c.site) : "none");
        EXPECT_EQ(Enabled(57671), c.enabled) << (c.site ? N(c.site) : "none");
    }
    profile.WriteString(u"Opts", u"MakerSite", nullptr);

    // The manual: enabled once its file is where the program looks for it.
    const CWideText savedFolder = g_ExeFolder;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The program folder is pointed at an empty temporary folder, with a trailing "/"; ManualPath
    // is derived from it.
    g_ExeFolder = CWideText(reinterpret_cast<const char16_t*>((folder.path() + QStringLiteral("/")).utf16()));
    EXPECT_FALSE(Enabled(5501));
    const QString manual = QString::fromUtf16(CMainFrame::ManualPath().Get());
    // The manual's folder is made first, since its path may lie below the program folder.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(manual).path()));
    QFile file(manual);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();
    EXPECT_TRUE(Enabled(5501));
    EXPECT_TRUE(RunCommand(m_frame.get(), 5501));
    // Running it hands the file's path, not an address, to the desktop opener.
    ASSERT_EQ(m_ui.ShellOpens().size(), 1u);
    EXPECT_EQ(QString::fromStdU16String(m_ui.ShellOpens()[0]), manual);
    // Restored for later tests, since ManualPath follows this global.
    g_ExeFolder = savedFolder;
}

TEST_F(FrameCommandsTest, makerPagesGoToTheDesktopOpenerAsAddresses)
{
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    profile.WriteString(u"Opts", u"MakerSite", u"https://maker.example");
    // Three runs but two opens: the http site in the third gives no address, so nothing reaches
    // the opener.
    EXPECT_TRUE(RunCommand(m_frame.get(), 2004));
    EXPECT_TRUE(RunCommand(m_frame.get(), 57671));
    profile.WriteString(u"Opts", u"MakerSite", u"http://maker.example");
    EXPECT_TRUE(RunCommand(m_frame.get(), 2004));
    profile.WriteString(u"Opts", u"MakerSite", nullptr);
    ASSERT_EQ(m_ui.ShellOpens().size(), 2u);
    EXPECT_EQ(N(m_ui.ShellOpens()[0].c_str()), "https://maker.example/board/bbs/write.php?bo_table=m33");
    // 57671 opens another page of the same site, with its own path and query.
    EXPECT_EQ(N(m_ui.ShellOpens()[1].c_str()), "https://maker.example/Kestrane.asp?from=app");
}

TEST_F(FrameCommandsTest, menuItemsAndButtonsCarryTheirPrompts)
{
    for (QAction* action : m_frame->GetToolBar()->actions()) {
        // Toolbar and menu items carry the same prompt that CommandPrompt gives for their ids.
        if (ActionCommandId(action) == 2005) {
            EXPECT_EQ(action->statusTip().toStdString(), "W3C HTML Validator 검사를 합니다.");
        }
    }
    bool found = false;
    for (QAction* top : m_frame->menuBar()->actions()) {
        for (QAction* action : top->menu()->actions()) {
            if (ActionCommandId(action) == 33785) {
                found = true;
                EXPECT_EQ(action->statusTip().toStdString(), "프로그램을 통해 저장된 페이지의 목록을 보여주는 관리화면입니다.");
            }
        }
    }
    // found proves the 33785 item was reached and checked at all.
    EXPECT_TRUE(found);
}

TEST_F(FrameCommandsTest, missingManualIsAnErrorWithItsPath)
{
    // The menu greys the command without a manual; one removed after the menu showed it is told.
    EXPECT_FALSE(Enabled(5501));
    m_ui.AnswerMessageBox(IDOK);
    EXPECT_TRUE(m_frame->DispatchCommand(5501, nullptr));
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    // The error names the manual's file, and only the icon bits of the type are compared.
    EXPECT_NE(N(m_ui.MessageBoxes()[0].text.c_str()).find("Kestrane 프로그램 사용자 가이드.pdf"), std::string::npos);
    EXPECT_EQ(m_ui.MessageBoxes()[0].type & MB_ICONMASK, MB_ICONERROR);
    EXPECT_TRUE(m_ui.ShellOpens().empty());
}

TEST_F(FrameCommandsTest, lookIsStoredAppliedAndMarked)
{
    CProfile appProfile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    // The frame reads and writes the look through the app profile, so it is swapped for one on the
    // settings key and put back at the end.
    CProfile* previous = GetAppProfile();
    SetAppProfile(&appProfile);
    const unsigned before = m_frame->GetApplicationLook();
    struct Case {
        unsigned id;
        unsigned paletteOf;
        const char* style;
    } cases[] = {
        {216, 216, "fusion"}, {213, 216, "fusion"}, {207, 207, "windows"}, {205, 205, "fusion"},
    };
    // Each command becomes the current look and is stored under ApplicationLook; 213 applies 216's
    // palette, and the base style behind the application's proxy style is fusion or windows as the
    // table says.
    for (const Case& c : cases) {
        EXPECT_TRUE(RunCommand(m_frame.get(), c.id));
        EXPECT_EQ(m_frame->GetApplicationLook(), c.id);
        EXPECT_EQ(appProfile.GetInt(u"", u"ApplicationLook", 0), int(c.id));
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), LookPalette(c.paletteOf, 215).color(QPalette::Window))
            << c.id;
        auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->baseStyle()->name().toLower().toStdString(), c.style) << c.id;
        for (unsigned other : {205u, 207u, 216u, 219u}) {
            // A CCmdUI that records SetRadio; -1 means it was never called, so a command that only
            // enabled would fail the check.
            struct CRadio final : CCmdUI {
                int radio = -1;
                void SetRadio(bool on) override { radio = on ? 1 : 0; }
            } radio;
            radio.m_nID = other;
            m_frame->DispatchCommand(other, &radio);
            // Exactly the chosen look is marked among 205, 207, 216 and 219.
            EXPECT_EQ(radio.radio, other == c.id ? 1 : 0) << c.id << " vs " << other;
        }
    }
    // The look and profile in place before are restored, so later tests start from them.
    RunCommand(m_frame.get(), before);
    SetAppProfile(previous);
}

TEST(LookPalette, disabledTextsAreGreyedInEveryLook)
{
    // A greyed item must look greyed: its text lies between the enabled text and the background.
    for (unsigned look = kLookFirst; look <= kLookLast; ++look) {
        // For each look and text role, the lightness gap between disabled and enabled text must
        // exceed a quarter of the gap between enabled text and its background, and stay below that
        // whole gap. With text at 0 and background at 240 the disabled text must differ by 61 to
        // 239: integer division makes the floor 60, and both bounds are strict.
        const QPalette palette = LookPalette(look, 215);
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
            const QColor enabled = palette.color(QPalette::Active, role);
            const QColor disabled = palette.color(QPalette::Disabled, role);
            const QColor back = palette.color(QPalette::Active, role == QPalette::Text ? QPalette::Base : QPalette::Button);
            const int toText = std::abs(disabled.lightness() - enabled.lightness());
            const int textToBack = std::abs(back.lightness() - enabled.lightness());
            EXPECT_GT(toText, textToBack / 4) << look << " role " << int(role);
            EXPECT_LT(toText, textToBack) << look << " role " << int(role);
        }
    }
}

TEST(LookPalette, theControlsBlackTextsReadOnEveryLooksBars)
{
    // Toolbar labels, tabs and lists draw black text on the look's bars whatever the look.
    const auto luminance = [](const QColor& c) {
        // An sRGB channel to linear light, as in the WCAG relative luminance; a channel of 0.5
        // gives about 0.214.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    for (unsigned look = kLookFirst; look <= kLookLast; ++look) {
        const QPalette palette = LookPalette(look, 216);
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button}) {
            // Contrast with black, whose luminance is 0: (L + 0.05) / 0.05 >= 4.5 needs L >=
            // 0.175; white gives 21.
            const double contrast = (luminance(palette.color(role)) + 0.05) / 0.05;
            EXPECT_GE(contrast, 4.5) << look << " role " << int(role);
        }
    }
}

TEST_F(FrameCommandsTest, lookMenuSitsInTheViewMenuAndTheChoiceOutlivesTheFrame)
{
    CProfile appProfile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    CProfile* previous = GetAppProfile();
    SetAppProfile(&appProfile);
    const unsigned before = m_frame->GetApplicationLook();
    // The view menu holds the looks' sub-menu with every look of menu 711.
    QMenu* looks = nullptr;
    for (QAction* top : m_frame->menuBar()->actions()) {
        // The view menu is found by the start of its title, and the looks' sub-menu as the one
        // whose first item is 215.
        if (top->text().startsWith(QStringLiteral("보기"))) {
            for (QAction* action : top->menu()->actions()) {
                if (action->menu() && !action->menu()->actions().isEmpty() &&
                    ActionCommandId(action->menu()->actions().front()) == 215)
                    looks = action->menu();
            }
        }
    }
    ASSERT_NE(looks, nullptr);
    std::vector<unsigned> ids;
    for (QAction* action : looks->actions())
        ids.push_back(ActionCommandId(action));
    // Exactly five looks, in menu order.
    EXPECT_EQ(ids, (std::vector<unsigned>{215, 216, 217, 218, 219}));

    // Chosen from the menu, the look is stored; the next frame starts with it and its colours.
    looks->actions()[2]->trigger();
    EXPECT_EQ(m_frame->GetApplicationLook(), 217u);
    // The frame is destroyed and rebuilt; the new one reads 217 back from the profile and applies
    // its palette.
    m_frame.reset();
    m_frame = std::make_unique<CMainFrame>(nullptr);
    m_frame->SetQuitOnClose(false);
    ASSERT_TRUE(m_frame->Create());
    EXPECT_EQ(m_frame->GetApplicationLook(), 217u);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), LookPalette(217, 215).color(QPalette::Window));

    // The look and profile in place before are restored for later tests.
    RunCommand(m_frame.get(), before);
    SetAppProfile(previous);
}

TEST_F(FrameCommandsTest, editCommandsFollowTheFocusedEdit)
{
    Arrange(Tab::LiveWeb);
    QLineEdit edit;
    // Fully selected text in a plain line edit; the seam is told it has the focus, so no real
    // focus change is needed.
    edit.setText(QStringLiteral("abc"));
    edit.selectAll();
    m_ui.PresetFocus(&edit);
    EXPECT_TRUE(Enabled(57634));
    // 57635 on the fully selected "abc" leaves the edit empty.
    EXPECT_TRUE(RunCommand(m_frame.get(), 57635));
    EXPECT_TRUE(edit.text().isEmpty());
    // A focus outside edits and pages: nothing to edit.
    QWidget other;
    m_ui.PresetFocus(&other);
    EXPECT_FALSE(Enabled(57634));
    m_ui.PresetFocus(nullptr);
    // With no focus at all 57637 is off too.
    EXPECT_FALSE(Enabled(57637));
}

TEST_F(FrameCommandsTest, keysReachTheirCommandsAndCopyStaysWithTheSourceView)
{
    m_frame->OnFrameStartup();
    m_frame->activateWindow();
    // The keys below go to the frame's shortcuts, which need the frame to be the active window;
    // the wait allows up to 5000 ms.
    ASSERT_TRUE(KstWaitUntil([&] { return m_frame->isActiveWindow(); }, 5000));
    CPageRecord* page = Open(u"http://a.kr/", false);
    // The source text for the source view opened further down.
    page->m_pageSource = u".<p>copied source</p>";

    // A work-view key served once, at frame level: Alt+T opens the HTML validator.
    QTest::keyClick(m_frame.get(), Qt::Key_T, Qt::AltModifier);
    auto* view = dynamic_cast<CWorkViewBase*>(Workspace().GetActiveView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetMode(), 2005);
    // F2 runs the saved-page list command, as the frame's table has it.
    QTest::keyClick(m_frame.get(), Qt::Key_F2);
    EXPECT_EQ(CWorkTabInfo(&Workspace(), -1).kind, kTabKindSavedList);

    // Ctrl+C in the source view copies its selection: the frame takes no edit key.
    Workspace().ActivateView(WorkViewOf(page));
    // Ctrl+1 on the frame opens the page's source view; the assertion checks that the active tab
    // is one.
    QTest::keyClick(m_frame.get(), Qt::Key_1, Qt::ControlModifier);
    const CWorkTabInfo info(&Workspace(), -1);
    ASSERT_EQ(info.kind, kTabKindSourceView);
    auto* source = static_cast<CSourceViewTab*>(info.window);
    // Cleared first, so the check sees only what Ctrl+C copied.
    QApplication::clipboard()->clear();
    source->Call(QsciScintillaBase::SCI_SELECTALL);
    source->GetEditor()->setFocus();
    QTest::keyClick(source->GetEditor(), Qt::Key_C, Qt::ControlModifier);
    // The editor's own copy ran: the frame's table binds no edit key, so Ctrl+C reached the
    // focused editor.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "<p>copied source</p>");
}

namespace {

// A key as a text names it: "Ctrl-1" and "Ctrl+1" are the same key.
std::string KeyName(QString text)
{
    // Trimmed, with "-" turned into "+", so menu text, tooltip text and AcceleratorKeyText compare
    // equal.
    return text.trimmed().replace(QLatin1Char('-'), QLatin1Char('+')).toStdString();
}

// The keys the frame binds to a command, as the user reads them.
std::set<std::string> KeysOf(unsigned id)
{
    // Only the frame's table: a key shown for a command must be one the frame itself binds to that
    // id.
    std::set<std::string> keys;
    for (const CAcceleratorEntry& entry : FrameShortcutTable()) {
        if (entry.id == id)
            keys.insert(N(AcceleratorKeyText(entry)));
    }
    return keys;
}

void CollectShownShortcuts(QMenu* menu, std::vector<std::pair<unsigned, std::string>>& out)
{
    // Depth first through sub-menus; an item's shown key is the text after the tab in its label,
    // and items without a tab are left out.
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            CollectShownShortcuts(action->menu(), out);
            continue;
        }
        const qsizetype tab = action->text().indexOf(QLatin1Char('\t'));
        if (tab >= 0)
            out.emplace_back(ActionCommandId(action), KeyName(action->text().mid(tab + 1)));
    }
}

}  // namespace

TEST_F(FrameCommandsTest, everyShownShortcutIsTheKeyBoundToItsCommand)
{
    // The menu bar as the frame shows it, and the tab menu.
    std::vector<std::pair<unsigned, std::string>> shown;
    for (QAction* top : m_frame->menuBar()->actions())
        CollectShownShortcuts(top->menu(), shown);
    QMenu tabMenu;
    BuildMenu(&tabMenu, WorkTabMenuTemplate());
    CollectShownShortcuts(&tabMenu, shown);
    // Thirteen shortcuts are shown across the menu bar and the tab menu; one lost or added changes
    // the count.
    EXPECT_EQ(shown.size(), 13u);
    for (const auto& [id, key] : shown)
        EXPECT_EQ(KeysOf(id).count(key), 1u) << "menu item " << id << " shows " << key;

    // The tooltips that name a key: the toolbar's and the workspace tabs'.
    const QRegularExpression named(QStringLiteral("\\(단축키: ([^)]*)\\)"));
    int tips = 0;
    for (QAction* action : m_frame->GetToolBar()->actions()) {
        const QRegularExpressionMatch match = named.match(action->toolTip());
        if (!match.hasMatch())
            continue;
        ++tips;
        EXPECT_EQ(KeysOf(ActionCommandId(action)).count(KeyName(match.captured(1))), 1u)
            << "toolbar button " << ActionCommandId(action) << " names " << KeyName(match.captured(1));
    }
    // At least eight toolbar tooltips name a key, so the loop cannot pass by matching none.
    EXPECT_GE(tips, 8);
    struct TabCase {
        unsigned text;
        std::vector<unsigned> commands;  // what the named key may do there
    } tabs[] = {
        {4139, {33785}},        // the saved-page list
        {4140, {5100, 5102}},   // a work view: the key that switches back to it
        {4141, {5100, 5102}},   // a source view
    };
    for (const TabCase& tab : tabs) {
        // Tab tooltips come from string resources; the named key passes if the frame binds it to
        // any command allowed for that tab.
        const QRegularExpressionMatch match = named.match(QString::fromUtf16(FindStringResource(nullptr, tab.text)));
        ASSERT_TRUE(match.hasMatch()) << tab.text;
        bool bound = false;
        for (unsigned id : tab.commands)
            bound = bound || KeysOf(id).count(KeyName(match.captured(1))) == 1;
        EXPECT_TRUE(bound) << "tab tooltip " << tab.text << " names " << KeyName(match.captured(1));
    }
}

TEST_F(FrameCommandsTest, projectSettingsWriteChangedFieldsAndMarkTheProject)
{
    m_frame->GetProject().m_targetName = u"old";
    m_frame->GetProject().SetModified(false);
    // The runner stands in for running the dialog: it types "new" into control 20100, presses OK
    // and returns the dialog's result.
    CPropDesk::SetModalRunner([](CPropDesk* desk) {
        qobject_cast<QLineEdit*>(FindControl(desk, 20100))->setText(QStringLiteral("new"));
        desk->DispatchCommand(IDOK, nullptr);
        return desk->result();
    });
    EXPECT_TRUE(RunCommand(m_frame.get(), 33784));
    // Reset so no later test inherits this runner.
    CPropDesk::SetModalRunner(nullptr);
    EXPECT_EQ(N(m_frame->GetProject().m_targetName), "new");
    // A changed field marks the project modified.
    EXPECT_TRUE(m_frame->GetProject().IsModified());

    m_frame->GetProject().SetModified(false);
    CPropDesk::SetModalRunner([](CPropDesk* desk) {
        desk->DispatchCommand(IDOK, nullptr);
        return desk->result();
    });
    // 33792 with the dialog accepted unchanged must leave the project unmarked.
    EXPECT_TRUE(RunCommand(m_frame.get(), 33792));
    CPropDesk::SetModalRunner(nullptr);
    EXPECT_FALSE(m_frame->GetProject().IsModified());
}

}  // namespace
