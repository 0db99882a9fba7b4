// The find dialog on a real source view: successive finds in both directions without wrapping,
// match case and whole word, Hangul, the not-found box through the UI seam, Enter as the find
// button, the remembered state and a source view that went away.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <Qsci/qsciscintillabase.h>

#include "controls/sourceview.h"
#include "mainwindow/finddlg.h"
#include "platform/ddx.h"
#include "support/scripted_ui.h"

namespace {

using Sci = QsciScintillaBase;

// UTF-8 positions: "div" at 1, 17 and 33, "DIV" at 28, "a" at 7 (inside "class"), 12 and 15,
// "한글" at 21 (6 bytes); 37 bytes in all.
constexpr const char16_t* kText = u"<div class=\"a\">a div 한글 DIV</div>";
// Length of kText in UTF-8 bytes, the unit the editor's positions use; a caret here sits after the
// last character, where an upward search starts and a downward one finds nothing.
constexpr long kTextBytes = 37;

// Each test gets a new editor holding kText and a scripted UI seam that records message boxes and
// supplies their answers; the remembered find state is cleared on both sides so no test sees
// another's settings.
class FindDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before any dialog is built, since InitDialog loads the remembered state; the
        // defaults checked in StateIsRemembered come from this reset.
        ResetFindState();
        m_view = std::make_unique<CWndSCINTILLA>();
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // against a view that was not created.
        ASSERT_TRUE(m_view->Create(nullptr, RECT{0, 0, 500, 300}, 59650, true, 6));
        m_view->SetText(kText, -1, 1);
    }
    void TearDown() override { ResetFindState(); }

    // Anchor and caret at the same position give an empty selection, so the next find starts from
    // pos.
    void Caret(long pos) { m_view->Call(Sci::SCI_SETSEL, uintptr_t(pos), pos); }
    std::pair<long, long> Selection() const
    {
        // Anchor first, then caret: after a find the anchor is the match's start and the caret its
        // end in either direction, which is the pair the tests compare with (start, start +
        // length).
        return {m_view->Call(Sci::SCI_GETANCHOR), m_view->Call(Sci::SCI_GETCURRENTPOS)};
    }
    // The dialog with its controls set as a user would.
    std::unique_ptr<CFindDlg> Open(const char16_t* text, bool matchCase, bool wholeWord, bool up)
    {
        // InitDialog loads the remembered state into the controls; the settings below then
        // overwrite it as a user's typing would.
        auto dlg = std::make_unique<CFindDlg>(m_view.get());
        dlg->InitDialog();
        static_cast<QLineEdit*>(FindControl(dlg.get(), kFindTextEditId))->setText(QString::fromUtf16(text));
        static_cast<QCheckBox*>(FindControl(dlg.get(), kFindMatchCaseId))->setChecked(matchCase);
        static_cast<QCheckBox*>(FindControl(dlg.get(), kFindWholeWordId))->setChecked(wholeWord);
        static_cast<QRadioButton*>(FindControl(dlg.get(), up ? kFindUpId : kFindDownId))->setChecked(true);
        return dlg;
    }
    void PressFind(CFindDlg& dlg)
    {
        auto* button = static_cast<QPushButton*>(FindControl(&dlg, kFindButtonId));
        button->setEnabled(true);  // the rule's timer may not have run yet
        // A real click, so the find runs through the button's signal as a user's would, not
        // through a direct call on the dialog.
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Declared before the view, so it is destroyed after it.
    CScriptedUiSeam m_ui;
    std::unique_ptr<CWndSCINTILLA> m_view;
};

