// The main frame and its workspace under the offscreen platform, with work views that have no
// browser: creation with the Korean bars, tabs and page modes, least-used closing, the close
// sequence, start-up, dropped files and the status texts.
#include <gtest/gtest.h>

#include <QDialog>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QCloseEvent>
#include <QSessionManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolBar>
#include <QWindow>

#include "browser/checkerapp.h"
#include "browser/recenturllist.h"
#include "controls/toolbar.h"
#include "controls/treelist.h"
#include "foundation/files.h"
#include "foundation/options.h"
#include "foundation/profile.h"
#include "foundation/urlcheck.h"
#include "mainwindow/frameicons.h"
#include "mainwindow/mainframe.h"
#include "platform/closerequest.h"
#include "projects/urllistsavedlg.h"
#include "projects/pagelist.h"
#include "projects/urlmgrview.h"
#include "support/event_wait.h"
#include "support/fake_clock.h"
#include "support/local_http_server.h"
#include "support/modal_answer.h"
#include "support/scripted_ui.h"
#include "support/shown_text.h"
#include "support/test_env.h"

namespace {

std::string Narrow(const char16_t* text) { return NativePath(CWideText(text)); }
std::string Narrow(const QString& text) { return text.toStdString(); }

// A work view without a browser; the test decides when it is busy.
class CFakeWorkView final : public CWorkViewBase {
public:
    using CWorkViewBase::CWorkViewBase;

    bool IsSourceRequestPending() const override
    {
        if (onBusyQuery)
            onBusyQuery();
        return sourcePending;
    }
    void AddUrlHistory(const char16_t* address, bool alsoToRecent) override
    {
        history.push_back(Narrow(address));
        EXPECT_FALSE(alsoToRecent);
    }

    // A hung page answers no probe from its first one on; silentSince says when a page fell
    // silent (0: it answers).
    void ProbePage(uint32_t now) override
    {
        if (probes++ == 0 && hung)
            silentSince = now;
    }
    bool IsPageStuck(uint32_t now, uint32_t forMs) const override
    {
        return silentSince != 0 && now - silentSince >= forMs;
    }
    void GiveUpPage() override
    {
        ++givenUp;
        sourcePending = false;
        m_checkAfterLoad = 0;
    }

    bool sourcePending = false;
    std::function<void()> onBusyQuery;
    std::vector<std::string> history;
    bool hung = false;
    int probes = 0;
    uint32_t silentSince = 0;
    int givenUp = 0;
};

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_WorkspacePageMode = kPageModeLive;
        g_StatusTextStack.Clear();
        CMainFrame::SetWorkViewFactory([](CMainFrame* frame, CPageRecord* page, int mode) -> CWorkViewBase* {
            return new CFakeWorkView(frame, page, mode);
        });
        m_frame = std::make_unique<CMainFrame>(nullptr);
        m_frame->SetQuitOnClose(false);
        ASSERT_TRUE(m_frame->Create());
    }
    void TearDown() override
    {
        m_frame.reset();
        CMainFrame::SetWorkViewFactory({});
    }

    CWorkSpace& Workspace() { return m_frame->GetWorkSpace(); }
    CPageCollection& Pages() { return m_frame->GetPages(); }

    // A page opened in a (fake) view; not activated unless asked.
    CPageRecord* Open(const char16_t* address, bool saved, bool activate = false)
    {
        auto* page = new CPageRecord(&m_frame->GetProject(), address, saved);
        EXPECT_NE(m_frame->OpenPageInWorkView(page, 0, false, activate), nullptr);
        return page;
    }
    CFakeWorkView* ViewOf(const CPageRecord* page) { return dynamic_cast<CFakeWorkView*>(WorkViewOf(page)); }
    CWorkViewBase* ActiveView() { return dynamic_cast<CWorkViewBase*>(Workspace().GetActiveView()); }
    void AddSavedListTab()
    {
        auto* list = new CSavedPageListTab(&Workspace().GetTabStrip());
        ASSERT_TRUE(Workspace().InsertTab(0, u"저장된 페이지 목록", list));
    }

    CFakeClock m_clock;
    CScriptedUiSeam m_ui;
    std::unique_ptr<CMainFrame> m_frame;
};

// A project file with saved pages at the addresses, written by a document of its own.
class CFileProjectHost final : public CProjectHost {
public:
    CFileProjectHost() : pages(nullptr, nullptr) {}
    CPageCollection& GetProjectPages() override { return pages; }
    CPageCollection pages;
};

std::string WriteProjectFile(const char* name, const std::vector<const char16_t*>& addresses)
{
    const std::string path = TestRoot() + "/" + name;
    DeleteFilePath(WidePath(path));
    CFileProjectHost host;
    CProjectDocument doc(&host);
    host.pages.m_project = &doc;
    for (const char16_t* address : addresses)
        host.pages.AddPage(new CPageRecord(&doc, address, true));
    int detail = 0;
    EXPECT_EQ(doc.WriteFile(WidePath(path), &detail), kWriteOk);
    doc.RemoveAllPages();
    return path;
}

std::vector<std::string> SavedAddresses(CPageCollection& pages)
{
    std::vector<std::string> out;
    for (int i = 0; i < pages.GetPageCount(); ++i)
        if (pages.GetPage(i)->m_saved)
            out.push_back(Narrow(pages.GetPage(i)->m_address));
    return out;
}

std::vector<std::string> MenuTitles(QMenuBar* bar)
{
    std::vector<std::string> titles;
    for (QAction* action : bar->actions())
        titles.push_back(Narrow(action->text()));
    return titles;
}

QAction* FindAction(QMenu* menu, unsigned id)
{
    for (QAction* action : menu->actions()) {
        if (ActionCommandId(action) == id)
            return action;
        if (action->menu())
            if (QAction* found = FindAction(action->menu(), id))
                return found;
    }
    return nullptr;
}

}  // namespace

// ---- Creation -------------------------------------------------------------------------------

TEST_F(MainFrameTest, createBuildsKoreanMenusToolbarStatusAndPane)
{
    EXPECT_EQ(MenuTitles(m_frame->menuBar()),
              (std::vector<std::string>{"파일(&F)", "보기(&V)", "프로젝트(&P)", "보고서(&R)", "도움말(&H)"}));
    QMenu* view = m_frame->menuBar()->actions().at(1)->menu();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Narrow(FindAction(view, 33781)->text()), "실제 페이지 보기(&R)\tF3");
    EXPECT_EQ(Narrow(FindAction(view, 5120)->text()), "페이지 정보(&P)");
    QMenu* file = m_frame->menuBar()->actions().at(0)->menu();
    EXPECT_EQ(Narrow(FindAction(file, 57665)->text()), "끝내기(&X)");
    EXPECT_FALSE(FindAction(file, 57616)->isEnabled());

    // The toolbar's four labels in their places.
    std::vector<std::string> labels;
    for (QAction* action : m_frame->GetToolBar()->actions())
        if (auto* label = dynamic_cast<CMFCToolBarSpace*>(action))
            labels.push_back(NativePath(label->GetContents()));
    EXPECT_EQ(labels, (std::vector<std::string>{"화면", "보고서", "페이지 수집", "W3C 검사"}));

    EXPECT_EQ(m_frame->GetStatusIndicators(), (std::vector<unsigned>{0, 1401, 1403}));
    EXPECT_EQ(Narrow(m_frame->GetEvalPane()->windowTitle()), "웹 접근성 검사");
    EXPECT_EQ(Narrow(m_frame->windowTitle()), "Kestrane - 새 프로젝트(KWCAG 2.1 기준)");
    // Hidden until the start-up continuation shows it.
    m_frame->show();
    EXPECT_FALSE(m_frame->isVisible());
}

TEST_F(MainFrameTest, createLoadsItsIconsAndEveryToolbarCommandHasAnImageOfItsOwn)
{
    EXPECT_FALSE(m_frame->windowIcon().isNull());
    // Dialogs that set no icon of their own show the program's.
    QDialog dialog;
    EXPECT_EQ(dialog.windowIcon().cacheKey(), m_frame->windowIcon().cacheKey());
    EXPECT_FALSE(CToolbarLabel::CheckIcon().isNull());
    std::vector<QImage> images;
    for (QAction* action : m_frame->GetToolBar()->actions()) {
        const unsigned id = ActionCommandId(action);
        if (id == 0 || dynamic_cast<CMFCToolBarSpace*>(action))
            continue;
        ASSERT_FALSE(action->icon().isNull()) << id;
        const QImage image = action->icon().pixmap(kFrameToolbarImageSize).toImage();
        for (const QImage& other : images)
            EXPECT_NE(image, other) << id << " looks like another command";
        images.push_back(image);
    }
    EXPECT_EQ(images.size(), 14u);
    // The list marks: checked, unchecked and mixed differ.
    const QImage checked = FrameIcon(kIconChecked).toImage();
    const QImage unchecked = FrameIcon(kIconUnchecked).toImage();
    const QImage mixed = FrameIcon(kIconMixed).toImage();
    ASSERT_FALSE(checked.isNull() || unchecked.isNull() || mixed.isNull());
    EXPECT_NE(checked, unchecked);
    EXPECT_NE(checked, mixed);
    EXPECT_NE(unchecked, mixed);
    // ... and are the ones the lists draw.
    EXPECT_EQ(CTreeListWnd::CheckStateIcon(1).toImage(), checked);
    EXPECT_EQ(CTreeListWnd::CheckStateIcon(0).toImage(), unchecked);
    EXPECT_EQ(CTreeListWnd::CheckStateIcon(-1).toImage(), mixed);
}

