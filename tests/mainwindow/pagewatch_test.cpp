// The page watch without widgets: loading wait, scan delay, pre-check, check after load, and
// the guard against a tick inside a tick.
#include <gtest/gtest.h>

#include "evaluation/pagemodel.h"
#include "mainwindow/pagewatch.h"

namespace {

// Builds the input for one tick with a browser, a page and the offscreen window present, the given
// clock, saved and loading flags, and a scan delay of 10000 ms unless one is passed. Fields not
// set here keep the defaults of CPageWatchInput.
CPageWatchInput Input(uint32_t now, bool saved, bool loading, uint32_t scanDelay = 10000)
{
    CPageWatchInput in;
    in.now = now;
    in.hasBrowser = true;
    in.hasPage = true;
    in.saved = saved;
    in.isLoading = loading;
    in.scanDelayMs = scanDelay;
    in.offscreenWindowExists = true;
    return in;
}

// A page still loading whose source and capture are already present. Tests that leave these two as
// they are therefore see no source request or capture action from a settled page.
CPageWatchPage LoadingPage()
{
    CPageWatchPage page;
    page.checkState = kPageStateLoading;
    page.sourcePresent = true;
    page.captureHasImage = true;
    return page;
}

}  // namespace

// Each case runs two loading ticks. The first stores start as the load start, and the second, at
// now, returns no action and decides. A timeout needs more than 20000 ms: 20000 stays loading and
// 20001 times out. In the wrap cases now is a small number (0xFFFFF000 + 20001 wraps to 15905),
// yet now - start in 32-bit unsigned arithmetic is still 20001.
TEST(PageWatch, SavedPageStillLoading_timesOutOnlyAfterMoreThan20000Ms)
{
    struct Case {
        uint32_t start;
        uint32_t now;
        int expectedState;
    } cases[] = {
        {1000, 1000 + 20000, kPageStateLoading},
        {1000, 1000 + 20001, kPageStateTimedOut},
        // Across the wrap of the 32-bit tick counter.
        {0xFFFFF000u, 0xFFFFF000u + 20000u, kPageStateLoading},
        {0xFFFFF000u, 0xFFFFF000u + 20001u, kPageStateTimedOut},
    };
    for (const Case& c : cases) {
        CPageWatchPage page = LoadingPage();
        bool checkAfterLoad = false;
        CPageWatch::Tick(Input(c.start, true, true), page, checkAfterLoad);
        EXPECT_EQ(page.loadStartTick, c.start) << "the first loading tick stores the start";
        EXPECT_EQ(CPageWatch::Tick(Input(c.now, true, true), page, checkAfterLoad), 0u);
        EXPECT_EQ(page.checkState, c.expectedState) << c.start << " -> " << c.now;
        // A timeout clears both the start and the end tick.
        if (c.expectedState == kPageStateTimedOut) {
            EXPECT_EQ(page.loadStartTick, 0u);
            EXPECT_EQ(page.loadEndTick, 0u);
        }
    }
}

// Loading ticks every 500 ms from 1000 to 59500, far past 20000 ms. The test expects neither a
// live page (saved false) nor a page already ready to leave its state, so the timeout only touches
// saved pages still in the loading state.
TEST(PageWatch, LivePageOrReadyPage_neverTimesOut)
{
    CPageWatchPage live = LoadingPage();
    CPageWatchPage ready = LoadingPage();
    ready.checkState = kPageStateReady;
    bool flag = false;
    for (uint32_t now = 1000; now < 60000; now += 500) {
        CPageWatch::Tick(Input(now, false, true), live, flag);
        CPageWatch::Tick(Input(now, true, true), ready, flag);
    }
    EXPECT_EQ(live.checkState, kPageStateLoading);
    EXPECT_EQ(ready.checkState, kPageStateReady);
}

