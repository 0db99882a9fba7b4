#include "projects/crawlmachine.h"

#include "foundation/json.h"

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/clock.h"
#include "projects/batchsave.h"

namespace {

using CJson16 = rapidjson::GenericDocument<rapidjson::UTF16<char16_t>>;
using CJsonValue16 = rapidjson::GenericValue<rapidjson::UTF16<char16_t>>;

const CJsonValue16* Member(const CJsonValue16& object, const char16_t* name)
{
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

bool StartsWithNoCase(const char16_t* text, const char* prefix)
{
    for (; *prefix; ++prefix, ++text) {
        char16_t c = *text;
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != char16_t(*prefix))
            return false;
    }
    return true;
}

bool IsWebAddress(const char16_t* address)
{
    return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}

}  // namespace

CCrawlMachine::CCrawlMachine(CCrawlSession* session, const CCrawlSettings* settings, ICrawlBrowser* browser,
                             ICrawlMachineEvents* events)
    : m_session(session), m_settings(settings), m_browser(browser), m_events(events)
{
}

uint32_t CCrawlMachine::Now() const
{
    const uint32_t now = (m_held ? m_heldSince : GetTickCount()) - m_heldTotal;
    return now ? now : 1;
}

void CCrawlMachine::SetHeld(bool held)
{
    if (held == m_held)
        return;
    if (held)
        m_heldSince = GetTickCount();
    else
        m_heldTotal += GetTickCount() - m_heldSince;
    m_held = held;
}

void CCrawlMachine::SetState(int state, char16_t symbol)
{
    m_state = state;
    m_playSymbol = symbol;
}

void CCrawlMachine::Phase(ECrawlPhase phase, CCrawlEntry* entry)
{
    if (m_events && entry)
        m_events->OnCrawlPhase(entry, phase);
}

void CCrawlMachine::Progress()
{
    if (m_events)
        m_events->OnCrawlProgressChanged();
}

// ---- buttons ----

bool CCrawlMachine::UpdatePlayButton()
{
    if (m_state == kCrawlNew) {
        m_state = kCrawlIdle;
        m_index = ~0;
        m_playSymbol = kCrawlPlaySymbol;
        Progress();
    }
    const bool enabled = m_state == kCrawlIdle || m_state == kCrawlRunning || m_state == kCrawlPaused;
    if (m_state == kCrawlIdle)
        SetState(kCrawlStartRequested, kCrawlPauseSymbol);
    return enabled;
}

void CCrawlMachine::OnPlayCommand()
{
    switch (m_state) {
    case kCrawlIdle: SetState(kCrawlStartRequested, kCrawlPauseSymbol); break;
    case kCrawlRunning: SetState(kCrawlPauseRequested, kCrawlPlaySymbol); break;
    case kCrawlPauseRequested: SetState(kCrawlPaused, kCrawlPlaySymbol); return;
    case kCrawlPaused: SetState(kCrawlStartRequested, kCrawlPauseSymbol); break;
    default: return;
    }
    Progress();
}

void CCrawlMachine::Stop()
{
    SetHeld(false);
    if (m_index >= 0) {
        const int n = m_index;
        m_asking = m_answerUntold = false;  // an answer still to come is none of the crawl's
        CCrawlEntry* entry = m_current;
        m_browser->StopLoading();
        if (entry && m_replied) {
            FinishEntry(n);
        } else {
            // Not examined: it is no collected page, and the stop point lies before it.
            if (n < m_session->GetEntryCount())
                m_session->GetEntry(n)->m_doneTick = 0;
            m_index = ~n;
            m_current = nullptr;
            m_loading = false;
            DropPendingUrls();
            Phase(kCrawlPhaseFinished, entry);
        }
    }
    SetState(kCrawlStopRequested, kCrawlPlaySymbol);
    Progress();
}

// ---- the timer ----

