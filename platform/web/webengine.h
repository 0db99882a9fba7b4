// Process-wide set-up of the embedded browser engine (Qt WebEngine).
//
// Order of use:
//   1. WebEnginePreInit(...) before the QApplication exists: custom schemes, engine flags.
//   2. QApplication.
//   3. WebEngineInit(settings): the one profile of the process, the scheme handlers and the
//      request interceptor.
//   4. Browsers (webbrowser.h).
//   5. WebEngineShutdown() before the QApplication goes (closes every browser, drops the profile).
//
// Pseudo addresses. Chromium cannot let the application serve http, so every "http://tests/..."
// address (the pseudo host kPseudoHost) is served under the internal scheme kInternalScheme
// ("kst-local://tests/..."): a browser loads the internal address directly, a request interceptor
// redirects links and sub-resources, and the layer hands the pseudo address back to the client
// (addresses, frame addresses of queries, load errors, navigation checks). A request for the
// pseudo host never reaches the network: it is answered by the handler factory registered for
// ("http", "tests") or fails.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWebEngineProfile;

// Internal scheme of in-memory pages and of the pseudo host.
inline constexpr const char kInternalScheme[] = "kst-local";
// The pseudo host served from the application under http.
inline constexpr const char kPseudoHost[] = "tests";

// Options of a custom scheme (may be combined).
enum ESchemeOption : int {
    kSchemeStandard = 1,          // host syntax: scheme://host[:port]/path, own origin per host
    kSchemeLocal = 2,             // treated like file:
    kSchemeDisplayIsolated = 4,   // only pages of the same scheme may show it
    kSchemeSecure = 8,            // secure context, like https
    kSchemeCorsEnabled = 16,      // may be fetched across origins under CORS
    kSchemeCspBypassing = 32,     // ignores the page's content security policy
    kSchemeFetchEnabled = 64,     // fetch() allowed (always true in this engine)
};

// Collects the custom schemes while the engine starts; only valid inside WebEnginePreInit.
class CSchemeRegistrar final {
public:
    // False for an empty or invalid name, a built-in scheme, or a second registration.
    bool AddCustomScheme(const QString& name, int options);
};

// Before the QApplication: registers the internal scheme, then the caller's schemes through the
// registrar; sets the engine flags that keep Chromium off the network by itself (background
// networking, component updates, first-run tasks) and the shared-context attribute. Call once.
void WebEnginePreInit(const std::function<void(CSchemeRegistrar&)>& registerSchemes = {});

struct CWebEngineSettings {
    QString acceptLanguage = QStringLiteral("ko");  // Accept-Language and navigator.languages
    QString userAgent;                              // empty: the engine's own
    bool offTheRecord = true;                       // no disk cache, no stored cookies
};

// After the QApplication: creates the process's one profile. False when it exists already or
// the pre-init was not run.
bool WebEngineInit(const CWebEngineSettings& settings = CWebEngineSettings());
// Closes every browser, then deletes the profile. Safe to call twice.
void WebEngineShutdown();
bool WebEngineIsInitialized();
QWebEngineProfile* WebEngineProfile();
// A second off-the-record profile, made at its first use with the main profile's settings: it
// shares no cookies, logins, storage or cache with it, and every request it makes other than GET
// or HEAD is blocked, so its pages send no forms; the pseudo host and the program's schemes do
// not exist there. Null before WebEngineInit; goes at shutdown.
QWebEngineProfile* WebEngineIsolatedProfile();
// The viewers' profile: a third off-the-record profile, made at its first use with the main
// profile's settings, for the browsers that show one outside site (webbrowser.h, viewerProfile):
// it shares no cookies, logins, storage or cache with the other two. It serves its browsers'
// in-memory pages, but neither the pseudo host nor the program's schemes exist there. Null
// before WebEngineInit; goes at shutdown.
QWebEngineProfile* WebEngineViewerProfile();

// Address mapping of the pseudo host and in-memory pages.
// The address a client sees for an internal one ("kst-local://tests/a.html" ->
// "http://tests/a.html"; an in-memory page -> the address it was loaded under). Other addresses
// unchanged.
QUrl WebToVisibleUrl(const QUrl& url);
// The address the engine loads for one a client asked for ("http://tests/a" ->
// "kst-local://tests/a"). Other addresses unchanged.
QUrl WebToEngineUrl(const QUrl& url);
// True for "http://tests/..." (any case of scheme and host).
bool WebIsPseudoUrl(const QUrl& url);
