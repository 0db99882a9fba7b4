// The saved-page list in the main frame without browsers: its rows follow the project's pages
// and a description typed in the list goes in before the save question, unless it is unchanged.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLayout>
#include <QPlainTextEdit>
#include <memory>

#include "evaluation/pagemodel.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/savedlisttab.h"
#include "projects/pagelist.h"
#include "controls/addressbox.h"
#include "projects/urlmgrview.h"
#include "support/scripted_ui.h"

namespace {

class SavedListFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_frame = std::make_unique<CMainFrame>(nullptr);
        m_frame->SetQuitOnClose(false);
        ASSERT_TRUE(m_frame->Create());
        m_frame->CreateSavedListTab();
        m_view = m_frame->GetUrlMgrView();
        ASSERT_NE(m_view, nullptr);
    }
    void TearDown() override
    {
        m_frame.reset();
        QCoreApplication::processEvents();
    }
    CPageRecord* AddSaved(const char16_t* address)
    {
        auto* page = new CPageRecord(&m_frame->GetProject(), address, true);
        EXPECT_TRUE(m_frame->GetPages().AddPage(page));
        return page;
    }

    CScriptedUiSeam m_ui;
    std::unique_ptr<CMainFrame> m_frame;
    CURLMgrView* m_view = nullptr;
};

TEST_F(SavedListFrameTest, rowsFollowThePagesOfTheProject)
{
    CPageList* list = m_frame->GetPageList();
    ASSERT_NE(list, nullptr);
    CPageRecord* a = AddSaved(u"http://a.example/");
    AddSaved(u"http://b.example/");
    EXPECT_EQ(list->CountSavedPages(), 2);
    list->SetRowState(a, CTreeListRow::kRowSelected, CTreeListRow::kRowSelected);
    // Removed by the project: the list lets go of the row with its check.
    m_frame->GetProject().RemovePage(a);
    EXPECT_EQ(list->CountSavedPages(), 1);
    EXPECT_EQ(list->GetSelectedCount(), 0);
    EXPECT_EQ(m_frame->GetPages().CountSaved(), 1);
}

TEST_F(SavedListFrameTest, theViewFillsItsTab)
{
    QWidget* tab = m_view->parentWidget();
    ASSERT_NE(tab, nullptr);
    // The tab's layout holds the view alone, so the view fills the tab.
    ASSERT_NE(tab->layout(), nullptr);
    EXPECT_EQ(tab->layout()->count(), 1);
    EXPECT_EQ(tab->layout()->indexOf(m_view), 0);
}

TEST_F(SavedListFrameTest, pendingDescriptionIsStoredBeforeTheSaveQuestionOnlyWhenChanged)
{
    CPageRecord* a = AddSaved(u"http://a.example/");
    a->m_description = u"Words";
    m_frame->GetPageList()->MoveFocus(kMsgLButtonDown, 0, a, true);
    m_view->OnTimer();
    ASSERT_EQ(m_view->GetCurrentPage(), a);
    m_frame->GetProject().SetModified(false);

    // Unchanged: nothing is stored, the project stays unmodified and nothing is asked.
    m_view->GetDescriptionEdit()->setPlainText(QStringLiteral("Words "));
    EXPECT_EQ(m_frame->GetProject().QuerySave(false, true), 1);
    EXPECT_TRUE(m_ui.MessageBoxes().empty());
    EXPECT_FALSE(m_frame->GetProject().IsModified());

    // Changed: stored first, so the question comes.
    m_view->GetDescriptionEdit()->setPlainText(QStringLiteral("New words"));
    m_ui.AnswerMessageBox(IDNO);
    EXPECT_EQ(m_frame->GetProject().QuerySave(false, true), 1);
    EXPECT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(std::u16string(a->m_description.Get()), u"New words");
    EXPECT_TRUE(m_frame->GetProject().IsModified());

    // A typed title goes in the same way.
    m_frame->GetProject().SetModified(false);
    m_view->OnTimer();
    m_view->GetTitleEdit()->setText(QStringLiteral("Typed title"));
    m_ui.AnswerMessageBox(IDNO);
    EXPECT_EQ(m_frame->GetProject().QuerySave(false, true), 1);
    EXPECT_EQ(m_ui.MessageBoxes().size(), 2u);
    EXPECT_EQ(std::u16string(a->m_title.Get()), u"Typed title");
}

}  // namespace
