// What a work view lets its page ask of the user, without a window: alert boxes, the stop of a
// page's dialogs, the leave question and download questions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/pageasks.h"

namespace {

// One step of a page's dialogs: an alert coming, the next box opening, the box closing (ticked
// or not), a navigation. The expected result of each step is written beside it.
struct DialogStep {
    char what;       // 'a' alert, 't' take a box, 'c' close the box, 's' close with stop ticked,
                     // 'n' the page moves on, 'u' the user loads a page, 'i' the user clicks,
                     // 'g' the page's document goes
    uint64_t atMs;
    bool expect;     // 'a': kept for a box; 't': a box opens (not checked for other steps)
    bool offerStop;  // 't' only: the box offers the stop
};

struct DialogCase {
    const char* name;
    std::vector<DialogStep> steps;
};

}  // namespace

TEST(PageDialogGate, alertsBoxesAndTheStop)
{
    const DialogCase cases[] = {
        {"one alert, one plain box",
         {{'a', 0, true, false}, {'t', 0, true, false}, {'t', 0, false, false}, {'c', 10, false, false}}},
        {"a loop: the second box offers the stop, ticking it stops the page",
         {{'a', 0, true, false}, {'a', 1, true, false}, {'a', 2, true, false}, {'t', 3, true, false},
          {'a', 4, true, false}, {'t', 5, false, false},  // one box at a time
          {'c', 500, false, false}, {'t', 501, true, true}, {'s', 900, false, false},
          {'t', 901, false, false},  // the waiting ones went
          {'a', 99999, false, false}}},
        {"not ticked: every further box of the burst offers it again",
         {{'a', 0, true, false}, {'t', 0, true, false}, {'c', 100, false, false}, {'a', 200, true, false},
          {'t', 200, true, true}, {'c', 300, false, false}, {'a', 3299, true, false}, {'t', 3299, true, true},
          {'c', 3300, false, false}, {'a', 6300, true, false}, {'t', 6300, true, false}}},
        {"at most eight wait",
         {{'a', 0, true, false}, {'a', 0, true, false}, {'a', 0, true, false}, {'a', 0, true, false},
          {'a', 0, true, false}, {'a', 0, true, false}, {'a', 0, true, false}, {'a', 0, true, false},
          {'a', 0, false, false}, {'t', 0, true, false}, {'a', 0, true, false}, {'a', 0, false, false}}},
        {"a stopped page moving on by itself stays stopped",
         {{'a', 0, true, false}, {'t', 0, true, false}, {'s', 10, false, false}, {'n', 20, false, false},
          {'a', 50000, false, false}}},
        {"a stopped page left after a click of the user starts afresh",
         {{'a', 0, true, false}, {'t', 0, true, false}, {'s', 10, false, false}, {'i', 20, false, false},
          {'n', 30, false, false}, {'a', 40, true, false}, {'t', 40, true, false}}},
        {"a page the user loads starts afresh, its first box without the stop",
         {{'a', 0, true, false}, {'t', 0, true, false}, {'c', 10, false, false}, {'u', 20, false, false},
          {'a', 30, true, false}, {'t', 30, true, false}}},
        {"the document goes with its box up: box and waiting alerts go unanswered, nothing is stopped",
         {{'a', 0, true, false}, {'a', 1, true, false}, {'t', 2, true, false}, {'g', 100, false, false},
          {'t', 101, false, false},  // the waiting one went with it
          {'a', 200, true, false}, {'t', 200, true, false}}},
        {"the document goes between boxes: the user's last answer still makes a burst",
         {{'a', 0, true, false}, {'t', 0, true, false}, {'c', 100, false, false}, {'a', 150, true, false},
          {'g', 160, false, false}, {'t', 161, false, false}, {'a', 200, true, false}, {'t', 200, true, true}}},
        {"a page the user stopped stays stopped when its document goes",
         {{'a', 0, true, false}, {'t', 0, true, false}, {'s', 10, false, false}, {'g', 20, false, false},
          {'a', 30, false, false}, {'t', 30, false, false}}},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPageDialogGate gate;
        uint64_t input = 0;
        int index = 0;
        for (const DialogStep& step : c.steps) {
            SCOPED_TRACE(index++);
            switch (step.what) {
            case 'a':
                EXPECT_EQ(gate.AddAlert(QStringLiteral("m"), step.atMs), step.expect);
                break;
            case 't': {
                CPageDialogGate::CAlertBox box;
                ASSERT_EQ(gate.TakeAlert(&box), step.expect);
                if (step.expect) {
                    EXPECT_EQ(box.offerStop, step.offerStop);
                }
                break;
            }
            case 'c':
            case 's':
                gate.BoxClosed(step.what == 's', step.atMs);
                if (step.what == 's')
                    gate.SetStopInputMark(input);
                break;
            case 'n': gate.Navigated(input, false); break;
            case 'u': gate.Navigated(input, true); break;
            case 'i': ++input; break;
            case 'g': gate.DocumentGone(); break;
            default: FAIL() << step.what;
            }
        }
    }
}

