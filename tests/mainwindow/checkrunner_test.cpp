// The check runner's window-free parts: which commands are enabled, their words, the call line
// and its escaping, and the ledger that matches replies to runs; and the frameset chooser.
#include <gtest/gtest.h>

#include <string>

#include "evaluation/pagemodel.h"
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidget>

#include "foundation/uiseam.h"
#include "mainwindow/checkrunner.h"
#include "platform/ddx.h"
#include "support/scripted_ui.h"

namespace {

// Builds an input that passes every gate: browser, page, valid main frame and pageState 2, which
// later cases treat as the ready state. Each case copies it and changes only the fields it is
// testing. `saved` marks a page that is already saved.
CCheckEnableInput Ready(const char16_t* address, bool saved)
{
    CCheckEnableInput in;
    in.hasBrowser = true;
    in.hasPage = true;
    in.mainFrameValid = true;
    in.savedPage = saved;
    in.pageState = 2;
    in.address = address;
    return in;
}

// Counts char16_t units up to the terminator, so `text` must be NUL-terminated. The length
// excludes the terminator, so u"Eval" gives a span of 4.
CTextSpan Span(const char16_t* text)
{
    int n = 0;
    while (text[n])
        ++n;
    return CTextSpan(text, n);
}

}  // namespace

// The HTTPS rows show that the scheme check ignores case for commands 1000 to 1003. ftp turns off
// 1000 but not the style toggle, and kCheckCmdRegister stays on at state 1. A failed check
// re-enables 1000 while a timeout does not. Saving once more (1003) is off on a saved page, but
// 1001 stays on there. An invalid main frame at state 1, even on ftp, still enables 1000.
TEST(CheckRunnerEnable, matrixFollowsBrowserPageStateAndScheme)
{
    struct Case {
        const char* what;
        unsigned id;
        CCheckEnableInput in;
        bool enabled;
    };
    // Each variant starts from Ready and changes one or two fields, so a false result points at
    // that gate alone.
    CCheckEnableInput noBrowser = Ready(u"http://a/", false);
    noBrowser.hasBrowser = false;
    CCheckEnableInput noPage = Ready(u"http://a/", false);
    noPage.hasPage = false;
    CCheckEnableInput loading = Ready(u"http://a/", false);
    loading.loading = true;
    CCheckEnableInput badFrame = Ready(u"ftp://a/", false);
    badFrame.mainFrameValid = false;
    badFrame.pageState = 1;
    CCheckEnableInput state1 = Ready(u"http://a/", false);
    state1.pageState = 1;
    CCheckEnableInput failed = Ready(u"http://a/", true);
    failed.pageState = kPageStateCheckFailed;
    CCheckEnableInput timedOut = Ready(u"http://a/", true);
    timedOut.pageState = kPageStateTimedOut;
    const Case cases[] = {
        {"capital HTTPS live", 1000, Ready(u"HTTPS://a/", false), true},
        {"capital HTTPS 1001", 1001, Ready(u"HTTPS://a/", false), true},
        {"capital HTTPS 1002", 1002, Ready(u"HTTPS://a/", false), true},
        {"capital HTTPS 1003", 1003, Ready(u"HTTPS://a/", false), true},
        {"ftp", 1000, Ready(u"ftp://a/", false), false},
        {"state 1", 1000, state1, false},
        {"check failed", 1000, failed, true},
        {"check failed 1001 saved", 1001, failed, true},
        {"timed out", 1000, timedOut, false},
        {"1003 saved", 1003, Ready(u"http://a/", true), false},
        {"1001 saved", 1001, Ready(u"http://a/", true), true},
        {"toggle on ftp", kCheckCmdToggleStyle, Ready(u"ftp://a/", false), true},
        {"5004 on state 1", kCheckCmdRegister, state1, true},
        {"no browser", kCheckCmdToggleStyle, noBrowser, false},
        {"no page", 1000, noPage, false},
        {"loading", kCheckCmdHighlight, loading, false},
        {"bad main frame enables", 1000, badFrame, true},
    };
    // Streaming `c.what` names the failing row, because every row runs in this one loop.
    for (const Case& c : cases)
        EXPECT_EQ(IsCheckCommandEnabled(c.id, c.in), c.enabled) << c.what;
}