// The first non-loading tick only stores the end tick and keeps the page loading. The second must
// come more than scanDelay later to make it ready: 10000 stays loading and 10001 is ready. With a
// delay of 0 the noticing tick still stops at storing the end, so readiness comes one tick later,
// at 5500. The last row's 0xFFFFFF00 + 10001 wraps past zero.
TEST(PageWatch, SavedPageAfterLoading_waitsMoreThanTheScanDelay)
{
    struct Case {
        uint32_t scanDelay;
        uint32_t end;
        uint32_t now;
        bool ready;
    } cases[] = {
        {10000, 5000, 5000 + 10000, false},
        {10000, 5000, 5000 + 10001, true},
        {0, 5000, 5000, false},  // the tick that notices the end only stores it
        {0, 5000, 5500, true},   // the next tick goes on
        {10000, 0xFFFFFF00u, 0xFFFFFF00u + 10001u, true},
    };
    for (const Case& c : cases) {
        CPageWatchPage page = LoadingPage();
        bool flag = false;
        EXPECT_EQ(CPageWatch::Tick(Input(c.end, true, false, c.scanDelay), page, flag), 0u);
        EXPECT_EQ(page.loadEndTick, c.end);
        EXPECT_EQ(page.checkState, kPageStateLoading);
        CPageWatch::Tick(Input(c.now, true, false, c.scanDelay), page, flag);
        EXPECT_EQ(page.checkState, c.ready ? kPageStateReady : kPageStateLoading)
            << "delay " << c.scanDelay << " end " << c.end << " now " << c.now;
    }
}

// The load result, and for a page that takes an error status as a failed load the status of
// the document held when the page settles.
TEST(PageWatch, SavedPageLoadResult_givesTheReadyOrFailedState)
{
    // Read from the rows: an error load result keeps its code (-105) whatever the status, and a
    // redirect gives the redirected state even with a 404. A status only fails the page when
    // errorStatusFails is set and the status is 400 or more (400 fails, 399 is ready), and the
    // failure then takes the status as its code. A status of 0 never fails it.
    const struct {
        uint32_t loadResult;
        int documentStatus;
        bool errorStatusFails;
        int state;
        int errorCode;
    } cases[] = {{kLoadResultNone, 200, false, kPageStateReady, 0},
                 {kLoadResultRedirected, 200, false, kPageStateRedirected, 0},
                 {kLoadResultError, 0, false, kPageStateLoadError, -105},
                 {kLoadResultNone, 404, false, kPageStateReady, 0},
                 {kLoadResultNone, 404, true, kPageStateLoadError, 404},
                 {kLoadResultNone, 400, true, kPageStateLoadError, 400},
                 {kLoadResultNone, 399, true, kPageStateReady, 0},
                 {kLoadResultNone, 0, true, kPageStateReady, 0},
                 {kLoadResultError, 500, true, kPageStateLoadError, -105},
                 {kLoadResultRedirected, 404, true, kPageStateRedirected, 0}};
    for (const auto& c : cases) {
        CPageWatchPage page = LoadingPage();
        page.loadResult = c.loadResult;
        // Only an error load result starts with a code. An expected 0 in the other rows therefore
        // shows the watch wrote none.
        page.loadErrorCode = c.loadResult == kLoadResultError ? -105 : 0;
        bool flag = false;
        // Scan delay 0: the tick at 100 stores the end, and the tick at 600 settles the page.
        CPageWatchInput in = Input(100, true, false, 0);
        in.documentStatus = c.documentStatus;
        in.errorStatusFails = c.errorStatusFails;
        CPageWatch::Tick(in, page, flag);
        in.now = 600;
        CPageWatch::Tick(in, page, flag);
        EXPECT_EQ(page.checkState, c.state) << "load result " << c.loadResult << " status " << c.documentStatus;
        EXPECT_EQ(page.loadErrorCode, c.errorCode) << "load result " << c.loadResult << " status " << c.documentStatus;
    }
    // The status of the document held when the page settles decides, not one seen before it.
    CPageWatchPage page = LoadingPage();
    bool flag = false;
    CPageWatchInput in = Input(100, true, false, 0);
    in.errorStatusFails = true;
    // A 403 is held when the end is first noticed. A loading tick at 200 then drops that end, and
    // the page only settles after the status has become 200.
    in.documentStatus = 403;
    CPageWatch::Tick(in, page, flag);
    in.now = 200;
    in.isLoading = true;  // the page loads its real content
    CPageWatch::Tick(in, page, flag);
    in.isLoading = false;
    in.documentStatus = 200;
    // Ticks at 300, 800 and 1300: 300 notices the end again, and 800, 500 ms past a delay of 0,
    // settles with status 200.
    for (in.now = 300; in.now <= 1300; in.now += 500)
        CPageWatch::Tick(in, page, flag);
    EXPECT_EQ(page.checkState, kPageStateReady);
}