void CCrawlMachine::OnTick()
{
    if (m_held)
        return;
    switch (m_state) {
    case kCrawlStartRequested:
        SetState(kCrawlRunning, kCrawlPauseSymbol);
        Progress();
        return;
    case kCrawlRunning:
        if (m_index >= 0) {
            TickEntry(m_index);
            return;
        }
        // Rules that are not to be loaded and entries already done are passed over at once.
        for (;;) {
            const int n = ~m_index;
            if (n >= m_session->GetEntryCount()) {
                m_index = ~m_session->GetEntryCount();
                SetState(kCrawlStopRequested, kCrawlPlaySymbol);
                Progress();
                return;
            }
            CCrawlEntry* entry = m_session->GetEntry(n);
            if (entry->IsExcludeRule() || entry->m_status != kCrawlStatusNone || entry->m_doneTick != 0) {
                m_index = ~(n + 1);
                if (entry->m_doneTick != 0 && m_events)
                    m_events->OnCrawlEntryStarted(entry);
                continue;
            }
            StartEntry(n);
            return;
        }
    case kCrawlPauseRequested:
    case kCrawlStopRequested:
        if (m_index >= 0) {
            TickEntry(m_index);
            return;
        }
        if (m_state == kCrawlPauseRequested) {
            SetState(kCrawlPaused, kCrawlPlaySymbol);
            Progress();
        } else {
            SetState(kCrawlFinished, kCrawlPlaySymbol);
            Progress();
            if (m_events)
                m_events->OnCrawlFinished(m_session->CountCollected(~m_index));
        }
        return;
    default: return;
    }
}

uint32_t CCrawlMachine::GetWakeDelayMs() const
{
    if (m_held)
        return kCrawlIdleWakeMs;
    switch (m_state) {
    case kCrawlStartRequested: return 0;
    case kCrawlRunning:
    case kCrawlPauseRequested:
    case kCrawlStopRequested: break;
    default: return kCrawlIdleWakeMs;
    }
    if (m_index < 0 || m_pendingNext < m_pendingUrls.size())
        return 0;
    // Without a browser a tick does nothing.
    if (!m_browser->HasBrowser())
        return kCrawlIdleWakeMs;
    const uint32_t now = Now();
    uint32_t wake = kCrawlIdleWakeMs;
    auto until = [&](uint32_t start, uint32_t wait) {
        const uint32_t elapsed = ElapsedTicks(start, now);
        const uint32_t left = elapsed > wait ? 0 : wait - elapsed + 1;
        wake = std::min(wake, left);
    };
    until(m_loadStartTick, m_timings.entryLimitMs);
    if (m_loading) {
        // The end of a load is seen at the next tick: look again soon.
        wake = std::min(wake, kCrawlLoadingWakeMs);
        if (m_settleTick != 0)
            until(m_settleTick, m_timings.settleMs);
        // The parts wait and the response limit end only a wait for a page that still loads.
        if (m_browser->IsLoading()) {
            if (m_parsedTick != 0)
                until(m_parsedTick, m_timings.partsWaitMs);
            if (m_settings->responseLimitSec > 0)
                until(m_loadStartTick, uint32_t(m_settings->responseLimitSec) * 1000u);
        }
    } else if (WaitsForAnswer()) {
        // The answer ticks the machine when it comes; meanwhile only the entry's limit is due.
    } else if (m_scriptTick != 0) {
        if (!m_current)
            return 0;
        if (m_discoveryTick != 0)
            until(m_discoveryTick, m_timings.discoveryMs);
        until(m_scriptTick, m_timings.scriptLimitMs);
    } else if (m_browser->HasMainFrame()) {
        return 0;  // the script runs at once
    } else {
        // Waits for a frame to run the script in.
        wake = std::min(wake, kCrawlLoadingWakeMs);
    }
    return wake;
}

void CCrawlMachine::StartEntry(int n)
{
    CCrawlEntry* entry = m_session->GetEntry(n);
    m_index = n;
    if (m_events)
        m_events->OnCrawlEntryStarted(entry);
    const uint32_t now = Now();
    m_loadStartTick = now;
    m_settleTick = m_parsedTick = m_scriptTick = m_discoveryTick = 0;
    m_current = entry;
    m_loading = true;
    entry->m_startTick = now;
    entry->m_doneTick = 0;
    m_loadAddress.Set(entry->m_address.Get());
    m_replied = false;
    m_loadFailed = false;
    m_loadError = 0;
    m_entryDocument = false;
    m_cutShort = false;
    m_askedAgain = false;
    m_answerUntold = false;
    m_asking = false;
    DropPendingUrls();
    Phase(kCrawlPhaseLoadStarted, entry);
    m_browser->Load(entry->m_address.Get());
    Progress();
}

