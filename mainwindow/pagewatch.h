// The page watch of a work view: what its 500 ms timer does with the page, as a state machine
// without widgets. Each tick takes the view's inputs, changes the page's state fields and the
// view's check-after-load flag, and returns the actions the view then carries out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// The view's timer.
constexpr int kPageWatchTimerId = 1000;
constexpr int kPageWatchPeriodMs = 500;
// A saved page still loading after this long is given up (state -3).
constexpr uint32_t kSavedPageLoadTimeoutMs = 20000;
// A live page is ready this long after the pre-check injection.
constexpr uint32_t kPreCheckSettleMs = 2500;

// Milliseconds from a stored tick to now, across the wrap of the 32-bit tick counter.
inline uint32_t TickElapsed(uint32_t now, uint32_t since) { return now - since; }
// A tick to store: 0 means "not taken", so a tick of 0 is stored as 1.
inline uint32_t TickToStore(uint32_t now) { return now ? now : 1; }

// The page fields the watch reads and writes.
struct CPageWatchPage {
    int32_t checkState = 0;
    uint32_t loadResult = 0;
    int32_t loadErrorCode = 0;
    uint32_t loadStartTick = 0;  // saved page: load start; live page: pre-check injection
    uint32_t loadEndTick = 0;
    bool sourcePresent = false;    // the stored page source begins with '.'
    bool captureHasImage = false;  // the automatic capture holds an image
};

// What the view tells the watch on a tick.
struct CPageWatchInput {
    uint32_t now = 0;
    bool hasClient = true;
    bool hasBrowser = false;
    bool hasPage = false;
    bool saved = false;
    // The browser is loading, or a load was asked for and has not started yet.
    bool isLoading = false;
    uint32_t scanDelayMs = 10000;
    // The HTTP status of the document the view holds now (0: none came with one).
    int documentStatus = 0;
    // The saved page takes an error status of its document as a failed load.
    bool errorStatusFails = false;
    // The document held now is the program's error document of a load that got no answer: the
    // load's error code (negative); 0 otherwise.
    int documentLoadError = 0;
    // The answer that brought the document held now is known (false while the engine has not
    // told the HTTP status of a document of the web).
    bool answerKnown = true;
    bool offscreenWindowExists = false;
    // A colour pick or area capture runs in this view.
    bool pickInThisView = false;
    bool thumbWindowExists = false;
};

// Actions of a tick, in the order the view carries them out.
enum EPageWatchAction : unsigned {
    kWatchInjectPreCheck = 1u << 0,   // run the "PreCheck" command in the page
    kWatchRepaint = 1u << 1,          // repaint the off-screen window
    kWatchStartCheck = 1u << 2,       // run the check command 1000
    kWatchRequestSource = 1u << 3,    // fetch the page source (not forced)
    kWatchTakeAutoCapture = 1u << 4,  // take the saved page's automatic capture
    kWatchClearPick = 1u << 5,        // forget the pick whose window is gone
    kWatchRefreshThumb = 1u << 6,     // refresh the page-information pane's screenshot
};

// Whether the document a page's view holds now came from an answer of the page's own address
// that stands for it: 0 when it did; else the code of the failed load (the network error of a
// load that got no answer, or the HTTP status of an error answer that fails the page).
int32_t FailedDocumentCode(const CPageWatchInput& in);

// What the loading wait reports.
enum class EPageWatchWait { Wait, GoOn };

class CPageWatch final {
public:
    CPageWatch() = default;
    ~CPageWatch() { *m_alive = false; }
    CPageWatch(const CPageWatch&) = delete;
    CPageWatch& operator=(const CPageWatch&) = delete;

    // One tick. Changes page and checkAfterLoad, returns EPageWatchAction bits.
    static unsigned Tick(const CPageWatchInput& in, CPageWatchPage& page, bool& checkAfterLoad);
    // The loading wait alone (step one of a tick).
    static EPageWatchWait WaitForSavedPageLoad(const CPageWatchInput& in, CPageWatchPage& page);

    // A guarded tick: gather fills the inputs and the page, apply writes the page back and
    // carries out the actions. A tick that starts while another runs (a message box shown by an
    // action runs the event loop) does nothing and returns false. The watch may be destroyed
    // by apply (its view closed from a message box's event loop).
    using Gather = std::function<void(CPageWatchInput& in, CPageWatchPage& page, bool& checkAfterLoad)>;
    using Apply = std::function<void(unsigned actions, const CPageWatchPage& page, bool checkAfterLoad)>;
    bool Run(const Gather& gather, const Apply& apply);
    bool IsTicking() const { return m_ticking; }

private:
    bool m_ticking = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