// A check asked for before the page is ready is kept for it: while it loads (whatever address
// it leaves), or while it settles at a web address; only the check commands, never without a
// browser or a page.
TEST(CheckRunnerEnable, checkAskedWhileThePageLoadsOrSettlesIsKept)
{
    // Layers the loading flag and the page state over Ready; those are the two inputs that decide
    // whether a check waits.
    const auto with = [](const char16_t* address, bool saved, bool loading, int state) {
        CCheckEnableInput in = Ready(address, saved);
        in.loading = loading;
        in.pageState = state;
        return in;
    };
    // Loading at state 1 would normally keep F7 and F8, so these rows show that a missing browser
    // or page still wins.
    CCheckEnableInput noBrowser = with(u"http://a/", false, true, 1);
    noBrowser.hasBrowser = false;
    CCheckEnableInput noPage = with(u"http://a/", false, true, 1);
    noPage.hasPage = false;
    const struct {
        const char* what;
        unsigned id;
        CCheckEnableInput in;
        bool kept;
    } cases[] = {
        {"F7 while loading", kCheckCmdCheckOnly, with(u"http://a/", false, true, 2), true},
        {"F8 while loading", kCheckCmdCheckAndSave, with(u"http://a/", false, true, 1), true},
        {"1000 while loading from about:blank", kCheckCmdCheck, with(u"about:blank", false, true, 1), true},
        {"F7 while settling", kCheckCmdCheckOnly, with(u"https://a/", false, false, 1), true},
        {"F8 while settling", kCheckCmdCheckAndSave, with(u"https://a/", false, false, 1), true},
        {"saved page in its scan delay", kCheckCmdCheckAndSave, with(u"http://a/", true, false, 1), true},
        {"settling at about:blank", kCheckCmdCheckOnly, with(u"about:blank", false, false, 1), false},
        {"ready: runs at once", kCheckCmdCheckOnly, with(u"http://a/", false, false, 2), false},
        {"failed page", kCheckCmdCheckOnly, with(u"http://a/", true, false, kPageStateTimedOut), false},
        {"1003 on a saved page", kCheckCmdSaveOnly, with(u"http://a/", true, true, 1), false},
        {"5004 while loading", kCheckCmdRegister, with(u"http://a/", false, true, 1), false},
        {"toggle while loading", kCheckCmdToggleStyle, with(u"http://a/", false, true, 1), false},
        {"no browser", kCheckCmdCheckOnly, noBrowser, false},
        {"no page", kCheckCmdCheckOnly, noPage, false},
    };
    // The tables together cover two outcomes: an enabled check that is not kept runs now, and a
    // kept one waits for readiness.
    for (const auto& c : cases)
        EXPECT_EQ(IsCheckKeptUntilReady(c.id, c.in), c.kept) << c.what;
}

