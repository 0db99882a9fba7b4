// The one rule for a page stuck in its own script: probes, the page's own questions and the
// program's check.
#include <gtest/gtest.h>

#include <vector>

#include "browser/pagestuck.h"

namespace {

// One step at a tick: 'p' the caller probes (sent only when due), 'a' the page answers, 'q' a
// question of the page opens, 'c' it closes, 'r' the renderer is replaced.
struct Step {
    // Only 'p' steps check this against IsDue; 'a', 'q', 'c' and 'r' act at once, and 'c' alone
    // passes its tick on.
    char what;
    // A 32-bit tick, so a case can sit just below the wrap and see later steps overflow to small
    // values.
    uint32_t at;
};

// What the rule says at a tick after the steps.
struct Ask {
    uint32_t at;
    // The silence allowed before a page counts as stuck; with 0 any unanswered probe is stuck at
    // once, e.g. a probe at T asked at T.
    uint32_t waitMs;
    // True while the program's own check runs; the check case asks the same tick and wait with
    // true and with false, and only false gives stuck.
    bool checkRunning;
    bool stuck;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Ask> asks;
    // Checked against the count of probes IsDue let through; e.g. probes tried at T, T+499, T+500,
    // T+999, T+1000 and T+1600 send 4, since each one needs 500 ticks after the last sent.
    int probesSent;  // probes the steps sent
};

}  // namespace

TEST(PageProbe, aPageIsStuckOnlyWhenSilentWithoutAQuestionAndWithoutTheProgramsCheck)
{
    // A base far from zero, so no case but the tick-0 one goes near the bottom of the counter.
    const uint32_t T = 1000000;
    // 256 below the wrap, so wrap + 600 and wrap + 2000 overflow to small ticks; the case still
    // expects the second probe sent and the page stuck 2000 ticks after the first.
    const uint32_t wrap = 0xFFFFFF00u;  // the tick counter wraps during the silence
    const Case cases[] = {
        {"never probed", {}, {{T, 0, false, false}, {T + 99999, 2000, false, false}}, 0},
        {"silent for the wait, not before",
         {{'p', T}},
         {{T, 0, false, true}, {T + 1999, 2000, false, false}, {T + 2000, 2000, false, true}},
         1},
        {"resent every 500 ms; the silence counts from the first",
         {{'p', T}, {'p', T + 499}, {'p', T + 500}, {'p', T + 999}, {'p', T + 1000}, {'p', T + 1600}},
         {{T + 2000, 2000, false, true}},
         4},
        {"an answer ends the silence, the next probe starts a new one",
         {{'p', T}, {'a', T + 10}, {'p', T + 3000}},
         {{T + 3000, 0, false, true}, {T + 4999, 2000, false, false}, {T + 5000, 2000, false, true}},
         2},
        {"an answer to an older probe counts",
         {{'p', T}, {'p', T + 500}, {'a', T + 1900}},
         {{T + 5000, 0, false, false}},
         2},
        {"the leave question up: waiting for the user, whatever the time",
         {{'p', T}, {'q', T + 100}, {'p', T + 600}},
         {{T + 4000, 2000, false, false}, {T + 60000, 0, false, false}},
         2},
        {"answered after 4 s: a full wait from then on",
         {{'p', T}, {'q', T + 100}, {'c', T + 4100}},
         {{T + 4100, 2000, false, false}, {T + 6099, 2000, false, false}, {T + 6100, 2000, false, true}},
         1},
        {"a question before the silence changes nothing",
         {{'q', T}, {'c', T + 100}, {'p', T + 200}},
         {{T + 2200, 2000, false, true}},
         1},
        {"nested questions: up until the last closes",
         {{'p', T}, {'q', T}, {'q', T + 1}, {'c', T + 2}},
         {{T + 9000, 2000, false, false}},
         1},
        {"running the program's check inside its window",
         {{'p', T}},
         {{T + 9000, 2000, true, false}, {T + 9000, 0, true, false}, {T + 9000, 2000, false, true}},
         1},
        {"a replaced renderer starts afresh",
         {{'p', T}, {'r', T + 3000}},
         {{T + 3000, 0, false, false}},
         1},
        {"a probe and a question closed at tick 0 (a counter that passes 0)",
         {{'p', 0}, {'q', 0}, {'c', 0}},
         {{0, 2000, false, false}, {1999, 2000, false, false}, {2000, 2000, false, true}},
         1},
        {"across the wrap of the tick",
         {{'p', wrap}, {'p', wrap + 600}},
         {{wrap + 1999, 2000, false, false}, {wrap + 2000, 2000, false, true}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh probe for each case, so no silence or open question carries over.
        CPageProbe probe;
        int sent = 0;
        for (const Step& step : c.steps) {
            switch (step.what) {
            case 'p':
                // The caller asks before each send; a probe that is not due neither counts in sent
                // nor starts a silence.
                if (probe.IsDue(step.at)) {
                    probe.Sent(step.at);
                    ++sent;
                }
                break;
            case 'a':
                probe.Answered();
                break;
            case 'q':
                probe.QuestionOpened();
                break;
            case 'c':
                probe.QuestionClosed(step.at);
                break;
            case 'r':
                // For a replaced renderer; the case expects a silence begun before it not to make
                // the page stuck.
                probe.Reset();
                break;
            }
        }
        EXPECT_EQ(sent, c.probesSent);
        for (const Ask& ask : c.asks) {
            // Every ask comes after all of its case's steps, with its own tick, wait and check
            // flag.
            EXPECT_EQ(probe.IsStuck(ask.at, ask.waitMs, ask.checkRunning), ask.stuck)
                << "at tick " << ask.at << " wait " << ask.waitMs;
        }
    }
}
