/*
 * Saves the fields of a page record that a re-check changes into a CPageCheckSnapshot, then either
 * writes all of them back (Restore) or hands back only the page capture (Finish). Capture contents
 * are moved rather than copied by MoveCaptureContents, which first unlinks both captures from
 * their project ring. Restore, Finish and Forget each clear m_page, so only the first of them to
 * be called acts on the page.
 */
#include "evaluation/pagesnapshot.h"

#include <utility>

namespace {

// Does nothing for an unlinked capture; when GetProjectRing gives null, Unlink receives a local
// null head instead of the ring.
void LeaveRing(CPageCapture& capture)
{
    if (!capture.IsLinked())
        return;
    CPageCapture** ring = capture.GetProjectRing();
    CPageCapture* head = nullptr;
    capture.Unlink(ring != nullptr ? *ring : head);
}

// The page must not be null; the result is null when the page belongs to no collection.
IPageModelNotify* FrameOf(const CPageRecord* page)
{
    const CPageCollection* pages = page->GetCollection();
    return pages != nullptr ? pages->m_frame : nullptr;
}

}  // namespace

void MoveCaptureContents(CPageCapture& from, CPageCapture& to)
{
    // Both captures leave their rings before any field moves, so no ring keeps a capture whose
    // contents changed under it.
    LeaveRing(from);
    LeaveRing(to);
    to.Clear();
    to.m_width = from.m_width;
    to.m_height = from.m_height;
    to.m_image = std::move(from.m_image);
    to.m_description = std::move(from.m_description);
    to.m_selection = from.m_selection;
    to.m_archiveEntry = from.m_archiveEntry;
    to.m_captureId = from.m_captureId;
    to.m_loadFailed = from.m_loadFailed;
    // After the move, from is cleared and its selection set to -1.
    from.Clear();
    from.m_selection = -1;
}

CPageCheckSnapshot::CPageCheckSnapshot(CPageRecord* page, bool dropCaptures)
    : m_page(page),
      m_checkState(page->m_checkState),
      m_loadEndTick(page->m_loadEndTick),
      m_loadResult(page->m_loadResult),
      m_loadErrorCode(page->m_loadErrorCode),
      m_loadStartTick(page->m_loadStartTick),
      m_titleUnconfirmed(page->m_titleUnconfirmed),
      m_title(page->m_title),
      m_resultJson(page->m_resultJson),
      m_checkTime(page->m_checkTime),
      m_pageCapture(page, nullptr)
{
    page->AppendScoreText(m_scores);
    // m_tookPageCapture records the move; Restore and Finish hand the capture back only when it is
    // set.
    if (!page->m_pageCapture.IsEmpty()) {
        MoveCaptureContents(page->m_pageCapture, m_pageCapture);
        m_tookPageCapture = true;
    }
    if (dropCaptures)
        page->m_itemCaptures.MoveAllTo(m_itemCaptures);
}

void CPageCheckSnapshot::Restore()
{
    // exchange clears m_page, so a second Restore, or a Restore after Finish or Forget, does
    // nothing.
    CPageRecord* page = std::exchange(m_page, nullptr);
    if (page == nullptr)
        return;
    page->m_checkState = m_checkState;
    page->m_loadEndTick = m_loadEndTick;
    page->m_loadResult = m_loadResult;
    page->m_loadErrorCode = m_loadErrorCode;
    page->m_loadStartTick = m_loadStartTick;
    page->m_titleUnconfirmed = m_titleUnconfirmed;
    page->m_title = m_title;
    // The page's parsed result document is freed before the saved JSON text replaces the current
    // text.
    page->FreeResultDocument();
    page->m_resultJson = std::move(m_resultJson);
    page->m_checkTime = m_checkTime;
    if (m_tookPageCapture)
        MoveCaptureContents(m_pageCapture, page->m_pageCapture);
    // Item captures always move back; when dropCaptures was false the array is empty and nothing
    // moves.
    m_itemCaptures.MoveAllTo(page->m_itemCaptures);
    // Scores go back through SetScores, using the page's work view and the frame of its
    // collection.
    page->SetScores(page->m_workView, FrameOf(page), m_scores.Get());
}

void CPageCheckSnapshot::Finish()
{
    CPageRecord* page = std::exchange(m_page, nullptr);
    // The old capture returns only when the re-check left the page without an image; otherwise the
    // snapshot keeps it.
    if (page != nullptr && m_tookPageCapture && !page->m_pageCapture.HasImage())
        MoveCaptureContents(m_pageCapture, page->m_pageCapture);
}