// The program's error document of a load that got no answer is a failed load, live or saved,
// whatever the page takes an error status as; neither its source nor a capture is taken of it,
// nor of an error answer that fails a page which holds neither yet.
TEST(PageWatch, DocumentOfAFailedLoad_isAFailedLoadNeverFetchedNorCaptured)
{
    // Rows: saved, errorStatusFails, the load error of the shown document, its status, and the
    // expected code. A nonzero document load error fails the page with that code even under status
    // 200, with errorStatusFails off, or on a live page. The last row fails only through its 404.
    const struct {
        bool saved;
        bool errorStatusFails;
        int documentLoadError;
        int documentStatus;
        int errorCode;
    } cases[] = {{true, true, -102, 200, -102},
                 {true, false, -312, 200, -312},
                 {false, true, -105, 200, -105},
                 {true, true, 0, 404, 404}};
    for (const auto& c : cases) {
        CPageWatchPage page = LoadingPage();
        // Without source or capture, a settled page would otherwise ask for both, as
        // ReadyPage_fetchesItsSourceThenTakesTheSavedPageCapture shows.
        page.sourcePresent = false;
        page.captureHasImage = false;
        // Starting true shows that the failure clears the pending check after load.
        bool checkAfterLoad = true;
        CPageWatchInput in = Input(100, c.saved, false, 0);
        in.errorStatusFails = c.errorStatusFails;
        in.documentLoadError = c.documentLoadError;
        in.documentStatus = c.documentStatus;
        unsigned actions = 0;
        // Nine ticks from 100 to 4100, 500 ms apart, reach past the end notice, a scan delay of 0
        // and the live page's 2500 ms pre-check wait. The actions are OR'd, so a forbidden action
        // from any tick is caught.
        for (in.now = 100; in.now <= 4100; in.now += 500)
            actions |= CPageWatch::Tick(in, page, checkAfterLoad);
        EXPECT_EQ(page.checkState, kPageStateLoadError) << c.documentLoadError << " saved " << c.saved;
        EXPECT_EQ(page.loadErrorCode, c.errorCode);
        EXPECT_FALSE(checkAfterLoad);
        EXPECT_EQ(actions & (kWatchInjectPreCheck | kWatchStartCheck | kWatchRequestSource | kWatchTakeAutoCapture), 0u)
            << c.documentLoadError << " saved " << c.saved;
        // A page that keeps its stored state (opened, not settling) is not fetched from it either.
        CPageWatchPage kept = page;
        // A copy marked ready with the same failed-document input. Only its source and capture
        // bits are checked.
        kept.checkState = kPageStateReady;
        EXPECT_EQ(CPageWatch::Tick(in, kept, checkAfterLoad) & (kWatchRequestSource | kWatchTakeAutoCapture), 0u);
    }
}

