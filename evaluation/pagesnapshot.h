// What a re-check changes of a saved page, taken before it starts, so that a re-check given up
// leaves the page as it was.
#pragma once

#include <cstdint>

#include "evaluation/pagemodel.h"

class CPageCheckSnapshot final {
public:
    // Keeps the page's state, title, result, scores and check time. The page capture moves here
    // (the re-check takes a new one); with dropCaptures the user's captures move here too.
    CPageCheckSnapshot(CPageRecord* page, bool dropCaptures);
    // The captures still held are deleted (never the page's own).
    ~CPageCheckSnapshot() = default;
    CPageCheckSnapshot(const CPageCheckSnapshot&) = delete;
    CPageCheckSnapshot& operator=(const CPageCheckSnapshot&) = delete;

    // Puts everything back as it was when the snapshot was taken.
    void Restore();
    // The re-check ended: a page that has no page capture takes its old one back.
    void Finish();
    // The page went away: nothing is given back.
    void Forget() { m_page = nullptr; }
    CPageRecord* GetPage() const { return m_page; }
    // A page capture was taken away for the re-check to take anew.
    bool TookPageCapture() const { return m_tookPageCapture; }

private:
    CPageRecord* m_page;
    int32_t m_checkState;
    uint32_t m_loadEndTick;
    uint32_t m_loadResult;
    int32_t m_loadErrorCode;
    uint32_t m_loadStartTick;
    uint8_t m_titleUnconfirmed;
    CWideText m_title;
    CWideText m_resultJson;
    CWideText m_scores;
    CDateTimeValue m_checkTime;
    CPageCapture m_pageCapture;
    bool m_tookPageCapture = false;
    CPageCaptureArray m_itemCaptures;
};

// Moves a capture's picture, size, description, judgement and archive entry into another (both
// leave the loaded ring); from is left empty.
void MoveCaptureContents(CPageCapture& from, CPageCapture& to);
