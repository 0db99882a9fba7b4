// Crawl entries and the crawl session: keys, scope prefixes, the rule lookup, the found-address
// filter with its limits, typed addresses, settings, sorting and the moved-page compare.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/md5.h"
#include "projects/crawlentry.h"

namespace {

std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// Records what the session tells its view.
class CRecordingView final : public ICrawlSessionView {
public:
    void OnCrawlEntryAdded(CCrawlEntry* entry) override { added.push_back(entry); }
    void OnCrawlEntriesRemoving(int index, int count) override { removing.push_back({index, count}); }
    void OnCrawlListChanged() override { ++listChanges; }
    void OnCrawlEntryChanged(CCrawlEntry* entry, bool show) override { changed.push_back({entry, show}); }
    void OnCrawlProgress() override { ++progress; }

    std::vector<CCrawlEntry*> added;
    std::vector<std::pair<int, int>> removing;
    std::vector<std::pair<CCrawlEntry*, bool>> changed;
    int listChanges = 0;
    int progress = 0;
};

CCrawlEntry* AddRule(CCrawlSession& session, int kind, const char16_t* address)
{
    auto* entry = new CCrawlEntry(nullptr, address);
    entry->m_kind = kind;
    EXPECT_TRUE(session.AddEntry(entry));
    return entry;
}

// The key as its parts define it: UTF-16LE scheme with "://", host, 4-byte port, path.
std::vector<uint8_t> KeyOf(const std::u16string& scheme, const std::u16string& host, int32_t port,
                           const std::u16string& path)
{
    std::string bytes;
    for (const std::u16string* text : {&scheme, &host}) {
        for (char16_t c : *text) {
            bytes += char(c & 0xFF);
            bytes += char(c >> 8);
        }
    }
    for (int i = 0; i < 4; ++i)
        bytes += char((port >> (8 * i)) & 0xFF);
    for (char16_t c : path) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    std::vector<uint8_t> digest(kMd5DigestBytes);
    Md5OfBytes(digest.data(), bytes.data(), bytes.size());
    return digest;
}

std::vector<uint8_t> KeyOf(const CCrawlEntry& entry) { return std::vector<uint8_t>(entry.m_key, entry.m_key + 16); }

}  // namespace