// The end is noticed at 1000, a new load at 1500 clears it, and it is noticed again at 2000. At
// 11001 only 9001 ms have passed since 2000, so the page stays loading. At 12001, 10001 ms have
// passed and it becomes ready.
TEST(PageWatch, LoadingSeenAgain_dropsTheEndOfLoadTick)
{
    CPageWatchPage page = LoadingPage();
    bool flag = false;
    CPageWatch::Tick(Input(1000, true, false), page, flag);  // end noticed at 1000
    CPageWatch::Tick(Input(1500, true, true), page, flag);   // a new load starts
    EXPECT_EQ(page.loadEndTick, 0u);
    CPageWatch::Tick(Input(2000, true, false), page, flag);  // ends again at 2000
    EXPECT_EQ(page.loadEndTick, 2000u);
    CPageWatch::Tick(Input(1000 + 10001, true, false), page, flag);
    EXPECT_EQ(page.checkState, kPageStateLoading) << "the delay counts from the last end";
    CPageWatch::Tick(Input(2000 + 10001, true, false), page, flag);
    EXPECT_EQ(page.checkState, kPageStateReady);
}

// A live page that is not loading gets one pre-check on its first tick, which also stores 7000 as
// the start. At 9500 (2500 ms later) nothing happens, and at 9501 it turns ready with a repaint
// and the start cleared. Later ticks return nothing.
TEST(PageWatch, LivePage_isReadyMoreThan2500MsAfterOnePreCheck)
{
    CPageWatchPage page = LoadingPage();
    bool flag = false;
    EXPECT_EQ(CPageWatch::Tick(Input(7000, false, false), page, flag), unsigned(kWatchInjectPreCheck));
    EXPECT_EQ(page.loadStartTick, 7000u);
    EXPECT_EQ(CPageWatch::Tick(Input(7000 + 2500, false, false), page, flag), 0u) << "no second pre-check";
    EXPECT_EQ(page.checkState, kPageStateLoading);
    EXPECT_EQ(CPageWatch::Tick(Input(7000 + 2501, false, false), page, flag), unsigned(kWatchRepaint));
    EXPECT_EQ(page.checkState, kPageStateReady);
    EXPECT_EQ(page.loadStartTick, 0u);
    EXPECT_EQ(CPageWatch::Tick(Input(20000, false, false), page, flag), 0u);
}

// A clock of 0 is stored as 1, because 0 in loadStartTick means no start. The page is then reset
// for the wrap case: 0xFFFFFA00 + 2501 wraps to 965, and the elapsed time is still 2501, so
// readiness comes at the same distance as without a wrap.
TEST(PageWatch, LivePagePreCheckAcrossTickWrap_andAtTickZero)
{
    CPageWatchPage page = LoadingPage();
    bool flag = false;
    CPageWatch::Tick(Input(0, false, false), page, flag);
    EXPECT_EQ(page.loadStartTick, 1u) << "a tick of 0 is stored as 1 (0 is 'not taken')";
    page = LoadingPage();
    CPageWatch::Tick(Input(0xFFFFFA00u, false, false), page, flag);
    CPageWatch::Tick(Input(0xFFFFFA00u + 2500u, false, false), page, flag);
    EXPECT_EQ(page.checkState, kPageStateLoading);
    CPageWatch::Tick(Input(0xFFFFFA00u + 2501u, false, false), page, flag);
    EXPECT_EQ(page.checkState, kPageStateReady);
}

// Loading after the pre-check clears the start. The non-loading tick at 4000 therefore injects a
// new pre-check instead of counting 3000 ms from 1000 and making the page ready.
TEST(PageWatch, LivePageLoadingAgainAfterPreCheck_preChecksTheNewDocument)
{
    CPageWatchPage page = LoadingPage();
    bool flag = false;
    EXPECT_EQ(CPageWatch::Tick(Input(1000, false, false), page, flag), unsigned(kWatchInjectPreCheck));
    CPageWatch::Tick(Input(1500, false, true), page, flag);
    EXPECT_EQ(page.loadStartTick, 0u);
    EXPECT_EQ(CPageWatch::Tick(Input(4000, false, false), page, flag), unsigned(kWatchInjectPreCheck));
    EXPECT_EQ(page.checkState, kPageStateLoading);
}