TEST_F(MainFrameTest, startupShowsTheFrameWithTheListTabAndTheStartPage)
{
    const std::string first = WriteProjectFile("first.kst", {u"http://first.example/"});
    const std::string last = WriteProjectFile("last.kst", {u"http://last.example/", u"http://second.example/"});
    g_PendingOpenFiles.Add(WidePath(first));
    g_PendingOpenFiles.Add(WidePath(last));
    m_frame->OnFrameStartup();

    EXPECT_TRUE(m_frame->isVisible());
    // The list, the start page, and a view for each page of the project.
    ASSERT_EQ(Workspace().GetTabCount(), 4);
    EXPECT_EQ(WorkTabKindOf(Workspace().GetTabWindow(0)), kTabKindSavedList);
    ASSERT_NE(m_frame->FirstLivePage(), nullptr);
    CWorkViewBase* start = WorkViewOf(m_frame->FirstLivePage());
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->GetMode(), kPageModeLive);
    EXPECT_EQ(Narrow(start->GetPage()->m_address), Narrow(g_HomeUrl));
    EXPECT_EQ(Narrow(Workspace().GetTabStrip().GetItem(1)->caption), "실제 페이지");
    // Opening a project shows the saved-page list.
    EXPECT_EQ(Workspace().GetActiveView(), Workspace().GetTabWindow(0));
    EXPECT_FALSE(m_frame->GetProject().IsModified());
    // The last project file named on the command line is the project, its pages in views.
    EXPECT_EQ(Narrow(m_frame->GetProject().GetPath()), last);
    EXPECT_EQ(SavedAddresses(Pages()), (std::vector<std::string>{"http://last.example/", "http://second.example/"}));
    for (int i = 0; i < Pages().GetPageCount(); ++i)
        EXPECT_NE(WorkViewOf(Pages().GetPage(i)), nullptr) << i;
    EXPECT_EQ(g_PendingOpenFiles.GetCount(), 0);
    m_frame->OnFrameTimer();
    EXPECT_EQ(Narrow(m_frame->windowTitle()), "Kestrane - " + last);
}

TEST_F(MainFrameTest, firstStartPlacesTheFrameInThreeQuartersOfTheWorkAreaCentred)
{
    SetDesktopMetrics(
        [](RECT& area) {
            area = RECT{0, 0, 1600, 1000};
            return true;
        },
        [] { return SIZE{1600, 1000}; });
    m_frame->OnFrameStartup();
    SetDesktopMetrics(nullptr, nullptr);
    // The restored rectangle; maximizing comes on top of it where the desktop allows.
    EXPECT_EQ(m_frame->normalGeometry(), QRect(200, 125, 1200, 750));
    m_frame->showNormal();
    EXPECT_EQ(m_frame->geometry(), QRect(200, 125, 1200, 750));
    // The saved-page list's buttons show their whole texts.
    QWidget* list = Workspace().GetTabWindow(0);
    ASSERT_NE(list, nullptr);
    const auto buttons = list->findChildren<QPushButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    for (const QPushButton* button : buttons) {
        if (button->isVisibleTo(list)) {
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        }
    }
}

TEST_F(MainFrameTest, aFrameGivenASizeKeepsItAtStart)
{
    m_frame->resize(900, 700);
    m_frame->OnFrameStartup();
    m_frame->showNormal();
    EXPECT_EQ(m_frame->size(), QSize(900, 700));
}

// ---- Workspace tabs --------------------------------------------------------------------------

TEST_F(MainFrameTest, insertTabKeepsTheCurrentTabAndZeroAppends)
{
    AddSavedListTab();
    CPageRecord* a = Open(u"http://a/", false, true);
    CPageRecord* b = Open(u"http://b/", false);
    ASSERT_EQ(Workspace().GetTabCount(), 3);
    EXPECT_EQ(Workspace().GetTabWindow(2), ViewOf(b));  // 0 appended at the end

    // Inserting at the current tab's place moves the current tab right with its window.
    ASSERT_EQ(Workspace().GetCurrentIndex(), 1);
    auto* source = new CSourceViewTab(m_frame.get(), a, &Workspace().GetTabStrip());
    ASSERT_TRUE(Workspace().InsertTab(1, u"웹 페이지 소스", source));
    EXPECT_EQ(Workspace().GetCurrentIndex(), 2);
    EXPECT_EQ(ActiveView(), ViewOf(a));
    EXPECT_EQ(Workspace().GetTabStrip().GetCurSel(), 2);

    EXPECT_FALSE(Workspace().InsertTab(9, u"x", new CSavedPageListTab(nullptr)));
}

TEST_F(MainFrameTest, closingTheSelectedTabShowsItsRightNeighbourElseItsLeft)
{
    AddSavedListTab();
    CPageRecord* s1 = Open(u"http://s1/", true, true);
    CPageRecord* s2 = Open(u"http://s2/", true);
    CPageRecord* s3 = Open(u"http://s3/", true);
    Workspace().ActivateView(ViewOf(s2));
    ASSERT_TRUE(Workspace().CloseTab(ViewOf(s2)));
    EXPECT_EQ(ActiveView(), ViewOf(s3));
    EXPECT_EQ(s2->m_workView, kNoWorkView);
    EXPECT_EQ(Pages().GetPageCount(), 3);  // a saved page stays in the project

    ASSERT_TRUE(Workspace().CloseTab(ViewOf(s3)));
    EXPECT_EQ(ActiveView(), ViewOf(s1));
    EXPECT_EQ(Workspace().GetCurrentIndex(), 1);
    EXPECT_FALSE(Workspace().CloseTab(nullptr));
}

TEST_F(MainFrameTest, tabTooltipsNameTheTabUnderThePointerAfterTabsAreAddedClosedAndScrolled)
{
    CWorkSpaceTab& strip = Workspace().GetTabStrip();
    Workspace().resize(300, 300);
    AddSavedListTab();
    const QString listTip = QStringLiteral("저장된 페이지 목록 입니다.\n(단축키: F2)");
    const QString viewTip = QStringLiteral("웹 페이지 화면 입니다.\n(단축키: Ctrl+1)");
    // The text at the middle of each tab's visible part, by the tab's kind.
    auto check = [&](const char* when) {
        for (int i = 0; i < strip.GetItemCount(); ++i) {
            const CTabCtrlItem* item = strip.GetItem(i);
            if (item->inactive || strip.GetLayout().IsCutOff(*item))
                continue;
            const RECT part = strip.GetLayout().VisiblePart(*item);
            if (part.right - part.left < 4)
                continue;
            const POINT at{(part.left + part.right) / 2, (part.top + part.bottom) / 2};
            const QString expected = dynamic_cast<CSavedPageListTab*>(item->window.data()) ? listTip : viewTip;
            EXPECT_EQ(QString::fromUtf16(strip.TooltipTextAt(at, nullptr)), expected) << when << ", tab " << i;
        }
    };
    std::vector<CPageRecord*> pages;
    for (int i = 0; i < 30; ++i)
        pages.push_back(Open(u"http://s/", false, false));
    check("added");
    // The list tab's place now shows a page: its old tool must not answer there.
    strip.SetCurSel(strip.GetItemCount() - 1);
    ASSERT_TRUE(strip.GetLayout().IsScrollLeftEnabled() || strip.GetLayout().IsScrollRightEnabled())
        << "the strip is too wide for the test";
    check("scrolled");
    ASSERT_TRUE(Workspace().CloseTab(ViewOf(pages[0])));
    check("closed");
}

