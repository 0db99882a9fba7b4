// Shared parts of the browser layer's sources; not for the upper code.
#pragma once

#include <QByteArray>
#include <QUrl>
#include <string>

class QWebEngineDownloadRequest;

// In-memory pages: html kept for browserId and served under the returned engine address (the
// browser's memory host, a port per page); the client sees visibleUrl. A browser keeps its latest
// four pages (reload and back work); older ones go, and all of them with the browser.
// fromFile: the html is written into a page file of the program's own instead (a private
// folder, a name nobody can guess) and the engine address is that file's; when it cannot be
// written the page is served from memory.
QUrl MemoryPageRegister(int browserId, const QUrl& visibleUrl, const QByteArray& html, bool fromFile = false);
void MemoryPagesDropBrowser(int browserId);
int MemoryPageCount();
// The number of the in-memory page an engine address shows (the one MemoryPageRegister gave it
// to), 0 for any other address.
int MemoryPageNumber(const QUrl& engineUrl);
// Whether an engine address shows one of the in-memory pages kept for this browser.
bool IsMemoryPageOf(int browserId, const QUrl& engineUrl);
// Whether an address lies in the folder of page files (a page's or not).
bool IsPageFileUrl(const QUrl& url);

// Engine switches (as in QTWEBENGINE_CHROMIUM_FLAGS) with feature among the disabled ones.
std::string WithDisabledEngineFeature(const std::string& flags, const std::string& feature);

// Every browser closed (shutdown).
void CloseAllBrowsers();
// A download of the profile: given to the browser of its page, or refused.
void RouteDownload(QWebEngineDownloadRequest* request);
