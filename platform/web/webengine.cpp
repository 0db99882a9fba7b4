#include "platform/web/webengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/answerask.h"
#include "platform/web/webinternal.h"

// Served by schemehandler.cpp.
void ServeWithFactory(QWebEngineUrlRequestJob* job, const QString& scheme, const QString& host,
                      const QUrl& visibleUrl);
void ServeBytes(QWebEngineUrlRequestJob* job, const QByteArray& mimeType, const QByteArray& data);

std::string WithDisabledEngineFeature(const std::string& flags, const std::string& feature)
{
    // The engine takes the last switch of a name: the feature joins that one's list.
    static const std::string kSwitch = "--disable-features=";
    size_t last = std::string::npos;
    for (size_t pos = flags.find(kSwitch); pos != std::string::npos; pos = flags.find(kSwitch, pos + 1))
        if (pos == 0 || flags[pos - 1] == ' ')
            last = pos;
    if (last == std::string::npos)
        return flags + (flags.empty() ? "" : " ") + kSwitch + feature;
    const size_t begin = last + kSwitch.size();
    const size_t end = std::min(flags.find(' ', begin), flags.size());
    std::string list = flags.substr(begin, end - begin);
    std::string bare = list;
    bare.erase(std::remove(bare.begin(), bare.end(), '"'), bare.end());
    for (size_t from = 0; from <= bare.size();) {
        const size_t comma = std::min(bare.find(',', from), bare.size());
        if (bare.compare(from, comma - from, feature) == 0)
            return flags;
        from = comma + 1;
    }
    list += (bare.empty() ? "" : ",") + feature;
    return flags.substr(0, begin) + list + flags.substr(end);
}

namespace {

bool g_preInitDone = false;
bool g_inRegistrar = false;
std::vector<QByteArray> g_customSchemes;  // registered by the caller, lower case
QWebEngineProfile* g_profile = nullptr;
QWebEngineProfile* g_isolatedProfile = nullptr;
QWebEngineProfile* g_viewerProfile = nullptr;
CWebEngineSettings g_profileSettings;

const QString kInternal = QString::fromLatin1(kInternalScheme);
const QString kPseudo = QString::fromLatin1(kPseudoHost);
const QString kMemorySuffix = QStringLiteral(".mem");

// ---- in-memory pages ----
//
// Every browser has one memory host "b<browser id>.mem"; each of its pages has a port of its own
// there. The port makes each page its own origin (a page cannot reach another page of the same
// browser), while the host keeps all of them one site, so reloading a string page keeps the
// browser's renderer process instead of moving to a new one.

struct CMemoryPage {
    int browserId = 0;
    int port = 0;
    int order = 0;  // registration order, for dropping the oldest
    QUrl visibleUrl;
    QByteArray html;
    bool pseudo = false;  // loaded under "http://tests/...": its relative addresses stay there
    QString pathAndQuery;
    QString file;  // the page file it is shown from (its html is not kept); empty: from memory
};

// ---- page files ----
//
// A long page reaches the engine far faster from a file than through a scheme handler (the
// engine reads a handler's answer 64 KiB per round trip). Such pages are written into the
// program's own folder (made afresh for the run, readable by the user alone) under names nobody
// can guess, one file each, removed with their page and the folder at shutdown and at exit.
// Only the browser the page was written for shows it (CWebBrowserPage::acceptNavigationRequest);
// every profile's interceptor refuses any other request into the folder.

std::unique_ptr<QTemporaryDir> g_pageFolder;

QString PageFolder()
{
    if (!g_pageFolder) {
        auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kestrane-pages-XXXXXX"));
        if (!folder->isValid() ||
            !QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return QString();
        g_pageFolder = std::move(folder);
    }
    return g_pageFolder->path();
}

// Writes bytes into a new file of the folder that only the user may read; its path, or empty.
QString WritePageFile(const QByteArray& bytes)
{
    const QString folder = PageFolder();
    if (folder.isEmpty())
        return QString();
    quint64 name[2];
    QRandomGenerator::system()->fillRange(name);
    const QString path = folder + QLatin1Char('/') +
                         QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(name), sizeof name).toHex()) +
                         QStringLiteral(".html");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        return QString();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        file.remove();
        return QString();
    }
    return path;
}

// Whether a file address lies in the page folder (whether or not a page holds it).
bool IsInPageFolder(const QUrl& url)
{
    if (!g_pageFolder || !url.isLocalFile())
        return false;
    return QFileInfo(url.toLocalFile()).absolutePath() == g_pageFolder->path();
}

