#include "mainwindow/pagewatch.h"

#include "evaluation/pagemodel.h"

int32_t FailedDocumentCode(const CPageWatchInput& in)
{
    if (in.documentLoadError != 0)
        return in.documentLoadError;
    return in.errorStatusFails && in.documentStatus >= 400 ? in.documentStatus : 0;
}

EPageWatchWait CPageWatch::WaitForSavedPageLoad(const CPageWatchInput& in, CPageWatchPage& page)
{
    const bool settling = page.checkState == kPageStateLoading;
    // A saved page is judged by the answer of its own address: it settles once that is known,
    // within the same time.
    if (in.isLoading || (in.saved && settling && !in.answerKnown)) {
        if (settling) {
            // Loading again: the end seen before no longer counts, and a pre-check made in the
            // document being replaced is made again once the new one has loaded.
            page.loadEndTick = 0;
            if (!in.saved) {
                page.loadStartTick = 0;
            } else if (page.loadStartTick == 0) {
                page.loadStartTick = TickToStore(in.now);
            } else if (TickElapsed(in.now, page.loadStartTick) > kSavedPageLoadTimeoutMs) {
                page.checkState = kPageStateTimedOut;
                page.loadStartTick = 0;
                page.loadEndTick = 0;
            }
        }
        return EPageWatchWait::Wait;
    }
    if (!in.saved || !settling)
        return EPageWatchWait::GoOn;
    if (page.loadEndTick == 0) {
        page.loadEndTick = TickToStore(in.now);
        return EPageWatchWait::Wait;
    }
    return TickElapsed(in.now, page.loadEndTick) > in.scanDelayMs ? EPageWatchWait::GoOn : EPageWatchWait::Wait;
}

unsigned CPageWatch::Tick(const CPageWatchInput& in, CPageWatchPage& page, bool& checkAfterLoad)
{
    if (!in.hasClient)
        return 0;
    unsigned actions = 0;
    if (in.hasBrowser && in.hasPage) {
        const EPageWatchWait wait = WaitForSavedPageLoad(in, page);
        if (wait == EPageWatchWait::GoOn) {
            if (page.checkState == kPageStateLoading) {
                if (in.saved) {
                    // Decided by the document held now: a page that answered with an error and
                    // then loaded its real content (a challenge page) is ready.
                    const int32_t failed = FailedDocumentCode(in);
                    if (page.loadResult == kLoadResultNone && failed != 0) {
                        page.loadResult = kLoadResultError;
                        page.loadErrorCode = failed;
                    }
                    page.checkState = page.loadResult == kLoadResultNone         ? kPageStateReady
                                      : page.loadResult == kLoadResultRedirected ? kPageStateRedirected
                                                                                 : kPageStateLoadError;
                } else if (in.documentLoadError != 0) {
                    // A live page whose load got no answer shows only the program's error
                    // document: nothing to check.
                    page.checkState = kPageStateLoadError;
                    page.loadErrorCode = in.documentLoadError;
                    page.loadStartTick = 0;
                } else if (page.loadStartTick == 0) {
                    page.loadStartTick = TickToStore(in.now);
                    actions |= kWatchInjectPreCheck;
                } else if (TickElapsed(in.now, page.loadStartTick) > kPreCheckSettleMs) {
                    page.checkState = kPageStateReady;
                    page.loadStartTick = 0;
                    actions |= kWatchRepaint;
                }
            }
            if (checkAfterLoad && page.checkState == kPageStateReady) {
                // Cleared with the attempt: a check that cannot start is not tried (and its
                // message shown) again on every tick.
                actions |= kWatchStartCheck;
                checkAfterLoad = false;
            }
            // What a failed load shows is not the page: neither its source nor its capture; nor is
            // a saved page's document whose answer is not known.
            const bool failedDocument = page.checkState == kPageStateLoadError || in.documentLoadError != 0 ||
                                        (in.saved && (FailedDocumentCode(in) != 0 || !in.answerKnown));
            if (!failedDocument) {
                if (!page.sourcePresent)
                    actions |= kWatchRequestSource;
                else if (in.saved && !page.captureHasImage && in.offscreenWindowExists)
                    actions |= kWatchTakeAutoCapture;
            }
        }
        // A page that can no longer become ready is never checked, loading or not: a page that
        // timed out while still loading would otherwise keep the view busy for good.
        if (checkAfterLoad && page.checkState != kPageStateLoading && page.checkState != kPageStateReady)
            checkAfterLoad = false;
        if (in.pickInThisView && !in.offscreenWindowExists)
            actions |= kWatchClearPick;
    }
    if (in.thumbWindowExists)
        actions |= kWatchRefreshThumb;
    return actions;
}

bool CPageWatch::Run(const Gather& gather, const Apply& apply)
{
    if (m_ticking)
        return false;
    const std::shared_ptr<bool> alive = m_alive;
    m_ticking = true;
    CPageWatchInput in;
    CPageWatchPage page;
    bool checkAfterLoad = false;
    gather(in, page, checkAfterLoad);
    const unsigned actions = Tick(in, page, checkAfterLoad);
    apply(actions, page, checkAfterLoad);
    if (*alive)
        m_ticking = false;
    return true;
}
