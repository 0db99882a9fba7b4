// The evaluation pane in the main frame: its toolbar, check panel and labels, the check buttons
// following the active tab, the result page in the real result browser and the page's queries
// reaching the work view whose results the pane shows.
#include "support/event_wait.h"
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "browser/htmlsync.h"
#include "evaluation/itemrows.h"
#include "evaluation/report.h"
#include "foundation/files.h"
#include "foundation/options.h"
#include "foundation/resource.h"
#include "mainwindow/evalpane.h"
#include "mainwindow/mainframe.h"
#include "platform/web/webbrowser.h"
#include "projects/pagelist.h"
#include "projects/reportdlgs.h"
#include "projects/urlmgrview.h"
#include "support/fake_clock.h"
#include "support/modal_answer.h"
#include "support/scripted_ui.h"
#include "support/test_env.h"

namespace {

// Two overloads: UTF-16 text goes through CWideText and NativePath, and QString goes through
// toStdString as UTF-8.
std::string Narrow(const char16_t* text) { return NativePath(CWideText(text)); }
std::string Narrow(const QString& text) { return text.toStdString(); }

// Waits in an event loop; the engine needs the loop to run freely.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    // The 60-second default leaves room for the browser engine to load result pages.
    return KstWaitUntil(done, timeoutMs);
}

// A work view without a browser that records its commands and the result page's queries.
class CTargetView final : public CWorkViewBase, public IKsaInfosTarget {
public:
    using CWorkViewBase::CWorkViewBase;

    // Like the real view, a view whose page is still loading drops commands.
    bool CreateView(QWidget* parent, const RECT& rect, unsigned id) override
    {
        // Only while startLoading is set is the page marked as loading at creation, so
        // DispatchCommand drops what is sent to it afterwards.
        if (CPageRecord* page = GetPage(); page && startLoading)
            page->m_checkState = kPageStateLoading;
        return CWorkViewBase::CreateView(parent, rect, id);
    }
    bool DispatchCommand(unsigned id, CCmdUI* cmdUI) override
    {
        // A non-null cmdUI is an enable query. It reports the enabled flag and is not recorded as
        // a command.
        if (cmdUI) {
            cmdUI->Enable(enabled);
            return true;
        }
        const CPageRecord* page = GetPage();
        // Commands to a loading page are swallowed and still reported as handled, so a caller sees
        // no error but nothing is recorded.
        if (page && page->m_checkState == kPageStateLoading)
            return true;
        // Every command actually run is kept in order, so tests can compare the whole list.
        commands.push_back(id);
        return true;
    }
    // Static and shared by every CTargetView. A test that sets it must clear it again so later
    // views start normally.
    static inline bool startLoading = false;
    void RunCheckCommand(unsigned commandId, const char* parameter) override
    {
        // A null parameter is stored as an empty string, so each entry always has a text.
        checks.emplace_back(commandId, parameter ? parameter : "");
    }
    bool OnPageMessage(const char16_t* text) override
    {
        // Page messages are stored narrowed so tests can compare them with plain strings.
        messages.push_back(Narrow(text));
        return true;
    }

    bool enabled = true;
    std::vector<unsigned> commands;
    std::vector<std::pair<unsigned, std::string>> checks;
    std::vector<std::string> messages;
};

// The saved-page list as the panel sees it.
class CFakeSavedList final : public CSavedPageListTab, public IEvalPageSelection {
public:
    using CSavedPageListTab::CSavedPageListTab;
    // The selection is whatever a test writes into the fields below, and a batch check only raises
    // batchChecks.
    int GetSelectedPageCount() const override { return selected; }
    CPageRecord* GetCurrentListPage() const override { return current; }
    void CheckSelectedPages() override { ++batchChecks; }

    int selected = 0;
    CPageRecord* current = nullptr;
    int batchChecks = 0;
};

// Its Scores string gives altText 1 of 2 and linkText 3 of 3. Its sections hold one failing
// altText finding, one passing linkText finding whose xspath later tests expect back, and an empty
// subtitle section.
const char16_t kSampleJson[] =
    u"{\"Version\":\"1.0\",\"Scores\":\"/altText:2:1:0:1:-1/linkText:3:3:0:0:-1\",\"Sections\":["
    u"{\"SectID\":\"altText\",\"QEval\":2,\"RECs\":[{\"hidden\":false,\"validStatus\":\"fail\",\"seltype\":2,"
    u"\"xspath\":\"*h html>body>img\",\"contents\":[{\"col\":\"Hidden\",\"data\":\"\"},"
    u"{\"col\":\"Preview\",\"data\":\"\"},"
    u"{\"col\":\"Element\",\"data\":\"img\"},{\"col\":\"Contents\",\"data\":\"alt 미정의\"}]}]},"
    u"{\"SectID\":\"linkText\",\"QEval\":1,\"RECs\":[{\"hidden\":false,\"validStatus\":\"pass\",\"seltype\":0,"
    u"\"xspath\":\"*h a:nth-of-type(2)\",\"contents\":[{\"col\":\"Hidden\",\"data\":\"\"},"
    u"{\"col\":\"Element\",\"data\":\"a\"},{\"col\":\"Contents\",\"data\":\"소개\"}]}]},"
    u"{\"SectID\":\"subtitle\",\"QEval\":-1,\"RECs\":[]}]}";

