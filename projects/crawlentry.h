// Crawl entries and the crawl session: every address the site crawler knows, as rows of one
// session root. Entries are rules typed by the user (collect or exclude, one address or a whole
// directory) or addresses found while crawling. The session answers which rule covers an
// address, filters found addresses by the rules and limits, and takes typed addresses as rules.
// Nothing here needs a window: the step view that shows the session listens through
// ICrawlSessionView.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/datetime.h"
#include "foundation/md5.h"
#include "foundation/text.h"
#include "foundation/treerow.h"

class CProjectDocument;

// Entry kinds.
enum CrawlEntryKind : int {
    kCrawlFound = 0,         // an address found by the crawl
    kCrawlCollectTree = 1,   // collect the address and everything under its scope prefix
    kCrawlCollectPage = 2,   // collect this address only
    kCrawlExcludeTree = 3,   // exclude the address and everything under its scope prefix
    kCrawlExcludePage = 4,   // exclude this address only
};

// Navigation marks, set while the entry's page loads.
constexpr int kCrawlMarkNone = 0;
constexpr int kCrawlMarkDownload = 1;  // the address started a download
constexpr int kCrawlMarkMoved = 2;     // the page went to another address before it was examined

// Entry status.
constexpr int kCrawlStatusNone = 0;
constexpr int kCrawlStatusSaved = 1;     // saved into the project (or saved already)
constexpr int kCrawlStatusRemoved = -1;  // removed by the user, or refused by the batch save
constexpr int kCrawlStatusNotHtml = -2;  // a download, or a page that is not HTML
constexpr int kCrawlStatusMoved = -3;    // went to another address before it was examined
constexpr int kCrawlStatusLoadFailed = -4;  // its page did not load: no answer, or an HTTP error status
// Loaded, and no page to collect: its load failed, it was no HTML page or it went elsewhere.
inline bool IsCrawlStatusUncollected(int status)
{
    return status == kCrawlStatusNotHtml || status == kCrawlStatusMoved || status == kCrawlStatusLoadFailed;
}

// Column item data of the crawl lists that entries sort by.
constexpr int kCrawlColumnKind = 4;
constexpr int kCrawlColumnTitle = 5;
constexpr int kCrawlColumnAddress = 6;
constexpr int kCrawlColumnSubPages = 7;
constexpr int kCrawlColumnDocType = 18;
constexpr int kCrawlColumnContentType = 19;
constexpr int kCrawlColumnImages = 20;
constexpr int kCrawlColumnTables = 21;
constexpr int kCrawlColumnLabels = 22;

// Crawl settings, kept for the program's lifetime and never stored.
struct CCrawlSettings {
    int pageCap = 50;          // 0 to 1000: no address is added once this many are collectable; 0 = no cap
    int responseLimitSec = 60; // 0 to 60: seconds a page may load before it counts as loaded; 0 = no limit
    int depthLimit = 4;        // 0 to 50: deeper found addresses are dropped; 0 = no limit
    int sameBoardLimit = 5;    // 0 to 1000: found entries sharing one key; 0 = no limit
};

// Which setting is out of its range, in the order the desk checks them.
enum CrawlSettingField : int {
    kCrawlSettingsValid = -1,
    kCrawlSettingPageCap = 0,
    kCrawlSettingResponseLimit = 1,
    kCrawlSettingDepthLimit = 2,
    kCrawlSettingSameBoardLimit = 3,
};
// The first setting out of its range (kCrawlSettingsValid when none); message (when given)
// receives the text the desk shows for it.
int CheckCrawlSettings(const CCrawlSettings& settings, const char16_t** message = nullptr);

class CCrawlEntry : public CTreeListRow {
public:
    // Parses the address (default scheme http) into its scheme, host, port and path, from which
    // the key and the scope prefix are built; null: an entry without an address (the session).
    // Kind 0, status 0, no mark, depth 0, created now (local time).
    CCrawlEntry(CProjectDocument* project, const char16_t* address);
    ~CCrawlEntry() override = default;

    // Order of two entries by a list column (item data); descending negates the ascending order.
    virtual int Compare(const CCrawlEntry& other, int column, bool ascending) const;

    // The content type is "text/html" or "application/xhtml+xml" (ignoring case).
    bool IsHtml() const;
    bool IsRule() const { return m_kind >= kCrawlCollectTree && m_kind <= kCrawlExcludePage; }
    bool IsExcludeRule() const { return m_kind == kCrawlExcludeTree || m_kind == kCrawlExcludePage; }
    // Status 0, not an exclude rule, no navigation mark.
    bool IsCollectable() const;
    // Collectable and done.
    bool IsCollected() const { return IsCollectable() && m_doneTick != 0; }
    bool HasKey(const uint8_t key[kMd5DigestBytes]) const;