void CCrawlMachine::FinishEntry(int n)
{
    CCrawlEntry* entry = n < m_session->GetEntryCount() ? m_session->GetEntry(n) : nullptr;
    if (entry)
        entry->m_doneTick = Now();
    m_index = ~(n + 1);
    m_current = nullptr;
    m_loading = false;
    m_asking = m_answerUntold = false;
    DropPendingUrls();
    Phase(kCrawlPhaseFinished, entry);
    Progress();
}

void CCrawlMachine::TickEntry(int n)
{
    if (n >= m_session->GetEntryCount()) {
        m_index = ~n;
        m_current = nullptr;
        return;
    }
    if (!m_browser->HasBrowser())
        return;
    const uint32_t now = Now();
    // Whatever the page does, the entry ends within its absolute limit; the addresses its reply
    // already gave are still taken first.
    if (ElapsedTicks(m_loadStartTick, now) > m_timings.entryLimitMs) {
        if (m_current && !TakePendingUrls())
            return;
        FinishEntry(n);
        return;
    }
    if (m_loading) {
        if (m_browser->IsLoading()) {
            const int limit = m_settings->responseLimitSec;
            // A page whose own document is parsed waits for its parts as long as a work view
            // does; the response limit bounds a page whose document is slow to come.
            const bool partsWaitOver = m_parsedTick != 0 && ElapsedTicks(m_parsedTick, now) > m_timings.partsWaitMs;
            if (partsWaitOver || (limit > 0 && ElapsedTicks(m_loadStartTick, now) > uint32_t(limit) * 1000u)) {
                m_settleTick = now;
                m_loading = false;
                // The engine tells the answer only at the load's end, which never came.
                m_answerUntold = true;
                Phase(kCrawlPhaseLoaded, m_current);
            }
        } else if (m_settleTick == 0) {
            m_settleTick = now;
            Phase(kCrawlPhaseQuiet, m_current);
        } else if (ElapsedTicks(m_settleTick, now) > m_timings.settleMs) {
            m_loading = false;
            Phase(kCrawlPhaseLoaded, m_current);
        }
        if (m_loading)
            return;
    }
    // The ask always ends, and the entry's limit above holds meanwhile.
    if (WaitsForAnswer())
        return;
    m_asking = false;
    // A load the page before cut short, or one that ended without a document of the entry's, is
    // asked for once more before the entry is judged.
    if (m_current && m_scriptTick == 0 && m_current->m_navigationMark == kCrawlMarkNone &&
        (m_cutShort || (!m_entryDocument && !m_loadFailed)) && AskAgain())
        return;
    // Taken as loaded without its answer: when the entry's own document came and nothing marked
    // it otherwise, that document's answer is asked for before the entry is judged.
    if (std::exchange(m_answerUntold, false) && m_current && m_scriptTick == 0 && m_entryDocument &&
        !m_loadFailed && !m_cutShort && m_current->m_navigationMark == kCrawlMarkNone && AskAnswer())
        return;
    if (m_current && (m_current->m_navigationMark != kCrawlMarkNone || m_loadFailed)) {
        CCrawlEntry* entry = m_current;
        entry->m_docType.Empty();
        entry->m_contentType.Empty();
        if (m_scriptTick == 0)
            m_scriptTick = now;
        entry->m_status = entry->m_navigationMark == kCrawlMarkDownload ? kCrawlStatusNotHtml
                          : entry->m_navigationMark == kCrawlMarkMoved  ? kCrawlStatusMoved
                                                                        : kCrawlStatusLoadFailed;
        entry->m_loadError = entry->m_status == kCrawlStatusLoadFailed ? m_loadError : 0;
        if (m_events)
            m_events->OnCrawlEntryUpdated(entry);
        FinishEntry(n);
        return;
    }
    if (m_scriptTick != 0) {
        // The reply's addresses are taken before the entry may end.
        if (m_current && !TakePendingUrls())
            return;
        if (m_current && m_discoveryTick != 0 && ElapsedTicks(m_discoveryTick, now) > m_timings.discoveryMs)
            m_current = nullptr;
        if (m_current && ElapsedTicks(m_scriptTick, now) <= m_timings.scriptLimitMs)
            return;
        FinishEntry(n);
        return;
    }
    if (m_browser->HasMainFrame()) {
        m_scriptTick = now;
        ++m_sequence;
        Phase(kCrawlPhaseScriptRun, m_current);
        m_browser->RunCrawlScript(m_sequence);
    }
}