// Another result: altText 3 of 4, pageTitle 1 of 1, table 1 of 2.
const char16_t kOtherJson[] =
    u"{\"Version\":\"1.0\",\"Scores\":\"/altText:4:3:0:1:-1/pageTitle:1:1:0:0:-1/table:2:1:0:1:-1\",\"Sections\":["
    u"{\"SectID\":\"pageTitle\",\"QEval\":0,\"RECs\":[{\"hidden\":false,\"validStatus\":\"pass\",\"seltype\":0,"
    u"\"xspath\":\"*h title\",\"contents\":[{\"col\":\"Element\",\"data\":\"title\"},"
    u"{\"col\":\"Contents\",\"data\":\"다른 페이지\"}]}]}]}";

// The score a one-page summary gives.
CWideText AverageScore(const CPageRecord& page)
{
    // A failed format is reported but still returns empty text, so the calling comparison fails
    // visibly too.
    CWideText text;
    EXPECT_TRUE(FormatPageAverageScore(page, text));
    return text;
}

class EvalPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The global page mode is set before the frame is built, so every test starts from the
        // same mode.
        g_WorkspacePageMode = kPageModeLive;
        // Every work view is a CTargetView, so ViewOf can cast any view and read the commands,
        // checks and messages it recorded.
        CMainFrame::SetWorkViewFactory([](CMainFrame* frame, CPageRecord* page, int mode) -> CWorkViewBase* {
            return new CTargetView(frame, page, mode);
        });
        m_frame = std::make_unique<CMainFrame>(nullptr);
        m_frame->SetQuitOnClose(false);
        ASSERT_TRUE(m_frame->Create());
        m_pane = m_frame->GetEvalPaneWindow();
        ASSERT_NE(m_pane, nullptr);
        m_panel = m_pane->GetCheckPanel();
    }
    void TearDown() override
    {
        // The frame goes first, then the factory is cleared and pending events run, so nothing of
        // this test's views reaches the next test.
        m_frame.reset();
        CMainFrame::SetWorkViewFactory({});
        QCoreApplication::processEvents();
    }

    CPageRecord* Open(const char16_t* address, bool saved, bool activate)
    {
        // The page is opened in a work view with the given saved and activate flags. The EXPECT
        // reports a page that got no view.
        auto* page = new CPageRecord(&m_frame->GetProject(), address, saved);
        EXPECT_NE(m_frame->OpenPageInWorkView(page, 0, false, activate), nullptr);
        return page;
    }
    // Null when the page has no view, or when its view is not a CTargetView.
    CTargetView* ViewOf(const CPageRecord* page) { return dynamic_cast<CTargetView*>(WorkViewOf(page)); }
    CFakeSavedList* AddSavedList()
    {
        // The fake list is inserted as tab 0, where the frame's own saved-page list tab would be.
        auto* list = new CFakeSavedList(&m_frame->GetWorkSpace().GetTabStrip());
        EXPECT_TRUE(m_frame->GetWorkSpace().InsertTab(0, u"저장된 페이지 목록", list));
        return list;
    }
    // Which of the check buttons and radios are shown after an update pass.
    std::vector<unsigned> Shown()
    {
        // The panel updates before reading, so visibility reflects the current tab and radio.
        // Buttons are listed before radios, each group in ascending id order.
        m_panel->UpdateControls();
        std::vector<unsigned> ids;
        for (unsigned id : {1000u, 1001u, 1002u, 1003u})
            if (!m_panel->GetButton(id)->isHidden())
                ids.push_back(id);
        for (unsigned id : {1020u, 1021u, 1022u})
            if (!m_panel->GetRadio(id)->isHidden())
                ids.push_back(id);
        return ids;
    }
    bool Enabled(unsigned id)
    {
        m_panel->UpdateControls();
        return m_panel->GetButton(id)->isEnabled();
    }

    // Runs the script in the result browser and waits in the event loop until the callback has
    // delivered its value.
    QVariant Js(const QString& code)
    {
        CWebBrowser* browser = m_pane->GetResultBrowser()->GetBrowser();
        bool done = false;
        QVariant value;
        browser->EvaluateJavaScript(code, [&](const QVariant& v) {
            value = v;
            done = true;
        }, 0);
        EXPECT_TRUE(WaitUntil([&] { return done; })) << code.toStdString();
        return value;
    }
    bool WaitForJs(const QString& expression)
    {
        // The expression is wrapped in !!( ) so any JavaScript value becomes a boolean. It is
        // evaluated again until true or until the wait times out.
        return WaitUntil([&] { return Js(QStringLiteral("!!(%1)").arg(expression)).toBool(); });
    }

    // The labels as one text, and the same made of the saved-page list's cells of the page.
    std::string Labels()
    {
        // Joins the score label and the count label with " | ", the same shape that ListLabels
        // builds.
        return Narrow(m_panel->GetScoreLabel()->text()) + " | " + Narrow(m_panel->GetCountLabel()->text());
    }
    std::string ListLabels(CPageRecord* page)
    {
        CPageList* list = m_frame->GetPageList();
        EXPECT_NE(list, nullptr);
        if (!list)
            return std::string();
        // Builds the panel's text from the list's cells. For example, score "92.9" and items
        // "2/24" give "점수 92.9 | 24개 중 2개 항목의 점수", with the total after the slash placed first.
        const std::string score = Narrow(list->GetCellText(page, kPageColScore));
        const std::string items = Narrow(list->GetCellText(page, kPageColItems));
        const size_t slash = items.find('/');
        // An items cell without a slash gives "-" for the count part.
        if (slash == std::string::npos)
            return "점수 " + score + " | -";
        return "점수 " + score + " | " + items.substr(slash + 1) + "개 중 " + items.substr(0, slash) + "개 항목의 점수";
    }
    bool ResultComing() { return m_pane->IsResultComingShown(); }

    // The fake clock and the scripted UI are fixture members, so they exist before the frame is
    // created and outlast it.
    CFakeClock m_clock;
    CScriptedUiSeam m_ui;
    std::unique_ptr<CMainFrame> m_frame;
    CEvalPane* m_pane = nullptr;
    CEvalPaneDlg* m_panel = nullptr;
};

}  // namespace