// Scan delay 0: the tick at 1000 only stores the end and keeps the flag. The tick at 1500 makes
// the page ready and returns the start of the check exactly once.
TEST(PageWatch, CheckAfterLoad_startsOnceWhenReady)
{
    CPageWatchPage page = LoadingPage();
    bool flag = true;
    EXPECT_EQ(CPageWatch::Tick(Input(1000, true, false, 0), page, flag), 0u);
    EXPECT_TRUE(flag);
    // The tick that makes the page ready starts the check and clears the flag with the attempt,
    // so a check that cannot start is not tried again on every tick.
    EXPECT_EQ(CPageWatch::Tick(Input(1500, true, false, 0), page, flag), unsigned(kWatchStartCheck));
    EXPECT_FALSE(flag);
    EXPECT_EQ(CPageWatch::Tick(Input(2000, true, false, 0), page, flag), 0u);
}

// Each part starts with the flag set and ends with it cleared: by a timeout after 20001 ms of
// loading, and by a settled error load result, which returns no start of the check.
TEST(PageWatch, CheckAfterLoad_clearedWhenThePageCanNoLongerBeChecked)
{
    // Timed out while the browser keeps loading: the view must not stay busy.
    CPageWatchPage page = LoadingPage();
    bool flag = true;
    CPageWatch::Tick(Input(1000, true, true), page, flag);
    CPageWatch::Tick(Input(1000 + 20001, true, true), page, flag);
    EXPECT_EQ(page.checkState, kPageStateTimedOut);
    EXPECT_FALSE(flag);

    // A failed load.
    page = LoadingPage();
    page.loadResult = kLoadResultError;
    flag = true;
    CPageWatch::Tick(Input(1000, true, false, 0), page, flag);
    EXPECT_EQ(CPageWatch::Tick(Input(1500, true, false, 0), page, flag), 0u);
    EXPECT_FALSE(flag);

    // A live page keeps the flag while it settles and starts the check once it is ready.
    page = LoadingPage();
    // Live page: pre-check at 1000. At 3501, 2501 ms later, one tick returns both the repaint and
    // the start of the check.
    flag = true;
    CPageWatch::Tick(Input(1000, false, false), page, flag);
    EXPECT_TRUE(flag);
    EXPECT_EQ(CPageWatch::Tick(Input(3501, false, false), page, flag), unsigned(kWatchRepaint | kWatchStartCheck));
    EXPECT_FALSE(flag);
}

// A settled page with neither source nor capture first asks for its source only. Once the source
// is present, a saved page asks for its capture. The capture is still missing afterwards, so the
// empty results of the next ticks come from the live page, the missing offscreen window and the
// loading flag in turn.
TEST(PageWatch, ReadyPage_fetchesItsSourceThenTakesTheSavedPageCapture)
{
    CPageWatchPage page = LoadingPage();
    page.checkState = kPageStateReady;
    page.sourcePresent = false;
    page.captureHasImage = false;
    bool flag = false;
    EXPECT_EQ(CPageWatch::Tick(Input(1000, true, false), page, flag), unsigned(kWatchRequestSource));
    page.sourcePresent = true;
    EXPECT_EQ(CPageWatch::Tick(Input(1500, true, false), page, flag), unsigned(kWatchTakeAutoCapture));
    EXPECT_EQ(CPageWatch::Tick(Input(1500, false, false), page, flag), 0u) << "live pages take no capture";
    CPageWatchInput noWindow = Input(2000, true, false);
    noWindow.offscreenWindowExists = false;
    EXPECT_EQ(CPageWatch::Tick(noWindow, page, flag), 0u);
    EXPECT_EQ(CPageWatch::Tick(Input(2000, true, true), page, flag), 0u) << "nothing while loading";
}