TEST(CrawlEntry, scopePrefixAndKeyComeFromSchemeHostPortAndPath)
{
    struct Case {
        const char16_t* address;
        const char16_t* prefix;
        std::u16string keyScheme;
        std::u16string keyHost;
        int32_t keyPort;
        std::u16string keyPath;
    } cases[] = {
        {u"http://h/board/list.php?id=3", u"http://h/board/", u"http://", u"h", 80, u"/board/list.php"},
        {u"http://Site.Example:8080/a/b#f", u"http://site.example:8080/a/", u"http://", u"site.example", 8080, u"/a/b"},
        {u"https://h/", u"https://h/", u"https://", u"h", 443, u"/"},
        {u"https://h", u"https://h", u"https://", u"h", 443, u""},
        {u"ftp://h/x", u"ftp://h/", u"ftp://", u"h", 0, u"/x"},
        {u"http://h:80/x", u"http://h:80/", u"http://", u"h", 80, u"/x"},
        // A ':' before a '/' in the path is part of the path: the folder stays the rule's.
        {u"http://h/a:/b/c.html?q=1", u"http://h/a:/b/", u"http://", u"h", 80, u"/a:/b/c.html"},
        {u"http://h/d/a:/b/", u"http://h/d/a:/b/", u"http://", u"h", 80, u"/d/a:/b/"},
        {u"http://h/a%3A/b/c.html", u"http://h/a%3A/b/", u"http://", u"h", 80, u"/a%3A/b/c.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.address));
        CCrawlEntry entry(nullptr, c.address);
        EXPECT_EQ(Narrow(entry.m_scopePrefix.Get()), Narrow(c.prefix));
        EXPECT_EQ(KeyOf(entry), KeyOf(c.keyScheme, c.keyHost, c.keyPort, c.keyPath));
        EXPECT_EQ(entry.m_kind, kCrawlFound);
        EXPECT_EQ(entry.m_status, kCrawlStatusNone);
        EXPECT_EQ(entry.m_depth, 0);
        EXPECT_EQ(entry.m_created.Kind(), CDateTimeValue::KindDate);
    }

    // Query and fragment never take part; the default port is the same board as none.
    EXPECT_EQ(KeyOf(CCrawlEntry(nullptr, u"http://h/a?x=1")), KeyOf(CCrawlEntry(nullptr, u"http://h/a?y=2#z")));
    EXPECT_EQ(KeyOf(CCrawlEntry(nullptr, u"http://h:80/a")), KeyOf(CCrawlEntry(nullptr, u"http://h/a")));
    EXPECT_NE(KeyOf(CCrawlEntry(nullptr, u"http://h/a")), KeyOf(CCrawlEntry(nullptr, u"https://h/a")));
    EXPECT_NE(KeyOf(CCrawlEntry(nullptr, u"http://h/a")), KeyOf(CCrawlEntry(nullptr, u"http://h/A")));
}

TEST(CrawlEntry, collectableAndHtmlAndKindFlips)
{
    CCrawlEntry entry(nullptr, u"http://h/");
    EXPECT_TRUE(entry.IsCollectable());
    EXPECT_FALSE(entry.IsCollected());
    CCrawlEntry::StampTick(&entry.m_doneTick);
    EXPECT_NE(entry.m_doneTick, 0u);
    EXPECT_TRUE(entry.IsCollected());
    for (int status : {kCrawlStatusSaved, kCrawlStatusRemoved, kCrawlStatusNotHtml, kCrawlStatusMoved}) {
        entry.m_status = status;
        EXPECT_FALSE(entry.IsCollectable()) << status;
    }
    entry.m_status = kCrawlStatusNone;
    entry.m_navigationMark = kCrawlMarkMoved;
    EXPECT_FALSE(entry.IsCollectable());
    entry.m_navigationMark = kCrawlMarkNone;
    for (int kind : {kCrawlCollectTree, kCrawlCollectPage, kCrawlExcludeTree, kCrawlExcludePage}) {
        entry.m_kind = kind;
        EXPECT_EQ(entry.IsCollectable(), kind == kCrawlCollectTree || kind == kCrawlCollectPage) << kind;
    }

    for (const char16_t* type : {u"text/html", u"TEXT/HTML", u"application/xhtml+xml"}) {
        entry.m_contentType = type;
        EXPECT_TRUE(entry.IsHtml()) << Narrow(type);
    }
    for (const char16_t* type : {u"", u"text/plain", u"text/html; charset=utf-8", u"image/png"}) {
        entry.m_contentType = type;
        EXPECT_FALSE(entry.IsHtml()) << Narrow(type);
    }

    struct Flip {
        int kind, collect, subPages;
    } flips[] = {{1, 3, 2}, {2, 4, 1}, {3, 1, 4}, {4, 2, 3}, {0, 0, 0}};
    for (const Flip& f : flips) {
        EXPECT_EQ(CCrawlEntry::FlipCollectKind(f.kind), f.collect) << f.kind;
        EXPECT_EQ(CCrawlEntry::FlipSubPagesKind(f.kind), f.subPages) << f.kind;
    }
}

TEST(CrawlSession, findRule_exactHitsCoveringRulesAndTheFrontWinsATie)
{
    CCrawlSession session;
    AddRule(session, kCrawlCollectTree, u"http://h/board/list.php");    // 0: prefix http://h/board/
    AddRule(session, kCrawlExcludePage, u"http://h/board/secret.php");  // 1
    AddRule(session, kCrawlFound, u"http://h/board/a.php");             // 2
    AddRule(session, kCrawlCollectPage, u"http://h/page.html");         // 3
    AddRule(session, kCrawlExcludeTree, u"http://h/private/index.html");  // 4
    AddRule(session, kCrawlExcludeTree, u"http://h/board/list2.php");   // 5: same prefix length as 0

    const int none = CCrawlRuleMatch::kNone;
    struct Case {
        const char16_t* address;
        int index;
        int kind;
    } cases[] = {
        {u"http://h/board/a.php", 2, kCrawlFound},          // a found entry: exact hit
        {u"http://h/board/b.php?x=1", ~0, kCrawlCollectTree},  // under the directory; 0 before 5
        {u"http://h/board/list.php", 0, kCrawlCollectTree},  // the rule's own address
        {u"http://h/board/LIST.PHP", 0, kCrawlCollectTree},  // ... ignoring case
        {u"http://h/board/secret.php", 1, kCrawlExcludePage},  // the longer rule decides
        {u"http://h/board/secret.php?y", ~1, kCrawlExcludePage},
        {u"http://h/page.html?q", ~3, kCrawlCollectPage},
        {u"http://h/page.htm", none, kCrawlFound},           // shorter than the rule
        {u"http://h/other.html", none, kCrawlFound},
        {u"http://h/private/x", ~4, kCrawlExcludeTree},
        {u"http://h/BOARD/x", none, kCrawlFound},            // the path keeps its case
        {u"HTTP://H:80/board/x", ~0, kCrawlCollectTree},     // scheme, host and default port in any form
        {u"http://h/board/a.php?x", ~0, kCrawlCollectTree},  // a found entry is no rule
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.address));
        const CCrawlRuleMatch match = session.FindRule(CWideText(c.address));
        EXPECT_EQ(match.index, c.index);
        EXPECT_EQ(match.kind, c.kind);
    }
    EXPECT_EQ(session.FindByUrl(u"HTTP://H/PAGE.HTML"), 3);
    EXPECT_EQ(session.FindByUrl(u"http://h/page.html?q"), -1);

    // The lookups follow the session as it changes: a found entry typed as a rule is no found
    // entry any more (as a directory rule it ties with rule 0, which is nearer the front), and
    // after a sort the tie goes to the rule now nearer the front.
    ASSERT_TRUE(session.AddStartUrl(false, u"http://h/board/a.php").entry);
    CCrawlRuleMatch match = session.FindRule(CWideText(u"http://h/board/a.php"));
    EXPECT_EQ(match.index, ~0);
    EXPECT_EQ(match.kind, kCrawlCollectTree);
    session.SortEntries(kCrawlColumnAddress, false);
    const int list2 = session.FindByUrl(u"http://h/board/list2.php");
    ASSERT_LT(list2, session.FindByUrl(u"http://h/board/list.php"));
    match = session.FindRule(CWideText(u"http://h/board/b.php?x=1"));
    EXPECT_EQ(match.index, ~list2);
    EXPECT_EQ(match.kind, kCrawlExcludeTree);
    EXPECT_EQ(session.FindRule(CWideText(u"http://h/board/secret.php")).index,
              session.FindByUrl(u"http://h/board/secret.php"));
}