// ---- Building -------------------------------------------------------------------------------

TEST_F(EvalPaneTest, Create_buildsToolbarPanelLabelsAndTrustedResultBrowser)
{
    EXPECT_EQ(m_frame->GetEvalPane(), m_pane);
    EXPECT_EQ(Narrow(m_pane->windowTitle()), "웹 접근성 검사");

    // The four display aids with their tooltips after the two blank buttons.
    std::vector<unsigned> ids;
    // Only visible actions with a command id are collected, which skips the blank buttons and
    // separators.
    for (QAction* action : m_pane->GetToolBar()->actions())
        if (action->isVisible() && ActionCommandId(action) != 0)
            ids.push_back(ActionCommandId(action));
    EXPECT_EQ(ids, (std::vector<unsigned>{33793, 33794, 33795, 33796}));
    EXPECT_EQ(Narrow(m_pane->GetToolBar()->FindCommand(33794)->toolTip()),
              "웹 페이지의 화면색상을 컬러/흑백으로 할 수 있습니다.");

    // The check panel as it starts: check-and-save chosen, its button carrying the saved count.
    EXPECT_EQ(Narrow(m_panel->GetButton(1000)->text()), "페이지 검사");
    // The buttons' counts start at zero because no saved page has been opened yet.
    EXPECT_EQ(Narrow(m_panel->GetButton(1001)->text()), "페이지 검사 및 저장(0)");
    EXPECT_EQ(Narrow(m_panel->GetButton(1002)->text()), "페이지 검사만");
    EXPECT_EQ(Narrow(m_panel->GetButton(1003)->text()), "페이지 저장만(0)");
    EXPECT_TRUE(m_panel->GetRadio(1020)->isChecked());
    EXPECT_EQ(Narrow(m_panel->GetRadio(1021)->text()), "검사만");
    EXPECT_EQ(Narrow(m_panel->GetScoreLabel()->text()), "N/A");
    EXPECT_EQ(Narrow(m_panel->GetCountLabel()->text()), "-/-");
    EXPECT_TRUE(m_panel->GetScoreLabel()->font().bold());

    CHTMLSync* browser = m_pane->GetResultBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->IsTrustedPage());
    EXPECT_TRUE(m_frame->IsResultBrowser(browser));
    EXPECT_FALSE(m_frame->IsResultBrowser(nullptr));
    EXPECT_EQ(Narrow(m_frame->GetPaneResultText()), "웹 접근성 검사 결과가 없습니다.");
}

