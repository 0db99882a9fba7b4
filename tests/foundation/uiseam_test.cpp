/*
 * Tests the file-dialog filter splitter and the UI seam that carries message boxes, asks, file and
 * folder dialogs and shell opens. SplitFileFilter turns a '|'-separated list of description and
 * pattern pairs into entries. FileFilterLabel builds each entry's display text. UiSeam() returns
 * whichever seam is installed. With none installed, every call answers 0 or false and leaves its
 * out-parameters alone. A CScriptedUiSeam installs itself for its lifetime, answers from its
 * script and records each request.
 */
#include "foundation/uiseam.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scripted_ui.h"

namespace {

// Copies the text so EXPECT_EQ can compare and print it as a std::u16string.
std::u16string Text(const CWideText& t) { return std::u16string(t.Get()); }

}  // namespace

TEST(FileFilter, Split_readsPairsAndMakesPatternsPosix)
{
    auto entries = SplitFileFilter(u"Kestrane 프로젝트 파일들(*.kst)|*.kst|모든 파일들(*.*)|*.*|");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(Text(entries[0].description), u"Kestrane 프로젝트 파일들(*.kst)");
    ASSERT_EQ(entries[0].patterns.size(), 1u);
    EXPECT_EQ(Text(entries[0].patterns[0]), u"*.kst");
    EXPECT_EQ(Text(entries[1].description), u"모든 파일들(*.*)");
    ASSERT_EQ(entries[1].patterns.size(), 1u);
    EXPECT_EQ(Text(entries[1].patterns[0]), u"*");  // "*.*" would miss names without a dot

    // Patterns are split at ';', trimmed of spaces, and empty ones are skipped, so ' *.html
    // ;*.htm;;' yields exactly two.
    entries = SplitFileFilter(u"HTML| *.html ;*.htm;;|Empty||Last|*.txt");
    ASSERT_EQ(entries.size(), 2u);  // a pair without patterns is dropped; the unterminated one counts
    ASSERT_EQ(entries[0].patterns.size(), 2u);
    EXPECT_EQ(Text(entries[0].patterns[0]), u"*.html");
    EXPECT_EQ(Text(entries[0].patterns[1]), u"*.htm");
    EXPECT_EQ(Text(entries[1].description), u"Last");
    EXPECT_EQ(Text(entries[1].patterns[0]), u"*.txt");

    // A null filter, an empty one and a description with no '|' after it all give no entries.
    EXPECT_TRUE(SplitFileFilter(nullptr).empty());
    EXPECT_TRUE(SplitFileFilter(u"").empty());
    EXPECT_TRUE(SplitFileFilter(u"Only a description").empty());
}

TEST(FileFilter, Label_appendsThePatternsInParentheses)
{
    auto entries = SplitFileFilter(u"웹 문서(*.html;*.htm)|*.html;*.htm|모든 파일들(*.*)|*.*|");
    ASSERT_EQ(entries.size(), 2u);
    // The label joins the patterns with spaces, so the ';' of the source shows as ' ' and '*.*'
    // appears in its rewritten form '*'.
    EXPECT_EQ(Text(FileFilterLabel(entries[0])), u"웹 문서(*.html;*.htm) (*.html *.htm)");
    EXPECT_EQ(Text(FileFilterLabel(entries[1])), u"모든 파일들(*.*) (*)");
}

TEST(UiSeam, WithoutAnInstalledSeam_nothingIsShownOrChosen)
{
    // SetUiSeam returns the seam it replaces, so a null result also shows no earlier test left one
    // installed.
    ASSERT_EQ(SetUiSeam(nullptr), nullptr);
    EXPECT_EQ(UiSeam().MessageBox(nullptr, u"text", nullptr, MB_YESNO), 0);
    bool box = true;
    EXPECT_EQ(UiSeam().AskDialog(CAskRequest{}, &box), 0);
    CFileDialogResult result;
    EXPECT_FALSE(UiSeam().FileDialog(CFileDialogRequest{}, &result));
    CWideText folder(u"/a/");
    // A failed browse must not overwrite the folder passed in, which the next check confirms.
    EXPECT_FALSE(UiSeam().BrowseFolder(nullptr, u"", &folder));
    EXPECT_EQ(Text(folder), u"/a/");
    EXPECT_FALSE(UiSeam().ShellOpen(u"https://example.org/"));
}

TEST(UiSeam, ScriptedSeams_nestAndRecordEveryKindOfRequest)
{
    CScriptedUiSeam outer;
    outer.AnswerMessageBox(IDOK);
    {
        CScriptedUiSeam inner;
        inner.AnswerMessageBox(IDNO);
        inner.AnswerAsk(IDYES, true);
        EXPECT_EQ(UiSeam().MessageBox(nullptr, u"저장할까요?", nullptr, MB_YESNO | MB_ICONQUESTION), IDNO);
        CAskRequest ask;
        ask.text.Set(u"다시 확인");
        ask.buttons = MB_YESNO;
        bool dontAsk = false;
        EXPECT_EQ(UiSeam().AskDialog(ask, &dontAsk), IDYES);
        EXPECT_TRUE(dontAsk);
        EXPECT_TRUE(UiSeam().ShellOpen(u"/tmp/report.html"));

        ASSERT_EQ(inner.MessageBoxes().size(), 1u);
        EXPECT_EQ(inner.MessageBoxes()[0].text, u"저장할까요?");
        EXPECT_TRUE(inner.MessageBoxes()[0].nullCaption);
        EXPECT_EQ(inner.MessageBoxes()[0].type, MB_YESNO | MB_ICONQUESTION);
        ASSERT_EQ(inner.Asks().size(), 1u);
        EXPECT_EQ(inner.Asks()[0].buttons, MB_YESNO);
        ASSERT_EQ(inner.ShellOpens().size(), 1u);
        EXPECT_EQ(inner.ShellOpens()[0], u"/tmp/report.html");
    }
    // The inner seam is destroyed by now, so the outer one answers again and has recorded only
    // this box, never the inner requests.
    EXPECT_EQ(UiSeam().MessageBox(nullptr, u"끝", u"Kestrane", MB_OK), IDOK);
    EXPECT_EQ(outer.MessageBoxes().size(), 1u);
}
