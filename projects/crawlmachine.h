// The crawl of a session without windows: the timer-driven state machine of the collecting step,
// the answers to the crawl browser's events and the page information the crawl script sends.
// The step view feeds it timer ticks and the browser's events; the browser itself sits behind
// ICrawlBrowser, and every time is read from the program's clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browser/htmlsyncowner.h"
#include "foundation/text.h"
#include "projects/crawlentry.h"

// Crawl states.
enum CrawlState : int {
    kCrawlNew = -1,            // not yet initialised
    kCrawlIdle = 0,
    kCrawlStartRequested = 1,
    kCrawlRunning = 2,
    kCrawlPauseRequested = 3,  // the current entry is finished first
    kCrawlPaused = 4,
    kCrawlStopRequested = 5,   // or the end of the list was reached
    kCrawlFinished = 6,
};

// Waits of the machine, in milliseconds.
constexpr uint32_t kCrawlSettleMs = 2500;       // quiet time after loading before the script runs
constexpr uint32_t kCrawlDiscoveryMs = 1000;    // quiet time after the last found address
constexpr uint32_t kCrawlScriptLimitMs = 20000; // a page that never answers the script
// How long a page whose own document is parsed may go on loading its parts (pictures, fonts,
// scripts) before it counts as loaded: a work view's wait, so that a part that never answers
// holds the crawl no longer than it holds the live road.
constexpr uint32_t kCrawlPartsWaitMs = 5000;
// Longest time one entry may take from its load to its end, whatever the page does (above the
// longest response limit, the settling and the script's limit together).
constexpr uint32_t kCrawlEntryLimitMs = 90000;

// The waits as one set; tests and benchmarks of the machinery may shorten them.
struct CCrawlTimings {
    uint32_t settleMs = kCrawlSettleMs;
    uint32_t discoveryMs = kCrawlDiscoveryMs;
    uint32_t scriptLimitMs = kCrawlScriptLimitMs;
    uint32_t entryLimitMs = kCrawlEntryLimitMs;
    uint32_t partsWaitMs = kCrawlPartsWaitMs;
};

// Addresses of one reply taken into the session per tick: a page with very many links is taken
// in slices, and the window paints in between.
constexpr int kCrawlOfferSlice = 500;

constexpr uint32_t kCrawlIdleWakeMs = 500;
constexpr uint32_t kCrawlLoadingWakeMs = 50;

// Symbols of the start and pause button (Webdings).
constexpr char16_t kCrawlPlaySymbol = u'4';
constexpr char16_t kCrawlPauseSymbol = u';';
constexpr char16_t kCrawlStopSymbol = u'<';

// String ids of the progress texts and the end message.
constexpr unsigned kCrawlStrFinished = 4075;
constexpr unsigned kCrawlStrStopped = 4090;
constexpr unsigned kCrawlStrComplete = 4091;
constexpr unsigned kCrawlStrCollecting = 4092;
constexpr unsigned kCrawlStrCount = 4093;
constexpr unsigned kCrawlStrStopQuestion = 4094;
// The same, naming the entries whose load failed.
constexpr unsigned kCrawlStrFinishedFailed = 4076;
constexpr unsigned kCrawlStrStoppedFailed = 4096;
constexpr unsigned kCrawlStrCompleteFailed = 4097;
constexpr unsigned kCrawlStrCollectingFailed = 4098;
constexpr unsigned kCrawlStrCountFailed = 4099;
// The page-name cell of an entry that was loaded and is no page to collect.
constexpr unsigned kCrawlStrFailedStatus = 4086;
constexpr unsigned kCrawlStrFailedNoAnswer = 4087;
constexpr unsigned kCrawlStrNotHtml = 4088;
constexpr unsigned kCrawlStrMoved = 4089;

// The hidden browser that loads the entries.
class ICrawlBrowser {
public:
    virtual ~ICrawlBrowser() = default;
    // The browser exists (else a tick does nothing).
    virtual bool HasBrowser() = 0;
    virtual bool IsLoading() = 0;
    // Its main frame holds a document the script can run in.
    virtual bool HasMainFrame() = 0;
    virtual void Load(const char16_t* address) = 0;
    // Loads address once nothing of the page shown is left to get in its way (its renderer
    // ended): that page cut the load asked for short.
    virtual void LoadAfresh(const char16_t* address) { Load(address); }
    // Cancels the page's load (the crawl was stopped).
    virtual void StopLoading() = 0;
    // Runs the crawl script in the main frame; its reply carries sequence.
    virtual void RunCrawlScript(int sequence) = 0;
    // Asks the answer of the entry's document (its HTTP status) again, without touching the page:
    // CCrawlMachine::OnAnswer gets it with ask, later, once. False when no ask started.
    virtual bool AskAnswer(int ask)
    {
        (void)ask;
        return false;
    }
};