TEST_F(EvalPaneTest, TooltipOf_usesTheSystemTextsByCommand)
{
    const std::pair<unsigned, const char*> cases[] = {
        {57600, "새로운 프로젝트를 만듭니다.\n(단축키: Ctrl+N)"},
        {33791, "프로그램 환경설정 입니다."},
        {2005, "W3C HTML Validator 검사를 합니다.\n(단축키: Alt+T)"},
        {2006, "W3C CSS Validator 검사를 합니다.\n(단축키: Alt+C)"},
        {33793, "웹 페이지의 스타일시트(CSS)를 적용/해제 할 수 있습니다."},
        {33796, "웹 페이지에 사용된 배경이미지를 보이기/감추기 할 수 있습니다."},
    };
    // Each tooltip is looked up by command id alone, with no toolbar involved.
    for (const auto& c : cases)
        EXPECT_EQ(Narrow(CEvalToolBar::TooltipOf(c.first)), c.second) << c.first;
}

TEST_F(EvalPaneTest, ButtonCounts_followTheSavedPages)
{
    Open(u"http://a/1", true, false);
    Open(u"http://a/2", true, false);
    // The counts are refreshed only on this call, which then reads the two saved pages opened
    // above.
    m_frame->UpdateEvalButtonCounts();
    EXPECT_EQ(Narrow(m_panel->GetButton(1001)->text()), "페이지 검사 및 저장(2)");
    EXPECT_EQ(Narrow(m_panel->GetButton(1003)->text()), "페이지 저장만(2)");
}

// ---- Score labels ---------------------------------------------------------------------------

TEST_F(EvalPaneTest, UpdateScoreLabels_writesScoreAndCountsOrDashes)
{
    CPageRecord* page = Open(u"http://a/", true, false);
    // Two items with findings.
    page->SetScores(kNoWorkView, nullptr, u"/altText:2:1:0:1:-1/linkText:3:3:0:0:-1");
    m_frame->UpdateScoreLabels(page);
    EXPECT_EQ(Narrow(m_panel->GetScoreLabel()->text()), "점수 " + Narrow(AverageScore(*page)));
    EXPECT_EQ(Narrow(m_panel->GetCountLabel()->text()), "24개 중 2개 항목의 점수");

    // Without scores, and without a page.
    page->SetScores(kNoWorkView, nullptr, nullptr);
    m_frame->UpdateScoreLabels(page);
    EXPECT_EQ(Narrow(m_panel->GetScoreLabel()->text()), "점수 -");
    EXPECT_EQ(Narrow(m_panel->GetCountLabel()->text()), "-");
    m_frame->UpdateScoreLabels(nullptr);
    EXPECT_EQ(Narrow(m_panel->GetScoreLabel()->text()), "점수 -");
    EXPECT_EQ(Narrow(m_panel->GetCountLabel()->text()), "-");
}

TEST_F(EvalPaneTest, SetScores_ofThePaneViewUpdatesTheLabels)
{
    CPageRecord* page = Open(u"http://a/", true, true);
    CTargetView* view = ViewOf(page);
    // Scores set for the pane view's id and passed the frame refresh the labels with no call to
    // UpdateScoreLabels.
    m_frame->SetPaneView(view);
    page->SetScores(view->GetViewId(), m_frame.get(), u"/altText:2:1:0:1:-1");
    EXPECT_EQ(Narrow(m_panel->GetScoreLabel()->text()), "점수 " + Narrow(AverageScore(*page)));
    EXPECT_EQ(Narrow(m_panel->GetCountLabel()->text()), "24개 중 1개 항목의 점수");
}

// ---- Check buttons --------------------------------------------------------------------------

TEST_F(EvalPaneTest, CheckButtons_followTheActiveTabAndTheChosenRadio)
{
    CPageRecord* live = Open(u"http://a/", false, true);
    // A live unsaved page shows one check button and the three radios. Choosing the other radio
    // swaps which check button is shown.
    EXPECT_EQ(Shown(), (std::vector<unsigned>{1001, 1020, 1021, 1022}));
    m_panel->GetRadio(1021)->click();
    EXPECT_EQ(Shown(), (std::vector<unsigned>{1002, 1020, 1021, 1022}));
    // Running a shown button goes to the view's check runner.
    m_panel->GetButton(1002)->click();
    EXPECT_EQ(ViewOf(live)->commands, (std::vector<unsigned>{1002}));
    // A view that refuses the command disables the button.
    ViewOf(live)->enabled = false;
    EXPECT_FALSE(Enabled(1002));

    // A saved page's view and the saved-page list show the one button.
    CPageRecord* saved = Open(u"http://a/s", true, true);
    // Saved pages and the list both show the single button 1000, without the radios.
    EXPECT_EQ(Shown(), (std::vector<unsigned>{1000}));
    EXPECT_TRUE(Enabled(1000));
    m_panel->GetButton(1000)->click();
    EXPECT_EQ(ViewOf(saved)->commands, (std::vector<unsigned>{1000}));
    AddSavedList();
    m_frame->GetWorkSpace().ActivateTabOfKind(kTabKindSavedList);
    EXPECT_EQ(Shown(), (std::vector<unsigned>{1000}));
}

