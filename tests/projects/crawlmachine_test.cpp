// The crawl state machine on a simulated site: pages load for a while, answer the crawl script
// after its delay, redirect, download, navigate by themselves, open popups or never answer. The
// clock is the fake one; the view's timer is a tick every 500 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "projects/crawlmachine.h"

namespace {

std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string N(const char16_t* s)
{
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

const std::string kSite = "http://site.test";

// Pages are written as partial aggregates: the fields left out keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
struct SimPage {
    std::vector<std::string> links;  // reported by the script
    std::string contentType = "text/html";
    int loadMs = 100;
    std::string redirectTo;          // a server redirect
    bool download = false;
    bool answers = true;             // the script's reply comes
    std::string scriptNavigates;     // a script link the crawl starts
    std::string popup;               // a popup the crawl starts
    std::string timerTarget;         // the page goes there every second
    bool neverLoads = false;         // stays loading
    std::string popupEvery;          // the page opens this popup every second
    std::string lateNavigates;       // a navigation 2000 ms after the script (after its reply)
    int httpStatus = 200;            // of the answer; 0: no answer at all (a network error)
    bool silent = false;             // the server takes the request and never answers: the
                                     // document before it stays
    int askStatus = -1;              // what an ask of its address is answered; -1: httpStatus
    int askMs = 200;                 // the ask's answer comes after this; -1: never (the ask
                                     // ends without one at its limit)
    int parsedMs = 0;                // its document is parsed this long after it came; -1:
                                     // never (a script of its own in the way never comes)
    bool cutShortOnce = false;       // its first load is cut short before any document came
};

// The longest an ask of the engine takes: its limit and the grace after it.
constexpr int kAskEndsMs = 17000;

class CSimBrowser final : public ICrawlBrowser {
public:
    explicit CSimBrowser(CFakeClock& clock) : m_clock(clock) {}

    bool HasBrowser() override { return true; }
    bool IsLoading() override { return m_loading; }
    bool HasMainFrame() override { return !m_noFrame && !m_address.empty(); }
    void Load(const char16_t* address) override
    {
        m_documentSinceLoad = false;
        Navigate(N(address), false);
    }
    void StopLoading() override
    {
        ++m_stops;
        m_loading = false;
        ++m_generation;  // what the page would still do is gone with its load
    }
    void RunCrawlScript(int sequence) override
    {
        ++m_scriptRuns;
        m_scriptTimes.push_back(m_clock.MonotonicMs());
        // The script runs in the document the browser holds.
        auto it = m_site.find(m_document);
        if (it == m_site.end())
            return;
        const SimPage page = it->second;
        if (!page.scriptNavigates.empty())
            m_machine->OnBeforeBrowse(U(page.scriptNavigates).c_str(), true, false);
        if (!page.popup.empty())
            m_machine->OnBeforePopup(U(page.popup).c_str());
        if (!page.lateNavigates.empty())
            At(2000, [this, target = page.lateNavigates]() { m_machine->OnBeforeBrowse(U(target).c_str(), true, false); });
        if (!page.answers)
            return;
        std::string json = "{\"Seq\":" + std::to_string(sequence) + ",\"URL\":\"" + m_document +
                           "\",\"DocType\":\"HTML5\",\"ContentType\":\"" +
                           page.contentType + "\",\"Imgs\":2,\"Tables\":1,\"Labels\":0,\"aURLs\":[";
        for (size_t i = 0; i < page.links.size(); ++i)
            json += (i ? ",\"" : "\"") + page.links[i] + "\"";
        json += "]}";
        At(1500, [this, json]() { m_replies.push_back(json); m_machine->OnPageInfo(U(json).c_str()); });
    }

    // As the engine's ask: from the document shown, of its address; none before a document came
    // since the load. Always answered once, later; 0 when the document went meanwhile.
    bool AskAnswer(int ask) override
    {
        m_asks.push_back(ask);
        m_askTimes.push_back(m_clock.MonotonicMs());
        if (!m_documentSinceLoad)
            return false;
        auto it = m_site.find(m_document);
        const SimPage page = it == m_site.end() ? SimPage{} : it->second;
        const int status = page.askMs < 0 ? 0 : page.askStatus >= 0 ? page.askStatus : page.httpStatus;
        At(page.askMs < 0 ? kAskEndsMs : page.askMs, [this, ask, status, document = m_documentGeneration]() {
            m_machine->OnAnswer(ask, document == m_documentGeneration ? status : 0);
        });
        return true;
    }

    // A navigation of the browser: asks the crawler first, as the engine does.
    void Navigate(const std::string& address, bool byPage)
    {
        (void)byPage;
        if (m_machine->OnBeforeBrowse(U(address).c_str(), true, false))
            return;
        m_requested.push_back(address);
        m_requestTimes.push_back(m_clock.MonotonicMs());
        ++m_generation;
        const int generation = m_generation;
        auto it = m_site.find(address);
        SimPage page = it == m_site.end() ? SimPage{{}, "text/plain"} : it->second;
        if (page.cutShortOnce) {
            it->second.cutShortOnce = false;
            m_loading = false;
            m_machine->OnLoadFailed(kCrawlLoadCutShort);
            return;
        }
        if (page.download) {
            m_machine->OnBeforeDownload();
            return;
        }
        m_loading = true;
        std::string final = address;
        if (!page.redirectTo.empty()) {
            if (m_machine->OnBeforeBrowse(U(page.redirectTo).c_str(), true, true))
                return;
            final = page.redirectTo;
        }
        m_address = final;
        m_machine->OnAddressChange(U(final).c_str());
        if (page.silent)
            return;
        m_document = final;
        ++m_documentGeneration;
        // Its document says it is there; an address that gave no answer shows the engine's own.
        if (page.httpStatus != 0) {
            m_documentSinceLoad = true;
            m_machine->OnDocument(U(final).c_str());
            if (page.parsedMs == 0)
                m_machine->OnDocumentParsed();
            else if (page.parsedMs > 0)
                At(page.parsedMs, [this, generation]() {
                    if (generation == m_generation)
                        m_machine->OnDocumentParsed();
                });
        }
        if (page.neverLoads)
            return;
        At(page.loadMs, [this, generation, final]() {
            if (generation != m_generation)
                return;
            m_loading = false;
            auto answered = m_site.find(final);
            if (answered != m_site.end() && (answered->second.httpStatus == 0 || answered->second.httpStatus >= 400))
                m_machine->OnLoadFailed(answered->second.httpStatus);
            m_machine->OnTitleChange(U("T " + final).c_str());
            if (m_onLoadEnd)
                m_onLoadEnd();
            auto p = m_site.find(final);
            if (p != m_site.end() && !p->second.timerTarget.empty())
                Every(1000, generation, p->second.timerTarget);
            if (p != m_site.end() && !p->second.popupEvery.empty())
                PopupEvery(generation, p->second.popupEvery);
        });
    }

    void PopupEvery(int generation, const std::string& target)
    {
        At(1000, [this, generation, target]() {
            if (generation != m_generation)
                return;
            m_machine->OnBeforePopup(U(target).c_str());
            PopupEvery(generation, target);
        });
    }

    void Every(int ms, int generation, const std::string& target)
    {
        At(ms, [this, ms, generation, target]() {
            if (generation != m_generation)
                return;
            Navigate(target, true);
            if (generation == m_generation)
                Every(ms, generation, target);
        });
    }

    void At(int ms, std::function<void()> f) { m_events.emplace(m_clock.MonotonicMs() + uint64_t(ms), std::move(f)); }
    void RunDue()
    {
        while (!m_events.empty() && m_events.begin()->first <= m_clock.MonotonicMs()) {
            auto f = m_events.begin()->second;
            m_events.erase(m_events.begin());
            f();
        }
    }

    CFakeClock& m_clock;
    CCrawlMachine* m_machine = nullptr;
    std::map<std::string, SimPage> m_site;
    std::multimap<uint64_t, std::function<void()>> m_events;
    std::vector<std::string> m_requested;
    std::vector<std::string> m_replies;
    std::vector<uint64_t> m_scriptTimes;
    std::vector<uint64_t> m_requestTimes;
    std::vector<int> m_asks;  // the asks for an answer, in order
    std::vector<uint64_t> m_askTimes;
    std::function<void()> m_onLoadEnd;  // the engine's signal that a load ended
    std::string m_address;
    std::string m_document;  // the address of the document shown
    bool m_loading = false;
    bool m_noFrame = false;  // the page never gets a frame the script could run in
    bool m_documentSinceLoad = false;  // a document came since the crawler's last load
    int m_documentGeneration = 0;      // counts the documents shown (a stopped load keeps its own)
    int m_generation = 0;
    int m_scriptRuns = 0;
    int m_stops = 0;
};

class CEvents final : public ICrawlMachineEvents {
public:
    void OnCrawlFinished(int collected) override { m_finished.push_back(collected); }
    void OnCrawlEntryStarted(CCrawlEntry* entry) override { m_started.push_back(N(entry->m_address.Get())); }
    std::vector<int> m_finished;
    std::vector<std::string> m_started;
};

struct CCrawlRun {
    CFakeClock clock;
    CCrawlSession session;
    CCrawlSettings settings;
    CSimBrowser browser{clock};
    CEvents events;
    CCrawlMachine machine{&session, &settings, &browser, &events};

    CCrawlRun() { clock.SetMonotonicMs(1000); browser.m_machine = &machine; }

    void Rule(const std::string& address, bool exclude = false)
    {
        CCrawlStartResult r = session.AddStartUrl(exclude, U(address).c_str());
        ASSERT_TRUE(r.entry) << address;
    }
    // Drives the view's timer until the crawl is finished or limitMs have passed.
    uint64_t Crawl(uint64_t limitMs = 600000)
    {
        const uint64_t start = clock.MonotonicMs();
        machine.UpdatePlayButton();
        while (machine.GetState() != kCrawlFinished && clock.MonotonicMs() - start < limitMs) {
            for (int i = 0; i < 5; ++i) {
                clock.Advance(100);
                browser.RunDue();
            }
            machine.UpdatePlayButton();
            machine.OnTick();
        }
        return clock.MonotonicMs() - start;
    }
    // Drives the machine as the crawl runner does: a tick at every deadline the machine names
    // and as soon as a load ends, besides the view's timer every 500 ms.
    uint64_t CrawlAtDeadlines(uint64_t limitMs = 600000)
    {
        const uint64_t start = clock.MonotonicMs();
        uint64_t view = start;
        browser.m_onLoadEnd = [this]() { machine.OnTick(); };
        machine.UpdatePlayButton();
        for (int steps = 0; machine.GetState() != kCrawlFinished && clock.MonotonicMs() - start < limitMs; ++steps) {
            if (steps > 1000000) {
                ADD_FAILURE() << "the machine keeps asking for a tick without moving on";
                break;
            }
            const uint64_t now = clock.MonotonicMs();
            const uint64_t wake = now + machine.GetWakeDelayMs();
            uint64_t next = std::min(view, wake);
            if (!browser.m_events.empty())
                next = std::min(next, browser.m_events.begin()->first);
            clock.SetMonotonicMs(next);
            browser.RunDue();
            if (next == view) {
                machine.UpdatePlayButton();
                machine.OnTick();
                view += 500;
            } else if (next == wake) {
                machine.OnTick();
            }
        }
        browser.m_onLoadEnd = nullptr;
        return clock.MonotonicMs() - start;
    }
    // What the crawl left in each entry, timings apart.
    std::vector<std::tuple<std::string, int, int, int, std::string, std::string, std::string, int, bool>> Snapshot()
        const
    {
        std::vector<std::tuple<std::string, int, int, int, std::string, std::string, std::string, int, bool>> out;
        for (int i = 0; i < session.GetEntryCount(); ++i) {
            const CCrawlEntry* e = session.GetEntry(i);
            out.emplace_back(N(e->m_address.Get()), e->m_kind, e->m_status, e->m_depth, N(e->m_title.Get()),
                             N(e->m_docType.Get()), N(e->m_contentType.Get()), e->m_imageCount, e->m_doneTick != 0);
        }
        return out;
    }
    std::set<std::string> Collected() const
    {
        std::set<std::string> out;
        for (int i = 0; i < session.GetEntryCount(); ++i)
            if (session.GetEntry(i)->IsCollected())
                out.insert(N(session.GetEntry(i)->m_address.Get()));
        return out;
    }
    CCrawlEntry* Entry(const std::string& address) const
    {
        const int i = session.FindByUrl(U(address).c_str());
        return i < 0 ? nullptr : session.GetEntry(i);
    }
};

std::string P(const std::string& path) { return kSite + path; }

TEST(CrawlMachine, ShowingTheStepStartsAndTheEndReportsTheCount)
{
    CCrawlRun r;
    r.Rule(P("/"));
    r.browser.m_site[P("/")] = SimPage{{P("/a.html"), P("/b.html")}};
    r.browser.m_site[P("/a.html")] = SimPage{{P("/"), P("/b.html")}};
    r.browser.m_site[P("/b.html")] = SimPage{};
    EXPECT_EQ(r.machine.GetState(), kCrawlNew);
    r.Crawl();
    EXPECT_EQ(r.machine.GetState(), kCrawlFinished);
    EXPECT_EQ(r.Collected(), (std::set<std::string>{P("/"), P("/a.html"), P("/b.html")}));
    ASSERT_EQ(r.events.m_finished, std::vector<int>{3});
    const CCrawlProgress p = r.machine.GetProgress();
    EXPECT_EQ(p.total, 3);
    EXPECT_EQ(p.done, 3);
    EXPECT_EQ(std::u16string(p.text.Get()), u"수집 완료(3/3)");
    EXPECT_EQ(r.Entry(P("/a.html"))->m_depth, 1);
    EXPECT_EQ(r.Entry(P("/a.html"))->m_imageCount, 2);
    EXPECT_EQ(N(r.Entry(P("/a.html"))->m_title.Get()), "T " + P("/a.html"));
    // Each page was loaded once, by the crawler.
    EXPECT_EQ(r.browser.m_requested.size(), 3u);
}

TEST(CrawlMachine, PagesThatLeaveOrAreNotHtmlEndWithTheirStatus)
{
    struct Case {
        const char* name;
        SimPage page;
        int status;
        const char* found;  // an address that became a found entry, or null
    } cases[] = {
        {"redirect", SimPage{{}, "text/html", 100, P("/target.html")}, kCrawlStatusMoved, "/target.html"},
        {"download", [] { SimPage p; p.download = true; return p; }(), kCrawlStatusNotHtml, nullptr},
        {"text", SimPage{{P("/x.html")}, "text/plain"}, kCrawlStatusNotHtml, "/x.html"},
        {"timer", [] { SimPage p; p.loadMs = 50; p.timerTarget = P("/next.html"); return p; }(), kCrawlStatusMoved,
         "/next.html"},
        {"popup", [] { SimPage p; p.popup = P("/pop.html"); return p; }(), kCrawlStatusNone, "/pop.html"},
        // Loading its own address again (a reload) before it was examined is no move.
        {"reload", [] { SimPage p; p.loadMs = 50; p.timerTarget = P("/page.html"); return p; }(), kCrawlStatusNone,
         nullptr},
        {"script link", [] { SimPage p; p.scriptNavigates = P("/js.html"); return p; }(), kCrawlStatusNone,
         "/js.html"},
        // A server's error page, or no answer: not loaded, so not examined (its links not taken).
        {"404", [] { SimPage p; p.links = {P("/behind.html")}; p.httpStatus = 404; return p; }(),
         kCrawlStatusLoadFailed, nullptr},
        {"500", [] { SimPage p; p.links = {P("/behind.html")}; p.httpStatus = 500; return p; }(),
         kCrawlStatusLoadFailed, nullptr},
        {"no answer", [] { SimPage p; p.links = {P("/behind.html")}; p.httpStatus = 0; return p; }(),
         kCrawlStatusLoadFailed, nullptr},
        // Never answered: the response limit passes and the script runs in the page before it,
        // whose reply is not this entry's.
        {"never answered",
         [] {
             SimPage p;
             p.links = {P("/behind.html")};
             p.silent = true;
             p.httpStatus = 0;
             return p;
         }(),
         kCrawlStatusLoadFailed, nullptr},
        {"redirect to an error page", SimPage{{}, "text/html", 100, P("/gone.html")}, kCrawlStatusMoved, "/gone.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCrawlRun r;
        r.Rule(P("/"));
        r.browser.m_site[P("/")] = SimPage{{P("/page.html")}};
        r.browser.m_site[P("/page.html")] = c.page;
        r.browser.m_site[P("/target.html")] = SimPage{};
        r.browser.m_site[P("/next.html")] = SimPage{};
        r.browser.m_site[P("/behind.html")] = SimPage{};
        r.browser.m_site[P("/gone.html")] = [] { SimPage p; p.httpStatus = 404; return p; }();
        r.Crawl();
        ASSERT_EQ(r.machine.GetState(), kCrawlFinished);
        CCrawlEntry* e = r.Entry(P("/page.html"));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->m_status, c.status);
        EXPECT_FALSE(r.Entry(P("/behind.html")));
        // A failed load keeps why, and the bar names it after the pages.
        const bool failed = c.status == kCrawlStatusLoadFailed;
        EXPECT_EQ(e->m_loadError, failed ? c.page.httpStatus : 0);
        // (A redirect's error page fails as a found entry of its own.)
        const int failures = int(failed) + int(c.found && std::string(c.found) == "/gone.html");
        const CCrawlProgress progress = r.machine.GetProgress();
        EXPECT_EQ(progress.failed, failures);
        const std::u16string bar = progress.text.Get();
        EXPECT_EQ(bar.find(u", 실패 1)") != std::u16string::npos, failures == 1) << N(bar.c_str());
        if (c.found) {
            CCrawlEntry* f = r.Entry(P(c.found));
            ASSERT_TRUE(f);
            EXPECT_EQ(f->m_depth, 2);
        }
        // Only the crawler's own loads (and server redirects) reached the browser: nothing the
        // page started by itself was loaded in its place.
        for (const std::string& a : r.browser.m_requested)
            EXPECT_TRUE(r.Entry(a)) << a;
    }
}

TEST(CrawlMachine, AFragmentChangeIsNotAMove)
{
    CCrawlRun r;
    r.Rule(P("/"));
    r.browser.m_site[P("/")] = SimPage{};
    r.machine.UpdatePlayButton();
    r.machine.OnTick();
    r.machine.OnTick();
    ASSERT_EQ(r.machine.GetCurrent(), r.Entry(P("/")));
    r.machine.OnAddressChange(U(P("/#top")).c_str());
    r.machine.OnAddressChange(U("HTTP://SITE.TEST:80/").c_str());
    EXPECT_EQ(r.Entry(P("/"))->m_navigationMark, kCrawlMarkNone);
    EXPECT_EQ(r.session.GetEntryCount(), 1);
}

// Until the entry's document has come the page before is shown: where it tries to go is
// refused and no move of the entry, nor is the address shown meanwhile. A load the engine ended
// without an error (another navigation cut it short) is asked for once more with nothing in its
// way; cut short again, the entry got no answer.
TEST(CrawlMachine, ThePageBeforeIsNotTheEntry)
{
    struct CAfreshBrowser final : ICrawlBrowser {
        bool HasBrowser() override { return true; }
        bool IsLoading() override { return loading; }
        bool HasMainFrame() override { return true; }
        void Load(const char16_t* address) override { loads.push_back("load " + N(address)); loading = true; }
        void LoadAfresh(const char16_t* address) override { loads.push_back("afresh " + N(address)); loading = true; }
        void StopLoading() override { loading = false; }
        void RunCrawlScript(int) override { ++scripts; }
        std::vector<std::string> loads;
        bool loading = false;
        int scripts = 0;
    };
    const struct {
        const char* name;
        bool documentFirst;  // the entry's document came before the page before acted
        int cuts;            // loads of the entry the engine ended without an error
        int status;          // the entry's kCrawlStatus... afterwards (0: examined)
        int loads;           // loads asked for
    } cases[] = {
        {"the page before navigates and shows its address, then the entry's 404 comes", false, 0, kCrawlStatusLoadFailed, 1},
        {"the entry's page itself goes elsewhere", true, 0, kCrawlStatusMoved, 1},
        {"cut short once, then the 404 comes", false, 1, kCrawlStatusLoadFailed, 2},
        {"cut short twice", false, 2, kCrawlStatusLoadFailed, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeClock clock;
        clock.SetMonotonicMs(1000);
        CCrawlSession session;
        CCrawlSettings settings;
        CAfreshBrowser browser;
        CCrawlMachine machine(&session, &settings, &browser, nullptr);
        ASSERT_TRUE(session.AddStartUrl(false, U(P("/")).c_str()).entry);
        machine.UpdatePlayButton();
        machine.OnTick();
        machine.OnTick();
        CCrawlEntry* entry = machine.GetCurrent();
        ASSERT_TRUE(entry);
        if (c.documentFirst)
            machine.OnDocument(U(P("/")).c_str());
        const bool refused = machine.OnBeforeBrowse(U(P("/elsewhere.html")).c_str(), true, false);
        EXPECT_TRUE(refused);
        machine.OnAddressChange(U(P("/before.html")).c_str());
        EXPECT_EQ(entry->m_navigationMark, c.documentFirst ? kCrawlMarkMoved : kCrawlMarkNone);
        for (int cut = 0; cut < c.cuts; ++cut) {
            machine.OnLoadFailed(kCrawlLoadCutShort);
            browser.loading = false;
            for (int i = 0; i < 20 && browser.loads.size() < size_t(cut + 2) && !entry->m_doneTick; ++i) {
                clock.Advance(500);
                machine.OnTick();
            }
        }
        if (c.cuts < 2 && !c.documentFirst) {
            machine.OnDocument(U(P("/")).c_str());
            machine.OnLoadFailed(404);
        }
        browser.loading = false;
        for (int i = 0; i < 20 && !entry->m_doneTick; ++i) {
            clock.Advance(500);
            machine.OnTick();
        }
        EXPECT_EQ(entry->m_status, c.status);
        EXPECT_EQ(entry->m_loadError, c.status == kCrawlStatusLoadFailed && c.cuts < 2 ? 404 : 0);
        EXPECT_EQ(browser.scripts, 0);
        std::vector<std::string> expected{"load " + P("/")};
        if (c.loads > 1)
            expected.push_back("afresh " + P("/"));
        EXPECT_EQ(browser.loads, expected);
    }
}

// A page whose load never ends (a part of it never answers) is taken as loaded when the response
// limit passes, without the answer the engine tells only at a load's end: the answer of the
// entry's own document is asked for first. An error status fails the entry as a load's end with
// it does (not examined, its links not taken); another answer, or none to the ask, leaves the
// page to be examined as it came. Ticked by the view's timer or at the machine's deadlines, each
// entry ends alike; at the deadlines a failed entry ends the moment its answer comes.
TEST(CrawlMachine, AnAnswerNeverToldIsAskedForWhenTheResponseLimitPasses)
{
    auto page = [](int httpStatus, bool neverLoads, int askStatus = -1, int askMs = 300) {
        SimPage p;
        p.links = {P("/behind.html")};
        p.httpStatus = httpStatus;
        p.neverLoads = neverLoads;
        p.askStatus = askStatus;
        p.askMs = askMs;
        return p;
    };
    const struct {
        const char* name;
        SimPage page;
        size_t asks;
        int status;     // of the entry afterwards
        int loadError;
    } cases[] = {
        {"404, its load never ends", page(404, true), 1, kCrawlStatusLoadFailed, 404},
        {"500, its load never ends", page(500, true), 1, kCrawlStatusLoadFailed, 500},
        {"410 answered the ask, though the document came otherwise", page(200, true, 410), 1, kCrawlStatusLoadFailed,
         410},
        {"200, its load never ends", page(200, true), 1, kCrawlStatusNone, 0},
        {"a 3xx answer", page(200, true, 304), 1, kCrawlStatusNone, 0},
        {"the ask refused", page(404, true, 0), 1, kCrawlStatusNone, 0},
        {"the ask never answered", page(404, true, -1, -1), 1, kCrawlStatusNone, 0},
        // Told by the load's end: nothing is asked.
        {"404 whose load ends", page(404, false), 0, kCrawlStatusLoadFailed, 404},
        {"200 whose load ends", page(200, false), 0, kCrawlStatusNone, 0},
        // No document of its own came: it is loaded again, and not asked for.
        {"never answered", [&] { SimPage p = page(0, true); p.silent = true; return p; }(), 0, kCrawlStatusLoadFailed,
         0},
        // Marked otherwise: it went elsewhere.
        {"moved, its load never ends",
         [&] {
             SimPage p = page(200, true);
             p.redirectTo = P("/target.html");
             return p;
         }(),
         0, kCrawlStatusMoved, 0},
    };
    for (const auto& c : cases) {
        for (const bool deadlines : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (deadlines ? ", at the deadlines" : ", by the view's timer"));
            CCrawlRun r;
            r.settings.responseLimitSec = 2;
            r.Rule(P("/"));
            r.browser.m_site[P("/")] = SimPage{{P("/page.html")}};
            r.browser.m_site[P("/page.html")] = c.page;
            r.browser.m_site[P("/behind.html")] = SimPage{};
            r.browser.m_site[P("/target.html")] = SimPage{};
            if (deadlines)
                r.CrawlAtDeadlines();
            else
                r.Crawl();
            ASSERT_EQ(r.machine.GetState(), kCrawlFinished);
            CCrawlEntry* e = r.Entry(P("/page.html"));
            ASSERT_TRUE(e);
            EXPECT_EQ(r.browser.m_asks.size(), c.asks);
            EXPECT_EQ(e->m_status, c.status);
            EXPECT_EQ(e->m_loadError, c.loadError);
            const bool examined = c.status == kCrawlStatusNone;
            EXPECT_EQ(e->IsCollected(), examined);
            EXPECT_EQ(r.Entry(P("/behind.html")) != nullptr, examined);
            EXPECT_EQ(r.machine.GetProgress().failed, int(c.status == kCrawlStatusLoadFailed));
            if (deadlines && c.asks == 1 && !examined) {
                EXPECT_EQ(e->m_doneTick - e->m_startTick, 2000u + 1u + uint32_t(c.page.askMs));
            }
        }
    }
}

// A page whose own document is parsed while its parts (a font, a tracker) never answer is taken
// as loaded once the parts wait has passed, as a work view takes it, and its answer is asked then,
// once per load; the response limit bounds only a page whose document is slow to be parsed. The
// page is requested by its load and asked nothing else.
TEST(CrawlMachine, APageStillLoadingAfterItsDocumentIsParsedIsAskedAfterThePartsWait)
{
    constexpr int kNone = -1;
    auto held = [](int parsedMs, int httpStatus = 200) {
        SimPage p;
        p.links = {P("/behind.html")};
        p.neverLoads = true;
        p.parsedMs = parsedMs;
        p.httpStatus = httpStatus;
        p.askMs = 300;
        return p;
    };
    const struct {
        const char* name;
        SimPage page;
        int responseSec;
        int askAfterMs;  // from the page's last load, at the deadlines; kNone: not asked
        size_t loads;    // requests of the page by the crawl's loads
        int status;
        int loadError;
    } cases[] = {
        {"parsed, its parts never answer", held(300), 60, 300 + 5001, 1, kCrawlStatusNone, 0},
        {"parsed at once", held(0), 60, 5001, 1, kCrawlStatusNone, 0},
        {"404, its parts never answer", held(300, 404), 60, 300 + 5001, 1, kCrawlStatusLoadFailed, 404},
        {"no response limit", held(300), 0, 300 + 5001, 1, kCrawlStatusNone, 0},
        {"parsed late: the response limit first", held(4000), 5, 5001, 1, kCrawlStatusNone, 0},
        {"never parsed: the response limit", held(kNone), 60, 60001, 1, kCrawlStatusNone, 0},
        {"its load ends within the wait",
         [&] {
             SimPage p = held(300);
             p.neverLoads = false;
             p.loadMs = 4000;
             return p;
         }(),
         60, kNone, 1, kCrawlStatusNone, 0},
        // Loaded once more after its first load was cut short: that second load is asked for.
        {"cut short, then parts never answer",
         [&] {
             SimPage p = held(300);
             p.cutShortOnce = true;
             return p;
         }(),
         60, 300 + 5001, 2, kCrawlStatusNone, 0},
    };
    for (const auto& c : cases) {
        for (const bool deadlines : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (deadlines ? ", at the deadlines" : ", by the view's timer"));
            CCrawlRun r;
            r.settings.responseLimitSec = c.responseSec;
            r.Rule(P("/page.html"));
            r.browser.m_site[P("/page.html")] = c.page;
            r.browser.m_site[P("/behind.html")] = SimPage{};
            if (deadlines)
                r.CrawlAtDeadlines();
            else
                r.Crawl();
            ASSERT_EQ(r.machine.GetState(), kCrawlFinished);
            CCrawlEntry* e = r.Entry(P("/page.html"));
            ASSERT_TRUE(e);
            EXPECT_EQ(size_t(std::count(r.browser.m_requested.begin(), r.browser.m_requested.end(), P("/page.html"))),
                      c.loads);
            ASSERT_EQ(r.browser.m_asks.size(), size_t(c.askAfterMs == kNone ? 0 : 1));
            EXPECT_EQ(e->m_status, c.status);
            EXPECT_EQ(e->m_loadError, c.loadError);
            const bool examined = c.status == kCrawlStatusNone;
            EXPECT_EQ(e->IsCollected(), examined);
            EXPECT_EQ(r.Entry(P("/behind.html")) != nullptr, examined);
            if (deadlines && c.askAfterMs != kNone) {
                const auto& req = r.browser.m_requested;
                const size_t last = req.rend() - std::find(req.rbegin(), req.rend(), P("/page.html")) - 1;
                EXPECT_EQ(r.browser.m_askTimes[0] - r.browser.m_requestTimes[last], uint64_t(c.askAfterMs));
            }
        }
    }
}

// A document's parsing counts only once the entry's own document has come: the page before's (a
// late mark while the entry's server has not answered) does not start the parts wait.
TEST(CrawlMachine, ThePageBeforesParsingIsNotTheEntrys)
{
    CCrawlRun r;
    r.settings.responseLimitSec = 10;
    r.Rule(P("/page.html"));
    SimPage silent;
    silent.silent = true;
    r.browser.m_site[P("/page.html")] = silent;
    r.machine.UpdatePlayButton();
    r.machine.OnTick();
    r.machine.OnTick();
    ASSERT_TRUE(r.machine.IsEntryInProgress());
    r.machine.OnDocumentParsed();
    const uint64_t start = r.clock.MonotonicMs();
    r.CrawlAtDeadlines();
    ASSERT_EQ(r.machine.GetState(), kCrawlFinished);
    // Waited for until the response limit, then loaded once more; nothing asked.
    ASSERT_EQ(r.browser.m_requestTimes.size(), 2u);
    EXPECT_EQ(r.browser.m_requestTimes[1] - start, 10001u);
    EXPECT_TRUE(r.browser.m_asks.empty());
}

// The ask runs on while the stop question is open: the entry waits where it stood and is judged
// by the answer after the hold. Stopped, the entry ends unexamined and its answer, come later,
// changes nothing.
TEST(CrawlMachine, AnAskedAnswerKeepsToTheHoldAndTheStop)
{
    const struct {
        const char* name;
        int httpStatus;
        bool stop;  // Yes to the question, else No
        int status;
        int loadError;
        bool collected;
    } cases[] = {
        {"404 told during the hold", 404, false, kCrawlStatusLoadFailed, 404, false},
        {"200 told during the hold", 200, false, kCrawlStatusNone, 0, true},
        {"stopped, then 404 told", 404, true, kCrawlStatusNone, 0, false},
        {"stopped, then 200 told", 200, true, kCrawlStatusNone, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCrawlRun r;
        r.settings.responseLimitSec = 2;
        r.Rule(P("/"));
        SimPage page{{P("/a.html")}};
        page.neverLoads = true;
        page.httpStatus = c.httpStatus;
        page.askMs = 3000;
        r.browser.m_site[P("/")] = page;
        r.browser.m_site[P("/a.html")] = SimPage{};
        auto advance = [&](uint64_t ms) {
            for (uint64_t t = 0; t < ms; t += 50) {
                r.clock.Advance(50);
                r.browser.RunDue();
                r.machine.OnTick();
            }
        };
        r.machine.UpdatePlayButton();
        r.machine.OnTick();
        r.machine.OnTick();
        for (int i = 0; i < 100 && !r.machine.IsAskingAnswer(); ++i)
            advance(50);
        ASSERT_TRUE(r.machine.IsAskingAnswer());
        // Asking, the machine wakes for nothing but the entry's limit.
        EXPECT_GT(r.machine.GetWakeDelayMs(), 0u);
        CCrawlEntry* e = r.Entry(P("/"));
        if (c.stop) {
            r.machine.Stop();
            EXPECT_FALSE(r.machine.IsAskingAnswer());
        } else {
            r.machine.SetHeld(true);
        }
        advance(5000);  // the answer comes meanwhile
        ASSERT_EQ(r.browser.m_asks.size(), 1u);
        EXPECT_EQ(e->m_status, kCrawlStatusNone);
        EXPECT_EQ(e->m_loadError, 0);
        if (!c.stop) {
            EXPECT_EQ(r.machine.GetIndex(), 0);
            EXPECT_EQ(r.browser.m_scriptRuns, 0);
            r.machine.SetHeld(false);
        }
        r.Crawl();
        ASSERT_EQ(r.machine.GetState(), kCrawlFinished);
        EXPECT_EQ(e->m_status, c.status);
        EXPECT_EQ(e->m_loadError, c.loadError);
        EXPECT_EQ(e->IsCollected(), c.collected);
        EXPECT_EQ(r.Entry(P("/a.html")) != nullptr, c.collected);
        EXPECT_EQ(r.events.m_finished, std::vector<int>{c.collected ? 2 : 0});
        EXPECT_EQ(r.browser.m_asks.size(), 1u);
    }
}

// An answer is taken only for the ask the entry in progress waits for, and once: one of an
// earlier entry's ask (that entry ended at its limit while asking) is ignored whenever it comes,
// while the next entry loads or waits for its own.
TEST(CrawlMachine, AnAnswerOfAnotherAskIsIgnored)
{
    CCrawlRun r;
    r.settings.responseLimitSec = 2;
    CCrawlTimings timings;
    timings.entryLimitMs = 8000;
    r.machine.SetTimings(timings);
    r.Rule(P("/"));
    r.Rule(P("/b/"));
    SimPage first;
    first.neverLoads = true;
    first.httpStatus = 404;
    first.askMs = -1;  // ends without an answer long after the entry's limit
    r.browser.m_site[P("/")] = first;
    SimPage second{{P("/b/x.html")}};
    second.neverLoads = true;
    second.askMs = 500;
    r.browser.m_site[P("/b/")] = second;
    r.browser.m_site[P("/b/x.html")] = SimPage{};
    r.machine.UpdatePlayButton();
    auto tick = [&]() {
        r.clock.Advance(50);
        r.browser.RunDue();
        r.machine.OnTick();
    };
    for (int i = 0; i < 400 && r.machine.GetIndex() != 1; ++i)
        tick();
    ASSERT_EQ(r.machine.GetIndex(), 1);
    ASSERT_EQ(r.browser.m_asks.size(), 1u);
    const int stale = r.browser.m_asks[0];
    CCrawlEntry* a = r.Entry(P("/"));
    CCrawlEntry* b = r.Entry(P("/b/"));
    // The first entry ended at its limit, not failed.
    EXPECT_NE(a->m_doneTick, 0u);
    EXPECT_EQ(a->m_status, kCrawlStatusNone);
    // While the next one loads.
    r.machine.OnAnswer(stale, 404);
    for (int i = 0; i < 100 && !r.machine.IsAskingAnswer(); ++i)
        tick();
    ASSERT_TRUE(r.machine.IsAskingAnswer());
    ASSERT_EQ(r.browser.m_asks.size(), 2u);
    // While the next one waits for its own.
    r.machine.OnAnswer(stale, 404);
    EXPECT_TRUE(r.machine.IsAskingAnswer());
    EXPECT_EQ(b->m_status, kCrawlStatusNone);
    // Its own (200), and the same once more before the entry goes on: the second is ignored.
    for (int i = 0; i < 100 && r.machine.IsAskingAnswer(); ++i) {
        r.clock.Advance(50);
        r.browser.RunDue();
    }
    ASSERT_FALSE(r.machine.IsAskingAnswer());
    EXPECT_EQ(r.browser.m_scriptRuns, 0);
    r.machine.OnAnswer(r.browser.m_asks[1], 404);
    r.Crawl();
    ASSERT_EQ(r.machine.GetState(), kCrawlFinished);
    EXPECT_EQ(a->m_status, kCrawlStatusNone);
    EXPECT_EQ(a->m_loadError, 0);
    EXPECT_EQ(b->m_status, kCrawlStatusNone);
    EXPECT_EQ(b->m_loadError, 0);
    EXPECT_TRUE(b->IsCollected());
    EXPECT_TRUE(r.Entry(P("/b/x.html")));
}

TEST(CrawlMachine, LimitsAndRulesDecideTheCollectedSet)
{
    // A tree: / -> /d1/p{0,1,2}.html -> /d1/d2/q{n}.html -> /d1/d2/d3/r{n}.html
    auto site = [](CCrawlRun& r) {
        std::vector<std::string> level1;
        for (int i = 0; i < 3; ++i) {
            const std::string a = P("/d1/p" + std::to_string(i) + ".html");
            level1.push_back(a);
            const std::string b = P("/d1/d2/q" + std::to_string(i) + ".html");
            const std::string c = P("/d1/d2/d3/r" + std::to_string(i) + ".html");
            r.browser.m_site[a] = SimPage{{b, P("/")}};
            r.browser.m_site[b] = SimPage{{c, "../p0.html"}};
            r.browser.m_site[c] = SimPage{{P("/")}};
        }
        // Three pages of one board: the same address but for the query.
        for (int i = 1; i <= 3; ++i) {
            const std::string board = P("/board?id=" + std::to_string(i));
            level1.push_back(board);
            r.browser.m_site[board] = SimPage{};
        }
        r.browser.m_site[P("/")] = SimPage{level1};
    };
    struct Case {
        const char* name;
        int pageCap, depth, sameBoard;
        std::vector<std::pair<std::string, bool>> rules;  // address, exclude
        size_t collected;
        std::vector<std::string> absent;
    } cases[] = {
        {"all", 0, 0, 0, {{"/", false}}, 13, {}},
        {"page cap 3", 3, 0, 0, {{"/", false}}, 3, {}},
        {"depth 1", 0, 1, 0, {{"/", false}}, 7, {"/d1/d2/q0.html"}},
        {"depth 2", 0, 2, 0, {{"/", false}}, 10, {"/d1/d2/d3/r0.html"}},
        {"same board 2", 0, 0, 2, {{"/", false}}, 12, {"/board?id=3"}},
        {"exclude tree", 0, 0, 0, {{"/", false}, {"/d1/d2/", true}}, 7, {"/d1/d2/q0.html", "/d1/d2/d3/r1.html"}},
        {"exclude page", 0, 0, 0, {{"/", false}, {"/d1/p1.html", true}}, 10, {"/d1/p1.html"}},
        {"collect page only", 0, 0, 0, {{"/d1/p0.html", false}}, 1, {"/d1/d2/q0.html"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCrawlRun r;
        r.settings.pageCap = c.pageCap;
        r.settings.depthLimit = c.depth;
        r.settings.sameBoardLimit = c.sameBoard;
        for (const auto& [address, exclude] : c.rules) {
            // A typed directory rule with sub-pages takes its trailing slash.
            CCrawlStartResult res = r.session.AddStartUrl(exclude, U(P(address)).c_str());
            ASSERT_TRUE(res.entry);
            if (exclude && address.back() == '/')
                res.entry->m_kind = kCrawlExcludeTree;
            if (!exclude && address.back() != '/')
                res.entry->m_kind = kCrawlCollectPage;
        }
        site(r);
        r.Crawl();
        ASSERT_EQ(r.machine.GetState(), kCrawlFinished);
        EXPECT_EQ(r.Collected().size(), c.collected);
        for (const std::string& a : c.absent)
            EXPECT_FALSE(r.Collected().count(P(a))) << a;
        for (int i = 0; i < r.session.GetEntryCount(); ++i) {
            const CCrawlEntry* e = r.session.GetEntry(i);
            if (c.depth > 0) {
                EXPECT_LE(e->m_depth, c.depth);
            }
        }
        if (c.pageCap > 0) {
            EXPECT_LE(r.session.CountCollected(), c.pageCap);
        }
    }
}

TEST(CrawlMachine, TimeLimitsEndEveryEntry)
{
    struct Case {
        const char* name;
        SimPage page;
        int responseSec;
        uint64_t minMs, maxMs;  // time the whole crawl takes
    } cases[] = {
        // Never stops loading: taken as loaded after R s, then the script gets its 20 s.
        {"slow R 5", [] { SimPage p; p.neverLoads = true; p.answers = false; return p; }(), 5, 25000, 29000},
        // R = 0 waits for a document that is never parsed, but not beyond the entry's absolute
        // limit.
        {"slow R 0", [] { SimPage p; p.neverLoads = true; p.parsedMs = -1; return p; }(), 0, kCrawlEntryLimitMs,
         kCrawlEntryLimitMs + 3000},
        // Loads, never answers the script: 20 s after the script.
        {"silent", [] { SimPage p; p.answers = false; return p; }(), 60, 22500, 27000},
        // Answers: settle 2.5 s + reply 1.5 s + 1 s quiet, rounded to ticks.
        {"answers", SimPage{}, 60, 5000, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCrawlRun r;
        r.settings.responseLimitSec = c.responseSec;
        r.Rule(P("/"));
        r.browser.m_site[P("/")] = c.page;
        const uint64_t took = r.Crawl();
        EXPECT_EQ(r.machine.GetState(), kCrawlFinished);
        EXPECT_GE(took, c.minMs);
        EXPECT_LE(took, c.maxMs);
        EXPECT_NE(r.Entry(P("/"))->m_doneTick, 0u);
    }
}

TEST(CrawlMachine, RepliesOfAnotherRunOrWithoutAnEntryAreIgnored)
{
    CCrawlRun r;
    r.Rule(P("/"));
    r.browser.m_site[P("/")] = SimPage{{P("/a.html")}};
    const char16_t* stale = u"{\"Seq\":0,\"ContentType\":\"text/html\",\"aURLs\":[\"http://site.test/stale.html\"]}";
    // Before the crawl runs.
    EXPECT_FALSE(r.machine.OnPageInfo(stale));
    r.machine.UpdatePlayButton();
    for (int i = 0; i < 12 && r.browser.m_scriptRuns == 0; ++i) {
        r.clock.Advance(500);
        r.browser.RunDue();
        r.machine.OnTick();
    }
    ASSERT_EQ(r.browser.m_scriptRuns, 1);
    // A reply naming an earlier run, and one without a run, change nothing.
    EXPECT_FALSE(r.machine.OnPageInfo(stale));
    EXPECT_FALSE(r.machine.OnPageInfo(u"{\"ContentType\":\"text/plain\"}"));
    EXPECT_EQ(r.Entry(P("/"))->m_status, kCrawlStatusNone);
    EXPECT_FALSE(r.Entry(P("/stale.html")));
    r.Crawl();
    EXPECT_TRUE(r.Entry(P("/a.html")));
    // After the crawl: nothing is current.
    std::u16string late = u"{\"Seq\":" + U(std::to_string(r.machine.GetSequence())) +
                          u",\"aURLs\":[\"http://site.test/late.html\"]}";
    EXPECT_FALSE(r.machine.OnPageInfo(late.c_str()));
    EXPECT_FALSE(r.Entry(P("/late.html")));
}

TEST(CrawlMachine, NavigationsAndDialogsOutsideTheCrawlersLoads)
{
    CCrawlRun r;
    r.Rule(P("/"));
    r.browser.m_site[P("/")] = SimPage{};
    // New and idle: the browser is the page's own (its first blank page loads).
    EXPECT_FALSE(r.machine.OnBeforeBrowse(u"about:blank", true, false));
    EXPECT_FALSE(r.machine.OnJSDialog());
    r.machine.UpdatePlayButton();  // start requested
    EXPECT_TRUE(r.machine.OnJSDialog());
    // Between entries nothing may load.
    EXPECT_TRUE(r.machine.OnBeforeBrowse(U(P("/other.html")).c_str(), true, false));
    r.machine.OnTick();  // running
    r.machine.OnTick();  // entry 0 loads
    ASSERT_EQ(r.browser.m_requested, std::vector<std::string>{P("/")});
    // Sub-frames load with the page before the script, and so does a reload of its own address.
    EXPECT_FALSE(r.machine.OnBeforeBrowse(U(P("/frame.html")).c_str(), false, false));
    EXPECT_FALSE(r.machine.OnBeforeBrowse(U(P("/")).c_str(), true, false));
    EXPECT_FALSE(r.machine.OnBeforeBrowse(U(P("/#top")).c_str(), true, false));
    EXPECT_EQ(r.Entry(P("/"))->m_navigationMark, kCrawlMarkNone);
    // Pause requested: the current entry is finished first, still guarded.
    r.machine.OnPlayCommand();
    EXPECT_EQ(r.machine.GetState(), kCrawlPauseRequested);
    EXPECT_TRUE(r.machine.OnJSDialog());
    EXPECT_TRUE(r.machine.OnBeforeBrowse(U(P("/form-target")).c_str(), true, false));
    r.Crawl(20000);
    EXPECT_EQ(r.machine.GetState(), kCrawlPaused);
    EXPECT_TRUE(r.machine.OnBeforeBrowse(U(P("/x")).c_str(), true, false));
    EXPECT_TRUE(r.machine.OnBeforePopup(U(P("/x")).c_str()));
}

TEST(CrawlMachine, ButtonsFollowTheStates)
{
    CCrawlRun r;
    r.Rule(P("/"));
    r.Rule(P("/b/"));
    r.browser.m_site[P("/")] = SimPage{};
    r.browser.m_site[P("/b/")] = SimPage{};
    EXPECT_FALSE(r.machine.IsStopEnabled());
    r.machine.UpdatePlayButton();
    EXPECT_EQ(r.machine.GetState(), kCrawlStartRequested);
    EXPECT_EQ(r.machine.GetPlaySymbol(), kCrawlPauseSymbol);
    r.machine.OnTick();
    EXPECT_EQ(r.machine.GetState(), kCrawlRunning);
    EXPECT_TRUE(r.machine.IsStopEnabled());
    r.machine.OnPlayCommand();  // pause
    EXPECT_EQ(r.machine.GetPlaySymbol(), kCrawlPlaySymbol);
    r.machine.OnPlayCommand();  // pause at once
    EXPECT_EQ(r.machine.GetState(), kCrawlPaused);
    r.machine.OnPlayCommand();  // resume
    EXPECT_EQ(r.machine.GetState(), kCrawlStartRequested);
    r.machine.OnTick();
    r.machine.OnTick();  // first entry loads
    r.machine.Stop();
    r.Crawl();
    // The entry in progress ended with its load, the second never started.
    EXPECT_EQ(r.events.m_finished, std::vector<int>{0});
    EXPECT_EQ(r.browser.m_stops, 1);
    EXPECT_EQ(r.Entry(P("/"))->m_doneTick, 0u);
    EXPECT_EQ(r.Entry(P("/b/"))->m_doneTick, 0u);
    const CCrawlProgress p = r.machine.GetProgress();
    EXPECT_EQ(p.done, 0);
    EXPECT_EQ(p.total, 2);
    EXPECT_EQ(std::u16string(p.text.Get()), u"수집 중지(0/2)");
}

// While the stop question is open the crawl stands still; Yes ends the entry in progress at once
// (its load cancelled) and the crawl at the next tick, with one end message. An entry whose page
// had answered counts as collected; one still loading does not.
TEST(CrawlMachine, StopIsHeldWhileAskedAndThenImmediate)
{
    struct Case {
        const char* name;
        uint64_t askAfterMs;  // from the start of the first entry
        bool collected;
    } cases[] = {{"loading", 50, false}, {"settling", 1000, false}, {"answered", 4500, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCrawlRun r;
        r.Rule(P("/"));
        r.Rule(P("/b/"));
        r.browser.m_site[P("/")] = SimPage{{P("/a.html")}, "text/html", 100};
        r.browser.m_site[P("/b/")] = SimPage{};
        r.machine.UpdatePlayButton();
        r.machine.OnTick();
        r.machine.OnTick();
        ASSERT_EQ(r.machine.GetIndex(), 0);
        auto advance = [&](uint64_t ms) {
            for (uint64_t t = 0; t < ms; t += 50) {
                r.clock.Advance(50);
                r.browser.RunDue();
                r.machine.OnTick();
            }
        };
        advance(c.askAfterMs);
        ASSERT_EQ(r.machine.GetIndex(), 0);
        // The question stays open well past every wait of the entry.
        r.machine.SetHeld(true);
        const int scriptRuns = r.browser.m_scriptRuns;
        advance(kCrawlEntryLimitMs + 1000);
        EXPECT_EQ(r.machine.GetIndex(), 0);
        EXPECT_EQ(r.machine.GetState(), kCrawlRunning);
        EXPECT_EQ(r.browser.m_scriptRuns, scriptRuns);
        EXPECT_EQ(r.machine.GetWakeDelayMs(), kCrawlIdleWakeMs);
        EXPECT_TRUE(r.events.m_finished.empty());
        r.machine.Stop();
        EXPECT_FALSE(r.machine.IsHeld());
        EXPECT_FALSE(r.machine.IsEntryInProgress());
        EXPECT_EQ(r.browser.m_stops, 1);
        EXPECT_EQ(r.machine.GetWakeDelayMs(), 0u);
        r.machine.OnTick();
        EXPECT_EQ(r.machine.GetState(), kCrawlFinished);
        advance(5000);
        EXPECT_EQ(r.events.m_finished, std::vector<int>{c.collected ? 1 : 0});
        EXPECT_EQ(r.Entry(P("/"))->IsCollected(), c.collected);
        EXPECT_EQ(r.Entry(P("/b/"))->m_doneTick, 0u);
    }
    // "No": the entry goes on where it stood.
    CCrawlRun r;
    r.Rule(P("/"));
    r.browser.m_site[P("/")] = SimPage{};
    r.machine.UpdatePlayButton();
    r.machine.OnTick();
    r.machine.OnTick();
    r.machine.SetHeld(true);
    r.machine.SetHeld(false);
    r.Crawl();
    EXPECT_EQ(r.events.m_finished, std::vector<int>{1});
}

// "No" to the stop question, however long it stood open: the entry in progress goes on where it
// stood (the hold stopped its clocks too), is examined and its links are found; the time it
// took on the crawl's clock leaves the hold out.
TEST(CrawlMachine, NoToTheStopQuestionGoesOnWhereTheEntryStood)
{
    struct Case {
        const char* name;
        uint64_t askAfterMs;  // from the start of the first entry
    } cases[] = {{"loading", 50}, {"settling", 1000}, {"waiting for the reply", 3000}, {"answered", 4500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCrawlRun r;
        r.Rule(P("/"));
        r.browser.m_site[P("/")] = SimPage{{P("/a.html")}, "text/html", 100};
        r.browser.m_site[P("/a.html")] = SimPage{};
        r.machine.UpdatePlayButton();
        r.machine.OnTick();
        r.machine.OnTick();
        ASSERT_EQ(r.machine.GetIndex(), 0);
        auto advance = [&](uint64_t ms) {
            for (uint64_t t = 0; t < ms; t += 50) {
                r.clock.Advance(50);
                r.browser.RunDue();
                r.machine.OnTick();
            }
        };
        advance(c.askAfterMs);
        ASSERT_EQ(r.machine.GetIndex(), 0);
        r.machine.SetHeld(true);
        advance(kCrawlEntryLimitMs + 1000);
        r.machine.SetHeld(false);
        EXPECT_EQ(r.machine.GetIndex(), 0);
        r.Crawl();
        ASSERT_EQ(r.machine.GetState(), kCrawlFinished);
        EXPECT_EQ(r.Collected(), (std::set<std::string>{P("/"), P("/a.html")}));
        EXPECT_EQ(r.events.m_finished, std::vector<int>{2});
        const CCrawlEntry* e = r.Entry(P("/"));
        EXPECT_LT(e->m_doneTick - e->m_startTick, 10000u);
    }
}

// Ticked at its deadlines, a page takes its load and the crawl's waits, each wait one
// millisecond longer than its time (the waits are "more than"), and the next page starts the
// moment one ends. The view's 500 ms ticks in between change nothing.
TEST(CrawlMachineDeadlines, EachPageTakesItsLoadAndTheWaitsOnly)
{
    CCrawlRun r;
    r.Rule(P("/"));
    r.browser.m_site[P("/")] = SimPage{{P("/a.html"), P("/b.html")}, "text/html", 120};
    r.browser.m_site[P("/a.html")] = SimPage{{}, "text/html", 35};
    r.browser.m_site[P("/b.html")] = SimPage{{P("/")}, "text/html", 480};
    const uint64_t took = r.CrawlAtDeadlines();
    ASSERT_EQ(r.machine.GetState(), kCrawlFinished);
    ASSERT_EQ(r.session.GetEntryCount(), 3);
    ASSERT_EQ(r.browser.m_scriptTimes.size(), 3u);
    const uint32_t loads[] = {120, 35, 480};
    const uint32_t waits = (kCrawlSettleMs + 1) + 1500 + (kCrawlDiscoveryMs + 1);
    uint64_t sum = 0;
    for (int i = 0; i < 3; ++i) {
        const CCrawlEntry* e = r.session.GetEntry(i);
        SCOPED_TRACE(N(e->m_address.Get()));
        EXPECT_EQ(uint32_t(r.browser.m_scriptTimes[size_t(i)]) - e->m_startTick, loads[i] + kCrawlSettleMs + 1);
        EXPECT_EQ(e->m_doneTick - e->m_startTick, loads[i] + waits);
        if (i > 0) {
            EXPECT_EQ(e->m_startTick, r.session.GetEntry(i - 1)->m_doneTick);
        }
        sum += loads[i] + waits;
    }
    EXPECT_EQ(took, sum);
    // The view's timer alone needs whole ticks for each step.
    CCrawlRun slow;
    slow.Rule(P("/"));
    slow.browser.m_site = r.browser.m_site;
    EXPECT_GE(slow.Crawl(), sum + 3 * 500);
}

// The same waits seen at their exact deadlines: at the wait's time nothing happens, one
// millisecond later the step is taken.
TEST(CrawlMachineDeadlines, EachWaitEndsOnlyWhenMoreThanItsTimeHasPassed)
{
    // Loads in 100 ms, answers 1500 ms after the script.
    {
        CCrawlRun r;
        r.Rule(P("/"));
        r.browser.m_site[P("/")] = SimPage{{}, "text/html", 100};
        r.machine.UpdatePlayButton();
        r.machine.OnTick();
        r.machine.OnTick();
        ASSERT_TRUE(r.machine.IsEntryInProgress());
        const uint64_t t0 = r.clock.MonotonicMs();
        auto at = [&](uint64_t ms) {
            r.clock.SetMonotonicMs(t0 + ms);
            r.browser.RunDue();
            r.machine.OnTick();
        };
        at(100);  // quiet: the settling starts
        at(100 + kCrawlSettleMs);
        EXPECT_EQ(r.browser.m_scriptRuns, 0);
        EXPECT_EQ(r.machine.GetWakeDelayMs(), 1u);
        at(100 + kCrawlSettleMs + 1);
        EXPECT_EQ(r.browser.m_scriptRuns, 1);
        const uint64_t reply = 100 + kCrawlSettleMs + 1 + 1500;
        at(reply);
        ASSERT_EQ(r.browser.m_replies.size(), 1u);
        at(reply + kCrawlDiscoveryMs);
        EXPECT_TRUE(r.machine.GetCurrent());
        EXPECT_EQ(r.machine.GetWakeDelayMs(), 1u);
        at(reply + kCrawlDiscoveryMs + 1);
        EXPECT_FALSE(r.machine.IsEntryInProgress());
        EXPECT_EQ(r.Entry(P("/"))->m_doneTick, uint32_t(t0 + reply + kCrawlDiscoveryMs + 1));
        // The next step (the end of the list) is due at once.
        EXPECT_EQ(r.machine.GetWakeDelayMs(), 0u);
    }
    // Never stops loading, R = 5: taken as loaded after more than 5 s, when its answer is asked
    // for; the script runs as the answer comes; never answers: ended after more than 20 s from
    // the script.
    {
        CCrawlRun r;
        r.settings.responseLimitSec = 5;
        r.Rule(P("/"));
        SimPage page;
        page.neverLoads = true;
        page.answers = false;
        page.askMs = 300;
        r.browser.m_site[P("/")] = page;
        r.machine.UpdatePlayButton();
        r.machine.OnTick();
        r.machine.OnTick();
        const uint64_t t0 = r.clock.MonotonicMs();
        auto at = [&](uint64_t ms) {
            r.clock.SetMonotonicMs(t0 + ms);
            r.browser.RunDue();
            r.machine.OnTick();
        };
        at(5000);
        EXPECT_EQ(r.browser.m_scriptRuns, 0);
        EXPECT_EQ(r.machine.GetWakeDelayMs(), 1u);
        at(5001);
        EXPECT_TRUE(r.machine.IsAskingAnswer());
        EXPECT_EQ(r.browser.m_scriptRuns, 0);
        at(5001 + 300);
        EXPECT_EQ(r.browser.m_scriptRuns, 1);
        at(5301 + kCrawlScriptLimitMs);
        EXPECT_TRUE(r.machine.IsEntryInProgress());
        at(5301 + kCrawlScriptLimitMs + 1);
        EXPECT_FALSE(r.machine.IsEntryInProgress());
    }
}

// Ticking at the deadlines changes when the steps are taken, never which: every kind of page
// ends as it does with the view's timer alone, in the same order.
TEST(CrawlMachineDeadlines, TheCrawlEndsAsWithTheViewsTimerAlone)
{
    auto build = [](CCrawlRun& r) {
        r.settings.responseLimitSec = 5;
        r.Rule(P("/"));
        r.browser.m_site[P("/")] = SimPage{{P("/redirect.html"), P("/file.bin"), P("/text.txt"), P("/timer.html"),
                                            P("/popup.html"), P("/js.html"), P("/silent.html"), P("/slow.html"),
                                            P("/fast.html")}};
        r.browser.m_site[P("/redirect.html")] = SimPage{{}, "text/html", 100, P("/target.html")};
        r.browser.m_site[P("/target.html")] = SimPage{{P("/deep.html")}};
        r.browser.m_site[P("/deep.html")] = SimPage{};
        SimPage download;
        download.download = true;
        r.browser.m_site[P("/file.bin")] = download;
        r.browser.m_site[P("/text.txt")] = SimPage{{P("/from-text.html")}, "text/plain"};
        SimPage timer;
        timer.loadMs = 50;
        timer.timerTarget = P("/next.html");
        r.browser.m_site[P("/timer.html")] = timer;
        r.browser.m_site[P("/next.html")] = SimPage{};
        SimPage popup;
        popup.popup = P("/pop.html");
        r.browser.m_site[P("/popup.html")] = popup;
        r.browser.m_site[P("/pop.html")] = SimPage{};
        SimPage js;
        js.scriptNavigates = P("/js-target.html");
        r.browser.m_site[P("/js.html")] = js;
        r.browser.m_site[P("/js-target.html")] = SimPage{};
        SimPage silent;
        silent.answers = false;
        r.browser.m_site[P("/silent.html")] = silent;
        SimPage slow;
        slow.neverLoads = true;
        slow.links = {P("/after-slow.html")};
        r.browser.m_site[P("/slow.html")] = slow;
        r.browser.m_site[P("/after-slow.html")] = SimPage{};
        r.browser.m_site[P("/fast.html")] = SimPage{{P("/")}, "text/html", 1};
    };
    CCrawlRun ticks;
    build(ticks);
    const uint64_t tickTime = ticks.Crawl();
    CCrawlRun deadlines;
    build(deadlines);
    const uint64_t deadlineTime = deadlines.CrawlAtDeadlines();
    ASSERT_EQ(ticks.machine.GetState(), kCrawlFinished);
    ASSERT_EQ(deadlines.machine.GetState(), kCrawlFinished);
    EXPECT_EQ(deadlines.Snapshot(), ticks.Snapshot());
    EXPECT_EQ(deadlines.events.m_started, ticks.events.m_started);
    EXPECT_EQ(deadlines.browser.m_requested, ticks.browser.m_requested);
    EXPECT_EQ(deadlines.events.m_finished, ticks.events.m_finished);
    EXPECT_LT(deadlineTime, tickTime);
}

// A browser without a frame for the script: the machine waits for one without asking for a
// tick again at once, and the entry still ends within its limit.
TEST(CrawlMachineDeadlines, NoFrameForTheScriptIsNoBusyWait)
{
    CCrawlRun r;
    r.Rule(P("/"));
    r.browser.m_site[P("/")] = SimPage{};
    r.browser.m_noFrame = true;
    r.CrawlAtDeadlines(kCrawlEntryLimitMs + 10000);
    EXPECT_EQ(r.machine.GetState(), kCrawlFinished);
    EXPECT_EQ(r.browser.m_scriptRuns, 0);
    EXPECT_NE(r.Entry(P("/"))->m_doneTick, 0u);
}

// A navigation the crawl script's links and handlers start after the page's reply: only one
// that brings a new entry keeps the entry open for the quiet time; one the filter refuses (an
// address already an entry, out of scope, an excluded file type, the page cap reached) is no
// activity, and the entry ends the quiet time after the reply.
TEST(CrawlMachineDeadlines, OnlyANavigationThatBringsANewEntryKeepsTheEntryOpen)
{
    struct Case {
        const char* name;
        std::string target;
        int pageCap;
        bool added;
    } cases[] = {
        {"new", P("/x.html"), 0, true},
        {"found by an earlier page", P("/b.html"), 0, false},
        {"the page itself", P("/"), 0, false},
        {"out of scope", "http://elsewhere.test/x.html", 0, false},
        {"excluded type", P("/photo.jpg"), 0, false},
        {"page cap reached", P("/x.html"), 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCrawlRun r;
        r.settings.pageCap = c.pageCap;
        r.Rule(P("/"));
        SimPage first{{P("/b.html")}};
        first.lateNavigates = c.target;
        r.browser.m_site[P("/")] = first;
        r.browser.m_site[P("/b.html")] = SimPage{};
        r.browser.m_site[P("/x.html")] = SimPage{};
        r.CrawlAtDeadlines();
        ASSERT_EQ(r.machine.GetState(), kCrawlFinished);
        ASSERT_FALSE(r.browser.m_scriptTimes.empty());
        EXPECT_EQ(r.Entry(c.target) != nullptr && c.target != P("/") && c.target != P("/b.html"), c.added);
        const CCrawlEntry* e = r.session.GetEntry(0);
        EXPECT_EQ(e->m_doneTick - uint32_t(r.browser.m_scriptTimes[0]),
                  (c.added ? 2000 : 1500) + kCrawlDiscoveryMs + 1);
    }
}

// A page that opens a popup every second: the first one is a found page, and the refused ones
// after it do not hold the entry open to its absolute limit.
TEST(CrawlMachineDeadlines, RefusedPopupsAreNoActivity)
{
    CCrawlRun r;
    r.Rule(P("/"));
    SimPage page{{P("/a.html")}};
    page.popupEvery = P("/ad.html");
    r.browser.m_site[P("/")] = page;
    r.browser.m_site[P("/a.html")] = SimPage{};
    r.browser.m_site[P("/ad.html")] = SimPage{};
    r.CrawlAtDeadlines();
    ASSERT_EQ(r.machine.GetState(), kCrawlFinished);
    const CCrawlEntry* root = r.Entry(P("/"));
    ASSERT_TRUE(r.Entry(P("/ad.html")));
    EXPECT_LT(root->m_doneTick - root->m_startTick, 10000u);
}

// A reply with more addresses than one slice: taken over several ticks, in order, each one
// offered before the entry may end, and the quiet time counted from the last. Past the entry's
// limit the addresses the reply gave are still all taken, and the entry ends only then.
TEST(CrawlMachine, AReplyWithManyAddressesIsTakenInSlicesBeforeTheEntryEnds)
{
    const struct {
        uint32_t wait;       // after the first slice
        bool endsWithLast;  // the entry ends with its last slice
    } cases[] = {{5000, false}, {kCrawlEntryLimitMs + 1000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait);
        CCrawlRun r;
        r.settings.pageCap = 0;
        r.settings.sameBoardLimit = 0;
        r.Rule(P("/"));
        const int count = kCrawlOfferSlice * 2 + 7;
        SimPage root;
        for (int i = 0; i < count; ++i)
            root.links.push_back(P("/p" + std::to_string(i) + ".html"));
        r.browser.m_site[P("/")] = root;
        r.machine.UpdatePlayButton();
        r.machine.OnTick();
        r.machine.OnTick();
        for (int i = 0; i < 200 && r.browser.m_replies.empty(); ++i) {
            r.machine.OnTick();
            r.clock.Advance(50);
            r.browser.RunDue();
        }
        ASSERT_EQ(r.browser.m_replies.size(), 1u);
        EXPECT_EQ(r.session.GetEntryCount(), 1 + kCrawlOfferSlice);
        EXPECT_EQ(r.machine.GetPendingAddressCount(), count - kCrawlOfferSlice);
        EXPECT_EQ(r.machine.GetWakeDelayMs(), 0u);
        r.clock.Advance(c.wait);  // far past the quiet time: the addresses still come first
        r.machine.OnTick();
        EXPECT_TRUE(r.machine.IsEntryInProgress());
        EXPECT_EQ(r.session.GetEntryCount(), 1 + 2 * kCrawlOfferSlice);
        r.machine.OnTick();
        EXPECT_EQ(r.session.GetEntryCount(), 1 + count);
        EXPECT_EQ(r.machine.GetPendingAddressCount(), 0);
        // Past its limit the entry ends with its last slice; else it waits its quiet time.
        EXPECT_EQ(r.session.GetEntry(0)->m_doneTick != 0, c.endsWithLast);
        r.machine.OnTick();
        EXPECT_EQ(r.session.GetEntry(0)->m_doneTick != 0, c.endsWithLast);
        EXPECT_EQ(N(r.session.GetEntry(count)->m_address.Get()), P("/p" + std::to_string(count - 1) + ".html"));
    }
}

}  // namespace
