// The main frame's rules that need no window: which saved-page view to close when too many are
// open, the status-text stack, the dropped-file check, the close attempt, the window title, the
// tooltip delays and the status-indicator sets.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/options.h"
#include "foundation/text.h"

// ---- Least-recently-used closing of saved-page views -----------------------------------------

// More open saved-page views than this make the frame close one.
constexpr int kMaxOpenSavedViews = 10;
// A view younger than this is closed only when its page is fully done.
constexpr uint32_t kFreshViewMs = 15000;

// One saved page that holds a work view, in collection order.
struct CWorkViewUse {
    uint32_t useStamp = 0;
    bool busy = false;         // waiting to check or for its source
    bool keep = false;         // the page to keep (the active tab's)
    bool done = false;         // source stored, title and address received, capture taken
    uint32_t creationTick = 0;
};

struct CLeastUsedChoice {
    int oldest = -1;    // smallest use stamp of all (first on equal stamps)
    int closable = -1;  // smallest use stamp among the closable ones (first on equal stamps)
};

// Closable: not busy, not the page to keep, and done or created more than kFreshViewMs before
// now (across the wrap of the 32-bit tick).
bool IsViewClosable(const CWorkViewUse& view, uint32_t now);
CLeastUsedChoice ChooseLeastUsed(const std::vector<CWorkViewUse>& views, uint32_t now);

// ---- Status-text stack -------------------------------------------------------------------

// What a status text is about: a page (compared only, never reached through) and, for a text
// about one document of it, that document's number in its view (0: the page as a whole). A text
// about no page has no page.
struct CStatusTextOwner {
    const void* page = nullptr;
    uint64_t document = 0;
};

// The texts long work shows in the first status pane, and the texts about a page. A push shows
// its text; a pop empties the pane even when older texts remain. A text about a page goes when
// another page is shown, and a text about one document of a page when another document of it
// comes.
class CStatusTextStack final {
public:
    // With a text: replaces the top (replace set and the stack not empty) or pushes a copy; the
    // entry is then about owner. With null: removes the top. Returns the text to show now.
    const CWideText& Push(const char16_t* text, bool replace, CStatusTextOwner owner = {});
    int GetCount() const { return int(m_texts.size()); }
    // The top text (empty when none).
    const CWideText& Top() const;
    const CWideText& Shown() const { return m_shown; }
    void Clear();
    // page is shown now (null: no page): the texts about other pages go. True when the shown text
    // went with them (the pane is then empty).
    bool ShowingPage(const void* page);
    // A new document of page came (its number in its view): the page's texts about its other
    // documents go. True when the shown text went with them.
    bool NewDocument(const void* page, uint64_t document);

private:
    struct CEntry {
        CWideText text;
        CStatusTextOwner owner;
    };
    // Removes the entries that stale says are stale; true when the shown text was one of them.
    template <typename Stale>
    bool Forget(const Stale& stale);

    std::vector<CEntry> m_texts;
    CWideText m_shown;
    CStatusTextOwner m_shownOwner;
};

extern CStatusTextStack g_StatusTextStack;

// ---- Dropped files ---------------------------------------------------------------------------

// Names of this length or more are refused.
constexpr int kMaxDroppedNameChars = 780;

struct CDroppedFiles {
    CWideText projectFile;  // the first ".kst" file (empty when none)
    bool warn = false;      // a bad, unresolvable or wrong name, or a second ".kst" file
};

// Makes a name a full path; false when it cannot.
using FullPathFn = std::function<bool(const CWideText& name, CWideText& fullPath)>;
// Walks the dropped names: the first ".kst" file (any letter case) is kept and a second one ends
// the walk.
CDroppedFiles CheckDroppedFiles(const std::vector<CWideText>& names, const FullPathFn& fullPath);
// The extension of a path: from the last '.' when it follows the last '/' or '\', else empty.
CWideText PathExtension(const char16_t* path);

// ---- Closing ---------------------------------------------------------------------------------

// Busy views may hold a close this long before it is given up.
constexpr uint32_t kCloseWaitMs = 4500;
// A busy view whose page is stuck this long (browser/pagestuck.h: no answer, no question of its
// own up, not running the program's check) does not hold a close that has waited kCloseWaitMs:
// it is given up. A page that went silent late in the wait is waited for until it answers or has
// been silent this long.
constexpr uint32_t kUnresponsivePageMs = 2000;

// How the pages of the busy views answer the frame's probes.
enum class EBusyPages {
    Answer,  // at least one is not stuck (it answers, waits for the user or runs the check)
    Silent,  // all are silent, not all of them stuck for kUnresponsivePageMs yet
    Hung,    // all are stuck for kUnresponsivePageMs
};

// One attempt to close the program while views may still be busy. The frame asks the save
// question only when no attempt is in progress, then steps the attempt on each try.
class CCloseAttempt final {
public:
    enum class Step { Close, Retry, GiveUp, GiveUpPages };

    bool InProgress() const { return m_startTick != 0; }
    uint32_t StartTick() const { return m_startTick; }
    // allIdle: every view is idle now. Close ends the attempt; Retry starts it (the first time)
    // or keeps it going. Once kCloseWaitMs have passed since its first try: GiveUpPages ends it
    // when the busy views' pages are hung (their views are then given up and the close
    // finishes), Retry keeps it going while they are silent (at most kUnresponsivePageMs more),
    // GiveUp ends it otherwise.
    Step Next(bool allIdle, uint32_t now, EBusyPages pages = EBusyPages::Answer);
    void Reset() { m_startTick = 0; }

private:
    uint32_t m_startTick = 0;  // 0: no attempt (a start tick of 0 is stored as 1)
};

// ---- Title, tooltips, status indicators -------------------------------------------------------

// "Kestrane - %s%s": "*" when modified, then the project name or the new-project text.
CWideText FormatFrameTitle(bool modified, const char16_t* projectName);

// The tooltip modes and their delays: foundation/options.h (TooltipDelayOf).

// Status panes and the indicator set of a view kind (0 the saved-page list, 1 a live page's
// view, 2 a saved page's view; any other value as 0).
constexpr unsigned kPaneBusy = 1400;
constexpr unsigned kPaneAllPages = 1401;
constexpr unsigned kPanePagePos = 1402;
constexpr unsigned kPaneAllCaptures = 1403;
constexpr unsigned kPanePageCaptures = 1404;
std::vector<unsigned> StatusIndicatorsFor(int viewKind);