TEST_F(EvalPaneTest, CheckButtons_onTheSavedListFollowItsSelection)
{
    CFakeSavedList* list = AddSavedList();
    m_frame->GetWorkSpace().ActivateTabOfKind(kTabKindSavedList);

    // No page: disabled; run anyway (a shortcut), it asks for a page.
    EXPECT_FALSE(Enabled(1000));
    m_ui.AnswerMessageBox(IDOK);
    EXPECT_TRUE(m_panel->DispatchCheckCommand(1000, nullptr));
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(Narrow(m_ui.MessageBoxes()[0].text.c_str()),
              "저장된 페이지 목록에서 검사할 대상 페이지를 선택한 후 다시 시도하십시오.");

    // Two selected rows: the batch check of the list.
    list->selected = 2;
    EXPECT_TRUE(Enabled(1000));
    m_panel->GetButton(1000)->click();
    EXPECT_EQ(list->batchChecks, 1);

    // A current page without a view: only 1000, which opens it to be checked once loaded (a
    // command sent now would be dropped by the loading view).
    CTargetView::startLoading = true;
    list->selected = 1;
    auto* page = new CPageRecord(&m_frame->GetProject(), u"http://a/p", true);
    ASSERT_TRUE(m_frame->GetPages().AddPage(page));
    list->current = page;
    // The probe asks whether 1001 is enabled and records the answer instead of changing a button.
    CCmdUIProbe probe(1001);
    m_panel->DispatchCheckCommand(1001, &probe);
    EXPECT_FALSE(probe.IsEnabled());
    EXPECT_TRUE(Enabled(1000));
    m_panel->GetButton(1000)->click();
    // The flag is cleared before the assertions, so a failing ASSERT cannot leave later views
    // starting as loading.
    CTargetView::startLoading = false;
    ASSERT_NE(ViewOf(page), nullptr);
    EXPECT_EQ(page->m_checkState, kPageStateLoading);
    // The view remembers it must check after loading, because a command sent now would have been
    // dropped.
    EXPECT_EQ(ViewOf(page)->m_checkAfterLoad, 1);
    EXPECT_TRUE(ViewOf(page)->IsBusy());
}

TEST_F(EvalPaneTest, DisplayAids_needAViewInThePane)
{
    // The display aid is disabled until a view is placed beside the pane, and once one is,
    // triggering it sends its command to that view.
    QAction* colour = m_pane->GetToolBar()->FindCommand(33794);
    m_pane->UpdateCommandUi();
    EXPECT_FALSE(colour->isEnabled());

    CPageRecord* page = Open(u"http://a/", false, true);
    m_frame->SetPaneView(ViewOf(page));
    m_pane->UpdateCommandUi();
    EXPECT_TRUE(colour->isEnabled());
    colour->trigger();
    EXPECT_EQ(ViewOf(page)->commands, (std::vector<unsigned>{33794}));
}

// ---- Result page and queries -----------------------------------------------------------------

TEST_F(EvalPaneTest, SelectPage_showsTheResultPageAndItsQueriesReachThePaneView)
{
    CHTMLSync* browser = m_pane->GetResultBrowser();
    ASSERT_NE(browser->GetBrowser(), nullptr);
    // The frame is sized and the pane shown so the result browser has room to load and lay out the
    // page.
    m_frame->resize(1000, 700);
    m_pane->show();

    CPageRecord* page = Open(u"http://a/", true, false);
    // A ready page with stored JSON lets SelectPage read the result again instead of checking the
    // page.
    page->m_checkState = kPageStateReady;
    page->m_resultJson = kSampleJson;
    CPageRecord* other = Open(u"http://a/other", true, false);
    m_frame->SelectPage(0, page, false, 0);
    CTargetView* view = ViewOf(page);
    ASSERT_EQ(m_frame->GetPaneView(), view);

    // The stored JSON was read again: its scores are the page's, and the labels show them with
    // the findings.
    EXPECT_EQ(page->GetScoreCount(), 2);
    // Waits until the document has loaded with the expected title and the result element has
    // children.
    ASSERT_TRUE(WaitForJs(QStringLiteral("document.readyState === 'complete' && document.title === 'Kestrane!' && "
                                         "document.getElementById('kst-result').childElementCount > 0")));
    // The "coming" text must go away before the score label is read.
    ASSERT_TRUE(WaitUntil([&] { return !m_pane->IsResultComingShown(); }));
    EXPECT_EQ(Narrow(m_panel->GetScoreLabel()->text()), "점수 " + Narrow(AverageScore(*page)));

    // The saved-page list active: the page's queries still reach the view the pane shows.
    AddSavedList();
    m_frame->GetWorkSpace().ActivateTabOfKind(kTabKindSavedList);
    ASSERT_EQ(m_frame->GetPaneView(), view);
    // Clicking the first linkText row must send a highlight check carrying that finding's xspath.
    Js(QStringLiteral("document.querySelectorAll('table[data-sectid=\"linkText\"] > tbody > tr')[0].click()"));
    ASSERT_TRUE(WaitUntil([&] { return !view->checks.empty(); }));
    EXPECT_EQ(view->checks[0], std::make_pair(kCheckCmdHighlightFinding, std::string("*h a:nth-of-type(2)")));
    // A raw query must reach OnPageMessage with its "KSAInfos:" prefix removed and the rest
    // unchanged.
    Js(QStringLiteral("cefQuery({request: 'KSAInfos:putScore\\t0\\t0\\tcb\\t{}\\t'})"));
    ASSERT_TRUE(WaitUntil([&] { return !view->messages.empty(); }));
    EXPECT_EQ(view->messages[0], "putScore\t0\t0\tcb\t{}\t");
    // The second page's view must have received nothing, so queries go only to the pane view.
    EXPECT_TRUE(ViewOf(other)->checks.empty());
    EXPECT_TRUE(ViewOf(other)->messages.empty());
}