TEST(CrawlSession, addFoundUrl_keepsOnlyNewAddressesUnderACollectRuleWithinTheLimits)
{
    CCrawlSession session;
    CRecordingView view;
    session.m_view = &view;
    AddRule(session, kCrawlCollectTree, u"http://h/board/list.php");
    AddRule(session, kCrawlExcludeTree, u"http://h/board/private/index.html");
    AddRule(session, kCrawlCollectPage, u"http://h/one.html");
    session.m_changed = 0;
    CCrawlSettings settings;  // same board 5, depth 4

    CCrawlEntry finder(nullptr, u"http://h/board/list.php");
    struct Case {
        const char16_t* address;
        int finderDepth;  // -1: no finder
        bool added;
        const char16_t* stored;
    } cases[] = {
        {u"http://h/board/view.php?id=1", 0, true, u"http://h/board/view.php?id=1"},
        {u"http://h/board/view.php?id=1", 0, false, nullptr},    // already an entry
        {u"http://h/board/view.php?id=1#c", 0, false, nullptr},  // the fragment goes first
        {u"http://h/board/view.php?i\td=1\n", 0, false, nullptr},  // tabs and line breaks are no part of it
        {u"http://h/board/ne\r\nw.php ", 0, true, u"http://h/board/new.php"},
        {u"HTTP://H/board/view.php?id=2", -1, true, u"http://h/board/view.php?id=2"},
        {u"http://h/other/x.php", 0, false, nullptr},           // no rule covers it
        {u"http://h/board/photo.JPG", 0, false, nullptr},       // an excluded file type
        {u"mailto:a@h", 0, false, nullptr},
        {u"http://h/board/private/x.php", 0, false, nullptr},   // an exclude rule covers it
        {u"http://h/one.html", 0, false, nullptr},              // exactly a rule's address
        {u"http://h/one.html?p=2", 0, true, u"http://h/one.html?p=2"},
        // Same board: three more of view.php make five; the sixth is dropped.
        {u"http://h/board/view.php?id=3", 0, true, u"http://h/board/view.php?id=3"},
        {u"http://h/board/view.php?id=4", 0, true, u"http://h/board/view.php?id=4"},
        {u"http://h/board/view.php?id=5", 0, true, u"http://h/board/view.php?id=5"},
        {u"http://h/board/view.php?id=6", 0, false, nullptr},
        // Depth: found on a depth-4 page is depth 5.
        {u"http://h/board/deep.php", 4, false, nullptr},
        {u"http://h/board/deep.php", 3, true, u"http://h/board/deep.php"},
    };
    int expectedAdded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.address));
        finder.m_depth = c.finderDepth;
        const int before = session.GetEntryCount();
        CCrawlEntry* entry = session.AddFoundUrl(c.finderDepth < 0 ? nullptr : &finder, c.address, settings);
        EXPECT_EQ(entry != nullptr, c.added);
        EXPECT_EQ(session.GetEntryCount(), before + (c.added ? 1 : 0));
        if (!entry)
            continue;
        ++expectedAdded;
        EXPECT_EQ(session.GetEntry(before), entry);
        EXPECT_EQ(entry->m_parent, &session);
        EXPECT_EQ(Narrow(entry->m_address.Get()), Narrow(c.stored));
        EXPECT_EQ(entry->m_kind, kCrawlFound);
        EXPECT_EQ(entry->m_depth, c.finderDepth < 0 ? 0 : c.finderDepth + 1);
    }
    EXPECT_EQ(session.m_changed, 1);
    EXPECT_EQ(view.progress, expectedAdded);
    EXPECT_EQ(static_cast<int>(view.added.size()), 3 + expectedAdded);

    // No limits at 0.
    settings.sameBoardLimit = 0;
    settings.depthLimit = 0;
    EXPECT_NE(session.AddFoundUrl(&finder, u"http://h/board/view.php?id=6", settings), nullptr);
    finder.m_depth = 100;
    EXPECT_NE(session.AddFoundUrl(&finder, u"http://h/board/deeper.php", settings), nullptr);
}

