// The settings desk under the offscreen platform: every option round-trips through the store,
// the validation keeps the desk open on the page at fault with its message and focus, Cancel
// always closes and puts the check items back, and "초기화" resets both pages.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "evaluation/itemrows.h"
#include "foundation/options.h"
#include "foundation/profile.h"
#include "mainwindow/evalpane.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/propdesk.h"
#include "platform/ddx.h"
#include "platform/registry/keystore.h"
#include "projects/siivlist.h"
#include "support/event_wait.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"

namespace {

// Converts the program's wide text or a UTF-16 string with Utf8ForTest, so expectations compare
// and print readable UTF-8.
std::string N(const CWideText& text) { return Utf8ForTest(std::u16string(text.Get())); }
std::string N(const std::u16string& text) { return Utf8ForTest(text); }

// Looks up a control of the desk by its numeric id and casts it to W. A missing control or one of
// another type records a failure and gives null.
template <class W>
W* Control(QWidget* desk, int id)
{
    auto* w = qobject_cast<W*>(FindControl(desk, id));
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

// SetUp keeps the global options, clears the work view factory, and creates a main frame that does
// not quit the application when closed. It also checks the temporary folder used for report paths.
class PropDeskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept so TearDown can put g_Options back and write them to the store again.
        m_saved = g_Options;
        CMainFrame::SetWorkViewFactory({});
        m_frame = std::make_unique<CMainFrame>(nullptr);
        m_frame->SetQuitOnClose(false);
        ASSERT_TRUE(m_frame->Create());
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        // Clears the script so it does not run for a desk outside this test.
        CPropDesk::SetModalRunner(nullptr);
        m_frame.reset();
        // The store goes back too: later frames load their options from it.
        g_Options = m_saved;
        SaveOptions(g_Options);
    }
    // Runs the options desk with a script on the shown desk.
    int RunOptions(const std::function<int(CPropDesk*)>& script)
    {
        // The script runs on the shown desk, and the value it returns ends up as the result
        // ShowOptionsDesk gives back here.
        CPropDesk::SetModalRunner(script);
        return ShowOptionsDesk(m_frame.get(), 33791);
    }
    // Sends the command to the desk with no probe, as a press would, then reads the result. It is
    // 0 while the desk stays open, as every rejected OK below shows, and IDOK or IDCANCEL once the
    // desk has closed.
    static int Press(CPropDesk* desk, unsigned id)
    {
        desk->DispatchCommand(id, nullptr);
        return desk->result();
    }
    static bool StateOf(CPropDesk* desk, unsigned id)
    {
        // The same dispatch with a probe reports whether the command is enabled.
        CCmdUIProbe probe(id);
        desk->DispatchCommand(id, &probe);
        return probe.IsEnabled();
    }