// ---- the browser's events ----

bool CCrawlMachine::IsCurrentInSession() const { return m_session->Contains(m_current); }

CCrawlEntry* CCrawlMachine::Offer(const char16_t* address)
{
    if (m_session->IsPageCapReached(*m_settings))
        return nullptr;
    return m_session->AddFoundUrl(m_current, address, *m_settings);
}

void CCrawlMachine::DropPendingUrls()
{
    m_pendingUrls.clear();
    m_pendingText.clear();
    m_pendingNext = 0;
}

bool CCrawlMachine::TakePendingUrls()
{
    if (m_pendingNext >= m_pendingUrls.size())
        return true;
    const size_t end = std::min(m_pendingUrls.size(), m_pendingNext + size_t(kCrawlOfferSlice));
    for (; m_pendingNext < end; ++m_pendingNext) {
        if (m_session->IsPageCapReached(*m_settings)) {
            m_pendingNext = m_pendingUrls.size();
            break;
        }
        m_session->AddFoundUrl(m_current, m_pendingUrls[m_pendingNext], *m_settings);
    }
    if (m_pendingNext < m_pendingUrls.size())
        return false;
    DropPendingUrls();
    // The quiet time after the page's last discovery counts from here.
    m_discoveryTick = Now();
    Phase(kCrawlPhaseLinksTaken, m_current);
    return true;
}

bool CCrawlMachine::OnBeforeBrowse(const char16_t* address, bool isMainFrame, bool isRedirect)
{
    if (!IsActive())
        return false;
    if (!IsCurrentInSession())
        return true;  // nothing of the crawler's own is loading
    if (m_scriptTick == 0) {
        // The crawler's own load, and the page loading its own address again (a reload) before
        // it was examined: no move.
        if (isMainFrame && !isRedirect && !IsCrawlAddressMoved(m_loadAddress.Get(), address))
            return false;
        // The page's own redirects and frames load with it.
        if (isRedirect || !isMainFrame)
            return false;
        // Until the entry's document has come the page before is shown: where it tries to go
        // is none of the entry's doing, and it goes nowhere.
        if (!m_entryDocument)
            return true;
        // The page tries to go elsewhere before it was examined: it counts as moved, and the
        // address it wanted is a found one; it is not loaded.
        if (m_current->m_navigationMark == kCrawlMarkNone)
            m_current->m_navigationMark = kCrawlMarkMoved;
        Offer(address);
        return true;
    }
    // Links and handlers started by the crawl script. Only a navigation that brought a new entry
    // is activity: one the filter refused (known, out of scope, the page cap reached) does not
    // keep the entry open, however often the page starts it.
    if (Offer(address)) {
        Phase(kCrawlPhaseFound, m_current);
        const uint32_t now = Now();
        m_scriptTick = now;
        if (m_discoveryTick != 0)
            m_discoveryTick = now;
    }
    return true;
}

bool CCrawlMachine::OnBeforePopup(const char16_t* address)
{
    // Only a popup that brought a new entry is activity: one the filter refused (known, out of
    // scope) does not keep the entry open, however often the page opens it.
    if (IsActive() && IsCurrentInSession() && Offer(address)) {
        Phase(kCrawlPhaseFound, m_current);
        const uint32_t now = Now();
        if (m_scriptTick != 0)
            m_scriptTick = now;
        if (m_discoveryTick != 0)
            m_discoveryTick = now;
    }
    return true;
}

void CCrawlMachine::OnBeforeDownload()
{
    if (IsActive() && IsCurrentInSession() && m_scriptTick == 0)
        m_current->m_navigationMark = kCrawlMarkDownload;
}