TEST_F(MainFrameTest, disabledScrollArrowsOfTheTabStripAreDrawnHollow)
{
    CWorkSpaceTab& strip = Workspace().GetTabStrip();
    Workspace().resize(300, 300);
    std::vector<CPageRecord*> pages;
    for (int i = 0; i < 30; ++i)
        pages.push_back(Open(u"http://s/", false, false));
    // Inside a triangle (x 5..9 of a 14-pixel glyph at the button's corner) and on its flat edge.
    struct Case {
        bool leftEnabled;
    };
    auto look = [&](bool left, int x) {
        const RECT r = left ? strip.GetLayout().GetScrollLeftRect() : strip.GetLayout().GetScrollRightRect();
        return strip.grab().toImage().pixelColor(r.left + x, r.top + 7);
    };
    // Scrolled to the start, then by the right button to the end.
    auto scrollToEnd = [&] {
        for (int i = 0; i < 1000 && strip.GetLayout().IsScrollRightEnabled(); ++i) {
            const RECT r = strip.GetLayout().GetScrollRightRect();
            const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            QTest::mousePress(&strip, Qt::LeftButton, {}, at);
            QTest::mouseRelease(&strip, Qt::LeftButton, {}, at);
        }
        QTest::mouseMove(&strip, QPoint(1, strip.height() - 1));  // off the buttons: no hot face
    };
    for (const bool leftEnabled : {false, true}) {
        if (leftEnabled)
            scrollToEnd();
        const Case c{leftEnabled};
        ASSERT_EQ(strip.GetLayout().IsScrollLeftEnabled(), c.leftEnabled);
        ASSERT_NE(strip.GetLayout().IsScrollRightEnabled(), c.leftEnabled);
        const QColor leftInside = look(true, 7);
        const QColor rightInside = look(false, 7);
        const QColor leftEdge = look(true, 9);
        const QColor rightEdge = look(false, 5);
        // The enabled arrow is filled with the glyph colour; the disabled one has only its outline.
        EXPECT_EQ(c.leftEnabled ? leftInside : rightInside, c.leftEnabled ? leftEdge : rightEdge);
        EXPECT_NE(c.leftEnabled ? rightInside : leftInside, c.leftEnabled ? rightEdge : leftEdge)
            << "a disabled arrow must not look enabled";
        EXPECT_EQ(leftEdge, rightEdge);
    }
}

TEST_F(MainFrameTest, switchingPageKindHidesTheOtherKindsTabs)
{
    AddSavedListTab();
    CPageRecord* live = Open(u"http://live/", false, true);
    CPageRecord* saved = Open(u"http://saved/", true);
    TabCtrl& strip = Workspace().GetTabStrip();
    // Opened in the other mode without activation: an inactive tab.
    EXPECT_TRUE(strip.GetItem(2)->inactive);

    Workspace().ActivateView(ViewOf(saved));
    EXPECT_EQ(g_WorkspacePageMode, kPageModeSaved);
    EXPECT_TRUE(strip.GetItem(1)->inactive);
    EXPECT_FALSE(strip.GetItem(2)->inactive);
    EXPECT_FALSE(strip.GetItem(0)->inactive);
    EXPECT_EQ(m_frame->GetStatusIndicators(), (std::vector<unsigned>{0, 1402, 1404}));

    Workspace().ActivateView(ViewOf(live));
    EXPECT_EQ(g_WorkspacePageMode, kPageModeLive);
    EXPECT_FALSE(strip.GetItem(1)->inactive);
    EXPECT_TRUE(strip.GetItem(2)->inactive);
    EXPECT_EQ(m_frame->GetStatusIndicators(), (std::vector<unsigned>{0, 1401}));

    Workspace().ActivateTabOfKind(kTabKindSavedList);
    EXPECT_EQ(m_frame->GetStatusIndicators(), (std::vector<unsigned>{0, 1401, 1403}));
}

TEST_F(MainFrameTest, backgroundViewsStopRenderingUnlessTheirCaptureIsMissing)
{
    AddSavedListTab();
    CPageRecord* live = Open(u"http://live/", false, true);
    CPageRecord* saved = Open(u"http://saved/", true);
    CPageRecord* other = Open(u"http://other/", false);
    Workspace().ActivateView(ViewOf(other));
    EXPECT_TRUE(ViewOf(live)->IsBrowserHidden());
    EXPECT_FALSE(ViewOf(other)->IsBrowserHidden());
    // The saved page has no capture image yet: it keeps rendering in the background.
    EXPECT_FALSE(ViewOf(saved)->IsBrowserHidden());
}

TEST_F(MainFrameTest, doubleClickNeverClosesTheLastLivePage)
{
    AddSavedListTab();
    CPageRecord* first = Open(u"http://one/", false, true);
    TabCtrl& strip = Workspace().GetTabStrip();
    auto centre = [&](int index) {
        RECT rect{};
        EXPECT_TRUE(strip.GetItemRect(index, &rect));
        return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    };
    Workspace().OnStripDoubleClick(centre(1));
    EXPECT_EQ(Workspace().GetTabCount(), 2);

    CPageRecord* second = Open(u"http://two/", false, true);
    Workspace().OnStripDoubleClick(centre(2));
    EXPECT_EQ(Workspace().GetTabCount(), 2);
    EXPECT_EQ(Pages().GetPageCount(), 1);  // the live page left the project with its tab
    EXPECT_EQ(Pages().GetPage(0), first);
    (void)second;
}

TEST_F(MainFrameTest, closeTabCommandSparesTheOnlyLivePage)
{
    AddSavedListTab();
    Open(u"http://one/", false, true);
    CCmdUIProbe probe(kCloseTabCommand);
    m_frame->OnCmdMsg(kCloseTabCommand, &probe);
    EXPECT_FALSE(probe.IsEnabled());

    Open(u"http://two/", false, true);
    CCmdUIProbe again(kCloseTabCommand);
    m_frame->OnCmdMsg(kCloseTabCommand, &again);
    EXPECT_TRUE(again.IsEnabled());
    EXPECT_TRUE(RunCommand(m_frame.get(), kCloseTabCommand));
    EXPECT_EQ(Pages().GetPageCount(), 1);
}

TEST_F(MainFrameTest, sourceTabOpensOnceAndTogglesWithItsView)
{
    AddSavedListTab();
    CPageRecord* page = Open(u"http://a/", false, true);
    page->m_pageSource = u".<html>";
    ASSERT_TRUE(RunCommand(m_frame.get(), kCmdSourceTab));
    int index = -1;
    CSourceViewTab* source = m_frame->FindSourceView(page, &index);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(Workspace().GetActiveView(), source);
    EXPECT_EQ(Narrow(source->GetText()), "<html>");

    RunCommand(m_frame.get(), kCmdSourceTab);  // back to the view
    EXPECT_EQ(ActiveView(), ViewOf(page));
    RunCommand(m_frame.get(), kCmdSourceTab);  // to the same source tab
    EXPECT_EQ(Workspace().GetActiveView(), source);
    EXPECT_EQ(Workspace().GetTabCount(), 3);
}

TEST_F(MainFrameTest, liveSwitchGoesToTheSavedPageOfTheSameAddress)
{
    AddSavedListTab();
    CPageRecord* live = Open(u"http://site/", false, true);
    Open(u"http://other/", true);
    CPageRecord* saved = Open(u"HTTP://SITE/", true);
    Workspace().ActivateView(ViewOf(live));
    RunCommand(m_frame.get(), kCmdSavedPage);
    EXPECT_EQ(ActiveView(), ViewOf(saved));
    EXPECT_EQ(m_frame->GetCurrentPage(), saved);

    RunCommand(m_frame.get(), kCmdLivePage);
    EXPECT_EQ(ActiveView(), ViewOf(live));
}

TEST_F(MainFrameTest, liveViewsSeedTheirHistoryFromTheRecentList)
{
    CRecentUrlList recent(0, u"Recent URL List", u"URL%d", 25, 30);
    recent.Add(u"http://old/");
    recent.Add(u"ftp://skip/");
    recent.Add(u"HTTPS://new/");
    m_frame->SetRecentUrlList(&recent);
    CPageRecord* page = Open(u"about:blank", false);
    // From the last entry to the first, so the list's first ends up first.
    EXPECT_EQ(ViewOf(page)->history, (std::vector<std::string>{"http://old/", "HTTPS://new/"}));
    CPageRecord* saved = Open(u"http://s/", true);
    EXPECT_TRUE(ViewOf(saved)->history.empty());
    m_frame->SetRecentUrlList(nullptr);
}

// ---- Least-used closing ----------------------------------------------------------------------

TEST_F(MainFrameTest, timerClosesTheLeastUsedIdleViewBeyondTen)
{
    AddSavedListTab();
    std::vector<CPageRecord*> saved;
    for (int i = 0; i < 10; ++i) {
        CWideText url;
        url.Format(u"http://s%d/", i);
        saved.push_back(Open(url, true));
    }
    m_clock.Advance(20000);
    m_frame->OnFrameTimer();
    EXPECT_EQ(m_frame->CountOpenWorkViews(), 10);

    saved.push_back(Open(u"http://s10/", true));
    ViewOf(saved[0])->m_checkAfterLoad = 1;     // busy
    Workspace().ActivateView(ViewOf(saved[1]));  // the page to keep
    m_frame->OnFrameTimer();
    EXPECT_EQ(m_frame->CountOpenWorkViews(), 10);
    EXPECT_NE(saved[0]->m_workView, kNoWorkView);
    EXPECT_NE(saved[1]->m_workView, kNoWorkView);
    EXPECT_EQ(saved[2]->m_workView, kNoWorkView);
    EXPECT_EQ(Pages().GetPageCount(), 11);
}