// Without a browser but with a thumbnail window, only the thumbnail refresh comes back: no end
// tick is stored, the flag stays, and the pick in this view is not cleared although the offscreen
// window is gone. Without the client as well, nothing comes back.
TEST(PageWatch, WithoutBrowserOrClient_onlyTheScreenshotIsRefreshed)
{
    CPageWatchPage page = LoadingPage();
    bool flag = true;
    CPageWatchInput in = Input(1000, true, false);
    in.hasBrowser = false;
    in.thumbWindowExists = true;
    in.pickInThisView = true;
    in.offscreenWindowExists = false;
    EXPECT_EQ(CPageWatch::Tick(in, page, flag), unsigned(kWatchRefreshThumb));
    EXPECT_EQ(page.loadEndTick, 0u);
    in.hasClient = false;
    EXPECT_EQ(CPageWatch::Tick(in, page, flag), 0u);
    EXPECT_TRUE(flag);
}

// A saved, loading page whose pick is in this view gets only the clear-pick action while the
// offscreen window is missing, and nothing once the window is back.
TEST(PageWatch, PickWhoseWindowIsGone_isClearedWhetherWaitingOrNot)
{
    CPageWatchPage page = LoadingPage();
    bool flag = false;
    CPageWatchInput in = Input(1000, true, true);
    in.pickInThisView = true;
    in.offscreenWindowExists = false;
    EXPECT_EQ(CPageWatch::Tick(in, page, flag), unsigned(kWatchClearPick));
    in.offscreenWindowExists = true;
    EXPECT_EQ(CPageWatch::Tick(in, page, flag), 0u);
}

// Run takes a gather callback that fills the input, page and flag from the stored copies, and an
// apply callback that gets the actions and writes the page back. The first run notices the end at
// 1500 and the second, at 2000 with delay 0, starts the check. The nested Run inside apply returns
// false without calling either callback, so both counts stay at 2.
TEST(PageWatch, TickInsideATick_doesNothing)
{
    CPageWatch watch;
    int gathered = 0;
    int applied = 0;
    bool nestedRan = true;
    CPageWatchPage stored = LoadingPage();
    bool storedFlag = true;
    auto gather = [&](CPageWatchInput& in, CPageWatchPage& page, bool& flag) {
        ++gathered;
        in = Input(1000 + 500 * gathered, true, false, 0);
        page = stored;
        flag = storedFlag;
    };
    // Declared before it is assigned, because the lambda hands apply itself to the nested Run.
    std::function<void(unsigned, const CPageWatchPage&, bool)> apply;
    apply = [&](unsigned actions, const CPageWatchPage& page, bool flag) {
        ++applied;
        stored = page;
        storedFlag = flag;
        if (actions & kWatchStartCheck) {
            // The check shows a message box whose event loop fires the timer again.
            EXPECT_TRUE(watch.IsTicking());
            nestedRan = watch.Run(gather, apply);
        }
    };
    EXPECT_TRUE(watch.Run(gather, apply));  // end of load noticed
    EXPECT_TRUE(watch.Run(gather, apply));  // ready, check started
    EXPECT_FALSE(nestedRan);
    EXPECT_EQ(gathered, 2);
    EXPECT_EQ(applied, 2);
    EXPECT_FALSE(watch.IsTicking());
    EXPECT_EQ(stored.checkState, kPageStateReady);
    EXPECT_FALSE(storedFlag);
    EXPECT_TRUE(watch.Run(gather, apply)) << "the guard is released after the tick";
}

// Gather sets only the thumbnail window, and the test expects exactly the thumbnail refresh. Apply
// deletes the watch, yet Run still returns true: it must end the tick without using the deleted
// object.
TEST(PageWatch, WatchDestroyedByItsOwnActions_endsTheTickWithoutTouchingIt)
{
    auto* watch = new CPageWatch;
    bool applied = false;
    const bool ran = watch->Run([](CPageWatchInput& in, CPageWatchPage&, bool&) { in.thumbWindowExists = true; },
                                [&](unsigned actions, const CPageWatchPage&, bool) {
                                    applied = actions == kWatchRefreshThumb;
                                    delete watch;  // the view closed from inside an action
                                });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(applied);
}