void CCrawlMachine::OnAddressChange(const char16_t* address)
{
    if (!IsActive() || !IsCurrentInSession() || !address)
        return;
    // The blank page of the browser's start and the engine's error pages are no page's address.
    if (!IsWebAddress(address))
        return;
    if (!IsCrawlAddressMoved(m_current->m_address.Get(), address))
        return;
    // Before the entry's document has come the address shown may still be the page before's
    // (the engine shows it again when that page cuts the load short): the document tells.
    if (m_scriptTick == 0 && !m_entryDocument)
        return;
    if (m_scriptTick == 0 && m_current->m_navigationMark == kCrawlMarkNone)
        m_current->m_navigationMark = kCrawlMarkMoved;
    Offer(address);
}

void CCrawlMachine::OnDocumentParsed()
{
    if (!IsActive() || !IsCurrentInSession() || !m_entryDocument || m_parsedTick != 0 || m_scriptTick != 0)
        return;
    m_parsedTick = Now();
    Phase(kCrawlPhaseParsed, m_current);
}

void CCrawlMachine::OnDocument(const char16_t* address)
{
    if (!IsActive() || !IsCurrentInSession() || !address || m_entryDocument)
        return;
    m_entryDocument = true;
    // The entry's load came to another address (a redirect) before it was examined: it moved.
    if (m_scriptTick != 0 || !IsWebAddress(address) || !IsCrawlAddressMoved(m_current->m_address.Get(), address))
        return;
    if (m_current->m_navigationMark == kCrawlMarkNone)
        m_current->m_navigationMark = kCrawlMarkMoved;
    Offer(address);
}

bool CCrawlMachine::AskAgain()
{
    if (m_askedAgain)
        return false;
    m_askedAgain = true;
    m_entryDocument = m_cutShort = m_loadFailed = m_answerUntold = false;
    m_loadError = 0;
    m_loading = true;
    m_settleTick = m_parsedTick = 0;
    m_browser->LoadAfresh(m_loadAddress.Get());
    return true;
}

bool CCrawlMachine::AskAnswer()
{
    const int ask = ++m_askSerial;
    m_asking = true;
    Phase(kCrawlPhaseAnswerAsked, m_current);
    if (m_browser->AskAnswer(ask))
        return true;
    m_asking = false;
    return false;
}

bool CCrawlMachine::WaitsForAnswer() const
{
    return m_asking && !m_loadFailed && m_current && m_current->m_navigationMark == kCrawlMarkNone;
}

void CCrawlMachine::OnAnswer(int ask, int httpStatus)
{
    if (!m_asking || ask != m_askSerial || !IsActive() || !IsCurrentInSession())
        return;
    m_asking = false;
    // An error status: the page did not load, as when its load's end tells it. Another answer is
    // examined as it came; so is none (0: the ask got no answer either), as a page whose answer
    // was never told.
    if (httpStatus >= 400)
        OnLoadFailed(httpStatus);
}

void CCrawlMachine::OnLoadFailed(int httpStatus)
{
    if (!IsActive() || !IsCurrentInSession() || m_scriptTick != 0 || m_current->m_navigationMark != kCrawlMarkNone)
        return;
    if (httpStatus < 0) {
        // Its answer is not known.
        m_cutShort = !m_askedAgain;
        if (m_cutShort || httpStatus != kCrawlLoadCutShort)
            return;
        httpStatus = 0;  // asked for again and cut short again: no answer came
    }
    m_loadFailed = true;
    // The answer's status says more than a later report of the same load without one.
    if (httpStatus > 0)
        m_loadError = httpStatus;
}

void CCrawlMachine::OnTitleChange(const char16_t* title)
{
    if (!IsActive() || !IsCurrentInSession())
        return;
    m_current->m_title.Set(title ? title : u"");
    if (m_events)
        m_events->OnCrawlEntryUpdated(m_current);
}