TEST_F(MainFrameTest, freshViewsAreNotClosedByTheTimer)
{
    for (int i = 0; i < 11; ++i) {
        CWideText url;
        url.Format(u"http://s%d/", i);
        Open(url, true);
    }
    m_clock.Advance(15000);
    m_frame->OnFrameTimer();
    EXPECT_EQ(m_frame->CountOpenWorkViews(), 11);
    // The other form closes nothing and names the oldest page.
    EXPECT_EQ(m_frame->CloseLeastUsedWorkView(0, 0, 0, nullptr), Pages().GetPage(0));
}

// ---- Closing ---------------------------------------------------------------------------------

TEST_F(MainFrameTest, closeWithABusyViewRetriesAndClosesOnlyWhenAllAreIdle)
{
    QSignalSpy closed(m_frame.get(), &CMainFrame::frameClosed);
    m_frame->GetProject().SetModified(true);
    m_ui.AnswerMessageBox(IDNO);
    CPageRecord* live = Open(u"http://live/", false, true);
    CPageRecord* saved = Open(u"http://saved/", true);
    ViewOf(saved)->sourcePending = true;
    // A check waiting for its page holds nothing: it goes with its view.
    ViewOf(live)->m_checkAfterLoad = 1;

    EXPECT_FALSE(m_frame->TryClose());
    EXPECT_TRUE(m_frame->IsCloseInProgress());
    EXPECT_TRUE(m_frame->IsCloseRetryScheduled());
    // Nothing closed while a view is busy; the live page is still there.
    EXPECT_NE(ViewOf(live), nullptr);
    EXPECT_EQ(Pages().GetPageCount(), 2);

    m_clock.Advance(1000);
    m_frame->RetryClose();
    EXPECT_FALSE(m_frame->IsClosed());
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);  // asked on the first try only
    EXPECT_EQ(Narrow(m_ui.MessageBoxes()[0].caption.c_str()), "프로젝트 저장");

    ViewOf(saved)->sourcePending = false;
    m_frame->RetryClose();
    EXPECT_TRUE(m_frame->IsClosed());
    EXPECT_EQ(Pages().GetPageCount(), 0);
    EXPECT_EQ(Workspace().GetTabCount(), 0);
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(MainFrameTest, idleCheckWithCloseClosesNothingWhileAnyViewIsBusy)
{
    CPageRecord* live = Open(u"http://live/", false, true);
    CPageRecord* saved = Open(u"http://saved/", true);
    ViewOf(saved)->m_checkAfterLoad = 1;
    EXPECT_FALSE(m_frame->AllWorkViewsIdle(true));
    EXPECT_NE(ViewOf(live), nullptr);
    EXPECT_EQ(Pages().GetPageCount(), 2);

    ViewOf(saved)->m_checkAfterLoad = 0;
    EXPECT_TRUE(m_frame->AllWorkViewsIdle(false));
    EXPECT_NE(ViewOf(live), nullptr);
    EXPECT_TRUE(m_frame->AllWorkViewsIdle(true));
    EXPECT_EQ(saved->m_workView, kNoWorkView);
    EXPECT_EQ(Pages().GetPageCount(), 1);  // the live page went with its tab
}

TEST_F(MainFrameTest, closeGivesUpAfterTheWaitAndKeepsEveryPage)
{
    CPageRecord* live = Open(u"http://live/", false, true);
    ViewOf(live)->sourcePending = true;
    EXPECT_FALSE(m_frame->TryClose());
    m_clock.Advance(kCloseWaitMs + 1);
    m_ui.AnswerMessageBox(IDOK);
    m_frame->RetryClose();
    EXPECT_FALSE(m_frame->IsCloseInProgress());
    EXPECT_FALSE(m_frame->IsCloseRetryScheduled());
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(Narrow(m_ui.MessageBoxes()[0].text.c_str()),
              "웹브라우저가 동작중이므로 종료가 되지 않습니다.\n\n잠시후 다시 시도하십시오");
    EXPECT_EQ(Pages().GetPageCount(), 1);
    EXPECT_NE(ViewOf(live), nullptr);

    // The next close asks the save question again.
    m_frame->GetProject().SetModified(true);
    m_ui.AnswerMessageBox(IDCANCEL);
    EXPECT_FALSE(m_frame->TryClose());
    EXPECT_FALSE(m_frame->IsCloseInProgress());
    EXPECT_EQ(m_ui.MessageBoxes().size(), 2u);
}