    COptions m_saved;
    CFakeClock m_clock;
    // Answers message boxes and folder browses from a script, and records focus, shown message
    // boxes, shell opens and browses.
    CScriptedUiSeam m_ui;
    QTemporaryDir m_dir;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(PropDeskTest, everyOptionRoundTripsThroughTheStore)
{
    // The browse answer is a folder that does not exist yet. After OK it must exist and be stored
    // with a trailing slash.
    const QString folder = m_dir.filePath(QStringLiteral("reports/kst"));
    m_ui.AnswerBrowseFolder(reinterpret_cast<const char16_t*>(folder.utf16()));
    CCheckItemRow& items = m_frame->GetCheckItemRoot();
    ASSERT_GT(items.GetItemCount(), 2);
    const int result = RunOptions([&](CPropDesk* desk) {
        EXPECT_EQ(desk->windowTitle().toStdString(), "환경 설정");
        EXPECT_EQ(desk->GetPageCount(), 2);
        EXPECT_TRUE(desk->GetResetButton()->isVisibleTo(desk));
        // The check-item page lists the frame's check items.
        auto* list = qobject_cast<CSIIVList*>(static_cast<CProjsPP_KstEval*>(desk->GetPage(1))->GetItemList());
        EXPECT_NE(list, nullptr);
        if (list) {
            EXPECT_EQ(list->GetRootRow(), &items);
        }
        // The browse command on page 0 takes the scripted folder.
        RunCommand(desk->GetPage(0), 22303);  // browse: the scripted folder
        Control<QLineEdit>(desk, 22306)->setText(QStringLiteral("  Example.COM/a/./b#frag "));
        // Combo index 4 comes back as tooltip command 22104, both on the frame and in the store.
        Control<QComboBox>(desk, 22308)->setCurrentIndex(4);
        Control<QCheckBox>(desk, 22310)->setChecked(true);
        Control<QCheckBox>(desk, 22312)->setChecked(true);
        Control<QLineEdit>(desk, 22314)->setText(QStringLiteral("500"));
        // Set on the frame's tree directly, since the list on page 1 shows that same tree.
        items.GetItem(1)->m_hidden = 1;
        return Press(desk, IDOK);
    });
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(m_frame->GetTooltipMode(), 22104u);

    // What the store holds now is what the desk was given.
    COptions loaded;
    // A separate item tree is filled by LoadOptions, so the hidden flags are read back from the
    // store and not from the frame's tree.
    CCheckItemRow rows;
    rows.BuildChildren();
    CCheckItemRowStates states(rows);
    LoadOptions(loaded, &states);
    EXPECT_EQ(loaded.m_tooltipCommand, 22104u);
    EXPECT_EQ(N(loaded.m_homeUrl), "http://example.com/a/b#frag");
    EXPECT_EQ(loaded.m_checkIFrame, 1);
    EXPECT_EQ(loaded.m_checkGoWorkView, 1);
    EXPECT_EQ(loaded.m_maxWorkViews, 500);
    EXPECT_EQ(N(loaded.m_reportFolder), (folder + QLatin1Char('/')).toStdString());
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(rows.GetItem(1)->m_hidden, 1);
    EXPECT_EQ(rows.GetItem(0)->m_hidden, 0);
}

TEST_F(PropDeskTest, maximumOutOfRangeKeepsTheDeskOpenOnItsPage)
{
    // Each round types 19, 1001 or nothing; the range is 20 to 1000. OK must keep the desk open,
    // and g_MaxWorkViews must stay 300.
    g_MaxWorkViews = 300;
    // An empty field is no number in the range either.
    for (const char* typed : {"19", "1001", ""}) {
        // One message box answer is scripted per round, for the range message.
        m_ui.AnswerMessageBox(IDOK);
        const int result = RunOptions([&](CPropDesk* desk) {
            // A page switch takes two steps: ChoosePage selects the page, and OnPageSwitchTimer
            // shows it.
            desk->ChoosePage(1);
            desk->OnPageSwitchTimer();
            EXPECT_EQ(desk->GetCurrentIndex(), 1);
            desk->ChoosePage(0);
            desk->OnPageSwitchTimer();
            Control<QLineEdit>(desk, 22314)->setText(QString::fromLatin1(typed));
            // The check item page is current when OK is pressed: the fault still shows its page.
            desk->ChoosePage(1);
            desk->OnPageSwitchTimer();
            // The failed OK switches back to page 0 and focuses the maximum field.
            EXPECT_EQ(Press(desk, IDOK), 0);
            EXPECT_EQ(desk->GetCurrentIndex(), 0);
            EXPECT_EQ(m_ui.CurrentFocus(), FindControl(desk, 22314));
            // Cancel still closes.
            EXPECT_TRUE(StateOf(desk, IDCANCEL));
            return Press(desk, IDCANCEL);
        });
        EXPECT_EQ(result, IDCANCEL);
        ASSERT_FALSE(m_ui.MessageBoxes().empty());
        EXPECT_EQ(N(m_ui.MessageBoxes().back().text), "[최대 저장 페이지 제한] 입력값의 범위는 20~1000 입니다.");
        EXPECT_EQ(g_MaxWorkViews, 300);
    }
}

TEST_F(PropDeskTest, anEmptyMaximumLeavesOkEnabledAndEnterSaysWhy)
{
    g_MaxWorkViews = 300;
    // Even with the field empty, OK and Cancel stay enabled. The reason only comes when OK is
    // tried.
    m_ui.AnswerMessageBox(IDOK);
    const int result = RunOptions([&](CPropDesk* desk) {
        auto* edit = Control<QLineEdit>(desk, 22314);
        edit->setText(QString());
        desk->OnPageSwitchTimer();
        EXPECT_TRUE(StateOf(desk, IDOK));
        EXPECT_TRUE(Control<QPushButton>(desk, IDOK)->isEnabled());
        EXPECT_TRUE(Control<QPushButton>(desk, IDCANCEL)->isEnabled());
        // Enter in the field goes to the desk as "확인", which says what is wrong.
        Control<QLineEdit>(desk, 22306)->setFocus();
        // Return typed into the maximum field acts as OK. It shows the range message once, keeps
        // the desk open, and leaves focus on that field.
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(desk->result(), 0);
        EXPECT_EQ(m_ui.MessageBoxes().size(), 1u);
        EXPECT_EQ(m_ui.CurrentFocus(), edit);
        return Press(desk, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(N(m_ui.MessageBoxes().back().text), "[최대 저장 페이지 제한] 입력값의 범위는 20~1000 입니다.");
    EXPECT_EQ(g_MaxWorkViews, 300);
}

TEST_F(PropDeskTest, aReportFolderThatCannotBeMadeIsSaidOnItsField)
{
    // A folder below a plain file cannot be made, whoever runs the test.
    const QString file = m_dir.filePath(QStringLiteral("plain"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The stored folder: the folder dialog itself never gives one that cannot be made.
    const QString folder = file + QStringLiteral("/reports/");
    g_ReportFolder = reinterpret_cast<const char16_t*>(folder.utf16());
    g_MaxWorkViews = 300;
    m_ui.AnswerMessageBox(IDOK);
    const int result = RunOptions([&](CPropDesk* desk) {
        // A valid maximum, so the only fault left is the folder. OK pressed on page 1 must go to
        // page 0 and focus the folder field 22302.
        Control<QLineEdit>(desk, 22314)->setText(QStringLiteral("400"));
        desk->ChoosePage(1);
        desk->OnPageSwitchTimer();
        EXPECT_EQ(Press(desk, IDOK), 0);
        EXPECT_EQ(desk->GetCurrentIndex(), 0);
        EXPECT_EQ(m_ui.CurrentFocus(), FindControl(desk, 22302));
        return Press(desk, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    // The message carries the folder path exactly as stored.
    EXPECT_EQ(N(m_ui.MessageBoxes().back().text), "[보고서 폴더 지정] 보고서 폴더를 만들 수 없습니다.\n" +
                                                       folder.toStdString() +
                                                       "\n\n쓸 수 있는 다른 폴더를 지정해 주십시오.");
    EXPECT_EQ(g_MaxWorkViews, 300);
}

TEST_F(PropDeskTest, aSettingsFileThatCannotBeWrittenKeepsTheDeskOpenAndTheOldValues)
{
    g_HomeUrl = u"about:blank";
    g_MaxWorkViews = 300;
    const unsigned mode = m_frame->GetTooltipMode();
    // The save hook returns false, so writing the settings fails. The previous hook is kept to be
    // put back afterwards.
    const StoreSaveHook previous = KstSetStoreSaveHook([](const std::string&) { return false; });
    m_ui.AnswerMessageBox(IDOK);
    int result = RunOptions([&](CPropDesk* desk) {
        Control<QLineEdit>(desk, 22306)->setText(QStringLiteral("http://kept.example/"));
        Control<QLineEdit>(desk, 22314)->setText(QStringLiteral("400"));
        // The choice depends on the current mode; the failed save must still leave the frame's
        // mode unchanged.
        Control<QComboBox>(desk, 22308)->setCurrentIndex(mode == 22106 ? 5 : 6);
        // The failed save keeps the desk open with focus on OK, and none of the new values take
        // effect.
        EXPECT_EQ(Press(desk, IDOK), 0);
        EXPECT_EQ(m_ui.CurrentFocus(), desk->GetOkButton());
        // The program goes on with what it had.
        EXPECT_EQ(N(g_HomeUrl), "about:blank");
        EXPECT_EQ(g_MaxWorkViews, 300);
        EXPECT_EQ(m_frame->GetTooltipMode(), mode);
        // Once the file can be written again, "확인" stores and closes.
        KstSetStoreSaveHook(nullptr);
        return Press(desk, IDOK);
    });
    KstSetStoreSaveHook(previous);
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(N(m_ui.MessageBoxes().back().text),
              "설정을 저장하지 못했습니다. 설정 파일에 쓸 수 없습니다.\n" + KstGetRootFilePath(HKEY_CURRENT_USER) +
                  "\n\n디스크의 빈 공간과 쓰기 권한을 확인한 뒤 다시 [확인]을 누르거나, [취소]를 눌러 주십시오.");
    EXPECT_EQ(N(g_HomeUrl), "http://kept.example/");
    EXPECT_EQ(g_MaxWorkViews, 400);
    COptions loaded;
    LoadOptions(loaded, nullptr);
    EXPECT_EQ(N(loaded.m_homeUrl), "http://kept.example/");
    EXPECT_EQ(loaded.m_maxWorkViews, 400);
}

TEST_F(PropDeskTest, clickingAPageButtonSwitchesOnTheNextTimerPass)
{
    // A click on the centre of the second page row focuses that row. The same client-to-widget
    // conversion serves the click and the pixel reads below.
    RunOptions([&](CPropDesk* desk) {
        CPropList* list = desk->GetPageList();
        CTreeListRow* second = list->GetRootRow()->GetChild(1);
        RECT rect{};
        EXPECT_GE(list->GetRowRect(second, &rect), 0);
        const QPoint centre = CTreeListWnd::FromClient(QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
        QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, centre);
        EXPECT_EQ(list->PeekFocusRow(), second);
        // The clicked page's button is drawn pressed (blue), the other one plain (yellow).
        const QImage image = list->grab().toImage();
        // Reads the colour 8 pixels in from a row's left edge, halfway down the row.
        auto buttonFill = [&](CTreeListRow* row) {
            RECT r{};
            list->GetRowRect(row, &r);
            return image.pixelColor(CTreeListWnd::FromClient(QPoint(r.left + 8, (r.top + r.bottom) / 2)));
        };
        EXPECT_EQ(buttonFill(second), QColor(207, 221, 243));
        EXPECT_EQ(buttonFill(list->GetRootRow()->GetChild(0)), QColor(248, 250, 201));
        // The click alone does not switch; the page changes on the next timer pass.
        EXPECT_EQ(desk->GetCurrentIndex(), 0);
        desk->OnPageSwitchTimer();
        EXPECT_EQ(desk->GetCurrentIndex(), 1);
        EXPECT_TRUE(desk->GetPage(1)->isVisibleTo(desk));
        EXPECT_FALSE(desk->GetPage(0)->isVisibleTo(desk));
        return Press(desk, IDCANCEL);
    });
}

TEST_F(PropDeskTest, spinButtonStepsTheMaximumWithinItsRange)
{
    RunOptions([&](CPropDesk* desk) {
        auto* edit = Control<QLineEdit>(desk, 22314);
        QWidget* spin = FindControl(desk, 22315);
        const QList<QToolButton*> arrows = spin->findChildren<QToolButton*>();
        EXPECT_EQ(arrows.size(), 2);
        // The two arrows are told apart by their arrow type, not by the order findChildren returns
        // them in.
        QToolButton* up = arrows.value(0)->arrowType() == Qt::UpArrow ? arrows.value(0) : arrows.value(1);
        QToolButton* down = up == arrows.value(0) ? arrows.value(1) : arrows.value(0);
        struct Case {
            const char* start;
            QToolButton* button;
            const char* after;
        } cases[] = {{"1000", up, "1000"}, {"999", up, "1000"}, {"20", down, "20"}, {"", down, "20"}, {"5", up, "20"}};
        for (const Case& c : cases) {
            edit->setText(QString::fromLatin1(c.start));
            c.button->click();
            EXPECT_EQ(edit->text().toStdString(), c.after) << c.start;
        }
        // The arrows show no text: screen readers name them by their group and direction.
        for (const auto& [button, name] : {std::pair{up, "최대 저장 페이지 제한 증가"},
                                           std::pair{down, "최대 저장 페이지 제한 감소"}}) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
            EXPECT_EQ(face ? face->text(QAccessible::Name) : QString(), QString::fromUtf8(name));
        }
        return Press(desk, IDCANCEL);
    });
}

TEST_F(PropDeskTest, homeAddressRules)
{
    struct Case {
        const char* typed;
        bool accepted;
        const char* stored;
    } cases[] = {
        {"", false, ""},
        {"ABOUT:BLANK", true, "about:blank"},
        {"example.com", true, "http://example.com/"},
        {"ftp://example.com/", false, ""},
    };
    for (const Case& c : cases) {
        g_HomeUrl = u"about:blank";
        if (!c.accepted)
            m_ui.AnswerMessageBox(IDOK);
        const int result = RunOptions([&](CPropDesk* desk) {
            Control<QLineEdit>(desk, 22306)->setText(QString::fromUtf8(c.typed));
            if (Press(desk, IDOK) == IDOK)
                return IDOK;
            // A refused address keeps focus in the address field, and Cancel then closes the desk.
            EXPECT_EQ(m_ui.CurrentFocus(), FindControl(desk, 22306)) << c.typed;
            return Press(desk, IDCANCEL);
        });
        EXPECT_EQ(result == IDOK, c.accepted) << c.typed;
        if (c.accepted) {
            EXPECT_EQ(N(g_HomeUrl), c.stored);
        } else {
            ASSERT_FALSE(m_ui.MessageBoxes().empty());
            EXPECT_EQ(N(m_ui.MessageBoxes().back().text), "기본 페이지 주소를 다시 입력해 주십시오.");
        }
    }
}

TEST_F(PropDeskTest, resetRestoresBothPagesButNotTheFolder)
{
    CCheckItemRow& items = m_frame->GetCheckItemRoot();
    // Items 0 and 2 are hidden and the folder is set before the desk opens. Reset must unhide
    // every item and leave the folder field as it was.
    items.GetItem(0)->m_hidden = 1;
    items.GetItem(2)->m_hidden = 1;
    g_ReportFolder = u"/tmp/kst-reports/";
    const int result = RunOptions([&](CPropDesk* desk) {
        Control<QLineEdit>(desk, 22306)->setText(QStringLiteral("http://a.kr/"));
        Control<QComboBox>(desk, 22308)->setCurrentIndex(6);
        Control<QCheckBox>(desk, 22310)->setChecked(true);
        Control<QCheckBox>(desk, 22312)->setChecked(true);
        Control<QLineEdit>(desk, 22314)->setText(QStringLiteral("700"));
        EXPECT_TRUE(StateOf(desk, kDeskResetId));
        // After reset, page 0 shows about:blank, combo index 1, both boxes unchecked and a maximum
        // of 200. OK then stores tooltip command 22101 and maximum 200.
        Press(desk, kDeskResetId);
        EXPECT_EQ(Control<QLineEdit>(desk, 22306)->text().toStdString(), "about:blank");
        EXPECT_EQ(Control<QComboBox>(desk, 22308)->currentIndex(), 1);
        EXPECT_FALSE(Control<QCheckBox>(desk, 22310)->isChecked());
        EXPECT_FALSE(Control<QCheckBox>(desk, 22312)->isChecked());
        EXPECT_EQ(Control<QLineEdit>(desk, 22314)->text().toStdString(), "200");
        EXPECT_EQ(Control<QLineEdit>(desk, 22302)->text().toStdString(), "/tmp/kst-reports/");
        for (int i = 0; i < items.GetItemCount(); ++i)
            EXPECT_EQ(items.GetItem(i)->m_hidden, 0) << i;
        return Press(desk, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(m_frame->GetTooltipMode(), 22101u);
    EXPECT_EQ(g_MaxWorkViews, 200);
    EXPECT_EQ(N(g_ReportFolder), "/tmp/kst-reports/");
}

namespace {
// A view that only shows its page's results in the pane.
class CPaneOnlyView final : public CWorkViewBase {
public:
    using CWorkViewBase::CWorkViewBase;
};
}  // namespace

// Hiding check items after a check: the pane's score and count are those a check with the items
// hidden gives, made from the stored result, which stays whole (showing the items again brings
// the full score back). With the page in a view and without one (the saved list's open).
TEST_F(PropDeskTest, hidingItemsAfterACheckRescoresThePaneFromTheStoredResult)
{
    // Views are only of the base type, so opening a page in a view only shows its results in the
    // pane.
    CMainFrame::SetWorkViewFactory([](CMainFrame* frame, CPageRecord* page, int mode) -> CWorkViewBase* {
        return new CPaneOnlyView(frame, page, mode);
    });
    const std::u16string scores =
        u"/altText:4:3:0:1:-1/skipNav:2:0:0:2:-1/skipNavCap:0:0:0:0:-1/pageTitle:1:1:0:0:-1/frame:2:1:0:1:-1"
        u"/linkText:6:4:0:2:-1/pageLang:1:1:0:0:-1";
    // The stored result embeds the full score string. The test checks later that hiding items
    // never rewrites it.
    const std::u16string json = u"{\"Version\":\"1.0\",\"Scores\":\"" + scores + u"\",\"Sections\":[]}";
    struct Case {
        const char* what;
        std::vector<const char16_t*> hidden;
        const char16_t* checked;  // the scores a check with those items hidden gives
        bool inView;
    };
    // In each expected string the hidden items' entries are all zeros and every other entry is as
    // before. In the pageTitle case the frame entry keeps 2:1:0:1 too.
    const Case cases[] = {
        {"skipNav and linkText, in a view", {u"skipNav", u"linkText"},
         u"/altText:4:3:0:1:-1/skipNav:0:0:0:0:-1/skipNavCap:0:0:0:0:-1/pageTitle:1:1:0:0:-1/frame:2:1:0:1:-1"
         u"/linkText:0:0:0:0:-1/pageLang:1:1:0:0:-1",
         true},
        {"skipNav and linkText, without a view", {u"skipNav", u"linkText"},
         u"/altText:4:3:0:1:-1/skipNav:0:0:0:0:-1/skipNavCap:0:0:0:0:-1/pageTitle:1:1:0:0:-1/frame:2:1:0:1:-1"
         u"/linkText:0:0:0:0:-1/pageLang:1:1:0:0:-1",
         false},
        {"pageTitle: its frame findings still count", {u"pageTitle"},
         u"/altText:4:3:0:1:-1/skipNav:2:0:0:2:-1/skipNavCap:0:0:0:0:-1/pageTitle:0:0:0:0:-1/frame:2:1:0:1:-1"
         u"/linkText:6:4:0:2:-1/pageLang:1:1:0:0:-1",
         true},
    };
    CCheckItemRow& items = m_frame->GetCheckItemRoot();
    CEvalPane* pane = m_frame->GetEvalPaneWindow();
    CEvalPaneDlg* panel = pane->GetCheckPanel();
    // The labels once the result page the pane shows has come (the score shows with it).
    const auto labels = [&] {
        EXPECT_TRUE(KstWaitUntil([&] { return !pane->IsResultComingShown(); }, 30000));
        return panel->GetScoreLabel()->text().toStdString() + " | " + panel->GetCountLabel()->text().toStdString();
    };
    // The expected label text, built from a score string on a page with no view: the average
    // score, then the applicable-item count over the count considered. It reads the hidden flags
    // as they are when it is called.
    const auto labelsOf = [](const char16_t* text) {
        CPageRecord page(nullptr, u"http://x/", true);
        page.SetScores(kNoWorkView, nullptr, text);
        CWideText score;
        FormatPageAverageScore(page, score);
        int count = 0;
        int considered = 0;
        page.CountApplicableItems(&count, &considered, false);
        return "점수 " + N(score) + " | " + std::to_string(considered) + "개 중 " + std::to_string(count) +
               "개 항목의 점수";
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts with all items shown, so the full score comes first.
        for (int i = 0; i < items.GetItemCount(); ++i)
            items.GetItem(i)->m_hidden = 0;
        auto* page = new CPageRecord(&m_frame->GetProject(), (u"http://a/" + std::u16string(1, u'a' + n++)).c_str(), true);
        page->m_checkState = kPageStateReady;
        page->m_resultJson = json.c_str();
        // With a view, the page is opened and selected so the pane shows that view. Without one,
        // the page joins the list with its scores set, and the pane has no view and takes its
        // labels from the page.
        if (c.inView) {
            ASSERT_NE(m_frame->OpenPageInWorkView(page, 0, false, true), nullptr);
            m_frame->SelectPage(0, page, false, 0);
            ASSERT_EQ(m_frame->GetPaneView(), WorkViewOf(page));
        } else {
            ASSERT_TRUE(m_frame->GetPages().AddPage(page));
            page->SetScores(kNoWorkView, nullptr, scores.c_str());
            m_frame->SetPaneView(nullptr);
            m_frame->UpdateScoreLabels(page);
        }
        const std::string full = labelsOf(scores.c_str());
        ASSERT_EQ(labels(), full);
        // The hidden items must change the labels, or the case would prove nothing.
        ASSERT_NE(labelsOf(c.checked), full);

        ASSERT_EQ(RunOptions([&](CPropDesk* desk) {
                      for (const char16_t* key : c.hidden)
                          items.FindItem(key)->m_hidden = 1;
                      return Press(desk, IDOK);
                  }),
                  IDOK);
        EXPECT_EQ(labels(), labelsOf(c.checked));
        // The stored result stays whole.
        EXPECT_EQ(N(page->m_resultJson), N(json));
        ASSERT_NE(page->FindScore(u"linkText"), nullptr);
        EXPECT_EQ(page->FindScore(u"linkText")->Alls, 6);

        // Showing the items again through the desk brings back the full labels.
        ASSERT_EQ(RunOptions([&](CPropDesk* desk) {
                      for (const char16_t* key : c.hidden)
                          items.FindItem(key)->m_hidden = 0;
                      return Press(desk, IDOK);
                  }),
                  IDOK);
        EXPECT_EQ(labels(), full);
    }
}

TEST_F(PropDeskTest, cancelPutsTheCheckItemsBackAndStoresNothing)
{
    CCheckItemRow& items = m_frame->GetCheckItemRoot();
    // Item 1 is hidden and the iframe check is off before the desk opens. The script flips both
    // items and ticks the box, and Cancel must undo all three.
    items.GetItem(1)->m_hidden = 1;
    g_CheckIFrame = 0;
    const int result = RunOptions([&](CPropDesk* desk) {
        items.GetItem(0)->m_hidden = 1;
        items.GetItem(1)->m_hidden = 0;
        Control<QCheckBox>(desk, 22310)->setChecked(true);
        return Press(desk, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(items.GetItem(0)->m_hidden, 0);
    EXPECT_EQ(items.GetItem(1)->m_hidden, 1);
    EXPECT_EQ(g_CheckIFrame, 0);
}

TEST_F(PropDeskTest, folderOpenGoesToTheOpenerAsThePathAndEmptyBrowses)
{
    // A stored folder with a space and a semicolon. The open command must hand the opener exactly
    // this text as one path.
    g_ReportFolder = u"/tmp/a b; rm -rf ~/";
    RunOptions([&](CPropDesk* desk) {
        RunCommand(desk->GetPage(0), 22304);
        // With the field empty, the same command browses instead. The browse is scripted to be
        // cancelled, so one open and one browse are recorded.
        Control<QLineEdit>(desk, 22302)->setText(QString());
        m_ui.CancelBrowseFolder();
        RunCommand(desk->GetPage(0), 22304);
        return Press(desk, IDCANCEL);
    });
    ASSERT_EQ(m_ui.ShellOpens().size(), 1u);
    EXPECT_EQ(N(m_ui.ShellOpens()[0]), "/tmp/a b; rm -rf ~/");
    EXPECT_EQ(m_ui.FolderBrowses().size(), 1u);
}

// ---- The project-settings desk -----------------------------------------------------------------

TEST_F(PropDeskTest, projectDeskChecksTheTargetNameAndKeepsFieldsOnCancel)
{
    struct Case {
        const char* name;
        bool accepted;
    } cases[] = {
        {"", false},
        {"12345678901234567890123456", false},
        {"1234567890123456789012345", true},
        {"가", true},
    };
    for (const Case& c : cases) {
        CReportFields fields;
        fields.targetName = u"old";
        fields.opinion = u"opinion";
        // A message box answer is scripted only for a name that is expected to be refused.
        if (!c.accepted)
            m_ui.AnswerMessageBox(IDOK);
        // The project desk has no reset button. A refused name keeps focus on the name field 20100
        // before Cancel.
        CPropDesk::SetModalRunner([&](CPropDesk* desk) {
            EXPECT_FALSE(desk->GetResetButton()->isVisibleTo(desk));
            EXPECT_EQ(desk->windowTitle().toStdString(), "프로젝트 설정");
            Control<QLineEdit>(desk, 20100)->setText(QString::fromUtf8(c.name));
            Control<QPlainTextEdit>(desk, 20103)->setPlainText(QStringLiteral("새 의견"));
            if (Press(desk, IDOK) == IDOK)
                return IDOK;
            EXPECT_EQ(m_ui.CurrentFocus(), FindControl(desk, 20100));
            return Press(desk, IDCANCEL);
        });
        const int result = ShowProjectSettingsDesk(m_frame.get(), 33784, fields, u"host.kr");
        EXPECT_EQ(result == IDOK, c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(N(fields.targetName), c.name);
            EXPECT_EQ(N(fields.opinion), "새 의견");
        } else {
            // A refused name followed by Cancel leaves both fields as they were. Only OK copies
            // the name and opinion back.
            EXPECT_EQ(N(fields.targetName), "old");
            EXPECT_EQ(N(fields.opinion), "opinion");
            EXPECT_EQ(N(m_ui.MessageBoxes().back().text), "[대상 페이지명]은 최소 1, 최대 25 글자수의 제한이 있습니다.");
        }
    }
}

TEST_F(PropDeskTest, projectDeskStartsFromTheHostAndFocusesTheOpinionInItsSecondMode)
{
    // The fields start empty, and the desk fills the name from the host "host.kr". With 33792
    // focus starts in the opinion field 20103, and OK stores the host as the target name.
    CReportFields fields;
    CPropDesk::SetModalRunner([&](CPropDesk* desk) {
        EXPECT_EQ(Control<QLineEdit>(desk, 20100)->text().toStdString(), "host.kr");
        EXPECT_EQ(m_ui.CurrentFocus(), FindControl(desk, 20103));
        return Press(desk, IDOK);
    });
    EXPECT_EQ(ShowProjectSettingsDesk(m_frame.get(), 33792, fields, u"host.kr"), IDOK);
    EXPECT_EQ(N(fields.targetName), "host.kr");
}

}  // namespace