TEST_F(FindDlgTest, SuccessiveFindsWalkTheTextAndStopAtItsEnd)
{
    // Marks a press expected to find nothing: the warning box must appear and the selection must
    // not move.
    constexpr long kNotFound = -1;
    struct Case {
        const char* name;
        const char16_t* text;
        bool matchCase, wholeWord, up;
        long caret;
        std::vector<long> starts;  // each press: the start selected, or kNotFound
        long length;               // bytes of the found text
    };
    // Worked through kText: "div" downward from 0 finds 1, 17, 28 (the capitals match without
    // match case) and 33, then nothing, because the search does not wrap; whole word rejects the
    // "a" at 7 inside "class" but takes 12 between the quotes and 15 after ">".
    const Case cases[] = {
        {"down, any case", u"div", false, false, false, 0, {1, 17, 28, 33, kNotFound}, 3},
        {"down, match case", u"div", true, false, false, 0, {1, 17, 33, kNotFound}, 3},
        {"down, capitals with match case", u"DIV", true, false, false, 0, {28, kNotFound}, 3},
        {"up from the end", u"div", false, false, true, kTextBytes, {33, 28, 17, 1, kNotFound}, 3},
        {"whole word skips the letter inside class", u"a", false, true, false, 0, {12, 15, kNotFound}, 1},
        {"without whole word it stops there", u"a", false, false, false, 0, {7, 12, 15, kNotFound}, 1},
        {"Hangul is found as UTF-8", u"한글", false, false, false, 0, {21, kNotFound}, 6},
        {"caret at the end: no wrap", u"div", false, false, false, kTextBytes, {kNotFound}, 3},
        {"absent text", u"span", false, false, false, 0, {kNotFound}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The caret is placed before the dialog opens, so the first find starts from c.caret.
        Caret(c.caret);
        auto dlg = Open(c.text, c.matchCase, c.wholeWord, c.up);
        // Baseline for a not-found press: the caret as placed, or later the last match's
        // selection.
        std::pair<long, long> selection = Selection();
        // Box counts are compared against this, because the seam keeps the boxes of earlier cases.
        size_t boxes = m_ui.MessageBoxes().size();
        for (long start : c.starts) {
            // The answer is queued before the click, since the box is asked for during it.
            if (start == kNotFound)
                m_ui.AnswerMessageBox(IDOK);
            PressFind(*dlg);
            if (start == kNotFound) {
                // Exactly one new box per failed press; the ASSERT stops before back() reads a
                // list without the new entry.
                ASSERT_EQ(m_ui.MessageBoxes().size(), boxes + 1);
                const auto& box = m_ui.MessageBoxes().back();
                EXPECT_EQ(box.text, u"문자열을 찾을 수 없습니다.");
                // The box carries no caption of its own and only the warning icon as its type.
                EXPECT_TRUE(box.nullCaption);
                EXPECT_EQ(box.type, MB_ICONWARNING);
                EXPECT_EQ(Selection(), selection);  // the selection stays
            } else {
                EXPECT_EQ(m_ui.MessageBoxes().size(), boxes);
                selection = Selection();
                // A match selects from its start to start + length; the Hangul case, for example,
                // selects 21 to 27, its 6 bytes.
                EXPECT_EQ(selection, std::make_pair(start, start + c.length));
            }
            boxes = m_ui.MessageBoxes().size();
        }
    }
}

// Two refusals: an empty search text, and a search text over an empty document.
TEST_F(FindDlgTest, EmptyTextOrEmptyViewDoesNothing)
{
    Caret(5);
    auto dlg = Open(u"", false, false, false);
    // PressFind enables the button, so this checks that the find itself does nothing, not merely
    // that the button is greyed.
    PressFind(*dlg);
    EXPECT_EQ(Selection(), std::make_pair(5L, 5L));
    EXPECT_FALSE(dlg->CanFind());

    // The view is emptied after the first dialog, so the second is opened over no text at all.
    m_view->SetText(u"", -1, 1);
    auto second = Open(u"div", false, false, false);
    EXPECT_FALSE(second->CanFind());
    PressFind(*second);
    // Not even the not-found box appears: with nothing to search, no find is attempted.
    EXPECT_TRUE(m_ui.MessageBoxes().empty());
}

TEST_F(FindDlgTest, EnterInTheEditRunsTheFindButton)
{
    Caret(0);
    auto dlg = Open(u"DIV", true, false, false);
    dlg->show();
    // Return in the line edit acts as the find button: "DIV" with match case from 0 selects 28 to
    // 31, and the dialog stays open for the next find.
    QTest::keyClick(FindControl(dlg.get(), kFindTextEditId), Qt::Key_Return);
    EXPECT_EQ(Selection(), std::make_pair(28L, 31L));
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(FindDlgTest, StateIsRememberedFromOneOpeningToTheNext)
{
    {
        // The defaults after ResetFindState: empty text, both boxes clear, searching down.
        CFindDlg first(m_view.get());
        first.InitDialog();
        EXPECT_EQ(static_cast<QLineEdit*>(FindControl(&first, kFindTextEditId))->text(), QString());
        EXPECT_FALSE(static_cast<QCheckBox*>(FindControl(&first, kFindMatchCaseId))->isChecked());
        EXPECT_FALSE(static_cast<QCheckBox*>(FindControl(&first, kFindWholeWordId))->isChecked());
        EXPECT_TRUE(static_cast<QRadioButton*>(FindControl(&first, kFindDownId))->isChecked());
    }
    {
        auto dlg = Open(u"div", true, false, true);
        dlg->show();
        QTest::keyClick(dlg.get(), Qt::Key_Escape);  // Esc closes like the close button
        EXPECT_FALSE(dlg->isVisible());
        // Closing by Esc counts as cancel, yet the settings made in Open still carry over to the
        // dialog below.
        EXPECT_EQ(dlg->result(), IDCANCEL);
    }
    // A dialog built later on the same view reads back what the closed one held.
    CFindDlg next(m_view.get());
    next.InitDialog();
    EXPECT_EQ(static_cast<QLineEdit*>(FindControl(&next, kFindTextEditId))->text(), QStringLiteral("div"));
    EXPECT_TRUE(static_cast<QCheckBox*>(FindControl(&next, kFindMatchCaseId))->isChecked());
    EXPECT_FALSE(static_cast<QCheckBox*>(FindControl(&next, kFindWholeWordId))->isChecked());
    EXPECT_TRUE(static_cast<QRadioButton*>(FindControl(&next, kFindUpId))->isChecked());
}

TEST_F(FindDlgTest, GoneSourceViewEndsTheDialogWithoutRemembering)
{
    // The dialog lives on its own here, so that it outlives the view.
    auto dlg = std::make_unique<CFindDlg>(m_view.get());
    // Unparented, the dialog is owned only by the unique_ptr and stays alive when the view is
    // destroyed below, whatever parent the constructor gave it.
    dlg->setParent(nullptr);
    dlg->InitDialog();
    static_cast<QLineEdit*>(FindControl(dlg.get(), kFindTextEditId))->setText(QStringLiteral("div"));
    dlg->show();
    // The view is destroyed while the dialog still holds its address.
    m_view.reset();
    // The find command is dispatched directly; with its view gone the dialog closes as cancelled,
    // shows no box and leaves the remembered text as empty as SetUp made it.
    dlg->DispatchCommand(kFindButtonId);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), IDCANCEL);
    EXPECT_TRUE(RememberedFindState().text.IsEmpty());
    EXPECT_TRUE(m_ui.MessageBoxes().empty());
}

}  // namespace