bool CCrawlMachine::OnPageInfo(const char16_t* text)
{
    if (!IsActive() || !IsCurrentInSession() || !text || m_scriptTick == 0)
        return false;
    // Parsed in place: the addresses stay in the reply's text until they are taken.
    std::u16string reply(text);
    CJson16 doc;
    bool parsed = false;
    try {
        doc.ParseInsitu(reply.data());
        parsed = !doc.HasParseError() && doc.IsObject();
    } catch (const CJsonAssertion&) {
        parsed = false;
    }
    if (parsed) {
        // A reply of an earlier run (of this page or one before) is not this entry's.
        const CJsonValue16* seq = Member(doc, u"Seq");
        if (!seq || !seq->IsInt() || seq->GetInt() != m_sequence)
            return false;
        CCrawlEntry* entry = m_current;
        // The reply of the document before: the entry's page never answered and the browser
        // still shows that one. The entry fails unexamined, as a page without an answer.
        if (const CJsonValue16* v = Member(doc, u"URL");
            v && v->IsString() && entry->m_navigationMark == kCrawlMarkNone &&
            IsCrawlAddressMoved(entry->m_address.Get(), v->GetString())) {
            m_loadFailed = true;
            m_loadError = 0;
            m_replied = false;
            DropPendingUrls();
            return true;
        }
        if (const CJsonValue16* v = Member(doc, u"DocType"); v && v->IsString())
            entry->m_docType.Set(v->GetString());
        if (const CJsonValue16* v = Member(doc, u"ContentType"); v && v->IsString())
            entry->m_contentType.Set(v->GetString());
        if (const CJsonValue16* v = Member(doc, u"Imgs"); v && v->IsInt())
            entry->m_imageCount = v->GetInt();
        if (const CJsonValue16* v = Member(doc, u"Tables"); v && v->IsInt())
            entry->m_tableCount = v->GetInt();
        if (const CJsonValue16* v = Member(doc, u"Labels"); v && v->IsInt())
            entry->m_labelCount = v->GetInt();
        if (!entry->IsHtml()) {
            entry->m_status = kCrawlStatusNotHtml;
            if (m_events)
                m_events->OnCrawlEntryUpdated(entry);
        }
        m_replied = true;
        // Taken in slices from here on, in their order; the entry ends only after the last.
        DropPendingUrls();
        const CJsonValue16* urls = Member(doc, u"aURLs");
        if (urls && urls->IsArray() && !m_session->IsPageCapReached(*m_settings)) {
            m_pendingUrls.reserve(urls->Size());
            for (const CJsonValue16& v : urls->GetArray())
                if (v.IsString())
                    m_pendingUrls.push_back(v.GetString());
            m_pendingText = std::move(reply);
        }
    }
    m_discoveryTick = Now();
    Phase(kCrawlPhaseReply, m_current);
    TakePendingUrls();
    return true;
}

// ---- progress ----

CCrawlProgress CCrawlMachine::GetProgress() const
{
    CCrawlProgress p;
    p.total = m_session->CountCollected();
    const int end = m_index < 0 ? ~m_index : m_index + 1;
    p.done = m_session->CountCollected(end);
    p.failed = m_session->CountFailed(end);
    // Entries whose load failed are named after the pages, when there are any.
    const bool failed = p.failed > 0;
    if (m_state == kCrawlFinished) {
        const bool stopped = p.done < p.total;
        if (failed)
            p.text.FormatResource(nullptr, stopped ? kCrawlStrStoppedFailed : kCrawlStrCompleteFailed, p.done,
                                  p.total, p.failed);
        else
            p.text.FormatResource(nullptr, stopped ? kCrawlStrStopped : kCrawlStrComplete, p.done, p.total);
    } else if (m_index < 0 && m_state <= kCrawlIdle) {
        if (failed)
            p.text.FormatResource(nullptr, kCrawlStrCountFailed, p.done, p.total, p.failed);
        else
            p.text.FormatResource(nullptr, kCrawlStrCount, p.done, p.total);
    } else {
        const int percent = p.total > 0 ? p.done * 100 / p.total : 0;
        if (failed)
            p.text.FormatResource(nullptr, kCrawlStrCollectingFailed, percent, p.done, p.total, p.failed);
        else
            p.text.FormatResource(nullptr, kCrawlStrCollecting, percent, p.done, p.total);
    }
    return p;
}