TEST(CrawlSession, countCollectedAndThePageCap)
{
    CCrawlSession session;
    AddRule(session, kCrawlCollectTree, u"http://h/a/");                 // collectable, done below
    AddRule(session, kCrawlExcludeTree, u"http://h/b/");                 // never
    CCrawlEntry* found = AddRule(session, kCrawlFound, u"http://h/a/1");  // collectable
    CCrawlEntry* moved = AddRule(session, kCrawlFound, u"http://h/a/2");
    moved->m_navigationMark = kCrawlMarkMoved;
    CCrawlEntry* saved = AddRule(session, kCrawlFound, u"http://h/a/3");
    saved->m_status = kCrawlStatusSaved;
    AddRule(session, kCrawlCollectPage, u"http://h/c");                   // collectable
    CCrawlEntry::StampTick(&session.GetEntry(0)->m_doneTick);
    CCrawlEntry::StampTick(&found->m_doneTick);

    EXPECT_EQ(session.CountCollected(), 3);
    EXPECT_EQ(session.CountCollected(-1, true), 2);
    EXPECT_EQ(session.CountCollected(3), 2);
    EXPECT_EQ(session.CountCollected(1, true), 1);
    EXPECT_EQ(session.CountCollected(0), 0);

    CCrawlSettings settings;
    for (int cap : {0, 4}) {
        settings.pageCap = cap;
        EXPECT_FALSE(session.IsPageCapReached(settings)) << cap;
    }
    settings.pageCap = 3;
    EXPECT_TRUE(session.IsPageCapReached(settings));
}

TEST(CrawlSession, addStartUrl_registersRulesAndAnswersWithTheMessagesOfEachCase)
{
    CCrawlSession session;
    CRecordingView view;
    session.m_view = &view;
    struct Case {
        bool exclude;
        const char16_t* text;
        bool accepted;
        unsigned message;
        int kind;  // of the entry afterwards; -1 none
    } cases[] = {
        {false, u"   ", false, 0, -1},
        {false, u"ftp://h/", false, kCrawlStrBadScheme, -1},
        {false, u"http://bad host/", false, kCrawlStrBadAddress, -1},
        // A host whose escapes are no UTF-8 (here EUC-KR) names no host.
        {false, u"http://%C7%D1%B1%B9.kr/", false, kCrawlStrBadAddress, -1},
        {true, u"http://h%ED%95/", false, kCrawlStrBadAddress, -1},
        {false, u"  h/board/list.php#top ", true, 0, kCrawlCollectTree},
        {false, u"http://h/board/list.php", true, kCrawlStrAlreadyCollected, kCrawlCollectTree},
        {true, u"http://h/board/list.php", true, 0, kCrawlExcludePage},  // silently an exclude rule
        {true, u"http://h/board/list.php", true, kCrawlStrAlreadyExcluded, kCrawlExcludePage},
        {false, u"http://h/board/LIST.php", true, 0, kCrawlCollectTree},  // the same entry, ignoring case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        const CCrawlStartResult result = session.AddStartUrl(c.exclude, c.text);
        EXPECT_EQ(result.accepted, c.accepted);
        EXPECT_EQ(result.messageId, c.message);
        ASSERT_EQ(result.entry != nullptr, c.kind >= 0);
        if (result.entry) {
            EXPECT_EQ(result.entry->m_kind, c.kind);
            EXPECT_EQ(Narrow(result.entry->m_address.Get()), "http://h/board/list.php");
        }
    }
    EXPECT_EQ(session.GetEntryCount(), 1);
    EXPECT_EQ(view.added.size(), 1u);
    EXPECT_EQ(view.changed.size(), 2u);  // two changes of kind, neither shows the row anew

    // A removed rule typed again comes back.
    CCrawlEntry* entry = session.GetEntry(0);
    entry->m_status = kCrawlStatusRemoved;
    session.m_changed = 0;
    const CCrawlStartResult again = session.AddStartUrl(false, u"http://h/board/list.php");
    EXPECT_EQ(again.entry, entry);
    EXPECT_EQ(again.messageId, 0u);
    EXPECT_EQ(entry->m_status, kCrawlStatusNone);
    EXPECT_EQ(session.m_changed, 1);
    ASSERT_EQ(view.changed.size(), 3u);
    EXPECT_EQ(view.changed.back(), std::make_pair(entry, true));
}

TEST(CrawlSettings, firstValueOutOfItsRangeIsReported)
{
    const char16_t* message = nullptr;
    EXPECT_EQ(CheckCrawlSettings(CCrawlSettings{}), kCrawlSettingsValid);
    struct Case {
        CCrawlSettings settings;
        int field;
        const char16_t* message;
    } cases[] = {
        {{0, 0, 0, 0}, kCrawlSettingsValid, nullptr},
        {{1000, 60, 50, 1000}, kCrawlSettingsValid, nullptr},
        {{1001, 60, 4, 5}, kCrawlSettingPageCap, u"[수집 페이지 수] 입력값의 범위는 0~1000 입니다."},
        {{50, -1, 4, 5}, kCrawlSettingResponseLimit, u"[응답시간 제한] 입력값의 범위는 0~60 입니다."},
        {{50, 61, 51, 5}, kCrawlSettingResponseLimit, u"[응답시간 제한] 입력값의 범위는 0~60 입니다."},
        {{50, 60, 51, 5}, kCrawlSettingDepthLimit, u"[수집 깊이 제한] 입력값의 범위는 0~50 입니다."},
        {{50, 60, 4, -5}, kCrawlSettingSameBoardLimit, u"[동일 게시판 제한] 입력값의 범위는 0~1000 입니다."},
    };
    for (const Case& c : cases) {
        message = nullptr;
        EXPECT_EQ(CheckCrawlSettings(c.settings, &message), c.field);
        if (c.message) {
            EXPECT_EQ(std::u16string(message ? message : u""), std::u16string(c.message));
        }
    }
}