// The steps of one entry, for those who time them.
enum ECrawlPhase : int {
    kCrawlPhaseLoadStarted,  // the browser was told to load the entry
    kCrawlPhaseParsed,       // the entry's own document is parsed; its parts may still load
    kCrawlPhaseQuiet,        // first seen not loading: the settling starts
    kCrawlPhaseLoaded,       // settled, or still loading when the parts wait or the response limit passed
    kCrawlPhaseAnswerAsked,  // its document's answer was asked for
    kCrawlPhaseScriptRun,    // the crawl script was started
    kCrawlPhaseReply,        // the script's reply was taken
    kCrawlPhaseLinksTaken,   // every address of the reply was offered
    kCrawlPhaseFound,        // a navigation or popup of the page was taken as a found address
    kCrawlPhaseFinished,     // the entry is done
};

// What the step view shows of the crawl.
class ICrawlMachineEvents {
public:
    virtual ~ICrawlMachineEvents() = default;
    // The entry starts loading: show its row; the list follows it.
    virtual void OnCrawlEntryStarted(CCrawlEntry* entry) { (void)entry; }
    // The entry's row changed (title, status): repaint it.
    virtual void OnCrawlEntryUpdated(CCrawlEntry* entry) { (void)entry; }
    // The progress bar and the button texts are to be drawn again.
    virtual void OnCrawlProgressChanged() {}
    // The crawl ended: the end message, with the number of collectable entries.
    virtual void OnCrawlFinished(int collected) { (void)collected; }
    // A step of the entry in progress (timing only; nothing to show).
    virtual void OnCrawlPhase(CCrawlEntry* entry, ECrawlPhase phase) { (void)entry, (void)phase; }
};

struct CCrawlProgress {
    int total = 0;
    int done = 0;
    int failed = 0;  // entries up to done whose load failed
    CWideText text;
};

class CCrawlMachine {
public:
    CCrawlMachine(CCrawlSession* session, const CCrawlSettings* settings, ICrawlBrowser* browser,
                  ICrawlMachineEvents* events);
    CCrawlMachine(const CCrawlMachine&) = delete;
    CCrawlMachine& operator=(const CCrawlMachine&) = delete;

    int GetState() const { return m_state; }
    // n >= 0: entry n is in progress; ~n: entry n is the next to start.
    int GetIndex() const { return m_index; }
    // The entry loading in the browser, or null.
    CCrawlEntry* GetCurrent() const { return m_current; }
    char16_t GetPlaySymbol() const { return m_playSymbol; }
    int GetSequence() const { return m_sequence; }
    // An entry is in progress (index >= 0).
    bool IsEntryInProgress() const { return m_index >= 0; }
    // The browser is in the crawler's hands: every state but new and idle.
    bool IsActive() const { return m_state > kCrawlIdle; }

    // ---- buttons ----
    // Update of the start and pause button: resets a new machine, starts the crawl from new or
    // idle. True when the button is enabled.
    bool UpdatePlayButton();
    bool IsStopEnabled() const { return m_state == kCrawlRunning || m_state == kCrawlPaused; }
    // The start and pause button was pressed.
    void OnPlayCommand();
    // The stop question was answered Yes: the entry in progress ends at once (its page's load is
    // cancelled; it counts as collected only when its page had answered), and the crawl ends at
    // the next tick.
    void Stop();
    // Held while the stop question is open: ticks do nothing, and the crawl's clock stands, so
    // neither the entry in progress nor the crawl moves on, and the entry's waits go on after
    // the hold where they stood.
    void SetHeld(bool held);
    bool IsHeld() const { return m_held; }
    // Addresses of the last reply not yet offered.
    int GetPendingAddressCount() const { return int(m_pendingUrls.size() - m_pendingNext); }

    void SetTimings(const CCrawlTimings& timings) { m_timings = timings; }
    const CCrawlTimings& GetTimings() const { return m_timings; }

    // ---- the timer ----
    void OnTick();
    // Milliseconds until a tick has something to do (0: at once; capped at kCrawlIdleWakeMs),
    // so that a driver may tick at the deadlines in between the view's timer.
    uint32_t GetWakeDelayMs() const;