// By browser and port.
std::map<std::pair<int, int>, CMemoryPage> g_memoryPages;
std::map<int, int> g_nextMemoryPort;  // per browser: the count of pages it registered
constexpr int kMemoryPagesPerBrowser = 4;
// The scheme's default port (never a page's) and the ports the pages cycle through.
constexpr int kMemoryDefaultPort = 1;
constexpr int kMemoryFirstPort = 2;
constexpr int kMemoryPortCount = 65000;
int g_nextMemoryOrder = 1;

QString PathAndQuery(const QUrl& url)
{
    QString p = url.path(QUrl::FullyEncoded);
    if (p.isEmpty())
        p = QStringLiteral("/");
    if (url.hasQuery())
        p += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    return p;
}

// Browser of a memory host "b<N>.mem", 0 when the host is not one.
int MemoryHostBrowser(const QString& host)
{
    if (!host.startsWith(QLatin1Char('b')) || !host.endsWith(kMemorySuffix))
        return 0;
    bool ok = false;
    const int n = host.mid(1, host.size() - 1 - kMemorySuffix.size()).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

// Drops a page and its file.
void EraseMemoryPage(std::map<std::pair<int, int>, CMemoryPage>::iterator it)
{
    if (!it->second.file.isEmpty())
        QFile::remove(it->second.file);
    g_memoryPages.erase(it);
}

void DropAllMemoryPages()
{
    while (!g_memoryPages.empty())
        EraseMemoryPage(g_memoryPages.begin());
    g_pageFolder.reset();
}

QString MemoryHost(int browserId) { return QStringLiteral("b%1").arg(browserId) + kMemorySuffix; }

const CMemoryPage* FindMemoryPage(const QUrl& url)
{
    if (IsInPageFolder(url)) {
        const QString path = url.toLocalFile();
        for (const auto& [key, page] : g_memoryPages)
            if (page.file == path)
                return &page;
        return nullptr;
    }
    if (url.scheme() != kInternal)
        return nullptr;
    const int browserId = MemoryHostBrowser(url.host());
    if (!browserId)
        return nullptr;
    auto it = g_memoryPages.find({browserId, url.port()});
    return it == g_memoryPages.end() ? nullptr : &it->second;
}

// ---- scheme handlers ----

// The internal scheme: the pseudo host and the in-memory pages (without the pseudo host: the
// in-memory pages themselves and nothing else).
class CInternalSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    CInternalSchemeHandler(bool pseudoHost, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), m_pseudoHost(pseudoHost)
    {
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QUrl url = job->requestUrl();
        const QString host = url.host();
        if (host == kPseudo) {
            if (!m_pseudoHost) {
                job->fail(QWebEngineUrlRequestJob::RequestDenied);
                return;
            }
            if (url.port() != -1 && url.port() != kMemoryDefaultPort) {
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
            ServeWithFactory(job, QStringLiteral("http"), kPseudo, WebToVisibleUrl(url));
            return;
        }
        const CMemoryPage* page = FindMemoryPage(url);
        if (!page) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        if (PathAndQuery(url) == page->pathAndQuery) {
            // Only its own browser (no initiator) or the page itself (its own origin: host and
            // port) may load it: other pages, also earlier pages of the same browser, cannot frame
            // or fetch it by guessing its address.
            const QUrl initiator = job->initiator();
            if (initiator.isValid() && !initiator.isEmpty() &&
                (initiator.scheme() != kInternal || initiator.host() != host || initiator.port() != url.port())) {
                job->fail(QWebEngineUrlRequestJob::RequestDenied);
                return;
            }
            ServeBytes(job, QByteArrayLiteral("text/html;charset=utf-8"), page->html);
            return;
        }
        if (page->pseudo && m_pseudoHost) {
            ServeWithFactory(job, QStringLiteral("http"), kPseudo, WebToVisibleUrl(url));
            return;
        }
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    }

private:
    bool m_pseudoHost;
};

// A custom scheme of the caller: the factory of the request's host.
class CCustomSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    CCustomSchemeHandler(const QString& scheme, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), m_scheme(scheme)
    {
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QUrl url = job->requestUrl();
        ServeWithFactory(job, m_scheme, url.host(), url);
    }

private:
    QString m_scheme;
};