TEST(CrawlSession, sortEntriesByColumnAndRemoveEntries)
{
    CCrawlSession session;
    CRecordingView view;
    session.m_view = &view;
    CCrawlEntry* a = AddRule(session, kCrawlExcludePage, u"http://h/b");
    CCrawlEntry* b = AddRule(session, kCrawlFound, u"http://h/A");
    CCrawlEntry* c = AddRule(session, kCrawlCollectTree, u"http://h/c");
    a->m_title = u"beta";
    b->m_title = u"Alpha";
    c->m_title = u"gamma";
    a->m_imageCount = 3;
    b->m_imageCount = 1;
    c->m_imageCount = 2;
    auto order = [&] {
        std::string out;
        for (int i = 0; i < session.GetEntryCount(); ++i)
            out += session.GetEntry(i) == a ? 'a' : session.GetEntry(i) == b ? 'b' : 'c';
        return out;
    };
    struct Case {
        int column;
        bool ascending;
        const char* order;
    } cases[] = {
        {kCrawlColumnKind, true, "cab"},       // collect-tree, exclude-page, then found
        {kCrawlColumnTitle, true, "bac"},      // ignoring ASCII case
        {kCrawlColumnTitle, false, "cab"},
        {kCrawlColumnAddress, true, "bac"},
        {kCrawlColumnImages, false, "acb"},
        {kCrawlColumnSubPages, true, "acb"},   // all equal: the order stays
        {-1, true, "acb"},
    };
    for (const Case& k : cases) {
        session.SortEntries(k.column, k.ascending);
        EXPECT_EQ(order(), k.order) << k.column << " " << k.ascending;
    }

    view.listChanges = 0;
    session.RemoveEntries(1, 5);
    EXPECT_EQ(order(), "a");
    ASSERT_EQ(view.removing.size(), 1u);
    EXPECT_EQ(view.removing[0], std::make_pair(1, 2));
    EXPECT_EQ(view.listChanges, 1);
    session.RemoveEntry(a);
    EXPECT_EQ(session.GetEntryCount(), 0);
}

// The address column sorts by the form the list shows (Hangul as Hangul, after the Latin
// letters), not by the escapes and ASCII host names the entries are kept in.
TEST(CrawlSession, theAddressColumnSortsByTheShownForm)
{
    CCrawlSession session;
    const char16_t* addresses[] = {u"http://h/\uC790\uB8CC.html", u"http://h/b.html", u"http://h/Z.html",
                                   u"http://\uD55C\uAD6D.kr/", u"http://z.kr/"};
    std::vector<CCrawlEntry*> entries;
    for (const char16_t* address : addresses)
        entries.push_back(AddRule(session, kCrawlFound, CanonicalCrawlAddress(address).Get()));
    auto order = [&] {
        std::string out;
        for (int i = 0; i < session.GetEntryCount(); ++i)
            out += char('0' + (std::find(entries.begin(), entries.end(), session.GetEntry(i)) - entries.begin()));
        return out;
    };
    session.SortEntries(kCrawlColumnAddress, true);
    EXPECT_EQ(order(), "12043");
    session.SortEntries(kCrawlColumnAddress, false);
    EXPECT_EQ(order(), "34021");
    EXPECT_GT(entries[0]->Compare(*entries[2], kCrawlColumnAddress, true), 0);
    EXPECT_GT(entries[3]->Compare(*entries[4], kCrawlColumnAddress, true), 0);
    EXPECT_LT(entries[3]->Compare(*entries[4], kCrawlColumnAddress, false), 0);
}