// The word depends on command, saved state and frames. Frames add "*" only to the Eval words. 1001
// and 1003 on a live page have no word, and 5004 on a saved page falls back to "Eval". Words for
// ids 201, 143 and 33793 to 33796 ignore frames, and an unknown id such as 4242 gets nullptr.
TEST(CheckRunnerWords, commandsTimesCheckIFrame)
{
    struct Case {
        unsigned id;
        bool saved;
        const char* off;
        const char* on;
    };
    const Case cases[] = {
        {1000, false, "Eval", "Eval*"},
        {1002, false, "Eval", "Eval*"},
        {1000, true, "Eval", "Eval*"},
        {1001, true, "Eval", "Eval*"},
        {1003, true, "Eval", "Eval*"},
        {1001, false, nullptr, nullptr},  // check and save
        {1003, false, nullptr, nullptr},
        {5004, false, "Eval&Regist", "Eval&Regist*"},
        {5004, true, "Eval", "Eval*"},
        {201, false, "PreCheck", "PreCheck"},
        {143, false, "Tr&data-XSPath", "Tr&data-XSPath"},
        {33793, false, "ToggleStyle", "ToggleStyle"},
        {33794, true, "ToggleB&W", "ToggleB&W"},
        {33795, false, "DivideDivs", "DivideDivs"},
        {33796, false, "ToggleBkImgs", "ToggleBkImgs"},
        {4242, false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        for (const bool frames : {false, true}) {
            const char* expected = frames ? c.on : c.off;
            // Each id is asked twice, with and without frames, so both columns of a row are
            // checked.
            const char* word = CheckCommandWord(c.id, c.saved, frames);
            // A null expectation means the command has no word for that page; the pointer itself
            // must be null, not an empty string.
            if (!expected)
                EXPECT_EQ(word, nullptr) << c.id;
            else
                EXPECT_STREQ(word, expected) << c.id << (c.saved ? " saved" : " live") << (frames ? " frames" : "");
        }
    }
}

// Only the four exact spellings map, to modes 1 to 4. A different case, extra characters or a
// non-Eval word all give 0, and the narrow-string variant follows the same rule.
TEST(CheckRunnerWords, evalModesAreCaseSensitive)
{
    EXPECT_EQ(EvalModeFromName(u"Eval"), 1);
    EXPECT_EQ(EvalModeFromName(u"Eval*"), 2);
    EXPECT_EQ(EvalModeFromName(u"Eval&Regist"), 3);
    EXPECT_EQ(EvalModeFromName(u"Eval&Regist*"), 4);
    EXPECT_EQ(EvalModeFromName(u"eval"), 0);
    EXPECT_EQ(EvalModeFromName(u"Eval**"), 0);
    EXPECT_EQ(EvalModeFromName(u"PreCheck"), 0);
    EXPECT_EQ(EvalModeFromNameA("Eval&Regist*"), 4);
    EXPECT_EQ(EvalModeFromNameA("EVAL"), 0);
}

TEST(CheckRunnerCall, composedTextIsExact)
{
    // The first three bytes are the UTF-8 byte-order mark; the expected text shows it is dropped
    // before the script is embedded.
    const unsigned char script[] = {0xEF, 0xBB, 0xBF, 'v', 'a', 'r', ' ', 'x', ';'};
    // The expected text shows the layout: two newlines and three spaces before the script and two
    // newlines after it. The call then takes the word, the number 12, the quoted parameter and the
    // quoted callback, and the -1 argument leaves no mark in the text.
    const std::string text = ComposeCheckCall(script, sizeof script, "Eval*", 12, u":altText=-1,0;", -1, "12.00ff");
    EXPECT_EQ(text, "\n\n   var x;\n\nNewKSA_Do1st(this, this.document, 'Eval*', 12, ':altText=-1,0;', '12.00ff');");
}

TEST(CheckRunnerCall, parameterIsOneSafeStringLiteral)
{
    struct Case {
        const char* what;
        std::u16string parameter;
        std::string expected;
    };
    const Case cases[] = {
        {"quote", u"a'b", "a\\'b"},
        {"double quote", u"a\"b", "a\\\"b"},
        {"backslash", u"a\\b", "a\\\\b"},
        {"backslash before quote", u"\\'", "\\\\\\'"},
        {"CR LF", u"a\r\nb", "a\\r\\nb"},
        {"U+2028 U+2029", u"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
        {"NUL inside", std::u16string(u"a\0b", 3), "a\\u0000b"},
        {"other controls", u"\x01\x1F\t", "\\u0001\\u001F\\t"},
        {"Korean stays UTF-8", u"div#본문 > p", "div#\xEB\xB3\xB8\xEB\xAC\xB8 > p"},
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone surrogate", std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
        {"closing the call", u"');alert(1);//", "\\');alert(1);//"},
    };
    // The "closing the call" row shows that a parameter trying to end the literal and start a new
    // statement stays inside it as plain text.
    for (const Case& c : cases) {
        std::string out;
        AppendScriptStringContents(out, c.parameter.data(), int(c.parameter.size()));
        EXPECT_EQ(out, c.expected) << c.what;
        // No raw line break or quote can end the literal.
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_NE(out[i], '\n') << c.what;
            EXPECT_NE(out[i], '\r') << c.what;
            EXPECT_NE(out[i], '\0') << c.what;
            // A quote is escaped only when an odd number of backslashes stands before it. In
            // "backslash before quote" the output \\\' has three: two for the escaped backslash
            // and one for the quote.
            if (out[i] == '\'') {
                size_t slashes = 0;
                // Walks left from the quote and stops at the first non-backslash or at the start
                // of the output.
                for (size_t j = i; j > 0 && out[j - 1] == '\\'; --j)
                    ++slashes;
                EXPECT_EQ(slashes % 2, 1u) << c.what;
            }
        }
    }
}

TEST(CheckRunnerCall, callbacksCarryTheSerialAndDiffer)
{
    // The callback is the serial, a dot and 16 characters, so "41." plus 16 gives 19. Two calls
    // with the same serial must differ, so the token cannot be predicted from the serial.
    const std::string a = MakeRunCallback(41);
    const std::string b = MakeRunCallback(41);
    EXPECT_EQ(a.rfind("41.", 0), 0u);
    EXPECT_EQ(a.size(), 3u + 16u);
    EXPECT_NE(a, b);
}

// Take needs the word, the serial and the whole callback token to match one run. A match removes
// that run, so the same reply a second time is refused.
TEST(CheckRunLedger, takesOnlyTheExactReplyOnce)
{
    CCheckRunLedger ledger;
    ledger.Add(7, "Eval", "7.abcdef0123456789", 1000);
    ledger.Add(8, "PreCheck", "8.0000000000000001", 1000);
    // Rows 241 to 244 each get one part wrong: a bare serial as token, "Eval*" for "Eval", serial
    // 8 with run 7's token, and a word from another run. The count then stays 2.
    EXPECT_FALSE(ledger.Take(Span(u"Eval"), Span(u"7"), Span(u"7")));  // serial without the token
    EXPECT_FALSE(ledger.Take(Span(u"Eval*"), Span(u"7"), Span(u"7.abcdef0123456789")));
    EXPECT_FALSE(ledger.Take(Span(u"Eval"), Span(u"8"), Span(u"7.abcdef0123456789")));
    EXPECT_FALSE(ledger.Take(Span(u"PreCheck"), Span(u"7"), Span(u"7.abcdef0123456789")));
    EXPECT_EQ(ledger.GetCount(), 2);
    EXPECT_TRUE(ledger.Take(Span(u"Eval"), Span(u"7"), Span(u"7.abcdef0123456789")));
    EXPECT_FALSE(ledger.Take(Span(u"Eval"), Span(u"7"), Span(u"7.abcdef0123456789"))) << "a replay";
    EXPECT_EQ(ledger.GetCount(), 1);
}

// Ages are counted in unsigned 32-bit ticks. At 1000, run 1 is 1000 + 256 = 1256 ticks old, so
// nothing expires. 0xFFFFFF00 + 60000 wraps to 59744, which makes run 1 exactly 60000 old. It
// expires, so an age equal to the window counts as over, while run 2 at 59644 stays.
TEST(CheckRunLedger, expiresOldRunsAcrossTheTickWrap)
{
    CCheckRunLedger ledger;
    ledger.Add(1, "Eval", "1.x", 0xFFFFFF00u);
    ledger.Add(2, "Eval", "2.x", 100);
    EXPECT_EQ(ledger.TakeExpired(1000, 60000), 0);
    EXPECT_EQ(ledger.TakeExpired(0xFFFFFF00u + 60000u, 60000), 1);
    EXPECT_EQ(ledger.GetCount(), 1);
    EXPECT_EQ(ledger.GetAt(0).serial, 2u);
}

// A run counts as running in the page only once its own start mark came, until its reply or the
// end of its window; a mark naming no waiting run, or only its serial, changes nothing.
TEST(CheckRunLedger, aRunRunsFromItsStartMarkUntilItsReplyOrItsWindowEnds)
{
    // Runs are timed from the tick given to Add. Begun at 1000 with a 60000 window, 60999 is 59999
    // ticks old and still running, while 61000 is 60000 old and over. MarkBegun also needs the
    // full token, just as Take does.
    CCheckRunLedger ledger;
    ledger.Add(7, "Eval", "7.abcdef0123456789", 1000);
    EXPECT_FALSE(ledger.HasBegunRun(1001, 60000)) << "sent, not begun (queued behind the page's script)";
    EXPECT_FALSE(ledger.MarkBegun("7"));
    EXPECT_FALSE(ledger.MarkBegun(""));
    EXPECT_FALSE(ledger.MarkBegun("8.abcdef0123456789"));
    EXPECT_FALSE(ledger.HasBegunRun(1001, 60000));
    EXPECT_TRUE(ledger.MarkBegun("7.abcdef0123456789"));
    EXPECT_TRUE(ledger.HasBegunRun(1001, 60000));
    EXPECT_TRUE(ledger.HasBegunRun(60999, 60000));
    EXPECT_FALSE(ledger.HasBegunRun(61000, 60000)) << "its window is over";
    EXPECT_TRUE(ledger.Take(Span(u"Eval"), Span(u"7"), Span(u"7.abcdef0123456789")));
    EXPECT_FALSE(ledger.HasBegunRun(1002, 60000)) << "replied";
}

TEST(CheckRunLedger, keepsAtMostTheNewestRuns)
{
    // Every run is added at tick 0 with its serial as a token, because only the cap is tested
    // here.
    CCheckRunLedger ledger;
    for (uint32_t i = 0; i < CCheckRunLedger::kMaxRuns + 3; ++i)
        ledger.Add(i, "Eval", std::to_string(i), 0);
    // After kMaxRuns + 3 adds, the three oldest have been dropped. GetAt(0) is the oldest run
    // kept, which is serial 3.
    EXPECT_EQ(ledger.GetCount(), int(CCheckRunLedger::kMaxRuns));
    EXPECT_EQ(ledger.GetAt(0).serial, 3u);
}

// ---- The frameset chooser -------------------------------------------------------------------

namespace {

CTextArray FrameAddresses()
{
    // Three frame addresses are added in order; their lengths are counted in char16_t units.
    CTextArray addresses;
    for (const char16_t* address : {u"http://a.kr/top.html", u"http://a.kr/menu.html", u"http://a.kr/main.html"})
        addresses.Add(address, int(std::u16string(address).size()));
    return addresses;
}

// Reads the text of a label or a button. "(none)" comes back when the control is missing or is
// some other kind of widget, because qobject_cast on null gives null.
QString TextOf(const QWidget* dialog, int id)
{
    const QWidget* control = FindControl(dialog, id);
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    return QStringLiteral("(none)");
}

}  // namespace

// The list holds the addresses in the order given, and row 0 starts out current. GetSelectedIndex
// still reports -1, because nothing has been chosen yet.
TEST(FramesetDlg, listsTheFramesWithItsTextsAndKeepsItsControlsAnchored)
{
    CFramesetDlg dialog(nullptr, FrameAddresses());
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Kestrane");
    EXPECT_EQ(TextOf(&dialog, 22400).toStdString(),
              "프레임셋(frameset) 페이지는 검사할 수 없습니다.\n프레임셋에 포함된 URL로 이동하여 재시도 하실 수 있습니다.");
    EXPECT_EQ(TextOf(&dialog, 22401).toStdString(), "프레임셋(frameset)에 포함된 페이지 목록");
    EXPECT_EQ(TextOf(&dialog, IDOK).toStdString(), "선택된 페이지로 이동");
    EXPECT_EQ(TextOf(&dialog, IDCANCEL).toStdString(), "닫기");
    auto* list = qobject_cast<QListWidget*>(FindControl(&dialog, 22402));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(1)->text().toStdString(), "http://a.kr/menu.html");
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(dialog.GetSelectedIndex(), -1);

    // Grown by 200 x 150: the texts and the list stretch across, the list also down, and the
    // buttons keep their distance from the lower-right corner.
    dialog.show();
    QApplication::processEvents();
    QWidget* go = FindControl(&dialog, IDOK);
    QWidget* close = FindControl(&dialog, IDCANCEL);
    const QRect listBefore = list->geometry();
    const int noticeWidth = FindControl(&dialog, 22400)->width();
    // The offset from the dialog's lower-right corner is the distance that must not change;
    // absolute positions move with the resize.
    const QPoint goFromCorner = dialog.rect().bottomRight() - go->geometry().bottomRight();
    const QPoint closeFromCorner = dialog.rect().bottomRight() - close->geometry().bottomRight();
    dialog.resize(dialog.width() + 200, dialog.height() + 150);
    QApplication::processEvents();
    EXPECT_EQ(list->width(), listBefore.width() + 200);
    EXPECT_EQ(list->height(), listBefore.height() + 150);
    EXPECT_EQ(FindControl(&dialog, 22400)->width(), noticeWidth + 200);
    EXPECT_EQ(dialog.rect().bottomRight() - go->geometry().bottomRight(), goFromCorner);
    EXPECT_EQ(dialog.rect().bottomRight() - close->geometry().bottomRight(), closeFromCorner);
}