TEST_F(MainFrameTest, closeWaitEndGivesUpBusyViewsOnlyWhenNoneOfTheirPagesAnswers)
{
    struct Case {
        const char* name;
        bool firstHung;
        bool secondBusy;
        bool secondHung;
        uint32_t firstSilentAt;  // after the first try; 0: as firstHung says
        uint32_t endsAt;         // closed (or 4191) this long after the first try
        bool closes;             // else 4191 and every page kept
    };
    const uint32_t wait = kCloseWaitMs;
    const uint32_t silence = kUnresponsivePageMs;
    const Case cases[] = {
        {"one busy view whose page answers nothing", true, false, false, 0, wait, true},
        {"two busy views whose pages answer nothing", true, true, true, 0, wait, true},
        {"a busy view whose page answers", false, false, false, 0, wait, false},
        {"a page that answers nothing beside one that answers", true, true, false, 0, wait, false},
        {"a page falling silent late in the wait", false, false, false, wait - 100, wait - 100 + silence, true},
        {"a page silent for long enough when the wait ends", false, false, false, wait - silence, wait, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const uint32_t start = 1000000;
        m_clock.SetMonotonicMs(start);
        CScriptedUiSeam ui;
        CPageRecord* first = Open(u"http://first/", false, true);
        CPageRecord* second = Open(u"http://second/", true);
        CFakeWorkView* firstView = ViewOf(first);
        CFakeWorkView* secondView = ViewOf(second);
        firstView->sourcePending = true;
        firstView->hung = c.firstHung;
        secondView->sourcePending = c.secondBusy;
        secondView->hung = c.secondHung;

        EXPECT_FALSE(m_frame->TryClose());
        EXPECT_GE(firstView->probes, 1) << "busy views are asked at once";
        EXPECT_EQ(secondView->probes > 0, c.secondBusy) << "idle views are not asked";
        // Tries every 100 ms up to just before the end.
        for (uint32_t t = 100; t < c.endsAt; t += 100) {
            m_clock.SetMonotonicMs(start + t);
            if (c.firstSilentAt != 0 && t >= c.firstSilentAt && firstView->silentSince == 0)
                firstView->silentSince = start + t;
            m_frame->RetryClose();
            ASSERT_FALSE(m_frame->IsClosed()) << t;
            ASSERT_TRUE(m_frame->IsCloseInProgress()) << t;
        }
        EXPECT_EQ(firstView->givenUp, 0) << "nothing is given up before the end";
        m_clock.SetMonotonicMs(start + c.endsAt);
        if (!c.closes)
            ui.AnswerMessageBox(IDOK);
        m_frame->RetryClose();
        EXPECT_EQ(m_frame->IsClosed(), c.closes);
        EXPECT_EQ(ui.MessageBoxes().size(), c.closes ? 0u : 1u);
        if (c.closes) {
            EXPECT_EQ(Workspace().GetTabCount(), 0);
            EXPECT_EQ(Pages().GetPageCount(), 0);
        } else {
            EXPECT_EQ(firstView->givenUp + secondView->givenUp, 0) << "nothing given up when the close cannot end";
            EXPECT_EQ(Pages().GetPageCount(), 2);
            EXPECT_FALSE(m_frame->IsCloseInProgress());
        }
    }
}

TEST_F(MainFrameTest, endSessionWaitsBoundedWhileEventsFlow)
{
    CPageRecord* live = Open(u"http://live/", false, true);
    Open(u"http://saved/", true);
    bool delivered = false;
    QMetaObject::invokeMethod(m_frame.get(), [&delivered] { delivered = true; }, Qt::QueuedConnection);
    CFakeWorkView* busy = ViewOf(live);
    busy->sourcePending = true;
    busy->onBusyQuery = [this] { m_clock.Advance(500); };

    EXPECT_FALSE(m_frame->EndSession(4500));
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(m_frame->IsClosed());
    EXPECT_EQ(Pages().GetPageCount(), 0);
}

TEST_F(MainFrameTest, sessionEnd_asksWhenAskedAndKeepsEverythingUntilTheSessionEnds)
{
    CPageRecord* live = Open(u"http://live/", false, true);
    Open(u"http://saved/", true);
    m_frame->GetProject().SetModified(true);
    // The user cancels the save question: the session may not end.
    m_ui.AnswerMessageBox(IDCANCEL);
    EXPECT_FALSE(m_frame->CommitSessionData(true));
    // "No": the session may end, but another program may still refuse it: everything stays.
    m_ui.AnswerMessageBox(IDNO);
    EXPECT_TRUE(m_frame->CommitSessionData(true));
    EXPECT_FALSE(m_frame->IsClosed());
    EXPECT_EQ(Pages().GetPageCount(), 2);
    EXPECT_NE(WorkViewOf(live), nullptr);
}

TEST_F(MainFrameTest, sessionEnd_theDesktopsCommitRequestThenItsQuitCloseEveryPage)
{
    Open(u"http://live/", false, true);
    Open(u"http://saved/", true);
    m_frame->GetProject().SetModified(true);
    // A visible window that refuses to close keeps the test's application running, as any such
    // window cancels a quit; the application's filters (the frame's) have seen the quit by then.
    class CRefusesToClose final : public QWidget {
    protected:
        void closeEvent(QCloseEvent* event) override { event->ignore(); }
    } keepRunning;
    keepRunning.show();
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto quit = [app] {
        QEvent event(QEvent::Quit);
        QCoreApplication::sendEvent(app, &event);
    };
    // A quit that no commit request came before is no session end.
    quit();
    EXPECT_FALSE(m_frame->IsClosed());
    EXPECT_EQ(Pages().GetPageCount(), 2);
    // The desktop's commit request (no interaction on this platform, so no question), then its
    // quit: the pages close without a question (the scripted seam fails on any box).
    QSessionManager* manager = app->findChild<QSessionManager*>();
    ASSERT_NE(manager, nullptr);
    ASSERT_FALSE(manager->allowsInteraction());
    emit app->commitDataRequest(*manager);
    EXPECT_FALSE(m_frame->IsClosed());
    quit();
    EXPECT_TRUE(m_frame->IsClosed());
    EXPECT_EQ(Pages().GetPageCount(), 0);
    EXPECT_TRUE(keepRunning.isVisible());
}

TEST_F(MainFrameTest, quitWithoutASessionCommit_isNoSessionEnd)
{
    Open(u"http://live/", false, true);
    EXPECT_FALSE(m_frame->OnSessionQuit());
    EXPECT_FALSE(m_frame->IsClosed());
    EXPECT_EQ(Pages().GetPageCount(), 1);
}

// ---- Status texts, drops, delegates ----------------------------------------------------------

TEST_F(MainFrameTest, statusTextsShowInTheFirstPane)
{
    AddSavedListTab();
    m_frame->PushStatusTextId(4063, false);
    m_frame->PushStatusText(u"프로젝트 열기중...", false);
    EXPECT_EQ(Narrow(m_frame->GetStatusPaneText(0)), "프로젝트 열기중...");
    m_frame->PushStatusText(nullptr, false);
    EXPECT_EQ(Narrow(m_frame->GetStatusPaneText(0)), "");
    EXPECT_EQ(g_StatusTextStack.GetCount(), 1);
    // A page's title or address is shown as written, never taken for markup.
    m_frame->PushStatusText(reinterpret_cast<const char16_t*>(kMarkupTitle.utf16()), false);
    const auto* pane = m_frame->findChild<QLabel*>(QStringLiteral("StatusPane0"));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(ShownText(pane), kMarkupTitle);
    for (const QLabel* indicator : m_frame->statusBar()->findChildren<QLabel*>())
        EXPECT_EQ(indicator->textFormat(), Qt::PlainText) << indicator->objectName().toStdString();
    m_frame->PushStatusText(nullptr, false);
    EXPECT_EQ(g_StatusTextStack.GetCount(), 1);

    Open(u"http://s/", true);
    EXPECT_EQ(Narrow(m_frame->GetStatusPaneText(1401)), "전체 페이지 수: 1");
    EXPECT_EQ(Narrow(m_frame->GetStatusPaneText(1403)), "전체 캡쳐화면 수: 0");
    EXPECT_EQ(Narrow(m_frame->GetStatusPaneText(1402)), "페이지 수: 1              ");
}

TEST_F(MainFrameTest, droppedProjectFileIsKeptAndOthersAreReported)
{
    const std::string site = WriteProjectFile("Site.KST", {u"http://site.example/"});
    m_ui.AnswerMessageBox(IDOK);
    m_frame->DropFiles({WidePath(site), CWideText(u"/p/notes.txt")});
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(Narrow(m_frame->GetProject().GetPath()), site);
    EXPECT_EQ(SavedAddresses(Pages()), std::vector<std::string>{"http://site.example/"});
}

TEST_F(MainFrameTest, droppedProjectAsksToSaveTheModifiedOneFirst)
{
    const std::string site = WriteProjectFile("Dropped.kst", {u"http://site.example/"});
    Open(u"http://mine.example/", true);
    m_frame->GetProject().SetModified(true);
    m_ui.AnswerMessageBox(IDCANCEL);
    m_frame->DropFiles({WidePath(site)});
    EXPECT_EQ(SavedAddresses(Pages()), std::vector<std::string>{"http://mine.example/"});
    EXPECT_TRUE(m_frame->GetProject().IsModified());
}

TEST_F(MainFrameTest, yesAtCloseSavesTheProjectAndCloses)
{
    const std::string path = TestRoot() + "/closing.kst";
    DeleteFilePath(WidePath(path));
    Open(u"http://live/", false, true);
    Open(u"http://saved.example/", true);
    m_frame->GetProject().SetModified(true);
    // Yes, then the save dialog cancelled: nothing closes.
    m_ui.AnswerMessageBox(IDYES);
    m_ui.CancelFileDialog();
    EXPECT_FALSE(m_frame->TryClose());
    EXPECT_FALSE(m_frame->IsClosed());
    EXPECT_EQ(Pages().GetPageCount(), 2);
    // Yes and a file: saved, then closed.
    m_ui.AnswerMessageBox(IDYES);
    m_ui.AnswerFileDialog(std::u16string(WidePath(path).Get()).c_str());
    EXPECT_TRUE(m_frame->TryClose());
    EXPECT_TRUE(m_frame->IsClosed());
    CFileProjectHost host;
    CProjectDocument doc(&host);
    host.pages.m_project = &doc;
    ASSERT_EQ(doc.Open(WidePath(path), false), kPackOk);
    EXPECT_EQ(SavedAddresses(host.pages), std::vector<std::string>{"http://saved.example/"});
    doc.RemoveAllPages();
}

TEST_F(MainFrameTest, fileCommandsFollowTheProject)
{
    for (unsigned id : {kCmdFileNew, kCmdFileOpen, kCmdFileSaveAs}) {
        CCmdUIProbe probe(id);
        m_frame->OnCmdMsg(id, &probe);
        EXPECT_TRUE(probe.IsEnabled()) << id;
    }
    CCmdUIProbe save(kCmdFileSave);
    m_frame->OnCmdMsg(kCmdFileSave, &save);
    EXPECT_FALSE(save.IsEnabled());
    m_frame->GetProject().SetModified(true);
    CCmdUIProbe modified(kCmdFileSave);
    m_frame->OnCmdMsg(kCmdFileSave, &modified);
    EXPECT_TRUE(modified.IsEnabled());
    // Open through the menu command: the dialog, then the project.
    const std::string site = WriteProjectFile("Menu.kst", {u"http://menu.example/"});
    m_ui.AnswerFileDialog(std::u16string(WidePath(site).Get()).c_str());
    m_ui.AnswerMessageBox(IDNO);
    ASSERT_TRUE(RunCommand(m_frame.get(), kCmdFileOpen));
    EXPECT_EQ(Narrow(m_frame->GetProject().GetPath()), site);
    EXPECT_TRUE(m_ui.FileDialogs().at(0).open);
    EXPECT_EQ(Narrow(m_ui.FileDialogs().at(0).title), "프로젝트 열기");
    // The recent-file list shows it in the file menu.
    QMenu* file = m_frame->menuBar()->actions().at(0)->menu();
    emit file->aboutToShow();
    QAction* recent = FindAction(file, kCmdRecentFirst);
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(Narrow(recent->text()), "&1 " + site);
    EXPECT_TRUE(recent->isEnabled());
}

TEST_F(MainFrameTest, tooltipModeCommandSetsTheDelayAndSavesIt)
{
    ASSERT_TRUE(RunCommand(m_frame.get(), 22100));
    EXPECT_EQ(m_frame->GetTooltipDelay(), -2);
    EXPECT_EQ(g_Options.m_tooltipCommand, 22100u);
    CCmdUIProbe probe(22104);
    m_frame->OnCmdMsg(22104, &probe);
    EXPECT_TRUE(probe.IsEnabled());
    RunCommand(m_frame.get(), 22101);
    EXPECT_EQ(m_frame->GetTooltipDelay(), -1);
}

TEST_F(MainFrameTest, checkUrlUsesTheAddressCheck)
{
    struct Row {
        const char16_t* in;
        bool normalise;
        int scheme;
        bool dropFragment;
        bool extensions;
        int result;
        const char* out;
    };
    const Row rows[] = {
        {u"https://Example.com", true, 2, false, false, kAddressAccepted, "https://example.com/"},
        {u"example.com/a/./././b#top", true, 2, true, false, kAddressAccepted, "http://example.com/a/b"},
        {u"example.com/x", false, kNoDefaultScheme, false, false, kAddressBadScheme, "example.com/x"},
        {u"http://host:99999/", true, 2, false, false, kAddressBadHost, "http://host:99999/"},
        {u"http://user@host/", true, 2, false, false, kAddressBadParts, "http://user@host/"},
        {u"http://host/b.PDF", false, 2, false, true, kAddressExcludedType, "http://host/b.PDF"},
    };
    for (const Row& row : rows) {
        CWideText address(row.in);
        EXPECT_EQ(m_frame->CheckUrl(address, row.normalise, row.scheme, row.dropFragment, row.extensions), row.result)
            << Narrow(row.in);
        EXPECT_EQ(Narrow(address), row.out) << Narrow(row.in);
    }
}

TEST_F(MainFrameTest, savedPagesFromFilesLoadOnlyWebAddresses)
{
    const std::string path = WriteProjectFile("Addresses.kst", {u"file:///etc/passwd", u"javascript:alert(1)",
                                                                u"http://fine.example/"});
    ASSERT_EQ(m_frame->GetProject().Open(WidePath(path), false), kPackOk);
    ASSERT_EQ(SavedAddresses(Pages()),
              (std::vector<std::string>{"file:///etc/passwd", "javascript:alert(1)", "http://fine.example/"}));
    std::vector<bool> withView;
    for (int i = 0; i < Pages().GetPageCount(); ++i)
        withView.push_back(WorkViewOf(Pages().GetPage(i)) != nullptr);
    EXPECT_EQ(withView, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(m_frame->OpenPageInWorkView(Pages().GetPage(0), 0, false, true), nullptr);
}

// ---- A close by any road asks before a day's work goes ---------------------------------------

namespace {

std::vector<std::string> Texts(const CScriptedUiSeam& ui, size_t from = 0)
{
    std::vector<std::string> texts;
    for (size_t i = from; i < ui.MessageBoxes().size(); ++i)
        texts.push_back(Narrow(ui.MessageBoxes()[i].text.c_str()));
    return texts;
}

const char* const kDeskCollecting = "종료 하시겠습니까?\n수집 및 설정정보가 저장되지 않습니다.";
const char* const kDeskSevenNotSaved = "7 개의 페이지가 저장되지 않았습니다.\n\n그래도 종료 하시겠습니까?";
const char* const kSaveProject = "현재 편집중인 내용을 저장 하시겠습니까?";

}  // namespace

// The crawl desk's collection goes with the program only after its own question: a desk that
// collects, or holds collected pages not saved, asks first (in front, owning its question);
// 아니오 keeps the program, the desk and its collection as they were; 예 goes on to the
// project's question, whose 취소 keeps everything too. A desk with nothing collected asks
// nothing. Every road of the close: the window's close button (the window system's close),
// 끝내기, and the session's end.
TEST_F(MainFrameTest, closeAsksTheCrawlDesksQuestionFirstWhenClosingLosesItsPages)
{
    enum Desk { kRulesOnly, kCollecting, kSevenNotSaved };
    enum Road { kWindowClose, kExitCommand, kSessionEnd };
    const struct Row {
        const char* name;
        Desk desk;
        Road road;
        int deskAnswer;     // 0: not asked
        int projectAnswer;  // 0: not asked
        bool closed;
    } rows[] = {
        {"collecting, 아니오", kCollecting, kWindowClose, IDNO, 0, false},
        {"collecting, 예, not saved", kCollecting, kWindowClose, IDYES, IDNO, true},
        {"collecting, 끝내기, 아니오", kCollecting, kExitCommand, IDNO, 0, false},
        {"7 not saved, 아니오", kSevenNotSaved, kWindowClose, IDNO, 0, false},
        {"7 not saved, 예, project 취소", kSevenNotSaved, kWindowClose, IDYES, IDCANCEL, false},
        {"7 not saved, 끝내기, 예, not saved", kSevenNotSaved, kExitCommand, IDYES, IDNO, true},
        {"7 not saved, session end, 아니오", kSevenNotSaved, kSessionEnd, IDNO, 0, false},
        {"nothing collected", kRulesOnly, kWindowClose, 0, IDNO, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_frame.reset();
        m_frame = std::make_unique<CMainFrame>(nullptr);
        m_frame->SetQuitOnClose(false);
        ASSERT_TRUE(m_frame->Create());
        m_frame->show();
        m_frame->GetProject().SetModified(true);
        m_frame->ShowCrawlDesk();
        QPointer<CCrawlDesk> desk(m_frame->GetCrawlDesk());
        ASSERT_TRUE(desk);
        // A rule whose address answers nothing at once: the crawl is still under way when the
        // close comes.
        ASSERT_TRUE(desk->Session().AddStartUrl(false, u"http://127.0.0.1:9/").entry);
        if (row.desk != kRulesOnly)
            desk->OnCommand(kCrawlCmdNext);
        if (row.desk == kSevenNotSaved) {
            for (int i = 0; i < 7; ++i) {
                CWideText address;
                address.Format(u"http://127.0.0.1:9/p%d.html", i);
                auto* entry = new CCrawlEntry(nullptr, address);
                entry->m_doneTick = 5;
                desk->Session().AddEntry(entry);
            }
            desk->OnCommand(kCrawlCmdNext);
            ASSERT_EQ(desk->GetStep(), kCrawlStepSave);
        }
        const int entries = desk->Session().GetEntryCount();
        const int step = desk->GetStep();

        const size_t before = m_ui.MessageBoxes().size();
        std::vector<std::string> expected;
        if (row.deskAnswer != 0) {
            m_ui.AnswerMessageBox(row.deskAnswer);
            expected.push_back(row.desk == kSevenNotSaved ? kDeskSevenNotSaved : kDeskCollecting);
        }
        if (row.projectAnswer != 0)
            m_ui.AnswerMessageBox(row.projectAnswer);
        if (row.road == kWindowClose)
            m_frame->windowHandle()->close();
        else if (row.road == kExitCommand)
            EXPECT_TRUE(RunCommand(m_frame.get(), kCmdExit));
        else
            EXPECT_EQ(m_frame->CommitSessionData(true), row.closed);
        const std::vector<std::string> asked = Texts(m_ui, before);
        ASSERT_EQ(asked.size(), expected.size() + (row.projectAnswer != 0 ? 1 : 0));
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(asked[i], expected[i]);
            EXPECT_EQ(m_ui.MessageBoxes()[before + i].owner, desk.data()) << "the desk owns its question";
            EXPECT_EQ(m_ui.MessageBoxes()[before + i].type & 0xF, unsigned(MB_YESNO));
        }
        if (row.projectAnswer != 0) {
            EXPECT_EQ(asked.back().rfind(kSaveProject, 0), 0u) << asked.back();
        }
        EXPECT_EQ(m_frame->IsClosed(), row.closed && row.road != kSessionEnd);
        if (!row.closed) {
            // Program, desk and collection as they were.
            ASSERT_TRUE(desk);
            EXPECT_TRUE(desk->isVisible());
            EXPECT_EQ(desk->GetStep(), step);
            EXPECT_EQ(desk->Session().GetEntryCount(), entries);
            EXPECT_EQ(desk->CountUnsavedPages(), row.desk == kSevenNotSaved ? 7 : 0);
            EXPECT_FALSE(m_frame->IsCloseInProgress());
        }
    }
}

// The desk's own close button asks as its 닫기 does when closing loses pages, and a desk with
// nothing collected closes at once; 아니오 keeps the desk and its pages.
TEST_F(MainFrameTest, theCrawlDesksCloseButtonAsksWhenItHoldsPagesNotSaved)
{
    m_frame->show();
    for (const bool withPages : {true, false}) {
        SCOPED_TRACE(withPages ? "7 pages" : "rules only");
        m_frame->ShowCrawlDesk();
        QPointer<CCrawlDesk> desk(m_frame->GetCrawlDesk());
        ASSERT_TRUE(desk);
        ASSERT_TRUE(desk->Session().AddStartUrl(false, u"http://127.0.0.1:9/").entry);
        if (withPages) {
            desk->OnCommand(kCrawlCmdNext);
            for (int i = 0; i < 7; ++i) {
                CWideText address;
                address.Format(u"http://127.0.0.1:9/p%d.html", i);
                auto* entry = new CCrawlEntry(nullptr, address);
                entry->m_doneTick = 5;
                desk->Session().AddEntry(entry);
            }
            desk->OnCommand(kCrawlCmdNext);
            m_ui.AnswerMessageBox(IDNO);
        }
        const size_t before = m_ui.MessageBoxes().size();
        desk->windowHandle()->close();
        if (withPages) {
            EXPECT_EQ(Texts(m_ui, before), std::vector<std::string>{kDeskSevenNotSaved});
            ASSERT_TRUE(desk);
            EXPECT_TRUE(desk->isVisible());
            EXPECT_EQ(desk->CountUnsavedPages(), 7);
            m_ui.AnswerMessageBox(IDYES);
            desk->windowHandle()->close();
            EXPECT_EQ(Texts(m_ui, before).size(), 2u);
        } else {
            EXPECT_EQ(Texts(m_ui, before).size(), 0u);
        }
        // Gone with its collection.
        ASSERT_TRUE(KstWaitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !desk && m_frame->GetCrawlDesk() == nullptr;
            },
            5000));
    }
}

