/*
 * Tests the message box helpers and the ask dialog through the scripted UI seam. The seam returns
 * queued answers in order and records each box's text, caption, owner and type, so nothing is
 * shown on screen. MsgBox loads its text from a string id or uses a fallback for a null text, and
 * the caption falls back to the application's title. The focus goes back to the window that had it
 * before the box, or to the frame if that window is gone.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>

#include "platform/askdlg.h"
#include "platform/msgbox.h"
#include "support/scripted_ui.h"

TEST(MsgBox, nullTextShowsInternalErrorWithAppTitle)
{
    CScriptedUiSeam seam;
    QWidget frame;
    // Every box the helpers show uses one queued answer, so each test queues one answer for each
    // box it expects.
    seam.AnswerMessageBox(IDOK);
    EXPECT_EQ(MsgBox(&frame, nullptr, 0, MB_OK | MB_ICONERROR), IDOK);
    ASSERT_EQ(seam.MessageBoxes().size(), 1u);
    const auto& box = seam.MessageBoxes()[0];
    EXPECT_EQ(box.text, u"Internal Error: Empty Message");
    EXPECT_EQ(box.caption, u"Kestrane");
    EXPECT_EQ(box.owner, &frame);
    EXPECT_EQ(box.type, MB_OK | MB_ICONERROR);
}

TEST(MsgBox, idsAreLoadedAndTextsPassedAsTheyStand)
{
    CScriptedUiSeam seam;
    QWidget frame;
    QWidget owner;
    seam.AnswerMessageBox(IDYES);
    seam.AnswerMessageBox(IDOK);
    // A string id is loaded into its text, and an explicit owner takes the place of the frame as
    // the box's owner.
    EXPECT_EQ(MsgBox(&frame, 4371, u"제목", MB_YESNO, &owner), IDYES);
    EXPECT_EQ(MsgBoxText(&frame, u"저장할까요?", 57344, MB_OK), IDOK);
    ASSERT_EQ(seam.MessageBoxes().size(), 2u);
    EXPECT_EQ(seam.MessageBoxes()[0].text, u"검사할 페이지의 내용이 없습니다.");
    EXPECT_EQ(seam.MessageBoxes()[0].caption, u"제목");
    EXPECT_EQ(seam.MessageBoxes()[0].owner, &owner);
    EXPECT_EQ(seam.MessageBoxes()[1].text, u"저장할까요?");
    EXPECT_EQ(seam.MessageBoxes()[1].caption, u"Kestrane");
    EXPECT_EQ(seam.MessageBoxes()[1].owner, &frame);
}

TEST(MsgBox, focusReturnsToItsWindowOrElseToTheOwner)
{
    CScriptedUiSeam seam;
    QWidget frame;
    QLineEdit edit;
    seam.PresetFocus(&edit);
    seam.AnswerMessageBox(IDOK);
    MsgBoxText(&frame, u"a", 0, MB_OK);
    EXPECT_EQ(seam.CurrentFocus(), &edit);

    // Once the focused edit is marked gone, the focus falls back to the frame that was passed in.
    seam.MarkWindowGone(&edit);
    seam.AnswerMessageBox(IDOK);
    MsgBoxText(&frame, u"b", 0, MB_OK);
    EXPECT_EQ(seam.CurrentFocus(), &frame);
}

TEST(AskDlg, doModalAsksThroughTheSeam)
{
    CScriptedUiSeam seam;
    QWidget frame;
    CAskDlg ask(&frame);
    ask.SetMode(CAskDlg::kModeYesNo);
    ask.SetMessage(u"프로젝트를 닫을까요?");
    // The queued answer gives both the button pressed and the state of the don't-ask-again box,
    // which GetDontAskAgain reports after DoModal.
    seam.AnswerAsk(IDNO, true);
    EXPECT_EQ(ask.DoModal(), IDNO);
    EXPECT_TRUE(ask.GetDontAskAgain());
    ASSERT_EQ(seam.Asks().size(), 1u);
    EXPECT_EQ(seam.Asks()[0].buttons, MB_YESNO);
    EXPECT_EQ(seam.Asks()[0].owner, &frame);
    EXPECT_EQ(CompareWide(seam.Asks()[0].text.Get(), u"프로젝트를 닫을까요?"), 0);
}