    // Stamps a tick with GetTickCount, never 0 (a 0 reading is taken again).
    static void StampTick(uint32_t* tick);

    // Collect <-> exclude, keeping the sub-page setting (1 <-> 3, 2 <-> 4); other kinds stay.
    static int FlipCollectKind(int kind);
    // With sub-pages <-> this address only (1 <-> 2, 3 <-> 4); other kinds stay.
    static int FlipSubPagesKind(int kind);

    CProjectDocument* m_project;  // not owned
    int m_kind = kCrawlFound;
    CWideText m_title;
    CWideText m_address;
    CWideText m_scopePrefix;
    CDateTimeValue m_created;
    CDateTimeValue m_secondTime;
    int m_navigationMark = kCrawlMarkNone;
    CWideText m_docType;
    CWideText m_contentType;
    int m_imageCount = 0;
    int m_tableCount = 0;
    int m_labelCount = 0;
    int m_status = kCrawlStatusNone;
    // Why the load failed (status -4): the HTTP status of the answer, 0 when none came.
    int m_loadError = 0;
    int m_depth = 0;
    uint8_t m_key[kMd5DigestBytes] = {};
    uint32_t m_startTick = 0;
    uint32_t m_doneTick = 0;
};

// What the step view showing a session does when the session changes.
class ICrawlSessionView {
public:
    virtual ~ICrawlSessionView() = default;
    // A row was appended (and is to be shown): measure it with the list's font, repaint.
    virtual void OnCrawlEntryAdded(CCrawlEntry* entry) = 0;
    // Rows index .. index + count - 1 are about to go: a focus on one of them moves on.
    virtual void OnCrawlEntriesRemoving(int index, int count) = 0;
    // Rows were removed or reordered: repaint the list.
    virtual void OnCrawlListChanged() = 0;
    // One row changed (kind, status); show it again when asked, repaint it.
    virtual void OnCrawlEntryChanged(CCrawlEntry* entry, bool show) = 0;
    // A found address became an entry: refresh the crawl progress.
    virtual void OnCrawlProgress() = 0;
};

// The answer of a rule lookup.
struct CCrawlRuleMatch {
    static constexpr int kNone = INT_MIN;
    // kNone: no rule covers the address. >= 0: the entry with exactly this address (or a
    // directory rule whose address it is, ignoring case). Else ~index of the covering rule.
    int index = kNone;
    int kind = kCrawlFound;
};

// The answer to a typed address.
struct CCrawlStartResult {
    CCrawlEntry* entry = nullptr;  // the new or updated entry; null when refused
    bool accepted = false;         // the address passed the check: the address edit is emptied
    unsigned messageId = 0;        // information to show (string id), 0 for none
};

// String ids of the typed-address messages.
constexpr unsigned kCrawlStrBadScheme = 4080;
constexpr unsigned kCrawlStrBadAddress = 4082;
constexpr unsigned kCrawlStrAlreadyCollected = 4083;
constexpr unsigned kCrawlStrAlreadyExcluded = 4084;

class CCrawlSession final : public CCrawlEntry {
public:
    explicit CCrawlSession(CProjectDocument* project = nullptr);
    ~CCrawlSession() override = default;

    int GetEntryCount() const { return GetChildCount(); }
    CCrawlEntry* GetEntry(int index) const { return static_cast<CCrawlEntry*>(GetChild(index)); }

    // Which rule covers the address (see CCrawlRuleMatch), taken in its canonical form; later
    // entries are tried first, and of equally long rules the one nearer the front wins.
    CCrawlRuleMatch FindRule(const CWideText& address) const;
    // The last entry whose address equals this one's canonical form ignoring case, or -1.
    int FindByUrl(const char16_t* address) const;
    // Collectable entries before index end (-1: all); only collected ones with doneOnly.
    int CountCollected(int end = -1, bool doneOnly = false) const;
    // Entries before index end (-1: all) whose load failed.
    int CountFailed(int end = -1) const;
    // The page cap is positive and that many entries are collectable.
    bool IsPageCapReached(const CCrawlSettings& settings) const;
    // Found entries (kind 0) with this key.
    int CountFoundWithKey(const uint8_t key[kMd5DigestBytes]) const;