TEST_F(EvalPaneTest, KsaInfosTarget_isThePaneViewElseTheActiveWorkView)
{
    // With no views at all there is no target.
    EXPECT_EQ(m_frame->GetKsaInfosTarget(), nullptr);
    CPageRecord* first = Open(u"http://a/1", false, true);
    CPageRecord* second = Open(u"http://a/2", true, false);
    // The active view is the target while no pane view is set; the second page was opened without
    // activating it.
    EXPECT_EQ(m_frame->GetKsaInfosTarget(), static_cast<IKsaInfosTarget*>(ViewOf(first)));
    m_frame->SetPaneView(ViewOf(second));
    // A pane view, once set, takes over as the target even though it is not the active view.
    EXPECT_EQ(m_frame->GetKsaInfosTarget(), static_cast<IKsaInfosTarget*>(ViewOf(second)));
}

TEST_F(EvalPaneTest, PageWithoutResult_showsItsStatusText)
{
    CPageRecord* page = Open(u"http://a/", true, false);
    // A frameset page shows its status text even though stored JSON is present, and no HTML.
    page->m_checkState = kPageStateFrameset;
    page->m_resultJson = kSampleJson;
    m_frame->SelectPage(0, page, false, 0);
    EXPECT_EQ(Narrow(m_frame->GetPaneResultText()), Narrow(page->GetStatusText()));
    EXPECT_EQ(Narrow(m_frame->GetPaneResultText()).find("<html"), std::string::npos);
}

TEST_F(EvalPaneTest, NonClickButton_neverTakesTheFocus)
{
    CNonClickButton button(m_frame.get());
    // The button never takes the focus, starts black on white, and SetColors changes the text
    // colour.
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(button.GetTextColor(), QColor(0, 0, 0));
    EXPECT_EQ(button.GetBackgroundColor(), QColor(255, 255, 255));
    button.SetColors(QColor(255, 0, 0), QColor(0, 0, 255));
    EXPECT_EQ(button.GetTextColor(), QColor(255, 0, 0));
}

TEST_F(EvalPaneTest, Divider_clickHidesAndShowsThePane)
{
    CKSTPaneDivider* divider = m_frame->GetPaneDivider();
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->width(), CKSTPaneDivider::kWidth);
    EXPECT_TRUE(divider->IsPaneShown());
    EXPECT_EQ(divider->ArrowColor(), QColor(0xC0, 0xC0, 0xC0));

    // Each click toggles the pane, and the arrow colour shows the state. After showing it again
    // the pane is back in the right dock area.
    QTest::mouseClick(divider, Qt::LeftButton);
    EXPECT_TRUE(m_pane->isHidden());
    EXPECT_FALSE(divider->IsPaneShown());
    EXPECT_EQ(divider->ArrowColor(), QColor(0, 0, 0));

    QTest::mouseClick(divider, Qt::LeftButton);
    EXPECT_FALSE(m_pane->isHidden());
    EXPECT_EQ(m_frame->dockWidgetArea(m_pane), Qt::RightDockWidgetArea);
}

// ---- The page beside the pane ----------------------------------------------------------------

