// What a work view lets its page ask of the user: the rules behind its JavaScript dialogs and
// downloads, without widgets (the client shows the boxes; times come from the program's clock).
//
// A page's alert never makes it wait: it is answered at once, and its text goes into a box that
// leaves the program usable, one box at a time, the rest waiting in a short queue. From the
// page's second dialog in a short time on, the box offers to stop the page's dialogs; a stopped
// page's dialogs are answered silently until the user takes the view to another page. The
// engine's question before a page is left is asked when the user leaves, otherwise at most once
// in that short time.
//
// A page gets one download question; the next one needs the user's click or key in the page
// since the last one (or a page the user loaded), and none is asked while one is open.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <deque>

class CPageDialogGate final {
public:
    // Dialogs closer together than this are one burst.
    static constexpr uint64_t kBurstMs = 3000;
    // Alerts kept while a box is open; more are answered silently.
    static constexpr size_t kMaxWaitingAlerts = 8;
    // An alert's text is cut to this many characters (and "…").
    static constexpr int kMaxAlertTextLength = 2000;

    // The alert box to show next.
    struct CAlertBox {
        QString text;
        bool offerStop = false;  // the box offers to stop the page's dialogs
    };

    // An alert of the page at nowMs. True when it waits for a box; false when it is answered
    // silently (the page is stopped, or too many wait).
    bool AddAlert(const QString& text, uint64_t nowMs);
    bool HasWaitingAlert() const { return !m_waiting.empty(); }
    // Takes the next waiting alert into a box (the box is then open). False while a box is open,
    // when none waits, or when the page is stopped.
    bool TakeAlert(CAlertBox* box);
    bool IsBoxOpen() const { return m_boxOpen; }
    // The user closed the open box at nowMs; stop: the check box was ticked (the waiting alerts
    // go, and every further dialog of the page is answered silently).
    void BoxClosed(bool stop, uint64_t nowMs);
    // No box could be shown: the waiting alerts go.
    void DropWaiting();
    // The page's document went (another came, or its renderer ended): its waiting alerts go with
    // it, and its open box was closed unanswered.
    void DocumentGone();

    // Whether the engine's question before the page is left is asked at nowMs; false: the page is
    // left without asking. A stopped page is never asked for; otherwise the question comes when
    // the user has just asked to leave (userLeaving: the address box, reload) or when no other
    // came in the burst before.
    bool MayAskLeave(uint64_t nowMs, bool userLeaving);
    // The question asked was answered at nowMs.
    void LeaveAnswered(uint64_t nowMs) { m_lastLeaveMs = nowMs; }

    bool IsStopped() const { return m_stopped; }
    // The user input count (see CPageDownloadGate) when the page was stopped.
    void SetStopInputMark(uint64_t inputCount) { m_stopInput = inputCount; }
    // The main frame starts another document with inputCount user inputs so far. Dialogs start
    // afresh when the user asked for the load (byUser: the address box, reload) or clicked or typed
    // in the page since it was stopped; a page that moves on by itself stays as it is.
    void Navigated(uint64_t inputCount, bool byUser);

private:
    struct CWaiting {
        QString text;
        uint64_t arrivedMs;
    };
    std::deque<CWaiting> m_waiting;
    bool m_boxOpen = false;
    bool m_stopped = false;
    uint64_t m_stopInput = 0;
    bool m_hasClosedBox = false;
    uint64_t m_lastClosedMs = 0;
    uint64_t m_lastLeaveMs = 0;
    bool m_hasLeave = false;
};

// The download questions of one view. inputCount is the number of clicks and key presses the
// user has made in the view's page so far (only compared).
class CPageDownloadGate final {
public:
    // Whether a download asked for now gets a question.
    bool MayAsk(uint64_t inputCount) const;
    // The question opens; it closes with Closed.
    void Asked(uint64_t inputCount);
    void Closed() { m_open = false; }
    bool IsOpen() const { return m_open; }
    // The user loaded a page in the view: its first download is asked again.
    void UserLoaded() { m_spent = false; }

private:
    bool m_open = false;
    bool m_spent = false;
    uint64_t m_spentInput = 0;
};