TEST(CrawlAddress, movedComparesCanonicalAddresses)
{
    struct Case {
        const char16_t* entry;
        const char16_t* reported;
        bool moved;
    } cases[] = {
        {u"http://h/a", u"http://h/a", false},
        {u"http://h/a", u"http://h/a#top", false},               // only a fragment
        {u"http://h/~a", u"http://h/%7Ea", false},
        {u"http://h/%7ea", u"http://h/~a", false},
        {u"http://H:80/a", u"http://h/a", false},                // case of the host, default port
        {u"HTTPS://h:443/", u"https://h/", false},
        {u"http://h", u"http://h/", false},
        {u"http://h/\uD55C", u"http://h/%ED%95%9C", false},      // a Korean path in UTF-8 escapes
        {u"http://h/a b", u"http://h/a%20b", false},
        {u"http://h/a|b", u"http://h/a%7cb", false},
        {u"http://h/s?q=\uD55C&x='1'", u"http://h/s?q=%ED%95%9C&x=%271%27", false},
        {u"http://\uD55C\uAD6D.kr/", u"http://xn--3e0b707e.kr/", false},  // an international host
        {u"http://h/a/./b/../c", u"http://h/a/c", false},
        {u"http://h/a/%2E/c", u"http://h/a/c", false},
        {u"http://h/a\tb\n", u"http://h/ab", false},              // a link's tabs and line breaks
        {u" http://h/a ", u"http://h/a", false},
        {u"http://h/a", u"http://h/b", true},
        {u"http://h/A", u"http://h/a", true},                    // paths keep their case
        {u"http://h/a%2Fb", u"http://h/a/b", true},              // an escaped '/' is no separator
        {u"http://h/s?b=%26", u"http://h/s?b=&", true},          // nor an escaped '&' in a query
        // Nor any other escape of a reserved character, in the path or the query.
        {u"http://h/a%3Bb.html", u"http://h/a;b.html", true},
        {u"http://h/c%2Cd%3De.html", u"http://h/c,d=e.html", true},
        {u"http://h/f.html?next=%2Fboard%3Fa%3D1%26b%3D2", u"http://h/f.html?next=/board?a%3D1%26b%3D2", true},
        {u"http://h/s?a=%3D", u"http://h/s?a==", true},
        {u"http://h/a%3A/b", u"http://h/a:/b", true},
        {u"http://h/100%25", u"http://h/100%", true},
        {u"http://h/a%3bb?x=%2f", u"http://h/a%3Bb?x=%2F", false},  // the case of an escape
        {u"http://h/%41%62%7e?%43=%7E", u"http://h/Ab~?C=~", false},  // escapes of unreserved characters
        {u"http://h:8080/", u"http://h/", true},
        {u"http://h/a", u"https://h/a", true},
        {u"http://h/a?x=1", u"http://h/a?x=2", true},
        {u"http://h/a", u"http://h/a?", true},
        {u"http://h/", u"about:blank", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.entry) + " -> " + Narrow(c.reported));
        EXPECT_EQ(IsCrawlAddressMoved(c.entry, c.reported), c.moved)
            << Narrow(CanonicalCrawlAddress(c.entry).Get()) << " / " << Narrow(CanonicalCrawlAddress(c.reported).Get());
        EXPECT_EQ(IsCrawlAddressMoved(c.reported, c.entry), c.moved);
    }
}

namespace {

std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }
std::u16string Text(const CWideText& text) { return std::u16string(text.Get(), size_t(text.GetLength())); }

}  // namespace