TEST(PageDialogGate, hugeAlertTextsAreCut)
{
    CPageDialogGate gate;
    ASSERT_TRUE(gate.AddAlert(QString(100000, QLatin1Char('x')), 0));
    CPageDialogGate::CAlertBox box;
    ASSERT_TRUE(gate.TakeAlert(&box));
    EXPECT_EQ(box.text.size(), CPageDialogGate::kMaxAlertTextLength + 1);
    EXPECT_EQ(box.text.back(), QChar(0x2026));
    gate.BoxClosed(false, 0);
    const QString exact(CPageDialogGate::kMaxAlertTextLength, QLatin1Char('y'));
    ASSERT_TRUE(gate.AddAlert(exact, 0));
    ASSERT_TRUE(gate.TakeAlert(&box));
    EXPECT_EQ(box.text, exact);
}

TEST(PageDialogGate, theLeaveQuestionIsAskedOncePerBurst_neverForAStoppedPage)
{
    CPageDialogGate gate;
    EXPECT_TRUE(gate.MayAskLeave(0, false));
    gate.LeaveAnswered(5000);  // the user took five seconds
    EXPECT_FALSE(gate.MayAskLeave(5001, false));
    EXPECT_FALSE(gate.MayAskLeave(8000, false));  // silent answers keep the burst going
    EXPECT_TRUE(gate.MayAskLeave(8001, true));    // the user leaves: asked
    gate.LeaveAnswered(9000);
    EXPECT_TRUE(gate.MayAskLeave(12000, false));
    gate.LeaveAnswered(12000);
    gate.Navigated(0, true);  // a page the user loaded asks afresh
    EXPECT_TRUE(gate.MayAskLeave(12001, false));

    CPageDialogGate stopped;
    ASSERT_TRUE(stopped.AddAlert(QStringLiteral("m"), 0));
    CPageDialogGate::CAlertBox box;
    ASSERT_TRUE(stopped.TakeAlert(&box));
    stopped.BoxClosed(true, 0);
    EXPECT_FALSE(stopped.MayAskLeave(100000, false));
    EXPECT_FALSE(stopped.MayAskLeave(200000, true));
}

TEST(PageDownloadGate, oneQuestionAtATime_andOnePerUserInput)
{
    struct Step {
        char what;    // 'm' may ask?, 'a' asked, 'c' closed, 'i' the user clicks, 'u' the user loads
        bool expect;  // 'm' only
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"the first download of a page is asked without a click", {{'m', true}}},
        {"none while one is open, even after a click", {{'a', false}, {'m', false}, {'i', false}, {'m', false}}},
        {"a burst after the question is refused", {{'a', false}, {'c', false}, {'m', false}, {'m', false}}},
        {"a click allows one more",
         {{'a', false}, {'c', false}, {'i', false}, {'m', true}, {'a', false}, {'c', false}, {'m', false}}},
        {"a page the user loads gets its first download asked",
         {{'a', false}, {'c', false}, {'u', false}, {'m', true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPageDownloadGate gate;
        uint64_t input = 3;
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(index++);
            switch (step.what) {
            case 'm': EXPECT_EQ(gate.MayAsk(input), step.expect); break;
            case 'a': gate.Asked(input); break;
            case 'c': gate.Closed(); break;
            case 'i': ++input; break;
            case 'u': gate.UserLoaded(); break;
            default: FAIL() << step.what;
            }
        }
    }
}