namespace {

// Runs steps inside the application's own event loop, as the program runs it: true when the
// program ended that loop, false when it still ran once the bound passed.
bool RunsToTheProgramsEnd(const std::function<void()>& steps)
{
    constexpr int kStillRunning = 99;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(kStillRunning); });
    bound.start(20000);
    QTimer::singleShot(0, QCoreApplication::instance(), steps);
    const bool ended = QCoreApplication::exec() == 0;
    // A quit the last window's close posted after the end belongs to this run only.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    return ended;
}

QPushButton* ButtonOf(QWidget* window, const char* text)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == QString::fromUtf8(text))
            return button;
    }
    return nullptr;
}

}  // namespace

// One close while the desk collects, one question about the crawl, on every road: 예 goes on
// to the project's question (when the project changed) and the program ends, its desk with it,
// and nothing asks again on the way out; 아니오 (or the project's 취소) keeps the program, its
// window, the desk and the crawl under way, and the next close is a close of its own (its
// questions once each) that ends the program. The desk's own close ends the program when the
// desk is the last window shown; a close that does not end it shows the frame again.
TEST_F(MainFrameTest, aCloseDuringACrawlAsksOnceAndEveryRoadThatEndsTheProgramEndsIt)
{
    CLocalHttpServer site;
    ASSERT_TRUE(site.Start());
    enum Road { kWindowClose, kExitCommand, kSessionEnd, kDeskCloseButtonFrameHidden, kDeskWindowCloseFrameHidden };
    const struct Row {
        const char* name;
        Road road;
        bool modified;
        int deskAnswer;
        int projectAnswer;  // 0: not asked (the project did not change, or the close was kept)
        bool ends;
        bool pageBusy = false;  // the close waits for a page and is posted again meanwhile
    } rows[] = {
        {"close button, 예", kWindowClose, false, IDYES, 0, true},
        {"close button, 예, project 아니오, a page busy", kWindowClose, true, IDYES, IDNO, true, true},
        {"close button, 예, project 아니오", kWindowClose, true, IDYES, IDNO, true},
        {"끝내기, 예, project 예", kExitCommand, true, IDYES, IDYES, true},
        {"session end, 예, project 아니오", kSessionEnd, true, IDYES, IDNO, true},
        {"desk's 닫기, frame hidden, 예", kDeskCloseButtonFrameHidden, false, IDYES, 0, true},
        {"desk's 닫기, frame hidden, 예, project 아니오", kDeskCloseButtonFrameHidden, true, IDYES, IDNO, true},
        {"desk's close button, frame hidden, 예, project 취소", kDeskWindowCloseFrameHidden, true, IDYES, IDCANCEL,
         false},
        {"close button, 아니오", kWindowClose, true, IDNO, 0, false},
        {"끝내기, 아니오", kExitCommand, false, IDNO, 0, false},
        {"session end, 아니오", kSessionEnd, true, IDNO, 0, false},
        {"close button, 예, project 취소", kWindowClose, true, IDYES, IDCANCEL, false},
    };
    int rowNumber = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A site of the row's own that answers nothing: the crawl collects until the end.
        const QString path = QStringLiteral("/%1/").arg(++rowNumber);
        site.PutSilent(path);
        m_frame.reset();
        m_frame = std::make_unique<CMainFrame>(nullptr);
        ASSERT_TRUE(m_frame->Create());
        m_frame->OnFrameStartup();
        ASSERT_TRUE(m_frame->isVisible());
        m_frame->GetProject().SetModified(row.modified);
        m_frame->ShowCrawlDesk();
        QPointer<CCrawlDesk> desk(m_frame->GetCrawlDesk());
        ASSERT_TRUE(desk);
        const QWidget* deskWindow = desk.data();
        CWideText root(reinterpret_cast<const char16_t*>(site.Url(path).utf16()));
        ASSERT_TRUE(desk->Session().AddStartUrl(false, root).entry);
        desk->OnCommand(kCrawlCmdNext);
        // Collecting: the crawl browser waits for the site's answer.
        ASSERT_TRUE(KstWaitUntil([&] { return site.OpenRequests(path) == 1; }, 30000));
        ASSERT_EQ(desk->GetView()->GetMachine()->GetState(), kCrawlRunning);

        const std::string savedProject = TestRoot() + "/closing.kst";
        DeleteFilePath(WidePath(savedProject));
        const size_t before = m_ui.MessageBoxes().size();
        std::vector<std::string> expected;
        bool kept = false;
        bool frameShownAfterwards = false;
        // One close: the desk's question (when the desk still collects), then the project's.
        auto close = [&](Road road, bool deskAsks, int deskAnswer, int projectAnswer) {
            if (deskAsks) {
                m_ui.AnswerMessageBox(deskAnswer);
                expected.push_back(kDeskCollecting);
            }
            if (projectAnswer != 0) {
                m_ui.AnswerMessageBox(projectAnswer);
                expected.push_back(kSaveProject);
            }
            if (projectAnswer == IDYES)
                m_ui.AnswerFileDialog(WidePath(savedProject).Get());
            switch (road) {
            case kWindowClose: m_frame->windowHandle()->close(); break;
            case kExitCommand: EXPECT_TRUE(RunCommand(m_frame.get(), kCmdExit)); break;
            case kSessionEnd:
                // The desktop's commit request, then, once it was granted, its quit.
                if (m_frame->CommitSessionData(true)) {
                    QEvent quit(QEvent::Quit);
                    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
                }
                break;
            case kDeskCloseButtonFrameHidden:
                m_frame->hide();
                ButtonOf(desk, "닫기")->click();
                break;
            case kDeskWindowCloseFrameHidden:
                m_frame->hide();
                desk->windowHandle()->close();
                break;
            }
        };
        CFakeWorkView* start = ViewOf(m_frame->FirstLivePage());
        ASSERT_NE(start, nullptr);
        start->sourcePending = row.pageBusy;
        m_clock.Advance(1000);  // the close's wait starts at a tick of its own, and no time passes
        bool waited = false;
        const bool ended = RunsToTheProgramsEnd([&] {
            close(row.road, true, row.deskAnswer, row.projectAnswer);
            if (row.pageBusy) {
                // The close waits for the page, posting itself again; the user's close sent
                // again meanwhile asks nothing either.
                waited = m_frame->IsCloseInProgress() && !m_frame->IsClosed();
                m_frame->windowHandle()->close();
                start->sourcePending = false;
            }
            if (row.ends)
                return;
            // Kept: after the close's events, the program, its window, the desk and the crawl are
            // there as they were.
            // (A desk closed by its own 예 is gone; the project's 취소 then keeps the rest.)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::sendPostedEvents();
            const bool deskStays = row.road != kDeskWindowCloseFrameHidden;
            kept = !m_frame->IsClosed() && !m_frame->IsCloseInProgress() && bool(desk) == deskStays &&
                   m_frame->GetCrawlDesk() == desk.data();
            frameShownAfterwards = m_frame->isVisible();
            if (desk) {
                EXPECT_TRUE(desk->isVisible());
                EXPECT_EQ(desk->GetStep(), kCrawlStepCollect);
                EXPECT_EQ(desk->GetView()->GetMachine()->GetState(), kCrawlRunning);
                EXPECT_EQ(site.OpenRequests(path), 1) << "the crawl's page still comes";
                EXPECT_TRUE(desk->HoldsUnsavedWork());
            }
            // A later 끝내기 is a close of its own: its questions once each, then the end.
            close(kExitCommand, deskStays, IDYES, row.modified ? IDNO : 0);
        });
        EXPECT_TRUE(ended) << "the program still runs";
        EXPECT_EQ(waited, row.pageBusy);
        if (!row.ends) {
            EXPECT_TRUE(kept);
            EXPECT_TRUE(frameShownAfterwards);
        }
        std::vector<std::string> asked = Texts(m_ui, before);
        for (std::string& text : asked) {
            if (text.rfind(kSaveProject, 0) == 0)
                text = kSaveProject;
        }
        EXPECT_EQ(asked, expected);
        for (size_t i = before; i < m_ui.MessageBoxes().size(); ++i) {
            if (Narrow(m_ui.MessageBoxes()[i].text.c_str()) == kDeskCollecting) {
                EXPECT_EQ(m_ui.MessageBoxes()[i].owner, deskWindow) << "the desk owns its question";
            }
        }
        // Ended: the frame closed with every page, the desk gone with its crawl.
        EXPECT_TRUE(m_frame->IsClosed());
        EXPECT_FALSE(m_frame->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(desk);
        EXPECT_EQ(m_frame->GetCrawlDesk(), nullptr);
        EXPECT_EQ(Pages().GetPageCount(), 0);
        // 예 to the project's question saved it before the end.
        EXPECT_EQ(QFileInfo::exists(QString::fromStdString(savedProject)), row.projectAnswer == IDYES);
    }
}

