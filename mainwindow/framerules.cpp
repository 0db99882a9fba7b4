/*
 * Holds the main frame's window-free rules and the one status-text stack it shares through
 * g_StatusTextStack. Every time value is a 32-bit millisecond tick compared by unsigned
 * subtraction, so the checks keep working across the counter's wrap. The status stack keeps its
 * shown text apart from its entries, which is why Forget clears both. CheckDroppedFiles relies on
 * the caller's FullPathFn to resolve paths and only judges the results.
 */
#include "mainwindow/framerules.h"

#include <algorithm>

#include "foundation/resource.h"

CStatusTextStack g_StatusTextStack;

// ---- Least-recently-used closing --------------------------------------------------------------

bool IsViewClosable(const CWorkViewUse& view, uint32_t now)
{
    if (view.busy || view.keep)
        return false;
    // The subtraction is unsigned: a view created at 0xFFFFFF00 with now at 100 is 356 ms old, not
    // negative.
    return view.done || uint32_t(now - view.creationTick) > kFreshViewMs;
}

CLeastUsedChoice ChooseLeastUsed(const std::vector<CWorkViewUse>& views, uint32_t now)
{
    CLeastUsedChoice choice;
    // One pass finds both indexes. The strict < keeps the earlier index on equal stamps, and -1
    // remains when the list is empty or nothing is closable.
    for (int i = 0; i < int(views.size()); ++i) {
        const CWorkViewUse& view = views[size_t(i)];
        if (choice.oldest < 0 || view.useStamp < views[size_t(choice.oldest)].useStamp)
            choice.oldest = i;
        if (IsViewClosable(view, now) &&
            (choice.closable < 0 || view.useStamp < views[size_t(choice.closable)].useStamp))
            choice.closable = i;
    }
    return choice;
}

// ---- Status-text stack ----------------------------------------------------------------------

const CWideText& CStatusTextStack::Push(const char16_t* text, bool replace, CStatusTextOwner owner)
{
    if (text) {
        // A replace on an empty stack falls through to a push, so the text is never lost.
        if (replace && !m_texts.empty())
            m_texts.back() = CEntry{CWideText(text), owner};
        else
            m_texts.push_back(CEntry{CWideText(text), owner});
        m_shown = text;
        m_shownOwner = owner;
    } else {
        // A pop on an empty stack only clears the shown text.
        if (!m_texts.empty())
            m_texts.pop_back();
        m_shown.Empty();
        m_shownOwner = CStatusTextOwner();
    }
    return m_shown;
}

const CWideText& CStatusTextStack::Top() const
{
    static const CWideText empty;
    // The static empty text lets callers hold the returned reference even when there are no
    // entries.
    return m_texts.empty() ? empty : m_texts.back().text;
}

void CStatusTextStack::Clear()
{
    m_texts.clear();
    m_shown.Empty();
    m_shownOwner = CStatusTextOwner();
}

template <typename Stale>
bool CStatusTextStack::Forget(const Stale& stale)
{
    // erase-remove keeps the remaining entries in order. The shown text is a separate copy and is
    // tested on its own.
    m_texts.erase(std::remove_if(m_texts.begin(), m_texts.end(), [&](const CEntry& entry) { return stale(entry.owner); }),
                  m_texts.end());
    if (!stale(m_shownOwner))
        return false;
    m_shown.Empty();
    m_shownOwner = CStatusTextOwner();
    return true;
}

bool CStatusTextStack::ShowingPage(const void* page)
{
    // A text about no page has a null page and never goes. A null page argument makes every text
    // about a page stale.
    return Forget([page](const CStatusTextOwner& owner) { return owner.page && owner.page != page; });
}

bool CStatusTextStack::NewDocument(const void* page, uint64_t document)
{
    return Forget([page, document](const CStatusTextOwner& owner) {
        // Texts about the page as a whole (document 0) stay, and a null page removes nothing.
        return page && owner.page == page && owner.document != 0 && owner.document != document;
    });
}

// ---- Dropped files ---------------------------------------------------------------------------

CWideText PathExtension(const char16_t* path)
{
    if (!path)
        return CWideText();
    int dot = -1;
    int separator = -1;
    for (int i = 0; path[i]; ++i) {
        if (path[i] == u'.')
            dot = i;
        else if (path[i] == u'/' || path[i] == u'\\')
            separator = i;
    }
    // The dot must lie after the last separator: "a.b/c" gives empty text, and "x/y.tar.kst" gives
    // ".kst".
    if (dot < 0 || dot < separator)
        return CWideText();
    return CWideText(path + dot);
}

CDroppedFiles CheckDroppedFiles(const std::vector<CWideText>& names, const FullPathFn& fullPath)
{
    CDroppedFiles result;
    for (const CWideText& name : names) {
        const int length = name.GetLength();
        // An empty name, or one at the limit, is refused before it is resolved.
        if (length == 0 || length >= kMaxDroppedNameChars) {
            result.warn = true;
            continue;
        }
        CWideText path;
        // With no resolver, every name warns.
        if (!fullPath || !fullPath(name, path) || path.IsEmpty() || path.GetLength() > kMaxDroppedNameChars) {
            result.warn = true;
            continue;
        }
        if (PathExtension(path).CompareNoCase(u".kst") != 0) {
            result.warn = true;
            continue;
        }
        // A second .kst file stops the walk, so any names after it are not examined.
        if (!result.projectFile.IsEmpty()) {
            // A second project file ends the walk.
            result.warn = true;
            break;
        }
        result.projectFile = path;
    }
    return result;
}

// ---- Closing ---------------------------------------------------------------------------------

CCloseAttempt::Step CCloseAttempt::Next(bool allIdle, uint32_t now, EBusyPages pages)
{
    if (allIdle) {
        m_startTick = 0;
        return Step::Close;
    }
    if (m_startTick == 0) {
        // A tick of 0 is stored as 1, because 0 means no attempt.
        m_startTick = now ? now : 1;
        return Step::Retry;
    }
    const uint32_t elapsed = now - m_startTick;
    // Take an attempt started at 1000. A try at 5000 retries. At 6000, silent pages retry until
    // the elapsed time reaches 6500, hung pages give GiveUpPages, and answering pages give GiveUp.
    if (elapsed < kCloseWaitMs)
        return Step::Retry;
    if (pages == EBusyPages::Silent && elapsed < kCloseWaitMs + kUnresponsivePageMs)
        return Step::Retry;
    m_startTick = 0;
    return pages == EBusyPages::Hung ? Step::GiveUpPages : Step::GiveUp;
}

// ---- Title, tooltips, status indicators -------------------------------------------------------

CWideText FormatFrameTitle(bool modified, const char16_t* projectName)
{
    CWideText name;
    // A null or empty name falls back to string 4186.
    if (projectName && projectName[0])
        name = projectName;
    else
        name.LoadString(nullptr, 4186);
    CWideText title;
    title.Format(u"Kestrane - %s%s", modified ? u"*" : u"", name.Get());
    return title;
}


std::vector<unsigned> StatusIndicatorsFor(int viewKind)
{
    switch (viewKind) {
    // Each set starts with 0, followed by the panes for that view kind.
    case 2: return {0, kPanePagePos, kPanePageCaptures};
    case 1: return {0, kPaneAllPages};
    default: return {0, kPaneAllPages, kPaneAllCaptures};
    }
}