// A request into the page folder other than the load of a page's own file as a document.
bool IsRefusedPageFileRequest(const QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    return IsInPageFolder(url) &&
           (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame || !FindMemoryPage(url));
}

// Keeps the pseudo host off the network: its addresses go to the internal scheme.
class CPseudoHostInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        if (IsRefusedPageFileRequest(info))
            info.block(true);
        else if (WebIsPseudoUrl(url))
            info.redirect(WebToEngineUrl(url));
    }
};

// The isolated profile's requests: read-only. It has neither the pseudo host nor the program's
// schemes, so none of the program's own pages can be reached from it.
class CReadOnlyInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QByteArray method = info.requestMethod();
        if (method != "GET" && method != "HEAD") {
            info.block(true);
            return;
        }
        if (WebIsPseudoUrl(info.requestUrl()) || IsRefusedPageFileRequest(info))
            info.block(true);
    }
};

// The viewers' profile: the pseudo host's addresses never reach the network.
class CNoPseudoHostInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (WebIsPseudoUrl(info.requestUrl()) || IsRefusedPageFileRequest(info))
            info.block(true);
    }
};

void AppendChromiumFlags()
{
    static const char* const kFlags[] = {"--disable-background-networking", "--disable-component-update",
                                         "--no-first-run", "--no-default-browser-check",
                                         "--disable-breakpad"};
    std::string flags;
    if (const char* cur = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"))
        flags = cur;
    for (const char* f : kFlags) {
        const std::string flag(f);
        bool present = false;
        for (size_t pos = flags.find(flag); pos != std::string::npos; pos = flags.find(flag, pos + 1)) {
            const size_t end = pos + flag.size();
            if ((pos == 0 || flags[pos - 1] == ' ') && (end == flags.size() || flags[end] == ' ' || flags[end] == '=')) {
                present = true;
                break;
            }
        }
        if (!present) {
            if (!flags.empty())
                flags += ' ';
            flags += flag;
        }
    }
    // A new page's pictures are not held back until it paints text or an image: meanwhile the
    // view would go on showing the page before it (for half a second), and so would a grab of it.
    flags = WithDisabledEngineFeature(flags, "PaintHolding");
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

bool IsBuiltInScheme(const QString& name)
{
    static const char* const kBuiltIn[] = {"http", "https", "file", "ftp", "data", "about", "blob",
                                           "javascript", "chrome", "chrome-error", "devtools",
                                           "view-source", "qrc", "ws", "wss", "filesystem", "mailto"};
    for (const char* b : kBuiltIn)
        if (name == QLatin1String(b))
            return true;
    return false;
}

}  // namespace

// ---- registration ----

bool CSchemeRegistrar::AddCustomScheme(const QString& name, int options)
{
    if (!g_inRegistrar)
        return false;
    const QString lower = name.toLower();
    static const QRegularExpression valid(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    if (lower.isEmpty() || !valid.match(lower).hasMatch() || IsBuiltInScheme(lower) || lower == kInternal)
        return false;
    const QByteArray bytes = lower.toLatin1();
    for (const QByteArray& s : g_customSchemes)
        if (s == bytes)
            return false;
    QWebEngineUrlScheme scheme(bytes);
    scheme.setSyntax((options & kSchemeStandard) ? QWebEngineUrlScheme::Syntax::Host
                                                 : QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::Flags flags;
    if (options & kSchemeLocal)
        flags |= QWebEngineUrlScheme::LocalScheme;
    if (options & kSchemeSecure)
        flags |= QWebEngineUrlScheme::SecureScheme;
    if (options & kSchemeCorsEnabled)
        flags |= QWebEngineUrlScheme::CorsEnabled;
    if (options & kSchemeCspBypassing)
        flags |= QWebEngineUrlScheme::ContentSecurityPolicyIgnored;
    scheme.setFlags(flags);
    QWebEngineUrlScheme::registerScheme(scheme);
    g_customSchemes.push_back(bytes);
    return true;
}

bool IsRegisteredCustomScheme(const QString& scheme)
{
    const QByteArray bytes = scheme.toLower().toLatin1();
    for (const QByteArray& s : g_customSchemes)
        if (s == bytes)
            return true;
    return false;
}

void WebEnginePreInit(const std::function<void(CSchemeRegistrar&)>& registerSchemes)
{
    if (g_preInitDone)
        return;
    g_preInitDone = true;

    QWebEngineUrlScheme internal{QByteArray(kInternalScheme)};
    // Host and port: the ports tell the memory pages of one browser apart (see above).
    internal.setSyntax(QWebEngineUrlScheme::Syntax::HostAndPort);
    internal.setDefaultPort(kMemoryDefaultPort);
    internal.setFlags(QWebEngineUrlScheme::CorsEnabled | QWebEngineUrlScheme::ViewSourceAllowed);
    QWebEngineUrlScheme::registerScheme(internal);

    if (registerSchemes) {
        CSchemeRegistrar registrar;
        g_inRegistrar = true;
        registerSchemes(registrar);
        g_inRegistrar = false;
    }
    AppendChromiumFlags();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// Settings shared by both profiles.
static void ConfigureProfile(QWebEngineProfile* profile, const CWebEngineSettings& settings)
{
    profile->setHttpCacheType(settings.offTheRecord ? QWebEngineProfile::MemoryHttpCache
                                                    : QWebEngineProfile::DiskHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    if (!settings.acceptLanguage.isEmpty())
        profile->setHttpAcceptLanguage(settings.acceptLanguage);
    if (!settings.userAgent.isEmpty())
        profile->setHttpUserAgent(settings.userAgent);

    QWebEngineSettings* s = profile->settings();
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);  // the clients show their own
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    // A local page reads no other local file and no remote address.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest* request) { RouteDownload(request); });
    // From the start, so that it mirrors every cookie the engine sets.
    CAnswerAsker::ForProfile(profile);
}

bool WebEngineInit(const CWebEngineSettings& settings)
{
    if (g_profile || !g_preInitDone || !QCoreApplication::instance())
        return false;
    // No storage name: off the record, nothing kept on disk.
    QWebEngineProfile* profile = settings.offTheRecord
                                     ? new QWebEngineProfile(QCoreApplication::instance())
                                     : new QWebEngineProfile(QStringLiteral("Kestrane"), QCoreApplication::instance());
    ConfigureProfile(profile, settings);
    profile->installUrlSchemeHandler(QByteArray(kInternalScheme), new CInternalSchemeHandler(true, profile));
    for (const QByteArray& scheme : g_customSchemes)
        profile->installUrlSchemeHandler(scheme, new CCustomSchemeHandler(QString::fromLatin1(scheme), profile));
    profile->setUrlRequestInterceptor(new CPseudoHostInterceptor(profile));
    g_profileSettings = settings;
    g_profile = profile;
    return true;
}

QWebEngineProfile* WebEngineIsolatedProfile()
{
    if (!g_profile)
        return nullptr;
    if (!g_isolatedProfile) {
        CWebEngineSettings settings = g_profileSettings;
        settings.offTheRecord = true;
        auto* profile = new QWebEngineProfile(QCoreApplication::instance());
        ConfigureProfile(profile, settings);
        profile->setUrlRequestInterceptor(new CReadOnlyInterceptor(profile));
        g_isolatedProfile = profile;
    }
    return g_isolatedProfile;
}

QWebEngineProfile* WebEngineViewerProfile()
{
    if (!g_profile)
        return nullptr;
    if (!g_viewerProfile) {
        CWebEngineSettings settings = g_profileSettings;
        settings.offTheRecord = true;
        auto* profile = new QWebEngineProfile(QCoreApplication::instance());
        ConfigureProfile(profile, settings);
        profile->installUrlSchemeHandler(QByteArray(kInternalScheme), new CInternalSchemeHandler(false, profile));
        profile->setUrlRequestInterceptor(new CNoPseudoHostInterceptor(profile));
        g_viewerProfile = profile;
    }
    return g_viewerProfile;
}

void WebEngineShutdown()
{
    if (!g_profile)
        return;
    CloseAllBrowsers();
    DropAllMemoryPages();
    g_nextMemoryPort.clear();
    QWebEngineProfile* profile = g_profile;
    g_profile = nullptr;
    delete g_isolatedProfile;
    g_isolatedProfile = nullptr;
    delete g_viewerProfile;
    g_viewerProfile = nullptr;
    delete profile;
}

bool WebEngineIsInitialized() { return g_profile != nullptr; }

QWebEngineProfile* WebEngineProfile() { return g_profile; }

// ---- addresses ----

bool WebIsPseudoUrl(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 &&
           url.host().compare(kPseudo, Qt::CaseInsensitive) == 0 && url.port(80) == 80;
}

QUrl WebToEngineUrl(const QUrl& url)
{
    if (!WebIsPseudoUrl(url))
        return url;
    QUrl engine(url);
    engine.setScheme(kInternal);
    engine.setHost(kPseudo);
    engine.setPort(-1);
    if (engine.path().isEmpty())
        engine.setPath(QStringLiteral("/"));
    return engine;
}

QUrl WebToVisibleUrl(const QUrl& url)
{
    if (url.scheme() != kInternal && !IsInPageFolder(url))
        return url;
    const QString host = url.host();
    if (host == kPseudo) {
        QUrl visible(url);
        visible.setScheme(QStringLiteral("http"));
        return visible;
    }
    const CMemoryPage* page = FindMemoryPage(url);
    if (!page)
        return url;
    if (page->pseudo && page->file.isEmpty()) {
        QUrl visible(url);
        visible.setScheme(QStringLiteral("http"));
        visible.setHost(kPseudo);
        visible.setPort(-1);
        return visible;
    }
    QUrl visible = page->visibleUrl;
    if (url.hasFragment())
        visible.setFragment(url.fragment(QUrl::FullyEncoded), QUrl::TolerantMode);
    return visible;
}

// ---- in-memory pages ----

QUrl MemoryPageRegister(int browserId, const QUrl& visibleUrl, const QByteArray& html, bool fromFile)
{
    // A few pages per browser stay, so going back to an earlier one still works.
    std::vector<std::pair<int, std::pair<int, int>>> kept;  // order, key
    for (const auto& [key, page] : g_memoryPages)
        if (page.browserId == browserId)
            kept.push_back({page.order, key});
    std::sort(kept.begin(), kept.end());
    for (size_t i = 0; i + kMemoryPagesPerBrowser <= kept.size(); ++i)
        EraseMemoryPage(g_memoryPages.find(kept[i].second));
    const int port = kMemoryFirstPort + g_nextMemoryPort[browserId]++ % kMemoryPortCount;
    CMemoryPage page;
    page.browserId = browserId;
    page.port = port;
    page.order = g_nextMemoryOrder++;
    page.visibleUrl = visibleUrl;
    page.pseudo = WebIsPseudoUrl(visibleUrl);
    // A page that cannot be written is served from memory.
    if (fromFile)
        page.file = WritePageFile(html);
    if (!page.file.isEmpty()) {
        QUrl engine = QUrl::fromLocalFile(page.file);
        page.pathAndQuery = PathAndQuery(engine);
        g_memoryPages[{browserId, port}] = std::move(page);
        if (visibleUrl.hasFragment())
            engine.setFragment(visibleUrl.fragment(QUrl::FullyEncoded), QUrl::TolerantMode);
        return engine;
    }
    page.html = html;
    QUrl engine;
    engine.setScheme(kInternal);
    engine.setHost(MemoryHost(browserId));
    engine.setPort(port);
    if (page.pseudo) {
        engine.setPath(visibleUrl.path().isEmpty() ? QStringLiteral("/") : visibleUrl.path());
        if (visibleUrl.hasQuery())
            engine.setQuery(visibleUrl.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    } else {
        engine.setPath(QStringLiteral("/"));
    }
    page.pathAndQuery = PathAndQuery(engine);
    g_memoryPages[{browserId, port}] = std::move(page);
    if (visibleUrl.hasFragment())
        engine.setFragment(visibleUrl.fragment(QUrl::FullyEncoded), QUrl::TolerantMode);
    return engine;
}

void MemoryPagesDropBrowser(int browserId)
{
    for (auto it = g_memoryPages.begin(); it != g_memoryPages.end();) {
        auto next = std::next(it);
        if (it->second.browserId == browserId)
            EraseMemoryPage(it);
        it = next;
    }
    g_nextMemoryPort.erase(browserId);
}

int MemoryPageCount() { return static_cast<int>(g_memoryPages.size()); }

bool IsPageFileUrl(const QUrl& url) { return IsInPageFolder(url); }

bool IsMemoryPageOf(int browserId, const QUrl& engineUrl)
{
    const CMemoryPage* page = FindMemoryPage(engineUrl);
    return page != nullptr && page->browserId == browserId && PathAndQuery(engineUrl) == page->pathAndQuery;
}

int MemoryPageNumber(const QUrl& engineUrl)
{
    const CMemoryPage* page = FindMemoryPage(engineUrl);
    return page ? page->order : 0;
}