    // ---- the browser's events (answers as the browser client wants them) ----
    // True cancels the navigation.
    bool OnBeforeBrowse(const char16_t* address, bool isMainFrame, bool isRedirect);
    // True cancels the popup (always, for the crawl browser).
    bool OnBeforePopup(const char16_t* address);
    // The current entry started a download; the download is cancelled.
    void OnBeforeDownload();
    // True: the dialog is dropped without being shown.
    bool OnJSDialog() const { return IsActive(); }
    void OnAddressChange(const char16_t* address);
    // A new document of the main frame is there, from address. Until the entry's own has come
    // the page before is still shown: what it tries then is no move of the entry.
    void OnDocument(const char16_t* address);
    // The entry's own document (the one OnDocument told) is parsed. Still loading partsWaitMs
    // later, the page counts as loaded and its answer is asked for.
    void OnDocumentParsed();
    void OnTitleChange(const char16_t* title);
    // The main-frame load failed: an answer with an HTTP error status, or none (httpStatus 0).
    // The entry in progress, not yet examined and not marked otherwise, is no page: it ends
    // unexamined, not collected, and keeps why. A load cut short (kCrawlLoadCutShort), one whose
    // answer was not told (kCrawlLoadAnswerUnknown) or one that ended without the entry's
    // document is asked for once more with nothing in its way; the second time, a load cut
    // short got no answer, and one whose answer was not told is examined as it came.
    void OnLoadFailed(int httpStatus);
    // The answer to ask (ICrawlBrowser::AskAnswer): the HTTP status of the entry's document, 0 when
    // none came. An answer to another ask than the one the entry waits for is ignored.
    void OnAnswer(int ask, int httpStatus);
    // The entry waits for the answer of its document.
    bool IsAskingAnswer() const { return m_asking; }
    // The script's JSON reply (the text after "CrawlURLs:"). False when it was ignored.
    bool OnPageInfo(const char16_t* text);

    // ---- progress ----
    CCrawlProgress GetProgress() const;

private:
    void SetState(int state, char16_t symbol);
    void Progress();
    void TickEntry(int n);
    void FinishEntry(int n);
    void StartEntry(int n);
    // The new entry, or null when the address was not taken.
    CCrawlEntry* Offer(const char16_t* address);
    // Offers the next slice of the reply's addresses; true when none are left.
    bool TakePendingUrls();
    void DropPendingUrls();
    void Phase(ECrawlPhase phase, CCrawlEntry* entry);
    bool IsCurrentInSession() const;
    // Loads the entry once more with nothing of the page before in the way; false when it was
    // asked for again already.
    bool AskAgain();
    // Asks the answer of the entry's document; false when no ask started.
    bool AskAnswer();
    // The entry waits for its answer, and nothing told how it ends meanwhile.
    bool WaitsForAnswer() const;
    // The crawl's clock: the program's, less the time the crawl was held (never 0).
    uint32_t Now() const;

    CCrawlSession* m_session;
    const CCrawlSettings* m_settings;
    ICrawlBrowser* m_browser;
    ICrawlMachineEvents* m_events;
    int m_state = kCrawlNew;
    int m_index = ~0;
    char16_t m_playSymbol = kCrawlPlaySymbol;
    CCrawlEntry* m_current = nullptr;
    bool m_loading = false;
    bool m_held = false;
    bool m_replied = false;  // the entry's page answered the script
    bool m_loadFailed = false;  // the entry's page did not load
    bool m_entryDocument = false;  // the entry's own document came
    bool m_cutShort = false;       // the engine ended its load without an error
    bool m_askedAgain = false;     // its load was asked for once more
    bool m_answerUntold = false;   // taken as loaded while it still loaded: its answer never told
    bool m_asking = false;         // its answer is asked for (m_askSerial)
    int m_askSerial = 0;
    int m_loadError = 0;        // its HTTP status, 0 when no answer came
    std::u16string m_pendingText;             // the reply, parsed in place
    std::vector<const char16_t*> m_pendingUrls;  // its addresses, inside m_pendingText
    size_t m_pendingNext = 0;
    CWideText m_loadAddress;
    uint32_t m_heldSince = 0;  // the clock's reading when the hold began
    uint32_t m_heldTotal = 0;  // the time of the holds before it
    uint32_t m_loadStartTick = 0;
    uint32_t m_settleTick = 0;
    uint32_t m_parsedTick = 0;  // the entry's own document was parsed
    uint32_t m_scriptTick = 0;
    uint32_t m_discoveryTick = 0;
    int m_sequence = 0;
    CCrawlTimings m_timings;
};
