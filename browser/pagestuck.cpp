#include "browser/pagestuck.h"

namespace {

// A stored tick is never 0 (0 means none).
uint32_t Stored(uint32_t tick) { return tick ? tick : 1; }

}  // namespace

bool CPageProbe::IsDue(uint32_t now) const
{
    return m_silentSince == 0 || uint32_t(now - m_lastSent) >= kResendMs;
}

void CPageProbe::Sent(uint32_t now)
{
    if (m_silentSince == 0) {
        m_silentSince = Stored(now);
        if (m_questions == 0)
            m_questionClosed = 0;  // a silence that starts after the question is all the page's own
    }
    m_lastSent = now;
}

void CPageProbe::Answered() { m_silentSince = 0; }

void CPageProbe::QuestionClosed(uint32_t now)
{
    if (m_questions > 0)
        --m_questions;
    m_questionClosed = Stored(now);
}

bool CPageProbe::IsStuck(uint32_t now, uint32_t waitMs, bool checkRunning) const
{
    if (m_silentSince == 0 || m_questions > 0 || checkRunning)
        return false;
    uint32_t silent = uint32_t(now - m_silentSince);
    // The page could answer nothing while a question was up: it waited for the user.
    if (m_questionClosed != 0) {
        const uint32_t sinceQuestion = uint32_t(now - m_questionClosed);
        if (sinceQuestion < silent)
            silent = sinceQuestion;
    }
    return silent >= waitMs;
}

void CPageProbe::Reset()
{
    m_silentSince = 0;
    m_lastSent = 0;
}
