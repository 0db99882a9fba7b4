// Whether a page is stuck in its own script, without a window: one rule for leaving a page,
// for a check's reply window and for the program's close.
//
// The page is probed (a script that returns at once); an unanswered probe is sent again every
// kResendMs. A page is stuck only when it has answered none of its probes for the wait asked
// about, has no question of its own up (the leave question, a dialog it waits on) and is not
// running the program's own check inside its reply window. The time a question was up does not
// count: the wait starts again when it closes. Ticks are the 32-bit millisecond counter
// (differences across its wrap).
#pragma once

#include <cstdint>

class CPageProbe final {
public:
    // An unanswered probe is sent again after this long.
    static constexpr uint32_t kResendMs = 500;

    // Whether a probe is to be sent at now: none waits, or the one that waits went kResendMs ago.
    bool IsDue(uint32_t now) const;
    // A probe went at now; the silence counts from the first one that is not answered.
    void Sent(uint32_t now);
    // The page answered: it is not silent (the next probe starts afresh).
    void Answered();
    // A probe waits for the page's answer.
    bool IsWaiting() const { return m_silent; }

    // A question of the page's own is up (nested questions count each).
    void QuestionOpened() { ++m_questions; }
    // It closed at now: the page is given a full wait from then on.
    void QuestionClosed(uint32_t now);
    bool IsQuestionUp() const { return m_questions > 0; }

    // The rule. checkRunning: the program's own check runs in the page inside its reply window.
    bool IsStuck(uint32_t now, uint32_t waitMs, bool checkRunning) const;

    // Forgets the probes (the page's renderer was ended or replaced); a question up stays up.
    void Reset();

private:
    // Ticks may be any value, 0 as well: whether each is set is kept beside it.
    bool m_silent = false;
    uint32_t m_silentSince = 0;  // tick of the first unanswered probe
    uint32_t m_lastSent = 0;
    bool m_hasQuestionClosed = false;
    uint32_t m_questionClosed = 0;  // tick the last question closed
    int m_questions = 0;
};