    // Appends the entry (the session owns it from now on); false when it cannot be held (then
    // the caller keeps it).
    bool AddEntry(CCrawlEntry* entry);
    // Removes and destroys count entries from index on.
    void RemoveEntries(int index, int count);
    void RemoveEntry(CCrawlEntry* entry);

    // A found address: read as a browser reads a link (tabs and line breaks dropped, blanks at
    // either end cut), checked and brought to the canonical form (fragment dropped, excluded
    // file types refused), kept only when a collect rule covers it and no entry has it, within
    // the same-board and depth limits; its depth is the finder's + 1 (0 without a finder). The
    // new entry, or null when dropped. The page cap is the caller's to check first.
    CCrawlEntry* AddFoundUrl(CCrawlEntry* finder, const char16_t* address, const CCrawlSettings& settings);
    // A typed address, in its canonical form, as a collect rule (kind 1) or, with exclude, an
    // exclude rule (kind 4).
    CCrawlStartResult AddStartUrl(bool exclude, const char16_t* text);

    // Sorts the entries by a column; a negative column leaves them.
    void SortEntries(int column, bool ascending);

    // The entry is one of the session's (the pointer is not followed).
    bool Contains(const CCrawlEntry* entry) const;
    // The order of the entries or the kind of one changed behind the session's back (the list
    // moved rows): the lookups are built again when next asked.
    void InvalidateLookups() { m_lookups.valid = false; }

    ICrawlSessionView* m_view = nullptr;  // the step view that shows the session
    uint8_t m_changed = 0;                // set whenever entries are added

private:
    // What a rule lookup finds, without the index (which costs a walk through the entries).
    struct CRuleHit {
        const CCrawlEntry* entry = nullptr;
        int kind = kCrawlFound;
        bool exact = false;
    };
    CRuleHit MatchRule(const CWideText& address) const;
    // The lookups are kept up to date as entries are appended, and built again from the
    // entries after anything else changed them (their count tells when that was missed).
    void EnsureLookups() const;
    void Remember(CCrawlEntry* entry) const;

    // A key is an MD5 digest: its first bytes are as good a hash as any.
    struct CKeyHash {
        size_t operator()(std::string_view key) const
        {
            size_t h = 0;
            for (size_t i = 0; i < sizeof h && i < key.size(); ++i)
                h = h << 8 | static_cast<unsigned char>(key[i]);
            return h;
        }
    };
    struct CLookups {
        bool valid = false;
        int count = 0;
        // Views of the entries' own addresses and keys, which never change.
        std::unordered_map<std::u16string_view, const CCrawlEntry*> found;  // address -> last found entry
        std::unordered_map<std::string_view, int, CKeyHash> foundKeys;       // key -> found entries
        std::vector<const CCrawlEntry*> rules;                          // in list order
        std::unordered_set<const CCrawlEntry*> members;
    };
    mutable CLookups m_lookups;
};

// Whether the page of a crawl entry went elsewhere: the address the browser reports differs from
// the entry's own address other than by a fragment. Both are compared in their canonical form,
// so the forms a browser writes for the same address (escapes, default port, letter case of
// scheme and host, an international host in its ASCII form, dot segments) are the same address.
bool IsCrawlAddressMoved(const char16_t* entryAddress, const char16_t* reportedAddress);
// That canonical form: scheme and host in lower case (a host's escapes and characters outside
// ASCII read as UTF-8, a host with other than ASCII letters in its ASCII form), no default port,
// path "/" for none, escapes of unreserved characters (letters, digits, "-._~") decoded and every
// other escape kept as written in upper-case hex (";" and "%3B" are different addresses to a
// server), characters outside printable ASCII escaped as UTF-8, dot segments resolved, no
// fragment; tabs and line breaks dropped and blanks at either end cut, as a browser reads a link.
// It is the address requested. A text without a scheme comes back otherwise unchanged. Every
// address a session holds, compares or looks up is in this form: typed rules and found
// addresses alike.
CWideText CanonicalCrawlAddress(const char16_t* address);
// The same; false (out holds the text as read) when its host is none: escapes that are no UTF-8
// or stand for a character no host name holds.
bool ToCanonicalCrawlAddress(const char16_t* address, CWideText& out);
// An address as a reader types it and a browser shows it: the canonical form with the escapes
// of characters outside ASCII decoded where the character shows as itself (no blanks, controls
// or direction marks), and host labels in Hangul shown in Hangul. The canonical form of what
// it returns is the canonical form of the address.
CWideText ReaderCrawlAddress(const char16_t* address);