// A rule typed in any form a reader writes an address in (Hangul or escapes, either case of the
// escapes, the host's letters and the scheme, a default port, dot segments, no scheme) and a
// link found in any form meet in one canonical form: the link lies under the rule, is stored
// once in that form, and every other form of it is the same address. The list shows the
// reader's form.
TEST(CrawlSession, typedRulesAndFoundLinksMeetInOneFormWhateverFormEachComesIn)
{
    struct Site {
        std::u16string canonicalHost;
        std::u16string readerHost;
        std::vector<std::u16string> hosts;  // forms of the host a rule or a link may take
    } sites[] = {
        {u"127.0.0.1:8350", u"127.0.0.1:8350", {u"127.0.0.1:8350"}},
        {u"site.example", u"site.example", {u"site.example", u"Site.EXAMPLE", u"site.example:80"}},
        {u"xn--9t4b270a0sc", u"\uD638\uC2A4\uD2B8", {u"\uD638\uC2A4\uD2B8", u"xn--9t4b270a0sc", u"XN--9T4B270A0SC:80"}},
        {u"xn--3e0b707e.kr",
         u"\uD55C\uAD6D.kr",
         {u"\uD55C\uAD6D.kr", u"xn--3e0b707e.kr", u"\uD55C\uAD6D.KR:80", u"%ED%95%9C%EA%B5%AD.kr",
          u"%ed%95%9c\uAD6D.KR:80"}},
    };
    // The folder "자료" in the forms a path may take.
    const std::u16string folder = u"/%EC%9E%90%EB%A3%8C/";
    const std::vector<std::u16string> folders = {u"/\uC790\uB8CC/", folder, u"/%ec%9e%90%eb%a3%8c/",
                                                 u"/x/../\uC790\uB8CC/", u"/./%EC%9E%90%eb%a3%8c/"};
    const std::vector<std::u16string> ruleSchemes = {u"http://", u"HTTP://", u""};
    const std::vector<std::u16string> ruleFiles = {u"index.html", u""};  // a page of the folder, or the folder
    const std::vector<std::u16string> linkSchemes = {u"http://", u"Http://"};
    CCrawlSettings settings;

    for (const Site& site : sites) {
        const std::u16string canonicalRoot = u"http://" + site.canonicalHost + folder;
        std::vector<std::u16string> linkForms;
        for (const std::u16string& scheme : linkSchemes)
            for (const std::u16string& host : site.hosts)
                for (const std::u16string& f : folders)
                    linkForms.push_back(scheme + host + f + u"p1.html");
        bool firstRule = true;
        for (const std::u16string& scheme : ruleSchemes)
            for (const std::u16string& host : site.hosts)
                for (const std::u16string& f : folders)
                    for (const std::u16string& file : ruleFiles) {
                        const std::u16string rule = scheme + host + f + file;
                        SCOPED_TRACE("rule " + Utf8(rule));
                        for (size_t l = 0; l < linkForms.size(); ++l) {
                            SCOPED_TRACE("link " + Utf8(linkForms[l]));
                            CCrawlSession session;
                            const CCrawlStartResult typed = session.AddStartUrl(false, rule.c_str());
                            ASSERT_TRUE(typed.entry);
                            ASSERT_EQ(Text(typed.entry->m_address), canonicalRoot + file);
                            EXPECT_EQ(Text(typed.entry->m_scopePrefix), canonicalRoot);
                            CCrawlEntry* found = session.AddFoundUrl(typed.entry, linkForms[l].c_str(), settings);
                            ASSERT_TRUE(found);
                            EXPECT_EQ(Text(found->m_address), canonicalRoot + u"p1.html");
                            EXPECT_EQ(Text(ReaderCrawlAddress(found->m_address.Get())),
                                      u"http://" + site.readerHost + u"/\uC790\uB8CC/p1.html");
                            EXPECT_EQ(session.FindByUrl(linkForms[l].c_str()), 1);
                            if (!firstRule && l > 0)
                                continue;
                            // Every other form of the link is the same address; every form of
                            // the rule is the rule already typed.
                            for (const std::u16string& again : linkForms)
                                EXPECT_FALSE(session.AddFoundUrl(typed.entry, again.c_str(), settings))
                                    << Utf8(again);
                            for (const std::u16string& s2 : ruleSchemes)
                                for (const std::u16string& h2 : site.hosts)
                                    for (const std::u16string& f2 : folders) {
                                        const CCrawlStartResult same =
                                            session.AddStartUrl(false, (s2 + h2 + f2 + file).c_str());
                                        EXPECT_EQ(same.entry, typed.entry) << Utf8(s2 + h2 + f2 + file);
                                        EXPECT_EQ(same.messageId, kCrawlStrAlreadyCollected);
                                    }
                            EXPECT_EQ(session.GetEntryCount(), 2);
                        }
                        firstRule = false;
                    }
    }

    // What the directory rule "http://호스트/자료/" covers, and what an exclude rule in one
    // form keeps out in another.
    CCrawlSession session;
    ASSERT_TRUE(session.AddStartUrl(false, u"http://\uD638\uC2A4\uD2B8/\uC790\uB8CC/").entry);
    CCrawlEntry* excluded = session.AddStartUrl(true, u"http://xn--9t4b270a0sc/%EC%9E%90%EB%A3%8C/%EB%B9%84%EB%B0%80/").entry;
    ASSERT_TRUE(excluded);
    excluded->m_kind = kCrawlExcludeTree;
    session.InvalidateLookups();
    struct Case {
        const char16_t* link;
        bool added;
    } cases[] = {
        {u"http://\uD638\uC2A4\uD2B8/\uC790\uB8CC/sub/p.html?q=\uD55C", true},
        {u"http://xn--9t4b270a0sc/%EC%9E%90%EB%A3%8C/sub/p.html?q=%ED%95%9C", false},  // the same address
        {u"http://\uD638\uC2A4\uD2B8/\uC790\uB8CC", false},                            // the folder's name, no slash
        {u"http://\uD638\uC2A4\uD2B8/\uB2E4\uB978/p.html", false},                     // another folder
        {u"http://\uD638\uC2A4\uD2B8:8080/\uC790\uB8CC/p.html", false},                // another port
        {u"https://\uD638\uC2A4\uD2B8/\uC790\uB8CC/p.html", false},                    // another scheme
        {u"http://\uD638\uC2A4\uD2B8/\uC790\uB8CC/\uBE44\uBC00/p.html", false},        // under the exclude rule
        {u"http://XN--9T4B270A0SC/%ec%9e%90%eb%a3%8c/%eb%b9%84%eb%b0%80/", false},
        {u"http://\uD638\uC2A4\uD2B8/\uC790\uB8CC/\uBE44\uBC00\uC544\uB2D8/p.html", true},  // not the excluded folder
    };
    for (const Case& c : cases)
        EXPECT_EQ(session.AddFoundUrl(nullptr, c.link, settings) != nullptr, c.added) << Utf8(c.link);
}

// Escapes of reserved characters in a rule or a link keep their meaning: a link is kept (and
// requested) as written, and a rule's folder is its own whatever the escapes in it (an escaped
// ':' before a '/' widens it to no other folder).
TEST(CrawlSession, reservedEscapesInRulesAndLinksKeepTheirMeaning)
{
    struct Case {
        const char16_t* rule;
        const char16_t* link;
        const char16_t* stored;  // null: dropped
    } cases[] = {
        {u"http://h/", u"http://h/a%3Bb.html", u"http://h/a%3Bb.html"},
        {u"http://h/", u"http://h/c%2cd%3De.html", u"http://h/c%2Cd%3De.html"},
        {u"http://h/", u"http://h/f.html?next=%2Fboard%3Fa%3D1%26b%3D2", u"http://h/f.html?next=%2Fboard%3Fa%3D1%26b%3D2"},
        {u"http://h/", u"http://h/a;b.html?next=/board?a=1&b=2", u"http://h/a;b.html?next=/board?a=1&b=2"},
        {u"http://h/", u"http://h/%41%7e%2e.html?q=%25", u"http://h/A~..html?q=%25"},
        {u"http://h/a%3A/b/", u"http://h/a%3A/b/c.html", u"http://h/a%3A/b/c.html"},
        {u"http://h/a%3a/b/index.html", u"http://h/a%3A/b/c.html", u"http://h/a%3A/b/c.html"},
        {u"http://h/a%3A/b/", u"http://h/x.html", nullptr},        // the rest of the host
        {u"http://h/a%3A/b/", u"http://h/a%3A/x.html", nullptr},   // the folder above
        {u"http://h/a%3A/b/", u"http://h/a:/b/c.html", nullptr},   // ':' is another name
        {u"http://h/a:/b/", u"http://h/a:/b/c.html", u"http://h/a:/b/c.html"},
        {u"http://h/a:/b/", u"http://h/x.html", nullptr},
        {u"http://h/d/a:/b/", u"http://h/d/x.html", nullptr},
        {u"http://h/a%2Fb/", u"http://h/a%2fb/c.html", u"http://h/a%2Fb/c.html"},
        {u"http://h/a%2Fb/", u"http://h/a/b/c.html", nullptr},
    };
    CCrawlSettings settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.rule) + " <- " + Narrow(c.link));
        CCrawlSession session;
        CCrawlEntry* rule = session.AddStartUrl(false, c.rule).entry;
        ASSERT_TRUE(rule);
        EXPECT_EQ(Text(rule->m_address), Text(CanonicalCrawlAddress(c.rule)));
        CCrawlEntry* found = session.AddFoundUrl(rule, c.link, settings);
        ASSERT_EQ(found != nullptr, c.stored != nullptr) << (found ? Narrow(found->m_address.Get()) : "");
        if (found) {
            EXPECT_EQ(Narrow(found->m_address.Get()), Narrow(c.stored));
        }
    }
}

