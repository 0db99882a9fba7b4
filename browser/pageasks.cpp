#include "browser/pageasks.h"

// ---- dialogs -------------------------------------------------------------------------------------

bool CPageDialogGate::AddAlert(const QString& text, uint64_t nowMs)
{
    if (m_stopped || m_waiting.size() >= kMaxWaitingAlerts)
        return false;
    // A box shows no more than this; a page's huge text is not kept whole.
    QString kept = text.size() > kMaxAlertTextLength ? text.left(kMaxAlertTextLength) + QChar(0x2026) : text;
    m_waiting.push_back({std::move(kept), nowMs});
    return true;
}

bool CPageDialogGate::TakeAlert(CAlertBox* box)
{
    if (m_stopped || m_boxOpen || m_waiting.empty())
        return false;
    CWaiting next = std::move(m_waiting.front());
    m_waiting.pop_front();
    box->text = std::move(next.text);
    // An alert that came while the last box was up, or soon after it closed, is the page's
    // second in a short time.
    box->offerStop = m_hasClosedBox && next.arrivedMs < m_lastClosedMs + kBurstMs;
    m_boxOpen = true;
    return true;
}

void CPageDialogGate::BoxClosed(bool stop, uint64_t nowMs)
{
    m_boxOpen = false;
    m_hasClosedBox = true;
    m_lastClosedMs = nowMs;
    if (stop) {
        m_stopped = true;
        m_waiting.clear();
    }
}

void CPageDialogGate::DropWaiting() { m_waiting.clear(); }

void CPageDialogGate::DocumentGone()
{
    // Not the user's answer: the burst and the stop stay as they were.
    m_waiting.clear();
    m_boxOpen = false;
}

bool CPageDialogGate::MayAskLeave(uint64_t nowMs, bool userLeaving)
{
    const bool burst = m_hasLeave && nowMs < m_lastLeaveMs + kBurstMs;
    // A question answered silently counts too: a page asking without end is never asked for.
    m_hasLeave = true;
    m_lastLeaveMs = nowMs;
    return !m_stopped && (userLeaving || !burst);
}

void CPageDialogGate::Navigated(uint64_t inputCount, bool byUser)
{
    if (!byUser && !(m_stopped && inputCount > m_stopInput))
        return;
    m_stopped = false;
    m_waiting.clear();
    m_hasClosedBox = false;
    m_hasLeave = false;
}

// ---- downloads -----------------------------------------------------------------------------------

bool CPageDownloadGate::MayAsk(uint64_t inputCount) const
{
    if (m_open)
        return false;
    return !m_spent || inputCount > m_spentInput;
}

void CPageDownloadGate::Asked(uint64_t inputCount)
{
    m_open = true;
    m_spent = true;
    m_spentInput = inputCount;
}