// The dialog goes ahead only when a row is selected, by button or by double click. With no row it
// beeps once, stays rejected and keeps -1.
TEST(FramesetDlg, goesOnlyWithARowSelectedAndBeepsOtherwise)
{
    struct Case {
        const char* what;
        int row;         // the row selected before, -1 none
        bool doubleClick;
        int result;      // QDialog's result afterwards
        int chosen;
        int beeps;
    } cases[] = {
        {"first row, button", 0, false, QDialog::Accepted, 0, 0},
        {"third row, button", 2, false, QDialog::Accepted, 2, 0},
        {"second row, double click", 1, true, QDialog::Accepted, 1, 0},
        {"no row, button", -1, false, QDialog::Rejected, -1, 1},
    };
    for (const Case& c : cases) {
        // Each case makes its own seam and dialog, so Beeps counts only that case.
        CScriptedUiSeam ui;
        CFramesetDlg dialog(nullptr, FrameAddresses());
        // Starting as Rejected means an Accepted result can only come from the click.
        dialog.setResult(QDialog::Rejected);
        auto* list = qobject_cast<QListWidget*>(FindControl(&dialog, 22402));
        ASSERT_NE(list, nullptr);
        // For the no-row case only clearSelection runs, and the button must then beep and reject
        // rather than use the row that was current at start.
        list->clearSelection();
        if (c.row >= 0)
            list->setCurrentRow(c.row);
        if (c.doubleClick)
            emit list->itemDoubleClicked(list->item(c.row));
        else
            qobject_cast<QAbstractButton*>(FindControl(&dialog, IDOK))->click();
        EXPECT_EQ(dialog.result(), c.result) << c.what;
        EXPECT_EQ(dialog.GetSelectedIndex(), c.chosen) << c.what;
        EXPECT_EQ(ui.Beeps(), c.beeps) << c.what;
    }
    // "닫기" closes without a choice.
    CFramesetDlg dialog(nullptr, FrameAddresses());
    // Starting as Accepted shows it was the close button that set Rejected.
    dialog.setResult(QDialog::Accepted);
    qobject_cast<QAbstractButton*>(FindControl(&dialog, IDCANCEL))->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.GetSelectedIndex(), -1);
}