// The reader's form: escapes of characters outside ASCII decoded where they show as themselves,
// Hangul host labels in Hangul; everything else as the canonical form has it, and back again.
TEST(CrawlAddress, readerFormDecodesWhatAReaderReads)
{
    struct Case {
        const char16_t* address;
        const char16_t* reader;
    } cases[] = {
        {u"http://127.0.0.1:8350/%EC%9E%90%EB%A3%8C/index.html", u"http://127.0.0.1:8350/\uC790\uB8CC/index.html"},
        {u"http://127.0.0.1:8350/\uC790\uB8CC/index.html", u"http://127.0.0.1:8350/\uC790\uB8CC/index.html"},
        {u"http://xn--3e0b707e.kr/", u"http://\uD55C\uAD6D.kr/"},
        {u"HTTP://XN--9T4B270A0SC:80/a", u"http://\uD638\uC2A4\uD2B8/a"},
        {u"http://h/s?q=%ED%95%9C&x=%2F", u"http://h/s?q=\uD55C&x=%2F"},
        // Escapes of reserved characters stay as written (a server may read them otherwise than
        // the characters), in upper-case hex; those of letters, digits and "-._~" are the
        // characters themselves.
        {u"http://h/a%3Bb.html", u"http://h/a%3Bb.html"},
        {u"http://h/c%2cd%3de.html", u"http://h/c%2Cd%3De.html"},
        {u"http://h/f.html?next=%2Fboard%3Fa%3D1%26b%3D2", u"http://h/f.html?next=%2Fboard%3Fa%3D1%26b%3D2"},
        {u"http://h/%3a/%40%21%24%27%28%29%2a%2b?%3b=%3d&%2c=%25%5b%5D", u"http://h/%3A/%40%21%24%27%28%29%2A%2B?%3B=%3D&%2C=%25%5B%5D"},
        {u"http://h/%41%7e%2D%2e%5F%30/x?%61=%7E%39", u"http://h/A~-._0/x?a=~9"},
        {u"http://h/a;b/c,d=e?next=/board?a=1&b=2", u"http://h/a;b/c,d=e?next=/board?a=1&b=2"},
        {u"http://h/caf%C3%A9/%E6%97%A5", u"http://h/caf\u00E9/\u65E5"},
        // Escapes that stand for no shown character stay: blanks, delimiters, the escape sign,
        // bytes that are no UTF-8, direction marks and other format characters.
        {u"http://h/a%20b/%2F/%25/%3F", u"http://h/a%20b/%2F/%25/%3F"},
        {u"http://h/%C7%D1/%FF/%ED%95", u"http://h/%C7%D1/%FF/%ED%95"},
        {u"http://h/%E2%80%AE/%E2%80%8B/%C2%A0/%E3%80%80", u"http://h/%E2%80%AE/%E2%80%8B/%C2%A0/%E3%80%80"},
        {u"http://h/%C0%AF/%ED%A0%80", u"http://h/%C0%AF/%ED%A0%80"},  // an overlong form, a surrogate
        // Hosts of other scripts stay in their ASCII form (letters that pass for Latin ones).
        {u"http://xn--80ak6aa92e.com/", u"http://xn--80ak6aa92e.com/"},
        {u"http://xn--zz/", u"http://xn--zz/"},
        {u"http://[::1]:8080/%EC%9E%90", u"http://[::1]:8080/\uC790"},
        {u"http://plain.example/index.html", u"http://plain.example/index.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.address));
        const CWideText reader = ReaderCrawlAddress(c.address);
        EXPECT_EQ(Utf8(Text(reader)), Utf8(c.reader));
        EXPECT_EQ(Text(CanonicalCrawlAddress(reader.Get())), Text(CanonicalCrawlAddress(c.address)));
    }
}
