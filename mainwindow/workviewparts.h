// The parts of a work view that need no window: its address history, the address typed into
// its address box, the page source as stored, the texts of its address drop-down and the text
// that runs a check-script command in the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/arrays.h"
#include "foundation/text.h"

// ---- Ids of the view ----------------------------------------------------------------------------

// Toolbars (live and saved page) and their buttons.
constexpr unsigned kWvLiveToolbarId = 712;
constexpr unsigned kWvSavedToolbarId = 713;
constexpr unsigned kWvCmdBack = 5000;
constexpr unsigned kWvCmdForward = 5001;
constexpr unsigned kWvCmdReload = 5002;
constexpr unsigned kWvCmdStop = 5003;
constexpr unsigned kWvCmdLiveAddress = 5006;
constexpr unsigned kWvCmdSavedAddress = 5007;
constexpr unsigned kWvCmdLiveLabel = 5008;
constexpr unsigned kWvCmdSavedLabel = 5009;
constexpr unsigned kWvCmdShowDevTools = 5110;
constexpr unsigned kWvCmdHideDevTools = 5111;
constexpr unsigned kWvCmdOpenInShell = 5400;
constexpr unsigned kWvCmdRetakeCapture = 12321;  // F9
// The browser test pages: the list of test pages and the page that shows its own request.
constexpr unsigned kWvCmdTestPages = 32702;
constexpr unsigned kWvCmdTestRequest = 32703;
constexpr const char16_t* kWvTestPagesAddress = u"http://tests/other_tests.html";
constexpr const char16_t* kWvTestRequestAddress = u"client://tests/handler.html";
constexpr unsigned kWvCmdZoomIn = 32709;
constexpr unsigned kWvCmdZoomOut = 32710;
constexpr unsigned kWvCmdZoomReset = 32711;
constexpr unsigned kWvCmdShowSavedList = 33785;
// Items of the address drop-down: 30000 + index.
constexpr unsigned kWvCmdDropDownFirst = 30000;
constexpr unsigned kWvCmdDropDownLast = 30999;
// The check command the watch runs after loading, and the pre-check.
constexpr unsigned kWvCmdCheckPage = 1000;
constexpr unsigned kWvCheckCmdPreCheck = 201;

// Address-box styles: flat and editable (live page), flat and read-only (saved page).
constexpr unsigned kWvLiveAddressBoxStyle = 0x44;
constexpr unsigned kWvSavedAddressBoxStyle = 0x4;
constexpr int kWvAddressBoxWidth = 500;
// The splitter and its panes, the page-information pane.
constexpr int kWvSplitterId = 5300;
constexpr int kWvTopPaneId = 10000;
constexpr int kWvBottomPaneId = 10001;
constexpr int kWvUrlInfoPaneId = 2133;
constexpr int kWvDevToolsReserve = 240;  // the bottom part kept from the top pane at creation, at 96 dpi
// The drop-down menu: the sub-menu "URL Combo Addrs" of menu 704.
constexpr unsigned kWvWorkViewMenuId = 704;
// What the popup-menu operation sends before it opens the address drop-down.
constexpr unsigned WM_RECENT_URL_MENU = 0x0400 + 121;
constexpr int kWvDropDownSavedMax = 25;
constexpr int kWvDropDownMinWidth = 300;

// Strings of the view.
constexpr unsigned kWvStrNoSource = 4180;        // "*소스보기할 내용이 없습니다"
constexpr unsigned kWvStrFetchingSource = 4181;  // "*소스를 얻어오는 중입니다"
constexpr unsigned kWvStrSourceFailed = 4205;
// A page source that has not come after this long is given up (a hung or replaced page): the
// view is busy while it waits, and a close waits for busy views only kCloseWaitMs.
constexpr uint32_t kWvSourceRequestTimeoutMs = 4000;
// A page stuck this long (browser/pagestuck.h) when its check's reply window ends is stuck in a
// script: its renderer is ended.
constexpr uint32_t kWvStuckCheckMs = 10000;
constexpr unsigned kWvStrNoCapture = 4192;
constexpr unsigned kWvStrSavedListMore = 4351;
constexpr unsigned kWvStrNotWebAddress = 4080;
constexpr unsigned kWvStrBadAddress = 4082;
constexpr unsigned kWvStrFirstSavedPage = 4215;
constexpr unsigned kWvStrLastSavedPage = 4350;

// ---- Address history ------------------------------------------------------------------------

constexpr int kWvUrlHistorySize = 25;

// True for a text that begins with "http://" or "https://" (any letter case).
bool IsHttpOrHttpsAddress(const char16_t* text);

// The addresses a live page visited, most recent first: always exactly kWvUrlHistorySize
// entries, the empty ones at the end.
class CUrlHistory final {
public:
    CUrlHistory();

    // Puts an http or https address at the front: an equal entry (exact compare) moves there,
    // otherwise the oldest entry drops out. False (nothing changed) for any other text.
    bool Add(const char16_t* address);
    int GetCount() const { return m_entries.GetCount(); }
    const CWideText& GetAt(int index) const;
    // Entries that are not empty.
    int CountUsed() const;

private:
    CTextArray m_entries{100};
};

// ---- Address entry ------------------------------------------------------------------------------

enum class ETypedAddress {
    Load,       // load the (normalised) text
    NotWeb,     // neither http nor https: message 4080
    Malformed,  // message 4082
    Nothing,    // an empty text: no message, nothing loaded
};

// The address check with the options of the address box (normalise, default http, drop the
// fragment, no extension check); the result code of the address check.
using AddressCheckFn = std::function<int(CWideText& address)>;

// Trims the typed text and decides what happens with it; an address that does not begin with
// "about:" (any letter case) goes through check and is normalised in place.
ETypedAddress PrepareTypedAddress(CWideText& text, const AddressCheckFn& check);

// ---- Page source ----------------------------------------------------------------------------------

// The stored form of a page source: '.' in front, every line end as CR LF (CR LF stays, a lone CR
// or LF becomes CR LF).
void MakeStoredSource(const char16_t* text, int length, CWideText& out);

// ---- Address drop-down ----------------------------------------------------------------------------

// "[%02u] %s [%s]" with the page name, "[%02u] %s" without one.
CWideText FormatSavedPageItem(unsigned number, const char16_t* address, const char16_t* name);

// ---- Check-script commands ------------------------------------------------------------------

// The embedded check script (UTF-8 with a byte-order mark), or null and 0 when the program has
// none.
const unsigned char* CheckScriptBytes(size_t* size);

// The text that runs one command of the check script in a page: "\n\n", the script with its
// byte-order mark replaced by three spaces, "\n\n" and the call line
// "NewKSA_Do1st(this, this.document, '<word>', <serial>, '<parameter>', '<serial>');". The
// parameter is written as the inside of a single-quoted string (see ComposeCheckCall). UTF-8.
std::string ComposeCheckRun(const unsigned char* script, size_t size, const char* word, uint32_t serial,
                            const char16_t* parameter);
// The script address and the first line the text is run under.
inline constexpr char kWvCheckScriptUrl[] = "http://dolm/NewKSA.js";
