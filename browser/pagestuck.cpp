#include "browser/pagestuck.h"

bool CPageProbe::IsDue(uint32_t now) const
{
    return !m_silent || uint32_t(now - m_lastSent) >= kResendMs;
}

void CPageProbe::Sent(uint32_t now)
{
    if (!m_silent) {
        m_silent = true;
        m_silentSince = now;
        if (m_questions == 0)
            m_hasQuestionClosed = false;  // a silence that starts after the question is all the page's own
    }
    m_lastSent = now;
}

void CPageProbe::Answered() { m_silent = false; }

void CPageProbe::QuestionClosed(uint32_t now)
{
    if (m_questions > 0)
        --m_questions;
    m_hasQuestionClosed = true;
    m_questionClosed = now;
}

bool CPageProbe::IsStuck(uint32_t now, uint32_t waitMs, bool checkRunning) const
{
    if (!m_silent || m_questions > 0 || checkRunning)
        return false;
    uint32_t silent = uint32_t(now - m_silentSince);
    // The page could answer nothing while a question was up: it waited for the user.
    if (m_hasQuestionClosed) {
        const uint32_t sinceQuestion = uint32_t(now - m_questionClosed);
        if (sinceQuestion < silent)
            silent = sinceQuestion;
    }
    return silent >= waitMs;
}

void CPageProbe::Reset()
{
    m_silent = false;
}