// A close while the list's page check or a batch save runs (their dialog blocks the frame, and
// the window system's close reaches the frame through OnBlockedCloseRequest) asks whether to
// stop the run: 아니오 lets it go on and the program stays; 예 stops it as its 취소 does (a page
// under way is as it was, the pages waiting are not saved, the saved ones stay) and the close
// goes on with the project's question once the dialog is gone.
TEST_F(MainFrameTest, closeDuringAPageCheckOrABatchSaveAsksWhetherToStopIt)
{
    const struct Row {
        const char* name;
        bool batchSave;  // else the list's page check
        int answer;
    } rows[] = {
        {"page check, 아니오", false, IDNO},
        {"page check, 예", false, IDYES},
        {"batch save, 아니오", true, IDNO},
        {"batch save, 예", true, IDYES},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_frame.reset();
        m_frame = std::make_unique<CMainFrame>(nullptr);
        m_frame->SetQuitOnClose(false);
        ASSERT_TRUE(m_frame->Create());
        m_frame->CreateSavedListTab();
        CURLMgrView* list = m_frame->GetUrlMgrView();
        ASSERT_NE(list, nullptr);
        // Two checked pages, each with a result the check would replace.
        std::vector<CPageRecord*> pages;
        for (const char16_t* address : {u"http://a.example/", u"http://b.example/"}) {
            CPageRecord* page = Open(address, true);
            page->m_checkState = kPageStateReady;
            page->m_resultJson.Set(u"{\"Version\":\"1.0\"}");
            m_frame->GetPageList()->SetRowState(page, CTreeListRow::kRowSelected, CTreeListRow::kRowSelected);
            pages.push_back(page);
        }
        // The batch save's pages change the project by themselves.
        m_frame->GetProject().SetModified(!row.batchSave);

        int pending = 0;
        bool runGoesOn = false;
        size_t asked = 0;
        auto whileRunning = [&](QDialog& dialog) {
            asked = m_ui.MessageBoxes().size();
            if (row.batchSave) {
                auto& save = static_cast<CUrlListSaveDlg&>(dialog);
                save.GetEdit()->setPlainText(QStringLiteral("http://c.example/\nhttp://d.example/\nhttp://e.example/"));
                save.OnSave();
                save.OnTick();  // the first page is saved
                pending = save.GetPendingCount();
            } else {
                // Both pages under way: the first waits for its check, the second for its turn.
                auto& check = static_cast<CPageCheckDlg&>(dialog);
                check.OnTick();
                ASSERT_EQ(check.GetUnderwayCount(), 1);
                pages[0]->m_checkState = kPageStateLoading;
            }
            asked = m_ui.MessageBoxes().size();
            m_ui.AnswerMessageBox(row.answer);
            m_frame->OnBlockedCloseRequest();
            runGoesOn = dialog.isVisible();
            if (!runGoesOn) {
                m_ui.AnswerMessageBox(IDNO);  // the project's question, once the close goes on
                return;
            }
            // The run went on; its own 취소 ends it now.
            EXPECT_FALSE(m_frame->IsCloseAfterRunPending());
            m_ui.AnswerMessageBox(IDYES);
            dialog.reject();
        };
        if (row.batchSave)
            AnswerDialog<CUrlListSaveDlg>([&](CUrlListSaveDlg& d) { whileRunning(d); });
        else
            AnswerDialog<CPageCheckDlg>([&](CPageCheckDlg& d) { whileRunning(d); });
        list->DispatchCommand(row.batchSave ? kCmdUrlBatchSave : kCmdUrlCheck, nullptr);

        const std::vector<std::string> texts = Texts(m_ui, asked);
        ASSERT_GE(texts.size(), 1u);
        if (row.batchSave) {
            ASSERT_EQ(pending, 2);
            EXPECT_EQ(texts[0], "페이지 일괄 저장이 진행중입니다. 저장 대기중인 페이지가 2 개 있습니다.\n\n저장을 멈추고 "
                                "종료하시겠습니까?\n이미 저장된 페이지는 프로젝트에 남고, 대기중인 페이지는 저장되지 않습니다.");
        } else {
            EXPECT_EQ(texts[0], "페이지 검사가 진행중입니다.\n\n검사를 멈추고 종료하시겠습니까?\n검사를 마친 페이지는 새 "
                                "결과로 남고, 검사중인 페이지는 검사 전으로 돌아갑니다.");
        }
        EXPECT_EQ(m_ui.MessageBoxes()[asked].type & (0xF | MB_DEFMASK), unsigned(MB_YESNO | MB_DEFBUTTON2));
        EXPECT_EQ(runGoesOn, row.answer == IDNO);
        if (row.answer == IDNO) {
            EXPECT_FALSE(m_frame->IsCloseAfterRunPending());
            EXPECT_FALSE(m_frame->IsClosed());
            continue;
        }
        // Stopped as 취소 stops it: nothing waiting was saved, the page under way is as it was.
        if (row.batchSave)
            EXPECT_EQ(SavedAddresses(Pages()),
                      (std::vector<std::string>{"http://a.example/", "http://b.example/", "http://c.example/"}));
        else
            EXPECT_EQ(pages[0]->m_checkState, kPageStateReady);
        // The close goes on once the dialog is gone: the project's question, then the end.
        ASSERT_TRUE(KstWaitUntil([&] { return m_frame->IsClosed(); }, 5000));
        const std::vector<std::string> all = Texts(m_ui, asked);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[1].rfind(kSaveProject, 0), 0u) << all[1];
    }
}