// Whatever road puts a page beside the pane, the pane shows that page at once: its result page
// (with the "coming" text and no score until it has loaded, then the list's score), or the text
// that says why it has none, never the findings of another page or of an earlier check.
TEST_F(EvalPaneTest, showsOnlyThePageBesideIt)
{
    m_frame->resize(1000, 700);
    m_pane->show();
    m_frame->CreateSavedListTab();
    CURLMgrView* listView = m_frame->GetUrlMgrView();
    ASSERT_NE(listView, nullptr);
    CWorkSpace& workspace = m_frame->GetWorkSpace();
    // Waits until the "coming" text is gone, that is, until the result page has loaded.
    const auto resultShown = [&] { return WaitUntil([&] { return !ResultComing(); }); };
    // Activates the list tab, moves the list's focus onto the page, then runs the list view's
    // timer directly, so the pane follows the row without waiting.
    const auto showInList = [&](CPageRecord* page) {
        workspace.ActivateTabOfKind(kTabKindSavedList);
        m_frame->GetPageList()->MoveFocus(kMsgLButtonDown, 0, page, true);
        listView->OnTimer();
    };
    // A saved page in a view, checked, with a stored result.
    const auto checkedPage = [&](const char16_t* address, const char16_t* json) {
        CPageRecord* page = Open(address, true, false);
        page->m_checkState = kPageStateReady;
        page->m_resultJson = json;
        page->SetScores(kNoWorkView, nullptr, nullptr);
        return page;
    };
    struct Case {
        const char* what;
        // Takes the road; the page the pane is to show.
        std::function<CPageRecord*()> road;
        bool coming;  // its result page is on its way
        const char* finding;  // a finding of the page's own result, or none
    };
    int n = 0;
    const auto address = [&n] { return u"http://a.example/" + std::u16string(1, char16_t(u'a' + n++)); };
    std::u16string a1, a2;
    // A checked page whose state turns to a failure while another row is shown, then chosen again.
    const auto failedInList = [&](int state) {
        CPageRecord* page = checkedPage((a1 = address()).c_str(), kSampleJson);
        showInList(page);
        EXPECT_TRUE(resultShown());
        page->m_checkState = state;
        showInList(checkedPage((a2 = address()).c_str(), kOtherJson));
        EXPECT_TRUE(resultShown());
        showInList(page);
        return page;
    };
    const Case cases[] = {
        {"a failed load with a stored result, chosen in the list", [&]() { return failedInList(kPageStateLoadError); },
         false, nullptr},
        {"a failed check with a stored result, chosen in the list",
         [&]() { return failedInList(kPageStateCheckFailed); }, false, nullptr},
        {"a page whose load fails while the pane shows its result", [&]() {
             CPageRecord* page = checkedPage((a1 = address()).c_str(), kSampleJson);
             showInList(page);
             EXPECT_TRUE(resultShown());
             // As the view does when its page becomes a failed load.
             page->m_checkState = kPageStateLoadError;
             // The frame is told directly about the failed load, the way a view would tell it.
             m_frame->ShowPageResults(page, WorkViewOf(page));
             return page;
         }, false, nullptr},
        {"a list row shown after a live page (F2)", [&]() {
             CPageRecord* saved = checkedPage((a1 = address()).c_str(), kOtherJson);
             showInList(saved);
             EXPECT_TRUE(resultShown());
             CPageRecord* live = Open((a2 = address()).c_str(), false, true);
             live->m_checkState = kPageStateReady;
             live->m_resultJson = kSampleJson;
             workspace.ActivateTabOfKind(kTabKindSavedList);
             workspace.ActivateView(ViewOf(live));
             EXPECT_EQ(m_frame->GetPaneView(), ViewOf(live));
             EXPECT_TRUE(resultShown());
             // The saved-list command is dispatched while a live page is beside the pane. The list
             // row's page must then take its place, with its own result on the way.
             m_frame->DispatchCommand(kCmdSavedList, nullptr);
             return saved;
         }, true, "다른 페이지"},
        {"back on a tab whose result page is on its way", [&]() {
             CPageRecord* first = Open((a1 = address()).c_str(), false, true);
             first->m_checkState = kPageStateReady;
             first->m_resultJson = kSampleJson;
             CPageRecord* second = Open((a2 = address()).c_str(), false, true);
             workspace.ActivateView(ViewOf(second));
             EXPECT_TRUE(resultShown());
             // Going back to the first tab, whose result page is still loading, must show "coming"
             // at once, not the second tab's result.
             workspace.ActivateView(ViewOf(first));
             return first;
         }, true, "소개"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPageRecord* page = c.road();
        ASSERT_NE(page, nullptr);
        // At once, before any event.
        EXPECT_EQ(m_frame->GetPaneView(), WorkViewOf(page));
        EXPECT_EQ(ResultComing(), c.coming);
        if (c.coming) {
            EXPECT_EQ(Labels(), "점수 - | -");
        }
        ASSERT_TRUE(resultShown());
        // For saved pages the labels must equal what the list's cells give.
        if (page->m_saved) {
            EXPECT_EQ(Labels(), ListLabels(page));
        }
        CWideText score;
        int count = 0;
        int considered = 0;
        // The expected score text comes from the same formatting the code uses, over the frame's
        // check items.
        const bool scored = FormatPageScore(*page, &m_frame->GetCheckItemRoot(), score, &count, &considered);
        EXPECT_EQ(Narrow(m_panel->GetScoreLabel()->text()), "점수 " + Narrow(score));
        // A state below zero must give no score, dashes in both labels, and the page's status text
        // in the pane.
        if (page->m_checkState < 0) {
            EXPECT_FALSE(scored);
            EXPECT_EQ(Labels(), "점수 - | -");
            EXPECT_EQ(Narrow(m_frame->GetPaneResultText()), Narrow(page->GetStatusText()));
        } else {
            EXPECT_TRUE(scored);
            // Otherwise the loaded result must contain the case's own finding, which rules out
            // another page's findings.
            EXPECT_TRUE(WaitForJs(QStringLiteral("document.getElementById('kst-result') && "
                                                 "document.getElementById('kst-result').textContent.indexOf('%1') >= 0")
                                      .arg(QString::fromUtf8(c.finding))));
        }
    }
}

// With check items hidden after a check, the pane, the saved-page list and the report give the
// page one score: the one a check with those items hidden gives.
TEST_F(EvalPaneTest, scoreWithItemsHiddenIsTheListsAndTheReports)
{
    m_frame->CreateSavedListTab();
    // The report folder is emptied and the global report folder saved, so stale reports cannot
    // match and later tests get the folder back.
    const std::string folder = TestRoot() + "/pane-score-reports/";
    std::filesystem::remove_all(folder);
    const CWideText savedFolder = g_ReportFolder;
    CCheckItemRow& items = m_frame->GetCheckItemRoot();
    int run = 0;
    const auto report = [&]() {
        // A folder of its own: no earlier report of the name.
        g_ReportFolder = WidePath(folder + std::to_string(run++) + "/");
        const size_t before = m_ui.ShellOpens().size();
        // The name dialog is answered with OK, and the detailed report must open exactly one file
        // through the shell.
        AnswerDialog<CReportNameDlg>([](CReportNameDlg& dialog) { dialog.OnOK(); });
        m_frame->DispatchCommand(kReportDetailed, nullptr);
        EXPECT_EQ(m_ui.ShellOpens().size(), before + 1);
        if (m_ui.ShellOpens().size() != before + 1)
            return std::string();
        std::ifstream in(NativePath(CWideText(m_ui.ShellOpens().back().c_str())));
        std::stringstream text;
        text << in.rdbuf();
        std::smatch match;
        const std::string html = text.str();
        // Takes the percentage after the grade class. For example class="grade x">92.9% gives "점수
        // 92.9".
        EXPECT_TRUE(std::regex_search(html, match, std::regex("class=\"grade [^\"]*\">([-0-9.]+)%")));
        return match.size() > 1 ? "점수 " + match[1].str() : std::string();
    };
    struct Case {
        const char* what;
        std::vector<const char16_t*> hidden;
        const char* score;
    };
    // altText 1 of 2 (50), linkText (100) and the five other items that always apply (100).
    const Case cases[] = {
        {"every item shown", {}, "점수 92.9"},
        {"linkText hidden", {u"linkText"}, "점수 91.7"},
        {"altText hidden: it passes as an item that always applies", {u"altText"}, "점수 100.0"},
    };
    CPageRecord* page = Open(u"http://a.example/", true, false);
    page->m_title = u"A";
    page->m_checkState = kPageStateReady;
    page->m_resultJson = kSampleJson;
    // The page is selected and its result loaded once; only the hidden items change between cases.
    m_frame->SelectPage(0, page, false, 0);
    ASSERT_TRUE(WaitUntil([&] { return !ResultComing(); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All flags are cleared before each case, so the items hidden in one case do not stay
        // hidden in the next.
        for (int i = 0; i < items.GetItemCount(); ++i)
            items.GetItem(i)->m_hidden = 0;
        for (const char16_t* key : c.hidden)
            items.FindItem(key)->m_hidden = 1;
        // The labels are recomputed for the new hidden items, and then the pane, the list and the
        // report must all agree.
        m_frame->RefreshScoreLabels();
        EXPECT_EQ(Narrow(m_panel->GetScoreLabel()->text()), c.score);
        EXPECT_EQ(Labels(), ListLabels(page));
        EXPECT_EQ(report(), c.score);
    }
    // The hidden flags and the report folder are put back, so later tests see every item and the
    // usual folder.
    for (int i = 0; i < items.GetItemCount(); ++i)
        items.GetItem(i)->m_hidden = 0;
    g_ReportFolder = savedFolder;
}