// The window system's close of a blocked window: a WM_DELETE_WINDOW for the watched window is
// taken (and answered later from the event loop) only while a modal dialog is up; other client
// messages and other windows are left to Qt.
TEST_F(MainFrameTest, blockedCloseWatcherTakesOnlyTheWindowManagersCloseOfItsWindow)
{
    QWidget window;
    window.winId();
    const uint32_t id = uint32_t(window.winId());
    const uint32_t protocols = 301;
    const uint32_t deleteWindow = 302;
    const uint32_t takeFocus = 303;
    auto message = [](uint8_t type, uint32_t target, uint32_t atom, uint32_t first) {
        std::vector<uint8_t> bytes(32, 0);
        bytes[0] = type;
        bytes[1] = 32;
        std::memcpy(bytes.data() + 4, &target, 4);
        std::memcpy(bytes.data() + 8, &atom, 4);
        std::memcpy(bytes.data() + 12, &first, 4);
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> event;
        bool close;
    } cases[] = {
        {"close", message(33, id, protocols, deleteWindow), true},
        {"close sent by another client", message(33 | 0x80, id, protocols, deleteWindow), true},
        {"another window", message(33, id + 1, protocols, deleteWindow), false},
        {"take focus", message(33, id, protocols, takeFocus), false},
        {"another message type", message(33, id, takeFocus, deleteWindow), false},
        {"not a client message", message(28, id, protocols, deleteWindow), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBlockedCloseWatcher::IsXcbDeleteWindow(c.event.data(), id, protocols, deleteWindow), c.close)
            << c.name;

    int requests = 0;
    CBlockedCloseWatcher watcher(&window, [&] { ++requests; });
    watcher.SetAtoms(protocols, deleteWindow);
    std::vector<uint8_t> close = message(33, id, protocols, deleteWindow);
    std::vector<uint8_t> focus = message(33, id, protocols, takeFocus);
    // No modal dialog: Qt gives the window its close event itself.
    EXPECT_FALSE(watcher.nativeEventFilter("xcb_generic_event_t", close.data(), nullptr));
    QDialog modal;
    bool taken = false;
    bool focusTaken = true;
    bool otherTaken = true;
    QTimer::singleShot(0, &modal, [&] {
        taken = watcher.nativeEventFilter("xcb_generic_event_t", close.data(), nullptr);
        focusTaken = watcher.nativeEventFilter("xcb_generic_event_t", focus.data(), nullptr);
        otherTaken = watcher.nativeEventFilter("windows_generic_MSG", close.data(), nullptr);
        EXPECT_EQ(requests, 0) << "answered from the event loop, not inside the platform's handling";
        QTimer::singleShot(0, &modal, [&] { modal.reject(); });
    });
    modal.exec();
    EXPECT_TRUE(taken);
    EXPECT_FALSE(focusTaken);
    EXPECT_FALSE(otherTaken);
    ASSERT_TRUE(KstWaitUntil([&] { return requests == 1; }, 5000));
}
